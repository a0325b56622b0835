#!/usr/bin/python3
"""mkisofs with the options people type to the usual ISO builders. The homebrew line
(-G IP.BIN -r -J -l) against the bexil path, byte for byte, and through vorlix into a CDI image a
console would boot; each option against genisoimage given the same options on the same tree (the
same entries and names in every view, not the same bytes); -sort by extent addresses; -print-size
against the image written; the refusals, each leaving an older output alone.

usage: mkisofs_options_test.py --tool MKISOFS --bexil BEXIL --vorlix VORLIX [--wine WINE64]"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "cd"))
import cdi_reader  # noqa: E402
import iso9660_reader as iso  # noqa: E402
from mkisofs_readers_test import (SESSION, BUILD_DATE, Failures, Tool, write, set_times, isoinfo,  # noqa: E402
                                  isoinfo_listing, without_dots, comparable, source_tree)

REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
HOMEBREW = ["-C", f"0,{SESSION}", "-V", "GAME", "-G", "IP.BIN", "-r", "-J", "-l", "-o", "game.iso", "cd_root"]


def run_in(tool, folder, args):
    """The tool run from `folder` with the relative paths a build file would give it."""
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(BUILD_DATE))
    if tool.wine:
        env.setdefault("WINEDEBUG", "-all")
    command = ([tool.wine] if tool.wine else []) + [tool.exe] + args
    return subprocess.run(command, cwd=folder, capture_output=True, env=env, timeout=600)


def genisoimage(folder, args):
    return subprocess.run(["genisoimage", "-quiet", *args], cwd=folder, capture_output=True, timeout=300)


def make_game(root):
    write(f"{root}/1ST_READ.BIN", os.urandom(50_000))
    write(f"{root}/DATA/TITLE.PVR", os.urandom(9000))
    write(f"{root}/DATA/Sound Effects/jump.adx", os.urandom(3000))
    write(f"{root}/DATA/a rather long file name for a sound bank.bin", os.urandom(100))
    write(f"{root}/DATA/obj/leftover.o", b"object")
    write(f"{root}/DATA/core", b"core dump")
    write(f"{root}/skip/me.txt", b"skipped folder")
    write(f"{root}/deep/a/b/c/d/e/f/g/h/bottom.txt", b"nine levels")
    os.makedirs(f"{root}/empty")
    os.chmod(f"{root}/1ST_READ.BIN", 0o4751)  # set-uid and no read for others: -r makes it 0555
    os.chmod(f"{root}/DATA/core", 0o600)
    set_times(root)


def make_extra(root):
    write(f"{root}/DATA/extra.bin", b"merged into DATA")
    write(f"{root}/README.TXT", b"second source\n")
    set_times(root)


def build_fixture(work):
    make_game(os.path.join(work, "cd_root"))
    make_extra(os.path.join(work, "extra_root"))
    write(f"{work}/docs/manual.txt", b"manual\n")
    write(f"{work}/boot.bin", b"a file grafted under another name")
    set_times(os.path.join(work, "docs"))
    subprocess.run([sys.executable, os.path.join(REPO, "scripts", "make-sample-ipbin"), os.path.join(work, "IP.BIN")],
                   check=True, capture_output=True)


# ---------------------------------------------------------------- the homebrew line

def check_homebrew_line(fail, tool, bexil, vorlix, work):
    result = run_in(tool, work, HOMEBREW)
    if not fail.check(result.returncode == 0, f"homebrew line: exit {result.returncode}, {result.stderr!r}"):
        return
    with open(os.path.join(work, "game.iso"), "rb") as f:
        with_g = f.read()
    plain = [a for a in HOMEBREW if a not in ("-G", "IP.BIN")]
    plain[plain.index("game.iso")] = "bexil.iso"
    result = run_in(tool, work, plain)
    fail.check(result.returncode == 0, f"homebrew line without -G: exit {result.returncode}")
    result = run_in(bexil, work, ["IP.BIN", "bexil.iso"])
    fail.check(result.returncode == 0, f"bexil: exit {result.returncode}, {result.stderr!r}")
    with open(os.path.join(work, "bexil.iso"), "rb") as f:
        fail.check(f.read() == with_g, "homebrew line: -G IP.BIN differs from the image bexil makes")
    with open(os.path.join(work, "IP.BIN"), "rb") as f:
        fail.check(with_g[:32768] == f.read(), "homebrew line: the system area is not the IP.BIN")

    image = os.path.join(work, "game.iso")
    # isoinfo lists a relocated folder's contents under rr_moved, the folder itself in its place
    listed = [re.sub(r"^/rr_moved/g\b", "/deep/a/b/c/d/e/f/g", line)
              for line in isoinfo(image, "-R", "-f").stdout.decode().splitlines() if line != "/rr_moved"]
    listed = sorted(set(listed))
    expected = sorted("/" + k for k in source_tree(os.path.join(work, "cd_root")))
    fail.check(sorted(listed) == expected, f"homebrew line: isoinfo -N {SESSION} lists "
                                           f"{sorted(set(listed) ^ set(expected))[:6]} differently")
    fail.check("Volume id: GAME" in isoinfo(image, "-d").stdout.decode(), "homebrew line: isoinfo reads no volume id")

    result = run_in(vorlix, work, ["game.iso", "game.cdi"])
    if not fail.check(result.returncode == 0, f"vorlix: exit {result.returncode}, {result.stderr!r}"):
        return
    cdi = cdi_reader.CdiImage(os.path.join(work, "game.cdi"))
    problems = cdi_reader.audio_data_problems(cdi, len(with_g) // 2048, "game.cdi", "GAME")
    fail.check(not problems, f"homebrew line: CDI layout: {problems[:3]}")
    _, name, data = cdi_reader.boot_file(cdi)
    with open(os.path.join(work, "cd_root", "1ST_READ.BIN"), "rb") as f:
        fail.check(name == "1ST_READ.BIN" and data == f.read(), f"homebrew line: the CDI boots {name!r}, not the file")
    for leftover in ("game.iso", "bexil.iso", "game.cdi"):
        os.remove(os.path.join(work, leftover))
    print("ok: the homebrew line", flush=True)


# ---------------------------------------------------------------- against genisoimage

def rr_attributes(listing):
    return sorted((d, n, m, uid, gid) for d, n, m, uid, gid in listing)


def isoinfo_attributes(image):
    """(directory, name, mode string, uid, gid) of every Rock Ridge entry."""
    from mkisofs_readers_test import LINE
    out = []
    directory = None
    for raw in isoinfo(image, "-R", "-l").stdout.decode("utf-8", "replace").splitlines():
        if raw.startswith("Directory listing of "):
            directory = raw[len("Directory listing of "):]
            continue
        m = LINE.match(raw)
        if m and m.group(9) not in (".", "..") and not directory.startswith("/rr_moved"):
            out.append((directory, m.group(9), m.group(1), m.group(3), m.group(4)))
    return sorted(out)


OPTION_CASES = [
    # label, options besides -C/-V/-J/-R/-l and -o, whether owners and modes are compared too
    ("-r", ["-r", "cd_root"], True),
    ("-m and -x by name and by path", ["-m", "*.o", "-m", "core", "-x", "cd_root/skip", "cd_root"], False),
    ("two sources merged", ["cd_root", "extra_root"], False),
    ("graft points", ["-graft-points", "cd_root", "extra/docs/=docs", "BOOT/boot.bin=boot.bin",
                      "DATA/more=extra_root/DATA"], False),
    ("-sort", ["-sort", "weights.txt", "cd_root"], False),
]


def check_against_genisoimage(fail, tool, work):
    with open(os.path.join(work, "weights.txt"), "w") as f:
        f.write("cd_root/DATA/Sound Effects/jump.adx 50\ncd_root/DATA/TITLE.PVR 40\ncd_root/1ST_READ.BIN 100\n"
                "cd_root/deep/* -10\n")
    for label, options, attributes in OPTION_CASES:
        base = ["-C", f"0,{SESSION}", "-V", "GAME", "-J", "-R", "-l"]
        ours = run_in(tool, work, [*base, "-o", "ours.iso", *options])
        theirs = genisoimage(work, [*base, "-o", "theirs.iso", *options])
        if not fail.check(ours.returncode == 0 and theirs.returncode == 0,
                          f"{label}: exit {ours.returncode} ({ours.stderr[-300:]!r}), "
                          f"genisoimage {theirs.returncode} ({theirs.stderr[-300:]!r})"):
            continue
        a_image, b_image = os.path.join(work, "ours.iso"), os.path.join(work, "theirs.iso")
        for view in (["-R"], ["-J"]):
            a = comparable(isoinfo_listing(a_image, view))
            b = comparable(isoinfo_listing(b_image, view))
            fail.check(a == b, f"{label}: {view[0]} view differs from genisoimage's: "
                               f"{[r for r in a if r not in b][:3]} vs {[r for r in b if r not in a][:3]}")
        a = comparable(isoinfo_listing(a_image, []), names=False)
        b = comparable(isoinfo_listing(b_image, []), names=False)
        fail.check(a == b, f"{label}: primary tree shape differs from genisoimage's")
        if attributes and not tool.wine:  # Windows has no POSIX modes: ours come from the file attributes
            a, b = isoinfo_attributes(a_image), isoinfo_attributes(b_image)
            fail.check(a == b, f"{label}: owners or modes differ from genisoimage's: "
                               f"{[r for r in a if r not in b][:3]} vs {[r for r in b if r not in a][:3]}")
        if label == "-sort":
            check_sort_order(fail, a_image, b_image)
        os.remove(a_image)
        os.remove(b_image)
        print(f"ok: {label}", flush=True)


def data_order(image):
    """Rock Ridge paths of files with data, by extent address."""
    files = [(e, (d + n)) for d, n, m, size, e, flags, link in without_dots(isoinfo_listing(image, ["-R"]))
             if m.startswith("-") and size > 0]
    return [path for _, path in sorted(files)]


def check_sort_order(fail, ours, theirs):
    heavy = ["/1ST_READ.BIN", "/DATA/Sound Effects/jump.adx", "/DATA/TITLE.PVR"]
    a, b = data_order(ours), data_order(theirs)
    fail.check(a[:3] == heavy, f"-sort: our first files are {a[:3]}")
    fail.check(b[:3] == heavy, f"-sort: genisoimage's first files are {b[:3]} (the sort file is read differently?)")
    # (isoinfo shows the relocated folder under rr_moved)
    fail.check(a[-1].endswith("/g/h/bottom.txt"), f"-sort: our last file is {a[-1]}, not the negative one")


def check_sort_line_ends(fail, tool, work):
    """The weights file of check_against_genisoimage with CR LF and with bare CR line ends (as
    editors on other systems save it) orders the data as with LF."""
    with open(os.path.join(work, "weights.txt"), "rb") as f:
        lines = f.read().splitlines()
    for label, ending in (("CR LF", b"\r\n"), ("bare CR", b"\r")):
        write(os.path.join(work, "weights-ends.txt"), ending.join(lines) + ending)
        result = run_in(tool, work, ["-C", f"0,{SESSION}", "-V", "GAME", "-J", "-R", "-l", "-sort", "weights-ends.txt",
                                     "-o", "ours.iso", "cd_root"])
        if not fail.check(result.returncode == 0, f"-sort with {label}: exit {result.returncode} {result.stderr[-300:]!r}"):
            continue
        order = data_order(os.path.join(work, "ours.iso"))
        fail.check(order[:3] == ["/1ST_READ.BIN", "/DATA/Sound Effects/jump.adx", "/DATA/TITLE.PVR"] and
                   order[-1].endswith("/g/h/bottom.txt"), f"-sort with {label} line ends: data order {order}")
        os.remove(os.path.join(work, "ours.iso"))
    print("ok: -sort with CR LF and bare CR line ends", flush=True)


def check_descriptor_texts(fail, tool, work):
    texts = ["-A", "Tarnwick test application", "-P", "Publisher Inc.", "-p", "The preparer",
             "-sysid", "SEGA SEGAKATANA", "-volset", "Volume set"]
    ours = run_in(tool, work, ["-V", "GAME", "-J", "-o", "ours.iso", *texts, "cd_root"])
    theirs = genisoimage(work, ["-V", "GAME", "-J", "-o", "theirs.iso", *texts, "cd_root"])
    if not fail.check(ours.returncode == 0 and theirs.returncode == 0, f"descriptor texts: exit {ours.returncode}"):
        return
    wanted = ("System id:", "Volume id:", "Volume set id:", "Publisher id:", "Data preparer id:", "Application id:")

    def fields(image):
        out = subprocess.run(["isoinfo", "-d", "-i", os.path.join(work, image)], capture_output=True).stdout.decode()
        return [line for line in out.splitlines() if line.startswith(wanted)]

    a, b = fields("ours.iso"), fields("theirs.iso")
    fail.check(len(a) == len(wanted) and a == b, f"descriptor texts: {a} vs genisoimage's {b}")
    img = iso.Image(os.path.join(work, "ours.iso"), 0)
    joliet = img.descriptor(2)
    fail.check(joliet[574:574 + 50].decode("utf-16-be") == "Tarnwick test application",
               f"descriptor texts: Joliet application id {joliet[574:624]!r}")
    os.remove(os.path.join(work, "ours.iso"))
    os.remove(os.path.join(work, "theirs.iso"))
    print("ok: descriptor texts", flush=True)


def check_input_charset(fail, tool, work):
    """A name written in ISO 8859-1 on disk: Joliet holds it as genisoimage does."""
    source = os.path.join(work, "latin1")
    os.makedirs(source)
    with open(os.path.join(source.encode(), b"caf\xe9.txt"), "wb") as f:
        f.write(b"latin-1 name\n")
    options = ["-C", f"0,{SESSION}", "-J", "-R", "-input-charset", "iso8859-1"]
    ours = run_in(tool, work, [*options, "-o", "ours.iso", "latin1"])
    theirs = genisoimage(work, [*options, "-o", "theirs.iso", "latin1"])
    if fail.check(ours.returncode == 0 and theirs.returncode == 0, f"-input-charset: exit {ours.returncode}"):
        a = comparable(isoinfo_listing(os.path.join(work, "ours.iso"), ["-J"]))
        b = comparable(isoinfo_listing(os.path.join(work, "theirs.iso"), ["-J"]))
        fail.check(a == b and a[0][1] == "caf\u00e9.txt", f"-input-charset: Joliet {a} vs genisoimage's {b}")
        img = iso.Image(os.path.join(work, "ours.iso"), SESSION)
        names = [img.rock_ridge_name(img.susp_entries(r)) for _, r in img.walk(img.primary, joliet=False)]
        fail.check(names == ["caf\u00e9.txt"], f"-input-charset: Rock Ridge names {names} are not UTF-8")
    shutil.rmtree(source)
    print("ok: -input-charset", flush=True)


def check_print_size(fail, tool, work):
    for options in (HOMEBREW, ["-J", "-o", "small.iso", "cd_root", "extra_root"]):
        output = options[options.index("-o") + 1]
        write(os.path.join(work, output), b"an older image")
        result = run_in(tool, work, ["-print-size", *options])
        printed = result.stdout.decode().strip()
        fail.check(result.returncode == 0 and re.fullmatch(r"\d+", printed) is not None and not result.stderr,
                   f"-print-size: exit {result.returncode}, {result.stdout!r} {result.stderr!r}")
        with open(os.path.join(work, output), "rb") as f:
            fail.check(f.read() == b"an older image", "-print-size: the output was touched")
        result = run_in(tool, work, ["-quiet", *options])
        fail.check(result.returncode == 0 and result.stderr == b"", f"-quiet: said {result.stderr!r}")
        size = os.path.getsize(os.path.join(work, output))
        fail.check(printed == str(size // 2048), f"-print-size: printed {printed}, the image has {size // 2048} sectors")
        os.remove(os.path.join(work, output))
    print("ok: -print-size and -quiet", flush=True)


def check_verbose(fail, tool, work):
    """Name changes are said: one line each with -v, a count in the summary otherwise."""
    base = ["-C", f"0,{SESSION}", "-V", "GAME", "-R", "-o", "v.iso", "cd_root"]  # 8.3 names: some are cut
    quiet = run_in(tool, work, base).stderr.decode()
    loud = run_in(tool, work, ["-v", *base]).stderr.decode()
    fail.check(re.search(r"\d+ names? shortened", quiet) and "1 folder moved to rr_moved" in quiet,
               f"summary without -v: {quiet!r}")
    fail.check("a rather long file name for a sound bank.bin: recorded as " in loud and
               re.search(r"cd_root.deep.a.b.c.d.e.f.g: moved to /RR_MOVED/G", loud),
               f"-v: {loud!r}")
    os.remove(os.path.join(work, "v.iso"))
    print("ok: -v", flush=True)


# ---------------------------------------------------------------- own output and refusals

def check_own_output(fail, tool, work):
    """An image inside the source: a new one is never taken into itself; an older one (*.iso) is
    taken in with a warning."""
    source = os.path.join(work, "with_image")
    write(f"{source}/game.bin", b"game")
    write(f"{source}/old/earlier.iso", b"an image of an earlier run")
    result = run_in(tool, work, ["-R", "-o", "with_image/new.iso", "with_image"])
    text = result.stderr.decode()
    if fail.check(result.returncode == 0, f"own output: exit {result.returncode}, {text!r}"):
        img = iso.Image(os.path.join(source, "new.iso"), 0)
        names = sorted(img.rock_ridge_name(img.susp_entries(r)) for _, r in img.walk(img.primary, joliet=False))
        fail.check(names == ["earlier.iso", "game.bin", "old"], f"own output: the image holds {names}")
        warnings = [line for line in text.splitlines() if "warning" in line]
        fail.check(len(warnings) == 1 and "earlier.iso" in warnings[0], f"own output: warnings {warnings}")
    shutil.rmtree(source)
    print("ok: own output", flush=True)


def refusal_cases(work):
    write(f"{work}/big.bin", bytes(32769))
    write(f"{work}/bad-weights.txt", b"cd_root/1ST_READ.BIN heavy\n")
    write(f"{work}/clash/1ST_READ.BIN", b"another boot file")
    base = ["-C", f"0,{SESSION}", "-V", "GAME", "-r", "-J", "-l"]
    # label, arguments, output, words of the message, exit code
    return [
        ("-G larger than the system area", [*base, "-G", "big.bin", "-o", "out.iso", "cd_root"], "out.iso",
         ["big.bin", "32769 bytes", "32768"], 1),
        ("-G missing", [*base, "-G", "nothing.bin", "-o", "out.iso", "cd_root"], "out.iso", ["nothing.bin"], 1),
        ("-sort file missing", [*base, "-sort", "nothing.txt", "-o", "out.iso", "cd_root"], "out.iso",
         ["nothing.txt"], 1),
        ("-sort line without a weight", [*base, "-sort", "bad-weights.txt", "-o", "out.iso", "cd_root"], "out.iso",
         ["bad-weights.txt:1", "weight"], 1),
        ("unknown -input-charset", [*base, "-input-charset", "koi8-r", "-o", "out.iso", "cd_root"], "out.iso",
         ["koi8-r", "unknown character set"], 1),
        ("-A too long", [*base, "-A", "A" * 129, "-o", "out.iso", "cd_root"], "out.iso", ["longer than 128"], 1),
        ("-sysid too long", [*base, "-sysid", "S" * 33, "-o", "out.iso", "cd_root"], "out.iso", ["longer than 32"], 1),
        ("graft point climbing out", [*base, "-graft-points", "../up=docs", "-o", "out.iso", "cd_root"], "out.iso",
         ["../up=docs", ".."], 1),
        # found while the sources are read, once the build has started: the older output is gone then
        ("two files at one place", [*base, "-o", "out.iso", "cd_root", "clash"], "out.iso",
         ["1ST_READ.BIN", "same place"], 1),
        ("output is the -G file", [*base, "-G", "IP.BIN", "-o", "IP.BIN", "cd_root"], "IP.BIN", ["IP.BIN"], 1),
        ("output is the sort file", [*base, "-sort", "weights.txt", "-o", "weights.txt", "cd_root"], "weights.txt",
         ["weights.txt"], 1),
        ("output inside the source", [*base, "-o", "cd_root/1ST_READ.BIN", "cd_root"], "cd_root/1ST_READ.BIN",
         ["inside the source folder"], 1),
        ("unknown option", [*base, "-hide", "x", "-o", "out.iso", "cd_root"], "out.iso", ["unknown option -hide"], 2),
    ]


def check_refusals(fail, tool, work):
    for label, args, output, words, code in refusal_cases(work):
        target = os.path.join(work, output)
        if output == "out.iso":
            write(target, b"an older image")
        with open(target, "rb") as f:
            before = f.read()
        result = run_in(tool, work, args)
        text = result.stderr.decode("utf-8", "replace")
        lines = [line for line in text.splitlines() if line.strip()]
        fail.check(result.returncode == code and len(lines) == (2 if code == 2 else 1),
                   f"{label}: exit {result.returncode}, {text!r}")
        for word in words:
            fail.check(word in text, f"{label}: {word!r} not in {text!r}")
        if label == "two files at one place":
            fail.check(not os.path.exists(target), f"{label}: an older image is left at {output}")
            continue
        with open(target, "rb") as f:
            fail.check(f.read() == before, f"{label}: {output} was touched")
    print("ok: refusals", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--bexil", required=True)
    parser.add_argument("--vorlix", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    tool, bexil, vorlix = (Tool(os.path.abspath(exe), args.wine) for exe in (args.tool, args.bexil, args.vorlix))
    fail = Failures()
    work = tempfile.mkdtemp(prefix="tarnwick-mkisofs-options-", dir="/tmp")
    try:
        build_fixture(work)
        check_homebrew_line(fail, tool, bexil, vorlix, work)
        check_against_genisoimage(fail, tool, work)
        check_sort_line_ends(fail, tool, work)
        check_descriptor_texts(fail, tool, work)
        if not tool.wine:  # names on a Windows disk are Unicode already
            check_input_charset(fail, tool, work)
        check_print_size(fail, tool, work)
        check_verbose(fail, tool, work)
        check_own_output(fail, tool, work)
        check_refusals(fail, tool, work)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    if fail.messages:
        print(f"{len(fail.messages)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
