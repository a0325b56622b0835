"""A small ISO 9660 image built byte by byte, for tests that need the same bytes on every run
and on every machine whatever the ISO builders do: a primary volume descriptor, the set
terminator, both path tables and a root folder of plain files, laid out for a session at a
given sector (every address counts from it), with an optional IP.BIN in the system area."""
import struct

SECTOR = 2048
# 2001-02-03 04:05:06 UTC, in the two forms ISO 9660 uses.
_LONG_DATE = b"2001020304050600" + b"\x00"
_SHORT_DATE = bytes([101, 2, 3, 4, 5, 6, 0])


def _both16(value):
    return struct.pack("<H", value) + struct.pack(">H", value)


def _both32(value):
    return struct.pack("<I", value) + struct.pack(">I", value)


def _padded(text, length):
    return text.encode("ascii").ljust(length, b" ")


def _record(name, extent, size, folder):
    record = bytearray(33 + len(name) + (1 - len(name) % 2))
    record[0] = len(record)
    record[2:10] = _both32(extent)
    record[10:18] = _both32(size)
    record[18:25] = _SHORT_DATE
    record[25] = 2 if folder else 0
    record[28:32] = _both16(1)
    record[32] = len(name)
    record[33:33 + len(name)] = name
    return bytes(record)


def build(files, session=0, volume_id="FIXTURE", ip_bin=None):
    """The image of `files` (name -> bytes; ISO 9660 names such as "1ST_READ.BIN", all in the root)
    laid out for a session at `session`. Sectors: 0-15 system area, 16 the primary volume descriptor,
    17 the terminator, 18 and 19 the path tables, 20 the root folder, then the files in name order."""
    names = sorted(files)
    root_sector = 20
    extents = {}
    next_sector = root_sector + 1
    for name in names:
        extents[name] = next_sector
        next_sector += max(1, -(-len(files[name]) // SECTOR))
    total = next_sector

    root = bytearray(SECTOR)
    at = 0
    for name, extent, size, folder in [(b"\x00", root_sector, SECTOR, True), (b"\x01", root_sector, SECTOR, True)] + [
            (name.encode("ascii") + b";1", extents[name], len(files[name]), False) for name in names]:
        record = _record(name, session + extent, size, folder)
        if at + len(record) > SECTOR:
            raise ValueError("the fixture's root folder holds one sector of records")
        root[at:at + len(record)] = record
        at += len(record)

    path_le = struct.pack("<BBIH", 1, 0, session + root_sector, 1) + b"\x00\x00"
    path_be = struct.pack(">BBIH", 1, 0, session + root_sector, 1) + b"\x00\x00"

    pvd = bytearray(SECTOR)
    pvd[0:7] = b"\x01CD001\x01"
    pvd[8:40] = _padded("", 32)
    pvd[40:72] = _padded(volume_id, 32)
    pvd[80:88] = _both32(total)
    pvd[120:124] = _both16(1)
    pvd[124:128] = _both16(1)
    pvd[128:132] = _both16(SECTOR)
    pvd[132:140] = _both32(len(path_le))
    pvd[140:144] = struct.pack("<I", session + 18)
    pvd[148:152] = struct.pack(">I", session + 19)
    pvd[156:190] = _record(b"\x00", session + root_sector, SECTOR, True)
    for offset, length in ((190, 128), (318, 128), (446, 128), (574, 128), (702, 37), (739, 37), (776, 37)):
        pvd[offset:offset + length] = b" " * length
    for offset in (813, 830):
        pvd[offset:offset + 17] = _LONG_DATE
    for offset in (847, 864):
        pvd[offset:offset + 17] = b"0" * 16 + b"\x00"
    pvd[881] = 1

    image = bytearray(total * SECTOR)
    if ip_bin is not None:
        image[0:len(ip_bin)] = ip_bin
    image[16 * SECTOR:17 * SECTOR] = pvd
    image[17 * SECTOR:17 * SECTOR + 7] = b"\xffCD001\x01"
    image[18 * SECTOR:18 * SECTOR + len(path_le)] = path_le
    image[19 * SECTOR:19 * SECTOR + len(path_be)] = path_be
    image[root_sector * SECTOR:(root_sector + 1) * SECTOR] = root
    for name in names:
        image[extents[name] * SECTOR:extents[name] * SECTOR + len(files[name])] = files[name]
    return bytes(image)
