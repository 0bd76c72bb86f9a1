"""Writes a difftest corpus of hand-assembled compute shaders that take the
float minimum and maximum (FMNMX) and the double ones (DMNMX) of pairs with
NaNs on either side, both NaN, infinities and +0 against a NaN, into the
directory given as
the only argument: once of operands read from IN at run time, where the
translator can fold nothing, and once of the same operands as immediates.

The machine's rule: when one operand is a NaN the result is the other
operand, word for word; when both are, it is a NaN. Which NaN is not part
of the rule, so every result goes through a NaN test (FSETP.NAN or
DSETP.NAN and SEL): a NaN result is stored as the word 1 (each word of a
double), any other result as its own bits. Pairs of -0 and +0 are left
out: which of the two a minimum or maximum returns is the host's. Nor is
-0 an operand: lavapipe folds the absolute value of a constant -0 that
feeds a SPIR-V minimum or maximum to -0."""
import math, os, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from maxwell_words import EXIT, RZ, word
from table_shaders import (f32, f64, from_f32, from_f64, s2r_tid_x, shl, iadd_cc_cbuf, iadd_x_rz_cbuf, ldg, stg,
                           mov32i, sel_p0, write_corpus)

# ---- Instruction words ----
# P0 = A NAN B (either is a NaN).
def fsetp_nan(ra, rb): return 0x5BB0038000070007 | 8 << 48 | rb << 20 | ra << 8
def dsetp_nan(ra, rb): return 0x5B80038000070007 | 8 << 48 | rb << 20 | ra << 8
# FMNMX / DMNMX Rd = min(A, B) with PT, max(A, B) with !PT; A's modifiers
# abs 46, negate 48, B's abs 49, negate 45.
def mnmx(prefix, rd, ra, rb, is_max, abs_a, neg_a, abs_b, neg_b):
    return word(prefix, [(0, 8, rd), (8, 8, ra), (20, 8, rb), (39, 3, 7), (42, 1, int(is_max)),
                         (46, 1, int(abs_a)), (48, 1, int(neg_a)), (49, 1, int(abs_b)), (45, 1, int(neg_b))])
FMNMX, DMNMX = "0101110001100x", "0101110001010x"

# ---- The machine's rule ----
def min_max(a, b, is_max):
    if math.isnan(a): return b
    if math.isnan(b): return a
    return max(a, b) if is_max else min(a, b)

# The operations of every pair (maximum?, |A|, -A, |B|, -B): min(A, B),
# max(A, B), max(|A|, B), max(A, |B|), min(-A, -B). A host may fold a
# constant NaN under abs against a zero to the NaN.
OPS = [(False, False, False, False, False), (True, False, False, False, False), (True, True, False, False, False),
       (True, False, False, True, False), (False, False, True, False, True)]

def result(a, b, op):
    is_max, abs_a, neg_a, abs_b, neg_b = op
    if abs_a: a = abs(a)
    if neg_a: a = -a
    if abs_b: b = abs(b)
    if neg_b: b = -b
    return min_max(a, b, is_max)

def float_words(x): return [1] if math.isnan(x) else [f32(x)]
def double_words(x): return [1, 1] if math.isnan(x) else [f64(x) & 0xFFFFFFFF, f64(x) >> 32]

# Operands by their bits, so that the NaNs keep their payloads and signs.
NAN, NEG_NAN, OTHER_NAN = 0x7FC00000, 0xFFC00001, 0x7FFFFFFF
INF, NEG_INF = 0x7F800000, 0xFF800000
ONE, NEG_TWO, TWO, NEG_HALF = 0x3F800000, 0xC0000000, 0x40000000, 0xBF000000
PAIRS = [(NAN, 0), (0, NAN), (NAN, ONE), (ONE, NEG_NAN), (OTHER_NAN, NEG_TWO), (NEG_TWO, NAN), (NAN, NEG_NAN),
         (INF, NAN), (NAN, NEG_INF), (NEG_INF, INF), (NEG_INF, ONE), (ONE, INF), (ONE, TWO), (NEG_TWO, NEG_HALF)]
# The same pairs as doubles: a float NaN becomes the double NaN with the
# same sign and top payload bits.
def widen(bits):
    if math.isnan(from_f32(bits)):
        return (bits & 0x80000000) << 32 | 0x7FF0000000000000 | (bits & 0x007FFFFF) << 29
    return f64(from_f32(bits))
DPAIRS = [(widen(a), widen(b)) for a, b in PAIRS]

IN = []
for a, b in PAIRS: IN += [a, b]
DPAIRS_AT = len(IN)
for a, b in DPAIRS: IN += [a & 0xFFFFFFFF, a >> 32, b & 0xFFFFFFFF, b >> 32]

STRIDE = 16  # OUT words per invocation
shaders = {}

# Results in R20 (R20:R21 for doubles), NaN-tested into R22 (R22:R23) and
# stored at the operation's slot; R8 = 1.
def float_ops(ra, rb, base):
    words = []
    for i, op in enumerate(OPS):
        words += [mnmx(FMNMX, 20, ra, rb, *op), fsetp_nan(20, 20), sel_p0(22, 8, 20),
                  stg(6, 4 * (base + i), 22)]
    return words

def double_ops(ra, rb, base):
    words = []
    for i, op in enumerate(OPS):
        words += [mnmx(DMNMX, 20, ra, rb, *op), dsetp_nan(20, 20), sel_p0(22, 8, 20),
                  sel_p0(23, 8, 21), stg(6, 4 * (base + 2 * i), 22), stg(6, 4 * (base + 2 * i) + 4, 23)]
    return words

float_expected = [sum((float_words(result(from_f32(a), from_f32(b), op)) for op in OPS), []) for a, b in PAIRS]
double_expected = [sum((double_words(result(from_f64(a), from_f64(b), op)) for op in OPS), []) for a, b in DPAIRS]

# R2 = tid; R0 = tid << in_shift; IN address R4:R5, OUT address R6:R7.
def prologue(in_shift):
    return [s2r_tid_x(2), shl(0, 2, in_shift), shl(1, 2, 6), iadd_cc_cbuf(4, 0, 0x140), iadd_x_rz_cbuf(5, 0x144),
            iadd_cc_cbuf(6, 1, 0x150), iadd_x_rz_cbuf(7, 0x154), mov32i(8, 1)]

shaders["fmnmx_operands"] = (
    prologue(3) + [ldg(2, 4, 0, wide=True)] + float_ops(2, 3, 0) + [EXIT], len(PAIRS), float_expected,
    "FMNMX of the floats IN[2t], IN[2t + 1]: min(A, B), max(A, B), max(|A|, B), max(A, |B|), min(-A, -B)")
shaders["dmnmx_operands"] = (
    prologue(4) + [ldg(10, 4, 4 * DPAIRS_AT, wide=True), ldg(12, 4, 4 * DPAIRS_AT + 8, wide=True)] +
    double_ops(10, 12, 0) + [EXIT], len(DPAIRS), double_expected,
    f"DMNMX of the doubles at IN[4t + {DPAIRS_AT}]: the same operations")

# The same pairs as immediates, one invocation writing every pair's record.
def padded(records): return sum((r + [0] * (STRIDE - len(r)) for r in records), [])
words = [s2r_tid_x(2), iadd_cc_cbuf(6, RZ, 0x150), iadd_x_rz_cbuf(7, 0x154), mov32i(8, 1)]
for i, (a, b) in enumerate(PAIRS):
    words += [mov32i(2, a), mov32i(3, b)] + float_ops(2, 3, STRIDE * i)
shaders["fmnmx_folded"] = (words + [EXIT], 1, [padded(float_expected)],
                           "the same as fmnmx_operands from immediates, all in one invocation")
words = [s2r_tid_x(2), iadd_cc_cbuf(6, RZ, 0x150), iadd_x_rz_cbuf(7, 0x154), mov32i(8, 1)]
for i, (a, b) in enumerate(DPAIRS):
    words += [mov32i(10, a & 0xFFFFFFFF), mov32i(11, a >> 32), mov32i(12, b & 0xFFFFFFFF), mov32i(13, b >> 32)]
    words += double_ops(10, 12, STRIDE * i)
shaders["dmnmx_folded"] = (words + [EXIT], 1, [padded(double_expected)],
                           "the same as dmnmx_operands from immediates, all in one invocation")

# ---- Files ----
write_corpus(out, shaders, STRIDE, IN, "float-min-max", "IN = binding 0: the pairs of every shader",
             "the machine's rule (a NaN result stored as 1)")
