#!/usr/bin/python3
"""Writes a release zip that is the same bytes whenever and wherever it is made: entries sorted by
name, one fixed time for all of them, fixed permissions, no owner and no extra fields.

    packaging/archive.py --mtime EPOCH [--crlf ARCHIVE_NAME]... OUT.zip ARCHIVE_NAME=SOURCE...

ARCHIVE_NAME is the path inside the archive; the folders above each file get entries of their own.
A name given with --crlf is a text file stored with Windows line ends.
"""
import argparse
import datetime
import os
import sys
import zipfile

EXECUTABLE_SUFFIXES = (".exe", ".dll")


def zip_time(epoch):
    moment = datetime.datetime.fromtimestamp(max(epoch, 315532800), datetime.timezone.utc)
    return (moment.year, moment.month, moment.day, moment.hour, moment.minute, moment.second)


def entry(name, when, mode):
    info = zipfile.ZipInfo(name, date_time=when)
    info.create_system = 3  # Unix, so that the permissions below are read back
    info.external_attr = mode << 16
    if not name.endswith("/"):
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def write_zip(out, members, crlf, epoch):
    when = zip_time(epoch)
    folders = set()
    for name in members:
        parts = name.split("/")[:-1]
        for depth in range(1, len(parts) + 1):
            folders.add("/".join(parts[:depth]) + "/")
    names = sorted(set(members) | folders)
    partial = out + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in names:
            if name in folders:
                archive.writestr(entry(name, when, 0o40755), b"")
                continue
            with open(members[name], "rb") as source:
                data = source.read()
            if name in crlf:
                data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            mode = 0o100755 if name.lower().endswith(EXECUTABLE_SUFFIXES) else 0o100644
            archive.writestr(entry(name, when, mode), data, compresslevel=9)
    os.replace(partial, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mtime", type=int, required=True, help="seconds since 1970 for every entry")
    parser.add_argument("--crlf", action="append", default=[], metavar="ARCHIVE_NAME")
    parser.add_argument("out")
    parser.add_argument("members", nargs="+", metavar="ARCHIVE_NAME=SOURCE")
    args = parser.parse_args()
    members = {}
    for member in args.members:
        name, separator, source = member.partition("=")
        if not separator or not name or not source:
            parser.error(f"{member}: expected ARCHIVE_NAME=SOURCE")
        members[name] = source
    missing = [name for name in args.crlf if name not in members]
    if missing:
        parser.error(f"--crlf names a file the archive does not hold: {missing[0]}")
    try:
        write_zip(args.out, members, set(args.crlf), args.mtime)
    except OSError as error:
        print(f"archive: {error.filename or args.out}: {error.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
