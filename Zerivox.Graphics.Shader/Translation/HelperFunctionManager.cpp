/*
 * Builds and caches IR helper functions that the translator calls for double and float conversion,
 * signed shared atomics, narrow shared stores, subgroup shuffles and render-scale texture
 * coordinates. Each Generate method emits operations into a fresh EmitterContext, and MakeFunction
 * turns them into a control flow graph and an arena-made Function. The GetOrCreate methods key
 * each request and return the id of a function already made for that key, or append a new one to
 * the shared functions list. TryGetBlocks and the lazily made FunctionMemoryWrites give other
 * passes the blocks and memory writes of a function id.
 */
#include "Zerivox.Graphics.Shader/Translation/HelperFunctionManager.h"

#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/SupportBuffer.h"
#include "Zerivox.Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Zerivox.Graphics.Shader/Translation/FunctionMemoryWrites.h"
#include "Zerivox.Graphics.Shader/Translation/SaturatingConversion.h"

namespace Zerivox::Graphics::Shader::Translation {

using namespace EmitterContextInsts;
using IntermediateRepresentation::IrArena;
using IntermediateRepresentation::OperandHelper::MakeArgument;
using IntermediateRepresentation::OperandHelper::MakeConstant;
using IntermediateRepresentation::OperandHelper::MakeFloatConstant;
using IntermediateRepresentation::OperandHelper::MakeLabel;

const char* HelperFunctionNameText(HelperFunctionName name) noexcept {
    static constexpr const char* Names[] = {
        "Invalid",
        "ConvertDoubleToFloat",
        "ConvertFloatToDouble",
        "SharedAtomicMaxS32",
        "SharedAtomicMinS32",
        "SharedStore8",
        "SharedStore16",
        "Shuffle",
        "ShuffleDown",
        "ShuffleUp",
        "ShuffleXor",
        "TexelFetchScale",
        "TextureSizeUnscale",
    };
    auto index = static_cast<std::size_t>(static_cast<uint32_t>(name));
    // Values past the table, including negative names cast to large unsigned numbers, read as
    // "Unknown".
    return index < std::size(Names) ? Names[index] : "Unknown";
}

namespace {

[[noreturn]] void ThrowInvalidName(HelperFunctionName name) {
    auto index = static_cast<uint32_t>(name);
    // Names up to TextureSizeUnscale print as text. Anything past it, including a negative value
    // seen as unsigned, prints as its signed number.
    std::string text = index <= static_cast<uint32_t>(HelperFunctionName::TextureSizeUnscale)
                           ? HelperFunctionNameText(name)
                           : std::to_string(static_cast<int32_t>(name));
    throw Common::ArgumentException("Invalid function name " + text);
}

void ReturnNothing(EmitterContext& context) { context.Add(IntermediateRepresentation::Instruction::Return); }

} // namespace

HelperFunctionManager::HelperFunctionManager(IrArena& arena, std::vector<Function*>& functions, ShaderStage stage)
    : _arena(&arena), _functions(&functions), _stage(stage) {}

HelperFunctionManager::~HelperFunctionManager() = default;

bool HelperFunctionManager::TryGetBlocks(int32_t id,
                                         std::span<IntermediateRepresentation::BasicBlock* const>& blocks) const {
    // The span is cleared first, so a false result never leaves blocks from an earlier call.
    blocks = {};
    if (id < 0)
        return false;
    const auto at = static_cast<std::size_t>(id);
    // The shared functions list is checked first. A null or missing entry there falls back to
    // _guestGraphs at the same index, and an id past both gives false.
    if (at < _functions->size() && (*_functions)[at] != nullptr) {
        blocks = (*_functions)[at]->Blocks;
        return true;
    }
    if (at < _guestGraphs.size()) {
        blocks = _guestGraphs[at].Blocks;
        return true;
    }
    return false;
}

FunctionMemoryWrites& HelperFunctionManager::MemoryWrites() {
    // Made on first use and kept, so its cached results live as long as this manager.
    if (_memoryWrites == nullptr)
        _memoryWrites = std::make_unique<FunctionMemoryWrites>(*this);
    return *_memoryWrites;
}

int32_t HelperFunctionManager::AddFunction(int32_t key, Function* function) {
    // The new function's id is its index in the shared list, recorded under key so later requests
    // with that key reuse it.
    auto id = static_cast<int32_t>(_functions->size());
    _functions->push_back(function);
    _functionIds.Set(key, id);
    return id;
}

// Cached by name alone: only the first request builds the function.
int32_t HelperFunctionManager::GetOrCreateFunctionId(HelperFunctionName functionName) {
    auto key = static_cast<int32_t>(functionName);
    if (const int32_t* id = _functionIds.Find(key)) {
        return *id;
    }
    Function* function = GenerateFunction(functionName);
    return AddFunction(key, function);
}

int32_t HelperFunctionManager::GetOrCreateFunctionId(HelperFunctionName functionName, int32_t id) {
    // The name sits in the low 16 bits and the memory id above them, so each pair of helper and
    // memory id gets its own function.
    auto key = static_cast<int32_t>(static_cast<uint32_t>(functionName) | (static_cast<uint32_t>(id) << 16));
    if (const int32_t* existing = _functionIds.Find(key)) {
        return *existing;
    }
    Function* function = GenerateFunction(functionName, id);
    return AddFunction(key, function);
}

int32_t HelperFunctionManager::GetOrCreateShuffleFunctionId(HelperFunctionName functionName, int32_t subgroupSize) {
    // The key is the name alone, so the subgroupSize of the first request is the one the cached
    // function is built with. Later requests get that same function.
    auto key = static_cast<int32_t>(functionName);
    if (const int32_t* id = _functionIds.Find(key)) {
        return *id;
    }
    Function* function = GenerateShuffleFunction(functionName, subgroupSize);
    return AddFunction(key, function);
}

HelperFunctionManager::Function* HelperFunctionManager::GenerateFunction(HelperFunctionName functionName) {
    switch (functionName) {
    case HelperFunctionName::ConvertDoubleToFloat:
        return GenerateConvertDoubleToFloatFunction();
    case HelperFunctionName::ConvertFloatToDouble:
        return GenerateConvertFloatToDoubleFunction();
    case HelperFunctionName::TexelFetchScale:
        return GenerateTexelFetchScaleFunction();
    case HelperFunctionName::TextureSizeUnscale:
        return GenerateTextureSizeUnscaleFunction();
    default:
        // Helpers that need a memory id or a subgroup size are only built through the other
        // overloads; asking for them here throws.
        ThrowInvalidName(functionName);
    }
}

HelperFunctionManager::Function* HelperFunctionManager::GenerateFunction(HelperFunctionName functionName, int32_t id) {
    switch (functionName) {
    case HelperFunctionName::SharedAtomicMaxS32:
        return GenerateSharedAtomicSigned(id, false);
    case HelperFunctionName::SharedAtomicMinS32:
        return GenerateSharedAtomicSigned(id, true);
    case HelperFunctionName::SharedStore8:
        return GenerateSharedStore(id, 8);
    case HelperFunctionName::SharedStore16:
        return GenerateSharedStore(id, 16);
    default:
        ThrowInvalidName(functionName);
    }
}

HelperFunctionManager::Function* HelperFunctionManager::GenerateShuffleFunction(HelperFunctionName functionName,
                                                                                int32_t subgroupSize) {
    switch (functionName) {
    case HelperFunctionName::Shuffle:
    case HelperFunctionName::ShuffleDown:
    case HelperFunctionName::ShuffleUp:
    case HelperFunctionName::ShuffleXor:
        return GenerateShuffle(functionName, subgroupSize);
    default:
        ThrowInvalidName(functionName);
    }
}

HelperFunctionManager::Function* HelperFunctionManager::MakeFunction(EmitterContext& context, const char* name,
                                                                     bool returnsValue, int inArgumentsCount,
                                                                     int outArgumentsCount) {
    // The operations emitted into the context so far become the function's blocks, and the arena
    // makes the Function that holds them.
    ControlFlowGraph cfg = ControlFlowGraph::Create(*_arena, context.Operations);
    return _arena->NewFunction(cfg.Blocks, name, returnsValue, inArgumentsCount, outArgumentsCount);
}

// Exact binary64 -> binary32 conversion with round-to-nearest-even, done on
// the two 32-bit words of the double because the host has no 64-bit floats.
// Covers normal and subnormal results, overflow to infinity, underflow to a
// signed zero, infinities and NaNs (quieted, keeping the top payload bits) -
// the same results as an IEEE host conversion.
HelperFunctionManager::Function* HelperFunctionManager::GenerateConvertDoubleToFloatFunction() {
    IrArena& arena = *_arena;
    EmitterContext context(arena);
    // The double comes in as two arguments, low word then high word, and the float's bits are
    // returned.
    Operand* low = MakeArgument(arena, 0);
    Operand* high = MakeArgument(arena, 1);

    // Sign, 11-bit exponent and the 30 highest fraction bits, with every
    // lower bit folded into a sticky bit 0 so rounding still sees it.
    Operand* sign = BitwiseAnd(context, high, MakeConstant(arena, static_cast<int32_t>(0x80000000u)));
    // Example: 1.0 is high 0x3FF00000 and low 0, so exp is 1023, frac30 is 0 and m is 0x40000000.
    Operand* expShifted = ShiftRightU32(context, high, MakeConstant(arena, 20));
    Operand* exp = BitwiseAnd(context, expShifted, MakeConstant(arena, 0x7FF));
    Operand* fracHigh = BitwiseAnd(context, high, MakeConstant(arena, 0xFFFFF));
    Operand* fracHighAligned = ShiftLeft(context, fracHigh, MakeConstant(arena, 10));
    Operand* fracLowTop = ShiftRightU32(context, low, MakeConstant(arena, 22));
    Operand* frac30 = BitwiseOr(context, fracHighAligned, fracLowTop);
    Operand* lowRest = BitwiseAnd(context, low, MakeConstant(arena, 0x3FFFFF));
    Operand* hasLowRest = ICompareNotEqual(context, lowRest, MakeConstant(arena, 0));
    Operand* sticky = ConditionalSelect(context, hasLowRest, MakeConstant(arena, 1), MakeConstant(arena, 0));
    Operand* fracSticky = BitwiseOr(context, frac30, sticky);
    // Significand with its leading one at bit 30: value = m * 2^(exp - 1053).
    Operand* m = BitwiseOr(context, fracSticky, MakeConstant(arena, 0x40000000));

    // Biased float exponent. Normal results drop 7 bits; subnormal ones drop
    // 1 - e more, and keep an exponent field of 0.
    Operand* e = ISubtract(context, exp, MakeConstant(arena, 896));
    // Example: for 1.0, e is 127 and underBy is -126, so the shift is 7 and r = m >> 7 = 0x800000
    // with nothing dropped.
    Operand* underBy = ISubtract(context, MakeConstant(arena, 1), e);
    Operand* extraShift = IMaximumS32(context, underBy, MakeConstant(arena, 0));
    Operand* shift = IAdd(context, extraShift, MakeConstant(arena, 7));
    // A shift past 31 leaves no bit to keep or round, so the result is a zero with the input's
    // sign. Example: e of -30 gives a shift of 38. The clamp keeps the shift counts below within
    // 32-bit range.
    Operand* tooSmall = ICompareGreater(context, shift, MakeConstant(arena, 31));
    Operand* shiftClamped = IMinimumS32(context, shift, MakeConstant(arena, 31));

    // Round to nearest, ties to even: compare the dropped bits with one half.
    Operand* r = ShiftRightU32(context, m, shiftClamped);
    Operand* kept = ShiftLeft(context, r, shiftClamped);
    Operand* dropped = ISubtract(context, m, kept);
    Operand* halfShift = ISubtract(context, shiftClamped, MakeConstant(arena, 1));
    // The shift is at least 7, so halfShift is at least 6, and half is the single bit just below
    // the last one kept.
    Operand* half = ShiftLeft(context, MakeConstant(arena, 1), halfShift);
    Operand* aboveHalf = ICompareGreaterUnsigned(context, dropped, half);
    Operand* atHalf = ICompareEqual(context, dropped, half);
    Operand* rOdd = BitwiseAnd(context, r, MakeConstant(arena, 1));
    Operand* isOdd = ICompareNotEqual(context, rOdd, MakeConstant(arena, 0));
    Operand* tieToOdd = BitwiseAnd(context, atHalf, isOdd);
    Operand* roundUp = BitwiseOr(context, aboveHalf, tieToOdd);
    Operand* increment = ConditionalSelect(context, roundUp, MakeConstant(arena, 1), MakeConstant(arena, 0));
    // Example: at shift 7, dropped bits of 0x40 equal half, so an odd r rounds up and an even r
    // stays.
    Operand* rounded = IAdd(context, r, increment);

    // The leading one (bit 23) adds one to the exponent field, and a
    // rounding carry out of the significand moves on into it; a subnormal
    // that rounds up to 2^23 so becomes the smallest normal, and the largest
    // finite values round up to infinity.
    Operand* eMinusOne = ISubtract(context, e, MakeConstant(arena, 1));
    // Results with e at most 1 get an exponent field of 0. For 1.0, field 126 shifted gives
    // 0x3F000000, and adding r's bit 23 makes 0x3F800000.
    Operand* expField = IMaximumS32(context, eMinusOne, MakeConstant(arena, 0));
    Operand* expBits = ShiftLeft(context, expField, MakeConstant(arena, 23));
    Operand* magnitude = IAdd(context, expBits, rounded);
    Operand* finite = BitwiseOr(context, magnitude, sign);

    // An exponent above 254 cannot be held; e of exactly 254 can still reach infinity through the
    // rounding carry.
    Operand* overflow = ICompareGreater(context, e, MakeConstant(arena, 254));
    Operand* infinity = BitwiseOr(context, sign, MakeConstant(arena, 0x7F800000));
    Operand* notTooBig = ConditionalSelect(context, overflow, infinity, finite);
    Operand* result = ConditionalSelect(context, tooSmall, sign, notTooBig);

    // Infinity keeps its sign; a NaN is quieted and keeps its 22 highest
    // payload bits.
    Operand* fracLowOr = BitwiseOr(context, fracHigh, low);
    // isNan matters only when exp is 0x7FF; a zero fraction there is infinity and gets no payload
    // bits.
    Operand* isNan = ICompareNotEqual(context, fracLowOr, MakeConstant(arena, 0));
    Operand* payloadHigh = ShiftLeft(context, fracHigh, MakeConstant(arena, 3));
    Operand* payloadLow = ShiftRightU32(context, low, MakeConstant(arena, 29));
    Operand* payload = BitwiseOr(context, payloadHigh, payloadLow);
    // payload is the top 23 bits of the double's fraction, and bit 22 is forced on to quiet the
    // NaN.
    Operand* quietPayload = BitwiseOr(context, payload, MakeConstant(arena, 0x400000));
    Operand* nanBits = ConditionalSelect(context, isNan, quietPayload, MakeConstant(arena, 0));
    Operand* special = BitwiseOr(context, infinity, nanBits);
    // An exponent of 0x7FF overrides every finite result computed above.
    Operand* isSpecial = ICompareEqual(context, exp, MakeConstant(arena, 0x7FF));
    Operand* value = ConditionalSelect(context, isSpecial, special, result);

    Return(context, value);
    // Two in-arguments, no out-arguments, and a returned value.
    return MakeFunction(context, "ConvertDoubleToFloat", true, 2, 0);
}

// Exact binary32 -> binary64 conversion (every float is a double): normal
// values rebias the exponent, subnormal ones are normalised, zeros keep their
// sign, infinities stay infinite and NaNs are quieted keeping their payload.
HelperFunctionManager::Function* HelperFunctionManager::GenerateConvertFloatToDoubleFunction() {
    IrArena& arena = *_arena;
    EmitterContext context(arena);
    // The float's bits are the only input; the double's low and high words go to the two
    // out-arguments.
    Operand* value = MakeArgument(arena, 0);
    Operand* outLow = MakeArgument(arena, 1);
    Operand* outHigh = MakeArgument(arena, 2);

    Operand* sign = BitwiseAnd(context, value, MakeConstant(arena, static_cast<int32_t>(0x80000000u)));
    Operand* expShifted = ShiftRightU32(context, value, MakeConstant(arena, 23));
    Operand* exp = BitwiseAnd(context, expShifted, MakeConstant(arena, 0xFF));
    Operand* frac = BitwiseAnd(context, value, MakeConstant(arena, 0x7FFFFF));

    // Subnormal: move the highest set bit to the implicit position (bit 23,
    // then masked off) and lower the exponent to match.
    Operand* msb = FindMSBU32(context, frac);
    Operand* normShift = ISubtract(context, MakeConstant(arena, 23), msb);
    // The clamp keeps the shift at most 23 whatever msb is for a zero fraction, and a zero takes
    // its own path below anyway.
    Operand* normShiftClamped = IMinimumS32(context, normShift, MakeConstant(arena, 23));
    Operand* shiftedFrac = ShiftLeft(context, frac, normShiftClamped);
    Operand* normFrac = BitwiseAnd(context, shiftedFrac, MakeConstant(arena, 0x7FFFFF));
    Operand* denormalExp = IAdd(context, msb, MakeConstant(arena, 874));
    // Example: 1.0f has exp 127, so 1023 here, giving a high word of 0x3FF00000 and a low word of
    // 0.
    Operand* normalExp = IAdd(context, exp, MakeConstant(arena, 896));

    Operand* expIsZero = ICompareEqual(context, exp, MakeConstant(arena, 0));
    Operand* fracIsZero = ICompareEqual(context, frac, MakeConstant(arena, 0));
    Operand* expIsMax = ICompareEqual(context, exp, MakeConstant(arena, 0xFF));
    Operand* isZero = BitwiseAnd(context, expIsZero, fracIsZero);
    Operand* fracNotZero = ICompareNotEqual(context, frac, MakeConstant(arena, 0));
    Operand* isNan = BitwiseAnd(context, expIsMax, fracNotZero);

    Operand* finiteExp = ConditionalSelect(context, expIsZero, denormalExp, normalExp);
    Operand* nonZeroExp = ConditionalSelect(context, expIsMax, MakeConstant(arena, 0x7FF), finiteExp);
    // A zero keeps exponent 0, so only its sign stays set. A maximum exponent maps to 0x7FF for
    // both infinity and NaN.
    Operand* expD = ConditionalSelect(context, isZero, MakeConstant(arena, 0), nonZeroExp);
    Operand* fracD = ConditionalSelect(context, expIsZero, normFrac, frac);
    // The double's quiet bit, fraction bit 51, is bit 19 of the high word.
    Operand* quietBit = ConditionalSelect(context, isNan, MakeConstant(arena, 0x80000), MakeConstant(arena, 0));

    // The float's 23 fraction bits take the top of the double's 52: the lowest 3 go to the top of
    // the low word and the other 20 to the bottom of the high word.
    Operand* lowWord = ShiftLeft(context, fracD, MakeConstant(arena, 29));
    Operand* fracTop = ShiftRightU32(context, fracD, MakeConstant(arena, 3));
    Operand* expBits = ShiftLeft(context, expD, MakeConstant(arena, 20));
    Operand* highMagnitude = BitwiseOr(context, fracTop, expBits);
    Operand* highQuiet = BitwiseOr(context, highMagnitude, quietBit);
    Operand* highWord = BitwiseOr(context, highQuiet, sign);

    Copy(context, outLow, lowWord);
    Copy(context, outHigh, highWord);
    ReturnNothing(context);
    return MakeFunction(context, "ConvertFloatToDouble", false, 1, 2);
}

namespace {

// Compare-and-swap loop on one word of shared memory `memoryId`: retried
// until no other invocation changed the word in between. Gives the word's
// value before this invocation's update.
template <typename Operation>
IntermediateRepresentation::Operand* GenerateSharedAtomicCasLoop(EmitterContext& context,
                                                                 IntermediateRepresentation::Operand* wordOffset,
                                                                 int32_t memoryId, Operation operation) {
    IrArena& arena = context.Arena();
    IntermediateRepresentation::Operand* loop = MakeLabel(arena);
    context.MarkLabel(loop);
    // The word is read afresh on each pass, and the update is computed from that read.
    IntermediateRepresentation::Operand* oldValue = Load(context, StorageKind::SharedMemory, memoryId, wordOffset);
    IntermediateRepresentation::Operand* newValue = operation(oldValue);
    IntermediateRepresentation::Operand* result =
        AtomicCompareAndSwap(context, StorageKind::SharedMemory, memoryId, wordOffset, oldValue, newValue);
    // The swap gives back the value it found. A mismatch means another invocation wrote in
    // between, so the loop goes round again.
    IntermediateRepresentation::Operand* failed = ICompareNotEqual(context, result, oldValue);
    BranchIfTrue(context, loop, failed);
    // After the loop, oldValue is the value the successful swap replaced.
    return oldValue;
}

} // namespace

// isMin picks the signed minimum; otherwise the signed maximum is kept.
HelperFunctionManager::Function* HelperFunctionManager::GenerateSharedAtomicSigned(int32_t id, bool isMin) {
    IrArena& arena = *_arena;
    EmitterContext context(arena);
    Operand* wordOffset = MakeArgument(arena, 0);
    Operand* value = MakeArgument(arena, 1);

    // The word offset argument is used as is. The memory id is fixed inside the function, which is
    // why each id gets its own helper.
    Operand* result = GenerateSharedAtomicCasLoop(context, wordOffset, id, [&](Operand* memValue) {
        return isMin ? IMinimumS32(context, memValue, value) : IMaximumS32(context, memValue, value);
    });
    Return(context, result);

    std::string name = std::string(isMin ? "SharedAtomicMin" : "SharedAtomicMax") + "_" + std::to_string(id);
    return MakeFunction(context, name.c_str(), true, 2, 0);
}

HelperFunctionManager::Function* HelperFunctionManager::GenerateSharedStore(int32_t id, int32_t bitSize) {
    IrArena& arena = *_arena;
    EmitterContext context(arena);
    Operand* offset = MakeArgument(arena, 0);
    Operand* value = MakeArgument(arena, 1);

    // Argument 0 is a byte address: the word is byte >> 2, and the field starts (byte & 3) * 8
    // bits in. Example: byte 6 is word 1, bit 16.
    Operand* wordOffset = ShiftRightU32(context, offset, MakeConstant(arena, 2));
    Operand* bitOffset = GetBitOffset(context, offset);
    // Example: a 16-bit store at byte 7 starts at bit 24 and has room for 8 bits, so only the
    // value's low byte lands in this word.
    Operand* width = GetFieldWidth(context, bitOffset, bitSize);
    GenerateSharedAtomicCasLoop(context, wordOffset, id, [&](Operand* memValue) {
        return BitfieldInsert(context, memValue, value, bitOffset, width);
    });
    ReturnNothing(context);

    std::string name = "SharedStore" + std::to_string(bitSize) + "_" + std::to_string(id);
    return MakeFunction(context, name.c_str(), false, 2, 0);
}

// The result is one of 0, 8, 16 or 24.
IntermediateRepresentation::Operand* HelperFunctionManager::GetBitOffset(EmitterContext& context, Operand* byteOffset) {
    IrArena& arena = context.Arena();
    Operand* byteInWord = BitwiseAnd(context, byteOffset, MakeConstant(arena, 3));
    return ShiftLeft(context, byteInWord, MakeConstant(arena, 3));
}

IntermediateRepresentation::Operand* HelperFunctionManager::GetFieldWidth(EmitterContext& context, Operand* bitOffset,
                                                                          int32_t bitSize) {
    IrArena& arena = context.Arena();
    Operand* width = MakeConstant(arena, bitSize);
    // An 8-bit field starts at bit 24 at most, so it always fits in the word.
    if (bitSize <= 8)
        return width;
    Operand* room = ISubtract(context, MakeConstant(arena, 32), bitOffset);
    // Unsigned minimum of the field size and the bits left above the offset.
    return IMinimumU32(context, width, room);
}

namespace {

IntermediateRepresentation::Operand* GenerateLoadSubgroupLaneId(EmitterContext& context, int32_t subgroupSize) {
    IrArena& arena = context.Arena();
    IntermediateRepresentation::Operand* laneId =
        Load(context, StorageKind::Input, static_cast<int>(IoVariable::SubgroupLaneId));
    // Up to 32 host lanes, the lane id already is the guest lane.
    if (subgroupSize <= 32) {
        return laneId;
    }
    // A wider subgroup holds several guest warps; the low 5 bits give the lane within this one.
    return BitwiseAnd(context, laneId, MakeConstant(arena, 0x1F));
}

// A 32-lane guest warp stays within its own 32 lanes of a wider host subgroup.
IntermediateRepresentation::Operand* GenerateSubgroupShuffleIndex(EmitterContext& context,
                                                                  IntermediateRepresentation::Operand* srcIndex,
                                                                  int32_t subgroupSize) {
    if (subgroupSize <= 32) {
        return srcIndex;
    }
    IrArena& arena = context.Arena();
    IntermediateRepresentation::Operand* laneId =
        Load(context, StorageKind::Input, static_cast<int>(IoVariable::SubgroupLaneId));
    IntermediateRepresentation::Operand* warpBase = BitwiseAnd(context, laneId, MakeConstant(arena, 0x60));
    // Example with 64 lanes: host lane 40 has base 32, so guest lane 5 reads host lane 37. The
    // 0x60 mask keeps up to four 32-lane warps apart.
    return BitwiseOr(context, warpBase, srcIndex);
}

} // namespace

HelperFunctionManager::Function* HelperFunctionManager::GenerateShuffle(HelperFunctionName functionName,
                                                                        int32_t subgroupSize) {
    IrArena& arena = *_arena;
    EmitterContext context(arena);
    Operand* value = MakeArgument(arena, 0);
    Operand* index = MakeArgument(arena, 1);
    Operand* mask = MakeArgument(arena, 2);
    Operand* validOut = MakeArgument(arena, 3);

    // The mask packs the clamp in bits 0-4 and the segment mask in bits 8-12.
    Operand* clamp = BitwiseAnd(context, mask, MakeConstant(arena, 0x1F));
    Operand* segMaskShifted = ShiftRightU32(context, mask, MakeConstant(arena, 8));
    Operand* segMask = BitwiseAnd(context, segMaskShifted, MakeConstant(arena, 0x1F));
    // Whatever the host width, laneId here is the lane within the 32-lane warp.
    Operand* laneId = GenerateLoadSubgroupLaneId(context, subgroupSize);
    Operand* notSegMask = BitwiseNot(context, segMask);
    Operand* clampNotSegMask = BitwiseAnd(context, clamp, notSegMask);
    Operand* minThreadId = BitwiseAnd(context, laneId, segMask);
    // Example: segMask 0x18 and clamp 7 give lane 13 a segment of lanes 8 to 15, so the minimum is
    // 8 and the maximum is 15.
    Operand* maxThreadId = BitwiseOr(context, clampNotSegMask, minThreadId);

    Operand* srcThreadId;
    Operand* valid;
    const char* name;
    switch (functionName) {
    case HelperFunctionName::Shuffle: {
        Operand* indexNotSegMask = BitwiseAnd(context, index, notSegMask);
        // Example: with that mask, index 3 from lane 13 reads lane 11, which is valid.
        srcThreadId = BitwiseOr(context, indexNotSegMask, minThreadId);
        valid = ICompareLessOrEqualUnsigned(context, srcThreadId, maxThreadId);
        name = "Shuffle";
        break;
    }
    case HelperFunctionName::ShuffleDown:
        srcThreadId = IAdd(context, laneId, index);
        // The compare is unsigned, so a source past the maximum lane is not valid.
        valid = ICompareLessOrEqualUnsigned(context, srcThreadId, maxThreadId);
        name = "ShuffleDown";
        break;
    case HelperFunctionName::ShuffleUp:
        srcThreadId = ISubtract(context, laneId, index);
        // The compare is signed, so a lane id below the index gives a negative source, which is
        // not valid.
        valid = ICompareGreaterOrEqual(context, srcThreadId, minThreadId);
        name = "ShuffleUp";
        break;
    default:
        srcThreadId = BitwiseExclusiveOr(context, laneId, index);
        valid = ICompareLessOrEqualUnsigned(context, srcThreadId, maxThreadId);
        name = "ShuffleXor";
        break;
    }

    // Out-argument 3 receives whether the source lane stayed within the segment.
    Copy(context, validOut, valid);
    // The host reads no value from a lane past its subgroup, and the index
    // (from a register) may point anywhere when the read is not valid: the
    // lane read is kept within the warp, and the select below drops it.
    Operand* warpLane = BitwiseAnd(context, srcThreadId, MakeConstant(arena, 0x1F));
    Operand* shuffleIndex = GenerateSubgroupShuffleIndex(context, warpLane, subgroupSize);
    Operand* shuffled = EmitterContextInsts::Shuffle(context, value, shuffleIndex);
    // A read that is not valid returns the calling lane's own value.
    Operand* result = ConditionalSelect(context, valid, shuffled, value);
    Return(context, result);
    // Three in-arguments, one out-argument, and a returned value.
    return MakeFunction(context, name, true, 3, 1);
}

IntermediateRepresentation::Operand* HelperFunctionManager::GetScaleIndex(EmitterContext& context, Operand* index) {
    IrArena& arena = context.Arena();
    Operand* scaleIndex = index;
    // Example: with FieldFragScaleCount holding 4, a vertex sampler index of 2 reads element 7,
    // while a fragment one reads element 3.
    if (_stage == ShaderStage::Vertex) {
        // Vertex shaders come after the fragment shader's textures in the
        // render-scale table.
        Operand* fragScaleCount =
            Load(context, StorageKind::ConstantBuffer, 0, MakeConstant(arena, SupportBuffer::FieldFragScaleCount));
        scaleIndex = IAdd(context, index, fragScaleCount);
    }
    // Element 0 belongs to the fragment coordinate.
    return IAdd(context, scaleIndex, MakeConstant(arena, 1));
}

HelperFunctionManager::Function* HelperFunctionManager::GenerateTexelFetchScaleFunction() {
    IrArena& arena = *_arena;
    EmitterContext context(arena);
    Operand* input = MakeArgument(arena, 0);
    Operand* samplerIndex = MakeArgument(arena, 1);
    Operand* index = GetScaleIndex(context, samplerIndex);
    Operand* scale =
        Load(context, StorageKind::ConstantBuffer, 0, MakeConstant(arena, SupportBuffer::FieldRenderScale), index);

    // A scale of exactly 1 returns the coordinate untouched, skipping both conversions.
    Operand* scaleIsOne = FPCompareEqual(context, scale, MakeFloatConstant(arena, 1.0f));
    Operand* notOne = MakeLabel(arena);
    BranchIfFalse(context, notOne, scaleIsOne);
    Return(context, input);
    context.MarkLabel(notOne);

    // Only fragment shaders get the negative-scale path and the third argument it reads.
    const bool isFragment = _stage == ShaderStage::Fragment;
    if (isFragment) {
        // A negative scale marks a texture rendered at a scaled resolution
        // and read with unscaled coordinates: map the fragment's own pixel.
        Operand* scaleIsLessThanZero = FPCompareLess(context, scale, MakeFloatConstant(arena, 0.0f));
        Operand* notLessThanZero = MakeLabel(arena);
        BranchIfFalse(context, notLessThanZero, scaleIsLessThanZero);

        Operand* negScale = FPNegate(context, scale);
        Operand* inputAsFloat = IConvertS32ToFP32(context, input);
        Operand* inputScaled = FPMultiply(context, inputAsFloat, negScale);
        Operand* fragCoordY =
            Load(context, StorageKind::Input, static_cast<int>(IoVariable::FragmentCoord), MakeConstant(arena, 1));
        Operand* fragCoordX =
            Load(context, StorageKind::Input, static_cast<int>(IoVariable::FragmentCoord), MakeConstant(arena, 0));
        // Argument 2 picks the Y coordinate when true, otherwise X.
        Operand* fragCoord = ConditionalSelect(context, MakeArgument(arena, 2), fragCoordY, fragCoordX);
        Operand* inputBias = FPModulo(context, fragCoord, negScale);
        // Example: scale -2, input 10 and a fragment coordinate of 5.5 give 20 plus 1.5, truncated
        // to 21.
        Operand* inputWithBias = FPAdd(context, inputScaled, inputBias);
        Operand* biased = SaturatingConversion::TruncateToS32(context, inputWithBias);
        Return(context, biased);
        context.MarkLabel(notLessThanZero);
    }

    // A coordinate from a register times the scale can pass the integer
    // range: the conversion saturates.
    Operand* inputFloat = IConvertS32ToFP32(context, input);
    Operand* scaled = FPMultiply(context, inputFloat, scale);
    Operand* result = SaturatingConversion::TruncateToS32(context, scaled);
    Return(context, result);
    // The argument count follows the stage: a fragment helper also takes the axis choice.
    return MakeFunction(context, "TexelFetchScale", true, isFragment ? 3 : 2, 0);
}

HelperFunctionManager::Function* HelperFunctionManager::GenerateTextureSizeUnscaleFunction() {
    IrArena& arena = *_arena;
    EmitterContext context(arena);
    Operand* input = MakeArgument(arena, 0);
    Operand* samplerIndex = MakeArgument(arena, 1);
    Operand* index = GetScaleIndex(context, samplerIndex);
    Operand* loaded =
        Load(context, StorageKind::ConstantBuffer, 0, MakeConstant(arena, SupportBuffer::FieldRenderScale), index);
    // The absolute value makes a scale with a negative mark divide the same as the positive one.
    Operand* scale = FPAbsolute(context, loaded);

    Operand* scaleIsOne = FPCompareEqual(context, scale, MakeFloatConstant(arena, 1.0f));
    Operand* notOne = MakeLabel(arena);
    BranchIfFalse(context, notOne, scaleIsOne);
    Return(context, input);
    context.MarkLabel(notOne);

    Operand* inputFloat = IConvertS32ToFP32(context, input);
    // Example: a size of 1920 at scale 2 reports 960.
    Operand* unscaled = FPDivide(context, inputFloat, scale);
    Operand* result = SaturatingConversion::TruncateToS32(context, unscaled);
    Return(context, result);
    // Two in-arguments, the size and the sampler index, and a returned value.
    return MakeFunction(context, "TextureSizeUnscale", true, 2, 0);
}

} // namespace Zerivox::Graphics::Shader::Translation
