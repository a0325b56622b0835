#!/usr/bin/python3
"""The disc layouts vorlix writes. Without layout options the image is byte for byte what vorlix
has always written (a stored digest of a fixed input)."""
import argparse
import hashlib
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iso_fixture  # noqa: E402
from tool_runner import Tool, add_tool_arguments, read, write  # noqa: E402

# The image of fixed_iso() named fixed.cdi, as vorlix wrote it before it knew other layouts.
DEFAULT_IMAGE_SHA256 = "c4f6bf4a77d311888e841d71559257bf8652092f524d1f5f4374d1b454884f81"

failures = []


def check(name, condition, detail=""):
    if condition:
        print(f"ok   {name}")
    else:
        failures.append(name)
        print(f"FAIL {name}: {detail}")


def stream(seed, count):
    """`count` bytes that depend only on `seed`."""
    out = bytearray()
    index = 0
    while len(out) < count:
        out += hashlib.sha256(f"{seed}:{index}".encode()).digest()
        index += 1
    return bytes(out[:count])


def fixed_ip_bin(boot_file="1ST_READ.BIN"):
    ip_bin = bytearray(32768)
    ip_bin[0:16] = b"SEGA SEGAKATANA "
    ip_bin[0x60:0x70] = boot_file.encode("ascii").ljust(16, b" ")
    ip_bin[0x300:] = stream("ip", 32768 - 0x300)
    return bytes(ip_bin)


def fixed_iso(session=11702, volume_id="DIGEST"):
    files = {"1ST_READ.BIN": stream("boot", 5000), "DATA.BIN": stream("data", 70000)}
    return iso_fixture.build(files, session=session, volume_id=volume_id, ip_bin=fixed_ip_bin())


def check_default_image(vorlix, work):
    iso = os.path.join(work, "fixed.iso")
    write(iso, fixed_iso())
    folder = os.path.join(work, "default")
    os.makedirs(folder)
    result = vorlix.run(iso, os.path.join(folder, "fixed.cdi"))
    check("default layout: converts", result.returncode == 0, f"exit {result.returncode}: {result.err}")
    if result.returncode == 0:
        digest = hashlib.sha256(read(os.path.join(folder, "fixed.cdi"))).hexdigest()
        check("default layout: the same bytes as ever", digest == DEFAULT_IMAGE_SHA256, digest)


def main():
    parser = argparse.ArgumentParser()
    add_tool_arguments(parser)
    args = parser.parse_args()
    vorlix = Tool(args.vorlix, args.emulator)
    with tempfile.TemporaryDirectory(prefix="tarnwick-disc-layouts-") as work:
        check_default_image(vorlix, work)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
