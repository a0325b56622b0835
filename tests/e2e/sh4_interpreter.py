"""Runs a plain SH-4 boot file the way the console starts it, for the instructions the sample's
boot file may use, written from the SH-4 instruction set's public description: each instruction
is decoded from its 16 bits here, independently of the generator in scripts/lib.

run(program) starts at the load address with every register 0 and returns what happened: the
instructions run, the calls made, where memory was written, and the address of the loop the
program ended in (a branch to itself). Anything unknown, a jump out of the program, or a write
outside main memory and video memory raises Sh4Fault.
"""
import struct

LOAD_ADDRESS = 0x8C010000
MAIN_MEMORY = (0x8C000000, 0x8D000000)
VIDEO_MEMORY = (0xA5000000, 0xA5800000)
MASK = 0xFFFFFFFF


class Sh4Fault(Exception):
    pass


class Outcome:
    def __init__(self):
        self.steps = 0
        self.calls = 0
        self.video_writes = 0
        self.memory_writes = 0
        self.video_values = set()
        self.end_loop = None


def signed(value, bits):
    value &= (1 << bits) - 1
    return value - (1 << bits) if value & (1 << (bits - 1)) else value


class Machine:
    def __init__(self, program):
        self.program = program
        self.r = [0] * 16
        self.pc = LOAD_ADDRESS
        self.pr = 0
        self.t = 0
        self.macl = 0
        self.memory = {}  # longword address -> value, for main and video memory
        self.outcome = Outcome()

    def fetch(self, address):
        offset = address - LOAD_ADDRESS
        if address % 2 or not 0 <= offset <= len(self.program) - 2:
            raise Sh4Fault(f"instruction fetch outside the program at {address:#010x}")
        return struct.unpack_from("<H", self.program, offset)[0]

    def read_long(self, address):
        if address % 4:
            raise Sh4Fault(f"unaligned longword read at {address:#010x}")
        offset = address - LOAD_ADDRESS
        if 0 <= offset <= len(self.program) - 4 and address not in self.memory:
            return struct.unpack_from("<I", self.program, offset)[0]
        if not MAIN_MEMORY[0] <= address < MAIN_MEMORY[1]:
            raise Sh4Fault(f"read outside main memory at {address:#010x}")
        return self.memory.get(address, 0)

    def write_long(self, address, value):
        if address % 4:
            raise Sh4Fault(f"unaligned longword write at {address:#010x}")
        if VIDEO_MEMORY[0] <= address < VIDEO_MEMORY[1]:
            self.outcome.video_writes += 1
            self.outcome.video_values.add(value)
            return
        if not MAIN_MEMORY[0] <= address < MAIN_MEMORY[1]:
            raise Sh4Fault(f"write outside main and video memory at {address:#010x}")
        if LOAD_ADDRESS <= address < LOAD_ADDRESS + len(self.program):
            raise Sh4Fault(f"write into the program itself at {address:#010x}")
        self.outcome.memory_writes += 1
        self.memory[address] = value & MASK

    def step(self, word, pc, in_delay_slot=False):
        """Runs one instruction at pc; returns the next pc."""
        r = self.r
        n, m = (word >> 8) & 0xF, (word >> 4) & 0xF
        top, low4, low8 = word >> 12, word & 0xF, word & 0xFF
        branch = None  # (target, delayed)
        if word == 0x0009:                                   # nop
            pass
        elif word == 0x000B:                                 # rts
            branch = (self.pr, True)
        elif top == 0x0 and low4 == 0x7:                     # mul.l Rm,Rn
            self.macl = (r[n] * r[m]) & MASK
        elif top == 0x0 and low8 == 0x1A:                    # sts macl,Rn
            r[n] = self.macl
        elif top == 0x1:                                     # mov.l Rm,@(disp,Rn)
            self.write_long((r[n] + 4 * low4) & MASK, r[m])
        elif top == 0x2 and low4 == 0x2:                     # mov.l Rm,@Rn
            self.write_long(r[n], r[m])
        elif top == 0x2 and low4 == 0x6:                     # mov.l Rm,@-Rn
            r[n] = (r[n] - 4) & MASK
            self.write_long(r[n], r[m])
        elif top == 0x2 and low4 in (0x9, 0xA, 0xB):         # and, xor, or Rm,Rn
            r[n] = {0x9: r[n] & r[m], 0xA: r[n] ^ r[m], 0xB: r[n] | r[m]}[low4]
        elif top == 0x3 and low4 == 0x7:                     # cmp/gt Rm,Rn (signed)
            self.t = int(signed(r[n], 32) > signed(r[m], 32))
        elif top == 0x3 and low4 in (0x8, 0xC):              # sub, add Rm,Rn
            r[n] = (r[n] - r[m] if low4 == 0x8 else r[n] + r[m]) & MASK
        elif top == 0x4 and low8 in (0x00, 0x01, 0x08, 0x09, 0x28):  # shll, shlr, shll2, shlr2, shll16
            shift = {0x00: 1, 0x01: -1, 0x08: 2, 0x09: -2, 0x28: 16}[low8]
            r[n] = (r[n] << shift) & MASK if shift > 0 else r[n] >> -shift
        elif top == 0x4 and low8 == 0x10:                    # dt Rn
            r[n] = (r[n] - 1) & MASK
            self.t = int(r[n] == 0)
        elif top == 0x4 and low8 == 0x0B:                    # jsr @Rm (Rm in the n field)
            self.pr = (pc + 4) & MASK
            self.outcome.calls += 1
            branch = (r[n], True)
        elif top == 0x5:                                     # mov.l @(disp,Rm),Rn
            r[n] = self.read_long((r[m] + 4 * low4) & MASK)
        elif top == 0x6 and low4 == 0x3:                     # mov Rm,Rn
            r[n] = r[m]
        elif top == 0x6 and low4 == 0x6:                     # mov.l @Rm+,Rn
            value = self.read_long(r[m])
            r[m] = (r[m] + 4) & MASK
            r[n] = value
        elif top == 0x6 and low4 == 0xD:                     # extu.w Rm,Rn
            r[n] = r[m] & 0xFFFF
        elif top == 0x7:                                     # add #imm,Rn
            r[n] = (r[n] + signed(low8, 8)) & MASK
        elif word >> 8 in (0x89, 0x8B):                      # bt, bf
            taken = self.t == (1 if word >> 8 == 0x89 else 0)
            if in_delay_slot:
                raise Sh4Fault(f"a branch in a delay slot at {pc:#010x}")
            if taken:
                return (pc + 4 + 2 * signed(low8, 8)) & MASK
        elif top == 0xA:                                     # bra
            branch = ((pc + 4 + 2 * signed(word & 0xFFF, 12)) & MASK, True)
        elif top == 0xD:                                     # mov.l @(disp,PC),Rn
            r[n] = self.read_long(((pc & ~3) + 4 + 4 * low8) & MASK)
        elif top == 0xE:                                     # mov #imm,Rn
            r[n] = signed(low8, 8) & MASK
        else:
            raise Sh4Fault(f"an instruction this reader does not know, {word:#06x}, at {pc:#010x}")
        if branch is None:
            return pc + 2
        if in_delay_slot:
            raise Sh4Fault(f"a branch in a delay slot at {pc:#010x}")
        target, _ = branch
        if target == pc and self.fetch(pc + 2) == 0x0009:
            self.outcome.end_loop = pc
            return None
        # The delay slot runs before the branch takes effect.
        slot = pc + 2
        self.outcome.steps += 1
        self.step(self.fetch(slot), slot, in_delay_slot=True)
        return target


def run(program, step_limit=20_000_000):
    machine = Machine(program)
    pc = machine.pc
    while pc is not None:
        machine.outcome.steps += 1
        if machine.outcome.steps > step_limit:
            raise Sh4Fault(f"still running after {step_limit} instructions, at {pc:#010x}")
        pc = machine.step(machine.fetch(pc), pc)
    return machine.outcome
