// Random control-flow graphs (loops, breaks, continues, jumps into and out of
// branches, irreducible shapes, and loops nested as the guest's flow
// instructions nest them, with returns in their bodies and unreachable code
// after those) go through CFG construction, SSA, phi removal, structuring,
// goto elimination and the AST optimiser; the structured program must do
// exactly what the guest code does on every input, and both back ends must
// give code their checkers accept.
#include <gtest/gtest.h>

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

// The two kinds of graph the generator makes.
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
};

// Guest-like code over four registers and two predicates. Every block stores
// a register to its own memory word, so the store trace shows the path taken
// together with the values computed on it.
class RandomProgram {
public:
    RandomProgram(IR::IrArena& arena, uint32_t seed) : _arena(arena), _rng(seed) {}

    IR::Function* Build(Shape shape = Shape::AnyJumps) {
        if (shape == Shape::NestedLoops) {
            BuildNested();
        } else {
            BuildAnyJumps();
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
        const int blockCount = Pick(2, 9);
        std::vector<IR::Operand*> labels;
        for (int i = 0; i < blockCount; i++) labels.push_back(IR::OperandHelper::MakeLabel(_arena));

        for (int b = 0; b < blockCount; b++) {
            Emit(Instruction::MarkLabel, labels[static_cast<std::size_t>(b)], {});
            if (b == 0) {
                for (int r = 0; r < 4; r++) Emit(Instruction::Load, StorageKind::LocalMemory, R(r), {C(0), C(100 + r)});
                Emit(Instruction::CompareLess, P(0), {R(0), C(Pick(0, 20))});
                Emit(Instruction::CompareLess, P(1), {R(1), C(Pick(0, 20))});
            }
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
                Emit(Instruction::CompareLess, P(0), {R(Pick(0, 3)), C(Pick(0, 30))});
                Emit(kind < 60 ? Instruction::BranchIfTrue : Instruction::BranchIfFalse, target, {P(Pick(0, 1))});
                if (last) Emit(Instruction::Return, nullptr, {});
            } else {
                Emit(Instruction::Return, nullptr, {});
            }
        }
    }

    // Words the blocks store to (at most 24 blocks and those that close
    // the open ifs and loops); the other words the code uses start at 50.
    static constexpr int NestedBlockWords = 40;

    struct Loop {
        IR::Operand* Tail; // continue target
        IR::Operand* Exit; // break target, the block after the loop
    };

    void BuildNested() {
        _blocksLeft = Pick(4, 24);
        Emit(Instruction::MarkLabel, IR::OperandHelper::MakeLabel(_arena), {});
        for (int r = 0; r < 4; r++) Emit(Instruction::Load, StorageKind::LocalMemory, R(r), {C(0), C(100 + r)});
        Emit(Instruction::CompareLess, P(0), {R(0), C(Pick(0, 20))});
        Emit(Instruction::CompareLess, P(1), {R(1), C(Pick(0, 20))});
        Emit(Instruction::Store, StorageKind::LocalMemory, nullptr, {C(0), C(_nestedBlocks++), R(Pick(0, 3))});
        Region(0);
        StartBlock(IR::OperandHelper::MakeLabel(_arena));
        Emit(Instruction::Return, nullptr, {});
    }

    // Marks label as the start of a new block, which stores a register to
    // its own word.
    void StartBlock(IR::Operand* label) {
        Emit(Instruction::MarkLabel, label, {});
        Emit(Instruction::Store, StorageKind::LocalMemory, nullptr, {C(0), C(_nestedBlocks++), R(Pick(0, 3))});
        _blocksLeft--;
    }
    bool Room() const { return _blocksLeft > 0; }

    // A predicate for the next branch.
    IR::Operand* Condition() {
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
        for (int n = Pick(1, 3); n > 0 && Room(); n--) Statement(depth);
    }

    void Statement(int depth) {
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
        default: Emit(Instruction::Store, StorageKind::LocalMemory, nullptr, {C(0), C(50 + Pick(0, 3)), R(a)}); break;
        }
    }

    IR::IrArena& _arena;
    std::mt19937 _rng;
    std::vector<IR::Operation*> _ops;
    std::vector<Loop> _loops;
    int _blocksLeft = 0;
    int _nestedBlocks = 0;
};

std::map<uint32_t, uint32_t> Inputs(uint32_t variant) {
    std::map<uint32_t, uint32_t> memory;
    for (uint32_t r = 0; r < 4; r++) memory[100 + r] = (variant * 7 + r * 5) % 23;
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

std::string Describe(const Trace& trace) {
    std::ostringstream text;
    for (auto [address, value] : trace.Stores) text << address << "=" << value << " ";
    text << (trace.Truncated ? "..." : "end");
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

TEST(StructuredProgramRandomCfgTests, StructuredProgramsBehaveLikeTheirGraphs) {
    constexpr uint32_t Programs = 400;
    constexpr uint32_t InputVariants = 3;
    using Translation::TargetLanguage;
    struct Variant {
        bool DebugMode;
        TargetLanguage Language;
    };
    constexpr Variant Variants[] = {{true, TargetLanguage::Spirv},
                                    {false, TargetLanguage::Spirv},
                                    {true, TargetLanguage::Glsl},
                                    {false, TargetLanguage::Glsl}};
    int gotoHeavy = 0;
    int unreachableLoops = 0;

    for (Shape shape : {Shape::AnyJumps, Shape::NestedLoops}) {
        for (uint32_t seed = 1; seed <= Programs; seed++) {
            for (const Variant& variant : Variants) {
                const bool debugMode = variant.DebugMode;
                std::string where = std::string(shape == Shape::AnyJumps ? "any jumps" : "nested loops") +
                                    ", seed " + std::to_string(seed) + (debugMode ? " debug" : " optimised") +
                                    (variant.Language == TargetLanguage::Spirv ? " SPIR-V" : " GLSL");
                IR::IrArena arena;
                RandomProgram program(arena, seed);
                IR::Function* function = program.Build(shape);
                if (&variant == &Variants[0] && HasUnreachableLoop(*function)) unreachableLoops++;

                std::vector<Trace> expected;
                for (uint32_t v = 0; v < InputVariants; v++) {
                    IrInterpreter guest;
                    guest.Memory = Inputs(v);
                    expected.push_back(guest.Run(*function));
                }

                std::string before = DumpIr(*function);
                program.ToSsa();

                StructurerEnvironment env;
                // The words the programs load and store (memory 0).
                env.Resources.SetCurrentLocalMemory(512, true);
                ASSERT_EQ(env.Resources.LocalMemoryId, 0);
                std::unique_ptr<StructuredIr::StructuredProgramInfo> info;
                ASSERT_NO_THROW(info = env.Structure({function}, debugMode, variant.Language)) << where;
                const StructuredIr::StructuredFunction& structured = *info->Functions.at(0);
                std::string text = AstPrinter().Print(structured.MainBlock);

                // Phi removal left plain copies in the IR: it must still compute the
                // same (this separates SSA faults from structuring faults).
                for (uint32_t v = 0; v < InputVariants; v++) {
                    IrInterpreter copies;
                    copies.Memory = Inputs(v);
                    ASSERT_EQ(copies.Run(*function), expected[v])
                        << "IR after phi removal differs, " << where << "\nexpected " << Describe(expected[v])
                        << "\n" << before << "\n" << DumpIr(*function);
                }
                if (&variant == &Variants[0] && text.find("Loop") != std::string::npos) gotoHeavy++;

                for (uint32_t v = 0; v < InputVariants; v++) {
                    AstInterpreter ast;
                    ast.Memory = Inputs(v);
                    Trace actual;
                    ASSERT_NO_THROW(actual = ast.Run(structured)) << where << "\n" << text;
                    ASSERT_EQ(actual, expected[v]) << where << " input " << v << "\nexpected "
                                                   << Describe(expected[v]) << "\nactual   " << Describe(actual)
                                                   << "\n" << text;
                }

                std::string complaint;
                ASSERT_NO_THROW(complaint = CheckBackEnd(env, *info, variant.Language)) << where << "\n" << text;
                ASSERT_EQ(complaint, "") << where << "\n" << before << "\n" << text;
            }
        }
    }
    // The generators must actually reach the goto elimination's loop exits,
    // and loops that only the code after a return holds.
    EXPECT_GT(gotoHeavy, 20);
    EXPECT_GT(unreachableLoops, 20);
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Testing
