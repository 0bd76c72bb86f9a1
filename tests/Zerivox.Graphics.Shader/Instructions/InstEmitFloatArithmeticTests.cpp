// FADD/FFMA/FMUL, their double forms and the packed half-float HADD2, HMUL2,
// HFMA2: the IR each instruction word produces, modifiers and operand forms
// included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/Instructions/EvaluatedEmit.h"
#include "Zerivox.Graphics.Shader/TestSupport/EmitTestSupport.h"

using namespace Zerivox::Graphics::Shader::Testing;

namespace {

namespace P {
// Prefix strings that Inst starts each instruction word from; the cases then set register,
// immediate and modifier fields on top with Rd, Ra, Rb, Bits and Bit.
constexpr const char* FaddR = "0101110001011x";
constexpr const char* FaddI = "0011100x01011x";
constexpr const char* FaddC = "0100110001011x";
constexpr const char* Fadd32i = "000010xxxxxxxx";
constexpr const char* DaddI = "0011100x01110x";
// The Rc form takes operand B from the register field at bit 39 and its addend from a constant
// buffer. That is why its cases go through Cbuf and also set Bits(39, 8, ...).
constexpr const char* DfmaRc = "010100110111xx";
constexpr const char* DmulR = "0101110010000x";
constexpr const char* FfmaR = "010110011xxxxx";
constexpr const char* FfmaRc = "010100011xxxxx";
constexpr const char* Ffma32i = "000011xxxxxxxx";
constexpr const char* FmulR = "0101110001101x";
constexpr const char* FmulI = "0011100x01101x";
constexpr const char* Fmul32i = "00011110xxxxxx";
constexpr const char* Hadd2R = "0101110100010x";
constexpr const char* Hadd2I = "0111101x0xxxxx";
constexpr const char* Hadd2C = "0111101x1xxxxx";
constexpr const char* Hadd232i = "0010110xxxxxxx";
constexpr const char* Hmul2I = "0111100x0xxxxx";
constexpr const char* Hmul2C = "0111100x1xxxxx";
constexpr const char* Hmul2R = "0101110100001x";
constexpr const char* Hmul232i = "0010101xxxxxxx";
constexpr const char* Hfma2I = "01110xxx0xxxxx";
constexpr const char* Hfma2C = "01110xxx1xxxxx";
constexpr const char* Hfma2Rc = "01100xxx1xxxxx";
constexpr const char* Hfma2R = "0101110100000x";
constexpr const char* Hfma232i = "0010100xxxxxxx";
// F2F is listed only for the saturation test at the end, which checks that a saturating conversion
// also maps NaN to +0.
constexpr const char* F2fR = "0101110010101x";
} // namespace P

// Builds a constant-buffer operand form: the offset goes into 14 bits from bit 20 and the slot
// into 5 bits from bit 34. The expected IR shows the offset as a word index, so Cbuf(P::FaddC, 1,
// 3) prints as cb1[3]. A double operand reads that word and the next one, so an offset of 8 gives
// cb1[8] and cb1[9].
Inst Cbuf(const char* prefix, int slot, int offset) {
    return Inst(prefix).Bits(20, 14, static_cast<uint64_t>(offset)).Bits(34, 5, static_cast<uint64_t>(slot));
}

// One table row: Name labels a failure, Word is the complete instruction, and Ir is the exact
// emitted text, with every line ending in a newline.
struct IrCase {
    const char* Name;
    uint64_t Word;
    const char* Ir;
};

// Each word is emitted on its own and its whole text is compared. EXPECT_EQ lets the loop go on
// after a mismatch, so one run reports every failing row by name.
void ExpectIr(const std::vector<IrCase>& cases) {
    for (const IrCase& c : cases)
        EXPECT_EQ(EmitInstruction(c.Word).Text(), c.Ir) << c.Name;
}

// Among the rules these rows pin down: on FP32, absolute value comes before negation. Condition
// flags are compared against the clamped result, not the raw sum. A write to R255 drops the final
// copy but keeps the computation. A 20-bit immediate fills the top of its word, so 0xBF800 becomes
// 0xBF800000, which is -1.0. For the double form, 0x40000 becomes the high word 0x40000000
// (1073741824) over a low word of 0. Double operands are register pairs, packed before the
// operation and unpacked into Rd and the next register afterwards.
TEST(InstEmitFloatArithmetic, SingleAndDoublePrecisionForms) {
    ExpectIr({
        {"FADD R: abs before negate, saturate, flags from the saturated sum",
         Inst(P::FaddR).Rd(1).Ra(2).Rb(3).Bit(46).Bit(48).Bit(50).Bit(47),
         "%0 = Absolute.FP32 R2\n"
         "%1 = Negate.FP32 %0\n"
         "%2 = Add.FP32 %1, R3\n"
         "%3 = Clamp.FP32 %2, 0.0, 1.0\n"
         "R1 = Copy %3\n"
         "%4 = CompareEqual.FP32 %3, 0.0\n"
         "CC.Z = Copy %4\n"
         "%5 = CompareLess.FP32 %3, 0.0\n"
         "CC.N = Copy %5\n"},
        {"FADD I: the immediate is the top of an FP32 (-1.0), B modifiers",
         Inst(P::FaddI).Rd(1).Ra(2).Imm20(0xBF800).Bit(49).Bit(45),
         "%0 = Absolute.FP32 -1.0\n"
         "%1 = Negate.FP32 %0\n"
         "%2 = Add.FP32 R2, %1\n"
         "R1 = Copy %2\n"},
        {"FADD C into RZ: the sum is computed, no copy", Cbuf(P::FaddC, 1, 3).Rd(255).Ra(2),
         "%0 = Add.FP32 R2, cb1[3]\n"},
        {"FADD32I: modifiers above the immediate, flags from bit 52",
         Inst(P::Fadd32i).Rd(1).Ra(2).Bits(20, 32, 0x3F800000).Bit(56).Bit(57).Bit(52),
         "%0 = Negate.FP32 R2\n"
         "%1 = Absolute.FP32 1.0\n"
         "%2 = Add.FP32 %0, %1\n"
         "R1 = Copy %2\n"
         "%3 = CompareEqual.FP32 %2, 0.0\n"
         "CC.Z = Copy %3\n"
         "%4 = CompareLess.FP32 %2, 0.0\n"
         "CC.N = Copy %4\n"},
        {"FFMA R: bit 48 negates B, bit 49 the addend", Inst(P::FfmaR).Rd(1).Ra(2).Rb(3).Bits(39, 8, 4).Bit(48).Bit(49),
         "%0 = Negate.FP32 R3\n"
         "%1 = Negate.FP32 R4\n"
         "%2 = FusedMultiplyAdd.FP32 R2, %0, %1\n"
         "R1 = Copy %2\n"},
        {"FFMA Rc: B from Rc, addend from the constant buffer",
         Cbuf(P::FfmaRc, 2, 5).Rd(1).Ra(2).Bits(39, 8, 4).Bit(50),
         "%0 = FusedMultiplyAdd.FP32 R2, R4, cb2[5]\n"
         "%1 = Clamp.FP32 %0, 0.0, 1.0\n"
         "R1 = Copy %1\n"},
        {"FFMA32I: the destination is also the addend", Inst(P::Ffma32i).Rd(5).Ra(1).Bits(20, 32, 0x40000000).Bit(55),
         "%0 = FusedMultiplyAdd.FP32 R1, 2.0, R5\n"
         "%1 = Clamp.FP32 %0, 0.0, 1.0\n"
         "R5 = Copy %1\n"},
        {"FMUL R: D2 scales A before the product; bit 48 negates B first",
         Inst(P::FmulR).Rd(1).Ra(2).Rb(3).Bits(41, 3, 1).Bit(48),
         "%0 = Negate.FP32 R3\n"
         "%1 = Multiply.FP32 R2, 0.5\n"
         "%2 = Multiply.FP32 %1, %0\n"
         "R1 = Copy %2\n"},
        {"FMUL32I: no scale, saturate from bit 55", Inst(P::Fmul32i).Rd(1).Ra(2).Bits(20, 32, 0x40400000).Bit(55),
         "%0 = Multiply.FP32 R2, 3.0\n"
         "%1 = Clamp.FP32 %0, 0.0, 1.0\n"
         "R1 = Copy %1\n"},
        {"DADD I: the immediate is the top of a double (2.0); pairs in and out",
         Inst(P::DaddI).Rd(4).Ra(2).Imm20(0x40000),
         "%0 = PackDouble2x32 R2, R3\n"
         "%1 = PackDouble2x32 0, 1073741824\n"
         "%2 = Add.FP64 %0, %1\n"
         "%3 = UnpackDouble2x32 %2\n"
         "R4 = Copy %3\n"
         "%4 = UnpackDouble2x32#1 %2\n"
         "R5 = Copy %4\n"},
        {"DFMA Rc: pair B from Rc, pair addend from two constant words, FP64 flags",
         Cbuf(P::DfmaRc, 1, 8).Rd(2).Ra(4).Bits(39, 8, 6).Bit(49).Bit(47),
         "%0 = PackDouble2x32 R4, R5\n"
         "%1 = PackDouble2x32 R6, R7\n"
         "%2 = PackDouble2x32 cb1[8], cb1[9]\n"
         "%3 = Negate.FP64 %2\n"
         "%4 = FusedMultiplyAdd.FP64 %0, %1, %3\n"
         "%5 = UnpackDouble2x32 %4\n"
         "R2 = Copy %5\n"
         "%6 = UnpackDouble2x32#1 %4\n"
         "R3 = Copy %6\n"
         "%7 = ConvertFP32ToFP64 0\n"
         "%8 = CompareEqual.FP64 %4, %7\n"
         "CC.Z = Copy %8\n"
         "%9 = CompareLess.FP64 %4, %7\n"
         "CC.N = Copy %9\n"},
        {"DMUL R with an odd destination: both words land in R3, the high one last",
         Inst(P::DmulR).Rd(3).Ra(4).Rb(6).Bit(48),
         "%0 = PackDouble2x32 R4, R5\n"
         "%1 = PackDouble2x32 R6, R7\n"
         "%2 = Negate.FP64 %1\n"
         "%3 = Multiply.FP64 %0, %2\n"
         "%4 = UnpackDouble2x32 %3\n"
         "R3 = Copy %4\n"
         "%5 = UnpackDouble2x32#1 %3\n"
         "R3 = Copy %5\n"},
    });
}

// A 3-bit scale field of 7 names no valid scale. Emission still succeeds: it multiplies by 1.0 in
// place of the scale and logs one message. The second Multiply by 1.0 is the immediate 0x3F800,
// which also fills the top of its word.
TEST(InstEmitFloatArithmetic, InvalidMultiplyScaleIsLoggedAndActsAsOne) {
    const EmittedInstruction e = EmitInstruction(Inst(P::FmulI).Rd(1).Ra(2).Imm20(0x3F800).Bits(41, 3, 7));
    EXPECT_EQ(e.Text(), "%0 = Multiply.FP32 R2, 1.0\n"
                        "%1 = Multiply.FP32 %0, 1.0\n"
                        "R1 = Copy %1\n");
    // ASSERT stops the test here if the count is wrong, so reading Messages[0] below never goes
    // out of range.
    ASSERT_EQ(e.Messages.size(), 1u);
    EXPECT_EQ(e.Messages[0], "Invalid FP multiply scale \"7\".");
}

// Each half-float operand is unpacked into two FP32 lanes. Lane 0 is the plain UnpackHalf2x16 and
// lane 1 is the #1 form, and both lanes run through the same operation. The 2-bit swizzle at 47
// picks the A lanes, so 3 reads the high half twice. The output field at 49 chooses how the result
// is stored. In these rows, 1 copies lane 0 as one FP32 word and 3 keeps Rd's old low half. In the
// HFMA2 R row, 2 keeps Rd's old high half. The 32-bit immediate forms hold two halves: 0xBC003C00
// gives 1.0 in lane 0 and -1.0 in lane 1.
TEST(InstEmitFloatArithmetic, HalfPrecisionForms) {
    ExpectIr({
        {"HADD2 R: H1H1 swizzle, negated B lanes, per-lane saturation, MrgH1 keeps the old low half",
         Inst(P::Hadd2R).Rd(1).Ra(2).Rb(3).Bits(47, 2, 3).Bit(31).Bits(49, 2, 3).Bit(32),
         "%0 = UnpackHalf2x16#1 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = UnpackHalf2x16 R3\n"
         "%3 = UnpackHalf2x16#1 R3\n"
         "%4 = Negate.FP32 %2\n"
         "%5 = Negate.FP32 %3\n"
         "%6 = Add.FP32 %0, %4\n"
         "%7 = Clamp.FP32 %6, 0.0, 1.0\n"
         "%8 = Add.FP32 %1, %5\n"
         "%9 = Clamp.FP32 %8, 0.0, 1.0\n"
         "%10 = UnpackHalf2x16 R1\n"
         "%11 = PackHalf2x16 %10, %9\n"
         "R1 = Copy %11\n"},
        {"HADD2 C: the constant word is one FP32 for both lanes; F32 output is lane 0",
         Cbuf(P::Hadd2C, 1, 4).Rd(1).Ra(2).Bit(54).Bits(49, 2, 1),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = Absolute.FP32 cb1[4]\n"
         "%3 = Absolute.FP32 cb1[4]\n"
         "%4 = Add.FP32 %0, %2\n"
         "%5 = Add.FP32 %1, %3\n"
         "R1 = Copy %4\n"},
        {"HADD232I: A swizzle and negate above the immediate, always two halves",
         Inst(P::Hadd232i).Rd(1).Ra(2).Bits(20, 32, 0xBC003C00).Bits(53, 2, 2).Bit(56),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16 R2\n"
         "%2 = Negate.FP32 %0\n"
         "%3 = Negate.FP32 %1\n"
         "%4 = Add.FP32 %2, 1.0\n"
         "%5 = Add.FP32 %3, -1.0\n"
         "%6 = PackHalf2x16 %4, %5\n"
         "R1 = Copy %6\n"},
        {"HMUL2 I: ten-bit half immediates 0x0F0 are 1.0",
         Inst(P::Hmul2I).Rd(1).Ra(2).Bits(20, 10, 0x0F0).Bits(30, 9, 0x0F0),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = Multiply.FP32 %0, 1.0\n"
         "%3 = Multiply.FP32 %1, 1.0\n"
         "%4 = PackHalf2x16 %2, %3\n"
         "R1 = Copy %4\n"},
        {"HMUL2 C: bit 43 negates the constant operand", Cbuf(P::Hmul2C, 0, 1).Rd(1).Ra(2).Bit(43),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = Negate.FP32 cb0[1]\n"
         "%3 = Negate.FP32 cb0[1]\n"
         "%4 = Multiply.FP32 %0, %2\n"
         "%5 = Multiply.FP32 %1, %3\n"
         "%6 = PackHalf2x16 %4, %5\n"
         "R1 = Copy %6\n"},
        {"HFMA2 R: H0H0 and F32 swizzles, negated B and C, MrgH0 keeps the old high half",
         Inst(P::Hfma2R).Rd(1).Ra(2).Rb(3).Bits(39, 8, 4).Bits(28, 2, 2).Bits(35, 2, 1).Bit(31).Bit(30).Bits(49, 2, 2),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = UnpackHalf2x16 R3\n"
         "%3 = UnpackHalf2x16 R3\n"
         "%4 = Negate.FP32 %2\n"
         "%5 = Negate.FP32 %3\n"
         "%6 = Negate.FP32 R4\n"
         "%7 = Negate.FP32 R4\n"
         "%8 = FusedMultiplyAdd.FP32 %0, %4, %6\n"
         "%9 = FusedMultiplyAdd.FP32 %1, %5, %7\n"
         "%10 = UnpackHalf2x16#1 R1\n"
         "%11 = PackHalf2x16 %8, %10\n"
         "R1 = Copy %11\n"},
        {"HFMA232I: the destination's halves are the addend; packed, never saturated",
         Inst(P::Hfma232i).Rd(5).Ra(2).Bits(20, 32, 0x40003C00),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = UnpackHalf2x16 R5\n"
         "%3 = UnpackHalf2x16#1 R5\n"
         "%4 = FusedMultiplyAdd.FP32 %0, 1.0, %2\n"
         "%5 = FusedMultiplyAdd.FP32 %1, 2.0, %3\n"
         "%6 = PackHalf2x16 %4, %5\n"
         "R5 = Copy %6\n"},
    });
}

// The remaining half-float forms: where each one keeps its swizzles,
// modifiers and saturate bit.
TEST(InstEmitFloatArithmetic, HalfPrecisionOperandFields) {
    ExpectIr({
        {"HADD2 I: F32 swizzle uses R2 whole in both lanes, abs at 44, saturate at 52",
         Inst(P::Hadd2I).Rd(1).Ra(2).Bits(47, 2, 1).Bit(44).Bits(20, 10, 0x0F0).Bits(30, 9, 0x100).Bit(52),
         "%0 = Absolute.FP32 R2\n"
         "%1 = Absolute.FP32 R2\n"
         "%2 = Add.FP32 %0, 1.0\n"
         "%3 = Clamp.FP32 %2, 0.0, 1.0\n"
         "%4 = Add.FP32 %1, 2.0\n"
         "%5 = Clamp.FP32 %4, 0.0, 1.0\n"
         "%6 = PackHalf2x16 %3, %5\n"
         "R1 = Copy %6\n"},
        {"HMUL2 R: bit 43 does not negate A; B swizzle and abs at 28 and 30",
         Inst(P::Hmul2R).Rd(1).Ra(2).Rb(3).Bit(44).Bit(43).Bits(28, 2, 3).Bit(30),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = Absolute.FP32 %0\n"
         "%3 = Absolute.FP32 %1\n"
         "%4 = UnpackHalf2x16#1 R3\n"
         "%5 = UnpackHalf2x16#1 R3\n"
         "%6 = Absolute.FP32 %4\n"
         "%7 = Absolute.FP32 %5\n"
         "%8 = Multiply.FP32 %2, %6\n"
         "%9 = Multiply.FP32 %3, %7\n"
         "%10 = PackHalf2x16 %8, %9\n"
         "R1 = Copy %10\n"},
        {"HMUL232I: A swizzle at 53-54, saturate at 52",
         Inst(P::Hmul232i).Rd(1).Ra(2).Bits(20, 32, 0x3C003C00).Bits(53, 2, 2).Bit(52),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16 R2\n"
         "%2 = Multiply.FP32 %0, 1.0\n"
         "%3 = Clamp.FP32 %2, 0.0, 1.0\n"
         "%4 = Multiply.FP32 %1, 1.0\n"
         "%5 = Clamp.FP32 %4, 0.0, 1.0\n"
         "%6 = PackHalf2x16 %3, %5\n"
         "R1 = Copy %6\n"},
        {"HFMA2 I: C swizzle at 53-54, C negate at 51, saturate at 52",
         Inst(P::Hfma2I)
             .Rd(1)
             .Ra(2)
             .Bits(39, 8, 4)
             .Bits(20, 10, 0x0F0)
             .Bits(30, 9, 0x0F0)
             .Bits(53, 2, 3)
             .Bit(51)
             .Bit(52),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = UnpackHalf2x16#1 R4\n"
         "%3 = UnpackHalf2x16#1 R4\n"
         "%4 = Negate.FP32 %2\n"
         "%5 = Negate.FP32 %3\n"
         "%6 = FusedMultiplyAdd.FP32 %0, 1.0, %4\n"
         "%7 = Clamp.FP32 %6, 0.0, 1.0\n"
         "%8 = FusedMultiplyAdd.FP32 %1, 1.0, %5\n"
         "%9 = Clamp.FP32 %8, 0.0, 1.0\n"
         "%10 = PackHalf2x16 %7, %9\n"
         "R1 = Copy %10\n"},
        {"HFMA2 C: bit 56 negates the constant operand B", Cbuf(P::Hfma2C, 1, 2).Rd(1).Ra(2).Bits(39, 8, 4).Bit(56),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = Negate.FP32 cb1[2]\n"
         "%3 = Negate.FP32 cb1[2]\n"
         "%4 = UnpackHalf2x16 R4\n"
         "%5 = UnpackHalf2x16#1 R4\n"
         "%6 = FusedMultiplyAdd.FP32 %0, %2, %4\n"
         "%7 = FusedMultiplyAdd.FP32 %1, %3, %5\n"
         "%8 = PackHalf2x16 %6, %7\n"
         "R1 = Copy %8\n"},
        {"HFMA2 Rc: B from Rc with its swizzle at 53-54 and negate at 56; constant addend negated by 51",
         Cbuf(P::Hfma2Rc, 1, 2).Rd(1).Ra(2).Bits(39, 8, 4).Bits(53, 2, 2).Bit(56).Bit(51),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = UnpackHalf2x16 R4\n"
         "%3 = UnpackHalf2x16 R4\n"
         "%4 = Negate.FP32 %2\n"
         "%5 = Negate.FP32 %3\n"
         "%6 = Negate.FP32 cb1[2]\n"
         "%7 = Negate.FP32 cb1[2]\n"
         "%8 = FusedMultiplyAdd.FP32 %0, %4, %6\n"
         "%9 = FusedMultiplyAdd.FP32 %1, %5, %7\n"
         "%10 = PackHalf2x16 %8, %9\n"
         "R1 = Copy %10\n"},
    });
}

// Saturation gives +0 for a NaN, in every saturating form and precision,
// whether the NaN came in or the operation made it (inf - inf, inf * 0).
// The operands are registers, so nothing folds; the evaluator computes what
// the generated code does. F2F with source and destination formats in bits
// 10-11 and 8-9 (1 half, 2 single, 3 double).
TEST(InstEmitFloatArithmetic, SaturationOfNaNIsPositiveZero) {
    // Bit patterns of single-precision values. NegNaN also sets the lowest fraction bit, so it is
    // a negative NaN with a payload and not just the sign-flipped quiet NaN.
    constexpr uint32_t NaN = 0x7FC00000, NegNaN = 0xFFC00001, Inf = 0x7F800000, NegInf = 0xFF800000;
    constexpr uint32_t One = 0x3F800000, Half = 0x3F000000;
    // Bit 50 is the saturate bit these cases rely on; F2F.F32.F32 of 2.0 coming back as 1.0 shows
    // it takes effect. The source is always R2. Rd is left to each case so the double rows can
    // write the R4:R5 pair.
    auto f2f = [](int src, int dst) {
        return Inst(P::F2fR)
            .Bits(10, 2, static_cast<uint64_t>(src))
            .Bits(8, 2, static_cast<uint64_t>(dst))
            .Rb(2)
            .Bit(50);
    };
    // Bit 50 saturates FADD, FMUL and FFMA, as the clamps in the first table show. FFMA takes its
    // addend from R4, which is the fifth entry of a case's Regs.
    const uint64_t fadd = Inst(P::FaddR).Rd(1).Ra(2).Rb(3).Bit(50);
    const uint64_t fmul = Inst(P::FmulR).Rd(1).Ra(2).Rb(3).Bit(50);
    const uint64_t ffma = Inst(P::FfmaR).Rd(1).Ra(2).Rb(3).Bits(39, 8, 4).Bit(50);
    // Bit 32 saturates HADD2 R, as the per-lane clamps in the half-precision table show.
    const uint64_t hadd2 = Inst(P::Hadd2R).Rd(1).Ra(2).Rb(3).Bit(32);
    // Regs gives initial register values starting at R0, with R2 and R3 as the operands. Worked
    // row: for HADD2, R2 = 0x38007E00 and R3 = 0x34003C00. In lane 0, the NaN 0x7E00 plus 1.0
    // saturates to +0. In lane 1, 0.5 + 0.25 gives 0.75, or 0x3A00. The result is 0x3A000000. An
    // infinity saturates to 1.0 or 0 by its sign. A double NaN with low word 1 under 0xFFF00000 is
    // a NaN only because that low word is nonzero.
    struct Case {
        const char* Name;
        uint64_t Word;
        std::vector<uint32_t> Regs; // R0, R1, ...
        int Rd;
        uint32_t Low, High; // Rd, and Rd + 1 for a double
    } cases[] = {
        {"FADD NaN + 1.0", fadd, {0, 0, NaN, One}, 1, 0, 0},
        {"FADD -NaN + 0.5", fadd, {0, 0, NegNaN, Half}, 1, 0, 0},
        {"FADD inf + -inf", fadd, {0, 0, Inf, NegInf}, 1, 0, 0},
        {"FADD inf + 0.5", fadd, {0, 0, Inf, Half}, 1, One, 0},
        {"FADD -inf + 0.5", fadd, {0, 0, NegInf, Half}, 1, 0, 0},
        {"FADD 0.5 + 0.25", fadd, {0, 0, Half, 0x3E800000}, 1, 0x3F400000, 0},
        {"FMUL NaN * 1.0", fmul, {0, 0, NaN, One}, 1, 0, 0},
        {"FMUL inf * 0", fmul, {0, 0, Inf, 0}, 1, 0, 0},
        {"FFMA inf * 0 + 1.0", ffma, {0, 0, Inf, 0, One}, 1, 0, 0},
        {"FFMA 1.0 * 1.0 + NaN", ffma, {0, 0, One, One, NaN}, 1, 0, 0},
        {"HADD2 (NaN, 0.5) + (1.0, 0.25): lane 0 is +0", hadd2, {0, 0, 0x38007E00, 0x34003C00}, 1, 0x3A000000, 0},
        {"F2F.F32.F32 NaN", f2f(2, 2).Rd(1), {0, 0, NaN}, 1, 0, 0},
        {"F2F.F32.F32 -inf", f2f(2, 2).Rd(1), {0, 0, NegInf}, 1, 0, 0},
        {"F2F.F32.F32 2.0", f2f(2, 2).Rd(1), {0, 0, 0x40000000}, 1, One, 0},
        {"F2F.F16.F32 NaN", f2f(2, 1).Rd(1), {0, 0, NaN}, 1, 0, 0},
        {"F2F.F64.F64 NaN", f2f(3, 3).Rd(4), {0, 0, 0, 0x7FF80000}, 4, 0, 0},
        {"F2F.F64.F64 -NaN", f2f(3, 3).Rd(4), {0, 0, 1, 0xFFF00000}, 4, 0, 0},
        {"F2F.F64.F64 2.0", f2f(3, 3).Rd(4), {0, 0, 0, 0x40000000}, 4, 0, 0x3FF00000},
        {"F2F.F32.F64 NaN", f2f(3, 2).Rd(1), {0, 0, 0, 0x7FF80000}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // Runs a one-instruction program on the given registers. The result comes from evaluating
        // the generated code, not from folding constants.
        const Evaluated run({c.Word}, c.Regs);
        EXPECT_EQ(run.R(c.Rd), c.Low) << c.Name;
        // Only the double-destination rows use Rd 4, so only they check the high word in R5.
        // F2F.F32.F64 writes a single word to R1 and checks that word alone.
        if (c.Rd == 4) {
            EXPECT_EQ(run.R(5), c.High) << c.Name << ", high word";
        }
    }
}

} // namespace
