// Random control-flow graphs (loops, breaks, continues, jumps into and out of
// branches and loops, irreducible shapes, loops nested as the guest's flow
// instructions nest them with returns in their bodies and unreachable code
// after those, and such nests with jumps from anywhere to anywhere laid over
// them) go through CFG construction, SSA, phi removal, structuring, goto
// elimination and the AST optimiser; the structured program must do exactly
// what the guest code does on every input, and both back ends must give code
// their checkers accept.
//
// A wrong structure often shows on one path only, so most branches read
// their decision from an input stream (a fresh word at every branch met at
// run time) and each graph runs on several streams. ZV_RANDOM_CFG_SEEDS sets
// the number of graphs per shape that are structured and run (longer runs:
// scripts/mutate.sh); the first few hundred also go through the back ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "StructuredTestSupport.h"
#include "TestTools/GlslCompiler.h"
#include "TestTools/SpirvValidator.h"
#include "Zerivox.Graphics.Shader/CodeGen/CodeGenParameters.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/GlslGenerator.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/SpirvGenerator.h"
#include "Zerivox.Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Zerivox.Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Zerivox.Graphics.Shader/Translation/Dominance.h"
#include "Zerivox.Graphics.Shader/Translation/HostCapabilities.h"
#include "Zerivox.Graphics.Shader/Translation/Ssa.h"

namespace Zerivox::Graphics::Shader::Testing {
namespace {

using Decoders::Register;
using Decoders::RegisterType;

// The kinds of graph the generator makes.
enum class Shape {
    // Blocks whose branches go anywhere.
    AnyJumps,
    // Nested ifs and loops as PBK/BRK, PCNT/CONT, PRET and EXIT make them:
    // breaks to the block after a loop (of any depth), continues to a loop's
    // tail, returns inside loops and ifs. The code after an unconditional
    // jump is kept, so a loop body that returns is often followed by code
    // nothing reaches, with inner loops whose exits fall into the outer
    // loop's tail.
    NestedLoops,
    // NestedLoops with jumps laid over it: some blocks begin at labels that
    // jumps from anywhere reach (forward and backward, into and out of ifs
    // and loops), and the code after an unconditional one is reached only
    // through such labels.
    Tangled,
};

const char* ShapeName(Shape shape) {
    switch (shape) {
    case Shape::AnyJumps: return "any jumps";
    case Shape::NestedLoops: return "nested loops";
    case Shape::Tangled: return "tangled";
    }
    return "?";
}

// The input stream's words (local memory from StreamBase on); past its end
// a branch reads 0.
constexpr int32_t StreamBase = 1000;
constexpr uint32_t StreamWords = 48;

// Guest-like code over four registers and two predicates. Every block stores
// a register to its own memory word, so the store trace shows the path taken
// together with the values computed on it. R5 walks the input stream; most
// branches test the word it reads into R4.
class RandomProgram {
public:
    RandomProgram(IR::IrArena& arena, uint32_t seed) : _arena(arena), _rng(seed) {}

    IR::Function* Build(Shape shape = Shape::AnyJumps) {
        if (shape == Shape::AnyJumps) {
            BuildAnyJumps();
        } else {
            if (shape == Shape::Tangled) {
                _tangled = true;
                for (int n = Pick(1, 3); n > 0; n--) _jumpTargets.push_back({IR::OperandHelper::MakeLabel(_arena)});
            }
            BuildNested();
        }

        Translation::ControlFlowGraph cfg = Translation::ControlFlowGraph::Create(_arena, _ops);
        Blocks = cfg.Blocks;
        Translation::Dominance::FindDominators(cfg);
        Translation::Dominance::FindDominanceFrontiers(cfg.Blocks);
        return _arena.NewFunction(cfg.Blocks, "fun0", false, 0, 0);
    }

    void ToSsa() { Translation::Ssa::Rename(Blocks); }

    std::vector<IR::BasicBlock*> Blocks;

private:
    void BuildAnyJumps() {
        const int blockCount = Pick(2, 24);
        std::vector<IR::Operand*> labels;
        for (int i = 0; i < blockCount; i++) labels.push_back(IR::OperandHelper::MakeLabel(_arena));

        for (int b = 0; b < blockCount; b++) {
            Emit(Instruction::MarkLabel, labels[static_cast<std::size_t>(b)], {});
            if (b == 0) Prologue();
            Emit(Instruction::Store, StorageKind::LocalMemory, nullptr, {C(0), C(b), R(Pick(0, 3))});
            for (int n = Pick(0, 3); n > 0; n--) RandomOp(blockCount);

            int kind = Pick(0, 99);
            IR::Operand* target = labels[static_cast<std::size_t>(Pick(0, blockCount - 1))];
            bool last = b == blockCount - 1;
            if (kind < 20 && !last) {
                // falls through
            } else if (kind < 35) {
                Emit(Instruction::Branch, target, {});
            } else if (kind < 85) {
                IR::Operand* predicate = Condition();
                Emit(kind < 60 ? Instruction::BranchIfTrue : Instruction::BranchIfFalse, target, {predicate});
                if (last) Emit(Instruction::Return, nullptr, {});
            } else {
                Emit(Instruction::Return, nullptr, {});
            }
        }
    }

    // Words of blocks the straight code of a nest loads from. Each block
    // stores to its own word (a nest has some 32 blocks and those that close
    // its ifs and loops); the other words the code stores to start at 200.
    static constexpr int NestedBlockWords = 40;

    struct Loop {
        IR::Operand* Tail; // continue target
        IR::Operand* Exit; // break target, the block after the loop
    };
    struct JumpTarget {
        IR::Operand* Label;
        bool Placed = false;
    };

    // The registers from the inputs (words 100 to 103), the predicates from
    // them, and the stream's start.
    void Prologue() {
        for (int r = 0; r < 4; r++) Emit(Instruction::Load, StorageKind::LocalMemory, R(r), {C(0), C(100 + r)});
        Emit(Instruction::CompareLess, P(0), {R(0), C(Pick(0, 20))});
        Emit(Instruction::CompareLess, P(1), {R(1), C(Pick(0, 20))});
        Emit(Instruction::Copy, R(5), {C(StreamBase)});
    }

    void BuildNested() {
        _blocksLeft = Pick(4, 32);
        Emit(Instruction::MarkLabel, IR::OperandHelper::MakeLabel(_arena), {});
        Prologue();
        Emit(Instruction::Store, StorageKind::LocalMemory, nullptr, {C(0), C(_nestedBlocks++), R(Pick(0, 3))});
        Region(0);
        // Jump targets no block took yet begin blocks of their own here.
        for (JumpTarget& target : _jumpTargets) {
            if (target.Placed) continue;
            target.Placed = true;
            StartBlock(target.Label);
        }
        StartBlock(IR::OperandHelper::MakeLabel(_arena));
        Emit(Instruction::Return, nullptr, {});
    }

    // Marks label as the start of a new block, which stores a register to
    // its own word.
    void StartBlock(IR::Operand* label) {
        // A jump target placed here only starts a block of its own: the
        // block it starts falls through into the one begun at label.
        if (!_jumpTargets.empty() && Pick(0, 4) == 0) {
            JumpTarget& target = _jumpTargets[static_cast<std::size_t>(Pick(0, static_cast<int>(_jumpTargets.size()) - 1))];
            if (!target.Placed) {
                target.Placed = true;
                StartBlock(target.Label);
            }
        }
        Emit(Instruction::MarkLabel, label, {});
        Emit(Instruction::Store, StorageKind::LocalMemory, nullptr, {C(0), C(_nestedBlocks++), R(Pick(0, 3))});
        _blocksLeft--;
    }
    bool Room() const { return _blocksLeft > 0; }

    // A predicate for the next branch: mostly the next stream word against
    // a threshold.
    IR::Operand* Condition() {
        if (Pick(0, 3) != 0) {
            Emit(Instruction::Load, StorageKind::LocalMemory, R(4), {C(0), R(5)});
            Emit(Instruction::Add, R(5), {R(5), C(1)});
            Emit(Instruction::CompareLess, P(0), {R(4), C(Pick(1, 99))});
            return P(0);
        }
        if (Pick(0, 2) == 0) return P(Pick(0, 1));
        Emit(Instruction::CompareLess, P(0), {R(Pick(0, 3)), C(Pick(0, 30))});
        return P(0);
    }
    void Jump(IR::Operand* target, bool conditional) {
        if (conditional) {
            IR::Operand* predicate = Condition();
            Emit(Pick(0, 1) == 0 ? Instruction::BranchIfTrue : Instruction::BranchIfFalse, target, {predicate});
        } else {
            Emit(Instruction::Branch, target, {});
        }
    }

    void Region(int depth) {
        const std::size_t firstLocal = _jumpTargets.size();
        if (_tangled) {
            for (int n = Pick(0, 2); n > 0; n--) _jumpTargets.push_back({IR::OperandHelper::MakeLabel(_arena)});
        }
        for (int n = Pick(1, 3); n > 0 && Room(); n--) Statement(depth);
        for (std::size_t i = firstLocal; i < _jumpTargets.size(); i++) {
            if (_jumpTargets[i].Placed) continue;
            _jumpTargets[i].Placed = true;
            StartBlock(_jumpTargets[i].Label);
        }
    }

    void Statement(int depth) {
        if (!_jumpTargets.empty() && Pick(0, 99) < 15) {
            // A jump to one of the labels laid over the nest, wherever it
            // lies (or will lie).
            StartBlock(IR::OperandHelper::MakeLabel(_arena));
            const JumpTarget& target =
                _jumpTargets[static_cast<std::size_t>(Pick(0, static_cast<int>(_jumpTargets.size()) - 1))];
            Jump(target.Label, Pick(0, 2) != 0);
            return;
        }
        const bool nest = depth < 4;
        const int kind = Pick(0, 99);
        if (kind < 20 || (!nest && kind < 60)) {
            // Straight code.
            StartBlock(IR::OperandHelper::MakeLabel(_arena));
            for (int n = Pick(0, 2); n > 0; n--) RandomOp(NestedBlockWords);
        } else if (kind < 40) {
            // if, or if/else: a forward branch over the first region.
            IR::Operand* otherwise = IR::OperandHelper::MakeLabel(_arena);
            StartBlock(IR::OperandHelper::MakeLabel(_arena));
            Jump(otherwise, true);
            Region(depth + 1);
            if (Pick(0, 1) == 0) {
                IR::Operand* after = IR::OperandHelper::MakeLabel(_arena);
                StartBlock(IR::OperandHelper::MakeLabel(_arena));
                Emit(Instruction::Branch, after, {});
                StartBlock(otherwise);
                Region(depth + 1);
                StartBlock(after);
            } else {
                StartBlock(otherwise);
            }
        } else if (kind < 65) {
            // A loop (PBK or PCNT around it): head, body, a tail that
            // branches back, and the block after it.
            IR::Operand* head = IR::OperandHelper::MakeLabel(_arena);
            Loop loop{IR::OperandHelper::MakeLabel(_arena), IR::OperandHelper::MakeLabel(_arena)};
            StartBlock(head);
            _loops.push_back(loop);
            Region(depth + 1);
            _loops.pop_back();
            StartBlock(loop.Tail);
            Emit(Instruction::Add, R(Pick(0, 3)), {R(Pick(0, 3)), C(1)});
            Jump(head, Pick(0, 4) != 0);
            StartBlock(loop.Exit);
        } else if (kind < 85 && !_loops.empty()) {
            // BRK or CONT, to this loop or one around it; an unconditional
            // one leaves the rest of the region unreachable.
            const Loop& loop = _loops[static_cast<std::size_t>(
                Pick(0, 2) == 0 ? Pick(0, static_cast<int>(_loops.size()) - 1) : static_cast<int>(_loops.size()) - 1)];
            StartBlock(IR::OperandHelper::MakeLabel(_arena));
            Jump(Pick(0, 2) == 0 ? loop.Tail : loop.Exit, Pick(0, 1) == 0);
        } else {
            // EXIT (or a return to a PRET's address): the code after an
            // unconditional one is reached from nowhere.
            StartBlock(IR::OperandHelper::MakeLabel(_arena));
            if (Pick(0, 1) == 0) {
                IR::Operand* skip = IR::OperandHelper::MakeLabel(_arena);
                Jump(skip, true);
                StartBlock(IR::OperandHelper::MakeLabel(_arena));
                Emit(Instruction::Return, nullptr, {});
                StartBlock(skip);
            } else {
                Emit(Instruction::Return, nullptr, {});
            }
        }
    }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(_rng); }
    IR::Operand* R(int i) { return IR::OperandHelper::Register(_arena, Register(i, RegisterType::Gpr)); }
    IR::Operand* P(int i) { return IR::OperandHelper::Register(_arena, Register(i, RegisterType::Predicate)); }
    IR::Operand* C(int32_t v) { return IR::OperandHelper::MakeConstant(_arena, v); }

    void Emit(Instruction inst, IR::Operand* dest, std::initializer_list<IR::Operand*> sources) {
        _ops.push_back(_arena.NewOperation(inst, dest, sources));
    }
    void Emit(Instruction inst, StorageKind kind, IR::Operand* dest, std::initializer_list<IR::Operand*> sources) {
        _ops.push_back(_arena.NewOperation(inst, kind, dest, sources));
    }

    void RandomOp(int blockCount) {
        int a = Pick(0, 3);
        switch (Pick(0, 8)) {
        case 0: Emit(Instruction::Add, R(a), {R(Pick(0, 3)), C(Pick(1, 5))}); break;
        case 1: Emit(Instruction::Subtract, R(a), {R(Pick(0, 3)), R(Pick(0, 3))}); break;
        case 2: Emit(Instruction::BitwiseExclusiveOr, R(a), {R(Pick(0, 3)), R(Pick(0, 3))}); break;
        case 3: Emit(Instruction::Copy, R(a), {R(Pick(0, 3))}); break;
        case 4: Emit(Instruction::Load, StorageKind::LocalMemory, R(a), {C(0), C(Pick(0, blockCount - 1))}); break;
        case 5: Emit(Instruction::CompareLess, P(Pick(0, 1)), {R(Pick(0, 3)), C(Pick(0, 30))}); break;
        case 6: Emit(Instruction::LogicalAnd, P(Pick(0, 1)), {P(0), P(1)}); break;
        case 7: Emit(Instruction::ConditionalSelect, R(a), {P(Pick(0, 1)), R(Pick(0, 3)), R(Pick(0, 3))}); break;
        default: Emit(Instruction::Store, StorageKind::LocalMemory, nullptr, {C(0), C(200 + Pick(0, 3)), R(a)}); break;
        }
    }

    IR::IrArena& _arena;
    std::mt19937 _rng;
    std::vector<IR::Operation*> _ops;
    bool _tangled = false;
    std::vector<Loop> _loops;
    std::vector<JumpTarget> _jumpTargets;
    int _blocksLeft = 0;
    int _nestedBlocks = 0;
};

std::map<uint32_t, uint32_t> Inputs(uint32_t variant) {
    std::map<uint32_t, uint32_t> memory;
    for (uint32_t r = 0; r < 4; r++) memory[100 + r] = (variant * 7 + r * 5) % 23;
    std::mt19937 stream(variant);
    for (uint32_t i = 0; i < StreamWords; i++) memory[StreamBase + i] = stream() % 100;
    return memory;
}

std::string DumpIr(const IR::Function& function) {
    std::unordered_map<const IR::Operand*, int> names;
    auto name = [&](const IR::Operand* o) -> std::string {
        if (o == nullptr) return "_";
        switch (o->Type) {
        case OperandType::Constant: return std::to_string(o->Value);
        case OperandType::Register: return "r" + std::to_string(o->Value >> 24) + "_" + std::to_string(o->Value & 0xFFFFFF);
        case OperandType::LocalVariable: return "l" + std::to_string(names.try_emplace(o, static_cast<int>(names.size())).first->second);
        default: return "?" + std::to_string(static_cast<int>(o->Type));
        }
    };
    std::ostringstream text;
    for (const IR::BasicBlock* block : function.Blocks) {
        text << "B" << block->Index << " (next " << (block->Next() ? block->Next()->Index : -1) << ", branch "
             << (block->Branch() ? block->Branch()->Index : -1) << ", preds";
        for (auto* p : block->Predecessors) text << " " << p->Index;
        text << ")\n";
        for (const IR::INode* node : block->Operations) {
            if (const IR::PhiNode* phi = const_cast<IR::INode*>(node)->AsPhi()) {
                text << "  " << name(phi->Dest) << " = phi";
                for (int i = 0; i < phi->SourcesCount(); i++) text << " [B" << phi->GetBlock(i)->Index << ": " << name(phi->GetSource(i)) << "]";
                text << "\n";
                continue;
            }
            const IR::Operation* op = node->AsOperation();
            text << "  " << name(op->Dest()) << " = " << IR::InstructionName(op->Inst);
            for (auto* src : op->Sources()) text << " " << name(src);
            text << "\n";
        }
    }
    return text.str();
}

// A loop that no path from the entry reaches (its head has a back edge but
// is not reached): the code after a return inside a loop body.
bool HasUnreachableLoop(const IR::Function& function) {
    std::vector<bool> reached(function.Blocks.size(), false);
    std::vector<const IR::BasicBlock*> stack{function.Blocks.at(0)};
    reached[0] = true;
    while (!stack.empty()) {
        const IR::BasicBlock* block = stack.back();
        stack.pop_back();
        for (const IR::BasicBlock* next : {block->Next(), block->Branch()}) {
            if (next != nullptr && !reached[static_cast<std::size_t>(next->Index)]) {
                reached[static_cast<std::size_t>(next->Index)] = true;
                stack.push_back(next);
            }
        }
    }
    for (const IR::BasicBlock* block : function.Blocks) {
        if (reached[static_cast<std::size_t>(block->Index)]) continue;
        for (const IR::BasicBlock* predecessor : block->Predecessors) {
            if (predecessor->Index >= block->Index) return true;
        }
    }
    return false;
}

// The back end's code for a structured program: empty when the SPIR-V
// module validates or the GLSL text compiles, else the checker's complaint
// and the code.
std::string CheckBackEnd(StructurerEnvironment& env, const SIR::StructuredProgramInfo& info,
                         Translation::TargetLanguage language) {
    Translation::HostCapabilities host;
    CodeGen::CodeGenParameters parameters(env.AttributeUsage, env.Definitions, env.Resources.Properties(), host,
                                          env.Accessor, Translation::TargetGraphicsApi::Vulkan);
    if (language == Translation::TargetLanguage::Spirv) {
        std::vector<uint8_t> bytes = CodeGen::Spirv::SpirvGenerator::Generate(info, parameters);
        std::string error = Zerivox::TestTools::ValidateSpirv(bytes);
        return error.empty() ? error : error + "\n" + Zerivox::TestTools::DisassembleSpirv(bytes);
    }
    std::string text = CodeGen::Glsl::GlslGenerator::Generate(info, parameters);
    Zerivox::TestTools::GlslCompileResult result = Zerivox::TestTools::CompileGlsl(text, ShaderStage::Compute);
    return result.Ok ? std::string() : result.Error + "\n" + text;
}

// Graphs per shape: ZV_RANDOM_CFG_SEEDS when set, else the given count.
uint32_t GraphsPerShape(uint32_t fallback) {
    const char* text = std::getenv("ZV_RANDOM_CFG_SEEDS");
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    return *end == '\0' && value > 0 && value <= 100000000ul ? static_cast<uint32_t>(value) : fallback;
}

constexpr Shape Shapes[] = {Shape::AnyJumps, Shape::NestedLoops, Shape::Tangled};

// How a graph is structured.
struct Variant {
    bool DebugMode;
    Translation::TargetLanguage Language;
};
constexpr Variant Variants[] = {{true, Translation::TargetLanguage::Spirv},
                                {false, Translation::TargetLanguage::Spirv},
                                {true, Translation::TargetLanguage::Glsl},
                                {false, Translation::TargetLanguage::Glsl}};

// Runs one graph on the inputs before and after structuring, and through the
// back end of its language when asked.
class GraphCheck {
public:
    static constexpr uint32_t InputVariants = 6;

    GraphCheck() {
        for (uint32_t v = 0; v < InputVariants; v++) _inputs.push_back(Inputs(v));
    }

    // Graphs that still hold a loop exit after structuring, and graphs with
    // a loop that only the code after a return holds.
    int GotoHeavy = 0;
    int UnreachableLoops = 0;

    void Check(Shape shape, uint32_t seed, const Variant& variant, bool backEnd) {
        std::string where = std::string(ShapeName(shape)) + ", seed " + std::to_string(seed) +
                            (variant.DebugMode ? " debug" : " optimised") +
                            (variant.Language == Translation::TargetLanguage::Spirv ? " SPIR-V" : " GLSL");
        IR::IrArena arena;
        RandomProgram program(arena, seed);
        IR::Function* function = program.Build(shape);
        if (HasUnreachableLoop(*function)) UnreachableLoops++;

        std::vector<Trace> expected;
        for (uint32_t v = 0; v < InputVariants; v++) {
            IrInterpreter guest;
            guest.Memory = _inputs[v];
            expected.push_back(guest.Run(*function));
        }

        // The graph as generated, for messages: made again from its seed.
        auto before = [&] {
            IR::IrArena again;
            RandomProgram copy(again, seed);
            return DumpIr(*copy.Build(shape));
        };
        program.ToSsa();

        StructurerEnvironment env;
        // The words the programs load and store (memory 0).
        env.Resources.SetCurrentLocalMemory(512, true);
        ASSERT_EQ(env.Resources.LocalMemoryId, 0);
        std::unique_ptr<StructuredIr::StructuredProgramInfo> info;
        ASSERT_NO_THROW(info = env.Structure({function}, variant.DebugMode, variant.Language)) << where;
        const StructuredIr::StructuredFunction& structured = *info->Functions.at(0);
        auto text = [&] { return AstPrinter().Print(structured.MainBlock); };

        // Phi removal left plain copies in the IR: it must still compute the
        // same (this separates SSA faults from structuring faults).
        for (uint32_t v = 0; v < InputVariants; v++) {
            IrInterpreter copies;
            copies.Memory = _inputs[v];
            ASSERT_EQ(copies.Run(*function), expected[v])
                << "IR after phi removal differs, " << where << "\nexpected " << Describe(expected[v]) << "\n"
                << before() << "\n" << DumpIr(*function);
        }
        if (text().find("Loop") != std::string::npos) GotoHeavy++;

        for (uint32_t v = 0; v < InputVariants; v++) {
            AstInterpreter ast;
            ast.Memory = _inputs[v];
            Trace actual;
            ASSERT_NO_THROW(actual = ast.Run(structured)) << where << "\n" << text();
            ASSERT_EQ(actual, expected[v]) << where << " input " << v << "\nexpected " << Describe(expected[v])
                                           << "\nactual   " << Describe(actual) << "\n" << before() << "\n" << text();
        }

        if (!backEnd) return;
        std::string complaint;
        ASSERT_NO_THROW(complaint = CheckBackEnd(env, *info, variant.Language)) << where << "\n" << text();
        ASSERT_EQ(complaint, "") << where << "\n" << before() << "\n" << text();
    }

private:
    std::vector<std::map<uint32_t, uint32_t>> _inputs;
};

// Many graphs, structured in one variant each (both languages structure
// alike, they differ in calls only; the goto elimination runs alike in both
// modes, so the seed's parity picks the mode).
TEST(StructuredProgramRandomCfgTests, StructuredProgramsBehaveLikeTheirGraphs) {
    const uint32_t programs = GraphsPerShape(6000);
    GraphCheck check;
    for (Shape shape : Shapes) {
        for (uint32_t seed = 1; seed <= programs; seed++) {
            ASSERT_NO_FATAL_FAILURE(check.Check(shape, seed, Variants[seed % 2], false));
        }
    }
    // The generators must actually reach the goto elimination's loop exits,
    // and loops that only the code after a return holds.
    EXPECT_GT(check.GotoHeavy, 20);
    EXPECT_GT(check.UnreachableLoops, 20);
}

// Fewer graphs in every variant, through the back ends as well.
TEST(StructuredProgramRandomCfgTests, BackEndsAcceptStructuredPrograms) {
    constexpr uint32_t Programs = 250;
    GraphCheck check;
    for (Shape shape : Shapes) {
        for (uint32_t seed = 1; seed <= Programs; seed++) {
            for (const Variant& variant : Variants) {
                ASSERT_NO_FATAL_FAILURE(check.Check(shape, seed, variant, true));
            }
        }
    }
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Testing
