#!/usr/bin/env python3
"""The example job of scripts/make-sample, built by our three tools exactly as the build script runs
them, gives an image that boots: the sample a new user tries first must work. vorlix and
vorlix --check judge it plainly `bootable` (the boot file is scrambled and large enough to tell),
and the boot file, descrambled by our scramble tool, runs as an SH-4 program: it calls its
functions, fills the screen and ends in its wait loop."""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import disc_check  # noqa: E402
import sh4_interpreter  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--make-sample", required=True)
    parser.add_argument("--mkisofs", required=True)
    parser.add_argument("--bexil", required=True)
    parser.add_argument("--vorlix", required=True)
    parser.add_argument("--scramble", required=True)
    parser.add_argument("--isoinfo", default="isoinfo")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="tarnwick-sample-") as work:
        folder = os.path.join(work, "sample")
        printed = subprocess.run([args.make_sample, folder], check=True, stdout=subprocess.PIPE, text=True).stdout
        source = os.path.join(folder, "disc files")
        ip_bin = os.path.join(folder, "IP.BIN")
        iso = os.path.join(folder, "data.iso")
        image = os.path.join(folder, "images", "sample disc.cdi")
        for label in ("Source directory:", "IP.BIN:", "Temp ISO:", "Volume name:", "Destination file:"):
            if label not in printed:
                print(f"sample: make-sample does not print the {label[:-1]} value", file=sys.stderr)
                return 1
        subprocess.run([args.mkisofs, "-C", "0,11702", "-V", "SAMPLE", "-joliet", "-rock", "-l", "-o", iso, source],
                       check=True)
        subprocess.run([args.bexil, ip_bin, iso], check=True)
        made = subprocess.run([args.vorlix, iso, image], check=True, stderr=subprocess.PIPE, text=True).stderr
        if not made.rstrip("\n").endswith(", bootable") or "warning" in made:
            print(f"sample: vorlix does not say plainly that the image is bootable: {made!r}", file=sys.stderr)
            return 1
        checked = subprocess.run([args.vorlix, "--check", image], stdout=subprocess.PIPE, text=True)
        if checked.returncode != 0 or checked.stdout.splitlines()[-1:] != ["bootable"]:
            print(f"sample: vorlix --check exits {checked.returncode}: {checked.stdout!r}", file=sys.stderr)
            return 1
        plain = os.path.join(work, "1ST_READ.plain")
        subprocess.run([args.scramble, "-d", "-q", os.path.join(source, "1ST_READ.BIN"), plain], check=True)
        with open(plain, "rb") as program:
            try:
                ran = sh4_interpreter.run(program.read())
            except sh4_interpreter.Sh4Fault as error:
                print(f"sample: the boot file does not run: {error}", file=sys.stderr)
                return 1
        if ran.calls < 100 or ran.video_writes != 640 * 480 // 2 or len(ran.video_values) != 1:
            print(f"sample: the boot file made {ran.calls} calls and {ran.video_writes} screen writes of "
                  f"{len(ran.video_values)} values", file=sys.stderr)
            return 1
        with open(ip_bin, "rb") as ip:
            ip_bytes = ip.read()
        try:
            disc_check.check_image(image, ip_bytes, source, "SAMPLE", args.isoinfo, os.path.join(work, "track.iso"))
        except disc_check.ImageError as error:
            print(f"sample: {error}", file=sys.stderr)
            return 1
    print("sample: the example job builds an image that boots")
    return 0


if __name__ == "__main__":
    sys.exit(main())
