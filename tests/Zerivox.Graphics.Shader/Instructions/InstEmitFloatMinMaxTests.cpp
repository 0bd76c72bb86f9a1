// FMNMX and DMNMX: both the minimum and the maximum are emitted and the
// source predicate selects (true: minimum).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "Zerivox.Graphics.Shader/Instructions/EvaluatedEmit.h"
#include "Zerivox.Graphics.Shader/TestSupport/EmitTestSupport.h"

using namespace Zerivox::Graphics::Shader::Testing;

namespace {

TEST(InstEmitFloatMinMax, PredicateSelectsMinimumOrMaximum) {
    struct Case {
        const char* Name;
        uint64_t Word;
        const char* Ir;
    } cases[] = {
        {"FMNMX R: inverted P2 read before the modifiers, float flags",
         Inst("0101110001100x").Rd(1).Ra(2).Rb(3).Bits(39, 3, 2).Bit(42).Bit(46).Bit(45).Bit(47),
         "%0 = BitwiseNot P2\n"
         "%1 = Absolute.FP32 R2\n"
         "%2 = Negate.FP32 R3\n"
         "%3 = Minimum.FP32 %1, %2\n"
         "%4 = Maximum.FP32 %1, %2\n"
         "%5 = ConditionalSelect %0, %3, %4\n"
         "R1 = Copy %5\n"
         "%6 = CompareEqual.FP32 %5, 0.0\n"
         "CC.Z = Copy %6\n"
         "%7 = CompareLess.FP32 %5, 0.0\n"
         "CC.N = Copy %7\n"},
        {"FMNMX I with PT: the minimum; B is the top of an FP32 (1.0), A negated",
         Inst("0011100x01100x").Rd(1).Ra(2).Imm20(0x3F800).Bits(39, 3, 7).Bit(48),
         "%0 = Negate.FP32 R2\n"
         "%1 = Minimum.FP32 %0, 1.0\n"
         "%2 = Maximum.FP32 %0, 1.0\n"
         "%3 = ConditionalSelect -1, %1, %2\n"
         "R1 = Copy %3\n"},
        {"DMNMX C: pairs in, pair R2:R3 out",
         Inst("0100110001010x").Rd(2).Ra(4).Bits(20, 14, 6).Bits(34, 5, 3).Bits(39, 3, 1),
         "%0 = PackDouble2x32 R4, R5\n"
         "%1 = PackDouble2x32 cb3[6], cb3[7]\n"
         "%2 = Minimum.FP64 %0, %1\n"
         "%3 = Maximum.FP64 %0, %1\n"
         "%4 = ConditionalSelect P1, %2, %3\n"
         "%5 = UnpackDouble2x32 %4\n"
         "R2 = Copy %5\n"
         "%6 = UnpackDouble2x32#1 %4\n"
         "R3 = Copy %6\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EmitInstruction(c.Word).Text(), c.Ir) << c.Name;
}

// The machine's rule: with one NaN operand the minimum and the maximum are
// the other operand, word for word; with two, a NaN (which one is not part of
// the rule). FMNMX and DMNMX of registers read at run time, and with B an
// immediate that the IR carries as a constant where its bits fit the field.
// Which of -0 and +0 a minimum or maximum of the two returns is the host's:
// only that the result is a zero is checked.
TEST(InstEmitFloatMinMax, NaNOperandGivesTheOtherOperand) {
    constexpr uint32_t NaN = 0x7FC00000, NegNaN = 0xFFC00001, OtherNaN = 0x7FFFFFFF;
    constexpr uint32_t Inf = 0x7F800000, NegInf = 0xFF800000, Zero = 0, NegZero = 0x80000000;
    constexpr uint32_t One = 0x3F800000, Two = 0x40000000, NegTwo = 0xC0000000;
    constexpr uint32_t AnyNaN = 1, AnyZero = 2; // expectations that are not words
    struct Case {
        uint32_t A, B, Min, Max;
    } cases[] = {
        {NaN, One, One, One},
        {One, NegNaN, One, One},
        {OtherNaN, NegTwo, NegTwo, NegTwo},
        {NaN, NegNaN, AnyNaN, AnyNaN},
        {Inf, NaN, Inf, Inf},
        {NaN, NegInf, NegInf, NegInf},
        {NegInf, Inf, NegInf, Inf},
        {NaN, Zero, Zero, Zero},
        {NegZero, NaN, NegZero, NegZero},
        {NegZero, Zero, AnyZero, AnyZero},
        {Zero, NegZero, AnyZero, AnyZero},
        {Two, One, One, Two},
    };
    // A float as a double: a NaN keeps its sign and the top of its payload.
    auto widen = [](uint32_t bits) -> uint64_t {
        const float value = std::bit_cast<float>(bits);
        if (!std::isnan(value))
            return std::bit_cast<uint64_t>(static_cast<double>(value));
        return uint64_t{bits & 0x80000000u} << 32 | 0x7FF0000000000000ull | uint64_t{bits & 0x007FFFFFu} << 29;
    };
    auto check = [](uint64_t got, uint64_t expected, bool isDouble, const std::string& what) {
        const uint64_t sign = isDouble ? 1ull << 63 : 1ull << 31;
        const bool nan = isDouble ? std::isnan(std::bit_cast<double>(got))
                                  : std::isnan(std::bit_cast<float>(static_cast<uint32_t>(got)));
        if (expected == AnyNaN) {
            EXPECT_TRUE(nan) << what << ": " << std::hex << got;
        } else if (expected == AnyZero) {
            EXPECT_EQ(got & ~sign, 0u) << what << ": " << std::hex << got;
        } else {
            EXPECT_EQ(got, expected) << what;
        }
    };
    // R1 = min(R2, B) with PT, R4 = max(R2, B) with !PT; B is R3 or the
    // immediate. Doubles: A in R2:R3, B in R4:R5, results in R6:R7, R8:R9.
    const char* forms[] = {"FMNMX R", "FMNMX I", "DMNMX R", "DMNMX I"};
    for (const Case& c : cases) {
        for (const char* form : forms) {
            const std::string_view name = form;
            const bool isDouble = name[0] == 'D', isImm = name.back() == 'I';
            const uint64_t a = isDouble ? widen(c.A) : c.A, b = isDouble ? widen(c.B) : c.B;
            const uint64_t min = c.Min <= AnyZero ? c.Min : isDouble ? widen(c.Min) : c.Min;
            const uint64_t max = c.Max <= AnyZero ? c.Max : isDouble ? widen(c.Max) : c.Max;
            const int fieldShift = isDouble ? 44 : 12; // the immediate holds B's top 20 bits
            if (isImm && (b & ((1ull << fieldShift) - 1)) != 0)
                continue;
            const char* prefix = isDouble ? (isImm ? "0011100x01010x" : "0101110001010x")
                                          : (isImm ? "0011100x01100x" : "0101110001100x");
            auto word = [&](int rd, bool isMax) {
                Inst inst = Inst(prefix).Rd(rd).Ra(2).Bits(39, 3, 7).Bits(42, 1, isMax ? 1 : 0);
                return isImm ? inst.Imm20(static_cast<uint32_t>(b >> fieldShift)) : inst.Rb(isDouble ? 4 : 3);
            };
            char what[64];
            std::snprintf(what, sizeof what, "%s of 0x%08X, 0x%08X", form, c.A, c.B);
            if (isDouble) {
                const Evaluated run({word(6, false), word(8, true)},
                                    {0, 0, static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32),
                                     static_cast<uint32_t>(b), static_cast<uint32_t>(b >> 32)});
                check(run.R(6) | uint64_t{run.R(7)} << 32, min, true, std::string(what) + ", minimum");
                check(run.R(8) | uint64_t{run.R(9)} << 32, max, true, std::string(what) + ", maximum");
            } else {
                const Evaluated run({word(1, false), word(4, true)}, {0, 0, c.A, c.B});
                check(run.R(1), min, false, std::string(what) + ", minimum");
                check(run.R(4), max, false, std::string(what) + ", maximum");
            }
        }
    }
}

} // namespace
