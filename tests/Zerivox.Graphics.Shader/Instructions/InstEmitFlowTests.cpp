#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/Decoders/DecodedFunction.h"
#include "Zerivox.Graphics.Shader/Decoders/DecodedProgram.h"
#include "Zerivox.Graphics.Shader/TestSupport/EmitTestSupport.h"
#include "Zerivox.Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Zerivox.Graphics.Shader/Translation/IrEvaluator.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Testing;
using Zerivox::Graphics::Shader::Testing::IrEvaluator;
using Lines = std::vector<std::string>;

namespace {

constexpr std::string_view KilPrefix = "111000110011xx";
constexpr std::string_view PretPrefix = "111000100111xx";
// R5 += imm (IADD32I).
Inst AddR5(uint32_t imm) { return Inst("0001110xxxxxxx").Rd(5).Ra(5).Bits(20, 32, imm); }

// CAL carries no guard: bits 16-19 hold 0 in real code.
Inst Call() { return Inst(Prefix::Cal).Bits(16, 4, 0); }

std::string Dump(const EmitFixture& f, std::size_t function = 0) { return f.Text(function); }

bool Mentions(const std::string& line, const std::string& label) {
    std::size_t at = 0;
    while ((at = line.find(label, at)) != std::string::npos) {
        const std::size_t end = at + label.size();
        if (at > 0 && line[at - 1] == ' ' && (end == line.size() || line[end] == ','))
            return true;
        at = end;
    }
    return false;
}

// The instruction's own IR: its lines without the labels of the blocks that
// start right after it (trailing MarkLabels that nothing in it branches to).
Lines Own(const EmitFixture& f, uint64_t address, std::size_t function = 0) {
    Lines ops = f.OpsAt(address, function);
    while (!ops.empty() && ops.back().rfind("MarkLabel ", 0) == 0) {
        const std::string label = ops.back().substr(10);
        if (std::any_of(ops.begin(), ops.end() - 1, [&](const std::string& l) { return Mentions(l, label); }))
            break;
        ops.pop_back();
    }
    return ops;
}

} // namespace

TEST(FlowEmit, BranchGuardsAndConditionCodes) {
    struct Case {
        const char* What;
        Inst Bra;
        bool ToNext;
        Lines Expected;
    } cases[] = {
        {"unconditional (its target block follows)", Inst(Prefix::Bra).Ccc(0xF), false, {"Branch L1", "MarkLabel L1"}},
        {"@P0", Inst(Prefix::Bra).Ccc(0xF).Pred(0), false, {"BranchIfTrue L1, P0"}},
        {"@!P0", Inst(Prefix::Bra).Ccc(0xF).Pred(0, true), false, {"BranchIfFalse L1, P0"}},
        {"flag test under PT", Inst(Prefix::Bra).Ccc(10), false, {"BranchIfTrue L1, CC.Z"}},
        {"flag test under @!P1",
         Inst(Prefix::Bra).Ccc(10).Pred(1, true),
         false,
         {"%0 = BitwiseNot P1", "%1 = BitwiseAnd %0, CC.Z", "BranchIfTrue L1, %1"}},
        {"a test without meaning is always true", Inst(Prefix::Bra).Ccc(24), false, {"BranchIfTrue L1, -1"}},
        {"to the next instruction: nothing", Inst(Prefix::Bra).Ccc(0xF).Pred(0), true, {}},
    };
    for (const Case& c : cases) {
        CodeBuilder code;
        const uint64_t bra = code.AddRelative(c.Bra, 0);
        const uint64_t next = code.Add(Exit());
        const uint64_t far = code.Add(Exit());
        code.SetTarget(bra, c.ToNext ? next : far);
        EmitFixture f(code.Words);
        EXPECT_EQ(Own(f, bra), c.Expected) << c.What << "\n" << Dump(f);
    }
}

TEST(FlowEmit, ExitAndDiscardHonourTheirConditionCode) {
    struct Case {
        const char* What;
        Inst Word;
        Lines Expected;
    } cases[] = {
        {"EXIT", Inst(Prefix::Exit).Ccc(0xF), {"Return"}},
        {"EXIT if not Z",
         Inst(Prefix::Exit).Ccc(5),
         {"%0 = BitwiseNot CC.Z", "BranchIfFalse L1, %0", "Return", "MarkLabel L1"}},
        {"EXIT never", Inst(Prefix::Exit).Ccc(0), {}},
        {"EXIT on a test without meaning is never taken", Inst(Prefix::Exit).Ccc(26), {}},
        {"KIL", Inst(KilPrefix).Ccc(0xF), {"Discard"}},
        {"KIL if Z discards only when Z is set",
         Inst(KilPrefix).Ccc(10),
         {"BranchIfFalse L1, CC.Z", "Discard", "MarkLabel L1"}},
        {"KIL never discards nothing", Inst(KilPrefix).Ccc(0), {}},
        {"KIL on a test without meaning discards nothing", Inst(KilPrefix).Ccc(27), {}},
    };
    for (const Case& c : cases) {
        CodeBuilder code;
        const uint64_t at = code.Add(c.Word);
        code.Add(Exit());
        // KIL discards a fragment: its cases run as a fragment shader, whose
        // code follows the 0x50-byte program header (addresses count from
        // the code).
        const bool fragment = (c.Word.Word >> 50) == (Inst(KilPrefix).Word >> 50);
        std::vector<uint64_t> words;
        EmitSetup setup;
        if (fragment) {
            words.assign(10, 0);
            words[0] = static_cast<uint64_t>(ShaderStage::Fragment) << 10;
            setup.Options = Translation::TranslationOptions(Translation::TargetLanguage::Spirv,
                                                            Translation::TargetGraphicsApi::Vulkan,
                                                            Translation::TranslationFlags::DebugMode);
        }
        words.insert(words.end(), code.Words.begin(), code.Words.end());
        EmitFixture f(words, setup);
        EXPECT_EQ(Own(f, at), c.Expected) << c.What << "\n" << Dump(f);
    }
}

TEST(FlowEmit, CallsReturnsAndMisplacedExits) {
    // main: CAL user; CAL begin; CAL end; CAL address; RET (misplaced)
    // user: EXIT (misplaced) then RET under P0.
    CodeBuilder code;
    const uint64_t calUser = code.AddRelative(Call(), 0);
    const uint64_t calBegin = code.AddRelative(Call(), 0);
    const uint64_t calEnd = code.AddRelative(Call(), 0);
    const uint64_t calAddress = code.AddRelative(Call(), 0);
    const uint64_t mainRet = code.Add(Ret());
    code.PadTo(0x88);
    const uint64_t user = code.Add(Ret().Pred(0));
    const uint64_t userExit = code.Add(Exit());
    code.PadTo(0xC8);
    const uint64_t begin = code.Add(Ret());
    code.PadTo(0x108);
    const uint64_t end = code.Add(Ret());
    code.PadTo(0x148);
    const uint64_t address = code.Add(Ret());
    code.SetTarget(calUser, user);
    code.SetTarget(calBegin, begin);
    code.SetTarget(calEnd, end);
    code.SetTarget(calAddress, address);

    EmitSetup setup;
    setup.BeforeEmit = [&](Translation::TranslatorContext& context) {
        Decoders::DecodedProgram& program = context.Program();
        program.GetFunctionByAddress(begin)->Type = Decoders::FunctionType::FsiBegin;
        program.GetFunctionByAddress(end)->Type = Decoders::FunctionType::FsiEnd;
        program.GetFunctionByAddress(address)->Type = Decoders::FunctionType::FsiGetAddress;
    };
    EmitFixture f(code.Words, setup);
    ASSERT_EQ(f.Codes.size(), 2u) << "only the user function is emitted";
    EXPECT_EQ(Own(f, calUser), Lines({"Call 1"})) << Dump(f);
    EXPECT_EQ(Own(f, calBegin), Lines({"FSIBegin"}));
    EXPECT_EQ(Own(f, calEnd), Lines({"FSIEnd"}));
    EXPECT_EQ(Own(f, calAddress), Lines({}));
    EXPECT_EQ(Own(f, mainRet), Lines({}));
    EXPECT_TRUE(f.Logged("return on main function")) << "RET in main is reported";

    // The guarded RET gets the emission loop's guard around its Return.
    const Lines userRet = Own(f, user, 1);
    ASSERT_EQ(userRet.size(), 3u) << Dump(f, 1);
    EXPECT_EQ(userRet[1], "Return");
    EXPECT_EQ(Own(f, userExit, 1), Lines({}));
    EXPECT_TRUE(f.Logged("exit on non-main function")) << "EXIT outside main is reported";
}

TEST(FlowEmit, RetAfterPretReturnsToThePushedAddress) {
    // The compiler's early return from main: PRET to the final EXIT, then a
    // guarded RET. When P0 holds, control must reach the EXIT and skip the
    // MOV; when it fails, the MOV runs.
    CodeBuilder code;
    const uint64_t pret = code.AddRelative(Inst(PretPrefix), 0);       // 0x08
    code.Add(Ret().Pred(0));                                           // 0x10
    code.Add(Mov(1, 2));                                               // 0x18
    code.PadTo(0x28);
    const uint64_t exit = code.Add(Exit()); // 0x28
    code.SetTarget(pret, exit);
    EmitFixture f(code.Words);
    EXPECT_EQ(f.LinesFrom(pret), Lines({
                                     // PRET: the RET's only target, so no selector
                                     "BranchIfFalse L0, P0", // the loop's guard
                                     "BranchIfTrue L1, P0",  // RET to the EXIT
                                     "MarkLabel L0",
                                     "R1 = Copy R2",
                                     "MarkLabel L1",
                                     "Return",
                                 }))
        << Dump(f);
    EXPECT_FALSE(f.Logged("return on main function")) << Dump(f);
}

TEST(FlowEmit, PushesMoveTheStackIdAndPopsTestIt) {
    // Two SSYs of different addresses (one per path) reach the same SYNC, so
    // the function keeps the id of its branch stack: empty (0) at the start,
    // [A] (2) or [B] (3) at the SYNC. The SYNC picks target 1 (B) for [B]
    // and 0 (A, the next instruction) otherwise, leaves the empty stack and
    // branches to B by the pick; A needs no branch.
    CodeBuilder code;
    const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0); // 0x08
    const uint64_t ssyA = code.AddRelative(Inst(Prefix::Ssy), 0);                 // 0x10
    const uint64_t braSync = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0);     // 0x18
    code.PadTo(0x38);
    const uint64_t ssyB = code.AddRelative(Inst(Prefix::Ssy), 0); // 0x38
    const uint64_t sync = code.Add(Inst(Prefix::Sync).Ccc(0xF));  // 0x48
    const uint64_t targetA = code.Add(Exit());                    // 0x50
    const uint64_t targetB = code.Add(Exit());                    // 0x58
    code.SetTarget(bra, ssyB);
    code.SetTarget(ssyA, targetA);
    code.SetTarget(braSync, sync);
    code.SetTarget(ssyB, targetB);
    EmitFixture f(code.Words);
    EXPECT_EQ(f.Lines(0).front(), "BS0 = Copy 0") << Dump(f);
    EXPECT_EQ(f.LinesFrom(ssyA), Lines({
                                     "BS0 = Copy 2", // SSY A
                                     "Branch L0",    //
                                     "MarkLabel L1", // 0x38
                                     "BS0 = Copy 3", // SSY B
                                     "MarkLabel L0", // 0x48 SYNC
                                     "%0 = CompareEqual BS0, 3",
                                     "%1 = ConditionalSelect %0, 1, 0",
                                     "BS0 = Copy 0",
                                     "%2 = CompareEqual %1, 1",
                                     "BranchIfTrue L2, %2", // to B's target
                                     "MarkLabel L3",        // A's target runs on
                                     "Return",
                                     "MarkLabel L2",
                                     "Return",
                                 }))
        << Dump(f);
}

TEST(FlowEmit, PushPoppedByTwoBlocksAndSingleTargetPops) {
    // One SSY popped by two SYNC blocks that have no other target stores
    // nothing: a pop with a single target is an ordinary guarded branch.
    CodeBuilder code;
    const uint64_t ssy = code.AddRelative(Inst(Prefix::Ssy), 0);                  // 0x08
    const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0); // 0x10
    const uint64_t syncA = code.Add(Inst(Prefix::Sync).Ccc(0xF).Pred(1, true));   // 0x18
    const uint64_t syncB = code.Add(Inst(Prefix::Sync).Ccc(0xF));                 // 0x28
    code.PadTo(0x38);
    const uint64_t target = code.Add(Exit()); // 0x38
    code.SetTarget(ssy, target);
    code.SetTarget(bra, syncB);
    EmitFixture f(code.Words);
    EXPECT_EQ(Own(f, ssy), Lines({})) << Dump(f);
    EXPECT_EQ(Own(f, syncA), Lines({"BranchIfFalse L3, P1"})) << Dump(f);
    EXPECT_EQ(Own(f, syncB), Lines({"Branch L3", "MarkLabel L3"})) << Dump(f);

    // Break and continue stacks pop the same way; a pop to the next
    // instruction emits nothing.
    struct Case {
        std::string_view Push, Pop;
    } kinds[] = {{Prefix::Pbk, Prefix::Brk}, {Prefix::Pcnt, Prefix::Cont}, {Prefix::Ssy, Prefix::Sync}};
    for (const Case& k : kinds) {
        CodeBuilder c;
        const uint64_t push = c.AddRelative(Inst(k.Push), 0);     // 0x08
        const uint64_t pop = c.Add(Inst(k.Pop).Ccc(0xF).Pred(3)); // 0x10
        const uint64_t exit = c.Add(Exit());                      // 0x18
        c.SetTarget(push, exit);
        EmitFixture g(c.Words);
        EXPECT_EQ(Own(g, push), Lines({})) << Dump(g);
        EXPECT_EQ(Own(g, pop), Lines({})) << Dump(g);
    }
}

namespace {

// IMNMX.U32 R0 = min(R0, 5); SHL R1 = R0 << 2; LDC R2 = c1[R1 + 0x10];
// BRX R2 at 0x28: table entries are relative to 0x30. `guarded` makes the
// EXIT at 0x30 conditional, so 0x38 gets a second predecessor.
std::vector<uint64_t> BrxCode(bool guarded, int ccc = 0xF) {
    CodeBuilder code;
    AddTableLoad(code, 5, 0x10);
    code.Add(Inst(Prefix::Brx).Ra(2).Ccc(ccc));  // 0x28
    code.Add(guarded ? Exit().Pred(0) : Exit()); // 0x30
    code.Add(Exit());                            // 0x38
    code.Add(Exit());                            // 0x48
    code.Add(Exit());                            // 0x50
    return code.Words;
}

EmitSetup JumpTable(std::vector<uint32_t> entries) {
    EmitSetup setup;
    setup.Prepare = [entries](DecoderGpuAccessor& accessor) {
        std::vector<uint32_t> words = {0, 0, 0, 0};
        words.insert(words.end(), entries.begin(), entries.end());
        accessor.SetC1Words(words);
    };
    return setup;
}

} // namespace

TEST(FlowEmit, IndirectBranchSelectorChainsAndCompares) {
    // Targets 0x30, 0x38, 0x48 (0x30 twice in the table), each entered only
    // from the BRX: a chain of tests at the entries; the highest is untested.
    EmitFixture chained(BrxCode(false), JumpTable({0x8, 0x0, 0x18, 0x0, 0x8, 0x0}));
    EXPECT_EQ(chained.LinesFrom(0x28), Lines({
                                           "%0 = Add R2, 48",
                                           "Branch L0",
                                           "MarkLabel L0", // 0x30
                                           "%1 = CompareEqual %0, 48",
                                           "BranchIfFalse L1, %1",
                                           "Return",
                                           "MarkLabel L1", // 0x38
                                           "%2 = CompareEqual %0, 56",
                                           "BranchIfFalse L2, %2",
                                           "Return",
                                           "MarkLabel L2", // 0x48
                                           "Return",
                                       }))
        << Dump(chained);

    // 0x38 is also reached by falling through from 0x30: compares from the
    // highest target down, the lowest takes the rest.
    EmitFixture compared(BrxCode(true), JumpTable({0x0, 0x8, 0x18, 0x0, 0x0, 0x0}));
    Lines brxOps = compared.LinesFrom(0x28);
    brxOps.resize(std::min<std::size_t>(brxOps.size(), 6));
    EXPECT_EQ(brxOps, Lines({
                          "%0 = Add R2, 48", "%1 = CompareEqual %0, 72",
                          "BranchIfTrue L0, %1", // 0x48
                          "%2 = CompareEqual %0, 56",
                          "BranchIfTrue L1, %2", // 0x38
                          "Branch L2",           // 0x30
                      }))
        << Dump(compared);

    // The condition-code test, as BRA has it: always, never (nothing is
    // emitted; the BRX runs on into 0x30), or a flag tested first. The
    // code after a BRX that may not jump is entered from it, so its
    // targets are compared, not chained.
    EmitFixture never(BrxCode(false, 0x0), JumpTable({0x8, 0x0, 0x18, 0x0, 0x8, 0x0}));
    EXPECT_EQ(Own(never, 0x28), Lines({})) << Dump(never);
    EmitFixture onZero(BrxCode(false, 0x2), JumpTable({0x8, 0x0, 0x18, 0x0, 0x8, 0x0}));
    Lines zeroOps = onZero.LinesFrom(0x28);
    zeroOps.resize(std::min<std::size_t>(zeroOps.size(), 6));
    EXPECT_EQ(zeroOps, Lines({"%0 = BitwiseNot CC.N", "%1 = BitwiseAnd %0, CC.Z", "BranchIfFalse L0, %1",
                              "%2 = Add R2, 48", "%3 = CompareEqual %2, 72", "BranchIfTrue L1, %3"}))
        << Dump(onZero);

    // No table found: reported, nothing emitted; the code runs on into the
    // next instruction, which is decoded for it.
    CodeBuilder lone;
    const uint64_t brx = lone.Add(Inst(Prefix::Brx).Ra(2).Ccc(0xF));
    const uint64_t after = lone.Add(AddR5(7));
    lone.Add(Exit());
    EmitFixture none(lone.Words);
    EXPECT_EQ(Own(none, brx), Lines({})) << Dump(none);
    EXPECT_FALSE(Own(none, after).empty()) << Dump(none);
    EXPECT_TRUE(none.Logged("Failed to find targets for BRX instruction at 0x8."));
}

namespace {

// A shader whose jump table leads to A or B, where A is also entered
// another way (the row's instructions at W):
//   @P0 BRA W; IMNMX.U32 R0 = min(R0, 1); SHL R1 = R0 << 2; LDC R2 = c1[R1];
//   BRX R2 (table: B, A); W: <way>; A: R5 += 1; end; B: R5 += 2; end
// "end" is EXIT, or RET in a called function.
struct TwoWaysIn {
    CodeBuilder Code;
    uint64_t W = 0, A = 0, B = 0, Brx = 0;
    std::vector<uint32_t> Table;
};

// Runs function `function` (before SSA) with P0, P1 and R0 as given,
// constant buffer 1 holding table; R5 when it returns.
uint32_t RunTable(const std::vector<uint64_t>& words, const std::vector<uint32_t>& table, bool p0, bool p1,
                  uint32_t r0, std::size_t function = 0) {
    EmitSetup setup;
    setup.Prepare = [table](DecoderGpuAccessor& accessor) { accessor.SetC1Words(table); };
    EmitFixture f(words, setup);
    const Translation::ControlFlowGraph cfg =
        Translation::ControlFlowGraph::Create(f.Context.Arena(), f.Codes.at(function));
    const IntermediateRepresentation::Function fn(cfg.Blocks, "f", false, 0, 0);
    IrEvaluator evaluator;
    evaluator.OnLoad = [&table](IntermediateRepresentation::StorageKind kind, std::span<const uint32_t> s) {
        if (kind != IntermediateRepresentation::StorageKind::ConstantBuffer || s.size() < 4)
            return 0u;
        const std::size_t word = std::size_t{s[2]} * 4 + s[3];
        return word < table.size() ? table[word] : 0u;
    };
    constexpr int Predicate = static_cast<int>(Decoders::RegisterType::Predicate);
    constexpr int Gpr = static_cast<int>(Decoders::RegisterType::Gpr);
    evaluator.Registers[{Predicate, 0}] = p0 ? ~0u : 0u;
    evaluator.Registers[{Predicate, 1}] = p1 ? ~0u : 0u;
    evaluator.Registers[{Gpr, 0}] = r0;
    try {
        evaluator.Run(fn);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << f.Text(function);
        return 0xDEADu;
    }
    return evaluator.Registers[{Gpr, 5}];
}

} // namespace

// A jump table's targets test its selector at their entries only when the
// BRX is their one way in: a thread that comes another way never computed
// the selector. Every way into a block that the decoder finds counts,
// including those only the branch-stack walk knows of (a pop that finds no
// entry and runs on) and instructions that do nothing and run on.
TEST(FlowEmit, JumpTableTargetsEnteredAnotherWayTestNoSelector) {
    struct Row {
        const char* What;
        std::function<void(TwoWaysIn&)> Way; // the instructions at W
        bool Called = false;                 // the shader is a called function
        bool BrxNeverJumps = false;          // a BRX.EQ with Z clear
        bool LoneSchedulingWord = false;     // B jumps (with P1) to the word before A
        uint32_t WithP0P1 = 1;               // R5 for P0 and P1 set
    };
    const std::vector<Row> rows = {
        {"a SYNC that finds no entry runs on", [](TwoWaysIn& t) { t.Code.Add(Inst(Prefix::Sync).Ccc(0xF)); }},
        {"a guarded BRK that finds no entry runs on",
         [](TwoWaysIn& t) { t.Code.Add(Inst(Prefix::Brk).Ccc(0xF).Pred(1)); }},
        {"a RET in main does nothing and runs on", [](TwoWaysIn& t) { t.Code.Add(Ret()); }},
        {"an EXIT whose test fails runs on", [](TwoWaysIn& t) { t.Code.Add(Inst(Prefix::Exit).Ccc(0)); }},
        {"an EXIT in a called function is dropped and runs on", [](TwoWaysIn& t) { t.Code.Add(Exit()); }, true},
        {"a pop with an entry on one path and none on another",
         [](TwoWaysIn& t) {
             // @!P1 BRA S; SSY E; S: SYNC; ...; E: R5 += 4
             const uint64_t toS = t.Code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(1, true), 0);
             t.Code.AddRelative(Inst(Prefix::Ssy), 0);
             t.Code.SetTarget(toS, t.Code.Add(Inst(Prefix::Sync).Ccc(0xF)));
         },
         false, false, false, 4},
        {"a BRX whose condition-code test fails runs on", [](TwoWaysIn&) {}, false, true},
        {"a jump to the scheduling word before a target", [](TwoWaysIn& t) { t.Code.Add(Exit()); }, false, false,
         true},
    };
    for (const Row& row : rows) {
        TwoWaysIn t;
        uint64_t cal = 0;
        if (row.Called) {
            cal = t.Code.AddRelative(Inst(Prefix::Cal).Bits(16, 4, 0), 0);
            t.Code.Add(Exit());
        }
        const uint64_t start = t.Code.NextAddress();
        const uint64_t toW = t.Code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        AddTableLoad(t.Code, 1);
        t.Brx = t.Code.Add(Inst(Prefix::Brx).Ra(2).Ccc(row.BrxNeverJumps ? 0x2 : 0xF)); // EQ
        t.W = t.Code.NextAddress();
        t.Code.SetTarget(toW, t.W);
        row.Way(t);
        if (row.LoneSchedulingWord) {
            t.Code.PadTo((t.Code.NextAddress() + 31) / 32 * 32 + 8);
        }
        t.A = t.Code.Add(AddR5(1));
        t.Code.Add(row.Called ? Ret() : Exit());
        t.B = t.Code.Add(AddR5(2));
        if (row.LoneSchedulingWord) {
            // Walked before the word is: the word's block is then empty.
            t.Code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(1), t.A - 8);
        }
        t.Code.Add(row.Called ? Ret() : Exit());
        uint64_t e = 0;
        if (row.WithP0P1 == 4) {
            e = t.Code.Add(AddR5(4));
            t.Code.Add(Exit());
            // The SSY is the second instruction at W.
            t.Code.SetTarget(t.W + 8 + ((t.W + 8) % 32 == 0 ? 8 : 0), e);
        }
        if (row.Called)
            t.Code.SetTarget(cal, start);
        t.Table = {static_cast<uint32_t>(t.B - t.W), static_cast<uint32_t>(t.A - t.W)};

        const std::size_t function = row.Called ? 1 : 0;
        for (const bool p1 : {false, true}) {
            for (const uint32_t r0 : {0u, 1u}) {
                uint32_t viaBrx = r0 == 0 ? 2u : 1u;
                if (row.BrxNeverJumps)
                    viaBrx = 1;
                if (row.LoneSchedulingWord && r0 == 0 && p1)
                    viaBrx = 3; // B, then the word before A, then A
                EXPECT_EQ(RunTable(t.Code.Words, t.Table, false, p1, r0, function), viaBrx)
                    << row.What << ": P1 " << p1 << ", R0 " << r0;
            }
            uint32_t other = p1 ? row.WithP0P1 : 1u;
            if (row.LoneSchedulingWord)
                other = 0; // W exits
            EXPECT_EQ(RunTable(t.Code.Words, t.Table, true, p1, 0, function), other) << row.What << ": P0, P1 " << p1;
        }
    }
}

// A RET in a called function that finds a PRET on one path and none on
// the other: it returns to the PRET's address, or from the function. main:
// CAL F; EXIT. F: @P0 BRA X; PRET T; X: RET; R5 += 0x100; T: R5 += 1; RET.
TEST(FlowEmit, ARetThatReturnsOnOnePathAndPopsOnAnother) {
    CodeBuilder code;
    const uint64_t cal = code.AddRelative(Inst(Prefix::Cal).Bits(16, 4, 0), 0);
    code.Add(Exit());
    const uint64_t f = code.NextAddress();
    const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
    const uint64_t pret = code.AddRelative(Inst(PretPrefix), 0);
    const uint64_t x = code.Add(Ret());
    code.Add(AddR5(0x100));
    const uint64_t t = code.Add(AddR5(1));
    code.Add(Ret());
    code.SetTarget(cal, f);
    code.SetTarget(bra, x);
    code.SetTarget(pret, t);
    EXPECT_EQ(RunTable(code.Words, {}, false, false, 0, 1), 1u) << "PRET pushed: the RET goes to T";
    EXPECT_EQ(RunTable(code.Words, {}, true, false, 0, 1), 0u) << "no PRET: the RET returns";
}

namespace {

// P1 = R5 >= imm (signed).
Inst R5AtLeast(uint32_t imm) {
    return Inst("0011011x0110xx").Bits(0, 3, 7).Bits(3, 3, 1).Ra(5).Imm20(imm).Bits(49, 3, 6).Bit(48).Bits(39, 3, 7);
}

// Emits the compute shader and runs its main function (before SSA) with P0
// and P1 as given and every other register 0; R5 when it returns.
uint32_t RunForR5(const std::vector<uint64_t>& words, bool p0, bool p1) { return RunTable(words, {}, p0, p1, 0); }

} // namespace

// Programs whose pops go to different places on different paths, run: a
// pop returns to the most recent push of its kind still on the stack, drops
// everything above it, and does nothing when its guard or condition-code
// test fails. R5 tells which way each path went.
TEST(FlowEmit, PopsGoWhereTheBranchStackSays) {
    struct Case {
        const char* What;
        std::vector<uint64_t> Words;
        bool P1;
        uint32_t WithoutP0, WithP0;
    };
    std::vector<Case> cases;
    {
        // SSY L2; SSY L1; @P0 BRA C1; C: SYNC; C1: SYNC; L1: R5 += 1;
        // R5 >= 4 goes to BAD; BRA C; L2: R5 += 0x100. Each path pops L1
        // once and comes back to C holding L2.
        CodeBuilder code;
        const uint64_t ssy2 = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t ssy1 = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        const uint64_t c = code.Add(Inst(Prefix::Sync).Ccc(0xF));
        const uint64_t c1 = code.Add(Inst(Prefix::Sync).Ccc(0xF));
        const uint64_t l1 = code.Add(AddR5(1));
        code.Add(R5AtLeast(4));
        const uint64_t toBad = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(1), 0);
        code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), c);
        const uint64_t l2 = code.Add(AddR5(0x100));
        code.Add(Exit());
        const uint64_t bad = code.Add(AddR5(0x200));
        code.Add(Exit());
        code.SetTarget(ssy2, l2);
        code.SetTarget(ssy1, l1);
        code.SetTarget(bra, c1);
        code.SetTarget(toBad, bad);
        cases.push_back({"a pop whose earlier target was popped elsewhere", code.Words, false, 0x101, 0x101});
    }
    {
        // SSY L2; SSY L1; @P0 BRA C; C1: SYNC; L1: R5 += 1; R5 >= 4 goes to
        // BAD; C: SYNC; L2: R5 += 0x100. C is met with L1 and with L2 on top.
        CodeBuilder code;
        const uint64_t ssy2 = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t ssy1 = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        code.Add(Inst(Prefix::Sync).Ccc(0xF));
        const uint64_t l1 = code.Add(AddR5(1));
        code.Add(R5AtLeast(4));
        const uint64_t toBad = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(1), 0);
        const uint64_t c = code.Add(Inst(Prefix::Sync).Ccc(0xF));
        const uint64_t l2 = code.Add(AddR5(0x100));
        code.Add(Exit());
        const uint64_t bad = code.Add(AddR5(0x200));
        code.Add(Exit());
        code.SetTarget(ssy2, l2);
        code.SetTarget(ssy1, l1);
        code.SetTarget(bra, c);
        code.SetTarget(toBad, bad);
        cases.push_back({"a pop met again with another entry on top", code.Words, false, 0x101, 0x101});
    }
    for (const int ccc : {0, 0x10}) {
        // @P0 BRA X; SSY T; BRA S; X: SSY T; S: SYNC that never pops (F, or a
        // flag test that fails: no overflow); R5 += 0x100; T: R5 += 1.
        CodeBuilder code;
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        const uint64_t ssyA = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t toS = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0);
        const uint64_t x = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t s = code.Add(Inst(Prefix::Sync).Ccc(ccc == 0 ? 0 : 0x17)); // F / V
        code.Add(AddR5(0x100));
        const uint64_t t = code.Add(AddR5(1));
        code.Add(Exit());
        code.SetTarget(bra, x);
        code.SetTarget(ssyA, t);
        code.SetTarget(toS, s);
        code.SetTarget(x, t);
        cases.push_back({ccc == 0 ? "a SYNC.F" : "a SYNC on a flag that is clear", code.Words, false, 0x101, 0x101});
    }
    {
        // @P0 BRA X; SSY A; BRA S; X: SSY B; S: @!P0 SYNC; R5 += 0x100;
        // B: R5 += 2; A: R5 += 1. The SYNC picks A or B by the stack, and
        // with P0 its guard fails and it runs on.
        CodeBuilder code;
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        const uint64_t ssyA = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t toS = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF), 0);
        const uint64_t x = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t s = code.Add(Inst(Prefix::Sync).Ccc(0xF).Pred(0, true));
        code.Add(AddR5(0x100));
        const uint64_t b = code.Add(AddR5(2));
        code.Add(Exit());
        const uint64_t a = code.Add(AddR5(1));
        code.Add(Exit());
        code.SetTarget(bra, x);
        code.SetTarget(ssyA, a);
        code.SetTarget(toS, s);
        code.SetTarget(x, b);
        cases.push_back({"a guarded pop with two targets", code.Words, false, 0x1, 0x102});
    }
    {
        // @P0 BRA X; SSY A; X: SSY B (on two stacks); SYNC; B: R5 += 1;
        // @P1 SYNC; R5 += 0x10; EXIT; A: R5 += 0x100. The second SYNC finds
        // A only where the first SSY ran; elsewhere it does nothing.
        CodeBuilder code;
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        const uint64_t ssyA = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t x = code.AddRelative(Inst(Prefix::Ssy), 0);
        code.Add(Inst(Prefix::Sync).Ccc(0xF));
        const uint64_t b = code.Add(AddR5(1));
        code.Add(Inst(Prefix::Sync).Ccc(0xF).Pred(1));
        code.Add(AddR5(0x10));
        code.Add(Exit());
        const uint64_t a = code.Add(AddR5(0x100));
        code.Add(Exit());
        code.SetTarget(bra, x);
        code.SetTarget(ssyA, a);
        code.SetTarget(x, b);
        cases.push_back(
            {"a push onto two stacks, then a pop with and without an entry", code.Words, true, 0x101, 0x11});
    }
    {
        // SSY S0; PBK B; @P0 BRA X; SSY S; X: BRK; S: R5 += 0x200;
        // B: R5 += 1; SYNC; S0: R5 += 0x100. The BRK drops S (when pushed)
        // with the PBK, so the SYNC after it finds S0.
        CodeBuilder code;
        const uint64_t ssy0 = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t pbk = code.AddRelative(Inst(Prefix::Pbk), 0);
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        const uint64_t ssy = code.AddRelative(Inst(Prefix::Ssy), 0);
        const uint64_t x = code.Add(Inst(Prefix::Brk).Ccc(0xF));
        const uint64_t s = code.Add(AddR5(0x200));
        code.Add(Exit());
        const uint64_t b = code.Add(AddR5(1));
        code.Add(Inst(Prefix::Sync).Ccc(0xF));
        const uint64_t s0 = code.Add(AddR5(0x100));
        code.Add(Exit());
        code.SetTarget(ssy0, s0);
        code.SetTarget(pbk, b);
        code.SetTarget(bra, x);
        code.SetTarget(ssy, s);
        cases.push_back({"a break past a pending SSY", code.Words, false, 0x101, 0x101});
    }
    {
        // @P0 BRA X; PRET T; X: @P1 RET; R5 += 0x100; T: R5 += 1. Without
        // the PRET the RET of the main function does nothing.
        CodeBuilder code;
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        const uint64_t pret = code.AddRelative(Inst(PretPrefix), 0);
        const uint64_t x = code.Add(Ret().Pred(1));
        code.Add(AddR5(0x100));
        const uint64_t t = code.Add(AddR5(1));
        code.Add(Exit());
        code.SetTarget(bra, x);
        code.SetTarget(pret, t);
        cases.push_back({"a RET met with and without its PRET", code.Words, true, 0x1, 0x101});
    }

    {
        // @P0 BRA X; PBK A; X: BRK; SYNC; R5 += 1; EXIT; A: R5 += 2. With P0
        // the BRK finds nothing and runs on, and so does the SYNC after it,
        // into code that no branch reaches.
        CodeBuilder code;
        const uint64_t bra = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
        const uint64_t pbk = code.AddRelative(Inst(Prefix::Pbk), 0);
        const uint64_t x = code.Add(Inst(Prefix::Brk).Ccc(0xF));
        code.Add(Inst(Prefix::Sync).Ccc(0xF));
        code.Add(AddR5(1));
        code.Add(Exit());
        const uint64_t a = code.Add(AddR5(2));
        code.Add(Exit());
        code.SetTarget(bra, x);
        code.SetTarget(pbk, a);
        cases.push_back({"pops that find nothing run on into code nothing else reaches", code.Words, false, 0x2, 0x1});
    }

    for (const Case& c : cases) {
        EXPECT_EQ(RunForR5(c.Words, false, c.P1), c.WithoutP0) << c.What << ", P0 clear";
        EXPECT_EQ(RunForR5(c.Words, true, c.P1), c.WithP0) << c.What << ", P0 set";
    }
}

// A pop that many stacks reach branches once per place it goes, not once
// per stack: @P0 BRA X; PBK A; X: @P1 BRA Y; PBK A; Y: SSY B; SYNC; B: BRK;
// R5 += 1; EXIT; A: R5 += 2. The SYNC meets three stacks, each left
// differently, and goes to B on all of them: no branch, B being next. The BRK finds A
// or nothing.
TEST(FlowEmit, APopBranchesOncePerTargetWhateverTheStacks) {
    CodeBuilder code;
    const uint64_t braX = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(0), 0);
    const uint64_t pbk0 = code.AddRelative(Inst(Prefix::Pbk), 0);
    const uint64_t x = code.AddRelative(Inst(Prefix::Bra).Ccc(0xF).Pred(1), 0);
    const uint64_t pbk1 = code.AddRelative(Inst(Prefix::Pbk), 0);
    const uint64_t y = code.AddRelative(Inst(Prefix::Ssy), 0);
    const uint64_t sync = code.Add(Inst(Prefix::Sync).Ccc(0xF));
    const uint64_t b = code.Add(Inst(Prefix::Brk).Ccc(0xF));
    code.Add(AddR5(1));
    code.Add(Exit());
    const uint64_t a = code.Add(AddR5(2));
    code.Add(Exit());
    code.SetTarget(braX, x);
    code.SetTarget(pbk0, a);
    code.SetTarget(x, y);
    code.SetTarget(pbk1, a);
    code.SetTarget(y, b);
    EmitFixture f(code.Words);
    const Lines own = Own(f, sync);
    const auto count = [&own](std::string_view piece) {
        return std::count_if(own.begin(), own.end(),
                             [piece](const std::string& line) { return line.find(piece) != std::string::npos; });
    };
    // B is the next instruction: the pop only moves the stack.
    EXPECT_EQ(count("Branch"), 0) << Dump(f);
    EXPECT_EQ(count("ConditionalSelect"), 2) << Dump(f); // the stack left: three ids
    for (const bool p0 : {false, true}) {
        for (const bool p1 : {false, true}) {
            EXPECT_EQ(RunForR5(code.Words, p0, p1), p0 && p1 ? 1u : 2u) << "P0 " << p0 << ", P1 " << p1;
        }
    }
}
