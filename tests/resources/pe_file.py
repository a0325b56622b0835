"""A small reader for Windows PE files: headers, sections, the DLLs imported, the resource tree and
version blocks.

Standard library only, so the checks run wherever Python does. Every read is bounds-checked
and raises PeError with the offset when the file is shorter than its headers claim.
"""

import struct

RT_BITMAP = 2
RT_ICON = 3
RT_RCDATA = 10
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24

MACHINE_I386 = 0x014C
MACHINE_AMD64 = 0x8664
SUBSYSTEM_WINDOWS_GUI = 2
SUBSYSTEM_WINDOWS_CUI = 3

_DIRECTORY_IMPORT = 1
_DIRECTORY_RESOURCE = 2
_DIRECTORY_DELAY_IMPORT = 13
_IMPORT_DESCRIPTOR_SIZE = 20
_DELAY_DESCRIPTOR_SIZE = 32


class PeError(Exception):
    pass


class Section:
    def __init__(self, name, virtual_address, virtual_size, raw_offset, raw_size):
        self.name = name
        self.virtual_address = virtual_address
        self.virtual_size = virtual_size
        self.raw_offset = raw_offset
        self.raw_size = raw_size


class PeFile:
    def __init__(self, data):
        self.data = data
        if self._bytes(0, 2) != b"MZ":
            raise PeError("no MZ header")
        pe_offset = self._u32(0x3C)
        if self._bytes(pe_offset, 4) != b"PE\0\0":
            raise PeError("no PE signature")
        coff = pe_offset + 4
        self.machine = self._u16(coff)
        section_count = self._u16(coff + 2)
        optional_size = self._u16(coff + 16)
        optional = coff + 20
        magic = self._u16(optional)
        if magic == 0x10B:
            directory_offset = optional + 96
        elif magic == 0x20B:
            directory_offset = optional + 112
        else:
            raise PeError(f"unknown optional header magic 0x{magic:x}")
        self.subsystem = self._u16(optional + 68)
        directory_count = self._u32(directory_offset - 4)
        self.directories = []
        for index in range(directory_count):
            self.directories.append((self._u32(directory_offset + 8 * index),
                                     self._u32(directory_offset + 8 * index + 4)))
        self.sections = []
        table = optional + optional_size
        for index in range(section_count):
            entry = table + 40 * index
            name = self._bytes(entry, 8).rstrip(b"\0").decode("latin-1")
            self.sections.append(Section(name, self._u32(entry + 12), self._u32(entry + 8),
                                         self._u32(entry + 20), self._u32(entry + 16)))

    # --- bounds-checked reads -----------------------------------------------------------
    def _bytes(self, offset, size):
        if offset < 0 or size < 0 or offset + size > len(self.data):
            raise PeError(f"read of {size} bytes at offset {offset} runs past the end of the file")
        return self.data[offset:offset + size]

    def _u16(self, offset):
        return struct.unpack_from("<H", self._bytes(offset, 2))[0]

    def _u32(self, offset):
        return struct.unpack_from("<I", self._bytes(offset, 4))[0]

    def file_offset(self, rva):
        for section in self.sections:
            size = max(section.virtual_size, section.raw_size)
            if section.virtual_address <= rva < section.virtual_address + size:
                return section.raw_offset + rva - section.virtual_address
        raise PeError(f"RVA 0x{rva:x} lies in no section")

    def read_rva(self, rva, size):
        return self._bytes(self.file_offset(rva), size)

    def _string_at_rva(self, rva):
        start = self.file_offset(rva)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise PeError(f"string at RVA 0x{rva:x} is not terminated")
        return self.data[start:end].decode("latin-1")

    def _directory(self, index):
        if len(self.directories) <= index:
            return 0, 0
        return self.directories[index]

    # --- imports ------------------------------------------------------------------------
    def imported_dlls(self):
        """The names of the DLLs the loader maps with the program (the import table), in order."""
        return self._descriptor_names(_DIRECTORY_IMPORT, _IMPORT_DESCRIPTOR_SIZE, name_field=12)

    def delay_imported_dlls(self):
        """The DLLs loaded by name on first use (the delay-load table)."""
        return self._descriptor_names(_DIRECTORY_DELAY_IMPORT, _DELAY_DESCRIPTOR_SIZE, name_field=4)

    def _descriptor_names(self, directory, descriptor_size, name_field):
        rva, size = self._directory(directory)
        if rva == 0:
            return []
        names = []
        offset = self.file_offset(rva)
        # The table ends with an all-zero descriptor.
        while True:
            descriptor = self._bytes(offset, descriptor_size)
            if descriptor == bytes(descriptor_size):
                return names
            names.append(self._string_at_rva(self._u32(offset + name_field)))
            offset += descriptor_size

    # --- resources ----------------------------------------------------------------------
    def resources(self):
        """{type: {name: {language: bytes}}}; types and names are ints or strings."""
        if len(self.directories) <= _DIRECTORY_RESOURCE or self.directories[_DIRECTORY_RESOURCE][0] == 0:
            return {}
        root = self.file_offset(self.directories[_DIRECTORY_RESOURCE][0])
        result = {}
        for type_key, type_offset, type_is_dir in self._directory_entries(root, root):
            if not type_is_dir:
                raise PeError("a resource type entry is not a directory")
            names = result.setdefault(type_key, {})
            for name_key, name_offset, name_is_dir in self._directory_entries(root, root + type_offset):
                if not name_is_dir:
                    raise PeError("a resource name entry is not a directory")
                languages = names.setdefault(name_key, {})
                for language, data_offset, data_is_dir in self._directory_entries(root, root + name_offset):
                    if data_is_dir:
                        raise PeError("a resource language entry is a directory")
                    entry = root + data_offset
                    languages[language] = self.read_rva(self._u32(entry), self._u32(entry + 4))
        return result

    def _directory_entries(self, root, offset):
        named = self._u16(offset + 12)
        numbered = self._u16(offset + 14)
        for index in range(named + numbered):
            entry = offset + 16 + 8 * index
            name_field = self._u32(entry)
            target = self._u32(entry + 4)
            if name_field & 0x80000000:
                string = root + (name_field & 0x7FFFFFFF)
                length = self._u16(string)
                key = self._bytes(string + 2, 2 * length).decode("utf-16-le")
            else:
                key = name_field
            yield key, target & 0x7FFFFFFF, bool(target & 0x80000000)


def single(languages):
    """The one language version of a resource; raises when there are several or none."""
    if len(languages) != 1:
        raise PeError(f"expected one language, found {len(languages)}")
    return next(iter(languages.values()))


# --- version blocks -------------------------------------------------------------------------

def _align4(offset):
    return (offset + 3) & ~3


def parse_version_node(data, offset=0):
    """One VS_VERSIONINFO-style node: (key, value bytes, value_is_text, children, end offset)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    if length < 6 or offset + length > len(data):
        raise PeError(f"version node at {offset} has a bad length {length}")
    end = offset + length
    cursor = offset + 6
    key_end = cursor
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise PeError("version node key is not terminated")
    key = data[cursor:key_end].decode("utf-16-le")
    cursor = _align4(key_end + 2)
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[cursor:cursor + value_bytes]
    cursor = _align4(cursor + value_bytes)
    children = []
    while cursor < end:
        child = parse_version_node(data, cursor)
        children.append(child)
        cursor = _align4(child[4])
    return key, value, value_type == 1, children, end


class VersionInfo:
    def __init__(self, data):
        key, value, _, children, _ = parse_version_node(data)
        if key != "VS_VERSION_INFO":
            raise PeError(f"version block key is {key!r}")
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value)
        if signature != 0xFEEF04BD:
            raise PeError("VS_FIXEDFILEINFO signature is wrong")
        self.file_version = (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF)
        self.product_version = (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF)
        self.strings = {}  # {table key: {name: text}}
        self.translations = []
        for child_key, _, _, grandchildren, _ in children:
            if child_key == "StringFileInfo":
                for table_key, _, _, entries, _ in grandchildren:
                    table = self.strings.setdefault(table_key, {})
                    for name, text, is_text, _, _ in entries:
                        if not is_text:
                            raise PeError(f"string {name!r} is not text")
                        table[name] = text.decode("utf-16-le").rstrip("\0")
            elif child_key == "VarFileInfo":
                for var_key, var_value, _, _, _ in grandchildren:
                    if var_key == "Translation":
                        for index in range(0, len(var_value), 4):
                            self.translations.append(struct.unpack_from("<HH", var_value, index))
