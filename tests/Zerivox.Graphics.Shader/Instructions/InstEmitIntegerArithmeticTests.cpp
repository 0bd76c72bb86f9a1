/*
 * Tests for the integer arithmetic emitters, which build instruction words with the Inst builder
 * from the opcode patterns below plus operand fields. Some cases pass a word through EmitHarness
 * and compare the IR text and log it produces. Others run words through AluMachine with RunWords
 * and compare registers and the four condition flags, read as CC(0) to CC(3) in Z, N, C, V order.
 * The flag-elimination test calls the emitters itself over a Decoders::Block. For each word it
 * first sets CurrBlock, CurrOp and CurrOpIndex, so the emitter can see what later words in the
 * block read and write.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/Instructions/AluEmitTestSupport.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Testing;

namespace {

namespace P {
// Each pattern fixes opcode bits with '0' and '1'; the 'x' positions are free, and the helpers and
// cases below fill operand and modifier fields there.
constexpr std::string_view IaddR = "0101110000010x";
constexpr std::string_view IaddI = "0011100x00010x";
constexpr std::string_view IaddC = "0100110000010x";
constexpr std::string_view Iadd32i = "0001110xxxxxxx";
constexpr std::string_view Iadd3R = "010111001100xx";
constexpr std::string_view ImadR = "010110100xxxxx";
constexpr std::string_view Imad32i = "000100xxxxxxxx";
constexpr std::string_view ImulR = "0101110000111x";
constexpr std::string_view IscaddR = "0101110000011x";
constexpr std::string_view Iscadd32i = "000101xxxxxxxx";
constexpr std::string_view LeaR = "0101101111010x";
constexpr std::string_view LeaHiR = "0101101111011x";
constexpr std::string_view XmadR = "0101101100xxxx";
constexpr std::string_view XmadI = "0011011x00xxxx";
constexpr std::string_view XmadC = "0100111xxxxxxx";
} // namespace P

// Register index 255 reads as zero and absorbs writes: IMAD with C = RZ adds nothing, and a write
// to RZ leaves only the computation with no register copy.
constexpr int RZ = 255;

// IADD Rd, Ra, Rb with AvgMode (2 negates A, 1 negates B), .X and .CC.
uint64_t Iadd(int rd, int ra, int rb, int avgMode = 0, bool x = false, bool cc = false) {
    // AvgMode occupies bits 48-49, X bit 43 and CC bit 47; IaddResultsAndFlags reads bit 47 back
    // from the word, so the CC position here and there must agree.
    return Inst(P::IaddR).Rd(rd).Ra(ra).Rb(rb).Bits(48, 2, static_cast<uint64_t>(avgMode)).Bit(43, x).Bit(47, cc);
}

// IMAD puts AvgMode at bits 51-52, not 48-49 as IADD does, with A signedness at 48, B signedness
// at 53 and the high-word select at 54.
uint64_t Imad(int rd, int ra, int rb, int rc, int avgMode, bool aSigned, bool bSigned, bool hi) {
    Inst inst = Inst(P::ImadR).Rd(rd).Ra(ra).Rb(rb).Bits(51, 2, static_cast<uint64_t>(avgMode));
    inst.Bit(48, aSigned).Bit(53, bSigned).Bit(54, hi);
    return Rc(inst, rc);
}

// All-zero fields give the plain form: unsigned low halves of A and B multiplied and C added
// unchanged, as the "XMAD low halves" case shows.
struct XmadBits {
    int Cop = 0;
    bool ASigned = false, BSigned = false, HiloA = false, HiloB = false, Psl = false, Mrg = false, X = false,
         CC = false;
};

// Cop is a 3-bit mode at bits 50-52; HiloA is bit 53 but HiloB sits far lower at bit 35, next to
// PSL (36) and MRG (37).
uint64_t XmadR(int rd, int ra, int rb, int rc, XmadBits m) {
    Inst inst = Inst(P::XmadR).Rd(rd).Ra(ra).Rb(rb).Bits(50, 3, static_cast<uint64_t>(m.Cop));
    inst.Bit(48, m.ASigned).Bit(49, m.BSigned).Bit(53, m.HiloA).Bit(35, m.HiloB).Bit(36, m.Psl).Bit(37, m.Mrg);
    inst.Bit(38, m.X).Bit(47, m.CC);
    return Rc(inst, rc);
}

// The IR shapes the optimiser and later passes rely on, per form.
TEST(InstEmitIntegerArithmetic, EmittedShapes) {
    struct Case {
        const char* Name;
        uint64_t Word;
        const char* Ir;
    };
    // Expected IR is the whole output of one word, one operation per line, with temporaries
    // numbered from %0 in a fresh harness.
    const Case cases[] = {
        {"IADD", Iadd(1, 2, 3), "%0 = Add R2, R3\nR1 = Copy %0\n"},
        {"IADD B negated", Iadd(1, 2, 3, 1), "%0 = Negate R3\n%1 = Add R2, %0\nR1 = Copy %1\n"},
        {"IADD.X adds the carry bit", Iadd(1, 2, 3, 0, true),
         "%0 = Add R2, R3\n%1 = BitwiseAnd CC.C, 1\n%2 = Add %0, %1\nR1 = Copy %2\n"},
        {"IADD immediate sign-extended", Inst(P::IaddI).Rd(1).Ra(2).Imm20(0xFFFFF), "%0 = Add R2, -1\nR1 = Copy %0\n"},
        {"IADD constant buffer", Cbuf(Inst(P::IaddC).Rd(1).Ra(2), 3, 5).Word, "%0 = Add R2, cb3[5]\nR1 = Copy %0\n"},
        {"IADD32I modifiers above the immediate: AvgMode 1",
         Inst(P::Iadd32i).Rd(1).Ra(2).Bits(20, 32, 7).Bits(55, 2, 1), "%0 = Negate 7\n%1 = Add R2, %0\nR1 = Copy %1\n"},
        {"IMAD with C = RZ adds nothing", Imad(1, 2, 3, RZ, 0, false, false, false),
         "%0 = Multiply R2, R3\nR1 = Copy %0\n"},
        {"IMAD negated C = RZ still adds", Imad(1, 2, 3, RZ, 1, false, false, false),
         "%0 = Negate 0\n%1 = Multiply R2, R3\n%2 = Add %1, %0\nR1 = Copy %2\n"},
        {"IMUL.HI mixed signs", Inst(P::ImulR).Rd(1).Ra(2).Rb(3).Bit(39).Bit(40),
         "%0 = MultiplyHighU32 R2, R3\n%1 = ShiftRightS32 R2, 31\n%2 = Multiply R3, %1\n%3 = Add %0, %2\nR1 = Copy "
         "%3\n"},
        {"IMAD32I reads Rd as the addend", Inst(P::Imad32i).Rd(4).Ra(2).Bits(20, 32, 3),
         "%0 = Multiply R2, 3\n%1 = Add %0, R4\nR4 = Copy %1\n"},
        {"ISCADD32I", Inst(P::Iscadd32i).Rd(1).Ra(2).Bits(20, 32, 16).Bits(53, 5, 4),
         "%0 = ShiftLeft R2, 4\n%1 = Add %0, 16\nR1 = Copy %1\n"},
        {"write to RZ disappears", Iadd(RZ, 2, 3), "%0 = Add R2, R3\n"},
        {"XMAD low halves", XmadR(1, 2, 3, 4, {}),
         "%0 = BitwiseAnd R2, 65535\n%1 = BitwiseAnd R3, 65535\n%2 = Multiply %0, %1\n%3 = Add %2, R4\nR1 = Copy %3\n"},
        {"XMAD.PSL.CBCC high B", XmadR(1, 2, 3, 4, {.Cop = 4, .HiloB = true, .Psl = true}),
         "%0 = BitwiseAnd R2, 65535\n%1 = ShiftRightU32 R3, 16\n%2 = Multiply %0, %1\n%3 = ShiftLeft %2, 16\n"
         "%4 = ShiftLeft R3, 16\n%5 = Add R4, %4\n%6 = Add %3, %5\nR1 = Copy %6\n"},
        {"XMAD.MRG high A", XmadR(1, 2, 3, 4, {.HiloA = true, .Mrg = true}),
         "%0 = ShiftRightU32 R2, 16\n%1 = BitwiseAnd R3, 65535\n%2 = Multiply %0, %1\n%3 = Add %2, R4\n"
         "%4 = BitwiseAnd %3, 65535\n%5 = ShiftLeft R3, 16\n%6 = BitwiseOr %4, %5\nR1 = Copy %6\n"},
        {"XMAD immediate is 16 bits zero-extended", Inst(P::XmadI).Rd(1).Ra(2).Bits(20, 16, 0xFFFF).Bits(39, 8, 4),
         "%0 = BitwiseAnd R2, 65535\n%1 = BitwiseAnd 65535, 65535\n%2 = Multiply %0, %1\n%3 = Add %2, R4\nR1 = Copy "
         "%3\n"},
    };
    // A new harness per case keeps the temporary numbering and the log from carrying over between
    // cases.
    for (const Case& c : cases) {
        EmitHarness harness;
        EXPECT_EQ(harness.Emit(c.Word), c.Ir) << c.Name;
    }
}

// A bad mode or selection is logged once and emission goes on, not aborting the shader.
TEST(InstEmitIntegerArithmetic, InvalidEncodingsAreLoggedNotFatal) {
    EmitHarness xmad;
    // Mode 5 writes nothing: the product stays unused.
    const std::string ir = xmad.Emit(XmadR(1, 2, 3, 4, {.Cop = 5}));
    EXPECT_EQ(ir.find("R1 ="), std::string::npos) << ir;
    ASSERT_EQ(xmad.Log().size(), 1u);
    EXPECT_EQ(xmad.Log()[0], "Invalid XMAD mode \"5\".");

    EmitHarness iadd3;
    // The selection for A is bits 35-36, so the value 3 there is the invalid selector.
    iadd3.Emit(Rc(Inst(P::Iadd3R).Rd(1).Ra(2).Rb(3).Bits(35, 2, 3), 4));
    ASSERT_EQ(iadd3.Log().size(), 1u);
    EXPECT_EQ(iadd3.Log()[0], "Iadd3 has invalid component selection 3.");
}

TEST(InstEmitIntegerArithmetic, IaddResultsAndFlags) {
    struct Case {
        const char* Name;
        uint64_t Word;
        uint32_t A, B;
        bool CarryIn;
        uint32_t Result;
        bool Z, N, C, V;
    };
    // Subtraction adds the complement plus one, so carry set means no borrow: 9 - 0 is 9 +
    // 0xFFFFFFFF + 1, which carries out, while 3 - 5 is 3 + 0xFFFFFFFA + 1 = 0xFFFFFFFE with no
    // carry.
    const Case cases[] = {
        {"0x7FFFFFFF + 1 overflows", Iadd(1, 0, 1, 0, false, true), 0x7FFFFFFF, 1, false, 0x80000000, false, true,
         false, true},
        {"carry out, zero result", Iadd(1, 0, 1, 0, false, true), 0xFFFFFFFF, 1, false, 0, true, false, true, false},
        {"AvgMode 2: -A + B", Iadd(1, 0, 1, 2, false, true), 5, 7, false, 2, false, false, true, false},
        {"AvgMode 3 negates nothing", Iadd(1, 0, 1, 3), 5, 7, false, 12, false, false, false, false},
        {"A - 0 carries (no borrow)", Iadd(1, 0, 1, 1, false, true), 9, 0, false, 9, false, false, true, false},
        {"0 - 0 carries", Iadd(1, 0, 1, 1, false, true), 0, 0, false, 0, true, false, true, false},
        {"3 - 5 borrows", Iadd(1, 0, 1, 1, false, true), 3, 5, false, 0xFFFFFFFE, false, true, false, false},
        {"0 - INT_MIN overflows", Iadd(1, 0, 1, 1, false, true), 0, 0x80000000, false, 0x80000000, false, true, false,
         true},
        {"-1 - INT_MIN does not", Iadd(1, 0, 1, 1, false, true), 0xFFFFFFFF, 0x80000000, false, 0x7FFFFFFF, false,
         false, true, false},
        {"X: A + 0xFFFFFFFF + carry gives A, carry", Iadd(1, 0, 1, 0, true, true), 17, 0xFFFFFFFF, true, 17, false,
         false, true, false},
        {"X without carry in", Iadd(1, 0, 1, 0, true, true), 17, 0xFFFFFFFF, false, 16, false, false, true, false},
    };
    for (const Case& c : cases) {
        // The zero flag starts set so that the extended form's chaining shows.
        AluMachine m = RunWords({c.Word}, {c.A, c.B}, {true, false, c.CarryIn, false});
        EXPECT_EQ(m.R(1), c.Result) << c.Name;
        // Forms without CC leave the flags alone, so only the result register is checked for them,
        // e.g. the AvgMode 3 case.
        const bool cc = (c.Word >> 47) & 1;
        if (!cc)
            continue;
        EXPECT_EQ(m.CC(0) != 0, c.Z) << c.Name;
        EXPECT_EQ(m.CC(1) != 0, c.N) << c.Name;
        EXPECT_EQ(m.CC(2) != 0, c.C) << c.Name;
        EXPECT_EQ(m.CC(3) != 0, c.V) << c.Name;
    }
}

// A compiler builds 64-bit subtraction and negation from IADD.CC on the low
// words and IADD.X on the high words; the pair must match 64-bit arithmetic
// whatever the low words are (0 included).
TEST(InstEmitIntegerArithmetic, SixtyFourBitSubtractionAndNegation) {
    // The set includes words whose low half is 0, where negating the low word carries out of the
    // low step, so the high step must take that carry.
    const uint64_t values[] = {0,
                               1,
                               0x100000000ull,
                               0xFFFFFFFFull,
                               0x123456789ABCDEF0ull,
                               0x8000000000000000ull,
                               0xFFFFFFFFFFFFFFFFull,
                               0x0000000500000000ull};
    for (uint64_t a : values) {
        for (uint64_t b : values) {
            // R5:R4 = R1:R0 - R3:R2
            AluMachine sub = RunWords({Iadd(4, 0, 2, 1, false, true), Iadd(5, 1, 3, 1, true, false)},
                                      {uint32_t(a), uint32_t(a >> 32), uint32_t(b), uint32_t(b >> 32)});
            // R5 is the high word and R4 the low word of the 64-bit difference.
            const uint64_t got = (uint64_t{sub.R(5)} << 32) | sub.R(4);
            EXPECT_EQ(got, a - b) << std::hex << a << " - " << b;
        }
        // R7:R6 = -(R1:R0), as RZ - x.
        AluMachine neg = RunWords({Iadd(6, RZ, 0, 1, false, true), Iadd(7, RZ, 1, 1, true, false)},
                                  {uint32_t(a), uint32_t(a >> 32)});
        // The negation pair runs once per value, outside the loop over b, since it has only one
        // operand.
        EXPECT_EQ((uint64_t{neg.R(7)} << 32) | neg.R(6), 0 - a) << std::hex << "-" << a;
    }
}

// Flags that the block writes again before any read are left out; the
// others stay. The words run as one block, each emitted with its position.
TEST(InstEmitIntegerArithmetic, FlagsNoLaterReaderSeesAreNotComputed) {
    const uint64_t cc = Iadd(2, 0, 1, 0, false, true);
    const uint64_t x = Iadd(3, 0, 1, 0, true, false);
    const uint64_t xcc = Iadd(3, 0, 1, 0, true, true);
    const uint64_t mov = Inst(Prefix::MovR).Rd(4).Rb(0);
    const uint64_t isetp = Inst("010110110110xx").Ra(0).Rb(1);  // not known: may read any flag
    const uint64_t lop = Inst("0101110001000x").Rd(4).Ra(0).Rb(1);
    // Bit 43 is X and bit 47 is CC, the same positions as in Iadd.
    const uint64_t lopXcc = lop | (uint64_t{1} << 43) | (uint64_t{1} << 47);  // ANDs the zero flag in
    // The word under another guard predicate (bits 16-19).
    auto guarded = [](uint64_t word, int pred, bool inverted) {
        // Predicate 7 inverted is @!PT, so a word guarded that way never runs and its flag reads
        // do not keep earlier flags alive.
        return (word & ~(uint64_t{0xF} << 16)) | (uint64_t(pred) << 16) | (uint64_t(inverted) << 19);
    };
    struct Case {
        const char* Name;
        std::vector<uint64_t> Words;
        std::vector<std::string> Written;  // flags each word writes, "ZNCV" order
    };
    // IADD.CC, moves, IADD.CC: the emitter looks 32 instructions ahead.
    auto apart = [&](std::size_t moves) {
        // The first and last words are IADD.CC; with 31 moves the second write sits 32 words after
        // the first, with 32 moves 33 words after.
        std::vector<uint64_t> words(moves + 2, mov);
        words.front() = words.back() = cc;
        return words;
    };
    // Moves write no flags, so the middle entries stay empty; the last word always writes all four
    // because nothing follows it.
    auto writtenApart = [](std::size_t moves, const char* first) {
        std::vector<std::string> written(moves + 2);
        written.front() = first;
        written.back() = "ZNCV";
        return written;
    };
    // In the LOP.X.CC case the first IADD.CC keeps only Z, the one flag LOP.X.CC reads, and
    // LOP.X.CC itself writes only Z and N because the last word rewrites C and V.
    const Case cases[] = {
        {"IADD.X reads the carry only", {cc, x, cc}, {"C", "", "ZNCV"}},
        {"IADD.X.CC reads carry and zero", {cc, xcc, cc}, {"ZC", "", "ZNCV"}},
        {"a move reads no flag", {cc, mov, cc}, {"", "", "ZNCV"}},
        {"LOP reads no flag", {cc, lop, cc}, {"", "", "ZNCV"}},
        {"LOP.X.CC reads the zero flag", {cc, lopXcc, cc}, {"Z", "ZN", "ZNCV"}},
        {"an instruction not known may read", {cc, isetp, cc}, {"ZNCV", "", "ZNCV"}},
        {"a guarded write may not happen", {cc, guarded(cc, 0, false)}, {"ZNCV", "ZNCV"}},
        {"@!PT never runs", {cc, guarded(x, 7, true), cc}, {"", "", "ZNCV"}},
        {"subtraction", {Iadd(2, 0, 1, 1, false, true), x, cc}, {"C", "", "ZNCV"}},
        {"the next write within reach", apart(31), writtenApart(31, "")},
        {"the next write out of reach", apart(32), writtenApart(32, "ZNCV")},
    };
    for (const Case& c : cases) {
        EmitHarness harness;
        // Each instruction is 8 bytes, so op i sits at address 0x8 + 8 * i.
        Decoders::Block block(0x8);
        for (std::size_t i = 0; i < c.Words.size(); i++)
            block.Ops.push_back(Decoders::InstTable::GetOp(0x8 + 8 * i, c.Words[i]));
        // The emitter looks ahead through CurrBlock from CurrOpIndex, so both must be set before
        // each Emitter call, in block order.
        harness.Context->CurrBlock = &block;
        for (std::size_t i = 0; i < c.Words.size(); i++) {
            harness.Context->CurrOp = block.Ops[i];
            harness.Context->CurrOpIndex = i;
            // Only operations appended by this word are inspected, so the count taken before the
            // call marks where they begin.
            const std::size_t before = harness.Context->Operations.size();
            block.Ops[i].Emitter(*harness.Context);
            bool flags[4] = {};
            for (std::size_t k = before; k < harness.Context->Operations.size(); k++) {
                // A destination that is a flag register marks flag Index & 3, which the loop below
                // turns into a letter of "ZNCV".
                const auto* dest = harness.Context->Operations[k]->Dest();
                if (dest != nullptr && dest->Type == IntermediateRepresentation::OperandType::Register &&
                    dest->GetRegister().Type == Decoders::RegisterType::Flag)
                    flags[dest->GetRegister().Index & 3] = true;
            }
            std::string written;
            for (int f = 0; f < 4; f++) {
                if (flags[f])
                    written += "ZNCV"[f];
            }
            EXPECT_EQ(written, c.Written[i]) << c.Name << ", word " << i;
        }
        // The block is a loop-local object, so the context's pointer to it is cleared before the
        // iteration ends and the block is destroyed.
        harness.Context->CurrBlock = nullptr;
    }

    // What is left still adds 64-bit values: R3:R2 = R1:R0 + R1:R0.
    EmitHarness harness;
    Decoders::Block block(0x8);
    // The third word is only a look-ahead target that rewrites all flags; it is never emitted, so
    // only the carry from the first word survives.
    block.Ops = {Decoders::InstTable::GetOp(0x8, Iadd(2, 0, 0, 0, false, true)),
                 Decoders::InstTable::GetOp(0x10, Iadd(3, 1, 1, 0, true, false)),
                 Decoders::InstTable::GetOp(0x18, Iadd(5, 0, 0, 0, false, true))};
    harness.Context->CurrBlock = &block;
    for (std::size_t i = 0; i < 2; i++) {
        harness.Context->CurrOp = block.Ops[i];
        harness.Context->CurrOpIndex = i;
        block.Ops[i].Emitter(*harness.Context);
    }
    harness.Context->CurrBlock = nullptr;
    AluMachine m;
    // 0x80000001 doubled is 0x100000002: R2 gets 2 and a carry, and R3 gets 7 + 7 + 1 = 15.
    m.SetR(0, 0x80000001u);
    m.SetR(1, 7);
    m.Run(harness.Emitted());
    EXPECT_EQ(m.R(2), 2u);
    EXPECT_EQ(m.R(3), 15u);
}

// IMAD/IMUL high words against 64-bit products, with the product negated
// (AvgMode 2) in every signedness.
TEST(InstEmitIntegerArithmetic, MultiplyHighWords) {
    const uint32_t values[] = {0, 1, 2, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678};
    // Bit 0 of signs selects signed A and bit 1 signed B, covering all four mixes.
    for (int signs = 0; signs < 4; signs++) {
        const bool aSigned = signs & 1, bSigned = signs & 2;
        for (uint32_t a : values) {
            for (uint32_t b : values) {
                // Each factor is widened to 64 bits by its signedness so the 64-bit product is the
                // reference for both halves.
                const int64_t wa = aSigned ? int64_t{static_cast<int32_t>(a)} : int64_t{a};
                const int64_t wb = bSigned ? int64_t{static_cast<int32_t>(b)} : int64_t{b};
                const uint64_t product = static_cast<uint64_t>(wa) * static_cast<uint64_t>(wb);
                const uint32_t c = 0x1000;
                AluMachine plain = RunWords({Imad(3, 0, 1, 2, 0, aSigned, bSigned, true)}, {a, b, c});
                EXPECT_EQ(plain.R(3), uint32_t(product >> 32) + c) << a << " * " << b << " signs " << signs;
                // AvgMode 2 negates the full 64-bit product before the high word is taken: for a
                // product of 1, the negated value is 0xFFFFFFFFFFFFFFFF, giving high word
                // 0xFFFFFFFF rather than -(0) = 0.
                AluMachine negated = RunWords({Imad(3, 0, 1, 2, 2, aSigned, bSigned, true)}, {a, b, c});
                EXPECT_EQ(negated.R(3), uint32_t((0 - product) >> 32) + c)
                    << "-(" << a << " * " << b << ") signs " << signs;
                AluMachine low = RunWords({Imad(3, 0, 1, 2, 2, aSigned, bSigned, false)}, {a, b, c});
                EXPECT_EQ(low.R(3), uint32_t(0 - product) + c);
            }
        }
    }
}

TEST(InstEmitIntegerArithmetic, ShiftedAddsAndLea) {
    // ISCADD: (A << 3) + B, and with AvgMode 2 B - (A << 0).
    EXPECT_EQ(RunWords({Inst(P::IscaddR).Rd(2).Ra(0).Rb(1).Bits(39, 5, 3)}, {5, 7}).R(2), 47u);
    // AvgMode 2 negates A here: 7 - (5 << 0) = 2.
    EXPECT_EQ(RunWords({Inst(P::IscaddR).Rd(2).Ra(0).Rb(1).Bits(48, 2, 2)}, {5, 7}).R(2), 2u);
    // ISCADD.CC subtracting 0 carries like IADD.
    AluMachine iscadd = RunWords({Inst(P::IscaddR).Rd(2).Ra(0).Rb(1).Bits(48, 2, 1).Bit(47)}, {5, 0});
    EXPECT_EQ(iscadd.R(2), 5u);
    EXPECT_NE(iscadd.CC(2), 0u);
    // LEA with NegA: B - (A << 2).
    EXPECT_EQ(RunWords({Inst(P::LeaR).Rd(2).Ra(0).Rb(1).Bits(39, 5, 2).Bit(45)}, {3, 100}).R(2), 88u);

    struct LeaHiCase {
        int Shift;
        bool Neg;
        uint32_t A, B, C, Result;
    };
    const LeaHiCase cases[] = {
        {0, false, 0xDEADBEEF, 10, 7, 17},                    // B + C
        {8, false, 0xAB000000, 1, 0x12, 1 + (0x1200 | 0xAB)}, // B + (C << 8 | A >> 24)
        {0, true, 1, 10, 0, 9},                               // B + high(-(0:1)) = B - 1
        {0, true, 0, 10, 0, 10},                              // -(0:0) = 0
        {4, true, 0x10000000, 0, 0, 0xFFFFFFFF},              // high(-(1 << 32)) after the shift
    };
    for (const LeaHiCase& c : cases) {
        // A (R0) is the low and C (R2) the high word of the 64-bit value; the shift amount is bits
        // 28-32 and negation bit 37.
        Inst inst = Inst(P::LeaHiR).Rd(3).Ra(0).Rb(1).Bits(28, 5, static_cast<uint64_t>(c.Shift)).Bit(37, c.Neg);
        AluMachine m = RunWords({Rc(inst, 2)}, {c.A, c.B, c.C});
        EXPECT_EQ(m.R(3), c.Result) << "shift " << c.Shift << " neg " << c.Neg;
    }
}

// The compiler's 32 x 32-bit multiplication from three XMADs, and XMAD.X
// carrying into a second word.
TEST(InstEmitIntegerArithmetic, XmadSequences) {
    const uint32_t values[] = {0, 1, 0xFFFF, 0x10000, 0x12345678, 0xFFFFFFFF, 0x80000000};
    for (uint32_t a : values) {
        for (uint32_t b : values) {
            // The sum is (a.hi * b.lo << 16) + a.lo * b.lo + (a.lo * b.hi << 16), which equals a *
            // b modulo 2^32; the third XMAD reads b.lo from R3's high half and adds R3 << 16
            // through mode 4.
            AluMachine m = RunWords(
                {
                    XmadR(2, 0, 1, RZ, {}),                           // a.lo * b.lo
                    XmadR(3, 0, 1, RZ, {.HiloB = true, .Mrg = true}), // a.lo * b.hi, b.lo in the high half
                    XmadR(4, 0, 3, 2, {.Cop = 4, .HiloA = true, .HiloB = true, .Psl = true}),
                },
                {a, b});
            EXPECT_EQ(m.R(4), a * b) << std::hex << a << " * " << b;
        }
    }

    // XMAD.CC then XMAD.X: 0xFFFF * 0xFFFF + 0xFFFFFFFF carries into the next word.
    AluMachine x = RunWords({XmadR(2, 0, 0, 1, {.CC = true}), XmadR(3, RZ, RZ, RZ, {.X = true, .CC = true})},
                            {0xFFFF, 0xFFFFFFFF}, {true, false, false, false});
    EXPECT_EQ(x.R(2), 0xFFFE0000u);
    EXPECT_EQ(x.R(3), 1u);
    EXPECT_EQ(x.CC(2), 0u); // 0 + 0 + 1 does not carry further

    // Csfu subtracts 0x10000 per negative factor: (-1) * 2 + 0x20000 - 0x10000.
    AluMachine sfu = RunWords({XmadR(2, 0, 1, 3, {.Cop = 3, .ASigned = true})}, {0xFFFF, 2, 0, 0x20000});
    EXPECT_EQ(sfu.R(2), 0x20000u - 2u - 0x10000u);

    // Constant-buffer form: 2-bit mode at 50, HiloB at 52.
    EmitHarness harness;
    // Mode 2 here adds the high half of C, shown in the IR as R4 shifted right by 16, and HiloB
    // selects the high half of the constant-buffer word.
    const std::string ir = harness.Emit(Rc(Cbuf(Inst(P::XmadC).Rd(1).Ra(2).Bits(50, 2, 2).Bit(52), 1, 8), 4).Word);
    EXPECT_EQ(ir, "%0 = BitwiseAnd R2, 65535\n%1 = ShiftRightU32 cb1[8], 16\n%2 = Multiply %0, %1\n"
                  "%3 = ShiftRightU32 R4, 16\n%4 = Add %2, %3\nR1 = Copy %4\n");
}

TEST(InstEmitIntegerArithmetic, Iadd3SelectsShiftsAndNegates) {
    // Bits 37-38 select the shift of the A + B partial sum, bits 35, 33 and 31 the half of A, B
    // and C used, and bits 51, 50 and 49 negate A, B and C.
    auto word = [](int lrs, int selA, int selB, int selC, bool negA, bool negB, bool negC) {
        Inst inst = Inst(P::Iadd3R).Rd(3).Ra(0).Rb(1).Bits(37, 2, static_cast<uint64_t>(lrs));
        inst.Bits(35, 2, static_cast<uint64_t>(selA)).Bits(33, 2, static_cast<uint64_t>(selB));
        inst.Bits(31, 2, static_cast<uint64_t>(selC)).Bit(51, negA).Bit(50, negB).Bit(49, negC);
        return Rc(inst, 2).Word;
    };
    const uint32_t a = 0x00050003, b = 0x00070002, c = 0x00010000;
    EXPECT_EQ(RunWords({word(0, 0, 0, 0, false, false, false)}, {a, b, c}).R(3), a + b + c);
    // Selection 1 takes A's low half (3) and selection 2 takes B's high half (7).
    EXPECT_EQ(RunWords({word(0, 1, 2, 0, false, false, false)}, {a, b, c}).R(3), 3u + 7u + c);
    // Shift mode 1 shifts the sum of A and B right by 16: 0x000C0005 >> 16 = 0xC, then C is added.
    EXPECT_EQ(RunWords({word(1, 0, 0, 0, false, false, false)}, {a, b, c}).R(3), ((a + b) >> 16) + c);
    // a - b = 0xFFFE0001 shifted left by 16 gives 0x00010000, and subtracting C's high half (1)
    // leaves 0xFFFF.
    EXPECT_EQ(RunWords({word(2, 0, 0, 2, false, true, true)}, {a, b, c}).R(3), ((a - b) << 16) - 1u);
}

} // namespace
