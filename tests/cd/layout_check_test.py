#!/usr/bin/python3
"""vorlix --check on the layouts people burn, from vorlix and from another writer (our test
writer, cdi_fixture_writer.py): audio/data with many audio tracks, data/data, sectors stored
in every size; each report cross-checked against the test reader (cdi_reader.py). Then the
broken images as a table, each with its verdict and exit code: the root folder, the boot
file or another file of the root folder outside the data tracks, a boot session where no
burner puts it, a last session without a data track, short audio tracks, no IP.BIN; the disc
an image needs (--capacity); and descriptors that declare more than the largest disc."""
import argparse
import os
import re
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdi_fixture_writer as writer  # noqa: E402
import cdi_reader  # noqa: E402
import scramble_reference  # noqa: E402
from checks import expect, exit_code  # noqa: E402
from image_check_test import plain_program  # noqa: E402
from tool_runner import Tool, add_tool_arguments, build_iso, load_sample_ipbin, read, write  # noqa: E402

SECTOR = 2048


def msf(sectors):
    return f"{sectors // 4500:02d}:{sectors // 75 % 60:02d}:{sectors % 75:02d}"


class Isos:
    """ISOs of one small source tree (a scrambled boot file, a data file, a folder), laid out
    for any session start, with the example IP.BIN in their system area."""

    def __init__(self, args, root):
        self.args, self.root = args, root
        self.source = os.path.join(root, "source")
        os.makedirs(os.path.join(self.source, "MUSIC"))
        write(os.path.join(self.source, "1ST_READ.BIN"), scramble_reference.scramble(plain_program()))
        write(os.path.join(self.source, "DATA.BIN"), bytes(range(256)) * 300)
        write(os.path.join(self.source, "MUSIC", "TRACK.TXT"), b"tracks 1 to 3\n")
        self.ip_bin = load_sample_ipbin().make_ip_bin()
        self.made = {}

    def at(self, start, ip_bin=True):
        key = (start, ip_bin)
        if key not in self.made:
            path = os.path.join(self.root, f"at{start}-{int(ip_bin)}.iso")
            build_iso(self.args, self.source, path, "LAYOUTS", session=start != 0, start=start)
            data = bytearray(read(path))
            if ip_bin:
                data[:len(self.ip_bin)] = self.ip_bin
            self.made[key] = bytes(data)
        return self.made[key]


def root_record(iso, start, name):
    """The offset in `iso` of the root folder's record of `name`."""
    root_extent = struct.unpack_from("<I", iso, 16 * SECTOR + 156 + 2)[0]
    at = (root_extent - start) * SECTOR
    end = at + SECTOR
    while at < end and iso[at]:
        recorded = iso[at + 33:at + 33 + iso[at + 32]]
        if recorded.split(b";")[0].rstrip(b".") == name.encode():
            return at
        at += iso[at]
    raise SystemExit(f"{name} is not in the root folder")


def with_extent(iso, record, extent):
    """The ISO with the extent of the directory record at `record` changed (both byte orders)."""
    data = bytearray(iso)
    struct.pack_into("<I", data, record + 2, extent)
    struct.pack_into(">I", data, record + 6, extent)
    return bytes(data)


TRACK_LINE = re.compile(r"session (\d+), track (\d+): (audio|mode \d), LBA (\d+), (\d+) sectors(?: \((\S+)\))? "
                        r"after a pregap of (\d+), stored in (\d+) bytes")


def agrees_with_reader(name, path, out):
    """Tracks, audio lengths, the disc's end, the sector count and the boot file as the test
    reader finds them."""
    image = cdi_reader.CdiImage(path)
    listed = [m.groups() for m in TRACK_LINE.finditer(out)]
    wanted = []
    number = 1
    for session_number, session in enumerate(image.sessions, 1):
        for track in session:
            mode = "audio" if track.mode == 0 else f"mode {track.mode}"
            wanted.append((str(session_number), str(number), mode, str(track.start_lba), str(track.length),
                           msf(track.length) if track.mode == 0 else None, str(track.pregap),
                           str(track.sector_size)))
            number += 1
    expect(f"{name}: every track as the test reader reads it", listed == wanted, f"{listed} != {wanted}")
    end = max(t.start_lba + t.length for t in image.tracks)
    expect(f"{name}: the disc's end", f"disc: {end} sectors up to the end of the last track ({msf(end)})" in out, out)
    checked = sum(image.verify_data_sectors(t) for t in image.tracks if t.mode != 0)
    found = re.search(r"error codes: (\d+) data sectors checked, 0 bad", out)
    expect(f"{name}: every data sector checked, as the test reader counts them",
           found and int(found.group(1)) == checked, f"{found and found.group(1)} != {checked}")
    try:
        _, boot_name, content = cdi_reader.boot_file(image)
        expect(f"{name}: the boot file the test reader finds",
               f"boot file: {boot_name}, {len(content)} bytes, scrambled" in out, out)
    except cdi_reader.CdiError as error:
        expect(f"{name}: the test reader finds no boot file either", "boot file:" not in out, f"{error}: {out}")


def three_sessions(isos, gap):
    """Audio; a data track of 300 sectors at 11702; the ISO in session 3, `gap` sectors after session 2
    (a burner leaves 6900: the lead-out after a later session is 2250 sectors, not 6750)."""
    start = 11702 + 300 + gap
    iso = isos.at(start)
    return [[writer.Track(0, 2352, 0, 302, writer.audio_pattern(5, 302))], [writer.Track(2, 2336, 11702, 300)],
            [writer.Track(2, 2336, start, writer.iso_sectors(iso), iso)]]


def many_tracks(isos, count, length):
    """Session 1: `count` audio tracks of `length` sectors of silence (holes in the file), each after
    the one before without a pregap; session 2: the ISO where a burner puts it."""
    tracks = [writer.Track(0, 2352, n * length, length, b"", pregap=writer.PREGAP if n == 0 else 0)
              for n in range(count)]
    start = count * length + writer.SESSION_GAP
    iso = isos.at(start)
    return [tracks, [writer.Track(2, 2336, start, writer.iso_sectors(iso), iso)]]


def check_layouts(vorlix, isos, work):
    many = [302 + 75 * n for n in range(12)]
    three = [302, 450, 1000]
    images = {
        # name: (image, layout line)
        "vorlix's audio/data": (None, "layout: audio/data: 1 audio track in session 1, the data track in session 2"),
        "audio/data, 3 audio tracks": (
            writer.audio_data(isos.at(writer.msinfo_start(three)), three),
            "layout: audio/data: 3 audio tracks in session 1, the data track in session 2"),
        "audio/data, 12 audio tracks, another writer": (
            writer.audio_data(isos.at(writer.msinfo_start(many)), many),
            "layout: audio/data: 12 audio tracks in session 1, the data track in session 2"),
        "audio/data, 2448-byte audio and raw mode 2 data": (
            writer.audio_data(isos.at(11702), [302], data_size=2352, audio_size=2448),
            "layout: audio/data: 1 audio track in session 1, the data track in session 2"),
        "audio/data, mode 1 data of 2048 bytes": (
            [[writer.Track(0, 2352, 0, 302, writer.audio_pattern(9, 302))],
             [writer.Track(1, 2048, 11702, writer.iso_sectors(isos.at(11702)), isos.at(11702))]],
            "layout: audio/data: 1 audio track in session 1, the data track in session 2"),
        "data/data": (writer.data_data(isos.at(0)),
                      "layout: data/data: a data track in session 1, the boot track in session 2"),
        "data/data, raw mode 2 with subchannel, another writer": (
            writer.data_data(isos.at(0), data_size=2448),
            "layout: data/data: a data track in session 1, the boot track in session 2"),
        "data/data, raw mode 1": (
            writer.data_data(isos.at(0), data_size=2352, mode=1),
            "layout: data/data: a data track in session 1, the boot track in session 2"),
        "three sessions, the boot session after a later session's shorter gap": (
            three_sessions(isos, 6900), "layout: other: 3 sessions, 3 tracks"),
        "one session": ([[writer.Track(1, 2048, 0, writer.iso_sectors(isos.at(0)), isos.at(0), pregap=0)]],
                        "layout: other: 1 session, 1 track"),
        "99 tracks: 98 audio tracks and the data track": (
            many_tracks(isos, 98, 300), "layout: audio/data: 98 audio tracks in session 1, the data track in session 2"),
    }
    iso_path = os.path.join(work, "ours.iso")
    write(iso_path, isos.at(11702))
    for name, (sessions, layout_line) in images.items():
        path = os.path.join(work, re.sub(r"\W+", "-", name) + ".cdi")
        if sessions is None:
            made = vorlix.run(iso_path, path)
            expect(f"{name}: written", made.returncode == 0, made.err)
        else:
            writer.write_cdi(path, sessions, writer.OTHER if "another writer" in name else writer.OURS, b"LAYOUTS")
        result = vorlix.run("--check", path)
        lines = result.out.splitlines()
        expect(f"{name}: bootable, exit code 0, the layout first", result.returncode == 0 and lines and
               lines[0] == layout_line and lines[-1] == "bootable", f"exit {result.returncode}: {result.out}{result.err}")
        agrees_with_reader(name, path, result.out)


def broken_cases(isos):
    """name, sessions, the verdict (a regex), exit code, other report lines (regexes)."""
    three = [302, 450, 1000]
    behind = writer.msinfo_start(three)
    at11702 = isos.at(11702)
    start = writer.msinfo_start([302])
    iso = isos.at(start)
    boot_record = root_record(iso, start, "1ST_READ.BIN")
    data_record = root_record(iso, start, "DATA.BIN")
    music_record = root_record(iso, start, "MUSIC")
    sectors = writer.iso_sectors(iso)
    end = start + sectors
    at0 = isos.at(0)
    return [
        ("an ISO laid out for 11702 behind three audio tracks", writer.audio_data(at11702, three),
         rf"will not boot: the root folder \(LBA 117\d\d\) lies outside the data tracks, in the gap between sessions 1 "
         rf"and 2; the ISO in track 4 was laid out for a session at LBA 11702, but the track starts at LBA {behind}", 1,
         [r"layout: audio/data: 3 audio tracks"]),
        ("an ISO for 11702 at 11702 behind three audio tracks", writer.audio_data(at11702, three, data_start=11702),
         rf"will not boot from a CD-R: session 2 starts at LBA 11702, but a burner puts it at LBA {behind} \(session 1 "
         rf"ends at LBA {behind - 11400}, then 11400 sectors of lead-out, lead-in and pregap\), and the ISO in track 4 is laid out "
         rf"for LBA 11702", 1, []),
        ("an ISO for 11702 at 11700, after 300 sectors", writer.audio_data(at11702, [300]),
         r"will not boot: the volume descriptor puts the root folder at LBA 117\d\d, but no folder starts there; the "
         r"ISO in track 2 was laid out for a session at LBA 11702, but the track starts at LBA 11700", 1, []),
        ("an ISO for sector 0 as the boot track", writer.audio_data(at0, [302], data_start=11702),
         r"will not boot: the root folder \(LBA \d+\) lies outside the data tracks, in audio track 1; the ISO in "
         r"track 2 was laid out for a session at LBA 0, but the track starts at LBA 11702", 1, []),
        ("the root folder past the end", writer.audio_data(with_extent(iso, 16 * SECTOR + 156, end + 5), [302]),
         rf"will not boot: the root folder \(LBA {end + 5}\) lies outside the data tracks, past the end of the image "
         rf"\(its last track ends before LBA {end}\)", 1, []),
        ("the boot file in an audio track", writer.audio_data(with_extent(iso, boot_record, 200), [302]),
         r"will not boot: the boot file 1ST_READ.BIN \(LBA 200\) lies outside the data tracks, in audio track 1", 1, []),
        ("the boot file in the gap", writer.audio_data(with_extent(iso, boot_record, 5000), [302]),
         r"will not boot: the boot file 1ST_READ.BIN \(LBA 5000\) lies outside the data tracks, in the gap between "
         r"sessions 1 and 2", 1, []),
        ("the boot file running past the end", writer.audio_data(with_extent(iso, boot_record, end - 3), [302]),
         rf"will not boot: the boot file 1ST_READ.BIN \(LBA {end}\) lies outside the data tracks, past the end of the "
         rf"image \(its last track ends before LBA {end}\)", 1, []),
        ("a data file past the end", writer.audio_data(with_extent(iso, data_record, end + 100), [302]),
         rf"will not boot: the file DATA.BIN of the root folder \(LBA {end + 100}\) lies outside the data tracks, past "
         rf"the end of the image \(its last track ends before LBA {end}\)", 1, []),
        ("a folder in an audio track", writer.audio_data(with_extent(iso, music_record, 10), [302]),
         r"will not boot: the folder MUSIC of the root folder \(LBA 10\) lies outside the data tracks, in audio "
         r"track 1", 1, []),
        ("session 3 where a burner puts a second session", three_sessions(isos, 11400),
         r"will not boot from a CD-R: session 3 starts at LBA 23402, but a burner puts it at LBA 18902 \(session 2 "
         r"ends at LBA 12002, then 6900 sectors of lead-out, lead-in and pregap\), and the ISO in track 3 is laid out "
         r"for LBA 23402", 1, [r"layout: other: 3 sessions, 3 tracks"]),
        ("a last session without a data track",
         [[writer.Track(2, 2336, 0, writer.iso_sectors(at0), at0)],
          [writer.Track(0, 2352, writer.iso_sectors(at0) + 11400, 300, writer.audio_pattern(3, 300))]],
         r"will not boot: the last session holds no data track", 1,
         [r"IP.BIN: none \(the last session holds no data track\)", r"layout: other: 2 sessions, 2 tracks"]),
        ("short audio tracks", writer.audio_data(isos.at(writer.msinfo_start([302, 120, 299])), [302, 120, 299]),
         r"will not boot from a CD-R: audio tracks 2 and 3 are shorter than the 4 seconds \(300 sectors\) a disc can "
         r"hold", 1,
         [r"short track: audio track 2 is 120 sectors \(00:01:45\), shorter than 4 seconds \(300 sectors\); a disc "
          r"cannot hold it", r"short track: audio track 3 is 299 sectors \(00:03:74\)"]),
        ("one short audio track", writer.audio_data(isos.at(writer.msinfo_start([100])), [100]),
         r"will not boot from a CD-R: audio track 1 is 100 sectors long, shorter than the 4 seconds \(300 sectors\) a "
         r"disc can hold", 1, []),
        ("100 tracks: 99 audio tracks and the data track", many_tracks(isos, 99, 300),
         r"will not boot from a CD-R: the image has 100 tracks, more than the 99 a disc holds", 1,
         [r"layout: audio/data: 99 audio tracks in session 1, the data track in session 2"]),
        ("98 short audio tracks: the verdict names the first five", many_tracks(isos, 98, 1),
         r"will not boot from a CD-R: audio tracks 1, 2, 3, 4, 5 and 93 more are shorter than the 4 seconds "
         r"\(300 sectors\) a disc can hold", 1,
         [r"^short track: audio track 1 is 1 sector \(00:00:01\)", r"^short track: audio track 98 is 1 sector"]),
        ("5001 tracks: one readable verdict, the details above it", many_tracks(isos, 5000, 1),
         r"will not boot from a CD-R: the image has 5001 tracks, more than the 99 a disc holds", 1,
         [r"^layout: audio/data: 5000 audio tracks in session 1", r"^session 1, track 5000: audio, LBA 4999, 1 ",
          r"^short track: audio track 5000 is 1 sector"]),
        ("no IP.BIN", writer.audio_data(isos.at(11702, ip_bin=False), [302]),
         r'will not boot: the data track does not start with an IP.BIN \(no hardware id "SEGA SEGAKATANA"\)', 1,
         [r"IP.BIN: none \(LBA 11702, the first sector of track 2, holds no hardware id\)"]),
    ]


def check_broken(vorlix, isos, work):
    for name, sessions, verdict, code, lines in broken_cases(isos):
        path = writer.write_cdi(os.path.join(work, "broken.cdi"), sessions)
        result = vorlix.run("--check", path)
        out = result.out.splitlines()
        expect(f"broken ({name}): exit code {code} and the verdict",
               result.returncode == code and out and re.fullmatch(verdict, out[-1]) and result.err == "",
               f"exit {result.returncode}, last line {out[-1] if out else None!r}, stderr {result.err!r}")
        for line in lines:
            expect(f"broken ({name}): the line {line}", re.search(line, result.out, re.M), result.out)
        expect(f"broken ({name}): no empty IP.BIN fields", 'hardware id ""' not in result.out, result.out)
        quiet = vorlix.run("--check", "-q", path)
        expect(f"broken ({name}): -q prints the verdict alone", quiet.returncode == code and
               quiet.out.splitlines() == out[-1:], quiet.out)


def check_capacity(vorlix, isos, work):
    # Silence left as a hole in the file: the disc's sectors without its bytes.
    long_audio = [330000]
    start = writer.msinfo_start(long_audio)
    iso = isos.at(start)
    sessions = [[writer.Track(0, 2352, 0, 330000, b"")], [writer.Track(2, 2336, start, writer.iso_sectors(iso), iso)]]
    path = writer.write_cdi(os.path.join(work, "long.cdi"), sessions)
    end = start + writer.iso_sectors(iso)
    cases = [
        # options, exit code, the disc line's ending, the verdict
        ([], 0, "fits an 80-minute disc", "bootable"),
        (["--capacity", "80"], 0, "fits an 80-minute disc (360000 sectors)", "bootable"),
        (["--capacity=74"], 1, "does not fit a 74-minute disc (333000 sectors)",
         f"will not boot from a CD-R: the image needs {end} sectors, more than the 333000 of a 74-minute disc "
         f"(--capacity 74)"),
    ]
    for options, code, disc, verdict in cases:
        result = vorlix.run("--check", *options, path)
        expect(f"--check {' '.join(options) or 'without --capacity'}: exit code {code}, the disc and the verdict",
               result.returncode == code and f"disc: {end} sectors up to the end of the last track ({msf(end)}); "
               f"{disc}\n" in result.out and result.out.splitlines()[-1] == verdict,
               f"exit {result.returncode}: {result.out}{result.err}")
    small = writer.write_cdi(os.path.join(work, "small.cdi"), writer.audio_data(isos.at(11702), [302]))
    for minutes in ("74", "99"):
        result = vorlix.run("--check", "--capacity", minutes, small)
        expect(f"--check --capacity {minutes}: a small image fits", result.returncode == 0 and
               f"fits a {minutes}-minute disc" in result.out and result.out.endswith("bootable\n"), result.out)
    wrong = vorlix.run("--check", "--capacity", "60", small)
    expect("--check --capacity 60: a usage error", wrong.returncode == 2 and "--capacity 60: expected 74, 80, 90 or 99"
           in wrong.err, wrong.err)


def check_declared_lengths(vorlix, work):
    """Work follows what a disc can hold: a descriptor that declares more is refused before
    any sector is read, naming the figure."""
    head = bytes(range(256)) * 4096  # 1 MiB of track data, the rest a hole
    cases = [
        ("a data track of 10,000,000 sectors in a 1 MB file",
         [[writer.Track(0, 2352, 0, 302)], [writer.Track(2, 2336, 11702, 10_000_000)]],
         r"track 2 ends at LBA 10011702, past the end of the largest disc \(99 minutes, 445500 sectors\): the "
         r"descriptor is damaged"),
        ("a track that ends one sector past 99 minutes",
         [[writer.Track(2, 2048, 0, 445501, pregap=0)]],
         r"track 1 ends at LBA 445501, past the end of the largest disc \(99 minutes, 445500 sectors\): the descriptor "
         r"is damaged"),
        ("a data track whose pregap would start before LBA 0",
         [[writer.Track(0, 2352, 0, 302)], [writer.Track(2, 2336, 100, 1000)]],
         r"track 2's pregap of 150 sectors would start at LBA -50, before LBA 0 \(only track 1's pregap lies before "
         r"it\): the descriptor is damaged"),
        ("track 1's pregap longer than the 150 sectors before LBA 0", [[writer.Track(2, 2336, 0, 1000, pregap=151)]],
         r"track 1's pregap of 151 sectors would start at LBA -151, before LBA -150, where a disc begins: the "
         r"descriptor is damaged"),
        ("tracks that store more than the largest disc holds",
         [[writer.Track(2, 2048, 0, 300000, pregap=0)], [writer.Track(2, 2048, 0, 300000, pregap=0)]],
         r"its tracks store 600000 sectors or more, more than the largest disc \(99 minutes, 445500 sectors\) holds: "
         r"the descriptor is damaged"),
    ]
    for name, sessions, message in cases:
        path = writer.write_declared(os.path.join(work, "declared.cdi"), sessions, head)
        result = vorlix.run("--check", path)
        expect(f"declared lengths ({name}): refused, naming the figure", result.returncode == 1 and result.out == ""
               and re.fullmatch(r"vorlix: " + re.escape(vorlix.shown(path)) + ": " + message + r"\n", result.err),
               f"exit {result.returncode}: {result.out!r} {result.err!r}")
    fits = writer.write_declared(os.path.join(work, "declared.cdi"), [[writer.Track(2, 2048, 0, 445500, pregap=0)]])
    result = vorlix.run("--check", "-q", fits)
    expect("declared lengths: a track that ends at exactly 99 minutes is read", result.returncode == 1 and
           result.out.startswith("will not boot") and result.err == "", f"{result.out!r} {result.err!r}")


def main():
    parser = argparse.ArgumentParser()
    add_tool_arguments(parser)
    args = parser.parse_args()
    vorlix = Tool(args.vorlix, args.emulator)
    with tempfile.TemporaryDirectory(prefix="tarnwick-cd-layouts-") as work:
        isos = Isos(args, work)
        check_layouts(vorlix, isos, work)
        check_broken(vorlix, isos, work)
        check_capacity(vorlix, isos, work)
        check_declared_lengths(vorlix, work)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
