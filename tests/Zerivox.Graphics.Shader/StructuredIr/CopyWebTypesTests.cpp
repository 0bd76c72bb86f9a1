// The types of copied values, answered for a whole web at once, must be
// exactly what a breadth-first walk from each value alone finds, errors of
// the deciding reader included, in whatever order the values are asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/CopyWebTypes.h"
#include "Zerivox.Graphics.Shader/StructuredIr/InstructionInfo.h"
#include "Zerivox.Graphics.Shader/StructuredIr/OperandInfo.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgram.h"

namespace Zerivox::Graphics::Shader::Testing {
namespace {

namespace IR = IntermediateRepresentation;
using IR::Instruction;
using IR::Operand;
using IR::OperandType;
using IR::Operation;
using StructuredIr::CopyWebTypes;
using Translation::AggregateType;

// The walk as the type of a copied value is defined: breadth-first from the
// value over its copies into locals, each value's readers in use order, the
// first reader that is no such copy deciding.
AggregateType WalkFrom(Operand* start) {
    std::deque<Operand*> queue{start};
    std::set<Operand*> visited{start};
    while (!queue.empty()) {
        Operand* current = queue.front();
        queue.pop_front();
        for (IR::INode* user : current->Uses) {
            Operation* operation = user->AsOperation();
            if (operation == nullptr) continue;
            if (operation->Inst == Instruction::Copy) {
                Operand* dest = operation->Dest();
                if (dest == nullptr) continue;
                if (dest->Type != OperandType::LocalVariable) return StructuredIr::OperandInfo::GetVarType(dest->Type);
                if (visited.insert(dest).second) queue.push_back(dest);
                continue;
            }
            for (int32_t i = 0; i < operation->SourcesCount(); i++) {
                if (operation->GetSource(i) == current) return StructuredIr::InstructionInfo::GetSrcVarType(operation->Inst, i);
            }
        }
    }
    return AggregateType::S32;
}

// A type, or the kind of error that asking for it gave.
template <class F> std::string Outcome(F&& ask) {
    try {
        return std::to_string(static_cast<int32_t>(ask()));
    } catch (const Common::Exception& e) {
        return std::string(e.kind());
    }
}

// Random copy webs over a few locals: copies between them (cycles, self
// copies and several copies out of one value included), copies into
// arguments and into registers (whose kind has no type), and readers of
// several types, some holding the value at a position their instruction has
// no type for. Any reader may come before or after a value's copies. One
// web in four is large with few readers, so that most walks go on past the
// few values a short walk looks at.
struct RandomWeb {
    IR::IrArena Arena;
    std::vector<Operand*> Locals;

    RandomWeb(uint32_t seed) {
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
        const bool sparse = seed % 4 == 0;
        const std::size_t count = 1 + pick(sparse ? 200 : 24);
        const std::size_t copies = sparse ? 95 : 70;
        for (std::size_t i = 0; i < count; i++) Locals.push_back(Arena.NewOperand(OperandType::LocalVariable));
        const Instruction readers[] = {Instruction::Add | Instruction::FP32, Instruction::Add, Instruction::LogicalNot,
                                       Instruction::ConvertU32ToFP32, Instruction::Barrier};
        // Mostly copies, so that webs are large and readers far apart.
        const std::size_t operations = pick(3 * count + 1);
        for (std::size_t i = 0; i < operations; i++) {
            Operand* source = Locals[pick(count)];
            const std::size_t what = pick(100);
            if (what < copies) {
                Arena.NewOperation(Instruction::Copy, Locals[pick(count)], {source});
            } else if (what < copies + 2) {
                Arena.NewOperation(Instruction::Copy, Arena.NewOperand(OperandType::Argument, 0), {source});
            } else if (what < copies + 3) {
                Arena.NewOperation(Instruction::Copy, Arena.NewOperand(OperandType::Register, 1), {source});
            } else {
                const Instruction inst = readers[pick(std::size(readers))];
                Operand* other = Locals[pick(count)];
                switch (pick(3)) {
                case 0: Arena.NewOperation(inst, nullptr, {source}); break;
                case 1: Arena.NewOperation(inst, nullptr, {other, source}); break;
                default: Arena.NewOperation(inst, nullptr, {source, other}); break;
                }
            }
        }
    }
};

TEST(CopyWebTypesTest, EveryValueGetsWhatItsOwnWalkFinds) {
    for (uint32_t seed = 0; seed < 3000; seed++) {
        RandomWeb web(seed);
        std::vector<std::string> expected;
        for (Operand* local : web.Locals) expected.push_back(Outcome([&] { return WalkFrom(local); }));

        // Asked in a random order, each twice: the first questions explore,
        // later ones meet values explored (and typed) before.
        std::vector<std::size_t> order(web.Locals.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::shuffle(order.begin(), order.end(), std::mt19937(seed));
        CopyWebTypes types;
        for (int pass = 0; pass < 2; pass++) {
            for (std::size_t i : order) {
                ASSERT_EQ(Outcome([&] { return types.Get(web.Locals[i]); }), expected[i])
                    << "seed " << seed << ", local " << i << ", pass " << pass;
            }
        }
        // The single question agrees too.
        for (std::size_t i = 0; i < web.Locals.size(); i++) {
            ASSERT_EQ(Outcome([&] { return StructuredIr::StructuredProgram::GetVarTypeFromUses(web.Locals[i]); }),
                      expected[i])
                << "seed " << seed << ", local " << i;
        }
    }
}

// A web where the first reader found depends on where the walk starts: the
// values near the float reader are floats, those nearer the integer reader
// integers, and a tie at equal distance goes to the copy met first. Every
// value also copies itself into 40 values without readers, met first, so
// that no walk ends within a few values.
TEST(CopyWebTypesTest, NearestReaderDecidesPerValue) {
    IR::IrArena arena;
    auto local = [&] { return arena.NewOperand(OperandType::LocalVariable); };
    std::vector<Operand*> v;
    for (int i = 0; i < 6; i++) v.push_back(local());
    std::vector<Operand*> sinks;
    for (int i = 0; i < 40; i++) sinks.push_back(local());
    for (Operand* value : v) {
        for (Operand* sink : sinks) arena.NewOperation(Instruction::Copy, sink, {value});
    }
    // v0 -> v1 -> v2 -> v3 (read as a float); v0 -> v4 (read as an integer);
    // v5 -> v3 and v5 -> v4, v3 first: both at one copy.
    arena.NewOperation(Instruction::Copy, v[1], {v[0]});
    arena.NewOperation(Instruction::Copy, v[4], {v[0]});
    arena.NewOperation(Instruction::Copy, v[2], {v[1]});
    arena.NewOperation(Instruction::Copy, v[3], {v[2]});
    arena.NewOperation(Instruction::Copy, v[3], {v[5]});
    arena.NewOperation(Instruction::Copy, v[4], {v[5]});
    arena.NewOperation(Instruction::Add | Instruction::FP32, nullptr, {v[3], v[3]});
    arena.NewOperation(Instruction::ConvertU32ToFP32, nullptr, {v[4]});
    CopyWebTypes types;
    // Asked from the far end first, so that the rest is explored already.
    EXPECT_EQ(types.Get(v[5]), AggregateType::FP32);
    EXPECT_EQ(types.Get(v[0]), AggregateType::U32);
    EXPECT_EQ(types.Get(v[1]), AggregateType::FP32);
    EXPECT_EQ(types.Get(v[4]), AggregateType::U32);
    EXPECT_EQ(types.Get(sinks[0]), AggregateType::S32);
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Testing
