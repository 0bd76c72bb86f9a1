// Finding and reading the constant buffer 1 jump tables of indirect
// branches (BRX).
#include "Zerivox.Graphics.Shader/Decoders/JumpTableSearch.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>

#include "Zerivox.Graphics.Shader/Decoders/InstFieldsFlow.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsIntegerComparison.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsMemory.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsShift.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"

namespace Zerivox::Graphics::Shader::Decoders {

// What the searches for table loads keep from one to the next, so that a
// search allocates nothing and costs what it meets: the blocks met, as a
// table of stamps (one per search and one per question of a search), and
// the search's lists.
struct JumpTableSearch::Scratch {
    // Room for the blocks one search meets (at most its steps) in at most a
    // quarter of the slots, so probes stay short; a power of two.
    static constexpr std::size_t SlotCount = std::bit_ceil(4 * (Decoder::JumpTableSearchSteps + 1));
    struct Slot {
        const Block* Met = nullptr;
        uint32_t Search = 0;   // the search that met it: the slot is taken
        uint32_t Question = 0; // the last question of that search that met it
    };
    std::vector<Slot> Slots = std::vector<Slot>(SlotCount);
    uint32_t Stamp = 0;
    std::vector<const Block*> Blocks; // met by the current search, each once, in order
    std::vector<std::pair<const Block*, int>> Queue;

    uint32_t NextStamp() {
        if (++Stamp == 0) {
            for (Slot& slot : Slots)
                slot = Slot{};
            Stamp = 1;
        }
        return Stamp;
    }
};

namespace {

struct BlockLocation {
    const Decoders::Block* Block = nullptr;
    int Index = 0;

    const InstOp& Op() const { return Block->Instructions()[static_cast<std::size_t>(Index)]; }
    bool IsImmInst(InstName name) const { return Op().Name == name && HasFlag(Op().Props, InstProps::Ib); }
};

// One search for a table load, made of questions (the last write of the
// BRX's register, of the LDC's, of the SHL's), each a walk back through the
// ways in. Each question meets every block it needs, whatever an earlier
// question met; the search keeps the blocks met by any of them (a search
// that finds nothing is made again when one of them changes) and counts
// its steps: one per block the search meets, once, and one per instruction
// a question scans, up to Limit.
class SearchReach {
  public:
    SearchReach(JumpTableSearch::Scratch& scratch, uint64_t limit, uint64_t entry)
        : Scratch(scratch), Limit(limit), Entry(entry), _search(scratch.NextStamp()) {
        Scratch.Blocks.clear();
    }

    void NewQuestion() { _question = Scratch.NextStamp(); }

    // Meets the block in the current question; false when the question met
    // it already or the steps ran out.
    bool Meet(const Block* block) {
        if (RanOut()) {
            return false;
        }
        const std::size_t mask = Scratch.Slots.size() - 1;
        auto at =
            static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(block) >> 4) * 0x9E3779B97F4A7C15ull >> 40);
        for (at &= mask; Scratch.Slots[at].Search == _search; at = (at + 1) & mask) {
            JumpTableSearch::Scratch::Slot& slot = Scratch.Slots[at];
            if (slot.Met == block) {
                if (slot.Question == _question) {
                    return false;
                }
                slot.Question = _question;
                return true;
            }
        }
        Scratch.Slots[at] = {block, _search, _question};
        Scratch.Blocks.push_back(block);
        return ++Steps <= Limit;
    }
    bool RanOut() const { return Steps > Limit; }

    JumpTableSearch::Scratch& Scratch;
    uint64_t Steps = 0;
    const uint64_t Limit;
    // The function's entry: the one block whose ways in need not all be
    // found for what is before it to be known.
    const uint64_t Entry;
    // A question reached a block with no way in that is not the entry: the
    // code leading there has not been found yet, so the search could not
    // see what is loaded on those paths.
    bool MetUnreached = false;

  private:
    const uint32_t _search;
    uint32_t _question = 0;
};

// Breadth-first search backwards from location, through the ways in, for
// the closest instruction that writes reg; the empty location when there is
// none or the steps ran out.
BlockLocation FindFirstRegWrite(SearchReach& reach, BlockLocation location, int reg) {
    std::vector<std::pair<const Block*, int>>& queue = reach.Scratch.Queue;
    queue.clear();
    reach.NewQuestion();
    reach.Meet(location.Block);
    queue.emplace_back(location.Block, location.Index);

    for (std::size_t next = 0; next < queue.size() && !reach.RanOut(); next++) {
        const BlockLocation current{queue[next].first, queue[next].second};

        const std::span<const InstOp> ops = current.Block->Instructions();
        for (int i = current.Index - 1; i >= 0; i--) {
            if (++reach.Steps > reach.Limit) {
                return BlockLocation{};
            }
            if (Decoder::WritesToRegister(ops[static_cast<std::size_t>(i)], reg)) {
                return BlockLocation{current.Block, i};
            }
        }

        if (current.Block->WaysIn.empty() && current.Block->Address != reach.Entry) {
            reach.MetUnreached = true;
        }
        for (const BlockEnd* way : current.Block->WaysIn) {
            const Block* predecessor = way->Holder;
            if (reach.Meet(predecessor)) {
                queue.emplace_back(predecessor, static_cast<int>(predecessor->Instructions().size()));
            }
        }
    }

    return BlockLocation{};
}

// The jump table the BRX ending block loads its register from, as (byte
// offset, entry count); (0, 0) when the load has another shape or lies
// past the reach's steps.
std::pair<int32_t, int32_t> FindTableLoad(SearchReach& reach, const Block* block, int reg) {
    const std::pair<int32_t, int32_t> none{0, 0};
    const std::span<const InstOp> ops = block->Instructions();
    if (ops.empty()) {
        return none;
    }

    const BlockLocation ldcLocation =
        FindFirstRegWrite(reach, BlockLocation{block, static_cast<int>(ops.size()) - 1}, reg);
    if (ldcLocation.Block == nullptr || ldcLocation.Op().Name != InstName::Ldc) {
        return none;
    }
    const InstLdc ldc(ldcLocation.Op().RawOpCode);
    if (ldc.Slot() != 1 || ldc.AddressMode() != 0) {
        return none;
    }
    // The table offset is the raw 16-bit field.
    const auto offset = static_cast<int32_t>(InstFields::Extract(ldc.RawOpCode, 20, 16));

    const BlockLocation shlLocation = FindFirstRegWrite(reach, ldcLocation, ldc.Ra());
    if (shlLocation.Block == nullptr || !shlLocation.IsImmInst(InstName::Shl) ||
        InstShlI(shlLocation.Op().RawOpCode).Imm20() != 2) {
        return none;
    }

    const BlockLocation imnmxLocation =
        FindFirstRegWrite(reach, shlLocation, InstShlI(shlLocation.Op().RawOpCode).Ra());
    if (imnmxLocation.Block == nullptr || !imnmxLocation.IsImmInst(InstName::Imnmx)) {
        return none;
    }
    const InstImnmxI imnmx(imnmxLocation.Op().RawOpCode);
    if (imnmx.Signed() || imnmx.SrcPred() != 7 || imnmx.SrcPredInv()) {
        return none;
    }

    return {offset, imnmx.Imm20() + 1};
}

} // namespace

std::pair<int32_t, int32_t> Decoder::FindBrxTargetRange(const Block* block, int reg) {
    JumpTableSearch::Scratch scratch;
    SearchReach reach(scratch, JumpTableSearchSteps, 0);
    return FindTableLoad(reach, block, reg);
}

JumpTableSearch::JumpTableSearch(Decoder::Context& context, uint64_t entry) : _context(context), _entry(entry) {}

JumpTableSearch::~JumpTableSearch() = default;

bool Decoder::WritesToRegister(const InstOp& op, int reg) {
    const bool hasRd = HasFlag(op.Props, InstProps::Rd);
    const bool hasRd2 = HasFlag(op.Props, InstProps::Rd2);
    if (!hasRd && !hasRd2) {
        return false;
    }
    if (hasRd2 && static_cast<int>((op.RawOpCode >> 28) & 0xFFu) == reg) {
        return true;
    }
    return static_cast<int>(op.RawOpCode & 0xFFu) == reg;
}

void JumpTableSearch::Add(Block* block) {
    _queued.push_back(static_cast<uint32_t>(_records.size()));
    _records.push_back(Record{block->End, block->GetLastOp().Address, 0, State::Queued});
}

void JumpTableSearch::Changed(const Block* block) {
    const auto watched = _watchers.find(block);
    if (watched == _watchers.end()) {
        return;
    }
    for (uint32_t at = watched->second; at != NoWatch; at = _watches[at].Next) {
        const uint32_t index = _watches[at].Record;
        Record& record = _records[index];
        if (record.Now == State::Unfound && record.Steps < Decoder::JumpTableSearchSteps) {
            record.Now = State::Queued;
            _queued.push_back(index);
        }
    }
    _watchers.erase(watched);
}

bool JumpTableSearch::Search(const std::function<void(Block*, uint64_t)>& link, std::size_t blocks) {
    std::vector<uint32_t> queued;
    queued.swap(_queued);
    std::sort(queued.begin(), queued.end(),
              [this](uint32_t a, uint32_t b) { return _records[a].Address < _records[b].Address; });
    // What the searches made too early may look at in all, so far: as much
    // as one search for each BRX and each block of the function.
    const uint64_t earlyAllowance = Decoder::JumpTableSearchSteps * (_records.size() + blocks);
    bool read = false;
    for (uint32_t index : queued) {
        Record& record = _records[index];
        if (record.Now != State::Queued) {
            continue;
        }
        Block* block = record.End->Holder;
        if (!_scratch) {
            // Only a function with a BRX needs it.
            _scratch = std::make_unique<Scratch>();
        }
        SearchReach reach(*_scratch, Decoder::JumpTableSearchSteps - record.Steps, _entry);
        const auto [offset, count] = FindTableLoad(reach, block, InstBrx(block->GetLastOp().RawOpCode).Ra());
        const uint64_t spent = std::min(reach.Steps, reach.Limit);
        if (count == 0 && reach.MetUnreached) {
            // Made too early to find the load, whether or not its steps ran
            // out (once that block's ways in are found, a question may find
            // its write through them before it gets as far as it did now):
            // it spends the function's allowance for such searches, not
            // what the search made once that code is found may look at,
            // however many were made before it. Only past that allowance
            // does it spend the BRX's own steps.
            const uint64_t early = std::min(spent, earlyAllowance - std::min(earlyAllowance, _earlySteps));
            _earlySteps += early;
            record.Steps += spent - early;
        } else {
            record.Steps += spent;
        }
        if (count == 0) {
            record.Now = State::Unfound;
            _unfound.push_back(index);
            // Searched again when any block the search met changes, unless
            // its steps are spent.
            if (record.Steps < Decoder::JumpTableSearchSteps) {
                for (const Block* met : _scratch->Blocks) {
                    const auto [head, added] = _watchers.try_emplace(met, NoWatch);
                    _watches.push_back(Watch{index, head->second});
                    head->second = static_cast<uint32_t>(_watches.size() - 1);
                }
            }
            continue;
        }
        record.Now = State::Read;
        read = true;
        ReadTable(block, offset, count, link);
    }
    return read;
}

void JumpTableSearch::ReadTable(Block* block, int32_t offset, int32_t count,
                                const std::function<void(Block*, uint64_t)>& link) {
    const uint64_t baseAddress = block->GetLastOp().GetAbsoluteAddress();
    std::unordered_set<uint64_t> seen; // looked up only
    for (int32_t i = 0; i < count; i++) {
        // offset < 2^16 and count <= 2^20, so o fits comfortably in 32 bits.
        const int32_t o = offset + 4 * i;
        _context.Program.Cb1Size = std::max(_context.Program.Cb1Size, o + 4);
        const auto entry = static_cast<uint32_t>(_context.GpuAccessor.ConstantBuffer1Read(o));
        const uint64_t target = baseAddress + entry;
        if (seen.insert(target).second) {
            link(block, target);
        }
        // The entry count comes from the code (up to 2^20): once the table runs
        // past the constant data the host has, every further entry reads as 0
        // too, which adds no target; stop instead of reading on.
        if (_context.Cb1Limit >= 0 && static_cast<int64_t>(o) + 4 > _context.Cb1Limit) {
            break;
        }
    }
}

std::vector<Block*> JumpTableSearch::TakeUnfound() {
    std::vector<uint32_t> unfound;
    for (uint32_t index : _unfound) {
        Record& record = _records[index];
        // Listed once for every search that found nothing; searched again
        // since, and found, when it is no longer Unfound.
        if (record.Now == State::Unfound) {
            record.Now = State::Dropped;
            unfound.push_back(index);
        }
    }
    _unfound.clear();
    std::sort(unfound.begin(), unfound.end(),
              [this](uint32_t a, uint32_t b) { return _records[a].Address < _records[b].Address; });
    std::vector<Block*> blocks;
    blocks.reserve(unfound.size());
    for (uint32_t index : unfound) {
        blocks.push_back(_records[index].End->Holder);
    }
    return blocks;
}

} // namespace Zerivox::Graphics::Shader::Decoders
