#!/usr/bin/env python3
"""Writes dense 386-style code for the benchmark: every byte belongs to a valid instruction.

The stream is 16-bit code, so 32-bit operands and addressing come through the 66 and 67
prefixes. The mix leans on what costs a disassembler most per instruction: ModRM operands with
SIB bytes and 8- or 32-bit displacements, absolute addresses followed by immediates, 0F
opcodes, segment overrides and full-width immediates and branch displacements.

    gen_code.py OUTPUT [SIZE_BYTES] [SEED]

The output is exactly SIZE_BYTES long (default 16 MiB) and the same for the same seed.
"""

import random
import sys


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)

    def byte(self):
        return self.rng.getrandbits(8)

    def imm(self, width):
        return self.rng.getrandbits(8 * width).to_bytes(width, "little")

    def modrm_operand(self, reg, addr32, memory_only=False):
        """A ModRM byte with reg in bits 3-5 and whatever SIB and displacement its mode needs."""
        r = self.rng.random()
        if r < 0.2 and not memory_only:
            return bytes([0xC0 | reg << 3 | self.rng.getrandbits(3)])
        if addr32:
            if r < 0.35:  # absolute 32-bit address
                return bytes([reg << 3 | 5]) + self.imm(4)
            mod = self.rng.choice((0, 1, 1, 2))
            rm = self.rng.choice((0, 1, 2, 3, 4, 4, 4, 5, 6, 7))
            if mod == 0 and rm == 5:
                rm = 4
            out = bytes([mod << 6 | reg << 3 | rm])
            if rm == 4:
                sib = self.byte()
                out += bytes([sib])
                if mod == 0 and sib & 7 == 5:
                    out += self.imm(4)
            if mod == 1:
                out += self.imm(1)
            elif mod == 2:
                out += self.imm(4)
            return out
        if r < 0.35:  # absolute 16-bit address
            return bytes([reg << 3 | 6]) + self.imm(2)
        mod = self.rng.choice((0, 1, 1, 2))
        rm = self.rng.getrandbits(3)
        if mod == 0 and rm == 6:
            rm = 7
        out = bytes([mod << 6 | reg << 3 | rm])
        if mod == 1:
            out += self.imm(1)
        elif mod == 2:
            out += self.imm(2)
        return out

    def instruction(self):
        rng = self.rng
        prefix = b""
        if rng.random() < 0.15:
            prefix += bytes([rng.choice((0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65))])
        op32 = rng.random() < 0.7
        addr32 = rng.random() < 0.7
        if op32:
            prefix += b"\x66"
        if addr32:
            prefix += b"\x67"
        full = 4 if op32 else 2
        reg = rng.getrandbits(3)
        kind = rng.random()

        if kind < 0.22:  # arithmetic and logic, register and r/m in either order
            op = rng.getrandbits(3) << 3 | rng.getrandbits(2)
            body = bytes([op]) + self.modrm_operand(reg, addr32)
        elif kind < 0.34:  # immediate group: an address or displacement, then the immediate
            op = rng.choice((0x80, 0x81, 0x83))
            width = 1 if op != 0x81 else full
            body = bytes([op]) + self.modrm_operand(reg, addr32) + self.imm(width)
        elif kind < 0.44:  # moves and lea
            op = rng.choice((0x88, 0x89, 0x8A, 0x8B, 0x8B, 0x8D))
            body = bytes([op]) + self.modrm_operand(reg, addr32, memory_only=op == 0x8D)
        elif kind < 0.50:  # move immediate to r/m
            op = rng.choice((0xC6, 0xC7))
            width = 1 if op == 0xC6 else full
            body = bytes([op]) + self.modrm_operand(0, addr32) + self.imm(width)
        elif kind < 0.56:  # move immediate to register
            if rng.random() < 0.3:
                body = bytes([0xB0 | reg]) + self.imm(1)
            else:
                body = bytes([0xB8 | reg]) + self.imm(full)
        elif kind < 0.72:  # two-byte opcodes
            sub = rng.random()
            if sub < 0.25:
                second = rng.choice((0xB6, 0xB7, 0xBE, 0xBF, 0xAF, 0xA3, 0xAB, 0xB3, 0xBB,
                                     0xA5, 0xAD, 0xBC, 0xBD, 0xC1))
                body = bytes([0x0F, second]) + self.modrm_operand(reg, addr32)
            elif sub < 0.4:
                second = rng.choice((0xA4, 0xAC))
                body = bytes([0x0F, second]) + self.modrm_operand(reg, addr32) + self.imm(1)
            elif sub < 0.55:
                body = bytes([0x0F, 0xBA]) + self.modrm_operand(rng.randrange(4, 8), addr32) \
                    + self.imm(1)
            elif sub < 0.7:
                body = bytes([0x0F, 0x90 | rng.getrandbits(4)]) + self.modrm_operand(0, addr32)
            elif sub < 0.9:
                body = bytes([0x0F, 0x80 | rng.getrandbits(4)]) + self.imm(full)
            else:
                body = bytes([0x0F, 0xC8 | reg])
        elif kind < 0.78:  # signed multiply with an immediate
            if rng.random() < 0.5:
                body = b"\x69" + self.modrm_operand(reg, addr32) + self.imm(full)
            else:
                body = b"\x6B" + self.modrm_operand(reg, addr32) + self.imm(1)
        elif kind < 0.83:  # shifts
            op = rng.choice((0xC1, 0xD1, 0xD3))
            body = bytes([op]) + self.modrm_operand(rng.choice((0, 1, 2, 3, 4, 5, 7)), addr32)
            if op == 0xC1:
                body += self.imm(1)
        elif kind < 0.87:  # test, not, neg, mul, div
            sub = rng.choice((0, 2, 3, 4, 5, 6, 7))
            body = b"\xF7" + self.modrm_operand(sub, addr32)
            if sub == 0:
                body += self.imm(full)
        elif kind < 0.90:  # inc, dec, indirect calls and jumps, push through FF
            body = b"\xFF" + self.modrm_operand(rng.choice((0, 1, 2, 4, 6)), addr32)
        elif kind < 0.93:  # accumulator and absolute address
            body = bytes([rng.choice((0xA0, 0xA1, 0xA2, 0xA3))]) + self.imm(4 if addr32 else 2)
        elif kind < 0.96:  # push immediate, register rows
            sub = rng.random()
            if sub < 0.4:
                body = b"\x68" + self.imm(full)
            elif sub < 0.6:
                body = b"\x6A" + self.imm(1)
            else:
                body = bytes([0x40 + rng.getrandbits(5)])
        else:  # branches
            sub = rng.random()
            if sub < 0.5:
                body = bytes([0x70 | rng.getrandbits(4)]) + self.imm(1)
            else:
                body = bytes([rng.choice((0xE8, 0xE9))]) + self.imm(full)
        return prefix + body


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 16 << 20
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 386
    gen = Generator(seed)
    chunks = []
    total = 0
    while total < size:
        ins = gen.instruction()
        chunks.append(ins)
        total += len(ins)
    data = b"".join(chunks)
    # The last instruction may be cut; pad with one-byte instructions instead (90: nop).
    if total > size:
        data = data[: total - len(chunks[-1])]
    data += b"\x90" * (size - len(data))
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
