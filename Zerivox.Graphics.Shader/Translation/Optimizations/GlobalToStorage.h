#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/INode.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/GlobalToStorageFlow.h"
#include "Zerivox.Graphics.Shader/Translation/TranslationOptions.h"

namespace Zerivox::Graphics::Shader {
class IGpuAccessor;
}
namespace Zerivox::Graphics::Shader::IntermediateRepresentation {
class Function;
}
namespace Zerivox::Graphics::Shader::Translation {
class EmitterContext;
class HelperFunctionManager;
class ResourceManager;
} // namespace Zerivox::Graphics::Shader::Translation

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

class DefinitionScope;

// Rewrites global memory accesses into storage-buffer accesses. The guest
// keeps, in constant buffers, the 64-bit base address and the size of every
// buffer a shader may reach; an access whose address traces back to such a
// descriptor gets a storage buffer bound for that constant-buffer location
// and addresses it at a byte offset. Accesses one storage operation cannot
// express (8/16-bit, signed min/max outside SPIR-V) or whose address may lie
// in several buffers become calls of generated access functions.
struct GlobalToStorage {
    using BasicBlock = IntermediateRepresentation::BasicBlock;
    using INode = IntermediateRepresentation::INode;
    using Instruction = IntermediateRepresentation::Instruction;
    using Operand = IntermediateRepresentation::Operand;
    using Operation = IntermediateRepresentation::Operation;
    using StorageKind = IntermediateRepresentation::StorageKind;

    // Outcome of a base-address search. Not found: SbCbSlot -1.
    struct SearchResult {
        Operand* Offset = nullptr; // value to add to the base; null when unknown
        int32_t SbCbSlot = -1;     // constant-buffer slot of the descriptor
        int32_t SbCbOffset = 0;    // word offset of the descriptor
        int32_t ConstOffset = 0;   // constant byte offset to add as well
        // Where Offset may be read. Found through the definitions of the
        // address itself: anywhere the address is. Found through a phi
        // (Traced): it holds on one road into the block only and may be read
        // only where its definition dominates. Recorded at a store (StoredIn):
        // after that store in its block, elsewhere as a traced one.
        bool Traced = false;
        const BasicBlock* StoredIn = nullptr;
        // Found among the terms of a sum of adds, where no one operand is
        // the offset: the access takes it as its address minus the base,
        // which is exact wherever the address is made from that base.
        bool OffsetFromAddress = false;

        bool Found() const { return SbCbSlot != -1; }
        static SearchResult NotFound() { return SearchResult{}; }
    };

    enum class LsMemoryType : int32_t {
        Local = 0,
        Shared = 1,
    };

    // State of one RunPass call (one function).
    class GtsContext {
      public:
        struct Entry {
            std::vector<uint32_t> TargetCbs;
            int32_t FunctionId;
            Instruction Inst;
            IntermediateRepresentation::StorageKind StorageKind;
            bool IsMultiTarget;
            // Targets of the key list that got no storage buffer: the
            // function tests the others only.
            bool LeftOut = false;
        };

        // accesses: the function's global memory accesses, whose addresses
        // are worked out; guestLocalMemory: the id of the guest's local
        // memory.
        GtsContext(HelperFunctionManager& hfm, DefinitionScope& scope, std::span<BasicBlock* const> blocks,
                   std::span<Operation* const> accesses, int32_t guestLocalMemory);
        GtsContext(const GtsContext&) = delete;
        GtsContext& operator=(const GtsContext&) = delete;

        HelperFunctionManager& Hfm;
        // Where traced offsets may be read, for the function being rewritten.
        DefinitionScope& Scope;
        std::vector<Entry> Entries;
        // What the function's values may hold: addresses' low words, where
        // even constant-buffer words are bases.
        AddressFlow Low;
        // What each store to a local or shared memory word stored, found at
        // the store: the descriptor and offset of its value.
        std::unordered_map<const Operation*, SearchResult> StoredResults;

        // Addresses' high words, where odd constant-buffer words are the
        // high halves of bases: worked out when first asked for.
        const AddressFlow& High();

        int32_t AddFunction(const Operation* baseOp, bool isMultiTarget, std::span<const uint32_t> targetCbs,
                            IntermediateRepresentation::Function* function, bool leftOut = false);
        // The entry of a function made before for the same access, or null.
        const Entry* FindFunction(const Operation* baseOp, bool isMultiTarget,
                                  std::span<const uint32_t> targetCbs) const;
        bool TryGetFunctionId(const Operation* baseOp, bool isMultiTarget, std::span<const uint32_t> targetCbs,
                              int32_t& functionId) const;

      private:
        static std::vector<Operand*> Sources(std::span<Operation* const> accesses, int index);

        std::span<BasicBlock* const> _blocks;
        std::span<Operation* const> _accesses;
        std::unique_ptr<AddressFlow> _high;
    };

    // The buffers an access may reach: those of the roads on which its
    // address is a base plus an offset (two bases added: the one whose high
    // word the high word is made from), ascending. Overflow: more were met
    // than kept; Ambiguous: no road gives one, and on some addresses were
    // added together; Unknown: on some road it is an address not known.
    struct Targets {
        std::vector<uint32_t> Keys;
        bool Overflow = false;
        bool Ambiguous = false;
        bool Unknown = false;
    };
    static Targets FindTargets(GtsContext& gtsContext, Operand* address, Operand* high);

    // Key of a descriptor location: word offset << 16 | slot, each 16 bits.
    static uint32_t GetTargetKey(int32_t slot, int32_t offset) {
        return ((static_cast<uint32_t>(offset) & 0xFFFFu) << 16) | (static_cast<uint32_t>(slot) & 0xFFFFu);
    }

    // Returns whether the IR changed: every global memory access is rewritten,
    // so it changes exactly when the function has one.
    static bool RunPass(HelperFunctionManager& hfm, std::span<BasicBlock* const> blocks,
                        ResourceManager& resourceManager, IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage);

    // The node after which the walk continues, or null when no storage
    // buffer or function could be had.
    static INode* ReplaceGlobalMemoryWithStorage(GtsContext& gtsContext, ResourceManager& resourceManager,
                                                 IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage,
                                                 BasicBlock* block, Operation* operation);

    // The descriptor an address is made from: first through the address's
    // own add and one add below it (the offset is then an operand at hand:
    // taken where, on the roads on which it holds no address, the base word
    // is the only buffer the address may be in), then through the whole sum
    // of adds it is. high, the address's high word when there is one, decides
    // a sum of two buffers' addresses: the base is the one whose high word
    // is among the high word's terms.
    static SearchResult FindUniqueBaseAddressCb(GtsContext& gtsContext, BasicBlock* block, Operand* address,
                                                bool needsOffset, Operand* high = nullptr);
    static SearchResult FindBaseAddressCbNearAddress(GtsContext& gtsContext, BasicBlock* block, Operand* address,
                                                     bool needsOffset, Operand* high);
    static SearchResult FindBaseAddressCbInSum(GtsContext& gtsContext, BasicBlock* block, Operand* address,
                                               Operand* high);
    static SearchResult FindBaseAddressCbFromMemory(GtsContext& gtsContext, Operation* operation, int32_t constOffset,
                                                    bool needsOffset);
    static SearchResult GetBaseAddressCbWithOffset(Operand* baseAddress, Operand* offset, int32_t constOffset);

    // The word a local or shared memory Load or Store reaches: its memory
    // (type and id) and, within it, a constant word (baseOffset null) or,
    // in shared memory, a byte address computed from a register plus a
    // constant, whose sum >> 2 is the word. A memory of one word (no index)
    // has word 0.
    static bool TryGetMemoryOffsets(Operation* operation, LsMemoryType& type, int32_t& memory, Operand*& baseOffset,
                                    int32_t& constOffset);
    static bool TryGetSharedMemoryOffsets(Operation* operation, Operand*& baseOffset, int32_t& constOffset);
    static bool TryGetLocalMemoryOffset(Operation* operation, int32_t& constOffset);
    // The key of a shared atomic's word index, as a store's word has it;
    // the atomics add a number of words to the byte address >> 2, which
    // goes into the constant as bytes.
    static bool TryGetSharedAtomicWord(Operand* wordIndex, Operand*& baseOffset, int32_t& constOffset);
    // A byte address computed from a register (an 8- or 16-bit shared
    // store's): the register's value and the constant added to it, the key
    // a word's stores have when the byte lies in that word.
    static bool TryGetSharedByteAddress(Operand* address, Operand*& baseOffset, int32_t& constOffset);
    // The index of a local or shared memory access (after the memory id,
    // before the values it writes), or null for a memory of one word.
    static Operand* IndexSource(const Operation* operation);

    static bool CanUseInlineStorageOp(const Operation* operation, TargetLanguage targetLanguage);
    static INode* GenerateInlineStorageOp(ResourceManager& resourceManager, Operation* operation, Operand* offset,
                                          const SearchResult& result);
    static INode* GenerateCallStorageOp(Operation* operation, Operand* offset, int32_t functionId);

    // Generated access functions.
    static bool TryGenerateSingleTargetStorageOp(GtsContext& gtsContext, ResourceManager& resourceManager,
                                                 TargetLanguage targetLanguage, Operation* operation,
                                                 const SearchResult& result, int32_t& functionId);
    static bool TryGenerateMultiTargetStorageOp(GtsContext& gtsContext, ResourceManager& resourceManager,
                                                IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage,
                                                const Targets& targets, Operation* operation, int32_t& functionId);
    static bool TryGenerateStorageOp(ResourceManager& resourceManager, TargetLanguage targetLanguage,
                                     EmitterContext& context, Instruction inst, StorageKind storageKind,
                                     Operand* offset, Operand* compare, Operand* value, const SearchResult& result,
                                     Operand*& resultValue);
    static Operand* GenerateAtomicCasLoop(EmitterContext& context, Operand* wordOffset, int32_t binding,
                                          const std::function<Operand*(Operand*)>& getValue);
    static std::string GetFunctionName(const Operation* baseOp, bool isMultiTarget,
                                       std::span<const uint32_t> targetCbs);
    // Whether the access writes its buffer (a store or an atomic), so that
    // the buffer is bound for writing.
    static bool WritesMemory(Instruction inst);
    // The log message of an access left out: what ("Failed to find",
    // "Failed to reserve"), then the instruction.
    static std::string FailureMessage(const char* what, Instruction inst);
    // An access that lost its buffer, or some of a merged address's buffers,
    // to the shader's limit of storage buffers: logged and reported.
    static void ReportStorageBufferLimit(ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
                                         const Operation* operation);
};

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
