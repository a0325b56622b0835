#!/usr/bin/python3
"""The stand-in cygwin1.dll: a DLL for the build's machine that exports nothing and
imports only Windows system libraries (it is never called; it only has to be there)."""
import struct
import sys

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ntdll.dll", "user32.dll"}


def rva_to_offset(sections, rva):
    for virtual_address, virtual_size, raw_offset, raw_size in sections:
        if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
            return raw_offset + rva - virtual_address
    raise ValueError(f"RVA {rva:#x} is in no section")


def read_c_string(data, offset):
    return data[offset:data.index(b"\0", offset)].decode("ascii")


def main():
    path, machine = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        data = f.read()
    problems = []
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE file")
    machine_code, section_count, _, _, _, optional_size, characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
    expected_machine = {"x86": 0x14C, "x64": 0x8664}[machine]
    if machine_code != expected_machine:
        problems.append(f"machine {machine_code:#x}, expected {expected_machine:#x}")
    if not characteristics & 0x2000:
        problems.append("not a DLL")
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    export_rva, export_size = struct.unpack_from("<II", data, directories)
    import_rva, _ = struct.unpack_from("<II", data, directories + 8)
    section_table = optional + optional_size
    sections = []
    for i in range(section_count):
        entry = section_table + 40 * i
        virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<IIII", data, entry + 8)
        sections.append((virtual_address, virtual_size, raw_offset, raw_size))
    if export_rva and export_size:
        at = rva_to_offset(sections, export_rva)
        functions, names = struct.unpack_from("<II", data, at + 20)
        if functions or names:
            problems.append(f"exports {functions} functions, {names} names")
    imported = set()
    if import_rva:
        at = rva_to_offset(sections, import_rva)
        while True:
            name_rva = struct.unpack_from("<I", data, at + 12)[0]
            if name_rva == 0:
                break
            imported.add(read_c_string(data, rva_to_offset(sections, name_rva)).lower())
            at += 20
    if imported - SYSTEM_DLLS:
        problems.append(f"imports {sorted(imported - SYSTEM_DLLS)}")
    for problem in problems:
        print(f"FAIL: {path}: {problem}")
    print("runtime stub:", "FAILED" if problems else f"passed (imports {sorted(imported)})")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
