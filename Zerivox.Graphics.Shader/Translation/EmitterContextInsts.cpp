/*
 * Defines the free builder functions that emitters call on an EmitterContext. Each makes its
 * result local and any constant operands in the context's arena, then appends its operation
 * through EmitterContext::Add, so IR order follows call order. Most arithmetic, bit, compare,
 * conversion and vote builders come from small macros over Value. Memory builders go through
 * Memory, IndexedMemory and StoreIo, which put a binding or IO-variable constant first among the
 * sources. Texture and image builders go through AddTexture, which also reports a bindless
 * access's guest instruction to the resource manager.
 */
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"

#include <bit>
#include <initializer_list>
#include <string_view>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"

namespace Zerivox::Graphics::Shader::Translation::EmitterContextInsts {

using namespace IntermediateRepresentation;

namespace {

// Result local first, then the sources (constants made here come after it),
// then the one operation.
Operand* Value(EmitterContext& context, Instruction inst, std::initializer_list<Operand*> sources) {
    Operand* d = OperandHelper::MakeLocal(context.Arena());
    context.Add(context.Arena().NewOperation(inst, d, sources));
    return d;
}

Operand* Memory(EmitterContext& context, Instruction inst, StorageKind storageKind,
                std::initializer_list<Operand*> sources) {
    Operand* d = OperandHelper::MakeLocal(context.Arena());
    // Same as Value but with a storage kind, for memory-addressed atomics and loads.
    context.Add(context.Arena().NewOperation(inst, storageKind, d, sources));
    return d;
}

// Value with an integer resource index placed first as a constant.
Operand* IndexedMemory(EmitterContext& context, Instruction inst, StorageKind storageKind, int index,
                       std::initializer_list<Operand*> rest) {
    // sources holds the index constant plus at most four operands; the largest callers here, the
    // four-operand AtomicCompareAndSwap forms, pass exactly four.
    Operand* d = OperandHelper::MakeLocal(context.Arena());
    Operand* n = OperandHelper::MakeConstant(context.Arena(), index);
    Operand* sources[5];
    std::size_t count = 0;
    sources[count++] = n;
    for (Operand* s : rest) sources[count++] = s;
    // The span covers only the filled entries. Example: Load(kind, 3) yields the single source
    // Const(3).
    context.Add(context.Arena().NewOperation(inst, storageKind, d, std::span<Operand* const>(sources, count)));
    return d;
}

void StoreOp(EmitterContext& context, StorageKind storageKind, std::span<Operand* const> sources) {
    // A store has no destination: dest is null, and the binding, indices and value are all
    // sources.
    context.Add(context.Arena().NewOperation(Instruction::Store, storageKind, nullptr, sources));
}

OperandPair TwoResults(EmitterContext& context, Instruction inst, Operand* a, Operand* b, Operand* c) {
    // Two fresh locals, the result and the validity flag, passed as the destination pair with
    // index 0.
    Operand* result = OperandHelper::MakeLocal(context.Arena());
    Operand* valid = OperandHelper::MakeLocal(context.Arena());
    return context.Add(inst, OperandPair(result, valid), {a, b, c});
}

// The mnemonic a note names a bindless access's instruction by.
std::string_view BindlessMnemonic(Decoders::InstName name) {
    using Decoders::InstName;
    // Bindless variants map to dotted mnemonics; SuatomB and SuatomB2 share one, and any other
    // name falls back to Decoders::ToString.
    switch (name) {
    case InstName::TexB: return "TEXB";
    case InstName::TldB: return "TLDB";
    case InstName::Tld4B: return "TLD4B";
    case InstName::TmmlB: return "TMMLB";
    case InstName::TxdB: return "TXDB";
    case InstName::TxqB: return "TXQB";
    case InstName::SuldB: return "SULD.B";
    case InstName::SuldDB: return "SULD.D.B";
    case InstName::SustB: return "SUST.B";
    case InstName::SustDB: return "SUST.D.B";
    case InstName::SuatomB:
    case InstName::SuatomB2: return "SUATOM.B";
    case InstName::SuatomCasB: return "SUATOM.CAS.B";
    case InstName::SuredB: return "SURED.B";
    default: return Decoders::ToString(name);
    }
}

// Appends a texture or image operation. A bindless one records the guest
// instruction it comes from, so that it can be reported by instruction if
// its handle leads to no texture or image.
void AddTexture(EmitterContext& context, TextureOperation* operation) {
    context.Add(operation);
    // A bare context has no resource manager, so its bindless operations get no origin; CurrOp
    // must already hold the instruction being emitted.
    if (HasFlag(operation->Flags, TextureFlags::Bindless) && context.ResourceManager != nullptr)
        context.ResourceManager->SetBindlessOrigin(operation, BindlessMnemonic(context.CurrOp.Name),
                                                   context.CurrOp.Address);
}

Operand* Texture(EmitterContext& context, Instruction inst, SamplerType type, TextureFormat format, TextureFlags flags,
                 SetBindingPair setAndBinding, int index, Operands sources) {
    // Single-destination form: dests is a one-element stack array, and index is passed through
    // unchanged as the operation's index argument.
    Operand* d = OperandHelper::MakeLocal(context.Arena());
    Operand* dests[1] = {d};
    AddTexture(context, context.Arena().NewTextureOperation(inst, type, format, flags, setAndBinding.SetIndex,
                                                            setAndBinding.Binding, index, dests, sources));
    return d;
}

}  // namespace

// Two overloads per atomic: one addressed by operands a, b and c, and one whose binding becomes a
// leading constant, giving the sources binding, a, b, value.
#define ZV_ATOMIC(Name)                                                                                          \
    Operand* Name(EmitterContext& context, StorageKind storageKind, Operand* a, Operand* b, Operand* c) {         \
        return Memory(context, Instruction::Name, storageKind, {a, b, c});                                       \
    }                                                                                                            \
    Operand* Name(EmitterContext& context, StorageKind storageKind, int binding, Operand* a, Operand* b,         \
                  Operand* value) {                                                                              \
        return IndexedMemory(context, Instruction::Name, storageKind, binding, {a, b, value});                   \
    }

ZV_ATOMIC(AtomicAdd)
ZV_ATOMIC(AtomicAnd)
ZV_ATOMIC(AtomicMaxS32)
ZV_ATOMIC(AtomicMaxU32)
ZV_ATOMIC(AtomicMinS32)
ZV_ATOMIC(AtomicMinU32)
ZV_ATOMIC(AtomicOr)
ZV_ATOMIC(AtomicSwap)
ZV_ATOMIC(AtomicXor)
#undef ZV_ATOMIC

Operand* AtomicCompareAndSwap(EmitterContext& context, StorageKind storageKind, int binding, Operand* a,
                              Operand* compare, Operand* value) {
    // Three-operand form: the sources are binding, a, compare, value.
    return IndexedMemory(context, Instruction::AtomicCompareAndSwap, storageKind, binding, {a, compare, value});
}

Operand* AtomicCompareAndSwap(EmitterContext& context, StorageKind storageKind, int binding, Operand* a, Operand* b,
                              Operand* compare, Operand* value) {
    // Four-operand form: binding, a, b, compare, value, which fills all five of IndexedMemory's
    // slots.
    return IndexedMemory(context, Instruction::AtomicCompareAndSwap, storageKind, binding, {a, b, compare, value});
}

Operand* Ballot(EmitterContext& context, Operand* a, int index) {
    Operand* d = OperandHelper::MakeLocal(context.Arena());
    Operand* dests[1] = {d};
    Operand* sources[1] = {a};
    // index is the operation's index argument, not a source.
    context.Add(context.Arena().NewOperation(Instruction::Ballot, index, dests, sources));
    return d;
}

// Each macro defines one builder that passes its operands, in order, to Value with a fixed
// instruction.
#define ZV_UNARY(Name, Inst) \
    Operand* Name(EmitterContext& context, Operand* a) { return Value(context, Instruction::Inst, {a}); }
#define ZV_BINARY(Name, Inst)                                              \
    Operand* Name(EmitterContext& context, Operand* a, Operand* b) {       \
        return Value(context, Instruction::Inst, {a, b});                  \
    }
#define ZV_TERNARY(Name, Inst)                                                   \
    Operand* Name(EmitterContext& context, Operand* a, Operand* b, Operand* c) { \
        return Value(context, Instruction::Inst, {a, b, c});                     \
    }

ZV_UNARY(BitCount, BitCount)
ZV_TERNARY(BitfieldExtractS32, BitfieldExtractS32)
ZV_TERNARY(BitfieldExtractU32, BitfieldExtractU32)
Operand* BitfieldInsert(EmitterContext& context, Operand* a, Operand* b, Operand* c, Operand* d) {
    return Value(context, Instruction::BitfieldInsert, {a, b, c, d});
}
ZV_UNARY(BitfieldReverse, BitfieldReverse)
ZV_BINARY(BitwiseAnd, BitwiseAnd)
ZV_BINARY(BitwiseExclusiveOr, BitwiseExclusiveOr)
ZV_UNARY(BitwiseNot, BitwiseNot)
ZV_BINARY(BitwiseOr, BitwiseOr)

Operand* BranchIfFalse(EmitterContext& context, Operand* label, Operand* cond) {
    // The label fills the destination slot and cond is the only source; the label is returned to
    // the caller.
    context.Add(context.Arena().NewOperation(Instruction::BranchIfFalse, label, {cond}));
    return label;
}

Operand* BranchIfTrue(EmitterContext& context, Operand* label, Operand* cond) {
    context.Add(context.Arena().NewOperation(Instruction::BranchIfTrue, label, {cond}));
    return label;
}

ZV_TERNARY(ConditionalSelect, ConditionalSelect)

ZV_UNARY(Copy, Copy)

void Copy(EmitterContext& context, Operand* d, Operand* a) {
    // The zero register and the true predicate are constants: writes to them vanish.
    if (d->Type == OperandType::Constant) return;
    context.Add(context.Arena().NewOperation(Instruction::Copy, d, {a}));
}

ZV_UNARY(FindLSB, FindLSB)
ZV_UNARY(FindMSBS32, FindMSBS32)
ZV_UNARY(FindMSBU32, FindMSBU32)

ZV_UNARY(FP32ConvertToFP64, ConvertFP32ToFP64)
ZV_UNARY(FP64ConvertToFP32, ConvertFP64ToFP32)
ZV_UNARY(FP32ConvertToS32, ConvertFP32ToS32)
ZV_UNARY(FP32ConvertToU32, ConvertFP32ToU32)
ZV_UNARY(FP64ConvertToS32, ConvertFP64ToS32)
ZV_UNARY(FP64ConvertToU32, ConvertFP64ToU32)

#define ZV_FP_UNARY(Name, Inst)                                                      \
    Operand* Name(EmitterContext& context, Operand* a, Instruction fpType) {         \
        return Value(context, Instruction::Inst | fpType, {a});                      \
    }
#define ZV_FP_BINARY(Name, Inst)                                                     \
    Operand* Name(EmitterContext& context, Operand* a, Operand* b, Instruction fpType) { \
        return Value(context, Instruction::Inst | fpType, {a, b});                   \
    }

ZV_FP_UNARY(FPAbsolute, Absolute)
ZV_FP_BINARY(FPAdd, Add)
ZV_FP_UNARY(FPCeiling, Ceiling)
ZV_FP_BINARY(FPCompareEqual, CompareEqual)
ZV_FP_BINARY(FPCompareLess, CompareLess)
ZV_FP_BINARY(FPDivide, Divide)
ZV_FP_UNARY(FPFloor, Floor)
Operand* FPFusedMultiplyAdd(EmitterContext& context, Operand* a, Operand* b, Operand* c, Instruction fpType) {
    // fpType is ORed into the instruction, so one builder serves several float widths; the sources
    // are a, b and c in that order.
    return Value(context, Instruction::FusedMultiplyAdd | fpType, {a, b, c});
}
ZV_FP_BINARY(FPMaximum, Maximum)
ZV_FP_BINARY(FPMinimum, Minimum)
ZV_FP_BINARY(FPModulo, Modulo)
ZV_FP_BINARY(FPMultiply, Multiply)
ZV_FP_UNARY(FPNegate, Negate)
ZV_FP_UNARY(FPReciprocalSquareRoot, ReciprocalSquareRoot)
ZV_FP_UNARY(FPRound, Round)
ZV_FP_BINARY(FPSubtract, Subtract)
ZV_FP_UNARY(FPTruncate, Truncate)
ZV_FP_UNARY(IsNan, IsNan)

Operand* FPSaturate(EmitterContext& context, Operand* a, Instruction fpType) {
    Operand* d = OperandHelper::MakeLocal(context.Arena());
    // FP64 bounds are built as packed doubles from two 32-bit words, which adds two PackDouble2x32
    // operations before the Clamp.
    if (fpType == Instruction::FP64) {
        Operand* zero = PackDouble2x32(context, 0.0);
        Operand* one = PackDouble2x32(context, 1.0);
        context.Add(context.Arena().NewOperation(Instruction::Clamp | Instruction::FP64, d, {a, zero, one}));
    } else {
        // Any other fpType gets float constants 0 and 1 and keeps its own type bits on the Clamp.
        Operand* zero = OperandHelper::MakeFloatConstant(context.Arena(), 0.0f);
        Operand* one = OperandHelper::MakeFloatConstant(context.Arena(), 1.0f);
        context.Add(context.Arena().NewOperation(Instruction::Clamp | fpType, d, {a, zero, one}));
    }
    return d;
}

// These five builders are fixed to FP32; the type bit is part of the macro's instruction argument.
ZV_UNARY(FPCosine, Cosine | Instruction::FP32)
ZV_UNARY(FPExponentB2, ExponentB2 | Instruction::FP32)
ZV_UNARY(FPLogarithmB2, LogarithmB2 | Instruction::FP32)
ZV_UNARY(FPSine, Sine | Instruction::FP32)
ZV_UNARY(FPSquareRoot, SquareRoot | Instruction::FP32)

Operand* FPSwizzleAdd(EmitterContext& context, Operand* a, Operand* b, int mask) {
    Operand* d = OperandHelper::MakeLocal(context.Arena());
    // mask goes in as a constant third source.
    Operand* m = OperandHelper::MakeConstant(context.Arena(), mask);
    context.Add(context.Arena().NewOperation(Instruction::SwizzleAdd, d, {a, b, m}));
    return d;
}

// The integer builders reuse instruction names without a type bit; unsigned variants use the U32
// instructions.
ZV_UNARY(IAbsolute, Absolute)
ZV_BINARY(IAdd, Add)
ZV_TERNARY(IClampS32, Clamp)
ZV_TERNARY(IClampU32, ClampU32)
ZV_BINARY(ICompareEqual, CompareEqual)
ZV_BINARY(ICompareGreater, CompareGreater)
ZV_BINARY(ICompareGreaterOrEqual, CompareGreaterOrEqual)
ZV_BINARY(ICompareGreaterOrEqualUnsigned, CompareGreaterOrEqualU32)
ZV_BINARY(ICompareGreaterUnsigned, CompareGreaterU32)
ZV_BINARY(ICompareLess, CompareLess)
ZV_BINARY(ICompareLessOrEqualUnsigned, CompareLessOrEqualU32)
ZV_BINARY(ICompareLessUnsigned, CompareLessU32)
ZV_BINARY(ICompareNotEqual, CompareNotEqual)
ZV_UNARY(IConvertS32ToFP32, ConvertS32ToFP32)
ZV_UNARY(IConvertS32ToFP64, ConvertS32ToFP64)
ZV_UNARY(IConvertU32ToFP32, ConvertU32ToFP32)
ZV_UNARY(IConvertU32ToFP64, ConvertU32ToFP64)
ZV_BINARY(IMaximumS32, Maximum)
ZV_BINARY(IMaximumU32, MaximumU32)
ZV_BINARY(IMinimumS32, Minimum)
ZV_BINARY(IMinimumU32, MinimumU32)
ZV_BINARY(IMultiply, Multiply)
ZV_UNARY(INegate, Negate)
ZV_BINARY(ISubtract, Subtract)

Operand* ImageAtomic(EmitterContext& context, SamplerType type, TextureFormat format, TextureFlags flags,
                     SetBindingPair setAndBinding, Operands sources) {
    // Image atomics always pass 0 as the index.
    return Texture(context, Instruction::ImageAtomic, type, format, flags, setAndBinding, 0, sources);
}

void ImageLoad(EmitterContext& context, SamplerType type, TextureFormat format, TextureFlags flags,
               SetBindingPair setAndBinding, int compMask, Operands dests, Operands sources) {
    // Unlike Texture, the caller supplies dests and compMask here.
    AddTexture(context, context.Arena().NewTextureOperation(Instruction::ImageLoad, type, format, flags,
                                                            setAndBinding.SetIndex, setAndBinding.Binding, compMask,
                                                            dests, sources));
}

void ImageStore(EmitterContext& context, SamplerType type, TextureFormat format, TextureFlags flags,
                SetBindingPair setAndBinding, Operands sources) {
    // An image store has no destinations: empty Operands and index 0.
    AddTexture(context, context.Arena().NewTextureOperation(Instruction::ImageStore, type, format, flags,
                                                            setAndBinding.SetIndex, setAndBinding.Binding, 0,
                                                            Operands(), sources));
}

Operand* Load(EmitterContext& context, StorageKind storageKind, Operand* a, Operand* b) {
    // Memory-addressed load: two operands and no binding constant.
    return Memory(context, Instruction::Load, storageKind, {a, b});
}

Operand* Load(EmitterContext& context, StorageKind storageKind, int binding) {
    // Binding-indexed loads: the binding constant first, then zero to three element indices.
    return IndexedMemory(context, Instruction::Load, storageKind, binding, {});
}

Operand* Load(EmitterContext& context, StorageKind storageKind, int binding, Operand* e0) {
    return IndexedMemory(context, Instruction::Load, storageKind, binding, {e0});
}

Operand* Load(EmitterContext& context, StorageKind storageKind, int binding, Operand* e0, Operand* e1) {
    return IndexedMemory(context, Instruction::Load, storageKind, binding, {e0, e1});
}

Operand* Load(EmitterContext& context, StorageKind storageKind, int binding, Operand* e0, Operand* e1, Operand* e2) {
    return IndexedMemory(context, Instruction::Load, storageKind, binding, {e0, e1, e2});
}

Operand* Lod(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair setAndBinding,
             int compIndex, Operands sources) {
    // Lod takes no format (TextureFormat::Unknown) and passes compIndex as the index.
    return Texture(context, Instruction::Lod, type, TextureFormat::Unknown, flags, setAndBinding, compIndex, sources);
}

ZV_BINARY(MultiplyHighS32, MultiplyHighS32)
ZV_BINARY(MultiplyHighU32, MultiplyHighU32)

ZV_BINARY(PackDouble2x32, PackDouble2x32)

Operand* PackDouble2x32(EmitterContext& context, double value) {
    // The double's 64 bits are split into two 32-bit constants, low word first. Example: 1.0 has
    // the bits 0x3FF0000000000000, giving low 0 and high 0x3FF00000.
    uint64_t bits = std::bit_cast<uint64_t>(value);
    Operand* d = OperandHelper::MakeLocal(context.Arena());
    Operand* low = OperandHelper::MakeConstant(context.Arena(), static_cast<int32_t>(static_cast<uint32_t>(bits)));
    Operand* high =
        OperandHelper::MakeConstant(context.Arena(), static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
    context.Add(context.Arena().NewOperation(Instruction::PackDouble2x32, d, {low, high}));
    return d;
}

ZV_BINARY(PackHalf2x16, PackHalf2x16)

void Return(EmitterContext& context, Operand* value) {
    // Return with a value source; EmitterContext itself adds Instruction::Return with no source.
    context.Add(context.Arena().NewOperation(Instruction::Return, nullptr, {value}));
}

ZV_BINARY(ShiftLeft, ShiftLeft)
ZV_BINARY(ShiftRightS32, ShiftRightS32)
ZV_BINARY(ShiftRightU32, ShiftRightU32)

ZV_BINARY(Shuffle, Shuffle)

OperandPair Shuffle(EmitterContext& context, Operand* a, Operand* b, Operand* c) {
    // Three-operand shuffles return the value and its validity flag; the two-operand Shuffle
    // overload returns only a value.
    return TwoResults(context, Instruction::Shuffle, a, b, c);
}
OperandPair ShuffleDown(EmitterContext& context, Operand* a, Operand* b, Operand* c) {
    return TwoResults(context, Instruction::ShuffleDown, a, b, c);
}
OperandPair ShuffleUp(EmitterContext& context, Operand* a, Operand* b, Operand* c) {
    return TwoResults(context, Instruction::ShuffleUp, a, b, c);
}
OperandPair ShuffleXor(EmitterContext& context, Operand* a, Operand* b, Operand* c) {
    return TwoResults(context, Instruction::ShuffleXor, a, b, c);
}

void Store(EmitterContext& context, StorageKind storageKind, int binding, Operand* value) {
    // Binding-indexed stores: the binding constant, then the element indices, with the value last.
    Operand* sources[] = {OperandHelper::MakeConstant(context.Arena(), binding), value};
    StoreOp(context, storageKind, sources);
}

void Store(EmitterContext& context, StorageKind storageKind, int binding, Operand* e0, Operand* value) {
    Operand* sources[] = {OperandHelper::MakeConstant(context.Arena(), binding), e0, value};
    StoreOp(context, storageKind, sources);
}

void Store(EmitterContext& context, StorageKind storageKind, int binding, Operand* e0, Operand* e1, Operand* value) {
    Operand* sources[] = {OperandHelper::MakeConstant(context.Arena(), binding), e0, e1, value};
    StoreOp(context, storageKind, sources);
}

namespace {
// Const(v), then the indices that are given (a may be null), the value last.
void StoreIo(EmitterContext& context, StorageKind storageKind, IoVariable ioVariable,
             std::initializer_list<Operand*> indices, Operand* value) {
    Operand* sources[5];
    std::size_t count = 0;
    // sources holds the IO variable constant, up to three indices and the value, so at most five,
    // which the three-index Store overload fills.
    sources[count++] = OperandHelper::MakeConstant(context.Arena(), static_cast<int32_t>(ioVariable));
    bool first = true;
    for (Operand* index : indices) {
        // Only a null first index (the array index) is dropped, and later nulls are kept. Example:
        // Store(Output, PointSize, nullptr, v) gives the sources Const(PointSize), v, while a
        // non-null arrayIndex gives three.
        if (!(first && index == nullptr)) sources[count++] = index;
        first = false;
    }
    sources[count++] = value;
    StoreOp(context, storageKind, std::span<Operand* const>(sources, count));
}
}  // namespace

void Store(EmitterContext& context, StorageKind storageKind, IoVariable ioVariable, Operand* arrayIndex,
           Operand* value) {
    StoreIo(context, storageKind, ioVariable, {arrayIndex}, value);
}

void Store(EmitterContext& context, StorageKind storageKind, IoVariable ioVariable, Operand* arrayIndex,
           Operand* elemIndex, Operand* value) {
    StoreIo(context, storageKind, ioVariable, {arrayIndex, elemIndex}, value);
}

void Store(EmitterContext& context, StorageKind storageKind, IoVariable ioVariable, Operand* arrayIndex,
           Operand* elemIndex, Operand* compIndex, Operand* value) {
    StoreIo(context, storageKind, ioVariable, {arrayIndex, elemIndex, compIndex}, value);
}

void TextureSample(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair setAndBinding,
                   int compMask, Operands dests, Operands sources) {
    // TextureSample writes into dests supplied by the caller, with compMask, and its flags decide
    // whether AddTexture records a bindless origin.
    AddTexture(context, context.Arena().NewTextureOperation(Instruction::TextureSample, type,
                                                            TextureFormat::Unknown, flags, setAndBinding.SetIndex,
                                                            setAndBinding.Binding, compMask, dests, sources));
}

Operand* TextureQuerySamples(EmitterContext& context, SamplerType type, TextureFlags flags,
                             SetBindingPair setAndBinding, Operands sources) {
    // Sample-count queries have a single result and index 0.
    return Texture(context, Instruction::TextureQuerySamples, type, TextureFormat::Unknown, flags, setAndBinding, 0,
                   sources);
}

Operand* TextureQuerySize(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair setAndBinding,
                          int compIndex, Operands sources) {
    // compIndex is passed as the operation's index argument.
    return Texture(context, Instruction::TextureQuerySize, type, TextureFormat::Unknown, flags, setAndBinding,
                   compIndex, sources);
}

Operand* UnpackDouble2x32(EmitterContext& context, Operand* a, int index) {
    Operand* d = OperandHelper::MakeLocal(context.Arena());
    Operand* dests[1] = {d};
    Operand* sources[1] = {a};
    // index is the operation's index argument, and a is the only source.
    context.Add(context.Arena().NewOperation(Instruction::UnpackDouble2x32, index, dests, sources));
    return d;
}

Operand* UnpackHalf2x16(EmitterContext& context, Operand* a, int index) {
    Operand* d = OperandHelper::MakeLocal(context.Arena());
    Operand* dests[1] = {d};
    Operand* sources[1] = {a};
    context.Add(context.Arena().NewOperation(Instruction::UnpackHalf2x16, index, dests, sources));
    return d;
}

// Each vote builder has one source and one fresh result local.
ZV_UNARY(VoteAll, VoteAll)
ZV_UNARY(VoteAllEqual, VoteAllEqual)
ZV_UNARY(VoteAny, VoteAny)

#undef ZV_UNARY
#undef ZV_BINARY
#undef ZV_TERNARY
#undef ZV_FP_UNARY
#undef ZV_FP_BINARY

} // namespace Zerivox::Graphics::Shader::Translation::EmitterContextInsts
