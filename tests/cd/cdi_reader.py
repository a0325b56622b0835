"""A reader of CDI disc images for the tests, written from the format description and
sharing nothing with the writer: walks the descriptor from the end of the file as image
readers do, checks the fields, finds each track's data by offsets, and verifies every
stored mode 2 sector the way a drive does (EDC over the sector, P and Q syndromes zero).
"""
import struct

CDI_VERSION = 0x80000006
BLOCK_MARKER = bytes([0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF])
SESSION_BLOCK_SIZE = 15
SIZE_CODES = {0: 2048, 1: 2336, 2: 2352, 3: 2368, 4: 2448}
ISO_SECTOR = 2048
MODE2_SECTOR = 2336


class CdiError(Exception):
    pass


def u16(data, offset):
    return struct.unpack_from("<H", data, offset)[0]


def u32(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


# ---------------------------------------------------------------- sector checks

def _edc_table():
    table = []
    for byte in range(256):
        crc = byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0xD8018001 if crc & 1 else 0)
        table.append(crc)
    return table


_EDC_TABLE = _edc_table()


def edc(data) -> int:
    crc = 0
    table = _EDC_TABLE
    for byte in data:
        crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF]
    return crc


def _times_alpha_table():
    return [((x << 1) ^ (0x11D if x & 0x80 else 0)) & 0xFF for x in range(256)]


_TIMES_ALPHA = _times_alpha_table()

# The block the parity protects starts at the 4-byte header (zero for mode 2).
# P: 86 codewords of 26 bytes, byte k of codeword c at c + 86 k (k = 24, 25 are the parity).
_P_CODEWORDS = [[c + 86 * k for k in range(26)] for c in range(86)]
# Q: 52 codewords of 45 bytes; codeword 2j+h reads (86 j + 88 k) mod 2236 + h for k < 43,
# then its parity bytes at 2236 + (2j+h) and 2236 + 52 + (2j+h).
_Q_CODEWORDS = [[(86 * (q >> 1) + 88 * k) % 2236 + (q & 1) for k in range(43)] + [2236 + q, 2288 + q]
                for q in range(52)]


def syndromes_zero(block) -> bool:
    """Both syndromes of every P and Q codeword vanish (H = [1 ... 1; a^(n-1) ... a 1])."""
    times_alpha = _TIMES_ALPHA
    for codewords in (_P_CODEWORDS, _Q_CODEWORDS):
        for positions in codewords:
            s0 = 0
            s1 = 0
            for position in positions:
                x = block[position]
                s0 ^= x
                s1 = times_alpha[s1] ^ x
            if s0 or s1:
                return False
    return True


def check_mode2_form1(sector, where="sector"):
    """Checks a stored 2336-byte mode 2 form 1 sector; raises CdiError naming `where`."""
    if len(sector) != MODE2_SECTOR:
        raise CdiError(f"{where}: {len(sector)} bytes, expected {MODE2_SECTOR}")
    if sector[0:4] != sector[4:8]:
        raise CdiError(f"{where}: the two subheader copies differ")
    if sector[2] & 0x20:
        raise CdiError(f"{where}: subheader says form 2")
    if not sector[2] & 0x08:
        raise CdiError(f"{where}: subheader lacks the data bit")
    stored = u32(sector, 2056)
    if edc(sector[0:2056]) != stored:
        raise CdiError(f"{where}: EDC mismatch")
    if not syndromes_zero(bytes(4) + bytes(sector)):
        raise CdiError(f"{where}: ECC syndromes are not zero")


SYNC = bytes([0x00] + [0xFF] * 10 + [0x00])


def check_stored_sector(mode, sector_size, stored, where="sector"):
    """Checks one stored sector of a data track in any of the stored sizes: 2048 bytes carry no
    codes; 2336 are mode 2 form 1 from the subheader on; 2352 and more are raw (sync, header,
    then mode 1 data with its EDC and parity, or the mode 2 form 1 body), subchannel after."""
    if sector_size == ISO_SECTOR:
        return
    if sector_size == MODE2_SECTOR:
        check_mode2_form1(stored, where)
        return
    if stored[0:12] != SYNC:
        raise CdiError(f"{where}: no sync pattern")
    if stored[15] != mode:
        raise CdiError(f"{where}: header says mode {stored[15]}, the track mode {mode}")
    if mode == 2:
        check_mode2_form1(stored[16:16 + MODE2_SECTOR], where)
        return
    if edc(stored[0:2064]) != u32(stored, 2064):
        raise CdiError(f"{where}: EDC mismatch")
    if any(stored[2068:2076]):
        raise CdiError(f"{where}: the 8 bytes before the parity are not zero")
    if not syndromes_zero(bytes(stored[12:12 + 2340])):
        raise CdiError(f"{where}: ECC syndromes are not zero")


def user_data_offset(mode, sector_size):
    """Where the 2048 bytes of user data sit in a stored data sector."""
    if sector_size == ISO_SECTOR:
        return 0
    if sector_size == MODE2_SECTOR:
        return 8
    return 16 if mode == 1 else 24


# ---------------------------------------------------------------- descriptor

class Track:
    def __init__(self, offset, fields, data_offset):
        self.block_offset = offset
        self.__dict__.update(fields)
        self.data_offset = data_offset  # file offset of the track's stored data (pregap first)

    @property
    def sector_size(self):
        return SIZE_CODES[self.size_code]

    @property
    def index1_offset(self):
        return self.data_offset + self.pregap * self.sector_size


def _parse_block_head(data, at):
    if data[at:at + 12] != BLOCK_MARKER:
        raise CdiError(f"descriptor offset {at}: block marker missing")
    name_length = data[at + 0x10]
    name = bytes(data[at + 0x11:at + 0x11 + name_length])
    f = name_length
    head = {
        "reserved_0c": bytes(data[at + 0x0C:at + 0x0F]),
        "disc_tracks": data[at + 0x0F],
        "name": name,
        "after_name": bytes(data[at + 0x11 + f:at + 0x1C + f]),
        "field_two": u32(data, at + 0x1C + f),
        "field_zero_20": u32(data, at + 0x20 + f),
        "medium_marker": u32(data, at + 0x24 + f),
        "capacity": u32(data, at + 0x28 + f),
        "zero_2c": u16(data, at + 0x2C + f),
        "medium_type": u16(data, at + 0x2E + f),
    }
    if head["medium_marker"] != 0x80000000:
        raise CdiError(f"descriptor offset {at}: 0x80000000 marker missing")
    return head, f


def _parse_track_block(data, at):
    fields, f = _parse_block_head(data, at)
    b = at + f
    fields.update({
        "index_count": u16(data, b + 0x30),
        "pregap": u32(data, b + 0x32),
        "length": u32(data, b + 0x36),
        "cd_text_blocks": u32(data, b + 0x3A),
        "zero_3e": u16(data, b + 0x3E),
        "mode": u32(data, b + 0x40),
        "zero_44": u32(data, b + 0x44),
        "session_number": u32(data, b + 0x48),
        "track_number": u32(data, b + 0x4C),
        "start_lba": u32(data, b + 0x50),
        "total_length": u32(data, b + 0x54),
        "zero_58": bytes(data[b + 0x58:b + 0x68]),
        "size_code": u32(data, b + 0x68),
        "control": u32(data, b + 0x6C),
        "zero_70": data[b + 0x70],
        "total_length_again": u32(data, b + 0x71),
        "zero_75": u32(data, b + 0x75),
        "isrc": bytes(data[b + 0x79:b + 0x85]),
        "isrc_valid": u32(data, b + 0x85),
        "zero_89": data[b + 0x89],
        "ff8": bytes(data[b + 0x8A:b + 0x92]),
        "audio_format": struct.unpack_from("<5I", data, b + 0x92),
        "zero_a6": bytes(data[b + 0xA6:b + 0xD0]),
        "ff4": bytes(data[b + 0xD0:b + 0xD4]),
        "zero_d4": bytes(data[b + 0xD4:b + 0xE0]),
        "session_type": data[b + 0xE0],
        "zero_e1": bytes(data[b + 0xE1:b + 0xE6]),
        "not_last": data[b + 0xE6],
        "zero_e7": data[b + 0xE7],
        "next_session": u32(data, b + 0xE8),
    })
    if fields["size_code"] not in SIZE_CODES:
        raise CdiError(f"descriptor offset {at}: unknown sector size code {fields['size_code']}")
    return fields, 0xEC + f


class CdiImage:
    """The structure of a CDI image; the file is read lazily by track offsets."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            f.seek(0, 2)
            self.file_size = f.tell()
            if self.file_size < 8:
                raise CdiError("file too short")
            f.seek(self.file_size - 8)
            self.version, self.footer_size = struct.unpack("<II", f.read(8))
            if self.version != CDI_VERSION:
                raise CdiError(f"version {self.version:#x}, expected {CDI_VERSION:#x}")
            if not 8 <= self.footer_size <= self.file_size:
                raise CdiError(f"descriptor size {self.footer_size} impossible")
            self.descriptor_offset = self.file_size - self.footer_size
            f.seek(self.descriptor_offset)
            self.descriptor = f.read(self.footer_size)
        self._walk()

    def _walk(self):
        d = self.descriptor
        self.session_count = u16(d, 0)  # readers take the first two bytes as the count
        self.sessions = []
        self.session_blocks = []
        at = 1
        data_offset = 0
        for session in range(self.session_count + 1):  # the last block (0 tracks) ends the list
            block = bytes(d[at:at + SESSION_BLOCK_SIZE])
            self.session_blocks.append(block)
            track_count = u16(d, at + 1)
            at += SESSION_BLOCK_SIZE
            if session == self.session_count:
                if track_count != 0:
                    raise CdiError("the closing session block has tracks")
                break
            tracks = []
            for _ in range(track_count):
                fields, size = _parse_track_block(d, at)
                track = Track(at, fields, data_offset)
                data_offset += track.total_length * track.sector_size
                tracks.append(track)
                at += size
            self.sessions.append(tracks)
        self.track_data_end = data_offset
        disc, f = _parse_block_head(d, at)
        b = at + 0x30 + f
        disc["disc_size"] = u32(d, b)
        v = d[b + 4]
        disc["volume_id"] = bytes(d[b + 5:b + 5 + v])
        c = b + 5 + v
        disc["zero_after_volume"] = d[c]
        disc["ones"] = (u32(d, c + 1), u32(d, c + 5))
        disc["ean"] = bytes(d[c + 9:c + 22])
        disc["ean_valid"] = u32(d, c + 22)
        disc["cd_text_length"] = u32(d, c + 26)
        disc["zero_tail"] = bytes(d[c + 30:c + 38])
        self.disc_block = disc
        self.disc_block_size = 0x30 + f + 43 + v
        self.descriptor_end = at + self.disc_block_size
        if self.descriptor_end + 8 != len(d):
            raise CdiError(f"descriptor holds {len(d) - self.descriptor_end - 8} unexplained bytes")

    @property
    def tracks(self):
        return [t for session in self.sessions for t in session]

    def read_stored(self, track, index, count=1):
        """Stored sectors of a track, counted from the start of its pregap."""
        with open(self.path, "rb") as f:
            f.seek(track.data_offset + index * track.sector_size)
            return f.read(count * track.sector_size)

    def track_for_lba(self, lba):
        for track in self.tracks:
            if track.start_lba - track.pregap <= lba < track.start_lba + track.length:
                return track
        raise CdiError(f"LBA {lba} is in no track")

    def read_user_data(self, lba, count=1):
        """The 2048-byte user data of data sectors from LBA on, as a drive reads them."""
        track = self.track_for_lba(lba)
        if track.mode == 0:
            raise CdiError(f"LBA {lba} is in an audio track")
        size = track.sector_size
        at = user_data_offset(track.mode, size)
        raw = self.read_stored(track, lba - (track.start_lba - track.pregap), count)
        return b"".join(raw[i * size + at:i * size + at + ISO_SECTOR] for i in range(count))

    def verify_data_sectors(self, track, chunk=512):
        """Checks EDC and ECC of every stored sector of a data track; returns the count of
        sectors that carry codes (those stored in 2048 bytes carry none)."""
        if track.sector_size == ISO_SECTOR:
            return 0
        checked = 0
        size = track.sector_size
        with open(self.path, "rb") as f:
            f.seek(track.data_offset)
            left = track.total_length
            while left:
                n = min(chunk, left)
                raw = f.read(n * size)
                for i in range(n):
                    check_stored_sector(track.mode, size, raw[i * size:(i + 1) * size],
                                        f"track at LBA {track.start_lba}, stored sector {checked}")
                    checked += 1
                left -= n
        return checked

    def track_content(self, track):
        """What a burner takes of a track: the audio of each sector from index 1 on (its first
        2352 bytes), or the 2048 bytes of user data of each data sector from index 1 on."""
        size = track.sector_size
        raw = self.read_stored(track, track.pregap, track.length)
        if track.mode == 0:
            return b"".join(raw[i * size:i * size + 2352] for i in range(track.length))
        at = user_data_offset(track.mode, size)
        return b"".join(raw[i * size + at:i * size + at + ISO_SECTOR] for i in range(track.length))

    def extract_data_track(self, track, out_path, chunk=512):
        """Writes the user data of the track's sectors from index 1 on (the ISO)."""
        with open(self.path, "rb") as f, open(out_path, "wb") as out:
            f.seek(track.index1_offset)
            left = track.length
            while left:
                n = min(chunk, left)
                raw = f.read(n * MODE2_SECTOR)
                for i in range(n):
                    out.write(raw[i * MODE2_SECTOR + 8:i * MODE2_SECTOR + 8 + ISO_SECTOR])
                left -= n


# ---------------------------------------------------------------- the self-booting layout

BOOT_LBA = 11702


def stored_image_name(image_name):
    """The file name field: an 8-bit text that readers skip; characters outside ASCII are
    written as '_', and at most 255 bytes are kept."""
    return "".join(c if ord(c) < 0x80 else "_" for c in image_name)[:255].encode("ascii")


PREGAP = 150
SESSION_GAP = 11400  # lead-out 6750, lead-in 4500, the next track's pregap 150
SHORTEST_TRACK = 300


def audio_data_positions(audio_sectors):
    """The start LBA of each audio track and of the data track after audio tracks of these
    lengths (from index 1 on): track 1 at LBA 0, each next one a pregap after the one before
    ends, the data track SESSION_GAP after the last one ends."""
    starts, end = [], 0
    for number, sectors in enumerate(audio_sectors):
        start = 0 if number == 0 else end + PREGAP
        starts.append(start)
        end = start + sectors
    return starts, end + SESSION_GAP


def disc_problems(image, sessions, image_name, volume_id, capacity=360000):
    """Every descriptor field of a disc laid out as `sessions`: a list of (session type, tracks),
    each track a dict of mode, size_code, pregap, length, start_lba and control. The fields that
    follow from the places (session and track numbers, the last-track flags, the next session's
    start, the disc's end) are derived here. Returns a list of problems."""
    problems = []

    def expect(what, actual, wanted):
        if actual != wanted:
            problems.append(f"{what}: {actual!r}, expected {wanted!r}")

    expect("session count", image.session_count, len(sessions))
    expect("session blocks", image.session_blocks,
           [bytes([0, len(tracks), 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF]) for _, tracks in sessions]
           + [bytes([0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF])])
    expect("tracks per session", [len(s) for s in image.sessions], [len(tracks) for _, tracks in sessions])
    if problems:
        return problems
    name = stored_image_name(image_name)
    volume = volume_id.encode("utf-8") if isinstance(volume_id, str) else bytes(volume_id)
    last = sessions[-1][1][-1]
    disc_end = last["start_lba"] + last["length"]
    disc_tracks = sum(len(tracks) for _, tracks in sessions)
    number = 0
    for session_number, (session_type, tracks) in enumerate(sessions):
        following = sessions[session_number + 1][1][0]["start_lba"] if session_number + 1 < len(sessions) else disc_end
        for track_number, wanted in enumerate(tracks):
            number += 1
            track = image.sessions[session_number][track_number]
            is_last = track_number + 1 == len(tracks)
            want = dict(wanted, session_number=session_number, track_number=track_number,
                        session_type=session_type if is_last else 0, not_last=0 if is_last else 1,
                        next_session=following if is_last else 0xFFFF0000,
                        reserved_0c=bytes(3), disc_tracks=disc_tracks, name=name, after_name=bytes(11),
                        field_two=2, field_zero_20=0, capacity=capacity, zero_2c=0, medium_type=0x98, index_count=2,
                        cd_text_blocks=0, zero_3e=0, zero_44=0, total_length=wanted["pregap"] + wanted["length"],
                        zero_58=bytes(16), zero_70=0, zero_75=0, isrc=bytes(12), isrc_valid=0, zero_89=0,
                        ff8=b"\xff" * 8, audio_format=(1, 0x80, 2, 0x10, 44100), zero_a6=bytes(42), ff4=b"\xff" * 4,
                        zero_d4=bytes(12), zero_e1=bytes(5), zero_e7=0)
            want["total_length_again"] = want["total_length"]
            for key, value in want.items():
                expect(f"track {number} {key}", getattr(track, key), value)
    disc = image.disc_block
    for key, value in dict(reserved_0c=bytes(3), disc_tracks=disc_tracks, name=name, after_name=bytes(11),
                           field_two=2, field_zero_20=0, capacity=capacity, zero_2c=0, medium_type=0x98,
                           disc_size=disc_end, volume_id=volume, zero_after_volume=0, ones=(1, 1), ean=bytes(13),
                           ean_valid=0, cd_text_length=0, zero_tail=bytes(8)).items():
        expect(f"disc block {key}", disc[key], value)
    expect("track data end (descriptor start)", image.track_data_end, image.descriptor_offset)
    return problems


def audio_track(start_lba, length):
    return dict(mode=0, size_code=2, pregap=PREGAP, length=length, start_lba=start_lba, control=0)


def data_track(start_lba, length):
    return dict(mode=2, size_code=1, pregap=PREGAP, length=length, start_lba=start_lba, control=4)


def audio_data_problems(image, iso_sectors, image_name, volume_id, capacity=360000, audio_sectors=(302,)):
    """Every field of the two-session audio/data layout: audio tracks of `audio_sectors` (from index 1
    on; one silent 302-sector track unless given) in session 1, the ISO in session 2. volume_id is the
    primary volume identifier without its padding (str or bytes); capacity is the medium's sectors
    (vorlix --capacity; 80 minutes unless asked). Returns a list of problems."""
    starts, data_start = audio_data_positions(audio_sectors)
    sessions = [(0, [audio_track(start, length) for start, length in zip(starts, audio_sectors)]),
                (2, [data_track(data_start, iso_sectors)])]
    problems = disc_problems(image, sessions, image_name, volume_id, capacity)
    if not problems and image.sessions[1][0].data_offset != sum(PREGAP + n for n in audio_sectors) * 2352:
        problems.append(f"data track stored at {image.sessions[1][0].data_offset}, not after the audio tracks")
    return problems


def data_data_problems(image, iso_sectors, image_name, volume_id, capacity=360000):
    """Every field of the data/data layout: the ISO at LBA 0 in session 1, a 300-sector data track
    SESSION_GAP after it in session 2."""
    sessions = [(2, [data_track(0, iso_sectors)]), (2, [data_track(iso_sectors + SESSION_GAP, SHORTEST_TRACK)])]
    return disc_problems(image, sessions, image_name, volume_id, capacity)


def audio_samples(image, track):
    """The stored bytes of an audio track from index 1 on, as a player reads them."""
    if track.mode != 0 or track.sector_size != 2352:
        raise CdiError(f"the track at LBA {track.start_lba} is not audio stored in 2352 bytes")
    with open(image.path, "rb") as f:
        f.seek(track.index1_offset)
        return f.read(track.length * track.sector_size)


def stored_pregap(image, track):
    """The stored bytes of a track's pregap."""
    return image.read_stored(track, 0, track.pregap)


def flatten_user_data(image, out_path):
    """A file holding the 2048-byte user data of every mode 2 sector at LBA x 2048, gaps left as holes:
    the disc as a drive's reads of its data tracks see it, for readers that take absolute addresses."""
    with open(out_path, "wb") as out:
        for track in image.tracks:
            if track.mode != 2:
                continue
            for first in range(0, track.length, 512):
                count = min(512, track.length - first)
                out.seek((track.start_lba + first) * ISO_SECTOR)
                out.write(image.read_user_data(track.start_lba + first, count))


def silent_audio(image, track, chunk=452):
    """True when every stored byte of the audio track is zero."""
    with open(image.path, "rb") as f:
        f.seek(track.data_offset)
        return f.read(track.total_length * track.sector_size) == bytes(track.total_length * track.sector_size)


def boot_file(image):
    """What a console does (section 5 of the disc notes): the last session's first data track,
    its first 16 sectors as IP.BIN, the primary volume descriptor at +16, the root folder at
    its absolute extent, the file named at IP.BIN 0x60. Returns (ip_bin, name, file bytes)."""
    track = next(t for t in image.sessions[-1] if t.mode != 0)
    start = track.start_lba
    ip_bin = image.read_user_data(start, 16)
    if ip_bin[:16] != b"SEGA SEGAKATANA ":
        raise CdiError("the boot track does not start with an IP.BIN")
    pvd = image.read_user_data(start + 16)
    if pvd[0:7] != b"\x01CD001\x01":
        raise CdiError("no primary volume descriptor at the boot track's sector 16")
    root_extent, root_size = u32(pvd, 156 + 2), u32(pvd, 156 + 10)
    name = ip_bin[0x60:0x70].rstrip(b" ").decode("ascii")
    root = image.read_user_data(root_extent, (root_size + ISO_SECTOR - 1) // ISO_SECTOR)
    for sector_start in range(0, len(root), ISO_SECTOR):
        at = sector_start
        while at < sector_start + ISO_SECTOR and root[at]:
            length = root[at]
            recorded = root[at + 33:at + 33 + root[at + 32]]
            if not root[at + 25] & 2 and recorded.split(b";")[0].rstrip(b".") == name.encode("ascii"):
                extent, size = u32(root, at + 2), u32(root, at + 10)
                content = image.read_user_data(extent, (size + ISO_SECTOR - 1) // ISO_SECTOR)[:size]
                return ip_bin, name, content
            at += length
    raise CdiError(f"the boot file {name} is not in the root folder")
