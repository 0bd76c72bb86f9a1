/*
 * Checks a function's IR blocks for structural consistency, and hashes them so that a pass
 * reporting no change can be checked against the IR it left. Verify makes one ordered walk over
 * the blocks: it checks indices, successors and per-edge predecessor counts, then each block's
 * list links, phi placement, branch position, definition links and use counts. During that walk it
 * records every node's Place and collects each local it meets in first-seen order. A second loop
 * checks every collected local's Uses against those places, and VerifyDominance finally checks
 * reads against a dominator tree built from the current edges. VerifyAfter rewords Verify's
 * failure with a pass name, and Fingerprint folds blocks, nodes and operands, in list order, into
 * a 64-bit digest.
 */
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrVerifier.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/DominatorTree.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/PhiNode.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/TextureOperation.h"

namespace Zerivox::Graphics::Shader::IntermediateRepresentation {

// The environment is read once, by the first caller, and the answer is cached in a function-local
// static.
bool VerifyIrAfterPasses() noexcept {
    // Fixed for the life of the process: every translation of one run gets
    // the same checks, whatever the environment does later.
    static const bool enabled = [] {
        const char* value = std::getenv("ZV_VERIFY_IR");
        // Only the first two characters are inspected. Unset, "" and exactly "0" turn checking
        // off; anything else, even "00" or "false", turns it on.
        return value != nullptr && value[0] != '\0' && !(value[0] == '0' && value[1] == '\0');
    }();
    return enabled;
}

namespace {

constexpr std::string_view FailurePrefix = "IR check failed";

// Builds "IR check failed in block 3: what", or "IR check failed: what" when no block is given;
// VerifyAfter depends on this prefix to strip it.
[[noreturn]] void Fail(const BasicBlock* block, const std::string& what) {
    std::string message(FailurePrefix);
    if (block != nullptr) message += " in block " + std::to_string(block->Index);
    throw Common::InvalidOperationException(message + ": " + what);
}

// Compares slots by object identity, so for "Add x, x" it returns 2 for x; this is the figure a
// local's Uses.RefCount must match for this node.
int CountSlots(const INode* node, const Operand* operand) {
    int count = 0;
    for (int i = 0; i < node->SourcesCount(); i++) {
        if (node->GetSource(i) == operand) count++;
    }
    return count;
}

// Every destination present is a local nobody reads. The optimiser's dead-node
// removal leaves such a definition in its block after withdrawing its reads
// (the clean-up loop unlinks it on its next visit), so between passes a node
// like this may be missing from its sources' use sets, and its reads count
// for nothing.
// Nodes with side effects never die that way: they stay registered.
bool IsUnreadDefinition(const INode* node) {
    // A node with no destinations defines nothing, so its reads must stay registered.
    if (node->DestsCount() == 0) return false;
    if (const Operation* op = node->AsOperation()) {
        const Instruction inst = op->Inst;
        if (InstructionExtensions::IsAtomic(inst) || InstIndex(inst) == InstIndex(Instruction::Call) ||
            InstIndex(inst) == InstIndex(Instruction::ImageAtomic)) {
            return false;
        }
    }
    for (int d = 0; d < node->DestsCount(); d++) {
        const Operand* dest = node->GetDest(d);
        if (dest == nullptr) continue; // an absent destination (a result not asked for) counts for nothing
        // A single destination that is not a local, or that still has a reader, keeps the node
        // live.
        if (dest->Type != OperandType::LocalVariable || !dest->Uses.empty()) return false;
    }
    // Reached when every destination is an unread local or null; a node whose destinations are all
    // null also counts as unread.
    return true;
}

// Where a node sits: its block's position and its place in the block's list.
struct Place {
    // Index of the block, which Verify has already checked equals the block's position in the
    // span.
    int32_t Block;
    // Zero-based position in the block's Operations list; VerifyDominance compares these within
    // one block.
    int32_t Position;
};

// Every local read is dominated by its definition; see IrVerifier::Verify.
void VerifyDominance(std::span<BasicBlock* const> blocks, const std::unordered_map<const INode*, Place>& nodes);

}  // namespace

// The first pass must finish before the Uses loop and VerifyDominance run, since both rely on the
// full node map and the collected locals.
void IrVerifier::Verify(std::span<BasicBlock* const> blocks) {
    // Lookup-only containers: failures report the first problem in block
    // order, never an order taken from hashing.
    std::unordered_set<const BasicBlock*> blockSet(blocks.begin(), blocks.end());
    std::unordered_map<const INode*, Place> nodes;
    std::vector<const Operand*> locals;
    std::unordered_set<const Operand*> seenLocals;

    for (std::size_t i = 0; i < blocks.size(); i++) {
        const BasicBlock* block = blocks[i];
        // This check lets Place and VerifyDominance use Index as a position; for example, a block
        // at position 2 with Index 3 fails here.
        if (block->Index != static_cast<int>(i)) Fail(block, "index differs from position " + std::to_string(i));
        // Only Next and Branch count as successors, both here and when edges are counted below.
        for (const BasicBlock* succ : {block->Next(), block->Branch()}) {
            if (succ != nullptr && blockSet.count(succ) == 0) Fail(block, "successor outside the blocks");
        }
    }

    // Incoming edges of every block, counted per source block.
    std::unordered_map<const BasicBlock*, std::unordered_map<const BasicBlock*, int>> edges;
    // Edges keep their multiplicity: if A's Next and Branch are both B, then B's map holds A→2, so
    // B must list A twice.
    for (const BasicBlock* block : blocks) {
        if (block->Next() != nullptr) edges[block->Next()][block]++;
        if (block->Branch() != nullptr) edges[block->Branch()][block]++;
    }

    for (const BasicBlock* block : blocks) {
        // Predecessors: exactly one entry per incoming edge.
        const std::unordered_map<const BasicBlock*, int>& expected = edges[block];
        std::unordered_map<const BasicBlock*, int> listed;
        for (const BasicBlock* pred : block->Predecessors) listed[pred]++;
        // Map equality ignores order, so only the multiset of predecessors is checked.
        if (expected != listed) Fail(block, "predecessor list does not match the edges");

        // List links.
        const INode* previous = nullptr;
        int count = 0;
        bool pastPhis = false;
        for (const INode* node = block->Operations.First(); node != nullptr; node = node->ListNext()) {
            if (node->List() != &block->Operations) Fail(block, "node linked into another list");
            if (node->ListPrevious() != previous) Fail(block, "broken previous link");
            // The insert fails when the node was already placed earlier in this block or in
            // another block, so one node cannot be linked into two places.
            if (!nodes.emplace(node, Place{block->Index, count}).second) Fail(block, "node appears twice");
            previous = node;
            count++;

            if (node->IsPhi()) {
                if (pastPhis) Fail(block, "phi after a non-phi node");
                const PhiNode* phi = node->AsPhi();
                for (const PhiNode::PhiSource& source : phi->PhiSources()) {
                    if (blockSet.count(source.Block) == 0) Fail(block, "phi source block outside the blocks");
                }
            } else {
                pastPhis = true;
                // Every non-phi node is read as an Operation here.
                const Operation* op = node->AsOperation();
                // A branch instruction may only be the last node; anything after it would never
                // run.
                if (InstructionExtensions::IsBranch(op->Inst) && node->ListNext() != nullptr) Fail(block, "branch in the middle of a block");
            }

            for (int d = 0; d < node->DestsCount(); d++) {
                const Operand* dest = node->GetDest(d);
                if (dest != nullptr && dest->Type == OperandType::LocalVariable) {
                    if (dest->Definition != node) Fail(block, "local destination without its definition link");
                    // seenLocals removes duplicates, so locals keeps first-seen order and the
                    // later Uses check fails in block order.
                    if (seenLocals.insert(dest).second) locals.push_back(dest);
                }
            }
            for (int s = 0; s < node->SourcesCount(); s++) {
                const Operand* source = node->GetSource(s);
                if (source == nullptr || source->Type != OperandType::LocalVariable) continue;
                const uint32_t registered = source->Uses.RefCount(node);
                // For example, "Add x, x" must be registered twice for x. A count of 0 is allowed
                // only for an unread definition whose reads were withdrawn; a partial count such
                // as 1 still fails.
                if (registered != static_cast<uint32_t>(CountSlots(node, source)) &&
                    !(registered == 0 && IsUnreadDefinition(node))) {
                    Fail(block, "use set of a local does not count this node's sources");
                }
                // Sources are collected too, so locals that are read but defined outside the
                // blocks still have their Uses checked.
                if (seenLocals.insert(source).second) locals.push_back(source);
            }
        }
        // For an empty list, previous stays null and must match a null Last() and a count of 0.
        if (previous != block->Operations.Last()) Fail(block, "last link does not match the list end");
        if (count != block->Operations.Count()) Fail(block, "node count does not match the list");

        const INode* last = block->GetLastOp();
        const Operation* lastOp = last != nullptr ? last->AsOperation() : nullptr;
        if (lastOp != nullptr) {
            if (InstructionExtensions::IsBranch(lastOp->Inst) && block->Branch() == nullptr) Fail(block, "branch without a target block");
            // A conditional branch may still fall through to Next; only these three endings forbid
            // it.
            bool unconditional = lastOp->Inst == Instruction::Branch || lastOp->Inst == Instruction::Return ||
                                 lastOp->Inst == Instruction::Discard;
            if (unconditional && block->Next() != nullptr) Fail(block, "fall-through after an unconditional end");
        }
    }

    // This is the reverse of the per-slot check: each node a local lists must be placed in these
    // blocks and must really hold the local in a source slot.
    for (const Operand* local : locals) {
        for (const INode* user : local->Uses) {
            // Fails without a block, because the stray user has no place to report.
            if (nodes.count(user) == 0) Fail(nullptr, "a local lists a user that is not in the blocks");
            if (CountSlots(user, local) == 0) Fail(nullptr, "a local lists a user that does not read it");
        }
    }

    // Runs last, because it relies on what the loops above guarantee: indices match positions,
    // successors lie inside the blocks, and every node is in the map.
    VerifyDominance(blocks, nodes);
}

void IrVerifier::VerifyAfter(const char* pass, std::span<BasicBlock* const> blocks) {
    try {
        Verify(blocks);
    } catch (const Common::InvalidOperationException& e) {
        // "IR check failed in block 3: ..." becomes
        // "IR invalid after <pass>: in block 3: ...".
        std::string_view rest(e.what());
        // A message without the prefix keeps its whole text after the pass name.
        if (rest.starts_with(FailurePrefix)) rest.remove_prefix(FailurePrefix.size());
        if (rest.starts_with(":")) rest.remove_prefix(1);
        if (rest.starts_with(" ")) rest.remove_prefix(1);
        throw Common::InvalidOperationException("IR invalid after " + std::string(pass) + ": " + std::string(rest));
    }
}

namespace {

// FNV-1a over 64-bit words: order-sensitive and cheap; collisions only
// weaken a debugging check.
struct Digest {
    uint64_t Value = 14695981039346656037ull;
    // Hashes the word one byte at a time, low byte first, so 1 and 256 give different digests.
    void Add(uint64_t word) {
        for (int i = 0; i < 8; i++) {
            Value ^= (word >> (i * 8)) & 0xFF;
            Value *= 1099511628211ull;
        }
    }
    // Hashes the address, so fingerprints compare equal only within one translation in one
    // process.
    void Add(const void* pointer) { Add(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer))); }
    // A null operand adds only a zero pointer; otherwise its identity, kind and value are all
    // hashed.
    void Add(const Operand* operand) {
        Add(static_cast<const void*>(operand));
        if (operand != nullptr) {
            Add(static_cast<uint64_t>(operand->Type));
            // Value goes through uint32_t, so -1 is hashed as 0xFFFFFFFF rather than sign-extended
            // to 64 bits.
            Add(static_cast<uint64_t>(static_cast<uint32_t>(operand->Value)));
        }
    }
};

// Lengths are hashed before their lists, so moving an entry from one list to the next changes the
// digest.
void AddBlock(Digest& digest, const BasicBlock& block) {
    digest.Add(static_cast<uint64_t>(static_cast<uint32_t>(block.Index)));
    digest.Add(static_cast<const void*>(block.Next()));
    digest.Add(static_cast<const void*>(block.Branch()));
    digest.Add(static_cast<uint64_t>(block.Predecessors.size()));
    for (const BasicBlock* pred : block.Predecessors) digest.Add(static_cast<const void*>(pred));
    digest.Add(static_cast<uint64_t>(static_cast<uint32_t>(block.Operations.Count())));
    for (const INode* node = block.Operations.First(); node != nullptr; node = node->ListNext()) {
        digest.Add(static_cast<const void*>(node));
        digest.Add(static_cast<uint64_t>(node->Kind()));
        // A phi contributes its destination and each (block, operand) pair, then skips the
        // Operation fields.
        if (node->IsPhi()) {
            const PhiNode* phi = node->AsPhi();
            digest.Add(phi->GetDest(0));
            for (const PhiNode::PhiSource& source : phi->PhiSources()) {
                digest.Add(static_cast<const void*>(source.Block));
                digest.Add(source.Operand);
            }
            continue;
        }
        const Operation* op = node->AsOperation();
        digest.Add(static_cast<uint64_t>(op->Inst));
        digest.Add(static_cast<uint64_t>(op->StorageKind));
        digest.Add(static_cast<uint64_t>(static_cast<uint32_t>(op->Index)));
        digest.Add(static_cast<uint64_t>(op->ForcePrecise));
        digest.Add(static_cast<uint64_t>(op->DestsCount()));
        for (int d = 0; d < op->DestsCount(); d++) digest.Add(op->GetDest(d));
        digest.Add(static_cast<uint64_t>(op->SourcesCount()));
        for (int s = 0; s < op->SourcesCount(); s++) digest.Add(op->GetSource(s));
        // A texture operation also contributes its resource fields, so a pass that only changes a
        // binding still shows up.
        if (const TextureOperation* tex = node->AsTextureOperation()) {
            digest.Add(static_cast<uint64_t>(tex->Type));
            digest.Add(static_cast<uint64_t>(tex->Format));
            digest.Add(static_cast<uint64_t>(tex->Flags));
            for (int32_t field : {tex->Set, tex->Binding, tex->SamplerSet, tex->SamplerBinding})
                digest.Add(static_cast<uint64_t>(static_cast<uint32_t>(field)));
        }
    }
}

}  // namespace

uint64_t IrVerifier::Fingerprint(std::span<BasicBlock* const> blocks) {
    Digest digest;
    // The block count is hashed first, so this differs from the single-block overload even for a
    // one-block function.
    digest.Add(static_cast<uint64_t>(blocks.size()));
    for (const BasicBlock* block : blocks) AddBlock(digest, *block);
    return digest.Value;
}

uint64_t IrVerifier::Fingerprint(const BasicBlock& block) {
    Digest digest;
    AddBlock(digest, block);
    return digest.Value;
}

namespace {

void VerifyDominance(std::span<BasicBlock* const> blocks, const std::unordered_map<const INode*, Place>& nodes) {
    // Built from the blocks' current edges, because passes do not keep ImmediateDominator up to
    // date.
    const DominatorTree tree(blocks);
    // Where the definition of a local source sits; fails when the definition
    // is a node outside the blocks (a removed node keeps its destinations'
    // links). A local without a definition is a value from outside the
    // function, the form hand-built IR gives its inputs: nothing to check.
    auto definitionOf = [&](const BasicBlock* block, const Operand* source) -> std::optional<Place> {
        if (source->Definition == nullptr) return std::nullopt;
        auto found = nodes.find(source->Definition);
        // Fail is [[noreturn]], so the dereference below always has an entry.
        if (found == nodes.end()) Fail(block, "reads a local whose definition is not in the blocks");
        return found->second;
    };

    for (const BasicBlock* block : blocks) {
        for (const INode* node = block->Operations.First(); node != nullptr; node = node->ListNext()) {
            if (node->IsPhi()) {
                // A phi reads each source on the edge from its block: the
                // definition must dominate the end of that block.
                for (const PhiNode::PhiSource& source : node->AsPhi()->PhiSources()) {
                    if (source.Operand == nullptr || source.Operand->Type != OperandType::LocalVariable) continue;
                    const std::optional<Place> def = definitionOf(block, source.Operand);
                    const int32_t edge = source.Block->Index;
                    // A phi reads at the end of its source block, so a definition anywhere in that
                    // block is enough. Sources from unreachable edge blocks are skipped. For
                    // example, a phi in block 5 with a source from block 3 that is defined in
                    // block 1 needs 1 to dominate 3.
                    if (!def || !tree.Reachable(edge) || def->Block == edge) continue;
                    if (!tree.Reachable(def->Block) || !tree.Dominates(def->Block, edge)) {
                        Fail(block, "phi source from block " + std::to_string(edge) + " is defined in block " +
                                        std::to_string(def->Block) + ", which does not dominate that edge");
                    }
                }
                continue;
            }
            // Non-phi reads in unreachable blocks are not checked; phis above are checked whatever
            // their own block.
            if (!tree.Reachable(block->Index)) continue;
            // Always present, because Verify placed every node it walked.
            const int32_t position = nodes.at(node).Position;
            for (int s = 0; s < node->SourcesCount(); s++) {
                const Operand* source = node->GetSource(s);
                if (source == nullptr || source->Type != OperandType::LocalVariable) continue;
                if (source->Uses.RefCount(node) == 0) continue; // a withdrawn read: see IsUnreadDefinition
                // A call's local source that the call itself defines is an
                // out argument of a helper function: written, not read.
                if (source->Definition == node && node->AsOperation()->Inst == Instruction::Call) continue;
                const std::optional<Place> def = definitionOf(block, source);
                if (!def) continue;
                if (def->Block == block->Index) {
                    // The definition must come strictly earlier: if it sits at position 4, a read
                    // at position 4 (the node reading its own result) fails, as does a read at 3.
                    if (def->Position >= position) {
                        Fail(block, "node " + std::to_string(position) + " reads a local defined by node " +
                                        std::to_string(def->Position) + ", which does not come before it");
                    }
                } else if (!tree.Reachable(def->Block) || !tree.Dominates(def->Block, block->Index)) {
                    Fail(block, "node " + std::to_string(position) + " reads a local defined in block " +
                                    std::to_string(def->Block) + ", which does not dominate it");
                }
            }
        }
    }
}

}  // namespace

} // namespace Zerivox::Graphics::Shader::IntermediateRepresentation
