"""Writes a difftest corpus of hand-assembled compute code whose SHL, SHR and
SHF take their counts from registers, at and past the width, into the
directory given as the only argument: code file, GLSL reference with the
results worked out below, jobs.json and the harness's runs file.

Four workgroups of one invocation each; c is the workgroup number, so the
translator never sees the counts as constants. The counts are
  s = K ^ c for K in 0, 1, 31, 32, 33, 64, 255, 0xFFFFFFFF
(for c = 0 exactly those; the other groups move each count by up to 3), the
shifted words A = 0x89ABCDEF (low) and C = 0xF1234567 (high). For each
count, eight words at c0[0x150] + 256 c + 32 k (k the count's place):
  SHL A, s               A << s; 0 for s >= 32
  SHR.U32 A, s           A >> s; 0 for s >= 32
  SHR.S32 A, s           A >> s arithmetic; the sign fill for s >= 32
  SHF.L (C:A), s         high word of (C:A) << s; 0 for s >= 32
  SHF.L.W (C:A), s       high word of (C:A) << s; 0 for s >= 64
  SHF.R.S64 (C:A), s     low word of (C:A) >> s arithmetic; 0 for s >= 64
  SHF.R.S64.HI (C:A), s  high word of the same; the sign fill for s >= 32
  SHF.R.U64.M (C:A), s   low word of (C:A) >> (s & 63)
The expected words come from the functions below, which compute each
instruction from its definition on 64-bit Python integers (no host shift
by 32 or more is involved)."""
import json, os, struct, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from maxwell_words import (EXIT, IADD_CC_R0_C0_150, IADD_X_R1_C0_154, RZ, S2R_CTAID_X_R2, shl_imm, stg, word,
                           with_scheduling_words, write_expected_per_group, xor32i)

M32 = 0xFFFFFFFF
A, C = 0x89ABCDEF, 0xF1234567
KS = [0, 1, 31, 32, 33, 64, 255, 0xFFFFFFFF]

def shl(rd, ra, rb):
    return word("0101110001001x", [(0, 8, rd), (8, 8, ra), (20, 8, rb)])
def shr(rd, ra, rb, signed):
    return word("0101110000101x", [(0, 8, rd), (8, 8, ra), (20, 8, rb), (48, 1, 1 if signed else 0)])
def shf(rd, low, rb, high, left, max_shift, hi=False, mask=False):
    prefix = "0101101111111x" if left else "0101110011111x"
    return word(prefix, [(0, 8, rd), (8, 8, low), (20, 8, rb), (39, 8, high), (37, 2, max_shift),
                         (48, 1, 1 if hi else 0), (50, 1, 1 if mask else 0)])

def signed32(v):
    return v - (1 << 32) if v & 0x80000000 else v
def signed64(v):
    return v - (1 << 64) if v >> 63 else v

def ref_shl(s):
    return 0 if s >= 32 else (A << s) & M32
def ref_shr(s, signed):
    if signed:
        return (signed32(A) >> min(s, 31)) & M32
    return 0 if s >= 32 else A >> s
def ref_shf_left(s, wide):
    return 0 if s >= (64 if wide else 32) else (((C << 32 | A) << s) >> 32) & M32
def ref_shf_right_s64(s, high):
    if s >= 64:
        return (signed32(C) >> 31) & M32 if high else 0
    value = signed64(C << 32 | A) >> s
    return (value >> 32) & M32 if high else value & M32
def ref_shf_right_u64_masked(s):
    return ((C << 32 | A) >> (s & 63)) & M32

# R3 = A, R4 = C, R5-R12 the counts, results in R13-R20, stored after each count.
words = [S2R_CTAID_X_R2, shl_imm(0, 2, 8), IADD_CC_R0_C0_150, IADD_X_R1_C0_154,
         xor32i(3, RZ, A), xor32i(4, RZ, C)]
for k, K in enumerate(KS):
    words.append(xor32i(5 + k, 2, K))
for k in range(len(KS)):
    s = 5 + k
    words += [shl(13, 3, s), shr(14, 3, s, False), shr(15, 3, s, True), shf(16, 3, s, 4, True, 0),
              shf(17, 3, s, 4, True, 2), shf(18, 3, s, 4, False, 3), shf(19, 3, s, 4, False, 3, hi=True),
              shf(20, 3, s, 4, False, 2, mask=True)]
    words += [stg(32 * k + 4 * i, 13 + i) for i in range(8)]
words.append(EXIT)

name = "shift_register_counts"
seq = with_scheduling_words(words)
open(os.path.join(out, name + ".bin"), "wb").write(struct.pack('<%dQ' % len(seq), *seq))

WORDS_PER_GROUP = 8 * len(KS)  # 256 bytes
expected = []
for c in range(4):
    group = []
    for K in KS:
        s = K ^ c
        group += [ref_shl(s), ref_shr(s, False), ref_shr(s, True), ref_shf_left(s, False), ref_shf_left(s, True),
                  ref_shf_right_s64(s, False), ref_shf_right_s64(s, True), ref_shf_right_u64_masked(s)]
    expected.append(group)
write_expected_per_group(out, name, WORDS_PER_GROUP, expected,
                         "worked out by tests/e2e/shift_registers.py (see there for the code and the working)")

jobs = [{"key": name, "code": name + ".bin", "stage": "cs", "local": [1, 1, 1], "shared": 0}]
runs = {"format": "difftest-runs/1", "corpus": "shift-registers", "shaders": {
    name: {"stage": "compute", "local": [1, 1, 1], "groups": [4, 1, 1], "in": False,
           "out_bytes": 4 * 4 * WORDS_PER_GROUP, "extra": [], "tolerance": None}}}
json.dump(jobs, open(os.path.join(out, "jobs.json"), "w"), indent=1)
json.dump(runs, open(os.path.join(out, "runs.json"), "w"), indent=1)
