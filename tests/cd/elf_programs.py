"""ELF files for the boot-file tests: small SH-4 programs compiled when the tests run, in the shapes
a homebrew build gives (code only, initialised data, a large zero-filled area, two segments with
a gap between them) and in the ways people link them (the documented linker script, -Ttext with
and without a build-id, -N, a debug build, .data after a gap, a large .bss), and ELF files put
together byte by byte for the cases a compiler does not write (other machines, other byte orders,
broken tables of program or section headers).

    python3 elf_programs.py FOLDER           builds the programs into FOLDER
    python3 elf_programs.py --seeds FOLDER WORK
                                             writes every program (compiled in WORK) and every crafted
                                             file into FOLDER: the fuzz target's seeds
"""
import os
import random
import re
import shutil
import struct
import subprocess
import sys

import sh4_programs

CC = sh4_programs.CC
OBJCOPY = sh4_programs.OBJCOPY
OBJDUMP = "sh4-linux-gnu-objdump"
BASE = 0x8C010000
MEMORY_END = 0x8D000000
DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "homebrew-elf.md")

DISCARD = "  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }\n"
TEXT = "  .text : { *(.text.start) *(.text .text.*) }\n  .rodata : { *(.rodata .rodata.*) }\n"

# The usual script: everything from 0x8C010000 in one run.
ONE_RUN = ("ENTRY(start)\nSECTIONS {\n  . = 0x8C010000;\n" + TEXT +
           "  .data : { *(.data .data.*) }\n  .bss : { *(.bss .bss.* COMMON) }\n" + DISCARD + "}\n")
# Code in one segment, data and zero-filled memory in another from 0x8C030000: a gap between them.
TWO_SEGMENTS = ("ENTRY(start)\nPHDRS { code PT_LOAD; far PT_LOAD; }\nSECTIONS {\n  . = 0x8C010000;\n" +
                TEXT.replace("}\n", "} :code\n") + "  . = 0x8C030000;\n" +
                "  .data : { *(.data .data.*) } :far\n  .bss : { *(.bss .bss.* COMMON) } :far\n" + DISCARD + "}\n")


def documented_script() -> str:
    """The linker script docs/homebrew-elf.md gives: the block from `ENTRY(start)` to its closing brace."""
    with open(DOCS) as f:
        text = f.read()
    match = re.search(r"^( +)ENTRY\(start\)\n(?:\1.*\n)*?\1\}\n", text, re.M)
    assert match, f"{DOCS}: no linker script found"
    return "".join(line[len(match.group(1)):] + "\n" for line in match.group(0).splitlines())


START = sh4_programs.ENTRY

CODE_ONLY = START + """
static volatile unsigned short* const video = (unsigned short*)0xA5000000;
int program_main(void) {
    unsigned sum = 7;
    for (int i = 0; i < 640 * 480; ++i) { sum = sum * 33 + (unsigned)i; video[i] = (unsigned short)sum; }
    return (int)sum;
}
"""

WITH_DATA = START + """
int scores[64] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
char title[32] = "boot file with data";
int program_main(void) {
    int sum = 0;
    for (int i = 0; i < 64; ++i) sum += scores[i] * title[i & 31];
    return sum;
}
"""

LARGE_BSS = START + """
int level = 3;
unsigned char frame_buffer[1536 * 1024];
int program_main(void) {
    for (unsigned i = 0; i < sizeof frame_buffer; i += 4096) frame_buffer[i] = (unsigned char)(i >> 12) + level;
    return frame_buffer[4096];
}
"""

# The program of the link variants: `start` first in plain .text (compiled in source order), so that
# it is at 0x8C010000 however it is linked; code, read-only data, initialised data and .bss
# (WORK_AREA bytes of it).
VARIANT = """
extern int program_main(void);
volatile int exit_code;
void start(void) {
    exit_code = program_main();
    for (;;) {}
}
#ifndef WORK_AREA
#define WORK_AREA 4096
#endif
static const char banner[] = "one small program, linked many ways";
int scores[16] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
unsigned char work_area[WORK_AREA];
int program_main(void) {
    int sum = 0;
    for (int i = 0; i < 16; ++i) sum += scores[i] * banner[i];
    for (unsigned i = 0; i < sizeof work_area; i += 512) work_area[i] = (unsigned char)sum;
    return sum + work_area[512];
}
"""
VARIANT_OPTIONS = ["-fno-toplevel-reorder", "-Wl,-e,start"]
TTEXT = ["-Wl,-Ttext=0x8C010000"]
NO_BUILD_ID = ["-Wl,--build-id=none"]

# name: (source, linker script or None for the compiler's own, options for the compiler and linker)
PROGRAMS = {
    "code_only": (CODE_ONLY, ONE_RUN, NO_BUILD_ID),
    "with_data": (WITH_DATA, ONE_RUN, NO_BUILD_ID),
    "large_bss": (LARGE_BSS, ONE_RUN, NO_BUILD_ID),
    "two_segments": (LARGE_BSS, TWO_SEGMENTS, NO_BUILD_ID),
    # The ways people link one small program.
    "documented_script": (VARIANT, "documented", VARIANT_OPTIONS),
    "ttext": (VARIANT, None, VARIANT_OPTIONS + TTEXT),
    "ttext_no_build_id": (VARIANT, None, VARIANT_OPTIONS + TTEXT + NO_BUILD_ID),
    "ttext_omagic": (VARIANT, None, VARIANT_OPTIONS + TTEXT + ["-Wl,-N"]),
    "ttext_debug": (VARIANT, None, VARIANT_OPTIONS + TTEXT + ["-g", "-O0"]),
    "ttext_data_after_gap": (VARIANT, None, VARIANT_OPTIONS + TTEXT + ["-Wl,-Tdata=0x8C030000"]),
    "ttext_large_bss": (VARIANT, None, VARIANT_OPTIONS + TTEXT + ["-DWORK_AREA=(1536*1024)"]),
}

# Links that give no boot file: name: (source, script, options, the reason scramble gives, as a pattern)
REFUSED_PROGRAMS = {
    "ttext_segment": (VARIANT, None, VARIANT_OPTIONS + ["-Wl,-Ttext-segment=0x8C010000"],
                      r"its lowest section, \.text, is at 0x8C01[0-9A-F]{4}, not at 0x8C010000: the ELF headers "
                      r"fill the start of the segment at 0x8C010000 \(as -Ttext-segment places them\); link with "
                      r"-Ttext=0x8C010000 or a linker script"),
    "ttext_elsewhere": (VARIANT, None, VARIANT_OPTIONS + ["-Wl,-Ttext=0x8C000000"],
                        r"its lowest section, \.text, is at 0x8C000000, not at 0x8C010000 where the console loads "
                        r"the boot file and jumps to it: link with -Ttext=0x8C010000 or a linker script"),
}


def compiler_available() -> bool:
    return all(shutil.which(tool) for tool in (CC, OBJCOPY, OBJDUMP))


def compile_program(folder: str, name: str, source: str, script, options=()) -> str:
    """Compiles the C source `source` into folder/NAME.elf (beside NAME.c, and NAME.ld when `script`
    is a linker script; None links by the compiler's own, "documented" by the one in the docs), with
    the further compiler and linker `options`; returns the ELF file's path."""
    source_path, script_path, elf_path = (os.path.join(folder, name + ending) for ending in (".c", ".ld", ".elf"))
    with open(source_path, "w") as f:
        f.write(source)
    link = []
    if script is not None:
        with open(script_path, "w") as f:
            f.write(documented_script() if script == "documented" else script)
        link = ["-T", script_path]
    subprocess.run(sh4_programs.COMPILE + list(options) + ["-nostdlib", "-Wl,--no-warn-rwx-segments"] + link +
                   ["-o", elf_path, source_path, "-lgcc"], check=True)
    return elf_path


def build(folder: str) -> dict:
    """Compiles every program into folder (again only when this file changed); returns {name: ELF path}."""
    every = {**PROGRAMS, **{name: row[:3] for name, row in REFUSED_PROGRAMS.items()}}
    paths = {name: os.path.join(folder, name + ".elf") for name in every}

    def make():
        for name, (source, script, options) in every.items():
            compile_program(folder, name, source, script, options)
    return sh4_programs.build_once(folder, paths, make, (__file__, sh4_programs.__file__, DOCS))


def build_or_skip(folder: str, skipped: str):
    """build(folder), or None with a note of what is `skipped` where the cross compiler is missing."""
    return sh4_programs.build_or_skip(folder, skipped, compiler_available, build)


def build_game(folder: str, name: str = "game") -> str:
    """Compiles into folder the ELF file of a game's first build, as a homebrew kit links it: a few dozen
    functions of the usual shapes, initialised data and zero-filled memory, from 0x8C010000 in one run.
    Unlike the programs above it is large enough (about 10 kB) for the scramble detector to judge its
    boot file, so an image made from it says `bootable`. Returns the ELF file's path."""
    data = ("int level_table[64] = {" + ",".join(str(7 * i + 3) for i in range(64)) + "};\n"
            "int data_anchor(void) { int sum = 0; for (int i = 0; i < 64; ++i) sum += level_table[i]; return sum; }\n")
    source = (sh4_programs.ENTRY + sh4_programs.HAND_WRITTEN + sh4_programs.hand_written_main(True, True) +
              sh4_programs.generated_functions(random.Random(name), 40) + data)
    os.makedirs(folder, exist_ok=True)
    return compile_program(folder, name, source, ONE_RUN)


def sections_of(elf_path: str) -> list:
    """The sections as `objdump -h` lists them: (name, size, load address, flags)."""
    listing = subprocess.run([OBJDUMP, "-h", elf_path], capture_output=True, text=True, check=True).stdout
    # "  0 .text   000001a4  8c010000  8c010000  00010000  2**2" followed by a flags line.
    return [(name, int(size, 16), int(lma, 16), flags) for name, size, lma, flags in
            re.findall(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+\S+\n\s+(.*)$",
                       listing, re.M)]


def expected_boot_file(elf_path: str, work: str) -> bytes:
    """The boot file as the binutils see it: `objcopy -O binary -R .note.gnu.build-id`, then zeros up
    to the end of the highest allocated section by load address (the zero-filled memory objcopy
    leaves out)."""
    flat = os.path.join(work, os.path.basename(elf_path) + ".objcopy")
    subprocess.run([OBJCOPY, "-O", "binary", "-R", ".note.gnu.build-id", elf_path, flat], check=True)
    with open(flat, "rb") as f:
        data = f.read()
    os.remove(flat)
    end = BASE
    for name, size, lma, flags in sections_of(elf_path):
        if "ALLOC" in flags and not name.startswith(".note"):
            end = max(end, lma + size)
    assert end - BASE >= len(data), f"{elf_path}: objcopy wrote more than the sections hold"
    return data + bytes(end - BASE - len(data))


# ---- ELF headers put together byte by byte ----

PT_LOAD, PT_NOTE = 1, 4
SHT_PROGBITS, SHT_NOTE, SHT_NOBITS, SHT_STRTAB = 1, 7, 8, 3
SHF_WRITE, SHF_ALLOC, SHF_EXECINSTR, SHF_TLS = 1, 2, 4, 0x400
ET_REL, ET_EXEC = 1, 2


class Segment:
    def __init__(self, address, data=b"", memory=None, kind=PT_LOAD, virtual=None, file_size=None, offset=None):
        self.address, self.data, self.kind = address, data, kind
        self.memory = len(data) if memory is None else memory
        self.virtual = address if virtual is None else virtual
        self.file_size = len(data) if file_size is None else file_size  # a stated size other than the bytes given
        self.offset = offset  # a stated offset other than where the bytes are put


class Section:
    def __init__(self, name, address=0, data=b"", kind=SHT_PROGBITS, flags=SHF_ALLOC, size=None, offset=None,
                 segment=None):
        self.name, self.address, self.data, self.kind, self.flags = name, address, data, kind, flags
        self.size = len(data) if size is None else size  # a stated size other than the bytes given
        self.offset = offset    # a stated offset other than where the bytes are put
        self.segment = segment  # the index of the segment whose bytes it holds (from their start)


def craft(segments, entry=BASE, elf_class=1, byte_order=1, machine=42, header_size=32, table_offset=52,
          count=None, sections=None, section_header_size=40, section_count=None, names_index=None,
          elf_type=ET_EXEC) -> bytes:
    """An ELF file: the 52-byte header, the program headers at table_offset, each segment's bytes
    after the table (or at the offset it states); with `sections`, each section's own bytes, the
    table of names and the section headers (a null one first, the names' last) after those."""
    endian = ">" if byte_order == 2 else "<"
    ident = b"\x7fELF" + bytes([elf_class, byte_order, 1]) + bytes(9)
    out = bytearray(ident + struct.pack(endian + "HHIIIIIHHHHHH", elf_type, machine, 1, entry, table_offset, 0, 0,
                                        52, header_size, len(segments) if count is None else count, 40, 0, 0))

    def put(offset, data):
        if data:
            out.extend(bytes(max(0, offset + len(data) - len(out))))
            out[offset:offset + len(data)] = data

    free = max(len(out), table_offset + header_size * len(segments))
    placed = []
    for index, segment in enumerate(segments):
        offset = segment.offset
        if offset is None:
            offset, free = free, free + len(segment.data)
        placed.append(offset)
        put(offset, segment.data)
        put(table_offset + index * header_size,
            struct.pack(endian + "IIIIIIII", segment.kind, offset, segment.virtual, segment.address,
                        segment.file_size, segment.memory, 7, 4) + bytes(header_size - 32))
    if sections is None:
        return bytes(out)
    free = max(free, len(out))
    names = bytearray(b"\0")
    entries = [bytes(40)]
    for section in sections + [Section(".shstrtab", kind=SHT_STRTAB, flags=0)]:
        name_at = len(names)
        names += section.name.encode() + b"\0"
        if section.name == ".shstrtab":
            section.data = bytes(names)
            section.size = len(names)
        offset = section.offset
        if offset is None and section.segment is not None:
            offset = placed[section.segment]
        elif offset is None:
            offset = free
            if section.kind != SHT_NOBITS:
                put(offset, section.data)
                free += len(section.data)
        entries.append(struct.pack("<IIIIIIIIII", name_at, section.kind, section.flags, section.address, offset,
                                   section.size, 0, 0, 4, 0))
    table = (free + 3) & ~3
    # Extended numbering: the count, or the names' index, stands in the null section (its size, its link).
    entries[0] = struct.pack("<IIIIIIIIII", 0, 0, 0, 0, 0, len(entries) if section_count == 0 else 0,
                             len(entries) - 1 if names_index == 0xFFFF else 0, 0, 0, 0)
    for index, entry in enumerate(entries):
        put(table + index * section_header_size, entry[:section_header_size] + bytes(max(0, section_header_size - 40)))
    put(table + len(entries) * section_header_size - 1, b"\0")
    struct.pack_into(endian + "I", out, 32, table)
    struct.pack_into(endian + "HHH", out, 46, section_header_size,
                     len(entries) if section_count is None else section_count,
                     len(entries) - 1 if names_index is None else names_index)
    return bytes(out)


def lay_out(segments) -> bytes:
    """The boot file of crafted loadable segments: each at its address less BASE, zeros elsewhere."""
    loadable = [s for s in segments if s.kind == PT_LOAD and (s.memory or s.file_size)]
    end = max(s.address + s.memory for s in loadable)
    image = bytearray(end - BASE)
    for s in loadable:
        image[s.address - BASE:s.address - BASE + len(s.data)] = s.data
    return bytes(image)


def lay_out_sections(sections, segments) -> bytes:
    """The boot file of crafted sections: each allocated one (notes aside) at its load address less
    BASE, the address moved by the segment that holds it, zeros elsewhere."""
    pieces = []
    for section in sections:
        if not section.flags & SHF_ALLOC or section.kind == SHT_NOTE or not section.size:
            continue
        if section.kind == SHT_NOBITS and section.flags & SHF_TLS:
            continue
        address = section.address
        for segment in segments:
            if segment.kind == PT_LOAD and segment.virtual <= address < segment.virtual + segment.memory:
                address += segment.address - segment.virtual
                break
        pieces.append((address, section))
    end = max(address + section.size for address, section in pieces)
    image = bytearray(end - BASE)
    for address, section in pieces:
        if section.kind != SHT_NOBITS:
            image[address - BASE:address - BASE + section.size] = section.data
    return bytes(image)


def code(size, seed=1):
    """Bytes that differ from slice to slice, so a misplaced piece shows."""
    return bytes((seed * 131 + i * 7 + i // 32) & 0xFF for i in range(size))


# name: (file bytes, the boot file it gives)
def accepted_layouts():
    cases = {}

    def add(name, segments, **options):
        cases[name] = (craft(segments, **options), lay_out(segments))

    add("one segment", [Segment(BASE, code(1000))])
    add("zero-filled tail", [Segment(BASE, code(100), memory=4096)])
    add("a gap, listed out of order", [Segment(BASE + 0x2000, code(64, 2), memory=96), Segment(BASE, code(300))])
    add("a segment of zero-filled memory only", [Segment(BASE, code(64)), Segment(BASE + 0x100, b"", memory=0x80)])
    add("loaded at its physical address", [Segment(BASE, code(256), virtual=0x0C010000)])
    add("other kinds and empty segments left out",
        [Segment(0, b"note", kind=PT_NOTE), Segment(BASE, code(128)), Segment(0x80000000, b"")])
    add("larger program headers", [Segment(BASE, code(200)), Segment(BASE + 0x400, code(40, 3))], header_size=56)
    add("program headers after the segments", [Segment(BASE, code(96), offset=52)], table_offset=148)
    add("up to the end of main memory", [Segment(BASE, code(64), memory=MEMORY_END - BASE)])

    def add_sections(name, sections, segments=(), **options):
        cases[name] = (craft(list(segments), sections=sections, **options), lay_out_sections(sections, segments))

    add_sections("sections without segments, listed out of order",
                 [Section(".data", BASE + 0x400, code(48, 2), flags=SHF_ALLOC | SHF_WRITE),
                  Section(".text", BASE, code(200)),
                  Section(".bss", BASE + 0x430, kind=SHT_NOBITS, size=0x200, flags=SHF_ALLOC | SHF_WRITE)])
    text, data = code(256, 4), code(64, 5)
    add_sections("sections at the physical address of their segment",
                 [Section(".text", 0x0C010000, text, segment=0), Section(".data", 0x0C020000, data, segment=1)],
                 [Segment(BASE, text, virtual=0x0C010000), Segment(BASE + 0x10000, data, virtual=0x0C020000)])
    add_sections("headers, notes, symbols and thread-local zeros left out",
                 [Section(".note.gnu.build-id", 0x004000D4, code(36, 6), kind=SHT_NOTE),
                  Section(".text", BASE, code(100, 7)),
                  Section(".tbss", BASE + 0x100, kind=SHT_NOBITS, size=0x40, flags=SHF_ALLOC | SHF_WRITE | SHF_TLS),
                  Section(".data", BASE + 0x100, code(16, 8), flags=SHF_ALLOC | SHF_WRITE),
                  Section(".comment", 0, b"a compiler", flags=0), Section(".empty", BASE + 0x200)],
                 [Segment(0x00400000, b"", memory=0x100, offset=0), Segment(BASE, code(100, 7))])
    add_sections("the count and the names' index in section 0",
                 [Section(".text", BASE, code(120, 9))], section_count=0, names_index=0xFFFF)
    add_sections("names that cannot be read", [Section(".text", BASE, code(80, 10))], names_index=77)
    add_sections("ten note sections", [Section(f".note.{n}", 0x400000 + 0x40 * n, code(36, n), kind=SHT_NOTE)
                                       for n in range(10)] + [Section(".text", BASE, code(90, 11))])
    return cases


# name: (file bytes, the reason the tool gives, as a pattern)
def refused_headers():
    one = [Segment(BASE, code(64))]
    table_cut = craft(one)[:60]
    return {
        "a 64-bit file": (craft(one, elf_class=2), r"is a 64-bit ELF file"),
        "a big-endian file": (craft(one, byte_order=2), r"is a big-endian ELF file"),
        "an unknown class": (craft(one, elf_class=0), r"is an ELF file of unknown class 0"),
        "an unknown byte order": (craft(one, byte_order=3), r"is an ELF file of unknown byte order 3"),
        "an ARM file": (craft(one, machine=40), r"is an ELF file for ARM, not SH"),
        "an x86-64 file": (craft(one, machine=62), r"is an ELF file for x86-64, not SH"),
        "an unnamed machine": (craft(one, machine=4321), r"is an ELF file for machine 4321, not SH: a boot file is SH-4 code"),
        "no program headers": (craft([]), r"has no loadable segment"),
        "no loadable segment": (craft([Segment(BASE, b"note", kind=PT_NOTE)]), r"has no loadable segment"),
        "only empty loadable segments": (craft([Segment(BASE, b"")]), r"has no loadable segment"),
        "a segment below the load address": (craft([Segment(BASE, code(64)), Segment(0x8C000000, code(32))]),
                                             r"has a segment at 0x8C000000, below 0x8C010000"),
        "a segment past the end of main memory": (craft([Segment(BASE, code(64)), Segment(0x8CFFF000, b"", memory=0x2000)]),
                                                  r"has a segment at 0x8CFFF000 that ends at 0x8D001000, past the end of main memory at 0x8D000000"),
        "a segment that wraps around": (craft([Segment(BASE, code(64)), Segment(0xFFFFF000, b"", memory=0x2000)]),
                                        r"has a segment at 0xFFFFF000 that ends at 0x100001000, past the end"),
        "a lowest segment above the load address": (craft([Segment(BASE + 0x100, code(64))]),
                                                    r"starts at 0x8C010100, not at 0x8C010000"),
        "overlapping segments": (craft([Segment(BASE, code(64), memory=0x200), Segment(BASE + 0x100, code(32))]),
                                 r"has overlapping segments: 0x8C010000 to 0x8C010200 and 0x8C010100 to 0x8C010120"),
        "more file bytes than memory": (craft([Segment(BASE, code(64), memory=32)]),
                                        r"is not a valid program: the segment at 0x8C010000 has 64 bytes in the file but only 32 bytes of memory"),
        "program headers too small": (craft(one, header_size=32)[:42] + struct.pack("<H", 16) + craft(one)[44:],
                                      r"is not a valid program: its program headers are 16 bytes each"),
        "a header cut short": (craft(one)[:40], r"is cut short: the ELF header ends at byte 52, the file has 40 bytes"),
        "only the magic": (b"\x7fELF", r"is cut short: the ELF header ends at byte 52, the file has 4 bytes"),
        "the program headers cut short": (table_cut, r"is cut short: the table of program headers ends at byte 84"),
        "program headers past the end": (craft(one, count=4), r"is cut short: the table of program headers ends at byte 180, the file has 148 bytes"),
        "a segment cut short": (craft(one)[:100], r"is cut short: the segment at 0x8C010000 ends at byte 148, "
                                                  r"the file has 100 bytes"),
        "a segment offset past the end": (craft([Segment(BASE, b"", memory=64, file_size=64, offset=0xFFFFFFF0)]),
                                          r"is cut short: the segment at 0x8C010000 ends at byte 4294967344, the file has 84 bytes"),
        **refused_sections(),
    }


def refused_sections():
    """The refusals of files with section headers: name: (file bytes, the reason, as a pattern)."""
    text = [Section(".text", BASE, code(64))]
    with_sections = craft([], sections=text)
    return {
        "an object file": (craft([], sections=text, elf_type=ET_REL), r"is an object file \(\.o\), not a linked program"),
        "section headers too small": (craft([], sections=text, section_header_size=24),
                                      r"is not a valid program: its section headers are 24 bytes each, less than the 40"),
        "the section headers cut short": (with_sections[:-10], rf"is cut short: the table of section headers ends at "
                                                               rf"byte {len(with_sections)}, the file has "
                                                               rf"{len(with_sections) - 10} bytes"),
        "a section cut short": (craft([], sections=[Section(".text", BASE, size=0x100, offset=0x7FFFFF00)]),
                                r"is cut short: section \.text ends at byte 2147483648, the file has \d+ bytes"),
        "no allocated section": (craft([], sections=[Section(".comment", 0, b"text", flags=0),
                                                     Section(".note", 0x400000, b"note", kind=SHT_NOTE)]),
                                 r"has no allocated section"),
        "a lowest section above the start": (craft([], sections=[Section(".text", BASE + 0x100, code(64))]),
                                             r"its lowest section, \.text, is at 0x8C010100, not at 0x8C010000 where "
                                             r"the console loads the boot file and jumps to it: link with "
                                             r"-Ttext=0x8C010000 or a linker script"),
        "a section below the start": (craft([], sections=text + [Section(".boot", 0x8C000000, code(32))]),
                                      r"its lowest section, \.boot, is at 0x8C000000, not at 0x8C010000"),
        "a section across the start": (craft([], sections=[Section(".text", BASE - 0x10, code(64))]),
                                       r"its lowest section, \.text, is at 0x8C00FFF0, not at 0x8C010000"),
        "ELF headers at the start": (craft([Segment(BASE, b"", memory=0x200, file_size=0x200, offset=0)],
                                           sections=[Section(".text", BASE + 0x80, code(64), offset=0x80)]),
                                     r"its lowest section, \.text, is at 0x8C010080, not at 0x8C010000: the ELF "
                                     r"headers fill the start of the segment at 0x8C010000 \(as -Ttext-segment "
                                     r"places them\)"),
        "a section past the end of main memory": (craft([], sections=text + [Section(".bss", 0x8CFFF000, kind=SHT_NOBITS,
                                                                                    size=0x2000)]),
                                                  r"has section \.bss at 0x8CFFF000 that ends at 0x8D001000, past the end "
                                                  r"of main memory at 0x8D000000"),
        "a section that wraps around": (craft([], sections=text + [Section(".far", 0xFFFFFF00, kind=SHT_NOBITS,
                                                                            size=0x200)]),
                                        r"has section \.far at 0xFFFFFF00 that ends at 0x100000100, past the end"),
        "overlapping sections": (craft([], sections=[Section(".text", BASE, code(256)),
                                                     Section(".data", BASE + 0x80, code(64, 2))]),
                                 r"has overlapping sections: \.text at 0x8C010000 to 0x8C010100 and \.data at "
                                 r"0x8C010080 to 0x8C0100C0"),
        "a name that cannot be read": (craft([], sections=[Section(".text", BASE + 0x100, code(64))], names_index=9),
                                       r"its lowest section, section 1, is at 0x8C010100"),
    }


def write_seeds(folder: str, programs_folder: str) -> None:
    """Every compiled program (when the compiler is there) and every crafted header, as files."""
    os.makedirs(folder, exist_ok=True)
    if compiler_available():
        for name, path in build(programs_folder).items():
            shutil.copy(path, os.path.join(folder, name + ".elf"))
    crafted = {**{k: v[0] for k, v in accepted_layouts().items()}, **{k: v[0] for k, v in refused_headers().items()}}
    for name, data in crafted.items():
        with open(os.path.join(folder, re.sub(r"\W+", "_", name) + ".elf"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--seeds"]:
        write_seeds(sys.argv[2], sys.argv[3])
    else:
        for name, path in build(sys.argv[1]).items():
            print(name, os.path.getsize(path))
