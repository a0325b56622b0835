"""Checks a finished image the way a console reads it, with the CDI test reader of tests/cd: the
two-session layout, every stored data sector, the IP.BIN at the start of the data track, the ISO
tree as an independent reader (isoinfo) lists it, and the boot file that IP.BIN names."""

import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cd"))
import cdi_reader  # noqa: E402

DATA_TRACK_LBA = cdi_reader.BOOT_LBA
IP_BIN_SECTORS = 16


class ImageError(AssertionError):
    pass


def source_listing(root):
    """Every folder and file below root as "/a/b", the form isoinfo -f prints."""
    paths = set()
    for folder, folders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        prefix = "" if relative == "." else "/" + relative.replace(os.sep, "/")
        for name in folders + files:
            paths.add(f"{prefix}/{name}")
    return paths


def image_listing(iso, isoinfo):
    output = subprocess.run([isoinfo, "-N", str(DATA_TRACK_LBA), "-i", iso, "-R", "-f"], check=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout
    return {line for line in output.decode("utf-8", "surrogateescape").splitlines() if line}


def check_image(cdi_path, ip_bin, source, volume, isoinfo, iso_path):
    """Raises ImageError naming the first thing a console or a reader would trip over."""
    try:
        image = cdi_reader.CdiImage(cdi_path)
        if image.session_count != 2 or [len(s) for s in image.sessions] != [1, 1]:
            raise ImageError(f"sessions and tracks {[len(s) for s in image.sessions]}, expected two sessions "
                             "of one track")
        data_track = image.sessions[1][0]
        if data_track.start_lba != DATA_TRACK_LBA:
            raise ImageError(f"the data track starts at LBA {data_track.start_lba}, expected {DATA_TRACK_LBA}")
        # The ISO's own size, from its primary volume descriptor (volume space size).
        descriptor = image.read_user_data(DATA_TRACK_LBA + 16)
        iso_sectors = struct.unpack_from("<I", descriptor, 80)[0]
        problems = cdi_reader.audio_data_problems(image, iso_sectors, os.path.basename(cdi_path), volume)
        if problems:
            raise ImageError("layout: " + "; ".join(problems))
        if not cdi_reader.silent_audio(image, image.sessions[0][0]):
            raise ImageError("the audio track is not silent")
        image.verify_data_sectors(data_track)

        first_sectors = image.read_user_data(DATA_TRACK_LBA, IP_BIN_SECTORS)
        if first_sectors != ip_bin:
            raise ImageError("the data track's first 16 sectors differ from the IP.BIN typed into the window")

        image.extract_data_track(data_track, iso_path)
        expected, listed = source_listing(source), image_listing(iso_path, isoinfo)
        if listed != expected:
            raise ImageError("isoinfo's listing differs from the source tree: missing "
                             f"{sorted(expected - listed)}, extra {sorted(listed - expected)}")

        _, boot_name, content = cdi_reader.boot_file(image)
        with open(os.path.join(source, boot_name), "rb") as boot:
            if content != boot.read():
                raise ImageError(f"the boot file {boot_name} found as a console finds it differs from the source")
    except cdi_reader.CdiError as error:
        raise ImageError(f"{cdi_path}: {error}") from error
