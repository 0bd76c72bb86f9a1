#pragma once
#include <cstdint>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

// Integer algebraic identities: neutral and absorbing operands, the XOR
// swap, a comparison tested against zero and a select on a constant
// condition. Rewrites only through Utils::TurnInto(Copy, ...); never adds,
// moves or removes nodes. Operations with a float flag are left alone.
struct Simplification {
    using Operand = IntermediateRepresentation::Operand;
    using Operation = IntermediateRepresentation::Operation;

    // Inline: the optimiser asks it of every operation it visits, and most
    // instructions have no rule here.
    static void RunPass(Operation* operation) {
        using IntermediateRepresentation::Instruction;
        switch (operation->Inst) {
        case Instruction::Add:
            TryEliminateBinaryOpCommutative(operation, 0);
            break;
        case Instruction::BitwiseAnd:
            TryEliminateBitwiseAnd(operation);
            break;
        case Instruction::BitwiseExclusiveOr:
            if (!TryEliminateXorSwap(operation))
                TryEliminateBinaryOpCommutative(operation, 0);
            break;
        case Instruction::BitwiseOr:
            TryEliminateBitwiseOr(operation);
            break;
        case Instruction::CompareNotEqual:
            TryEliminateCompareNotEqual(operation);
            break;
        case Instruction::ConditionalSelect:
            TryEliminateConditionalSelect(operation);
            break;
        case Instruction::Divide:
            TryEliminateRightIdentity(operation, 1);
            break;
        case Instruction::Multiply:
            TryEliminateBinaryOpCommutative(operation, 1);
            break;
        case Instruction::ShiftLeft:
        case Instruction::ShiftRightS32:
        case Instruction::ShiftRightU32:
        case Instruction::Subtract:
            TryEliminateRightIdentity(operation, 0);
            break;
        default:
            break;
        }
    }

    static void TryEliminateBitwiseAnd(Operation* operation);
    static void TryEliminateBitwiseOr(Operation* operation);
    static bool TryEliminateXorSwap(Operation* xCopyOp);
    static void TryEliminateBinaryOpCommutative(Operation* operation, int32_t comparand);
    // x op identity is x (x / 1, x << 0, x - 0...).
    static void TryEliminateRightIdentity(Operation* operation, int32_t identity);
    static void TryEliminateCompareNotEqual(Operation* operation);
    static void TryEliminateConditionalSelect(Operation* operation);

    // A Constant operand holding exactly value.
    static bool IsConstEqual(const Operand* operand, int32_t value);
};

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
