#!/usr/bin/python3
"""Round trip: fixture folder -> mkisofs (the build script's options) -> bexil -> vorlix,
then the test reader checks the image field by field, verifies EDC/ECC of every stored
sector, extracts the ISO (byte-equal to the injected ISO, listed by isoinfo -N 11702),
and boots it as a console would: IP.BIN from the data track, the boot file from the root."""
import argparse
import hashlib
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdi_reader  # noqa: E402
from checks import check, exit_code  # noqa: E402
from tool_runner import Tool, add_tool_arguments, build_iso, load_sample_ipbin, source_tree, write_files  # noqa: E402

# The stored pregap sector (zero user data), from a reference encoder that solves the
# syndrome equations directly.
GOLDEN_ZERO_SECTOR_SHA256 = "9c858f03004dae5b0dbe4cdd5e1fa4ea926a620e517d0a71d84435e1c8f52965"


def make_source(root):
    rng = random.Random(11702)
    files = {
        "1ST_READ.BIN": bytes(rng.randrange(256) for _ in range(70000)),
        "readme.txt": b"Tarnwick round trip\n",
        "Data Folder/level one.dat": bytes(rng.randrange(256) for _ in range(900000)),
        "Data Folder/deeper/two/three.bin": b"\x00\x01" * 5000,
        "empty/.keep": b"",
        "big.raw": bytes(rng.randrange(256) for _ in range(600000)),
    }
    write_files(root, files)
    return files


def isoinfo_tree(iso, extension):
    out = subprocess.run(["isoinfo", "-N", "11702", "-i", iso, extension, "-f"], capture_output=True, check=True)
    return {line for line in out.stdout.decode().splitlines() if line}


def main():
    parser = argparse.ArgumentParser()
    add_tool_arguments(parser)
    args = parser.parse_args()
    bexil, vorlix = Tool(args.bexil, args.emulator), Tool(args.vorlix, args.emulator)
    sample = load_sample_ipbin()

    with tempfile.TemporaryDirectory(prefix="tarnwick-cd-roundtrip-") as work:
        source = os.path.join(work, "source folder")
        files = make_source(source)
        iso = os.path.join(work, "data.iso")
        dest = os.path.join(work, "out", "game image.cdi")
        os.makedirs(os.path.dirname(dest))
        ip_path = os.path.join(work, "IP.BIN")
        ip_bin = sample.make_ip_bin(software_name="ROUND TRIP")
        with open(ip_path, "wb") as f:
            f.write(ip_bin)

        build_iso(args, source, iso, "Round trip")
        with open(iso, "rb") as f:
            built = f.read()

        result = bexil.run(ip_path, iso)
        check(result.returncode == 0, f"bexil exit {result.returncode}: {result.err}")
        check("warning" not in result.err, f"bexil warned: {result.err}")
        with open(iso, "rb") as f:
            injected = f.read()
        check(injected[:32768] == ip_bin, "the ISO's first 32768 bytes are not the IP.BIN")
        check(injected[32768:] == built[32768:], "bexil changed bytes after the system area")

        result = vorlix.run(iso, dest)
        check(result.returncode == 0, f"vorlix exit {result.returncode}: {result.err}")
        iso_sectors = len(injected) // 2048
        check(f"data track of {iso_sectors} sectors" in result.err, f"no summary line: {result.err!r}")
        check(os.listdir(os.path.dirname(dest)) == ["game image.cdi"],
              f"leftovers beside the image: {os.listdir(os.path.dirname(dest))}")

        image = cdi_reader.CdiImage(dest)
        problems = cdi_reader.audio_data_problems(image, iso_sectors, "game image.cdi", "Round trip")
        for problem in problems:
            check(False, problem)
        if problems:
            return 1
        audio, data = image.sessions[0][0], image.sessions[1][0]
        check(image.file_size == 452 * 2352 + (150 + iso_sectors) * 2336 + image.footer_size, "file size")
        check(cdi_reader.silent_audio(image, audio), "the audio track is not silent")
        try:
            checked = image.verify_data_sectors(data)
            check(checked == 150 + iso_sectors, f"verified {checked} sectors")
        except cdi_reader.CdiError as error:
            check(False, str(error))
        pregap = image.read_stored(data, 0, 150)
        check(all(pregap[i * 2336 + 8:i * 2336 + 2056] == bytes(2048) for i in range(150)), "pregap data not zero")
        check(hashlib.sha256(pregap[:2336]).hexdigest() == GOLDEN_ZERO_SECTOR_SHA256, "pregap sector differs from golden")

        extracted = os.path.join(work, "extracted.iso")
        image.extract_data_track(data, extracted)
        with open(extracted, "rb") as f:
            check(f.read() == injected, "the data track does not hold the injected ISO")
        expected_tree = source_tree(source)
        for extension in ("-R", "-J"):
            listed = isoinfo_tree(extracted, extension)
            check(listed == expected_tree, f"isoinfo {extension}: {sorted(listed ^ expected_tree)}")

        booted_ip, name, content = cdi_reader.boot_file(image)
        check(booted_ip == ip_bin, "the boot track's first 16 sectors are not the IP.BIN")
        check(name == "1ST_READ.BIN" and content == files["1ST_READ.BIN"], "the boot file does not resolve")

    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
