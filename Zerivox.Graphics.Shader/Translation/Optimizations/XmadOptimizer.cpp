/*
 * Finds, within one block, chains of 16-bit multiplies that split a 32-bit integer multiply into
 * halves, and replaces each with one Multiply, plus an Add when a value is added to the low
 * product. RunPass screens each Add cheaply, then tries the full 32x32 pattern and the 32x16
 * pattern with a constant factor. The matchers walk backwards from the final Add through source
 * definitions, looking through copies, and report the factors a and b and the addend c through
 * reference parameters. RunPass itself removes only the final Add, through Optimizer::RemoveNode.
 */
#include "Zerivox.Graphics.Shader/Translation/Optimizations/XmadOptimizer.h"

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/NodeList.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/Optimizer.h"

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

Operation* DefiningOperation(const Operand* operand) {
    return operand != nullptr && operand->Definition != nullptr ? operand->Definition->AsOperation() : nullptr;
}

bool IsConstEqual(const Operand* operand, int32_t value) {
    return operand != nullptr && operand->Type == OperandType::Constant && operand->Value == value;
}

// Both patterns add the product of the high halves shifted left by 16 as
// the first source (TryMatchHighTimesHigh, TryMatchHighTimesLow): an Add
// without it matches neither, and most fail this one look.
bool AddsHighHalfProduct(const Operation* add) {
    // The shift must be source 0, the order both matchers expect; an Add with its two sources
    // swapped is not recognised.
    if (add->SourcesCount() != 2)
        return false;
    const Operation* shift = DefiningOperation(add->GetSource(0));
    return shift != nullptr && shift->Inst == Instruction::ShiftLeft && shift->SourcesCount() == 2 &&
           IsConstEqual(shift->GetSource(1), 16);
}

} // namespace

void XmadOptimizer::RunPass(BasicBlock* block) {
    INode* node = block->Operations.First();
    while (node != nullptr) {
        Operation* operation = node->AsOperation();
        // Both patterns end in an Add: most operations are ruled out here,
        // without a call.
        if (operation == nullptr || operation->Inst != Instruction::Add || !AddsHighHalfProduct(operation)) {
            node = node->ListNext();
            continue;
        }

        Operand* a = nullptr;
        Operand* b = nullptr;
        Operand* c = nullptr;
        // 32x32 is tried first; each matcher clears a, b and c on entry, so a partial match cannot
        // leak into the next try.
        if (!TryMatchXmad32x32Pattern(operation, a, b, c) && !TryMatchXmad32x16Pattern(operation, a, b, c)) {
            node = node->ListNext();
            continue;
        }

        IrArena& arena = operation->Arena();
        Operand* dest = operation->Dest();
        INode* last;
        // Without an addend the Multiply writes the Add's own destination, so readers of dest need
        // no change; with one, the Multiply fills a new local and an Add of c writes dest.
        if (c == nullptr) {
            Operation* mul = arena.NewOperation(Instruction::Multiply, dest, {a, b});
            // Inserted after the old Add while it is still linked, as AddAfter anchors on it; the
            // Add is removed only afterwards.
            block->Operations.AddAfter(operation, mul);
            last = mul;
        } else {
            Operand* temp = OperandHelper::MakeLocal(arena);
            Operation* mul = arena.NewOperation(Instruction::Multiply, temp, {a, b});
            block->Operations.AddAfter(operation, mul);
            Operation* add = arena.NewOperation(Instruction::Add, dest, {temp, c});
            block->Operations.AddAfter(mul, add);
            last = add;
        }

        Optimizer::RemoveNode(block, operation);
        // Resuming after the last inserted node skips the new Multiply and Add; neither has a left
        // shift as source 0, so neither could match anyway.
        node = last->ListNext();
    }
}

// Worked out, with lo and hi the 16-bit halves: the final Add sums (a.hi*b.lo)<<16 with mid =
// a.lo*b.lo (+ c) + (t<<16), where t = ((a.lo*b.hi) & 0xFFFF) | (b<<16). Then t<<16 is
// (a.lo*b.hi)<<16 and t>>16 is b.lo, so the total is a*b (+ c) modulo 2^32.
bool XmadOptimizer::TryMatchXmad32x32Pattern(Operation* operation, Operand*& a, Operand*& b, Operand*& c) {
    a = b = c = nullptr;
    if (operation->Inst != Instruction::Add || operation->SourcesCount() != 2)
        return false;

    Operation* midOp = DefiningOperation(operation->GetSource(1));
    if (midOp == nullptr || midOp->Inst != Instruction::Add || midOp->SourcesCount() != 2)
        return false;

    // The low product may reach mid through copies, a Copy or x + 0.
    Operation* lowTimesLowOp = DefiningOperation(GetCopySource(midOp->GetSource(0)));
    if (lowTimesLowOp == nullptr || !TryMatchLowTimesLow(lowTimesLowOp, a, b, c))
        return false;

    Operand* w = GetShifted16Source(midOp->GetSource(1), Instruction::ShiftLeft);
    if (w == nullptr)
        return false;
    // t is the merged value itself, which TryMatchHighTimesHigh must also find shifted right by 16
    // to take b's low half.
    Operand* t = GetCopySource(w);

    Operation* lowTimesHighOp = DefiningOperation(t);
    if (lowTimesHighOp == nullptr || !TryMatchLowTimesHigh(lowTimesHighOp, a, b))
        return false;

    Operation* highTimesHighOp = DefiningOperation(operation->GetSource(0));
    if (highTimesHighOp == nullptr || !TryMatchHighTimesHigh(highTimesHighOp, a, t))
        return false;

    return true;
}

// Here the sum is (a.hi*b)<<16 + a.lo*b (+ c), which holds only if b's high half is zero; that is
// checked at the end.
bool XmadOptimizer::TryMatchXmad32x16Pattern(Operation* operation, Operand*& a, Operand*& b, Operand*& c) {
    a = b = c = nullptr;
    if (operation->Inst != Instruction::Add || operation->SourcesCount() != 2)
        return false;

    Operation* lowTimesLowOp = DefiningOperation(GetCopySource(operation->GetSource(1)));
    if (lowTimesLowOp == nullptr || !TryMatchLowTimesLow(lowTimesLowOp, a, b, c))
        return false;

    Operation* highTimesLowOp = DefiningOperation(operation->GetSource(0));
    if (highTimesLowOp == nullptr || !TryMatchHighTimesLow(highTimesLowOp, a, b))
        return false;

    // Only a 16-bit constant factor makes a.lo*b + (a.hi*b << 16) the full product.
    return b->Type == OperandType::Constant && b->Value >= 0 && b->Value <= 0xFFFF;
}

// An optional accumulate: Add(product, c) takes its second source as c, whatever its type, and the
// product must be its first source. a and b are the operands fed into the 0xFFFF masks, not the
// masked values.
bool XmadOptimizer::TryMatchLowTimesLow(Operation* operation, Operand*& a, Operand*& b, Operand*& c) {
    a = b = c = nullptr;
    if (operation->Inst == Instruction::Add) {
        if (operation->SourcesCount() != 2)
            return false;
        c = operation->GetSource(1);
        operation = DefiningOperation(operation->GetSource(0));
        if (operation == nullptr)
            return false;
    }

    if (operation->Inst != Instruction::Multiply || operation->SourcesCount() != 2)
        return false;

    a = GetMasked16Source(operation->GetSource(0));
    b = GetMasked16Source(operation->GetSource(1));
    return a != nullptr && b != nullptr;
}

// a and b come from the low product and are compared as operand objects, so another operand
// holding the same value fails the match. Expected shape: ((a & 0xFFFF) * (b >> 16)) & 0xFFFF | (b
// << 16).
bool XmadOptimizer::TryMatchLowTimesHigh(Operation* operation, Operand* a, Operand* b) {
    if (operation->Inst != Instruction::BitwiseOr || operation->SourcesCount() != 2)
        return false;

    Operand* masked = GetMasked16Source(operation->GetSource(0));
    if (masked == nullptr)
        return false;

    Operation* mulOp = DefiningOperation(GetCopySource(masked));
    if (mulOp == nullptr || mulOp->Inst != Instruction::Multiply || mulOp->SourcesCount() != 2)
        return false;

    if (GetMasked16Source(mulOp->GetSource(0)) != a)
        return false;
    if (GetShifted16Source(mulOp->GetSource(1), Instruction::ShiftRightU32) != b)
        return false;

    return GetShifted16Source(operation->GetSource(1), Instruction::ShiftLeft) == b;
}

bool XmadOptimizer::TryMatchHighTimesLow(Operation* operation, Operand* a, Operand* b) {
    if (operation->Inst != Instruction::ShiftLeft || operation->SourcesCount() != 2 ||
        !IsConstEqual(operation->GetSource(1), 16)) {
        return false;
    }

    Operation* mulOp = DefiningOperation(operation->GetSource(0));
    if (mulOp == nullptr || mulOp->Inst != Instruction::Multiply || mulOp->SourcesCount() != 2)
        return false;

    if (GetShifted16Source(mulOp->GetSource(0), Instruction::ShiftRightU32) != a)
        return false;

    // The constant factor was masked separately for each step: compare by value.
    Operand* q = GetMasked16Source(mulOp->GetSource(1));
    return q != nullptr && b != nullptr && q->Type == b->Type && q->Value == b->Value;
}

// Expected shape: ((a >> 16) * (t >> 16)) << 16. The right factor's source is traced through
// copies back to t, while a must be the same operand object.
bool XmadOptimizer::TryMatchHighTimesHigh(Operation* operation, Operand* a, Operand* t) {
    if (operation->Inst != Instruction::ShiftLeft || operation->SourcesCount() != 2 ||
        !IsConstEqual(operation->GetSource(1), 16)) {
        return false;
    }

    Operation* mulOp = DefiningOperation(operation->GetSource(0));
    if (mulOp == nullptr || mulOp->Inst != Instruction::Multiply || mulOp->SourcesCount() != 2)
        return false;

    if (GetShifted16Source(mulOp->GetSource(0), Instruction::ShiftRightU32) != a)
        return false;

    Operand* q = GetShifted16Source(mulOp->GetSource(1), Instruction::ShiftRightU32);
    return q != nullptr && GetCopySource(q) == t;
}

// Matches only x & 0xFFFF with the mask as the second source, and returns x; a mask on the left is
// not recognised.
Operand* XmadOptimizer::GetMasked16Source(Operand* x) {
    Operation* op = DefiningOperation(x);
    if (op == nullptr || op->Inst != Instruction::BitwiseAnd || op->SourcesCount() != 2)
        return nullptr;
    return IsConstEqual(op->GetSource(1), 0xFFFF) ? op->GetSource(0) : nullptr;
}

Operand* XmadOptimizer::GetShifted16Source(Operand* x, Instruction inst) {
    Operation* op = DefiningOperation(x);
    if (op == nullptr || op->Inst != inst || op->SourcesCount() != 2)
        return nullptr;
    return IsConstEqual(op->GetSource(1), 16) ? op->GetSource(0) : nullptr;
}

// Follows Copy and x + 0 definitions to the first value not so defined; after 1024 steps it
// returns wherever it stopped.
Operand* XmadOptimizer::GetCopySource(Operand* x) {
    // Copy chains of well-formed SSA are acyclic; the bound only guards
    // against malformed input looping forever.
    for (int guard = 0; guard < 1024; guard++) {
        Operation* op = DefiningOperation(x);
        if (op == nullptr || !IsCopy(op))
            break;
        x = op->GetSource(0);
    }
    return x;
}

// Only x + 0 with the zero on the right counts; a Copy with no sources is refused before
// GetSource(0) is read.
bool XmadOptimizer::IsCopy(const Operation* operation) {
    if (operation->SourcesCount() < 1)
        return false;
    return operation->Inst == Instruction::Copy ||
           (operation->Inst == Instruction::Add && operation->SourcesCount() == 2 &&
            IsConstEqual(operation->GetSource(1), 0));
}

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
