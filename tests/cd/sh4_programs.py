"""Small SH-4 programs of our own, compiled when the tests run: the boot files the scramble
detector must judge. Each is a plain binary linked to run at 0x8C010000, as a boot file is.
The compiler's settings, the entry code and the build-once stamp serve elf_programs.py too.

    python3 sh4_programs.py FOLDER   builds them all into FOLDER (again only when this file changed)
"""
import hashlib
import os
import random
import shutil
import subprocess
import sys

CC = "sh4-linux-gnu-gcc"
OBJCOPY = "sh4-linux-gnu-objcopy"
LOAD_ADDRESS = 0x8C010000
# SH-4 code, little-endian, with no C library to lean on.
COMPILE = [CC, "-O2", "-m4", "-ml", "-ffreestanding", "-fno-builtin"]

LINKER_SCRIPT = f"""ENTRY(start)
SECTIONS {{
  . = 0x{LOAD_ADDRESS:08X};
  .text : {{ *(.text.start) *(.text .text.*) }}
  .rodata : {{ *(.rodata .rodata.*) }}
  .data : {{ *(.data .data.*) }}
  .bss : {{ *(.bss .bss.* COMMON) }}
  /DISCARD/ : {{ *(.comment) *(.note*) *(.eh_frame*) }}
}}
"""

ENTRY = """
extern int program_main(void);
volatile int exit_code;
__attribute__((section(".text.start"))) void start(void) {
    exit_code = program_main();
    for (;;) {}
}
"""

HAND_WRITTEN = """
static unsigned checksum(const unsigned char* p, unsigned n) {
    unsigned sum = 0x1234;
    while (n--) sum = (sum << 5) + sum + *p++;
    return sum;
}
static void copy_text(char* to, const char* from) { while ((*to++ = *from++) != 0) {} }
static int parse_number(const char* s) {
    int value = 0, sign = 1;
    if (*s == '-') { sign = -1; ++s; }
    while (*s >= '0' && *s <= '9') value = value * 10 + (*s++ - '0');
    return sign * value;
}
struct point { short x, y; };
static int area(const struct point* p, int n) {
    int twice = 0;
    for (int i = 0; i < n; ++i) {
        const struct point* a = &p[i];
        const struct point* b = &p[(i + 1) % n];
        twice += a->x * b->y - b->x * a->y;
    }
    return twice / 2;
}
static volatile unsigned short* const video = (unsigned short*)0xA5000000;
static void fill_screen(unsigned short colour, int pixels) { for (int i = 0; i < pixels; ++i) video[i] = colour; }
"""


def hand_written_main(with_functions: bool, with_data: bool) -> str:
    lines = [
        "int run_generated(int seed);",
        "int data_anchor(void);",
        "int program_main(void) {",
        "    static char buffer[64];",
        "    static const struct point shape[] = {{0, 0}, {40, 0}, {40, 30}, {0, 30}};",
        '    copy_text(buffer, "-1234 boot");',
        "    int result = parse_number(buffer) + area(shape, 4);",
        "    result += (int)checksum((const unsigned char*)buffer, sizeof buffer);",
        "    fill_screen((unsigned short)result, 640 * 480);",
    ]
    if with_functions:
        lines.append("    result += run_generated(result);")
    if with_data:
        lines.append("    result += data_anchor();")
    lines += ["    return result;", "}"]
    return "\n".join(lines) + "\n"


def generated_functions(rng: random.Random, count: int) -> str:
    """Functions of the usual shapes: arithmetic, loops over arrays, switches, calls."""
    out = ["static volatile int port_value; static int table_a[256]; static short table_b[128];"]
    for i in range(count):
        body = []
        for _ in range(rng.randint(3, 9)):
            kind = rng.randrange(6)
            k = rng.randint(1, 300)
            if kind == 0:
                body.append(f"    x = x * {k} + (y >> {rng.randint(1, 7)}) - {rng.randint(0, 99999)};")
            elif kind == 1:
                body.append(f"    for (int i = 0; i < {rng.randint(2, 64)}; ++i) x += table_a[(i + y) & 255] ^ {k};")
            elif kind == 2:
                cases = " ".join(f"case {c}: x += {rng.randint(1, 1 << 20)}; break;" for c in range(rng.randint(3, 8)))
                body.append(f"    switch (y & 7) {{ {cases} default: x -= y; }}")
            elif kind == 3 and i > 0:
                body.append(f"    x += generated_{rng.randrange(i)}(y, x & {k});")
            elif kind == 4:
                body.append(f"    if (x > {k * 1000}) port_value = x; else table_b[{k % 128}] = (short)y;")
            else:
                body.append(f"    y = (y ^ 0x{rng.randint(0, 0xFFFFFFF):07X}) + table_b[x & 127];")
        out.append(f"__attribute__((noinline)) int generated_{i}(int x, int y) {{\n" + "\n".join(body) +
                   "\n    return x + y;\n}")
    out.append("int run_generated(int seed) {\n    int result = seed;")
    out += [f"    result += generated_{i}(result, {i});" for i in range(count)]
    out.append("    return result;\n}")
    return "\n".join(out) + "\n"


WORDS = ("press start to play game over continue level score player select option sound music "
         "controller memory card saved loading please wait insert disc the of and a to in is").split()


def data_tables(rng: random.Random, size: int) -> str:
    """Read-only data of a game: a sine table, level maps, palettes, text."""
    out = ["const short sine[1024] = {" +
           ",".join(str(int(32767 * __import__("math").sin(i * 6.2831853 / 1024))) for i in range(1024)) + "};"]
    made = 2048
    n = 0
    while made < size:
        kind = n % 3
        if kind == 0:
            cells = [rng.choice((0, 0, 0, 1, 2, 3, 17, 18)) for _ in range(4096)]
            out.append(f"const unsigned char level_{n}[4096] = {{" + ",".join(map(str, cells)) + "};")
            made += 4096
        elif kind == 1:
            colours = [(rng.randrange(32) << 11) | (rng.randrange(64) << 5) | rng.randrange(32) for _ in range(1024)]
            out.append(f"const unsigned short palette_{n}[1024] = {{" + ",".join(map(str, colours)) + "};")
            made += 2048
        else:
            sentences = []
            length = 0
            while length < 3000:
                sentence = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 12))).capitalize() + "."
                sentences.append('"' + sentence + '"')
                length += len(sentence) + 1
            out.append(f"const char* const text_{n}[] = {{" + ",".join(sentences) + "};")
            made += length + 4 * len(sentences)
        n += 1
    refs = " + ".join(f"(int)(long)&{'level' if i % 3 == 0 else 'palette' if i % 3 == 1 else 'text'}_{i}"
                      for i in range(n))
    out.append(f"int data_anchor(void) {{ return sine[3] {('+ ' + refs) if refs else ''}; }}")
    return "\n".join(out) + "\n"


# Units compiled once and linked into several programs.
FUNCTIONS = {"few": 12, "many": 2500}
DATA = {"some": 400_000, "much": 1_600_000}

# name: (generated functions, data tables); the sizes run from a few hundred bytes to 2.4 MB.
PROGRAMS = {
    "tiny": (None, None),
    "small": ("few", None),
    "data_heavy": ("few", "some"),
    "code_large": ("many", None),
    "code_large_data": ("many", "much"),
}


def unit_sources() -> dict:
    units = {"main_" + name: ENTRY + HAND_WRITTEN + hand_written_main(functions is not None, data is not None)
             for name, (functions, data) in PROGRAMS.items()}
    for name, count in FUNCTIONS.items():
        units["functions_" + name] = generated_functions(random.Random(name), count)
    for name, size in DATA.items():
        units["data_" + name] = data_tables(random.Random(name), size)
    return units


def compiler_available() -> bool:
    return shutil.which(CC) is not None and shutil.which(OBJCOPY) is not None


def link(script: str, output: str, inputs: list, compile_options: list = None) -> None:
    """Links `inputs` (objects, or C sources compiled on the way with `compile_options`) by the
    linker script into the ELF file `output`."""
    subprocess.run((compile_options or [CC]) + ["-nostdlib", "-T", script, "-Wl,--build-id=none",
                                                "-Wl,--no-warn-rwx-segments", "-o", output] + inputs + ["-lgcc"],
                   check=True)


def build_once(folder: str, paths: dict, make, sources: tuple = (__file__,)) -> dict:
    """Calls make() to build the files `paths` names in folder, unless they were built from the
    very `sources` (the scripts that say how) before: a stamp in folder holds their digest."""
    os.makedirs(folder, exist_ok=True)
    digest = hashlib.sha256()
    for source in sources:
        with open(source, "rb") as f:
            digest.update(f.read())
    stamp = digest.hexdigest()
    stamp_path = os.path.join(folder, "stamp")
    if os.path.exists(stamp_path) and open(stamp_path).read() == stamp and all(map(os.path.exists, paths.values())):
        return paths
    make()
    with open(stamp_path, "w") as f:
        f.write(stamp)
    return paths


def build(folder: str) -> dict:
    """Builds every program into folder; returns {name: path of the plain binary}."""
    paths = {name: os.path.join(folder, name + ".bin") for name in PROGRAMS}
    return build_once(folder, paths, lambda: make_programs(folder, paths))


def build_or_skip(folder: str, skipped: str, available=compiler_available, make=build):
    """make(folder), or None with a note of what is `skipped` where the cross compiler is missing."""
    if available():
        return make(folder)
    print(f"note: {CC} is missing (scripts/setup installs it): {skipped}")
    return None


def make_programs(folder: str, paths: dict) -> None:
    script = os.path.join(folder, "boot.ld")
    with open(script, "w") as f:
        f.write(LINKER_SCRIPT)
    objects = {}
    for unit, text in unit_sources().items():
        source = os.path.join(folder, unit + ".c")
        objects[unit] = os.path.join(folder, unit + ".o")
        with open(source, "w") as f:
            f.write(text)
        subprocess.run(COMPILE + ["-c", "-o", objects[unit], source], check=True)
    for name, (functions, data) in PROGRAMS.items():
        elf = os.path.join(folder, name + ".elf")
        inputs = [objects["main_" + name]]
        inputs += [objects["functions_" + functions]] if functions else []
        inputs += [objects["data_" + data]] if data else []
        link(script, elf, inputs)
        subprocess.run([OBJCOPY, "-O", "binary", elf, paths[name]], check=True)


if __name__ == "__main__":
    for name, path in build(sys.argv[1]).items():
        print(name, os.path.getsize(path))
