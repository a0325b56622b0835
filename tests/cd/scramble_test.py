#!/usr/bin/python3
"""The scramble tool: its permutation against an independent reference over sizes that use every
chunk size and the tail, pinned golden results, round trips, and its command line (refusals,
exit codes, an older output kept when a run fails, the warnings about the input's state)."""
import argparse
import hashlib
import os
import random
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scramble_reference as reference  # noqa: E402
import sh4_programs  # noqa: E402
from checks import check, exit_code  # noqa: E402
from tool_runner import Tool, read, write  # noqa: E402

MIB = 1024 * 1024
SENTINEL = b"an older output that must survive\n"
USAGE = (r"\nscramble: usage: scramble \[-q\] \[-d \| --plain\] IN OUT \| scramble \[-q\] \[-d\] --in-place FILE\n$")
LARGEST = 0x8D000000 - 0x8C010000  # from where the boot file is loaded to the end of main memory


def counting_pattern(size):
    """Every 32-byte slice different, so any misplaced slice shows."""
    words = b"".join(i.to_bytes(4, "little") for i in range((size + 3) // 4))
    return words[:size]


def test_permutation(tool, root):
    # 0 and 31: tail only; 32: one slice; 4 MiB - 1: one chunk of every size from 2 MiB down to
    # 32 bytes and a 31-byte tail; 2 MiB + 1 and 5 MB: the generator running on into later chunks.
    rng = random.Random(5)
    sizes = [0, 31, 32, 33, 100, 1000, 3000, 65536 + 96 + 7, 2 * MIB, 2 * MIB + 1, 4 * MIB - 1, 5_000_000]
    for size in sizes:
        plain = rng.randbytes(size)
        source, stored, back = (os.path.join(root, f"{size}.{kind}") for kind in ("plain", "stored", "back"))
        write(source, plain)
        result = tool.run(source, stored)
        check(result.returncode == 0, f"{size} bytes: scramble exited {result.returncode}: {result.err}")
        expected = reference.scramble(plain)
        check(os.path.exists(stored) and read(stored) == expected, f"{size} bytes: scrambled form differs from the reference")
        check(reference.descramble(expected) == plain, f"{size} bytes: the reference does not round-trip")
        result = tool.run("-d", stored, back)
        check(result.returncode == 0 and read(back) == plain, f"{size} bytes: descrambling does not give the input back")
        for path in (source, stored, back):
            os.remove(path)


def test_golden(tool, root):
    """Results pinned once, so the reference and the tool cannot drift together."""
    plain = counting_pattern(1000)
    source, stored = os.path.join(root, "golden.plain"), os.path.join(root, "golden.stored")
    write(source, plain)
    check(tool.run(source, stored).returncode == 0, "golden: scramble failed")
    data = read(stored)
    # 1000 bytes: chunks of 512, 256, 128, 64 and 32 bytes and an 8-byte tail. Which plain slice
    # each stored slice of the first two chunks holds:
    first = [int.from_bytes(data[k * 32:k * 32 + 4], "little") // 8 for k in range(16)]
    second = [int.from_bytes(data[512 + k * 32:512 + k * 32 + 4], "little") // 8 - 16 for k in range(8)]
    check(first == [1, 15, 10, 14, 9, 7, 12, 13, 0, 8, 6, 3, 2, 11, 5, 4], f"golden: 512-byte chunk order {first}")
    check(second == [0, 4, 3, 7, 2, 6, 5, 1], f"golden: 256-byte chunk order {second}")
    check(data[-8:] == plain[-8:], "golden: the tail is not stored as it is")
    check(hashlib.sha256(data).hexdigest() == "049794932bbf4c82d81c38ca83e6f6ede6f91d5a4940054bcff459b1b8f68f79",
          "golden: the 1000-byte pattern scrambles differently")
    plain = bytes((i * 37 + i // 32) & 0xFF for i in range(3000))
    write(source, plain)
    check(tool.run(source, stored).returncode == 0, "golden: scramble failed")
    check(hashlib.sha256(read(stored)).hexdigest() ==
          "de894068ce9dc99e07948cc0e591883746716de10541c969fdc59e5cf2163866",
          "golden: the 3000-byte pattern scrambles differently")


class Case:
    def __init__(self, name, files, args, code, stderr=None, stdout=None, expect_files=None, absent=None):
        self.name, self.files, self.args, self.code = name, files, args, code
        self.stderr, self.stdout = stderr, stdout
        self.expect_files = expect_files or {}  # name: bytes it must hold afterwards
        self.absent = absent or []  # names that must not exist afterwards


def command_line_cases(programs):
    plain = counting_pattern(3000)
    stored = reference.scramble(plain)
    cases = [
        Case("scramble IN OUT", {"in.bin": plain}, ["in.bin", "out.bin"], 0,
             stderr=r"^scramble: wrote .*out\.bin \(3000 bytes, scrambled\)\n$", expect_files={"out.bin": stored}),
        Case("descramble IN OUT", {"in.bin": stored}, ["-d", "in.bin", "out.bin"], 0,
             stderr=r"^scramble: wrote .*out\.bin \(3000 bytes, descrambled\)\n$", expect_files={"out.bin": plain}),
        Case("an older OUT is replaced", {"in.bin": plain, "out.bin": SENTINEL}, ["in.bin", "out.bin"], 0,
             expect_files={"out.bin": stored}),
        Case("--quiet prints nothing", {"in.bin": plain}, ["-q", "in.bin", "out.bin"], 0, stderr=r"^$",
             expect_files={"out.bin": stored}),
        Case("--in-place FILE", {"in.bin": plain}, ["--in-place", "in.bin"], 0, expect_files={"in.bin": stored}),
        Case("--in-place FILE FILE, descrambling", {"in.bin": stored}, ["-d", "--in-place", "in.bin", "in.bin"], 0,
             expect_files={"in.bin": plain}),
        Case("OUT is IN", {"in.bin": plain}, ["in.bin", "in.bin"], 1, stderr=r"^scramble: .*in\.bin: is the input itself; use --in-place to replace it\n$",
             expect_files={"in.bin": plain}),
        Case("OUT is IN by another spelling", {"in.bin": plain, "sub/x": b""}, ["in.bin", "sub/../in.bin"], 1,
             stderr=r"in\.bin: is the input itself", expect_files={"in.bin": plain}),
        Case("--in-place with two files", {"in.bin": plain, "out.bin": SENTINEL}, ["--in-place", "in.bin", "out.bin"],
             2, stderr=r"^scramble: --in-place takes one file \(or the same file twice\)" + USAGE,
             expect_files={"in.bin": plain, "out.bin": SENTINEL}),
        Case("no arguments", {}, [], 2, stderr=r"^scramble: expected .*" + USAGE),
        Case("--in-place without a file", {}, ["--in-place"], 2,
             stderr=r"^scramble: --in-place needs the file to replace" + USAGE),
        Case("one file without --in-place", {"in.bin": plain}, ["in.bin"], 2, stderr=r"^scramble: expected .*" + USAGE,
             expect_files={"in.bin": plain}),
        Case("three files", {"in.bin": plain}, ["in.bin", "a", "b"], 2, stderr=r"^scramble: expected .*" + USAGE, absent=["a", "b"]),
        Case("unknown option", {"in.bin": plain}, ["-x", "in.bin", "out.bin"], 2,
             stderr=r"^scramble: unknown option -x" + USAGE, absent=["out.bin"]),
        Case("--help", {}, ["--help"], 0, stdout=r"^scramble: usage: scramble .*\n\n.*--in-place"),
        Case("--version", {}, ["--version"], 0, stdout=r"^scramble \d+\.\d+"),
        Case("IN missing keeps an older OUT", {"out.bin": SENTINEL}, ["missing.bin", "out.bin"], 1,
             stderr=r"^scramble: .*missing\.bin: (No such file|.*not found|.*cannot find)", expect_files={"out.bin": SENTINEL}),
        Case("IN a folder keeps an older OUT", {"dir/x": b"", "out.bin": SENTINEL}, ["dir", "out.bin"], 1,
             stderr=r"^scramble: .*dir: is a folder", expect_files={"out.bin": SENTINEL}),
        Case("OUT a folder", {"in.bin": plain, "dir/x": b""}, ["in.bin", "dir"], 1, stderr=r"^scramble: .*dir: is a folder",
             expect_files={"dir/x": b""}),
        Case("OUT in a missing folder", {"in.bin": plain}, ["in.bin", "nowhere/out.bin"], 1,
             stderr=r"^scramble: .*out\.bin: the folder .*nowhere does not exist"),
        Case("OUT a FIFO", {"in.bin": plain, "fifo:fifo": b""}, ["in.bin", "fifo"], 1, stderr=r"^scramble: .*fifo: "),
        Case("--in-place FILE a folder", {"dir/x": b""}, ["--in-place", "dir"], 1, stderr=r"^scramble: .*dir: is a folder",
             expect_files={"dir/x": b""}),
        Case("an empty file", {"in.bin": b""}, ["in.bin", "out.bin"], 0, stderr=r"\(0 bytes, scrambled\)",
             expect_files={"out.bin": b""}),
        Case("one byte", {"in.bin": b"x"}, ["in.bin", "out.bin"], 0, stderr=r"\(1 byte, scrambled\)",
             expect_files={"out.bin": b"x"}),
    ]
    # The largest boot file main memory holds, and one byte more (refused before anything is written).
    largest = counting_pattern(LARGEST)
    cases += [
        Case("the largest boot file", {"in.bin": largest}, ["in.bin", "out.bin"], 0,
             stderr=r"\(16711680 bytes, scrambled\)", expect_files={"out.bin": reference.scramble(largest)}),
        Case("a file too large for main memory", {"in.bin": largest + b"x", "out.bin": SENTINEL}, ["in.bin", "out.bin"], 1,
             stderr=r"^scramble: .*in\.bin: is 16711681 bytes, too large for a boot file: the console loads it at "
                    r"0x8C010000, and main memory ends at 0x8D000000 \(at most 16711680 bytes\)\n$",
             expect_files={"out.bin": SENTINEL}),
        Case("descrambling a file too large", {"in.bin": largest + b"x"}, ["-d", "--in-place", "in.bin"], 1,
             stderr=r"in\.bin: is 16711681 bytes, too large", expect_files={"in.bin": largest + b"x"}),
    ]
    if programs:
        program = read(programs["code_large"])
        scrambled_program = reference.scramble(program)
        cases += [
            Case("a plain program scrambles without a warning", {"in.bin": program}, ["in.bin", "out.bin"], 0,
                 stderr=r"^scramble: wrote", expect_files={"out.bin": scrambled_program}),
            Case("scrambling a scrambled program warns", {"in.bin": scrambled_program}, ["in.bin", "out.bin"], 0,
                 stderr=r"^scramble: warning: .*in\.bin: already looks scrambled; scrambling it again\nscramble: wrote",
                 expect_files={"out.bin": reference.scramble(scrambled_program)}),
            Case("descrambling a plain program warns", {"in.bin": program}, ["-d", "in.bin", "out.bin"], 0,
                 stderr=r"^scramble: warning: .*in\.bin: looks plain \(not scrambled\); descrambling it anyway\n",
                 expect_files={"out.bin": reference.descramble(program)}),
        ]
    return cases


def run_case(tool, root, case):
    folder = os.path.join(root, re.sub(r"\W+", "_", case.name))
    os.makedirs(folder)
    for name, data in case.files.items():
        name, _, kind = name.partition(":")
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == "fifo":
            if tool.is_windows:
                return  # no FIFOs through Wine
            os.mkfifo(path)
        else:
            write(path, data)
    args = [os.path.join(folder, a) if not a.startswith("-") else a for a in case.args]
    result = tool.run(*args)
    where = f"{case.name}: "
    check(result.returncode == case.code, where + f"exit code {result.returncode}, expected {case.code}: {result.err}")
    if case.stderr is not None:
        check(re.search(case.stderr, result.err, re.S) is not None, where + f"stderr {result.err!r}")
    if case.stdout is not None:
        check(re.search(case.stdout, result.out, re.S) is not None, where + f"stdout {result.out!r}")
    for name, data in case.expect_files.items():
        path = os.path.join(folder, name)
        check(os.path.isfile(path) and read(path) == data, where + f"{name} does not hold what it should")
    for name in case.absent:
        check(not os.path.exists(os.path.join(folder, name)), where + f"{name} was created")
    # The partial output is a hidden file beside the destination; none of the cases' own files is.
    leftovers = [n for n in os.listdir(folder) if n.startswith(".")]
    check(not leftovers, where + f"partial files left behind: {leftovers}")


def test_link_to_input(tool, root):
    """A symbolic link to the input is the input too (native runs; Wine shows links as files)."""
    if tool.is_windows:
        return
    folder = os.path.join(root, "link")
    os.makedirs(folder)
    source = os.path.join(folder, "in.bin")
    write(source, counting_pattern(3000))
    os.symlink("in.bin", os.path.join(folder, "alias.bin"))
    result = tool.run(source, os.path.join(folder, "alias.bin"))
    check(result.returncode == 1 and "is the input itself" in result.err, f"link to IN: {result.returncode} {result.err}")
    check(read(source) == counting_pattern(3000), "link to IN: the input changed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scramble", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--programs", required=True, help="folder for the compiled SH-4 programs")
    args = parser.parse_args()
    tool = Tool(args.scramble, args.emulator)
    programs = sh4_programs.build_or_skip(args.programs, "the warning cases are skipped")
    root = tempfile.mkdtemp(prefix="scramble-test-")
    try:
        test_permutation(tool, root)
        test_golden(tool, root)
        for case in command_line_cases(programs):
            run_case(tool, root, case)
        test_link_to_input(tool, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
