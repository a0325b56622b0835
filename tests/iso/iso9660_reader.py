"""A small checked reader of the ISO 9660 images mkisofs writes: volume descriptors,
path tables, directory records and their Rock Ridge entries, continuation areas followed.
Addresses are absolute for a session starting at `session`; every read is bounds-checked and
both halves of both-byte-order fields are compared."""

import struct


class FormatError(Exception):
    pass


SECTOR = 2048


def both32(data, offset):
    little, = struct.unpack_from("<I", data, offset)
    big, = struct.unpack_from(">I", data, offset + 4)
    if little != big:
        raise FormatError(f"both-byte-order field at {offset}: {little} != {big}")
    return little


def both16(data, offset):
    little, = struct.unpack_from("<H", data, offset)
    big, = struct.unpack_from(">H", data, offset + 2)
    if little != big:
        raise FormatError(f"both-byte-order field at {offset}: {little} != {big}")
    return little


class Record:
    def __init__(self, data, offset):
        self.length = data[offset]
        if self.length < 34 or offset + self.length > len(data):
            raise FormatError(f"directory record of length {self.length} at {offset}")
        if self.length % 2:
            raise FormatError(f"odd directory record length {self.length}")
        body = data[offset:offset + self.length]
        self.extent = both32(body, 2)
        self.size = both32(body, 10)
        self.date = tuple(body[18:25])
        self.flags = body[25]
        if both16(body, 28) != 1:
            raise FormatError("volume sequence number is not 1")
        id_length = body[32]
        self.identifier = bytes(body[33:33 + id_length])
        su_start = 33 + id_length + (1 if id_length % 2 == 0 else 0)
        self.system_use = bytes(body[su_start:])

    @property
    def is_directory(self):
        return bool(self.flags & 2)


class Image:
    def __init__(self, path, session):
        with open(path, "rb") as f:
            self.data = f.read()
        self.session = session
        if len(self.data) % SECTOR:
            raise FormatError("image length is not a whole number of sectors")
        self.descriptors = []
        sector = 16
        while True:
            d = self.sector(session + sector)
            if d[1:6] != b"CD001":
                raise FormatError(f"no volume descriptor at image sector {sector}")
            self.descriptors.append(d)
            if d[0] == 255:
                break
            sector += 1
        self.primary = self.descriptor(1)

    def sector(self, absolute, count=1):
        start = (absolute - self.session) * SECTOR
        if absolute < self.session or start + count * SECTOR > len(self.data):
            raise FormatError(f"sector {absolute} lies outside the image")
        return self.data[start:start + count * SECTOR]

    def descriptor(self, kind):
        for d in self.descriptors:
            if d[0] == kind:
                return d
        return None

    def volume_space_size(self, descriptor):
        return both32(descriptor, 80)

    def root_record(self, descriptor):
        return Record(descriptor, 156)

    def directory(self, record):
        """All records of a directory extent; no record may cross a sector boundary."""
        data = self.sector(record.extent, max(1, (record.size + SECTOR - 1) // SECTOR))
        records = []
        offset = 0
        while offset < record.size:
            if data[offset] == 0:
                offset = (offset // SECTOR + 1) * SECTOR
                continue
            r = Record(data, offset)
            if offset // SECTOR != (offset + r.length - 1) // SECTOR:
                raise FormatError("a directory record crosses a sector boundary")
            records.append(r)
            offset += r.length
        return records

    def path_table(self, descriptor, big_endian):
        size = both32(descriptor, 132)
        location, = struct.unpack_from(">I" if big_endian else "<I", descriptor, 148 if big_endian else 140)
        data = self.sector(location, (size + SECTOR - 1) // SECTOR)[:size]
        entries = []
        offset = 0
        while offset < size:
            id_length = data[offset]
            extent, parent = struct.unpack_from(">IH" if big_endian else "<IH", data, offset + 2)
            entries.append((bytes(data[offset + 8:offset + 8 + id_length]), extent, parent))
            offset += 8 + id_length + (id_length % 2)
        return entries

    def susp_entries(self, record):
        """The record's SUSP entries in order, continuation areas followed."""
        entries = []
        area = record.system_use
        for _ in range(64):
            next_area = None
            offset = 0
            while offset + 4 <= len(area):
                signature = area[offset:offset + 2]
                length = area[offset + 2]
                if length < 4 or offset + length > len(area):
                    break
                body = area[offset:offset + length]
                if signature == b"CE":
                    block, where, size = both32(body, 4), both32(body, 12), both32(body, 20)
                    if where + size > SECTOR:
                        raise FormatError("a continuation area crosses a sector boundary")
                    next_area = self.sector(block)[where:where + size]
                elif signature == b"ST":
                    break
                else:
                    entries.append(bytes(body))
                offset += length
            if next_area is None:
                return entries
            area = next_area
        raise FormatError("continuation areas do not end")

    @staticmethod
    def rock_ridge_name(entries):
        name = b""
        for e in entries:
            if e[:2] == b"NM":
                name += e[5:]
        return name.decode("utf-8") if name else None

    def walk(self, descriptor, joliet):
        """(path, record) for every entry under the descriptor's root, depth first."""
        pending = [("", self.root_record(descriptor))]
        while pending:
            path, directory = pending.pop()
            for record in self.directory(directory)[2:]:
                name = record.identifier.decode("utf-16-be" if joliet else "ascii")
                child = path + "/" + name
                yield child, record
                if record.is_directory:
                    pending.append((child, record))

    def file_data(self, record):
        if record.size == 0:
            return b""
        return self.sector(record.extent, (record.size + SECTOR - 1) // SECTOR)[:record.size]
