"""Writes a difftest corpus of hand-assembled compute shaders that convert
and compare values read from IN at run time, where the translator can fold
nothing (plus some that compare or convert the same values as immediates,
which it folds), into the directory given as the only argument.

Each invocation t converts or compares one entry of a table in IN and
writes its results to OUT[t * stride ...]. The GLSL references only write
the expected words, which the machine's rules below give: float-to-integer
conversions round by their mode and saturate (NaN gives 0), integer-to-float
conversions (from 64-bit integers too) round once by their mode, and of the float comparisons the ordered
ones are false with a NaN operand while the unordered ones (and NAN) are
true."""
import bisect, math, os, struct, sys
from fractions import Fraction
out = sys.argv[1]
os.makedirs(out, exist_ok=True)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from maxwell_words import EXIT, RZ, word
from table_shaders import (f32, f64, from_f32, from_f64, s2r_tid_x, shl, iadd_cc_cbuf, iadd_x_rz_cbuf, ldg, stg,
                           mov32i, sel_p0, write_corpus)

# ---- Instruction words ----
# F2I: IDstFmt 0 U8, 1 U16, 2 U32, 3 U64, 4 S8, 5 S16, 6 S32, 7 S64; SrcFmt 2 F32, 3 F64;
# rounding 0 nearest even, 1 floor, 2 ceiling, 3 truncate.
def f2i(rd, rb, dst, src, mode):
    return word("0101110010110x", [(0, 8, rd), (8, 2, dst & 3), (12, 1, dst >> 2), (10, 2, src), (20, 8, rb),
                                   (39, 2, mode)])
# I2F: ISrcFmt as IDstFmt (3 U64 and 7 S64 read the pair Rb, Rb + 1); DstFmt 1 F16, 2 F32, 3 F64 (to the
# pair Rd, Rd + 1); rounding 0 nearest even, 1 down, 2 up, 3 toward zero.
def i2f(rd, rb, dst, src, mode):
    return word("0101110010111x", [(0, 8, rd), (8, 2, dst), (10, 2, src & 3), (13, 1, src >> 2), (20, 8, rb),
                                   (39, 2, mode)])
# P0 = A <test> B (AND PT); the second destination is PT.
def fsetp(test, ra, rb): return 0x5BB0038000070007 | test << 48 | rb << 20 | ra << 8
def dsetp(test, ra, rb): return 0x5B80038000070007 | test << 48 | rb << 20 | ra << 8

# ---- The machine's rules ----
def round_mode(x, mode):
    return {0: round, 1: math.floor, 2: math.ceil, 3: math.trunc}[mode](x)

# (bits, signed) of each F2I destination format.
F2I_FORMATS = {0: (8, False), 1: (16, False), 2: (32, False), 3: (64, False),
               4: (8, True), 5: (16, True), 6: (32, True), 7: (64, True)}

def f2i_words(x, dst, mode):
    bits, signed = F2I_FORMATS[dst]
    lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
    if math.isnan(x):
        v = 0
    elif math.isinf(x):
        v = hi if x > 0 else lo
    else:
        v = min(max(round_mode(x, mode), lo), hi)
    v &= (1 << 64) - 1
    return [v & 0xFFFFFFFF, v >> 32] if bits == 64 else [v & 0xFFFFFFFF]

# Integer-to-float rounding, from the definitions of IEEE 754 (section 4.3
# for the directions, 7.4 for overflow) rather than from how the translator
# computes it. Modes: 0 to nearest even, 1 toward -inf, 2 toward +inf, 3
# toward zero.

# Every non-negative binary16 value with an unbounded exponent up to 2^33,
# ascending, as (exact value, significand): biased exponent 0 holds the
# subnormals f * 2^-24, exponent E > 0 the values (1024 + f) * 2^(E - 25).
# Up to E = 30 these are the finite halves, as Python's own decoding agrees.
HALF_GRID = [(Fraction(f if E == 0 else 1024 + f) * Fraction(2) ** ((E if E else 1) - 25), f if E == 0 else 1024 + f)
             for E in range(49) for f in range(1024)]
assert all(float(v) == struct.unpack('<e', struct.pack('<H', E << 10 | f))[0]
           for E in (0, 1, 15, 30) for f in (0, 1, 1023) for v, _ in [HALF_GRID[E * 1024 + f]])
HALF_VALUES = [v for v, _ in HALF_GRID]
HALF_MAX = 65504

def nearest_even(x, lo, hi, lo_even):
    if x - lo != hi - x:
        return lo if x - lo < hi - x else hi
    return lo if lo_even else hi

def round_to_half(x, mode):
    """The binary16 bits of the integer x rounded by mode."""
    m, negative = abs(x), x < 0
    i = bisect.bisect_left(HALF_VALUES, m)
    (hi, hi_sig), (lo, lo_sig) = HALF_GRID[i], HALF_GRID[i if HALF_GRID[i][0] == m else i - 1]
    # The rounded magnitude: toward +inf is up for a positive value and down
    # for a negative one, toward -inf the reverse.
    up = {0: None, 1: negative, 2: not negative, 3: False}[mode]
    r = nearest_even(m, lo, hi, lo_sig % 2 == 0) if up is None else (hi if up else lo)
    if r > HALF_MAX:
        # Overflow, judged by the rounded value: to nearest and the direction
        # of the value's sign give infinity; the others the largest half.
        r = math.inf if mode == 0 or (mode == 2 and not negative) or (mode == 1 and negative) else HALF_MAX
    return struct.unpack('<H', struct.pack('<e', -float(r) if negative else float(r)))[0]

def round_to_single(x, mode):
    """The binary32 bits of the integer x rounded by mode."""
    m, negative = abs(x), x < 0
    # Packing the exact double rounds to the nearest single, ties to even;
    # when that is not m, the single next to it on m's other side is the
    # other neighbour.
    near_bits = f32(float(m))
    near = from_f32(near_bits)
    if near == m:
        lo = hi = near
    else:
        other = from_f32(near_bits + 1 if near < m else near_bits - 1)
        lo, hi = min(near, other), max(near, other)
    up = {0: None, 1: negative, 2: not negative, 3: False}[mode]
    r = near if up is None else (hi if up else lo)
    return f32(-r if negative else r)

def round_integer(x, mode, p, largest):
    """The integer x rounded to p significant bits by mode, as a float (or an
    infinity past the format's largest finite value)."""
    m, negative = abs(x), x < 0
    e = m.bit_length() - p  # the exponent of the unit in the last place kept
    r = m
    if e > 0 and m % (1 << e) != 0:
        lo = m >> e << e
        hi = lo + (1 << e)
        up = {0: None, 1: negative, 2: not negative, 3: False}[mode]
        if up is None:
            r = nearest_even(m, lo, hi, (lo >> e) % 2 == 0)
        else:
            r = hi if up else lo
    if r > largest:
        r = math.inf if mode == 0 or (mode == 2 and not negative) or (mode == 1 and negative) else largest
    return -float(r) if negative else float(r)

# The bits of the 64-bit integer value (signed or not) rounded once by mode
# to a half, a single or a double (a double's two words).
def i2f64_words(value, signed, dst, mode):
    x = value - (1 << 64) if signed and value >= 1 << 63 else value
    if dst == 1:
        return [struct.unpack('<H', struct.pack('<e', round_integer(x, mode, 11, HALF_MAX)))[0]]
    if dst == 2:
        return [f32(round_integer(x, mode, 24, (2 ** 24 - 1) << 104))]
    bits = f64(round_integer(x, mode, 53, (2 ** 53 - 1) << 971))
    return [bits & 0xFFFFFFFF, bits >> 32]

def i2f_word(value, signed, dst, mode):
    x = value - (1 << 32) if signed and value >= 1 << 31 else value
    return round_to_half(x, mode) if dst == 1 else round_to_single(x, mode)

def fsetp_result(test, a, b):
    nan = math.isnan(a) or math.isnan(b)
    ordered = {1: a < b, 2: a == b, 3: a <= b, 4: a > b, 5: a < b or a > b, 6: a >= b}
    if test == 0: return False
    if test == 15: return True
    if test == 7: return not nan
    if test == 8: return nan
    return ordered[test & 7] or (test >= 9 and nan)

# ---- IN: one table for every shader ----
NAN32 = 0x7FC00000
F2I_VALUES = [NAN32, 0xFFC00001, 0x7F800000, 0xFF800000, f32(3e9), f32(-3e9), f32(2.0**31), f32(-2.0**31),
              0x4EFFFFFF, 0xCF000001, f32(2.0**32), 0x4F7FFFFF, 0x80000000, f32(-2.5), f32(2.5), f32(2.0**63)]
F2I_DOUBLES = [0x7FF8000000000000, 0x7FF0000000000000, f64(2147483647.5), f64(-2147483648.5),
               f64(2.0**63 - 1024), f64(-2.0**63 - 2048), f64(2.0**64), f64(-float(0x00123456789ABCDE))]
I2F_VALUES = [0xFFFFFFFF, 0x7FFFFFFF, 0x80000001, 0x01000003, 0xFEFFFFFF, 70000, (-70000) & 0xFFFFFFFF, 0,
              65504, 65505, 65520, 65536, 131072, (-65504) & 0xFFFFFFFF, (-65505) & 0xFFFFFFFF,
              (-65520) & 0xFFFFFFFF, (-65536) & 0xFFFFFFFF]
# 64-bit integers, each read as U64 and as S64: the powers of two at the
# words' edges, ties of each format and values that round differently
# through a double (or through the low word alone) than once.
I2F64_VALUES = [0, 1, 2 ** 64 - 1, 2 ** 31, 2 ** 64 - 2 ** 31, 2 ** 32, 2 ** 64 - 2 ** 32, 2 ** 32 + 1,
                2 ** 32 + 2 ** 8, 2 ** 32 + 2 ** 8 + 1, 2 ** 53 + 1, 2 ** 64 - 2 ** 53 - 1, 2 ** 53 + 3,
                2 ** 60 + 2 ** 36 + 1, 2 ** 64 - 2 ** 60 - 2 ** 36 - 1, 2 ** 63 - 1, 2 ** 63, 2 ** 63 + 2 ** 39 + 1,
                2 ** 63 + 2 ** 10 + 1, 65519, 2 ** 32 - 1]
PAIRS = [(math.nan, 1.0), (1.0, math.nan), (math.nan, math.nan), (-0.0, 0.0), (1.0, 2.0), (2.0, 1.0),
         (1.0, 1.0), (math.inf, math.inf), (-math.inf, math.inf)]

IN = list(F2I_VALUES)                                     # words 0-15
F2I_DOUBLES_AT = len(IN)
for d in F2I_DOUBLES: IN += [d & 0xFFFFFFFF, d >> 32]     # words 16-31
I2F_AT = len(IN)
IN += I2F_VALUES                                          # words 32-48
PAIRS_AT = len(IN)
for a, b in PAIRS: IN += [f32(a), f32(b)]                 # words 49-66
DPAIRS_AT = len(IN)
for a, b in PAIRS:                                        # words 67-102
    IN += [f64(a) & 0xFFFFFFFF, f64(a) >> 32, f64(b) & 0xFFFFFFFF, f64(b) >> 32]
I2F64_AT = len(IN)
for v in I2F64_VALUES: IN += [v & 0xFFFFFFFF, v >> 32]   # words 103-144

# ---- Shaders ----
STRIDE = 16  # OUT words per invocation

# R2 = tid; R0 = tid << in_shift; IN address R4:R5, OUT address R6:R7.
def prologue(in_shift):
    return [s2r_tid_x(2), shl(0, 2, in_shift), shl(1, 2, 6),
            iadd_cc_cbuf(4, 0, 0x140), iadd_x_rz_cbuf(5, 0x144),
            iadd_cc_cbuf(6, 1, 0x150), iadd_x_rz_cbuf(7, 0x154)]

shaders = {}
def add(name, words, invocations, expected, why):
    shaders[name] = (words, invocations, expected, why)

# F2I of a float (source format 2, in R3) or a double (3, in R2:R3): each
# operation writes R20 (R20:R21 for 64 bits), stored at its slots.
def f2i_shader(name, ops, src, load, values, value_of, why):
    words, slot = prologue(3 if src == 3 else 2) + [load], 0
    for dst, mode in ops:
        words += [f2i(20, 2 if src == 3 else 3, dst, src, mode), stg(6, 4 * slot, 20)]
        if dst in (3, 7): words.append(stg(6, 4 * slot + 4, 21))
        slot += 2 if dst in (3, 7) else 1
    expected = [sum((f2i_words(value_of(v), dst, mode) for dst, mode in ops), []) for v in values]
    add(name, words + [EXIT], len(values), expected, why)

f2i_shader("f2i_operands", [(6, 3), (6, 0), (2, 1), (2, 2), (5, 3), (0, 0), (7, 3), (3, 3)], 2, ldg(3, 4, 0),
           F2I_VALUES, from_f32,
           "F2I of IN[t] (a float): S32 truncated and to nearest, U32 floored and raised, S16 truncated, "
           "U8 to nearest, S64 and U64 truncated (two words each)")
f2i_shader("f2i_double_operands", [(6, 3), (2, 0), (7, 3), (3, 2)], 3, ldg(2, 4, 4 * F2I_DOUBLES_AT, wide=True),
           F2I_DOUBLES, from_f64,
           "F2I of the double IN[2t + 16]: S32 truncated, U32 to nearest, S64 truncated, U64 raised")

I2F_OPS = [(dst, src, m) for dst in (2, 1) for src in (2, 6) for m in range(4)]
words, expected = prologue(2) + [ldg(3, 4, 4 * I2F_AT)], []
for slot, (dst, src, mode) in enumerate(I2F_OPS):
    words += [i2f(20, 3, dst, src, mode), stg(6, 4 * slot, 20)]
for v in I2F_VALUES:
    expected.append([i2f_word(v, src == 6, dst, mode) for dst, src, mode in I2F_OPS])
add("i2f_operands", words + [EXIT], len(I2F_VALUES), expected,
    f"I2F of IN[t + {I2F_AT}]: F32, then F16, from U32 and from S32 in each rounding mode (nearest, down, up, "
    "toward zero)")

# I2F from 64-bit integers (U64 and S64, in R2:R3) in each rounding mode:
# halves and singles in one shader, doubles (two words each) in another;
# each once read at run time and once from immediates the optimiser folds
# as far as it can, one invocation writing every value's record.
I2F64_NARROW_OPS = [(dst, src, m) for dst in (2, 1) for src in (3, 7) for m in range(4)]
I2F64_DOUBLE_OPS = [(3, src, m) for src in (3, 7) for m in range(4)]

def i2f64_words_of(ops, base):
    words, slot = [], 0
    for dst, src, mode in ops:
        words += [i2f(20, 2, dst, src, mode), stg(6, 4 * (base + slot), 20)]
        if dst == 3: words.append(stg(6, 4 * (base + slot) + 4, 21))
        slot += 2 if dst == 3 else 1
    return words

def i2f64_record(v, ops):
    return sum((i2f64_words(v, src == 7, dst, mode) for dst, src, mode in ops), [])

for name, ops, what in [("i2f64", I2F64_NARROW_OPS, "F32, then F16"), ("i2f64_double", I2F64_DOUBLE_OPS, "F64")]:
    add(name + "_operands", prologue(3) + [ldg(2, 4, 4 * I2F64_AT, wide=True)] + i2f64_words_of(ops, 0) + [EXIT],
        len(I2F64_VALUES), [i2f64_record(v, ops) for v in I2F64_VALUES],
        f"I2F of the 64-bit integer IN[2t + {I2F64_AT}], IN[2t + {I2F64_AT + 1}]: {what}, from U64 and from S64 "
        "in each rounding mode (nearest, down, up, toward zero)")
    words = [s2r_tid_x(2), iadd_cc_cbuf(6, RZ, 0x150), iadd_x_rz_cbuf(7, 0x154)]
    for i, v in enumerate(I2F64_VALUES):
        words += [mov32i(2, v & 0xFFFFFFFF), mov32i(3, v >> 32)] + i2f64_words_of(ops, STRIDE * i)
    records = [i2f64_record(v, ops) for v in I2F64_VALUES]
    add(name + "_folded", words + [EXIT], 1, [sum((r + [0] * (STRIDE - len(r)) for r in records), [])],
        f"the same as {name}_operands from immediates (folded), all in one invocation")

# Comparisons: every test, SEL R20 = P0 ? 1 : 0 stored at the test's slot.
def compare_words(setp, ra, rb):
    result = []
    for test in range(16):
        result += [setp(test, ra, rb), sel_p0(20, 8, RZ), stg(6, 4 * test, 20)]
    return result
compare_expected = [[int(fsetp_result(t, a, b)) for t in range(16)] for a, b in PAIRS]
add("fsetp_operands", prologue(3) + [ldg(2, 4, 4 * PAIRS_AT, wide=True), mov32i(8, 1)] +
    compare_words(fsetp, 2, 3) + [EXIT], len(PAIRS), compare_expected,
    f"FSETP of the floats IN[2t + {PAIRS_AT}], IN[2t + {PAIRS_AT + 1}] with every test (F, LT, EQ, LE, GT, NE, "
    "GE, NUM, NAN, LTU, EQU, LEU, GTU, NEU, GEU, T)")
add("dsetp_operands", prologue(4) + [ldg(10, 4, 4 * DPAIRS_AT, wide=True), ldg(12, 4, 4 * DPAIRS_AT + 8, wide=True),
    mov32i(8, 1)] + compare_words(dsetp, 10, 12) + [EXIT], len(PAIRS), compare_expected,
    f"DSETP of the doubles at IN[4t + {DPAIRS_AT}] with every test")

# The same float comparisons of immediates, which the translator folds; one
# invocation writes every pair's record.
words = [s2r_tid_x(2), iadd_cc_cbuf(6, RZ, 0x150), iadd_x_rz_cbuf(7, 0x154), mov32i(8, 1)]
for i, (a, b) in enumerate(PAIRS):
    words += [mov32i(2, f32(a)), mov32i(3, f32(b))]
    for test in range(16):
        words += [fsetp(test, 2, 3), sel_p0(20, 8, RZ), stg(6, 4 * (STRIDE * i + test), 20)]
add("fsetp_folded", words + [EXIT], 1, [sum(compare_expected, [])],
    "FSETP of the same pairs as fsetp_operands given as immediates (folded), all in one invocation")

# ---- Files ----
write_corpus(out, shaders, STRIDE, IN, "conversion-operands", "IN = binding 0: the operand tables of every shader",
             "the machine's rules")
