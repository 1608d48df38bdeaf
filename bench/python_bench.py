#!/usr/bin/env python3
"""vorn for Python against the C library and Capstone's Python package, side by side in one run.

    python_bench.py LIBRARY_SPEED INPUT [ROUNDS]

Run by bench/python.sh with the interpreter of a virtual environment that has vorn installed
(and sees Debian's python3-capstone). On the same bytes in memory, medians of ROUNDS after a
warm-up:

- the C library: vorn_list_bytes to a callback that drops the blocks (bench/library_speed.c),
  and to one that keeps them in a buffer grown by realloc;
- vorn.listing(data): the whole listing as one bytes object;
- vorn.rows(data): every row made, every row made with its text and target read, and every
  row with its mnemonic and its operands' kind, text, register and value read;
- Capstone's Cs(CS_ARCH_X86, CS_MODE_16).disasm_lite(data, 0) with skipdata on (otherwise it
  stops at the first byte it cannot decode), every (address, size, mnemonic, operands) tuple
  made; and Cs.disasm with details on the first MiB, each instruction's operands read (type,
  and the register's name or the immediate);
- vorn.listing on four inputs, one after another and in four threads at once: the speed-up.
"""

import subprocess
import sys
import threading

import vorn
from timing import median_time


def main():
    library_speed, path = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    data = open(path, "rb").read()
    size_mib = len(data) / (1 << 20)
    row_count = sum(1 for _ in vorn.rows(data))
    print(f"vorn {vorn.__version__} for Python {sys.version.split()[0]}, input {path} "
          f"({size_mib:.1f} MiB, {row_count / 1e6:.2f} M rows), {rounds} rounds, medians")

    def library(mode):
        args = [library_speed, path, str(rounds * 2 + 1)] + ([mode] if mode else [])
        return float(subprocess.run(args, stdout=subprocess.PIPE, check=True).stdout)

    lib_drop = library(None)
    lib_keep = library("collect")
    py_listing = median_time(lambda: vorn.listing(data), rounds)

    def all_rows():
        for _ in vorn.rows(data):
            pass

    def rows_read():
        for row in vorn.rows(data):
            row.text
            row.target

    def operands_read():
        # What a program that looks at the instructions reads: each operand's kind and text,
        # and by kind its register or value.
        for row in vorn.rows(data):
            row.mnemonic
            for op in row.operands:
                op.kind
                op.text
                op.register
                op.value

    py_rows = median_time(all_rows, rounds)
    py_rows_read = median_time(rows_read, rounds)
    py_operands = median_time(operands_read, rounds)

    capstone = None
    try:
        import capstone as cs
    except ImportError:
        print("capstone: not installed (Debian: python3-capstone)")
    else:
        md = cs.Cs(cs.CS_ARCH_X86, cs.CS_MODE_16)
        md.skipdata = True
        counted = [0]

        def capstone_rows():
            n = 0
            for _ in md.disasm_lite(data, 0):
                n += 1
            counted[0] = n

        capstone = (median_time(capstone_rows, max(1, rounds // 2)), counted[0],
                    cs.__version__)

        # With details, on the first MiB alone: it is about a hundred times slower.
        detailed = cs.Cs(cs.CS_ARCH_X86, cs.CS_MODE_16)
        detailed.skipdata = True
        detailed.detail = True
        part = data[:1 << 20]
        detail_count = [0]

        def capstone_operands():
            n = 0
            for insn in detailed.disasm(part, 0):
                n += 1
                if insn.id == 0:  # a byte skipped as data: no details
                    continue
                insn.mnemonic
                for op in insn.operands:
                    op.type
                    if op.type == cs.x86.X86_OP_REG:
                        insn.reg_name(op.reg)
                    elif op.type == cs.x86.X86_OP_IMM:
                        op.imm
            detail_count[0] = n

        capstone_detail = (median_time(capstone_operands, 1), detail_count[0])

    # Four inputs, each its own copy, in one thread and then in four.
    inputs = [bytes(bytearray(data)) for _ in range(4)]

    def one_after_another():
        for d in inputs:
            vorn.listing(d)

    def side_by_side():
        threads = [threading.Thread(target=vorn.listing, args=(d,)) for d in inputs]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    sequential = median_time(one_after_another, rounds)
    parallel = median_time(side_by_side, rounds)

    print()
    print("| what | seconds | M rows/s | MB/s in | against |")
    print("| --- | --- | --- | --- | --- |")

    def line(what, seconds, rows, against=""):
        print(f"| {what} | {seconds:.4f} | {rows / seconds / 1e6:.2f} | "
              f"{len(data) / seconds / 1e6:.1f} | {against} |")

    line("C library, blocks dropped", lib_drop, row_count)
    line("C library, blocks kept (realloc)", lib_keep, row_count,
         f"{lib_drop / lib_keep:.2f} of dropped")
    line("vorn.listing", py_listing, row_count,
         f"{lib_drop / py_listing:.2f} of dropped, {lib_keep / py_listing:.2f} of kept")
    line("vorn.rows, rows made", py_rows, row_count)
    line("vorn.rows, text and target read", py_rows_read, row_count)
    line("vorn.rows, mnemonic and operands read", py_operands, row_count)
    if capstone:
        seconds, count, version = capstone
        line(f"capstone {version} disasm_lite, 16-bit ({count / 1e6:.2f} M rows)", seconds, count,
             f"vorn.rows {count / seconds and (row_count / py_rows) / (count / seconds):.1f}x "
             f"its rows/s")
        seconds, count = capstone_detail
        print(f"| capstone {version} disasm with details, operands read, first MiB "
              f"({count / 1e6:.2f} M rows) | {seconds:.4f} | {count / seconds / 1e6:.2f} | "
              f"{(1 << 20) / seconds / 1e6:.1f} | vorn.rows with operands "
              f"{(row_count / py_operands) / (count / seconds):.1f}x its rows/s |")
    print()
    print(f"vorn.listing of four inputs: {sequential:.3f} s one after another, {parallel:.3f} s "
          f"in four threads: speed-up {sequential / parallel:.2f}x")


if __name__ == "__main__":
    main()
