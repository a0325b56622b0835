#!/usr/bin/python3
"""Decodes PNG files written by PIL and by ImageMagick (independent encoders that pick a filter
per row) with our decoder, through png_dump, and compares every pixel with PIL's own reading as
RGBA: every standard form, as a table (grey of 1, 2, 4, 8 and 16 bits, grey with alpha, RGB and
RGBA of 8 and 16 bits, palettes of 1, 2, 4 and 8 bits with and without tRNS, interlaced ones).
Sixteen-bit samples are compared by their high byte, as we reduce them.

    png_cross_check.py PNG_DUMP BANNER_PNG
"""

import io
import pathlib
import shutil
import subprocess
import sys
import tempfile

from PIL import Image


def pattern(width, height):
    image = Image.new("RGBA", (width, height))
    image.putdata([((x * 7 + y) % 256, (y * 11 + x * x) % 256, (x * y * 3) % 256, (x * 5 + y * 3) % 256)
                   for y in range(height) for x in range(width)])
    return image


def run_dump(tool, path):
    return subprocess.run([tool, str(path)], capture_output=True)


def header_of(data):
    """(bit depth, colour type, interlace method) from the IHDR of a PNG file."""
    return data[24], data[25], data[28]


def magick(source_png, folder, name, *options):
    """The PNG file ImageMagick's convert writes from source_png with `options` (the output may carry
    a format prefix such as PNG48:)."""
    prefix = ""
    if options and options[-1].endswith(":"):
        prefix, options = options[-1], options[:-1]
    out = folder / name
    subprocess.run(["convert", str(source_png), *options, prefix + str(out)], check=True)
    return out.read_bytes()


def expected_rgba(path):
    """PIL's reading of the file as 8-bit RGBA; 16-bit grey (which PIL keeps whole) by its high byte."""
    image = Image.open(path)
    if image.mode in ("I", "I;16", "I;16B"):
        transparent = image.info.get("transparency")
        out = bytearray()
        for value in image.getdata():
            out += bytes([value >> 8] * 3 + [0 if value == transparent else 255])
        return image.size, bytes(out)
    return image.size, image.convert("RGBA").tobytes()


def main():
    tool, banner = sys.argv[1], pathlib.Path(sys.argv[2])
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        valid = {"banner.png": (banner.read_bytes(), None)}
        rgb = pattern(37, 23).convert("RGB")
        sixteen = pattern(29, 11).convert("RGB").quantize(16)
        four = pattern(23, 9).convert("RGB").quantize(4)
        two = pattern(17, 5).convert("RGB").quantize(2)
        grey16 = Image.new("I;16", (19, 13))
        grey16.putdata([(x * 3411 + y * 977) % 65536 for y in range(13) for x in range(19)])
        # name: (image, save options, (bit depth, colour type, interlace) the file must have, or None)
        pil_made = {
            "pattern-default.png": (pattern(37, 23), {}, (8, 6, 0)),
            "pattern-optimised.png": (pattern(64, 64), {"optimize": True}, (8, 6, 0)),
            "pattern-stored.png": (pattern(5, 9), {"compress_level": 0}, (8, 6, 0)),
            "one-pixel.png": (pattern(1, 1), {}, (8, 6, 0)),
            "rgb.png": (rgb, {}, (8, 2, 0)),
            "rgb-transparent.png": (rgb, {"transparency": rgb.getpixel((3, 4))}, (8, 2, 0)),
            "grey.png": (pattern(31, 7).convert("L"), {}, (8, 0, 0)),
            "grey-transparent.png": (pattern(31, 7).convert("L"), {"transparency": 7}, (8, 0, 0)),
            "grey-alpha.png": (pattern(13, 17).convert("LA"), {}, (8, 4, 0)),
            "grey-1-bit.png": (pattern(21, 5).convert("1"), {}, (1, 0, 0)),
            "grey-16-bit.png": (grey16, {}, (16, 0, 0)),
            "palette.png": (pattern(19, 19).convert("P"), {}, (8, 3, 0)),
            "palette-4-bit.png": (sixteen, {"bits": 4}, (4, 3, 0)),
            "palette-4-bit-transparent.png": (sixteen, {"bits": 4, "transparency": 3}, (4, 3, 0)),
            "palette-2-bit-transparent.png": (four, {"bits": 2, "transparency": 1}, (2, 3, 0)),
            "palette-1-bit.png": (two, {"bits": 1}, (1, 3, 0)),
            "palette-8-bit-partly-transparent.png": (pattern(19, 19).convert("P"),
                                                     {"transparency": bytes(range(0, 256, 3))}, (8, 3, 0)),
        }
        for name, (image, options, form) in pil_made.items():
            buffer = io.BytesIO()
            image.save(buffer, "PNG", **options)
            valid[name] = (buffer.getvalue(), form)
        source = folder / "source.png"
        pattern(41, 27).save(source)
        grey_source = folder / "grey-source.png"
        pattern(41, 27).convert("LA").save(grey_source)
        palette_source = folder / "palette-source.png"
        sixteen.save(palette_source, transparency=3)
        magick_made = {
            "magick-grey-2-bit.png": (source, ["-colorspace", "Gray", "-alpha", "off", "-depth", "2",
                                               "-define", "png:color-type=0", "-define", "png:bit-depth=2"], (2, 0, 0)),
            "magick-grey-4-bit.png": (source, ["-colorspace", "Gray", "-alpha", "off", "-depth", "4",
                                               "-define", "png:color-type=0", "-define", "png:bit-depth=4"], (4, 0, 0)),
            "magick-grey-alpha-16-bit.png": (grey_source, ["-depth", "16", "-define", "png:color-type=4",
                                                             "-define", "png:bit-depth=16"], (16, 4, 0)),
            "magick-rgb-16-bit.png": (source, ["-alpha", "off", "-depth", "16", "PNG48:"], (16, 2, 0)),
            "magick-rgba-16-bit.png": (source, ["-depth", "16", "PNG64:"], (16, 6, 0)),
            "magick-rgba-interlaced.png": (source, ["-interlace", "PNG", "PNG32:"], (8, 6, 1)),
            "magick-rgba-16-bit-interlaced.png": (source, ["-depth", "16", "-interlace", "PNG", "PNG64:"], (16, 6, 1)),
            "magick-grey-4-bit-interlaced.png": (source, ["-colorspace", "Gray", "-alpha", "off", "-depth", "4",
                                                          "-define", "png:color-type=0", "-define", "png:bit-depth=4",
                                                          "-interlace", "PNG"], (4, 0, 1)),
            "magick-palette-transparent-interlaced.png": (palette_source, ["-interlace", "PNG", "PNG8:"], None),
        }
        for name, (origin, options, form) in magick_made.items():
            valid[name] = (magick(origin, folder, name, *options), form)
        forms = set()
        for name, (data, form) in valid.items():
            path = folder / name
            path.write_bytes(data)
            forms.add(header_of(data))
            if form is not None and header_of(data) != form:
                faults.append(f"{name}: the fixture is {header_of(data)} (depth, colour type, interlace), not {form}")
            (width, height), pixels_expected = expected_rgba(path)
            result = run_dump(tool, path)
            if result.returncode != 0:
                faults.append(f"{name}: not decoded: {result.stderr.decode(errors='replace').strip()}")
                continue
            header, _, pixels = result.stdout.partition(b"\n")
            if header.decode() != f"{width} {height}":
                faults.append(f"{name}: size {header.decode()}, PIL reads {width} {height}")
            elif pixels != pixels_expected:
                faults.append(f"{name}: pixels differ from PIL's reading")
        # Every colour type with every bit depth it takes, and interlacing, is in the table.
        for depth, colour_type in ((1, 0), (2, 0), (4, 0), (8, 0), (16, 0), (8, 2), (16, 2), (1, 3), (2, 3), (4, 3),
                                   (8, 3), (8, 4), (16, 4), (8, 6), (16, 6)):
            if not any(form[:2] == (depth, colour_type) for form in forms):
                faults.append(f"no fixture of bit depth {depth} and colour type {colour_type}")
        if not any(form[2] == 1 for form in forms):
            faults.append("no interlaced fixture")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(valid)} files written by PIL and ImageMagick decoded alike")
    return 1 if faults else 0


if __name__ == "__main__":
    if not shutil.which("convert"):
        print("png_cross_check: ImageMagick's convert is missing (scripts/setup installs it)")
        sys.exit(1)
    sys.exit(main())
