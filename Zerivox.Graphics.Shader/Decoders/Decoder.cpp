#include "Zerivox.Graphics.Shader/Decoders/Decoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/HexFormat.h"
#include "Zerivox.Graphics.Shader/Decoders/BranchStackPairing.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsAttribute.h"
#include "Zerivox.Graphics.Shader/Decoders/InstTable.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::Decoders {

using Translation::FeatureFlags;

namespace {

constexpr uint64_t NoLimit = std::numeric_limits<uint64_t>::max();
constexpr int RegisterZero = 255;

std::string Hex(uint64_t value) { return Common::ToHex(value); }

// Reads the instruction words of the code through the accessor. Every address
// is checked against the code the accessor has, so no input reaches beyond it.
class CodeReader {
  public:
    CodeReader(IGpuAccessor& accessor, uint64_t startAddress) : _accessor(accessor), _startAddress(startAddress) {
        if (startAddress > std::numeric_limits<uint32_t>::max()) {
            throw Common::ArgumentOutOfRangeException("Code start address 0x" + Hex(startAddress) +
                                                      " is beyond the code.");
        }
        _code = _accessor.GetCode(startAddress, 0);
        // Addresses in the code stay below 2^32, as the branch-stack
        // pairing's keys and the jump tables' 32-bit entries take them.
        if (_code.size() > (uint64_t{1} << 29)) {
            throw Common::ArgumentOutOfRangeException("The code is larger than 4 GiB, past what the decoder takes.");
        }
        _size = static_cast<uint64_t>(_code.size()) * 8u;
    }

    // Bytes of whole words from the start address on.
    uint64_t Size() const { return _size; }

    // Throws unless a block may start at address (relative to the start).
    // from is the instruction (or, for jump tables, the function) it comes from.
    void CheckTarget(uint64_t address, uint64_t from, const char* what) const {
        if (address >= _size) {
            throw Common::ArgumentOutOfRangeException(std::string(what) + " target 0x" + Hex(address) + " (from 0x" +
                                                      Hex(from) + ") lies outside the code (0x" + Hex(_size) +
                                                      " bytes).");
        }
    }

    // Word at a relative address; blockAddress is the start of the block being
    // walked, so an unaligned block (a target inside a word) is read from its own
    // start the way the accessor lays out code from an arbitrary byte address.
    uint64_t Read(uint64_t address, uint64_t blockAddress) {
        if ((blockAddress & 7u) == 0) {
            const uint64_t index = address / 8u;
            if (address >= _size || index >= _code.size()) {
                ThrowPastEnd(address, blockAddress);
            }
            return _code[index];
        }
        // The word is the eight bytes from address on. Asking the accessor for
        // it copies all the code from there on, so per instruction that would
        // make a block cost the size of the code: take the bytes from the two
        // aligned words around it instead, where both lie inside the code.
        const uint64_t aligned = address / 8u;
        if (aligned + 1u < _code.size()) {
            const unsigned shift = static_cast<unsigned>(address & 7u) * 8u;
            return (_code[aligned] >> shift) | (_code[aligned + 1u] << (64u - shift));
        }
        // Only the last few unaligned words of the code get here; each is the
        // same whichever block reads it, so it is fetched once.
        const std::size_t slot = static_cast<std::size_t>(address & 7u);
        if (_tailWordKnown[slot] && _tailWordAddress[slot] == address) {
            return _tailWord[slot];
        }
        const std::span<const uint64_t> words = _accessor.GetCode(_startAddress + blockAddress, 0);
        const uint64_t index = (address - blockAddress) / 8u;
        if (index >= words.size()) {
            ThrowPastEnd(address, blockAddress);
        }
        const uint64_t word = words[index];
        _tailWordKnown[slot] = true;
        _tailWordAddress[slot] = address;
        _tailWord[slot] = word;
        // The accessor's span is only valid until its next GetCode.
        _code = _accessor.GetCode(_startAddress, 0);
        return word;
    }

  private:
    [[noreturn]] void ThrowPastEnd(uint64_t address, uint64_t blockAddress) const {
        throw Common::ArgumentOutOfRangeException("The block at 0x" + Hex(blockAddress) +
                                                  " runs past the end of the code (0x" + Hex(_size) + " bytes) at 0x" +
                                                  Hex(address) + ".");
    }

    IGpuAccessor& _accessor;
    uint64_t _startAddress;
    std::span<const uint64_t> _code;
    uint64_t _size = 0;
    std::array<bool, 8> _tailWordKnown{};
    std::array<uint64_t, 8> _tailWordAddress{};
    std::array<uint64_t, 8> _tailWord{};
};

void SetUserAttributeUses(Decoder::Context& context, Translation::ShaderDefinitions& definitions, InstName name,
                          uint64_t word) {
    int count;
    int offset;
    bool perPatch;
    bool indexed;
    bool output;
    if (name == InstName::Ipa) {
        const InstIpa ipa(word);
        count = 1;
        offset = ipa.Imm10();
        perPatch = false;
        output = false;
        indexed = ipa.Idx();
    } else {
        // ALD and AST share the attribute offset, per-patch and size fields.
        const InstAld ald(word);
        count = ald.Size() + 1;
        offset = ald.Imm11();
        perPatch = ald.P();
        indexed = offset == 0 && !perPatch && ald.Ra() != RegisterZero;
        output = name == InstName::Ast || ald.O();
    }

    DecodedProgram& program = context.Program;
    Translation::AttributeUsage& usage = program.AttributeUsage;
    const ShaderStage stage = definitions.Stage;

    if (indexed) {
        if (output) {
            usage.SetAllOutputUserAttributes();
            definitions.IndexedOutputAttributes = true;
        } else {
            usage.SetAllInputUserAttributes();
            definitions.IndexedInputAttributes = true;
        }
        return;
    }

    for (int i = 0; i < count; i++) {
        const int o = offset + 4 * i;
        if (!perPatch && o >= 0x80 && o <= 0x27F) {
            const int index = (o - 0x80) / 16;
            if (output) {
                usage.UsedOutputAttributes |= 1u << index;
            } else {
                usage.SetInputUserAttribute(index, ((o - 0x80) / 4) % 4);
            }
        } else if (perPatch && o >= 0x18 && o <= 0x1FF) {
            const int index = (o - 0x18) / 16;
            if (output) {
                usage.UsedOutputAttributesPerPatch.Add(index);
            } else {
                usage.UsedInputAttributesPerPatch.Add(index);
            }
        }

        if (output) {
            if (o == 0x64 && stage != ShaderStage::Compute && stage != ShaderStage::Fragment) {
                program.UsedFeatures |= FeatureFlags::RtLayer;
            } else if (o == 0x68 && stage != ShaderStage::Fragment) {
                program.UsedFeatures |= FeatureFlags::ViewportIndex;
            } else if (o == 0x3A0 && stage != ShaderStage::Fragment) {
                program.UsedFeatures |= FeatureFlags::ViewportMask;
            } else if (o == 0x60 && stage == ShaderStage::Geometry) {
                program.PrimitiveIdWritten = true;
            } else if (o >= 0x2C0 && o <= 0x2DC && (o & 3) == 0 &&
                       (stage == ShaderStage::Vertex || stage == ShaderStage::TessellationControl ||
                        stage == ShaderStage::TessellationEvaluation || stage == ShaderStage::Geometry)) {
                program.ClipDistancesWritten |= static_cast<uint8_t>(1u << ((o - 0x2C0) / 4));
            }
        } else {
            if (o == 0x2E8 || (o >= 0x280 && o <= 0x2BF) || (o >= 0x300 && o <= 0x39F)) {
                program.UsedFeatures |= FeatureFlags::FixedFuncAttr;
            } else if ((o == 0x70 || o == 0x74) && stage == ShaderStage::Fragment) {
                program.UsedFeatures |= FeatureFlags::FragCoordXY;
            } else if (o == 0x2F8 && stage == ShaderStage::Vertex) {
                program.UsedFeatures |= FeatureFlags::InstanceId;
            }
        }
    }
}

// Walks the code into block from its address until an instruction that ends a
// block or the next known block (limit), whichever comes first.
void FillBlock(Decoder::Context& context, Translation::ShaderDefinitions& definitions, CodeReader& code, Block* block,
               uint64_t limit) {
    DecodedProgram& program = context.Program;
    uint64_t address = block->Address;

    // Room for a typical block's instructions at once rather than growing the
    // list from one; never more than the code left to read.
    if (block->Ops.capacity() == 0 && address + 7u < limit)
        block->Ops.reserve(static_cast<std::size_t>(std::min<uint64_t>((limit - address) / 8, 16)));

    // address never exceeds the code size plus one word, so the sum cannot wrap.
    while (address + 7u < limit) {
        if ((address & 31u) == 0) {
            address += 8;
            continue;
        }

        if (++context.Instructions > Decoder::MaxInstructions) {
            throw Common::ArgumentOutOfRangeException("The code decodes to more than " +
                                                      std::to_string(Decoder::MaxInstructions) +
                                                      " instructions, past the instruction count limit.");
        }
        const uint64_t word = code.Read(address, block->Address);
        const InstOp op = InstTable::GetOp(address, word);

        if (HasFlag(op.Props, InstProps::TexB)) {
            program.UsedFeatures |= FeatureFlags::Bindless;
        }

        switch (op.Name) {
        case InstName::Ald:
        case InstName::Ast:
        case InstName::Ipa:
            SetUserAttributeUses(context, definitions, op.Name, word);
            break;
        case InstName::Atom:
        case InstName::AtomCas:
        case InstName::Red:
        case InstName::Stg:
        case InstName::SuatomB:
        case InstName::Suatom:
        case InstName::SuatomB2:
        case InstName::SuatomCasB:
        case InstName::SuatomCas:
        case InstName::SuredB:
        case InstName::Sured:
        case InstName::SustDB:
        case InstName::SustD:
        case InstName::SustB:
        case InstName::Sust:
            program.UsedFeatures |= FeatureFlags::Store;
            break;
        case InstName::Atoms:
        case InstName::AtomsCas:
        case InstName::Lds:
        case InstName::Sts:
            program.UsedFeatures |= FeatureFlags::SharedMemory;
            break;
        case InstName::Ldl:
        case InstName::Stl:
            program.UsedFeatures |= FeatureFlags::LocalMemory;
            break;
        case InstName::Shfl:
            program.UsedFeatures |= FeatureFlags::Shuffle;
            break;
        case InstName::Ssy:
        case InstName::Pbk:
        case InstName::Pcnt:
        case InstName::Pret:
            block->PushOps.push_back(program.CreatePushOpInfo(op));
            break;
        default:
            break;
        }

        block->Ops.push_back(op);
        address += 8;

        if (HasFlag(op.Props, InstProps::Bra)) {
            break;
        }
    }

    block->EndAddress = address;
}

// A function that follows its branch stack at run time moves the stack's
// id at every push, and picks a pop's place, by one select per stack that
// reaches it: about as much memory as an instruction of plain code each.
// Those moves may be at most half the function's instructions (beside a
// few thousand for small functions), so that such a function costs no more
// than plain code of its size; past that it is refused before anything is
// emitted.
void CheckTrackedStackMoves(const DecodedFunction& function, const std::vector<Block*>& blocks) {
    uint64_t instructions = 0;
    uint64_t moves = 0;
    for (const Block* block : blocks) {
        instructions += block->Ops.size();
        const InstName last = block->GetLastOp().Name;
        const bool pops = !block->Ops.empty() && (Decoder::IsPopBranch(last) || last == InstName::Ret);
        moves += block->EntryStates.size() * (block->PushOps.size() + (pops ? 1u : 0u));
    }
    const uint64_t budget = Decoder::TrackedStackMovesBase + instructions / 2;
    if (moves > budget) {
        throw Common::NotImplementedException(
            "The pops of the function at 0x" + Hex(function.Address) +
            " go to different places on different paths, and following its branch stack at run time takes " +
            std::to_string(moves) + " stack moves, more than the " + std::to_string(budget) +
            " its size allows.");
    }
}

} // namespace

Decoder::Context::Context(DecodedProgram& program, IGpuAccessor& gpuAccessor)
    : Program(program), GpuAccessor(gpuAccessor), Cb1Limit(gpuAccessor.QueryConstantBuffer1Size()) {}

DecodedProgram Decoder::Decode(Translation::ShaderDefinitions& definitions, IGpuAccessor& gpuAccessor,
                               uint64_t startAddress) {
    DecodedProgram program(gpuAccessor);
    Context context(program, gpuAccessor);
    CodeReader code(gpuAccessor, startAddress);

    std::deque<DecodedFunction*> functionQueue;

    auto enqueueFunction = [&](uint64_t address) {
        if (DecodedFunction* const* known = program.Functions.Find(address)) {
            return *known;
        }
        DecodedFunction* function = program.CreateFunction(address);
        program.Functions.Set(address, function);
        functionQueue.push_back(function);
        return function;
    };

    code.CheckTarget(0, 0, "Entry");
    program.MainFunction = enqueueFunction(0);

    while (!functionQueue.empty()) {
        DecodedFunction* function = functionQueue.front();
        functionQueue.pop_front();

        // The walked blocks by address, non-overlapping. Ordered lookups find
        // the block around an address and the one after it; a sorted array
        // would shift its tail on each insertion, which costs the square of
        // the block count when blocks are found from the back of the code
        // forwards (a chain of backward branches).
        // Its nodes come from one pool that lives as long as the walk (no node
        // is ever removed), starting on the stack.
        std::array<std::byte, 4096> placedBuffer;
        std::pmr::monotonic_buffer_resource placedPool(placedBuffer.data(), placedBuffer.size());
        std::pmr::map<uint64_t, Block*> placed(&placedPool);
        std::vector<Block*> added; // placed by the current walk
        // Blocks the current walk split: (left part, new right part).
        std::vector<std::pair<Block*, Block*>> splits;
        // The branch-stack pairing, made once the function is seen to push
        // or pop at all (without a push every pop finds nothing, and there
        // is no stack to follow, but a pop still runs on into the next
        // instruction). It goes on from round to round over what each adds,
        // so neither it nor the jump-table search below looks at a block
        // again for every table found: a chain of tables costs what its
        // blocks cost.
        std::optional<BranchStackPairing> pairing;
        const bool isMain = function == program.MainFunction;
        // Blocks ending in a BRX whose table is not read yet, in address
        // order; those searched in vain are searched again only once some
        // block has a new way in, the only thing that can change what the
        // search finds.
        std::vector<Block*> brxBlocks;
        std::vector<Block*> newBrxBlocks; // of the current round
        // BRX blocks whose table was read in the last round.
        std::vector<Block*> grown;
        // Some block that was already walked got a new way in (or was
        // split) since the last jump-table search.
        bool waysInChanged = false;
        // The function pushes or pops: the pairing has work.
        bool pops = false;
        // Nothing new was found from the entry: what is still unreached is
        // code nothing reaches.
        bool settled = false;
        std::deque<Block*> workQueue;
        BlockMap known;
        auto isPlaced = [&](const Block* block) {
            const auto at = placed.find(block->Address);
            return at != placed.end() && at->second == block;
        };
        auto link = [&](Block* from, Block* to, bool fallThrough) {
            if (fallThrough) {
                from->Successors.insert(from->Successors.begin(), to);
            } else {
                from->Successors.push_back(to);
            }
            to->Predecessors.push_back(from);
            waysInChanged = waysInChanged || isPlaced(to);
        };

        // The branch that first targets each scheduling word, for the message
        // when that word turns out to name no instruction.
        std::unordered_map<uint64_t, uint64_t> schedulingWordJumps;
        auto getBlock = [&](uint64_t address, uint64_t from = NoLimit) {
            if (Block* block = known.Find(address)) {
                return block;
            }
            if ((address & 31u) == 0 && from != NoLimit) {
                schedulingWordJumps.emplace(address, from);
            }
            Block* block = program.CreateBlock(address);
            known.Set(address, block);
            workQueue.push_back(block);
            return block;
        };
        // Scheduling words that jump-table entries name. A jump there runs
        // on at the next instruction, but when that instruction starts a
        // block as well, the word is a block of its own with nothing in it,
        // and the tests that pick the table's target (each at the entry of
        // a target block) would be run on the way from one to the other.
        // Whether the walk finds that out as it goes depends on the order of
        // the table, so it is checked once the function is complete.
        std::unordered_set<uint64_t> tableSchedulingWords;
        // Jump-table targets come from constant buffer data: check them like code targets.
        const std::function<Block*(uint64_t)> getTableTarget = [&](uint64_t address) {
            code.CheckTarget(address, function->Address, "Jump-table");
            if ((address & 31u) == 0) {
                tableSchedulingWords.insert(address);
            }
            Block* target = getBlock(address);
            waysInChanged = waysInChanged || isPlaced(target);
            return target;
        };
        auto throwSchedulingWordTarget = [&](uint64_t address) {
            const auto jump = schedulingWordJumps.find(address);
            const std::string source = tableSchedulingWords.contains(address) ? "A jump-table entry"
                                       : jump != schedulingWordJumps.end()    ? "The branch at 0x" + Hex(jump->second)
                                                                              : "A jump";
            throw Common::ArgumentException(source + " targets 0x" + Hex(address) +
                                            ", a scheduling word, not an instruction.");
        };

        getBlock(function->Address);

        // Every queued block has a unique address inside the code and is walked or
        // split once; a jump-table pass only repeats while it links a BRX not seen
        // before, so the loop ends on any input.
        while (true) {
            while (!workQueue.empty()) {
                Block* block = workQueue.front();
                workQueue.pop_front();

                // The first block after the address, and the one before it,
                // which may contain the address.
                const auto after = placed.upper_bound(block->Address);
                if (after != placed.begin()) {
                    Block* container = std::prev(after)->second;
                    if (container->Address == block->Address) {
                        throw Common::InvalidOperationException("Found duplicate block address on the list.");
                    }
                    if (block->Address < container->EndAddress) {
                        // A jump to a scheduling word continues at the
                        // instruction after it; when that instruction already
                        // starts a block, the word names no instruction of
                        // its own and no block can start there.
                        if ((block->Address & 31u) == 0 &&
                            (container->Ops.empty() || container->Ops.back().Address < block->Address)) {
                            throwSchedulingWordTarget(block->Address);
                        }
                        container->Split(block);
                        placed.emplace_hint(after, block->Address, block);
                        splits.emplace_back(container, block);
                        waysInChanged = true;
                        continue;
                    }
                }

                const uint64_t limit = after != placed.end() ? after->first : NoLimit;

                FillBlock(context, definitions, code, block, limit);

                if (!block->Ops.empty()) {
                    for (const PushOpInfo* pushOp : block->PushOps) {
                        const uint64_t target = pushOp->Op.GetAbsoluteAddress();
                        code.CheckTarget(target, pushOp->Op.Address, "Push");
                        getBlock(target);
                    }

                    const InstOp last = block->GetLastOp();
                    if (last.Name == InstName::Cal) {
                        const uint64_t target = last.GetAbsoluteAddress();
                        code.CheckTarget(target, last.Address, "Call");
                        enqueueFunction(target)->AddCaller(function);
                    } else if (last.Name == InstName::Bra) {
                        const uint64_t target = last.GetAbsoluteAddress();
                        code.CheckTarget(target, last.Address, "Branch");
                        link(block, getBlock(target, last.Address), false);
                    }

                    // An EXIT in a called function is dropped and runs on
                    // like one whose test fails.
                    block->RunsOn = last.Name == InstName::Exit && !isMain;
                    if (block->HasNext()) {
                        code.CheckTarget(block->EndAddress, last.Address, "Fall-through");
                        link(block, getBlock(block->EndAddress), true);
                    }
                    if (IsPopBranch(last.Name) || (last.Name == InstName::Ret && isMain)) {
                        pops = true;
                    }
                } else if (after != placed.end()) {
                    // Only a scheduling word before the next block: a jump
                    // here runs on into that block.
                    link(block, after->second, false);
                }

                placed.emplace_hint(after, block->Address, block);
                added.push_back(block);
                pops = pops || !block->PushOps.empty();
            }

            // A block split later keeps its place in a list; what it still
            // holds is looked at as before, and its new right part comes in
            // with the walk that split it.
            auto byAddress = [](const Block* a, const Block* b) { return a->Address < b->Address; };
            for (Block* block : added) {
                if (block->GetLastOp().Name == InstName::Brx) newBrxBlocks.push_back(block);
            }
            for (const auto& [left, right] : splits) {
                if (right->GetLastOp().Name == InstName::Brx) newBrxBlocks.push_back(right);
            }
            std::sort(newBrxBlocks.begin(), newBrxBlocks.end(), byAddress);

            if (pops) {
                if (!pairing) {
                    // From now on the pairing is told what each round adds;
                    // this first time, all there is.
                    pairing.emplace(*function, known, isMain);
                    for (const auto& [address, block] : placed) {
                        pairing->AddBlock(block);
                    }
                } else {
                    for (const auto& [left, right] : splits) {
                        pairing->Split(left, right);
                    }
                    for (Block* block : added) {
                        pairing->AddBlock(block);
                    }
                    for (Block* block : grown) {
                        pairing->SuccessorsAdded(block);
                    }
                }
                for (const BranchStackPairing::RunOn& runOn : pairing->Continue(settled)) {
                    code.CheckTarget(runOn.Address, runOn.From, "Fall-through");
                    getBlock(runOn.Address);
                }
                waysInChanged = pairing->TakeEdgesAdded() || waysInChanged;
            }
            added.clear();
            splits.clear();
            grown.clear();

            // A table read gives new blocks, walked in the next round. A
            // BRX whose search found no table is searched again only when
            // some block got a new way in, which is all that can change
            // what the search finds (it follows predecessors).
            auto mergeInto = [&](std::vector<Block*>& list, const std::vector<Block*>& more) {
                const std::size_t middle = list.size();
                list.insert(list.end(), more.begin(), more.end());
                std::inplace_merge(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(middle), list.end(),
                                   byAddress);
            };
            const bool searchAll = waysInChanged;
            waysInChanged = false;
            if (searchAll) {
                mergeInto(brxBlocks, newBrxBlocks);
                newBrxBlocks.clear();
            }
            std::vector<Block*>& searched = searchAll ? brxBlocks : newBrxBlocks;
            const bool newTable = FindBrxTargets(context, searched, getTableTarget, &grown);
            // A block whose table is read, or that no longer ends in the BRX
            // (split off into its right part), is passed over from then on.
            std::erase_if(searched, [](const Block* block) {
                return block->GetLastOp().Name != InstName::Brx ||
                       block->Successors.size() != (block->HasNext() ? 1u : 0u);
            });
            if (!searchAll) {
                mergeInto(brxBlocks, newBrxBlocks);
                newBrxBlocks.clear();
            }
            if (!newTable && workQueue.empty()) {
                // Nothing new: the code the function's entry reaches is
                // complete, and the pairing may walk what it does not reach.
                if (pairing && !settled) {
                    settled = true;
                    continue;
                }
                // A BRX whose table is still not found is dropped: it does
                // nothing and runs on into the next instruction, which is
                // decoded for it (and may hold more code to walk). It is
                // not searched again.
                for (Block* block : brxBlocks) {
                    if (block->GetLastOp().Name == InstName::Brx && !block->HasNext() && block->Successors.empty()) {
                        code.CheckTarget(block->EndAddress, block->GetLastOp().Address, "Fall-through");
                        block->RunsOn = true;
                        link(block, getBlock(block->EndAddress), true);
                    }
                }
                brxBlocks.clear();
                if (workQueue.empty()) {
                    break;
                }
            }
        }

        std::vector<Block*> blocks;
        blocks.reserve(placed.size());
        for (const auto& [address, block] : placed) {
            if (!tableSchedulingWords.empty() && tableSchedulingWords.contains(address) &&
                known.Find(address + 8) != nullptr) {
                throwSchedulingWordTarget(address);
            }
            blocks.push_back(block);
            if (!block->PopIsStatic()) {
                function->TracksBranchStack = true;
            }
        }
        // Only a function that follows its stack at run time needs the
        // stacks again; in a loop that pushes without popping they are many.
        if (!function->TracksBranchStack) {
            function->BranchStack.Release();
        } else {
            CheckTrackedStackMoves(*function, blocks);
        }
        function->SetBlocks(std::move(blocks));
    }

    return program;
}

bool Decoder::IsUnconditionalBranch(const InstOp& op) {
    return HasFlag(op.Props, InstProps::Bra) && IsUnconditional(op);
}

bool Decoder::IsUnconditional(const InstOp& op) {
    // A discard or an indirect branch whose condition-code test fails runs
    // on like a failed exit.
    const bool testsCondition = op.Name == InstName::Bra || op.Name == InstName::Brx || op.Name == InstName::Exit ||
                                IsPopBranch(op.Name) || op.Name == InstName::Ret || op.Name == InstName::Kil;
    if (testsCondition && (op.RawOpCode & 0x1Fu) != 0xFu) {
        return false;
    }
    // Bits 16-19 are read for every block-ending form, CAL included.
    return ((op.RawOpCode >> 16) & 0xFu) == 7u;
}

} // namespace Zerivox::Graphics::Shader::Decoders
