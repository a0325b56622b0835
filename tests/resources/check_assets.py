#!/usr/bin/python3
"""Reads the committed pictures in resources/assets and checks what the windows rely on.

    check_assets.py ASSETS_FOLDER

The icon and the glyph bitmaps are written field by field by make_assets.py; this is their
reader. Standard library only. Prints one line per fault and exits 1 when there is any.
"""

import pathlib
import struct
import sys
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from check_pe import ICON_DEPTHS, ICON_SIZES, jpeg_size  # noqa: E402

GLYPH_SIDE = 16


class Faults(list):
    def expect(self, condition, text):
        if not condition:
            self.append(text)
        return condition


# --- BMP ---------------------------------------------------------------------------------------

def read_bmp24(data):
    """(width, height, rows of (r, g, b) from the top) of an uncompressed bottom-up 24-bit BMP."""
    magic, file_size, _, _, pixel_offset = struct.unpack_from("<2sIHHI", data)
    header_size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if magic != b"BM" or file_size != len(data) or header_size != 40:
        raise ValueError("not a BMP with a BITMAPINFOHEADER")
    if (planes, bits, compression) != (1, 24, 0) or height <= 0:
        raise ValueError(f"not a bottom-up 24-bit BMP ({bits} bits, compression {compression}, height {height})")
    stride = (width * 3 + 3) // 4 * 4
    if pixel_offset + stride * height != len(data):
        raise ValueError("pixel data size does not match the header")
    rows = []
    for y in range(height):
        start = pixel_offset + (height - 1 - y) * stride
        rows.append([(data[start + 3 * x + 2], data[start + 3 * x + 1], data[start + 3 * x]) for x in range(width)])
    return width, height, rows


def check_glyph(faults, path, width, has_disabled):
    try:
        found_width, height, rows = read_bmp24(path.read_bytes())
    except (ValueError, struct.error) as error:
        faults.append(f"{path.name}: {error}")
        return
    if not faults.expect((found_width, height) == (width, GLYPH_SIDE), f"{path.name}: {found_width} x {height}"):
        return
    for cell in range(width // GLYPH_SIDE):
        left = cell * GLYPH_SIDE
        key = rows[GLYPH_SIDE - 1][left]
        pixels = [rows[y][x] for y in range(GLYPH_SIDE) for x in range(left, left + GLYPH_SIDE)]
        shown = [p for p in pixels if p != key]
        faults.expect(key == (255, 0, 255), f"{path.name} image {cell}: lower-left pixel {key} is not the key colour")
        faults.expect(len(shown) >= GLYPH_SIDE, f"{path.name} image {cell}: almost nothing is drawn")
        if has_disabled and cell == 1:
            faults.expect(all(r == g == b for r, g, b in shown), f"{path.name}: the disabled image is not grey")
        if cell == 0:
            faults.expect(any(not (r == g == b) for r, g, b in shown), f"{path.name}: the normal image has no colour")


# --- ICO ---------------------------------------------------------------------------------------

def icon_pixels(image, size, bits):
    """[(r, g, b, opaque)] of one icon image, rows from the top."""
    header_size, width, height, planes, bitcount, compression = struct.unpack_from("<IiiHHI", image)
    if (header_size, width, height, planes, bitcount, compression) != (40, size, 2 * size, 1, bits, 0):
        raise ValueError(f"header {(header_size, width, height, planes, bitcount, compression)}")
    cursor = 40
    palette = []
    if bits <= 8:
        for index in range(1 << bits):
            blue, green, red, _ = image[cursor + 4 * index: cursor + 4 * index + 4]
            palette.append((red, green, blue))
        cursor += 4 << bits
    stride = (size * bits + 31) // 32 * 4
    mask_stride = (size + 31) // 32 * 4
    mask_start = cursor + stride * size
    if mask_start + mask_stride * size != len(image):
        raise ValueError("size does not match the header")
    pixels = []
    for y in range(size):
        row = cursor + (size - 1 - y) * stride
        mask_row = mask_start + (size - 1 - y) * mask_stride
        for x in range(size):
            transparent = image[mask_row + x // 8] & (0x80 >> (x % 8))
            if bits == 32:
                blue, green, red, alpha = image[row + 4 * x: row + 4 * x + 4]
                colour = (red, green, blue)
                if bool(transparent) != (alpha < 128):
                    raise ValueError(f"mask and alpha disagree at {x},{y}")
            elif bits == 8:
                colour = palette[image[row + x]]
            else:
                byte = image[row + x // 2]
                colour = palette[byte >> 4 if x % 2 == 0 else byte & 0x0F]
            # Indexed images rely on the mask alone, so their hidden pixels must not change the screen.
            # 32-bit images keep the colour of their soft edges for alpha blending.
            if transparent and bits != 32 and colour != (0, 0, 0):
                raise ValueError(f"transparent pixel {x},{y} is not black in the colour bits")
            pixels.append(colour + (not transparent,))
    return pixels


def check_icon(faults, path):
    data = path.read_bytes()
    reserved, kind, count = struct.unpack_from("<HHH", data)
    if not faults.expect((reserved, kind) == (0, 1), f"{path.name}: not an icon file"):
        return
    found = set()
    for index in range(count):
        width, height, colours, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        label = f"{path.name} image {width}x{height} {bits}-bit"
        found.add((width, bits))
        faults.expect(width == height and planes == 1, f"{label}: not square or planes {planes}")
        faults.expect(colours == (16 if bits == 4 else 0), f"{label}: colour count {colours}")
        if not faults.expect(offset + size <= len(data), f"{label}: runs past the end of the file"):
            continue
        try:
            pixels = icon_pixels(data[offset:offset + size], width, bits)
        except (ValueError, struct.error) as error:
            faults.append(f"{label}: {error}")
            continue
        corner = pixels[0]
        ring = pixels[(width // 2) * width + width // 2 + width * 3 // 10]  # 60 % out from the centre
        faults.expect(not corner[3], f"{label}: the corner is not transparent")
        faults.expect(ring[3] and ring[:3] != (0, 0, 0), f"{label}: the disc's data area is not drawn")
    expected = {(size, bits) for size in ICON_SIZES for bits in ICON_DEPTHS}
    faults.expect(found == expected and count == len(expected), f"{path.name}: holds {sorted(found)}")


# --- PNG banner --------------------------------------------------------------------------------

def png_alpha_values(data):
    """The alpha bytes of an 8-bit RGBA PNG, decoded with zlib and the five filters."""
    width, height, bit_depth, colour_type, _, _, interlace = struct.unpack_from(">IIBBBBB", data, 16)
    if (bit_depth, colour_type, interlace) != (8, 6, 0):
        raise ValueError(f"bit depth {bit_depth}, colour type {colour_type}, interlace {interlace}")
    offset = 8
    compressed = b""
    while offset < len(data):
        length, = struct.unpack_from(">I", data, offset)
        kind = data[offset + 4: offset + 8]
        if kind == b"IDAT":
            compressed += data[offset + 8: offset + 8 + length]
        offset += 12 + length
    raw = zlib.decompress(compressed)
    stride = width * 4
    previous = bytearray(stride)
    alphas = []
    for y in range(height):
        line = raw[y * (stride + 1): (y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + a) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + b) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        alphas += row[3::4]
        previous = row
    return width, height, alphas


def main():
    folder = pathlib.Path(sys.argv[1])
    faults = Faults()
    for name, size in (("side.jpg", (165, 189)), ("about_logo.jpg", (400, 150))):
        found = jpeg_size((folder / name).read_bytes())
        faults.expect(found == size, f"{name}: JPEG size {found}, expected {size}")
    try:
        width, height, alphas = png_alpha_values((folder / "banner.png").read_bytes())
        faults.expect((width, height) == (64, 64), f"banner.png: {width} x {height}")
        faults.expect(0 in alphas and 255 in alphas and any(0 < a < 255 for a in alphas),
                      "banner.png: the alpha channel is not a real one (needs clear, solid and partial pixels)")
    except (ValueError, struct.error, zlib.error) as error:
        faults.append(f"banner.png: {error}")
    for name in ("about", "make", "browse"):
        check_glyph(faults, folder / f"glyph_{name}.bmp", 2 * GLYPH_SIDE, True)
    check_glyph(faults, folder / "glyph_exit.bmp", GLYPH_SIDE, False)
    check_icon(faults, folder / "tarnwick.ico")
    for fault in faults:
        print(fault)
    if not faults:
        print("assets: all good")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
