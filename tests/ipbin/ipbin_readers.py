"""Readers for what ipbin writes, written from the format descriptions and independent of its
code: the IP.BIN header fields, the device-information CRC, the MR logo and PNG files (through
the standard library's zlib)."""
import struct
import zlib

IP_BIN_SIZE = 32768
LOGO_OFFSET = 0x3820
LOGO_AREA = 8192
AREA_TEXTS = 0x3700

FIELDS = {  # name: (offset, length)
    "hardware_id": (0x00, 16), "maker_id": (0x10, 16), "device_info": (0x20, 16), "area_symbols": (0x30, 8),
    "peripherals": (0x38, 8), "product_number": (0x40, 10), "version": (0x4A, 6), "release_date": (0x50, 16),
    "boot_file": (0x60, 16), "company": (0x70, 16), "title": (0x80, 128),
}
REGION_TEXTS = ["For JAPAN,TAIWAN,PHILIPINES.", "For USA and CANADA.", "For EUROPE."]


def field(data, name):
    offset, length = FIELDS[name]
    return bytes(data[offset:offset + length])


def padded(text, length):
    raw = text.encode("ascii")
    assert len(raw) <= length
    return raw + b" " * (length - len(raw))


def crc16(data):
    """CRC-16: polynomial 0x1021, initial 0xFFFF, most significant bit first."""
    crc = 0xFFFF
    for byte in data:
        for bit in range(7, -1, -1):
            top = (crc >> 15) ^ ((byte >> bit) & 1)
            crc = (crc << 1) & 0xFFFF
            if top:
                crc ^= 0x1021
    return crc


def area_text_slot(data, slot):
    start = AREA_TEXTS + 32 * slot
    return bytes(data[start:start + 32])


def decode_mr(data):
    """(width, height, palette of (r, g, b), pixel indices) of an MR picture."""
    if data[:2] != b"MR":
        raise ValueError("no MR magic")
    total, _, offset, width, height, _, colours = struct.unpack_from("<7I", data, 2)
    if offset != 30 + 4 * colours or total > len(data) or not 1 <= colours <= 128:
        raise ValueError("bad MR header")
    palette = []
    for i in range(colours):
        b, g, r, _ = data[30 + 4 * i:34 + 4 * i]
        palette.append((r, g, b))
    pixels = []
    position = offset
    while len(pixels) < width * height:
        code = data[position]
        if code < 0x80:
            pixels.append(code)
            position += 1
            continue
        if code in (0x81, 0x82) and data[position + 1] >= 0x80:
            n = data[position + 1]
            count = n if code == 0x81 else 0x100 + (n - 0x80)
            value = data[position + 2]
            position += 3
        else:
            count = code & 0x7F
            value = data[position + 1]
            position += 2
        if count == 0 or value >= colours or len(pixels) + count > width * height:
            raise ValueError("bad run")
        pixels.extend([value] * count)
    if position > total:
        raise ValueError("data past the total size")
    return width, height, palette, pixels


def mr_codes(data):
    """The kinds of run codes in an MR picture's data: 'single', 'short', 'counted', 'long'."""
    total, _, offset, width, height = struct.unpack_from("<5I", data, 2)
    kinds = set()
    position = offset
    while position < total:
        code = data[position]
        if code < 0x80:
            kinds.add("single")
            position += 1
        elif code in (0x81, 0x82) and data[position + 1] >= 0x80:
            kinds.add("counted" if code == 0x81 else "long")
            position += 3
        else:
            kinds.add("short")
            position += 2
    return kinds


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(width, height, rgba_rows):
    """An 8-bit RGBA PNG file, unfiltered, from rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def write_palette_png(width, height, palette, index_rows):
    """An 8-bit palette PNG file (colour type 3), as image editors save a picture of few colours."""
    raw = b"".join(b"\0" + bytes(row) for row in index_rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
            + png_chunk(b"PLTE", b"".join(bytes(colour) for colour in palette))
            + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def read_png(data):
    """(width, height, rows of (r, g, b, a)) of an 8-bit RGBA PNG file, every CRC checked."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    position, chunks = 8, []
    while position < len(data):
        length, = struct.unpack_from(">I", data, position)
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        crc, = struct.unpack_from(">I", data, position + 8 + length)
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"CRC of {kind} wrong")
        chunks.append((kind, body))
        position += 12 + length
    if chunks[0][0] != b"IHDR" or chunks[-1] != (b"IEND", b""):
        raise ValueError("IHDR or IEND missing")
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, colour, compression, filtering, interlace) != (8, 6, 0, 0, 0):
        raise ValueError("not 8-bit RGBA")
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * 4
    if len(raw) != height * (stride + 1):
        raise ValueError("wrong amount of image data")
    rows, previous = [], bytes(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + predictor) & 0xFF
            elif kind != 0:
                raise ValueError(f"filter {kind}")
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        previous = bytes(line)
    return width, height, rows
