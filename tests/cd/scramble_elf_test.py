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


# What each compiled program is there for, judged from `objdump -h`: name: check(sections by name, boot file)
SHAPES = {
    "large_bss": lambda sections, image: len(image) - len(image.rstrip(b"\0")) >= 1536 * 1024,
    "two_segments": lambda sections, image: len(image) > 0x20000 and not any(image[0x10000:0x20000]),
    "with_data": lambda sections, image: b"boot file with data" in image,
    "ttext": lambda sections, image: sections[".note.gnu.build-id"][1] < elf_programs.BASE,
    "ttext_no_build_id": lambda sections, image: ".note.gnu.build-id" not in sections,
    "ttext_omagic": lambda sections, image: ".note.gnu.build-id" in sections,
    "ttext_debug": lambda sections, image: ".debug_info" in sections and ".note.gnu.build-id" in sections,
    "ttext_data_after_gap": lambda sections, image: sections[".data"][1] == 0x8C030000 and not any(image[0x1000:0x20000]),
    "ttext_large_bss": lambda sections, image: sections[".bss"][0] >= 1536 * 1024,
    "documented_script": lambda sections, image: b"one small program" in image and ".note.gnu.build-id" not in sections,
}


def test_compiled_programs(tool, root, programs):
    """Every link variant gives the bytes of `objcopy -O binary -R .note.gnu.build-id` and the zero
    tail; a build-id note is left out with a note naming it."""
    for name, elf in programs.items():
        if name in elf_programs.REFUSED_PROGRAMS:
            continue
        expected = elf_programs.expected_boot_file(elf, root)
        sections = {section: (size, lma) for section, size, lma, flags in elf_programs.sections_of(elf)}
        check(name not in SHAPES or SHAPES[name](sections, expected), f"{name}: the program lacks the shape it is there for")
        note = ""
        if ".note.gnu.build-id" in sections:
            note = (rf"scramble: {re.escape(tool.shown(elf))}: left out \.note\.gnu\.build-id \(a note section: "
                    r"notes describe the build, the program does not load them\)\n")
        flat, stored = os.path.join(root, name + ".plain"), os.path.join(root, name + ".stored")
        result = tool.run("--plain", elf, flat)
        check(result.returncode == 0, f"{name} --plain: exit {result.returncode}: {result.err}")
        check(os.path.exists(flat) and read(flat) == expected, f"{name} --plain: differs from objcopy and the zero tail")
        check(re.fullmatch(note + rf"scramble: wrote .*{name}\.plain \({len(expected)} bytes from \d ELF sections, "
                           r"not scrambled\)\n", result.err) is not None, f"{name} --plain: stderr {result.err!r}")
        result = tool.run(elf, stored)
        check(result.returncode == 0 and os.path.exists(stored) and read(stored) == reference.scramble(expected),
              f"{name}: the scrambled boot file is not the scrambled layout: {result.err}")
        check(re.fullmatch(note + r"scramble: wrote .*\(\d+ bytes from \d ELF sections, scrambled\)\n", result.err)
              is not None, f"{name}: stderr {result.err!r}")
        result = tool.run("-q", elf, stored)
        check(result.returncode == 0 and result.err == "", f"{name} -q: the note is not quiet: {result.err!r}")

    # Links that give no boot file: refused with the reason and the fix, an older output kept.
    for name, (_, _, _, reason) in elf_programs.REFUSED_PROGRAMS.items():
        out = os.path.join(root, name + ".bin")
        write(out, SENTINEL)
        result = tool.run(programs[name], out)
        check(result.returncode == 1 and re.fullmatch(r"scramble: " + re.escape(tool.shown(programs[name])) + ": " +
                                                      reason + r"[^\n]*\n", result.err) is not None,
              f"refused link {name}: exit {result.returncode}: {result.err!r}")
        check(read(out) == SENTINEL, f"refused link {name}: the older output changed")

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
        if name == "ten note sections":
            check(re.match(r"scramble: .*: left out \.note\.0, \.note\.1, .*, \.note\.7 and 2 more \(note sections: ",
                           result.err) is not None, f"crafted, {name}: the note: {result.err!r}")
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


def test_elf_as_output(tool, root, programs):
    """An ELF file is never OUT: arguments the wrong way round, or the ELF file named twice, are refused
    with advice that fits an ELF file (not --in-place), and the ELF file stays as it was."""
    folder = os.path.join(root, "elf-output")
    os.makedirs(folder)
    data = read(programs["code_only"]) if programs else elf_programs.accepted_layouts()["one segment"][0]
    plain = bytes(range(256)) * 8
    elf, boot = os.path.join(folder, "game.elf"), os.path.join(folder, "1ST_READ.BIN")
    same = os.path.join(folder, ".", "game.elf")
    rows = [
        ("the wrong way round", [boot, elf], r"game\.elf: is an ELF file; scramble does not replace one \(IN and OUT "
                                             r"the wrong way round\? scramble .*game\.elf .*1ST_READ\.BIN\)"),
        ("the wrong way round, descrambling", ["-d", boot, elf], r"game\.elf: is an ELF file; scramble does not "
                                                                 r"replace one \(write the descrambled file under another name\)"),
        ("the ELF file twice", [elf, same], r"game\.elf: is the input itself, an ELF file: write the boot file "
                                            r"beside it \(scramble .*game\.elf 1ST_READ\.BIN\)"),
        ("the ELF file twice, --plain", ["--plain", elf, elf], r"game\.elf: is the input itself, an ELF file"),
    ]
    for name, args, pattern in rows:
        write(elf, data)
        write(boot, plain)
        result = tool.run(*args)
        check(result.returncode == 1 and re.fullmatch(r"scramble: [^\n]*" + pattern + r"[^\n]*\n", result.err) is not None,
              f"ELF file as OUT, {name}: exit {result.returncode}: {result.err!r}")
        check("--in-place" not in result.err, f"ELF file as OUT, {name}: the advice points to --in-place")
        check(read(elf) == data and read(boot) == plain and sorted(os.listdir(folder)) == ["1ST_READ.BIN", "game.elf"],
              f"ELF file as OUT, {name}: a file changed or was left")
    # A boot file named twice keeps its advice: --in-place is for it.
    result = tool.run(boot, boot)
    check(result.returncode == 1 and "use --in-place to replace it" in result.err, f"boot file twice: {result.err!r}")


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
        test_elf_as_output(tool, root, programs)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
