#!/usr/bin/env python3
"""Compute shaders whose modules reach SPIR-V's universal limits, or whose
GLSL runs long, as code files for the tools.

limit_shapes.py KIND N OUT.bin [COUNT]
  f2i64:   N times R2:R3 = F2I.S64.F64.TRUNC R2:R3 (the saturating
           conversion of a double to a 64-bit integer, about 50 ids), then
           R2 stored to shared memory; each instruction gives a fixed number
           of ids and few locals, so the count of ids grows with N alone.
  calls:   COUNT (default 1) calls of a function that adds 1 to each of
           R0..R(N-1), which then passes N registers in and N out: 2N
           parameters, and per call as many arguments to hold; R0 is stored
           to shared memory after the last, so every call counts.
  guarded: P0..P6 set once from the thread id, then N adds each guarded by
           one of them (P(i % 7), negated on every other run of seven), then
           the sum stored to shared memory: N `if` constructs one after
           another.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from maxwell_words import EXIT, RZ, word, with_scheduling_words  # noqa: E402

RET = 0xE32000000007000F


def setf(w, fields):
    for lo, count, value in fields:
        mask = ((1 << count) - 1) << lo
        w = (w & ~mask) | ((value << lo) & mask)
    return w


def sts(r):  # st b32 s[0x0], r
    return word("1110111101011x", [(0, 8, r), (8, 8, RZ), (48, 3, 4)])


def iadd_i(d, a, imm):
    return word("0011100x00010x", [(0, 8, d), (8, 8, a), (20, 19, imm & 0x7FFFF)])


def address(index):  # a scheduling word before every three instructions
    return 8 * (index + index // 3 + 1)


def f2i64(n):
    f2i = 0x5CB0018000271F02  # f2i.trunc.s64.f64 r2, r2 (signed, 64-bit from a double)
    return [f2i] * n + [sts(2), EXIT]


def calls(registers, count):
    function = count + 2
    # The guard bits at 0, as compilers write a CAL.
    cals = [0xE260000000000000 | (((address(function) - address(i) - 8) & 0xFFFFFF) << 20) for i in range(count)]
    return cals + [sts(0), EXIT] + [iadd_i(r, r, 1) for r in range(registers)] + [RET]


def guarded(n):
    tid = 0xF0C8000002170000  # mov r0, tid.x
    add = word("0101110000010x", [(0, 8, 4), (8, 8, 0), (20, 8, RZ)])  # r4 = r0
    isetp_ne = [setf(0x366A038000070007, [(3, 3, p), (8, 8, 4), (20, 19, p)]) for p in range(7)]  # p = r4 != p
    adds = [setf(iadd_i(4, 4, 1 + i % 5), [(16, 3, i % 7), (19, 1, (i // 7) % 2)]) for i in range(n)]
    return [tid, add] + isetp_ne + adds + [sts(4), EXIT]


def main():
    kind, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    words = {"f2i64": lambda: f2i64(n), "calls": lambda: calls(n, count), "guarded": lambda: guarded(n)}[kind]()
    seq = with_scheduling_words(words)
    with open(out, "wb") as f:
        f.write(struct.pack("<%dQ" % len(seq), *seq))


if __name__ == "__main__":
    main()
