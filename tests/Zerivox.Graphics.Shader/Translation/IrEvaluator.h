/*
 * Runs one IR function from its first block, one block at a time, with every value held as a
 * 32-bit word. Each operation first goes to ExecuteFloatOrDouble. If that declines it, Execute
 * applies the integer, bitwise, memory and hook rules. Results are stored through Set into
 * arguments, guest registers or a map of locals keyed by the destination operand. Double-precision
 * results go to a separate map that only the double-aware operations read. A run resets only the
 * locals and Discarded, so tests can preset Registers, Arguments and SharedMemory and read them
 * back after Run.
 */
#pragma once
// A small interpreter for IR functions in the form ControlFlowGraph::Create
// leaves them (no phis; guest registers, before SSA, are read and written by
// name): runs one invocation with 32-bit values, so tests can check what
// generated IR computes, not only how it looks. Memory and subgroup access go
// through hooks.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Zerivox::Graphics::Shader::Testing {

// Set the hooks and public fields before calling Run. A hook is called only when an operation of
// its kind is reached, so a test needs only the ones its IR uses.
class IrEvaluator {
  public:
    using Instruction = IntermediateRepresentation::Instruction;
    using Operand = IntermediateRepresentation::Operand;
    using Operation = IntermediateRepresentation::Operation;
    using OperandType = IntermediateRepresentation::OperandType;
    using StorageKind = IntermediateRepresentation::StorageKind;

    // Load of ConstantBuffer or Input: the storage kind and the evaluated
    // sources (resource index first).
    std::function<uint32_t(StorageKind, std::span<const uint32_t>)> OnLoad;
    // Store to any memory but shared memory: the storage kind and the
    // evaluated sources (the value last).
    std::function<void(StorageKind, std::span<const uint32_t>)> OnStore;
    // Call: the evaluated sources (the function id first); the value the
    // callee returns, if any.
    std::function<std::optional<uint32_t>(std::span<const uint32_t>)> OnCall;
    // Two-source Shuffle: the value and the host lane it reads.
    std::function<uint32_t(uint32_t, uint32_t)> OnShuffle;
    // Any operation without a rule of its own here (texture operations,
    // Discard...): the operation and its evaluated sources; the value of its
    // destination, if it has one. Unset, such an operation throws.
    std::function<uint32_t(const Operation&, std::span<const uint32_t>)> OnOther;
    // Words indexed by the second source of a shared-memory Load, Store or AtomicCompareAndSwap.
    // Access goes through at(), so an index past its size throws std::out_of_range, and a test
    // must size it first.
    std::vector<uint32_t> SharedMemory;
    // In-arguments followed by out-arguments.
    std::vector<uint32_t> Arguments;
    // Guest registers of IR not yet in SSA form, by (type, index); one never
    // written reads 0.
    std::map<std::pair<int, int>, uint32_t> Registers;
    // When set, an operation whose operands SPIR-V and GLSL leave its result
    // undefined for (a shift by 32 or more, a bit field with offset, count
    // or their sum past 32, an integer division by 0) throws
    // std::domain_error, also when a later select would discard the result.
    bool RejectUndefinedOperands = false;
    // Set when the run ended at a Discard (Run then returns no value).
    bool Discarded = false;

    // Runs the function; the returned value, or none for a plain Return.
    std::optional<uint32_t> Run(const IntermediateRepresentation::Function& function) {
        // Clearing the locals means a run can never read a local left over from an earlier run.
        // Registers, Arguments and SharedMemory are left as the test set them.
        _values.clear();
        Discarded = false;
        // Block 0 is taken as the entry. A function with no blocks throws std::out_of_range here.
        const IntermediateRepresentation::BasicBlock* block = function.Blocks.at(0);
        // The limit counts blocks entered, not operations. An endless loop in the IR therefore
        // ends in a logic_error instead of hanging the test.
        for (int steps = 0; steps < 100000; steps++) {
            // The fall-through successor is the default. Only a Branch, or a conditional branch
            // that is taken, replaces it.
            const IntermediateRepresentation::BasicBlock* next = block->Next();
            // Any node that is not an Operation is taken to be a phi, which this interpreter
            // rejects.
            for (const IntermediateRepresentation::INode* node : block->Operations) {
                const Operation* op = node->AsOperation();
                if (op == nullptr)
                    throw std::logic_error("phi nodes are not evaluated");
                // InstCode drops flag bits such as FP32, so the plain instruction codes below
                // match every precision.
                Instruction code = IntermediateRepresentation::InstCode(op->Inst);
                if (code == Instruction::Comment)
                    continue;
                // Discard ends the run here and never reaches Execute or OnOther.
                if (code == Instruction::Discard) {
                    Discarded = true;
                    return std::nullopt;
                }
                if (code == Instruction::Return) {
                    // A Return with a source gives it as a 32-bit word read through Get.
                    if (op->SourcesCount() == 0)
                        return std::nullopt;
                    return Get(op->GetSource(0));
                }
                // The break skips whatever follows the branch in the block, so a branch acts as
                // the block's last operation.
                if (code == Instruction::Branch) {
                    next = block->Branch();
                    break;
                }
                // Any non-zero source counts as true. For example, BranchIfFalse on 0 gives cond
                // false, which equals (code == BranchIfTrue), so the branch is taken. Otherwise
                // next stays the fall-through block.
                if (code == Instruction::BranchIfTrue || code == Instruction::BranchIfFalse) {
                    bool cond = Get(op->GetSource(0)) != 0;
                    if (cond == (code == Instruction::BranchIfTrue))
                        next = block->Branch();
                    break;
                }
                Execute(*op);
            }
            // This happens when a block has no fall-through and its branch was not taken, or when
            // it has no branch at all.
            if (next == nullptr)
                throw std::logic_error("fell off the end of the function");
            block = next;
        }
        throw std::logic_error("step limit reached");
    }

  private:
    // F and U reinterpret bits and never convert values, so float results keep their exact bit
    // patterns, NaN payloads included.
    static float F(uint32_t v) { return std::bit_cast<float>(v); }
    static uint32_t U(float v) { return std::bit_cast<uint32_t>(v); }
    // True is all ones, the same mask the comparisons produce. Conditions elsewhere only test for
    // non-zero.
    static uint32_t B(bool v) { return v ? 0xFFFFFFFFu : 0u; }
    static int32_t S(uint32_t v) { return static_cast<int32_t>(v); }

    // Keying by both type and index keeps registers of different types with the same index apart.
    static std::pair<int, int> RegisterKey(const Operand* operand) {
        const Decoders::Register reg = operand->GetRegister();
        return {static_cast<int>(reg.Type), reg.Index};
    }

    // Constants are truncated to their low 32 bits and Undefined reads 0. A local must have been
    // written earlier in the same run, otherwise the read throws.
    uint32_t Get(const Operand* operand) {
        switch (operand->Type) {
        case OperandType::Constant:
            return static_cast<uint32_t>(operand->Value);
        case OperandType::Argument:
            return Arguments.at(static_cast<std::size_t>(operand->Value));
        case OperandType::Undefined:
            return 0;
        case OperandType::Register: {
            auto it = Registers.find(RegisterKey(operand));
            return it == Registers.end() ? 0 : it->second;
        }
        case OperandType::LocalVariable: {
            auto it = _values.find(operand);
            if (it == _values.end())
                throw std::logic_error("read of an unassigned local");
            return it->second;
        }
        default:
            throw std::logic_error("unsupported operand type");
        }
    }

    // A null destination, meaning an operation with no result, is ignored. Every operand type
    // other than Argument and Register lands in _values under its address, so reads match on the
    // operand object itself, not on an equal value.
    void Set(const Operand* operand, uint32_t value) {
        if (operand == nullptr)
            return;
        if (operand->Type == OperandType::Argument) {
            Arguments.at(static_cast<std::size_t>(operand->Value)) = value;
        } else if (operand->Type == OperandType::Register) {
            Registers[RegisterKey(operand)] = value;
        } else {
            _values[operand] = value;
        }
    }

    // Float, double and conversion operations are taken first. Only what ExecuteFloatOrDouble
    // declines is evaluated here with every source read as a 32-bit word.
    void Execute(const Operation& op) {
        if (ExecuteFloatOrDouble(op))
            return;
        std::vector<uint32_t> s;
        for (const Operand* source : op.Sources())
            s.push_back(Get(source));
        // Sources are read through at(), so an operation with too few sources throws
        // std::out_of_range instead of reading past the vector.
        auto src = [&](int i) { return s.at(static_cast<std::size_t>(i)); };
        // Only the FP32 flag is tested here. An FP64 operation that ExecuteFloatOrDouble declined
        // is evaluated by the integer rules.
        const bool fp = (static_cast<uint32_t>(op.Inst) & static_cast<uint32_t>(Instruction::FP32)) != 0;
        const Instruction code = IntermediateRepresentation::InstCode(op.Inst);
        // The check runs before any result is computed. An undefined integer operand therefore
        // throws even when later IR would ignore the result.
        if (RejectUndefinedOperands && !fp)
            CheckDefined(code, s);
        uint32_t r = 0;
        switch (code) {
        case Instruction::Copy:
            r = src(0);
            break;
        case Instruction::Add:
            // One case serves both forms, chosen by the FP32 flag: float arithmetic on the
            // reinterpreted bits, or wrapping 32-bit integer arithmetic.
            r = fp ? U(F(src(0)) + F(src(1))) : src(0) + src(1);
            break;
        case Instruction::Subtract:
            r = fp ? U(F(src(0)) - F(src(1))) : src(0) - src(1);
            break;
        case Instruction::Multiply:
            r = fp ? U(F(src(0)) * F(src(1))) : src(0) * src(1);
            break;
        case Instruction::Divide:
            // Integer division is signed and truncates toward zero. For example, 0xFFFFFFF9 (-7) /
            // 2 gives -3, which is 0xFFFFFFFD.
            r = fp ? U(F(src(0)) / F(src(1))) : static_cast<uint32_t>(S(src(0)) / S(src(1)));
            break;
        case Instruction::Negate:
            // The float form flips only the sign bit, so +0 becomes -0 and NaNs keep their
            // payload. The integer form wraps, so 1 becomes 0xFFFFFFFF.
            r = fp ? src(0) ^ 0x80000000u : 0u - src(0);
            break;
        case Instruction::Absolute:
            r = fp ? src(0) & 0x7FFFFFFFu : static_cast<uint32_t>(std::abs(S(src(0))));
            break;
        case Instruction::Modulo: {
            float x = F(src(0)), y = F(src(1));
            // Both sources are read as floats whatever the flags. The result takes the sign of y:
            // x = -1 and y = 3 give floor(-1/3) = -1, so -1 + 3 = 2.
            r = U(x - y * std::floor(x / y));
            break;
        }
        case Instruction::LogicalAnd:
            // Any two non-zero words give the all-ones mask, not just masks themselves.
            r = B(src(0) != 0 && src(1) != 0);
            break;
        case Instruction::BitwiseAnd:
            r = src(0) & src(1);
            break;
        case Instruction::BitwiseOr:
            r = src(0) | src(1);
            break;
        case Instruction::BitwiseExclusiveOr:
            r = src(0) ^ src(1);
            break;
        case Instruction::BitwiseNot:
            r = ~src(0);
            break;
        case Instruction::ShiftLeft:
            // A shift by 32 or more gives 0 here and is never passed to the C++ shift operator.
            r = src(1) >= 32 ? 0 : src(0) << src(1);
            break;
        case Instruction::ShiftRightU32:
            r = src(1) >= 32 ? 0 : src(0) >> src(1);
            break;
        case Instruction::ShiftRightS32:
            // Only the low five bits of the count are used, so a shift by 33 acts as a shift by 1.
            r = static_cast<uint32_t>(S(src(0)) >> (src(1) & 31));
            break;
        case Instruction::CompareEqual:
            r = B(src(0) == src(1));
            break;
        case Instruction::CompareNotEqual:
            r = B(src(0) != src(1));
            break;
        case Instruction::CompareLess:
            // Comparisons without the U32 suffix read both words as signed. 0xFFFFFFFF < 1 is true
            // here, while CompareLessU32 gives false for the same words.
            r = B(S(src(0)) < S(src(1)));
            break;
        case Instruction::CompareGreater:
            r = B(S(src(0)) > S(src(1)));
            break;
        case Instruction::CompareGreaterOrEqual:
            r = B(S(src(0)) >= S(src(1)));
            break;
        case Instruction::CompareLessOrEqualU32:
            r = B(src(0) <= src(1));
            break;
        case Instruction::CompareGreaterU32:
            r = B(src(0) > src(1));
            break;
        case Instruction::CompareGreaterOrEqualU32:
            r = B(src(0) >= src(1));
            break;
        case Instruction::CompareLessU32:
            r = B(src(0) < src(1));
            break;
        case Instruction::ConditionalSelect:
            // Source 0 is the condition, and any non-zero value picks source 1.
            r = src(0) != 0 ? src(1) : src(2);
            break;
        case Instruction::Maximum:
            // Maximum and Minimum without the U32 suffix compare signed. Their float forms were
            // already handled by ExecuteFloatOrDouble.
            r = static_cast<uint32_t>(std::max(S(src(0)), S(src(1))));
            break;
        case Instruction::Minimum:
            r = static_cast<uint32_t>(std::min(S(src(0)), S(src(1))));
            break;
        case Instruction::MaximumU32:
            r = std::max(src(0), src(1));
            break;
        case Instruction::MinimumU32:
            r = std::min(src(0), src(1));
            break;
        case Instruction::FindMSBU32:
            // The index of the highest set bit: 0x10 has 27 leading zeros, so the result is 31 -
            // 27 = 4. Zero gives all ones, which is -1.
            r = src(0) == 0 ? 0xFFFFFFFFu : 31u - static_cast<uint32_t>(std::countl_zero(src(0)));
            break;
        case Instruction::BitfieldInsert: {
            if (src(3) == 0 || src(2) >= 32) { // an empty field (at most at bit 32)
                r = src(0);
                break;
            }
            // Source 0 is the base, source 1 the inserted bits, source 2 the offset and source 3
            // the count. Offset 4 and count 8 give the mask 0xFF << 4 = 0xFF0, so bits 4 to 11
            // come from source 1 shifted up by 4.
            uint32_t mask = src(3) >= 32 ? ~0u : ((1u << src(3)) - 1u) << src(2);
            r = (src(0) & ~mask) | ((src(1) << src(2)) & mask);
            break;
        }
        case Instruction::BitfieldExtractU32:
        case Instruction::BitfieldExtractS32: {
            // Operands within 0-32 as the host defines them; the field's
            // top bit is the sign of a signed extract.
            const uint32_t offset = src(1), count = src(2);
            // An empty field, or one starting at bit 32 or above, leaves r at 0.
            if (count == 0 || offset >= 32)
                break;
            r = src(0) >> offset;
            // A count of 32 or more keeps every bit from the offset upward. For a signed extract
            // these bits are not sign-extended.
            if (count >= 32)
                break;
            r &= (1u << count) - 1u;
            if (code == Instruction::BitfieldExtractS32)
                r = static_cast<uint32_t>(S(r << (32 - count)) >> (32 - count));
            break;
        }
        case Instruction::BitfieldReverse:
            // Bit i moves to bit 31 - i, so 1 becomes 0x80000000 and 0x80000000 becomes 1.
            for (int i = 0; i < 32; i++)
                r |= ((src(0) >> i) & 1u) << (31 - i);
            break;
        case Instruction::FindLSB:
            // The index of the lowest set bit: 8 gives 3, and 0 gives all ones.
            r = src(0) == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(std::countr_zero(src(0)));
            break;
        case Instruction::FindMSBS32: {
            // The highest bit that differs from the sign bit.
            const uint32_t bits = S(src(0)) < 0 ? ~src(0) : src(0);
            r = bits == 0 ? 0xFFFFFFFFu : 31u - static_cast<uint32_t>(std::countl_zero(bits));
            break;
        }
        case Instruction::Call:
            if (!OnCall)
                throw std::logic_error("a call without an OnCall hook");
            // A callee that returns nothing writes 0 into the destination, if the call has one.
            r = OnCall(s).value_or(0);
            break;
        case Instruction::Shuffle:
            // Source 0 is the value and source 1 the lane it is read from.
            r = OnShuffle(src(0), src(1));
            break;
        case Instruction::Load:
            if (op.StorageKind == StorageKind::SharedMemory) {
                // Only the second source is used as the word index. The first source is not read
                // here.
                r = SharedMemory.at(src(1));
            } else {
                r = OnLoad(op.StorageKind, s);
            }
            break;
        case Instruction::Store:
            if (op.StorageKind == StorageKind::SharedMemory) {
                // The value stored is the third source, at the word index given by the second.
                SharedMemory.at(src(1)) = src(2);
            } else {
                OnStore(op.StorageKind, s);
            }
            // A store has no destination, so it returns before Set.
            return;
        case Instruction::AtomicCompareAndSwap: {
            // The exchange always acts on SharedMemory, whatever the operation's storage kind. It
            // gives the old word and writes source 3 only when that word equals source 2.
            uint32_t& word = SharedMemory.at(src(1));
            r = word;
            if (word == src(2))
                word = src(3);
            break;
        }
        default:
            // The hook's result becomes the destination's value, like any rule above.
            if (OnOther) {
                r = OnOther(op, s);
                break;
            }
            throw std::logic_error("instruction not evaluated: " + std::to_string(static_cast<uint32_t>(op.Inst)));
        }
        Set(op.Dest(), r);
    }

    // The positions passed to field are those of the offset and count sources. Offset 20 with
    // count 16 sums to 36 and throws, while offset 32 with count 0 sums to 32 and passes.
    static void CheckDefined(Instruction code, const std::vector<uint32_t>& s) {
        auto field = [&](std::size_t offset, std::size_t count) {
            if (s.at(offset) > 32 || s.at(count) > 32 || s.at(offset) + s.at(count) > 32)
                throw std::domain_error("bit field at " + std::to_string(s.at(offset)) + " of " +
                                        std::to_string(s.at(count)) + " bits: undefined on the host");
        };
        switch (code) {
        case Instruction::ShiftLeft:
        case Instruction::ShiftRightS32:
        case Instruction::ShiftRightU32:
            // All three shifts throw for counts of 32 or more, even though ShiftRightS32 itself
            // would mask the count.
            if (s.at(1) >= 32)
                throw std::domain_error("shift by " + std::to_string(s.at(1)) + ": undefined on the host");
            break;
        case Instruction::BitfieldExtractS32:
        case Instruction::BitfieldExtractU32:
            field(1, 2);
            break;
        case Instruction::BitfieldInsert:
            field(2, 3);
            break;
        case Instruction::Divide:
            // Besides a zero divisor, 0x80000000 / 0xFFFFFFFF (INT32_MIN / -1) is rejected because
            // its quotient does not fit in 32 bits. Float division never reaches this check.
            if (s.at(1) == 0 || (s.at(0) == 0x80000000u && s.at(1) == 0xFFFFFFFFu))
                throw std::domain_error("integer division: undefined on the host");
            break;
        default:
            break;
        }
    }

    // Local results keyed by operand address, emptied at the start of each Run.
    std::unordered_map<const Operand*, uint32_t> _values;

    // ---- Float comparisons, rounding, conversions and doubles ----
    // What the back ends compute: comparisons are ordered (false with a NaN
    // operand), Round is to nearest even, and a float-to-integer conversion
    // of a NaN or of a value outside the integer type is undefined on the
    // host, so evaluating one throws. Doubles (PackDouble2x32 and FP64
    // results) are kept in a map of their own.

    std::unordered_map<const Operand*, uint64_t> _doubles;

    // These reinterpret bits only, so _doubles holds exact 64-bit patterns.
    static double D(uint64_t v) { return std::bit_cast<double>(v); }
    static uint64_t UD(double v) { return std::bit_cast<uint64_t>(v); }

    // An operand counts as a double only once this object has written it into _doubles.
    // ConditionalSelect relies on this to choose between the two maps.
    bool IsDouble(const Operand* operand) const { return _doubles.count(operand) != 0; }
    // Only _doubles is searched, so a double source can never be a constant, argument or register
    // operand here.
    double GetDouble(const Operand* operand) const {
        auto it = _doubles.find(operand);
        if (it == _doubles.end())
            throw std::logic_error("a double operand that no PackDouble2x32 or FP64 operation wrote");
        return D(it->second);
    }

    // std::round sends halves away from zero, so exact halves are handled separately. 2.5 has
    // floor 2, which is even, and gives 2. 3.5 gives 4. -2.5 has floor -3, where fmod gives -1, so
    // it gives -2.
    static double RoundEven(double x) {
        const double down = std::floor(x);
        const double rest = x - down;
        if (rest != 0.5)
            return std::round(x);
        return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
    }

    // The integer a host conversion gives, or a throw where it has none.
    static uint32_t CheckedConvert(double x, bool isSigned) {
        // Truncation comes first, so 4294967295.9 still converts to 4294967295, and -0.9 converts
        // to unsigned 0. The test is written negated so that a NaN, which fails every comparison,
        // throws.
        const double t = std::trunc(x);
        const double min = isSigned ? -2147483648.0 : 0.0;
        // The limits are exclusive: 2147483648.0 has no signed result, and 4294967296.0 has no
        // unsigned one.
        const double limit = isSigned ? 2147483648.0 : 4294967296.0;
        if (!(t >= min && t < limit))
            throw std::logic_error("float-to-integer conversion of " + std::to_string(x) + " has no defined result");
        return isSigned ? static_cast<uint32_t>(static_cast<int32_t>(t)) : static_cast<uint32_t>(t);
    }

    // Binary32 to binary16 bits, rounded to nearest even (what packHalf2x16
    // does on the hosts the tests model); past the largest half: infinity.
    static uint32_t ToHalf(float value) {
        const uint32_t bits = U(value);
        // This moves the float's sign bit 31 into the half's bit 15.
        const uint32_t sign = (bits >> 16) & 0x8000u;
        if (std::isnan(value))
            return sign | 0x7E00u;
        const double magnitude = std::fabs(static_cast<double>(value));
        // The largest half is 65504, and the next step would be 65536. Halfway, 65520, rounds to
        // even, which is upward, so everything from 65520 on becomes infinity.
        if (magnitude >= 65520.0)
            return sign | 0x7C00u;
        // Scale to units of the half's last place at the value's exponent.
        int exponent = magnitude == 0.0 ? -14 : std::max(std::ilogb(magnitude), -14);
        const double units = RoundEven(std::ldexp(magnitude, 10 - exponent));
        uint32_t result = static_cast<uint32_t>(units);
        if (result == 0)
            return sign;
        // If rounding carries to 2048, for example 2047.5 units, the value becomes 1024 at the
        // next exponent. A subnormal that rounds up to 1024 passes the next test and becomes the
        // smallest normal, with exponent field 1.
        if (result >= 2048) { // rounded up to the next binade
            result >>= 1;
            exponent++;
        }
        if (result < 1024)
            return sign | result; // subnormal
        return sign | (static_cast<uint32_t>(exponent + 15) << 10) | (result & 0x3FFu);
    }

    // NotEqual is written as < || > so that a NaN gives false, where C++ != would give true. The
    // default case stands for GreaterOrEqual, the one code left among those this section passes
    // in.
    static bool OrderedCompare(Instruction code, double a, double b) {
        switch (code) {
        case Instruction::CompareEqual:
            return a == b;
        case Instruction::CompareNotEqual:
            return a < b || a > b;
        case Instruction::CompareLess:
            return a < b;
        case Instruction::CompareLessOrEqual:
            return a <= b;
        case Instruction::CompareGreater:
            return a > b;
        default:
            return a >= b;
        }
    }

    // Handles the operations of this section; false for any other.
    bool ExecuteFloatOrDouble(const Operation& op) {
        const uint32_t inst = static_cast<uint32_t>(op.Inst);
        const bool fp32 = (inst & static_cast<uint32_t>(Instruction::FP32)) != 0;
        const bool fp64 = (inst & static_cast<uint32_t>(Instruction::FP64)) != 0;
        const Instruction code = IntermediateRepresentation::InstCode(op.Inst);
        // Floats are widened to double, which is exact. A single-precision result is rounded back
        // to float only when setFloat stores it.
        auto f = [&](int i) { return static_cast<double>(F(Get(op.GetSource(i)))); };
        auto d = [&](int i) { return GetDouble(op.GetSource(i)); };
        auto value = [&](int i) { return fp64 ? d(i) : f(i); };
        // A float result in the operation's own precision.
        auto setFloat = [&](double v) {
            if (fp64) {
                _doubles[op.Dest()] = UD(v);
            } else {
                Set(op.Dest(), U(static_cast<float>(v)));
            }
        };
        switch (code) {
        case Instruction::CompareEqual:
        case Instruction::CompareNotEqual:
        case Instruction::CompareLess:
        case Instruction::CompareLessOrEqual:
        case Instruction::CompareGreater:
        case Instruction::CompareGreaterOrEqual:
            // A comparison without a float flag is left to the integer rules in Execute.
            if (!fp32 && !fp64)
                return false;
            Set(op.Dest(), B(OrderedCompare(code, value(0), value(1))));
            return true;
        // IsNan has no flag check: it reads its source as a double when FP64 is set and as a float
        // otherwise.
        case Instruction::IsNan:
            Set(op.Dest(), B(std::isnan(value(0))));
            return true;
        case Instruction::FusedMultiplyAdd:
            if (fp64) {
                setFloat(std::fma(d(0), d(1), d(2)));
            } else if (fp32) {
                // std::fma on floats rounds once to float. Going through double and then narrowing
                // could round twice.
                Set(op.Dest(), U(std::fma(F(Get(op.GetSource(0))), F(Get(op.GetSource(1))), F(Get(op.GetSource(2))))));
            } else {
                return false;
            }
            return true;
        case Instruction::Clamp: {
            if (!fp32 && !fp64)
                return false;
            // NClamp: a NaN value gives the minimum.
            const double x = value(0), min = value(1), max = value(2);
            setFloat(std::isnan(x) ? min : std::min(std::max(x, min), max));
            return true;
        }
        case Instruction::Maximum:
        case Instruction::Minimum:
            if (!fp32 && !fp64)
                return false;
            // NMin, NMax: a NaN operand gives the other one. Which zero the
            // host gives for -0 and +0 is its own; so is the C library's.
            setFloat(code == Instruction::Maximum ? std::fmax(value(0), value(1)) : std::fmin(value(0), value(1)));
            return true;
        case Instruction::LogarithmB2:
            // The host leaves log2 of 0 and of negative values undefined.
            if (RejectUndefinedOperands && !(value(0) > 0.0))
                throw std::domain_error("log2 of " + std::to_string(value(0)) + ": undefined on the host");
            setFloat(std::log2(value(0)));
            return true;
        case Instruction::Floor:
            // Floor, Ceiling, Truncate and Round are taken whatever the flags, and read a float
            // unless FP64 is set.
            setFloat(std::floor(value(0)));
            return true;
        case Instruction::Ceiling:
            setFloat(std::ceil(value(0)));
            return true;
        case Instruction::Truncate:
            setFloat(std::trunc(value(0)));
            return true;
        case Instruction::Round:
            setFloat(RoundEven(value(0)));
            return true;
        case Instruction::Absolute:
        case Instruction::Negate:
            // Single-precision Absolute and Negate go back to Execute's sign-bit rules. Only the
            // FP64 forms are handled here.
            if (!fp64)
                return false;
            _doubles[op.Dest()] = code == Instruction::Negate ? UD(d(0)) ^ (1ull << 63) : UD(d(0)) & ~(1ull << 63);
            return true;
        case Instruction::Add:
        case Instruction::Subtract:
        case Instruction::Multiply:
            // Single-precision Add, Subtract and Multiply stay in Execute, where they are computed
            // directly in float.
            if (!fp64)
                return false;
            setFloat(code == Instruction::Add        ? d(0) + d(1)
                     : code == Instruction::Subtract ? d(0) - d(1)
                                                     : d(0) * d(1));
            return true;
        case Instruction::ConditionalSelect:
            // The double map is used when either candidate is a double. The condition itself is
            // read as a 32-bit word.
            if (!IsDouble(op.GetSource(1)) && !IsDouble(op.GetSource(2)))
                return false;
            _doubles[op.Dest()] = UD(Get(op.GetSource(0)) != 0 ? d(1) : d(2));
            return true;
        case Instruction::PackDouble2x32:
            // Source 0 becomes the low word (bits 0 to 31) and source 1 the high word.
            _doubles[op.Dest()] = Get(op.GetSource(0)) | static_cast<uint64_t>(Get(op.GetSource(1))) << 32;
            return true;
        case Instruction::UnpackDouble2x32:
            // Index 1 picks the high word, and any other index picks the low one.
            Set(op.Dest(), static_cast<uint32_t>(UD(d(0)) >> (op.Index == 1 ? 32 : 0)));
            return true;
        case Instruction::ConvertFP32ToS32:
        case Instruction::ConvertFP32ToU32:
            // The float is widened exactly, so the range check sees its true value.
            Set(op.Dest(), CheckedConvert(f(0), code == Instruction::ConvertFP32ToS32));
            return true;
        case Instruction::ConvertFP64ToS32:
        case Instruction::ConvertFP64ToU32:
            Set(op.Dest(), CheckedConvert(d(0), code == Instruction::ConvertFP64ToS32));
            return true;
        case Instruction::ConvertS32ToFP32:
            Set(op.Dest(), U(static_cast<float>(S(Get(op.GetSource(0))))));
            return true;
        case Instruction::ConvertU32ToFP32:
            Set(op.Dest(), U(static_cast<float>(Get(op.GetSource(0)))));
            return true;
        case Instruction::ConvertS32ToFP64:
            _doubles[op.Dest()] = UD(static_cast<double>(S(Get(op.GetSource(0)))));
            return true;
        case Instruction::ConvertU32ToFP64:
            _doubles[op.Dest()] = UD(static_cast<double>(Get(op.GetSource(0))));
            return true;
        case Instruction::ConvertFP32ToFP64:
            // Widening float to double is exact, so no rounding happens here.
            _doubles[op.Dest()] = UD(f(0));
            return true;
        case Instruction::ConvertFP64ToFP32:
            Set(op.Dest(), U(static_cast<float>(d(0))));
            return true;
        case Instruction::UnpackHalf2x16: {
            // The shift binds tighter than &, so the chosen half is moved down first and then
            // masked. Index 1 picks the high 16 bits.
            const uint32_t half = Get(op.GetSource(0)) >> (op.Index == 1 ? 16 : 0) & 0xFFFFu;
            const uint32_t exponent = half >> 10 & 0x1Fu;
            const double sign = (half & 0x8000u) != 0 ? -1.0 : 1.0;
            // Exponent 31 means infinity or NaN. Otherwise a normal half adds its implicit bit
            // 0x400 and is scaled by 2^(exponent - 25). For example, 0x3C00 gives 1024 × 2^-10 =
            // 1.0, and the subnormal 0x0001 uses exponent 1 and gives 2^-24.
            const double magnitude =
                exponent == 0x1F ? ((half & 0x3FFu) != 0 ? std::nan("") : INFINITY)
                                 : std::ldexp(static_cast<double>((half & 0x3FFu) | (exponent != 0 ? 0x400u : 0u)),
                                              static_cast<int>(std::max(exponent, 1u)) - 25);
            Set(op.Dest(), U(static_cast<float>(sign * magnitude)));
            return true;
        }
        case Instruction::PackHalf2x16:
            // Source 0 fills the low 16 bits and source 1 the high 16 bits.
            Set(op.Dest(), ToHalf(F(Get(op.GetSource(0)))) | ToHalf(F(Get(op.GetSource(1)))) << 16);
            return true;
        default:
            return false;
        }
    }
};

} // namespace Zerivox::Graphics::Shader::Testing
