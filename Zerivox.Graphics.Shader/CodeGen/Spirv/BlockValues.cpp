/*
 * Finds the locals of a function that SPIR-V generation can carry as value ids, by replaying the
 * generator's statement-order walk over the structured tree without generating anything.
 * FindBlockValues walks the blocks iteratively and advances a run counter wherever the generator
 * would place a label. It passes each expression read and each local written to a Finder. The
 * Finder keeps, per local, the run of its write, its write count and a disqualified mark, and in
 * the end reports the locals written once and never read outside that write's run.
 */
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/BlockValues.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstHelper.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredFunction.h"

namespace Zerivox::Graphics::Shader::CodeGen::Spirv {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::OperandType;
using StructuredIr::AstAssignment;
using StructuredIr::AstBlock;
using StructuredIr::AstBlockType;
using StructuredIr::AstOperand;
using StructuredIr::AstOperation;
using StructuredIr::IAstNode;

namespace {

// Statements after which the generator starts a new block (or generates
// nothing more of the current one).
bool EndsBlock(const AstOperation& operation) {
    // Only these instruction codes end a run; any other operation, a call included, leaves the
    // statements after it in the same run.
    switch (IntermediateRepresentation::InstCode(operation.Inst)) {
    case Instruction::LoopBreak:
    case Instruction::LoopContinue:
    case Instruction::Return:
    case Instruction::Discard:
        return true;
    default:
        return false;
    }
}

class Finder {
  public:
    // Runs are numbered in statement order; a local qualifies while its one
    // write and all its reads carry the same number, reads after the write.
    void Read(IAstNode* expression) {
        // Walks the expression with an explicit stack, so a deeply nested expression cannot
        // exhaust the call stack; the member stack is reused by every call.
        _pending.clear();
        _pending.push_back(expression);
        while (!_pending.empty()) {
            IAstNode* node = _pending.back();
            _pending.pop_back();
            if (AstOperand* operand = StructuredIr::As<AstOperand>(node)) {
                if (operand->Type != OperandType::LocalVariable) continue;
                State& state = _states[operand];
                // A read before any write (Writes 0), after a second write, or in another run than
                // the write marks the local for good; no later write clears the mark.
                if (state.Writes != 1 || state.Run != _run) state.Disqualified = true;
            } else if (AstOperation* operation = StructuredIr::As<AstOperation>(node)) {
                const bool call = IntermediateRepresentation::InstCode(operation->Inst) == Instruction::Call;
                for (IAstNode* source : operation->Sources()) {
                    AstOperand* operand = StructuredIr::As<AstOperand>(source);
                    // Only a call's direct local sources are marked here; the local is still
                    // pushed and checked as an ordinary read as well.
                    if (call && operand != nullptr && operand->Type == OperandType::LocalVariable)
                        _states[operand].Disqualified = true;
                    _pending.push_back(source);
                }
            }
        }
    }

    void Write(const AstOperand& local) {
        State& state = _states[&local];
        // A second write leaves Writes at 2, which Values rejects even when no read ever
        // disqualified the local.
        state.Writes++;
        state.Run = _run;
    }

    void NextRun() { _run++; }

    std::unordered_set<const AstOperand*> Values() const {
        std::unordered_set<const AstOperand*> values;
        for (const auto& [local, state] : _states) {
            // A local written once and never read qualifies too.
            if (!state.Disqualified && state.Writes == 1) values.insert(local);
        }
        return values;
    }

  private:
    struct State {
        uint64_t Run = 0;
        int32_t Writes = 0;
        bool Disqualified = false;
    };

    std::unordered_map<const AstOperand*, State> _states;
    std::vector<IAstNode*> _pending;
    uint64_t _run = 0;
};

} // namespace

std::unordered_set<const AstOperand*> FindBlockValues(const StructuredIr::StructuredFunction& function) {
    Finder finder;
    // The generator's statement-order walk (see SpirvGenerator::Generate),
    // marking where it places labels: an If's condition is computed in the
    // block before it, a loop's in its continue block, after the body.
    AstBlock* main = function.MainBlock;
    AstBlock* current = main;
    IAstNode* node = main->First();
    while (true) {
        // Past the last child of the current block: the walk climbs back to the parent, or stops
        // at the main block or a block with no parent.
        if (node == nullptr) {
            if (current == main || current->Parent() == nullptr) break;
            // Leaving a nested block starts a new run, because the statements after it go into the
            // block the generator places after it.
            finder.NextRun();
            if (current->Type == AstBlockType::DoWhile && current->Condition() != nullptr) {
                finder.Read(current->Condition());
                finder.NextRun();
            }
            node = StructuredIr::AstHelper::Next(current);
            current = current->Parent();
            continue;
        }
        if (AstBlock* nested = StructuredIr::As<AstBlock>(node)) {
            if (nested->Condition() != nullptr && nested->Type != AstBlockType::DoWhile) {
                // An If's condition shares the run of the statements before it, while any other
                // conditioned block reads its condition in a fresh run.
                if (nested->Type != AstBlockType::If) finder.NextRun();
                finder.Read(nested->Condition());
            }
            finder.NextRun();
            current = nested;
            node = nested->First();
            continue;
        }
        if (const auto* assignment = StructuredIr::As<AstAssignment>(node)) {
            // The source is read before the destination is written, so a local read in its own
            // assignment counts as a read before its write.
            finder.Read(assignment->Source());
            if (const auto* local = StructuredIr::As<AstOperand>(assignment->Destination());
                local != nullptr && local->Type == OperandType::LocalVariable) {
                finder.Write(*local);
            }
        } else if (AstOperation* operation = StructuredIr::As<AstOperation>(node)) {
            finder.Read(operation);
            if (EndsBlock(*operation)) finder.NextRun();
        }
        node = StructuredIr::AstHelper::Next(node);
    }
    return finder.Values();
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Spirv
