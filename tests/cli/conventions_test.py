#!/usr/bin/python3
"""The command-line conventions every tool follows, one table of runs per tool: exit code 0 done,
1 failed, 2 wrong command line (with the reason and the usage line); errors, warnings and the
summary on stderr, every line starting with the tool's name; stdout only for what was asked
(--help, --version); -q leaves errors and warnings only. Runs the native tools or, for .exe
files, the Windows tools through wine64 (whose output goes to files: progress never shows)."""
import argparse
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cd"))
from checks import expect, exit_code  # noqa: E402
import elf_programs  # noqa: E402
from tool_runner import Tool, load_sample_ipbin  # noqa: E402

EMPTY = r"\A\Z"


class Run:
    """One run: arguments, then what the exit code, stdout and stderr must be (regular
    expressions searched in the whole text)."""

    def __init__(self, name, tool, args, code, out, err, no_usage=False):
        self.name, self.tool, self.args = name, tool, args
        self.code, self.out, self.err, self.no_usage = code, out, err, no_usage


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def usage_error(tool, reason):
    """The reason, then the usage line, and nothing else."""
    return rf"\A{tool}: {reason}\n{tool}: usage: {tool} .*\n\Z"


def one_line(tool, text):
    return rf"\A{tool}: {text}\n\Z"


def standard_runs(tool, file_args, whose=""):
    """What every tool answers the same way; file_args is a valid count of file arguments. A tool
    whose name others share also says whose it is after its version (whose: that text)."""
    return [
        Run(f"{tool} --help", tool, ["--help"], 0, rf"\A{tool}: usage: {tool} .*\n\n", EMPTY),
        Run(f"{tool} --version", tool, ["--version"], 0, rf"\A{tool} \d+\.\d+\.\d+(\.\d+)?{whose}\n\Z", EMPTY),
        Run(f"{tool} unknown option", tool, ["--bogus"] + file_args, 2, EMPTY,
            usage_error(tool, r"unknown option --bogus.*")),
        Run(f"{tool} no arguments", tool, [], 2, EMPTY, usage_error(tool, ".+")),
    ]


def shared_parser_runs(tool, file_args):
    """The tools that share one option reader (all but mkisofs): getopt's combined short options,
    no value for a flag, and an empty file argument, which an unfilled field gives, is a wrong
    command line wherever it stands."""
    runs = [
        Run(f"{tool} -qh", tool, ["-qh"], 0, rf"\A{tool}: usage: {tool} .*\n\n", EMPTY),
        Run(f"{tool} -hq", tool, ["-hq"] + file_args, 0, rf"\A{tool}: usage: {tool} .*\n\n", EMPTY),
        Run(f"{tool} unknown letter in a cluster", tool, ["-qZ"] + file_args, 2, EMPTY,
            usage_error(tool, r"unknown option -Z \(in -qZ\)")),
        Run(f"{tool} --help=1", tool, ["--help=1"] + file_args, 2, EMPTY,
            usage_error(tool, r"option --help takes no value")),
        Run(f"{tool} --quiet=yes", tool, ["--quiet=yes"] + file_args, 2, EMPTY,
            usage_error(tool, r"option --quiet takes no value")),
    ]
    for index in range(len(file_args)):
        args = list(file_args)
        args[index] = ""
        runs.append(Run(f"{tool} empty file argument {index + 1}", tool, args, 2, EMPTY,
                        usage_error(tool, rf"file argument {index + 1} is empty")))
    return runs


def runs(work, sample):
    src = os.path.join(work, "src")
    os.makedirs(os.path.join(src, "sub"))
    write(os.path.join(src, "1ST_READ.BIN"), b"\x00\x10\x20\x30" * 256)
    write(os.path.join(src, "sub", "file.txt"), b"x")
    single = os.path.join(work, "single")
    os.makedirs(single)
    write(os.path.join(single, "ONE.BIN"), b"1")
    missing = os.path.join(work, "missing")
    iso = os.path.join(work, "a.iso")
    ip_bin = os.path.join(work, "ip.bin")
    write(ip_bin, sample.make_ip_bin())
    lost_boot_ip = os.path.join(work, "lost.bin")
    write(lost_boot_ip, sample.make_ip_bin(boot_file="MISSING.BIN"))
    cdi = os.path.join(work, "out.cdi")
    make = ["-C", "0,11702", "-V", "CLI", "-joliet", "-rock", "-l", "-o"]

    r = []
    # ---- mkisofs (its own option style: -help, -version as well)
    r += standard_runs("mkisofs", make + [iso, src], whose=r" \(Tarnwick\)")
    r += [
        Run("mkisofs -help", "mkisofs", ["-help"], 0, r"\Amkisofs: usage: mkisofs ", EMPTY),
        Run("mkisofs -version", "mkisofs", ["-version"], 0, r"\Amkisofs \d+\.\d+\.\d+(\.\d+)? \(Tarnwick\)\n\Z",
            EMPTY),
        Run("mkisofs without -o", "mkisofs", [src], 2, EMPTY, usage_error("mkisofs", "no output file given.*")),
        Run("mkisofs option without value", "mkisofs", ["-o"], 2, EMPTY,
            usage_error("mkisofs", "option -o needs a value")),
        Run("mkisofs bad -C", "mkisofs", ["-C", "x", "-o", iso, src], 2, EMPTY, usage_error("mkisofs", "-C x: .*")),
        Run("mkisofs empty -o", "mkisofs", ["-o", "", src], 2, EMPTY,
            usage_error("mkisofs", r"no output file given \(the -o value is empty\)")),
        Run("mkisofs empty source", "mkisofs", ["-o", iso, ""], 2, EMPTY,
            usage_error("mkisofs", r"no source folder given \(the folder argument is empty\)")),
        Run("mkisofs source missing", "mkisofs", make + [iso, missing], 1, EMPTY,
            one_line("mkisofs", ".*missing: .+"), no_usage=True),
        Run("mkisofs -quiet, source missing", "mkisofs", ["-quiet"] + make + [iso, missing], 1, EMPTY,
            one_line("mkisofs", ".*missing: .+")),
        Run("mkisofs -print-size", "mkisofs", ["-print-size", "-C", "0,11702", "-J", "-R", src], 0, r"\A\d+\n\Z",
            EMPTY),
        Run("mkisofs done, quiet", "mkisofs", ["-quiet"] + make + [iso, src], 0, EMPTY, EMPTY),
        Run("mkisofs one file, one folder", "mkisofs", make + [os.path.join(work, "single.iso"), single], 0, EMPTY,
            one_line("mkisofs", r".*single\.iso: \d+ sectors \(\d+ bytes\), 1 file, 1 folder, .*")),
        Run("mkisofs done", "mkisofs", make + [iso, src], 0, EMPTY,
            one_line("mkisofs", r".*a\.iso: \d+ sectors \(\d+ bytes\), 2 files, 2 folders, .*")),
    ]
    # ---- bexil (needs the ISO of "mkisofs done")
    r += standard_runs("bexil", [ip_bin, iso])
    r += shared_parser_runs("bexil", [ip_bin, iso])
    r += [
        Run("bexil one argument", "bexil", [ip_bin], 2, EMPTY, usage_error("bexil", "expected 2 arguments, got 1")),
        Run("bexil IP.BIN missing", "bexil", [missing, iso], 1, EMPTY, one_line("bexil", ".*missing: .+"),
            no_usage=True),
        Run("bexil -q, IP.BIN missing", "bexil", ["-q", missing, iso], 1, EMPTY, one_line("bexil", ".*missing: .+")),
        Run("bexil warning, quiet", "bexil", ["--quiet", lost_boot_ip, iso], 0, EMPTY,
            one_line("bexil", "warning: .*MISSING.BIN.*")),
        Run("bexil warning", "bexil", [lost_boot_ip, iso], 0, EMPTY,
            r"\Abexil: warning: .*MISSING.BIN.*\nbexil: wrote .*\n\Z"),
        Run("bexil done", "bexil", [ip_bin, iso], 0, EMPTY, one_line("bexil", r"wrote .*ip\.bin into .*a\.iso")),
        Run("bexil done, quiet", "bexil", [ip_bin, iso, "-q"], 0, EMPTY, EMPTY),
    ]
    # ---- vorlix (needs the injected ISO)
    r += standard_runs("vorlix", [iso, cdi])
    r += shared_parser_runs("vorlix", [iso, cdi])
    r += [
        Run("vorlix three arguments", "vorlix", [iso, cdi, cdi], 2, EMPTY,
            usage_error("vorlix", "expected 2 arguments, got 3.*")),
        Run("vorlix bad --threads", "vorlix", ["--threads", "0", iso, cdi], 2, EMPTY,
            usage_error("vorlix", "--threads 0: expected a number from 1 to 64")),
        Run("vorlix bad --capacity", "vorlix", ["--capacity=63", iso, cdi], 2, EMPTY,
            usage_error("vorlix", r"--capacity 63: expected 74, 80, 90 or 99 \(minutes\)")),
        Run("vorlix --capacity without value", "vorlix", [iso, cdi, "--capacity"], 2, EMPTY,
            usage_error("vorlix", "option --capacity needs a value")),
        Run("vorlix ISO missing", "vorlix", [missing, cdi], 1, EMPTY, one_line("vorlix", ".*missing: .+"),
            no_usage=True),
        Run("vorlix -q, ISO missing", "vorlix", ["-q", missing, cdi], 1, EMPTY, one_line("vorlix", ".*missing: .+")),
        Run("vorlix done", "vorlix", [iso, cdi], 0, EMPTY, one_line("vorlix", r"wrote .*out\.cdi .*")),
        Run("vorlix done, quiet", "vorlix", ["--quiet", "--threads=1", iso, cdi], 0, EMPTY, EMPTY),
        Run("vorlix --check, empty image name", "vorlix", ["--check", ""], 2, EMPTY,
            usage_error("vorlix", "file argument 1 is empty")),
        Run("vorlix --check -q combined", "vorlix", ["--check", "-qq", cdi], 0, r"\Abootable.*\n\Z", EMPTY),
    ]
    # ---- scramble, when this build has it
    plain = os.path.join(work, "plain.bin")
    write(plain, bytes(range(256)) * 64)
    scrambled = os.path.join(work, "scrambled.bin")
    warnings_only = r"\A(scramble: warning: .*\n)*\Z"
    r += standard_runs("scramble", [plain, scrambled])
    r += shared_parser_runs("scramble", [plain, scrambled])
    r += [
        Run("scramble one argument", "scramble", [plain], 2, EMPTY, usage_error("scramble", ".+")),
        Run("scramble input missing", "scramble", [missing, scrambled], 1, EMPTY,
            one_line("scramble", ".*missing: .+"), no_usage=True),
        Run("scramble output is the input", "scramble", [plain, plain], 1, EMPTY, one_line("scramble", ".*plain.bin: .+"),
            no_usage=True),
        Run("scramble one byte", "scramble", [os.path.join(single, "ONE.BIN"), os.path.join(work, "one.scrambled")], 0,
            EMPTY, r"\A(scramble: warning: .*\n)*scramble: wrote .*one\.scrambled \(1 byte, scrambled\)\n\Z"),
        Run("scramble done", "scramble", [plain, scrambled], 0, EMPTY,
            r"\A(scramble: warning: .*\n)*scramble: wrote .*scrambled\.bin.*\n\Z"),
        Run("scramble done, quiet", "scramble", ["-q", plain, scrambled], 0, EMPTY, warnings_only),
        Run("scramble -d done, quiet", "scramble", ["-d", "--quiet", scrambled, plain + ".back"], 0, EMPTY,
            warnings_only),
        Run("scramble -dq done", "scramble", ["-dq", scrambled, plain + ".back2"], 0, EMPTY, warnings_only),
        Run("scramble -qd done", "scramble", [scrambled, "-qd", plain + ".back3"], 0, EMPTY, warnings_only),
        Run("scramble --in-place, empty name", "scramble", ["--in-place", ""], 2, EMPTY,
            usage_error("scramble", "file argument 1 is empty")),
    ]
    # ---- ipbin, when this build has it
    ipbin_out = os.path.join(work, "ipbin-out.bin")
    r += standard_runs("ipbin", [ip_bin])
    r += [
        Run("ipbin show", "ipbin", [ip_bin], 0, r"\Ahardware id: +SEGA SEGAKATANA\n(.+\n)+\Z", EMPTY),
        Run("ipbin show --json, quiet", "ipbin", ["-q", "show", "--json", ip_bin], 0, r"\A\{\n.*\n\}\n\Z", EMPTY),
        Run("ipbin show two files", "ipbin", ["show", ip_bin, ip_bin], 2, EMPTY,
            usage_error("ipbin", "expected 1 argument, got 2.*")),
        Run("ipbin IP.BIN missing", "ipbin", [missing], 1, EMPTY, one_line("ipbin", ".*missing: .+"), no_usage=True),
        Run("ipbin set bad value", "ipbin", ["set", "--vga", "maybe", ip_bin, ipbin_out], 2, EMPTY,
            usage_error("ipbin", "--vga maybe: expected yes or no")),
        Run("ipbin set one argument", "ipbin", ["set", ip_bin], 2, EMPTY,
            usage_error("ipbin", "expected 2 arguments, got 1")),
        Run("ipbin set output is the input", "ipbin", ["set", ip_bin, ip_bin], 1, EMPTY,
            one_line("ipbin", r".*ip\.bin: is the IP\.BIN itself; use --in-place to replace it"), no_usage=True),
        Run("ipbin set done", "ipbin", ["set", "--title", "CLI", "--version=V1.001", ip_bin, ipbin_out], 0, EMPTY,
            one_line("ipbin", r"wrote .*ipbin-out\.bin: version, title and check value changed")),
        Run("ipbin set done, quiet", "ipbin", ["set", "-q", "--title", "CLI", ip_bin, ipbin_out], 0, EMPTY, EMPTY),
        Run("ipbin logo, none there", "ipbin", ["logo", ip_bin, ipbin_out + ".png"], 1, EMPTY,
            one_line("ipbin", r".*ip\.bin: holds no logo .*"), no_usage=True),
    ]
    # ---- ipbin: the shared option reader behind its commands
    r += [
        Run("ipbin -qh", "ipbin", ["-qh"], 0, r"\Aipbin: usage: ipbin .*\n\n", EMPTY),
        Run("ipbin --help=1", "ipbin", ["--help=1", ip_bin], 2, EMPTY, usage_error("ipbin", "option --help takes no value")),
        Run("ipbin show, empty name", "ipbin", ["show", ""], 2, EMPTY, usage_error("ipbin", "file argument 1 is empty")),
        Run("ipbin set, empty output", "ipbin", ["set", "--title", "X", ip_bin, ""], 2, EMPTY,
            usage_error("ipbin", "file argument 2 is empty")),
        Run("ipbin show -qZ", "ipbin", ["show", "-qZ", ip_bin], 2, EMPTY, usage_error("ipbin", r"unknown option -Z \(in -qZ\)")),
        Run("ipbin set -q combined with a long option", "ipbin",
            ["set", "-q", "--title=CLI", ip_bin, os.path.join(work, "titled.bin")], 0, EMPTY, EMPTY),
    ]
    # ---- mkdisc, when this build has it: no file arguments, only options
    game = os.path.join(work, "game.elf")
    write(game, elf_programs.craft([elf_programs.Segment(elf_programs.BASE, elf_programs.code(4096))]))
    disc_data = os.path.join(work, "disc-data")
    os.makedirs(disc_data)
    write(os.path.join(disc_data, "LEVEL.DAT"), b"level")
    disc = os.path.join(work, "disc.cdi")
    disc_args = ["-o", disc, "--ip", ip_bin, "--elf", game, "--data", disc_data]
    r += standard_runs("mkdisc", [])
    r += shared_parser_runs("mkdisc", [])
    r += [
        Run("mkdisc no --ip", "mkdisc", ["-o", disc, "--elf", game], 2, EMPTY,
            usage_error("mkdisc", r"--ip IP\.BIN is needed: .*docs/ip-bin\.md.*")),
        Run("mkdisc a file argument", "mkdisc", disc_args + [disc_data], 2, EMPTY,
            usage_error("mkdisc", r".*disc-data: mkdisc takes no file names.*")),
        Run("mkdisc ELF file missing", "mkdisc", ["-o", disc, "--ip", ip_bin, "--elf", missing], 1, EMPTY,
            one_line("mkdisc", ".*missing: .+"), no_usage=True),
        Run("mkdisc done", "mkdisc", disc_args, 0, EMPTY,
            r"\Amkdisc: boot file 1ST_READ\.BIN: 4096 bytes .*\nmkdisc: wrote .*disc\.cdi \(.*\): session 1 audio, "
            r"session 2 data track of \d+ sectors at 11702, volume \"TARNWICK_SAMPLE\", bootable.*\n\Z"),
        Run("mkdisc -qo done, quiet", "mkdisc", ["-qo", disc] + disc_args[2:], 0, EMPTY, EMPTY),
        Run("mkdisc --version with a value is the IP.BIN's", "mkdisc", disc_args + ["-q", "--version", "V2.000"], 0,
            EMPTY, EMPTY),
        Run("mkdisc --version with a bad value", "mkdisc", disc_args + ["--version", "2"], 2, EMPTY,
            usage_error("mkdisc", r"--version 2: .+")),
    ]
    return r


def check_run(run, tools):
    tool = tools[run.tool]
    result = tool.run(*run.args)
    problems = []
    if result.returncode != run.code:
        problems.append(f"exit code {result.returncode}, expected {run.code}")
    for stream, text, pattern in (("stdout", result.out, run.out), ("stderr", result.err, run.err)):
        if not re.search(pattern, text, re.DOTALL):
            problems.append(f"{stream} {text!r} does not match {pattern!r}")
    unnamed = [line for line in result.err.splitlines() if not line.startswith(run.tool + ": ")]
    if unnamed:
        problems.append(f"stderr lines without the tool's name: {unnamed!r}")
    if "\r" in result.err:
        problems.append("a progress line went into a file")
    if run.no_usage and "usage:" in result.err:
        problems.append("a failed run printed the usage line")
    expect(run.name, not problems, "\n    ".join(problems))


def main():
    parser = argparse.ArgumentParser()
    for tool in ("mkisofs", "bexil", "vorlix"):
        parser.add_argument("--" + tool, required=True)
    parser.add_argument("--scramble", default="", help="the boot-file scrambler, when built")
    parser.add_argument("--ipbin", default="", help="the IP.BIN editor, when built")
    parser.add_argument("--mkdisc", default="", help="the one-command disc maker, when built")
    parser.add_argument("--emulator", default="", help="wine64, for .exe tools")
    args = parser.parse_args()
    names = ("mkisofs", "bexil", "vorlix") + tuple(tool for tool in ("scramble", "ipbin", "mkdisc")
                                                     if getattr(args, tool))
    tools = {name: Tool(getattr(args, name), args.emulator) for name in names}
    with tempfile.TemporaryDirectory(prefix="tarnwick-cli-") as work:
        for run in runs(work, load_sample_ipbin()):
            if run.tool in tools:
                check_run(run, tools)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
