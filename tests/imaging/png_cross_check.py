#!/usr/bin/python3
"""Decodes PNG files written by PIL (an independent encoder that picks a filter per row)
with our decoder, through png_dump, and compares every pixel with PIL's own reading as RGBA:
RGBA, RGB, grey, grey with alpha, 1-bit, palette pictures of 8 and 4 bits, with and without
transparency. Files in formats we do not support must be refused with a "PNG: ..." message.

    png_cross_check.py PNG_DUMP BANNER_PNG
"""

import io
import pathlib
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


def main():
    tool, banner = sys.argv[1], pathlib.Path(sys.argv[2])
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        valid = {"banner.png": banner.read_bytes()}
        rgb = pattern(37, 23).convert("RGB")
        sixteen = pattern(29, 11).convert("RGB").quantize(16)
        for name, image, options in (("pattern-default.png", pattern(37, 23), {}),
                                     ("pattern-optimised.png", pattern(64, 64), {"optimize": True}),
                                     ("pattern-stored.png", pattern(5, 9), {"compress_level": 0}),
                                     ("one-pixel.png", pattern(1, 1), {}),
                                     ("rgb.png", rgb, {}),
                                     ("rgb-transparent.png", rgb, {"transparency": rgb.getpixel((3, 4))}),
                                     ("grey.png", pattern(31, 7).convert("L"), {}),
                                     ("grey-transparent.png", pattern(31, 7).convert("L"), {"transparency": 7}),
                                     ("grey-alpha.png", pattern(13, 17).convert("LA"), {}),
                                     ("one-bit.png", pattern(21, 5).convert("1"), {}),
                                     ("palette.png", pattern(19, 19).convert("P"), {}),
                                     ("palette-4-bit.png", sixteen, {"bits": 4}),
                                     ("palette-transparent.png", sixteen, {"transparency": 3})):
            buffer = io.BytesIO()
            image.save(buffer, "PNG", **options)
            valid[name] = buffer.getvalue()
        for name, data in valid.items():
            path = folder / name
            path.write_bytes(data)
            expected = Image.open(path)
            result = run_dump(tool, path)
            if result.returncode != 0:
                faults.append(f"{name}: not decoded: {result.stderr.decode(errors='replace').strip()}")
                continue
            header, _, pixels = result.stdout.partition(b"\n")
            if header.decode() != f"{expected.width} {expected.height}":
                faults.append(f"{name}: size {header.decode()}, PIL reads {expected.width} {expected.height}")
            elif pixels != expected.convert("RGBA").tobytes():
                faults.append(f"{name}: pixels differ from PIL's reading")

        unsupported = (("grey-16-bit.png", Image.new("I;16", (8, 8), 1000), "bit depth 16"),)
        for name, image, message in unsupported:
            path = folder / name
            image.save(path, "PNG")
            result = run_dump(tool, path)
            stderr = result.stderr.decode(errors="replace")
            if result.returncode != 1 or "PNG: " not in stderr or message not in stderr:
                faults.append(f"{name}: expected a refusal naming {message!r}, got exit {result.returncode}: {stderr.strip()}")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(valid)} PIL-written files decoded alike, {len(unsupported)} unsupported ones refused")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
