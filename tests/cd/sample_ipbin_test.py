#!/usr/bin/python3
"""scripts/make-sample-ipbin: the header fields, the device-info CRC (checked with the
standard library's CRC-CCITT), the area texts, and the bootstrap decoded back from its SH-4 words."""
import binascii
import os
import re
import struct
import subprocess
import sys
import tempfile

from checks import check, exit_code

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(REPO, "scripts", "make-sample-ipbin")
LOAD_ADDRESS = 0x8C008000
AREA_TEXTS = 0x3700
REGION_TEXTS = ["For JAPAN,TAIWAN,PHILIPINES.", "For USA and CANADA.", "For EUROPE."]


def field(data, offset, length):
    return data[offset:offset + length]


def decode_bootstrap(data):
    """Follows the code at 0x300 like the CPU: returns the jump target, or raises."""
    pc = LOAD_ADDRESS + 0x300
    registers = {}
    for _ in range(4):
        word = struct.unpack_from("<H", data, pc - LOAD_ADDRESS)[0]
        if word & 0xF000 == 0xD000:  # mov.l @(disp,PC),Rn
            n, disp = (word >> 8) & 0xF, word & 0xFF
            address = (pc & ~3) + 4 + disp * 4
            registers[n] = struct.unpack_from("<I", data, address - LOAD_ADDRESS)[0]
            pc += 2
        elif word & 0xF0FF == 0x402B:  # jmp @Rm, with its delay slot
            m = (word >> 8) & 0xF
            slot = struct.unpack_from("<H", data, pc + 2 - LOAD_ADDRESS)[0]
            if slot != 0x0009:
                raise ValueError(f"delay slot holds {slot:#06x}, not nop")
            return registers[m], pc + 4 - (LOAD_ADDRESS + 0x300)
        else:
            raise ValueError(f"unexpected instruction {word:#06x} at {pc:#x}")
    raise ValueError("no jump")


def main():
    with tempfile.TemporaryDirectory(prefix="tarnwick-ipbin-") as work:
        out = os.path.join(work, "IP.BIN")
        env = dict(os.environ, SOURCE_DATE_EPOCH="1798761600")  # 2027-01-01 UTC
        result = subprocess.run([sys.executable, SCRIPT, out], capture_output=True, env=env)
        check(result.returncode == 0, f"exit {result.returncode}: {result.stderr!r}")
        with open(out, "rb") as f:
            data = f.read()
        bad = subprocess.run([sys.executable, SCRIPT, out + "2", "--date", "2027-1-1"], capture_output=True)
        check(bad.returncode != 0 and b"YYYYMMDD" in bad.stderr and not os.path.exists(out + "2"), "bad date accepted")
        dated = subprocess.run([sys.executable, SCRIPT, out + "3", "--date", "19990909"], capture_output=True)
        with open(out + "3", "rb") as f:
            check(dated.returncode == 0 and field(f.read(), 0x50, 16) == b"19990909" + b" " * 8, "--date ignored")
        # A boot file name the disc's root can hold, exactly as IP.BIN spells it.
        for name, reason in (("game.bin", b"lower-case letters.*write --boot-file GAME\.BIN"),
                             ("Game.BIN", b"lower-case letters"), ("", b"empty"),
                             ("MY GAME.BIN", b"only A-Z, 0-9 and _"), ("A.B.C", b"one dot"),
                             ("GAME-1.BIN", b"only A-Z")):
            refused = subprocess.run([sys.executable, SCRIPT, out + "4", "--boot-file", name], capture_output=True)
            check(refused.returncode == 1 and re.search(reason, refused.stderr) is not None
                  and not os.path.exists(out + "4"), f"--boot-file {name!r}: {refused.returncode} {refused.stderr!r}")
        named = subprocess.run([sys.executable, SCRIPT, out + "5", "--boot-file", "GAME_1.BIN"], capture_output=True)
        with open(out + "5", "rb") as f:
            check(named.returncode == 0 and field(f.read(), 0x60, 16) == b"GAME_1.BIN".ljust(16), "--boot-file ignored")

    check(len(data) == 32768, f"size {len(data)}")
    expected = [
        (0x000, 16, b"SEGA SEGAKATANA "),
        (0x010, 16, b"SEGA ENTERPRISES"),
        (0x030, 8, b"JUE     "),
        (0x050, 16, b"20270101        "),
        (0x060, 16, b"1ST_READ.BIN    "),
        (0x070, 16, b"TARNWICK        "),
        (0x080, 128, b"TARNWICK SAMPLE".ljust(128)),
    ]
    for offset, length, value in expected:
        check(field(data, offset, length) == value, f"field at {offset:#x}: {field(data, offset, length)!r}")
    peripherals = field(data, 0x038, 8)
    check(all(c in b"0123456789ABCDEF" for c in peripherals[:7]) and peripherals[7:] == b" ",
          f"peripherals {peripherals!r}")
    check(field(data, 0x04A, 6)[:1] == b"V", "product version")
    device = field(data, 0x020, 16)
    crc = binascii.crc_hqx(field(data, 0x040, 16), 0xFFFF)
    check(device == f"{crc:04X} CD-ROM1/1".encode().ljust(16), f"device info {device!r}, CRC {crc:04X}")

    # The area texts agree with the areas "JUE": each slot a branch to the next slot (bra, to PC + 4 +
    # disp * 2) and a no-op, then the area's text, space-padded to 28 characters.
    for slot in range(8):
        code, text = data[AREA_TEXTS + 32 * slot:AREA_TEXTS + 32 * slot + 4], data[AREA_TEXTS + 32 * slot + 4:][:28]
        bra, nop = struct.unpack("<HH", code)
        check(bra & 0xF000 == 0xA000 and 4 + (bra & 0xFFF) * 2 == 32 and nop == 0x0009, f"area slot {slot}: {code!r}")
        wanted = REGION_TEXTS[slot] if slot < 3 else ""
        check(text == wanted.encode().ljust(28), f"area slot {slot}: {text!r}, expected {wanted!r}")

    try:
        target, code_length = decode_bootstrap(data)
        check(target == 0x8C010000, f"jumps to {target:#x}")
        check(code_length == 6, f"code is {code_length} bytes")
        used = 0x300 + 12  # three instructions, padding, the literal
        check(data[0x100:0x300] == bytes(0x200) and data[used:AREA_TEXTS] == bytes(AREA_TEXTS - used)
              and data[AREA_TEXTS + 8 * 32:] == bytes(len(data) - AREA_TEXTS - 8 * 32), "filler is not zero")
    except (ValueError, KeyError, struct.error) as error:
        check(False, f"bootstrap: {error}")

    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
