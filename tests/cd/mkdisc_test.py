#!/usr/bin/python3
"""mkdisc: the image of one command is byte for byte the image of the chain (scramble, ipbin set,
mkisofs -C $(vorlix --msinfo) -G -r -J -l -V, vorlix) over a table of discs; the refusals as a table,
each leaving the folder as it was; --pad ends the image at the disc's last sector with the game's
files at the outer edge; and a whole disc from a program compiled here, two WAV files, fields and a
logo, read back track by track."""
import argparse
import os
import re
import struct
import sys
import tempfile
import wave
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "iso"))
import elf_programs  # noqa: E402
import iso9660_reader  # noqa: E402
import scramble_reference  # noqa: E402
from checks import check, expect, exit_code  # noqa: E402
from tool_runner import Tool, load_sample_ipbin, read, stream, write, write_files  # noqa: E402

EPOCH = 1700000000
USAGE = "\nmkdisc: usage: mkdisc "
SECTORS_74, SECTORS_80 = 333000, 360000
BOOT_SESSION = 11702  # the data track of a disc without music
TRAILING_PAD = 150    # the zero sectors every image of ours ends with


class Tools:
    def __init__(self, args):
        self.mkdisc = Tool(os.path.abspath(args.mkdisc), args.emulator)
        self.scramble = Tool(os.path.abspath(args.scramble), args.emulator)
        self.ipbin = Tool(os.path.abspath(args.ipbin), args.emulator)
        self.mkisofs = Tool(os.path.abspath(args.mkisofs), args.emulator)
        self.vorlix = Tool(os.path.abspath(args.vorlix), args.emulator)


def run_ok(tool, *arguments, cwd=None):
    result = tool.run(*arguments, cwd=cwd)
    if result.returncode != 0:
        raise SystemExit(f"{os.path.basename(tool.command)} {' '.join(arguments)}: exit {result.returncode}: {result.err}")
    return result


def wav(path, seconds, seed):
    frames = int(44100 * seconds)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(stream(seed, frames * 4))
    return path


def png(path, width=48, height=24):
    """A two-colour RGB picture, as a logo is drawn."""
    rows = b"".join(b"\0" + b"".join(b"\xff\x00\x00" if (x // 6 + y // 6) % 2 else b"\xff\xff\xff"
                                     for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    write(path, b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
          chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return path


def crafted_elf(path, size=30000, seed=1):
    write(path, elf_programs.craft([elf_programs.Segment(elf_programs.BASE, elf_programs.code(size, seed))]))
    return path


def folder_listing(folder):
    """Every name below folder, hidden partial files included."""
    names = set()
    for here, dirs, files in os.walk(folder):
        for name in dirs + files:
            names.add(os.path.relpath(os.path.join(here, name), folder))
    return names


# ---- the same disc two ways ----

class Case:
    def __init__(self, name, audio=(), layout=None, plain=False, boot=False, data=("data1",), files=(), sort=None,
                 fields=(), volume="MY_GAME", iso=False):
        self.name, self.audio, self.layout, self.plain, self.boot = name, audio, layout, plain, boot
        self.data, self.files, self.sort, self.fields, self.volume, self.iso = data, files, sort, fields, volume, iso


class IsoOnDisk(iso9660_reader.Image):
    """The reader's view of an ISO, its sectors read as they are asked for (a padded one is large)."""

    def __init__(self, path, session):  # pylint: disable=super-init-not-called
        self.path, self.session, self.size = path, session, os.path.getsize(path)
        self.descriptors = []
        for sector in range(16, 64):
            descriptor = self.sector(session + sector)
            self.descriptors.append(descriptor)
            if descriptor[0] == 255:
                break
        self.primary = self.descriptor(1)

    def sector(self, absolute, count=1):
        start = (absolute - self.session) * 2048
        if absolute < self.session or start + count * 2048 > self.size:
            raise iso9660_reader.FormatError(f"sector {absolute} lies outside the image")
        with open(self.path, "rb") as f:
            f.seek(start)
            return f.read(count * 2048)


def file_entries(iso, start):
    """{"/FOLDER/NAME": directory record} of the files in an ISO laid out for a session at `start`."""
    volume = IsoOnDisk(iso, start)
    entries = {}

    def walk(record, path):
        for entry in volume.directory(record)[2:]:
            name = entry.identifier.split(b";")[0].decode()
            if entry.is_directory:
                walk(entry, path + name + "/")
            else:
                entries[path + name] = entry
    walk(volume.root_record(volume.primary), "/")
    return entries


def identity_cases():
    return [
        Case("without music"),
        Case("two audio tracks", audio=("intro.wav", "level1.wav")),
        Case("data/data", layout="data-data"),
        Case("--plain", plain=True),
        Case("--boot instead of --elf", boot=True, audio=("intro.wav",)),
        Case("several --data, --file and --sort, with fields", data=("data1", "data2"), files=("extra.txt",),
             sort="order.txt", fields=("--title", "MY GAME", "--company", "ME", "--areas", "JU", "--version", "V1.002")),
        Case("--iso beside the image, one audio track", audio=("level1.wav",), iso=True),
    ]


def make_inputs(work):
    write_files(os.path.join(work, "data1"), {
        "MAIN.DAT": stream("main", 150000),
        "levels/L1.BIN": stream("l1", 5000),
        "levels/L2.BIN": stream("l2", 70000),
        "empty.txt": b"",
    })
    write_files(os.path.join(work, "data2"), {
        "MUSIC/THEME.ADX": stream("theme", 90000),
        "levels/L3.BIN": stream("l3", 3000),
    })
    write(os.path.join(work, "extra.txt"), b"readme\n")
    write(os.path.join(work, "order.txt"), b"data1/levels/L2.BIN 20\ndata2/MUSIC/THEME.ADX 10\n")
    wav(os.path.join(work, "intro.wav"), 2.5, "intro")
    wav(os.path.join(work, "level1.wav"), 5.2, "level1")
    write(os.path.join(work, "IP.BIN"), load_sample_ipbin().make_ip_bin())
    crafted_elf(os.path.join(work, "game.elf"))
    os.makedirs(os.path.join(work, "ready"), exist_ok=True)
    write(os.path.join(work, "ready", "1ST_READ.BIN"), scramble_reference.scramble(elf_programs.code(20000, 5)))


def chain_image(tools, work, case, out):
    """The disc as the four tools of the chain make it, at out/game.cdi."""
    os.makedirs(out)
    layout = ["--layout", case.layout] if case.layout else []
    audio = [arg for path in case.audio for arg in ("--audio", os.path.join(work, path))]
    if case.boot:
        boot = os.path.join(work, "ready", "1ST_READ.BIN")
    else:
        boot = os.path.join(out, "1ST_READ.BIN")
        run_ok(tools.scramble, *(["--plain"] if case.plain else []), "-q", os.path.join(work, "game.elf"), boot)
        os.utime(boot, (EPOCH, EPOCH))  # the date mkdisc gives the boot file it makes
    ip_bin = os.path.join(out, "ip.bin")
    run_ok(tools.ipbin, "set", "-q", *case.fields, os.path.join(work, "IP.BIN"), ip_bin)
    msinfo = run_ok(tools.vorlix, "--msinfo", *layout, *audio).out.strip()
    iso = os.path.join(out, "game.iso")
    # The folders are named from the work folder, as the sort file names their files.
    sort = ["-sort", case.sort] if case.sort else []
    sources = list(case.data) + list(case.files) + [boot]
    run_ok(tools.mkisofs, "-q", "-C", msinfo, "-G", ip_bin, "-r", "-J", "-l", "-V", case.volume, *sort, "-o", iso,
           *sources, cwd=work)
    run_ok(tools.vorlix, "-q", *layout, *audio, iso, os.path.join(out, "game.cdi"))
    return os.path.join(out, "game.cdi"), iso, int(msinfo.split(",")[1])


def mkdisc_arguments(work, case):
    arguments = ["--ip", os.path.join(work, "IP.BIN")]
    arguments += ["--boot", os.path.join(work, "ready", "1ST_READ.BIN")] if case.boot else \
        ["--elf", os.path.join(work, "game.elf")] + (["--plain"] if case.plain else [])
    for folder in case.data:
        arguments += ["--data", folder]
    for file in case.files:
        arguments += ["--file", file]
    if case.sort:
        arguments += ["--sort", case.sort]
    for path in case.audio:
        arguments += ["--audio", os.path.join(work, path)]
    if case.layout:
        arguments += ["--layout", case.layout]
    return arguments + list(case.fields) + ["--volume", case.volume]


def test_identity(tools, work):
    for case in identity_cases():
        folder = tempfile.mkdtemp(dir=work)
        chain_cdi, chain_iso, start = chain_image(tools, work, case, os.path.join(folder, "chain"))
        out = os.path.join(folder, "one")
        os.makedirs(out)
        image = os.path.join(out, "game.cdi")
        iso = ["--iso", os.path.join(out, "game.iso")] if case.iso else []
        result = tools.mkdisc.run("-o", image, *iso, *mkdisc_arguments(work, case), cwd=work)
        expect(f"identity: {case.name}: mkdisc exits 0", result.returncode == 0, result.err)
        expect(f"identity: {case.name}: the chain's image byte for byte",
               os.path.exists(image) and read(image) == read(chain_cdi))
        if case.iso:
            expect(f"identity: {case.name}: --iso is the chain's ISO",
                   os.path.exists(iso[1]) and read(iso[1]) == read(chain_iso))
        if case.sort:
            extents = {name: entry.extent for name, entry in file_entries(chain_iso, start).items()}
            check(extents["/LEVELS/L2.BIN"] < extents["/MUSIC/THEME.ADX"] < extents["/MAIN.DAT"],
                  f"{case.name}: the sort file did not order the data: {extents}")
        check(sorted(os.listdir(out)) == sorted(["game.cdi"] + (["game.iso"] if case.iso else [])),
              f"{case.name}: mkdisc left other files: {os.listdir(out)}")
        check(", bootable" in result.err, f"{case.name}: the verdict is not bootable: {result.err}")
        check(case.plain == ("mkdisc: warning: " in result.err and "is not scrambled (--plain): a console reading a CD-R will "
                                                                  "not start it" in result.err),
              f"{case.name}: the warning about a boot file that is not scrambled: {result.err}")
    # The summary tells what was made.
    case = identity_cases()[1]
    image = os.path.join(work, "summary.cdi")
    result = tools.mkdisc.run("-o", image, *mkdisc_arguments(work, case), cwd=work)
    expect("summary: boot file, tracks, volume and verdict",
           re.search(r"mkdisc: boot file 1ST_READ.BIN: 30000 bytes from 1 ELF segment, scrambled; 5 files, 2 folders on the disc\n",
                     result.err) is not None and
           re.search(r"mkdisc: wrote .*summary\.cdi \([0-9.]+ MB\): session 1 audio tracks 1-2 \(0:09\), session 2 "
                     r"data track of \d+ sectors at \d+, volume \"MY_GAME\", bootable", result.err) is not None,
           result.err)
    os.remove(image)


# ---- refusals ----

def refusal_cases(work):
    """(name, arguments after -o, exit code, pattern of stderr)"""
    ip = ["--ip", os.path.join(work, "IP.BIN")]
    elf = ["--elf", os.path.join(work, "game.elf")]
    data = ["--data", os.path.join(work, "data1")]
    return [
        ("no --ip", elf + data, 2, r"--ip IP\.BIN is needed: .*none is shipped.*docs/ip-bin\.md"),
        ("a file of the boot file's name in the data", ip + elf + ["--data", os.path.join(work, "clash")], 1,
         r"clash[/\\]1st_read\.bin: is in the data, where the boot file made from .*game\.elf goes \(1ST_READ\.BIN"),
        ("--boot-file names a file in the data", ip + elf + data + ["--boot-file", "MAIN.DAT"], 1,
         r"data1[/\\]MAIN\.DAT: is in the data, where the boot file made from .*game\.elf goes \(MAIN\.DAT"),
        ("the IP.BIN's boot file name cannot be on the disc", ["--ip", os.path.join(work, "lower.bin")] + elf + data, 1,
         r"lower\.bin: names the boot file \"1st_read\.bin\", which cannot go onto the disc as it is .*"
         r"give its name with --boot-file NAME"),
        ("two sources give the same path", ip + elf + data + ["--data", os.path.join(work, "twin")], 1,
         r"MAIN\.DAT: has the same place in the image as .*MAIN\.DAT \(/MAIN\.DAT\)"),
        ("padding that cannot fit", ip + elf + ["--data", os.path.join(work, "huge"), "--pad", "74"], 1,
         r"--pad 74: the disc's files take \d+ sectors, more than the 321298 the data track has on a 74-minute "
         r"disc; no padding fits"),
        ("--pad past --capacity", ip + elf + data + ["--pad", "80", "--capacity", "74"], 2, r"--pad 80 pads past the end"),
        ("--pad of another size", ip + elf + data + ["--pad", "90"], 2, r"--pad 90: expected 74 or 80"),
        ("bad audio", ip + elf + data + ["--audio", os.path.join(work, "noise.wav")], 1, r"noise\.wav: "),
        ("data/data with music", ip + elf + data + ["--layout", "data-data", "--audio", os.path.join(work, "intro.wav")],
         2, r"the data/data layout has no audio tracks"),
        ("--elf that is no ELF file", ip + ["--elf", os.path.join(work, "extra.txt")] + data, 1,
         r"extra\.txt: is not an ELF file: .*--boot"),
        ("--elf and --boot", ip + elf + ["--boot", os.path.join(work, "ready", "1ST_READ.BIN")], 2,
         r"--elf and --boot exclude each other"),
        ("--plain with --boot", ip + ["--plain", "--boot", os.path.join(work, "ready", "1ST_READ.BIN")], 2,
         r"--plain goes with --elf"),
        ("--iso naming the image", ip + elf + data + ["--iso", os.path.join(work, "refused", "game.cdi")], 2,
         r"--iso .*game\.cdi: is the CDI image itself"),
        ("--data that is a file", ip + elf + ["--data", os.path.join(work, "extra.txt")], 1,
         r"extra\.txt: is not a folder: --data takes a folder"),
        ("a file name outside the options", ip + elf + [os.path.join(work, "data1")], 2, r"takes no file names"),
        ("a data folder too large for the disc", ip + elf + ["--data", os.path.join(work, "huge")], 1,
         r"game\.cdi: has \d+ sectors and does not fit on an 80-minute disc"),
    ]


def test_refusals(tools, work):
    write_files(os.path.join(work, "clash"), {"1st_read.bin": b"old", "OTHER.DAT": b"x"})
    write_files(os.path.join(work, "twin"), {"MAIN.DAT": b"another"})
    write(os.path.join(work, "lower.bin"), load_sample_ipbin().make_ip_bin(boot_file="1st_read.bin"))
    write(os.path.join(work, "noise.wav"), b"RIFF\x10\x00\x00\x00WAVEjunkjunk")
    os.makedirs(os.path.join(work, "huge"), exist_ok=True)
    with open(os.path.join(work, "huge", "BIG.DAT"), "wb") as f:
        f.truncate(760 * 1024 * 1024)  # sparse: laid out, never read
    out = os.path.join(work, "refused")
    os.makedirs(out)
    for name, arguments, code, pattern in refusal_cases(work):
        before = folder_listing(work)
        result = tools.mkdisc.run("-o", os.path.join(out, "game.cdi"), *arguments)
        expect(f"refused: {name}: exit {code}", result.returncode == code, f"exit {result.returncode}: {result.err}")
        expect(f"refused: {name}: says why", re.search(pattern, result.err) is not None, result.err)
        check(result.returncode != 2 or USAGE in result.err, f"{name}: no usage line: {result.err}")
        expect(f"refused: {name}: no file left behind", folder_listing(work) == before,
               str(folder_listing(work) ^ before))
    # A disc that will not boot is still written; --strict makes that exit code 3.
    elf_as_boot_file = ["--ip", os.path.join(work, "IP.BIN"), "--boot", os.path.join(work, "game.elf"),
                        "--data", os.path.join(work, "data1")]
    for strict, code in ((False, 0), (True, 3)):
        image = os.path.join(out, "elf.cdi")
        result = tools.mkdisc.run("-o", image, *elf_as_boot_file, *(["--strict"] if strict else []))
        expect(f"an ELF file given as the boot file: written, exit {code}", result.returncode == code and
               os.path.exists(image) and re.search(r"mkdisc: warning: .*elf\.cdi will not boot: .*ELF", result.err)
               is not None, f"exit {result.returncode}: {result.err}")
        os.remove(image)
    # An image there already stays as it was when a run is refused.
    write(os.path.join(out, "game.cdi"), b"an older image that must survive")
    result = tools.mkdisc.run("-o", os.path.join(out, "game.cdi"), *refusal_cases(work)[1][1])
    expect("refused: an older image stays", result.returncode == 1 and
           read(os.path.join(out, "game.cdi")) == b"an older image that must survive")
    os.remove(os.path.join(out, "game.cdi"))


# ---- --pad ----

def test_padding(tools, work):
    for minutes, sectors in ((74, SECTORS_74), (80, SECTORS_80)):
        out = tempfile.mkdtemp(dir=work)
        image, iso = os.path.join(out, "game.cdi"), os.path.join(out, "game.iso")
        result = tools.mkdisc.run("-o", image, "--iso", iso, "--pad", str(minutes), "--ip", os.path.join(work, "IP.BIN"),
                                  "--elf", os.path.join(work, "game.elf"), "--data", "data1", "--sort", "order.txt",
                                  cwd=work)
        if not expect(f"--pad {minutes}: written", result.returncode == 0, result.err):
            continue
        volume = IsoOnDisk(iso, BOOT_SESSION)
        total = volume.volume_space_size(volume.primary)
        expect(f"--pad {minutes}: the data track ends at the disc's last sector", BOOT_SESSION + total == sectors,
               f"{BOOT_SESSION} + {total} != {sectors}")
        files = {name: entry for name, entry in file_entries(iso, BOOT_SESSION).items() if entry.size}
        pad = files.pop("/PADDING.BIN")
        first = min(files.values(), key=lambda e: e.extent)
        last_end = max(e.extent + (e.size + 2047) // 2048 for e in files.values())
        expect(f"--pad {minutes}: the padding comes first, the game's files right after it",
               pad.extent < first.extent and pad.extent + (pad.size + 2047) // 2048 == first.extent and
               first.identifier.startswith(b"L2.BIN"))
        expect(f"--pad {minutes}: the game's files end where the disc's last sectors allow",
               last_end == BOOT_SESSION + total - TRAILING_PAD, f"{last_end} != {BOOT_SESSION + total - TRAILING_PAD}")
        expect(f"--pad {minutes}: the summary says how much was added",
               re.search(rf"padding: PADDING\.BIN of [0-9.]+ MB first in the data track, so that the image ends at "
                         rf"the last sector of an? {minutes}-minute disc", result.err) is not None, result.err)
        check_result = tools.vorlix.run("--check", "--capacity", str(minutes), image)
        expect(f"--pad {minutes}: the image fits the disc and boots", check_result.returncode == 0 and
               re.search(rf"fits an? {minutes}-minute disc", check_result.out) is not None,
               check_result.out + check_result.err)
        for path in (image, iso):
            os.remove(path)


# ---- a whole disc ----

def test_whole_disc(tools, work, programs):
    if not elf_programs.compiler_available():
        print(f"note: {elf_programs.CC} is missing (scripts/setup installs it): the whole-disc test is skipped")
        return
    elf = elf_programs.build_game(programs, "mkdisc_game")
    folder = tempfile.mkdtemp(dir=work)
    tracks = [wav(os.path.join(folder, "intro.wav"), 4.5, "whole-intro"), wav(os.path.join(folder, "level.wav"), 6, "lv")]
    logo = png(os.path.join(folder, "logo.png"))
    image = os.path.join(folder, "game.cdi")
    result = tools.mkdisc.run("-o", image, "--ip", os.path.join(work, "IP.BIN"), "--elf", elf, "--data",
                              os.path.join(work, "data1"), "--audio", tracks[0], "--audio", tracks[1],
                              "--title", "WHOLE DISC", "--company", "TESTERS", "--areas", "JUE", "--version", "V2.001",
                              "--logo", logo, "--strict")
    if not expect("whole disc: written and bootable", result.returncode == 0 and ", bootable\n" in result.err,
                  result.err):
        return
    expect("whole disc: the volume is the title's", 'volume "WHOLE_DISC"' in result.err, result.err)
    checked = tools.vorlix.run("--check", image)
    expect("whole disc: vorlix --check says bootable", checked.returncode == 0 and
           checked.out.rstrip().endswith("bootable"), checked.out + checked.err)
    expect("whole disc: the boot file is judged scrambled",
           re.search(r"boot file: 1ST_READ\.BIN, \d+ bytes, scrambled", checked.out) is not None, checked.out)
    tracks_folder = os.path.join(folder, "tracks")
    extracted = tools.vorlix.run("--extract", tracks_folder, image)
    if not expect("whole disc: the tracks come out", extracted.returncode == 0, extracted.err):
        return
    for number, path in enumerate(tracks, 1):
        with wave.open(path, "rb") as w:
            samples = w.readframes(w.getnframes())
        raw = read(os.path.join(tracks_folder, f"track{number:02d}.raw"))
        expect(f"whole disc: audio track {number} holds the WAV's samples",
               raw[:len(samples)] == samples and not any(raw[len(samples):]))
    data_track = os.path.join(tracks_folder, "track03.iso")
    ip_copy = os.path.join(folder, "ip-on-disc.bin")
    write(ip_copy, read(data_track)[:32768])
    shown = tools.ipbin.run("--json", ip_copy)
    expect("whole disc: every field reads back", shown.returncode == 0 and all(
        text in shown.out for text in ('"WHOLE DISC"', '"TESTERS"', '"V2.001"', '"1ST_READ.BIN"', '"JUE"')) and
        '"state": "none"' not in shown.out, shown.out + shown.err)
    expect("whole disc: the IP.BIN given is unchanged", read(os.path.join(work, "IP.BIN")) ==
           load_sample_ipbin().make_ip_bin())
    # The boot file on the disc is the program scrambled as scramble does it.
    boot = os.path.join(folder, "1ST_READ.BIN")
    run_ok(tools.scramble, "-q", elf, boot)
    expect("whole disc: the boot file is scramble's", read(boot) in read(data_track))


def main():
    parser = argparse.ArgumentParser()
    for tool in ("mkdisc", "scramble", "ipbin", "mkisofs", "vorlix"):
        parser.add_argument("--" + tool, required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--programs", required=True, help="where the SH-4 program is compiled")
    parser.add_argument("--only", default="", help="identity, refusals, padding or whole")
    args = parser.parse_args()
    os.environ["SOURCE_DATE_EPOCH"] = str(EPOCH)
    tools = Tools(args)
    with tempfile.TemporaryDirectory() as work:
        make_inputs(work)
        os.utime(os.path.join(work, "game.elf"), (EPOCH, EPOCH))
        parts = {"identity": lambda: test_identity(tools, work), "refusals": lambda: test_refusals(tools, work),
                 "padding": lambda: test_padding(tools, work),
                 "whole": lambda: test_whole_disc(tools, work, args.programs)}
        for name, part in parts.items():
            if not args.only or args.only == name:
                part()
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
