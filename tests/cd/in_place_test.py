#!/usr/bin/python3
"""The tools that change a file in place keep it the file it was: `scramble --in-place` and
`ipbin set --in-place` (new contents written beside the file, then put in its place) and `bexil`
(writes into the ISO).
A table of files (permissions 600, 755, 4755, 2755, 444; a symbolic link, one into another
folder, a dangling one; hard links; owner and group when run as root): afterwards the contents
are new and permissions, owner, group and links are as they were, the set-id bits aside; scramble
and ipbin refuse a file with other hard links, naming their count. Under wine64 the rows Windows has (links,
through Wine's view of them) run; permissions and owners are not Windows notions."""
import argparse
import os
import re
import shutil
import stat
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scramble_reference as reference  # noqa: E402
from checks import check, exit_code  # noqa: E402
from tool_runner import Tool, add_tool_arguments, build_iso, load_sample_ipbin, read, write  # noqa: E402


def plain_program():
    """Every 32-byte slice different, so the scrambled form differs from the plain one."""
    return b"".join(i.to_bytes(4, "little") for i in range(750))


class Row:
    """A file named `name` in a fresh folder, and how it is reached: `links` maps further names to
    "symlink:TARGET" (a symbolic link) or "hard" (another name of the file)."""

    def __init__(self, name, mode=0o644, links=None, arg="file.bin", owner=None, code=0, stderr=None,
                 windows=False):
        self.name, self.mode, self.links, self.arg, self.owner = name, mode, links or {}, arg, owner
        self.code, self.stderr, self.windows = code, stderr, windows


REPLACE_ROWS = [
    Row("mode 644", 0o644, windows=True),
    Row("mode 600: nobody else may read it, before or after", 0o600),
    Row("mode 755: still executable", 0o755),
    Row("mode 4755: set-user-id dropped", 0o4755),
    Row("mode 2755: set-group-id dropped", 0o2755),
    Row("mode 444: read-only, replaced as asked", 0o444),
    Row("through a symbolic link", 0o640, links={"alias.bin": "symlink:file.bin"}, arg="alias.bin", windows=True),
    Row("through a link into another folder", 0o600, links={"../elsewhere/alias.bin": "symlink:../{folder}/file.bin"},
        arg="../elsewhere/alias.bin", windows=True),
    Row("through a chain of links", 0o755, links={"a.bin": "symlink:file.bin", "b.bin": "symlink:a.bin"}, arg="b.bin",
        windows=True),
    Row("a dangling link", 0o644, links={"dangling.bin": "symlink:missing.bin"}, arg="dangling.bin", code=1,
        stderr=r"^{tool}: .*dangling\.bin: (No such file|.*not found|.*cannot find)", windows=True),
    Row("a file with one other hard link", 0o644, links={"other.bin": "hard"}, code=1, windows=True,
        stderr=r"^{tool}: .*file\.bin: has 2 hard links \(names of one file\): replaced in place, its other name "
               r"would keep the old contents; write a new file instead\n$"),
    Row("a file with two other hard links", 0o644, links={"other.bin": "hard", "third.bin": "hard"}, code=1,
        windows=True, stderr=r"file\.bin: has 3 hard links .*its other 2 names would keep the old contents"),
    Row("owner and group, as root", 0o640, owner=(12345, 23456)),
    Row("owner and group of a set-id file, as root", 0o6750, owner=(12345, 23456)),
]

BEXIL_ROWS = [
    Row("mode 600", 0o600),
    Row("mode 755", 0o755),
    Row("through a symbolic link", 0o640, links={"alias.iso": "symlink:file.bin"}, arg="alias.iso", windows=True),
    Row("a file with another hard link: both names see the IP.BIN", 0o644, links={"other.iso": "hard"}, windows=True),
    Row("owner and group, as root", 0o640, owner=(12345, 23456)),
]


def prepare(root, index, row, contents):
    folder = os.path.join(root, f"{index:02d}", "here")
    os.makedirs(folder)
    os.makedirs(os.path.join(root, f"{index:02d}", "elsewhere"))
    path = os.path.join(folder, "file.bin")
    write(path, contents)
    for name, kind in row.links.items():
        where = os.path.normpath(os.path.join(folder, name))
        if kind == "hard":
            os.link(path, where)
        else:
            os.symlink(kind.split(":", 1)[1].format(folder="here"), where)
    if row.owner:
        os.chown(path, *row.owner)
    os.chmod(path, row.mode)
    return folder, path


def skipped(tool, row):
    if tool.is_windows and not row.windows:
        return True
    return row.owner is not None and os.geteuid() != 0


def check_kept(tool, where, path, before, row, folder):
    after = os.stat(path)
    expected_mode = row.mode & ~(stat.S_ISUID | stat.S_ISGID)
    check(tool.is_windows or stat.S_IMODE(after.st_mode) == expected_mode,
          where + f"mode {stat.S_IMODE(after.st_mode):o}, expected {expected_mode:o}")
    if row.owner:
        check((after.st_uid, after.st_gid) == row.owner, where + f"owner {after.st_uid}:{after.st_gid}, expected {row.owner}")
    for name, kind in row.links.items():
        link = os.path.normpath(os.path.join(folder, name))
        if kind != "hard":
            check(os.path.islink(link) and os.readlink(link) == kind.split(":", 1)[1].format(folder="here"),
                  where + f"{name} is no longer the link it was")
    check(after.st_nlink == before.st_nlink, where + f"{after.st_nlink} links, {before.st_nlink} before")
    # Nothing left behind: no partial file beside the file or beside the link.
    for place in {folder, os.path.join(os.path.dirname(folder), "elsewhere")}:
        leftovers = [n for n in os.listdir(place) if n.startswith(".")]
        check(not leftovers, where + f"left in {os.path.basename(place)}: {leftovers}")


def test_replaced_in_place(tool, name, arguments, root, original, changed):
    """`tool ARGUMENTS --in-place FILE` over every row: `changed` is what the file must then hold."""
    for index, row in enumerate(REPLACE_ROWS):
        if skipped(tool, row):
            continue
        folder, path = prepare(os.path.join(root, name), index, row, original)
        before = os.stat(path)
        result = tool.run(*arguments, "--in-place", os.path.join(folder, row.arg))
        where = f"{name} --in-place, {row.name}: "
        check(result.returncode == row.code, where + f"exit {result.returncode}, expected {row.code}: {result.err}")
        if row.stderr:
            pattern = row.stderr.replace("{tool}", name.split()[0])
            check(re.search(pattern, result.err) is not None, where + f"stderr {result.err!r}")
        expected = changed if row.code == 0 else original
        check(read(path) == expected, where + ("not changed as asked" if row.code == 0 else "the file changed"))
        for other, kind in row.links.items():
            if kind == "hard":
                check(read(os.path.join(folder, other)) == original, where + f"{other} changed")
        if row.code == 0:
            check(os.stat(path).st_ino != before.st_ino, where + "the file was written over, not replaced whole")
        check_kept(tool, where, path, before, row, folder)


def test_scramble(tool, root):
    plain = plain_program()
    test_replaced_in_place(tool, "scramble", [], root, plain, reference.scramble(plain))


def test_ipbin(tool, root):
    """ipbin set --in-place: the title changes, every other byte stays (the check value included:
    the product number and version are the sample's)."""
    original = load_sample_ipbin().make_ip_bin()
    title = b"IN PLACE".ljust(128, b" ")
    changed = original[:0x80] + title + original[0x100:]
    test_replaced_in_place(tool, "ipbin set", ["set", "--title", "IN PLACE"], root, original, changed)
    no_file = tool.run("set", "--title", "X", "--in-place")
    check(no_file.returncode == 2 and "--in-place needs the file to replace" in no_file.err,
          f"ipbin set --in-place without a file: exit {no_file.returncode}, {no_file.err!r}")


def test_bexil(tool, root, args):
    ip_bin = os.path.join(root, "IP.BIN")
    write(ip_bin, load_sample_ipbin().make_ip_bin())
    source = os.path.join(root, "source")
    os.makedirs(source)
    write(os.path.join(source, "1ST_READ.BIN"), reference.scramble(plain_program()))
    iso = os.path.join(root, "source.iso")
    build_iso(args, source, iso, "INPLACE")
    image = read(iso)
    for index, row in enumerate(BEXIL_ROWS):
        if skipped(tool, row):
            continue
        folder, path = prepare(os.path.join(root, "bexil"), index, row, image)
        before = os.stat(path)
        result = tool.run(ip_bin, os.path.join(folder, row.arg))
        where = f"bexil, {row.name}: "
        check(result.returncode == 0, where + f"exit {result.returncode}: {result.err}")
        expected = read(ip_bin) + image[len(read(ip_bin)):]
        for name in ["file.bin"] + [n for n, kind in row.links.items() if kind == "hard"]:
            check(read(os.path.join(folder, name)) == expected, where + f"{name} does not hold the IP.BIN")
        check(os.stat(path).st_ino == before.st_ino, where + "the ISO is another file now")
        check_kept(tool, where, path, before, row, folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scramble", required=True)
    parser.add_argument("--ipbin", required=True)
    add_tool_arguments(parser)
    args = parser.parse_args()
    scramble = Tool(args.scramble, args.emulator)
    bexil = Tool(args.bexil, args.emulator)
    if os.geteuid() != 0:
        print("note: not root: the rows that keep an owner and group are skipped")
    root = tempfile.mkdtemp(prefix="in-place-test-")
    try:
        test_scramble(scramble, root)
        test_ipbin(Tool(args.ipbin, args.emulator), root)
        test_bexil(bexil, root, args)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
