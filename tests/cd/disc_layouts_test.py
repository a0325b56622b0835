#!/usr/bin/python3
"""The disc layouts vorlix writes, built as a user builds them (mkisofs with the -C value that
vorlix --msinfo prints, bexil, vorlix) and read back by the test reader and, through a file of
the discs' data sectors at their absolute addresses, by isoinfo:
- audio/data with music: every track where the sector arithmetic puts it, each holding its
  file's samples then silence, the data track at the printed sector, booting;
- data/data: the ISO from sector 0, session 2 holding copies of its first sectors up to the
  volume descriptor set terminator then empty sectors, booting through session 2;
- ISOs laid out for another place, or too large for the layout, refused before any work;
- without layout options the image is byte for byte what vorlix has always written (a stored
  digest of a fixed input)."""
import argparse
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdi_reader  # noqa: E402
import iso_fixture  # noqa: E402
from checks import expect, exit_code  # noqa: E402
from tool_runner import (Tool, add_tool_arguments, build_iso, load_sample_ipbin, read,  # noqa: E402
                         source_tree, stream, write, write_files)

AUDIO_SECTOR = 2352
ONE_SECOND = 44100 * 4
SENTINEL = b"an older image that must survive\n"

# The image of fixed_iso() named fixed.cdi, as vorlix wrote it before it knew other layouts.
DEFAULT_IMAGE_SHA256 = "c4f6bf4a77d311888e841d71559257bf8652092f524d1f5f4374d1b454884f81"


def fixed_ip_bin(boot_file="1ST_READ.BIN"):
    ip_bin = bytearray(32768)
    ip_bin[0:16] = b"SEGA SEGAKATANA "
    ip_bin[0x60:0x70] = boot_file.encode("ascii").ljust(16, b" ")
    ip_bin[0x300:] = stream("ip", 32768 - 0x300)
    return bytes(ip_bin)


def fixed_iso(session=11702, volume_id="DIGEST", boot_file="1ST_READ.BIN"):
    files = {"1ST_READ.BIN": stream("boot", 5000), "DATA.BIN": stream("data", 70000)}
    return iso_fixture.build(files, session=session, volume_id=volume_id, ip_bin=fixed_ip_bin(boot_file))


def check_default_image(vorlix, work):
    iso = os.path.join(work, "fixed.iso")
    write(iso, fixed_iso())
    folder = os.path.join(work, "default")
    os.makedirs(folder)
    result = vorlix.run(iso, os.path.join(folder, "fixed.cdi"))
    expect("default layout: converts", result.returncode == 0, f"exit {result.returncode}: {result.err}")
    if result.returncode == 0:
        digest = hashlib.sha256(read(os.path.join(folder, "fixed.cdi"))).hexdigest()
        expect("default layout: the same bytes as ever", digest == DEFAULT_IMAGE_SHA256, digest)


def make_source(root):
    files = {
        "1ST_READ.BIN": stream("boot file", 70000),
        "readme.txt": b"Tarnwick layouts\n",
        "Data Folder/level one.dat": stream("level", 300000),
        "Data Folder/deeper/three.bin": b"\x00\x01" * 5000,
    }
    write_files(root, files)
    return files


def make_iso(args, bexil, work, source, session, ip_bin):
    """mkisofs (for the session given as -C, or none) then bexil: the injected ISO's path and bytes."""
    iso = os.path.join(work, "data.iso")
    build_iso(args, source, iso, "LAYOUTS", session=session)
    ip_path = os.path.join(work, "IP.BIN")
    write(ip_path, ip_bin)
    result = bexil.run(ip_path, iso)
    expect("bexil injects the IP.BIN", result.returncode == 0, result.err)
    return iso, read(iso)


def check_independent_reader(image, work, start, source, boot_file):
    """isoinfo reads the session at `start` of a file holding every data sector at its absolute address."""
    flat = os.path.join(work, "disc.flat")
    cdi_reader.flatten_user_data(image, flat)
    listed = subprocess.run(["isoinfo", "-i", flat, "-T", str(start), "-R", "-f"], capture_output=True)
    tree = {line for line in listed.stdout.decode().splitlines() if line}
    expect(f"isoinfo -T {start}: the source's tree", tree == source_tree(source), sorted(tree ^ source_tree(source)))
    extracted = subprocess.run(["isoinfo", "-i", flat, "-T", str(start), "-R", "-x", "/1ST_READ.BIN"],
                               capture_output=True)
    expect(f"isoinfo -T {start}: the boot file's bytes", extracted.stdout == boot_file, len(extracted.stdout))
    os.remove(flat)


def check_boots(vorlix, image, dest, ip_bin, files):
    booted_ip, name, content = cdi_reader.boot_file(image)
    expect("the test reader boots it: IP.BIN from the last session, the boot file through the root folder",
           booted_ip == ip_bin and name == "1ST_READ.BIN" and content == files["1ST_READ.BIN"])
    result = vorlix.run("--check", "-q", dest)
    expect("vorlix --check: bootable", result.returncode == 0, f"exit {result.returncode}: {result.out}{result.err}")


def music_files(folder):
    """(path, samples) of four tracks of different lengths: WAV files as Python's wave module and as
    other writers shape them (a LIST chunk before the data), one shorter than 4 seconds, raw audio."""
    tracks = [("one.wav", stream("one", int(7.3 * ONE_SECOND))), ("two.wav", stream("two", int(2.5 * ONE_SECOND))),
              ("three.raw", stream("three", 5 * ONE_SECOND + 6)), ("four.wav", stream("four", 12 * ONE_SECOND))]
    paths = []
    for name, samples in tracks:
        path = os.path.join(folder, name)
        if name == "four.wav":
            info = b"LIST" + struct.pack("<I", 10) + b"INFOIART\x00\x00"
            fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, 44100, ONE_SECOND, 4, 16)
            body = b"WAVE" + fmt + info + b"data" + struct.pack("<I", len(samples)) + samples
            write(path, b"RIFF" + struct.pack("<I", len(body)) + body)
        elif name.endswith(".wav"):
            with wave.open(path, "wb") as w:
                w.setnchannels(2)
                w.setsampwidth(2)
                w.setframerate(44100)
                w.writeframes(samples)
        else:
            write(path, samples)
        paths.append((path, samples))
    return paths


def check_music(args, vorlix, bexil, work):
    folder = os.path.join(work, "music")
    os.makedirs(os.path.join(folder, "out"))
    source = os.path.join(folder, "source")
    files = make_source(source)
    tracks = music_files(folder)
    lengths = [max(300, -(-len(samples) // AUDIO_SECTOR)) for _, samples in tracks]
    starts, data_start = cdi_reader.audio_data_positions(lengths)
    audio_args = [a for path, _ in tracks for a in ("--audio", path)]

    result = vorlix.run("--msinfo", *audio_args)
    expect(f"music: --msinfo prints 0,{data_start}", result.returncode == 0 and result.out == f"0,{data_start}\n",
           f"exit {result.returncode}, {result.out!r}, {result.err!r}")
    ip_bin = load_sample_ipbin().make_ip_bin(software_name="LAYOUTS MUSIC")
    iso, injected = make_iso(args, bexil, folder, source, result.out.strip(), ip_bin)
    iso_sectors = len(injected) // 2048
    dest = os.path.join(folder, "out", "music.cdi")
    result = vorlix.run(*audio_args, iso, dest)
    expect("music: converts", result.returncode == 0, f"exit {result.returncode}: {result.err}")
    if result.returncode != 0:
        return
    total = sum(lengths) // 75
    summary = (rf"^vorlix: wrote .*music\.cdi \(\d+\.\d MB\): session 1 audio tracks 1-4 \({total // 60}:{total % 60:02d}\), "
               rf"session 2 data track of {iso_sectors} sectors at {data_start}, volume \"LAYOUTS\", bootable")
    note = r"^vorlix: .*two\.wav: 2\.5 seconds long; padded with silence to 4 seconds, the shortest track a disc holds$"
    expect("music: the summary line and the note on the short track",
           re.search(summary, result.err, re.MULTILINE) and re.search(note, result.err, re.MULTILINE), result.err)

    image = cdi_reader.CdiImage(dest)
    problems = cdi_reader.audio_data_problems(image, iso_sectors, "music.cdi", "LAYOUTS", audio_sectors=lengths)
    expect(f"music: tracks at LBA {starts}, data at {data_start}, every descriptor field", not problems, problems)
    if problems:
        return
    for number, ((path, samples), track) in enumerate(zip(tracks, image.sessions[0]), start=1):
        padded = samples + bytes(track.length * AUDIO_SECTOR - len(samples))
        expect(f"music: track {number} ({os.path.basename(path)}) holds its samples, then silence",
               cdi_reader.audio_samples(image, track) == padded)
        expect(f"music: track {number}'s pregap is stored silence",
               cdi_reader.stored_pregap(image, track) == bytes(150 * AUDIO_SECTOR))
    data = image.sessions[1][0]
    try:
        expect("music: every data sector's EDC and ECC", image.verify_data_sectors(data) == 150 + iso_sectors)
    except cdi_reader.CdiError as error:
        expect("music: every data sector's EDC and ECC", False, str(error))
    extracted = os.path.join(folder, "extracted.iso")
    image.extract_data_track(data, extracted)
    expect("music: the data track holds the injected ISO", read(extracted) == injected)
    check_boots(vorlix, image, dest, ip_bin, files)
    check_independent_reader(image, folder, data_start, source, files["1ST_READ.BIN"])


def descriptor_set_sectors(iso):
    """The ISO's sectors up to and including the volume descriptor set terminator."""
    index = 16
    while iso[index * 2048] != 255:
        index += 1
    return index + 1


def check_data_data(args, vorlix, bexil, work):
    folder = os.path.join(work, "data-data")
    os.makedirs(os.path.join(folder, "out"))
    source = os.path.join(folder, "source")
    files = make_source(source)
    ip_bin = load_sample_ipbin().make_ip_bin(software_name="LAYOUTS DATA/DATA")
    iso, injected = make_iso(args, bexil, folder, source, False, ip_bin)
    iso_sectors = len(injected) // 2048
    second = iso_sectors + 11400
    dest = os.path.join(folder, "out", "dd.cdi")
    result = vorlix.run("--layout", "data-data", iso, dest)
    expect("data/data: converts", result.returncode == 0, f"exit {result.returncode}: {result.err}")
    if result.returncode != 0:
        return
    summary = (rf"^vorlix: wrote .*dd\.cdi \(\d+\.\d MB\): session 1 data track of {iso_sectors} sectors at 0, "
               rf"session 2 data track of 300 sectors at {second} \(data/data\), volume \"LAYOUTS\", bootable")
    expect("data/data: the summary line", re.search(summary, result.err, re.MULTILINE), result.err)

    image = cdi_reader.CdiImage(dest)
    problems = cdi_reader.data_data_problems(image, iso_sectors, "dd.cdi", "LAYOUTS")
    expect(f"data/data: the ISO at LBA 0, session 2 at {second}, every descriptor field", not problems, problems)
    if problems:
        return
    first_track, boot_track = image.sessions[0][0], image.sessions[1][0]
    for label, track in (("session 1", first_track), ("session 2", boot_track)):
        try:
            expect(f"data/data: {label}: every data sector's EDC and ECC",
                   image.verify_data_sectors(track) == track.total_length)
        except cdi_reader.CdiError as error:
            expect(f"data/data: {label}: every data sector's EDC and ECC", False, str(error))
        pregap = image.read_stored(track, 0, 150)
        expect(f"data/data: {label}: a pregap of empty sectors",
               all(pregap[i * 2336 + 8:i * 2336 + 2056] == bytes(2048) for i in range(150)))
    extracted = os.path.join(folder, "extracted.iso")
    image.extract_data_track(first_track, extracted)
    expect("data/data: session 1 holds the injected ISO", read(extracted) == injected)
    copies = descriptor_set_sectors(injected)
    expect("data/data: the ISO's descriptors are the primary, the Joliet one and the terminator", copies == 19, copies)
    repeated = image.read_user_data(second, 300)
    expect(f"data/data: session 2 repeats the ISO's first {copies} sectors",
           repeated[:copies * 2048] == injected[:copies * 2048])
    expect(f"data/data: then {300 - copies} empty sectors", repeated[copies * 2048:] == bytes((300 - copies) * 2048))
    check_boots(vorlix, image, dest, ip_bin, files)
    check_independent_reader(image, folder, second, source, files["1ST_READ.BIN"])


def check_refusals(vorlix, work):
    """ISOs that do not suit the layout: one line naming the ISO, both sectors and the -C value."""
    folder = os.path.join(work, "refusals")
    os.makedirs(folder)
    song = os.path.join(folder, "song.raw")
    write(song, stream("song", 750 * AUDIO_SECTOR))
    at_11702, at_0, at_12150 = fixed_iso(11702), fixed_iso(0), fixed_iso(12150)
    no_terminator = bytearray(at_0)
    no_terminator[17 * 2048:18 * 2048] = bytes(2048)
    cases = [
        ("data/data, an ISO built at 11702", ["--layout", "data-data"], at_11702, None,
         r"is laid out for a session at sector 11702, but the data/data layout puts it at sector 0; build it with "
         r"mkisofs -C 0,0 \(or without -C\)"),
        ("music, an ISO built at 11702", ["--audio", song], at_11702, None,
         r"is laid out for a session at sector 11702, but after the audio tracks the data track starts at sector "
         r"12150; build it with mkisofs -C 0,12150 \(vorlix --msinfo with the same --audio files prints it\)"),
        ("no music, an ISO built for music", [], at_12150, None,
         r"is laid out for a session at sector 12150, but the data track starts at sector 11702; build it with "
         r"mkisofs -C 0,11702"),
        ("data/data, no set terminator", ["--layout", "data-data"], bytes(no_terminator), None,
         r"has no volume descriptor set terminator within its first 300 sectors; the data/data layout repeats the "
         r"descriptors up to it"),
        ("data/data, too large for 80 minutes", ["--layout", "data-data"], at_0, 348301,
         r"has 348301 sectors and does not fit on an 80-minute disc \(at most 348300 before the second session of "
         r"the data/data layout\); --capacity 90 or 99 allows larger discs"),
        ("music, too large for 80 minutes", ["--audio", song], at_12150, 347851,
         r"has 347851 sectors and does not fit on an 80-minute disc \(at most 347850 after the first session's "
         r"audio track\); --capacity 90 or 99 allows larger discs"),
    ]
    for index, (label, options, iso_bytes, sparse_sectors, message) in enumerate(cases):
        iso = os.path.join(folder, f"case{index}.iso")
        write(iso, iso_bytes)
        if sparse_sectors:
            os.truncate(iso, sparse_sectors * 2048)
        dest = os.path.join(folder, "out.cdi")
        write(dest, SENTINEL)
        result = vorlix.run(*options, iso, dest)
        expected = rf"\Avorlix: {re.escape(vorlix.shown(iso))}: {message}\n\Z"
        expect(f"refused: {label}", result.returncode == 1 and re.search(expected, result.err),
               f"exit {result.returncode}, {result.err!r}")
        expect(f"refused: {label}: the older image stays, no partial file", read(dest) == SENTINEL
               and not [n for n in os.listdir(folder) if n.startswith(".~part-")])
    iso = os.path.join(folder, "music.iso")
    write(iso, at_12150)
    result = vorlix.run("--audio", song, iso, song)
    expect("refused: the destination is an audio file", result.returncode == 1 and re.search(
        rf"\Avorlix: {re.escape(vorlix.shown(song))}: is an audio track's file itself \(.*song\.raw\); choose another "
        r"destination\n\Z", result.err) and read(song) == stream("song", 750 * AUDIO_SECTOR),
        f"exit {result.returncode}, {result.err!r}")


def check_verdicts(vorlix, work):
    """vorlix judges what it wrote in every layout: the boot file is looked up through the boot
    session's descriptors, wherever the root folder lies."""
    folder = os.path.join(work, "verdicts")
    os.makedirs(folder)
    song = os.path.join(folder, "song.raw")
    write(song, stream("song", 750 * AUDIO_SECTOR))
    for label, options, session in (("audio/data", [], 11702), ("music", ["--audio", song], 12150),
                                    ("data/data", ["--layout", "data-data"], 0)):
        for boot_file, ending in (("1ST_READ.BIN", r", bootable \(scramble state unknown\)\n\Z"),
                                  ("DATA.BIN", r", bootable \(scramble state unknown\)\n\Z"),
                                  ("MISSING.BIN", r"\nvorlix: warning: .*out\.cdi will not boot: the boot file "
                                                  r"MISSING\.BIN is not in the root folder of the source\n\Z")):
            iso = os.path.join(folder, "a.iso")
            write(iso, fixed_iso(session, boot_file=boot_file))
            result = vorlix.run(*options, iso, os.path.join(folder, "out.cdi"))
            expect(f"verdict, {label}, IP.BIN naming {boot_file}", result.returncode == 0
                   and re.search(r"^vorlix: wrote [^\n]*volume \"DIGEST\"" + ending, result.err, re.MULTILINE),
                   f"exit {result.returncode}, {result.err!r}")


def main():
    parser = argparse.ArgumentParser()
    add_tool_arguments(parser)
    args = parser.parse_args()
    vorlix, bexil = Tool(args.vorlix, args.emulator), Tool(args.bexil, args.emulator)
    with tempfile.TemporaryDirectory(prefix="tarnwick-disc-layouts-") as work:
        check_default_image(vorlix, work)
        check_music(args, vorlix, bexil, work)
        check_data_data(args, vorlix, bexil, work)
        check_refusals(vorlix, work)
        check_verdicts(vorlix, work)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
