#pragma once
// Names of the operands of the structured program and the type of any node's
// value as the GLSL text holds it.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Zerivox.Graphics.Shader/Translation/AggregateType.h"

namespace Zerivox::Graphics::Shader::StructuredIr {
class AstOperand;
class AstOperation;
class IAstNode;
} // namespace Zerivox::Graphics::Shader::StructuredIr

namespace Zerivox::Graphics::Shader::CodeGen::Glsl {

class CodeGenContext;

class OperandManager {
  public:
    // Names a local "temp_" + the number of locals named before it, for the
    // rest of the program's text. ArgumentException for a local named twice.
    std::string DeclareLocal(const StructuredIr::AstOperand* operand);

    // Argument "a<i>", constant as a signed literal, local by its name,
    // undefined value "undef".
    std::string GetExpression(const CodeGenContext& context, const StructuredIr::AstOperand& operand) const;

    static std::string GetArgumentName(int32_t index);

    // Picks the type each local of the program is declared with. A local
    // the structurer typed float (every load, and every copy whose first
    // reader takes a float) is declared as an integer when any assignment
    // writes it an integer or boolean value, a memory word above all, or a
    // constant with no float literal (a NaN or infinite pattern): the
    // word then stays an integer from definition to use, where a float
    // local would carry it through uintBitsToFloat, whose result GLSL leaves
    // unspecified for a NaN pattern (every word from 0x7F800001 up, -1
    // among them), so a compare-and-swap loop could compare a value that is
    // not the word in memory and never end. Every other local keeps the
    // structurer's type, as do locals that an operation writes as an out
    // argument (the argument's type is fixed). Values go through casts at
    // every assignment and use whatever the local's type, so the choice
    // changes no result of a defined program. A value whose type cannot be
    // told fails the generation with the error the printer would give.
    // Linear in the program's size.
    void TypeLocals(CodeGenContext& context);

    // The type in which an operation that only moves 32-bit words (the
    // shuffles; a select the structurer made a float one because its first
    // reader takes a float) is written: the integer type of the first value
    // it moves, in source order, that holds an integer word (an integer or
    // boolean value, or a constant with no float literal: a NaN or infinite
    // pattern), so that an integer word is never carried through a float,
    // whose bits GLSL does not keep for NaN patterns. Floats, constants
    // that read as finite floats and undefined values are passed over.
    // Invalid for any other operation and for a move of no integer word,
    // which keeps the instruction's own type. Remembered per node once
    // TypeLocals has typed the locals (a type asked before then is worked
    // out afresh each time), so a chain of nested moves costs its length
    // once.
    Translation::AggregateType MoveType(const CodeGenContext& context,
                                        const StructuredIr::AstOperation& operation) const;
    // Whether source index of the instruction is a value that MoveType
    // follows.
    static bool IsMovedSource(IntermediateRepresentation::Instruction inst, int32_t index);

    // The type the local is declared with (the structurer's until
    // TypeLocals chose another).
    Translation::AggregateType LocalType(const StructuredIr::AstOperand& local) const;

    // The type of the value that the node's text stands for.
    static Translation::AggregateType GetNodeDestType(const CodeGenContext& context,
                                                      const StructuredIr::IAstNode* node);

  private:
    // Only looked up, never walked: its order cannot reach the text.
    std::unordered_map<const StructuredIr::AstOperand*, std::string> _locals;
    // Locals declared with another type than the structurer's; looked up only.
    std::unordered_map<const StructuredIr::AstOperand*, Translation::AggregateType> _localTypes;
    mutable std::unordered_map<const StructuredIr::AstOperation*, Translation::AggregateType> _moveTypes;
    // Off until TypeLocals has typed every local: a move's type worked out
    // from untyped locals must not outlive them.
    bool _rememberMoves = false;
};

} // namespace Zerivox::Graphics::Shader::CodeGen::Glsl
