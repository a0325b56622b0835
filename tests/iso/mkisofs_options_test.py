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
                                  isoinfo_listing, without_dots, comparable, source_tree, LINE as LINE_OF_LISTING)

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
    # 93 characters: whole in Joliet only with -joliet-long
    write(f"{root}/DATA/the opening movie of the game, in the resolution of the television, as the artists named it.sfd",
          os.urandom(700))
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


HOMEBREW_BASE = ["-C", f"0,{SESSION}", "-V", "GAME", "-J", "-R", "-l"]
NO_L_BASE = ["-C", f"0,{SESSION}", "-V", "GAME", "-J", "-R"]
# Primary names: d-characters of the 8.3 or 31-character form (our numbering is our own, so only
# the rule is checked), or ISO 9660:1999 names, which must be genisoimage's exactly.
def d_character_names(short):
    def follows(name):
        # Files carry ";1"; a relocated folder leaves a file record with a folder's name.
        base = name[:-2] if name.endswith(";1") else name
        if re.fullmatch(r"[A-Z0-9_]*(\.[A-Z0-9_]*)?", base) is None or base in ("", "."):
            return False
        stem, _, extension = base.partition(".")
        return len(stem) <= 8 and len(extension) <= 3 if short else len(base) <= 31
    return follows


SHORT_NAMES = d_character_names(short=True)
LONG_NAMES = d_character_names(short=False)
SAME_NAMES = "same names"


class Case:
    """One command line given to both builders. attributes: None, "native" (owners and modes come
    from the disk: not comparable under Wine) or "everywhere" (the options set them all)."""

    def __init__(self, label, options, attributes=None, primary=None, base=None):
        self.label, self.options, self.attributes = label, options, attributes
        self.primary = primary if primary is not None else LONG_NAMES
        self.base = base if base is not None else HOMEBREW_BASE


OPTION_CASES = [
    Case("-r", ["-r", "cd_root"], "native"),
    Case("-m and -x by name and by path", ["-m", "*.o", "-m", "core", "-x", "cd_root/skip", "cd_root"]),
    # Without a '/', a glob is matched against names only: the path cd_root/DATA would match it.
    Case("-m by name only", ["-m", "[!d]*", "cd_root"]),
    Case("-m by path", ["-m", "cd_root/DATA/S*", "-m", "DATA/obj", "cd_root"]),
    Case("-exclude-list", ["-exclude-list", "exclude.lst", "cd_root"]),
    Case("two sources merged", ["cd_root", "extra_root"]),
    Case("graft points", ["-graft-points", "cd_root", "extra/docs/=docs", "BOOT/boot.bin=boot.bin",
                          "DATA/more=extra_root/DATA"]),
    Case("-sort", ["-sort", "weights.txt", "cd_root"]),
    Case("-D", ["-D", "cd_root"]),
    Case("-hide-rr-moved", ["-hide-rr-moved", "cd_root"]),
    Case("-joliet-long", ["-joliet-long", "cd_root"]),
    Case("-iso-level 1", ["-iso-level", "1", "cd_root"], primary=SHORT_NAMES, base=NO_L_BASE),
    Case("-iso-level 1 -l", ["-iso-level", "1", "cd_root"]),
    Case("-iso-level 2", ["-iso-level", "2", "cd_root"], base=NO_L_BASE),
    Case("-iso-level 3", ["-iso-level", "3", "cd_root"], base=NO_L_BASE),
    Case("-iso-level 4", ["-iso-level", "4", "cd_root"], primary=SAME_NAMES, base=NO_L_BASE),
    Case("-iso-level 4 without Rock Ridge", ["-iso-level", "4", "cd_root"], primary=SAME_NAMES,
         base=["-C", f"0,{SESSION}", "-V", "GAME", "-J"]),
    Case("-dir-mode, -file-mode", ["-dir-mode", "0700", "-file-mode", "0640", "cd_root"], "native"),
    Case("-new-dir-mode", ["-new-dir-mode", "0711", "-graft-points", "made/here/=docs", "cd_root"], "native"),
    Case("-uid, -gid", ["-uid", "42", "-gid", "43", "-graft-points", "made/=docs", "cd_root"], "native"),
    Case("-r with every mode and owner given", ["-r", "-dir-mode", "0750", "-file-mode", "0444", "-new-dir-mode",
                                               "0500", "-uid", "7", "-gid", "8", "-graft-points", "made/=docs",
                                               "cd_root"], "everywhere"),
]


def primary_names_follow(fail, label, rule, listing):
    for directory, name, mode, size, extent, flags, link in without_dots(listing):
        fail.check(rule(name), f"{label}: primary name {directory}{name} breaks the level's rule")


def descriptor_kinds(image):
    """(type, version, file structure version) of each volume descriptor."""
    img = iso.Image(image, SESSION)
    return [(d[0], d[6], d[881]) for d in img.descriptors]


def check_against_genisoimage(fail, tool, work):
    with open(os.path.join(work, "weights.txt"), "w") as f:
        f.write("cd_root/DATA/Sound Effects/jump.adx 50\ncd_root/DATA/TITLE.PVR 40\ncd_root/1ST_READ.BIN 100\n"
                "cd_root/deep/* -10\n")
    with open(os.path.join(work, "exclude.lst"), "w") as f:
        f.write("*.o\ncore\ncd_root/skip\n\nTITLE.PVR\n")
    for case in OPTION_CASES:
        label = case.label
        ours = run_in(tool, work, [*case.base, "-o", "ours.iso", *case.options])
        theirs = genisoimage(work, [*case.base, "-o", "theirs.iso", *case.options])
        if not fail.check(ours.returncode == 0 and theirs.returncode == 0,
                          f"{label}: exit {ours.returncode} ({ours.stderr[-300:]!r}), "
                          f"genisoimage {theirs.returncode} ({theirs.stderr[-300:]!r})"):
            continue
        a_image, b_image = os.path.join(work, "ours.iso"), os.path.join(work, "theirs.iso")
        views = [["-J"]] + ([["-R"]] if "-R" in case.base or "-r" in case.options else [])
        for view in views:
            a = comparable(isoinfo_listing(a_image, view))
            b = comparable(isoinfo_listing(b_image, view))
            fail.check(a and a == b, f"{label}: {view[0]} view differs from genisoimage's: "
                                     f"{[r for r in a if r not in b][:3]} vs {[r for r in b if r not in a][:3]}")
        same_names = case.primary is SAME_NAMES
        a = comparable(isoinfo_listing(a_image, []), names=same_names)
        b = comparable(isoinfo_listing(b_image, []), names=same_names)
        fail.check(a and a == b, f"{label}: primary tree differs from genisoimage's: "
                                 f"{[r for r in a if r not in b][:3]} vs {[r for r in b if r not in a][:3]}")
        if not same_names:
            primary_names_follow(fail, label, case.primary, isoinfo_listing(a_image, []))
        a, b = descriptor_kinds(a_image), descriptor_kinds(b_image)
        fail.check(a == b, f"{label}: volume descriptors {a}, genisoimage's {b}")
        if case.attributes == "everywhere" or (case.attributes == "native" and not tool.wine):
            # (Windows has no POSIX modes: ours come from the file attributes, unless options set them all.)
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
    editors on other systems save it), and after a UTF-8 byte-order mark, orders the data as with LF."""
    with open(os.path.join(work, "weights.txt"), "rb") as f:
        lines = f.read().splitlines()
    for label, start, ending in (("CR LF", b"", b"\r\n"), ("bare CR", b"", b"\r"),
                                 ("a byte-order mark and CR LF", b"\xef\xbb\xbf", b"\r\n"),
                                 ("a byte-order mark and LF", b"\xef\xbb\xbf", b"\n")):
        write(os.path.join(work, "weights-ends.txt"), start + ending.join(lines) + ending)
        result = run_in(tool, work, ["-C", f"0,{SESSION}", "-V", "GAME", "-J", "-R", "-l", "-sort", "weights-ends.txt",
                                     "-o", "ours.iso", "cd_root"])
        if not fail.check(result.returncode == 0, f"-sort with {label}: exit {result.returncode} {result.stderr[-300:]!r}"):
            continue
        order = data_order(os.path.join(work, "ours.iso"))
        fail.check(order[:3] == ["/1ST_READ.BIN", "/DATA/Sound Effects/jump.adx", "/DATA/TITLE.PVR"] and
                   order[-1].endswith("/g/h/bottom.txt"), f"-sort with {label} line ends: data order {order}")
        os.remove(os.path.join(work, "ours.iso"))
    print("ok: -sort with CR LF and bare CR line ends, and a byte-order mark", flush=True)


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
         ["koi8-r", "unknown character set"], 2),
        ("empty -input-charset", [*base, "-input-charset", "", "-o", "out.iso", "cd_root"], "out.iso",
         ["-input-charset needs a character set name"], 2),
        ("-A too long", [*base, "-A", "A" * 129, "-o", "out.iso", "cd_root"], "out.iso", ["longer than 128"], 2),
        ("-P too long", [*base, "-P", "P" * 129, "-o", "out.iso", "cd_root"], "out.iso", ["longer than 128"], 2),
        ("-sysid too long", [*base, "-sysid", "S" * 33, "-o", "out.iso", "cd_root"], "out.iso", ["longer than 32"], 2),
        ("-V too long", [*base, "-V", "V" * 33, "-o", "out.iso", "cd_root"], "out.iso", ["longer than 32"], 2),
        ("-iso-level 5", [*base, "-iso-level", "5", "-o", "out.iso", "cd_root"], "out.iso", ["from 1 to 4"], 2),
        ("-dir-mode not octal", [*base, "-dir-mode", "0798", "-o", "out.iso", "cd_root"], "out.iso",
         ["-dir-mode 0798", "octal"], 2),
        ("-uid not a number", [*base, "-uid", "root", "-o", "out.iso", "cd_root"], "out.iso",
         ["-uid root", "a number"], 2),
        ("-M", [*base, "-M", "old.iso", "-o", "out.iso", "cd_root"], "out.iso",
         ["option -M", "merging an earlier session", "one data session"], 2),
        ("-b", [*base, "-b", "boot.img", "-o", "out.iso", "cd_root"], "out.iso",
         ["option -b", "El Torito", "-G"], 2),
        ("-exclude-list missing", [*base, "-exclude-list", "nothing.lst", "-o", "out.iso", "cd_root"], "out.iso",
         ["nothing.lst"], 1),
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
        ("output is the -exclude-list file", [*base, "-exclude-list", "weights.txt", "-o", "weights.txt", "cd_root"],
         "weights.txt", ["weights.txt"], 1),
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


# ---------------------------------------------------------------- links and hard links (POSIX)

def make_linked(work):
    """A source whose asset folder and a file are symbolic links, and a file of three names."""
    root = os.path.join(work, "linked_root")
    write(f"{root}/1ST_READ.BIN", os.urandom(30_000))
    write(f"{work}/shared_assets/level1.map", os.urandom(5000))
    write(f"{work}/shared_assets/music/theme.adx", os.urandom(7000))
    os.symlink("../shared_assets", f"{root}/assets")
    os.symlink("1ST_READ.BIN", f"{root}/boot copy.bin")
    set_times(root)
    set_times(os.path.join(work, "shared_assets"))
    return root


def extents_by_name(image, view):
    return {d + n: (extent, size, int(links)) for d, n, mode, links, size, extent
            in ((e[0], e[1], e[2], 0, e[3], e[4]) for e in without_dots(isoinfo_listing(image, view)))}


def check_links(fail, tool, work):
    """Without -f a link stays a Rock Ridge link, said once per link, counted apart; without Rock
    Ridge it is left out, as genisoimage leaves it; with -f what it points to goes in, as with
    genisoimage -f; a loop or a dangling link is an error naming it. Under Wine a link to a folder
    is a reparse point (a link to a file looks like the file): left out with a warning, or with -f
    followed."""
    root = make_linked(work)
    base = ["-C", f"0,{SESSION}", "-V", "GAME", "-l"]
    cases = [("kept as links", ["-J", "-R"]), ("-f", ["-J", "-R", "-f"])]
    if not tool.wine:
        cases.append(("without Rock Ridge", ["-J"]))
    for label, options in cases:
        ours = run_in(tool, work, [*base, *options, "-o", "ours.iso", "linked_root"])
        theirs = genisoimage(work, [*base, *options, "-o", "theirs.iso", "linked_root"])
        text = ours.stderr.decode()
        if not fail.check(ours.returncode == 0 and theirs.returncode == 0,
                          f"links, {label}: exit {ours.returncode} {text!r}, genisoimage {theirs.returncode}"):
            continue
        warnings = [line for line in text.splitlines() if "warning" in line]
        summary = text.splitlines()[-1]
        image = os.path.join(work, "ours.iso")
        if label == "-f":
            fail.check(not warnings and "4 files, 3 folders, session" in summary, f"links, {label}: {text!r}")
            with open(f"{work}/shared_assets/music/theme.adx", "rb") as f:
                fail.check(isoinfo(image, "-R", "-x", "/assets/music/theme.adx").stdout == f.read(),
                           f"links, {label}: the linked folder's file differs")
        elif tool.wine:
            fail.check(warnings == ["mkisofs: warning: linked_root\\assets: skipped, a link or reparse point "
                                    "(-f stores what it points to)"], f"links, {label}: warnings {warnings}")
        elif label == "kept as links":
            fail.check(len(warnings) == 2 and all("a console sees an empty file" in w for w in warnings) and
                       any("linked_root/assets: a symbolic link to ../shared_assets" in w for w in warnings),
                       f"links, {label}: warnings {warnings}")
            fail.check("1 file, 1 folder, 2 symbolic links," in summary, f"links, {label}: summary {summary!r}")
        else:
            fail.check(len(warnings) == 2 and all("skipped, a symbolic link" in w for w in warnings),
                       f"links, {label}: warnings {warnings}")
        if label == "-f" and not tool.wine:
            fail.check("1 name shares the data of another (hard links, links followed)" in summary,
                       f"links, {label}: summary {summary!r}")
            primary = extents_by_name(image, [])
            fail.check(primary["/1ST_READ.BIN;1"][0] == primary["/BOOT_COPY.BIN;1"][0],
                       f"links, {label}: the linked file has data of its own: {primary}")
        if tool.wine and label != "-f":
            continue  # genisoimage keeps the folder link that Windows programs cannot
        for view in ([["-R"]] if "-R" in options else []) + [["-J"], []]:
            a = comparable(isoinfo_listing(image, view), names=bool(view))
            b = comparable(isoinfo_listing(os.path.join(work, "theirs.iso"), view), names=bool(view))
            fail.check(a and a == b, f"links, {label}: {view or 'primary'} view differs from genisoimage's: "
                                     f"{[r for r in a if r not in b][:3]} vs {[r for r in b if r not in a][:3]}")

    separator = re.escape("\\") if tool.wine else "/"
    kind = "link" if tool.wine else "symbolic link"
    errors = [("link to a folder it lies in", lambda: os.symlink("..", f"{work}/shared_assets/music/up"),
               f"linked_root{separator}assets{separator}music{separator}up: is a {kind} to "
               f"linked_root{separator}assets, a folder it lies in; following it \\(-f\\) would never end")]
    if not tool.wine:  # Wine shows no link that leads nowhere
        errors += [("link to nothing", lambda: os.symlink("missing.bin", f"{root}/gone.bin"),
                    r"linked_root/gone.bin: is a symbolic link to missing.bin, which does not exist; "
                    r"-f cannot follow it"),
                   ("loop of links", lambda: (os.symlink("b", f"{root}/a"), os.symlink("a", f"{root}/b")),
                    r"linked_root/[ab]: is a symbolic link in a loop of links; -f cannot follow it"),
                   ("loop of links further on", lambda: (os.makedirs(f"{work}/chain"),
                                                         os.symlink("../chain/c1", f"{root}/a"),
                                                         os.symlink("c2", f"{work}/chain/c1"),
                                                         os.symlink("c1", f"{work}/chain/c2")),
                    r"linked_root/a: is a symbolic link in a loop of links; -f cannot follow it"),
                   # Longer than the 40 links Linux follows, and ending in a file.
                   ("chain of links too long", lambda: (os.makedirs(f"{work}/chain"),
                                                        os.symlink("../chain/c1", f"{root}/a"),
                                                        [os.symlink(f"c{i + 1}", f"{work}/chain/c{i}")
                                                         for i in range(1, 45)],
                                                        write(f"{work}/chain/c45", b"far away")),
                    r"linked_root/a: is the first of a chain of 45 symbolic links, more than the system follows; "
                    r"-f cannot follow it")]
    for label, make, message in errors:
        make()
        write(os.path.join(work, "ours.iso"), b"an older image")
        result = run_in(tool, work, [*base, "-J", "-R", "-f", "-o", "ours.iso", "linked_root"])
        lines = result.stderr.decode().splitlines()
        fail.check(result.returncode == 1 and len(lines) == 1 and re.fullmatch("mkisofs: " + message, lines[0]),
                   f"-f, {label}: exit {result.returncode}, {lines}")
        fail.check(not os.path.exists(os.path.join(work, "ours.iso")), f"-f, {label}: an image is left")
        for name in ("shared_assets/music/up", "linked_root/gone.bin", "linked_root/a", "linked_root/b"):
            if os.path.lexists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
        shutil.rmtree(os.path.join(work, "chain"), ignore_errors=True)
    for name in ("ours.iso", "theirs.iso"):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    print("ok: symbolic links", flush=True)


def check_hard_links(fail, tool, work):
    """Names of one file share one extent in every view, as genisoimage stores them; the Rock Ridge
    link count is the number of names in the image."""
    root = os.path.join(work, "hard_root")
    write(f"{root}/level.bin", os.urandom(200_000))
    os.makedirs(f"{root}/copies")
    os.link(f"{root}/level.bin", f"{root}/copies/level again.bin")
    os.link(f"{root}/level.bin", f"{root}/level.dat")
    write(f"{root}/other.bin", os.urandom(3000))
    write(f"{work}/outside name.bin", b"")
    os.remove(f"{work}/outside name.bin")
    os.link(f"{root}/other.bin", f"{work}/outside name.bin")  # a name outside the tree: not counted
    set_times(root)
    base = ["-C", f"0,{SESSION}", "-V", "GAME", "-J", "-R", "-l"]
    ours = run_in(tool, work, [*base, "-o", "ours.iso", "hard_root"])
    theirs = genisoimage(work, [*base, "-o", "theirs.iso", "hard_root"])
    text = ours.stderr.decode()
    if fail.check(ours.returncode == 0 and theirs.returncode == 0, f"hard links: exit {ours.returncode} {text!r}"):
        fail.check("2 names share the data of another (hard links)" in text, f"hard links: summary {text!r}")
        image = os.path.join(work, "ours.iso")
        for view, names in (([], ["/LEVEL.BIN;1", "/LEVEL.DAT;1", "/COPIES/LEVEL_AGAIN.BIN;1"]),
                            (["-J"], ["/level.bin", "/level.dat", "/copies/level again.bin"]),
                            (["-R"], ["/level.bin", "/level.dat", "/copies/level again.bin"])):
            listed = extents_by_name(image, view)
            extents = {listed[name][0] for name in names if name in listed}
            fail.check(len(extents) == 1 and all(name in listed for name in names),
                       f"hard links: {view or 'primary'} view gives {[listed.get(n) for n in names]}")
        counts = {m.group(9): m.group(2) for m in map(LINE_OF_LISTING.match,
                                                      isoinfo(image, "-R", "-l").stdout.decode().splitlines()) if m}
        fail.check(counts.get("level.bin") == "3" and counts.get("other.bin") == "1",
                   f"hard links: Rock Ridge link counts {counts}")
        fail.check(isoinfo(image, "-R", "-x", "/copies/level again.bin").stdout ==
                   open(f"{root}/level.bin", "rb").read(), "hard links: the shared data differs")
        # Stored once: the image is the data of one copy smaller than one of separate copies.
        separate = os.path.join(work, "separate_root")
        shutil.copytree(root, separate)
        set_times(separate)
        run_in(tool, work, [*base, "-o", "separate.iso", "separate_root"])
        saved = (os.path.getsize(os.path.join(work, "separate.iso")) - os.path.getsize(image)) // 2048
        fail.check(saved == 2 * ((200_000 + 2047) // 2048), f"hard links: {saved} sectors saved, not two copies'")
        for view in (["-R"], ["-J"]):
            a = comparable(isoinfo_listing(image, view))
            b = comparable(isoinfo_listing(os.path.join(work, "theirs.iso"), view))
            fail.check(a == b, f"hard links: {view[0]} view differs from genisoimage's")
        shutil.rmtree(separate)
        for name in ("ours.iso", "theirs.iso", "separate.iso"):
            os.remove(os.path.join(work, name))
    print("ok: hard links", flush=True)


# ---------------------------------------------------------------- standard output, sizes

def check_standard_output(fail, tool, work):
    """-o - gives the bytes of -o FILE; a terminal is refused before any work."""
    options = ["-C", f"0,{SESSION}", "-V", "GAME", "-G", "IP.BIN", "-r", "-J", "-l"]
    result = run_in(tool, work, [*options, "-o", "file.iso", "cd_root"])
    piped = run_in(tool, work, [*options, "-o", "-", "cd_root"])
    with open(os.path.join(work, "file.iso"), "rb") as f:
        written = f.read()
    text = piped.stderr.decode()
    fail.check(result.returncode == 0 and piped.returncode == 0 and piped.stdout == written,
               f"-o -: exit {piped.returncode}, {len(piped.stdout)} bytes on standard output, "
               f"{len(written)} in the file; {text!r}")
    fail.check(re.search(r"mkisofs: standard output: \d+ sectors", text) is not None and not os.path.exists(
        os.path.join(work, "-")), f"-o -: summary {text!r}")
    os.remove(os.path.join(work, "file.iso"))
    if not tool.wine:  # a pseudo-terminal is no console to a Windows program
        leader, follower = os.openpty()
        try:
            env = dict(os.environ, SOURCE_DATE_EPOCH=str(BUILD_DATE))
            process = subprocess.run([tool.exe, *options, "-o", "-", "cd_root"], cwd=work, stdout=follower,
                                     stderr=subprocess.PIPE, env=env, timeout=120)
        finally:
            os.close(follower)
            os.close(leader)
        lines = process.stderr.decode().splitlines()
        fail.check(process.returncode == 1 and len(lines) == 1 and "standard output is a terminal" in lines[0],
                   f"-o - to a terminal: exit {process.returncode}, {lines}")
    print("ok: -o -", flush=True)


def check_size_warning(fail, tool, work):
    """-print-size warns as writing does when the image ends past an 80-minute CD-R."""
    options = ["-C", "0,359990", "-V", "GAME", "-J", "-R", "-l"]
    sized = run_in(tool, work, ["-print-size", *options, "cd_root"])
    written = run_in(tool, work, [*options, "-o", "late.iso", "cd_root"])
    warning = [line for line in written.stderr.decode().splitlines() if "warning" in line]
    fail.check(sized.returncode == 0 and re.fullmatch(rb"\d+\r?\n", sized.stdout) is not None and
               len(warning) == 1 and "past the 360000 sectors of an 80-minute CD-R" in warning[0] and
               sized.stderr.decode().splitlines() == warning,
               f"-print-size past the disc: {sized.stdout!r} {sized.stderr!r}; writing said {warning}")
    os.remove(os.path.join(work, "late.iso"))
    fitting = run_in(tool, work, ["-print-size", "-C", f"0,{SESSION}", "cd_root"])
    fail.check(fitting.returncode == 0 and fitting.stderr == b"", f"-print-size that fits: {fitting.stderr!r}")
    print("ok: -print-size warning", flush=True)


def check_exclude_list_line_ends(fail, tool, work):
    """A list written with CRLF or bare CR line ends, or starting with a UTF-8 byte-order mark (as
    editors on Windows save it), leaves out what the LF one does."""
    listings = []
    for start, ends in (("", "\n"), ("", "\r\n"), ("", "\r"), ("\ufeff", "\r\n"), ("\ufeff", "\n")):
        with open(os.path.join(work, "ends.lst"), "w", newline="", encoding="utf-8") as f:
            f.write(start + ends.join(["*.o", "core", "", "cd_root/skip", "TITLE.PVR"]) + ends)
        result = run_in(tool, work, ["-C", f"0,{SESSION}", "-J", "-R", "-exclude-list", "ends.lst", "-o", "ends.iso",
                                     "cd_root"])
        fail.check(result.returncode == 0, f"-exclude-list with {start!r} {ends!r}: exit {result.returncode}")
        listings.append(comparable(isoinfo_listing(os.path.join(work, "ends.iso"), ["-R"])))
    names = [row[1] for row in listings[0]]
    fail.check(all(listing == listings[0] for listing in listings) and "leftover.o" not in names and
               "core" not in names and
               "skip" not in names and "TITLE.PVR" not in names and "jump.adx" in names,
               f"-exclude-list line ends: {names}")
    os.remove(os.path.join(work, "ends.iso"))
    print("ok: -exclude-list line ends and a byte-order mark", flush=True)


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
        check_size_warning(fail, tool, work)
        check_standard_output(fail, tool, work)
        check_exclude_list_line_ends(fail, tool, work)
        check_links(fail, tool, work)
        if not tool.wine:  # Windows has hard links, but mkisofs.exe does not look for them
            check_hard_links(fail, tool, work)
        check_verbose(fail, tool, work)
        check_own_output(fail, tool, work)
        check_refusals(fail, tool, work)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    return fail.exit_code()


if __name__ == "__main__":
    sys.exit(main())
