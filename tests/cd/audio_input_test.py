#!/usr/bin/python3
"""The music vorlix takes for audio tracks, as a table: each accepted form of WAV file and raw
CD audio gives the track length --msinfo counts and, converted, exactly its samples (plus
silence) in the image; each refusal is one line naming the file and what it is, exit 1, before
any work (an older image stays as it was); wrong command lines exit 2."""
import argparse
import os
import re
import struct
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
    """`make(path)` writes the file; `data`: the samples it holds; `note`: it is padded to 4 seconds."""

    def __init__(self, name, file_name, make, data):
        self.name, self.file_name, self.make, self.data = name, file_name, make, data
        self.note = len(data) < 300 * SECTOR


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
    ]


def refusal_cases():
    """(name, file name, bytes, message after "vorlix: FILE: ")."""
    audio = stream("audio", SECONDS)
    return [
        ("48000 Hz", "music.wav", riff(fmt(rate=48000), chunk(b"data", audio)), r"48000 Hz; CD audio is 44100 Hz"),
        ("mono", "music.wav", riff(fmt(channels=1), chunk(b"data", audio)), r"mono; CD audio is stereo"),
        ("6 channels", "music.wav", riff(fmt(channels=6), chunk(b"data", audio)), r"6 channels; CD audio is stereo"),
        ("24 bits", "music.wav", riff(fmt(bits=24), chunk(b"data", audio)), r"24 bits; CD audio is 16 bits"),
        ("all of them", "music.wav", riff(fmt(channels=1, rate=22050, bits=8), chunk(b"data", audio)),
         r"22050 Hz, mono, 8 bits; CD audio is 44100 Hz, stereo, 16 bits"),
        ("float", "music.wav", riff(fmt(tag=3, bits=32), chunk(b"data", audio)),
         r"format 3 \(float\); CD audio is PCM \(format 1\)"),
        ("mu-law", "music.wav", riff(fmt(tag=7, bits=8), chunk(b"data", audio)), r"format 7 \(mu-law\); CD audio is PCM"),
        ("extensible, float subformat", "music.wav", riff(extensible(3), chunk(b"data", audio)),
         r"format 65534 \(extensible, not PCM\); CD audio is PCM \(format 1\)"),
        ("text named .wav", "music.wav", b"not audio at all\n",
         r"is not a WAV file \(it does not start with a RIFF/WAVE header\); CD audio is a WAV file or raw samples "
         r"in a file named \.raw or \.pcm"),
        ("RIFF but not WAVE", "music.wav", riff(chunk(b"data", audio), form=b"AVI "), r"is not a WAV file"),
        ("an MP3 file", "music.mp3", b"ID3\x04\x00" + bytes(100), r"is not a WAV file"),
        ("empty file named .wav", "music.wav", b"", r"is not a WAV file"),
        ("no data chunk", "music.wav", riff(fmt(), chunk(b"LIST", b"INFO")), r"holds no data chunk \(no audio\)"),
        ("no chunks", "music.wav", riff(), r"is not a WAV file of CD audio: it has no fmt and no data chunk"),
        ("data before fmt", "music.wav", riff(chunk(b"data", audio), fmt()),
         r"is not a WAV file of CD audio: its data chunk comes before any fmt chunk"),
        ("data chunk cut short", "music.wav", riff(fmt(), chunk(b"data", audio, declared=len(audio) + 1000)),
         rf"its data chunk says {len(audio) + 1000} bytes but the file ends after {len(audio)}: it is cut short"),
        ("fmt chunk too short", "music.wav", riff(chunk(b"fmt ", b"\x01\x00\x02\x00"), chunk(b"data", audio)),
         r"has a damaged fmt chunk \(4 bytes, at least 16 expected\)"),
    ]


def msinfo_value(audio_sectors):
    """What --msinfo must print, by the disc's sector arithmetic."""
    return f"0,{cdi_reader.audio_data_positions(audio_sectors)[1]}\n"


def check_accepted(vorlix, work):
    for index, case in enumerate(accepted_cases()):
        folder = os.path.join(work, f"accepted{index:02d}")
        os.makedirs(folder)
        path = os.path.join(folder, case.file_name)
        case.make(path)
        sectors = sectors_of(len(case.data))
        result = vorlix.run("--msinfo", "--audio", path)
        note = re.search(rf"^vorlix: .*{re.escape(case.file_name)}: \d+\.\d seconds? long; padded with silence to 4 "
                         r"seconds, the shortest track a disc holds$", result.err, re.MULTILINE)
        expect(f"{case.name}: --msinfo counts {sectors} sectors",
               result.returncode == 0 and result.out == msinfo_value([sectors]),
               f"exit {result.returncode}, {result.out!r}, {result.err!r}")
        expect(f"{case.name}: {'a note' if case.note else 'no message'}",
               bool(note) if case.note else result.err == "", repr(result.err))

        start = cdi_reader.audio_data_positions([sectors])[1]
        iso = os.path.join(folder, "a.iso")
        ip_bin = b"SEGA SEGAKATANA ".ljust(0x60, b" ") + b"1ST_READ.BIN".ljust(16, b" ")
        write(iso, iso_fixture.build({"1ST_READ.BIN": stream("boot", 3000)}, session=start, ip_bin=ip_bin))
        image_path = os.path.join(folder, "out.cdi")
        result = vorlix.run("--audio", path, iso, image_path)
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


def check_refusals(vorlix, work):
    for index, (name, file_name, data, message) in enumerate(refusal_cases()):
        folder = os.path.join(work, f"refused{index:02d}")
        os.makedirs(folder)
        path = os.path.join(folder, file_name)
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
        check_accepted(vorlix, work)
        check_refusals(vorlix, work)
        check_msinfo(vorlix, work)
        check_usage(vorlix, work)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
