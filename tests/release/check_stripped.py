#!/usr/bin/python3
"""Checks that shipped executables are stripped: no symbol table and no debug sections.

    check_stripped.py FILE...

Windows PE files: the COFF header counts no symbols, and no section is a debug section (names
longer than 8 characters, such as .eh_frame or .debug_info, are kept in the string table after the
symbols and the section header holds "/OFFSET" into it). Linux ELF files: no
.symtab and no .debug_* section. Prints one line per fault and exits 1 when there is any.
"""
import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "resources"))
import pe_file  # noqa: E402


def pe_faults(data):
    pe = pe_file.PeFile(data)
    coff = struct.unpack_from("<I", data, 0x3C)[0] + 4
    symbols_at, symbol_count = struct.unpack_from("<II", data, coff + 8)
    strings_at = symbols_at + 18 * symbol_count
    faults = []
    if symbol_count:
        faults.append(f"has a symbol table ({symbol_count} symbols)")
    for section in pe.sections:
        name = section.name
        if name.startswith("/") and symbols_at:
            start = strings_at + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode("latin-1")
        if name.startswith((".debug", ".zdebug")):
            faults.append(f"has the debug section {name}")
    return faults


def elf_section_names(data):
    if data[4] != 2 or data[5] != 1:
        raise ValueError("only 64-bit little-endian ELF files are read here")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    entsize, count, names_index = struct.unpack_from("<HHH", data, 0x3A)
    headers = [struct.unpack_from("<IIQQQQ", data, shoff + i * entsize) for i in range(count)]
    names_offset = headers[names_index][4]
    result = []
    for header in headers:
        start = names_offset + header[0]
        result.append(data[start:data.index(b"\0", start)].decode("latin-1"))
    return result


def elf_faults(data):
    names = elf_section_names(data)
    return [f"has the section {name}" for name in names if name == ".symtab" or name.startswith(".debug")]


def faults_of(path, data):
    if data[:2] == b"MZ":
        return pe_faults(data)
    if data[:4] == b"\x7fELF":
        return elf_faults(data)
    return ["is neither a Windows nor an ELF executable"]


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    bad = 0
    for name in sys.argv[1:]:
        path = pathlib.Path(name)
        try:
            faults = faults_of(path, path.read_bytes())
        except (OSError, ValueError, struct.error, pe_file.PeError) as error:
            faults = [f"cannot be read: {error}"]
        for fault in faults:
            print(f"{path}: {fault}")
        bad += bool(faults)
    print(f"checked {len(sys.argv) - 1} file(s): {'all stripped' if not bad else f'{bad} not stripped'}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
