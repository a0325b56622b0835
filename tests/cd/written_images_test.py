#!/usr/bin/python3
"""vorlix --check and --extract on the images vorlix itself writes, with a compiled SH-4
program, scrambled, as the boot file: a music image (four audio tracks of different lengths,
one shorter than 4 seconds and so padded to 300 sectors), a data/data image and the default
image each list their tracks with sectors and minutes:seconds:frames as the sector arithmetic
puts them, name their layout and are `bootable` (exit code 0). An ISO laid out for a session
other than the one behind the audio tracks is refused by vorlix, naming the -C value; the same
ISO placed there by the test writer is judged `will not boot`, with the session it was laid
out for. Extracting the images gives back the WAV data (plus the padding) and the ISO, and
vorlix makes the same image again from the extracted tracks."""
import argparse
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdi_fixture_writer as writer  # noqa: E402
import cdi_reader  # noqa: E402
import elf_programs  # noqa: E402
import scramble_reference  # noqa: E402
from checks import expect, exit_code  # noqa: E402
from disc_layouts_test import music_files  # noqa: E402
from tool_runner import Tool, add_tool_arguments, build_iso, load_sample_ipbin, read, stream, write  # noqa: E402

AUDIO_SECTOR = 2352
PREGAP = 150
SESSION_GAP = 11400  # lead-out 6750, lead-in 4500, the next track's pregap 150
SHORTEST = 300


def msf(sectors):
    return f"{sectors // 4500:02d}:{sectors // 75 % 60:02d}:{sectors % 75:02d}"


def track_sectors(samples):
    """The sectors an audio file becomes: whole sectors, at least 4 seconds."""
    return max(SHORTEST, -(-len(samples) // AUDIO_SECTOR))


def music_layout(lengths):
    """(start LBA of each audio track, the data track's start), worked out here from the lengths."""
    starts, lba = [], 0
    for number, length in enumerate(lengths):
        lba += PREGAP if number else 0
        starts.append(lba)
        lba += length
    return starts, lba + SESSION_GAP


class Job:
    """A source tree whose boot file is a compiled program, scrambled; ISOs of it for any session."""

    def __init__(self, args, work):
        self.args, self.work = args, work
        self.bexil = Tool(args.bexil, args.emulator)
        elf = elf_programs.build_game(os.path.join(work, "program"))
        self.boot_file = scramble_reference.scramble(elf_programs.expected_boot_file(elf, work))
        self.source = os.path.join(work, "source")
        os.makedirs(os.path.join(self.source, "DATA"))
        write(os.path.join(self.source, "1ST_READ.BIN"), self.boot_file)
        write(os.path.join(self.source, "DATA", "LEVEL1.DAT"), stream("level", 200_000))
        write(os.path.join(self.source, "README.TXT"), b"written by vorlix, checked by vorlix\n")
        self.ip_bin = os.path.join(work, "IP.BIN")
        write(self.ip_bin, load_sample_ipbin().make_ip_bin(software_name="WRITTEN IMAGES"))

    def iso(self, name, session):
        """mkisofs for `session` (0: no -C) then bexil; the ISO's path."""
        path = os.path.join(self.work, name)
        build_iso(self.args, self.source, path, "WRITTEN", session=session != 0, start=session)
        result = self.bexil.run(self.ip_bin, path)
        if result.returncode != 0:
            raise SystemExit(f"bexil failed: {result.err}")
        return path


def check_report(name, vorlix, job, image, layout_line, tracks, sectors_checked):
    """vorlix --check on `image`: exit code 0, the layout, `tracks` as (session, number, mode, LBA,
    sectors, stored bytes) each on its line (audio with its length in minutes:seconds:frames), the
    disc's end, every data sector checked, the scrambled boot file, and `bootable`."""
    result = vorlix.run("--check", image)
    lines = result.out.splitlines()
    expect(f"{name}: --check says bootable, exit code 0", result.returncode == 0 and lines[-1:] == ["bootable"],
           f"exit {result.returncode}: {result.out}{result.err}")
    expect(f"{name}: the layout first", lines[:1] == [layout_line], lines[:1])
    listed = [line for line in lines if line.startswith("session ")]
    wanted = []
    for session, number, mode, lba, length, stored in tracks:
        length_text = f"{length} sectors" + (f" ({msf(length)})" if mode == "audio" else "")
        wanted.append(f"session {session}, track {number}: {mode}, LBA {lba}, {length_text} after a pregap of "
                      f"{PREGAP}, stored in {stored} bytes")
    expect(f"{name}: every track with its sectors", listed == wanted, "\n    ".join(listed + ["!="] + wanted))
    expect(f"{name}: no short track (vorlix pads them)", "short track" not in result.out, result.out)
    end = max(lba + length for _, _, _, lba, length, _ in tracks)
    expect(f"{name}: the disc's end", f"disc: {end} sectors up to the end of the last track ({msf(end)});"
           in result.out, result.out)
    expect(f"{name}: every data sector checked", f"error codes: {sectors_checked} data sectors checked, 0 bad\n"
           in result.out, result.out)
    expect(f"{name}: the boot file, scrambled", "boot file: 1ST_READ.BIN, "
           f"{len(job.boot_file)} bytes, scrambled\n" in result.out, result.out)
    expect(f"{name}: the IP.BIN", 'software name "WRITTEN IMAGES", boot file "1ST_READ.BIN"' in result.out,
           result.out)


def check_extract(name, vorlix, job, image, wanted):
    """vorlix --extract into a new folder: exactly the files of `wanted` ({name: bytes})."""
    folder = os.path.join(job.work, "extracted-" + re.sub(r"\W+", "-", name))
    result = vorlix.run("-q", "--extract", folder, image)
    expect(f"{name}: --extract, exit code 0", result.returncode == 0, f"exit {result.returncode}: {result.err}")
    found = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    expect(f"{name}: --extract writes {', '.join(sorted(wanted))}", found == sorted(wanted), found)
    for file, content in wanted.items():
        path = os.path.join(folder, file)
        got = read(path) if os.path.exists(path) else b""
        expect(f"{name}: {file} holds what went in", got == content, f"{len(got)} bytes, not {len(content)}")
    return folder


def check_music(vorlix, job):
    tracks = music_files(job.work)
    lengths = [track_sectors(samples) for _, samples in tracks]
    expect("music: one track shorter than 4 seconds, padded", any(len(s) < SHORTEST * AUDIO_SECTOR for _, s in tracks)
           and len(set(lengths)) == len(lengths), lengths)
    starts, data_start = music_layout(lengths)
    audio = [a for path, _ in tracks for a in ("--audio", path)]
    msinfo = vorlix.run("--msinfo", *audio)
    expect(f"music: --msinfo prints 0,{data_start}", msinfo.out == f"0,{data_start}\n", msinfo.out + msinfo.err)
    iso = job.iso("music.iso", data_start)
    image = os.path.join(job.work, "music.cdi")
    made = vorlix.run(*audio, iso, image)
    expect("music: written", made.returncode == 0, made.err)
    if made.returncode != 0:
        return
    iso_sectors = len(read(iso)) // 2048
    listed = [(1, n, "audio", start, length, AUDIO_SECTOR) for n, (start, length) in enumerate(zip(starts, lengths), 1)]
    listed.append((2, len(tracks) + 1, "mode 2", data_start, iso_sectors, 2336))
    check_report("music", vorlix, job, image,
                 f"layout: audio/data: {len(tracks)} audio tracks in session 1, the data track in session 2",
                 listed, PREGAP + iso_sectors)
    wanted = {f"track{n:02d}.raw": samples + bytes(length * AUDIO_SECTOR - len(samples))
              for n, ((_, samples), length) in enumerate(zip(tracks, lengths), 1)}
    wanted[f"track{len(tracks) + 1:02d}.iso"] = read(iso)
    folder = check_extract("music", vorlix, job, image, wanted)
    # The extracted tracks are what vorlix takes: converted again, they give the same image.
    again = os.path.join(job.work, "again")
    os.makedirs(again)
    raw = [a for n in range(1, len(tracks) + 1) for a in ("--audio", os.path.join(folder, f"track{n:02d}.raw"))]
    made = vorlix.run(*raw, os.path.join(folder, f"track{len(tracks) + 1:02d}.iso"), os.path.join(again, "music.cdi"))
    expect("music: the extracted tracks converted again give the same image", made.returncode == 0 and
           read(os.path.join(again, "music.cdi")) == read(image), f"exit {made.returncode}: {made.err}")


def check_data_data(vorlix, job):
    iso = job.iso("dd.iso", 0)
    image = os.path.join(job.work, "dd.cdi")
    made = vorlix.run("--layout", "data-data", iso, image)
    expect("data/data: written", made.returncode == 0, made.err)
    if made.returncode != 0:
        return
    iso_bytes = read(iso)
    iso_sectors = len(iso_bytes) // 2048
    second = iso_sectors + SESSION_GAP
    check_report("data/data", vorlix, job, image,
                 "layout: data/data: a data track in session 1, the boot track in session 2",
                 [(1, 1, "mode 2", 0, iso_sectors, 2336), (2, 2, "mode 2", second, SHORTEST, 2336)],
                 2 * PREGAP + iso_sectors + SHORTEST)
    terminator = next(n for n in range(16, iso_sectors) if iso_bytes[n * 2048] == 255)
    copies = iso_bytes[:(terminator + 1) * 2048]
    check_extract("data/data", vorlix, job, image,
                  {"track01.iso": iso_bytes, "track02.iso": copies + bytes(SHORTEST * 2048 - len(copies))})


def check_default(vorlix, job):
    iso = job.iso("default.iso", 11702)
    image = os.path.join(job.work, "default.cdi")
    made = vorlix.run(iso, image)
    expect("default: written", made.returncode == 0, made.err)
    if made.returncode != 0:
        return
    iso_sectors = len(read(iso)) // 2048
    check_report("default", vorlix, job, image,
                 "layout: audio/data: 1 audio track in session 1, the data track in session 2",
                 [(1, 1, "audio", 0, 302, AUDIO_SECTOR), (2, 2, "mode 2", 11702, iso_sectors, 2336)],
                 PREGAP + iso_sectors)


def check_misplaced(vorlix, job):
    """ISOs laid out for another session than the one behind three audio tracks: for the default
    11702, and for the first two tracks only (--msinfo given one --audio fewer): vorlix and the
    checker name the same session."""
    tracks = music_files(job.work)[:3]
    lengths = [track_sectors(samples) for _, samples in tracks]
    audio = [a for path, _ in tracks for a in ("--audio", path)]
    _, behind_three = music_layout(lengths)
    _, behind_two = music_layout(lengths[:2])
    for laid_out_for in (11702, behind_two):
        name = f"an ISO laid out for {laid_out_for} behind three audio tracks"
        iso = job.iso(f"at{laid_out_for}.iso", laid_out_for)
        refused = vorlix.run(*audio, iso, os.path.join(job.work, "refused.cdi"))
        expect(f"{name}: vorlix refuses it, naming -C 0,{behind_three}", refused.returncode == 1 and
               f"is laid out for a session at sector {laid_out_for}, but after the audio tracks the data track starts "
               f"at sector {behind_three}; build it with mkisofs -C 0,{behind_three}" in refused.err,
               f"exit {refused.returncode}: {refused.err}")
        expect(f"{name}: no image left", not os.path.exists(os.path.join(job.work, "refused.cdi")))
        iso_bytes = read(iso)
        audio_tracks, lba = [], 0
        for number, ((_, samples), length) in enumerate(zip(tracks, lengths)):
            lba += PREGAP if number else 0
            audio_tracks.append(writer.Track(0, AUDIO_SECTOR, lba, length, samples))
            lba += length
        data = writer.Track(2, 2336, behind_three, writer.iso_sectors(iso_bytes), iso_bytes)
        image = writer.write_cdi(os.path.join(job.work, f"misplaced{laid_out_for}.cdi"), [audio_tracks, [data]])
        result = vorlix.run("--check", image)
        lines = result.out.splitlines()
        verdict = (r"will not boot: the root folder \(LBA \d+\) lies outside the data tracks, in the gap between "
                   rf"sessions 1 and 2; the ISO in track 4 was laid out for a session at LBA {laid_out_for}, but the "
                   rf"track starts at LBA {behind_three}")
        expect(f"{name}: --check says it will not boot and why, exit code 1",
               result.returncode == 1 and lines and re.fullmatch(verdict, lines[-1]),
               f"exit {result.returncode}: {result.out}{result.err}")


def main():
    parser = argparse.ArgumentParser()
    add_tool_arguments(parser)
    args = parser.parse_args()
    if not elf_programs.compiler_available():
        raise SystemExit(f"{elf_programs.CC} is missing (scripts/setup installs it): the boot file cannot be built")
    vorlix = Tool(args.vorlix, args.emulator)
    with tempfile.TemporaryDirectory(prefix="tarnwick-written-images-") as work:
        job = Job(args, work)
        check_music(vorlix, job)
        check_data_data(vorlix, job)
        check_default(vorlix, job)
        check_misplaced(vorlix, job)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
