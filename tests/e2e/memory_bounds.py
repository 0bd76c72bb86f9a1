"""Writes a difftest corpus of hand-assembled compute code into the directory
given as the only argument (code file, GLSL reference with the worked-out
words, jobs.json and the harness's runs file): 8- and 16-bit stores, word
stores and loads and shared-memory atomics at constant addresses inside, at
the end of and beyond shared memory (1,024 bytes, 256 words) and local
memory (4,096 bytes, 1,024 words).

A word beyond a memory does not exist: a store or atomic on it changes
nothing, an atomic or load of it reads 0. Small shared stores and, through
the GLSL back end, signed shared atomics run through generated helper
functions; plain stores, loads and the other atomics do not.

Two workgroups of one invocation each, c = the workgroup number, so the
translator never sees the values as constants:
  A = 0x11223344 ^ c, V = 0xA5B6C7D8 ^ c, B = 5 ^ c, M = -3, T = 10,
  X = 0x7FFFFFFF, N = ~c, R10 = 12 + c (a byte address known at run time).
Shared memory, in order:
  words 0, 1, 2, 3, 255 = A, B, B, A, A (STS.B32)
  U8 V at 1, S16 V at 2, U8 V at R10 (byte c of word 3)    inside
  U16 V at 0x3FC, S8 V at 0x3FE, U8 A at 0x3FF              the last word
  U8 at 0x400, S8 at -0x10, U16 at 0x400, S16 at 0x7FFFF0,
  B32 at 0x400                                              beyond: nothing
  out 0  ATOMS.MAX.S32 word 1, M     old B (B stays: B > -3)
  out 1  ATOMS.MIN.S32 word 1, M     old B (word 1 = -3)
  out 2  ATOMS.ADD word 1, T         old -3 (word 1 = 7)
  out 3  ATOMS.MAX.S32 word 255, X   old word 255 (word 255 = X)
  out 4  ATOMS.MIN.S32 word 255, N   old X (word 255 = N)
  out 5  ATOMS.CAS word 2, B -> M    old B (word 2 = -3)
  out 6-10  ATOMS.MAX.S32 word 256, MIN.S32 word -1, ADD word 0x1FFFFF,
         EXCH word 256, CAS word 256: beyond, 0
  out 11-15  LDS words 0, 1, 2, 3, 255
  out 16  LDS.S8 0x3FE, out 17 LDS.U16 0x3FC, out 18 LDS 0x400 (beyond, 0)
Local memory, in order:
  words 0 and 1023 = A (STL.B32); U8 V at 1, S16 V at 2, U16 V at 0xFFC,
  S8 V at 0xFFE, U8 B at 0xFFF; beyond: U8 at 0x1000, S16 at -0x10, B32 at
  0x1000
  out 19, 20  LDL words 0, 1023; out 21 LDL.S16 0xFFE; out 22 LDL.U8
  0x1000 and out 23 LDL -0x10 (beyond, 0)"""
import json, os, struct, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from maxwell_words import (EXIT, IADD_CC_R0_C0_150, IADD_X_R1_C0_154, RZ, S2R_CTAID_X_R2, shl_imm, stg, word,
                           with_scheduling_words, write_expected_per_group, xor32i)

U8, S8, U16, S16, B32 = 0, 1, 2, 3, 4
ADD, MIN, MAX, EXCH = 0, 1, 2, 8
ATOMS_U32, ATOMS_S32 = 0, 1
SHARED_BYTES, LOCAL_BYTES = 1024, 4096

def mem(prefix, rd, ra, offset, size):
    return word(prefix, [(0, 8, rd), (8, 8, ra), (20, 24, offset & 0xFFFFFF), (48, 3, size)])
def sts(offset, rs, size=B32, ra=RZ): return mem("1110111101011x", rs, ra, offset, size)
def lds(rd, offset, size=B32): return mem("1110111101001x", rd, RZ, offset, size)
def stl(offset, rs, size=B32): return mem("1110111101010x", rs, RZ, offset, size)
def ldl(rd, offset, size=B32): return mem("1110111101000x", rd, RZ, offset, size)
def atoms(rd, word_offset, rb, op, size):
    return word("11101100xxxxxx", [(0, 8, rd), (8, 8, RZ), (20, 8, rb), (28, 2, size),
                                   (30, 22, word_offset & 0x3FFFFF), (52, 4, op)])
def atoms_cas(rd, word_offset, rb):  # compares with Rb, stores Rb + 1
    return word("111011100xxxxx", [(0, 8, rd), (8, 8, RZ), (20, 8, rb), (30, 22, word_offset & 0x3FFFFF),
                                   (53, 2, 2)])
def iadd32i(rd, ra, imm):
    return word("0001110xxxxxxx", [(0, 8, rd), (8, 8, ra), (20, 32, imm)])

# What the code computes, word by word: a memory of n words in which a word
# beyond does not exist.
class Memory:
    def __init__(self, size):
        self.words = {}
        self.count = size // 4
    def exists(self, index):
        return 0 <= index < self.count
    def store(self, address, value, size=B32):
        address &= 0xFFFFFFFF
        index, shift = address >> 2, (address & 3) * 8
        if not self.exists(index): return
        if size == B32:
            self.words[index] = value & 0xFFFFFFFF
            return
        mask = (0xFF if size in (U8, S8) else 0xFFFF) << shift
        self.words[index] = (self.words[index] & ~mask | (value << shift) & mask) & 0xFFFFFFFF
    def load(self, address, size=B32):
        address &= 0xFFFFFFFF
        index = address >> 2
        if not self.exists(index): return 0
        v = self.words[index] >> (address & 3) * 8
        if size == U8: return v & 0xFF
        if size == U16: return v & 0xFFFF
        if size == S8: return (v & 0xFF) - (0x100 if v & 0x80 else 0) & 0xFFFFFFFF
        if size == S16: return (v & 0xFFFF) - (0x10000 if v & 0x8000 else 0) & 0xFFFFFFFF
        return v
    def atomic(self, index, fn):
        if not self.exists(index): return 0
        old = self.words[index]
        self.words[index] = fn(old) & 0xFFFFFFFF
        return old

def signed(v): return v - (1 << 32) if v & 0x80000000 else v

def expected_words(c):
    A, V, B, M, T, X, N = 0x11223344 ^ c, 0xA5B6C7D8 ^ c, 5 ^ c, 0xFFFFFFFD, 10, 0x7FFFFFFF, ~c & 0xFFFFFFFF
    s = Memory(SHARED_BYTES)
    for address, value in ((0, A), (4, B), (8, B), (12, A), (0x3FC, A)): s.store(address, value)
    for address, value, size in ((1, V, U8), (2, V, S16), (12 + c, V, U8), (0x3FC, V, U16), (0x3FE, V, S8),
                                 (0x3FF, A, U8), (0x400, V, U8), (-0x10, V, S8), (0x400, V, U16),
                                 (0x7FFFF0, V, S16), (0x400, V, B32)):
        s.store(address, value, size)
    smax = lambda v: lambda old: old if signed(old) >= signed(v) else v
    smin = lambda v: lambda old: old if signed(old) <= signed(v) else v
    cas = lambda compare, new: lambda old: new if old == compare else old
    r = [s.atomic(1, smax(M)), s.atomic(1, smin(M)), s.atomic(1, lambda old: old + T),
         s.atomic(255, smax(X)), s.atomic(255, smin(N)), s.atomic(2, cas(B, M)),
         s.atomic(256, smax(X)), s.atomic(-1, smin(M)), s.atomic(0x1FFFFF, lambda old: old + T),
         s.atomic(256, lambda old: T), s.atomic(256, cas(B, M))]
    r += [s.load(a) for a in (0, 4, 8, 12, 0x3FC)] + [s.load(0x3FE, S8), s.load(0x3FC, U16), s.load(0x400)]
    l = Memory(LOCAL_BYTES)
    for address, value, size in ((0, A, B32), (0xFFC, A, B32), (1, V, U8), (2, V, S16), (0xFFC, V, U16),
                                 (0xFFE, V, S8), (0xFFF, B, U8), (0x1000, V, U8), (-0x10, V, S16),
                                 (0x1000, V, B32)):
        l.store(address, value, size)
    r += [l.load(0), l.load(0xFFC), l.load(0xFFE, S16), l.load(0x1000, U8), l.load(-0x10)]
    return r

name = "small_stores_and_atomics_at_the_bounds"
words = [
    S2R_CTAID_X_R2, shl_imm(0, 2, 8), IADD_CC_R0_C0_150, IADD_X_R1_C0_154,
    xor32i(3, 2, 0x11223344), xor32i(4, 2, 0xA5B6C7D8), xor32i(5, 2, 5), xor32i(6, RZ, 0xFFFFFFFD),
    xor32i(7, RZ, 10), xor32i(8, RZ, 0x7FFFFFFF), xor32i(9, 2, 0xFFFFFFFF), iadd32i(10, 2, 12),
    # Shared memory.
    sts(0, 3), sts(4, 5), sts(8, 5), sts(12, 3), sts(0x3FC, 3),
    sts(1, 4, U8), sts(2, 4, S16), sts(0, 4, U8, ra=10),
    sts(0x3FC, 4, U16), sts(0x3FE, 4, S8), sts(0x3FF, 3, U8),
    sts(0x400, 4, U8), sts(-0x10, 4, S8), sts(0x400, 4, U16), sts(0x7FFFF0, 4, S16), sts(0x400, 4),
    atoms(11, 1, 6, MAX, ATOMS_S32), atoms(12, 1, 6, MIN, ATOMS_S32), atoms(13, 1, 7, ADD, ATOMS_U32),
    atoms(14, 255, 8, MAX, ATOMS_S32), atoms(15, 255, 9, MIN, ATOMS_S32), atoms_cas(16, 2, 5),
    atoms(17, 256, 8, MAX, ATOMS_S32), atoms(18, -1, 6, MIN, ATOMS_S32), atoms(19, 0x1FFFFF, 7, ADD, ATOMS_U32),
    atoms(20, 256, 7, EXCH, ATOMS_U32), atoms_cas(21, 256, 5),
    lds(22, 0), lds(23, 4), lds(24, 8), lds(25, 12), lds(26, 0x3FC), lds(27, 0x3FE, S8), lds(28, 0x3FC, U16),
    lds(29, 0x400),
    # Local memory.
    stl(0, 3), stl(0xFFC, 3), stl(1, 4, U8), stl(2, 4, S16), stl(0xFFC, 4, U16), stl(0xFFE, 4, S8),
    stl(0xFFF, 5, U8), stl(0x1000, 4, U8), stl(-0x10, 4, S16), stl(0x1000, 4),
    ldl(30, 0), ldl(31, 0xFFC), ldl(32, 0xFFE, S16), ldl(33, 0x1000, U8), ldl(34, -0x10),
] + [stg(4 * i, 11 + i) for i in range(24)] + [EXIT]
seq = with_scheduling_words(words)
open(os.path.join(out, name + ".bin"), "wb").write(struct.pack('<%dQ' % len(seq), *seq))

PER_GROUP, GROUPS = 64, 2
write_expected_per_group(out, name, PER_GROUP, [expected_words(c) for c in range(GROUPS)],
                         "worked out by tests/e2e/memory_bounds.py (see there for the code and the working)")

jobs = [{"key": name, "code": name + ".bin", "stage": "cs", "local": [1, 1, 1], "shared": SHARED_BYTES}]
runs = {"format": "difftest-runs/1", "corpus": "memory-bounds", "shaders": {
    name: {"stage": "compute", "local": [1, 1, 1], "groups": [GROUPS, 1, 1], "in": False, "out_bytes": 4 * PER_GROUP * GROUPS,
           "extra": [], "tolerance": None}}}
json.dump(jobs, open(os.path.join(out, "jobs.json"), "w"), indent=1)
json.dump(runs, open(os.path.join(out, "runs.json"), "w"), indent=1)
