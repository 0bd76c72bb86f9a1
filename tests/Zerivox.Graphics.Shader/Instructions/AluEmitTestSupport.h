/*
 * Builds instruction words, passes each through the emitter the instruction table binds to it, and
 * reads back the IR that call appended, either as printed text or as operation pointers.
 * EmitHarness owns the translation state: a byte-code accessor holding one Exit after optional
 * leading words, the decoded translator, its resource manager and the emitter context. Its
 * constructor must run before any Emit, and Emitted covers everything added after construction.
 * AluMachine executes those operations in order, reading sources from its register arrays,
 * constant-buffer map and local-variable map, and writing each destination back. RunWords chains
 * the two for a single compute context.
 */
#pragma once
// Harness for the integer/move/shift emitter tests: assembles instruction
// words, runs the emitter the instruction table binds to each word inside a
// real translation context, prints what it appended, and interprets the flat
// IR over a guest register file. Values produced by a host-undefined
// operation (a shift by 32 or more) are poisoned; a select that discards
// them clears the poison, so a poisoned register means undefined output.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Zerivox.Graphics.Shader/Decoders/DecodedProgram.h"
#include "Zerivox.Graphics.Shader/Decoders/DecoderTestSupport.h"
#include "Zerivox.Graphics.Shader/Decoders/InstTable.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrPrinter.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Zerivox.Graphics.Shader/TestSupport/EmitTestSupport.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Zerivox.Graphics.Shader/Translation/Translator.h"
#include "Zerivox.Graphics.Shader/Translation/TranslatorContext.h"

namespace Zerivox::Graphics::Shader::Testing {

// An instruction word from a 14-character table prefix plus fields, with
// the usual field helpers (Rd, Ra, Rb, Imm20 from DecoderTestSupport).
inline Inst Word(std::string_view prefix) { return Inst(prefix); }
// Places the register index in the 8-bit field at bit 39 and returns the same instruction, so it
// chains like the other field helpers.
inline Inst& Rc(Inst& inst, int r) { return inst.Bits(39, 8, static_cast<uint64_t>(r)); }
// Writes the word offset into the 14 bits at bit 20 and the slot into the 5 bits at bit 34; slot 3
// with offset 9 in these fields is what the tests print as cb3[9].
inline Inst& Cbuf(Inst& inst, int slot, int offset) {
    return inst.Bits(20, 14, static_cast<uint64_t>(offset)).Bits(34, 5, static_cast<uint64_t>(slot));
}

// Every tested emitter writes into Context, so successive Emit calls on one harness append, in
// order, to one operation list.
class EmitHarness {
  public:
    using Operand = IntermediateRepresentation::Operand;
    using Operation = IntermediateRepresentation::Operation;
    using Instruction = IntermediateRepresentation::Instruction;

    // Decodes a one-instruction program (a single Exit) at address 0 for SPIR-V on Vulkan;
    // subgroupSize is set on the accessor before decoding.
    explicit EmitHarness(ShaderStage stage = ShaderStage::Compute, int32_t subgroupSize = 32) {
        CodeBuilder code;
        code.Add(Exit());
        std::vector<uint64_t> words;
        auto flags = Translation::TranslationFlags::None;
        // Compute shaders get the Compute flag and begin directly with the code; every other stage
        // gets ten leading words, the first holding the stage value shifted left by 10.
        if (stage == ShaderStage::Compute) {
            flags = Translation::TranslationFlags::Compute;
        } else {
            words.assign(10, 0);
            words[0] = static_cast<uint64_t>(stage) << 10;
            words[1] = uint64_t{4} << 24; // threads per input primitive: a control shader's patch size
        }
        // The code words follow any leading words, and DecodeShader is given address 0, the start
        // of this combined vector.
        words.insert(words.end(), code.Words.begin(), code.Words.end());
        _accessor = std::make_unique<DecoderGpuAccessor>(words);
        _accessor->SubgroupSize = subgroupSize;
        Translation::TranslationOptions options(Translation::TargetLanguage::Spirv,
                                                Translation::TargetGraphicsApi::Vulkan, flags);
        _translator = std::make_unique<Translation::TranslatorContext>(
            Translation::Translator::DecodeShader(0, *_accessor, options));
        _resources = _translator->CreateResourceManager(false);
        Context = std::make_unique<Translation::EmitterContext>(*_translator, *_resources, _translator->Program(),
                                                                false, false);
        // Records how many operations the context holds right after construction, so Emitted can
        // leave that prologue out.
        _start = Context->Operations.size();
    }

    Translation::ShaderDefinitions& Definitions() { return _translator->Definitions(); }
    const std::vector<std::string>& Log() const { return _accessor->Messages; }
    // Instructions reported as left out (FakeGpuAccessor::Reports).
    const std::vector<std::string>& Reports() const { return _accessor->Reports; }

    // Runs the emitter bound to word; returns the IR it appended, one
    // operation per line. A word no emitter handles throws std::logic_error
    // with NoEmitterMessage.
    std::string Emit(uint64_t word) {
        // Remembered so the printed text covers only what this word added, not what earlier Emit
        // calls produced.
        const std::size_t before = Context->Operations.size();
        // The op's Emitter field is null for words the table binds to no emitter, which the next
        // line turns into an exception.
        const Decoders::InstOp op = Decoders::InstTable::GetOp(0x8, word);
        if (op.Emitter == nullptr)
            throw std::logic_error(NoEmitterMessage(word));
        // CurrOp is set to the decoded op before its emitter runs, so the context holds the word
        // being translated.
        Context->CurrOp = op;
        op.Emitter(*Context);
        std::span<Operation* const> all(Context->Operations);
        return IntermediateRepresentation::IrPrinter::PrintOperations(all.subspan(before));
    }

    // Everything emitted so far (after the prologue).
    std::span<Operation* const> Emitted() const {
        // The span views the live vector, so a later Emit that makes the vector reallocate leaves
        // it stale; take it after the last Emit.
        return std::span<Operation* const>(Context->Operations).subspan(_start);
    }

    // Public so that tests can reach the emitter context directly.
    std::unique_ptr<Translation::EmitterContext> Context;

  private:
    std::unique_ptr<DecoderGpuAccessor> _accessor;
    std::unique_ptr<Translation::TranslatorContext> _translator;
    std::unique_ptr<Translation::ResourceManager> _resources;
    std::size_t _start = 0;
};

// Guest register file plus an interpreter for straight-line IR.
class AluMachine {
  public:
    using Operand = IntermediateRepresentation::Operand;
    using Operation = IntermediateRepresentation::Operation;
    using Instruction = IntermediateRepresentation::Instruction;
    using OperandType = IntermediateRepresentation::OperandType;
    using RegisterType = Decoders::RegisterType;

    // One 32-bit register value plus a poison mark; the mark travels through copies and selects
    // and is checked only when a test reads through R, P or CC.
    struct Value {
        uint32_t Bits = 0;
        bool Poison = false;
    };

    // Register indices taken from operands are masked to these sizes: 0xFF for general registers,
    // 7 for predicates and 3 for flags.
    Value Gpr[256];
    Value Pred[8];
    // Condition flags, filled by index through SetCC; a set flag is all ones and a clear flag
    // zero, as with predicates.
    Value Flags[4];
    // A (slot, word) pair with no entry reads as 0 in Get.
    std::map<std::pair<int, int>, uint32_t> Cbuf; // (slot, word) -> value
    // Input loads: the IoVariable and component (-1 when none).
    std::function<uint32_t(int, int)> OnInput;

    // Each getter throws std::logic_error naming the register if it holds poison, so a test fails
    // on undefined output instead of comparing an arbitrary value.
    uint32_t R(int index) const { return Check(Gpr[index], "R" + std::to_string(index)); }
    bool P(int index) const { return Check(Pred[index], "P" + std::to_string(index)) != 0; }
    uint32_t CC(int index) const { return Check(Flags[index], "CC" + std::to_string(index)); }
    void SetR(int index, uint32_t value) { Gpr[index] = {value, false}; }
    // True is stored as 0xFFFFFFFF and false as 0, the same form the interpreter's compares
    // produce, so bitwise operations on them stay all ones or zero.
    void SetP(int index, bool value) { Pred[index] = {value ? 0xFFFFFFFFu : 0u, false}; }
    void SetCC(int index, bool value) { Flags[index] = {value ? 0xFFFFFFFFu : 0u, false}; }

    // Executes the operations in sequence with no branching; labels and comments are skipped, so
    // the IR must be straight-line.
    void Run(std::span<Operation* const> operations) {
        for (const Operation* op : operations)
            Execute(*op);
    }

  private:
    static uint32_t Check(const Value& value, const std::string& name) {
        if (value.Poison)
            throw std::logic_error(name + " holds an undefined value");
        return value.Bits;
    }

    // Only register and local reads can carry poison; constants and constant-buffer words never
    // do.
    Value Get(const Operand* operand) {
        switch (operand->Type) {
        case OperandType::Constant:
            return {static_cast<uint32_t>(operand->Value), false};
        case OperandType::ConstantBuffer: {
            // Keys the map by the operand's slot and offset; a pair with no entry reads as 0.
            auto it = Cbuf.find({operand->GetCbufSlot(), operand->GetCbufOffset()});
            return {it == Cbuf.end() ? 0u : it->second, false};
        }
        case OperandType::Register:
            return RegisterSlot(operand);
        // Locals are keyed by operand pointer, so a read finds a value only through the same
        // operand object an earlier Set wrote; otherwise it throws.
        case OperandType::LocalVariable: {
            auto it = _locals.find(operand);
            if (it == _locals.end())
                throw std::logic_error("read of an unassigned local");
            return it->second;
        }
        default:
            throw std::logic_error("unsupported operand type");
        }
    }

    // Returns a reference so Set can write in place; any register type other than general or
    // predicate lands in Flags.
    Value& RegisterSlot(const Operand* operand) {
        const Decoders::Register reg = operand->GetRegister();
        switch (reg.Type) {
        case RegisterType::Gpr:
            return Gpr[reg.Index & 0xFF];
        case RegisterType::Predicate:
            return Pred[reg.Index & 7];
        default:
            return Flags[reg.Index & 3];
        }
    }

    // A null destination drops the result; a register destination is written in place, and
    // anything else is stored as a local keyed by its pointer.
    void Set(const Operand* operand, Value value) {
        if (operand == nullptr)
            return;
        if (operand->Type == OperandType::Register) {
            RegisterSlot(operand) = value;
        } else {
            _locals[operand] = value;
        }
    }

    static float F(uint32_t v) { return std::bit_cast<float>(v); }
    static uint32_t B(bool v) { return v ? 0xFFFFFFFFu : 0u; }
    static int32_t S(uint32_t v) { return static_cast<int32_t>(v); }

    // Collects every source first and ORs their poison, so an ordinary operation's result is
    // poisoned if any input was; Copy and ConditionalSelect carry poison their own way below.
    void Execute(const Operation& op) {
        std::vector<Value> s;
        bool poison = false;
        for (const Operand* source : op.Sources()) {
            s.push_back(Get(source));
            poison |= s.back().Poison;
        }
        auto u = [&](int i) { return s.at(static_cast<std::size_t>(i)).Bits; };
        // fp reads the FP32 bit of the full instruction value while the switch keys on its
        // InstCode, so one case serves both the integer and float forms of Negate, Absolute,
        // CompareEqual, CompareNotEqual and CompareLess.
        const bool fp = (static_cast<uint32_t>(op.Inst) & static_cast<uint32_t>(Instruction::FP32)) != 0;
        uint32_t r = 0;
        switch (IntermediateRepresentation::InstCode(op.Inst)) {
        case Instruction::Comment:
        case Instruction::MarkLabel:
            return;
        case Instruction::Copy:
            Set(op.Dest(), s.at(0));
            return;
        // Only the condition's poison and the chosen source's poison reach the destination, and
        // poison on the branch not taken is dropped. Example: cond 0, a poisoned s1 and s2 = 5
        // give 5 unpoisoned, which is how a select that guards a wide shift clears it.
        case Instruction::ConditionalSelect: {
            Value cond = s.at(0);
            Value chosen = cond.Bits != 0 ? s.at(1) : s.at(2);
            chosen.Poison |= cond.Poison;
            Set(op.Dest(), chosen);
            return;
        }
        case Instruction::Add:
            r = u(0) + u(1);
            break;
        case Instruction::Subtract:
            r = u(0) - u(1);
            break;
        case Instruction::Multiply:
            r = u(0) * u(1);
            break;
        case Instruction::MultiplyHighS32:
            // Takes the high half of the signed 64-bit product: 0x80000000 (-2^31) times 2 is
            // -2^32, whose high word is 0xFFFFFFFF.
            r = static_cast<uint32_t>(static_cast<uint64_t>(int64_t{S(u(0))} * int64_t{S(u(1))}) >> 32);
            break;
        case Instruction::MultiplyHighU32:
            r = static_cast<uint32_t>((uint64_t{u(0)} * uint64_t{u(1)}) >> 32);
            break;
        case Instruction::Negate:
            // Float negation flips only the sign bit; integer negation wraps, so 0x80000000
            // negates to itself.
            r = fp ? u(0) ^ 0x80000000u : 0u - u(0);
            break;
        case Instruction::Absolute:
            // The integer absolute value of 0x80000000 likewise wraps back to 0x80000000.
            r = fp ? u(0) & 0x7FFFFFFFu : (S(u(0)) < 0 ? 0u - u(0) : u(0));
            break;
        case Instruction::BitwiseAnd:
            r = u(0) & u(1);
            break;
        case Instruction::BitwiseOr:
            r = u(0) | u(1);
            break;
        case Instruction::BitwiseExclusiveOr:
            r = u(0) ^ u(1);
            break;
        case Instruction::BitwiseNot:
            r = ~u(0);
            break;
        case Instruction::ShiftLeft:
        case Instruction::ShiftRightU32:
        case Instruction::ShiftRightS32: {
            const uint32_t count = u(1);
            // A count of 32 or more is undefined for 32-bit host shifts, so the result is poisoned
            // instead of computed, and r stays 0.
            if (count >= 32) {
                poison = true;
                break;
            }
            const Instruction code = IntermediateRepresentation::InstCode(op.Inst);
            r = code == Instruction::ShiftLeft       ? u(0) << count
                : code == Instruction::ShiftRightU32 ? u(0) >> count
                                                     : static_cast<uint32_t>(S(u(0)) >> count);
            break;
        }
        // Requires a field that lies wholly inside the word and is at least one bit wide, so an
        // out-of-range extract fails the test rather than being clamped here.
        case Instruction::BitfieldExtractS32: {
            const uint32_t offset = u(1), bits = u(2);
            if (offset + bits > 32 || bits == 0)
                throw std::logic_error("bit-field extract out of range");
            // Moves the field to the top and shifts it back arithmetically to sign-extend: value
            // 0x87654321, offset 24 and 8 bits give 0x87000000, then 0xFFFFFF87.
            const uint32_t field = (u(0) >> offset) << (32 - bits);
            r = static_cast<uint32_t>(S(field) >> (32 - bits));
            break;
        }
        // Builds the result one bit at a time from r = 0, so bit i of the source lands at bit 31 -
        // i.
        case Instruction::BitfieldReverse:
            for (int i = 0; i < 32; i++)
                r |= ((u(0) >> i) & 1u) << (31 - i);
            break;
        case Instruction::CompareEqual:
            r = B(fp ? F(u(0)) == F(u(1)) : u(0) == u(1));
            break;
        case Instruction::CompareNotEqual:
            r = B(fp ? F(u(0)) != F(u(1)) : u(0) != u(1));
            break;
        case Instruction::CompareLess:
            r = B(fp ? F(u(0)) < F(u(1)) : S(u(0)) < S(u(1)));
            break;
        case Instruction::CompareLessOrEqual:
            r = B(S(u(0)) <= S(u(1)));
            break;
        case Instruction::CompareGreater:
            r = B(S(u(0)) > S(u(1)));
            break;
        case Instruction::CompareGreaterOrEqual:
            r = B(S(u(0)) >= S(u(1)));
            break;
        case Instruction::CompareLessU32:
            r = B(u(0) < u(1));
            break;
        case Instruction::CompareLessOrEqualU32:
            r = B(u(0) <= u(1));
            break;
        case Instruction::CompareGreaterU32:
            r = B(u(0) > u(1));
            break;
        case Instruction::CompareGreaterOrEqualU32:
            r = B(u(0) >= u(1));
            break;
        case Instruction::Minimum:
            r = static_cast<uint32_t>(std::min(S(u(0)), S(u(1))));
            break;
        case Instruction::Maximum:
            r = static_cast<uint32_t>(std::max(S(u(0)), S(u(1))));
            break;
        case Instruction::MinimumU32:
            r = std::min(u(0), u(1));
            break;
        case Instruction::MaximumU32:
            r = std::max(u(0), u(1));
            break;
        case Instruction::Load:
            // Passes the first source and the second if one exists, or -1 when it does not.
            // OnInput must be set before a Load runs, or std::function throws
            // std::bad_function_call.
            r = OnInput(static_cast<int>(u(0)), s.size() > 1 ? static_cast<int>(u(1)) : -1);
            break;
        // Any other instruction code throws with its numeric value, so a test cannot silently pass
        // over IR the interpreter does not model.
        default:
            throw std::logic_error("instruction not interpreted: " + std::to_string(static_cast<uint32_t>(op.Inst)));
        }
        // Ordinary results keep the poison gathered from sources or set by an oversized shift.
        Set(op.Dest(), {r, poison});
    }

    // Storage for local-variable operands, kept for this machine and keyed by operand address.
    std::unordered_map<const Operand*, Value> _locals;
};

// Emits the words in a fresh compute context and runs them on a machine
// whose registers R0.. hold regs and whose flags Z, N, C, V hold flags.
inline AluMachine RunWords(const std::vector<uint64_t>& words, const std::vector<uint32_t>& regs,
                           const std::vector<bool>& flags = {}) {
    // One default harness (compute stage, subgroup size 32) receives all the words, in order.
    EmitHarness harness;
    for (uint64_t word : words)
        harness.Emit(word);
    AluMachine machine;
    // Registers past regs.size() and flags past flags.size() keep their zero, unpoisoned defaults.
    for (std::size_t i = 0; i < regs.size(); i++)
        machine.SetR(static_cast<int>(i), regs[i]);
    for (std::size_t i = 0; i < flags.size(); i++)
        machine.SetCC(static_cast<int>(i), flags[i]);
    // Runs only what the words emitted and skips the context's prologue.
    machine.Run(harness.Emitted());
    return machine;
}

} // namespace Zerivox::Graphics::Shader::Testing
