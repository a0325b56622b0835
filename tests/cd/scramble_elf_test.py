#!/usr/bin/python3
"""scramble with an ELF file as its input: compiled SH-4 programs laid out as the binutils lay them
out (`objcopy -O binary` plus the zero-filled memory), then scrambled as any boot file; crafted
layouts against an independent layout in Python; every refusal as a table; the options that do
not take an ELF file (or take only one)."""
import argparse
import os
import re
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import elf_programs  # noqa: E402
import scramble_reference as reference  # noqa: E402
from checks import check, exit_code  # noqa: E402
from tool_runner import Tool, read, write  # noqa: E402

SENTINEL = b"an older output that must survive\n"
USAGE = r"\nscramble: usage: scramble .*\n$"


def test_compiled_programs(tool, root, programs):
    for name, elf in programs.items():
        expected = elf_programs.expected_boot_file(elf, root)
        flat, stored = os.path.join(root, name + ".plain"), os.path.join(root, name + ".stored")
        result = tool.run("--plain", elf, flat)
        check(result.returncode == 0, f"{name} --plain: exit {result.returncode}: {result.err}")
        check(os.path.exists(flat) and read(flat) == expected, f"{name} --plain: differs from objcopy and the zero tail")
        check(re.fullmatch(rf"scramble: wrote .*{name}\.plain \({len(expected)} bytes from [12] ELF segments?, "
                           r"not scrambled\)\n", result.err) is not None, f"{name} --plain: stderr {result.err!r}")
        result = tool.run(elf, stored)
        check(result.returncode == 0 and os.path.exists(stored) and read(stored) == reference.scramble(expected),
              f"{name}: the scrambled boot file is not the scrambled layout: {result.err}")
        check(re.search(r"\(\d+ bytes from [12] ELF segments?, scrambled\)\n$", result.err) is not None,
              f"{name}: stderr {result.err!r}")
        # Each fixture has the shape it is there for.
        objcopy_size = len(expected.rstrip(b"\0"))
        if name == "large_bss":
            check(len(expected) - objcopy_size >= 1536 * 1024, f"{name}: no large zero-filled tail")
        if name == "two_segments":
            check(len(expected) > 0x20000 and not any(expected[0x10000:0x20000]), f"{name}: no gap before 0x8C030000")
        if name == "with_data":
            check(b"boot file with data" in expected, f"{name}: the initialised data is missing")

    # An entry point elsewhere than the start: a warning, and the same boot file.
    data = bytearray(read(programs["code_only"]))
    data[24:28] = struct.pack("<I", 0x8C010100)
    elf, out = os.path.join(root, "entry.elf"), os.path.join(root, "entry.bin")
    write(elf, data)
    result = tool.run("--plain", elf, out)
    check(result.returncode == 0 and read(out) == elf_programs.expected_boot_file(programs["code_only"], root),
          f"entry point elsewhere: exit {result.returncode}: {result.err}")
    check(re.match(r"scramble: warning: .*entry\.elf: its entry point is 0x8C010100, but the console starts the boot "
                   r"file at 0x8C010000", result.err) is not None, f"entry point elsewhere: stderr {result.err!r}")

    # An ELF file scrambled as it is (the classic mistake): descrambling it warns that it is one.
    original = read(programs["with_data"])
    scrambled_elf, back = os.path.join(root, "scrambled-elf.bin"), os.path.join(root, "back.elf")
    write(scrambled_elf, reference.scramble(original))
    result = tool.run("-d", scrambled_elf, back)
    check(result.returncode == 0 and read(back) == original, f"descrambling a scrambled ELF file: {result.err}")
    check(re.search(r"^scramble: warning: .*back\.elf: the descrambled file is an ELF file: .*\(scramble .*back\.elf "
                    r"1ST_READ\.BIN\)\n", result.err, re.M) is not None, f"descrambled ELF warning: {result.err!r}")


def test_crafted_layouts(tool, root):
    for name, (data, image) in elf_programs.accepted_layouts().items():
        elf, out = os.path.join(root, "crafted.elf"), os.path.join(root, "crafted.bin")
        write(elf, data)
        result = tool.run("--plain", elf, out)
        check(result.returncode == 0 and os.path.exists(out) and read(out) == image,
              f"crafted, {name}: exit {result.returncode}, {result.err!r}")
        if len(image) < 100_000:
            result = tool.run(elf, out)
            check(result.returncode == 0 and read(out) == reference.scramble(image), f"crafted, {name}: scrambled")
        os.remove(out)


def test_refusals(tool, root):
    for name, (data, reason) in elf_programs.refused_headers().items():
        folder = os.path.join(root, "refused-" + re.sub(r"\W+", "_", name))
        os.makedirs(folder)
        elf, out = os.path.join(folder, "game.elf"), os.path.join(folder, "1ST_READ.BIN")
        write(elf, data)
        write(out, SENTINEL)
        for options in ([], ["--plain"]):
            result = tool.run(*options, elf, out)
            where = f"refused, {name} {' '.join(options)}: "
            check(result.returncode == 1, where + f"exit {result.returncode}: {result.err}")
            pattern = r"^scramble: " + re.escape(tool.shown(elf)) + ": " + reason + r"[^\n]*\n$"
            check(re.match(pattern, result.err) is not None, where + f"stderr {result.err!r}")
            check(read(out) == SENTINEL and sorted(os.listdir(folder)) == ["1ST_READ.BIN", "game.elf"],
                  where + "the older output changed or a file was left")


def test_options(tool, root, programs):
    """-d, --in-place and --plain with inputs they do not take: wrong command lines, nothing written."""
    elf = os.path.join(root, "options.elf")
    plain = os.path.join(root, "options.bin")
    out = os.path.join(root, "options.out")
    data = read(programs["code_only"]) if programs else elf_programs.accepted_layouts()["one segment"][0]
    write(elf, data)
    write(plain, bytes(range(256)) * 8)
    rows = [
        ("-d with an ELF file", ["-d", elf, out], r"^scramble: .*options\.elf is an ELF file, not a scrambled boot file: "
                                                  r"-d does not take it \(make the boot file with: scramble .*options\.elf "
                                                  r"1ST_READ\.BIN\)"),
        ("--in-place with an ELF file", ["--in-place", elf], r"^scramble: .*options\.elf is an ELF file: --in-place would "
                                                             r"replace it with the boot file made of it"),
        ("-d --in-place with an ELF file", ["-d", "--in-place", elf], r"^scramble: .*options\.elf is an ELF file, not a "
                                                                      r"scrambled boot file"),
        ("--plain with a boot file", ["--plain", plain, out], r"^scramble: .*options\.bin is not an ELF file: --plain "
                                                              r"lays out an ELF file"),
        ("--plain with -d", ["--plain", "-d", elf, out], r"^scramble: -d and --plain do not go together"),
        ("--plain with --in-place", ["--plain", "--in-place", elf], r"^scramble: --plain writes a new file from an ELF "
                                                                    r"file; it does not take --in-place"),
    ]
    for name, args, pattern in rows:
        result = tool.run(*args)
        check(result.returncode == 2, f"{name}: exit {result.returncode}: {result.err}")
        check(re.match(pattern + "[^\n]*" + USAGE, result.err) is not None, f"{name}: stderr {result.err!r}")
        check(not os.path.exists(out) and read(elf) == data, f"{name}: a file was written or changed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scramble", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--programs", required=True, help="folder for the compiled ELF programs")
    args = parser.parse_args()
    tool = Tool(args.scramble, args.emulator)
    programs = elf_programs.build_or_skip(args.programs, "the compiled programs are skipped")
    root = tempfile.mkdtemp(prefix="scramble-elf-test-")
    try:
        if programs:
            test_compiled_programs(tool, root, programs)
        test_crafted_layouts(tool, root)
        test_refusals(tool, root)
        test_options(tool, root, programs)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
