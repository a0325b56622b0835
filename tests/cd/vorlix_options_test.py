#!/usr/bin/python3
"""vorlix's --threads and --capacity: the image is the same byte for byte whatever the number of
threads, and --threads 1 starts no thread at all (checked natively with strace); --capacity is
recorded in the descriptor and changes nothing else, and the default is the 80-minute disc.
(The exact limits of each capacity: disc_capacity_test.cpp and tool_errors_test.py.)"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdi_reader  # noqa: E402
from checks import expect, exit_code  # noqa: E402
from tool_runner import Tool, add_tool_arguments, build_iso, load_sample_ipbin, read  # noqa: E402


def capacity_fields(image):
    return [track.capacity for session in image.sessions for track in session] + [image.disc_block["capacity"]]


def main():
    parser = argparse.ArgumentParser()
    add_tool_arguments(parser)
    args = parser.parse_args()
    vorlix = Tool(args.vorlix, args.emulator)
    sample = load_sample_ipbin()

    with tempfile.TemporaryDirectory(prefix="tarnwick-vorlix-options-") as work:
        source = os.path.join(work, "src")
        os.makedirs(source)
        with open(os.path.join(source, "1ST_READ.BIN"), "wb") as f:
            f.write(b"\x00\x10\x20\x30" * 256)
        # Varied data over many 256-sector chunks, so that threads finish out of order.
        noise = random.Random(7)
        with open(os.path.join(source, "DATA.BIN"), "wb") as f:
            f.write(bytes(noise.getrandbits(8) for _ in range(6 << 20)))
        iso = os.path.join(work, "a.iso")
        build_iso(args, source, iso, "OPTIONS")
        data = bytearray(read(iso))
        data[:32768] = sample.make_ip_bin()
        with open(iso, "wb") as f:
            f.write(data)
        iso_sectors = len(data) // 2048

        def convert(name, *options):
            # The image's file name is in its descriptor: the same name for all, in folders of their own.
            os.makedirs(os.path.join(work, name))
            dest = os.path.join(work, name, "out.cdi")
            result = vorlix.run(*options, iso, dest)
            expect(f"vorlix {' '.join(options) or '(no options)'} converts", result.returncode == 0,
                   f"exit {result.returncode}: {result.err}")
            return dest

        # ---- threads: the same bytes.
        default = convert("default")
        for options in (["--threads", "1"], ["--threads=2"], ["--threads", "64"]):
            other = convert("threads" + options[-1].split("=")[-1], *options)
            expect(f"{' '.join(options)}: the same bytes as the default", read(other) == read(default))

        # ---- capacity: the default is 80 minutes, and only the capacity fields change.
        eighty = convert("eighty", "--capacity", "80")
        expect("--capacity 80: the same bytes as the default", read(eighty) == read(default))
        image = cdi_reader.CdiImage(default)
        problems = cdi_reader.audio_data_problems(image, iso_sectors, "out.cdi", "OPTIONS")
        expect("the default image: every descriptor field, 360000 sectors of capacity", not problems, problems)
        for minutes, sectors in ((74, 333000), (90, 405000), (99, 445500)):
            dest = convert(f"capacity{minutes}", f"--capacity={minutes}")
            image = cdi_reader.CdiImage(dest)
            problems = cdi_reader.audio_data_problems(image, iso_sectors, "out.cdi", "OPTIONS",
                                                      capacity=sectors)
            expect(f"--capacity {minutes}: {sectors} sectors in every block, all else as usual", not problems
                   and capacity_fields(image) == [sectors] * 3, problems or capacity_fields(image))
            same_length = len(read(dest)) == len(read(default))
            expect(f"--capacity {minutes}: track data as the default", same_length
                   and read(dest)[:image.descriptor_offset] == read(default)[:image.descriptor_offset])

        # ---- --threads 1 starts no thread (natively: every clone the process makes is traced).
        strace = shutil.which("strace")
        if not vorlix.is_windows and strace:
            for threads, want_clones in (("1", False), ("2", True)):
                trace = os.path.join(work, f"trace{threads}.txt")
                env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # the leak check clones at exit
                result = subprocess.run([strace, "-f", "-qq", "-e", "trace=clone,clone3,fork,vfork", "-o", trace,
                                         args.vorlix, "--threads", threads, iso, os.path.join(work, "t.cdi")],
                                        capture_output=True, env=env)
                calls = [line for line in read(trace).decode().splitlines() if "clone" in line or "fork" in line]
                expect(f"--threads {threads}: {'threads' if want_clones else 'no thread'} started",
                       result.returncode == 0 and bool(calls) == want_clones,
                       f"exit {result.returncode}, {result.stderr[-300:]!r}, calls {calls}")

    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
