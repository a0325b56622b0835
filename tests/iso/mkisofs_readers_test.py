#!/usr/bin/python3
"""mkisofs against independent readers. Builds fixture trees in a temporary folder, makes
images with the tool given (natively, or mkisofs.exe through wine64), and checks them with
isoinfo (primary, Rock Ridge and Joliet views, extraction), xorriso (loading, extraction),
genisoimage with the same options (same trees and names) and our own checked reader; then
runs the bad-input cases (message, exit code, nothing left at the output path) and, natively,
interrupts a run with a signal (neither the older image nor the partial file may be left).

usage: mkisofs_readers_test.py --tool PATH [--wine WINE64]"""

import argparse
import contextlib
import hashlib
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iso9660_reader as iso  # noqa: E402

SESSION = 11702
EPOCH = 1714566896  # 2024-05-01 12:34:56 UTC: every fixture file carries this time
BUILD_DATE = 1700000000
JOLIET_FORBIDDEN = set("*/:;?\\")


class Failures:
    def __init__(self):
        self.messages = []

    def check(self, condition, message):
        if not condition:
            self.messages.append(message)
            print("FAIL: " + message, flush=True)
        return condition

    def exit_code(self):
        """Prints how many checks failed (or that all passed); the script's exit code."""
        print(f"{len(self.messages)} check(s) failed" if self.messages else "all checks passed")
        return 1 if self.messages else 0


class Tool:
    def __init__(self, exe, wine):
        self.exe = exe
        self.wine = wine

    def path(self, p):
        return "Z:" + p.replace("/", "\\") if self.wine else p

    def run(self, args, env_extra=None, preexec=None):
        env = dict(os.environ)
        env["SOURCE_DATE_EPOCH"] = str(BUILD_DATE)
        if self.wine:
            env.setdefault("WINEDEBUG", "-all")
            env["LANG"] = env["LC_ALL"] = "C.UTF-8"
        env.update(env_extra or {})
        command = ([self.wine] if self.wine else []) + [self.exe] + args
        return subprocess.run(command, capture_output=True, env=env, preexec_fn=preexec, timeout=600)

    def build(self, source, output, volume="TEST", extra=None):
        return self.run(["-C", f"0,{SESSION}", "-V", volume, "-joliet", "-rock", "-l", "-o", self.path(output),
                         self.path(source)] + (extra or []))


# ---------------------------------------------------------------- fixtures

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def random_bytes(rng, n):
    return bytes(rng.getrandbits(8) for _ in range(n)) if n < 4096 else rng.randbytes(n)


def set_times(root):
    for folder, dirs, files in os.walk(root, topdown=False):
        for name in files + dirs:
            os.utime(os.path.join(folder, name), (EPOCH, EPOCH), follow_symlinks=False)
    os.utime(root, (EPOCH, EPOCH))


def make_mixed(root, links):
    rng = random.Random(11702)
    write(f"{root}/1ST_READ.BIN", random_bytes(rng, 100_000))
    for name, text in [("Readme.txt", b"mixed case\n"), ("README.TXT", b"upper case\n"), ("readme.txt", b"lower\n")]:
        write(f"{root}/{name}", text)
    write(f"{root}/a very long file name with spaces, commas and more than sixty-four characters.txt", b"long\n")
    write(f"{root}/" + "n" * 200 + ".txt", b"a Rock Ridge name that needs a continuation area\n")
    write(f"{root}/caf\u00e9.txt", "caf\u00e9\n".encode())
    write(f"{root}/\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb.txt", "\u65e5\u672c\n".encode())
    write(f"{root}/\u00dcn\u00efc\u00f6d\u00e9 folder/na\u00efve.dat", random_bytes(rng, 3000))
    write(f"{root}/empty.txt", b"")
    os.makedirs(f"{root}/empty folder")
    write(f"{root}/deep/l2/l3/l4/l5/l6/l7/l8/l9/bottom.txt", b"nine levels down\n")
    write(f"{root}/deep/l2/l3/l4/l5/l6/l7/seven.txt", b"seven\n")
    write(f"{root}/Game Data/blob1.bin", random_bytes(rng, 2 * 1024 * 1024))
    write(f"{root}/Game Data/blob2.bin", random_bytes(rng, 1024 * 1024 + 1))
    for i in range(40):
        write(f"{root}/Game Data/small/file number {i:03d}.txt", random_bytes(rng, rng.randrange(0, 5000)))
    if links:
        os.symlink("Readme.txt", f"{root}/link to readme")
        os.symlink("/usr/share/../lib/./x", f"{root}/absolute link")
        os.symlink("/".join(["component%03d" % i for i in range(40)]), f"{root}/long link")
        os.symlink("deep/l2/l3", f"{root}/deep link")
    set_times(root)


def make_deep(root, links):
    path = root
    for level in range(1, 21):
        path = os.path.join(path, f"level{level} with a longer name")
        write(os.path.join(path, f"file{level}.txt"), f"level {level}\n".encode())
    set_times(root)


def make_collisions(root, links):
    for c in "+-=,~!@#$%^&()[]{} '":
        write(f"{root}/a{c}b.txt", f"a{c}b\n".encode())
    for i in range(12):
        write(f"{root}/commonprefix_commonprefix_commonprefix_{i}.txt", f"{i}\n".encode())
    for name in ["dir.one", "dir_one", "DIR one"]:
        write(f"{root}/{name}/inside.txt", name.encode())
    set_times(root)


FIXTURES = [("mixed", make_mixed), ("deep", make_deep), ("collisions", make_collisions)]


# ---------------------------------------------------------------- source views

def source_tree(root):
    """{relative path: ('d', None) | ('f', sha) | ('l', target)}"""
    tree = {}
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        for name in dirs + files:
            full = os.path.join(folder, name)
            key = os.path.normpath(os.path.join(rel, name))
            if os.path.islink(full):
                tree[key] = ("l", os.readlink(full))
            elif os.path.isdir(full):
                tree[key] = ("d", None)
            else:
                with open(full, "rb") as f:
                    tree[key] = ("f", hashlib.sha256(f.read()).hexdigest())
    return tree


def joliet_mapped(name):
    out = "".join("_" if (c in JOLIET_FORBIDDEN or ord(c) > 0xFFFF or ord(c) < 0x20) else c for c in name)
    return out[:64]


# ---------------------------------------------------------------- isoinfo

LINE = re.compile(r"^(\S{10})\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\w{3}\s+\d+\s+\d{4})\s+\[\s*(\d+)\s+(\d+)\]\s\s(.*?) ?$")


def isoinfo(image, *args):
    if "-J" in args:
        args = ("-j", "iso8859-1") + args  # it knows no UTF-8: other characters show as '_'
    return subprocess.run(["isoinfo", "-N", str(SESSION), "-i", image, *args], capture_output=True, timeout=120)


def isoinfo_listing(image, view):
    """[(directory header, name, mode, size, extent, flags, link)] in isoinfo's order."""
    result = isoinfo(image, "-l", *view)
    entries = []
    directory = None
    for raw in result.stdout.decode("iso8859-1" if "-J" in view else "utf-8", "replace").splitlines():
        if raw.startswith("Directory listing of "):
            directory = raw[len("Directory listing of "):]
            continue
        m = LINE.match(raw)
        if not m:
            continue
        name, link = m.group(9), None
        if " -> " in name and m.group(1).startswith("l"):
            name, link = name.split(" -> ", 1)
        entries.append((directory, name, m.group(1), int(m.group(5)), int(m.group(7)), m.group(8), link))
    return entries


def without_dots(listing):
    return [e for e in listing if e[1] not in (".", "..")]


def directory_paths(listing):
    """Logical path of every directory extent, following relocation placeholders (CL)."""
    parent = {}
    self_extent = {}
    for directory, name, mode, size, extent, flags, link in listing:
        if name == ".":
            self_extent[directory] = extent
    placeholders = {}
    for directory, name, mode, size, extent, flags, link in listing:
        if name in (".", "..") or not mode.startswith("d"):
            continue
        here = self_extent[directory]
        if flags == "00":  # a relocation placeholder: the directory's real place
            placeholders[extent] = (here, name)
        elif extent not in placeholders:
            parent.setdefault(extent, (here, name))
    parent.update(placeholders)
    root = self_extent.get("/")
    paths = {}

    def resolve(extent, depth=0):
        if extent == root:
            return ""
        if extent in paths:
            return paths[extent]
        up, name = parent[extent]
        paths[extent] = (resolve(up, depth + 1) + "/" + name) if depth < 64 else "?"
        return paths[extent]

    return {d: resolve(e) for d, e in self_extent.items()}, placeholders


def extract(image, view, path):
    return isoinfo(image, *view, "-x", path).stdout


# ---------------------------------------------------------------- checks

def check_raw(fail, image, volume, label):
    try:
        img = iso.Image(image, SESSION)
    except (iso.FormatError, OSError) as error:
        fail.check(False, f"{label}: our reader rejects the image: {error}")
        return
    size = len(img.data) // iso.SECTOR
    fail.check(img.data[:16 * iso.SECTOR] == bytes(16 * iso.SECTOR), f"{label}: system area is not zero")
    fail.check([d[0] for d in img.descriptors] == [1, 2, 255], f"{label}: descriptor set is not primary, Joliet, end")
    fail.check(img.volume_space_size(img.primary) == size, f"{label}: volume space size is not the image's sectors")
    fail.check(img.primary[40:72] == volume.encode().ljust(32, b" "), f"{label}: volume id {img.primary[40:72]!r}")
    joliet = img.descriptor(2)
    fail.check(joliet[88:91] == b"%/E", f"{label}: Joliet escape sequence missing")
    fail.check(joliet[40:72].decode("utf-16-be").rstrip(" ") == volume[:16], f"{label}: Joliet volume id")
    fail.check(img.primary[813:829] == b"2023111422132000", f"{label}: creation date ignores SOURCE_DATE_EPOCH")
    for descriptor in (img.primary, joliet):
        root = img.root_record(descriptor)
        records = img.directory(root)
        fail.check(records[0].identifier == b"\0" and records[0].extent == root.extent,
                   f"{label}: root '.' does not name the root extent (not laid out for {SESSION})")
        little = img.path_table(descriptor, False)
        big = img.path_table(descriptor, True)
        fail.check(little == big, f"{label}: L and M path tables differ")
        fail.check(little[0][1] == root.extent, f"{label}: path table root extent")
        # Path-table order: parents never after their children, parent numbers non-decreasing.
        fail.check(all(little[i][2] <= little[i + 1][2] for i in range(len(little) - 1)),
                   f"{label}: path table not sorted by parent number")
    root = img.root_record(img.primary)
    dot = img.directory(root)[0]
    entries = img.susp_entries(dot)
    fail.check(entries and entries[0][:2] == b"SP", f"{label}: SP is not the first entry of the root")
    er = [e for e in entries if e[:2] == b"ER"]
    fail.check(er and er[0][8:18] == b"RRIP_1991A", f"{label}: no ER RRIP_1991A in the root")
    fail.check(dot.date == (124, 5, 1, 12, 34, 56, 0), f"{label}: root date {dot.date} is not the folder's, UTC")
    # Every name, through continuation areas, and every data extent inside the image.
    pending = [root]
    seen = 0
    while pending:
        directory = pending.pop()
        for record in img.directory(directory)[2:]:
            seen += 1
            name = img.rock_ridge_name(img.susp_entries(record))
            fail.check(name is not None, f"{label}: record {record.identifier!r} has no NM")
            fail.check(record.extent + (record.size + 2047) // 2048 <= SESSION + size,
                       f"{label}: {name} lies past the end of the image")
            if record.is_directory:
                pending.append(record)
    fail.check(seen > 0, f"{label}: empty primary tree")


def check_primary_names(fail, listing, rr_listing, label):
    names_by_dir = {}
    relocated = {(e[4], e[1]) for e in rr_listing if e[2].startswith("d") and e[5] == "00"}
    for directory, name, mode, size, extent, flags, link in without_dots(listing):
        names_by_dir.setdefault(directory, []).append(name)
        # A relocated folder leaves a file record named like a folder (Rock Ridge CL).
        placeholder = any(extent == e for e, _ in relocated) and size == 0
        if mode.startswith("d") or placeholder:
            ok = re.fullmatch(r"[A-Z0-9_]{1,31}", name) is not None
        else:
            ok = re.fullmatch(r"[A-Z0-9_]*\.[A-Z0-9_]*;1", name) is not None and len(name) - 2 <= 31
        fail.check(ok, f"{label}: primary name {directory}{name} breaks the -l rules")
    for directory, names in names_by_dir.items():
        fail.check(len(names) == len(set(names)), f"{label}: duplicate primary names in {directory}")


def check_views(fail, image, source, tree, label, links):
    rr = isoinfo_listing(image, ["-R"])
    primary = isoinfo_listing(image, [])
    joliet = isoinfo_listing(image, ["-J"])
    fail.check(len(rr) == len(primary), f"{label}: primary and Rock Ridge views differ in length")

    # Rock Ridge: every source entry at its real path (relocated folders followed back through CL).
    paths, placeholders = directory_paths(rr)
    seen = {}
    for (directory, name, mode, size, extent, flags, link), prim in zip(rr, primary):
        if name in (".", ".."):
            continue
        logical = (paths.get(directory, "?") + "/" + name).lstrip("/")
        if directory.startswith("/rr_moved") and directory.rstrip("/") == "/rr_moved":
            continue  # relocated folders are counted at their real place
        if logical == "rr_moved":
            continue
        kind = "d" if mode.startswith("d") else "l" if mode.startswith("l") else "f"
        seen[logical] = (kind, link, size, prim)
    expected = {k: v for k, v in tree.items()}
    fail.check(set(seen) == set(expected),
               f"{label}: Rock Ridge view differs from the source: missing {sorted(set(expected) - set(seen))[:5]} "
               f"extra {sorted(set(seen) - set(expected))[:5]}")
    checked = 0
    for logical, (kind, link, size, prim) in seen.items():
        if logical not in expected:
            continue
        want_kind, value = expected[logical]
        fail.check(kind == want_kind, f"{label}: {logical} is {kind}, not {want_kind}")
        if kind == "l":
            fail.check(link == value, f"{label}: link {logical} -> {link}, not {value}")
        if kind == "f":
            # Extract through the primary names (paired line by line) and through Joliet.
            primary_dir, primary_name = prim[0], prim[1]
            data = extract(image, [], primary_dir + primary_name)
            fail.check(hashlib.sha256(data).hexdigest() == value,
                       f"{label}: {primary_dir}{primary_name} (primary) differs from {logical}")
            jpath = "/" + "/".join(joliet_mapped(part) for part in logical.split("/"))
            if jpath.isascii():
                data = extract(image, ["-J"], jpath)
                fail.check(hashlib.sha256(data).hexdigest() == value, f"{label}: {jpath} (Joliet) differs")
            checked += 1
    fail.check(checked == sum(1 for v in tree.values() if v[0] == "f"), f"{label}: not every file was extracted")
    check_primary_names(fail, primary, rr, label)

    # Joliet: the source's own shape with mapped names (links appear as empty files), as isoinfo
    # shows it (characters beyond Latin-1 as '_') and as our reader reads it (every file's data).
    jseen = set()
    for directory, name, mode, size, extent, flags, link in without_dots(joliet):
        jseen.add((directory + name).lstrip("/"))
    latin1 = {"/".join("".join(c if ord(c) < 0x100 else "_" for c in joliet_mapped(p)) for p in k.split("/"))
              for k in tree}
    fail.check(jseen == latin1, f"{label}: isoinfo's Joliet view differs: missing {sorted(latin1 - jseen)[:5]} "
                                f"extra {sorted(jseen - latin1)[:5]}")
    img = iso.Image(image, SESSION)
    ours = {path.lstrip("/"): record for path, record in img.walk(img.descriptor(2), joliet=True)}
    jexpected = {"/".join(joliet_mapped(p) for p in k.split("/")): v for k, v in tree.items()}
    fail.check(set(ours) == set(jexpected), f"{label}: Joliet tree differs: missing {sorted(set(jexpected) - set(ours))[:5]}"
                                            f" extra {sorted(set(ours) - set(jexpected))[:5]}")
    for path, (kind, value) in jexpected.items():
        if kind == "f" and path in ours:
            fail.check(hashlib.sha256(img.file_data(ours[path])).hexdigest() == value, f"{label}: Joliet {path} differs")
    return rr, primary, joliet


def check_xorriso(fail, image, tree, work, label):
    target = os.path.join(work, "xorriso-" + label)
    result = subprocess.run(["xorriso", "-displacement", f"-{SESSION}", "-osirrox", "on", "-indev", image,
                             "-extract", "/", target], capture_output=True, timeout=300)
    text = result.stderr.decode("utf-8", "replace")
    complaints = [line for line in text.splitlines()
                  if re.search(r"\b(SORRY|FAILURE|FATAL|MISHAP|WARNING)\b", line)
                  and "Displacement" not in line and "System Area" not in line]
    fail.check(result.returncode == 0 and not complaints,
               f"{label}: xorriso complains (exit {result.returncode}): {complaints[:3]}")
    extracted = source_tree(target) if os.path.isdir(target) else {}
    extracted.pop("rr_moved", None)
    fail.check(extracted == tree, f"{label}: xorriso's extraction differs from the source: "
                                  f"{sorted(set(extracted.items()) ^ set(tree.items()))[:4]}")
    subprocess.run(["chmod", "-R", "u+w", target], capture_output=True)
    shutil.rmtree(target, ignore_errors=True)


# The reference builder cuts long link targets short; ours keeps them whole (xorriso checks that).
LEFT_OUT_OF_COMPARISON = {"long link"}


def comparable(listing, names=True):
    rows = []
    for directory, name, mode, size, extent, flags, link in without_dots(listing):
        if name in LEFT_OUT_OF_COMPARISON:
            continue
        rows.append((directory if names else None, name if names else None, mode[0], size if mode[0] != "d" else 0,
                     link))
    return sorted(rows, key=repr)


def check_against_genisoimage(fail, source, ours, work, label):
    reference = os.path.join(work, f"reference-{label}.iso")
    result = subprocess.run(["genisoimage", "-quiet", "-C", f"0,{SESSION}", "-V", "TEST", "-joliet", "-rock", "-l",
                             "-o", reference, source], capture_output=True, timeout=300)
    if not fail.check(result.returncode == 0, f"{label}: genisoimage failed: {result.stderr[-300:]!r}"):
        return
    for view in (["-R"], ["-J"]):
        a = comparable(isoinfo_listing(ours, view))
        b = comparable(isoinfo_listing(reference, view))
        fail.check(a == b, f"{label}: {view[0]} view differs from genisoimage's: "
                           f"{[r for r in a if r not in b][:3]} vs {[r for r in b if r not in a][:3]}")
    # Primary names follow our own collision rule; the tree's shape must agree.
    a = comparable(isoinfo_listing(ours, []), names=False)
    b = comparable(isoinfo_listing(reference, []), names=False)
    fail.check(a == b, f"{label}: primary tree shape differs from genisoimage's")
    os.remove(reference)


def check_fixture(fail, tool, work, name, maker):
    links = not tool.wine
    source = os.path.join(work, name)
    maker(source, links)
    tree = source_tree(source)
    image = os.path.join(work, name + ".iso")
    result = tool.build(source, image)
    stderr = result.stderr.decode("utf-8", "replace")
    if not fail.check(result.returncode == 0, f"{name}: exit {result.returncode}: {stderr}"):
        return
    fail.check(re.search(r"\d+ sectors \(\d+ bytes\), \d+ files, \d+ folders", stderr) is not None,
               f"{name}: no summary line in {stderr!r}")
    check_raw(fail, image, "TEST", name)
    check_views(fail, image, source, tree, name, links)
    check_xorriso(fail, image, tree, work, name)
    check_against_genisoimage(fail, source, image, work, name)

    # Same tree, same bytes: the readers above read every file (access times change).
    again = os.path.join(work, name + "-again.iso")
    tool.build(source, again)
    with open(image, "rb") as a, open(again, "rb") as b:
        fail.check(a.read() == b.read(), f"{name}: a second build differs")
    os.remove(again)
    os.remove(image)
    print(f"ok: {name}", flush=True)


# ---------------------------------------------------------------- volume names and bad input

def check_volume_names(fail, tool, work):
    source = os.path.join(work, "small")
    write(f"{source}/file.txt", b"x")
    set_times(source)
    for volume in ["", "my game", "V" * 32, "MIXED case 123"]:
        image = os.path.join(work, "volume.iso")
        result = tool.build(source, image, volume=volume)
        if fail.check(result.returncode == 0, f"volume {volume!r}: exit {result.returncode}"):
            check_raw(fail, image, volume, f"volume {volume!r}")
            out = isoinfo(image, "-d").stdout.decode()
            fail.check(f"Volume id: {volume}\n" in out, f"volume {volume!r}: isoinfo reads {out[:200]!r}")
    os.remove(os.path.join(work, "volume.iso"))
    print("ok: volume names", flush=True)


def check_output_inside_source(fail, tool, work):
    """The image may be written into the folder being imaged (a temp folder chosen as source): it
    never ends up inside itself. Run again, the image found there is the earlier output: replaced,
    and left out again. Any other file at that path is the user's (it would go from the source if
    we removed it): refused before anything is touched."""
    source = os.path.join(work, "inside")
    write(f"{source}/game.bin", b"game")
    image = os.path.join(source, "data.iso")
    images = []
    for run in ("first run", "second run, the earlier image replaced"):
        result = tool.build(source, image)
        if not fail.check(result.returncode == 0, f"output inside source, {run}: exit {result.returncode}, "
                                                  f"{result.stderr!r}"):
            return
        img = iso.Image(image, SESSION)
        names = sorted(img.rock_ridge_name(img.susp_entries(r)) for _, r in img.walk(img.primary, joliet=False))
        fail.check(names == ["game.bin"], f"output inside source, {run}: the image holds {names}")
        images.append(len(img.data))
    # (Not the same bytes: replacing the image changes the folder's date, which the image records.)
    fail.check(images[0] == images[1], f"output inside source: the second image has {images[1]} bytes, not {images[0]}")
    # Not images: text, an image's first 16 sectors only, and 17 sectors whose sector 16 is no descriptor.
    with open(image, "rb") as f:
        head = f.read(17 * 2048)
    for label, content in (("user's file present", b"an old image"), ("cut-short image", head[:16 * 2048]),
                           ("no descriptor at sector 16", head[:16 * 2048] + bytes(2048))):
        write(image, content)
        result = tool.build(source, image)
        text = result.stderr.decode("utf-8", "replace")
        fail.check(result.returncode == 1 and "inside the source folder" in text and "no ISO image" in text,
                   f"output inside source, {label}: exit {result.returncode}, {text!r}")
        with open(image, "rb") as f:
            fail.check(f.read() == content, f"output inside source, {label}: the file was touched")
    print("ok: output inside the source", flush=True)


# What happens to an older file at the output path: a command line or output target found wrong
# leaves it alone; once the build starts, a failure leaves nothing there.
KEPT, REMOVED = "kept", "removed"


def bad_input_cases(tool, work):
    source = os.path.join(work, "small")
    out = os.path.join(work, "out", "bad.iso")
    big = os.path.join(work, "big")
    write(os.path.join(work, "boot.bin"), b"a file where a folder should be")
    write(f"{big}/sub/huge.bin", b"")
    os.truncate(f"{big}/sub/huge.bin", 1 << 32)  # sparse: 4 GiB without the disk space
    p = tool.path
    base = ["-V", "X", "-joliet", "-rock", "-l"]
    cases = [
        ("missing source", ["-C", "0,11702", *base, "-o", p(out), p(work + "/nowhere")], [p(work + "/nowhere")], KEPT),
        ("one of two sources missing", ["-C", "0,11702", *base, "-o", p(out), p(source), p(work + "/nowhere")],
         [p(work + "/nowhere")], KEPT),
        ("output folder missing", ["-C", "0,11702", *base, "-o", p(work + "/no/such/dir/o.iso"), p(source)],
         ["no/such/dir" if not tool.wine else "no\\such\\dir", "does not exist"], KEPT),
        ("output is a folder", ["-C", "0,11702", *base, "-o", p(work + "/out"), p(source)], ["is a folder"], KEPT),
        ("output folder is a file", ["-C", "0,11702", *base, "-o", p(work + "/boot.bin/o.iso"), p(source)],
         ["boot.bin is a file, not a folder"], KEPT),
        ("file of 4 GiB", ["-C", "0,11702", *base, "-o", p(out), p(big)], ["huge.bin", "4 GiB"], REMOVED),
        ("image past sector 2^32", ["-C", "0,4294967200", *base, "-o", p(out), p(source)], [p(out) + ": ", "past sector"],
         REMOVED),
    ]
    if not tool.wine:
        cases.append(("source is a device", ["-C", "0,11702", *base, "-o", out, "/dev/null"],
                      ["/dev/null", "not a file or folder"], KEPT))
        # Nothing there to remove: the reason comes from writing, never "cannot be removed".
        cases.append(("output name too long", ["-C", "0,11702", *base, "-o", work + "/" + "n" * 300 + ".iso", source],
                      [".iso: cannot be written: File name too long"], KEPT))
    else:
        cases.append(("output name Windows cannot hold", ["-C", "0,11702", *base, "-o", p(work + "/a?b.iso"), p(source)],
                      ["a?b.iso: cannot be written: "], KEPT))
    return cases, out


# Wrong command lines: the reason, then the usage line, exit code 2; the older output stays.
USAGE_CASES = [
    ("malformed -C", ["-C", "0;11702"], ["-C 0;11702", "two sector numbers"]),
    ("-C last after next", ["-C", "500,20"], ["cannot start after"]),
    ("unknown option", ["-C", "0,11702", "-hfs"], ["unknown option -hfs"]),
    ("volume name too long", ["-C", "0,11702", "-V", "V" * 33], ["longer than 32 characters"]),
]


def check_bad_input(fail, tool, work):
    cases, out = bad_input_cases(tool, work)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    stale = b"a stale image from an earlier run"
    for label, args, needles, older in cases:
        write(out, stale)
        result = tool.run(args)
        text = result.stderr.decode("utf-8", "replace")
        lines = [line for line in text.splitlines() if line.strip()]
        fail.check(result.returncode == 1, f"{label}: exit code {result.returncode}")
        fail.check(len(lines) == 1 and lines[0].startswith("mkisofs: "), f"{label}: not one message line: {text!r}")
        for needle in needles:
            fail.check(needle in text, f"{label}: {needle!r} not in {text!r}")
        if older == KEPT:
            fail.check(os.path.exists(out) and open(out, "rb").read() == stale,
                       f"{label}: the older file at the output path was touched before the checks passed")
        else:
            fail.check(not os.path.exists(out), f"{label}: a file is left at the output path")
        leftovers = [n for n in os.listdir(os.path.dirname(out)) if is_partial(n)]
        fail.check(not leftovers, f"{label}: partial files left: {leftovers}")
    for label, args, needles in USAGE_CASES:
        write(out, stale)
        result = tool.run([*args, "-o", tool.path(out), tool.path(os.path.join(work, "small"))])
        text = result.stderr.decode("utf-8", "replace")
        lines = [line for line in text.splitlines() if line.strip()]
        fail.check(result.returncode == 2 and len(lines) == 2 and lines[1].startswith("mkisofs: usage: mkisofs "),
                   f"{label}: exit {result.returncode}, {text!r}")
        for needle in needles:
            fail.check(needle in text, f"{label}: {needle!r} not in {text!r}")
        fail.check(open(out, "rb").read() == stale, f"{label}: the older file at the output path was touched")
    if not tool.wine:
        check_unreadable(fail, tool, work, out)
        check_output_not_removable(fail, tool, work)
        check_read_only_disk(fail, tool, work)
        check_disk_full(fail, tool, work)
    print("ok: bad input", flush=True)


def check_unreadable(fail, tool, work, out):
    """A file the user cannot read (run as nobody, which root is not)."""
    source = os.path.join(work, "locked")
    write(f"{source}/secret.bin", b"secret")
    os.chmod(f"{source}/secret.bin", 0)
    for path in (work, source, os.path.dirname(out)):
        os.chmod(path, 0o777)
    write(out, b"stale")
    os.chmod(out, 0o666)

    def as_nobody():
        os.setgid(65534)
        os.setuid(65534)

    result = tool.run(["-C", "0,11702", "-V", "X", "-joliet", "-rock", "-l", "-o", out, source], preexec=as_nobody)
    text = result.stderr.decode("utf-8", "replace")
    fail.check(result.returncode != 0 and "secret.bin" in text and "ermission denied" in text,
               f"unreadable file: exit {result.returncode}, {text!r}")
    fail.check(not os.path.exists(out), "unreadable file: a file is left at the output path")


def check_output_not_removable(fail, tool, work):
    """An older image the user may not delete (run as nobody in a folder of root's): one line
    naming it, before any work is done."""
    source = os.path.join(work, "small")
    folder = os.path.join(work, "locked-out")
    out = os.path.join(folder, "old.iso")
    write(out, b"an older image")
    os.chmod(out, 0o666)
    os.chmod(folder, 0o755)
    os.chmod(work, 0o777)

    def as_nobody():
        os.setgid(65534)
        os.setuid(65534)

    result = tool.run(["-C", "0,11702", "-V", "X", "-joliet", "-rock", "-l", "-o", out, source], preexec=as_nobody)
    text = result.stderr.decode("utf-8", "replace")
    lines = [line for line in text.splitlines() if line.strip()]
    fail.check(result.returncode != 0 and lines == [f"mkisofs: {out}: cannot be removed: Permission denied"],
               f"older image not removable: exit {result.returncode}, {text!r}")
    # No older image in a folder nobody may even look into: nothing to remove, and writing says why.
    closed = os.path.join(work, "closed")
    os.makedirs(closed)
    os.chmod(closed, 0o700)
    out = os.path.join(closed, "new.iso")
    result = tool.run(["-C", "0,11702", "-V", "X", "-joliet", "-rock", "-l", "-o", out, source], preexec=as_nobody)
    text = result.stderr.decode("utf-8", "replace")
    fail.check(result.returncode == 1 and text == f"mkisofs: {out}: cannot be written: Permission denied\n",
               f"no older image, closed folder: exit {result.returncode}, {text!r}")


@contextlib.contextmanager
def tmpfs(path, options):
    """A small file system mounted at path (made here) with `options` while the block runs; None
    where this test may not mount one."""
    os.makedirs(path)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], capture_output=True).returncode:
        yield None
        return
    try:
        yield path
    finally:
        subprocess.run(["umount", path], capture_output=True)


def check_read_only_disk(fail, tool, work):
    """A read-only disk refuses even to remove a file that is not there: the message says the image
    cannot be written, not that a file that does not exist cannot be removed."""
    with tmpfs(os.path.join(work, "read-only"), "ro,size=1m") as mount:
        if not mount:
            print("skip: read-only disk (cannot mount a tmpfs here)", flush=True)
            return
        out = os.path.join(mount, "new.iso")
        result = tool.run(["-C", "0,11702", "-V", "X", "-joliet", "-rock", "-l", "-o", out, os.path.join(work, "small")])
        text = result.stderr.decode("utf-8", "replace")
        fail.check(result.returncode == 1 and text == f"mkisofs: {out}: cannot be written: Read-only file system\n",
                   f"read-only disk: exit {result.returncode}, {text!r}")


def check_interrupted(fail, tool, work):
    """A run interrupted while it writes (Ctrl+C, kill, closed terminal) leaves nothing at the output
    path: the older image is gone before the work starts, and the partial file goes with the process."""
    source = os.path.join(work, "slow")
    folder = os.path.join(work, "interrupted")
    os.makedirs(folder)
    out = os.path.join(folder, "data.iso")

    def partial_present():
        return any(is_partial(n) for n in os.listdir(folder))

    def default_signals():  # as a terminal would start it, whatever this test inherited
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        name = signal.Signals(number).name
        # Sparse zeros: quick to make, slow enough to write that the signal arrives in the middle.
        # A machine fast enough to finish first gets a larger file next time.
        for size in (256 << 20, 1 << 30, 3 << 30):
            write(f"{source}/zeros.bin", b"")
            os.truncate(f"{source}/zeros.bin", size)
            write(out, b"an older image")
            env = dict(os.environ, SOURCE_DATE_EPOCH=str(BUILD_DATE))
            process = subprocess.Popen([tool.exe, "-C", f"0,{SESSION}", "-V", "X", "-joliet", "-rock", "-l",
                                        "-o", out, source], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       env=env, preexec_fn=default_signals)
            deadline = time.monotonic() + 120
            while not partial_present() and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.001)
            writing = partial_present()
            older_left = os.path.exists(out)
            process.send_signal(number)
            _, err = process.communicate(timeout=300)
            if process.returncode != 0:
                break
        text = err.decode("utf-8", "replace")
        fail.check(writing, f"{name}: no partial file seen (exit {process.returncode}, {text!r})")
        fail.check(not older_left, f"{name}: the older image is still at the output path while the new one is written")
        fail.check(process.returncode == -number, f"{name}: exit {process.returncode}, {text!r}")
        fail.check(not os.path.exists(out), f"{name}: a file is left at the output path")
        fail.check(os.listdir(folder) == [], f"{name}: left {os.listdir(folder)}")
        for name_left in os.listdir(folder):
            os.remove(os.path.join(folder, name_left))
    shutil.rmtree(source)
    print("ok: interrupted runs", flush=True)


def check_disk_full(fail, tool, work):
    """A destination with less room than the image: a small tmpfs, when we may mount one."""
    with tmpfs(os.path.join(work, "full"), "size=2m") as mount:
        if not mount:
            print("skip: disk full (cannot mount a small tmpfs here)", flush=True)
            return
        source = os.path.join(work, "largish")
        write(f"{source}/data.bin", random.Random(1).randbytes(4 * 1024 * 1024))
        out = os.path.join(mount, "full.iso")
        result = tool.run(["-C", "0,11702", "-V", "X", "-joliet", "-rock", "-l", "-o", out, source])
        text = result.stderr.decode("utf-8", "replace")
        fail.check(result.returncode != 0 and "full.iso" in text and "No space left" in text,
                   f"disk full: exit {result.returncode}, {text!r}")
        fail.check(os.listdir(mount) == [], f"disk full: left {os.listdir(mount)}")


def is_partial(name):
    """Our partial outputs (and the suffix form of older versions)."""
    return name.startswith(".~part-") or name.endswith(".partial")


def make_device(path):
    """A character device like /dev/null: made here when we may (as root, so that a fault cannot
    reach the system's own), a link to /dev/null otherwise."""
    if os.geteuid() == 0:
        os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    else:
        os.symlink("/dev/null", path)


def check_destinations(fail, tool, work):
    """Outputs that are not files, or are a file of the source: refused with one line before any work,
    and left as they were, also when the command line has another fault. A long output name works."""
    source = os.path.join(work, "boot-src")
    boot = b"the boot file" * 100
    write(f"{source}/1ST_READ.BIN", boot)
    write(f"{source}/sub/data.bin", b"data")
    folder = os.path.join(work, "dest")
    os.makedirs(folder, exist_ok=True)
    base = ["-C", f"0,{SESSION}", "-V", "X", "-joliet", "-rock", "-l"]
    cases = [("output is the boot file in the source", f"{source}/1ST_READ.BIN", None, "1ST_READ.BIN")]
    if not tool.wine:  # Wine has no FIFOs or devices
        cases += [("output is a FIFO", f"{folder}/fifo", os.mkfifo, "is a FIFO (named pipe), not a file"),
                  ("output is a device", f"{folder}/null", make_device, "is a device, not a file")]
    for label, out, make, needle in cases:
        for extra in ([], ["-hfs"]):
            case = label + (" (and an unknown option)" if extra else "")
            if make and not os.path.lexists(out):
                make(out)
            before = os.stat(out)
            result = tool.run(base + extra + ["-o", tool.path(out), tool.path(source)])
            text = result.stderr.decode("utf-8", "replace")
            lines = [line for line in text.splitlines() if line.strip()]
            if extra:  # the command line is wrong: said first, with the usage line, and nothing touched
                fail.check(result.returncode == 2 and len(lines) == 2 and "unknown option -hfs" in lines[0],
                           f"{case}: exit {result.returncode}, {text!r}")
            else:
                fail.check(result.returncode == 1, f"{case}: exit code {result.returncode}")
                fail.check(len(lines) == 1 and lines[0].startswith("mkisofs: "),
                           f"{case}: not one message line: {text!r}")
                fail.check(needle in text, f"{case}: {needle!r} not in {text!r}")
            after = os.stat(out) if os.path.exists(out) else None
            fail.check(after is not None and stat.S_IFMT(after.st_mode) == stat.S_IFMT(before.st_mode) and
                       after.st_ino == before.st_ino, f"{case}: {out} was replaced or removed")
            leftovers = [n for n in os.listdir(os.path.dirname(out)) if is_partial(n)]
            fail.check(not leftovers, f"{case}: partial files left: {leftovers}")
    fail.check(os.path.isfile(f"{source}/1ST_READ.BIN") and open(f"{source}/1ST_READ.BIN", "rb").read() == boot,
               "the boot file in the source was changed or removed")
    if not tool.wine:  # a 255-byte name makes a path longer than Windows programs take
        out = os.path.join(folder, "n" * 251 + ".iso")
        result = tool.build(source, out)
        fail.check(result.returncode == 0 and os.path.isfile(out),
                   f"output name of 255 bytes: exit {result.returncode}, {result.stderr[:300]!r}")
    print("ok: destinations", flush=True)


def check_partial_leftover_in_source(fail, tool, work):
    """A partial file a killed run left in the source folder is not taken into the next image."""
    source = os.path.join(work, "leftover")
    write(f"{source}/game.bin", b"game")
    write(f"{source}/.~part-4242-1", b"half an image")
    image = os.path.join(work, "leftover.iso")
    result = tool.build(source, image)
    if fail.check(result.returncode == 0, f"partial file in the source: exit {result.returncode}, {result.stderr!r}"):
        img = iso.Image(image, SESSION)
        names = sorted(img.rock_ridge_name(img.susp_entries(r)) for _, r in img.walk(img.primary, joliet=False))
        fail.check(names == ["game.bin"], f"partial file in the source: the image holds {names}")
    print("ok: partial file in the source", flush=True)


def check_changed_while_copied(fail, tool, work):
    """A source file that grows, or stops being a file, after the scan: one line naming it, a
    non-zero exit, no image. The change is made once the partial image exists (the scan is over)
    while a large first file is copied; a machine fast enough to finish first gets a larger one."""
    source = os.path.join(work, "changing")
    folder = os.path.join(work, "changing-out")
    os.makedirs(folder, exist_ok=True)
    out = os.path.join(folder, "data.iso")

    def grow(path):
        with open(path, "ab") as f:
            f.write(b" and more")

    def fifo(path):
        os.remove(path)
        os.mkfifo(path)

    # The large file grows while it is copied; the small one turns into a FIFO before its turn.
    changes = [("a file that grows", "aa_first.bin", grow, "changed while the image was being made")]
    if not tool.wine:
        changes.append(("a file replaced by a FIFO", "zz_last.bin", fifo, "is a FIFO (named pipe), not a file"))
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(BUILD_DATE), WINEDEBUG="-all")
    for label, changed, change, needle in changes:
        for size in (256 << 20, 1 << 30):
            shutil.rmtree(source, ignore_errors=True)
            write(f"{source}/aa_first.bin", b"")
            os.truncate(f"{source}/aa_first.bin", size)
            write(f"{source}/zz_last.bin", b"last")
            command = ([tool.wine] if tool.wine else []) + [tool.exe, "-C", f"0,{SESSION}", "-V", "X", "-joliet",
                                                            "-rock", "-l", "-o", tool.path(out), tool.path(source)]
            process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
            deadline = time.monotonic() + 120
            while (not any(is_partial(n) for n in os.listdir(folder)) and process.poll() is None and
                   time.monotonic() < deadline):
                time.sleep(0.001)
            change(f"{source}/{changed}")
            try:
                _, err = process.communicate(timeout=120)
            except subprocess.TimeoutExpired:
                process.kill()
                _, err = process.communicate()
                fail.check(False, f"{label}: still running after 120 s")
                break
            if process.returncode != 0:
                break
        text = err.decode("utf-8", "replace").replace("\r\n", "\n")
        lines = [line for line in text.split("\n") if line.strip() and "\r" not in line]  # progress aside
        fail.check(process.returncode == 1, f"{label}: exit {process.returncode}, {text[-300:]!r}")
        fail.check(len(lines) == 1 and changed in lines[0] and needle in lines[0], f"{label}: message {lines!r}")
        fail.check(os.listdir(folder) == [], f"{label}: left {os.listdir(folder)}")
    shutil.rmtree(source, ignore_errors=True)
    print("ok: files changed while copied", flush=True)


def check_help_and_version(fail, tool):
    result = tool.run(["--version"])
    fail.check(result.returncode == 0 and b"1.1.0.0" in result.stdout, f"--version: {result.stdout!r}")
    result = tool.run(["-h"])
    fail.check(result.returncode == 0 and b"-C last,next" in result.stdout, f"-h: {result.stdout[:200]!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    tool = Tool(os.path.abspath(args.tool), args.wine)
    if args.wine:
        # Keep one wineserver alive between the tool's runs (it leaves 10 s after the last one):
        # otherwise every run pays for starting it again.
        server = os.path.join(os.path.dirname(args.wine), "wineserver")
        if os.path.exists(server):
            # A server it starts runs on in the background: it must not hold our pipes open.
            subprocess.run([server, "-p10"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
    fail = Failures()
    work = tempfile.mkdtemp(prefix="tarnwick-mkisofs-", dir="/tmp")
    try:
        check_help_and_version(fail, tool)
        for name, maker in FIXTURES:
            check_fixture(fail, tool, work, name, maker)
        check_volume_names(fail, tool, work)
        check_output_inside_source(fail, tool, work)
        check_bad_input(fail, tool, work)
        check_destinations(fail, tool, work)
        check_partial_leftover_in_source(fail, tool, work)
        check_changed_while_copied(fail, tool, work)
        if not tool.wine:  # a console control event cannot be sent from here to a Windows program
            check_interrupted(fail, tool, work)
    finally:
        if not args.keep:
            subprocess.run(["chmod", "-R", "u+rwx", work], capture_output=True)
            shutil.rmtree(work, ignore_errors=True)
    return fail.exit_code()


if __name__ == "__main__":
    sys.exit(main())
