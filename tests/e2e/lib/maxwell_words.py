"""Instruction words for the hand-assembled test shaders, built from the
instruction table's prefixes and field positions."""

RZ = 255
EXIT = 0xE30000000007000F

# An instruction word: the 14-character prefix (bit 63 first, x read as 0),
# the guard PT, then (low bit, width, value) fields.
def word(prefix, fields):
    w = 0
    for i, c in enumerate(prefix):
        if c == '1': w |= 1 << (63 - i)
    w |= 7 << 16
    for lo, count, value in fields:
        mask = ((1 << count) - 1) << lo
        w = (w & ~mask) | ((value << lo) & mask)
    return w

# The words as laid out in a code file: a scheduling word (0) before every
# three instructions.
def with_scheduling_words(words):
    seq = []
    for w in words:
        if len(seq) % 4 == 0: seq.append(0)
        seq.append(w)
    return seq

# The prologue of the generated compute shaders: R2 = the workgroup number,
# then R0:R1 = the output address c0[0x150] (plus R0's offset).
S2R_CTAID_X_R2 = 0xF0C8000002570002
IADD_CC_R0_C0_150 = 0x4C10800005470000  # R0 = R0 + c0[0x150], carry out
IADD_X_R1_C0_154 = 0x4C1008000557FF01   # R1 = RZ + c0[0x154] + carry
def shl_imm(rd, ra, count):
    return word("0011100x01001x", [(0, 8, rd), (8, 8, ra), (20, 19, count)])
def xor32i(rd, ra, imm):
    return word("000001xxxxxxxx", [(0, 8, rd), (8, 8, ra), (20, 32, imm), (53, 2, 2)])
def stg(offset, rs):  # STG.E [R0 + offset] = Rs, 32 bits
    return word("1110111011011x", [(0, 8, rs), (8, 8, 0), (20, 24, offset), (45, 1, 1), (48, 3, 4)])
