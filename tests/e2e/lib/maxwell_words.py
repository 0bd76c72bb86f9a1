"""Instruction words for the hand-assembled test shaders, built from the
instruction table's prefixes and field positions."""

import os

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

# Writes <name>.comp, the reference of a generated compute shader that stores
# a fixed table of words per workgroup: workgroup g writes words
# [g * per_group, (g + 1) * per_group) of binding 1. groups: one list of
# words per workgroup, each at most per_group long (the rest is 0). how: the
# comment line that says where the words come from.
def write_expected_per_group(out, name, per_group, groups, how):
    table = []
    for group in groups:
        assert len(group) <= per_group, "a workgroup's words do not fit its share"
        table += list(group) + [0] * (per_group - len(group))
    values = ", ".join("0x%xu" % w for w in table)
    with open(os.path.join(out, name + ".comp"), "w") as f:
        f.write("""#version 450
// Reference for %s.bin: %d words per workgroup, %s.
layout(local_size_x = 1) in;
layout(std430, binding = 1) writeonly buffer OutputData { uint words[]; } dst;
const uint expected[%d] = uint[](%s);
void main()
{
    for (uint i = 0u; i < %du; i++)
        dst.words[gl_WorkGroupID.x * %du + i] = expected[gl_WorkGroupID.x * %du + i];
}
""" % (name, per_group, how, len(table), values, per_group, per_group, per_group))
