#include "Zerivox.Graphics.Shader/Instructions/InstEmitAluHelper.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Decoders/Block.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsFlow.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsIntegerArithmetic.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsIntegerLogical.h"
#include "Zerivox.Graphics.Shader/Decoders/Register.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Zerivox::Graphics::Shader::Instructions::InstEmitAluHelper {

namespace OH = IntermediateRepresentation::OperandHelper;
namespace Ins = Translation::EmitterContextInsts;
using Decoders::BoolOp;
using Decoders::IDstFmt;
using Decoders::ISrcDstFmt;
using Decoders::RegisterType;
using Decoders::VectorSelect;

namespace {

constexpr int ZeroFlag = 0;
constexpr int NegativeFlag = 1;

[[noreturn]] void ThrowUnsupported(std::string_view name, int32_t value) {
    const std::string text = name.empty() ? std::to_string(value) : std::string(name);
    throw Common::ArgumentException("The type \"" + text + "\" is not a supported integer type.");
}

Operand* Flag(EmitterContext& context, int index) { return OH::Register(context.Arena(), index, RegisterType::Flag); }

// The condition-code test that always holds.
constexpr int AlwaysCcc = 0xF;

struct FlagEffect {
    uint32_t Reads;
    uint32_t Writes;  // when the instruction runs
};

// What an instruction does to the flags, as far as its emitter goes. Only
// the instructions listed here are known to read no flag, or only the
// flags given; every other one counts as reading all of them. Writes are
// given for IADD alone (enough for the IADD.CC / IADD.X pairs of 64-bit
// address sums): a writer left out only keeps flags live that it would have
// ended. A new flag read in one of these emitters must show here.
FlagEffect EffectOf(const Decoders::InstOp& op) {
    using Decoders::InstName;
    switch (op.Name) {
    case InstName::Iadd:
    case InstName::Iadd32i: {
        // The extended form adds the carry in, and with CC also ANDs the zero
        // flag into the new one; CC writes all four.
        const bool wide = op.Name == InstName::Iadd32i;
        const bool extended = wide ? Decoders::InstIadd32i(op.RawOpCode).X() : Decoders::InstIaddR(op.RawOpCode).X();
        const bool writeCC = wide ? Decoders::InstIadd32i(op.RawOpCode).WriteCC()
                                  : Decoders::InstIaddR(op.RawOpCode).WriteCC();
        uint32_t reads = 0;
        if (extended)
            reads = CarryFlagBit | (writeCC ? ZeroFlagBit : 0u);
        return {reads, writeCC ? AllFlagBits : 0u};
    }
    case InstName::Lop:
    case InstName::Lop32i: {
        // Only the extended form with CC reads a flag: the zero flag, ANDed in.
        const bool wide = op.Name == InstName::Lop32i;
        const bool extended = wide ? Decoders::InstLop32i(op.RawOpCode).X() : Decoders::InstLopR(op.RawOpCode).X();
        const bool writeCC = wide ? Decoders::InstLop32i(op.RawOpCode).WriteCC()
                                  : Decoders::InstLopR(op.RawOpCode).WriteCC();
        return {extended && writeCC ? ZeroFlagBit : 0u, 0u};
    }
    // A branch or pop reads the flags only through its condition-code test.
    case InstName::Bra:
    case InstName::Brk:
    case InstName::Cont:
    case InstName::Sync:
        return {Decoders::InstBra(op.RawOpCode).Ccc() != AlwaysCcc ? AllFlagBits : 0u, 0u};
    // Emitters that never read a flag (some of them write flags).
    case InstName::Ssy:
    case InstName::Pbk:
    case InstName::Pcnt:
    case InstName::Pret:
    case InstName::Atom:
    case InstName::AtomCas:
    case InstName::Atoms:
    case InstName::AtomsCas:
    case InstName::Ldc:
    case InstName::Ldg:
    case InstName::Ldl:
    case InstName::Lds:
    case InstName::Red:
    case InstName::Stg:
    case InstName::Stl:
    case InstName::Sts:
    case InstName::Ald:
    case InstName::Ast:
    case InstName::Ipa:
    case InstName::Isberd:
    case InstName::Out:
    case InstName::Bfe:
    case InstName::Bfi:
    case InstName::Flo:
    case InstName::Popc:
    case InstName::Mufu:
    case InstName::Tex:
    case InstName::TexB:
    case InstName::Tld:
    case InstName::TldB:
    case InstName::Texs:
    case InstName::TexsF16:
    case InstName::Tlds:
    case InstName::Mov:
    case InstName::Mov32i:
    case InstName::S2r:
    case InstName::Sel:
    case InstName::Shf:
    case InstName::Shl:
    case InstName::Shr:
    case InstName::Fadd:
    case InstName::Fadd32i:
    case InstName::Ffma:
    case InstName::Ffma32i:
    case InstName::Fmul:
    case InstName::Fmul32i:
    case InstName::Dadd:
    case InstName::Dfma:
    case InstName::Dmul:
    case InstName::Hadd2:
    case InstName::Hadd232i:
    case InstName::Hfma2:
    case InstName::Hmul2:
    case InstName::Hmul232i:
    case InstName::Dmnmx:
    case InstName::Fmnmx:
    case InstName::Dset:
    case InstName::Dsetp:
    case InstName::Fcmp:
    case InstName::Fset:
    case InstName::Fsetp:
    case InstName::Hset2:
    case InstName::Hsetp2:
    case InstName::F2f:
    case InstName::F2i:
    case InstName::I2f:
    case InstName::I2i:
    case InstName::Iadd3:
    case InstName::Imad:
    case InstName::Imad32i:
    case InstName::Imul:
    case InstName::Imul32i:
    case InstName::Iscadd:
    case InstName::Iscadd32i:
    case InstName::Lea:
    case InstName::LeaHi:
        return {0, 0};
    default:
        return {AllFlagBits, 0};
    }
}

// The effect as far as it is certain: an instruction under a predicate may
// not write, and @!PT never runs.
FlagEffect CertainEffectOf(const Decoders::InstOp& op) {
    if (Decoders::HasFlag(op.Props, Decoders::InstProps::NoPred))
        return EffectOf(op);
    const auto predicate = static_cast<int>((op.RawOpCode >> 16) & 7);
    const bool inverted = ((op.RawOpCode >> 19) & 1) != 0;
    if (predicate != Decoders::Register::PredicateTrueIndex)
        return {EffectOf(op).Reads, 0u};
    return inverted ? FlagEffect{0u, 0u} : EffectOf(op);
}

// Instructions FlagsReadLater looks at after the current one.
constexpr std::size_t FlagLookahead = 32;

} // namespace

uint32_t FlagsReadLater(EmitterContext& context) {
    const Decoders::Block* block = context.CurrBlock;
    const std::size_t index = context.CurrOpIndex;
    if (block == nullptr || index >= block->Ops.size() || block->Ops[index].Address != context.CurrOp.Address ||
        block->Ops[index].RawOpCode != context.CurrOp.RawOpCode) {
        return AllFlagBits;
    }
    // Forward until every flag is either read or written again; what the
    // walk does not settle counts as read. The walk stops after a fixed
    // number of instructions, so that each writer costs at most that much
    // whatever the block's length.
    const std::vector<Decoders::InstOp>& ops = block->Ops;
    const std::size_t last = std::min(ops.size(), index + 1 + FlagLookahead);
    uint32_t undecided = AllFlagBits;
    uint32_t read = 0;
    for (std::size_t i = index + 1; i < last && undecided != 0; i++) {
        const FlagEffect effect = CertainEffectOf(ops[i]);
        read |= effect.Reads & undecided;
        undecided &= ~(effect.Reads | effect.Writes);
    }
    return read | undecided;
}

int64_t GetIntMin(IDstFmt type) {
    switch (type) {
    case IDstFmt::U16:
    case IDstFmt::U32:
        return 0;
    case IDstFmt::S16:
        return -32768;
    case IDstFmt::S32:
        return -2147483648LL;
    default:
        ThrowUnsupported(Decoders::ToString(type), static_cast<int32_t>(type));
    }
}

int64_t GetIntMax(IDstFmt type) {
    switch (type) {
    case IDstFmt::U16:
        return 65535;
    case IDstFmt::U32:
        return 4294967295LL;
    case IDstFmt::S16:
        return 32767;
    case IDstFmt::S32:
        return 2147483647;
    default:
        ThrowUnsupported(Decoders::ToString(type), static_cast<int32_t>(type));
    }
}

int64_t GetIntMin(ISrcDstFmt type) {
    switch (type) {
    case ISrcDstFmt::U8:
    case ISrcDstFmt::U16:
    case ISrcDstFmt::U32:
        return 0;
    case ISrcDstFmt::S8:
        return -128;
    case ISrcDstFmt::S16:
        return -32768;
    case ISrcDstFmt::S32:
        return -2147483648LL;
    default:
        ThrowUnsupported(Decoders::ToString(type), static_cast<int32_t>(type));
    }
}

int64_t GetIntMax(ISrcDstFmt type) {
    switch (type) {
    case ISrcDstFmt::U8:
        return 255;
    case ISrcDstFmt::U16:
        return 65535;
    case ISrcDstFmt::U32:
        return 4294967295LL;
    case ISrcDstFmt::S8:
        return 127;
    case ISrcDstFmt::S16:
        return 32767;
    case ISrcDstFmt::S32:
        return 2147483647;
    default:
        ThrowUnsupported(Decoders::ToString(type), static_cast<int32_t>(type));
    }
}

Operand* GetPredLogicalOp(EmitterContext& context, BoolOp boolOp, Operand* a, Operand* b) {
    switch (boolOp) {
    case BoolOp::And:
        return Ins::BitwiseAnd(context, a, b);
    case BoolOp::Or:
        return Ins::BitwiseOr(context, a, b);
    case BoolOp::Xor:
        return Ins::BitwiseExclusiveOr(context, a, b);
    }
    return a;
}

Operand* Extend(EmitterContext& context, Operand* value, VectorSelect select) {
    const int sel = static_cast<int>(select) & 0xF;
    const bool isSigned = (sel & 8) != 0;
    const int kind = sel & 7;
    int shift;
    int bits;
    if (kind <= 3) {
        shift = kind * 8;
        bits = 8;
    } else if (kind <= 5) {
        shift = (kind - 4) * 16;
        bits = 16;
    } else {
        return value; // 6, 7, 14, 15: the whole word
    }
    // A shift by 0 is still emitted: the IR shape does not depend on the
    // byte number.
    Operand* shiftOperand = OH::MakeConstant(context.Arena(), shift);
    Operand* shifted = Ins::ShiftRightU32(context, value, shiftOperand);
    if (!isSigned)
        return InstEmitHelper::ZeroExtendTo32(context, shifted, bits);
    Operand* offset = OH::MakeConstant(context.Arena(), 0);
    Operand* count = OH::MakeConstant(context.Arena(), bits);
    return Ins::BitfieldExtractS32(context, shifted, offset, count);
}

void SetZnFlags(EmitterContext& context, Operand* result, bool setCC, bool extended, uint32_t wanted) {
    if (!setCC)
        return;
    if ((wanted & ZeroFlagBit) != 0) {
        Operand* zero = OH::MakeConstant(context.Arena(), 0);
        Operand* isZero = Ins::ICompareEqual(context, result, zero);
        if (extended) {
            Operand* previous = Flag(context, ZeroFlag);
            isZero = Ins::BitwiseAnd(context, isZero, previous);
        }
        Operand* zeroFlag = Flag(context, ZeroFlag);
        Ins::Copy(context, zeroFlag, isZero);
    }
    if ((wanted & NegativeFlagBit) != 0) {
        Operand* zero2 = OH::MakeConstant(context.Arena(), 0);
        Operand* isNegative = Ins::ICompareLess(context, result, zero2);
        Operand* negativeFlag = Flag(context, NegativeFlag);
        Ins::Copy(context, negativeFlag, isNegative);
    }
}

void SetFPZnFlags(EmitterContext& context, Operand* result, bool setCC, Instruction fpType) {
    if (!setCC)
        return;
    Operand* zero = OH::MakeFloatConstant(context.Arena(), 0.0f);
    if (fpType == Instruction::FP64)
        zero = Ins::FP32ConvertToFP64(context, zero);
    Operand* isZero = Ins::FPCompareEqual(context, result, zero, fpType);
    Operand* zeroFlag = Flag(context, ZeroFlag);
    Ins::Copy(context, zeroFlag, isZero);
    Operand* isNegative = Ins::FPCompareLess(context, result, zero, fpType);
    Operand* negativeFlag = Flag(context, NegativeFlag);
    Ins::Copy(context, negativeFlag, isNegative);
}

Operand* AddWithCarry(EmitterContext& context, Operand* a, Operand* b, Operand*& carry) {
    Operand* sum = Ins::IAdd(context, a, b);
    Operand* wrapped = Ins::ICompareLessUnsigned(context, sum, a);
    carry = Ins::INegate(context, wrapped);
    return sum;
}

std::pair<Operand*, Operand*> NegateLong(EmitterContext& context, Operand* low, Operand* high) {
    Operand* notLow = Ins::BitwiseNot(context, low);
    Operand* one = OH::MakeConstant(context.Arena(), 1);
    Operand* carry = nullptr;
    Operand* newLow = AddWithCarry(context, notLow, one, carry);
    Operand* notHigh = Ins::BitwiseNot(context, high);
    Operand* newHigh = Ins::IAdd(context, notHigh, carry);
    return {newLow, newHigh};
}

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmitAluHelper
