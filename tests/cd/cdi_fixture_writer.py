#!/usr/bin/python3
"""A small CDI writer for the tests, written from the format description like the test
reader and sharing nothing with vorlix: any number of sessions and tracks, audio tracks of
any length, data tracks stored in 2048, 2336, 2352, 2368 or 2448 bytes (mode 1 or mode 2
form 1, with their EDC and ECC, and mode 2 form 2 sectors of zeros where asked), and descriptors shaped as vorlix writes them or as another
writer might (a long file name, another capacity, other values in the fields readers skip).
It makes the layouts people burn (audio/data with N audio tracks, data/data) and broken
ones for the checker; the test reader (cdi_reader.py) reads them back.

As a program it writes the seed images of the fuzz target:
    cdi_fixture_writer.py --fuzz-seeds FOLDER --iso BOOT_SESSION.iso --iso-at-zero ZERO.iso
"""
import argparse
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdi_reader import BLOCK_MARKER, CDI_VERSION, edc  # noqa: E402

ISO_SECTOR = 2048
RAW_SECTOR = 2352
SIZE_CODE = {2048: 0, 2336: 1, 2352: 2, 2368: 3, 2448: 4}
SYNC = bytes([0x00] + [0xFF] * 10 + [0x00])
SUBHEADER_FORM1 = bytes([0, 0, 8, 0, 0, 0, 8, 0])
SESSION_GAP = 11400  # lead-out 6750 + lead-in 4500 + the next track's pregap 150
PREGAP = 150

# ---------------------------------------------------------------- error codes

_EXP = [0] * 512
_LOG = [0] * 256
_value = 1
for _i in range(255):
    _EXP[_i] = _value
    _LOG[_value] = _i
    _value <<= 1
    if _value & 0x100:
        _value ^= 0x11D
for _i in range(255, 512):
    _EXP[_i] = _EXP[_i - 255]


def _mul(a, b):
    return 0 if a == 0 or b == 0 else _EXP[_LOG[a] + _LOG[b]]


_TIMES_ALPHA = [_mul(x, 2) for x in range(256)]
_TIMES_ALPHA2 = [_mul(x, 4) for x in range(256)]
_OVER_ALPHA_PLUS_1 = [_mul(x, _EXP[255 - _LOG[3]]) for x in range(256)]

_P_DATA = [[c + 86 * k for k in range(24)] for c in range(86)]
_Q_DATA = [[(86 * (q >> 1) + 88 * k) % 2236 + (q & 1) for k in range(43)] for q in range(52)]


def _parity(block, positions):
    """The two parity bytes that make both syndromes of the codeword zero: with D0 the sum
    and D1 the Horner value of the data, p0 = (D1 a^2 + D0) / (a + 1) and p1 = D0 + p0."""
    d0 = 0
    d1 = 0
    times_alpha = _TIMES_ALPHA
    for position in positions:
        x = block[position]
        d0 ^= x
        d1 = times_alpha[d1] ^ x
    p0 = _OVER_ALPHA_PLUS_1[_TIMES_ALPHA2[d1] ^ d0]
    return p0, d0 ^ p0


def fill_ecc(block):
    """Fills P (bytes 2064-2235) and then Q (2236-2339) of a 2340-byte block that starts at
    the sector header (zero for mode 2)."""
    for c, positions in enumerate(_P_DATA):
        block[2064 + c], block[2150 + c] = _parity(block, positions)
    for q, positions in enumerate(_Q_DATA):
        block[2236 + q], block[2288 + q] = _parity(block, positions)


_mode2_cache = {}


def mode2_form1_body(user_data):
    """The 2336 bytes a CDI file stores of a mode 2 form 1 sector (subheader on)."""
    body = _mode2_cache.get(user_data)
    if body is None:
        block = bytearray(4) + SUBHEADER_FORM1 + user_data + bytes(4 + 276)
        struct.pack_into("<I", block, 4 + 2056, edc(block[4:4 + 2056]))
        fill_ecc(block)
        body = bytes(block[4:])
        if len(_mode2_cache) < 256:
            _mode2_cache[user_data] = body
    return body


def _bcd(value):
    return (value // 10) << 4 | value % 10


def raw_header(lba, mode):
    frames = lba + 150
    return bytes([_bcd(frames // 4500), _bcd(frames // 75 % 60), _bcd(frames % 75), mode])


def raw_mode1(lba, user_data):
    sector = bytearray(SYNC + raw_header(lba, 1) + user_data + bytes(4 + 8 + 276))
    struct.pack_into("<I", sector, 2064, edc(sector[0:2064]))
    block = sector[12:12 + 2340]
    fill_ecc(block)
    sector[12:12 + 2340] = block
    return bytes(sector)


SUBHEADER_FORM2 = bytes([0, 0, 0x20, 0, 0, 0, 0x20, 0])


def mode2_form2_sector(size, lba):
    """A stored mode 2 form 2 sector of zeros, as other writers put two of them as run-out after the
    ISO volume: the subheader (form 2), 2,324 bytes of data and the EDC over both. Only sizes that
    keep the subheader can hold one."""
    assert size in (2336, 2352, 2368, 2448), size
    body = bytearray(SUBHEADER_FORM2 + bytes(2324 + 4))
    struct.pack_into("<I", body, 2332, edc(body[:2332]))
    if size == 2336:
        return bytes(body)
    return SYNC + raw_header(lba, 2) + bytes(body) + bytes(size - RAW_SECTOR)


def data_sector(mode, size, lba, user_data):
    """One stored sector of a data track holding `user_data` (2048 bytes) at `lba`."""
    if size == 2048:
        return user_data
    if size == 2336:
        return mode2_form1_body(user_data)
    raw = raw_mode1(lba, user_data) if mode == 1 else SYNC + raw_header(lba, 2) + mode2_form1_body(user_data)
    return raw + bytes(size - RAW_SECTOR)  # subchannel bytes after the 2352, which no code covers


# ---------------------------------------------------------------- tracks and layouts

class Track:
    """One track: mode 0 audio (content: CD audio bytes) or 1/2 data (content: the user data
    of the sectors from index 1 on, an ISO); the content is padded with zeros to `length`."""

    def __init__(self, mode, size, start_lba, length, content=b"", pregap=PREGAP, form2=()):
        """`form2`: sectors from index 1 on (0 the first) stored as mode 2 form 2 sectors of zeros."""
        self.mode, self.size, self.start_lba, self.length, self.pregap = mode, size, start_lba, length, pregap
        self.content, self.form2 = content, frozenset(form2)

    @property
    def total_length(self):
        return self.pregap + self.length

    @property
    def end_lba(self):
        return self.start_lba + self.length

    def audio_bytes(self):
        """What an extracted audio track holds: the audio from index 1 on."""
        return self.content[:self.length * RAW_SECTOR].ljust(self.length * RAW_SECTOR, b"\0")

    def user_data(self):
        """What an extracted data track holds: 2048 bytes of each sector from index 1 on."""
        return self.content[:self.length * ISO_SECTOR].ljust(self.length * ISO_SECTOR, b"\0")

    def stored(self):
        """The stored sectors, pregap first, one at a time."""
        first = self.start_lba - self.pregap
        for index in range(self.total_length):
            lba = first + index
            at = index - self.pregap
            if self.mode == 0:
                audio = self.content[at * RAW_SECTOR:(at + 1) * RAW_SECTOR] if at >= 0 else b""
                # (Audio in fewer than 2352 bytes a sector is damage; the tests make it too.)
                yield audio.ljust(RAW_SECTOR, b"\0")[:self.size] + bytes(max(0, self.size - RAW_SECTOR))
            elif at in self.form2:
                yield mode2_form2_sector(self.size, lba)
            else:
                data = self.content[at * ISO_SECTOR:(at + 1) * ISO_SECTOR] if at >= 0 else b""
                yield data_sector(self.mode, self.size, lba, data.ljust(ISO_SECTOR, b"\0"))


def audio_pattern(seed, sectors):
    """CD audio of `sectors` sectors that differs in every track: a pseudo-random hiss."""
    return random.Random(seed).randbytes(sectors * RAW_SECTOR)


def iso_sectors(iso):
    return (len(iso) + ISO_SECTOR - 1) // ISO_SECTOR


def audio_data(iso, audio_lengths, data_size=2336, data_start=None, audio_size=RAW_SECTOR, seed=1):
    """Session 1: audio tracks of the given lengths (track 1 at LBA 0, each later one 150
    sectors after the one before ends); session 2: the ISO as a data track, by default at
    the end of session 1 plus 11,400 (where a burner puts it)."""
    tracks = []
    lba = 0
    for number, length in enumerate(audio_lengths):
        if number:
            lba += PREGAP
        tracks.append(Track(0, audio_size, lba, length, audio_pattern(seed + number, length)))
        lba += length
    start = lba + SESSION_GAP if data_start is None else data_start
    return [tracks, [Track(2, data_size, start, iso_sectors(iso), iso)]]


def msinfo_start(audio_lengths):
    """Where a burner puts session 2 after these audio tracks."""
    return sum(audio_lengths) + PREGAP * (len(audio_lengths) - 1) + SESSION_GAP


def boot_copies(iso, length=300):
    """The data/data boot track: the ISO's first sectors up to the volume descriptor set
    terminator (type 255 from sector 16 on), padded to `length` sectors if they are fewer."""
    sector = 16
    while sector < iso_sectors(iso) and iso[sector * ISO_SECTOR] != 255:
        sector += 1
    copies = iso[:(sector + 1) * ISO_SECTOR]
    return copies.ljust(length * ISO_SECTOR, b"\0"), max(length, sector + 1)


def data_data(iso, data_size=2336, mode=2, boot_length=300):
    """Session 1: the ISO (built at sector 0) at LBA 0; session 2: copies of its first
    sectors, at the end of session 1 plus 11,400."""
    first = Track(mode, data_size, 0, iso_sectors(iso), iso)
    copies, length = boot_copies(iso, boot_length)
    return [[first], [Track(mode, data_size, first.end_lba + SESSION_GAP, length, copies)]]


# ---------------------------------------------------------------- the descriptor

class Style:
    """What a writer puts in the fields readers skip."""

    def __init__(self, name=b"fixture.cdi", capacity=360000, next_session=True, disc_block_ones=(1, 1)):
        self.name, self.capacity, self.next_session, self.disc_block_ones = name, capacity, next_session, disc_block_ones


OURS = Style()
# Another writer: the whole path as the file name, a 99-minute medium, no next-session
# addresses, other values in the disc block's counters.
OTHER = Style(name=b"C:\\Documents and Settings\\me\\Desktop\\images\\game (final).cdi", capacity=449999,
              next_session=False, disc_block_ones=(0, 2))


def _block_head(track_count, style):
    f = len(style.name)
    # (The disc's track count in one byte: readers skip it; past 255 tracks only its low byte.)
    return (BLOCK_MARKER + bytes(3) + bytes([track_count % 256, f]) + style.name + bytes(11) +
            struct.pack("<IIIIHH", 2, 0, 0x80000000, style.capacity, 0, 0x98))


def _track_block(track, session_number, index_in_session, is_last, session_type, next_start, track_count, style):
    block = bytearray(_block_head(track_count, style))
    block += struct.pack("<HIIIH", 2, track.pregap, track.length, 0, 0)
    block += struct.pack("<IIIIII", track.mode, 0, session_number, index_in_session, track.start_lba,
                         track.total_length)
    block += bytes(16)
    block += struct.pack("<II", SIZE_CODE[track.size], 0 if track.mode == 0 else 4)
    block += bytes(1) + struct.pack("<II", track.total_length, 0) + bytes(12) + struct.pack("<I", 0) + bytes(1)
    block += b"\xff" * 8 + struct.pack("<5I", 1, 0x80, 2, 0x10, 44100) + bytes(42) + b"\xff" * 4 + bytes(12)
    block += bytes([session_type if is_last else 0]) + bytes(5) + bytes([0 if is_last else 1, 0])
    if is_last and style.next_session:
        block += struct.pack("<I", next_start)
    else:
        block += b"\x00\x00\xff\xff"
    assert len(block) == 0xEC + len(style.name)
    return bytes(block)


def descriptor(sessions, style=OURS, volume_id=b""):
    track_count = sum(len(s) for s in sessions)
    out = bytearray([len(sessions)])
    disc_end = max((t.end_lba for s in sessions for t in s), default=0)
    for number, tracks in enumerate(sessions):
        out += bytes([0]) + struct.pack("<H", len(tracks)) + bytes([0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF])
        next_start = sessions[number + 1][0].start_lba if number + 1 < len(sessions) else disc_end
        # 0 audio, 1 CD-ROM, 2 CD-ROM XA: what the session's data tracks are.
        modes = {t.mode for t in tracks} - {0}
        session_type = 2 if 2 in modes else 1 if modes else 0
        for index, track in enumerate(tracks):
            out += _track_block(track, number, index, index + 1 == len(tracks), session_type, next_start,
                                track_count, style)
    out += bytes([0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF])
    out += _block_head(track_count, style) + struct.pack("<I", disc_end)
    out += bytes([len(volume_id)]) + volume_id + bytes(1) + struct.pack("<II", *style.disc_block_ones)
    out += bytes(13) + struct.pack("<II", 0, 0) + bytes(8)
    return bytes(out) + struct.pack("<II", CDI_VERSION, len(out) + 8)


def write_cdi(path, sessions, style=OURS, volume_id=b""):
    """Writes the tracks one after another, then the descriptor; returns the path. An audio
    track without content is silence left as a hole in the file (a sparse file on Linux), so
    that an image of a whole disc costs no space."""
    with open(path, "wb") as out:
        for tracks in sessions:
            for track in tracks:
                if track.mode == 0 and not track.content:
                    out.seek(track.total_length * track.size, os.SEEK_CUR)
                    continue
                for sector in track.stored():
                    out.write(sector)
        out.write(descriptor(sessions, style, volume_id))
    return path


def write_declared(path, sessions, head=b""):
    """An image whose descriptor declares the tracks while the file holds only `head` before
    it: the rest is a hole of the declared size (a sparse file)."""
    stored = sum(t.total_length * t.size for s in sessions for t in s)
    with open(path, "wb") as out:
        out.write(head[:stored])
        out.seek(stored)
        out.write(descriptor(sessions))
    return path


# ---------------------------------------------------------------- fuzz seeds

def fuzz_seeds(folder, boot_iso, zero_iso):
    """Small images of every layout: short tracks and pregaps keep each input small, so the
    fuzz target runs thousands of them a second; the descriptors and the boot track are real."""
    os.makedirs(folder, exist_ok=True)
    with open(boot_iso, "rb") as f:
        boot = f.read()
    with open(zero_iso, "rb") as f:
        zero = f.read()

    def short_audio(lengths, size=RAW_SECTOR):
        """Audio tracks of a few sectors whose session ends at LBA 302, as the usual 302-sector
        track does: the boot session at 11702 is then where a burner puts it."""
        tracks, lba = [], 302 - sum(lengths) - (len(lengths) - 1)
        for number, length in enumerate(lengths):
            tracks.append(Track(0, size, lba, length, audio_pattern(number, length), pregap=1))
            lba += length + 1
        return tracks

    def data(mode, size, start, content, pregap=1):
        return Track(mode, size, start, iso_sectors(content), content, pregap=pregap)

    copies, _ = boot_copies(zero, 0)
    seeds = {
        "audio-data": [short_audio([2]), [data(2, 2336, 11702, boot)]],
        "audio-data-many-tracks": [short_audio([1, 2, 1, 1, 3, 1]), [data(2, 2336, 11702, boot)]],
        "audio-data-raw": [short_audio([1], 2448), [data(2, 2352, 11702, boot)]],
        "audio-data-user-data-only": [short_audio([1, 1]), [data(1, 2048, 11702, boot, pregap=0)]],
        "data-data": [[data(2, 2336, 0, zero)], [data(2, 2336, iso_sectors(zero) + 11400, copies)]],
        "data-data-mode1": [[data(1, 2048, 0, zero, pregap=0)], [data(1, 2352, iso_sectors(zero) + 11400, copies)]],
        "three-sessions": [short_audio([1]), [data(1, 2368, 11702, zero[:4 * ISO_SECTOR])],
                           [data(2, 2336, 11702 + 4 + 6900, boot)]],
    }
    for name, sessions in seeds.items():
        write_cdi(os.path.join(folder, name + ".cdi"), sessions, OTHER if "raw" in name else OURS, b"SEED")
    return sorted(seeds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--fuzz-seeds", required=True, metavar="FOLDER")
    parser.add_argument("--iso", required=True, help="an ISO laid out for sector 11702, with an IP.BIN")
    parser.add_argument("--iso-at-zero", required=True, help="an ISO laid out for sector 0, with an IP.BIN")
    args = parser.parse_args()
    fuzz_seeds(args.fuzz_seeds, args.iso, args.iso_at_zero)
    return 0


if __name__ == "__main__":
    sys.exit(main())
