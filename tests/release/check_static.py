#!/usr/bin/python3
"""Checks that Linux executables need nothing of the system they run on: no program interpreter
(the dynamic loader) and no needed library, as `readelf -d` and `readelf -l` show them.

    check_static.py [--readelf READELF] FILE...

Prints one line per fault and exits 1 when there is any.
"""
import argparse
import re
import subprocess
import sys


def faults_of(readelf, path):
    dynamic = subprocess.run([readelf, "-d", str(path)], capture_output=True, text=True)
    headers = subprocess.run([readelf, "-l", str(path)], capture_output=True, text=True)
    if dynamic.returncode != 0 or headers.returncode != 0:
        return [f"{path}: readelf cannot read it: {dynamic.stderr.strip() or headers.stderr.strip()}"]
    faults = [f"{path}: needs the library {name}"
              for name in re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic.stdout)]
    if re.search(r"^\s*INTERP\b", headers.stdout, flags=re.MULTILINE):
        faults.append(f"{path}: asks for a program interpreter (the system's dynamic loader)")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("files", nargs="+")
    arguments = parser.parse_args()
    faults = [fault for path in arguments.files for fault in faults_of(arguments.readelf, path)]
    for fault in faults:
        print(fault)
    if not faults:
        print(f"checked {len(arguments.files)} file(s): none needs a library")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
