#!/usr/bin/python3
"""Decodes PNG files written by PIL (an independent encoder that picks a filter per row)
with our decoder, through png_dump, and compares every pixel with PIL's own reading.
Files in formats we do not support must be refused with a "PNG: ..." message.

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
        for name, image, options in (("pattern-default.png", pattern(37, 23), {}),
                                     ("pattern-optimised.png", pattern(64, 64), {"optimize": True}),
                                     ("pattern-stored.png", pattern(5, 9), {"compress_level": 0}),
                                     ("one-pixel.png", pattern(1, 1), {})):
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

        unsupported = (("rgb.png", pattern(8, 8).convert("RGB"), "colour type 2"),
                       ("grey.png", pattern(8, 8).convert("L"), "colour type 0"),
                       ("palette.png", pattern(8, 8).convert("P"), "colour type 3"))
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
