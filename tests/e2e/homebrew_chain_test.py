#!/usr/bin/env python3
"""The homebrew line, from the compiler's ELF file to a checked image, through the tools of this build
(natively, or the .exe files through wine64), for the audio/data layout with music and for data/data:

    scramble game.elf cd_root/1ST_READ.BIN
    ipbin set --title ... --areas JUE --boot-file 1ST_READ.BIN --vga yes SAMPLE_IP OUT_IP
    mkisofs -C $(vorlix --msinfo [--audio a.wav | --layout data-data]) -V GAME -G OUT_IP -r -J -l -o game.iso cd_root
    vorlix --strict [--audio a.wav | --layout data-data] game.iso game.cdi
    vorlix --check game.cdi

Every step succeeds without a warning and the image is `bootable`; read back by the test reader, the
image's IP.BIN holds the fields ipbin set (decoded here, independently of ipbin), its boot file
descrambles to the ELF file laid out flat (as `scramble --plain` writes it and as objcopy sees it),
and its audio track holds the WAV file's samples."""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "cd"))
sys.path.insert(0, os.path.join(HERE, "..", "ipbin"))
import cdi_reader  # noqa: E402
import elf_programs  # noqa: E402
import ipbin_readers  # noqa: E402
import scramble_reference  # noqa: E402
from checks import expect, exit_code  # noqa: E402
from tool_runner import Tool, read, write  # noqa: E402

TITLE = "CHAIN TEST GAME"
AUDIO_SECTOR = 2352
SESSION_GAP = 11400  # lead-out 6750, lead-in 4500, the data track's pregap 150
SAMPLE_RATE = 44100


def ran(name, result, code=0):
    """Whether a step exited with `code` and said no warning; recorded either way."""
    good = result.returncode == code and "warning" not in result.err
    expect(f"{name}: exit code {code}, no warning", good, f"exit {result.returncode}: {result.out}{result.err}")
    return good


def write_wav(path, seconds):
    """A WAV file of CD audio (a rising tone in both channels); returns its samples."""
    frames = int(seconds * SAMPLE_RATE)
    samples = b"".join(struct.pack("<hh", (i * 37) % 30000 - 15000, (i * 53) % 30000 - 15000) for i in range(frames))
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(samples)
    return samples


def sample_ip_bin(args, work):
    """scripts/make-sample-ipbin's IP.BIN, for another boot file and with other areas and no VGA flag,
    so that every field ipbin sets is a change."""
    path = os.path.join(work, "SAMPLE_IP")
    subprocess.run([args.make_ipbin, "--boot-file", "GAME.BIN", path], check=True, stdout=subprocess.DEVNULL)
    data = bytearray(read(path))
    data[0x30:0x38] = b"J".ljust(8)
    data[0x38:0x40] = b"E000F00".ljust(8)
    write(path, bytes(data))
    return path


def check_ip_bin(layout, ip_bin, made):
    """The IP.BIN read back from the image: ipbin's output byte for byte, with the fields it set."""
    expect(f"{layout}: the image's IP.BIN is the one ipbin wrote", ip_bin == made)
    fields = {"title": TITLE.encode().ljust(128), "area_symbols": b"JUE".ljust(8),
              "boot_file": b"1ST_READ.BIN".ljust(16)}
    for name, wanted in fields.items():
        found = ipbin_readers.field(ip_bin, name)
        expect(f"{layout}: IP.BIN {name}", found == wanted, found)
    peripherals = ipbin_readers.field(ip_bin, "peripherals")
    expect(f"{layout}: IP.BIN VGA flag (the sixth digit of the peripherals)", peripherals[5:6] == b"1", peripherals)
    crc = f"{ipbin_readers.crc16(ip_bin[0x40:0x50]):04X}".encode()
    expect(f"{layout}: IP.BIN check value", ip_bin[0x20:0x24] == crc, ip_bin[0x20:0x24])
    slots = [ipbin_readers.area_text_slot(ip_bin, slot)[4:] for slot in range(3)]
    expect(f"{layout}: IP.BIN area texts", slots == [text.encode().ljust(28) for text in ipbin_readers.REGION_TEXTS],
           slots)


def run_chain(layout, tools, work, job):
    folder = os.path.join(work, layout.replace("/", "-"))
    os.makedirs(folder)
    iso, image = os.path.join(folder, "game.iso"), os.path.join(folder, "game.cdi")
    options = ["--audio", job["wav"]] if layout == "audio/data" else ["--layout", "data-data"]
    msinfo = tools["vorlix"].run("--msinfo", *options)
    wanted = f"0,{-(-len(job['samples']) // AUDIO_SECTOR) + SESSION_GAP}" if layout == "audio/data" else "0,0"
    if not ran(f"{layout}: vorlix --msinfo", msinfo):
        return
    expect(f"{layout}: vorlix --msinfo prints {wanted}", msinfo.out == wanted + "\n", msinfo.out)
    built = tools["mkisofs"].run("-C", msinfo.out.strip(), "-V", "GAME", "-G", job["ip_bin"], "-r", "-J", "-l",
                                 "-o", iso, job["cd_root"])
    if not ran(f"{layout}: mkisofs -C {msinfo.out.strip()} -G", built):
        return
    converted = tools["vorlix"].run("--strict", *options, iso, image)
    if not ran(f"{layout}: vorlix --strict", converted):
        return
    expect(f"{layout}: vorlix says bootable", converted.err.rstrip().endswith(", bootable"), converted.err)
    checked = tools["vorlix"].run("--check", image)
    ran(f"{layout}: vorlix --check", checked)
    expect(f"{layout}: vorlix --check says bootable", checked.out.splitlines()[-1:] == ["bootable"], checked.out)
    expect(f"{layout}: vorlix --check names the layout", checked.out.startswith(f"layout: {layout}:"), checked.out)
    expect(f"{layout}: vorlix --check finds the boot file scrambled",
           re.search(r"^boot file: 1ST_READ\.BIN, \d+ bytes, scrambled$", checked.out, re.M), checked.out)

    reader = cdi_reader.CdiImage(image)
    ip_bin, name, boot_file = cdi_reader.boot_file(reader)
    check_ip_bin(layout, ip_bin, job["ip_bin_bytes"])
    expect(f"{layout}: the console finds 1ST_READ.BIN", name == "1ST_READ.BIN", name)
    descrambled = scramble_reference.descramble(boot_file)
    expect(f"{layout}: the boot file descrambles to scramble --plain's layout of the ELF file",
           descrambled == job["plain"], f"{len(descrambled)} bytes against {len(job['plain'])}")
    expect(f"{layout}: ... which is objcopy's flat image and the zero-filled memory", job["plain"] == job["objcopy"])
    if layout == "audio/data":
        track = reader.sessions[0][0]
        samples = job["samples"]
        expect(f"{layout}: the audio track holds the WAV file's samples, then silence",
               cdi_reader.audio_samples(reader, track) == samples + bytes(track.length * AUDIO_SECTOR - len(samples)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for tool in ("scramble", "ipbin", "mkisofs", "vorlix"):
        parser.add_argument(f"--{tool}", required=True)
    parser.add_argument("--make-ipbin", required=True, help="scripts/make-sample-ipbin")
    parser.add_argument("--emulator", default="", help="wine64, for .exe tools")
    args = parser.parse_args()
    if not elf_programs.compiler_available():
        raise SystemExit(f"{elf_programs.CC} is missing (scripts/setup installs it): the game cannot be compiled")
    tools = {name: Tool(getattr(args, name), args.emulator) for name in ("scramble", "ipbin", "mkisofs", "vorlix")}

    with tempfile.TemporaryDirectory(prefix="tarnwick-homebrew-chain-") as work:
        elf = elf_programs.build_game(os.path.join(work, "program"))
        cd_root = os.path.join(work, "cd_root")
        os.makedirs(os.path.join(cd_root, "DATA"))
        write(os.path.join(cd_root, "DATA", "LEVEL1.DAT"), bytes(range(256)) * 400)
        write(os.path.join(cd_root, "README.TXT"), b"built from game.elf\n")
        ran("scramble game.elf cd_root/1ST_READ.BIN",
            tools["scramble"].run(elf, os.path.join(cd_root, "1ST_READ.BIN")))
        plain = os.path.join(work, "plain.bin")
        ran("scramble --plain game.elf plain.bin", tools["scramble"].run("--plain", elf, plain))
        ip_bin = os.path.join(work, "OUT_IP")
        ran("ipbin set", tools["ipbin"].run("set", "--title", TITLE, "--areas", "JUE", "--boot-file", "1ST_READ.BIN",
                                            "--vga", "yes", sample_ip_bin(args, work), ip_bin))
        wav = os.path.join(work, "a.wav")
        job = {"cd_root": cd_root, "ip_bin": ip_bin, "wav": wav, "samples": write_wav(wav, 6.5),
               "ip_bin_bytes": read(ip_bin) if os.path.exists(ip_bin) else b"",
               "plain": read(plain) if os.path.exists(plain) else b"",
               "objcopy": elf_programs.expected_boot_file(elf, work)}
        for layout in ("audio/data", "data/data"):
            run_chain(layout, tools, work, job)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
