#!/usr/bin/env python3
"""The Windows tools of this build against the native ones: the same job on the same small tree,
with SOURCE_DATE_EPOCH set, must give the same bytes after each step (the ISO from mkisofs, the
ISO once bexil has written IP.BIN into it, the .cdi from vorlix when it is given). Runs the .exe
files through the Wine given (the 32-bit one under the i386 emulator, from scripts/lib/win32-env.sh),
where a program that starts threads crashes: that vorlix gets the extra arguments that keep it to
one, while the native one encodes on its default threads, so the bytes must not depend on either.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

EPOCH = "1700000000"
VOLUME = "WIN32_MATCH"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_tree(root):
    files = {
        "1ST_READ.BIN": bytes((i * 13 + 5) & 0xFF for i in range(9000)),
        "readme.txt": b"Same bytes on every system.\r\n",
        "data/level one/map.dat": bytes(range(256)) * 12,
        "data/empty.bin": b"",
        "sound/long file name for joliet.raw": b"\x01\x02" * 2100,
        # More than two of vorlix's 256-sector chunks, so its data track is encoded in several pieces.
        "data/stream.bin": bytes((i * i + 7 * i) >> 3 & 0xFF for i in range(1_200_000)),
    }
    for relative, content in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)
    os.makedirs(os.path.join(root, "empty folder"))


def run(command, what):
    environment = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment,
                            timeout=600, check=False)
    if result.returncode != 0:
        output = result.stdout.decode("utf-8", "replace")
        raise AssertionError(f"{what}: exit code {result.returncode}\n{output}")


def build(work, label, tools, wrap, vorlix_extra=()):
    """Runs the three steps into work/label; returns the paths of the ISO before and after bexil
    and of the .cdi."""
    folder = os.path.join(work, label)
    os.makedirs(folder)
    source, ip_bin = os.path.join(work, "tree"), os.path.join(work, "IP.BIN")
    iso, injected, cdi = (os.path.join(folder, name) for name in ("data.iso", "injected.iso", "disc.cdi"))
    run(wrap([tools["mkisofs"], "-C", "0,11702", "-V", VOLUME, "-joliet", "-rock", "-l", "-o", iso, source]),
        f"{label} mkisofs")
    shutil.copyfile(iso, injected)
    run(wrap([tools["bexil"], ip_bin, injected]), f"{label} bexil")
    outputs = {"mkisofs": iso, "bexil": injected}
    if "vorlix" in tools:
        run(wrap([tools["vorlix"], *vorlix_extra, injected, cdi]), f"{label} vorlix")
        outputs["vorlix"] = cdi
    return outputs


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--wine", default=os.environ.get("TARNWICK_WINE32"))
    parser.add_argument("--native-dir", default=os.environ.get("TARNWICK_NATIVE_TOOLS"),
                        help="folder with the native mkisofs, bexil and vorlix")
    parser.add_argument("--make-ipbin", required=True)
    parser.add_argument("--mkisofs", required=True)
    parser.add_argument("--bexil", required=True)
    parser.add_argument("--vorlix", help="also compare vorlix's .cdi")
    parser.add_argument("--vorlix-arg", action="append", default=[],
                        help="an extra argument for the Windows vorlix (--vorlix-arg=--threads)")
    args = parser.parse_args()
    if not args.wine or not args.native_dir:
        parser.error("give --wine and --native-dir, or run through scripts/test-win32")

    windows = {"mkisofs": args.mkisofs, "bexil": args.bexil}
    if args.vorlix:
        windows["vorlix"] = args.vorlix
    native = {tool: os.path.join(args.native_dir, tool) for tool in windows}
    for path in [*native.values(), *windows.values()]:
        if not os.path.isfile(path):
            parser.error(f"no tool at {path}")

    work = tempfile.mkdtemp(prefix="tarnwick-tools-match-")
    try:
        make_tree(os.path.join(work, "tree"))
        subprocess.run([args.make_ipbin, os.path.join(work, "IP.BIN")], check=True, stdout=subprocess.DEVNULL)
        expected = build(work, "native", native, lambda command: command)
        got = build(work, "windows", windows,
                    lambda command: [args.wine, command[0], *[windows_path(a) if os.path.isabs(a) else a
                                                                for a in command[1:]]],
                    args.vorlix_arg)
        failures = []
        for step, path in expected.items():
            with open(path, "rb") as a, open(got[step], "rb") as b:
                native_bytes, windows_bytes = a.read(), b.read()
            if native_bytes != windows_bytes:
                first = next((i for i, (x, y) in enumerate(zip(native_bytes, windows_bytes)) if x != y),
                             min(len(native_bytes), len(windows_bytes)))
                failures.append(f"{step}: {len(windows_bytes)} bytes against {len(native_bytes)} native, "
                                f"first difference at byte {first}")
            else:
                print(f"{step}: {len(native_bytes)} bytes, identical")
        if failures:
            print("tools differ from the native ones:\n  " + "\n  ".join(failures), file=sys.stderr)
            print(f"files kept in {work}", file=sys.stderr)
            return 1
        shutil.rmtree(work)
        return 0
    except (AssertionError, subprocess.SubprocessError, OSError) as error:
        print(f"FAILED: {error}\nfiles kept in {work}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
