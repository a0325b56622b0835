#!/usr/bin/python3
"""vorlix's verdict on the image it writes, and vorlix --check on good and damaged images:
exit code, report and last line, cross-checked against the test reader (cdi_reader.py)."""
import argparse
import os
import random
import re
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdi_reader  # noqa: E402
import scramble_reference  # noqa: E402
from checks import expect, exit_code  # noqa: E402
from tool_runner import Tool, add_tool_arguments, build_iso, load_sample_ipbin, read, write  # noqa: E402


def plain_program(size=65536, seed=5):
    """A stand-in for a plain boot file: text whose 32-byte slices continue each other, as
    code does, so the order it is stored in can be told."""
    rng = random.Random(seed)
    words = ["result", "table", "count", "next", "value", "screen", "buffer", "index", "sum", "shift"]
    lines = []
    length = 0
    step = 0
    while length < size:
        line = f"    {rng.choice(words)}[{step % 97}] = {rng.choice(words)} + {rng.randrange(1000)}; /* step {step} */\n"
        lines.append(line)
        length += len(line)
        step += 1
    return "".join(lines).encode()[:size]


class Fixtures:
    """One ISO (and its image) per boot situation, each with a little data besides the boot file."""

    def __init__(self, args, vorlix, root):
        self.args, self.vorlix, self.root = args, vorlix, root
        self.sample = load_sample_ipbin()
        program = plain_program()
        self.boot_sources = {
            "good": {"1ST_READ.BIN": scramble_reference.scramble(program)},
            "plain": {"1ST_READ.BIN": program},
            "elf": {"1ST_READ.BIN": b"\x7fELF" + bytes(4092)},
            "missing": {"OTHER.BIN": scramble_reference.scramble(program)},
            "folder": {"BOOTDIR/": None},
            "unnamed": {"1ST_READ.BIN": scramble_reference.scramble(program)},
            "tiny": {"1ST_READ.BIN": b"\x09\x00" * 8},
        }

    def iso_path(self, name):
        return os.path.join(self.root, name + ".iso")

    def iso(self, name):
        source = os.path.join(self.root, name + "-src")
        os.makedirs(source)
        for file, content in self.boot_sources[name].items():
            if file.endswith("/"):
                os.makedirs(os.path.join(source, file[:-1]))
                write(os.path.join(source, file[:-1], "INNER.BIN"), b"x")
            else:
                write(os.path.join(source, file), content)
        write(os.path.join(source, "DATA.BIN"), random.Random(name).randbytes(150000))
        iso = self.iso_path(name)
        build_iso(self.args, source, iso, "CHECK")
        data = bytearray(read(iso))
        data[:32768] = self.sample.make_ip_bin(boot_file={"unnamed": "", "folder": "BOOTDIR"}.get(name, "1ST_READ.BIN"))
        write(iso, data)
        return iso


# The last line vorlix prints for each boot situation, and the last line of vorlix --check.
SITUATIONS = [
    # name, vorlix's verdict warning (None: the summary ends with "bootable"), --check's last line, exit code
    ("good", None, "bootable", 0),
    ("plain", "{image} will not boot from a CD-R: the boot file 1ST_READ.BIN is not scrambled (emulators will start it)",
     "will not boot from a CD-R: the boot file 1ST_READ.BIN is not scrambled (emulators will start it)", 1),
    ("elf", "{image} will not boot: the boot file 1ST_READ.BIN is an ELF file; scramble the ELF into a boot file "
     "(scramble game.elf 1ST_READ.BIN)",
     "will not boot: the boot file 1ST_READ.BIN is an ELF file; scramble the ELF into a boot file "
     "(scramble game.elf 1ST_READ.BIN)", 1),
    ("missing", "{image} will not boot: the boot file 1ST_READ.BIN is not in the root folder of the source",
     "will not boot: the boot file 1ST_READ.BIN is not in the root folder", 1),
    ("folder", "{image} will not boot: the boot file BOOTDIR is a folder in the root folder of the source, not a file",
     "will not boot: the boot file BOOTDIR is a folder in the root folder, not a file", 1),
    ("unnamed", "{image} will not boot: IP.BIN names no boot file (its field at offset 0x60 is blank)",
     "will not boot: IP.BIN names no boot file (its field at offset 0x60 is blank)", 1),
    ("tiny", None, "bootable (scramble state unknown)", 0),
]


def lines_of(text):
    return [line for line in text.split("\n") if line]


def check_verdicts(fx, vorlix, work):
    images = {}
    for name, warning, _, _ in SITUATIONS:
        iso = fx.iso(name)
        image = os.path.join(work, name + ".cdi")
        result = vorlix.run(iso, image)
        shown = vorlix.shown(image)
        err = lines_of(result.err)
        summary = [line for line in lines_of(result.out) + err if line.startswith("vorlix: wrote ")]
        expect(f"vorlix {name}: exit code 0 and an image", result.returncode == 0 and os.path.exists(image),
               f"exit {result.returncode}: {result.err}")
        if warning is None:
            ending = "bootable (scramble state unknown)" if name == "tiny" else "volume \"CHECK\", bootable"
            expect(f"vorlix {name}: the summary ends with the verdict and nothing warns",
                   len(summary) == 1 and summary[0].endswith(ending) and not any("warning" in l for l in err),
                   f"stdout {result.out!r} stderr {result.err!r}")
        else:
            wanted = "vorlix: warning: " + warning.format(image=shown)
            expect(f"vorlix {name}: the last line is the verdict", err and err[-1] == wanted,
                   f"last line {err[-1] if err else None!r}, expected {wanted!r}")
            expect(f"vorlix {name}: the summary does not call it bootable",
                   len(summary) == 1 and "bootable" not in summary[0], f"{summary}")
        if name == "plain":
            first = (f"vorlix: warning: {shown}: the boot file 1ST_READ.BIN is not scrambled: a console reading a "
                     "CD-R will not start it (emulators will); scramble it in the source folder (scramble --in-place "
                     "1ST_READ.BIN) and build again")
            expect("vorlix plain: the scramble warning, naming the image, comes first",
                   first in err and err.index(first) < len(err) - 1, f"{err}")
        images[name] = image
    quiet_plain = vorlix.run("-q", fx.iso_path("plain"), os.path.join(work, "quiet.cdi"))
    expect("vorlix -q: the verdict's warnings stay, the summary goes",
           quiet_plain.returncode == 0 and len(lines_of(quiet_plain.err)) == 2 and quiet_plain.out == "" and
           lines_of(quiet_plain.err)[-1].endswith("is not scrambled (emulators will start it)"),
           f"{quiet_plain.out!r} {quiet_plain.err!r}")
    quiet_good = vorlix.run("-q", fx.iso_path("good"), os.path.join(work, "quiet.cdi"))
    expect("vorlix -q: nothing for an image that boots", quiet_good.returncode == 0 and
           quiet_good.out == "" and quiet_good.err == "", f"{quiet_good.out!r} {quiet_good.err!r}")
    return images


TRACK_LINE = re.compile(r"session (\d+), track (\d+): (audio|mode \d), LBA (\d+), (\d+) sectors(?: \(\d\d:\d\d:\d\d\))? "
                        r"after a pregap of (\d+), stored in (\d+) bytes")


def agrees_with_reader(name, image, result):
    """The sessions, tracks, boot file and sector count --check reports are what the test reader finds."""
    reader = cdi_reader.CdiImage(image)
    listed = [tuple(int(g) if g.isdigit() else g for g in m.groups()) for m in TRACK_LINE.finditer(result.out)]
    wanted = []
    number = 1
    for session_number, session in enumerate(reader.sessions, 1):
        for track in session:
            mode = "audio" if track.mode == 0 else f"mode {track.mode}"
            wanted.append((session_number, number, mode, track.start_lba, track.length, track.pregap,
                           track.sector_size))
            number += 1
    expect(f"check {name}: sessions and tracks as the test reader reads them", listed == wanted,
           f"{listed} != {wanted}")
    data_track = reader.sessions[-1][0]
    checked = re.search(r"error codes: (\d+) data sectors checked, 0 bad", result.out)
    expect(f"check {name}: every data sector checked, as the test reader counts them",
           checked and int(checked.group(1)) == reader.verify_data_sectors(data_track), result.out)
    try:
        ip_bin, boot_name, content = cdi_reader.boot_file(reader)
    except cdi_reader.CdiError:
        return
    size = re.search(r"boot file: (\S+), (\d+) bytes", result.out)
    expect(f"check {name}: the boot file the test reader finds", size and size.groups() == (boot_name, str(len(content))),
           result.out)
    software = ip_bin[0x80:0x100].decode("ascii").rstrip(" ")
    expect(f"check {name}: IP.BIN's fields", f'software name "{software}", boot file "{boot_name}"' in result.out
           and 'hardware id "SEGA SEGAKATANA"' in result.out and 'areas "JUE"' in result.out, result.out)


def damaged(image, work, name, change):
    data = bytearray(read(image))
    change(data)
    path = os.path.join(work, name + ".cdi")
    write(path, data)
    return path


def check_images(vorlix, images, work):
    for name, _, last_line, code in SITUATIONS:
        result = vorlix.run("--check", images[name])
        out = lines_of(result.out)
        expect(f"check {name}: exit code {code} and the last line", result.returncode == code and out and out[-1] == last_line,
               f"exit {result.returncode}, output {result.out!r} {result.err!r}")
        agrees_with_reader(name, images[name], result)
    quiet = vorlix.run("--check", images["plain"], "--quiet")
    expect("check --quiet prints the last line only", quiet.returncode == 1 and lines_of(quiet.out) ==
           [SITUATIONS[1][2]] and quiet.err == "", f"{quiet.out!r} {quiet.err!r}")
    one_thread = vorlix.run("--check", images["good"], "--threads", "1")
    expect("check --threads 1 reports as the default", one_thread.returncode == 0 and
           one_thread.out == vorlix.run("--check", images["good"]).out, one_thread.out)

    good = images["good"]
    reader = cdi_reader.CdiImage(good)
    track = reader.sessions[-1][0]
    stored = 200  # a sector of the ISO after the pregap
    lba = track.start_lba - track.pregap + stored
    sector_at = track.data_offset + stored * track.sector_size
    size = len(read(good))

    def flip(offset):
        def change(data):
            data[offset] ^= 0x40
        return change

    def set_u32(offset, value):
        def change(data):
            struct.pack_into("<I", data, offset, value)
        return change

    track_block = reader.descriptor_offset + track.block_offset
    f = reader.descriptor[track.block_offset + 0x10]
    # name, change, exit code, expected text in the output (regex), on stdout or stderr
    cases = [
        ("user data", flip(sector_at + 8 + 1000), 1,
         rf"1 bad: LBA {lba} \(EDC, ECC P, ECC Q\)\nwill not boot: 1 damaged sector \(the first at LBA {lba}\)\n$", "out"),
        ("EDC", flip(sector_at + 2057), 1, rf"1 bad: LBA {lba} \(EDC, ECC P, ECC Q\)\n", "out"),
        ("P parity", flip(sector_at + 2100), 1, rf"1 bad: LBA {lba} \(ECC P, ECC Q\)\n", "out"),
        ("Q parity", flip(sector_at + 2300), 1, rf"1 bad: LBA {lba} \(ECC Q\)\n", "out"),
        ("two sectors", lambda d: (flip(sector_at + 2300)(d), flip(sector_at - 2336 + 9)(d)), 1,
         rf"2 bad: LBA {lba - 1} \(EDC, ECC P, ECC Q\); LBA {lba} \(ECC Q\)\n", "out"),
        ("cut short", lambda d: d.__delitem__(slice(size - 1000, size)), 1,
         r"is not a CDI image, or is cut short: its last 8 bytes name no CDI version", "err"),
        ("sectors cut out", lambda d: d.__delitem__(slice(sector_at, sector_at + 2336 * 10)), 1,
         r"track 2's sectors end at byte \d+, past the descriptor at byte \d+: the image is cut short or damaged",
         "err"),
        ("track length past the end", set_u32(track_block + f + 0x36, 0x7FFFFFF0), 1,
         r"track 2's lengths disagree", "err"),
        ("both lengths past the end", lambda d: (set_u32(track_block + f + 0x36, 0x7FFFFFF0)(d),
                                                 set_u32(track_block + f + 0x54, 0x7FFFFFF0 + 150)(d)), 1,
         r"track 2 ends at LBA 2147495334, past the end of the largest disc \(99 minutes, 445500 sectors\)", "err"),
        ("descriptor size past the start", set_u32(size - 4, size + 1), 1,
         r"its descriptor size \d+ does not fit in the file", "err"),
        ("name length past the end", lambda d: d.__setitem__(track_block + 0x10, 0xFF), 1,
         r"the descriptor ends inside a track block|lacks its 0x80000000 marker", "err"),
        ("older version", set_u32(size - 8, 0x80000005), 1, r"unsupported CDI version 0x80000005", "err"),
        ("sector size code", set_u32(track_block + f + 0x68, 9), 1, r"track 2 has an unknown sector size code 9", "err"),
        ("IP.BIN hardware id", lambda d: d.__setitem__(track.data_offset + 150 * track.sector_size + 8 + 3, ord("E")), 1,
         r'will not boot: the hardware id in IP.BIN is "SEGE SEGAKATANA", not "SEGA SEGAKATANA"\n$', "out"),
    ]
    for name, change, code, pattern, stream in cases:
        path = damaged(good, work, "damaged", change)
        result = vorlix.run("--check", path)
        text = result.out if stream == "out" else result.err
        if stream == "err":
            pattern = r"^vorlix: " + re.escape(vorlix.shown(path)) + ": .*" + pattern
        expect(f"check damaged ({name}): exit code {code} and the report",
               result.returncode == code and re.search(pattern, text),
               f"exit {result.returncode}, stdout {result.out!r}, stderr {result.err!r}")
        if name in ("user data", "Q parity"):
            try:
                cdi_reader.CdiImage(path).verify_data_sectors(track)
                found = None
            except cdi_reader.CdiError as error:
                found = str(error)
            expect(f"check damaged ({name}): the test reader finds the same sector",
                   found is not None and f"stored sector {stored}:" in found, f"{found}")

    for argv, wanted in ((["--check"], r"usage"), (["--check", good, good], r"usage"),
                         (["--check", good, "--bogus"], r"unknown option --bogus")):
        result = vorlix.run(*argv)
        expect(f"check usage {' '.join(a if a != good else 'IMAGE' for a in argv)}: exit code 2",
               result.returncode == 2 and re.search(wanted, result.err), f"{result.returncode} {result.err!r}")
    missing = vorlix.run("--check", os.path.join(work, "none.cdi"))
    expect("check of a missing file: exit code 1 and the file named", missing.returncode == 1 and
           vorlix.shown(os.path.join(work, "none.cdi")) in missing.err, missing.err)


def main():
    parser = argparse.ArgumentParser()
    add_tool_arguments(parser)
    args = parser.parse_args()
    vorlix = Tool(args.vorlix, args.emulator)
    with tempfile.TemporaryDirectory(prefix="tarnwick-cd-check-") as work:
        fx = Fixtures(args, vorlix, os.path.join(work, "fixtures"))
        os.makedirs(fx.root)
        images = check_verdicts(fx, vorlix, work)
        check_images(vorlix, images, work)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
