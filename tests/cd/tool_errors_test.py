#!/usr/bin/python3
"""Every refusal and warning of bexil and vorlix: exit code, message, and the files
around them (inputs untouched on refusal, no image and no partial file left behind,
an existing image kept as it was)."""
import argparse
import os
import random
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdi_fixture_writer  # noqa: E402
import scramble_reference  # noqa: E402
from checks import expect, exit_code  # noqa: E402
from tool_runner import Tool, add_tool_arguments, build_iso, load_sample_ipbin, read, write  # noqa: E402

SECTOR = 2048
MISSING = r"(No such file|.*not found|.*cannot find)"
SENTINEL = b"an older image that must survive\n"


def program_like(size, seed=3):
    """16-bit words where each word strongly predicts the next, as in code: plain for the scramble
    detector, and plainly scrambled once permuted."""
    rng = random.Random(seed)
    words = [rng.randrange(0x10000) for _ in range(64)]
    follow = {w: [rng.choice(words) for _ in range(3)] for w in words}
    out, word = bytearray(), words[0]
    while len(out) < size:
        out += word.to_bytes(2, "little")
        word = rng.choice(follow[word])
    return bytes(out[:size])


class Fixtures:
    """Built once: ISOs with and without -C 0,11702, a good IP.BIN and variants."""

    def __init__(self, args, root):
        self.root = root
        self.sample = load_sample_ipbin()
        source = os.path.join(root, "src")
        os.makedirs(os.path.join(source, "sub"))
        write(os.path.join(source, "1ST_READ.BIN"), b"\x00\x10\x20\x30" * 256)
        write(os.path.join(source, "ELF.BIN"), b"\x7fELF" + bytes(60))
        write(os.path.join(source, "PLAIN.BIN"), program_like(16384))
        write(os.path.join(source, "STORED.BIN"), scramble_reference.scramble(program_like(16384)))
        write(os.path.join(source, "sub", "file.txt"), b"x")
        self.iso = os.path.join(root, "base.iso")
        build_iso(args, source, self.iso, "ERRORS")
        self.iso_at_zero = os.path.join(root, "zero.iso")
        build_iso(args, source, self.iso_at_zero, "ERRORS", session=False)
        # The reference builder's image too: its volume size must pass the completeness check.
        self.iso_reference = os.path.join(root, "reference.iso")
        build_iso(argparse.Namespace(**dict(vars(args), mkisofs="")), source, self.iso_reference, "ERRORS")
        self.ip_bin = self.sample.make_ip_bin()
        # A CDI image, for the commands that are handed one in place of an ISO.
        self.cdi = read(cdi_fixture_writer.write_cdi(os.path.join(root, "small.cdi"),
                                                     cdi_fixture_writer.audio_data(self.injected(), [302])))

    def ip(self, **fields):
        return self.sample.make_ip_bin(**fields)

    def injected(self, iso=None):
        data = bytearray(read(iso or self.iso))
        data[:32768] = self.ip_bin
        return bytes(data)


class Case:
    """`files`: name -> bytes, Fifo() or Link(target); a name ending in "/" is a folder. `args`: relative to
    the case folder, passed as absolute paths, except "@name" (passed as is, run from the case folder),
    options and absolute paths. `only`: "native" (FIFOs, devices) or "windows" (case-insensitive names)."""

    def __init__(self, name, tool, files, args, code, message, untouched=(), absent=(), written=None, only=None):
        self.name, self.tool, self.files, self.args = name, tool, files, args
        self.code, self.message = code, message
        self.untouched, self.absent, self.written = untouched, absent, written
        self.only = only


class Fifo:
    pass


class Device:
    """A character device like /dev/null: made in the case folder when we may (as root, where a fault
    must not reach the system's own), a link to /dev/null otherwise."""


class Link:
    def __init__(self, target):
        self.target = target


def is_partial(name):
    """Our partial outputs (and the suffix form of older versions)."""
    return name.startswith(".~part-") or name.endswith(".partial")


def volume_space_size(image):
    return struct.unpack_from("<I", image, 16 * SECTOR + 80)[0]


def without_session(image):
    """The image with its root folder's "." record pointing elsewhere: laid out for no session at all."""
    data = bytearray(image)
    root = struct.unpack_from("<I", data, 16 * SECTOR + 156 + 2)[0]
    dot = (root - 11702) * SECTOR
    struct.pack_into("<I", data, dot + 2, 5)
    struct.pack_into(">I", data, dot + 6, 5)
    return bytes(data)


def without_area_text(ip_bin, slot):
    """The IP.BIN with the text of one area slot at 0x3700 (0 Japan, 1 USA, 2 Europe) blanked."""
    data = bytearray(ip_bin)
    text = 0x3700 + 32 * slot + 4
    data[text:text + 28] = b" " * 28
    return bytes(data)


def cases(fx):
    base = read(fx.iso)
    no_pvd = bytearray(base)
    no_pvd[16 * SECTOR:17 * SECTOR] = bytes(SECTOR)
    good_ip = {"ip.bin": fx.ip_bin}
    c = []
    # ---- bexil refusals: the ISO stays as it was.
    c += [
        Case("bexil: IP.BIN missing", "bexil", {"a.iso": base}, ["ip.bin", "a.iso"], 1,
             r"ip\.bin: " + MISSING + r"[^;]*$", untouched=["a.iso"]),
        Case("bexil: the window's default IP.BIN missing", "bexil", {"Tools/": b"", "a.iso": base},
             ["Tools/IP.BIN", "a.iso"], 1,
             r"Tools[/\\]IP\.BIN: " + MISSING + r".*; no IP\.BIN comes with the tools: use your own, from your homebrew "
             r"kit or your game project \(the IP\.BIN field can point to any file\)$", untouched=["a.iso"]),
        Case("bexil: IP.BIN one byte short", "bexil", {"ip.bin": fx.ip_bin[:-1], "a.iso": base}, ["ip.bin", "a.iso"], 1,
             r"ip\.bin: is 32767 bytes; an IP\.BIN is exactly 32768 bytes", untouched=["a.iso"]),
        Case("bexil: IP.BIN of one byte", "bexil", {"ip.bin": b"S", "a.iso": base}, ["ip.bin", "a.iso"], 1,
             r"ip\.bin: is 1 byte; an IP\.BIN is exactly 32768 bytes$", untouched=["a.iso"]),
        Case("bexil: IP.BIN one byte long", "bexil", {"ip.bin": fx.ip_bin + b"\0", "a.iso": base}, ["ip.bin", "a.iso"], 1,
             r"ip\.bin: is 32769 bytes", untouched=["a.iso"]),
        Case("bexil: no hardware id", "bexil", {"ip.bin": b"SEGA SEGAKATANX " + fx.ip_bin[16:], "a.iso": base},
             ["ip.bin", "a.iso"], 1, r"ip\.bin: is not an IP\.BIN: it does not start with the hardware id",
             untouched=["a.iso"]),
        Case("bexil: ISO missing", "bexil", good_ip, ["ip.bin", "a.iso"], 1, r"a\.iso: " + MISSING, absent=["a.iso"]),
        Case("bexil: ISO is a folder", "bexil", dict(good_ip, **{"a.iso/": b""}), ["ip.bin", "a.iso"], 1,
             r"a\.iso: is a folder"),
        Case("bexil: ISO of 16 sectors", "bexil", dict(good_ip, **{"a.iso": base[:16 * SECTOR]}), ["ip.bin", "a.iso"],
             1, r"a\.iso: is 32768 bytes, too short for an ISO 9660 image", untouched=["a.iso"]),
        Case("bexil: no primary volume descriptor", "bexil", dict(good_ip, **{"a.iso": bytes(no_pvd)}),
             ["ip.bin", "a.iso"], 1, r"a\.iso: has no ISO 9660 primary volume descriptor at sector 16",
             untouched=["a.iso"]),
        Case("bexil: ISO read-only", "bexil", dict(good_ip, **{"a.iso:ro": base}), ["ip.bin", "a.iso"], 1,
             r"a\.iso: is read-only", untouched=["a.iso"]),
    ]
    # ---- bexil warnings: exit 0 and the image is written.
    injected = fx.injected()
    reference = fx.injected(fx.iso_reference)
    assert volume_space_size(injected) == len(injected) // SECTOR
    assert volume_space_size(reference) == len(reference) // SECTOR
    c += [
        Case("bexil: boot file not in the root", "bexil", {"ip.bin": fx.ip(boot_file="MISSING.BIN"), "a.iso": base},
             ["ip.bin", "a.iso"], 0, r"^bexil: warning: .*a\.iso: will not boot: the boot file MISSING\.BIN is not in"
             r" the image's root folder$", written=("a.iso", fx.ip(boot_file="MISSING.BIN"))),
        Case("bexil: boot file only in a sub-folder", "bexil", {"ip.bin": fx.ip(boot_file="FILE.TXT"), "a.iso": base},
             ["ip.bin", "a.iso"], 0, r"warning: .*a\.iso: will not boot: the boot file FILE\.TXT is not in",
             written=("a.iso", fx.ip(boot_file="FILE.TXT"))),
        Case("bexil: boot file is a folder", "bexil", {"ip.bin": fx.ip(boot_file="SUB"), "a.iso": base},
             ["ip.bin", "a.iso"], 0, r"warning: .*a\.iso: will not boot: the boot file SUB is a folder in the image's"
             r" root folder, not a file$", written=("a.iso", fx.ip(boot_file="SUB"))),
        Case("bexil: boot file name differs in case", "bexil", {"ip.bin": fx.ip(boot_file="1st_read.bin"), "a.iso": base},
             ["ip.bin", "a.iso"], 0, r"warning: .*a\.iso: will not boot: IP\.BIN names the boot file 1st_read\.bin, but"
             r" the root folder holds 1ST_READ\.BIN \(names are compared exactly, and ISO 9660 stores them in upper"
             r" case\); set the name with ipbin set --boot-file 1ST_READ\.BIN --in-place .*ip\.bin$",
             written=("a.iso", fx.ip(boot_file="1st_read.bin"))),
        Case("bexil: IP.BIN names no boot file", "bexil", {"ip.bin": fx.ip(boot_file=""), "a.iso": base},
             ["ip.bin", "a.iso"], 0, r"warning: .*a\.iso: will not boot: IP\.BIN names no boot file",
             written=("a.iso", fx.ip(boot_file=""))),
        Case("bexil: boot file is ELF", "bexil", {"ip.bin": fx.ip(boot_file="ELF.BIN"), "a.iso": base},
             ["ip.bin", "a.iso"], 0, r"warning: .*a\.iso: will not boot: the boot file ELF\.BIN is an ELF file; "
             r"scramble the ELF into a boot file \(scramble game\.elf ELF\.BIN\)$",
             written=("a.iso", fx.ip(boot_file="ELF.BIN"))),
        Case("bexil: boot file not scrambled", "bexil", {"ip.bin": fx.ip(boot_file="PLAIN.BIN"), "a.iso": base},
             ["ip.bin", "a.iso"], 0, r"^bexil: warning: .*a\.iso: the boot file PLAIN\.BIN is not scrambled: a console "
             r"reading a CD-R will not start it \(emulators will\); scramble it in the source folder \(scramble "
             r"--in-place PLAIN\.BIN\) and build again$",
             written=("a.iso", fx.ip(boot_file="PLAIN.BIN"))),
        Case("bexil: scrambled boot file", "bexil", {"ip.bin": fx.ip(boot_file="STORED.BIN"), "a.iso": base},
             ["ip.bin", "a.iso"], 0, r"\Abexil: wrote [^\n]*\n\Z", written=("a.iso", fx.ip(boot_file="STORED.BIN"))),
        Case("bexil: device info CRC wrong", "bexil", {"ip.bin": fx.ip(device_crc=0x1234), "a.iso": base},
             ["ip.bin", "a.iso"], 0, r"^bexil: warning: .*ip\.bin: the device information check value is 1234, but the "
             r"product number and version give AC0E; the disc may still start \(ipbin set --in-place .*ip\.bin "
             r"rewrites it\)$", written=("a.iso", fx.ip(device_crc=0x1234))),
        Case("bexil: area texts disagree, root folder not found", "bexil",
             {"ip.bin": without_area_text(fx.ip_bin, 2), "a.iso": without_session(base)}, ["ip.bin", "a.iso"], 0,
             r"\Abexil: warning: .*ip\.bin: the area texts at 0x3700 disagree with the areas for Europe; a console "
             r"checks them and may refuse the disc \(ipbin set --areas JUE --in-place .*ip\.bin rewrites them\)\n"
             r"bexil: warning: .*a\.iso: its root folder cannot be found, so the boot file 1ST_READ\.BIN was not "
             r"checked\n", written=("a.iso", without_area_text(fx.ip_bin, 2))),
        Case("bexil: injecting again", "bexil", {"ip.bin": fx.ip(software_name="SECOND"), "a.iso": injected},
             ["ip.bin", "a.iso"], 0, r"^bexil: wrote ", written=("a.iso", fx.ip(software_name="SECOND"))),
        Case("bexil: image laid out for session 0", "bexil", {"ip.bin": fx.ip_bin, "a.iso": read(fx.iso_at_zero)},
             ["ip.bin", "a.iso"], 0, r"^bexil: wrote ", written=("a.iso", fx.ip_bin)),
    ]
    # ---- vorlix refusals: no image, and an existing one survives.
    no_pvd_injected = fx.ip_bin + bytes(no_pvd[32768:])
    c += [
        Case("vorlix: ISO missing", "vorlix", {}, ["a.iso", "out.cdi"], 1, r"a\.iso: " + MISSING, absent=["out.cdi"]),
        Case("vorlix: ISO of one byte", "vorlix", {"a.iso": b"x", "out.cdi": SENTINEL}, ["a.iso", "out.cdi"], 1,
             r"a\.iso: is 1 byte, too short for an ISO 9660 image", untouched=["a.iso", "out.cdi"]),
        Case("vorlix --check: image of one byte", "vorlix", {"a.cdi": b"x"}, ["--check", "a.cdi"], 1,
             r"a\.cdi: is 1 byte, too short for a CDI image$", untouched=["a.cdi"]),
        Case("vorlix: a CDI image as the ISO (the arguments swapped)", "vorlix", {"game.cdi": fx.cdi, "game.iso": base},
             ["game.cdi", "game.iso"], 1, r"game\.cdi: is a CDI image, not an ISO image: vorlix ISO DEST reads the ISO "
             r"and writes the CDI image DEST \(were the two swapped\? vorlix --check reads a CDI image\)$",
             untouched=["game.cdi", "game.iso"]),
        Case("vorlix --check: an ISO image", "vorlix", {"game.iso": injected}, ["--check", "game.iso"], 1,
             r"^vorlix: \S*game\.iso: is an ISO 9660 image, not a CDI image; make a CDI image of it with vorlix "
             r"\S*game\.iso \S*game\.cdi$", untouched=["game.iso"], absent=["game.cdi"]),
        Case("vorlix: ISO is a folder", "vorlix", {"a.iso/": b""}, ["a.iso", "out.cdi"], 1, r"a\.iso: is a folder",
             absent=["out.cdi"]),
        Case("vorlix: no primary volume descriptor", "vorlix", {"a.iso": no_pvd_injected, "out.cdi": SENTINEL},
             ["a.iso", "out.cdi"], 1, r"a\.iso: has no ISO 9660 primary volume descriptor", untouched=["a.iso", "out.cdi"]),
        Case("vorlix: laid out for 0, not 11702", "vorlix", {"a.iso": fx.injected(fx.iso_at_zero), "out.cdi": SENTINEL},
             ["a.iso", "out.cdi"], 1, r"a\.iso: is laid out for a session at sector 0, but the data track starts at "
             r"sector 11702; build it with mkisofs -C 0,11702$", untouched=["a.iso", "out.cdi"]),
        Case("vorlix: laid out for no session", "vorlix", {"a.iso": without_session(fx.injected()), "out.cdi": SENTINEL},
             ["a.iso", "out.cdi"], 1, r"a\.iso: is not laid out for a session at sector 11702 and cannot boot; build it "
             r"with mkisofs -C 0,11702$", untouched=["a.iso", "out.cdi"]),
        Case("vorlix: no IP.BIN injected", "vorlix", {"a.iso": base, "out.cdi": SENTINEL}, ["a.iso", "out.cdi"], 1,
             r"a\.iso: holds no IP\.BIN .* and cannot boot", untouched=["a.iso", "out.cdi"]),
        Case("vorlix: too large for 80 minutes", "vorlix", {"a.iso:sparse348299": injected, "out.cdi": SENTINEL},
             ["a.iso", "out.cdi"], 1, r"a\.iso: has 348299 sectors and does not fit on an 80-minute disc \(at most "
             r"348298 after the first session\); --capacity 90 or 99 allows larger discs$", untouched=["out.cdi"]),
        Case("vorlix: too large for 74 minutes", "vorlix", {"a.iso:sparse321299": injected, "out.cdi": SENTINEL},
             ["--capacity=74", "a.iso", "out.cdi"], 1, r"a\.iso: has 321299 sectors and does not fit on a 74-minute "
             r"disc \(at most 321298 after the first session\); --capacity 80, 90 or 99 allows larger discs$",
             untouched=["out.cdi"]),
        Case("vorlix: too large for 90 minutes", "vorlix", {"a.iso:sparse393299": injected},
             ["--capacity=90", "a.iso", "out.cdi"], 1, r"a\.iso: has 393299 sectors and does not fit on a 90-minute "
             r"disc \(at most 393298 after the first session\); --capacity 99 allows larger discs$",
             absent=["out.cdi"]),
        Case("vorlix: too large for any disc", "vorlix", {"a.iso:sparse433799": injected},
             ["--capacity=99", "a.iso", "out.cdi"], 1, r"a\.iso: has 433799 sectors and does not fit on any disc "
             r"\(at most 433798 after the first session of a 99-minute disc\)$", absent=["out.cdi"]),
        Case("vorlix: cut one sector short", "vorlix",
             {"a.iso": injected[:(volume_space_size(injected) - 1) * SECTOR], "out.cdi": SENTINEL}, ["a.iso", "out.cdi"],
             1, rf"a\.iso: holds {volume_space_size(injected) - 1} sectors but its volume descriptor says "
             rf"{volume_space_size(injected)}: the image is incomplete$", untouched=["a.iso", "out.cdi"]),
        Case("vorlix: cut short, no old image", "vorlix", {"a.iso": injected[:17 * SECTOR]}, ["a.iso", "out.cdi"], 1,
             rf"a\.iso: holds 17 sectors but its volume descriptor says {volume_space_size(injected)}: the image is "
             r"incomplete$", untouched=["a.iso"], absent=["out.cdi"]),
        Case("vorlix: not whole sectors", "vorlix", {"a.iso": injected + b"tail", "out.cdi": SENTINEL},
             ["a.iso", "out.cdi"], 1, r"a\.iso: is \d+ bytes, not a whole number of 2048-byte sectors",
             untouched=["a.iso", "out.cdi"]),
        Case("vorlix: destination folder missing", "vorlix", {"a.iso": injected}, ["a.iso", "nowhere/out.cdi"], 1,
             r"out\.cdi: the folder .*nowhere does not exist", untouched=["a.iso"], absent=["nowhere"]),
        Case("vorlix: destination folder is a file", "vorlix", {"a.iso": injected, "boot.bin": b"a file"},
             ["a.iso", "boot.bin/out.cdi"], 1, r"out\.cdi: .*boot\.bin is a file, not a folder$",
             untouched=["a.iso", "boot.bin"]),
        Case("vorlix: destination is a folder", "vorlix", {"a.iso": injected, "out.cdi/": b""}, ["a.iso", "out.cdi"], 1,
             r"out\.cdi: is a folder", untouched=["a.iso"]),
        Case("vorlix: destination is the ISO", "vorlix", {"a.iso": injected}, ["a.iso", "a.iso"], 1,
             r"a\.iso: is the ISO itself", untouched=["a.iso"]),
    ]
    # ---- an output that is not a file, or that is an input under another name: refused before any work.
    long_name = "n" * 251 + ".cdi"  # 255 bytes: valid everywhere, with no room for a suffix
    c += [
        Case("vorlix: destination is the ISO as ./a.iso", "vorlix", {"a.iso": injected}, ["a.iso", "./a.iso"], 1,
             r"[/\\]\.[/\\]a\.iso: is the ISO itself", untouched=["a.iso"]),
        Case("vorlix: destination is the ISO by a relative name", "vorlix", {"a.iso": injected}, ["@a.iso", "a.iso"],
             1, r"a\.iso: is the ISO itself", untouched=["a.iso"]),
        Case("vorlix: destination is the ISO through a linked folder", "vorlix", {"a.iso": injected, "via": Link(".")},
             ["a.iso", "via/a.iso"], 1, r"via.a\.iso: is the ISO itself", untouched=["a.iso"]),
        Case("vorlix: destination is the ISO in other case", "vorlix", {"a.iso": injected}, ["a.iso", "A.ISO"], 1,
             r"A\.ISO: is the ISO itself", untouched=["a.iso"], only="windows"),
        Case("vorlix: destination is a FIFO", "vorlix", {"a.iso": injected, "out.cdi": Fifo()}, ["a.iso", "out.cdi"],
             1, r"out\.cdi: is a FIFO \(named pipe\), not a file$", untouched=["a.iso"], only="native"),
        Case("vorlix: destination is a device", "vorlix", {"a.iso": injected, "null": Device()}, ["a.iso", "null"], 1,
             r"null: is a device, not a file$", untouched=["a.iso"], only="native"),
        Case("vorlix: ISO is a FIFO", "vorlix", {"a.iso": Fifo(), "out.cdi": SENTINEL}, ["a.iso", "out.cdi"], 1,
             r"a\.iso: is a FIFO \(named pipe\), not a file$", untouched=["out.cdi"], only="native"),
        Case("vorlix: destination is the NUL device", "vorlix", {"a.iso": injected}, ["a.iso", "@NUL"], 1,
             r"NUL: is a device, not a file$", untouched=["a.iso"], only="windows"),
        Case("vorlix: ISO is the NUL device", "vorlix", {"out.cdi": SENTINEL}, ["@NUL", "out.cdi"], 1,
             r"NUL: is a device, not a file$", untouched=["out.cdi"], only="windows"),
        Case("bexil: ISO is the NUL device", "bexil", good_ip, ["ip.bin", "@NUL"], 1,
             r"NUL: is a device, not a file$", untouched=["ip.bin"], only="windows"),
        Case("vorlix: destination name of 255 bytes", "vorlix", {"a.iso": injected}, ["a.iso", long_name], 0,
             r"^vorlix: wrote ", untouched=["a.iso"], only="native"),
        Case("vorlix: destination name too long", "vorlix", {"a.iso": injected}, ["a.iso", "n" * 300 + ".cdi"], 1,
             r"n\.cdi: cannot be written: File name too long$", untouched=["a.iso"], only="native"),
        Case("vorlix: destination name Windows cannot hold", "vorlix", {"a.iso": injected}, ["a.iso", "a?b.cdi"], 1,
             r"a\?b\.cdi: cannot be written: ", untouched=["a.iso"], only="windows"),
        Case("bexil: IP.BIN is the ISO itself", "bexil", {"a.iso": injected}, ["./a.iso", "a.iso"], 1,
             r"a\.iso: is the IP\.BIN itself", untouched=["a.iso"]),
        Case("bexil: IP.BIN is the ISO in other case", "bexil", {"a.iso": injected}, ["A.ISO", "a.iso"], 1,
             r"a\.iso: is the IP\.BIN itself", untouched=["a.iso"], only="windows"),
        Case("bexil: ISO is a FIFO", "bexil", dict(good_ip, **{"a.iso": Fifo()}), ["ip.bin", "a.iso"], 1,
             r"a\.iso: is a FIFO \(named pipe\), not a file$", untouched=["ip.bin"], only="native"),
        Case("bexil: ISO is a device", "bexil", dict(good_ip, null=Device()), ["ip.bin", "null"], 1,
             r"null: is a device, not a file$", untouched=["ip.bin"], only="native"),
        Case("bexil: IP.BIN is a FIFO", "bexil", {"ip.bin": Fifo(), "a.iso": base}, ["ip.bin", "a.iso"], 1,
             r"ip\.bin: is a FIFO \(named pipe\), not a file$", untouched=["a.iso"], only="native"),
    ]
    # ---- vorlix accepts an image exactly as long as its volume, from either builder.
    for label, image in (("ours", injected), ("reference builder", reference)):
        c.append(Case(f"vorlix: complete image ({label})", "vorlix", {"a.iso": image}, ["a.iso", "out.cdi"], 0,
                      rf"^vorlix: wrote .*data track of {len(image) // SECTOR} sectors", untouched=["a.iso"]))
    # ---- vorlix progress: never into a file (tests/cli checks it on a terminal), only the summary.
    c += [
        Case("vorlix: no progress into a file on a long image", "vorlix", {"a.iso:sparse20000": injected},
             ["a.iso", "out.cdi"], 0, r"\Avorlix: wrote .*out\.cdi \(\d+\.\d MB\): session 1 audio, session 2 data "
             r"track of 20000 sectors at 11702, volume \"ERRORS\", bootable \(scramble state unknown\)\n\Z",
             untouched=["a.iso"]),
        Case("vorlix: no progress on a short image", "vorlix", {"a.iso": injected}, ["a.iso", "out.cdi"], 0,
             r"\Avorlix: wrote .*out\.cdi \(\d+\.\d MB\): session 1 audio, session 2 data track of \d+ sectors at "
             r"11702, volume \"ERRORS\", bootable \(scramble state unknown\)\n\Z", untouched=["a.iso"]),
    ]
    # ---- usage, for both tools.
    for tool, usage in (("bexil", "bexil: usage: bexil [-q] [--strict] IPBIN ISO"),
                        ("vorlix", "vorlix: usage: vorlix [options] ISO DEST")):
        c += [
            Case(f"{tool}: no arguments", tool, {}, [], 2, re.escape(usage)),
            Case(f"{tool}: one argument", tool, {"a.iso": base}, ["a.iso"], 2, re.escape(usage), untouched=["a.iso"]),
            Case(f"{tool}: three arguments", tool, {"a.iso": base}, ["a.iso", "b", "c"], 2, re.escape(usage),
                 untouched=["a.iso"]),
            Case(f"{tool}: unknown option", tool, {"a.iso": base}, ["-x", "a.iso"], 2, r"unknown option -x",
                 untouched=["a.iso"]),
            Case(f"{tool}: --help", tool, {}, ["--help"], 0, "^" + re.escape(usage)),
            Case(f"{tool}: -h", tool, {}, ["-h", "a", "b"], 0, "^" + re.escape(usage)),
            Case(f"{tool}: --version", tool, {}, ["--version"], 0, rf"^{tool} 1\.1\.0\.0$"),
        ]
    return c


def prepare(folder, files):
    for name, data in files.items():
        if isinstance(data, Fifo):
            os.mkfifo(os.path.join(folder, name))
            continue
        if isinstance(data, Device):
            path = os.path.join(folder, name)
            if os.geteuid() == 0:
                os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
            else:
                os.symlink("/dev/null", path)
            continue
        if isinstance(data, Link):
            os.symlink(data.target, os.path.join(folder, name))
            continue
        if name.endswith("/"):
            os.makedirs(os.path.join(folder, name[:-1]))
            continue
        path_name, _, mode = name.partition(":")
        path = os.path.join(folder, path_name)
        write(path, data)
        if mode == "ro":
            os.chmod(path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        elif mode.startswith("sparse"):
            os.truncate(path, int(mode[len("sparse"):]) * SECTOR)


def run_case(case, tools, work, index):
    folder = os.path.join(work, f"case{index:02d}")
    os.makedirs(folder)
    prepare(folder, case.files)
    before = {}
    for name in case.untouched:
        path = os.path.join(folder, name)
        before[name] = (read(path), os.stat(path).st_mtime_ns)
    tool = tools[case.tool]
    started = time.monotonic()
    args = [a[1:] if a.startswith("@") else os.path.join(folder, a) if a and not a.startswith("-") else a
            for a in case.args]
    try:
        result = tool.run(*args, timeout=120, cwd=folder)
    except subprocess.TimeoutExpired:
        expect(case.name, False, "still running after 120 s")
        return
    problems = []
    if result.returncode != case.code:
        problems.append(f"exit code {result.returncode}, expected {case.code}")
    text = result.out + result.err
    if not re.search(case.message, text, re.MULTILINE):
        problems.append(f"message {case.message!r} not in {text!r}")
    if case.code == 1 and not result.err.startswith(case.tool + ": "):
        problems.append(f"the error does not start with '{case.tool}: ': {result.err!r}")
    if case.code == 1 and len(result.err.strip().splitlines()) != 1:
        problems.append(f"not one line: {result.err!r}")
    for name, (data, mtime) in before.items():
        path = os.path.join(folder, name)
        if read(path) != data or os.stat(path).st_mtime_ns != mtime:
            problems.append(f"{name} was changed")
    for name in case.absent:
        if os.path.exists(os.path.join(folder, name)):
            problems.append(f"{name} exists")
    leftovers = [n for n in os.listdir(folder) if is_partial(n)]
    if leftovers:
        problems.append(f"partial files left: {leftovers}")
    if case.written:
        name, ip_bin = case.written
        data = read(os.path.join(folder, name))
        original = case.files.get(name) or case.files.get(name + ":ro")
        if data[:32768] != ip_bin or data[32768:] != original[32768:]:
            problems.append(f"{name} does not hold exactly the new IP.BIN over the old image")
    expect(f"{case.name} ({time.monotonic() - started:.1f} s)", not problems, "\n    ".join(problems))
    shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    add_tool_arguments(parser)
    args = parser.parse_args()
    tools = {"bexil": Tool(args.bexil, args.emulator), "vorlix": Tool(args.vorlix, args.emulator)}
    with tempfile.TemporaryDirectory(prefix="tarnwick-cd-errors-") as work:
        fx = Fixtures(args, os.path.join(work, "fixtures"))
        windows = tools["vorlix"].is_windows
        for index, case in enumerate(cases(fx)):
            if case.only == ("native" if windows else "windows"):
                continue
            run_case(case, tools, work, index)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
