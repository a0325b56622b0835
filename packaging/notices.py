#!/usr/bin/python3
"""Writes or checks THIRD-PARTY-NOTICES.txt from the copyright records of the installed packages
whose code is linked into the Windows programs and the Linux tools, so the notices follow the
libraries we build with.

    packaging/notices.py --write FILE     writes the notices
    packaging/notices.py --check FILE     exits 1 when FILE differs from what the packages say now

Copyright records are read from DOC_ROOT/<package>/copyright (default /usr/share/doc), licence
texts that a record only names from LICENSE_ROOT (default /usr/share/common-licenses).
"""
import argparse
import gzip
import os
import sys

AUDIO_LGPL_INTRO = (
    "vorlix and mkdisc are linked statically with {name}, which is under the GNU Lesser General Public License,\n"
    "version 2.1 or later. Its source is that of Debian's {source} package, and Tarnwick's own source is\n"
    "public under the MIT licence, so anyone may rebuild them and link them with a changed library:\n"
    "scripts/setup builds the library (scripts/lib/deps-audio.sh), and the presets link with it.")

# What the Windows executables link statically, and which package records its terms.
#   paragraphs: the Files paragraphs to copy (by their first pattern, or a folder prefix)
LIBRARIES = [
    {
        "title": "libjpeg-turbo (JPEG decoding in tarnwick.exe)",
        "package": "libjpeg62-turbo-dev",
        "intro": ("This software is based in part on the work of the Independent JPEG Group.\n"
                  "libjpeg-turbo is covered by three compatible BSD-style open source licenses, the\n"
                  "IJG License, the Modified (3-clause) BSD License and the zlib License, reproduced below\n"
                  "as recorded by its Debian package."),
        "readme": "README.md.gz",
        "files": ["BUILDING.md"],
        "licenses": ["BSD-BY-LC-NE", "BSD-3-clause", "Zlib"],
    },
    {
        "title": "zlib (the PNG pictures of tarnwick.exe and ipbin.exe)",
        "package": "libz-mingw-w64-dev",
        "files": ["*"],
        "licenses": ["Zlib"],
    },
    {
        "title": "libpng (the PNG pictures of tarnwick.exe and ipbin.exe; built from Debian's libpng1.6 source)",
        "package": "libpng-dev",
        "files": ["*", "pngwutil.c"],
        "licenses": ["libpng"],
    },
    {
        "title": "mingw-w64 runtime and winpthreads (the C runtime start-up code and threads of every .exe and .dll)",
        "package": "mingw-w64-common",
        "files": ["*", "mingw-w64-crt/", "mingw-w64-libraries/winpthreads/include/",
                  "mingw-w64-libraries/winpthreads/src/", "mingw-w64-libraries/winpthreads/*"],
        "licenses": "referenced",
    },
    {
        "title": "GCC runtime libraries: libgcc and libstdc++ (linked into every .exe)",
        "package": "gcc-mingw-w64-base",
        "gcc_exception": True,
    },
    # What the Linux tools link statically.
    {
        "title": "The GNU C Library (the C library of the Linux tools)",
        "package": "libc6-dev",
        "intro": ("The Linux tools are linked statically with the GNU C Library, which is under the GNU Lesser\n"
                  "General Public License, version 2.1 or later (its text follows the record below). Its source is\n"
                  "that of Debian's glibc package, and Tarnwick's own source is public under the MIT licence, so\n"
                  "anyone may rebuild the tools and link them with a changed library: `cmake --preset linux` and\n"
                  "`cmake --build build/linux` in Tarnwick's source tree link with the C library installed."),
        "whole_record": True,
        "license_texts": ["LGPL-2.1"],
    },
    {
        "title": "zlib (the PNG pictures of ipbin, in the Linux tools)",
        "package": "zlib1g-dev",
        "files": ["*"],
        "licenses": ["Zlib"],
    },
    {
        "title": "libpng (the PNG pictures of ipbin, in the Linux tools)",
        "package": "libpng-dev",
        "files": ["*", "pngwutil.c"],
        "licenses": ["libpng"],
    },
    {
        "title": "GCC runtime libraries: libgcc and libstdc++ (linked into the Linux tools)",
        "package": "libstdc++-12-dev",
        "gcc_exception": True,
    },
    # What vorlix decodes and resamples music with, in the Windows and the Linux tools.
    {
        "title": "libsndfile (reading music files in vorlix and mkdisc, Windows and Linux)",
        "package": "libsndfile1",
        "intro": AUDIO_LGPL_INTRO.format(name="libsndfile", source="libsndfile"),
        "files": ["*", "src/GSM610/*", "src/ALAC/*", "src/G72x/*", "src/*ima_oki*"],
        "licenses": "referenced",
    },
    {
        "title": "libsoxr (converting the rate of music in vorlix and mkdisc, Windows and Linux)",
        "package": "libsoxr0",
        "intro": AUDIO_LGPL_INTRO.format(name="libsoxr", source="libsoxr"),
        "files": ["*", "src/fft4g.c", "src/dbesi0.c"],
        "licenses": "referenced",
    },
    {
        "title": "libFLAC (FLAC files in vorlix and mkdisc, Windows and Linux)",
        "package": "libflac-dev",
        "files": ["*", "src/libFLAC/include/private/md5.h"],
        "licenses": "referenced",
    },
    {
        "title": "libvorbis (Ogg Vorbis files in vorlix and mkdisc, Windows and Linux)",
        "package": "libvorbis-dev",
        "files": ["*"],
        "licenses": "referenced",
    },
    {
        "title": "libogg (Ogg files in vorlix and mkdisc, Windows and Linux)",
        "package": "libogg-dev",
        "files": ["*"],
        "licenses": "referenced",
    },
    {
        "title": "libopus (part of libsndfile's Ogg support in vorlix and mkdisc, Windows and Linux)",
        "package": "libopus-dev",
        "files": ["*", "celt/", "silk/", "src/", "include/"],
        "licenses": "referenced",
    },
]

HEADER = """\
Third-party notices for Tarnwick

Tarnwick itself is under the MIT licence (see LICENSE). The Windows programs (tarnwick.exe and the
tools in its Tools folder) carry the first five libraries below inside them, so that they need
nothing but Windows itself; the Linux tools carry the next four, so that they need nothing of the
system they run on; vorlix and mkdisc carry the audio libraries after them on both systems. Their
copyright holders ask that these notices travel with the programs. They
are copied from the copyright records of the Debian packages the release was built with.
"""


class CopyrightError(Exception):
    pass


def read_text(path):
    try:
        if path.endswith(".gz"):
            with gzip.open(path, "rt", encoding="utf-8") as source:
                return source.read()
        with open(path, encoding="utf-8") as source:
            return source.read()
    except OSError as error:
        raise CopyrightError(f"{path}: {error.strerror or error}") from error


def paragraphs(text):
    """Paragraphs of a machine-readable copyright file, as (fields, verbatim text)."""
    result = []
    for block in text.strip("\n").split("\n\n"):
        block = block.strip("\n")
        if not block:
            continue
        fields = {}
        key = None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and key:
                fields[key].append(line)
            elif ":" in line:
                key, value = line.split(":", 1)
                fields[key] = [value.strip()]
        result.append((fields, block))
    return result


def files_selected(fields, wanted):
    patterns = " ".join(fields.get("Files", [])).split()
    if not patterns:
        return False
    first = patterns[0]
    if "tests" in first:
        return False
    return any(first == w or (w.endswith("/") and first.startswith(w)) for w in wanted)


def shorten(fields, block):
    """A paragraph as recorded, with a long list of file names cut to its first few."""
    lines = block.splitlines()
    files = len(fields.get("Files", []))
    if files <= 6:
        return block
    kept = lines[:3] + [f" (and {files - 3} more files)"] + lines[files:]
    return "\n".join(kept)


def license_names(fields):
    name = fields.get("License", [""])[0]
    return [part.strip() for part in name.replace(" and ", " or ").split(" or ") if part.strip()]


def dep5_section(library, path):
    text = read_text(path)
    if not text.startswith("Format:"):
        raise CopyrightError(f"{path}: not a machine-readable copyright file")
    parts = paragraphs(text)
    chosen = [shorten(fields, block) for fields, block in parts if files_selected(fields, library["files"])]
    if not chosen:
        raise CopyrightError(f"{path}: no paragraph for the files we link")
    standalone = {fields["License"][0]: block for fields, block in parts
                  if "License" in fields and "Files" not in fields and len(fields["License"]) > 1}
    if library["licenses"] == "referenced":
        wanted = []
        for fields, block in parts:
            if files_selected(fields, library["files"]):
                wanted += [n for n in license_names(fields) if n in standalone and n not in wanted]
    else:
        wanted = library["licenses"]
    for name in wanted:
        if name not in standalone:
            raise CopyrightError(f"{path}: the {name} licence text is missing")
    return chosen + [standalone[name] for name in wanted]


def gcc_section(path):
    text = read_text(path)
    start = text.find("The following runtime libraries are licensed")
    exception = text.find("GCC RUNTIME LIBRARY EXCEPTION")
    last = text.find("The availability of this Exception does not imply", exception)
    if min(start, exception, last) < 0:
        raise CopyrightError(f"{path}: the GCC Runtime Library Exception is not where it was")
    end = text.find("\n\n", last)
    summary = text[start:text.find("\n\n", text.find("\n\n", start) + 2)]
    return [summary.strip("\n"), text[exception:end].strip("\n")]


def whole_record(library, path, license_root):
    """A copyright record that is not machine-readable, as it is, then the licence texts it names."""
    blocks = [read_text(path).strip("\n")]
    for name in library.get("license_texts", []):
        text = read_text(os.path.join(license_root, name)).strip("\n")
        blocks.append(f"The {name} licence, as installed with the system:\n\n{text}")
    return blocks


def notices(doc_root, license_root="/usr/share/common-licenses"):
    out = [HEADER]
    for library in LIBRARIES:
        folder = os.path.join(doc_root, library["package"])
        path = os.path.join(folder, "copyright")
        if library.get("gcc_exception"):
            blocks = gcc_section(path)
        elif library.get("whole_record"):
            blocks = whole_record(library, path, license_root)
        else:
            blocks = dep5_section(library, path)
        rule = "=" * 100
        out.append(f"{rule}\n{library['title']}\n(from the Debian package {library['package']})\n{rule}\n")
        if "intro" in library:
            out.append(library["intro"] + "\n")
        if "readme" in library:
            readme = read_text(os.path.join(folder, library["readme"]))
            heading = readme.find("License\n=======")
            if heading < 0:
                raise CopyrightError(f"{folder}/{library['readme']}: no License section")
            section = readme[heading:readme.find("\n\n\n", heading)].strip("\n")
            out.append("Its README says:\n\n" + "\n".join("    " + line if line else "" for line in section.splitlines())
                       + "\n")
        out.extend(block + "\n" for block in blocks)
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    action = parser.add_mutually_exclusive_group(required=True)
    action.add_argument("--write", metavar="FILE")
    action.add_argument("--check", metavar="FILE")
    parser.add_argument("--doc-root", default="/usr/share/doc")
    parser.add_argument("--license-root", default="/usr/share/common-licenses")
    args = parser.parse_args()
    try:
        text = notices(args.doc_root, args.license_root)
    except CopyrightError as error:
        print(f"notices: {error}", file=sys.stderr)
        return 1
    if args.write:
        with open(args.write, "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
        return 0
    try:
        current = read_text(args.check)
    except CopyrightError as error:
        print(f"notices: {error}", file=sys.stderr)
        return 1
    if current != text:
        print(f"notices: {args.check}: differs from the installed packages' copyright records; "
              f"rewrite it with packaging/notices.py --write {args.check}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
