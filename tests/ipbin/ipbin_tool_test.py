#!/usr/bin/python3
"""The ipbin tool as a user runs it (natively, or the .exe through wine64): show and its JSON,
each field set and read back by an independent reader, the refusals, the check value's known
answer, every byte outside the fields, area texts and logo kept (whole-file comparison), logos
from PNG and MR files within the limits, the logo written out as PNG and read back by zlib and
by our own decoder, and the output rules."""
import argparse
import json
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "cd"))
sys.path.insert(0, HERE)
from checks import check, exit_code  # noqa: E402
from ipbin_readers import (AREA_TEXTS, LOGO_AREA, LOGO_OFFSET, REGION_TEXTS, area_text_slot, crc16,  # noqa: E402
                           decode_mr, field, mr_codes, padded, png_chunk, read_png, write_palette_png, write_png)
from tool_runner import Tool, load_sample_ipbin, read, write  # noqa: E402

USAGE_LINE = "ipbin: usage: ipbin [show] [--json] IP.BIN | "


class Work:
    def __init__(self, tool, root):
        self.tool, self.root = tool, root
        self.sample = os.path.join(root, "sample.bin")
        write(self.sample, load_sample_ipbin().make_ip_bin(release_date="20260101"))

    def path(self, name):
        return os.path.join(self.root, name)

    def run(self, *args):
        return self.tool.run(*args)

    def show_json(self, path):
        result = self.run("show", "--json", path)
        check(result.returncode == 0, f"show --json {path}: exit {result.returncode}: {result.err}")
        return json.loads(result.out)


def noisy_ip_bin(seed):
    """The hardware id, then pseudo-random bytes: a byte changed by mistake shows."""
    data = bytearray(random.Random(seed).randbytes(32768))
    data[0:16] = b"SEGA SEGAKATANA "
    return data


def picture_rows(width, height, colour_of):
    return [[colour_of(x, y) for x in range(width)] for y in range(height)]


# ---- show ----------------------------------------------------------------------------------------

def test_show(work):
    result = work.run(work.sample)
    check(result.returncode == 0 and result.err == "", f"show: exit {result.returncode}: {result.err}")
    labels = [line.split(":", 1)[0] for line in result.out.splitlines()]
    check(labels == ["hardware id", "maker id", "check value", "media", "disc", "areas", "area texts", "peripherals",
                     "product number", "version", "release date", "boot file", "company", "title", "logo"],
          f"show: labels {labels}")
    lines = dict(line.split(":", 1) for line in result.out.splitlines())
    expect = {"hardware id": "SEGA SEGAKATANA", "check value": "AC0E (matches)", "disc": "1 of 1",
              "areas": 'Japan, USA, Europe ("JUE")', "title": "TARNWICK SAMPLE", "logo": "none",
              "peripherals": "E000F10: VGA yes, Windows CE no; other expansions, vibration pack, microphone, "
                             "memory card, gun, keyboard, mouse"}
    for label, value in expect.items():
        check(lines.get(label, "").strip() == value, f"show: {label}: {lines.get(label)!r}, expected {value!r}")
    check(lines["area texts"].strip() == "agree with the areas",
          f"show: the sample's area texts: {lines['area texts']!r}")
    check(work.run("show", work.sample).out == result.out, "show IP.BIN and IP.BIN differ")

    report = work.show_json(work.sample)
    expected = {"hardware_id": "SEGA SEGAKATANA", "maker_id": "SEGA ENTERPRISES", "device_info": "AC0E CD-ROM1/1",
                "check_value": "AC0E", "check_value_expected": "AC0E", "check_value_matches": True, "media": "CD-ROM",
                "disc": 1, "discs": 1, "area_symbols": "JUE", "areas": {"japan": True, "usa": True, "europe": True},
                "area_texts_agree": True, "area_texts_differing": [],
                "peripherals": "E000F10", "vga": True, "windows_ce": False,
                "peripheral_flags": ["vga", "other_expansions", "vibration_pack", "microphone", "memory_card", "gun",
                                     "keyboard", "mouse"],
                "product_number": "TARN00001", "version": "V1.000", "version_valid": True,
                "release_date": "20260101", "release_date_valid": True,
                "boot_file": "1ST_READ.BIN", "boot_file_valid": True, "company": "TARNWICK",
                "title": "TARNWICK SAMPLE", "logo": {"state": "none"}}
    check(report == expected, f"show --json: {report}")

    # A wrong check value, an area text that disagrees and bytes outside ASCII are reported, and stay valid JSON.
    data = bytearray(read(work.sample))
    data[0x20:0x24] = b"1234"
    data[AREA_TEXTS + 32 + 4:AREA_TEXTS + 64] = bytes(28)
    data[0x80:0x84] = b"\xe9\x01\"\\"
    odd = work.path("odd.bin")
    write(odd, data)
    report = work.show_json(odd)
    check(report["check_value"] == "1234" and report["check_value_matches"] is False, f"wrong check: {report}")
    check(report["title"].startswith("\u00e9\u0001\"\\"), f"title bytes: {report['title']!r}")
    check(report["area_texts_agree"] is False and report["area_texts_differing"] == ["usa"], f"area texts: {report}")
    text = work.run(odd).out
    check("1234 (does not match: the product number and version give AC0E; ipbin set --in-place IP.BIN rewrites it)"
          in text,
          f"show, wrong check value: {text}")
    check("title:          \\xE9\\x01\"\\\\" in text, f"show, bytes outside ASCII: {text}")
    check("area texts:     disagree with the areas for USA; ipbin set --areas JUE rewrites them" in text,
          f"show, an area text that disagrees: {text}")

    # A release date that is not a date and a version not as Vx.yyy are remarked on in both reports.
    bad_date = " (not a real date as YYYYMMDD)"
    bad_version = " (not a version as Vx.yyy: a V, a digit, a dot and three digits)"
    for date, version, date_valid, version_valid in (("20261399", "V1.000", False, True),
                                                     ("2026-1-1", "1.0", False, False),
                                                     ("20240229", "V1.00a", True, False),
                                                     ("", "v1.000", False, False)):
        data = bytearray(read(work.sample))
        data[0x50:0x60] = padded(date, 16)
        data[0x4A:0x50] = padded(version, 6)
        write(odd, data)
        report = work.show_json(odd)
        shown = (report["release_date"], report.get("release_date_valid"), report["version"],
                 report.get("version_valid"))
        check(shown == (date, date_valid, version, version_valid),
              f"show --json, date {date!r}, version {version!r}: {report}")
        lines = dict(line.split(":", 1) for line in work.run(odd).out.splitlines())
        check(lines["release date"].strip() == (date + ("" if date_valid else bad_date)).strip(),
              f"show, date {date!r}: {lines['release date']!r}")
        check(lines["version"].strip() == version + ("" if version_valid else bad_version),
              f"show, version {version!r}: {lines['version']!r}")


# ---- set: the field table --------------------------------------------------------------------

FIELD_CASES = [
    # options, JSON key, value shown, field, bytes stored, what the summary line says changed
    (["--title", "MY GAME"], "title", "MY GAME", "title", padded("MY GAME", 128), "title"),
    (["--title", "x" * 128], "title", "x" * 128, "title", b"x" * 128, "title"),
    (["--company", "Me & You"], "company", "Me & You", "company", padded("Me & You", 16), "company"),
    (["--product", "T-12345"], "product_number", "T-12345", "product_number", padded("T-12345", 10),
     "product number and check value"),
    (["--version", "V2.013"], "version", "V2.013", "version", b"V2.013", "version and check value"),
    (["--version=V1.001"], "version", "V1.001", "version", b"V1.001", "version and check value"),
    (["--date", "20240229"], "release_date", "20240229", "release_date", padded("20240229", 16), "release date"),
    (["--boot-file", "GAME_01.BIN"], "boot_file", "GAME_01.BIN", "boot_file", padded("GAME_01.BIN", 16), "boot file"),
    (["--areas", "E"], "areas", {"japan": False, "usa": False, "europe": True}, "area_symbols", b"  E     ",
     "areas and area texts"),
    (["--areas", "uj"], "area_symbols", "JU", "area_symbols", b"JU      ", "areas and area texts"),
    (["--vga", "no"], "vga", False, "peripherals", b"E000F00 ", "peripherals"),
    (["--windows-ce", "yes"], "windows_ce", True, "peripherals", b"E000F11 ", "peripherals"),
    (["--peripherals", "0001234", "--vga", "no"], "peripherals", "0001224", "peripherals", b"0001224 ",
     "peripherals"),
    (["--disc", "2/3"], "disc", 2, "device_info", b"AC0E CD-ROM2/3  ", "disc"),
    (["--disc", "99/99"], "discs", 99, "device_info", b"AC0E CD-ROM99/99", "disc"),
    (["--media", "GD-ROM"], "media", "GD-ROM", "device_info", b"AC0E GD-ROM1/1  ", "media"),
    (["--media", "MIL CD", "--disc", "1/2"], "media", "MIL CD", "device_info", b"AC0E MIL CD1/2  ", "media and disc"),
    (["--media", "CD-ROM", "--disc", "1/1"], "media", "CD-ROM", "device_info", b"AC0E CD-ROM1/1  ", None),
]


def test_fields(work):
    for options, key, shown, name, stored, summary in FIELD_CASES:
        out = work.path("field.bin")
        result = work.run("set", *options, work.sample, out)
        label = " ".join(options)
        if result.returncode != 0:
            check(False, f"set {label}: exit {result.returncode}: {result.err}")
            continue
        data = read(out)
        report = work.show_json(out)
        check(report[key] == shown, f"set {label}: {key} reads {report[key]!r}, expected {shown!r}")
        if stored is not None:
            check(field(data, name) == stored, f"set {label}: stored {field(data, name)!r}, expected {stored!r}")
        check(int(field(data, "device_info")[:4], 16) == crc16(data[0x40:0x50]), f"set {label}: check value")
        changed = f"{summary} changed" if summary else "nothing changed"
        check(re.fullmatch(rf"ipbin: wrote .*field\.bin: {changed}\n", result.err) is not None,
              f"set {label}: summary {result.err!r}, expected {changed!r}")
    # Media and disc together, read by hand.
    out = work.path("device.bin")
    work.run("set", "--media", "mil cd", "--disc", "12/99", work.sample, out)
    check(field(read(out), "device_info")[4:] == b" MIL CD12/99", f"media and disc: {field(read(out), 'device_info')}")


REFUSALS = [
    (["--title", "x" * 129], r"--title x+: 129 characters, but the title field holds 128"),
    (["--company", "ABCDEFGHIJKLMNOPQ"], r"--company ABCDEFGHIJKLMNOPQ: 17 characters, but the company field holds 16"),
    (["--product", "T-123456789"], r"--product T-123456789: 11 characters, but the product number field holds 10"),
    (["--title", "Caf\u00e9"], r"--title Caf\\xC3\\xA9: not printable ASCII \(space to ~\); the title field holds 128 "
                               r"printable ASCII characters"),
    (["--version", "1.000"], r"--version 1\.000: expected Vx\.yyy: a V, a digit, a dot and three digits \(V1\.000\)"),
    (["--date", "20230229"], r"--date 20230229: expected a real date as YYYYMMDD \(20261213\), or today"),
    (["--boot-file", "1st_read.bin"], r"--boot-file 1st_read\.bin: lower-case letters, but the disc stores names in "
                                      r"upper case: use --boot-file 1ST_READ\.BIN"),
    (["--boot-file", "GAME-1.BIN"], r"--boot-file GAME-1\.BIN: not a name the console finds in the root folder: .*"),
    (["--boot-file", "ABCDEFGHIJKLM.BIN"], r"--boot-file ABCDEFGHIJKLM\.BIN: 17 characters, but the boot file field "
                                           r"holds 16"),
    (["--areas", "JX"], r"--areas JX: expected one or more of J \(Japan\), U \(USA\) and E \(Europe\), as JUE"),
    (["--vga", "on"], r"--vga on: expected yes or no"),
    (["--windows-ce", "1"], r"--windows-ce 1: expected yes or no"),
    (["--peripherals", "E000F1"], r"--peripherals E000F1: expected 7 hex digits \(E000F10\)"),
    (["--disc", "3/2"], r"--disc 3/2: expected X/Y, disc X of Y, with 1 <= X <= Y <= 99 \(1/1\)"),
    (["--media", "DVD"], r"--media DVD: expected CD-ROM, GD-ROM or MIL CD"),
    (["--logo", "a.png", "--no-logo"], r"--logo and --no-logo exclude each other"),
    (["--bogus"], r"unknown option --bogus"),
]


def test_refusals(work):
    out = work.path("refused.bin")
    for options, reason in REFUSALS:
        result = work.run("set", *options, work.sample, out)
        label = " ".join(options)[:60]
        check(result.returncode == 2, f"set {label}: exit {result.returncode}, expected 2")
        lines = result.err.splitlines()
        check(len(lines) == 2 and re.fullmatch("ipbin: " + reason, lines[0]) is not None
              and lines[1].startswith(USAGE_LINE), f"set {label}: stderr {result.err!r}")
        check(not os.path.exists(out), f"set {label}: wrote an output")
    result = work.run("set", work.sample, out, "--version")
    check(result.returncode == 2 and result.err.startswith("ipbin: option --version needs a value\n"),
          f"set ... --version: {result.err!r}")


def test_check_value(work):
    out = work.path("known.bin")
    result = work.run("set", "--product", "T-00000", "--version", "V1.000", work.sample, out)
    data = read(out)
    check(result.returncode == 0 and data[0x40:0x50] == b"T-00000   V1.000", f"known answer: {result.err}")
    check(field(data, "device_info")[:4] == b"2BF2" and crc16(b"T-00000   V1.000") == 0x2BF2,
          f"known answer: {field(data, 'device_info')}")
    # A wrong check value is written anew by a set without options.
    data = bytearray(data)
    data[0x20:0x24] = b"0000"
    write(out, data)
    result = work.run("set", "--in-place", out)
    check(field(read(out), "device_info")[:4] == b"2BF2", "set --in-place without options: check value not written")
    check(re.fullmatch(r"ipbin: wrote .*known\.bin: check value changed\n", result.err) is not None,
          f"summary: {result.err!r}")


# ---- whole-file comparison -------------------------------------------------------------------

def logo_rows(width, height):
    """Runs of every length class a row can hold: 1, 2..0x7F, 0x80..0xFF, 0x100 up to the width."""
    palette = [(255, 0, 0, 255), (0, 128, 0, 255), (0, 0, 255, 255), (250, 250, 250, 255), (1, 2, 3, 255)]
    lengths = [[1, 2, 3, 0x7F, 0x80, 0xFF - 214], [0xFF, 0x41], [0x100, 0x40], [0x13F, 1], [0x140]]
    rows = []
    for y in range(height):
        row, colour = [], y % len(palette)
        for length in lengths[y % len(lengths)]:
            row += [palette[colour % len(palette)]] * length
            colour += 1
        rows.append((row + [palette[0]] * width)[:width])
    return rows


def test_whole_file(work):
    before = noisy_ip_bin(7)
    source, out, picture = work.path("noisy.bin"), work.path("noisy-out.bin"), work.path("runs.png")
    write(source, before)
    rows = logo_rows(320, 90)
    write(picture, write_png(320, 90, rows))
    options = ["--title", "T", "--company", "C", "--product", "P", "--version", "V9.999", "--date", "20000101",
               "--boot-file", "A.B", "--areas", "JE", "--peripherals", "1234567", "--vga", "yes", "--windows-ce", "no",
               "--disc", "1/2", "--media", "GD-ROM", "--logo", picture]
    result = work.run("set", *options, source, out)
    check(result.returncode == 0, f"whole file: exit {result.returncode}: {result.err}")
    check("warning: " in result.err and "not a logo" in result.err, f"whole file: no warning about the area: {result.err}")
    after = read(out)
    expected = bytearray(before)
    for name, text in (("title", "T"), ("company", "C"), ("product_number", "P"), ("version", "V9.999"),
                       ("release_date", "20000101"), ("boot_file", "A.B"), ("area_symbols", "J E"),
                       ("peripherals", "1234576")):
        offset, length = {"title": (0x80, 128), "company": (0x70, 16), "product_number": (0x40, 10),
                          "version": (0x4A, 6), "release_date": (0x50, 16), "boot_file": (0x60, 16),
                          "area_symbols": (0x30, 8), "peripherals": (0x38, 8)}[name]
        expected[offset:offset + length] = padded(text, length)
    expected[0x20:0x30] = padded("%04X GD-ROM1/2" % crc16(expected[0x40:0x50]), 16)
    for slot, text in enumerate([REGION_TEXTS[0], "", REGION_TEXTS[2]]):
        start = AREA_TEXTS + 32 * slot + 4
        expected[start:start + 28] = padded(text, 28)
    # The logo: decoded independently, then compared with the picture.
    area = after[LOGO_OFFSET:LOGO_OFFSET + LOGO_AREA]
    width, height, palette, pixels = decode_mr(area)
    check((width, height) == (320, 90), f"logo size {width} x {height}")
    check([palette[i] + (255,) for i in pixels] == [p for row in rows for p in row], "logo pixels differ from the picture")
    check(mr_codes(area) == {"single", "short", "counted", "long"}, f"logo run codes {mr_codes(area)}")
    total = int.from_bytes(area[2:6], "little")
    expected[LOGO_OFFSET:LOGO_OFFSET + LOGO_AREA] = area[:total] + bytes(LOGO_AREA - total)
    check(after == bytes(expected), "whole file: bytes differ outside what the options name: first at 0x%X" %
          next((i for i in range(len(after)) if after[i] != expected[i]), -1))
    check(read(source) == bytes(before), "whole file: the input changed")
    for slot in range(8):
        check(area_text_slot(after, slot)[:4] == area_text_slot(before, slot)[:4], f"area slot {slot}: code changed")


# ---- logos ---------------------------------------------------------------------------------------

def test_logo_round_trip(work, png_dump):
    rows = picture_rows(100, 40, lambda x, y: (x // 10 * 25, 60, 128, 255))
    picture, with_logo, exported = work.path("stripes.png"), work.path("logo.bin"), work.path("exported.png")
    write(picture, write_png(100, 40, rows))
    result = work.run("set", "--logo", picture, work.sample, with_logo)
    check(result.returncode == 0, f"set --logo: exit {result.returncode}: {result.err}")
    line = work.run(with_logo).out.splitlines()[-1]
    check(re.fullmatch(r"logo: +100 x 40 pixels, 10 colours, [\d,]+ bytes", line) is not None, f"show logo: {line}")
    result = work.run("logo", with_logo, exported)
    check(result.returncode == 0 and re.fullmatch(r"ipbin: wrote .*exported\.png \(100 x 40 pixels, 10 colours\)\n",
                                                  result.err) is not None, f"logo: {result.err!r}")
    width, height, back = read_png(read(exported))
    check((width, height, back) == (100, 40, rows), "logo PNG read by zlib differs from the picture")
    # Our own decoder reads it: natively through png_dump, and through ipbin set --logo itself.
    if png_dump:
        import subprocess
        dumped = subprocess.run([png_dump, exported], capture_output=True)
        check(dumped.returncode == 0 and dumped.stdout == b"100 40\n" + b"".join(bytes(p) for r in rows for p in r),
              f"png_dump of the logo: {dumped.stderr}")
    again = work.path("again.bin")
    result = work.run("set", "--logo", exported, work.sample, again)
    check(result.returncode == 0 and read(again) == read(with_logo), f"logo PNG back in: {result.err}")

    # An MR file is stored as it is.
    mr = read(with_logo)[LOGO_OFFSET:LOGO_OFFSET + int.from_bytes(read(with_logo)[LOGO_OFFSET + 2:LOGO_OFFSET + 6],
                                                                   "little")]
    mr_file, from_mr = work.path("logo.mr"), work.path("from-mr.bin")
    write(mr_file, mr)
    result = work.run("set", "--logo", mr_file, work.sample, from_mr)
    check(result.returncode == 0 and read(from_mr) == read(with_logo), f"set --logo MR file: {result.err}")

    # A palette picture, as editors save one after reducing its colours.
    palette = [(200, 10, 10), (10, 200, 10), (10, 10, 200)]
    indices = [[(x // 7 + y) % 3 for x in range(60)] for y in range(20)]
    reduced = work.path("reduced.png")
    write(reduced, write_palette_png(60, 20, palette, indices))
    result = work.run("set", "--logo", reduced, work.sample, from_mr)
    check(result.returncode == 0, f"set --logo palette PNG: {result.err}")
    _, _, stored, pixels = decode_mr(read(from_mr)[LOGO_OFFSET:])
    check([stored[i] for i in pixels] == [palette[i] for row in indices for i in row], "palette PNG logo pixels")

    # Transparent pixels become the colour the console shows as transparent; partly transparent ones
    # are blended over it: (100 * 128 + 192 * 127) / 255 = 145.8, (0 * 64 + 192 * 191) / 255 = 143.8.
    clear = work.path("clear.png")
    write(clear, write_png(4, 1, [[(9, 9, 9, 0), (5, 6, 7, 255), (100, 250, 0, 128), (0, 255, 192, 64)]]))
    work.run("set", "--logo", clear, work.sample, from_mr)
    _, _, palette, pixels = decode_mr(read(from_mr)[LOGO_OFFSET:])
    check([palette[i] for i in pixels] == [(0xC0, 0xC0, 0xC0), (5, 6, 7), (146, 221, 96), (144, 208, 192)],
          f"transparent pixels: {palette} {pixels}")

    # --no-logo clears the area and nothing else.
    cleared = work.path("cleared.bin")
    result = work.run("set", "--no-logo", with_logo, cleared)
    check(result.returncode == 0 and read(cleared) == read(work.sample), f"--no-logo: {result.err}")
    result = work.run("logo", cleared, exported)
    check(result.returncode == 1 and re.fullmatch(r"ipbin: .*cleared\.bin: holds no logo \(no MR image at 0x3820\)\n",
                                                  result.err) is not None, f"logo without one: {result.err!r}")


def test_logo_limits(work):
    cases = [
        ("wide.png", 321, 90, lambda x, y: (0, 0, 0, 255), r"321 x 90 pixels; a logo is at most 320 x 90 pixels"),
        ("colours.png", 129, 2, lambda x, y: (x, y, 0, 255),
         r"258 colours; a logo has at most 128: reduce the picture to 128 colours or fewer first .*"),
        ("noise.png", 320, 90, lambda x, y: (255 * ((x + y) % 2), 0, 0, 255),
         r"encodes to 28,838 bytes; the logo area holds at most 8,192 .*"),
    ]
    out = work.path("limit.bin")
    for name, width, height, colour_of, reason in cases:
        picture = work.path(name)
        write(picture, write_png(width, height, picture_rows(width, height, colour_of)))
        result = work.run("set", "--logo", picture, work.sample, out)
        check(result.returncode == 1 and re.fullmatch(rf"ipbin: .*{re.escape(name)}: {reason}\n", result.err) is not None,
              f"{name}: exit {result.returncode}: {result.err!r}")
        check(not os.path.exists(out), f"{name}: wrote an output")
    not_picture = work.path("notes.txt")
    write(not_picture, b"hello")
    result = work.run("set", "--logo", not_picture, work.sample, out)
    check(result.returncode == 1 and "notes.txt: not a PNG file or an MR image" in result.err, f"text file: {result.err}")
    colours = work.path("colours.png")
    result = work.run("set", "--logo", colours, work.sample, out)
    check("(with ImageMagick: convert PICTURE.png -colors 128 PICTURE-128.png" in result.err,
          f"too many colours: no command that reduces them: {result.err!r}")


def declared_png(width, height, pixel_bytes=None):
    """A grey PNG file declaring width x height: with all its pixels (zeros, compressed a piece at a
    time), or with pixel_bytes of image data only."""
    if pixel_bytes is None:
        squeeze = zlib.compressobj(9)
        row = bytes(1 + width)
        data = b"".join(squeeze.compress(row) for _ in range(height)) + squeeze.flush()
    else:
        data = zlib.compress(bytes(pixel_bytes))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + png_chunk(b"IDAT", data) + png_chunk(b"IEND", b""))


def peak_memory_kb(tool, *args):
    """The tool's exit code and its peak resident memory in KiB (native tools only), as GNU time
    measures it: a child of this Python process would count Python's own pages from before it starts."""
    with tempfile.NamedTemporaryFile("r") as report:
        result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, tool.command, *args],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        return result.returncode, int(report.read().split()[-1])


def sanitized(command):
    """Whether the tool is built with AddressSanitizer, whose shadow memory weighs on every run."""
    needed = subprocess.run(["readelf", "-d", command], capture_output=True, text=True).stdout
    return "libasan" in needed


def test_logo_sizes(work):
    """Every picture over 320 x 90 is refused with its own size, judged from the header before
    anything is decompressed, and takes little memory whatever it declares."""
    rows = [
        ("5000-by-10.png", declared_png(5000, 10), "5000 x 10"),
        ("10-by-5000.png", declared_png(10, 5000), "10 x 5000"),
        ("321-by-91.png", declared_png(321, 91), "321 x 91"),
        # 65 KB of file declaring 4096 x 4096 pixels: 64 MB of pixels once decompressed.
        ("4096-by-4096.png", declared_png(4096, 4096), "4096 x 4096"),
        # Larger than any decoder takes, with a few bytes of image data: the same message.
        ("100000-by-100000.png", declared_png(100000, 100000, 100), "100000 x 100000"),
        ("wide-as-can-be.png", declared_png(0x7FFFFFFF, 1, 100), "2147483647 x 1"),
    ]
    out = work.path("size.bin")
    for name, data, size in rows:
        picture = work.path(name)
        write(picture, data)
        result = work.run("set", "--logo", picture, work.sample, out)
        check(result.returncode == 1 and re.fullmatch(rf"ipbin: .*{re.escape(name)}: {size} pixels; a logo is at most "
                                                      r"320 x 90 pixels\n", result.err) is not None,
              f"{name}: exit {result.returncode}: {result.err!r}")
        check(not os.path.exists(out), f"{name}: wrote an output")
    check(len(rows[3][1]) < 100_000, f"the 4096 x 4096 fixture is {len(rows[3][1])} bytes, not a small file")
    if work.tool.is_windows:
        return
    # Peak memory: the refused 4096 x 4096 file against a logo that is taken (the baseline of the run).
    small = work.path("small.png")
    write(small, write_png(8, 8, picture_rows(8, 8, lambda x, y: (x * 30, y * 30, 0, 255))))
    code, baseline = peak_memory_kb(work.tool, "set", "--logo", small, work.sample, out)
    check(code == 0, f"small logo: exit {code}")
    code, peak = peak_memory_kb(work.tool, "set", "--logo", work.path("4096-by-4096.png"), work.sample, out)
    check(code == 1, f"4096 x 4096 logo: exit {code}")
    check(peak - baseline < 4 * 1024, f"the 4096 x 4096 logo took {peak - baseline} KiB more than a small one")
    if not sanitized(work.tool.command):
        check(peak < 16 * 1024, f"the 4096 x 4096 logo took {peak} KiB at its peak, not under 16 MB")


def test_logo_file_limit(work):
    """The largest logo file ipbin reads (8 MiB: a small picture with a large chunk of text it skips)
    is taken within 16 MB; a byte more is refused before it is read."""
    out = work.path("size.bin")
    limit = 8 << 20
    small_picture = write_png(8, 8, picture_rows(8, 8, lambda x, y: (x * 30, y * 30, 0, 255)))
    padding = png_chunk(b"tEXt", b"Comment\0" + bytes(limit - len(small_picture) - 12 - 8))
    largest = small_picture[:33] + padding + small_picture[33:]
    check(len(largest) == limit, f"the largest logo file is {len(largest)} bytes")
    for name, data, code_wanted in (("largest.png", largest, 0), ("too-large.png", largest + b"\0", 1)):
        picture = work.path(name)
        write(picture, data)
        result = work.run("set", "--logo", picture, work.sample, out)
        if code_wanted:
            check(result.returncode == 1 and re.fullmatch(r"ipbin: .*too-large\.png: 8,388,609 bytes, more than the "
                                                          r"8,388,608 ipbin reads from such a file\n", result.err)
                  is not None, f"{name}: exit {result.returncode}: {result.err!r}")
        else:
            check(result.returncode == 0, f"{name}: exit {result.returncode}: {result.err!r}")
        if os.path.exists(out):
            os.remove(out)
        if not work.tool.is_windows and not sanitized(work.tool.command):
            code, peak = peak_memory_kb(work.tool, "set", "--logo", picture, work.sample, out)
            check(code == code_wanted and peak < 16 * 1024, f"{name}: exit {code}, {peak} KiB at its peak")
            if os.path.exists(out):
                os.remove(out)


def hand_mr(width, height, data, palette=((255, 0, 0), (0, 0, 255), (10, 200, 30))):
    """An MR picture put together by hand: header, palette, then the run-length data as given."""
    offset = 30 + 4 * len(palette)
    header = b"MR" + struct.pack("<7I", offset + len(data), 0, offset, width, height, 0, len(palette))
    return header + b"".join(bytes((b, g, r, 0)) for r, g, b in palette) + bytes(data)


# Logos whose encoder wrote the last run one pixel past the picture's end are read, the pixel left
# out with a note; a stream that ends short is damaged.
PAST_END_LOGOS = [
    # name, width, height, run-length data, pixel indices (None: damaged), what show says after the size
    ("short run one past the end", 3, 2, [0x84, 1, 0x83, 2], [1, 1, 1, 1, 2, 2], 1),
    ("literal one past the end", 3, 2, [0x84, 1, 0x82, 2, 0], [1, 1, 1, 1, 2, 2], 1),
    ("long run one past the end", 16, 16, [2, 0x82, 0x80, 0], [2] + [0] * 255, 1),
    ("long run two past the end", 16, 16, [2, 2, 0x82, 0x80, 0], [2, 2] + [0] * 254, 2),
    ("stream one pixel short", 16, 16, [2, 0x81, 0xFE, 0], None, 0),
]


def test_logo_past_end(work):
    with_logo, picture, mr_file = work.path("past-end.bin"), work.path("past-end.png"), work.path("past-end.mr")
    stored = work.path("past-end-stored.bin")
    for name, width, height, data, pixels, past_end in PAST_END_LOGOS:
        runs = f"{past_end} pixel{'s' if past_end > 1 else ''}"
        ip_bin = bytearray(read(work.sample))
        mr = hand_mr(width, height, data)
        ip_bin[LOGO_OFFSET:LOGO_OFFSET + len(mr)] = mr
        write(with_logo, ip_bin)
        # As an MR file for set --logo: stored as it is, or refused.
        write(mr_file, mr)
        result = work.run("set", "--logo", mr_file, work.sample, stored)
        if pixels is not None:
            check(result.returncode == 0 and read(stored) == ip_bin and
                  re.fullmatch(rf"ipbin: .*past-end\.mr: its pixel data runs {runs} past the end of the picture; "
                               rf"stored as it is", result.err.splitlines()[0]) is not None,
                  f"{name}: set --logo: exit {result.returncode}: {result.err!r}")
            os.remove(stored)
        else:
            check(result.returncode == 1 and "ends inside a pixel" in result.err and not os.path.exists(stored),
                  f"{name}: set --logo: exit {result.returncode}: {result.err!r}")
        line = work.run(with_logo).out.splitlines()[-1]
        logo = work.show_json(with_logo)["logo"]
        result = work.run("logo", with_logo, picture)
        if pixels is None:
            check(re.fullmatch(r"logo: +damaged: MR image: the pixel data ends inside a pixel before the picture is "
                               r"complete", line) is not None, f"{name}: show {line!r}")
            check(logo["state"] == "damaged" and "pixels_past_end" not in logo, f"{name}: show --json {logo}")
            check(result.returncode == 1 and "the logo at 0x3820 is damaged" in result.err and
                  not os.path.exists(picture), f"{name}: logo: exit {result.returncode}: {result.err!r}")
            continue
        check(re.fullmatch(rf"logo: +{width} x {height} pixels, 3 colours, [\d,]+ bytes; the pixel data runs {runs} "
                           rf"past the end of the picture \(left out\)", line) is not None, f"{name}: show {line!r}")
        check(logo["state"] == "present" and logo.get("pixels_past_end") == past_end, f"{name}: show --json {logo}")
        check(result.returncode == 0 and
              re.fullmatch(rf"ipbin: .*past-end\.bin: the logo's pixel data runs {runs} past the end of the picture "
                           rf"\(left out\)", result.err.splitlines()[0]) is not None,
              f"{name}: logo: exit {result.returncode}: {result.err!r}")
        if result.returncode == 0:
            palette = ((255, 0, 0), (0, 0, 255), (10, 200, 30))
            check(read_png(read(picture)) == (width, height, [[palette[i] + (255,) for i in pixels[y * width:][:width]]
                                                              for y in range(height)]),
                  f"{name}: the PNG differs from the picture")
            os.remove(picture)


# ---- the output rules ----------------------------------------------------------------------------

def test_files(work):
    copy = work.path("copy.bin")
    write(copy, read(work.sample))
    result = work.run("set", "--title", "SAME", copy, copy)
    check(result.returncode == 1 and "is the IP.BIN itself; use --in-place" in result.err, f"OUT is IN: {result.err}")
    check(read(copy) == read(work.sample), "OUT is IN: the file changed")
    result = work.run("set", "-q", "--in-place", "--title", "SAME", copy)
    check(result.returncode == 0 and result.err == "" and field(read(copy), "title") == padded("SAME", 128),
          f"--in-place: {result.err}")
    result = work.run("set", "--in-place", "--title", "X", copy, work.sample)
    check(result.returncode == 2 and "--in-place takes one file" in result.err, f"--in-place with two: {result.err}")
    older = work.path("older.bin")
    write(older, b"older")
    result = work.run("set", "--date", "2026", work.sample, older)
    check(result.returncode == 2 and read(older) == b"older", "a refused value replaced an older output")
    result = work.run("set", "--title", "X", work.sample, work.root)
    check(result.returncode == 1 and "folder" in result.err, f"OUT is a folder: {result.err}")

    short = work.path("short.bin")
    write(short, bytes(1234))
    wrong_id = work.path("wrong-id.bin")
    write(wrong_id, b"SEGA SEGAKATANX " + bytes(32768 - 16))
    for args, reason in (([short], r".*short\.bin: 1,234 bytes; an IP\.BIN is exactly 32,768 bytes"),
                         ([wrong_id], r'.*wrong-id\.bin: not an IP\.BIN: it does not start with the hardware id '
                                      r'"SEGA SEGAKATANA "'),
                         ([work.path("missing.bin")], r".*missing\.bin: .+"),
                         (["logo", short, work.path("x.png")], r".*short\.bin: 1,234 bytes.*"),
                         (["set", "--title", "X", short, work.path("x.bin")], r".*short\.bin: 1,234 bytes.*")):
        result = work.run(*args)
        check(result.returncode == 1 and re.fullmatch("ipbin: " + reason + "\n", result.err) is not None,
              f"{args[-1]}: exit {result.returncode}: {result.err!r}")
    check(not os.path.exists(work.path("x.bin")) and not os.path.exists(work.path("x.png")), "an output after an error")

    # today: the local date, or SOURCE_DATE_EPOCH's.
    os.environ["SOURCE_DATE_EPOCH"] = "1700000000"
    try:
        out = work.path("today.bin")
        work.run("set", "--date", "today", work.sample, out)
        check(field(read(out), "release_date") == padded("20231114", 16), f"today: {field(read(out), 'release_date')}")
    finally:
        del os.environ["SOURCE_DATE_EPOCH"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ipbin", required=True)
    parser.add_argument("--emulator", default="", help="wine64, for ipbin.exe")
    parser.add_argument("--png-dump", default="", help="our PNG decoder's dump tool (native builds)")
    args = parser.parse_args()
    tool = Tool(args.ipbin, args.emulator)
    with tempfile.TemporaryDirectory(prefix="tarnwick-ipbin-") as root:
        work = Work(tool, root)
        for test in (test_show, test_fields, test_refusals, test_check_value, test_whole_file, test_logo_limits,
                     test_logo_past_end, test_logo_sizes, test_logo_file_limit, test_files):
            test(work)
        test_logo_round_trip(work, args.png_dump)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
