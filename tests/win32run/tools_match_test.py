#!/usr/bin/env python3
"""The Windows tools of this build against the native ones: the same job on the same small tree,
with SOURCE_DATE_EPOCH set, must give the same bytes after each step (the ISO from mkisofs, the
ISO once bexil has written IP.BIN into it, the .cdi from vorlix when it is given; the boot file
scramble makes of an ELF file and what scramble -d makes of it; the IP.BIN ipbin set writes with
a logo and what ipbin show --json prints of it; and, with vorlix, the -C value vorlix --msinfo
prints for two music files, the ISO mkisofs -G lays out for it, the music image, the data/data
image and what vorlix --check prints; with mkdisc, the one-pass image of an ELF file, the tree and the music, one piece of it
converted from another rate). Printed answers are compared with their line ends made
alike. Runs the .exe files through the Wine given (the 32-bit one under the i386 emulator, from
scripts/lib/win32-env.sh), where a program that starts threads crashes: that vorlix and mkdisc get the
extra arguments that keep them to one, while the native one encodes on its default threads, so the bytes
must not depend on either.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "cd"))
sys.path.insert(0, os.path.join(HERE, "..", "ipbin"))
import elf_programs  # noqa: E402
import ipbin_readers  # noqa: E402

EPOCH = "1700000000"
VOLUME = "WIN32_MATCH"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_tree(root):
    files = {
        "1ST_READ.BIN": bytes((i * 13 + 5) & 0xFF for i in range(9000)),
        "readme.txt": b"Same bytes on every system.\r\n",
        "data/level one/map.dat": bytes(range(256)) * 12,
        "data/empty.bin": b"",
        "sound/long file name for joliet.raw": b"\x01\x02" * 2100,
        # More than two of vorlix's 256-sector chunks, so its data track is encoded in several pieces.
        "data/stream.bin": bytes((i * i + 7 * i) >> 3 & 0xFF for i in range(1_200_000)),
    }
    for relative, content in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)
    os.makedirs(os.path.join(root, "empty folder"))


def make_inputs(work):
    """Besides the tree and the IP.BIN: an ELF file for scramble (code, a gap, data and zero-filled
    memory), a logo for ipbin, and two short music files for vorlix (one under 4 seconds)."""
    segments = [elf_programs.Segment(elf_programs.BASE, elf_programs.code(6000)),
                elf_programs.Segment(elf_programs.BASE + 0x3000, elf_programs.code(700, seed=2), memory=0x2000)]
    with open(os.path.join(work, "game.elf"), "wb") as out:
        out.write(elf_programs.craft(segments))
    # 32 colours in blocks of 6 by 4 pixels.
    rows = [[(x // 12 * 60, y // 5 * 60, 0x80 if (x // 6 + y // 4) % 2 else 0x20, 255) for x in range(48)]
            for y in range(20)]
    with open(os.path.join(work, "logo.png"), "wb") as out:
        out.write(ipbin_readers.write_png(48, 20, rows))
    for name, frames in (("intro.wav", 44100 * 5), ("jingle.wav", 44100 // 2)):
        with wave.open(os.path.join(work, name), "wb") as song:
            song.setnchannels(2)
            song.setsampwidth(2)
            song.setframerate(44100)
            song.writeframes(b"".join(struct.pack("<hh", (i * 31) % 20000 - 10000, (i * 7) % 9000)
                                      for i in range(frames)))
    # Mono at 22,050 Hz: converted (resampled and dithered), which must give the same bytes everywhere.
    with wave.open(os.path.join(work, "mono.wav"), "wb") as song:
        song.setnchannels(1)
        song.setsampwidth(2)
        song.setframerate(22050)
        song.writeframes(b"".join(struct.pack("<h", (i * 97) % 30000 - 15000) for i in range(22050 * 5)))


def run(command, what):
    """Runs a step; returns what it printed on standard output, line ends made alike."""
    environment = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment,
                            timeout=600, check=False)
    if result.returncode != 0:
        output = (result.stdout + result.stderr).decode("utf-8", "replace")
        raise AssertionError(f"{what}: exit code {result.returncode}\n{output}")
    return result.stdout.replace(b"\r\n", b"\n")


def build(work, label, tools, wrap, vorlix_extra=()):
    """Runs the steps into work/label; returns {step: path of the file it wrote, or the bytes it printed}."""
    folder = os.path.join(work, label)
    os.makedirs(folder)
    source, ip_bin = os.path.join(work, "tree"), os.path.join(work, "IP.BIN")
    iso, injected, cdi = (os.path.join(folder, name) for name in ("data.iso", "injected.iso", "disc.cdi"))
    run(wrap([tools["mkisofs"], "-C", "0,11702", "-V", VOLUME, "-joliet", "-rock", "-l", "-o", iso, source]),
        f"{label} mkisofs")
    shutil.copyfile(iso, injected)
    run(wrap([tools["bexil"], ip_bin, injected]), f"{label} bexil")
    outputs = {"mkisofs": iso, "bexil": injected}

    # The music image is made of the boot file scramble writes here, as a homebrew build makes it.
    game_root = os.path.join(folder, "game")
    os.makedirs(game_root)
    shutil.copyfile(os.path.join(source, "readme.txt"), os.path.join(game_root, "readme.txt"))
    boot, descrambled = os.path.join(game_root, "1ST_READ.BIN"), os.path.join(folder, "descrambled.bin")
    run(wrap([tools["scramble"], os.path.join(work, "game.elf"), boot]), f"{label} scramble")
    run(wrap([tools["scramble"], "-d", boot, descrambled]), f"{label} scramble -d")
    outputs.update({"scramble (ELF file)": boot, "scramble -d": descrambled})
    for path in (boot, os.path.join(game_root, "readme.txt"), game_root):  # the dates the ISO records
        os.utime(path, (int(EPOCH), int(EPOCH)))
    own_ip = os.path.join(folder, "OWN_IP.BIN")
    run(wrap([tools["ipbin"], "set", "--title", "MATCHING TOOLS", "--areas", "JU", "--vga", "no", "--date",
              "20260101", "--boot-file", "1ST_READ.BIN", "--logo", os.path.join(work, "logo.png"), ip_bin, own_ip]),
        f"{label} ipbin set")
    outputs["ipbin set"] = own_ip
    outputs["ipbin show --json"] = run(wrap([tools["ipbin"], "show", "--json", own_ip]), f"{label} ipbin show")

    if "vorlix" in tools:
        run(wrap([tools["vorlix"], *vorlix_extra, injected, cdi]), f"{label} vorlix")
        outputs["vorlix"] = cdi
        music = [argument for name in ("intro.wav", "jingle.wav") for argument in ("--audio", os.path.join(work, name))]
        msinfo = run(wrap([tools["vorlix"], "--msinfo", *music]), f"{label} vorlix --msinfo")
        outputs["vorlix --msinfo"] = msinfo
        music_iso, music_cdi = os.path.join(folder, "music.iso"), os.path.join(folder, "music.cdi")
        run(wrap([tools["mkisofs"], "-C", msinfo.decode().strip(), "-V", VOLUME, "-G", own_ip, "-r", "-J", "-l",
                  "-o", music_iso, game_root]), f"{label} mkisofs -G")
        run(wrap([tools["vorlix"], *vorlix_extra, *music, music_iso, music_cdi]), f"{label} vorlix --audio")
        outputs.update({"mkisofs -G for the music": music_iso, "vorlix --audio": music_cdi})
        outputs["vorlix --check"] = run(wrap([tools["vorlix"], *vorlix_extra, "--check", music_cdi]),
                                        f"{label} vorlix --check")
        data_data = os.path.join(folder, "data-data.cdi")
        run(wrap([tools["vorlix"], *vorlix_extra, "--layout", "data-data", iso_at_zero(work, label, tools, wrap),
                  data_data]), f"{label} vorlix --layout data-data")
        outputs["vorlix --layout data-data"] = data_data
    if "mkdisc" in tools:
        one_pass = os.path.join(folder, "one-pass.cdi")
        run(wrap([tools["mkdisc"], *vorlix_extra, "-o", one_pass, "--ip", ip_bin, "--elf", os.path.join(work, "game.elf"),
                  "--data", os.path.join(work, "tree"), "--boot-file", "GAME.BIN", "--audio",
                  os.path.join(work, "intro.wav"), "--audio", os.path.join(work, "mono.wav"), "--title",
                  "MATCHING TOOLS", "--areas", "JU"]), f"{label} mkdisc")
        outputs["mkdisc"] = one_pass
    return outputs


def iso_at_zero(work, label, tools, wrap):
    """The tree as an ISO for sector 0 with the IP.BIN: what the data/data layout takes."""
    iso = os.path.join(work, label, "at-zero.iso")
    run(wrap([tools["mkisofs"], "-V", VOLUME, "-G", os.path.join(work, "IP.BIN"), "-r", "-J", "-l", "-o", iso,
              os.path.join(work, "tree")]), f"{label} mkisofs for sector 0")
    return iso


def same(native, windows):
    """Whether two outputs (file paths or printed bytes) hold the same bytes, and where they first differ."""
    if isinstance(native, str):
        with open(native, "rb") as a, open(windows, "rb") as b:
            native, windows = a.read(), b.read()
    if native == windows:
        return True, f"{len(native)} bytes, identical"
    first = next((i for i, (x, y) in enumerate(zip(native, windows)) if x != y), min(len(native), len(windows)))
    return False, f"{len(windows)} bytes against {len(native)} native, first difference at byte {first}"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--wine", default=os.environ.get("TARNWICK_WINE32"))
    parser.add_argument("--native-dir", default=os.environ.get("TARNWICK_NATIVE_TOOLS"),
                        help="folder with the native mkisofs, bexil, scramble, ipbin, vorlix and mkdisc")
    parser.add_argument("--make-ipbin", required=True)
    parser.add_argument("--mkisofs", required=True)
    parser.add_argument("--bexil", required=True)
    parser.add_argument("--scramble", required=True)
    parser.add_argument("--ipbin", required=True)
    parser.add_argument("--vorlix", help="also compare vorlix's .cdi")
    parser.add_argument("--mkdisc", help="also compare mkdisc's .cdi")
    parser.add_argument("--vorlix-arg", action="append", default=[],
                        help="an extra argument for the Windows vorlix and mkdisc (--vorlix-arg=--threads)")
    args = parser.parse_args()
    if not args.wine or not args.native_dir:
        parser.error("give --wine and --native-dir, or run through scripts/test-win32")

    windows = {"mkisofs": args.mkisofs, "bexil": args.bexil, "scramble": args.scramble, "ipbin": args.ipbin}
    if args.vorlix:
        windows["vorlix"] = args.vorlix
    if args.mkdisc:
        windows["mkdisc"] = args.mkdisc
    native = {tool: os.path.join(args.native_dir, tool) for tool in windows}
    for path in [*native.values(), *windows.values()]:
        if not os.path.isfile(path):
            parser.error(f"no tool at {path}")

    work = tempfile.mkdtemp(prefix="tarnwick-tools-match-")
    try:
        make_tree(os.path.join(work, "tree"))
        subprocess.run([args.make_ipbin, os.path.join(work, "IP.BIN")], check=True, stdout=subprocess.DEVNULL)
        make_inputs(work)
        expected = build(work, "native", native, lambda command: command)
        got = build(work, "windows", windows,
                    lambda command: [args.wine, command[0], *[windows_path(a) if os.path.isabs(a) else a
                                                                for a in command[1:]]],
                    args.vorlix_arg)
        failures = []
        for step, output in expected.items():
            identical, how = same(output, got[step])
            if identical:
                print(f"{step}: {how}")
            else:
                failures.append(f"{step}: {how}")
        if failures:
            print("tools differ from the native ones:\n  " + "\n  ".join(failures), file=sys.stderr)
            print(f"files kept in {work}", file=sys.stderr)
            return 1
        shutil.rmtree(work)
        return 0
    except (AssertionError, subprocess.SubprocessError, OSError) as error:
        print(f"FAILED: {error}\nfiles kept in {work}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
