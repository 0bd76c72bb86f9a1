// The per-instruction builder methods of Module. Each creates one pooled
// instruction, takes its result id first (when it has one), adds the
// operands in the order SPIR-V defines them and places the instruction in
// its section.
#include <array>
#include <bit>
#include <iterator>
#include <string>

#include <spirv/unified1/GLSL.std.450.h>

#include "Spv.Generator/Module.h"

namespace Spv::Generator {

// ---- shared shapes ----------------------------------------------------------

Instruction* Module::Ternary(Op opcode, Instruction* resultType, Instruction* operand1, Instruction* operand2,
                             Instruction* operand3) {
    // Every three-operand builder with a result id and result type goes through here. The id is
    // taken before the instruction is made, so NewInstruction receives the id together with the
    // result type. Operands are appended in argument order, and the instruction is handed to
    // AddToFunctionDefinitions, whose return value is passed back to the caller.
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(opcode, id, resultType);
    instruction->AddOperand(operand1);
    instruction->AddOperand(operand2);
    instruction->AddOperand(operand3);
    return AddToFunctionDefinitions(instruction);
}

// This is the four-operand form of Ternary. It is also used by the three-index AccessChain below,
// where operand1 is the base pointer and operands 2 to 4 are the indexes.
Instruction* Module::Quaternary(Op opcode, Instruction* resultType, Instruction* operand1, Instruction* operand2,
                                Instruction* operand3, Instruction* operand4) {
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(opcode, id, resultType);
    instruction->AddOperand(operand1);
    instruction->AddOperand(operand2);
    instruction->AddOperand(operand3);
    instruction->AddOperand(operand4);
    return AddToFunctionDefinitions(instruction);
}

// Serves opcodes that have no result id, no result type and no operands, such as Return, Kill and
// FunctionEnd below. Each one is appended wherever the function definitions currently end.
Instruction* Module::NoResult(Op opcode) { return AddToFunctionDefinitions(NewInstruction(opcode)); }

// ---- debug and annotations --------------------------------------------------

Instruction* Module::Name(Instruction* target, std::string_view name) {
    // OpName takes no id of its own. It is kept in _debug rather than in the function definitions,
    // whatever point of building it is called from.
    Instruction* instruction = NewInstruction(Op::OpName);
    instruction->AddOperand(target);
    // The name is wrapped by NewString as a string operand and follows the target, which is the
    // order OpName requires.
    instruction->AddOperand(NewString(name));
    _debug.push_back(instruction);
    return instruction;
}

// member is the literal index of the struct member, not an id. The operand order is type, member,
// name, as OpMemberName defines it.
Instruction* Module::MemberName(Instruction* type, LiteralInteger* member, std::string_view name) {
    Instruction* instruction = NewInstruction(Op::OpMemberName);
    instruction->AddOperand(type);
    instruction->AddOperand(member);
    instruction->AddOperand(NewString(name));
    _debug.push_back(instruction);
    return instruction;
}

Instruction* Module::Decorate(Instruction* target, Decoration decoration) {
    Instruction* instruction = NewInstruction(Op::OpDecorate);
    instruction->AddOperand(target);
    instruction->AddOperand(DecorationLiteral(decoration));
    // Every decoration goes to _annotations, apart from the debug names and the code.
    _annotations.push_back(instruction);
    return instruction;
}

Instruction* Module::Decorate(Instruction* target, Decoration decoration, IOperand* parameter) {
    // The plain decoration is built first, which already places it in _annotations, and then the
    // parameter is appended. The parameter therefore sits after the decoration literal; for a
    // decoration that takes a location number, the operands are target, decoration, number.
    Instruction* instruction = Decorate(target, decoration);
    instruction->AddOperand(parameter);
    return instruction;
}

Instruction* Module::MemberDecorate(Instruction* type, LiteralInteger* member, Decoration decoration) {
    Instruction* instruction = NewInstruction(Op::OpMemberDecorate);
    instruction->AddOperand(type);
    instruction->AddOperand(member);
    instruction->AddOperand(DecorationLiteral(decoration));
    _annotations.push_back(instruction);
    return instruction;
}

Instruction* Module::MemberDecorate(Instruction* type, LiteralInteger* member, Decoration decoration,
                                    IOperand* parameter) {
    // Works like the parameter form of Decorate: the member decoration is built and placed first,
    // then the parameter is appended after the decoration literal.
    Instruction* instruction = MemberDecorate(type, member, decoration);
    instruction->AddOperand(parameter);
    return instruction;
}

// ---- types ------------------------------------------------------------------

Instruction* Module::TypeVoid() {
    // Void, bool and sampler types take no operands, and each one passes false, so these builders
    // never ask AddTypeDeclaration to force an id allocation.
    Instruction* instruction = NewInstruction(Op::OpTypeVoid);
    AddTypeDeclaration(instruction, false);
    return instruction;
}

Instruction* Module::TypeBool() {
    Instruction* instruction = NewInstruction(Op::OpTypeBool);
    AddTypeDeclaration(instruction, false);
    return instruction;
}

Instruction* Module::TypeSampler() {
    Instruction* instruction = NewInstruction(Op::OpTypeSampler);
    AddTypeDeclaration(instruction, false);
    return instruction;
}

// Width and signedness are literal operands, appended in that order. forceIdAllocation is passed
// on unchanged to AddTypeDeclaration.
Instruction* Module::TypeInt(LiteralInteger* width, LiteralInteger* signedness, bool forceIdAllocation) {
    Instruction* instruction = NewInstruction(Op::OpTypeInt);
    instruction->AddOperand(width);
    instruction->AddOperand(signedness);
    AddTypeDeclaration(instruction, forceIdAllocation);
    return instruction;
}

Instruction* Module::TypeFloat(LiteralInteger* width, bool forceIdAllocation) {
    Instruction* instruction = NewInstruction(Op::OpTypeFloat);
    instruction->AddOperand(width);
    AddTypeDeclaration(instruction, forceIdAllocation);
    return instruction;
}

Instruction* Module::TypeVector(Instruction* componentType, LiteralInteger* componentCount,
                                bool forceIdAllocation) {
    Instruction* instruction = NewInstruction(Op::OpTypeVector);
    // The component type is an id operand and the count is a literal; SPIR-V requires them in that
    // order.
    instruction->AddOperand(componentType);
    instruction->AddOperand(componentCount);
    AddTypeDeclaration(instruction, forceIdAllocation);
    return instruction;
}

Instruction* Module::TypeImage(Instruction* sampledType, Dim dim, LiteralInteger* depth, LiteralInteger* arrayed,
                               LiteralInteger* ms, LiteralInteger* sampled, ImageFormat imageFormat) {
    Instruction* instruction = NewInstruction(Op::OpTypeImage);
    instruction->AddOperand(sampledType);
    // dim and imageFormat are enums, so each becomes a literal through FromEnum. A new literal is
    // made on every call, unlike the shared storage class literals below. Both go into the fixed
    // SPIR-V slots: second and last.
    instruction->AddOperand(LiteralInteger::FromEnum(dim));
    instruction->AddOperand(depth);
    instruction->AddOperand(arrayed);
    instruction->AddOperand(ms);
    instruction->AddOperand(sampled);
    instruction->AddOperand(LiteralInteger::FromEnum(imageFormat));
    AddTypeDeclaration(instruction, false);
    return instruction;
}

Instruction* Module::TypeSampledImage(Instruction* imageType, bool forceIdAllocation) {
    Instruction* instruction = NewInstruction(Op::OpTypeSampledImage);
    instruction->AddOperand(imageType);
    AddTypeDeclaration(instruction, forceIdAllocation);
    return instruction;
}

Instruction* Module::TypeArray(Instruction* elementType, Instruction* length, bool forceIdAllocation) {
    // Buffer and I/O declarations ask for the same arrays again and again.
    // As for pointer types, the ids of element type and length name the
    // array type the type table would find.
    const bool cacheable = elementType->Id != Instruction::InvalidId && length->Id != Instruction::InvalidId;
    // The element type id fills the high 32 bits and the length id fills the low 32 bits. For
    // example, element id 7 and length id 12 give the key (7 << 32) | 12, so swapping the two ids
    // yields a different key.
    const uint64_t key = (uint64_t{elementType->Id} << 32) | length->Id;
    // A forced allocation skips the lookup and always declares a new array type. A non-cacheable
    // pair has no usable key at all.
    if (cacheable && !forceIdAllocation) {
        if (Instruction* known = _arrayTypes.Find(key)) return known;
    }
    Instruction* instruction = NewInstruction(Op::OpTypeArray);
    instruction->AddOperand(elementType);
    instruction->AddOperand(length);
    // The lookup missed or was skipped, so a new declaration is built. forceIdAllocation reaches
    // AddTypeDeclaration as given.
    AddTypeDeclaration(instruction, forceIdAllocation);
    // After a forced declaration, later equal array types resolve to it.
    if (cacheable) _arrayTypes.Set(key, instruction);
    return instruction;
}

Instruction* Module::TypeRuntimeArray(Instruction* elementType, bool forceIdAllocation) {
    // Runtime arrays have no length operand and are never put in _arrayTypes, so each call builds
    // a new instruction.
    Instruction* instruction = NewInstruction(Op::OpTypeRuntimeArray);
    instruction->AddOperand(elementType);
    AddTypeDeclaration(instruction, forceIdAllocation);
    return instruction;
}

Instruction* Module::TypeStruct(bool forceIdAllocation, InstructionSpan memberTypes) {
    // forceIdAllocation comes first in the signature because the member types trail as a span. The
    // whole span is appended as the operands following the opcode.
    Instruction* instruction = NewInstruction(Op::OpTypeStruct);
    instruction->AddOperand(memberTypes);
    AddTypeDeclaration(instruction, forceIdAllocation);
    return instruction;
}

LiteralInteger* Module::NewStorageClassLiteral(StorageClass storageClass) {
    // Literals are never changed once made, so instructions can share one.
    const auto value = static_cast<uint32_t>(storageClass);
    // A value at or past the size of the table is not cached, so each call for such a storage
    // class makes a fresh literal.
    if (value >= std::size(_storageClassLiterals)) return LiteralInteger::FromEnum(storageClass);
    // The slot is taken by reference, so the first request for a storage class fills it. Every
    // later request then returns that same literal.
    LiteralInteger*& literal = _storageClassLiterals[value];
    if (literal == nullptr) literal = LiteralInteger::FromEnum(storageClass);
    return literal;
}

LiteralInteger* Module::DecorationLiteralSlow(Decoration decoration) {
    // Shared like the storage class literals: never changed once made.
    const auto value = static_cast<uint32_t>(decoration);
    // Decoration values outside the table likewise get a new literal on every call instead of a
    // shared one.
    if (value >= std::size(_decorationLiterals)) return LiteralInteger::FromEnum(decoration);
    LiteralInteger*& literal = _decorationLiterals[value];
    if (literal == nullptr) literal = LiteralInteger::FromEnum(decoration);
    return literal;
}

// Always builds a new pointer type without looking in _pointerTypes; this method only records the
// result afterward.
Instruction* Module::NewTypePointer(StorageClass storageClass, Instruction* type, bool forceIdAllocation) {
    Instruction* instruction = NewInstruction(Op::OpTypePointer);
    // The storage class literal comes before the pointee type, the order OpTypePointer defines.
    instruction->AddOperand(StorageClassLiteral(storageClass));
    instruction->AddOperand(type);
    AddTypeDeclaration(instruction, forceIdAllocation);
    // After a forced declaration, later equal pointer types resolve to it.
    if (type->Id != Instruction::InvalidId) _pointerTypes.Set(PointerTypeKey(storageClass, type), instruction);
    return instruction;
}

Instruction* Module::TypeFunction(Instruction* returnType, InstructionSpan parameterTypes) {
    // The parameter count is checked before anything is built, so an over-long list throws and no
    // instruction is created.
    if (parameterTypes.size() > UniversalLimits::FunctionParameters)
        UniversalLimits::ThrowPastFunctionParameters(parameterTypes.size());
    Instruction* instruction = NewInstruction(Op::OpTypeFunction);
    instruction->AddOperand(returnType);
    instruction->AddOperand(parameterTypes);
    AddTypeDeclaration(instruction, false);
    return instruction;
}

// ---- constants --------------------------------------------------------------

Instruction* Module::Constant(Instruction* resultType, LiteralInteger* value) {
    // Every operation asks for its constants; one-word literals of a result
    // type (equal type ids mean equal types) find the constant the constant
    // table would give, without building and hashing an instruction first.
    if (value->GetWordCount() == 1 && HasScalarConstantKey(resultType)) {
        // The key combines the result type, the literal's integer kind and the low 32 bits of its
        // one data word. For example, int32 -1 and uint32 0xFFFFFFFF have the same bits but
        // different kinds, so they get different keys and distinct constants.
        const uint64_t key = ScalarConstantKey(resultType, value->GetIntegerType(), static_cast<uint32_t>(value->Data()));
        if (Instruction* known = _scalarConstants.Find(key)) return known;
        // On a miss, NewScalarConstant builds the constant and records it under this key, so later
        // requests hit the lookup.
        return NewScalarConstant(resultType, value, key);
    }
    // Literals wider than one word, or result types with no scalar key, skip the shortcut. They
    // are built without an id and handed to AddConstant.
    Instruction* instruction = NewInstruction(Op::OpConstant, Instruction::InvalidId, resultType);
    instruction->AddOperand(value);
    AddConstant(instruction);
    return instruction;
}

Instruction* Module::NewScalarConstant(Instruction* resultType, LiteralInteger* value, uint64_t key) {
    // The constant is built without an id. In the twin case the id is left to AddConstant;
    // otherwise it is taken just below.
    Instruction* instruction = NewInstruction(Op::OpConstant, Instruction::InvalidId, resultType);
    instruction->AddOperand(value);
    if (_typeTwins) {
        // An equal constant of a twin type is only in the constant table.
        AddConstant(instruction);
    } else {
        // Nothing is under the key (the caller looked), and without twin
        // types no constant elsewhere equals this one.
        instruction->Id = TakeId();
        // The constant is appended straight to _declarations and never passes through AddConstant.
        _declarations.push_back(instruction);
    }
    // The constant is recorded under the key in both branches. A later Constant call with the same
    // type, kind and bits then returns this instruction.
    _scalarConstants.Set(key, instruction);
    return instruction;
}

Instruction* Module::NewConstantWord(Instruction* resultType, LiteralInteger::IntegerType kind, uint32_t bits) {
    LiteralInteger* value;
    // The 32 bits are reinterpreted according to kind. Int32 and UInt32 get integer literals, and
    // every other kind falls to the default as a float.
    switch (kind) {
    case LiteralInteger::IntegerType::Int32: value = LiteralInteger::FromInt32(static_cast<int32_t>(bits)); break;
    case LiteralInteger::IntegerType::UInt32: value = LiteralInteger::FromUInt32(bits); break;
    // bit_cast reinterprets the bits without any numeric conversion; for example, 0x3F800000
    // becomes 1.0f.
    default: value = LiteralInteger::FromFloat32(std::bit_cast<float>(bits)); break;
    }
    // ConstantWord already found nothing under this kind and these bits; a
    // literal of another kind (a kind with no literal of its own) has another
    // key, which Constant probes.
    if (value->GetIntegerType() == kind && value->GetWordCount() == 1 && HasScalarConstantKey(resultType))
        return NewScalarConstant(resultType, value, ScalarConstantKey(resultType, kind, bits));
    // Any literal that doesn't fit the direct path goes through Constant, which probes the key for
    // the literal's actual kind or takes the AddConstant route.
    return Constant(resultType, value);
}

Instruction* Module::ConstantComposite(Instruction* resultType, InstructionSpan constituents) {
    // Composite constants have no scalar key, so every call builds an instruction and passes it to
    // AddConstant.
    Instruction* instruction = NewInstruction(Op::OpConstantComposite, Instruction::InvalidId, resultType);
    instruction->AddOperand(constituents);
    AddConstant(instruction);
    return instruction;
}

Instruction* Module::ConstantTrue(Instruction* resultType) {
    // True and false constants carry only a result type and no operands. Neither has a fast path,
    // so both go to AddConstant.
    Instruction* instruction = NewInstruction(Op::OpConstantTrue, Instruction::InvalidId, resultType);
    AddConstant(instruction);
    return instruction;
}

Instruction* Module::ConstantFalse(Instruction* resultType) {
    Instruction* instruction = NewInstruction(Op::OpConstantFalse, Instruction::InvalidId, resultType);
    AddConstant(instruction);
    return instruction;
}

// ---- one operand ------------------------------------------------------------

Instruction* Module::ConvertFToU(Instruction* rt, Instruction* v) { return Unary(Op::OpConvertFToU, rt, v); }
// Each one-operand builder forwards to Unary with its opcode, the result type and the single
// operand, in that order.
Instruction* Module::ConvertFToS(Instruction* rt, Instruction* v) { return Unary(Op::OpConvertFToS, rt, v); }
Instruction* Module::ConvertSToF(Instruction* rt, Instruction* v) { return Unary(Op::OpConvertSToF, rt, v); }
Instruction* Module::ConvertUToF(Instruction* rt, Instruction* v) { return Unary(Op::OpConvertUToF, rt, v); }
Instruction* Module::FConvert(Instruction* rt, Instruction* v) { return Unary(Op::OpFConvert, rt, v); }
Instruction* Module::Bitcast(Instruction* rt, Instruction* v) { return Unary(Op::OpBitcast, rt, v); }
Instruction* Module::SNegate(Instruction* rt, Instruction* v) { return Unary(Op::OpSNegate, rt, v); }
Instruction* Module::FNegate(Instruction* rt, Instruction* v) { return Unary(Op::OpFNegate, rt, v); }
Instruction* Module::Not(Instruction* rt, Instruction* v) { return Unary(Op::OpNot, rt, v); }
Instruction* Module::BitReverse(Instruction* rt, Instruction* v) { return Unary(Op::OpBitReverse, rt, v); }
Instruction* Module::BitCount(Instruction* rt, Instruction* v) { return Unary(Op::OpBitCount, rt, v); }
Instruction* Module::IsNan(Instruction* rt, Instruction* v) { return Unary(Op::OpIsNan, rt, v); }
Instruction* Module::LogicalNot(Instruction* rt, Instruction* v) { return Unary(Op::OpLogicalNot, rt, v); }
Instruction* Module::DPdx(Instruction* rt, Instruction* v) { return Unary(Op::OpDPdx, rt, v); }
Instruction* Module::DPdy(Instruction* rt, Instruction* v) { return Unary(Op::OpDPdy, rt, v); }
// OpImage extracts the image part from a sampled image operand.
Instruction* Module::Image(Instruction* rt, Instruction* sampledImage) {
    return Unary(Op::OpImage, rt, sampledImage);
}
// The three image queries take the image as their only operand and return its size, mip level
// count or sample count.
Instruction* Module::ImageQuerySize(Instruction* rt, Instruction* image) {
    return Unary(Op::OpImageQuerySize, rt, image);
}
Instruction* Module::ImageQueryLevels(Instruction* rt, Instruction* image) {
    return Unary(Op::OpImageQueryLevels, rt, image);
}
Instruction* Module::ImageQuerySamples(Instruction* rt, Instruction* image) {
    return Unary(Op::OpImageQuerySamples, rt, image);
}

// The parameter is placed immediately. Function below leaves its OpFunction unplaced, so the
// caller has to place that first if it is to come before its parameters.
Instruction* Module::FunctionParameter(Instruction* resultType) {
    uint32_t id = TakeId();
    return AddToFunctionDefinitions(NewInstruction(Op::OpFunctionParameter, id, resultType));
}

// ---- two operands -----------------------------------------------------------

#define ZV_BINARY(name)                                                                  \
    Instruction* Module::name(Instruction* rt, Instruction* a, Instruction* b) {         \
        return Binary(Op::Op##name, rt, a, b);                                           \
    }
// Each ZV_BINARY line defines Module::name, which builds Op##name through Binary. The macro
// argument must therefore match the opcode spelling exactly.
ZV_BINARY(IAdd)
ZV_BINARY(FAdd)
ZV_BINARY(ISub)
ZV_BINARY(FSub)
ZV_BINARY(IMul)
ZV_BINARY(FMul)
ZV_BINARY(SDiv)
ZV_BINARY(FDiv)
ZV_BINARY(FMod)
ZV_BINARY(UMulExtended)
ZV_BINARY(SMulExtended)
ZV_BINARY(ShiftRightLogical)
ZV_BINARY(ShiftRightArithmetic)
ZV_BINARY(ShiftLeftLogical)
ZV_BINARY(BitwiseOr)
ZV_BINARY(BitwiseXor)
ZV_BINARY(BitwiseAnd)
ZV_BINARY(LogicalNotEqual)
ZV_BINARY(LogicalOr)
ZV_BINARY(LogicalAnd)
ZV_BINARY(IEqual)
ZV_BINARY(INotEqual)
ZV_BINARY(UGreaterThan)
ZV_BINARY(SGreaterThan)
ZV_BINARY(UGreaterThanEqual)
ZV_BINARY(SGreaterThanEqual)
ZV_BINARY(ULessThan)
ZV_BINARY(SLessThan)
ZV_BINARY(ULessThanEqual)
ZV_BINARY(SLessThanEqual)
ZV_BINARY(FOrdEqual)
ZV_BINARY(FOrdNotEqual)
ZV_BINARY(FOrdLessThan)
ZV_BINARY(FOrdGreaterThan)
ZV_BINARY(FOrdLessThanEqual)
ZV_BINARY(FOrdGreaterThanEqual)
ZV_BINARY(VectorExtractDynamic)
ZV_BINARY(SampledImage)
ZV_BINARY(ImageQuerySizeLod)
ZV_BINARY(ImageQueryLod)
ZV_BINARY(GroupNonUniformAll)
ZV_BINARY(GroupNonUniformAny)
ZV_BINARY(GroupNonUniformAllEqual)
ZV_BINARY(GroupNonUniformBallot)
#undef ZV_BINARY

// ---- three and more operands ------------------------------------------------

#define ZV_TERNARY(name)                                                                          \
    Instruction* Module::name(Instruction* rt, Instruction* a, Instruction* b, Instruction* c) { \
        return Ternary(Op::Op##name, rt, a, b, c);                                                \
    }
ZV_TERNARY(Select)
ZV_TERNARY(BitFieldSExtract)
ZV_TERNARY(BitFieldUExtract)
ZV_TERNARY(ImageTexelPointer)
ZV_TERNARY(GroupNonUniformShuffle)
ZV_TERNARY(GroupNonUniformShuffleXor)
ZV_TERNARY(GroupNonUniformShuffleUp)
ZV_TERNARY(GroupNonUniformShuffleDown)
ZV_TERNARY(AtomicIIncrement)
ZV_TERNARY(AtomicIDecrement)
#undef ZV_TERNARY

#define ZV_QUATERNARY(name)                                                                  \
    Instruction* Module::name(Instruction* rt, Instruction* a, Instruction* b, Instruction* c, \
                              Instruction* d) {                                              \
        return Quaternary(Op::Op##name, rt, a, b, c, d);                                     \
    }
ZV_QUATERNARY(BitFieldInsert)
ZV_QUATERNARY(AtomicExchange)
ZV_QUATERNARY(AtomicIAdd)
ZV_QUATERNARY(AtomicSMin)
ZV_QUATERNARY(AtomicUMin)
ZV_QUATERNARY(AtomicSMax)
ZV_QUATERNARY(AtomicUMax)
ZV_QUATERNARY(AtomicAnd)
ZV_QUATERNARY(AtomicOr)
ZV_QUATERNARY(AtomicXor)
#undef ZV_QUATERNARY

Instruction* Module::AtomicCompareExchange(Instruction* resultType, Instruction* pointer, Instruction* memory,
                                           Instruction* equal, Instruction* unequal, Instruction* value,
                                           Instruction* comparator) {
    // The operands follow OpAtomicCompareExchange: pointer, memory scope, semantics for the equal
    // case, semantics for the unequal case, then the new value and the comparator.
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpAtomicCompareExchange, id, resultType);
    instruction->AddOperand(pointer);
    instruction->AddOperand(memory);
    instruction->AddOperand(equal);
    instruction->AddOperand(unequal);
    instruction->AddOperand(value);
    instruction->AddOperand(comparator);
    return AddToFunctionDefinitions(instruction);
}

// ---- operand lists ----------------------------------------------------------

Instruction* Module::AccessChain(Instruction* resultType, Instruction* base, Instruction* index) {
    // The fixed-arity overloads go through Binary, Ternary and Quaternary, with the base first and
    // the indexes after it. The resulting instruction matches what the span overload would build.
    return Binary(Op::OpAccessChain, resultType, base, index);
}

Instruction* Module::AccessChain(Instruction* resultType, Instruction* base, Instruction* index1,
                                 Instruction* index2) {
    return Ternary(Op::OpAccessChain, resultType, base, index1, index2);
}

Instruction* Module::AccessChain(Instruction* resultType, Instruction* base, Instruction* index1,
                                 Instruction* index2, Instruction* index3) {
    return Quaternary(Op::OpAccessChain, resultType, base, index1, index2, index3);
}

Instruction* Module::AccessChain(Instruction* resultType, Instruction* base, InstructionSpan indexes) {
    // Chains of any length pass their indexes as a span, which is appended after the base.
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpAccessChain, id, resultType);
    instruction->AddOperand(base);
    instruction->AddOperand(indexes);
    return AddToFunctionDefinitions(instruction);
}

Instruction* Module::FunctionCall(Instruction* resultType, Instruction* function, InstructionSpan arguments) {
    // Call arguments are checked against the same FunctionParameters limit as function types, but
    // the error is reported through ThrowPastCallArguments.
    if (arguments.size() > UniversalLimits::FunctionParameters)
        UniversalLimits::ThrowPastCallArguments(arguments.size());
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpFunctionCall, id, resultType);
    instruction->AddOperand(function);
    instruction->AddOperand(arguments);
    return AddToFunctionDefinitions(instruction);
}

Instruction* Module::CompositeConstruct(Instruction* resultType, InstructionSpan constituents) {
    // All constituents are appended in span order after the result type and id.
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpCompositeConstruct, id, resultType);
    instruction->AddOperand(constituents);
    return AddToFunctionDefinitions(instruction);
}

Instruction* Module::CompositeExtract(Instruction* resultType, Instruction* composite, LiteralSpan indexes) {
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpCompositeExtract, id, resultType);
    instruction->AddOperand(composite);
    // The indexes here are literals, not ids, as OpCompositeExtract requires.
    instruction->AddOperand(indexes);
    return AddToFunctionDefinitions(instruction);
}

Instruction* Module::VectorShuffle(Instruction* resultType, Instruction* vector1, Instruction* vector2,
                                   LiteralSpan components) {
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpVectorShuffle, id, resultType);
    instruction->AddOperand(vector1);
    instruction->AddOperand(vector2);
    // Components index into the two vectors joined end to end. With two 2-component vectors,
    // component 2 selects the first component of vector2.
    instruction->AddOperand(components);
    return AddToFunctionDefinitions(instruction);
}

// ---- image access -----------------------------------------------------------

Instruction* Module::ImageAccess(Instruction* instruction, ImageOperandsMask imageOperands,
                                 InstructionSpan imageOperandValues) {
    // The mask literal is appended only when some image operand is set, because SPIR-V treats the
    // image operands as optional.
    if (imageOperands != NoImageOperands) instruction->AddOperand(LiteralInteger::FromEnum(imageOperands));
    // The operand values follow the mask in span order. After that, the instruction is placed in
    // the function definitions.
    instruction->AddOperand(imageOperandValues);
    return AddToFunctionDefinitions(instruction);
}

Instruction* Module::ImageSampleImplicitLod(Instruction* resultType, Instruction* sampledImage,
                                            Instruction* coordinate, ImageOperandsMask imageOperands,
                                            InstructionSpan imageOperandValues) {
    uint32_t id = TakeId();
    // Each sampling and fetch builder appends its fixed operands, then hands off to ImageAccess,
    // which adds the optional image operands and places the instruction.
    Instruction* instruction = NewInstruction(Op::OpImageSampleImplicitLod, id, resultType);
    instruction->AddOperand(sampledImage);
    instruction->AddOperand(coordinate);
    return ImageAccess(instruction, imageOperands, imageOperandValues);
}

Instruction* Module::ImageSampleExplicitLod(Instruction* resultType, Instruction* sampledImage,
                                            Instruction* coordinate, ImageOperandsMask imageOperands,
                                            InstructionSpan imageOperandValues) {
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpImageSampleExplicitLod, id, resultType);
    instruction->AddOperand(sampledImage);
    instruction->AddOperand(coordinate);
    return ImageAccess(instruction, imageOperands, imageOperandValues);
}

Instruction* Module::ImageSampleDrefImplicitLod(Instruction* resultType, Instruction* sampledImage,
                                                Instruction* coordinate, Instruction* dref,
                                                ImageOperandsMask imageOperands, InstructionSpan imageOperandValues) {
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpImageSampleDrefImplicitLod, id, resultType);
    instruction->AddOperand(sampledImage);
    instruction->AddOperand(coordinate);
    instruction->AddOperand(dref);
    return ImageAccess(instruction, imageOperands, imageOperandValues);
}

Instruction* Module::ImageSampleDrefExplicitLod(Instruction* resultType, Instruction* sampledImage,
                                                Instruction* coordinate, Instruction* dref,
                                                ImageOperandsMask imageOperands, InstructionSpan imageOperandValues) {
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpImageSampleDrefExplicitLod, id, resultType);
    instruction->AddOperand(sampledImage);
    instruction->AddOperand(coordinate);
    instruction->AddOperand(dref);
    return ImageAccess(instruction, imageOperands, imageOperandValues);
}

Instruction* Module::ImageGather(Instruction* resultType, Instruction* sampledImage, Instruction* coordinate,
                                 Instruction* component, ImageOperandsMask imageOperands,
                                 InstructionSpan imageOperandValues) {
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpImageGather, id, resultType);
    instruction->AddOperand(sampledImage);
    instruction->AddOperand(coordinate);
    instruction->AddOperand(component);
    return ImageAccess(instruction, imageOperands, imageOperandValues);
}

Instruction* Module::ImageDrefGather(Instruction* resultType, Instruction* sampledImage, Instruction* coordinate,
                                     Instruction* dref, ImageOperandsMask imageOperands,
                                     InstructionSpan imageOperandValues) {
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpImageDrefGather, id, resultType);
    instruction->AddOperand(sampledImage);
    instruction->AddOperand(coordinate);
    instruction->AddOperand(dref);
    return ImageAccess(instruction, imageOperands, imageOperandValues);
}

Instruction* Module::ImageFetch(Instruction* resultType, Instruction* image, Instruction* coordinate,
                                ImageOperandsMask imageOperands, InstructionSpan imageOperandValues) {
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpImageFetch, id, resultType);
    instruction->AddOperand(image);
    instruction->AddOperand(coordinate);
    return ImageAccess(instruction, imageOperands, imageOperandValues);
}

Instruction* Module::ImageRead(Instruction* resultType, Instruction* image, Instruction* coordinate,
                               ImageOperandsMask imageOperands, InstructionSpan imageOperandValues) {
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpImageRead, id, resultType);
    instruction->AddOperand(image);
    instruction->AddOperand(coordinate);
    return ImageAccess(instruction, imageOperands, imageOperandValues);
}

Instruction* Module::ImageWrite(Instruction* image, Instruction* coordinate, Instruction* texel,
                                ImageOperandsMask imageOperands, InstructionSpan imageOperandValues) {
    // OpImageWrite has no result id and no result type; it takes only the image, coordinate and
    // texel before the optional image operands.
    Instruction* instruction = NewInstruction(Op::OpImageWrite);
    instruction->AddOperand(image);
    instruction->AddOperand(coordinate);
    instruction->AddOperand(texel);
    return ImageAccess(instruction, imageOperands, imageOperandValues);
}

// ---- no result --------------------------------------------------------------

Instruction* Module::ControlBarrier(Instruction* execution, Instruction* memory, Instruction* semantics) {
    // The scope and semantics arguments are ids of constant instructions, not literals, and are
    // appended in that order.
    Instruction* instruction = NewInstruction(Op::OpControlBarrier);
    instruction->AddOperand(execution);
    instruction->AddOperand(memory);
    instruction->AddOperand(semantics);
    return AddToFunctionDefinitions(instruction);
}

Instruction* Module::MemoryBarrier(Instruction* memory, Instruction* semantics) {
    Instruction* instruction = NewInstruction(Op::OpMemoryBarrier);
    instruction->AddOperand(memory);
    instruction->AddOperand(semantics);
    return AddToFunctionDefinitions(instruction);
}

Instruction* Module::LoopMerge(Instruction* mergeBlock, Instruction* continueTarget, LoopControlMask loopControl) {
    // The merge block and the continue target come first, then the loop control mask as a literal.
    // The instruction lands at the current end of the code, so callers have to emit it before the
    // block's branch.
    Instruction* instruction = NewInstruction(Op::OpLoopMerge);
    instruction->AddOperand(mergeBlock);
    instruction->AddOperand(continueTarget);
    instruction->AddOperand(LiteralInteger::FromEnum(loopControl));
    return AddToFunctionDefinitions(instruction);
}

Instruction* Module::SelectionMerge(Instruction* mergeBlock, SelectionControlMask selectionControl) {
    // Like LoopMerge, the instruction is placed where the definitions currently end, so it has to
    // be emitted before the branch it belongs to.
    Instruction* instruction = NewInstruction(Op::OpSelectionMerge);
    instruction->AddOperand(mergeBlock);
    instruction->AddOperand(LiteralInteger::FromEnum(selectionControl));
    return AddToFunctionDefinitions(instruction);
}

Instruction* Module::Branch(Instruction* targetLabel) {
    Instruction* instruction = NewInstruction(Op::OpBranch);
    instruction->AddOperand(targetLabel);
    return AddToFunctionDefinitions(instruction);
}

Instruction* Module::BranchConditional(Instruction* condition, Instruction* trueLabel, Instruction* falseLabel,
                                       LiteralSpan branchWeights) {
    // The branch weights are literals appended after the two labels.
    Instruction* instruction = NewInstruction(Op::OpBranchConditional);
    instruction->AddOperand(condition);
    instruction->AddOperand(trueLabel);
    instruction->AddOperand(falseLabel);
    instruction->AddOperand(branchWeights);
    return AddToFunctionDefinitions(instruction);
}

Instruction* Module::ReturnValue(Instruction* value) {
    // Returns one value; the plain Return below takes no operand.
    Instruction* instruction = NewInstruction(Op::OpReturnValue);
    instruction->AddOperand(value);
    return AddToFunctionDefinitions(instruction);
}

// Each terminator or marker with no operands reuses NoResult.
Instruction* Module::Return() { return NoResult(Op::OpReturn); }
Instruction* Module::Kill() { return NoResult(Op::OpKill); }
Instruction* Module::EmitVertex() { return NoResult(Op::OpEmitVertex); }
Instruction* Module::EndPrimitive() { return NoResult(Op::OpEndPrimitive); }
Instruction* Module::BeginInvocationInterlockEXT() { return NoResult(Op::OpBeginInvocationInterlockEXT); }
Instruction* Module::EndInvocationInterlockEXT() { return NoResult(Op::OpEndInvocationInterlockEXT); }
Instruction* Module::FunctionEnd() { return NoResult(Op::OpFunctionEnd); }

// ---- placed later -----------------------------------------------------------

Instruction* Module::Label() { return NewInstruction(Op::OpLabel); }

Instruction* Module::Function(Instruction* resultType, FunctionControlMask functionControl,
                              Instruction* functionType) {
    // The id is taken and the operands are added, but the OpFunction is not placed. The caller
    // decides where it goes relative to its parameters and labels.
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpFunction, id, resultType);
    instruction->AddOperand(LiteralInteger::FromEnum(functionControl));
    instruction->AddOperand(functionType);
    return instruction;
}

// ---- GLSL.std.450 -----------------------------------------------------------

Instruction* Module::GlslCall(uint32_t glslInstruction, Instruction* resultType, OperandSpan operands) {
    // The extended instruction set import is requested on every call and passed to ExtInst as the
    // set operand.
    Instruction* set = AddExtInstImport("GLSL.std.450");
    // The GLSL.std.450 instruction number is passed as an int32 literal operand.
    LiteralInteger* number = LiteralInteger::FromInt32(static_cast<int32_t>(glslInstruction));
    return ExtInst(resultType, set, number, operands);
}

// The GLSL builder macros put their id arguments into a fixed-size array on the stack. That array
// serves as the operand span for GlslCall.
#define ZV_GLSL1(name)                                                      \
    Instruction* Module::Glsl##name(Instruction* rt, Instruction* a) {      \
        std::array<IOperand*, 1> operands = {a};                            \
        return GlslCall(GLSLstd450##name, rt, operands);                    \
    }
#define ZV_GLSL2(name)                                                                  \
    Instruction* Module::Glsl##name(Instruction* rt, Instruction* a, Instruction* b) {  \
        std::array<IOperand*, 2> operands = {a, b};                                     \
        return GlslCall(GLSLstd450##name, rt, operands);                                \
    }
#define ZV_GLSL3(name)                                                                                  \
    Instruction* Module::Glsl##name(Instruction* rt, Instruction* a, Instruction* b, Instruction* c) {  \
        std::array<IOperand*, 3> operands = {a, b, c};                                                  \
        return GlslCall(GLSLstd450##name, rt, operands);                                                \
    }
// Each ZV_GLSLn line defines Module::Glsl##name, taking n operands, and uses the GLSLstd450##name
// constant from the included header as the instruction number.
ZV_GLSL1(RoundEven)
ZV_GLSL1(Trunc)
ZV_GLSL1(FAbs)
ZV_GLSL1(SAbs)
ZV_GLSL1(Floor)
ZV_GLSL1(Ceil)
ZV_GLSL1(Sin)
ZV_GLSL1(Cos)
ZV_GLSL1(Exp2)
ZV_GLSL1(Log2)
ZV_GLSL1(Sqrt)
ZV_GLSL1(InverseSqrt)
ZV_GLSL1(PackHalf2x16)
ZV_GLSL1(PackDouble2x32)
ZV_GLSL1(UnpackHalf2x16)
ZV_GLSL1(UnpackDouble2x32)
ZV_GLSL1(FindILsb)
ZV_GLSL1(FindSMsb)
ZV_GLSL1(FindUMsb)
ZV_GLSL2(FMin)
ZV_GLSL2(UMin)
ZV_GLSL2(SMin)
ZV_GLSL2(FMax)
ZV_GLSL2(UMax)
ZV_GLSL2(SMax)
ZV_GLSL2(NMin)
ZV_GLSL2(NMax)
ZV_GLSL3(FClamp)
ZV_GLSL3(NClamp)
ZV_GLSL3(UClamp)
ZV_GLSL3(SClamp)
ZV_GLSL3(Fma)
#undef ZV_GLSL1
#undef ZV_GLSL2
#undef ZV_GLSL3

} // namespace Spv::Generator
