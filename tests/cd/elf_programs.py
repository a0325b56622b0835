"""ELF files for the boot-file tests: small SH-4 programs compiled when the tests run, in the shapes
a homebrew build gives (code only, initialised data, a large zero-filled area, two segments with
a gap between them), and ELF headers put together byte by byte for the cases a compiler does not
write (other machines, other byte orders, broken tables).

    python3 elf_programs.py FOLDER           builds the programs into FOLDER
    python3 elf_programs.py --seeds FOLDER WORK
                                             writes every program (compiled in WORK) and every crafted
                                             header into FOLDER: the fuzz target's seeds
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

DISCARD = "  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }\n"
TEXT = "  .text : { *(.text.start) *(.text .text.*) }\n  .rodata : { *(.rodata .rodata.*) }\n"

# The usual script: everything from 0x8C010000 in one run.
ONE_RUN = ("ENTRY(start)\nSECTIONS {\n  . = 0x8C010000;\n" + TEXT +
           "  .data : { *(.data .data.*) }\n  .bss : { *(.bss .bss.* COMMON) }\n" + DISCARD + "}\n")
# Code in one segment, data and zero-filled memory in another from 0x8C030000: a gap between them.
TWO_SEGMENTS = ("ENTRY(start)\nPHDRS { code PT_LOAD; far PT_LOAD; }\nSECTIONS {\n  . = 0x8C010000;\n" +
                TEXT.replace("}\n", "} :code\n") + "  . = 0x8C030000;\n" +
                "  .data : { *(.data .data.*) } :far\n  .bss : { *(.bss .bss.* COMMON) } :far\n" + DISCARD + "}\n")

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

# name: (source, linker script)
PROGRAMS = {
    "code_only": (CODE_ONLY, ONE_RUN),
    "with_data": (WITH_DATA, ONE_RUN),
    "large_bss": (LARGE_BSS, ONE_RUN),
    "two_segments": (LARGE_BSS, TWO_SEGMENTS),
}


def compiler_available() -> bool:
    return all(shutil.which(tool) for tool in (CC, OBJCOPY, OBJDUMP))


def compile_program(folder: str, name: str, source: str, script: str) -> str:
    """Compiles the C source `source` by the linker script `script` into folder/NAME.elf (beside
    NAME.c and NAME.ld); returns the ELF file's path."""
    source_path, script_path, elf_path = (os.path.join(folder, name + ending) for ending in (".c", ".ld", ".elf"))
    with open(source_path, "w") as f:
        f.write(source)
    with open(script_path, "w") as f:
        f.write(script)
    sh4_programs.link(script_path, elf_path, [source_path], sh4_programs.COMPILE)
    return elf_path


def build(folder: str) -> dict:
    """Compiles every program into folder (again only when this file changed); returns {name: ELF path}."""
    paths = {name: os.path.join(folder, name + ".elf") for name in PROGRAMS}

    def make():
        for name, (source, script) in PROGRAMS.items():
            compile_program(folder, name, source, script)
    return sh4_programs.build_once(folder, paths, make, (__file__, sh4_programs.__file__))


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


def expected_boot_file(elf_path: str, work: str) -> bytes:
    """The boot file as the binutils see it: `objcopy -O binary`, then zeros up to the end of the
    highest allocated section by load address (the zero-filled memory objcopy leaves out)."""
    flat = os.path.join(work, os.path.basename(elf_path) + ".objcopy")
    subprocess.run([OBJCOPY, "-O", "binary", elf_path, flat], check=True)
    with open(flat, "rb") as f:
        data = f.read()
    os.remove(flat)
    listing = subprocess.run([OBJDUMP, "-h", elf_path], capture_output=True, text=True, check=True).stdout
    # "  0 .text   000001a4  8c010000  8c010000  00010000  2**2" followed by a flags line with ALLOC.
    end = BASE
    for size, lma, flags in re.findall(r"^\s*\d+\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+\S+\n\s+(.*)$",
                                       listing, re.M):
        if "ALLOC" in flags:
            end = max(end, int(lma, 16) + int(size, 16))
    assert end - BASE >= len(data), f"{elf_path}: objcopy wrote more than the sections hold"
    return data + bytes(end - BASE - len(data))


# ---- ELF headers put together byte by byte ----

PT_LOAD, PT_NOTE = 1, 4


class Segment:
    def __init__(self, address, data=b"", memory=None, kind=PT_LOAD, virtual=None, file_size=None, offset=None):
        self.address, self.data, self.kind = address, data, kind
        self.memory = len(data) if memory is None else memory
        self.virtual = address if virtual is None else virtual
        self.file_size = len(data) if file_size is None else file_size  # a stated size other than the bytes given
        self.offset = offset  # a stated offset other than where the bytes are put


def craft(segments, entry=BASE, elf_class=1, byte_order=1, machine=42, header_size=32, table_offset=52,
          count=None) -> bytes:
    """An ELF file: the 52-byte header, the program headers at table_offset, each segment's bytes
    after the table (or at the offset it states)."""
    endian = ">" if byte_order == 2 else "<"
    ident = b"\x7fELF" + bytes([elf_class, byte_order, 1]) + bytes(9)
    out = bytearray(ident + struct.pack(endian + "HHIIIIIHHHHHH", 2, machine, 1, entry, table_offset, 0, 0, 52,
                                        header_size, len(segments) if count is None else count, 40, 0, 0))

    def put(offset, data):
        if data:
            out.extend(bytes(max(0, offset + len(data) - len(out))))
            out[offset:offset + len(data)] = data

    free = max(len(out), table_offset + header_size * len(segments))
    for index, segment in enumerate(segments):
        offset = segment.offset
        if offset is None:
            offset, free = free, free + len(segment.data)
        put(offset, segment.data)
        put(table_offset + index * header_size,
            struct.pack(endian + "IIIIIIII", segment.kind, offset, segment.virtual, segment.address,
                        segment.file_size, segment.memory, 7, 4) + bytes(header_size - 32))
    return bytes(out)


def lay_out(segments) -> bytes:
    """The boot file of crafted loadable segments: each at its address less BASE, zeros elsewhere."""
    loadable = [s for s in segments if s.kind == PT_LOAD and (s.memory or s.file_size)]
    end = max(s.address + s.memory for s in loadable)
    image = bytearray(end - BASE)
    for s in loadable:
        image[s.address - BASE:s.address - BASE + len(s.data)] = s.data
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
