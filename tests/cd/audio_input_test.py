#!/usr/bin/python3
"""The music vorlix takes for audio tracks, as tables: each form of WAV file and raw CD audio
already in CD form gives the track length --msinfo counts and, converted, exactly its samples
(plus silence) in the image; each other form, made by sox here, is converted to what sox makes of
it (the difference at least 80 dB below the signal, none where no bit is lost) at the length
--msinfo counts, with a note naming what it was; each refusal is one line naming the file and what
it is, exit 1, before any work (an older image stays as it was); wrong command lines exit 2."""
import argparse
import array
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdi_reader  # noqa: E402
import iso_fixture  # noqa: E402
from checks import expect, exit_code  # noqa: E402
from tool_runner import Tool, add_tool_arguments, read, stream, write  # noqa: E402

SECTOR = 2352
SECONDS = 44100 * 4  # bytes of one second of CD audio
SENTINEL = b"an older image that must survive\n"
# The subformat GUID of the extensible WAV format after its first two bytes (the format code).
GUID_TAIL = bytes([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])


def chunk(kind, data, declared=None):
    size = len(data) if declared is None else declared
    return kind + struct.pack("<I", size) + data + (b"\0" if len(data) % 2 else b"")


def riff(*chunks, form=b"WAVE"):
    body = form + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def fmt(tag=1, channels=2, rate=44100, bits=16, extra=b""):
    block = channels * bits // 8
    return chunk(b"fmt ", struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits) + extra)


def extensible(subformat):
    return fmt(tag=0xFFFE, extra=struct.pack("<HHI", 22, 16, 3) + struct.pack("<H", subformat) + GUID_TAIL)


def wave_module(path, data, channels=2, width=2, rate=44100):
    """A WAV file as Python's wave module writes it."""
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(data)


def sectors_of(data_bytes):
    return max(300, -(-data_bytes // SECTOR))


class Accepted:
    """`make(path)` writes the file; `data`: the samples it holds; `notes`: patterns of the notes
    before the one on padding to 4 seconds (given when the samples are shorter)."""

    def __init__(self, name, file_name, make, data, notes=()):
        self.name, self.file_name, self.make, self.data, self.notes = name, file_name, make, data, list(notes)
        if len(data) < 300 * SECTOR:
            self.notes.append(r"\d+\.\d seconds? long; padded with silence to 4 seconds, the shortest track a disc holds")


def streamed_note(size):
    return (rf"its data chunk's size is {size} \(as a program writing it as a stream leaves it\); its samples are "
            r"read to the end of the file")


def accepted_cases():
    ten = stream("ten", 10 * SECONDS)
    odd = stream("odd", 5 * SECONDS + 4 * 7)  # not whole sectors
    exact = stream("exact", 301 * SECTOR)
    short = stream("short", int(2.5 * SECONDS))
    raw = stream("raw", 6 * SECONDS + 4)

    def bytes_of(data):
        return lambda path: write(path, data)

    return [
        Accepted("wave module, 10 s", "ten.wav", lambda p: wave_module(p, ten), ten),
        Accepted("not whole sectors: padded with silence", "odd.wav", lambda p: wave_module(p, odd), odd),
        Accepted("exactly 301 sectors: no padding", "exact.wav", lambda p: wave_module(p, exact), exact),
        Accepted("2.5 s: padded to 4 s with a note", "short.wav", lambda p: wave_module(p, short), short),
        Accepted("no samples at all: 4 s of silence", "empty.wav", bytes_of(riff(fmt(), chunk(b"data", b""))), b""),
        Accepted("a LIST chunk before data", "list.wav",
                 bytes_of(riff(fmt(), chunk(b"LIST", b"INFOINAM\x06\x00\x00\x00Title\x00"), chunk(b"data", ten))), ten),
        Accepted("an odd-sized chunk (and its pad byte) before data", "oddchunk.wav",
                 bytes_of(riff(chunk(b"JUNK", b"abc"), fmt(), chunk(b"note", b"x" * 5), chunk(b"data", odd))), odd),
        Accepted("an odd-sized data chunk, then more chunks", "odddata.wav",
                 bytes_of(riff(fmt(), chunk(b"data", odd[:-1]), chunk(b"LIST", b"INFO"), chunk(b"data", short))),
                 odd[:-1]),
        Accepted("a longer fmt chunk", "longfmt.wav", bytes_of(riff(fmt(extra=b"\x00\x00"), chunk(b"data", short))),
                 short),
        Accepted("extensible format, PCM subformat", "extensible.wav",
                 bytes_of(riff(extensible(1), chunk(b"data", ten))), ten),
        Accepted("raw samples named .raw", "track.raw", bytes_of(raw), raw),
        Accepted("raw samples named .PCM", "TRACK.PCM", bytes_of(short), short),
        Accepted("a WAV file named .raw is read as WAV", "wave.raw", lambda p: wave_module(p, raw), raw),
        Accepted("data size 0 (streamed): read to the end, with a note", "streamed0.wav",
                 bytes_of(riff(fmt(), chunk(b"data", ten, declared=0))), ten, [streamed_note("0")]),
        Accepted("data size 0xFFFFFFFF (streamed): read to the end, with a note", "streamedff.wav",
                 bytes_of(riff(fmt(), chunk(b"data", odd, declared=0xFFFFFFFF))), odd, [streamed_note("0xFFFFFFFF")]),
    ]


def not_taken(what, command):
    return (rf"is {what}, which is not taken \(WAV in PCM or float, AIFF, FLAC and Ogg Vorbis are\); convert it "
            rf"first, e\.g\. {re.escape(command)}")


NOT_AUDIO = (r"is not an audio file of a form that is taken \(WAV, AIFF, FLAC, Ogg Vorbis, or raw CD audio in a "
             r"file named \.raw or \.pcm\)")


def refusal_cases():
    """(name, file name, bytes or sox options to make it, message after "vorlix: FILE: ")."""
    audio = stream("audio", SECONDS)
    mpeg_frame = b"\xFF\xFB\x90\x64" + bytes(413)
    return [
        ("6 channels", "music.wav", riff(fmt(channels=6), chunk(b"data", audio)),
         r"has 6 channels; CD audio is stereo \(mono is taken too, on both channels\)"),
        ("3 channels (sox)", "three.wav", ["-c", "3", "-b", "16"],
         r"has 3 channels; CD audio is stereo \(mono is taken too, on both channels\)"),
        ("6 channels, FLAC (sox)", "six.flac", ["-c", "6", "-b", "16"], r"has 6 channels; CD audio is stereo"),
        ("no channels", "music.wav", riff(fmt(channels=0), chunk(b"data", audio)),
         r"says it has no channels: its header is damaged"),
        ("mu-law", "music.wav", riff(fmt(tag=7, bits=8), chunk(b"data", audio)),
         not_taken("WAV audio of mu-law samples", "ffmpeg -i music.wav music-pcm.wav")),
        ("mu-law (sox)", "ulaw.wav", ["-c", "2", "-e", "u-law", "-b", "8"],
         not_taken("WAV audio of mu-law samples", "ffmpeg -i ulaw.wav ulaw-pcm.wav")),
        ("IMA ADPCM (sox)", "adpcm.wav", ["-c", "2", "-e", "ima-adpcm", "-b", "4"],
         not_taken("WAV audio of IMA ADPCM samples", "ffmpeg -i adpcm.wav adpcm-pcm.wav")),
        ("extensible, mu-law subformat", "music.wav", riff(extensible(7), chunk(b"data", audio)),
         not_taken("WAV audio in the extensible format with a compressed subformat", "ffmpeg -i music.wav music-pcm.wav")),
        ("Sun AU (sox)", "music.au", ["-c", "2", "-b", "16"],
         not_taken(r"AU \(Sun/NeXT\) audio", "ffmpeg -i music.au music.wav")),
        ("an MP3 file (ID3 tag)", "music.mp3", b"ID3\x04\x00" + bytes(100) + mpeg_frame,
         not_taken("MP3 audio", "ffmpeg -i music.mp3 music.wav")),
        ("an MP3 file (no tag), named with a space", "my song.mp3", mpeg_frame * 4,
         not_taken("MP3 audio", 'ffmpeg -i "my song.mp3" "my song.wav"')),
        ("an MP4 file", "music.m4a", struct.pack(">I", 24) + b"ftypM4A " + bytes(12),
         not_taken(r"MP4 audio \(AAC or ALAC\)", "ffmpeg -i music.m4a music.wav")),
        ("text named .wav", "music.wav", b"not audio at all\n", NOT_AUDIO),
        ("text named .flac", "music.flac", b"not audio at all\n", NOT_AUDIO),
        ("damaged FLAC", "music.flac", b"fLaC" + bytes(60), r"cannot be decoded: "),
        ("RIFF but not WAVE", "music.wav", riff(chunk(b"data", audio), form=b"AVI "), NOT_AUDIO),
        ("empty file named .wav", "music.wav", b"", NOT_AUDIO),
        ("no data chunk", "music.wav", riff(fmt(), chunk(b"LIST", b"INFO")), r"holds no data chunk \(no audio\)"),
        ("no chunks", "music.wav", riff(), r"is not a WAV file of audio: it has no fmt and no data chunk"),
        ("data before fmt", "music.wav", riff(chunk(b"data", audio), fmt()),
         r"is not a WAV file of audio: its data chunk comes before any fmt chunk"),
        ("data chunk cut short", "music.wav", riff(fmt(), chunk(b"data", audio, declared=len(audio) + 1000)),
         rf"its data chunk says {len(audio) + 1000} bytes but the file ends after {len(audio)}: it is cut short"),
        ("fmt chunk too short", "music.wav", riff(chunk(b"fmt ", b"\x01\x00\x02\x00"), chunk(b"data", audio)),
         r"has a damaged fmt chunk \(4 bytes, at least 16 expected\)"),
    ]


def sox_make(path, options, seconds=1.0):
    """A file of `seconds` of tones in sox's form for `options` (two tones on two channels)."""
    channels = int(options[options.index("-c") + 1]) if "-c" in options else 2
    tones = [["sine", f"{440 * (n + 1)}"] for n in range(channels)]
    subprocess.run(["sox", "-n", *options, path, "synth", str(seconds)] + [w for t in tones for w in t] +
                   ["vol", "0.5"], check=True)


def msinfo_value(audio_sectors):
    """What --msinfo must print, by the disc's sector arithmetic."""
    return f"0,{cdi_reader.audio_data_positions(audio_sectors)[1]}\n"


def convert_with_track(vorlix, folder, path, sectors):
    """vorlix with `path` as the one audio track (`sectors` long, as --msinfo counts it) and an ISO
    laid out after it, both in `folder`: (the run, the ISO's path, the image's path)."""
    start = cdi_reader.audio_data_positions([sectors])[1]
    iso = os.path.join(folder, "a.iso")
    ip_bin = b"SEGA SEGAKATANA ".ljust(0x60, b" ") + b"1ST_READ.BIN".ljust(16, b" ")
    write(iso, iso_fixture.build({"1ST_READ.BIN": stream("boot", 3000)}, session=start, ip_bin=ip_bin))
    image_path = os.path.join(folder, "out.cdi")
    return vorlix.run("--audio", path, iso, image_path), iso, image_path


def check_accepted(vorlix, work):
    for index, case in enumerate(accepted_cases()):
        folder = os.path.join(work, f"accepted{index:02d}")
        os.makedirs(folder)
        path = os.path.join(folder, case.file_name)
        case.make(path)
        sectors = sectors_of(len(case.data))
        result = vorlix.run("--msinfo", "--audio", path)
        notes = "".join(rf"vorlix: {re.escape(vorlix.shown(path))}: {note}\n" for note in case.notes)
        expect(f"{case.name}: --msinfo counts {sectors} sectors",
               result.returncode == 0 and result.out == msinfo_value([sectors]),
               f"exit {result.returncode}, {result.out!r}, {result.err!r}")
        expect(f"{case.name}: {len(case.notes)} note(s), nothing else", re.fullmatch(notes, result.err), repr(result.err))

        result, iso, image_path = convert_with_track(vorlix, folder, path, sectors)
        if result.returncode != 0:
            expect(f"{case.name}: converts", False, f"exit {result.returncode}: {result.err}")
            continue
        image = cdi_reader.CdiImage(image_path)
        problems = cdi_reader.audio_data_problems(image, len(read(iso)) // 2048, "out.cdi", "FIXTURE",
                                                  audio_sectors=[sectors])
        track = image.tracks[0] if not problems else None
        expect(f"{case.name}: the image holds the samples, then silence",
               not problems and cdi_reader.audio_samples(image, track) == case.data + bytes(sectors * SECTOR - len(case.data))
               and cdi_reader.stored_pregap(image, track) == bytes(150 * SECTOR), problems)


class Converted:
    """A file sox makes with `options`; `described`: the note's words; `exact`: no bit is lost,
    so the track must equal sox's conversion sample for sample."""

    def __init__(self, name, file_name, options, described, exact=False, rate=44100, streamed=None):
        self.name, self.file_name, self.options, self.described = name, file_name, options, described
        self.exact, self.rate, self.streamed = exact, rate, streamed


def converted_cases():
    return [
        Converted("WAV 8-bit", "u8.wav", ["-r", "44100", "-c", "2", "-e", "unsigned-integer", "-b", "8"],
                  "WAV, 44100 Hz, 8-bit, stereo", exact=True),
        Converted("WAV 24-bit (extensible)", "s24.wav", ["-r", "44100", "-c", "2", "-b", "24"],
                  "WAV, 44100 Hz, 24-bit, stereo"),
        Converted("WAV 32-bit", "s32.wav", ["-r", "44100", "-c", "2", "-b", "32"], "WAV, 44100 Hz, 32-bit, stereo"),
        Converted("WAV 32-bit float", "f32.wav", ["-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32"],
                  "WAV, 44100 Hz, 32-bit float, stereo"),
        Converted("WAV 64-bit float, 32000 Hz", "f64.wav",
                  ["-r", "32000", "-c", "2", "-e", "floating-point", "-b", "64"], "WAV, 32000 Hz, 64-bit float, stereo",
                  rate=32000),
        Converted("WAV mono", "mono.wav", ["-r", "44100", "-c", "1", "-b", "16"], "WAV, 44100 Hz, 16-bit, mono",
                  exact=True),
        Converted("WAV 48000 Hz", "r48.wav", ["-r", "48000", "-c", "2", "-b", "16"], "WAV, 48000 Hz, 16-bit, stereo",
                  rate=48000),
        Converted("WAV 22050 Hz, mono", "r22.wav", ["-r", "22050", "-c", "1", "-b", "16"],
                  "WAV, 22050 Hz, 16-bit, mono", rate=22050),
        Converted("WAV 24-bit 96000 Hz, plain format (not extensible)", "r96.wav",
                  ["-t", "wavpcm", "-r", "96000", "-c", "2", "-b", "24"], "WAV, 96000 Hz, 24-bit, stereo", rate=96000),
        Converted("AIFF 16-bit", "cd.aiff", ["-r", "44100", "-c", "2", "-b", "16"], "AIFF, 44100 Hz, 16-bit, stereo",
                  exact=True),
        Converted("AIFF 24-bit 48000 Hz", "r48.aiff", ["-r", "48000", "-c", "2", "-b", "24"],
                  "AIFF, 48000 Hz, 24-bit, stereo", rate=48000),
        Converted("FLAC 16-bit", "cd.flac", ["-r", "44100", "-c", "2", "-b", "16"], "FLAC, 44100 Hz, 16-bit, stereo",
                  exact=True),
        Converted("FLAC 24-bit 48000 Hz", "music.flac", ["-r", "48000", "-c", "2", "-b", "24"],
                  "FLAC, 48000 Hz, 24-bit, stereo", rate=48000),
        Converted("Ogg Vorbis", "music.ogg", ["-r", "44100", "-c", "2"], "Ogg Vorbis, 44100 Hz, stereo"),
        Converted("Ogg Vorbis 48000 Hz mono", "mono48.ogg", ["-r", "48000", "-c", "1"], "Ogg Vorbis, 48000 Hz, mono",
                  rate=48000),
        Converted("WAV 24-bit 48000 Hz, data size 0 (streamed)", "stream0.wav", ["-r", "48000", "-c", "2", "-b", "24"],
                  "WAV, 48000 Hz, 24-bit, stereo", rate=48000, streamed=0),
        Converted("WAV 32-bit float, data size 0xFFFFFFFF (streamed)", "streamff.wav",
                  ["-r", "44100", "-c", "1", "-e", "floating-point", "-b", "32"], "WAV, 44100 Hz, 32-bit float, mono",
                  streamed=0xFFFFFFFF),
    ]


def frames_of(path):
    return int(subprocess.run(["soxi", "-s", path], check=True, capture_output=True, text=True).stdout)


def samples(data):
    values = array.array("h")
    values.frombytes(data[:len(data) // 2 * 2])
    if sys.byteorder != "little":
        values.byteswap()
    return values


def distance_db(ours, reference):
    """How far below the reference's power the difference lies, over their common length."""
    count = min(len(ours), len(reference))
    signal = sum(v * v for v in reference[:count])
    noise = sum((a - b) * (a - b) for a, b in zip(ours[:count], reference[:count]))
    return math.inf if noise == 0 else 10 * math.log10(signal / noise)


def check_converted(vorlix, work):
    """Each form sox makes, converted as sox converts it to CD audio."""
    for index, case in enumerate(converted_cases()):
        folder = os.path.join(work, f"converted{index:02d}")
        os.makedirs(folder)
        path = os.path.join(folder, case.file_name)
        sox_make(path, case.options, seconds=4.5)
        reference_path = os.path.join(folder, "reference.raw")
        subprocess.run(["sox", "-R", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-c", "2", "-r", "44100",
                        reference_path], check=True)
        reference = samples(read(reference_path))
        frames = (frames_of(path) * 44100 + case.rate // 2) // case.rate
        notes = f"vorlix: {vorlix.shown(path)}: {case.described}: converted\n"
        if case.streamed is not None:  # the data chunk's size as a streaming writer leaves it
            data = bytearray(read(path))
            at = data.find(b"data")
            data[at + 4:at + 8] = struct.pack("<I", case.streamed)
            write(path, bytes(data))
            shown = "0" if case.streamed == 0 else "0xFFFFFFFF"
            notes = (f"vorlix: {vorlix.shown(path)}: its data chunk's size is {shown} (as a program writing it as a "
                     f"stream leaves it); its samples are read to the end of the file\n") + notes
        converted_bytes = frames * 4
        sectors = sectors_of(converted_bytes)

        result = vorlix.run("--msinfo", "--audio", path)
        expect(f"{case.name}: --msinfo counts {sectors} sectors ({frames} frames converted)",
               result.returncode == 0 and result.out == msinfo_value([sectors]),
               f"exit {result.returncode}, {result.out!r}, {result.err!r}")
        expect(f"{case.name}: one note names what it was", result.err == notes, repr(result.err))

        result, iso, image_path = convert_with_track(vorlix, folder, path, sectors)
        if result.returncode != 0:
            expect(f"{case.name}: converts", False, f"exit {result.returncode}: {result.err}")
            continue
        image = cdi_reader.CdiImage(image_path)
        track = image.tracks[0]
        result = vorlix.run("--msinfo", "--audio", path)
        expect(f"{case.name}: the track written is as long as --msinfo counts",
               track.length == sectors and result.out == msinfo_value([track.length]),
               f"track of {track.length} sectors, --msinfo {result.out!r}")
        data = cdi_reader.audio_samples(image, track)
        ours = samples(data[:converted_bytes])
        expect(f"{case.name}: silence after the {frames} frames converted", not any(data[converted_bytes:]))
        if case.exact:
            expect(f"{case.name}: sample for sample what sox makes of it", ours == reference,
                   f"{len(ours)} and {len(reference)} samples, {distance_db(ours, reference):.1f} dB apart")
        else:
            distance = distance_db(ours, reference)
            expect(f"{case.name}: at least 80 dB from what sox makes of it ({distance:.1f} dB)",
                   distance >= 80 and abs(len(ours) - len(reference)) <= 4, f"{len(ours)} and {len(reference)} samples")
        again = os.path.join(folder, "again.cdi")
        vorlix.run("--audio", path, iso, again)
        again_image = cdi_reader.CdiImage(again)
        expect(f"{case.name}: the same track from a second run",
               cdi_reader.audio_samples(again_image, again_image.tracks[0]) == data)


def check_refusals(vorlix, work):
    for index, (name, file_name, data, message) in enumerate(refusal_cases()):
        folder = os.path.join(work, f"refused{index:02d}")
        os.makedirs(folder)
        path = os.path.join(folder, file_name)
        if isinstance(data, list):
            sox_make(path, data)
        else:
            write(path, data)
        good = os.path.join(folder, "good.raw")
        write(good, stream("audio", SECONDS))
        dest = os.path.join(folder, "out.cdi")
        write(dest, SENTINEL)
        expected = rf"\Avorlix: {re.escape(vorlix.shown(path))}: {message}[^\n]*\n\Z"
        for label, args in (("--msinfo", ["--msinfo", "--audio", good, "--audio", path]),
                            ("converting", ["--audio", good, "--audio", path, os.path.join(folder, "missing.iso"), dest])):
            result = vorlix.run(*args)
            expect(f"refused, {name} ({label}): exit 1, one line naming the file",
                   result.returncode == 1 and re.search(expected, result.err) and result.out == "",
                   f"exit {result.returncode}, {result.err!r}")
        expect(f"refused, {name}: the older image stays, no partial file",
               read(dest) == SENTINEL and not [n for n in os.listdir(folder) if n.startswith(".~part-")])


def check_msinfo(vorlix, work):
    """The sector arithmetic over several tracks, the silent default, data/data, the most tracks."""
    lengths = {"a.raw": 750, "b.raw": 300, "c.raw": 4501}
    paths = {}
    for name, sectors in lengths.items():
        paths[name] = os.path.join(work, name)
        write(paths[name], stream(name, sectors * SECTOR - 2))
    for label, args, expected in (
            ("no music: the silent track", [], "0,11702\n"),
            ("three tracks", ["--audio", paths["a.raw"], "--audio", paths["b.raw"], "--audio", paths["c.raw"]],
             msinfo_value([750, 300, 4501])),
            ("the order does not change the sum", ["--audio", paths["c.raw"], "--audio", paths["a.raw"],
                                                   "--audio", paths["b.raw"]], msinfo_value([750, 300, 4501])),
            ("one track of 4 s", ["--audio", paths["b.raw"]], "0,11700\n"),
            ("98 tracks, the most", ["--audio", paths["b.raw"]] * 98, msinfo_value([300] * 98)),
            ("data/data", ["--layout", "data-data"], "0,0\n"),
            ("audio/data named", ["--layout=audio-data"], "0,11702\n")):
        result = vorlix.run("--msinfo", *args)
        expect(f"--msinfo, {label}: {expected.strip()}", result.returncode == 0 and result.out == expected,
               f"exit {result.returncode}, {result.out!r}, {result.err!r}")

    # Music that leaves no room for the data track on the disc chosen.
    big = os.path.join(work, "big.raw")
    with open(big, "wb") as f:
        f.truncate(348300 * SECTOR)  # sparse: only its size is read
    result = vorlix.run("--msinfo", "--audio", paths["a.raw"], "--audio", big)
    expect("--msinfo: music that fills an 80-minute disc is refused, naming the file that does not fit",
           result.returncode == 1 and re.search(
              rf"\Avorlix: {re.escape(vorlix.shown(big))}: with the audio tracks up to this one the data track would "
              r"start at sector 360600, leaving no room for it on an 80-minute disc \(360000 sectors\); --capacity 90 or "
              r"99 allows larger discs\n\Z", result.err), f"exit {result.returncode}, {result.err!r}")
    result = vorlix.run("--msinfo", "--capacity", "90", "--audio", paths["a.raw"], "--audio", big)
    expect("--msinfo --capacity 90: the same music fits", result.returncode == 0 and result.out == "0,360600\n",
           f"exit {result.returncode}, {result.out!r}, {result.err!r}")


def check_usage(vorlix, work):
    song = os.path.join(work, "b.raw")
    usage = re.escape("vorlix: usage: vorlix [options] ISO DEST, or vorlix --msinfo [options], or vorlix --check")
    for label, args, message in (
            ("--audio with data/data", ["--layout", "data-data", "--audio", song, "a.iso", "b.cdi"],
             r"--audio: the data/data layout has no audio tracks"),
            ("--msinfo --audio with data/data", ["--msinfo", "--audio", song, "--layout", "data-data"],
             r"--audio: the data/data layout has no audio tracks"),
            ("99 audio tracks", ["--msinfo"] + ["--audio", song] * 99,
             r"--audio given 99 times: at most 98 audio tracks \(99 tracks on a disc\)"),
            ("an unknown layout", ["--layout", "data", "a.iso", "b.cdi"], r"--layout data: expected audio-data or data-data"),
            ("--audio without a file", ["a.iso", "b.cdi", "--audio"], r"--audio"),
            ("an empty --audio", ["--audio", "", "a.iso", "b.cdi"], r"--audio needs a file name"),
            ("an empty --audio=", ["--audio=", "a.iso", "b.cdi"], r"--audio needs a file name"),
            ("--msinfo with an empty --audio", ["--msinfo", "--audio", song, "--audio", ""],
             r"--audio needs a file name"),
            ("--msinfo with files", ["--msinfo", "a.iso"], r"."),
            ("--msinfo with --check", ["--msinfo", "--check", "a.cdi"], r"--msinfo does not go with --check"),
            ("--audio with --check", ["--check", "--audio", song, "a.cdi"], r"--audio does not go with --check")):
        result = vorlix.run(*args)
        expect(f"usage: {label}: exit 2", result.returncode == 2 and re.search(message, result.err)
               and re.search(usage, result.err), f"exit {result.returncode}, {result.err!r}")


def main():
    parser = argparse.ArgumentParser()
    add_tool_arguments(parser)
    args = parser.parse_args()
    vorlix = Tool(args.vorlix, args.emulator)
    with tempfile.TemporaryDirectory(prefix="tarnwick-audio-input-") as work:
        if not shutil.which("sox"):
            expect("sox is installed (scripts/setup installs it)", False)
            return exit_code()
        check_accepted(vorlix, work)
        check_converted(vorlix, work)
        check_refusals(vorlix, work)
        check_msinfo(vorlix, work)
        check_usage(vorlix, work)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
