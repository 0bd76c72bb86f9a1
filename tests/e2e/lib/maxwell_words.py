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
