#!/usr/bin/python3
"""One table of boot files, and what each tool says about it: the warning lines of `mkisofs -G`
and `bexil` (with --strict: exit code 3 when they say the disc will not boot), the verdict of
`vorlix` (--strict: 3 when it will not boot) and the last line and exit code of `vorlix --check`.
The boot files are SH-4 programs of our own (sh4_programs.py), as compiled (ELF), as a console
loads them (plain) and scrambled by the reference permutation (scramble_reference.py)."""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scramble_reference  # noqa: E402
import sh4_programs  # noqa: E402
from checks import expect, exit_code  # noqa: E402
from tool_runner import Tool, add_tool_arguments, load_sample_ipbin, read, write  # noqa: E402

# Main memory from the load address 0x8C010000 to its end at 0x8D000000.
LARGEST_BOOT_FILE = 0x8D000000 - 0x8C010000
BOOT_NAME_OFFSET = 0x60


def lines_of(text):
    return [line for line in text.split("\n") if line]


class Row:
    """A boot situation. `reason`: what keeps the disc from starting (None: nothing), as the
    verdict says it after "will not boot: "; {ip} stands for how the command names the IP.BIN.
    `plain`: the boot file is only not scrambled (the verdict then says "from a CD-R").
    `check_value`: the IP.BIN's device information check value does not match. `blank_area_texts`:
    the slots at 0x3700 (0 Japan, 1 USA, 2 Europe) whose text is blanked while the areas stay "JUE"."""

    def __init__(self, name, files, reason=None, plain=False, boot_name="1ST_READ.BIN", check_value=None,
                 blank_area_texts=(), bootable="bootable"):
        self.name, self.files, self.reason, self.plain = name, files, reason, plain
        self.boot_name, self.check_value, self.bootable = boot_name, check_value, bootable
        self.blank_area_texts = blank_area_texts

    def ip_warnings(self, ip):
        """The warnings about the IP.BIN itself, after "IP: ": they leave the verdict as it is."""
        lines = []
        if self.check_value is not None:
            lines.append(CHECK_VALUE.format(ip=ip))
        if self.blank_area_texts:
            names = [AREA_NAMES[slot] for slot in self.blank_area_texts]
            listed = names[0] if len(names) == 1 else ", ".join(names[:-1]) + " and " + names[-1]
            lines.append(AREA_TEXTS.format(areas=listed, ip=ip))
        return lines

    @property
    def will_not_boot(self):
        return self.reason is not None or self.plain


PLAIN_WARNING = ("the boot file 1ST_READ.BIN is not scrambled: a console reading a CD-R will not start it "
                 "(emulators will); scramble it in the source folder (scramble --in-place 1ST_READ.BIN) and build again")
PLAIN_REASON = "the boot file 1ST_READ.BIN is not scrambled (emulators will start it)"
CHECK_VALUE = ("the device information check value is 1234, but the product number and version give AC0E; "
               "the disc may still start (ipbin set --in-place {ip} rewrites it)")


AREA_TEXTS = ("the area texts at 0x3700 disagree with the areas for {areas}; a console checks them and may refuse "
              "the disc (ipbin set --areas JUE --in-place {ip} rewrites them)")
AREA_NAMES = ["Japan", "USA", "Europe"]
AREA_TEXTS_OFFSET = 0x3700


def padded(program, size):
    return program + bytes(size - len(program))


def rows(programs):
    program = read(programs["small"])
    elf = read(os.path.splitext(programs["small"])[0] + ".elf")
    scrambled = scramble_reference.scramble(program)
    # A large program: its code and data, then zeros up to the size (a big .bss, as linked).
    large = read(programs["data_heavy"])
    return [
        Row("plain ELF", {"1ST_READ.BIN": elf},
            reason="the boot file 1ST_READ.BIN is an ELF file; scramble the ELF into a boot file "
                   "(scramble game.elf 1ST_READ.BIN)"),
        Row("scrambled ELF", {"1ST_READ.BIN": scramble_reference.scramble(elf)},
            reason="the boot file 1ST_READ.BIN is a scrambled ELF file; scramble the ELF itself "
                   "(scramble game.elf 1ST_READ.BIN)"),
        Row("plain program", {"1ST_READ.BIN": program}, plain=True),
        Row("scrambled program", {"1ST_READ.BIN": scrambled}),
        Row("empty", {"1ST_READ.BIN": b""}, reason="the boot file 1ST_READ.BIN is empty"),
        Row("too large", {"1ST_READ.BIN": scramble_reference.scramble(padded(large, LARGEST_BOOT_FILE + 1))},
            reason=f"the boot file 1ST_READ.BIN is {LARGEST_BOOT_FILE + 1} bytes, more than the {LARGEST_BOOT_FILE} "
                   "bytes of memory it is loaded into (0x8C010000 to 0x8D000000)"),
        Row("as large as memory", {"1ST_READ.BIN": scramble_reference.scramble(padded(large, LARGEST_BOOT_FILE))}),
        Row("wrong case", {"game.bin": scrambled}, boot_name="game.bin",
            reason="IP.BIN names the boot file game.bin, but the root folder holds GAME.BIN (names are compared "
                   "exactly, and ISO 9660 stores them in upper case); set the name with ipbin set --boot-file "
                   "GAME.BIN --in-place {ip}"),
        Row("check value wrong", {"1ST_READ.BIN": scrambled}, check_value=0x1234),
        Row("area text of the USA blank", {"1ST_READ.BIN": scrambled}, blank_area_texts=(1,)),
        Row("check value and two area texts wrong, boot file empty", {"1ST_READ.BIN": b""}, check_value=0x1234,
            blank_area_texts=(0, 2), reason="the boot file 1ST_READ.BIN is empty"),
    ]


def ip_bin_for(sample, row):
    ip = bytearray(sample.make_ip_bin(device_crc=row.check_value))
    ip[BOOT_NAME_OFFSET:BOOT_NAME_OFFSET + 16] = row.boot_name.encode().ljust(16)
    for slot in row.blank_area_texts:
        text = AREA_TEXTS_OFFSET + 32 * slot + 4
        ip[text:text + 28] = b" " * 28
    return bytes(ip)


def tool_warnings(row, image, ip):
    """The warning lines of mkisofs -G and bexil, after "TOOL: warning: "."""
    lines = [f"{ip}: {line}" for line in row.ip_warnings(ip)]
    if row.plain:
        lines.append(f"{image}: {PLAIN_WARNING}")
    elif row.reason:
        lines.append(f"{image}: will not boot: " + row.reason.format(ip=ip))
    return lines


def warnings_in(tool, text):
    prefix = tool + ": warning: "
    return [line[len(prefix):] for line in lines_of(text) if line.startswith(prefix)]


def check_row(row, tools, sample, work):
    folder = os.path.join(work, row.name.replace(" ", "-"))
    source = os.path.join(folder, "cd_root")
    os.makedirs(source)
    for name, data in row.files.items():
        write(os.path.join(source, name), data)
    write(os.path.join(source, "DATA.BIN"), bytes(range(256)) * 64)
    ip = os.path.join(folder, "IP.BIN")
    write(ip, ip_bin_for(sample, row))
    strict_code = 3 if row.will_not_boot else 0
    mkisofs, bexil, vorlix = tools["mkisofs"], tools["bexil"], tools["vorlix"]

    built = os.path.join(folder, "built.iso")
    result = mkisofs.run("-C", "0,11702", "-V", "BOOT", "-G", ip, "-r", "-J", "-l", "-strict", "-o", built, source)
    wanted = tool_warnings(row, mkisofs.shown(built), mkisofs.shown(ip))
    got = warnings_in("mkisofs", result.err)
    expect(f"{row.name}: mkisofs -G -strict: exit code {strict_code} and the warnings",
           result.returncode == strict_code and got == wanted and os.path.exists(built),
           f"exit {result.returncode}, warnings {got}, expected {wanted}")
    if not os.path.exists(built):
        return

    iso = os.path.join(folder, "game.iso")
    shutil.copyfile(built, iso)
    result = bexil.run("--strict", ip, iso)
    wanted = tool_warnings(row, bexil.shown(iso), bexil.shown(ip))
    got = warnings_in("bexil", result.err)
    expect(f"{row.name}: bexil --strict: exit code {strict_code} and the warnings",
           result.returncode == strict_code and got == wanted and read(iso) == read(built),
           f"exit {result.returncode}, warnings {got}, expected {wanted}")

    image = os.path.join(folder, "game.cdi")
    result = vorlix.run("--strict", iso, image)
    err = lines_of(result.err)
    summary = [line for line in err if line.startswith("vorlix: wrote ")]
    first = ["IP.BIN: " + line for line in row.ip_warnings("IP.BIN")]
    if row.plain:
        first.append(f"{vorlix.shown(image)}: {PLAIN_WARNING}")
    if row.will_not_boot:
        reason = PLAIN_REASON if row.plain else row.reason.format(ip="IP.BIN")
        last = f"{vorlix.shown(image)} will not boot{' from a CD-R' if row.plain else ''}: {reason}"
        wanted = [f"vorlix: warning: {line}" for line in first] + summary + [f"vorlix: warning: {last}"]
        ending_ok = len(summary) == 1 and "bootable" not in summary[0]
    else:
        wanted = [f"vorlix: warning: {line}" for line in first] + summary
        ending_ok = len(summary) == 1 and summary[0].endswith(f'volume "BOOT", {row.bootable}')
    expect(f"{row.name}: vorlix --strict: exit code {strict_code}, the image, and the verdict",
           result.returncode == strict_code and os.path.exists(image) and err == wanted and ending_ok,
           f"exit {result.returncode}, stderr {err}, expected {wanted}")
    if not os.path.exists(image):
        return

    result = vorlix.run("--check", image)
    out = lines_of(result.out)
    if row.will_not_boot:
        verdict = f"will not boot{' from a CD-R' if row.plain else ''}: " + (
            PLAIN_REASON if row.plain else row.reason.format(ip="IP.BIN"))
    else:
        verdict = row.bootable
    report_warnings = [line for line in out if line.startswith("warning: ")]
    wanted_warnings = ["warning: IP.BIN: " + line for line in row.ip_warnings("IP.BIN")]
    code = 1 if row.will_not_boot else 0
    expect(f"{row.name}: vorlix --check: exit code {code} and the verdict",
           result.returncode == code and out and out[-1] == verdict and report_warnings == wanted_warnings,
           f"exit {result.returncode}, output {out}, expected last line {verdict!r} and {wanted_warnings}")


def check_without_strict(tools, sample, work):
    """Without --strict a disc that will not boot is still exit code 0; -strict and --strict are
    the same option to mkisofs."""
    folder = os.path.join(work, "not-strict")
    source = os.path.join(folder, "cd_root")
    os.makedirs(source)
    write(os.path.join(source, "1ST_READ.BIN"), b"")
    ip = os.path.join(folder, "IP.BIN")
    write(ip, sample.make_ip_bin())
    iso = os.path.join(folder, "game.iso")
    base = ["-C", "0,11702", "-V", "BOOT", "-G", ip, "-r", "-J", "-l", "-o", iso, source]
    for extra, code in (([], 0), (["--strict"], 3), (["-q", "-strict"], 3)):
        result = tools["mkisofs"].run(*extra, *base)
        expect(f"mkisofs {' '.join(extra + ['-G'])}: exit code {code}, the warning kept",
               result.returncode == code and "is empty" in result.err, f"exit {result.returncode}: {result.err}")
    no_ip = os.path.join(folder, "no-ip.iso")
    result = tools["mkisofs"].run("-strict", "-C", "0,11702", "-o", no_ip, source)
    expect("mkisofs -strict without -G: exit code 0, nothing judged",
           result.returncode == 0 and "warning" not in result.err, f"exit {result.returncode}: {result.err}")
    result = tools["bexil"].run(ip, iso)
    expect("bexil without --strict: exit code 0", result.returncode == 0 and "is empty" in result.err,
           f"exit {result.returncode}: {result.err}")
    result = tools["vorlix"].run(iso, os.path.join(folder, "game.cdi"))
    expect("vorlix without --strict: exit code 0", result.returncode == 0 and "is empty" in result.err,
           f"exit {result.returncode}: {result.err}")
    result = tools["vorlix"].run("--check", "--strict", os.path.join(folder, "game.cdi"))
    expect("vorlix --check --strict: the exit code of --check", result.returncode == 1, f"{result.returncode}")


def main():
    parser = argparse.ArgumentParser()
    add_tool_arguments(parser)
    parser.add_argument("--programs", required=True, help="folder for the compiled SH-4 programs")
    args = parser.parse_args()
    if not args.mkisofs:
        raise SystemExit("this test needs our mkisofs (--mkisofs)")
    if not sh4_programs.compiler_available():
        raise SystemExit(f"{sh4_programs.CC} is missing (scripts/setup installs it): the boot files cannot be built")
    programs = sh4_programs.build(args.programs)
    tools = {name: Tool(getattr(args, name), args.emulator) for name in ("mkisofs", "bexil", "vorlix")}
    sample = load_sample_ipbin()
    with tempfile.TemporaryDirectory(prefix="tarnwick-boot-files-") as work:
        for row in rows(programs):
            check_row(row, tools, sample, work)
        check_without_strict(tools, sample, work)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
