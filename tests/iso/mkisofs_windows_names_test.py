#!/usr/bin/python3
"""mkisofs on source names that Win32 would rewrite: device names (aux.txt, COM1.bin, nul.txt,
CON, LPT1), and names ending in a space or a dot, as files and as folders at every depth. Such
names arrive through archives and shares; on Windows they must be read as the files they are
(mkisofs.exe opens every entry by its \\\\?\\ path), natively they are ordinary names. Checks, with
isoinfo, that every file is in the Rock Ridge and Joliet views with its own bytes; that such a
file named as a source on its own goes in too; and that a message about such a file names it
as the user spelled the source, never in the \\\\?\\ form.

usage: mkisofs_windows_names_test.py --tool PATH [--wine WINE64]"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mkisofs_readers_test import (SESSION, BUILD_DATE, Failures, Tool, write, set_times, source_tree,  # noqa: E402
                                  isoinfo_listing, without_dots, directory_paths, extract, is_partial)

FILE_NAMES = ["aux.txt", "COM1.bin", "nul.txt", "CON", "LPT1", "prn", "space ", "trail.", "Con.tar.gz", "ok.txt"]
FOLDER_NAMES = ["aux", "COM9", "folder ", "trail dir."]


def make_tree(root):
    """Every awkward name as a file in the root and in each awkward folder, and one folder deeper."""
    for folder in ["", *FOLDER_NAMES, "trail dir./nul. "]:
        for name in FILE_NAMES:
            path = os.path.join(root, folder, name)
            write(path, f"{folder}/{name}: its own bytes\n".encode() * (1 + len(name)))
    set_times(root)


def files_in_view(image, view):
    """{path: bytes} of every file of one view, read with isoinfo."""
    listing = isoinfo_listing(image, view)
    paths, _ = directory_paths(listing)
    files = {}
    for directory, name, mode, size, extent, flags, link in without_dots(listing):
        if mode.startswith("-"):
            path = paths[directory] + "/" + name
            files[path.lstrip("/")] = hashlib.sha256(extract(image, view, path)).hexdigest()
    return files


def check_folder_source(fail, tool, work):
    source = os.path.join(work, "src")
    make_tree(source)
    image = os.path.join(work, "names.iso")
    result = tool.build(source, image)
    if not fail.check(result.returncode == 0, f"awkward names: exit {result.returncode}: {result.stderr[-400:]!r}"):
        return
    expected = {path: sha for path, (kind, sha) in source_tree(source).items() if kind == "f"}
    for view in (["-R"], ["-J"]):
        seen = files_in_view(image, view)
        fail.check(seen == expected, f"awkward names, {view[0]} view: missing or wrong "
                                     f"{sorted(p for p in expected if seen.get(p) != expected[p])[:6]}, "
                                     f"extra {sorted(set(seen) - set(expected))[:6]}")
    os.remove(image)
    print("ok: awkward names in a source folder", flush=True)


def check_file_sources(fail, tool, work):
    """Files named on the command line, one by one: each goes into the root under its own name.
    (The folder part of a path the user types is read as Win32 reads it, so these lie in a folder
    of a plain name.)"""
    source = os.path.join(work, "src")
    image = os.path.join(work, "files.iso")
    names = ["aux.txt", "CON", "space ", "trail."]
    result = tool.run(["-C", f"0,{SESSION}", "-V", "FILES", "-R", "-J", "-o", tool.path(image),
                       *[tool.path(os.path.join(source, name)) for name in names]])
    if not fail.check(result.returncode == 0, f"awkward file sources: exit {result.returncode}: "
                                              f"{result.stderr[-400:]!r}"):
        return
    tree = source_tree(source)
    expected = {name: tree[name][1] for name in names}
    for view in (["-R"], ["-J"]):
        seen = files_in_view(image, view)
        fail.check(seen == expected, f"awkward file sources, {view[0]} view: {sorted(seen)} "
                                     f"(wrong bytes: {sorted(n for n in expected if seen.get(n) != expected[n])})")
    os.remove(image)
    print("ok: awkward names as file sources", flush=True)


def check_message_spelling(fail, tool, work):
    """A file that turns into a folder once the scan is over is named as the user spelled the
    source. The change is made when the partial image appears, while a large first file is
    copied; a machine fast enough to finish first gets a larger one."""
    source = os.path.join(work, "spelling")
    folder = os.path.join(work, "spelling-out")
    os.makedirs(folder, exist_ok=True)
    out = os.path.join(folder, "data.iso")
    changed = "nul.txt"
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(BUILD_DATE), WINEDEBUG="-all")
    for size in (256 << 20, 1 << 30):
        shutil.rmtree(source, ignore_errors=True)
        write(f"{source}/aa_first.bin", b"")
        os.truncate(f"{source}/aa_first.bin", size)
        write(f"{source}/{changed}", b"a file, for now")
        command = ([tool.wine] if tool.wine else []) + [tool.exe, "-C", f"0,{SESSION}", "-V", "X", "-R", "-o",
                                                        tool.path(out), tool.path(source)]
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        deadline = time.monotonic() + 120
        while (not any(is_partial(n) for n in os.listdir(folder)) and process.poll() is None and
               time.monotonic() < deadline):
            time.sleep(0.001)
        os.remove(f"{source}/{changed}")
        os.mkdir(f"{source}/{changed}")
        try:
            _, err = process.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            process.kill()
            _, err = process.communicate()
            fail.check(False, "message spelling: still running after 120 s")
            break
        if process.returncode != 0:
            break
    text = err.decode("utf-8", "replace").replace("\r\n", "\n")
    lines = [line for line in text.split("\n") if line.strip() and "\r" not in line]  # progress aside
    spelled = tool.path(os.path.join(source, changed))
    fail.check(process.returncode == 1 and len(lines) == 1 and lines[0].startswith(f"mkisofs: {spelled}: "),
               f"message spelling: exit {process.returncode}, {lines!r} (expected it to name {spelled})")
    fail.check("\\\\?\\" not in text, f"message spelling: the \\\\?\\ form shows: {text!r}")
    shutil.rmtree(source, ignore_errors=True)
    shutil.rmtree(folder, ignore_errors=True)
    print("ok: messages spell the path as the user did", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--wine")
    args = parser.parse_args()
    tool = Tool(os.path.abspath(args.tool), args.wine)
    fail = Failures()
    work = tempfile.mkdtemp(prefix="tarnwick-names-", dir="/tmp")
    try:
        check_folder_source(fail, tool, work)
        check_file_sources(fail, tool, work)
        check_message_spelling(fail, tool, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return fail.exit_code()


if __name__ == "__main__":
    sys.exit(main())
