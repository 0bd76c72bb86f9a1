/*
 * Integer identity rules chosen by Simplification::RunPass from the instruction. Each helper reads
 * an operation's first two sources, or three for a select. On a match it rewrites the operation in
 * place through Utils::TurnInto, as a Copy of one of its own sources or of a new constant. The XOR
 * swap rule also rewrites the two operations that feed it. Where a rule finds no match or too few
 * sources, the operation is left as it was.
 */
#include "Zerivox.Graphics.Shader/Translation/Optimizations/Simplification.h"

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/Utils.h"

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

// Null for a null operand or one with no definition; otherwise whatever AsOperation gives for the
// definition, which callers test before use.
Operation* DefiningOperation(const Operand* operand) {
    return operand != nullptr && operand->Definition != nullptr ? operand->Definition->AsOperation() : nullptr;
}

// The new constant is none of the operation's sources, so Utils::TurnInto hands it to
// Operation::TurnInto and marks for revisit the definitions of locals that only this operation
// read.
void TurnIntoConstant(Operation* operation, int32_t value) {
    Operand* constant = OperandHelper::MakeConstant(operation->Arena(), value);
    Utils::TurnInto(operation, Instruction::Copy, constant);
}

bool IsBinary(const Operation* operation) { return operation->SourcesCount() >= 2; }

} // namespace

// One-sided: x - 0 becomes a copy of x, but 0 - x is left alone.
void Simplification::TryEliminateRightIdentity(Operation* operation, int32_t identity) {
    if (IsBinary(operation) && IsConstEqual(operation->GetSource(1), identity))
        Utils::TurnInto(operation, Instruction::Copy, operation->GetSource(0));
}

// -1 is tested before 0, so -1 & 0 keeps its existing 0 source by copy instead of making a new
// constant.
void Simplification::TryEliminateBitwiseAnd(Operation* operation) {
    if (!IsBinary(operation))
        return;
    Operand* x = operation->GetSource(0);
    Operand* y = operation->GetSource(1);
    if (IsConstEqual(x, -1)) {
        Utils::TurnInto(operation, Instruction::Copy, y);
    } else if (IsConstEqual(y, -1)) {
        Utils::TurnInto(operation, Instruction::Copy, x);
    } else if (IsConstEqual(x, 0) || IsConstEqual(y, 0)) {
        TurnIntoConstant(operation, 0);
    }
}

// Mirror of the And rule: 0 is neutral and -1 absorbs.
void Simplification::TryEliminateBitwiseOr(Operation* operation) {
    if (!IsBinary(operation))
        return;
    Operand* x = operation->GetSource(0);
    Operand* y = operation->GetSource(1);
    if (IsConstEqual(x, 0)) {
        Utils::TurnInto(operation, Instruction::Copy, y);
    } else if (IsConstEqual(y, 0)) {
        Utils::TurnInto(operation, Instruction::Copy, x);
    } else if (IsConstEqual(x, -1) || IsConstEqual(y, -1)) {
        TurnIntoConstant(operation, -1);
    }
}

bool Simplification::TryEliminateXorSwap(Operation* xCopyOp) {
    // Recognises the last of the three XORs that exchange two values:
    //   x = a ^ b;  y = x ^ b;  op = x ^ y   ==>  x = b, y = a, op = x.
    if (!IsBinary(xCopyOp))
        return false;
    Operand* x = xCopyOp->GetSource(0);
    Operand* y = xCopyOp->GetSource(1);

    Operation* xOp = DefiningOperation(x);
    Operation* yOp = DefiningOperation(y);
    if (xOp == nullptr || yOp == nullptr || xOp == yOp)
        return false;
    if (xOp->Inst != Instruction::BitwiseExclusiveOr || yOp->Inst != Instruction::BitwiseExclusiveOr)
        return false;
    if (!IsBinary(xOp) || !IsBinary(yOp))
        return false;
    // Compared as operand objects, not values: y must read x itself and the same b that xOp read.
    if (yOp->GetSource(0) != x || yOp->GetSource(1) != xOp->GetSource(1))
        return false;
    // x may be read only by y and op: its value is about to change.
    if (x->Uses.Count() != 2)
        return false;

    Operand* a = xOp->GetSource(0);
    Operand* b = xOp->GetSource(1);
    // Worked out: op = (a^b) ^ ((a^b)^b) = (a^b) ^ a = b, so a copy of x is right once x holds b.
    Utils::TurnInto(xOp, Instruction::Copy, b);
    Utils::TurnInto(yOp, Instruction::Copy, a);
    Utils::TurnInto(xCopyOp, Instruction::Copy, x);
    return true;
}

void Simplification::TryEliminateBinaryOpCommutative(Operation* operation, int32_t comparand) {
    if (!IsBinary(operation))
        return;
    Operand* x = operation->GetSource(0);
    Operand* y = operation->GetSource(1);
    if (IsConstEqual(x, comparand)) {
        Utils::TurnInto(operation, Instruction::Copy, y);
    } else if (IsConstEqual(y, comparand)) {
        Utils::TurnInto(operation, Instruction::Copy, x);
    }
}

void Simplification::TryEliminateCompareNotEqual(Operation* operation) {
    if (!IsBinary(operation))
        return;
    Operand* x = operation->GetSource(0);
    Operand* y = operation->GetSource(1);
    if (x->Type == OperandType::Constant)
        std::swap(x, y);

    // (comparison != 0) is the comparison itself: booleans are -1 or 0.
    if (!IsConstEqual(y, 0))
        return;
    Operation* definition = DefiningOperation(x);
    if (definition != nullptr && InstructionExtensions::IsComparison(definition->Inst)) {
        Utils::TurnInto(operation, Instruction::Copy, x);
    }
}

// select(1, p, q) becomes a copy of p and select(0, p, q) a copy of q; any nonzero constant counts
// as true.
void Simplification::TryEliminateConditionalSelect(Operation* operation) {
    if (operation->SourcesCount() < 3)
        return;
    Operand* condition = operation->GetSource(0);
    if (condition->Type != OperandType::Constant)
        return;
    Utils::TurnInto(operation, Instruction::Copy, operation->GetSource(condition->Value != 0 ? 1 : 2));
}

bool Simplification::IsConstEqual(const Operand* operand, int32_t value) {
    return operand != nullptr && operand->Type == OperandType::Constant && operand->Value == value;
}

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
