"""Writes a difftest corpus of hand-assembled compute code whose BFE and BFI
take their position and width from registers, at and past bit 31, into the
directory given as the only argument: code file, GLSL reference with the
hand-worked results, jobs.json and the harness's runs file.

Four workgroups of one invocation each store 8 words at c0[0x150] + 32 x the
workgroup number c; c changes the controls (and the value's top bits), so
the translator never sees them as constants:
  v = 0x8238473B ^ (c << 30)    0x8238473B, 0xC238473B, 0x0238473B, 0x4238473B
  a = 0x12345678 ^ c
  A = 0x0820 ^ c  position 32-35, width 8: starts past bit 31
  B = 0x181C ^ c  position 28-31, width 24: passes bit 31
  C = 0x0008 ^ c  position 8-11, width 0
  D = 0xFFFC ^ c  position 252-255, width 255
  E = 0x2003 ^ c  position 3, 2, 1, 0, width 32
word 0  BFE.U32 v, A   0 (the field starts past bit 31)
word 1  BFE.S32 v, A   the sign fill of v: -1, -1, 0, 0
word 2  BFE.U32 v, B   v >> position: 0x8, 0x6 (110), 0, 0
word 3  BFE.S32 v, B   v >> position, arithmetic: 0xFFFFFFF8, 0xFFFFFFFE, 0, 0
word 4  BFE.U32 v, C   0 (an empty field)
word 5  BFE.S32 v, D   the sign fill of v: -1, -1, 0, 0
word 6  BFI a, E, v    (v & ((1 << position) - 1)) | a << position:
                       3 | 0x91A2B3C0, 3 | 0x48D159E4, 1 | 0x2468ACF4, 0x1234567B
word 7  BFI a, A, v    v (nothing is inserted past bit 31)"""
import json, os, struct, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from maxwell_words import (EXIT, IADD_CC_R0_C0_150, IADD_X_R1_C0_154, RZ, S2R_CTAID_X_R2, shl_imm, stg, word,
                           with_scheduling_words, write_expected_per_group, xor32i)

def bfe(rd, ra, rb, signed):
    return word("0101110000000x", [(0, 8, rd), (8, 8, ra), (20, 8, rb), (48, 1, 1 if signed else 0)])
def bfi(rd, ra, rb, rc):
    return word("0101101111110x", [(0, 8, rd), (8, 8, ra), (20, 8, rb), (39, 8, rc)])

name = "bfe_bfi_register_controls"
words = [
    S2R_CTAID_X_R2, shl_imm(0, 2, 5), IADD_CC_R0_C0_150, IADD_X_R1_C0_154,
    shl_imm(4, 2, 30), xor32i(3, 4, 0x8238473B), xor32i(17, 2, 0x12345678),
    xor32i(5, 2, 0x0820), xor32i(6, 2, 0x181C), xor32i(7, 2, 0x0008), xor32i(8, 2, 0xFFFC), xor32i(9, 2, 0x2003),
    bfe(10, 3, 5, False), bfe(11, 3, 5, True), bfe(12, 3, 6, False), bfe(13, 3, 6, True),
    bfe(14, 3, 7, False), bfe(15, 3, 8, True), bfi(16, 17, 9, 3), bfi(18, 17, 5, 3),
] + [stg(4 * i, r) for i, r in enumerate([10, 11, 12, 13, 14, 15, 16, 18])] + [EXIT]
seq = with_scheduling_words(words)
open(os.path.join(out, name + ".bin"), "wb").write(struct.pack('<%dQ' % len(seq), *seq))

expected = [
    [0x0, 0xFFFFFFFF, 0x8, 0xFFFFFFF8, 0x0, 0xFFFFFFFF, 0x91A2B3C3, 0x8238473B],
    [0x0, 0xFFFFFFFF, 0x6, 0xFFFFFFFE, 0x0, 0xFFFFFFFF, 0x48D159E7, 0xC238473B],
    [0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x2468ACF5, 0x0238473B],
    [0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x1234567B, 0x4238473B],
]
write_expected_per_group(out, name, 8, expected,
                         "worked out by hand (see tests/e2e/bitfield_registers.py for the code and the working)")

jobs = [{"key": name, "code": name + ".bin", "stage": "cs", "local": [1, 1, 1], "shared": 0}]
runs = {"format": "difftest-runs/1", "corpus": "bitfield-registers", "shaders": {
    name: {"stage": "compute", "local": [1, 1, 1], "groups": [4, 1, 1], "in": False, "out_bytes": 128,
           "extra": [], "tolerance": None}}}
json.dump(jobs, open(os.path.join(out, "jobs.json"), "w"), indent=1)
json.dump(runs, open(os.path.join(out, "runs.json"), "w"), indent=1)
