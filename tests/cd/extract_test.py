#!/usr/bin/python3
"""vorlix --extract FOLDER IMAGE: every track of an image, ours or our test writer's, as a file a
burner takes; each file equals what the test reader reads of the track, the data tracks are ISO
images isoinfo reads, and the printed recipe burns the sessions in order with the right
options. Then the refusals: files already there (never replaced), a folder that is a file,
tracks no such file can hold; none leaves a track file behind. Other writers' run-out sectors
after the ISO volume, images of more tracks than a disc holds, and runs ended by a signal."""
import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdi_fixture_writer as writer  # noqa: E402
import cdi_reader  # noqa: E402
from checks import expect, exit_code  # noqa: E402
from layout_check_test import Isos, many_tracks  # noqa: E402
from tool_runner import Tool, add_tool_arguments, read, write  # noqa: E402


def isoinfo_files(iso, start):
    """The file names isoinfo lists in an ISO laid out for a session at `start`."""
    result = subprocess.run(["isoinfo", "-N", str(start), "-i", iso, "-f"], capture_output=True, text=True)
    return set(result.stdout.split()) if result.returncode == 0 else {f"isoinfo failed: {result.stderr}"}


def recipe_commands(out):
    return [line for line in out.splitlines() if not line.startswith("#")]


def check_round_trips(vorlix, isos, work):
    three = [302, 450, 1000]
    iso_path = os.path.join(work, "ours.iso")
    write(iso_path, isos.at(11702))
    ours = os.path.join(work, "ours.cdi")
    made = vorlix.run(iso_path, ours)
    expect("vorlix's own image written", made.returncode == 0, made.err)
    images = {
        # name: (image, the commands of the recipe with F for the folder)
        "vorlix's audio/data": (ours, [
            "wodim dev=/dev/sr0 -tao -multi -audio -swab F/track01.raw",
            "wodim dev=/dev/sr0 -msinfo",
            "wodim dev=/dev/sr0 -tao -xa F/track02.iso"]),
        "audio/data with 3 audio tracks, 2448-byte audio, raw mode 2": (
            writer.write_cdi(os.path.join(work, "three.cdi"),
                             writer.audio_data(isos.at(writer.msinfo_start(three)), three, data_size=2352,
                                               audio_size=2448), writer.OTHER), [
                "wodim dev=/dev/sr0 -tao -multi -audio -swab F/track01.raw F/track02.raw F/track03.raw",
                "wodim dev=/dev/sr0 -msinfo",
                "wodim dev=/dev/sr0 -tao -xa F/track04.iso"]),
        "data/data": (writer.write_cdi(os.path.join(work, "dd.cdi"), writer.data_data(isos.at(0))), [
            "wodim dev=/dev/sr0 -tao -multi -xa F/track01.iso",
            "wodim dev=/dev/sr0 -msinfo",
            "wodim dev=/dev/sr0 -tao -xa F/track02.iso"]),
        "data/data, raw mode 1, another writer": (
            writer.write_cdi(os.path.join(work, "dd1.cdi"), writer.data_data(isos.at(0), data_size=2352, mode=1),
                             writer.OTHER), [
                "wodim dev=/dev/sr0 -tao -multi -data F/track01.iso",
                "wodim dev=/dev/sr0 -msinfo",
                "wodim dev=/dev/sr0 -tao -data F/track02.iso"]),
        "audio and data in one session": (
            writer.write_cdi(os.path.join(work, "mixed.cdi"), [[
                writer.Track(0, 2352, 0, 300, writer.audio_pattern(4, 300)),
                writer.Track(2, 2336, 450, writer.iso_sectors(isos.at(450)), isos.at(450))]]), [
                "wodim dev=/dev/sr0 -tao -audio -swab F/track01.raw -xa F/track02.iso"]),
    }
    for name, (image, commands) in images.items():
        folder = os.path.join(work, "extracted " + re.sub(r"\W+", "-", name))  # a new folder, with a space
        result = vorlix.run("--extract", folder, image)
        shown = vorlix.shown(folder)
        separator = "\\" if vorlix.is_windows else "/"
        quoted = [c.replace("F" + "/", "'" + shown + separator).replace(".raw", ".raw'").replace(".iso", ".iso'")
                  for c in commands]
        expect(f"{name}: exit code 0, the recipe", result.returncode == 0 and recipe_commands(result.out) == quoted,
               f"exit {result.returncode}: {result.out}{result.err}")
        reader = cdi_reader.CdiImage(image)
        names = []
        for track_number, track in enumerate(reader.tracks, 1):
            file = f"track{track_number:02d}." + ("raw" if track.mode == 0 else "iso")
            names.append(file)
            path = os.path.join(folder, file)
            content = read(path) if os.path.exists(path) else None
            expect(f"{name}: {file} holds what the test reader reads of track {track_number}",
                   content == reader.track_content(track),
                   f"{len(content) if content is not None else 'no file'} bytes")
            expect(f"{name}: the recipe's line for {file}", re.search(
                rf"^# {file}: " + ("audio, " if track.mode == 0 else "data ") + r".*" + f"{track.length} sectors",
                result.out, re.M), result.out)
        expect(f"{name}: nothing else in the folder", sorted(os.listdir(folder)) == names, os.listdir(folder))
        boot = next(t for t in reader.sessions[-1] if t.mode != 0)
        root_start = 0 if "data/data" in name else boot.start_lba
        root_track = f"track{reader.tracks.index(reader.track_for_lba(root_start)) + 1:02d}.iso"
        expect(f"{name}: isoinfo reads {root_track}", "/1ST_READ.BIN;1" in
               isoinfo_files(os.path.join(folder, root_track), root_start), root_track)
        if "data/data" not in name:
            expect(f"{name}: the msinfo the recipe asks for", f"# it must print 0,{boot.start_lba}, where the image "
                   f"puts track{len(reader.tracks):02d}.iso" in result.out or len(reader.sessions) == 1, result.out)
        else:
            expect(f"{name}: any msinfo will do", "any value will do: track02.iso points into session 1" in
                   result.out, result.out)
    folder = os.path.join(work, "extracted vorlix-s-audio-data")
    expect("vorlix's audio/data: track02.iso is the ISO it was made of, byte for byte",
           read(os.path.join(folder, "track02.iso")) == read(iso_path))
    summary = vorlix.run("--extract", os.path.join(work, "again"), ours)
    expect("the summary on stderr names the files and the folder", summary.returncode == 0 and re.fullmatch(
        rf"vorlix: wrote 2 track files into {re.escape(vorlix.shown(os.path.join(work, 'again')))} \(\d+\.\d MB\)\n",
        summary.err), summary.err)
    quiet = vorlix.run("-q", "--extract", os.path.join(work, "quiet"), ours)
    expect("-q: the recipe alone", quiet.returncode == 0 and quiet.err == "" and quiet.out == summary.out.replace(
        vorlix.shown(os.path.join(work, "again")), vorlix.shown(os.path.join(work, "quiet"))), quiet.err)


def check_refusals(vorlix, isos, work):
    good = writer.write_cdi(os.path.join(work, "good.cdi"), writer.audio_data(isos.at(11702), [302]))
    audio_2048 = writer.write_cdi(os.path.join(work, "audio2048.cdi"), [
        [writer.Track(0, 2048, 0, 300, b"")], [writer.Track(2, 2336, 11702, 20, isos.at(11702))]])
    form2 = os.path.join(work, "form2.cdi")
    data = bytearray(read(good))
    reader = cdi_reader.CdiImage(good)
    track = reader.tracks[1]
    sector = track.data_offset + (track.pregap + 5) * track.sector_size
    data[sector + 2] |= 0x20  # the submode of both subheader copies: form 2
    data[sector + 6] |= 0x20
    write(form2, data)
    mine = b"a user's own file\n"
    write(os.path.join(work, "notes.txt"), b"notes, not an image\n" * 10)

    def folder_with(name, *files):
        folder = os.path.join(work, name)
        os.makedirs(folder)
        for file in files:
            write(os.path.join(folder, file), mine)
        return folder

    cases = [
        # name, folder (made by the case), image, message, the files in the folder afterwards (None: no folder)
        ("a track file already there", lambda: folder_with("has-iso", "track02.iso", "notes.txt"), good,
         r"{folder}[/\\]track02.iso: already exists; --extract writes only new files \(choose a new or empty folder\)",
         ["notes.txt", "track02.iso"]),
        ("the image itself in the folder as a track file",
         lambda: (folder_with("has-image"), shutil.copy(good, os.path.join(work, "has-image", "track01.raw")))[0],
         os.path.join(work, "has-image", "track01.raw"), r"{folder}[/\\]track01.raw: already exists; .*",
         ["track01.raw"]),
        ("a dangling link named like a track file", lambda: (folder_with("has-link"), os.symlink(
            "nowhere", os.path.join(work, "has-link", "track01.raw")))[0], good, r"{folder}[/\\]track01.raw: already "
         r"exists; .*", ["track01.raw"]),
        ("a file as the folder", lambda: (write(os.path.join(work, "plain-file"), mine),
                                          os.path.join(work, "plain-file"))[1], good, r"{folder}: is not a folder",
         "file"),
        ("a folder whose parent is missing", lambda: os.path.join(work, "missing", "out"), good,
         r"{folder}: cannot be made: .*", None),
        ("audio in 2048-byte sectors", lambda: os.path.join(work, "new-2048"), audio_2048,
         r"{image}: track 1 is audio stored in 2048-byte sectors, which hold no CD audio", None),
        ("a mode 2 form 2 sector", lambda: os.path.join(work, "new-form2"), form2,
         rf"{{image}}: the sector at LBA {track.start_lba + 5} of track 2 is mode 2 form 2 inside the ISO volume, "
         r"whose data a 2048-byte track file cannot hold", None),
        ("a mode 2 form 2 sector, into a folder of the user's", lambda: folder_with("users-form2", "notes.txt"), form2,
         r"{image}: the sector at LBA \d+ of track 2 is mode 2 form 2 inside the ISO volume, .*", ["notes.txt"]),
        ("an ISO image", lambda: os.path.join(work, "new-iso"), os.path.join(work, "ours.iso"),
         r"{image}: is an ISO 9660 image, not a CDI image; make a CDI image of it with vorlix {image} {cdi}", None),
        ("not a CDI image", lambda: os.path.join(work, "new-text"), os.path.join(work, "notes.txt"),
         r"{image}: is not a CDI image, or is cut short: .*", None),
    ]
    for name, make, image, message, after in cases:
        if name.startswith("a dangling link") and vorlix.is_windows:
            continue  # Wine shows a dangling link as no file at all
        folder = make()
        result = vorlix.run("--extract", folder, image)
        wanted = "vorlix: " + message.format(folder=re.escape(vorlix.shown(folder)),
                                             image=re.escape(vorlix.shown(image)),
                                             cdi=re.escape(vorlix.shown(os.path.splitext(image)[0] + ".cdi"))) + "\n"
        expect(f"refused ({name}): exit code 1 and the reason", result.returncode == 1 and result.out == "" and
               re.fullmatch(wanted, result.err), f"exit {result.returncode}: {result.out!r} {result.err!r}")
        if after is None:
            expect(f"refused ({name}): no folder left", not os.path.lexists(folder))
        elif after == "file":
            expect(f"refused ({name}): the file as it was", read(folder) == mine)
        else:
            left = sorted(os.listdir(folder))
            expect(f"refused ({name}): the folder as it was", left == after and all(
                os.path.islink(os.path.join(folder, f)) or read(os.path.join(folder, f)) in (mine, read(good))
                for f in left), left)

    for argv, reason in ((["--extract"], "option --extract needs a value"),
                         (["--extract", os.path.join(work, "u"), good, good], "usage"),
                         (["--extract", os.path.join(work, "u")], "usage"),
                         (["--extract", "", good], "--extract needs a folder name"),
                         (["--check", "--extract", os.path.join(work, "u"), good], "--extract takes no --check"),
                         (["--capacity", "80", "--extract", os.path.join(work, "u"), good],
                          "--extract takes no --capacity")):
        result = vorlix.run(*argv)
        expect(f"usage {' '.join(argv[:2])}...: exit code 2", result.returncode == 2 and reason in result.err and
               not os.path.exists(os.path.join(work, "u")), f"{result.returncode} {result.err!r}")


SECTOR = 2048


def with_volume_size(iso, size):
    """The ISO with another volume space size in its primary volume descriptor (both byte orders)."""
    data = bytearray(iso)
    struct.pack_into("<I", data, 16 * SECTOR + 80, size)
    struct.pack_into(">I", data, 16 * SECTOR + 84, size)
    return bytes(data)


def check_run_out(vorlix, isos, work):
    """Other writers end the data track with mode 2 form 2 run-out sectors after the ISO volume,
    zeros that hold no file: the track file leaves them out and says how many, and --check calls
    the image bootable. A form 2 sector inside the volume is refused."""
    start = 11702
    iso = isos.at(start)
    n = writer.iso_sectors(iso)
    rows = [
        # name, the track's ISO, its length from index 1 on, its form 2 sectors (0: the first after the
        # pregap), stored sector size, the writer's style, how many are left out (None: refused)
        ("no run-out", iso, n, (), 2336, writer.OURS, 0),
        ("one run-out sector", iso, n + 1, (n,), 2336, writer.OTHER, 1),
        ("two run-out sectors, raw mode 2", iso, n + 2, (n, n + 1), 2352, writer.OTHER, 2),
        ("two run-out sectors, the volume size counted from LBA 0", with_volume_size(iso, start + n), n + 2,
         (n, n + 1), 2336, writer.OTHER, 2),
        ("a form 2 sector inside the volume", iso, n + 2, (n - 1, n, n + 1), 2336, writer.OTHER, None),
    ]
    for name, content, length, form2, size, style, left_out in rows:
        sessions = [[writer.Track(0, 2352, 0, 302, writer.audio_pattern(2, 302))],
                    [writer.Track(2, size, start, length, content, form2=form2)]]
        image = writer.write_cdi(os.path.join(work, "run-out.cdi"), sessions, style)
        folder = os.path.join(work, "run-out " + re.sub(r"\W+", "-", name))
        result = vorlix.run("--extract", folder, image)
        track_file = os.path.join(folder, "track02.iso")
        if left_out is None:
            wanted = (f"vorlix: {vorlix.shown(image)}: the sector at LBA {start + n - 1} of track 2 is mode 2 form 2 "
                      "inside the ISO volume, whose data a 2048-byte track file cannot hold\n")
            expect(f"run-out ({name}): refused, naming the sector, no folder left",
                   result.returncode == 1 and result.err == wanted and not os.path.lexists(folder),
                   f"exit {result.returncode}: {result.err!r}")
            continue
        note = (f"vorlix: {vorlix.shown(track_file)}: left out {left_out} mode 2 form 2 "
                f"{'sector' if left_out == 1 else 'sectors'} after the end of the ISO volume (from LBA {start + n}): "
                "they hold no file")
        notes = [line for line in result.err.splitlines() if "left out" in line]
        expect(f"run-out ({name}): exit code 0, the ISO whole in track02.iso",
               result.returncode == 0 and os.path.exists(track_file) and read(track_file) == content,
               f"exit {result.returncode}: {result.err}")
        expect(f"run-out ({name}): {left_out} left out, said once", notes == ([note] if left_out else []), notes)
        expect(f"run-out ({name}): the recipe's line for track02.iso",
               f"# track02.iso: data (mode 2 form 1), {n} sectors at LBA {start}\n" in result.out, result.out)
        check = vorlix.run("--check", "-q", image)
        expect(f"run-out ({name}): --check calls it bootable", check.returncode == 0 and check.out == "bootable\n",
               f"exit {check.returncode}: {check.out}{check.err}")


def check_track_count(vorlix, isos, work):
    """A disc holds 99 tracks: an image with more is extracted without a burn recipe, saying why."""
    for count, recipe in ((98, True), (99, False)):
        image = writer.write_cdi(os.path.join(work, f"tracks-{count + 1}.cdi"), many_tracks(isos, count, 1))
        folder = os.path.join(work, f"tracks-{count + 1}")
        result = vorlix.run("--extract", folder, image)
        written = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        expect(f"{count + 1} tracks: exit code 0 and every track file", result.returncode == 0 and
               written == sorted([f"track{n:02d}.raw" for n in range(1, count + 1)] + [f"track{count + 1:02d}.iso"]),
               f"exit {result.returncode}: {result.err} {written[-3:]}")
        if recipe:
            expect(f"{count + 1} tracks: the recipe", "wodim dev=/dev/sr0 -tao -multi -audio -swab" in result.out and
                   "warning" not in result.err, f"{result.out}{result.err}")
        else:
            expect(f"{count + 1} tracks: no recipe, and why", result.out == "" and
                   f"vorlix: warning: no burn recipe: the image has {count + 1} tracks, more than the 99 a disc holds; "
                   "no burner writes these tracks to one disc\n" in result.err, f"{result.out!r} {result.err!r}")


def check_interrupts(vorlix, work):
    """Ctrl+C (SIGINT), SIGTERM or a closed terminal (SIGHUP) during --extract: everything the run
    made goes, the track files it finished and the partial one, and the folder when it made it; a
    folder of the user's keeps what it held. The run is signalled once track01.raw is finished, while
    the long track 2 is written (silence: holes in the image, written out whole)."""
    if vorlix.is_windows:
        return  # signals are POSIX; the console's events are Wine's to deliver
    sessions = [[writer.Track(0, 2352, 0, 300, b""), writer.Track(0, 2352, 450, 300000, b"")],
                [writer.Track(2, 2336, 300450 + writer.SESSION_GAP, 20)]]
    image = writer.write_cdi(os.path.join(work, "long.cdi"), sessions)

    def default_signals():  # as a terminal would start it, whatever this test inherited
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL)

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        for users in (False, True):
            name = f"{signal.Signals(number).name}, {'a folder of the user' if users else 'a new folder'}"
            folder = os.path.join(work, f"interrupted-{number}-{int(users)}")
            if users:
                os.makedirs(folder)
                write(os.path.join(folder, "notes.txt"), b"mine\n")
            process = subprocess.Popen([vorlix.command, "--extract", folder, image], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, preexec_fn=default_signals)
            deadline = time.monotonic() + 120
            first = os.path.join(folder, "track01.raw")
            while not os.path.exists(first) and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.001)
            midway = os.path.exists(first) and process.poll() is None
            process.send_signal(number)
            _, err = process.communicate(timeout=300)
            left = sorted(os.listdir(folder)) if os.path.isdir(folder) else None
            expect(f"interrupted ({name}): signalled mid-way, with track01.raw finished", midway,
                   f"exit {process.returncode}: {err!r}")
            expect(f"interrupted ({name}): ended by the signal", process.returncode == -number,
                   f"exit {process.returncode}: {err!r}")
            expect(f"interrupted ({name}): " + ("only the user's file left" if users else "no folder left"),
                   left == (["notes.txt"] if users else None), left)
            if users:
                expect(f"interrupted ({name}): the user's file as it was",
                       read(os.path.join(folder, "notes.txt")) == b"mine\n")


def main():
    parser = argparse.ArgumentParser()
    add_tool_arguments(parser)
    args = parser.parse_args()
    vorlix = Tool(args.vorlix, args.emulator)
    with tempfile.TemporaryDirectory(prefix="tarnwick-cd-extract-") as work:
        isos = Isos(args, os.path.join(work, "isos"))
        check_round_trips(vorlix, isos, work)
        write(os.path.join(work, "ours.iso"), isos.at(11702))
        check_refusals(vorlix, isos, work)
        check_run_out(vorlix, isos, work)
        check_track_count(vorlix, isos, work)
        check_interrupts(vorlix, work)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
