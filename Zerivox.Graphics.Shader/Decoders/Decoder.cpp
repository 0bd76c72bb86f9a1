#include "Zerivox.Graphics.Shader/Decoders/Decoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <deque>
#include <functional>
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
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsMove.h"
#include "Zerivox.Graphics.Shader/Decoders/InstTable.h"
#include "Zerivox.Graphics.Shader/Decoders/JumpTableSearch.h"
#include "Zerivox.Graphics.Shader/Decoders/PushOpInfo.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrVerifier.h"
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

    // Whether the whole word at address (relative to the start) lies inside
    // the code.
    bool Holds(uint64_t address) const { return address < _size && _size - address >= 8; }

    // Throws unless a block may start at address: its first word lies
    // wholly inside the code. from is the instruction (or, for jump tables,
    // the function) it comes from.
    void CheckTarget(uint64_t address, uint64_t from, const char* what) const {
        if (!Holds(address)) {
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
    // Callers read only words that Holds; the host giving less code on a
    // later GetCode than on the first is refused all the same.
    [[noreturn]] void ThrowPastEnd(uint64_t address, uint64_t blockAddress) const {
        throw Common::ArgumentOutOfRangeException("The host gave no code at 0x" + Hex(address) +
                                                  " for the block at 0x" + Hex(blockAddress) + " (0x" + Hex(_size) +
                                                  " bytes were given).");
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
        // a[Ra + offset]: any access through a register is addressed at run
        // time, whatever its immediate.
        indexed = ald.Ra() != RegisterZero;
        output = name == InstName::Ast || ald.O();
    }

    DecodedProgram& program = context.Program;
    Translation::AttributeUsage& usage = program.AttributeUsage;
    const ShaderStage stage = definitions.Stage;

    if (indexed && perPatch) {
        // Any per-patch user attribute may be reached; the tessellation
        // levels are built-ins.
        Common::OrderedSet<int32_t>& used =
            output ? usage.UsedOutputAttributesPerPatch : usage.UsedInputAttributesPerPatch;
        for (int index = 0; index < Translation::AttributeUsage::PerPatchUserAttributeCount; index++) {
            used.Add(index);
        }
        return;
    }
    if (indexed) {
        // A fragment shader reads each input through a variable of its own,
        // chosen at run time, so that each keeps its interpolation; it has
        // no user outputs to address. Elsewhere which attributes the access
        // reaches is settled once every per-patch attribute is known
        // (ResolveIndexedUserAttributes).
        if (stage == ShaderStage::Fragment) {
            if (!output) {
                usage.SetAllInputUserAttributes();
            }
        } else if (output) {
            definitions.IndexedOutputAttributes = true;
        } else {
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

// Per-vertex user attributes addressed through a register are one array over
// locations 0-15, unless a per-patch user attribute the shader uses (in the
// direction that has them: an evaluation shader's inputs, a control
// shader's outputs) takes one of those locations, which the host's single
// location space cannot give to both. Then the access reaches only the
// attributes of 0-15 the program header lists, each declared at its own
// location L as the other stage of the pipeline declares it, and the
// per-patch attributes keep theirs.
void ResolveIndexedUserAttributes(Translation::ShaderDefinitions& definitions, Translation::AttributeUsage& usage) {
    using Translation::AttributeUsage;
    for (const bool output : {false, true}) {
        bool& indexed = output ? definitions.IndexedOutputAttributes : definitions.IndexedInputAttributes;
        if (!indexed) {
            continue;
        }
        const ShaderStage patchStage = output ? ShaderStage::TessellationControl : ShaderStage::TessellationEvaluation;
        uint32_t reached = AttributeUsage::IndexedUserAttributeMask;
        if (definitions.Stage == patchStage &&
            usage.UsesPerPatchLocationBelow(AttributeUsage::IndexedUserAttributeCount, output)) {
            reached &= output ? definitions.UserOutputMap : definitions.UserInputMap;
            indexed = false;
            (output ? definitions.IndexedOutputLocations : definitions.IndexedInputLocations) = reached;
        }
        if (output) {
            usage.SetOutputUserAttributes(reached);
        } else {
            usage.SetInputUserAttributes(reached);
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
        // Running on past the last word of the code fails as every other
        // way of running on there does (a pop, a dropped instruction).
        if (!code.Holds(address)) {
            const uint64_t from = block->Ops.empty() ? block->Address : block->Ops.back().Address;
            code.CheckTarget(address, from, "Fall-through");
        }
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
            program.UsesLanes = true;
            break;
        case InstName::Vote:
        case InstName::Fswzadd:
            program.UsesLanes = true;
            break;
        case InstName::S2r: {
            // SR_LANEID (0) and the lane masks SR_EQMASK to SR_GEMASK (56-60).
            const int sreg = InstS2r(word).SReg();
            if (sreg == 0 || (sreg >= 56 && sreg <= 60))
                program.UsesLanes = true;
            break;
        }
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
        const bool pops = !block->Ops.empty() && Decoder::PopsBranchStack(block->GetLastOp().Name);
        moves += block->EntryStates.size() * (block->PushOps.size() + (pops ? 1u : 0u));
    }
    const uint64_t budget = Decoder::TrackedStackMovesBase + instructions / 2;
    if (moves > budget) {
        throw Common::NotImplementedException(
            "The pops of the function at 0x" + Hex(function.Address) +
            " go to different places on different paths, and following its branch stack at run time takes " +
            std::to_string(moves) + " stack moves, more than the " + std::to_string(budget) + " its size allows.");
    }
}

// Decodes one function: walks its code block by block as branches, pushes,
// pops and jump tables lead to it, follows its branch stack as the code is
// found (BranchStackPairing) and finds its jump tables (JumpTableSearch).
//
// Every edge between its blocks is made by Link, which also tells the two
// what the edge changes for them: the block it leads into has a new way
// in, which may change what a jump-table search finds there; the block it
// leaves, if the pairing has walked it, passes its stacks on along the new
// edge. The pairing is told each block as it is placed (Place), and the
// rounds of Run say when it may take the code the entry does not reach.
class FunctionWalk final : private BranchStackPairing::Links {
    using PlacedMap = std::pmr::map<uint64_t, Block*>;

  public:
    FunctionWalk(Decoder::Context& context, Translation::ShaderDefinitions& definitions, CodeReader& code,
                 DecodedFunction& function, bool isMain,
                 const std::function<DecodedFunction*(uint64_t)>& enqueueFunction)
        : _context(context), _definitions(definitions), _code(code), _function(function), _isMain(isMain),
          _enqueueFunction(enqueueFunction), _placedPool(_placedBuffer.data(), _placedBuffer.size()),
          _placed(&_placedPool), _tables(context, function.Address) {}

    // Decodes the function and sets its blocks.
    //
    // Each round walks the queued blocks, lets the pairing go on over what
    // changed and searches the jump tables whose search may find something
    // new. When a round leaves nothing to walk and reads no table, the
    // BRXs still without a table are dropped (each runs on into its next
    // instruction, which may be code to walk), and once nothing is left to
    // drop either, the pairing takes the code the entry does not reach,
    // which may have pops that run on into code to walk. The loop ends on
    // any input: every round but the last walks a block (each address of
    // the code at most once), reads a table or drops a BRX (each BRX once),
    // or lets the pairing walk a push block nothing reached (each at most
    // once, between the times a deeper stack makes it start again, at most
    // seven times), and the pairing's own work is bounded by its budget.
    void Run() {
        GetBlock(_function.Address);
        while (true) {
            WalkQueue();
            Pair(false);
            const bool read = _tables.Search(
                [this](Block* block, uint64_t target) { Link(block, TableTarget(target), false); }, _placed.size());
            if (!_queue.empty() || read) {
                continue;
            }
            if (DropUnfoundTables()) {
                continue;
            }
            Pair(true);
            if (_queue.empty()) {
                break;
            }
        }
        Finish();
    }

  private:
    // The known block at address, or a new one queued to be walked. from:
    // the branch that targets the address, for the message when it turns
    // out to be a scheduling word that names no instruction.
    Block* GetBlock(uint64_t address, uint64_t from = NoLimit) {
        if (Block* block = _known.Find(address)) {
            return block;
        }
        if ((address & 31u) == 0 && from != NoLimit) {
            _schedulingWordJumps.emplace(address, from);
        }
        Block* block = _context.Program.CreateBlock(address);
        _known.Set(address, block);
        _queue.push_back(block);
        return block;
    }

    // Jump-table targets come from constant buffer data: checked like code
    // targets.
    Block* TableTarget(uint64_t address) {
        _code.CheckTarget(address, _function.Address, "Jump-table");
        if ((address & 31u) == 0) {
            _tableSchedulingWords.insert(address);
        }
        return GetBlock(address);
    }

    [[noreturn]] void ThrowSchedulingWordTarget(uint64_t address) const {
        const auto jump = _schedulingWordJumps.find(address);
        const std::string source = _tableSchedulingWords.contains(address) ? "A jump-table entry"
                                   : jump != _schedulingWordJumps.end()    ? "The branch at 0x" + Hex(jump->second)
                                                                           : "A jump";
        throw Common::ArgumentException(source + " targets 0x" + Hex(address) +
                                        ", a scheduling word, not an instruction.");
    }

    // The one place where the function's blocks are linked (Block::Split
    // links a block to its right part, and reports it through EdgeAdded).
    void Link(Block* from, Block* to, bool fallThrough) {
        Block::Link(from, to, fallThrough);
        EdgeAdded(from, to, false);
    }
    // The pairing's own edges, from a pop to where it goes: it follows
    // them itself.
    void Link(Block* from, Block* to) override {
        Block::Link(from, to, false);
        EdgeAdded(from, to, true);
    }
    void EdgeAdded(Block* from, const Block* to, bool byPairing) {
        _tables.Changed(to);
        if (!byPairing && _pairing && _pairing->Pairs(from)) {
            _pairing->SuccessorsAdded(from);
        }
    }

    // The block now lies among the walked ones. Its instructions were
    // walked into block->Ops, or (splitFrom) it was split off that walked
    // block and views part of its instructions already.
    void Place(Block* block, PlacedMap::iterator hint, Block* splitFrom) {
        const bool splitOff = splitFrom != nullptr;
        _placed.emplace_hint(hint, block->Address, block);
        if (!splitOff) {
            // The instructions stay where the walk put them for as long as
            // the function is decoded; the block and the parts split off it
            // view them.
            block->View(block->Ops, block->PushOps);
            if (block->GetLastOp().Name == InstName::Brx) {
                _tables.Add(block);
            }
        }
        // Without a push every pop finds nothing and there is no stack to
        // follow; but a pop that runs on (anything but a RET in a called
        // function, which returns) needs the edge the pairing gives it.
        const std::span<const InstOp> ops = block->Instructions();
        const InstName last = ops.empty() ? InstName::Invalid : ops.back().Name;
        const bool popRunsOn = Decoder::IsPopBranch(last) || (last == InstName::Ret && _isMain);
        if (!_pairing && (popRunsOn || !block->Pushes().empty())) {
            // From now on the pairing is told each block as it is placed;
            // this first time, all there are, in address order.
            BranchStackPairing::Links& links = *this;
            _pairing.emplace(_function, _function.BranchStack, _known, _isMain, links);
            for (const auto& [address, placed] : _placed) {
                _pairing->AddBlock(placed);
            }
        } else if (_pairing) {
            if (splitOff) {
                _pairing->AddSplitPart(splitFrom, block);
            } else {
                _pairing->AddBlock(block);
            }
        }
    }

    void WalkQueue() {
        while (!_queue.empty()) {
            Block* block = _queue.front();
            _queue.pop_front();

            // The first block after the address, and the one before it,
            // which may contain the address.
            const auto after = _placed.upper_bound(block->Address);
            if (after != _placed.begin()) {
                Block* container = std::prev(after)->second;
                if (container->Address == block->Address) {
                    throw Common::InvalidOperationException("Found duplicate block address on the list.");
                }
                if (block->Address < container->EndAddress) {
                    SplitOff(container, block, after);
                    continue;
                }
            }
            Walk(block, after);
        }
    }

    // block starts inside container, a walked block.
    void SplitOff(Block* container, Block* block, PlacedMap::iterator after) {
        // A jump to a scheduling word continues at the instruction after it;
        // when that instruction already starts a block, the word names no
        // instruction of its own and no block can start there.
        if ((block->Address & 31u) == 0 &&
            (container->Instructions().empty() || container->GetLastOp().Address < block->Address)) {
            ThrowSchedulingWordTarget(block->Address);
        }
        container->Split(block);
        Place(block, after, container);
        EdgeAdded(container, block, false);
        // The search through the container now meets its instructions in
        // two blocks, one way in further apart.
        _tables.Changed(container);
    }

    void Walk(Block* block, PlacedMap::iterator after) {
        const uint64_t limit = after != _placed.end() ? after->first : NoLimit;
        FillBlock(_context, _definitions, _code, block, limit);

        if (!block->Ops.empty()) {
            for (const PushOpInfo* pushOp : block->PushOps) {
                const uint64_t target = pushOp->Op.GetAbsoluteAddress();
                _code.CheckTarget(target, pushOp->Op.Address, "Push");
                GetBlock(target);
            }

            const InstOp last = block->Ops.back();
            if (last.Name == InstName::Cal) {
                const uint64_t target = last.GetAbsoluteAddress();
                _code.CheckTarget(target, last.Address, "Call");
                _enqueueFunction(target)->AddCaller(&_function);
            } else if (last.Name == InstName::Bra) {
                const uint64_t target = last.GetAbsoluteAddress();
                _code.CheckTarget(target, last.Address, "Branch");
                Link(block, GetBlock(target, last.Address), false);
            }

            // An EXIT in a called function is dropped and runs on like one
            // whose test fails.
            block->RunsOn = last.Name == InstName::Exit && !_isMain;
            if (block->HasNext()) {
                _code.CheckTarget(block->EndAddress, last.Address, "Fall-through");
                Link(block, GetBlock(block->EndAddress), true);
            }
        } else if (after != _placed.end()) {
            // Only a scheduling word before the next block: a jump here runs
            // on into that block.
            Link(block, after->second, false);
        }
        Place(block, after, nullptr);
    }

    // Lets the pairing go on over what changed (complete: and over the code
    // the entry does not reach), and queues the code its pops run on into.
    void Pair(bool complete) {
        if (!_pairing) {
            return;
        }
        for (const BranchStackPairing::RunOn& runOn : _pairing->Continue(complete)) {
            _code.CheckTarget(runOn.Address, runOn.From, "Fall-through");
            GetBlock(runOn.Address);
        }
    }

    // A BRX whose table is still not found is dropped: it does nothing and
    // runs on into the next instruction, which is decoded for it. True when
    // that linked a block.
    bool DropUnfoundTables() {
        bool linked = false;
        for (Block* block : _tables.TakeUnfound()) {
            if (!block->HasNext()) {
                _code.CheckTarget(block->EndAddress, block->GetLastOp().Address, "Fall-through");
                block->RunsOn = true;
                Link(block, GetBlock(block->EndAddress), true);
                linked = true;
            }
        }
        return linked;
    }

    void Finish() {
        std::vector<Block*> blocks;
        blocks.reserve(_placed.size());
        for (const auto& [address, block] : _placed) {
            if (!_tableSchedulingWords.empty() && _tableSchedulingWords.contains(address) &&
                _known.Find(address + 8) != nullptr) {
                ThrowSchedulingWordTarget(address);
            }
            blocks.push_back(block);
        }
        if (_pairing && IntermediateRepresentation::VerifyIrAfterPasses()) {
            Decoder::CheckBranchStackPairing(_function, _pairing->Blocks(), _known, _isMain);
        }
        // The parts split off a walked block copy what they view of its
        // instructions before it cuts them to its own.
        for (Block* block : blocks) {
            if (!block->ViewsItsOwn()) {
                block->Complete();
            }
        }
        for (Block* block : blocks) {
            if (block->ViewsItsOwn()) {
                block->Complete();
            }
            if (!block->PopIsStatic()) {
                _function.TracksBranchStack = true;
            }
        }
        // Only a function that follows its stack at run time needs the
        // stacks again; in a loop that pushes without popping they are many.
        if (!_function.TracksBranchStack) {
            _function.BranchStack.Release();
        } else {
            CheckTrackedStackMoves(_function, blocks);
        }
        _function.SetBlocks(std::move(blocks));
    }

    Decoder::Context& _context;
    Translation::ShaderDefinitions& _definitions;
    CodeReader& _code;
    DecodedFunction& _function;
    const bool _isMain;
    const std::function<DecodedFunction*(uint64_t)>& _enqueueFunction;

    // The walked blocks by address, non-overlapping. Ordered lookups find
    // the block around an address and the one after it; a sorted array
    // would shift its tail on each insertion, which costs the square of
    // the block count when blocks are found from the back of the code
    // forwards (a chain of backward branches). Its nodes come from one pool
    // that lives as long as the walk (no node is ever removed), starting
    // inside the walk.
    std::array<std::byte, 4096> _placedBuffer;
    std::pmr::monotonic_buffer_resource _placedPool;
    PlacedMap _placed;
    Decoder::BlockMap _known;
    std::deque<Block*> _queue;
    // Made once the function is seen to push, or to pop in a way that runs
    // on; it goes on from round to round over what each adds, so neither
    // it nor the jump-table search looks at a block again for every table
    // found: a chain of tables costs what its blocks cost.
    std::optional<BranchStackPairing> _pairing;
    JumpTableSearch _tables;
    // The branch that first targets each scheduling word, for the message
    // when that word turns out to name no instruction.
    std::unordered_map<uint64_t, uint64_t> _schedulingWordJumps;
    // Scheduling words that jump-table entries name. A jump there runs on
    // at the next instruction, but when that instruction starts a block as
    // well, the word is a block of its own with nothing in it, and the
    // tests that pick the table's target (each at the entry of a target
    // block) would be run on the way from one to the other. Whether the
    // walk finds that out as it goes depends on the order of the table, so
    // it is checked once the function is complete.
    std::unordered_set<uint64_t> _tableSchedulingWords;
};

} // namespace

Decoder::Context::Context(DecodedProgram& program, IGpuAccessor& gpuAccessor)
    : Program(program), GpuAccessor(gpuAccessor), Cb1Limit(gpuAccessor.QueryConstantBuffer1Size()) {}

DecodedProgram Decoder::Decode(Translation::ShaderDefinitions& definitions, IGpuAccessor& gpuAccessor,
                               uint64_t startAddress) {
    DecodedProgram program(gpuAccessor);
    Context context(program, gpuAccessor);
    CodeReader code(gpuAccessor, startAddress);

    std::deque<DecodedFunction*> functionQueue;
    const std::function<DecodedFunction*(uint64_t)> enqueueFunction = [&](uint64_t address) {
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
        FunctionWalk(context, definitions, code, *function, function == program.MainFunction, enqueueFunction).Run();
    }
    ResolveIndexedUserAttributes(definitions, program.AttributeUsage);

    return program;
}

bool Decoder::IsUnconditionalBranch(const InstOp& op) {
    return HasFlag(op.Props, InstProps::Bra) && !HasFlag(op.Props, InstProps::NoPred) && IsUnconditional(op);
}

bool Decoder::IsUnconditional(const InstOp& op) {
    // Bits 16-19 of a form without a guard are no predicate.
    if (HasFlag(op.Props, InstProps::NoPred)) {
        return true;
    }
    // A discard or an indirect branch whose condition-code test fails runs
    // on like a failed exit.
    const bool testsCondition = op.Name == InstName::Bra || op.Name == InstName::Brx || op.Name == InstName::Exit ||
                                PopsBranchStack(op.Name) || op.Name == InstName::Kil;
    if (testsCondition && (op.RawOpCode & 0x1Fu) != 0xFu) {
        return false;
    }
    return ((op.RawOpCode >> 16) & 0xFu) == 7u;
}

} // namespace Zerivox::Graphics::Shader::Decoders
