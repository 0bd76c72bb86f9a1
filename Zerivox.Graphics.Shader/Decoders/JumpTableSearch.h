#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Zerivox.Graphics.Shader/Decoders/Block.h"
#include "Zerivox.Graphics.Shader/Decoders/Decoder.h"

namespace Zerivox::Graphics::Shader::Decoders {

// Finds the jump tables of one function's indirect branches (BRX) while the
// function is decoded, and reads them.
//
// A BRX's table is found by searching back from it, through the ways into
// the blocks it meets, for the load of its register in the shape compilers
// emit (Decoder::FindBrxTargetRange). What that search finds depends on
// nothing but the instructions and the ways in of the blocks it looks at,
// so a BRX whose search found nothing is searched again only once one of
// those blocks gets a new way in or is split: code found elsewhere leaves it
// be. Each BRX's searches together look at no more than
// Decoder::JumpTableSearchSteps instructions and blocks, apart from those
// made too early (see there), which spend an allowance of the function's:
// as much as one search may look at for each BRX and each block it has. So
// the search made once the code before a BRX is found has the whole budget
// however many were made before it, unless the function's early searches
// outran that allowance (then the excess is the BRX's own). The searching
// of a function, however its code is found, is thus bounded by a constant
// per BRX and per block: linear in the code. (Without that bound, a chain
// of BRXs whose tables are never found, each searching the whole chain
// above it, costs the square of the chain however seldom each is searched;
// and BRXs searched too early again and again, as one block after another
// above them gets its way in, cost the number of BRXs times the number of
// blocks.)
class JumpTableSearch {
  public:
    // entry: the address of the function's entry.
    JumpTableSearch(Decoder::Context& context, uint64_t entry);
    ~JumpTableSearch();
    JumpTableSearch(const JumpTableSearch&) = delete;
    JumpTableSearch& operator=(const JumpTableSearch&) = delete;

    // A block ending in a BRX was walked: it is searched next time.
    void Add(Block* block);
    // The block got a new way in, or was split: the BRXs whose last search
    // looked at it are searched next time.
    void Changed(const Block* block);
    // Searches each BRX added or changed since the last call, lowest address
    // first, reads each table found (constant buffer 1 through the
    // context's accessor) and hands link each distinct target in table
    // order (the BRX's block, the target address). blocks: how many blocks
    // the function has now (walked or split off). True when a table was
    // read.
    bool Search(const std::function<void(Block*, uint64_t)>& link, std::size_t blocks);
    // The blocks of the BRXs whose table was not found, in address order:
    // each is handed out once and searched no more.
    std::vector<Block*> TakeUnfound();

    // Kept from one search to the next (in JumpTableSearch.cpp).
    struct Scratch;

  private:
    enum class State : uint8_t { Queued, Unfound, Read, Dropped };
    struct Record {
        // The end of the BRX's block: it moves with the BRX when the block is
        // split.
        BlockEnd* End;
        uint64_t Address; // of the BRX
        uint64_t Steps;   // spent on its searches so far, apart from those made too early
        State Now;
    };

    void ReadTable(Block* block, int32_t offset, int32_t count, const std::function<void(Block*, uint64_t)>& link);

    Decoder::Context& _context;
    const uint64_t _entry;
    std::vector<Record> _records;
    std::vector<uint32_t> _queued;  // records to search next time
    std::vector<uint32_t> _unfound; // records whose last search found nothing
    uint64_t _earlySteps = 0;       // spent on searches made too early, by all records
    // For each block a search that found nothing looked at, the records of
    // those searches: a list through _watches from its first entry (looked
    // up only, never iterated).
    static constexpr uint32_t NoWatch = 0xFFFFFFFFu;
    struct Watch {
        uint32_t Record;
        uint32_t Next;
    };
    std::vector<Watch> _watches;
    std::unordered_map<const Block*, uint32_t> _watchers;
    std::unique_ptr<Scratch> _scratch;
};

} // namespace Zerivox::Graphics::Shader::Decoders
