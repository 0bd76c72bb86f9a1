#!/usr/bin/env python3
"""Writes a generated compute shader code file for the size benchmarks.

gen_shader.py KIND N OUT.bin [MAX_DEPTH]
  straight:    N dependent integer adds in one block.
  nested:      N/4 if-levels, each closing after all inner ones.
  diamonds:    N/5 if/else diamonds one after another.
  loops:       N/3 loops one after another (add, compare, branch back).
  nestedloops: N/3 loop levels, each inner loop inside the one before; the
               back branches close from the innermost out.
  breaks:      N/5 loops one after another, each left early by a forward
               branch past its back branch (a break the structurer turns
               into a goto and eliminates).
  crossed:     N/3 loops that overlap: each back branch goes to the head of
               the loop before the one it closes, so no loop nests in
               another and the structurer needs gotos.
  calls:       a chain of N/3 functions, each adding, then calling the next
               and returning.
  orphans:     a never-taken branch (@!pt bra) to the last of N/2 blocks
               placed after the exit, each adding and branching back to the
               block before it (the first exits). The decoder walks the
               chain, but the translation has no edge into it, so the
               blocks are unreachable, each orphaned only once the block
               after it is gone.
  tablechain:  an SSY (to the exit) at the start, then N/4 blocks
               "IMNMX.U32 R5 = min(R4, 0); SHL R6 = R5 << 2; LDC R7 =
               c1[R6 + 4t]; BRX R7" whose one-entry jump table leads to the
               next block, the last one to the epilogue. Each BRX is found
               only once the table before it is read. The tables (constant
               buffer 1) are written beside OUT as OUT.c1 (OUT with .bin
               replaced by .c1), hexadecimal text as a job's "c1" holds it.
               Past 16,383 blocks the tables repeat: a table's entry depends
               only on where its block falls between scheduling words, and
               constant buffer 1 holds 64 KiB.
  tablesearch: an SSY (to the exit) at the start, then N/7 links "@P1
               BRX R9; IMNMX.U32 R5 = min(R4, 0); SHL R6 = R5 << 2; LDC R7
               = c1[R6 + 4t]; SSY T; SYNC; T: BRX R7". The first BRX's
               table is never found (R9 is not loaded from constant buffer
               1), so it is dropped; the second's one-entry table leads to
               the next link, the last one's to the epilogue, and is found
               only once the SYNC's return gives T its way in: every table
               read gives a walked block a new way in. Tables as for
               tablechain.
  pushes:      P0 from the thread id, then N/3 times "@P0 BRA +2; SSY T;
               IADD", then SYNC; T: the epilogue. The SYNC goes to T on
               every stack, whether it finds an entry or runs on: plain code.
  conversions: N/3 times "I2F.F32.U32.RZ R5 = R4; F2I.S64.F32.TRUNC
               R6:R7 = R5; IADD R4 = R4 + R6": the directed rounding and the
               saturating 64-bit conversion, the largest expansions of the
               conversion emitters.
  functions:   main calls N/3 distinct functions one after another, each
               adding to R4 and returning: many small functions after a
               large one.
  nestregs:    one loop nest N/32 levels deep (at most MAX_DEPTH) whose
               innermost body adds R4 to R5..R36 in turn for the rest of
               the N instructions; all 32 registers are live after the nest
               (each changes at every level, through a phi per loop head).
  nestphis:    loop nests N/3 levels deep in all (each at most MAX_DEPTH,
               one after another) around one body that adds R4 to R5..R36
               once: each loop head carries the 32 registers through a phi
               each, so the structured program copies all of them at every
               level, and its GLSL text has a few lines per level at the
               level's depth. All 32 registers are live after the nests.
  liveregs:    R8..R247 set from R4, then N/3 loops one after another, loop
               t adding R4 to register 8 + t % 240 until it equals t; all
               240 registers are added into R4 after the last loop, so all
               are live across every loop.
  twoway:      N/8 segments "@P0 BRA B; SSY Xa; BRA C; B: SSY Xb; C: SYNC;
               Xa: IADD 1; BRA N; Xb: IADD 2; N:" with P0 from the thread
               id: a pop that goes to two places, so the function keeps its
               branch stack at run time, one push in flight at a time.
  textures:    N/2 bindless texture reads "MOV R2 = c[3 + t / 16384][4 *
               (t % 16384)]", then for even t "TEX.B R4 = tex1D(handle R2,
               R4).x", for odd t the texel fetch "TLD.B.LZ R4 = fetch2D(handle
               R2, R4, R5).x": each handle from a constant-buffer word of its
               own, so N/2 textures.
  images:      N/6 groups on bound 2D resources, handle t % 8192 (so
               up to 8,192 images and as many textures), each result added
               into R4: "SULD.D R8 = [R6, R7]; IADD; TLDS.LZ R8 = fetch(R6,
               R7); IADD; TXQ R8 = size; IADD": an image load, a texel fetch
               and a size query. (Their render-scale helper calls pass
               their arguments in variables: 100k instructions take about
               167,000 of the 524,287 a function may have.)
  sizequeries: N/4 groups on bound 2D handles t % 8192: "SULD.D R8 =
               [R6, R7]; IADD; TXQ R8 = size; IADD": each handle's size
               query is its only texture use while an image load uses the
               same handle, so the query moves to the image and the
               texture it registered is withdrawn, one withdrawal per
               handle.
  gaddrchain:  N/3 stores "IADD.CC R0 = R0 + R2; IADD.X R1 = R1 + RZ; STG.E
               [R0], R4": each store's address is the one before plus the
               thread's index, so the k-th is k adds away from the buffer
               address in constant buffer 0 (a sum as long as the code).
  gaddrspills: N/8 groups "STL.64 [s] = R0:R1; ISETP P0; @P0 BRA over
               IADD R4; LDL.64 R0:R1 = [s]; IADD.CC R0 = R0 + R2; IADD.X;
               STG.E [R0], R4" with s = 8 * (t % 512): the address spilled
               and reloaded across an if, each store through the reload.
  gaddrmerges: nests N/5 levels deep in all (each at most MAX_DEPTH)
               "ISETP P0; @P0 BRA to the level's end; IADD.CC R0 = R0 + R2;
               IADD.X", each level ending in "STG.E [R0], R4": every store
               goes through an address merged at the end of its if.
  gaddrloop:   N/6 pointers, each stored to local word pair 8 * (i % 512)
               (STL.64) before one loop whose body, for each pointer,
               reloads it (LDL.64), stores through it, adds R2 to it and
               stores it back: a loop carrying many pointers in memory.
  gaddrcalls:  a chain of N/7 functions, function t "IADD.CC R0 = R0 +
               c0[0x140]; IADD.X R1 = RZ + c0[0x144]; STL.64 [s] = R0:R1;
               CAL the next; LDL.64 R0:R1 = [s]; STG.E [R0], R4; RET" with
               s = 8 * (t % 512): an address spilled across a call whose
               callees, the rest of the chain, write spill slots of their
               own.
  gaddrwords:  N/11 words of local memory (word i % 1024, STL R0) each
               given the buffer address, then if/else diamonds for the rest
               as in diamonds, then each word reloaded (LDL R0) and stored
               through (STG.E [R0], R4): memory words across merge blocks.
               A fourth argument gives the number of words instead.
  gaddrshared: the same in shared memory (STS, LDS).
  gaddratoms:  gaddrshared with "ATOMS.ADD RZ = [word i % words] += R4" in
               diamond i's first arm: each atomic forgets what its word
               held.
  gaddrnest:   loop nests N/9 levels deep in all (each at most MAX_DEPTH),
               each nest's words (local word d % 1024 for level d) given
               the buffer address before it; level d reloads its word at
               its head and stores through it, and at its latch reloads it,
               adds R2 and stores it back: each word merges at its loop's
               head and at every head round it.
  gaddrbases:  N/4 guarded merges one after another, "ISETP P0; @P0 BRA
               past; MOV R0 = c[3 + i / 8192][8 * (i % 8192)]; MOV R1 = the
               word after": a chain of merges each bringing a new buffer
               base, the epilogue storing through the last.
  gaddrwhole:  N/8 words of shared memory (at most 12,000; STS [RZ + 4i],
               past the 4 KiB the memory has) each given the buffer address,
               then guarded writes "@P0 STS [R2 + 4 * (t % 1024)] = R4" for
               the rest (P0 from the thread's index), then each word reloaded
               (LDS) and stored through: a write through a register, which
               may be any of the many fixed words, writes the whole memory,
               and the words merge where those writes meet. A fourth
               argument gives the number of words instead.
  gaddrwholereg:
               the same with every word at [R14 + 4i], one register for all,
               and the guarded writes through another register (R2).
  gaddrwholeregs:
               the same with word i at [R(20 + i % 220) + 4 * (i / 220)], each
               register a sum of two registers of its own, so that every
               word goes through a register of its own (as far as there are
               registers): each word's own store writes the whole memory too.
  gaddrwholelocal:
               gaddrwhole in local memory (STL, LDL), the guarded writes
               "@P0 STL [R2] = R4" at a word not known.
  KINDctl:     the control of each of the nine above (gaddrwordsctl, ...):
               the same code with no address to follow, the words reloaded
               into R5 and stored as data (STG.E [R0], R5), the bases moved
               into R4.
Nests (nested, nestedloops, nestphis, gaddrnest) are at most MAX_DEPTH (default 1000) levels deep,
one nest after another, since the translator refuses nesting past 1023. The
shapes have about N instructions in all. Every result feeds one global
store, so nothing is dead code.
"""
import os
import struct
import sys

CONTROL = 0x001F9800FCC007E6
PROLOGUE = [
    0xF0C8000002570000,  # mov r0, ctaid.x
    0xF0C8000002170001,  # mov r1, tid.x
    0x5C18030000170002,  # r2 = (r0 << 6) + r1
    0x3848000000270200,  # r0 = r2 << 2
    0x4C10800005070000,  # r0 += c0[0x140] (cc)
    0x4C1008000517FF01,  # r1 = c0[0x144] + carry
    0x5C98078000270004,  # r4 = r2
]
EPILOGUE = [
    0xEEDC200000070004,  # stg [r0:r1], r4
    0xE30000000007000F,  # exit
]
BRANCH_TO_SELF = 0xE2400FFFFF87000F
EXIT = 0xE30000000007000F
RET = 0xE32000000007000F  # ret (always)
NOP = 0x50B0000000070F00
SYNC = 0xF0F800000007000F
MAX_DEPTH = 1000
# The jump-table blocks: R5 = min.u32(R4, 0) (so the table has one entry),
# R6 = R5 << 2, R7 = c1[R6 + offset] (32-bit), BRX R7.
IMNMX_U32_MIN0_R5 = 0x3820038000070405
SHL2_R6 = 0x3848000000270506
LDC_C1_R7 = 0xEF94001000070607
BRX_R7 = 0xE25000000007070F
# The conversions shape: I2F.F32.U32.RZ R5 = R4, F2I.S64.F32.TRUNC R6 = R5
# (R6:R7), IADD R4 = R4 + R6.
I2F_U32_RZ_R5 = 0x5CB8018000470A05
F2I_S64_TRUNC_R6 = 0x5CB0018000571B06
IADD_R4_R6 = 0x5C10000000670404
BRX_P1_R9 = 0xE25000000001090F  # @p1 brx r9: r9 never comes from constant buffer 1
TABLE_SLOTS = 16383  # a multiple of 3 (the block phases), 4 bytes each, in 64 KiB
# Bindless textures: R2 = c[slot][offset] (MOV), TEX.B R4 = tex1D(handle R2,
# coordinate R4), component x.
MOV_C_R2 = 0x4C98000000070002
TEX_B_R4 = 0xDE80000080270404
# TLD.B.LZ R4 = fetch2D(handle R2, coordinates R4, R5), component x.
TLD_B_R4 = 0xDD000000A0270404
MOV32I_R5_0 = 0x010000000007F005
# Bound 2D resources (handle in bits 36-48), results in R8, coordinates
# R6 and R7 (both 0): SULD.D.2D.B32, TLDS.LZ.2D (x), TXQ dimension (mask 3).
MOV32I_R6_0 = 0x010000000007F006
MOV32I_R7_0 = 0x010000000007F007
SULD_R8 = 0xEB1804C600470608
TLDS_R8 = 0xDA4002BFF0770608
TXQ_R8 = 0xDF4802A180470608
IADD_R4_R8 = 0x5C10000000870404
# The gaddrchain shape: R0:R1 += R2 (IADD.CC, IADD.X), STG.E [R0:R1] = R4.
IADD_CC_R0_R2 = 0x5C10800000270000
IADD_X_R1_RZ = 0x5C1008000FF70101
STG_E_R0_R4 = 0xEEDC200000070004
# R0:R1 = R0 + the buffer address in c0[0x140] (IADD.CC, IADD.X), as the prologue makes it.
IADD_CC_R0_C0 = 0x4C10800005070000
IADD_X_R1_C0 = 0x4C1008000517FF01
# The spill shapes: LDL.64 R0:R1 = l[RZ + offset], STL.64 l[RZ + offset] = R0:R1.
LDL_64_R0 = 0xEF4500000007FF00
STL_64_R0 = 0xEF5500000007FF00
SPILL_SLOTS = 512  # 8-byte slots in the 4 KiB of local memory a compute shader has
# The memory-word shapes: 32-bit LDL, STL, LDS and STS of R0 at [RZ +
# offset] (see memory_word), and ATOMS.ADD.U32 RZ = [RZ + 4 * word] += R4.
LDL_32 = 0xEF4400000007FF00
STL_32 = 0xEF5400000007FF00
LDS_32 = 0xEF4C00000007FF00
STS_32 = 0xEF5C00000007FF00
ATOMS_ADD_R4 = 0xEC0000000047FFFF
MEMORY_WORDS = 1024  # the 4 KiB of local memory a compute shader has, and of shared memory by default


def ldl64_r0(offset):
    return LDL_64_R0 | (offset & 0xFFFFFF) << 20


def stl64_r0(offset):
    return STL_64_R0 | (offset & 0xFFFFFF) << 20


def iadd_r4(imm):
    return 0x3810000000070404 | (imm & 0x7FFFF) << 20


def iadd_rr(d, a, b):
    """Rd = Ra + Rb."""
    return 0x5C10000000070000 | d | a << 8 | b << 20


def isetp_ne_p0_r4(imm):
    return isetp_ne_p0(4, imm)


def isetp_ne_p0(r, imm):
    """P0 = Rr != imm."""
    return 0x366A038000070007 | r << 8 | (imm & 0x7FFFF) << 20


def iadd_imm(d, a, imm):
    """Rd = Ra + imm."""
    return 0x3810000000070000 | d | a << 8 | (imm & 0x7FFFF) << 20


def addr(index):
    """Byte address of instruction `index` (a control word leads every 4 words)."""
    return 8 * (index + index // 3 + 1)


def offset(at, target):
    return (addr(target) - (addr(at) + 8)) & 0xFFFFFF


def bra_p0(at, target):
    """@p0 bra target, for the instruction at index `at`."""
    return 0xE24000000000000F | offset(at, target) << 20


def bra(at, target):
    """bra target (always)."""
    return 0xE24000000007000F | offset(at, target) << 20


def bra_never(at, target):
    """@!pt bra target: decoded as a branch, never taken."""
    return 0xE24000000007000F | 0x8 << 16 | offset(at, target) << 20


def ssy(at, target):
    return 0xE29000000007000F | offset(at, target) << 20


def ldc_c1_r7(byte_offset):
    return LDC_C1_R7 | byte_offset << 20


def mov_c_r2(slot, offset_words):
    return MOV_C_R2 | (offset_words & 0x3FFF) << 20 | slot << 34


def bound(w, handle):
    return (w & ~(0x1FFF << 36)) | (handle & 0x1FFF) << 36


def cal(at, target):
    return 0xE260000000000040 | offset(at, target) << 20


def nests(levels, max_depth):
    """Depths of the nests one after another for `levels` levels."""
    while levels > 0:
        depth = min(max_depth, levels)
        yield depth
        levels -= depth


def if_nests(ins, levels, max_depth, body, join):
    """Appends nests of ifs, `levels` ifs in all, each nest as deep as
    max_depth allows: each if guards `body` and the ifs inside it, and each
    level ends in `join`, where its if branches to."""
    done = 0
    for depth in nests(levels, max_depth):
        branches = []
        for i in range(depth):
            ins.append(isetp_ne_p0_r4(done + i))
            branches.append(len(ins))
            ins.append(None)  # @p0 bra, patched below
            ins += body
        targets = [0] * depth
        for i in reversed(range(depth)):
            targets[i] = len(ins)
            ins += join
        for i, at in enumerate(branches):
            ins[at] = bra_p0(at, targets[i])
        done += depth


def loop_nests(ins, levels, max_depth, body=()):
    """Appends nests of do-while loops, `levels` loops in all, each nest as
    deep as max_depth allows, with `body` in the innermost loop of each."""
    done = 0
    for depth in nests(levels, max_depth):
        heads = []
        for i in range(depth):
            heads.append(len(ins))
            ins.append(iadd_r4(1))
        ins += body
        for i in reversed(range(depth)):
            ins.append(isetp_ne_p0_r4(done + i))
            ins.append(bra_p0(len(ins), heads[i]))
        done += depth


def diamonds(ins, count, then=lambda i: ()):
    """Appends `count` if/else diamonds one after another, diamond i
    "ISETP P0 = R4 != i; @P0 BRA else; IADD R4 += 1; then(i); BRA end;
    else: IADD R4 += 2; end:"."""
    for i in range(count):
        ins.append(isetp_ne_p0_r4(i))
        at_else = len(ins)
        ins.append(None)
        ins.append(iadd_r4(1))
        ins += then(i)
        at_end = len(ins)
        ins.append(None)
        ins[at_else] = bra_p0(at_else, len(ins))
        ins.append(iadd_r4(2))
        ins[at_end] = bra(at_end, len(ins))


def memory_word(op, reg, byte_offset):
    """A 32-bit LDL, STL, LDS or STS of Rreg at [RZ + byte_offset]."""
    return op | reg | (byte_offset & 0xFFFFFF) << 20


def mov_c(d, slot, word):
    """MOV Rd = c[slot][4 * word]."""
    return (MOV_C_R2 & ~0xFF) | d | (word & 0x3FFF) << 20 | slot << 34


def stg_r0(value):
    """STG.E [R0:R1] = Rvalue."""
    return (STG_E_R0_R4 & ~0xFF) | value


ADDRESS_SHAPES = ("gaddrwords", "gaddrshared", "gaddratoms", "gaddrnest", "gaddrbases", "gaddrwhole", "gaddrwholereg",
                  "gaddrwholeregs", "gaddrwholelocal")
WHOLE_WORDS = 12000  # at most: 48,000 bytes, under the 48 KiB of shared memory a compute shader may have
WORD_REGISTERS = range(20, 240)  # the registers the words of gaddrwholeregs go through


def guarded(w):
    """The instruction w under @P0 (predicate bits 16-19: P0)."""
    return w & ~(0xF << 16)


def memory_word_at(op, reg, base, byte_offset):
    """A 32-bit LDL, STL, LDS or STS of Rreg at [Rbase + byte_offset]."""
    return memory_word(op, reg, byte_offset) & ~(0xFF << 8) | base << 8


def address_shape(ins, kind, n, arg):
    """The shapes whose addresses the global-memory flow follows through
    memory words or merges, and their controls (KIND + "ctl": the same code,
    but the words reloaded and the bases merged are data, so the access's
    address is the buffer address the prologue makes)."""
    control = kind.endswith("ctl")
    shape = kind[:-3] if control else kind
    # The register a word is reloaded into: the address's low word, or data.
    reg = 5 if control else 0
    if shape in ("gaddrwords", "gaddrshared", "gaddratoms"):
        load, store = (LDL_32, STL_32) if shape == "gaddrwords" else (LDS_32, STS_32)
        count = arg if arg is not None else max(1, n // 11)
        words = [4 * (i % MEMORY_WORDS) for i in range(count)]
        ins += [memory_word(store, 0, w) for w in words]
        atoms = (lambda i: [ATOMS_ADD_R4 | (words[i % count] // 4) << 30]) if shape == "gaddratoms" else (lambda i: ())
        per = 6 if shape == "gaddratoms" else 5
        diamonds(ins, max(1, (n - 3 * count) // per), atoms)
        for w in words:
            ins += [memory_word(load, reg, w), stg_r0(5 if control else 4)]
    elif shape == "gaddrnest":
        done = 0
        max_depth = arg if arg is not None else MAX_DEPTH
        for depth in nests(max(1, n // 9), max_depth):
            words = [4 * ((done + i) % MEMORY_WORDS) for i in range(depth)]
            ins += [memory_word(STL_32, 0, w) for w in words]
            heads = []
            for w in words:
                heads.append(len(ins))
                ins += [iadd_r4(1), memory_word(LDL_32, reg, w), stg_r0(5 if control else 4)]
            for i in reversed(range(depth)):
                w = words[i]
                ins += [memory_word(LDL_32, reg, w), iadd_rr(reg, reg, 2), memory_word(STL_32, reg, w),
                        isetp_ne_p0_r4(done + i)]
                ins.append(bra_p0(len(ins), heads[i]))
            done += depth
    elif shape.startswith("gaddrwhole"):
        local = shape == "gaddrwholelocal"
        load, store = (LDL_32, STL_32) if local else (LDS_32, STS_32)
        count = arg if arg is not None else max(1, min(WHOLE_WORDS, n // 8))
        if shape == "gaddrwholereg":
            ins.append(iadd_rr(14, 2, 2))
            words = [(14, 4 * i) for i in range(count)]
        elif shape == "gaddrwholeregs":
            regs = WORD_REGISTERS[:min(count, len(WORD_REGISTERS))]
            before = 2
            for r in regs:
                ins.append(iadd_rr(r, before, 2))
                before = r
            words = [(regs[i % len(regs)], 4 * (i // len(regs))) for i in range(count)]
        else:
            words = [(0xFF, 4 * i) for i in range(count)]
        ins += [memory_word_at(store, 0, base, w) for base, w in words]
        ins.append(isetp_ne_p0_r4(0))
        for t in range(max(1, n - len(ins) - 2 * count)):
            ins.append(guarded(memory_word_at(store, 4, 2, 0 if local else 4 * (t % MEMORY_WORDS))))
        for base, w in words:
            ins += [memory_word_at(load, reg, base, w), stg_r0(5 if control else 4)]
    elif shape == "gaddrbases":
        for i in range(max(1, n // 4)):
            slot, word = 3 + i // 8192, 2 * (i % 8192)
            ins.append(isetp_ne_p0_r4(i))
            ins.append(bra_p0(len(ins), len(ins) + 3))
            ins += [mov_c(4 if control else 0, slot, word), mov_c(1, slot, word + 1)]


def main():
    kind, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    max_depth = int(sys.argv[4]) if len(sys.argv) > 4 else MAX_DEPTH
    ins = list(PROLOGUE)
    tail = []  # functions placed after the main one
    if kind == "straight":
        ins += [iadd_r4(1 + i % 7) for i in range(n)]
    elif kind == "nested":
        if_nests(ins, max(1, n // 4), max_depth, [iadd_r4(1)], [iadd_r4(3)])
    elif kind == "diamonds":
        diamonds(ins, max(1, n // 5))
    elif kind == "loops":
        for i in range(max(1, n // 3)):
            head = len(ins)
            ins.append(iadd_r4(1))
            ins.append(isetp_ne_p0_r4(i))
            ins.append(bra_p0(len(ins), head))
    elif kind == "nestedloops":
        loop_nests(ins, max(1, n // 3), max_depth)
    elif kind == "breaks":
        for i in range(max(1, n // 5)):
            head = len(ins)
            ins.append(iadd_r4(1))
            ins.append(isetp_ne_p0_r4(i))
            at_break = len(ins)
            ins.append(None)
            ins.append(isetp_ne_p0_r4(i + 1))
            ins.append(bra_p0(len(ins), head))
            ins[at_break] = bra_p0(at_break, len(ins))
    elif kind == "crossed":
        heads = []
        for i in range(max(2, n // 3)):
            heads.append(len(ins))
            ins.append(iadd_r4(1))
            ins.append(isetp_ne_p0_r4(i))
            ins.append(bra_p0(len(ins), heads[max(0, i - 1)]))
    elif kind == "calls":
        count = max(1, n // 3)
        calls = []  # (index of the CAL, index of the function it calls)
        calls.append(len(ins))
        ins.append(None)
        tail = []
        for i in range(count):
            tail.append([iadd_r4(1 + i % 7), "cal" if i + 1 < count else None, RET])
    elif kind == "orphans":
        calls = [len(ins)]  # the @!pt bra, patched once the chain is placed
        ins.append(None)
        tail = [max(1, n // 2)]
    elif kind == "tablechain":
        ssys = [len(ins)]  # the SSY, patched to the exit
        ins.append(None)
        brxs = []
        for g in range(max(1, n // 4)):
            ins += [IMNMX_U32_MIN0_R5, SHL2_R6, ldc_c1_r7(4 * (g % TABLE_SLOTS))]
            brxs.append(len(ins))
            ins.append(BRX_R7)
    elif kind == "tablesearch":
        ssys = [len(ins)]  # the SSY, patched to the exit
        ins.append(None)
        brxs = []
        for g in range(max(1, n // 7)):
            ins += [BRX_P1_R9, IMNMX_U32_MIN0_R5, SHL2_R6, ldc_c1_r7(4 * (g % TABLE_SLOTS))]
            ins.append(ssy(len(ins), len(ins) + 2))
            ins.append(SYNC)
            brxs.append(len(ins))
            ins.append(BRX_R7)
    elif kind == "pushes":
        ins.append(isetp_ne_p0_r4(0))
        ssys = []
        for i in range(max(1, n // 3)):
            ins.append(bra_p0(len(ins), len(ins) + 2))
            ssys.append(len(ins))
            ins.append(None)  # SSY T, patched below
            ins.append(iadd_r4(1 + i % 7))
        ins.append(SYNC)
    elif kind == "functions":
        count = max(1, n // 3)
        calls = []
        for i in range(count):
            calls.append(len(ins))
            ins.append(None)  # CAL, patched once the function is placed
        tail = [[iadd_r4(1 + i % 7), RET] for i in range(count)]
    elif kind == "nestregs":
        regs = range(5, 37)
        depth = max(1, min(max_depth, n // 32))
        ins += [iadd_rr(r, 4, 4) for r in regs]
        heads = []
        for i in range(depth):
            heads.append(len(ins))
            ins.append(iadd_r4(1))
        for i in range(max(len(regs), n - 3 * depth - 2 * len(regs))):
            r = regs[i % len(regs)]
            ins.append(iadd_rr(r, r, 4))
        for i in reversed(range(depth)):
            ins.append(isetp_ne_p0_r4(i))
            ins.append(bra_p0(len(ins), heads[i]))
        ins += [iadd_rr(4, 4, r) for r in regs]
    elif kind == "nestphis":
        regs = range(5, 37)
        ins += [iadd_rr(r, 4, 4) for r in regs]
        loop_nests(ins, max(1, n // 3), max_depth, [iadd_rr(r, r, 4) for r in regs])
        ins += [iadd_rr(4, 4, r) for r in regs]
    elif kind == "liveregs":
        regs = range(8, 248)
        ins += [iadd_imm(r, 4, r) for r in regs]
        for t in range(max(1, n // 3)):
            r = regs[t % len(regs)]
            head = len(ins)
            ins += [iadd_rr(r, r, 4), isetp_ne_p0(r, t)]
            ins.append(bra_p0(len(ins), head))
        ins += [iadd_rr(4, 4, r) for r in regs]
    elif kind == "twoway":
        ins.append(isetp_ne_p0_r4(0))
        for i in range(max(1, n // 8)):
            b = len(ins)
            ins += [bra_p0(b, b + 3), ssy(b + 1, b + 5), bra(b + 2, b + 4), ssy(b + 3, b + 7), SYNC,
                    iadd_r4(1), bra(b + 6, b + 8), iadd_r4(2)]
    elif kind == "conversions":
        for i in range(max(1, n // 3)):
            ins += [I2F_U32_RZ_R5, F2I_S64_TRUNC_R6, IADD_R4_R6]
    elif kind == "textures":
        ins.append(MOV32I_R5_0)
        for t in range(max(1, n // 2)):
            ins += [mov_c_r2(3 + t // 16384, t % 16384), TLD_B_R4 if t % 2 else TEX_B_R4]
    elif kind == "images":
        ins += [MOV32I_R6_0, MOV32I_R7_0]
        for t in range(max(1, n // 6)):
            for w in (SULD_R8, TLDS_R8, TXQ_R8):
                ins += [bound(w, t % 8192), IADD_R4_R8]
    elif kind == "gaddrchain":
        for i in range(max(1, n // 3)):
            ins += [IADD_CC_R0_R2, IADD_X_R1_RZ, STG_E_R0_R4]
    elif kind == "gaddrspills":
        for t in range(max(1, n // 8)):
            slot = 8 * (t % SPILL_SLOTS)
            ins += [stl64_r0(slot), isetp_ne_p0_r4(t)]
            ins.append(bra_p0(len(ins), len(ins) + 2))
            ins += [iadd_r4(1), ldl64_r0(slot), IADD_CC_R0_R2, IADD_X_R1_RZ, STG_E_R0_R4]
    elif kind == "gaddrmerges":
        if_nests(ins, max(1, n // 5), max_depth, [IADD_CC_R0_R2, IADD_X_R1_RZ], [STG_E_R0_R4])
    elif kind == "gaddrloop":
        count = max(1, n // 6)
        ins += [stl64_r0(8 * (i % SPILL_SLOTS)) for i in range(count)]
        head = len(ins)
        for i in range(count):
            slot = 8 * (i % SPILL_SLOTS)
            ins += [ldl64_r0(slot), STG_E_R0_R4, IADD_CC_R0_R2, IADD_X_R1_RZ, stl64_r0(slot)]
        ins.append(iadd_r4(1))
        ins.append(isetp_ne_p0_r4(0))
        ins.append(bra_p0(len(ins), head))
    elif kind == "gaddrcalls":
        count = max(1, n // 7)
        calls = [len(ins)]
        ins.append(None)
        tail = []
        for t in range(count):
            slot = 8 * (t % SPILL_SLOTS)
            tail.append([IADD_CC_R0_C0, IADD_X_R1_C0, stl64_r0(slot), "cal" if t + 1 < count else None,
                         ldl64_r0(slot), STG_E_R0_R4, RET])
    elif kind in ADDRESS_SHAPES or (kind.endswith("ctl") and kind[:-3] in ADDRESS_SHAPES):
        address_shape(ins, kind, n, int(sys.argv[4]) if len(sys.argv) > 4 else None)
    elif kind == "sizequeries":
        ins += [MOV32I_R6_0, MOV32I_R7_0]
        for t in range(max(1, n // 4)):
            for w in (SULD_R8, TXQ_R8):
                ins += [bound(w, t % 8192), IADD_R4_R8]
    else:
        sys.exit("kind must be straight, nested, diamonds, loops, nestedloops, breaks, crossed, calls, orphans, "
                 "tablechain, tablesearch, pushes, twoway, conversions, textures, images, sizequeries, gaddrchain, "
                 "gaddrspills, gaddrmerges, gaddrloop, gaddrcalls, gaddrwords, gaddrshared, gaddratoms, gaddrnest, "
                 "gaddrbases, gaddrwhole, gaddrwholereg, gaddrwholeregs, gaddrwholelocal (each also with ctl "
                 "appended), "
                 "functions, nestregs, nestphis or liveregs")
    epilogue = len(ins)
    ins += EPILOGUE
    ins.append(BRANCH_TO_SELF)
    if kind in ("calls", "gaddrcalls"):
        # Each function starts on a fresh instruction; the CAL before it
        # (in main or in the function before) is patched to its index.
        caller = calls[0]
        for body in tail:
            start = len(ins)
            ins[caller] = cal(caller, start)
            for w in body:
                if w == "cal":
                    caller = len(ins)
                    ins.append(None)
                elif w is not None:
                    ins.append(w)
    if kind == "functions":
        for at, body in zip(calls, tail):
            ins[at] = cal(at, len(ins))
            ins += body
    if kind == "orphans":
        first = len(ins)
        for i in range(tail[0]):
            ins.append(iadd_r4(1 + i % 7))
            ins.append(EXIT if i == 0 else bra(len(ins), len(ins) - 3))
        ins[calls[0]] = bra_never(calls[0], len(ins) - 2)
    c1 = None
    if kind in ("tablechain", "tablesearch"):
        ins[ssys[0]] = ssy(ssys[0], epilogue + len(EPILOGUE) - 1)
        table = {}
        link = 3 if kind == "tablechain" else 6  # from a link's start to its BRX
        for g, at in enumerate(brxs):
            target = brxs[g + 1] - link if g + 1 < len(brxs) else epilogue
            entry = addr(target) - (addr(at) + 8)
            assert table.setdefault(g % TABLE_SLOTS, entry) == entry
        c1 = b"".join(struct.pack("<I", table[t]) for t in range(len(table)))
    if kind == "pushes":
        for at in ssys:
            ins[at] = ssy(at, epilogue)
    while (len(ins) + len(ins) // 3 + (1 if len(ins) % 3 else 0)) % 8:
        ins.append(NOP)
    words = []
    for i, w in enumerate(ins):
        if i % 3 == 0:
            words.append(CONTROL)
        words.append(w)
    with open(out, "wb") as f:
        f.write(struct.pack("<%dQ" % len(words), *words))
    # The readers (bench/ratios.py, TranslateBench) put OUT.c1 into the job
    # when it is there, so a shape without tables must leave none behind.
    c1_path = os.path.splitext(out)[0] + ".c1"
    if c1 is not None:
        with open(c1_path, "w") as f:
            f.write(c1.hex())
    elif os.path.exists(c1_path):
        os.remove(c1_path)


if __name__ == "__main__":
    main()
