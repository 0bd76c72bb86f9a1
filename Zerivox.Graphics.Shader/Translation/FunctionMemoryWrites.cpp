/*
 * Works out which local and shared memory a call of a function may write, by reading the
 * function's IR blocks from the helper function manager and following its calls. Of walks the call
 * graph depth first with an explicit stack of Frames. Read builds each frame from one function's
 * own stores and atomics, plus its sorted callee ids. A finished frame's Writes is kept in _known
 * and merged into its caller with Add. _known and _open are indexed by function id and grow with
 * the manager's function list, and Settle keeps every stored Writes sorted, free of duplicates and
 * within MaxWords.
 */
#include "Zerivox.Graphics.Shader/Translation/FunctionMemoryWrites.h"

#include <algorithm>
#include <optional>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/NodeList.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Zerivox.Graphics.Shader/Translation/HelperFunctionManager.h"

namespace Zerivox::Graphics::Shader::Translation {

using namespace IntermediateRepresentation;

namespace {

// The value of an index made of constants through copies, adds and shifts,
// or nothing. Looks at a few definitions only: the emitters make a word
// index in three steps from a register or a constant.
std::optional<uint32_t> ConstantValue(const Operand* operand, int& budget) {
    // Every visit, constant leaves included, spends one unit of budget, so a long or branching
    // chain of definitions gives up instead of recursing on. A null operand or a spent budget
    // yields nothing.
    if (operand == nullptr || budget-- <= 0)
        return std::nullopt;
    if (operand->Type == OperandType::Constant)
        return static_cast<uint32_t>(operand->Value);
    // Only a local variable with a recorded definition is followed; anything else, such as an
    // argument or a local with no definition, counts as not constant.
    if (operand->Type != OperandType::LocalVariable || operand->Definition == nullptr)
        return std::nullopt;
    const Operation* operation = operand->Definition->AsOperation();
    if (operation == nullptr || operation->DestsCount() != 1)
        return std::nullopt;
    if (operation->Inst == Instruction::Copy && operation->SourcesCount() == 1)
        return ConstantValue(operation->GetSource(0), budget);
    if (operation->SourcesCount() != 2)
        return std::nullopt;
    // Both sources must fold before the instruction is looked at, so a two-source operation of
    // another kind still spends budget on its sources. Example: Add(ShiftLeft(3, 2), 1) spends 5
    // of the 16 units and gives 13.
    const std::optional<uint32_t> a = ConstantValue(operation->GetSource(0), budget);
    if (!a)
        return std::nullopt;
    const std::optional<uint32_t> b = ConstantValue(operation->GetSource(1), budget);
    if (!b)
        return std::nullopt;
    switch (operation->Inst) {
    case Instruction::Add:
        return *a + *b;
    case Instruction::ShiftLeft:
        // Shift counts are masked to 0..31, and every result wraps in 32 bits.
        return *a << (*b & 31);
    case Instruction::ShiftRightU32:
        return *a >> (*b & 31);
    default:
        return std::nullopt;
    }
}

std::optional<uint32_t> ConstantValue(const Operand* operand) {
    // Each index asked about starts with a fresh budget of 16 visits.
    int budget = 16;
    return ConstantValue(operand, budget);
}

} // namespace

const FunctionMemoryWrites::Writes& FunctionMemoryWrites::Of(int32_t functionId) {
    const std::vector<IntermediateRepresentation::Function*>& functions = _hfm.Functions();
    // Ids are checked against the manager's current function list, which can grow between calls of
    // Of.
    auto valid = [&functions](int32_t id) { return id >= 0 && static_cast<std::size_t>(id) < functions.size(); };
    // An id outside the list gets the shared result that writes everything.
    if (!valid(functionId))
        return _everything;
    // Functions added since the last call lengthen the list; the per-id tables grow to match, with
    // new entries not yet known and not open.
    if (_known.size() < functions.size()) {
        _known.resize(functions.size());
        _open.resize(functions.size(), 0);
    }
    const auto at = static_cast<std::size_t>(functionId);
    // A result worked out before is returned as is, so each function is read at most once.
    if (_known[at] != nullptr)
        return *_known[at];

    // Depth first through the calls, without recursion. A call of a
    // function still on the stack closes a cycle: every function on it may
    // then write anything.
    std::vector<Frame> stack;
    stack.push_back(Read(functionId));
    _open[at] = 1;
    while (!stack.empty()) {
        // The reference is not used after the push_back below: the loop continues and fetches the
        // new back frame, since the push may move the frames.
        Frame& frame = stack.back();
        if (frame.Next < frame.Callees.size()) {
            const int32_t callee = frame.Callees[frame.Next++];
            // An id out of range, or a callee still open (a self-call or a call back into the
            // walk's own chain), makes this frame write everything. Add then carries that down to
            // each caller as the frames close.
            if (!valid(callee) || _open[static_cast<std::size_t>(callee)] != 0) {
                frame.Found.Everything = true;
            } else if (const Writes* known = _known[static_cast<std::size_t>(callee)].get(); known != nullptr) {
                // A callee worked out earlier is merged without walking it again.
                Add(frame.Found, *known);
            } else {
                _open[static_cast<std::size_t>(callee)] = 1;
                stack.push_back(Read(callee));
            }
            continue;
        }
        // All callees are merged, so the result is settled and stored by id. The function leaves
        // the open set before its caller takes the result in.
        Settle(frame.Found);
        const auto id = static_cast<std::size_t>(frame.Id);
        _known[id] = std::make_unique<Writes>(std::move(frame.Found));
        _open[id] = 0;
        stack.pop_back();
        if (!stack.empty())
            Add(stack.back().Found, *_known[id]);
    }
    return *_known[at];
}

FunctionMemoryWrites::Frame FunctionMemoryWrites::Read(int32_t id) const {
    Frame frame{id, {}, {}};
    Writes& found = frame.Found;
    // A function whose blocks cannot be had may write anything.
    std::span<BasicBlock* const> blocks;
    // When the blocks cannot be had the span stays empty, so the loop below adds nothing.
    found.Everything = !_hfm.TryGetBlocks(id, blocks);
    for (const BasicBlock* block : blocks) {
        for (const INode* node = block->Operations.First(); node != nullptr; node = node->ListNext()) {
            const Operation* operation = node->AsOperation();
            if (operation == nullptr)
                continue;
            const int count = operation->SourcesCount();
            // Source 0 of a call names the callee. A constant one is walked later by Of; any other
            // target could be any function.
            if (operation->Inst == Instruction::Call) {
                const Operand* callee = count > 0 ? operation->GetSource(0) : nullptr;
                if (callee == nullptr || callee->Type != OperandType::Constant) {
                    found.Everything = true;
                } else {
                    frame.Callees.push_back(callee->Value);
                }
                continue;
            }
            const StorageKind kind = operation->StorageKind;
            const bool shared = kind == StorageKind::SharedMemory || kind == StorageKind::SharedMemory8 ||
                                kind == StorageKind::SharedMemory16;
            const bool atomic = InstructionExtensions::IsAtomic(operation->Inst);
            // Only stores and atomic operations on shared memory of any width or on local memory
            // are writes; loads and other storage kinds are skipped.
            if ((!shared && kind != StorageKind::LocalMemory) || (operation->Inst != Instruction::Store && !atomic))
                continue;
            const Operand* memory = count > 0 ? operation->GetSource(0) : nullptr;
            // Source 0 names the memory; a non-constant or negative id cannot be keyed.
            if (memory == nullptr || memory->Type != OperandType::Constant || memory->Value < 0) {
                found.Everything = true;
                continue;
            }
            const uint32_t key = MemoryKey(shared, memory->Value);
            // The sources after the memory and before the values written
            // index it: a one-word memory has none, and more than one is not
            // one of these memories' forms (the whole memory counts).
            const int indices = count - 1 - InstructionExtensions::WrittenValueCount(operation->Inst);
            // Example: a store with count 3 and one written value has one index source.
            std::optional<uint32_t> word;
            if (indices == 0) {
                word = 0;
            } else if (indices == 1) {
                // Example: byte address 13 of a SharedMemory8 store folds to word 3.
                word = ConstantValue(operation->GetSource(1));
                // The small stores take a byte address.
                if (word && (kind == StorageKind::SharedMemory8 || kind == StorageKind::SharedMemory16))
                    *word >>= 2;
            }
            // An index that does not fold, or more than one index source, marks the whole memory.
            if (word) {
                found.Words.push_back(WordKey(key, static_cast<int32_t>(*word)));
            } else {
                found.Memories.push_back(key);
            }
        }
    }
    // Duplicate callee ids are dropped, so each is looked up once for this frame.
    std::sort(frame.Callees.begin(), frame.Callees.end());
    frame.Callees.erase(std::unique(frame.Callees.begin(), frame.Callees.end()), frame.Callees.end());
    Settle(found);
    return frame;
}

void FunctionMemoryWrites::Add(Writes& to, const Writes& from) {
    // Everything already covers anything from could add.
    if (to.Everything)
        return;
    // Everything makes the lists meaningless, so they are dropped.
    if (from.Everything) {
        to.Everything = true;
        to.Memories.clear();
        to.Words.clear();
        return;
    }
    to.Memories.insert(to.Memories.end(), from.Memories.begin(), from.Memories.end());
    // The appended entries stay unsorted and may repeat until Settle runs, which Of does before
    // storing a result. Example: with MaxWords 128, settling starts once more than 256 words are
    // gathered.
    to.Words.insert(to.Words.end(), from.Words.begin(), from.Words.end());
    // Kept within bounds while the callees are added: each of them brings at
    // most MaxWords.
    if (to.Words.size() > 2 * MaxWords)
        Settle(to);
}

void FunctionMemoryWrites::Settle(Writes& writes) {
    if (writes.Everything) {
        writes.Memories.clear();
        writes.Words.clear();
        return;
    }
    // Sorted, duplicate-free lists let callers and the binary search below treat them as sets.
    std::sort(writes.Memories.begin(), writes.Memories.end());
    writes.Memories.erase(std::unique(writes.Memories.begin(), writes.Memories.end()), writes.Memories.end());
    std::sort(writes.Words.begin(), writes.Words.end());
    writes.Words.erase(std::unique(writes.Words.begin(), writes.Words.end()), writes.Words.end());
    // Example: 129 distinct words spread over two memories become those two memory keys, and Words
    // ends empty.
    if (writes.Words.size() > MaxWords) {
        // Too many words to keep one by one: their memories count whole.
        for (uint64_t word : writes.Words)
            writes.Memories.push_back(MemoryOfWord(word));
        writes.Words.clear();
        std::sort(writes.Memories.begin(), writes.Memories.end());
        writes.Memories.erase(std::unique(writes.Memories.begin(), writes.Memories.end()), writes.Memories.end());
        return;
    }
    // A word of a memory written whole says nothing more.
    auto whole = [&writes](uint64_t word) {
        return std::binary_search(writes.Memories.begin(), writes.Memories.end(), MemoryOfWord(word));
    };
    // Memories was sorted above, which the binary search in whole needs; a word whose memory is
    // already written whole is dropped.
    writes.Words.erase(std::remove_if(writes.Words.begin(), writes.Words.end(), whole), writes.Words.end());
}

} // namespace Zerivox::Graphics::Shader::Translation
