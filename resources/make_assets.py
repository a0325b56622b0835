#!/usr/bin/python3
"""Draws every picture the program carries and writes them into resources/assets/.

The outputs are committed; run this again only to change the artwork:
    /usr/bin/python3 resources/make_assets.py
Needs PIL (python3-pil) and the DejaVu fonts (fonts-dejavu-core). The motif is our own:
a disc whose data area shines in soft colours, crossed by one bright spiral groove.

Outputs:
    side.jpg          165 x 189 side picture of the main window
    about_logo.jpg    400 x 150 logo of the About box
    banner.png        64 x 64 RGBA banner picture, real alpha (8-bit, not interlaced)
    glyph_about.bmp, glyph_make.bmp, glyph_browse.bmp
                      32 x 16 24-bit strips: normal image left, disabled image right
    glyph_exit.bmp    16 x 16 24-bit, a single image
    tarnwick.ico      48, 32 and 16 pixels, each at 4, 8 and 32 bits per pixel
Button glyphs mark transparent pixels with the colour of their lower-left pixel (GLYPH_KEY).
"""

import colorsys
import math
import pathlib
import struct

from PIL import Image, ImageDraw, ImageEnhance, ImageFilter, ImageFont

HERE = pathlib.Path(__file__).resolve().parent
ASSETS = HERE / "assets"
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_REGULAR = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

GLYPH_KEY = (255, 0, 255)
BUTTON_FACE = (240, 240, 240)
SUPERSAMPLE = 4

# ---------------------------------------------------------------------------
# The disc motif


def disc_colour(x, y):
    """Colour and alpha of the unit disc at (x, y), both in -1..1."""
    r = math.hypot(x, y)
    if r > 1.0 or r < 0.15:
        return (0, 0, 0, 0)
    if r < 0.33:  # hub: brushed silver with one darker clamping ring
        shade = 200 + int(30 * math.cos(6 * math.atan2(y, x)))
        if 0.26 < r < 0.29:
            shade -= 60
        return (shade, shade, shade + 8, 255)
    if r > 0.965:  # rim
        return (70, 82, 110, 255)
    theta = math.atan2(y, x)
    # Soft iridescence: the hue turns twice around the disc and drifts outwards.
    hue = (theta / (2 * math.pi) * 2 + r * 0.35 + 0.55) % 1.0
    red, green, blue = colorsys.hsv_to_rgb(hue, 0.38, 0.92)
    # The spiral groove: r grows by 0.21 each turn.
    phase = ((r - 0.34) / 0.21 - theta / (2 * math.pi)) % 1.0
    groove = math.exp(-((phase - 0.5) ** 2) / 0.004)
    light = 0.72 + 0.28 * groove
    tint = groove * 0.5
    return (
        int(255 * min(1.0, red * light + tint * 0.3)),
        int(255 * min(1.0, green * light + tint * 0.5)),
        int(255 * min(1.0, blue * light + tint * 0.6)),
        255,
    )


def draw_disc(diameter):
    """An anti-aliased RGBA disc of the given diameter on a transparent ground."""
    big = diameter * SUPERSAMPLE
    pixels = []
    for py in range(big):
        y = (py + 0.5) / big * 2 - 1
        for px in range(big):
            x = (px + 0.5) / big * 2 - 1
            pixels.append(disc_colour(x, y))
    image = Image.new("RGBA", (big, big))
    image.putdata(pixels)
    return image.resize((diameter, diameter), Image.LANCZOS)


def vertical_gradient(size, top, bottom):
    width, height = size
    image = Image.new("RGB", size)
    draw = ImageDraw.Draw(image)
    for y in range(height):
        t = y / max(1, height - 1)
        colour = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
        draw.line([(0, y), (width - 1, y)], fill=colour)
    return image


def with_shadow(disc, offset, blur, opacity):
    """The disc over a soft, partly transparent shadow, on a canvas of the same size."""
    shadow = Image.new("RGBA", disc.size, (0, 0, 0, 0))
    alpha = disc.getchannel("A").point(lambda a: a * opacity // 255)
    shade = Image.new("RGBA", disc.size, (10, 20, 40, 255))
    shade.putalpha(alpha)
    shadow.paste(shade, offset, shade)
    shadow = shadow.filter(ImageFilter.GaussianBlur(blur))
    return Image.alpha_composite(shadow, disc)


# ---------------------------------------------------------------------------
# Pictures


def make_side_picture():
    image = vertical_gradient((165, 189), (18, 40, 82), (20, 120, 132)).convert("RGBA")
    disc = draw_disc(150)
    image.alpha_composite(with_shadow(disc, (4, 5), 4, 140), (8, 6))
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype(FONT_BOLD, 22)
    text = "Tarnwick"
    width = draw.textlength(text, font=font)
    draw.text(((165 - width) / 2, 158), text, font=font, fill=(255, 255, 255))
    image.convert("RGB").save(ASSETS / "side.jpg", quality=92, optimize=True)


def make_about_logo():
    image = vertical_gradient((400, 150), (16, 36, 78), (24, 110, 128)).convert("RGBA")
    disc = draw_disc(126)
    image.alpha_composite(with_shadow(disc, (4, 5), 4, 140), (14, 12))
    draw = ImageDraw.Draw(image)
    draw.text((158, 34), "Tarnwick", font=ImageFont.truetype(FONT_BOLD, 46), fill=(255, 255, 255))
    draw.text((162, 94), "self-boot disc image maker", font=ImageFont.truetype(FONT_REGULAR, 17),
              fill=(200, 232, 238))
    image.convert("RGB").save(ASSETS / "about_logo.jpg", quality=92, optimize=True)


def make_banner():
    disc = draw_disc(58)
    canvas = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    canvas.paste(disc, (2, 1))
    banner = with_shadow(canvas, (2, 3), 2, 110)
    banner.save(ASSETS / "banner.png", optimize=True)


# ---------------------------------------------------------------------------
# Button glyphs: drawn large on a transparent ground, reduced, then flattened over
# the button face with the key colour where the picture is mostly transparent.


def glyph_canvas():
    size = 16 * SUPERSAMPLE
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    return image, ImageDraw.Draw(image), SUPERSAMPLE


def draw_about_glyph():
    image, draw, s = glyph_canvas()
    draw.ellipse([1 * s, 0 * s, 15 * s, 14 * s], fill=(38, 94, 196, 255), outline=(20, 50, 120, 255), width=s)
    draw.ellipse([7 * s, 2.5 * s, 9 * s, 4.5 * s], fill=(255, 255, 255, 255))
    draw.rectangle([7 * s, 6 * s, 9 * s, 11.5 * s], fill=(255, 255, 255, 255))
    return image


def draw_make_glyph():
    image, _, _ = glyph_canvas()
    disc = draw_disc(14 * SUPERSAMPLE)
    image.alpha_composite(disc, (1 * SUPERSAMPLE, 0))
    return image


def draw_browse_glyph():
    image, draw, s = glyph_canvas()
    draw.polygon([(1 * s, 3 * s), (6 * s, 3 * s), (7.5 * s, 4.5 * s), (15 * s, 4.5 * s), (15 * s, 13 * s),
                  (1 * s, 13 * s)], fill=(214, 160, 38, 255), outline=(140, 96, 16, 255))
    draw.polygon([(2.5 * s, 7 * s), (15.5 * s, 7 * s), (14 * s, 13 * s), (1 * s, 13 * s)],
                 fill=(246, 204, 84, 255), outline=(140, 96, 16, 255))
    return image


def draw_exit_glyph():
    image, draw, s = glyph_canvas()
    draw.rectangle([2 * s, 1 * s, 9 * s, 14 * s], fill=(150, 96, 52, 255), outline=(90, 56, 24, 255), width=s)
    draw.ellipse([6.5 * s, 7 * s, 8 * s, 8.5 * s], fill=(240, 210, 90, 255))
    draw.polygon([(9 * s, 6.5 * s), (12 * s, 6.5 * s), (12 * s, 4 * s), (15.5 * s, 7.75 * s), (12 * s, 11.5 * s),
                  (12 * s, 9 * s), (9 * s, 9 * s)], fill=(40, 160, 60, 255), outline=(20, 90, 30, 255))
    return image


def flatten_glyph(image):
    small = image.resize((16, 16), Image.LANCZOS)
    flat = Image.new("RGB", (16, 16), GLYPH_KEY)
    face = Image.new("RGBA", (16, 16), BUTTON_FACE + (255,))
    over_face = Image.alpha_composite(face, small).convert("RGB")
    mask = small.getchannel("A").point(lambda a: 255 if a >= 128 else 0)
    flat.paste(over_face, (0, 0), mask)
    # The lower-left pixel names the transparent colour, so it must stay transparent.
    flat.putpixel((0, 15), GLYPH_KEY)
    return flat


def disabled_version(glyph):
    """Grey, lighter copy of a flattened glyph; the key colour stays the key colour."""
    result = Image.new("RGB", glyph.size)
    for y in range(glyph.height):
        for x in range(glyph.width):
            pixel = glyph.getpixel((x, y))
            if pixel == GLYPH_KEY:
                result.putpixel((x, y), GLYPH_KEY)
                continue
            red, green, blue = pixel
            luminance = (299 * red + 587 * green + 114 * blue) // 1000
            grey = 128 + luminance * 88 // 255
            result.putpixel((x, y), (grey, grey, grey))
    return result


def write_bmp24(image, path):
    """A bottom-up, uncompressed 24-bit BMP written field by field."""
    width, height = image.size
    row_size = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            red, green, blue = image.getpixel((x, y))
            row += bytes((blue, green, red))
        row += bytes(row_size - len(row))
        pixels += row
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    path.write_bytes(header + info + pixels)


def make_glyphs():
    for name, painter in (("about", draw_about_glyph), ("make", draw_make_glyph), ("browse", draw_browse_glyph)):
        normal = flatten_glyph(painter())
        strip = Image.new("RGB", (32, 16), GLYPH_KEY)
        strip.paste(normal, (0, 0))
        strip.paste(disabled_version(normal), (16, 0))
        write_bmp24(strip, ASSETS / f"glyph_{name}.bmp")
    write_bmp24(flatten_glyph(draw_exit_glyph()), ASSETS / "glyph_exit.bmp")


# ---------------------------------------------------------------------------
# The program icon, written field by field: an ICONDIR, one entry per image, and
# each image as a BITMAPINFOHEADER (double height), palette, colour bits and AND mask.

ICON_SIZES = (48, 32, 16)
ICON_DEPTHS = (32, 8, 4)

# The sixteen colours of the classic 4-bit palette.
STANDARD_16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
    (0, 255, 255), (255, 255, 255),
]


def row_bytes(width, bits):
    return (width * bits + 31) // 32 * 4


def and_mask(alpha):
    width, height = alpha.size
    stride = row_bytes(width, 1)
    mask = bytearray()
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            if alpha.getpixel((x, y)) < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return mask


def indexed_bits(indices, width, height, bits):
    stride = row_bytes(width, bits)
    data = bytearray()
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            index = indices.getpixel((x, y))
            if bits == 8:
                row[x] = index
            else:
                row[x // 2] |= index << (4 if x % 2 == 0 else 0)
        data += row
    return data


def icon_image(picture, bits):
    """One icon image (BITMAPINFOHEADER onwards) of an RGBA picture at the given depth."""
    width, height = picture.size
    alpha = picture.getchannel("A")
    if bits == 32:
        palette = b""
        colour = bytearray()
        for y in reversed(range(height)):
            for x in range(width):
                red, green, blue, a = picture.getpixel((x, y))
                colour += bytes((blue, green, red, a))
    else:
        opaque = Image.new("RGB", picture.size, (0, 0, 0))
        opaque.paste(picture.convert("RGB"), (0, 0), alpha.point(lambda a: 255 if a >= 128 else 0))
        if bits == 4:
            # Sixteen fixed colours cannot show the soft sheen: stronger colours map to clean bands.
            opaque = ImageEnhance.Color(opaque).enhance(3.0)
            entries = STANDARD_16
            palette_image = Image.new("P", (1, 1))
            palette_image.putpalette([c for rgb in entries for c in rgb] + [0] * (768 - 48))
            indices = opaque.quantize(colors=16, palette=palette_image, dither=Image.NONE)
        else:
            # 255 colours from the picture; the last entry is kept black for the transparent pixels.
            indices = opaque.quantize(colors=255, method=Image.MEDIANCUT, dither=Image.NONE)
            flat = indices.getpalette()[: 255 * 3]
            flat += [0] * (256 * 3 - len(flat))
            entries = [tuple(flat[i : i + 3]) for i in range(0, 768, 3)]
        # Transparent pixels are black in the colour bits, so the AND/XOR pair leaves the screen as it was.
        black = entries.index((0, 0, 0))
        for y in range(height):
            for x in range(width):
                if alpha.getpixel((x, y)) < 128:
                    indices.putpixel((x, y), black)
        palette = b"".join(bytes((b, g, r, 0)) for r, g, b in entries)
        colour = indexed_bits(indices, width, height, bits)
    mask = and_mask(alpha)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, len(colour) + len(mask), 0, 0,
                         0 if bits == 32 else 1 << bits, 0)
    return header + palette + bytes(colour) + bytes(mask)


def make_icon():
    master = with_shadow(draw_disc(240), (6, 8), 6, 120)
    images = []
    for size in ICON_SIZES:
        picture = master.resize((size, size), Image.LANCZOS)
        for bits in ICON_DEPTHS:
            images.append((size, bits, icon_image(picture, bits)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    blobs = b""
    for size, bits, blob in images:
        colour_count = 16 if bits == 4 else 0
        entries += struct.pack("<BBBBHHII", size, size, colour_count, 0, 1, bits, len(blob), offset)
        offset += len(blob)
        blobs += blob
    (ASSETS / "tarnwick.ico").write_bytes(directory + entries + blobs)


def main():
    ASSETS.mkdir(exist_ok=True)
    make_side_picture()
    make_about_logo()
    make_banner()
    make_glyphs()
    make_icon()


if __name__ == "__main__":
    main()
