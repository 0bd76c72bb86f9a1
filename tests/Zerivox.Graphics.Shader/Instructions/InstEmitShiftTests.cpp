/*
 * Checks that the SHF funnel shifts and the SHL and SHR shifts give the instruction's result for
 * every count, including counts at and past the width. Each test encodes a word with Inst, runs it
 * through RunWords on an AluMachine or through Evaluated in strict mode, and compares a
 * destination register with a host reference. FunnelReference and FunnelHighReference derive the
 * expected value from the direction, the two-bit max-shift field and the mask bit. The value lists
 * give the registers that the words name as A, B and C.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/Instructions/AluEmitTestSupport.h"
#include "Zerivox.Graphics.Shader/Instructions/EvaluatedEmit.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Testing;

namespace {

namespace P {
constexpr std::string_view ShfLR = "0101101111111x";
constexpr std::string_view ShfRR = "0101110011111x";
constexpr std::string_view ShfLI = "0011011x11111x";
constexpr std::string_view ShfRI = "0011100x11111x";
constexpr std::string_view ShlR = "0101110001001x";
constexpr std::string_view ShlI = "0011100x01001x";
constexpr std::string_view ShrR = "0101110000101x";
constexpr std::string_view ShrI = "0011100x00101x";
} // namespace P

// The funnel shift of (C:A) as the instruction defines it.
uint32_t FunnelReference(bool left, int maxShift, bool mask, uint32_t a, uint32_t c, uint32_t s) {
    // A max-shift field of 2 or 3 allows counts up to 63 over the 64-bit pair; 0 and 1 stop at 32.
    // For example, s = 33 with maxShift 0 gives 0 unmasked, while the mask turns it into 1.
    const bool wide = maxShift >= 2;
    if (mask)
        s &= wide ? 63u : 31u;
    if (s >= (wide ? 64u : 32u))
        return 0;
    // C is the high word and A the low word of the pair being shifted.
    const uint64_t value = (uint64_t{c} << 32) | a;
    if (left)
        return static_cast<uint32_t>((value << s) >> 32);
    // Only max-shift 3 makes the right shift arithmetic, filling with C's sign bit.
    if (maxShift == 3)
        return static_cast<uint32_t>(static_cast<int64_t>(value) >> s);
    return static_cast<uint32_t>(value >> s);
}

// The high word of (C:A) >> s, which a compiler pairs with the plain form
// for a 64-bit right shift.
uint32_t FunnelHighReference(int maxShift, bool mask, uint32_t c, uint32_t s) {
    const bool wide = maxShift >= 2;
    if (mask)
        s &= wide ? 63u : 31u;
    // The fill is all ones for a negative C under max-shift 3, and 0 otherwise.
    const uint32_t fill = maxShift == 3 ? static_cast<uint32_t>(static_cast<int32_t>(c) >> 31) : 0u;
    // In the wide form, a count of 32 or more moves all of C below the high word. With maxShift 3,
    // c = 0xF1234567 and s = 40, only the fill 0xFFFFFFFF is left.
    if (s >= (wide ? 64u : 32u) || (wide && s >= 32))
        return fill;
    return maxShift == 3 ? static_cast<uint32_t>(static_cast<int32_t>(c) >> s) : c >> s;
}

// Every result must be defined (no host shift by 32 or more may reach the
// register), a count of 0 included.
TEST(InstEmitShift, FunnelShiftsMatchTheReference) {
    // The counts sit on both sides of 32 and 64, so the clamp, the mask and the wide range are
    // each exercised.
    const uint32_t counts[] = {0, 1, 8, 31, 32, 33, 40, 63, 64, 100};
    const uint32_t a = 0x89ABCDEF, c = 0xF1234567;
    for (bool left : {true, false}) {
        for (int maxShift : {0, 1, 2, 3}) {
            for (bool mask : {false, true}) {
                for (uint32_t s : counts) {
                    // Bits 37-38 hold the max-shift field and bit 50 the mask.
                    Inst inst = Inst(left ? P::ShfLR : P::ShfRR).Rd(3).Ra(0).Rb(1);
                    inst.Bits(37, 2, static_cast<uint64_t>(maxShift)).Bit(50, mask);
                    AluMachine m = RunWords({Rc(inst, 2).Word}, {a, s, c});
                    EXPECT_EQ(m.R(3), FunnelReference(left, maxShift, mask, a, c, s))
                        << (left ? "L" : "R") << " max " << maxShift << " mask " << mask << " s " << s;

                    // The immediate field is six bits wide, so 64 and 100 cannot be encoded.
                    if (s >= 64)
                        continue;
                    Inst imm = Inst(left ? P::ShfLI : P::ShfRI).Rd(3).Ra(0).Bits(20, 6, s);
                    imm.Bits(37, 2, static_cast<uint64_t>(maxShift)).Bit(50, mask);
                    // R1 is given 0, so a correct result can only come from the immediate count.
                    AluMachine mi = RunWords({Rc(imm, 2).Word}, {a, 0, c});
                    EXPECT_EQ(mi.R(3), FunnelReference(left, maxShift, mask, a, c, s))
                        << "immediate " << (left ? "L" : "R") << " max " << maxShift << " mask " << mask << " s " << s;
                }
            }
        }
    }
}

TEST(InstEmitShift, RightFunnelShiftHighWord) {
    const uint32_t counts[] = {0, 1, 8, 31, 32, 33, 40, 63, 64, 100};
    // One negative and one positive C check the arithmetic fill both ways.
    for (uint32_t c : {0xF1234567u, 0x71234567u}) {
        for (int maxShift : {0, 2, 3}) {
            for (bool mask : {false, true}) {
                for (uint32_t s : counts) {
                    // Bit 48 selects the high-word form.
                    Inst inst = Inst(P::ShfRR).Rd(3).Ra(0).Rb(1).Bit(48);
                    inst.Bits(37, 2, static_cast<uint64_t>(maxShift)).Bit(50, mask);
                    AluMachine m = RunWords({Rc(inst, 2).Word}, {0x89ABCDEF, s, c});
                    EXPECT_EQ(m.R(3), FunnelHighReference(maxShift, mask, c, s))
                        << std::hex << c << " max " << maxShift << " mask " << mask << " s " << s;
                }
            }
        }
    }

    // A 64-bit logical and arithmetic right shift as compiled: the plain
    // form gives the low word, the high form the high word.
    const uint64_t value = 0x8123456789ABCDEFull;
    for (int maxShift : {2, 3}) {
        for (uint32_t s : {0u, 4u, 31u, 32u, 45u, 63u}) {
            Inst low = Inst(P::ShfRR).Rd(4).Ra(0).Rb(2).Bits(37, 2, static_cast<uint64_t>(maxShift));
            // Ra is 255 because the high word depends only on C and the count.
            Inst high = Inst(P::ShfRR).Rd(5).Ra(255).Rb(2).Bits(37, 2, static_cast<uint64_t>(maxShift)).Bit(48);
            // R0 and R1 hold the low and high halves and R2 the count. For s = 4, the low word is
            // 0x789ABCDE, and the high word is 0x08123456 (logical) or 0xF8123456 (arithmetic).
            AluMachine m = RunWords({Rc(low, 1).Word, Rc(high, 1).Word}, {uint32_t(value), uint32_t(value >> 32), s});
            const uint64_t expected =
                maxShift == 3 ? static_cast<uint64_t>(static_cast<int64_t>(value) >> s) : value >> s;
            EXPECT_EQ((uint64_t{m.R(5)} << 32) | m.R(4), expected) << "max " << maxShift << " s " << s;
        }
    }
}

TEST(InstEmitShift, FunnelShiftFlagsAndKnownCounts) {
    // SHF.R.CC by 0 of (0:0): zero flag set from the result.
    Inst cc = Inst(P::ShfRR).Rd(3).Ra(0).Rb(1).Bit(47);
    AluMachine m = RunWords({Rc(cc, 2).Word}, {0, 0, 0});
    // With a zero result, CC(0) is set and CC(1) stays clear.
    EXPECT_NE(m.CC(0), 0u);
    EXPECT_EQ(m.CC(1), 0u);

    // A known non-zero immediate count keeps the plain funnel: no zero guard,
    // no masks in the IR.
    EmitHarness harness;
    // The mask bit is set, but a constant count of 8 needs no masking, so the IR holds only the
    // two shifts and the OR.
    const std::string ir = harness.Emit(Rc(Inst(P::ShfLI).Rd(3).Ra(0).Bits(20, 6, 8).Bit(50), 2).Word);
    EXPECT_EQ(ir, "%0 = ShiftLeft R2, 8\n%1 = ShiftRightU32 R0, 24\n%2 = BitwiseOr %0, %1\nR3 = Copy %2\n");
}

TEST(InstEmitShift, ShlAndShrClampOrWrap) {
    // For SHL and SHR, bit 39 is the mask, bit 48 the signed form and bit 40 the bit reversal.
    auto shl = [](bool mask) { return Inst(P::ShlR).Rd(2).Ra(0).Rb(1).Bit(39, mask).Word; };
    auto shr = [](bool mask, bool isSigned, bool brev) {
        return Inst(P::ShrR).Rd(2).Ra(0).Rb(1).Bit(39, mask).Bit(48, isSigned).Bit(40, brev).Word;
    };
    struct Case {
        const char* Name;
        uint64_t Word;
        uint32_t A, S, Result;
    };
    // Worked examples: SHL.M by 33 uses 33 & 31 = 1, so 5 << 1 = 10. SHR.BREV reverses 1 into
    // 0x80000000 before shifting it right by 31, giving 1.
    const Case cases[] = {
        {"SHL 3", shl(false), 5, 3, 40},
        {"SHL by 32 clamps to 0", shl(false), 5, 32, 0},
        {"SHL.M by 32 shifts by 0", shl(true), 5, 32, 5},
        {"SHL.M by 33 shifts by 1", shl(true), 5, 33, 10},
        {"SHR.U32 by 40 gives 0", shr(false, false, false), 0x80000000, 40, 0},
        {"SHR.S32 by 40 gives the sign", shr(false, true, false), 0x80000000, 40, 0xFFFFFFFF},
        {"SHR.S32 by 40 of a positive value", shr(false, true, false), 0x70000000, 40, 0},
        {"SHR.S32 by 4", shr(false, true, false), 0x80000000, 4, 0xF8000000},
        {"SHR.M by 36 shifts by 4", shr(true, false, false), 0x80000000, 36, 0x08000000},
        {"SHR.BREV reverses first", shr(false, false, true), 0x00000001, 31, 1},
    };
    // The case's A and S go to R0 and R1, read as Ra and Rb.
    for (const Case& c : cases)
        EXPECT_EQ(RunWords({c.Word}, {c.A, c.S}).R(2), c.Result) << c.Name;

    // The immediate is sign-extended: SHL by 0xFFFFF (-1) clamps to 0.
    EXPECT_EQ(RunWords({Inst(P::ShlI).Rd(2).Ra(0).Imm20(0xFFFFF).Word}, {5}).R(2), 0u);
}

// Every shift the host computes gets a count of 0-31 (the evaluator runs in
// strict mode: a host shift by 32 or more fails the run even when a select
// discards its result), and the result is still the instruction's, for
// register counts at and past the width and for the largest immediates.
TEST(InstEmitShift, HostShiftsTakeCountsBelow32ForAnyRegister) {
    // 0xFFFFFFFF checks that masking keeps only the low bits (giving 31), and that an unmasked
    // count this large still clamps instead of wrapping.
    const uint32_t counts[] = {0, 31, 32, 33, 255, 0xFFFFFFFF};
    const uint32_t a = 0x89ABCDEF, c = 0xF1234567;
    // SHL clamps to 0 past 31 unless masked.
    auto shl = [](uint32_t value, uint32_t s, bool mask) {
        if (mask)
            s &= 31;
        return s >= 32 ? 0u : value << s;
    };
    // SHR clamps to 0, or to the sign fill when signed, for counts past 31 unless masked.
    auto shr = [](uint32_t value, uint32_t s, bool mask, bool isSigned) {
        if (mask)
            s &= 31;
        const uint32_t fill = isSigned ? static_cast<uint32_t>(static_cast<int32_t>(value) >> 31) : 0u;
        if (s >= 32)
            return fill;
        return isSigned ? static_cast<uint32_t>(static_cast<int32_t>(value) >> s) : value >> s;
    };
    for (uint32_t s : counts) {
        for (bool mask : {false, true}) {
            const Evaluated left({Inst(P::ShlR).Rd(2).Ra(0).Rb(1).Bit(39, mask).Word}, {a, s});
            EXPECT_EQ(left.R(2), shl(a, s, mask)) << "SHL mask " << mask << " s " << s;
            for (bool isSigned : {false, true}) {
                const Evaluated right({Inst(P::ShrR).Rd(2).Ra(0).Rb(1).Bit(39, mask).Bit(48, isSigned).Word}, {a, s});
                EXPECT_EQ(right.R(2), shr(a, s, mask, isSigned)) << "SHR signed " << isSigned << " mask " << mask
                                                                  << " s " << s;
            }
            for (bool isLeft : {true, false}) {
                for (int maxShift : {0, 1, 2, 3}) {
                    Inst inst = Inst(isLeft ? P::ShfLR : P::ShfRR).Rd(3).Ra(0).Rb(1);
                    inst.Bits(37, 2, static_cast<uint64_t>(maxShift)).Bit(50, mask);
                    const Evaluated funnel({Rc(inst, 2).Word}, {a, s, c});
                    EXPECT_EQ(funnel.R(3), FunnelReference(isLeft, maxShift, mask, a, c, s))
                        << (isLeft ? "SHF.L" : "SHF.R") << " max " << maxShift << " mask " << mask << " s " << s;
                }
                // Bits 37-38 set to 3 give the arithmetic high-word form, the only high form run
                // here in strict mode.
                Inst high = Inst(P::ShfRR).Rd(3).Ra(0).Rb(1).Bit(48).Bits(37, 2, 3).Bit(50, mask);
                const Evaluated highWord({Rc(high, 2).Word}, {a, s, c});
                EXPECT_EQ(highWord.R(3), FunnelHighReference(3, mask, c, s)) << "SHF.R.HI mask " << mask << " s " << s;
            }
        }
    }

    // Immediate counts past the width: 63 in SHF's six bits, -1 (0xFFFFFFFF)
    // in the sign-extended twenty bits of SHL and SHR.
    for (bool mask : {false, true}) {
        // 63 is the largest six-bit count. With maxShift 0 it gives 0 unmasked and a shift by 31
        // when masked.
        Inst funnel = Inst(P::ShfLI).Rd(3).Ra(0).Bits(20, 6, 63).Bit(50, mask);
        EXPECT_EQ(Evaluated({Rc(funnel, 2).Word}, {a, 0, c}).R(3), FunnelReference(true, 0, mask, a, c, 63));
        // 0xFFFFF sign-extends to 0xFFFFFFFF, so SHL gives 0 unmasked and a shift by 31 when
        // masked.
        EXPECT_EQ(Evaluated({Inst(P::ShlI).Rd(2).Ra(0).Imm20(0xFFFFF).Bit(39, mask).Word}, {a}).R(2),
                  shl(a, 0xFFFFFFFF, mask));
        EXPECT_EQ(Evaluated({Inst(P::ShrI).Rd(2).Ra(0).Imm20(0xFFFFF).Bit(39, mask).Bit(48).Word}, {a}).R(2),
                  shr(a, 0xFFFFFFFF, mask, true));
    }
}

} // namespace
