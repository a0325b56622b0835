#!/usr/bin/python3
"""What we hand out, checked as a user gets it. Run by scripts/test after scripts/build.

    tests/release/release_test.py [--only NAME]...

- scripts/run without a display refuses in one line, before it builds anything;
- the archives in dist/ hold exactly the files we ship: stripped executables that keep their
  resources, the Windows README, licence, notices and pages on the tools with Windows line ends,
  the Linux tools, which need no library of the system's, with their manual pages and the pages;
- two scripts/build runs of this commit in two folders give the same bytes: archives, dist/ and
  the unstripped executables in build/;
- scripts/run --sample leaves the example IP.BIN where the window's IP.BIN field points, prints
  the values in the window's order, and a later scripts/build keeps the sample and the user's files.
"""
import argparse
import gzip
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
HERE = pathlib.Path(__file__).resolve().parent
CHECK_STRIPPED = HERE / "check_stripped.py"
CHECK_STATIC = HERE / "check_static.py"
CHECK_PE = ROOT / "tests" / "resources" / "check_pe.py"
MACHINES = {"win32": ("i686-w64-mingw32-objdump", "i386"), "win64": ("x86_64-w64-mingw32-objdump", "amd64")}
WINDOW_ORDER = ["Volume name", "Source directory", "IP.BIN", "Temp ISO", "Destination file"]
SET_BY_DEFAULT = {"Volume name", "IP.BIN", "Temp ISO"}


class Failure(Exception):
    pass


def expect(condition, text):
    if not condition:
        raise Failure(text)


def version():
    text = (ROOT / "resources" / "version.h").read_text()
    return re.search(r'#define TARNWICK_RELEASE_STRING "(.*)"', text).group(1)


def shipped_tools(source_root=ROOT):
    """The tools of the Tools folder: those whose sources are in the tree."""
    return [tool for tool in ("mkisofs", "bexil", "vorlix", "scramble", "ipbin", "mkdisc")
            if (source_root / "tools" / tool / "CMakeLists.txt").exists()]


def shipped_pages():
    """The pages on the tools that every archive holds in docs/: all but the developers' notes."""
    return sorted(page.name for page in (ROOT / "docs").glob("*.md") if page.name != "developers.md")


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def run_check(command, what):
    result = subprocess.run([sys.executable, *map(str, command)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    expect(result.returncode == 0, f"{what}:\n{result.stdout.rstrip()}")


# --- scripts/run without a display ----------------------------------------------------------------------------

def check_run_without_display(_work):
    env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    result = subprocess.run([str(ROOT / "scripts" / "run"), "--sample"], cwd=ROOT, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, timeout=120)
    lines = (result.stdout + result.stderr).splitlines()
    expect(result.returncode != 0, "scripts/run without DISPLAY exited 0")
    expect(len(lines) == 1, f"scripts/run without DISPLAY printed {len(lines)} lines: {lines}")
    expect(lines[0].startswith("run: DISPLAY is not set: "), f"unexpected line: {lines[0]}")
    expect("dist/linux/Tools" in lines[0], f"the line does not name the Linux tools: {lines[0]}")


# --- the archives ---------------------------------------------------------------------------------------------

def check_windows_zip(path, target, work, tools):
    name = path.name[:-len(".zip")]
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        names = [info.filename for info in infos]
        files = ["tarnwick.exe", *(f"Tools/{tool}.exe" for tool in tools), "Tools/cygwin1.dll",
                 "README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt",
                 *(f"docs/{page}" for page in shipped_pages())]
        expected = sorted([f"{name}/", f"{name}/Tools/", f"{name}/docs/"] + [f"{name}/{file}" for file in files])
        expect(names == expected, f"{path.name}: holds {names}, expected {expected} in this order")
        expect(len({info.date_time for info in infos}) == 1, f"{path.name}: entries carry different times")
        for info in infos:
            mode = info.external_attr >> 16
            wanted = 0o40755 if info.is_dir() else 0o100755 if info.filename.endswith((".exe", ".dll")) else 0o100644
            expect(mode == wanted, f"{path.name}: {info.filename} has mode {mode:o}, expected {wanted:o}")
            expect(not info.extra, f"{path.name}: {info.filename} carries extra fields")
        texts = {file: archive.read(f"{name}/{file}") for file in ("README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt")}
        pages = {page: archive.read(f"{name}/docs/{page}") for page in shipped_pages()}
        archive.extractall(work)
    for file, data in texts.items():
        expect(data.count(b"\n") == data.count(b"\r\n") > 0, f"{path.name}: {file} does not have Windows line ends")
    expect(texts["LICENSE.txt"] == crlf((ROOT / "LICENSE").read_bytes()), f"{path.name}: LICENSE.txt is not LICENSE")
    expect(texts["THIRD-PARTY-NOTICES.txt"] == crlf((ROOT / "THIRD-PARTY-NOTICES.txt").read_bytes()),
           f"{path.name}: THIRD-PARTY-NOTICES.txt is not the repository's")
    for page, data in pages.items():
        expect(data == crlf((ROOT / "docs" / page).read_bytes()), f"{path.name}: docs/{page} is not the repository's")
    readme = texts["README.txt"].decode("utf-8")
    for word in ("Debian", "Wine", "scripts/", "apt-get"):
        expect(word.lower() not in readme.lower(), f"{path.name}: README.txt speaks of {word}")
    for word in ("Tools", "IP.BIN", "scramble", "bootable", "--check", "Independent JPEG Group"):
        expect(word in readme, f"{path.name}: README.txt does not mention {word}")

    folder = pathlib.Path(work) / name
    executables = [folder / "tarnwick.exe", *sorted((folder / "Tools").iterdir())]
    run_check([CHECK_STRIPPED, *executables], f"{path.name}: executables not stripped")
    objdump, machine = MACHINES[target]
    run_check([CHECK_PE, "--objdump", objdump, "--machine", machine, "--program",
               ROOT / "resources" / "resource_ids.h", "--gui", folder / "tarnwick.exe"],
              f"{path.name}: tarnwick.exe lost its resources")
    run_check([CHECK_PE, "--objdump", objdump, "--machine", machine, *executables[1:]],
              f"{path.name}: a tool imports more than Windows DLLs")


def check_linux_tarball(path, work, tools):
    name = path.name[:-len(".tar.gz")]
    data = path.read_bytes()
    expect(data[4:8] == b"\0\0\0\0" and not data[3] & 0x08, f"{path.name}: the gzip header carries a time or a name")
    with tarfile.open(path) as archive:
        members = archive.getmembers()
        names = [member.name for member in members]
        pages = sorted(page.name for page in (ROOT / "docs" / "man").glob("*.1"))
        files = [*tools, "README.txt", "LICENSE", "THIRD-PARTY-NOTICES.txt"]
        files += [f"man/man1/{page}" for page in pages]
        files += [f"docs/{page}" for page in shipped_pages()]
        folders = [name, f"{name}/docs"] + ([f"{name}/man", f"{name}/man/man1"] if pages else [])
        expected = sorted(folders + [f"{name}/{file}" for file in files])
        expect(names == expected, f"{path.name}: holds {names}, expected {expected} in this order")
        for member in members:
            expect((member.uid, member.gid, member.uname, member.gname) == (0, 0, "", ""),
                   f"{path.name}: {member.name} has an owner")
            tool = member.name.rsplit("/", 1)[-1] in tools and member.name.count("/") == 1
            wanted = 0o755 if member.isdir() or tool else 0o644
            expect(member.mode == wanted, f"{path.name}: {member.name} has mode {member.mode:o}, expected {wanted:o}")
        expect(len({member.mtime for member in members}) == 1, f"{path.name}: entries carry different times")
        archive.extractall(work)
    folder = pathlib.Path(work) / name
    run_check([CHECK_STRIPPED, *(folder / tool for tool in tools)], f"{path.name}: tools not stripped")
    run_check([CHECK_STATIC, *(folder / tool for tool in tools)], f"{path.name}: tools need a library of the system's")
    for tool in tools:
        result = subprocess.run([str(folder / tool), "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        expect(result.returncode == 0 and version() in result.stdout,
               f"{path.name}: {tool} --version says {result.stdout.strip()!r}")
    expect((folder / "LICENSE").read_bytes() == (ROOT / "LICENSE").read_bytes(), f"{path.name}: LICENSE differs")
    for page in shipped_pages():
        expect((folder / "docs" / page).read_bytes() == (ROOT / "docs" / page).read_bytes(),
               f"{path.name}: docs/{page} differs")


def check_archives(work):
    dist = ROOT / "dist"
    tools = shipped_tools()
    for target in ("win32", "win64"):
        path = dist / f"tarnwick-{version()}-{target}.zip"
        expect(path.exists(), f"{path} is missing: run scripts/build first")
        check_windows_zip(path, target, os.path.join(work, target), tools)
    path = dist / f"tarnwick-tools-{version()}-linux-x86_64.tar.gz"
    expect(path.exists(), f"{path} is missing: run scripts/build first")
    check_linux_tarball(path, os.path.join(work, "linux"), tools)


# --- two builds, and the sample -------------------------------------------------------------------------------

def checkout(folder):
    """A copy of this commit at FOLDER (a clone: the build dates its archives from the commit)."""
    head = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "HEAD"], check=True, stdout=subprocess.PIPE,
                          text=True).stdout.strip()
    folder.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["git", "clone", "-q", "--shared", "--no-checkout", str(ROOT), str(folder)], check=True)
    subprocess.run(["git", "-C", str(folder), "checkout", "-q", "--detach", head], check=True)


def scripts_env(copy, **extra):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    env["CCACHE_BASEDIR"] = str(copy)
    env.update(extra)
    return env


def run_script(copy, command, log, **extra):
    with open(log, "w") as out:
        result = subprocess.run([str(copy / "scripts" / command[0]), *command[1:]], cwd=copy,
                                env=scripts_env(copy, **extra), stdout=out, stderr=subprocess.STDOUT)
    text = pathlib.Path(log).read_text()
    expect(result.returncode == 0, f"{' '.join(command)} in {copy} failed:\n{text[-3000:]}")
    return text


def tree_files(folder):
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*") if path.is_file())


def compare_outputs(one, two, archives_only=False):
    dist_one, dist_two = tree_files(one / "dist"), tree_files(two / "dist")
    if archives_only:
        dist_one = [file for file in dist_one if file.endswith((".zip", ".tar.gz"))]
        dist_two = [file for file in dist_two if file.endswith((".zip", ".tar.gz"))]
    expect(dist_one == dist_two, f"the two builds laid out different files:\n{dist_one}\n{dist_two}")
    unstripped = [f"build/{preset}/{path}" for preset in ("win32", "win64")
                  for path in ["ui/tarnwick.exe", *(f"tools/{tool}/{tool}.exe" for tool in shipped_tools(one))]]
    unstripped += [f"build/linux/tools/{tool}/{tool}" for tool in shipped_tools(one)]
    different = [path for path in [f"dist/{file}" for file in dist_one] + unstripped
                 if (one / path).read_bytes() != (two / path).read_bytes()]
    expect(not different, "two builds of one commit differ in: " + ", ".join(different))


def windows_to_linux(path):
    expect(path.startswith("Z:\\"), f"{path} is not a path on drive Z:")
    return pathlib.Path(path[2:].replace("\\", "/"))


def check_sample(copy, work):
    stub = pathlib.Path(work) / "wine64"
    record = pathlib.Path(work) / "wine-started"
    # Wine, as far as scripts/run can tell: it notes where and what it was asked to start.
    stub.write_text(f'#!/bin/sh\ncase "$1" in *.exe) {{ pwd; echo "$@"; }} > "{record}" ;; esac\n')
    stub.chmod(0o755)
    prefix = pathlib.Path(work) / "prefix"
    prefix.mkdir()
    (prefix / "system.reg").write_text("")
    user_file = copy / "dist" / "my disc.cdi"
    user_file.write_bytes(b"an image the user made")

    printed = run_script(copy, ["run", "--sample"], os.path.join(work, "run.log"), DISPLAY=":99",
                         TARNWICK_WINE64=str(stub), TARNWICK_WINEPREFIX=str(prefix))
    started = record.read_text().splitlines()
    expect(started == [str(copy / "dist" / "win64"), "./tarnwick.exe"], f"scripts/run started {started}")

    values = {}
    for line in printed.splitlines():
        match = re.match(r"  ([A-Za-z. ]+): +(.*)$", line)
        if match and match.group(1) in WINDOW_ORDER:
            values[match.group(1)] = match.group(2)
    expect(list(values) == WINDOW_ORDER, f"values printed in the order {list(values)}, the window's is {WINDOW_ORDER}")
    for label, value in values.items():
        expect(value.startswith("(already set)") == (label in SET_BY_DEFAULT),
               f"{label}: {value!r} is {'not ' if label in SET_BY_DEFAULT else ''}marked as already set")
    # The program fills the IP.BIN field with its own folder + "Tools\IP.BIN".
    default_ip_bin = copy / "dist" / "win64" / "Tools" / "IP.BIN"
    expect(windows_to_linux(values["IP.BIN"].split(" ", 2)[2]) == default_ip_bin,
           f"the IP.BIN printed is {values['IP.BIN']}, the field's default is {default_ip_bin}")
    expect(default_ip_bin.is_file() and default_ip_bin.stat().st_size == 32768,
           f"{default_ip_bin} is not a 32,768-byte IP.BIN")
    source = windows_to_linux(values["Source directory"])
    expect((source / "1ST_READ.BIN").is_file(), f"{source} holds no boot file")
    expect(str(source).startswith(str(copy / "sample")), f"the sample is at {source}, not in sample/")
    destination = windows_to_linux(values["Destination file"])
    expect(destination.parent.is_dir(), f"the destination folder {destination.parent} does not exist")

    # A later build replaces its own outputs only.
    made = destination.parent / "made earlier.cdi"
    made.write_bytes(b"an image from the sample")
    run_script(copy, ["build"], os.path.join(work, "build-again.log"))
    for kept in (user_file, made, default_ip_bin, source / "1ST_READ.BIN"):
        expect(kept.exists(), f"scripts/build removed {kept}")
    user_file.unlink()


def check_two_builds(work):
    one = pathlib.Path(work) / "one" / "tarnwick"
    two = pathlib.Path(work) / "second place" / "deeper" / "tarnwick"
    for copy, tag in ((one, "one"), (two, "two")):
        checkout(copy)
        run_script(copy, ["build"], os.path.join(work, f"build-{tag}.log"))
    compare_outputs(one, two)
    sample_work = pathlib.Path(work) / "sample"
    sample_work.mkdir()
    check_sample(one, str(sample_work))
    # The sample's IP.BIN and the user's files never reach an archive: the archives still agree.
    compare_outputs(one, two, archives_only=True)


CHECKS = {
    "run-without-display": check_run_without_display,
    "archives": check_archives,
    "two-builds": check_two_builds,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", action="append", choices=sorted(CHECKS))
    args = parser.parse_args()
    passed = failed = 0
    for name, check in CHECKS.items():
        if args.only and name not in args.only:
            continue
        with tempfile.TemporaryDirectory(prefix=f"tarnwick-release-{name}-") as work:
            try:
                check(work)
            except (Failure, subprocess.CalledProcessError, OSError) as error:
                print(f"release: FAILED {name}: {error}")
                failed += 1
                continue
        print(f"release: ok {name}")
        passed += 1
    print(f"release: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
