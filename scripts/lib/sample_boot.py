"""The example boot file of scripts/make-sample: a small SH-4 program of our own, written here
instruction by instruction (no compiler needed), then scrambled as a CD-R boot file must be.

The program runs where a boot file is loaded (0x8C010000). It calls a few hundred small
functions in turn, each working on a scratch area of main memory the way compiled code does
(loads, arithmetic, compares, stores), fills the screen with a colour taken from their result,
and then waits forever. It does nothing useful: it is there so that the example disc boots and
its boot file is large and code-like enough for the tools to tell that it is scrambled.

The same seed always gives the same bytes.
"""
import random
import struct

LOAD_ADDRESS = 0x8C010000      # where the console loads the boot file
STACK_TOP = 0x8D000000         # the end of the 16 MiB of main memory
SCRATCH = 0x8C800000           # a work area far past the program
FRAME_BUFFER = 0xA5000000      # video memory, uncached
SCREEN_LONGWORDS = 640 * 480 // 2
FUNCTION_COUNT = 640
SEED = 20261213


# --- SH-4 instructions: 16 bits each, stored little-endian ---------------------------------------

def mov_imm(imm, n):            # mov #imm,Rn
    return 0xE000 | n << 8 | (imm & 0xFF)


def add_imm(imm, n):            # add #imm,Rn
    return 0x7000 | n << 8 | (imm & 0xFF)


def two_registers(base, m, n):  # the "op Rm,Rn" forms: 0bxxxx nnnn mmmm xxxx
    return base | n << 8 | m << 4


ADD, SUB, AND, OR, XOR, MOV, EXTU_W = 0x300C, 0x3008, 0x2009, 0x200B, 0x200A, 0x6003, 0x600D
CMP_GT, MUL_L = 0x3007, 0x0007
SHLL, SHLR, SHLL2, SHLR2, SHLL16 = 0x4000, 0x4001, 0x4008, 0x4009, 0x4028
NOP, RTS = 0x0009, 0x000B


def one_register(base, n):
    return base | n << 8


def load_displaced(disp, m, n):  # mov.l @(disp*4,Rm),Rn
    assert 0 <= disp < 16
    return 0x5000 | n << 8 | m << 4 | disp


def store_displaced(m, disp, n):  # mov.l Rm,@(disp*4,Rn)
    assert 0 <= disp < 16
    return 0x1000 | n << 8 | m << 4 | disp


def load_pc_relative(disp, n):  # mov.l @(disp*4,PC),Rn
    assert 0 <= disp < 256
    return 0xD000 | n << 8 | disp


def load_post_increment(m, n):  # mov.l @Rm+,Rn
    return 0x6006 | n << 8 | m << 4


def store_long(m, n):           # mov.l Rm,@Rn
    return 0x2002 | n << 8 | m << 4


def push(m):                    # mov.l Rm,@-r15
    return 0x2F06 | m << 4


def pop(n):                     # mov.l @r15+,Rn
    return 0x60F6 | n << 8


def sts_macl(n):                # sts macl,Rn
    return 0x001A | n << 8


def jsr(m):                     # jsr @Rm
    return 0x400B | m << 8


def dt(n):                      # dt Rn
    return 0x4010 | n << 8


def branch_if_false(disp):      # bf: to PC + 4 + disp*2
    return 0x8B00 | (disp & 0xFF)


def branch(disp):               # bra: to PC + 4 + disp*2, with a delay slot
    return 0xA000 | (disp & 0xFFF)


R_SCRATCH = 14


# --- the functions -------------------------------------------------------------------------------

def statement(rng, kind, a, b):
    """One statement of a function, working on registers a and b (r1..r7) and the scratch area."""
    slot = rng.randrange(16)
    if kind == 0:    # a = scratch[slot]; a += b
        return [load_displaced(slot, R_SCRATCH, a), two_registers(ADD, b, a)]
    if kind == 1:    # scratch[slot] = a
        return [store_displaced(a, slot, R_SCRATCH)]
    if kind == 2:    # a = (a << 2) ^ b
        return [one_register(SHLL2, a), two_registers(XOR, b, a)]
    if kind == 3:    # a = a * b
        return [two_registers(MUL_L, b, a), sts_macl(a)]
    if kind == 4:    # if (a > b) a += k
        return [two_registers(CMP_GT, b, a), branch_if_false(0), add_imm(rng.randint(1, 31), a)]
    if kind == 5:    # b = small constant; a -= b
        return [mov_imm(rng.randint(-64, 63), b), two_registers(SUB, b, a)]
    if kind == 6:    # a = (a >> 2) & b
        return [one_register(SHLR2, a), two_registers(AND, b, a)]
    return [two_registers(MOV, a, b), add_imm(rng.randint(-16, 16), b), two_registers(OR, b, a)]


KINDS = 8


def function(rng):
    """Takes r4, returns r0. Some functions keep r8 and r9 on the stack and use them, as
    compiled code does."""
    saves = rng.random() < 0.3
    registers = [1, 2, 3, 5, 6, 7] + ([8, 9] if saves else [])
    words = [push(8), push(9)] if saves else []
    first = rng.choice(registers)
    words += [two_registers(MOV, 4, first), load_displaced(rng.randrange(16), R_SCRATCH, rng.choice(registers))]
    kind = rng.randrange(KINDS)
    a, b = first, rng.choice(registers)
    for _ in range(rng.randint(3, 12)):
        words += statement(rng, kind, a, b)
        # Statements follow each other in a few usual ways, and the result of one feeds the next.
        kind = (kind * 3 + rng.choice((1, 1, 2, 5))) % KINDS
        a, b = b if rng.random() < 0.5 else a, rng.choice(registers)
    if saves:
        words += [two_registers(MOV, a, 0), pop(9), RTS, pop(8)]
    else:
        words += [RTS, two_registers(MOV, a, 0)]
    return words


# --- the program ---------------------------------------------------------------------------------

def program(seed=SEED, function_count=FUNCTION_COUNT):
    """The plain program: the bytes to load at LOAD_ADDRESS."""
    rng = random.Random(seed)
    # The entry: literals come after the code, on a 4-byte boundary, in this order.
    literals = ["stack", "scratch", "table", "count", "screen", "longwords"]
    entry = [None, None, None, None,          # r15 stack, r14 scratch, r8 table, r9 count
             mov_imm(0, 4),                   # the running value starts at 0
             load_post_increment(8, 1),       # call_loop: r1 = next function
             jsr(1),
             NOP,
             two_registers(MOV, 0, 4),        # its result goes into the next call
             dt(9),
             branch_if_false(-7),             # back to call_loop while functions remain
             None, None,                      # r2 screen, r3 longwords
             two_registers(EXTU_W, 4, 4),     # the colour: the low half of the result, twice
             two_registers(MOV, 4, 1),
             one_register(SHLL16, 1),
             two_registers(OR, 1, 4),
             store_long(4, 2),                # fill: *r2 = r4
             add_imm(4, 2),
             dt(3),
             branch_if_false(-5),             # back to fill
             branch(-2),                      # hang: wait forever
             NOP]
    registers = {0: 15, 1: 14, 2: 8, 3: 9, 11: 2, 12: 3}
    code_bytes = len(entry) * 2
    literal_offset = (code_bytes + 3) & ~3
    for index, n in registers.items():
        literal = literal_offset + 4 * list(registers).index(index)
        disp = (literal - ((2 * index) & ~3) - 4) // 4
        entry[index] = load_pc_relative(disp, n)
    functions = [function(rng) for _ in range(function_count)]
    body = b"".join(struct.pack("<H", word) for word in entry)
    body += bytes(literal_offset - len(body))
    literal_values = []
    functions_start = literal_offset + 4 * len(literals)
    addresses = []
    offset = functions_start
    for words in functions:
        offset = (offset + 3) & ~3  # each function on a 4-byte boundary, as a compiler places them
        addresses.append(LOAD_ADDRESS + offset)
        offset += 2 * len(words)
    table = (offset + 3) & ~3
    literal_values = {"stack": STACK_TOP, "scratch": SCRATCH, "table": LOAD_ADDRESS + table,
                      "count": function_count, "screen": FRAME_BUFFER, "longwords": SCREEN_LONGWORDS}
    body += b"".join(struct.pack("<I", literal_values[name]) for name in literals)
    for words in functions:
        body += bytes(-len(body) % 4)
        body += b"".join(struct.pack("<H", word) for word in words)
    body += bytes(-len(body) % 4)
    assert len(body) == table
    body += b"".join(struct.pack("<I", address) for address in addresses)
    return body


# --- scrambling ----------------------------------------------------------------------------------

SLICE = 32
LARGEST_CHUNK = 2 * 1024 * 1024


def scramble(plain: bytes) -> bytes:
    """The order in which a console reading a CD-R expects the boot file: in chunks of 2 MiB,
    then halves down to 32 bytes, the 32-byte slices of each chunk are stored in the order a
    sequence seeded with the file's size gives. What is left below 32 bytes stays as it is."""
    stored = bytearray(plain)
    seed = len(plain) & 0xFFFF
    start, left, chunk = 0, len(plain), LARGEST_CHUNK
    while chunk >= SLICE:
        while left >= chunk:
            count = chunk // SLICE
            order = list(range(count))
            for position, i in enumerate(range(count - 1, -1, -1)):
                seed = (seed * 2109 + 9273) & 0x7FFF
                swap = (((seed + 0xC000) & 0xFFFF) * i) >> 16
                order[i], order[swap] = order[swap], order[i]
                source = start + order[i] * SLICE
                target = start + position * SLICE
                stored[target:target + SLICE] = plain[source:source + SLICE]
            start += chunk
            left -= chunk
        chunk //= 2
    return bytes(stored)


def boot_file() -> bytes:
    """The example boot file as it goes on the disc: the program, scrambled."""
    return scramble(program())
