// FSET/DSET, FSETP/DSETP, FCMP, HSET2 and HSETP2: the IR of each form, with
// the unordered comparison codes built from IsNan terms, the source
// predicate combination and the result forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/Instructions/EvaluatedEmit.h"
#include "Zerivox.Graphics.Shader/TestSupport/EmitTestSupport.h"

using namespace Zerivox::Graphics::Shader::Testing;

namespace {

namespace P {
// Fourteen-character opcode patterns for the top bits of the word. Each x is a bit the pattern
// leaves open for a field that the tests set, such as the bit 56 that the HSET2 C row sets.
constexpr const char* FsetR = "01011000xxxxxx";
constexpr const char* FsetC = "01001000xxxxxx";
constexpr const char* DsetR = "010110010xxxxx";
constexpr const char* FsetpR = "010110111011xx";
constexpr const char* DsetpR = "010110111000xx";
constexpr const char* DsetpI = "0011011x1000xx";
constexpr const char* FcmpR = "010110111010xx";
constexpr const char* FcmpRc = "010100111010xx";
constexpr const char* Hset2R = "0101110100011x";
constexpr const char* Hset2I = "0111110x0xxxxx";
constexpr const char* Hset2C = "0111110x1xxxxx";
constexpr const char* Hsetp2I = "0111111x0xxxxx";
constexpr const char* Hsetp2R = "0101110100100x";
constexpr const char* Hsetp2C = "0111111x1xxxxx";
} // namespace P

// Comparison codes are bit sets: 1 is less, 2 equal, 4 greater and 8 unordered. So Ge is 4|2, Num
// is 1|2|4, Ltu is 8|1 and Neu is 8|4|1. The 8 becomes IsNan terms of both operands ORed in, so
// FSET Ltu gives CompareLess, then OR IsNan R2, then OR IsNan R3. Num becomes the negation of
// 'either is NaN'. F emits 0 and T emits -1, with nothing compared.
enum Cond { F = 0, Lt = 1, Eq = 2, Gt = 4, Ge = 6, Num = 7, Ltu = 9, Neu = 13, T = 15 };
// Values of the two-bit field at bits 45-46 that joins each result with the source predicate; the
// IR shows them as BitwiseAnd, BitwiseOr and BitwiseExclusiveOr.
enum Bop { And = 0, Or = 1, Xor = 2 };

// A set or set-predicate word: comparison at bits 48-51, combine op, source
// predicate (PT unless given).
Inst Set(const char* prefix, Cond cond, Bop bop = And, int srcPred = 7, bool srcPredInv = false) {
    // A srcPred of 7 is PT, which the IR carries as the constant -1. Bit 42 inverts the source, so
    // the second FSETP row shows BitwiseNot -1, computed once and used for both destinations.
    return Inst(prefix)
        .Bits(48, 4, static_cast<uint64_t>(cond))
        .Bits(45, 2, static_cast<uint64_t>(bop))
        .Bits(39, 3, static_cast<uint64_t>(srcPred))
        .Bit(42, srcPredInv);
}

// Pd goes in bits 3-5 and Pdn in bits 0-2. Pdn gets the negated comparison joined with the same
// source predicate. A destination of 7 (PT) gets no Copy, as the FSETP row with Pdn 7 shows.
Inst Setp(const char* prefix, Cond cond, int pd, int pdn, Bop bop = And, int srcPred = 7, bool srcPredInv = false) {
    return Set(prefix, cond, bop, srcPred, srcPredInv)
        .Bits(3, 3, static_cast<uint64_t>(pd))
        .Bits(0, 3, static_cast<uint64_t>(pdn));
}

// The constant-buffer offset goes in bits 20-33 and the slot in bits 34-38, so Cbuf(inst, 1, 2)
// reads as cb1[2] in the IR. inst is taken by value and the extended word is returned.
Inst Cbuf(Inst inst, int slot, int offset) {
    return inst.Bits(20, 14, static_cast<uint64_t>(offset)).Bits(34, 5, static_cast<uint64_t>(slot));
}

// Name is printed on failure, Word holds the instruction built by the Inst expressions of the
// tables, and Ir is the complete expected IR text with one line per operation.
struct IrCase {
    const char* Name;
    uint64_t Word;
    const char* Ir;
};

// Each word is emitted on its own and its whole IR text compared, so an extra, missing or
// reordered operation fails the row. EXPECT_EQ carries on, so every failing row is reported under
// its name.
void ExpectIr(const std::vector<IrCase>& cases) {
    for (const IrCase& c : cases)
        EXPECT_EQ(EmitInstruction(c.Word).Text(), c.Ir) << c.Name;
}

// In every set-predicate row the comparison and its negation are both joined with the source term
// before either Copy. Pd and Pdn are therefore computed from the same source value.
TEST(InstEmitFloatComparison, SetAndSetPredicateForms) {
    // In the BVal rows the selected 1065353216 is the bit pattern of 1.0f. With bit 47 set, such
    // results set CC.Z and CC.N by float comparisons with 0.0, while the T row without BVal tests
    // its integer result with integer comparisons.
    ExpectIr({
        {"FSETP Lt, And with PT: Pd = A < B, Pdn = not (A < B)", Setp(P::FsetpR, Lt, 1, 2).Ra(2).Rb(3),
         "%0 = CompareLess.FP32 R2, R3\n"
         "%1 = BitwiseNot %0\n"
         "%2 = BitwiseAnd %0, -1\n"
         "%3 = BitwiseAnd %1, -1\n"
         "P1 = Copy %2\n"
         "P2 = Copy %3\n"},
        {"FSETP: abs A at bit 7, negate B at bit 6, inverted PT source, PT second destination dropped",
         Setp(P::FsetpR, Eq, 0, 7, And, 7, true).Ra(2).Rb(3).Bit(7).Bit(6),
         "%0 = Absolute.FP32 R2\n"
         "%1 = Negate.FP32 R3\n"
         "%2 = CompareEqual.FP32 %0, %1\n"
         "%3 = BitwiseNot %2\n"
         "%4 = BitwiseNot -1\n"
         "%5 = BitwiseAnd %2, %4\n"
         "%6 = BitwiseAnd %3, %4\n"
         "P0 = Copy %5\n"},
        {"FSET Ltu with BVal: unordered adds IsNan of both operands; 1.0/0.0 result and float flags",
         Set(P::FsetR, Ltu, Or, 3).Rd(1).Ra(2).Rb(3).Bit(52).Bit(47),
         "%0 = CompareLess.FP32 R2, R3\n"
         "%1 = IsNan.FP32 R2\n"
         "%2 = BitwiseOr %0, %1\n"
         "%3 = IsNan.FP32 R3\n"
         "%4 = BitwiseOr %2, %3\n"
         "%5 = BitwiseOr %4, P3\n"
         "%6 = ConditionalSelect %5, 1065353216, 0\n"
         "R1 = Copy %6\n"
         "%7 = CompareEqual.FP32 %6, 0.0\n"
         "CC.Z = Copy %7\n"
         "%8 = CompareLess.FP32 %6, 0.0\n"
         "CC.N = Copy %8\n"},
        {"FSET C with T: no comparison emitted; all-ones result sets integer flags",
         Cbuf(Set(P::FsetC, T), 1, 2).Rd(1).Ra(2).Bit(47),
         "%0 = BitwiseAnd -1, -1\n"
         "R1 = Copy %0\n"
         "%1 = CompareEqual %0, 0\n"
         "CC.Z = Copy %1\n"
         "%2 = CompareLess %0, 0\n"
         "CC.N = Copy %2\n"},
        {"FSET Num with Xor: the negation of 'either is NaN'; A abs+neg at 54/43, B neg at 53",
         Set(P::FsetR, Num, Xor, 1).Rd(1).Ra(2).Rb(3).Bit(54).Bit(43).Bit(53),
         "%0 = Absolute.FP32 R2\n"
         "%1 = Negate.FP32 %0\n"
         "%2 = Negate.FP32 R3\n"
         "%3 = IsNan.FP32 %1\n"
         "%4 = IsNan.FP32 %2\n"
         "%5 = BitwiseOr %3, %4\n"
         "%6 = BitwiseNot %5\n"
         "%7 = BitwiseExclusiveOr %6, P1\n"
         "R1 = Copy %7\n"},
        {"FSET F: constant false, nothing compared", Set(P::FsetR, F).Rd(1).Ra(2).Rb(3),
         "%0 = BitwiseAnd 0, -1\n"
         "R1 = Copy %0\n"},
        {"DSET: compares register pairs, writes one register", Set(P::DsetR, Ge).Rd(1).Ra(2).Rb(4),
         "%0 = PackDouble2x32 R2, R3\n"
         "%1 = PackDouble2x32 R4, R5\n"
         "%2 = CompareGreaterOrEqual.FP64 %0, %1\n"
         "%3 = BitwiseAnd %2, -1\n"
         "R1 = Copy %3\n"},
        {"DSETP I Neu: the double immediate (1.0) and FP64 IsNan terms",
         Setp(P::DsetpI, Neu, 1, 7).Ra(2).Imm20(0x3FF00),
         "%0 = PackDouble2x32 R2, R3\n"
         "%1 = PackDouble2x32 0, 1072693248\n"
         "%2 = CompareNotEqual.FP64 %0, %1\n"
         "%3 = IsNan.FP64 %0\n"
         "%4 = BitwiseOr %2, %3\n"
         "%5 = IsNan.FP64 %1\n"
         "%6 = BitwiseOr %4, %5\n"
         "%7 = BitwiseNot %6\n"
         "%8 = BitwiseAnd %6, -1\n"
         "%9 = BitwiseAnd %7, -1\n"
         "P1 = Copy %8\n"},
    });
}

// FCMP takes C from bits 39-46 (4 gives R4) and compares C, not A with B, against 0.0 using the
// code at bits 48-51; a true result selects A. In the Rc form the register in bits 39-46 becomes B
// and C comes from the constant buffer.
TEST(InstEmitFloatComparison, FcmpSelectsByComparingCWithZero) {
    ExpectIr({
        {"FCMP R Ge: A when C >= 0.0, else B", Inst(P::FcmpR).Rd(1).Ra(2).Rb(3).Bits(39, 8, 4).Bits(48, 4, Ge),
         "%0 = CompareGreaterOrEqual.FP32 R4, 0.0\n"
         "%1 = ConditionalSelect %0, R2, R3\n"
         "R1 = Copy %1\n"},
        {"FCMP Rc: B from Rc, C from the constant buffer",
         Cbuf(Inst(P::FcmpRc), 1, 2).Rd(1).Ra(2).Bits(39, 8, 4).Bits(48, 4, Lt),
         "%0 = CompareLess.FP32 cb1[2], 0.0\n"
         "%1 = ConditionalSelect %0, R2, R4\n"
         "R1 = Copy %1\n"},
    });
}

// Each half-precision operand is unpacked into two FP32 lanes (#1 is the second half), and each
// lane is compared on its own. Without BVal a true lane becomes 0xFFFF: lane 0 is masked with
// 65535, lane 1 shifted left 16, and the two are ORed. With bits 28-29 set to 2 in the first row,
// both B lanes unpack R3 without #1.
TEST(InstEmitFloatComparison, HalfPrecisionForms) {
    ExpectIr({
        {"HSET2 R with Bval: 1.0 or 0.0 per half; comparison code at bits 35-38",
         Inst(P::Hset2R).Rd(1).Ra(2).Rb(3).Bits(35, 4, Gt).Bits(39, 3, 7).Bits(28, 2, 2).Bit(49),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = UnpackHalf2x16 R3\n"
         "%3 = UnpackHalf2x16 R3\n"
         "%4 = CompareGreater.FP32 %0, %2\n"
         "%5 = CompareGreater.FP32 %1, %3\n"
         "%6 = BitwiseAnd %4, -1\n"
         "%7 = BitwiseAnd %5, -1\n"
         "%8 = ConditionalSelect %6, 1065353216, 0\n"
         "%9 = ConditionalSelect %7, 1065353216, 0\n"
         "%10 = PackHalf2x16 %8, %9\n"
         "R1 = Copy %10\n"},
        {"HSET2 I without Bval: 0xFFFF or 0 per half; immediates 1.0 and -0.0",
         Inst(P::Hset2I).Rd(1).Ra(2).Bits(20, 10, 0x0F0).Bits(30, 9, 0).Bit(56).Bits(49, 4, Eq).Bits(39, 3, 7),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = CompareEqual.FP32 %0, 1.0\n"
         "%3 = CompareEqual.FP32 %1, -0.0\n"
         "%4 = BitwiseAnd %2, -1\n"
         "%5 = BitwiseAnd %3, -1\n"
         "%6 = BitwiseAnd %4, 65535\n"
         "%7 = ShiftLeft %5, 16\n"
         "%8 = BitwiseOr %6, %7\n"
         "R1 = Copy %8\n"},
        {"HSET2 C: constant word for both lanes negated by bit 56; Bval at 53, comparison at 49-52",
         Cbuf(Inst(P::Hset2C), 1, 3).Rd(1).Ra(2).Bits(49, 4, Ge).Bits(39, 3, 7).Bit(56).Bit(53),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = Negate.FP32 cb1[3]\n"
         "%3 = Negate.FP32 cb1[3]\n"
         "%4 = CompareGreaterOrEqual.FP32 %0, %2\n"
         "%5 = CompareGreaterOrEqual.FP32 %1, %3\n"
         "%6 = BitwiseAnd %4, -1\n"
         "%7 = BitwiseAnd %5, -1\n"
         "%8 = ConditionalSelect %6, 1065353216, 0\n"
         "%9 = ConditionalSelect %7, 1065353216, 0\n"
         "%10 = PackHalf2x16 %8, %9\n"
         "R1 = Copy %10\n"},
        {"HSETP2 I with HAnd at 53, Or with P3",
         Inst(P::Hsetp2I)
             .Ra(2)
             .Bits(20, 10, 0x0F0)
             .Bits(30, 9, 0x0F0)
             .Bits(49, 4, Eq)
             .Bit(53)
             .Bits(45, 2, Or)
             .Bits(39, 3, 3)
             .Bits(3, 3, 1)
             .Bits(0, 3, 2),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = CompareEqual.FP32 %0, 1.0\n"
         "%3 = CompareEqual.FP32 %1, 1.0\n"
         "%4 = BitwiseAnd %2, %3\n"
         "%5 = BitwiseNot %4\n"
         "%6 = BitwiseOr %4, P3\n"
         "%7 = BitwiseOr %5, P3\n"
         "P1 = Copy %6\n"
         "P2 = Copy %7\n"},
        {"HSETP2 R without HAnd: Pd holds lane 0, Pdn lane 1",
         Inst(P::Hsetp2R).Ra(2).Rb(3).Bits(35, 4, Lt).Bits(39, 3, 7).Bits(3, 3, 1).Bits(0, 3, 2),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = UnpackHalf2x16 R3\n"
         "%3 = UnpackHalf2x16#1 R3\n"
         "%4 = CompareLess.FP32 %0, %2\n"
         "%5 = CompareLess.FP32 %1, %3\n"
         "%6 = BitwiseAnd %4, -1\n"
         "%7 = BitwiseAnd %5, -1\n"
         "P1 = Copy %6\n"
         "P2 = Copy %7\n"},
        {"HSETP2 C with HAnd: Pd = both lanes, Pdn its negation; B abs and neg per lane",
         Cbuf(Inst(P::Hsetp2C), 1, 0)
             .Ra(2)
             .Bits(49, 4, Lt)
             .Bits(39, 3, 7)
             .Bits(3, 3, 1)
             .Bits(0, 3, 2)
             .Bit(53)
             .Bit(54)
             .Bit(56),
         "%0 = UnpackHalf2x16 R2\n"
         "%1 = UnpackHalf2x16#1 R2\n"
         "%2 = Absolute.FP32 cb1[0]\n"
         "%3 = Negate.FP32 %2\n"
         "%4 = Absolute.FP32 cb1[0]\n"
         "%5 = Negate.FP32 %4\n"
         "%6 = CompareLess.FP32 %0, %3\n"
         "%7 = CompareLess.FP32 %1, %5\n"
         "%8 = BitwiseAnd %6, %7\n"
         "%9 = BitwiseNot %8\n"
         "%10 = BitwiseAnd %8, -1\n"
         "%11 = BitwiseAnd %9, -1\n"
         "P1 = Copy %10\n"
         "P2 = Copy %11\n"},
    });
}

// Both destinations combine the source predicate as it was before the
// instruction, also when it is one of them: with Ps = Pd the second result
// must not see the first. Each form runs on the evaluator with P2 as the
// source and as Pd (then Pdn), every BoolOp, both source values and both
// inversions. A < B per lane: FSETP and DSETP compare 1.0 with 2.0 (and the
// reverse), HSETP2 the halves (1.0, 3.0) with (2.0, 2.0), true in lane 0
// only.
TEST(InstEmitFloatComparison, SourcePredicateIsReadBeforeEitherDestinationIsWritten) {
    // Register-type index that, paired with a predicate number, keys the evaluator's register map.
    constexpr int Predicate = static_cast<int>(Zerivox::Graphics::Shader::Decoders::RegisterType::Predicate);
    // Word builds the encoding for given destinations, BoolOp, source predicate and inversion.
    // Regs seeds the general registers from R0 upward.
    struct Form {
        const char* Name;
        Inst (*Word)(int pd, int pdn, Bop bop, int ps, bool inv);
        std::vector<uint32_t> Regs;
        bool First, Second; // the terms of Pd and Pdn before the source predicate joins
    };
    // A is R0 and B is R1. The rows give their values as raw FP32 words.
    auto fsetp = [](int pd, int pdn, Bop bop, int ps, bool inv) {
        return Setp(P::FsetpR, Lt, pd, pdn, bop, ps, inv).Ra(0).Rb(1);
    };
    // A is the pair R0:R1 and B the pair R2:R3, so the DSETP row lists four words, low word first.
    auto dsetp = [](int pd, int pdn, Bop bop, int ps, bool inv) {
        return Setp(P::DsetpR, Lt, pd, pdn, bop, ps, inv).Ra(0).Rb(2);
    };
    // HSETP2 R: comparison at 35-38, swizzles F16 (both halves).
    auto hsetp2 = [](int pd, int pdn, Bop bop, int ps, bool inv) {
        return Inst(P::Hsetp2R)
            .Ra(0)
            .Rb(1)
            .Bits(35, 4, Lt)
            .Bits(45, 2, static_cast<uint64_t>(bop))
            .Bits(39, 3, static_cast<uint64_t>(ps))
            .Bit(42, inv)
            .Bits(3, 3, static_cast<uint64_t>(pd))
            .Bits(0, 3, static_cast<uint64_t>(pdn));
    };
    // Same as hsetp2 plus bit 49, which for this R form turns on HAnd: Pd becomes lane 0 AND lane
    // 1, and Pdn its negation.
    auto hsetp2And = [](int pd, int pdn, Bop bop, int ps, bool inv) {
        return Inst(P::Hsetp2R)
            .Ra(0)
            .Rb(1)
            .Bits(35, 4, Lt)
            .Bit(49)
            .Bits(45, 2, static_cast<uint64_t>(bop))
            .Bits(39, 3, static_cast<uint64_t>(ps))
            .Bit(42, inv)
            .Bits(3, 3, static_cast<uint64_t>(pd))
            .Bits(0, 3, static_cast<uint64_t>(pdn));
    };
    // The HSETP2 rows compare lane 0 as 1.0 < 2.0 (true) and lane 1 as 3.0 < 2.0 (false). Without
    // HAnd, Pd gets true and Pdn false. With HAnd the lanes are not both true, so Pd is false and
    // Pdn true.
    const Form forms[] = {
        {"FSETP, A < B", fsetp, {0x3F800000, 0x40000000}, true, false},
        {"FSETP, A > B", fsetp, {0x40000000, 0x3F800000}, false, true},
        {"DSETP", dsetp, {0, 0x3FF00000, 0, 0x40000000}, true, false},
        {"HSETP2: Pd lane 0, Pdn lane 1", hsetp2, {0x42003C00, 0x40004000}, true, false},
        {"HSETP2.H_AND: Pd both lanes, Pdn not", hsetp2And, {0x42003C00, 0x40004000}, false, true},
    };
    // Reference model of the combine field. For bools, Xor is a != b.
    auto combine = [](Bop bop, bool a, bool b) { return bop == And ? a && b : bop == Or ? a || b : a != b; };
    for (const Form& form : forms) {
        // P2 is always the source and is either Pd (then Pdn is P3) or Pdn (then Pd is P3). A
        // destination written into P2 before the other result is joined would change that other
        // result.
        for (const bool sourceIsPd : {true, false}) {
            const int pd = sourceIsPd ? 2 : 3;
            const int pdn = sourceIsPd ? 3 : 2;
            for (const Bop bop : {And, Or, Xor}) {
                for (const bool before : {false, true}) {
                    for (const bool inv : {false, true}) {
                        // .Word is the raw 64-bit encoding that Evaluated takes.
                        const uint64_t word = form.Word(pd, pdn, bop, 2, inv).Word;
                        // The callback seeds P2 and P3 on the evaluator; form.Regs supplies the
                        // general registers.
                        const Evaluated run({word}, form.Regs, {}, [&](IrEvaluator& evaluator) {
                            // P3 starts as the opposite of P2, so a run that read P3 where P2 was
                            // meant would see the other value.
                            evaluator.Registers[{Predicate, 2}] = before ? 0xFFFFFFFFu : 0u;
                            evaluator.Registers[{Predicate, 3}] = before ? 0u : 0xFFFFFFFFu;
                        });
                        // Effective source value: P2 flipped when inverted. For example, P2 set
                        // with inversion gives false, which And then turns into false for both
                        // destinations.
                        const bool source = before != inv;
                        const std::string what = std::string(form.Name) + (sourceIsPd ? ", Ps = Pd" : ", Ps = Pdn") +
                                                 ", BoolOp " + std::to_string(bop) + ", P2 " + std::to_string(before) +
                                                 (inv ? " inverted" : "");
                        // A predicate counts as true when nonzero. Each destination is checked
                        // against its own term joined with the source as it was before the
                        // instruction.
                        EXPECT_EQ(run.Registers.at({Predicate, pd}) != 0, combine(bop, form.First, source)) << what;
                        EXPECT_EQ(run.Registers.at({Predicate, pdn}) != 0, combine(bop, form.Second, source)) << what;
                    }
                }
            }
        }
    }
}

} // namespace
