// Memory instructions: constant-buffer loads, global/local/shared loads and
// stores, global and shared atomics, global reductions.
//
// Global accesses keep one fixed shape, (low word, high word) address pairs
// with the offset added by IAdd, because the storage-buffer rewrite later
// matches it to find which buffer a pointer comes from.
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "Zerivox.Graphics.Shader/Decoders/DecoderEnums.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsMemory.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmit.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/ShaderStage.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Zerivox.Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::Instructions::InstEmit {

using namespace Translation::EmitterContextInsts;
using Decoders::AtomOp;
using Decoders::AtomSize;
using Decoders::LsSize2;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::StorageKind;
using Translation::EmitterContext;
namespace OH = IntermediateRepresentation::OperandHelper;

namespace {

// Register index 255 is RZ: load loops stop when a destination reaches it, and the address and
// compare-and-swap helpers below test for it.
constexpr int RZ = 255;

// Each call asks the arena for its own constant operand, so callers build a separate operand (two,
// threeAgain, sixteenAgain) for each use instead of sharing one.
Operand* Const(EmitterContext& context, int32_t value) { return OH::MakeConstant(context.Arena(), value); }
Operand* Reg(EmitterContext& context, int reg) { return InstEmitHelper::ReadRegister(context, reg); }

// Writes the decimal text of value. The longest int32, "-2147483648", is 11 characters, so the
// 16-byte buffer always has room; for example, 9 gives "9".
std::string Number(int32_t value) {
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
    return std::string(buffer, end);
}

// Member name of an encoded value, or its number when it has none.
std::string SizeName(LsSize2 size) {
    // Indexed by the encoded value, so 0 prints "U8" and 6 prints "B128"; 7 or any negative value
    // prints as its number.
    static constexpr std::string_view names[] = {"U8", "S8", "U16", "S16", "B32", "B64", "B128"};
    const auto v = static_cast<int32_t>(size);
    return v >= 0 && v < 7 ? std::string(names[v]) : Number(v);
}

std::string AtomSizeName(AtomSize size) {
    // The same lookup for atomic sizes: values 0 to 5 have names, and anything else prints as its
    // number.
    static constexpr std::string_view names[] = {"U32", "S32", "U64", "F32FtzRn", "F16x2FtzRn", "S64"};
    const auto v = static_cast<int32_t>(size);
    return v >= 0 && v < 6 ? std::string(names[v]) : Number(v);
}

std::string AtomOpName(AtomOp op) {
    // Slot 9 is empty, so an encoded 9 prints as "9" just as an out-of-range value does. Inc, Dec
    // and Safeadd have names here, but EmitAtomicOp rejects them.
    static constexpr std::string_view names[] = {"Add", "Min", "Max", "Inc", "Dec",    "And",
                                                 "Or",  "Xor", "Exch", "",   "Safeadd"};
    const auto v = static_cast<int32_t>(op);
    return v >= 0 && v < 11 && !names[v].empty() ? std::string(names[v]) : Number(v);
}

void Log(EmitterContext& context, const std::string& message) { context.GpuAccessor().Log(message); }

// An instruction whose effect the module lacks (after its Log message): the
// host is told, so that a shader relying on it can be distrusted.
void ReportLeftOut(EmitterContext& context, std::string_view mnemonic) {
    // The current instruction's address goes with the mnemonic, so the host can tie the report to
    // a place in the shader.
    context.GpuAccessor().ReportUntranslated(mnemonic, context.CurrOp.Address);
}

// Records the instruction behind the global memory access just appended:
// the storage-buffer rewrite reports it by instruction if it cannot bind it.
void SetGlobalOrigin(EmitterContext& context, std::string_view mnemonic) {
    // Tags Operations.back(), so it must be called right after the access is appended and before
    // anything else is added. EmitLdg, for example, calls it after Load but before the Copy into
    // Rd.
    context.ResourceManager->SetGlobalMemoryOrigin(context.Operations.back(), mnemonic, context.CurrOp.Address);
}

// Encodings 0 to 3 are the sub-word sizes and get their own signed or unsigned kinds. B32, B64 and
// B128 use whole-word GlobalMemory and are moved one 32-bit word at a time.
StorageKind GetStorageKind(LsSize2 size) {
    switch (static_cast<int32_t>(size)) {
    case 0:
        return StorageKind::GlobalMemoryU8;
    case 1:
        return StorageKind::GlobalMemoryS8;
    case 2:
        return StorageKind::GlobalMemoryU16;
    case 3:
        return StorageKind::GlobalMemoryS16;
    default:
        return StorageKind::GlobalMemory;
    }
}

// The number of 32-bit words moved: B64 (5) gives 2, B128 (6) and encoding 7 give 4, and every
// other size gives 1.
int GetVectorCount(LsSize2 size) {
    switch (static_cast<int32_t>(size)) {
    case 5:
        return 2;
    case 6:
    case 7:
        return 4;
    default:
        return 1;
    }
}

// True for U8, S8, U16 and S16, the encodings that need extraction from or insertion into a word.
bool IsSmall(LsSize2 size) { return static_cast<int32_t>(size) < 4; }

Operand* ExtractSmallInt(EmitterContext& context, LsSize2 size, Operand* bitOffset, Operand* value) {
    // Shifting first puts the wanted byte or halfword at bit 0. For a byte at byte address 6,
    // bitOffset is 16, so the word is shifted right by 16 and then the low 8 bits are kept.
    value = ShiftRightU32(context, value, bitOffset);
    switch (size) {
    case LsSize2::U8:
        return InstEmitHelper::ZeroExtendTo32(context, value, 8);
    case LsSize2::U16:
        return InstEmitHelper::ZeroExtendTo32(context, value, 16);
    case LsSize2::S8:
    case LsSize2::S16: {
        Operand* zero = Const(context, 0);
        Operand* bits = Const(context, size == LsSize2::S8 ? 8 : 16);
        // For the signed sizes, the field is sign-extended from bit 0 with a width of 8 or 16
        // instead of being zero-extended.
        return BitfieldExtractS32(context, value, zero, bits);
    }
    default:
        return value;
    }
}

// Builds the word to write back for a sub-word store. It returns value unchanged for word sizes,
// and otherwise merges the masked value into the existing word.
Operand* InsertSmallInt(EmitterContext& context, LsSize2 size, Operand* bitOffset, Operand* word, Operand* value) {
    int bits = 0;
    switch (size) {
    case LsSize2::U8:
    case LsSize2::S8:
        bits = 8;
        break;
    case LsSize2::U16:
    case LsSize2::S16:
        bits = 16;
        break;
    default:
        return value;
    }
    // The value is cut to the store width before insertion. For an S16 store at bit offset 16, the
    // value is ANDed with 0xFFFF and placed into bits 16 to 31 of word, leaving bits 0 to 15 as
    // loaded.
    Operand* mask = Const(context, bits == 8 ? 0xFF : 0xFFFF);
    Operand* masked = BitwiseAnd(context, value, mask);
    Operand* width = Translation::HelperFunctionManager::GetFieldWidth(context, bitOffset, bits);
    return BitfieldInsert(context, word, masked, bitOffset, width);
}

// (low, high) of Ra (+ Ra + 1 when extended) plus a byte offset. RZ reads 0,
// so an RZ base addresses the offset itself.
std::pair<Operand*, Operand*> Get40BitsAddress(EmitterContext& context, int ra, bool extended, int32_t offset) {
    Operand* low = Reg(context, ra);
    // A non-extended (32-bit) address has a high word of 0, and an RZ base has no register pair to
    // read its high word from.
    Operand* high = extended && ra != RZ ? Reg(context, ra + 1) : Const(context, 0);
    Operand* offsetConst = Const(context, offset);
    low = IAdd(context, low, offsetConst);
    if (extended) {
        Operand* offsetAgain = Const(context, offset);
        // Unsigned wrap-around shows as the sum being below the added offset. For example, low
        // 0xFFFFFFF0 plus 0x20 gives 0x10; 0x10 < 0x20, so 1 is carried into high.
        Operand* carry = ICompareLessUnsigned(context, low, offsetAgain);
        Operand* one = Const(context, 1);
        Operand* zero = Const(context, 0);
        Operand* carryValue = ConditionalSelect(context, carry, one, zero);
        high = IAdd(context, high, carryValue);
    }
    return {low, high};
}

// The base of a global access. An RZ base reads the constant 0 (an absolute
// address): a raw GPR 255 operand would read a register nothing ever wrote.
Operand* GlobalBase(EmitterContext& context, int ra) {
    // Copies Ra into a new operand so that every word's address is built as IAdd(copy, constant),
    // the shape the storage-buffer rewrite matches.
    Operand* reg = Reg(context, ra);
    return Copy(context, reg);
}

void EmitLdg(EmitterContext& context, LsSize2 size, int ra, int rd, int32_t offset, bool extended) {
    const int count = GetVectorCount(size);
    const StorageKind kind = GetStorageKind(size);
    // The low word's IAdd is still emitted; the loads add the offset to the
    // base themselves.
    Operand* high = Get40BitsAddress(context, ra, extended, offset).second;
    Operand* base = GlobalBase(context, ra);
    for (int i = 0; i < count; i++) {
        // A run of registers that reaches RZ is cut short. For example, B128 into Rd 253 loads
        // only words 0 and 1, into registers 253 and 254.
        if (rd + i == RZ) break;
        // Word i lives 4*i bytes past the offset, so B64 with offset 8 reads bytes 8 and 12 past
        // the base, both under the same high word.
        Operand* wordOffset = Const(context, offset + 4 * i);
        Operand* address = IAdd(context, base, wordOffset);
        Operand* value = Load(context, kind, address, high);
        SetGlobalOrigin(context, "LDG");
        Operand* dest = Reg(context, rd + i);
        Copy(context, dest, value);
    }
}

void EmitStg(EmitterContext& context, LsSize2 size, int ra, int rd, int32_t offset, bool extended) {
    // B128 (6) is the widest store handled. Encoding 7 is logged and dropped here, although
    // GetVectorCount would give it 4.
    if (static_cast<int32_t>(size) > 6) {
        Log(context, "Invalid store size: " + SizeName(size) + ".");
        return;
    }
    const int count = GetVectorCount(size);
    const StorageKind kind = GetStorageKind(size);
    auto addr = Get40BitsAddress(context, ra, extended, offset);
    Operand* high = addr.second;
    Operand* base = GlobalBase(context, ra);
    for (int i = 0; i < count; i++) {
        // Word i of the stored data comes from register Rd + i of the run.
        Operand* value = InstEmitHelper::ReadRegisterInRun(context, rd, i);
        Operand* wordOffset = Const(context, offset + 4 * i);
        Operand* address = IAdd(context, base, wordOffset);
        Operand* sources[] = {address, high, value};
        // A store produces no value, so its destination is null; its sources are the low address,
        // the high word and the data word.
        context.Add(IntermediateRepresentation::Instruction::Store, kind, nullptr, sources);
        SetGlobalOrigin(context, "STG");
    }
}

// Every kind other than LocalMemory gets the shared-memory id.
int32_t MemoryId(EmitterContext& context, StorageKind kind) {
    return kind == StorageKind::LocalMemory ? context.ResourceManager->LocalMemoryId
                                            : context.ResourceManager->SharedMemoryId;
}

// Like GetVectorCount, but only the named B64 and B128 sizes move more than one word.
int LocalCount(LsSize2 size) { return size == LsSize2::B64 ? 2 : size == LsSize2::B128 ? 4 : 1; }

// Word offset and bit offset of a byte address, in this order: IAdd,
// ShiftRightU32, BitwiseAnd, ShiftLeft.
struct ByteAddress {
    // The full byte address, base plus offset.
    Operand* Address;
    // The 32-bit word index, address >> 2.
    Operand* WordOffset;
    // The bit position of the byte within its word, (address & 3) * 8.
    Operand* BitOffset;
};

// For example, base 0x13 with offset 4 gives address 0x17, word offset 5, byte 3 within the word
// and bit offset 24.
ByteAddress SplitAddress(EmitterContext& context, Operand* base, int32_t offset) {
    Operand* offsetConst = Const(context, offset);
    Operand* address = IAdd(context, base, offsetConst);
    Operand* two = Const(context, 2);
    Operand* wordOffset = ShiftRightU32(context, address, two);
    Operand* three = Const(context, 3);
    Operand* byteInWord = BitwiseAnd(context, address, three);
    Operand* threeAgain = Const(context, 3);
    Operand* bitOffset = ShiftLeft(context, byteInWord, threeAgain);
    return {address, wordOffset, bitOffset};
}

void EmitLoad(EmitterContext& context, StorageKind kind, LsSize2 size, Operand* srcA, int rd, int32_t offset) {
    if (static_cast<int32_t>(size) > 6) {
        Log(context, "Invalid load size: " + SizeName(size) + ".");
        return;
    }
    const int32_t id = MemoryId(context, kind);
    const int count = LocalCount(size);
    // The base is copied once and shared by every word of the run; each word adds its own offset
    // of offset + 4*i.
    Operand* base = Copy(context, srcA);
    for (int i = 0; i < count; i++) {
        if (rd + i == RZ) break;
        const ByteAddress a = SplitAddress(context, base, offset + 4 * i);
        Operand* value = Load(context, kind, id, a.WordOffset);
        // Sub-word loads read the whole containing word and then pull out the addressed byte or
        // halfword.
        if (IsSmall(size)) value = ExtractSmallInt(context, size, a.BitOffset, value);
        Operand* dest = Reg(context, rd + i);
        Copy(context, dest, value);
    }
}

void EmitStore(EmitterContext& context, StorageKind kind, LsSize2 size, Operand* srcA, int rd, int32_t offset) {
    if (static_cast<int32_t>(size) > 6) {
        Log(context, "Invalid store size: " + SizeName(size) + ".");
        return;
    }
    const int32_t id = MemoryId(context, kind);
    const int count = LocalCount(size);
    Operand* base = Copy(context, srcA);
    for (int i = 0; i < count; i++) {
        Operand* value = InstEmitHelper::ReadRegisterInRun(context, rd, i);
        const ByteAddress a = SplitAddress(context, base, offset + 4 * i);
        // Local memory is written one whole word at a time, so a sub-word store loads the word,
        // merges the new bits in and stores the word back.
        if (kind == StorageKind::LocalMemory) {
            if (IsSmall(size)) {
                Operand* word = Load(context, StorageKind::LocalMemory, id, a.WordOffset);
                value = InsertSmallInt(context, size, a.BitOffset, word, value);
            }
            Store(context, StorageKind::LocalMemory, id, a.WordOffset, value);
        } else if (size == LsSize2::U8 || size == LsSize2::S8) {
            // Shared memory has 8- and 16-bit store kinds, and these take the byte address rather
            // than the word offset.
            Store(context, StorageKind::SharedMemory8, id, a.Address, value);
        } else if (size == LsSize2::U16 || size == LsSize2::S16) {
            Store(context, StorageKind::SharedMemory16, id, a.Address, value);
        } else {
            Store(context, StorageKind::SharedMemory, id, a.WordOffset, value);
        }
    }
}

// The old memory word, or the constant 0 for a rejected combination (the
// IR's atomics are 32-bit integer ones), which is reported under mnemonic.
Operand* EmitAtomicOp(EmitterContext& context, std::string_view mnemonic, StorageKind kind, AtomOp op, AtomSize size,
                      Operand* e0, Operand* e1, Operand* value) {
    using Builder = Operand* (*)(EmitterContext&, StorageKind, Operand*, Operand*, Operand*);
    // Only 32-bit integer sizes pass. The size is checked after the operation switch, so an
    // unknown operation is reported as an operation even when its size is also bad.
    const bool is32 = size == AtomSize::U32 || size == AtomSize::S32;
    Builder builder = nullptr;
    switch (op) {
    case AtomOp::Add:
        builder = &AtomicAdd;
        break;
    case AtomOp::Min:
        // Only S32 picks the signed builder. U32, and any other size (which is rejected below),
        // picks the unsigned one.
        builder = size == AtomSize::S32 ? static_cast<Builder>(&AtomicMinS32) : static_cast<Builder>(&AtomicMinU32);
        break;
    case AtomOp::Max:
        builder = size == AtomSize::S32 ? static_cast<Builder>(&AtomicMaxS32) : static_cast<Builder>(&AtomicMaxU32);
        break;
    case AtomOp::And:
        builder = &AtomicAnd;
        break;
    case AtomOp::Or:
        builder = &AtomicOr;
        break;
    case AtomOp::Xor:
        builder = &AtomicXor;
        break;
    case AtomOp::Exch:
        builder = &AtomicSwap;
        break;
    // Inc, Dec, Safeadd, the unnamed encoding 9 and any other value end up here.
    default:
        Log(context, "Invalid atomic operation: " + AtomOpName(op) + ".");
        ReportLeftOut(context, mnemonic);
        return Const(context, 0);
    }
    if (!is32) {
        Log(context, "Invalid reduction type: " + AtomSizeName(size) + ".");
        ReportLeftOut(context, mnemonic);
        return Const(context, 0);
    }
    // e0 and e1 are (low, high) for global atomics and (memory id, word offset) for shared ones.
    Operand* old = builder(context, kind, e0, e1, value);
    // Only global atomics are tagged, right after the builder has appended the operation.
    if (kind == StorageKind::GlobalMemory)
        SetGlobalOrigin(context, mnemonic);
    return old;
}

// The new value of a compare-and-swap: the register after the compare value.
// Past RZ it reads 0, as RZ itself does, so an RZ pair compares and swaps 0.
Operand* CasNewValue(EmitterContext& context, int rb) { return Reg(context, rb >= RZ ? RZ : rb + 1); }

// Shared memory exists only in compute shaders; elsewhere the instruction is
// reported and dropped.
bool CheckComputeStage(EmitterContext& context, const char* name) {
    const ShaderStage stage = context.Definitions().Stage;
    if (stage == ShaderStage::Compute) return true;
    // The message names the stage; the callers then return before reading any operands.
    Log(context, std::string(name) + " instruction is not valid on \"" + ShaderStageName(stage) + "\" stage.");
    return false;
}

Operand* EmitLoadConstant(EmitterContext& context, Operand* slot, Operand* offset) {
    Operand* two = Const(context, 2);
    // The word offset is split into a 16-byte vector index and a word within that vector. For
    // example, word 6 gives vector 1 and element 2.
    Operand* vecIndex = ShiftRightU32(context, offset, two);
    Operand* three = Const(context, 3);
    Operand* elemIndex = BitwiseAnd(context, offset, three);
    if (slot->Type != IntermediateRepresentation::OperandType::Constant) {
        // A computed slot cannot name a binding; the load reads 0.
        return Const(context, 0);
    }
    // A constant slot is mapped to the binding that the resource manager assigns to it.
    const int32_t binding = context.ResourceManager->GetConstantBufferBinding(slot->Value);
    Operand* zero = Const(context, 0);
    return Load(context, StorageKind::ConstantBuffer, binding, zero, vecIndex, elemIndex);
}

} // namespace

void Ldc(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstLdc>();
    const LsSize2 size = op.LsSize();
    // LDC handles sizes up to B64 (5); B128 and above are logged and nothing is loaded.
    if (static_cast<int32_t>(size) > 5) {
        Log(context, "Invalid LDC size: " + SizeName(size) + ".");
        return;
    }
    const int count = size == LsSize2::B64 ? 2 : 1;
    Operand* slot = Const(context, op.Slot());
    Operand* srcA = Reg(context, op.Ra());
    // In address modes 2 and 3, Ra also holds a slot: its upper 16 bits are added to the encoded
    // slot and its lower 16 bits become the offset. For example, Ra 0x00020010 gives slot + 2 and
    // offset 0x10. The slot is no longer a constant, so EmitLoadConstant returns 0.
    if (op.AddressMode() == 2 || op.AddressMode() == 3) {
        // The IR names a constant buffer by a constant binding: a slot
        // computed at run time cannot name one, and the load reads 0.
        if (op.Rd() != RZ) {
            Log(context, "LDC with a slot taken from a register is not supported; it reads 0.");
            ReportLeftOut(context, "LDC");
        }
        Operand* sixteen = Const(context, 16);
        Operand* sixteenAgain = Const(context, 16);
        Operand* upper = BitfieldExtractU32(context, srcA, sixteen, sixteenAgain);
        slot = IAdd(context, slot, upper);
        Operand* lowMask = Const(context, 0xFFFF);
        srcA = BitwiseAnd(context, srcA, lowMask);
    }
    Operand* offsetConst = Const(context, op.Imm16());
    // The byte address is Ra (or its low half) plus Imm16; the constant-buffer loads index by the
    // word that holds it.
    Operand* address = IAdd(context, srcA, offsetConst);
    Operand* two = Const(context, 2);
    Operand* wordOffset = ShiftRightU32(context, address, two);
    for (int i = 0; i < count; i++) {
        if (op.Rd() + i == RZ) break;
        Operand* index = Const(context, i);
        // The second word of a B64 load is the next word, wordOffset + 1.
        Operand* offset = IAdd(context, wordOffset, index);
        Operand* value = EmitLoadConstant(context, slot, offset);
        if (IsSmall(size)) {
            Operand* three = Const(context, 3);
            // The byte position comes from the byte address itself, so an unaligned U8 at byte
            // address 5 is taken from bits 8 to 15 of word 1.
            Operand* byteInWord = BitwiseAnd(context, address, three);
            Operand* threeAgain = Const(context, 3);
            Operand* bitOffset = ShiftLeft(context, byteInWord, threeAgain);
            value = ExtractSmallInt(context, size, bitOffset, value);
        }
        Operand* dest = Reg(context, op.Rd() + i);
        Copy(context, dest, value);
    }
}

void Ldg(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstLdg>();
    // E selects the 40-bit address built from the register pair Ra, Ra + 1; otherwise the high
    // word is 0.
    EmitLdg(context, op.LsSize(), op.Ra(), op.Rd(), op.Imm24(), op.E());
}

void Stg(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstStg>();
    EmitStg(context, op.LsSize(), op.Ra(), op.Rd(), op.Imm24(), op.E());
}

void Ldl(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstLdl>();
    Operand* srcA = Reg(context, op.Ra());
    EmitLoad(context, StorageKind::LocalMemory, op.LsSize(), srcA, op.Rd(), op.Imm24());
}

void Lds(EmitterContext& context) {
    if (!CheckComputeStage(context, "Lds")) return;
    const auto op = context.GetOp<Decoders::InstLds>();
    Operand* srcA = Reg(context, op.Ra());
    EmitLoad(context, StorageKind::SharedMemory, op.LsSize(), srcA, op.Rd(), op.Imm24());
}

void Stl(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstStl>();
    Operand* srcA = Reg(context, op.Ra());
    EmitStore(context, StorageKind::LocalMemory, op.LsSize(), srcA, op.Rd(), op.Imm24());
}

void Sts(EmitterContext& context) {
    if (!CheckComputeStage(context, "Sts")) return;
    const auto op = context.GetOp<Decoders::InstSts>();
    Operand* srcA = Reg(context, op.Ra());
    EmitStore(context, StorageKind::SharedMemory, op.LsSize(), srcA, op.Rd(), op.Imm24());
}

void Atom(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstAtom>();
    // Rb supplies the operand value, and Rd receives the old memory word, or 0 when the operation
    // or size is rejected.
    auto [low, high] = Get40BitsAddress(context, op.Ra(), op.E(), op.Imm20());
    Operand* value = Reg(context, op.Rb());
    Operand* result = EmitAtomicOp(context, "ATOM", StorageKind::GlobalMemory, op.Op(), op.Size(), low, high, value);
    Operand* dest = Reg(context, op.Rd());
    Copy(context, dest, result);
}

void Atoms(EmitterContext& context) {
    if (!CheckComputeStage(context, "Atoms")) return;
    const auto op = context.GetOp<Decoders::InstAtoms>();
    // The two-bit size field maps 0 and 1 to 32-bit sizes and 2 and 3 to 64-bit sizes, which
    // EmitAtomicOp then rejects.
    static constexpr AtomSize sizes[] = {AtomSize::U32, AtomSize::S32, AtomSize::U64, AtomSize::S64};
    const AtomSize size = sizes[op.AtomsSize() & 3];
    Operand* address = Reg(context, op.Ra());
    Operand* two = Const(context, 2);
    // Ra is a byte address turned into a word index, and Imm22 is added after the shift, so it
    // counts words. For example, Ra 0x40 and Imm22 3 give word 19.
    Operand* word = ShiftRightU32(context, address, two);
    Operand* offsetConst = Const(context, op.Imm22());
    Operand* wordOffset = IAdd(context, word, offsetConst);
    // For shared atomics, the memory id takes the first address slot, where global atomics pass
    // the low word.
    Operand* id = Const(context, context.ResourceManager->SharedMemoryId);
    Operand* value = Reg(context, op.Rb());
    Operand* result = EmitAtomicOp(context, "ATOMS", StorageKind::SharedMemory, op.Op(), size, id, wordOffset, value);
    Operand* dest = Reg(context, op.Rd());
    Copy(context, dest, result);
}

// The IR's atomics move 32-bit words: a 64-bit compare-and-swap is rejected
// like the 64-bit sizes of the other atomics, and Rd receives 0.
void AtomCas(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstAtomCas>();
    auto [low, high] = Get40BitsAddress(context, op.Ra(), op.E(), op.Imm20());
    Operand* result;
    if (op.B64()) {
        Log(context, "Invalid reduction type: B64.");
        ReportLeftOut(context, "ATOM");
        result = Const(context, 0);
    } else {
        Operand* compare = Reg(context, op.Rb());
        Operand* value = CasNewValue(context, op.Rb());
        // A new local receives the old word that the compare-and-swap returns, and it is then
        // copied to Rd.
        Operand* old = OH::MakeLocal(context.Arena());
        result = context.Add(IntermediateRepresentation::Instruction::AtomicCompareAndSwap, StorageKind::GlobalMemory,
                             old, {low, high, compare, value});
        SetGlobalOrigin(context, "ATOM");
    }
    Operand* dest = Reg(context, op.Rd());
    Copy(context, dest, result);
}

// Only the CAS mode is the compare-and-swap that returns the old word; the
// CAST modes are rejected as unknown operations.
void AtomsCas(EmitterContext& context) {
    if (!CheckComputeStage(context, "AtomsCas")) return;
    const auto op = context.GetOp<Decoders::InstAtomsCas>();
    Operand* address = Reg(context, op.Ra());
    Operand* two = Const(context, 2);
    Operand* word = ShiftRightU32(context, address, two);
    Operand* offsetConst = Const(context, op.Imm22());
    Operand* wordOffset = IAdd(context, word, offsetConst);
    Operand* result;
    if (op.Mode() != Decoders::AtomsCasMode::Cas) {
        static constexpr std::string_view modes[] = {"Cast", "CastSpin", "Cas", "3"};
        // Mode values index the name table after masking with 3, so any mode value prints one of
        // its four entries.
        Log(context, "Invalid atomic operation: " + std::string(modes[static_cast<int32_t>(op.Mode()) & 3]) + ".");
        ReportLeftOut(context, "ATOMS");
        result = Const(context, 0);
    } else if (op.B64()) {
        Log(context, "Invalid reduction type: B64.");
        ReportLeftOut(context, "ATOMS");
        result = Const(context, 0);
    } else {
        Operand* compare = Reg(context, op.Rb());
        Operand* value = CasNewValue(context, op.Rb());
        // Shared compare-and-swap gets the memory id and a word offset, built the same way as in
        // Atoms.
        result = AtomicCompareAndSwap(context, StorageKind::SharedMemory, context.ResourceManager->SharedMemoryId,
                                      wordOffset, compare, value);
    }
    Operand* dest = Reg(context, op.Rd());
    Copy(context, dest, result);
}

void Red(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstRed>();
    auto [low, high] = Get40BitsAddress(context, op.Ra(), op.E(), op.Imm20());
    // A reduction returns nothing, so Rd is a source here: its value is combined into memory, and
    // the old word returned by EmitAtomicOp is dropped.
    Operand* value = Reg(context, op.Rd());
    EmitAtomicOp(context, "RED", StorageKind::GlobalMemory, op.RedOp(), op.Size(), low, high, value);
}

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmit
