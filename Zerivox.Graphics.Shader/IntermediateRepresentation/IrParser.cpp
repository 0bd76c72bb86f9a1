/*
 * Reads the line-based text form of the shader IR back into arena-allocated functions, blocks and
 * operations. The input is split into numbered non-blank lines, and one Parser walks them with a
 * cursor (_text, _pos, _line) that every token helper advances and that Fail reads to report line,
 * column and text in a FormatException. Block lists take two passes: the first creates a block for
 * every header so any line may name any block, and the second parses headers and nodes, links
 * next/branch edges, then checks each listed preds against the linked predecessors. Local and
 * label numbers map to operands through an IrTextNames table, either the caller's (shared across
 * parses) or one private to the parser.
 */
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrParser.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"

namespace Zerivox::Graphics::Shader::IntermediateRepresentation {

namespace {

using Common::FormatException;

// One kept input line; Number is its 1-based position in the whole text, blank lines included, so
// error messages point at the real source line.
struct TextLine {
    int Number;
    std::string_view Text;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// A final line with no newline is still read because the loop runs while start <= size; a trailing
// "\r" is dropped so CRLF text parses. Lines of only spaces and tabs are skipped but still
// counted, so "a\n\n b" yields {1,"a"} and {3," b"}.
std::vector<TextLine> SplitLines(std::string_view text) {
    std::vector<TextLine> lines;
    int number = 1;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") != std::string_view::npos) lines.push_back({number, line});
        number++;
        start = end + 1;
    }
    return lines;
}

// "B<digits>:" after leading blanks.
bool IsBlockHeader(std::string_view line) {
    std::size_t p = line.find_first_not_of(" \t");
    if (p == std::string_view::npos || line[p] != 'B') return false;
    std::size_t q = p + 1;
    while (q < line.size() && IsDigit(line[q])) q++;
    // At least one digit and a colon straight after them are required, so "B:" and "B7 :" are not
    // headers.
    return q > p + 1 && q < line.size() && line[q] == ':';
}

// Single-use parsing state; _blocks holds the block numbers seen by this instance, so each public
// call starts with no blocks defined.
class Parser {
public:
    // _names binds to the caller's table when given, else to _ownNames. The loop fills the
    // name-to-code table from code 0 upward and stops at the first code without a name; codes past
    // that gap can still be written as Inst<n>.
    Parser(IrArena& arena, IrTextNames* names) : _arena(arena), _names(names != nullptr ? *names : _ownNames) {
        for (uint32_t code = 0; code <= static_cast<uint32_t>(Instruction::Mask); code++) {
            std::string_view name = InstructionName(static_cast<Instruction>(code));
            if (name.empty()) break;
            _instructions.emplace(name, code);
        }
    }

    // The first kept line is the header "<name> in=<n> out=<n> [returns]"; the rest are blocks.
    // rfind takes the last " in=", so the name may contain spaces, and in == 0 is rejected because
    // the name would be empty.
    Function* ParseFunction(std::string_view text) {
        std::vector<TextLine> lines = SplitLines(text);
        if (lines.empty()) {
            // No line has been started, so _text is empty and Fail reports only the line number.
            _line = 1;
            Fail("a function needs a header line");
        }
        Start(lines[0]);
        std::string_view header = _text;
        std::size_t in = header.rfind(" in=");
        if (in == std::string_view::npos || in == 0) Fail("expected '<name> in=<n> out=<n>'");
        std::string name(header.substr(0, in));
        // Rewinds onto " in=" so Expect consumes it and Count reads the number; e.g. "main in=2
        // out=1 returns" gives inCount 2, outCount 1, returns true.
        _pos = in;
        Expect(" in=");
        int inCount = Count();
        Expect(" out=");
        int outCount = Count();
        bool returns = false;
        if (Accept(" returns")) returns = true;
        ExpectEnd();
        std::vector<BasicBlock*> blocks = Blocks(std::span<const TextLine>(lines).subspan(1));
        return _arena.NewFunction(std::move(blocks), std::move(name), returns, inCount, outCount);
    }

    std::vector<BasicBlock*> ParseBlocks(std::string_view text) {
        std::vector<TextLine> lines = SplitLines(text);
        return Blocks(lines);
    }

    // Each kept line becomes one node parsed with inBlock false, so phis and block headers are
    // rejected; comment lines are returned too, as operations.
    std::vector<Operation*> ParseOperations(std::string_view text) {
        std::vector<Operation*> operations;
        for (const TextLine& line : SplitLines(text)) {
            Start(line);
            if (IsBlockHeader(line.Text)) Fail("a block header in an operation list");
            INode* node = Node(false);
            operations.push_back(node->AsOperation());
        }
        return operations;
    }

private:
    // Edges read from one header, held back until every line is parsed so linking and the preds
    // check see the complete block list; HeaderLine lets a preds mismatch be reported at its
    // header.
    struct BlockEdges {
        BasicBlock* Block;
        int HeaderLine;
        BasicBlock* Next = nullptr;
        BasicBlock* Branch = nullptr;
        bool HasPreds = false;
        std::vector<BasicBlock*> Preds;
    };

    std::vector<BasicBlock*> Blocks(std::span<const TextLine> lines) {
        // Blocks first: phis and edges may name a block that comes later.
        std::vector<BasicBlock*> blocks;
        for (const TextLine& line : lines) {
            if (!IsBlockHeader(line.Text)) continue;
            Start(line);
            SkipBlanks();
            int index = BlockIndex();
            BasicBlock* block = _arena.NewBlock();
            block->Index = index;
            // Block numbers must be unique within one parse; the blocks are returned in header
            // order, not sorted by number.
            if (!_blocks.emplace(index, block).second) Fail("block B" + std::to_string(index) + " appears twice");
            blocks.push_back(block);
        }

        std::vector<BlockEdges> edges;
        BasicBlock* current = nullptr;
        for (const TextLine& line : lines) {
            Start(line);
            if (IsBlockHeader(line.Text)) {
                SkipBlanks();
                // at() cannot miss here, since the first pass registered every header's number.
                current = _blocks.at(BlockIndex());
                edges.push_back(Header(current, line.Number));
                continue;
            }
            if (current == nullptr) Fail("an operation before the first block header");
            // Operations go to the block of the nearest header above; inBlock true is what allows
            // phis here.
            current->Operations.AddLast(Node(true));
        }

        // next and branch are set in header order once all blocks exist.
        for (const BlockEdges& edge : edges) {
            if (edge.Next != nullptr) edge.Block->set_Next(edge.Next);
            if (edge.Branch != nullptr) edge.Block->set_Branch(edge.Branch);
        }
        // A listed preds must hold exactly the blocks whose next or branch names this block, order
        // ignored: both lists are sorted by index and compared, duplicates included. E.g. "B2:
        // preds B1 B0" with B0 next B2 and B1 branch B2 sorts to {B0,B1} on both sides and passes.
        // Blocks without a preds list keep what linking produced.
        for (const BlockEdges& edge : edges) {
            if (!edge.HasPreds) continue;
            std::vector<BasicBlock*> listed = edge.Preds;
            std::vector<BasicBlock*> linked = edge.Block->Predecessors;
            auto byIndex = [](const BasicBlock* a, const BasicBlock* b) { return a->Index < b->Index; };
            std::stable_sort(listed.begin(), listed.end(), byIndex);
            std::stable_sort(linked.begin(), linked.end(), byIndex);
            if (listed != linked) {
                _line = edge.HeaderLine;
                Fail("the preds of B" + std::to_string(edge.Block->Index) +
                     " are not the blocks whose next or branch names it");
            }
            // The listed order replaces the linked order, so a printed preds list reads back in
            // the same order.
            edge.Block->Predecessors = edge.Preds;
        }
        return blocks;
    }

    // After "B<n>": ": [preds B..] [next B] [branch B]".
    BlockEdges Header(BasicBlock* block, int lineNumber) {
        // The parts must come in the order preds, next, branch; any other order leaves text that
        // ExpectEnd rejects.
        BlockEdges edges{block, lineNumber, nullptr, nullptr, false, {}};
        Expect(":");
        SkipBlanks();
        if (AcceptWord("preds")) {
            edges.HasPreds = true;
            SkipBlanks();
            // The preds list stops at the first token not starting with 'B', so "preds next B1"
            // fails as an empty list.
            while (!AtEnd() && Peek() == 'B') {
                edges.Preds.push_back(BlockRef());
                SkipBlanks();
            }
            if (edges.Preds.empty()) Fail("expected a block after 'preds'");
        }
        if (AcceptWord("next")) {
            SkipBlanks();
            edges.Next = BlockRef();
            SkipBlanks();
        }
        if (AcceptWord("branch")) {
            SkipBlanks();
            edges.Branch = BlockRef();
            SkipBlanks();
        }
        ExpectEnd();
        return edges;
    }

    // Grammar: [dests " = "] Name[.suffix...][{texture}][#index] [precise] [sources]. inBlock says
    // whether a phi is allowed.
    INode* Node(bool inBlock) {
        SkipBlanks();
        if (Accept("//")) {
            std::string_view comment = _text.substr(_pos);
            // One space is dropped to undo the "// " the printer writes, so comment text
            // round-trips unchanged.
            if (!comment.empty() && comment.front() == ' ') comment.remove_prefix(1);
            return _arena.NewComment(comment);
        }

        std::vector<Operand*> dests;
        // Destinations are assumed whenever " = " appears anywhere after the cursor.
        const bool hasDests = _text.find(" = ", _pos) != std::string_view::npos;
        if (hasDests) {
            dests.push_back(OperandToken());
            SkipBlanks();
            while (Accept(",")) {
                SkipBlanks();
                dests.push_back(OperandToken());
                SkipBlanks();
            }
            Expect("=");
            SkipBlanks();
        }

        std::string_view name = Word();
        if (name.empty()) Fail("expected an instruction name");
        if (name == "Phi") {
            if (!inBlock) Fail("a phi outside a block");
            return Phi(dests);
        }
        uint32_t inst = InstructionCode(name);

        StorageKind storageKind = StorageKind::None;
        // Each ".0x<hex>" ORs raw flag bits into the code and must leave bits 0..15, where the
        // instruction code lives, clear (".0x10000" is accepted, ".0x1" is not). FP32 and FP64 OR
        // in their flags; any other word is read as a storage kind, the last one winning.
        while (Accept(".")) {
            if (Peek() == '0') {
                uint32_t flags = Hex();
                if ((flags & 0xFFFFu) != 0) Fail("instruction flags must lie above bit 15");
                inst |= flags;
                continue;
            }
            std::string_view suffix = Word();
            if (suffix == "FP32") {
                inst |= static_cast<uint32_t>(Instruction::FP32);
            } else if (suffix == "FP64") {
                inst |= static_cast<uint32_t>(Instruction::FP64);
            } else {
                storageKind = StorageKindByName(suffix);
            }
        }

        struct Texture {
            SamplerType Type = SamplerType::None;
            TextureFormat Format = TextureFormat::Unknown;
            TextureFlags Flags = TextureFlags::None;
            int32_t Set = 0;
            int32_t Binding = 0;
            int32_t SamplerSet = -1;
            int32_t SamplerBinding = -1;
        };
        bool isTexture = false;
        Texture texture;
        // Texture block such as "{Texture2DArray set=0 binding=1 sampler=0,2}": each attribute
        // follows exactly one space, set= and binding= are required, and a missing sampler= leaves
        // both sampler fields at -1.
        if (Accept("{")) {
            isTexture = true;
            texture.Type = Dimension();
            bool hasSet = false;
            bool hasBinding = false;
            while (Accept(" ")) {
                if (AcceptWord("format") && Accept("=")) {
                    texture.Format = static_cast<TextureFormat>(Int32());
                } else if (AcceptWord("set") && Accept("=")) {
                    texture.Set = Int32();
                    hasSet = true;
                } else if (AcceptWord("binding") && Accept("=")) {
                    texture.Binding = Int32();
                    hasBinding = true;
                } else if (AcceptWord("flags") && Accept("=")) {
                    texture.Flags = static_cast<TextureFlags>(Hex());
                } else if (AcceptWord("sampler") && Accept("=")) {
                    texture.SamplerSet = Int32();
                    Expect(",");
                    texture.SamplerBinding = Int32();
                } else {
                    Fail("expected format=, set=, binding=, flags= or sampler=");
                }
            }
            Expect("}");
            if (!hasSet || !hasBinding) Fail("a texture operation needs set= and binding=");
        }

        // "#n" sets the operation index, which otherwise stays 0.
        int32_t index = 0;
        if (Accept("#")) index = Int32();
        SkipBlanks();
        bool precise = AcceptWord("precise");

        const Instruction instruction = static_cast<Instruction>(inst);
        // These instructions take their label as a destination, though the text lists it as the
        // first operand.
        const bool labelDest = instruction == Instruction::MarkLabel || instruction == Instruction::Branch ||
                               instruction == Instruction::BranchIfTrue ||
                               instruction == Instruction::BranchIfFalse;
        std::vector<Operand*> sources;
        SkipBlanks();
        // Sources are comma-separated operands up to the end of the line; "_" yields a null
        // source.
        if (!AtEnd()) {
            while (true) {
                SkipBlanks();
                Operand* operand = OperandToken();
                // A branch names its target label first, as a destination.
                if (labelDest && !hasDests && sources.empty() && operand != nullptr &&
                    operand->Type == OperandType::Label) {
                    dests.push_back(operand);
                } else {
                    sources.push_back(operand);
                }
                SkipBlanks();
                if (AtEnd()) break;
                Expect(",");
            }
        }

        // The constructors take no null source: a null slot is set afterwards.
        std::vector<Operand*> initial = sources;
        // Nulls are replaced only in this copy; the loop after construction puts them back through
        // SetSource.
        for (Operand*& source : initial) {
            if (source == nullptr) source = OperandHelper::MakeUndefined(_arena);
        }
        Operation* op;
        if (isTexture) {
            TextureOperation* tex = _arena.NewTextureOperation(instruction, texture.Type, texture.Format,
                                                               texture.Flags, texture.Set, texture.Binding, index,
                                                               dests, initial);
            tex->SamplerSet = texture.SamplerSet;
            tex->SamplerBinding = texture.SamplerBinding;
            tex->StorageKind = storageKind;
            op = tex;
        } else if (dests.size() == 1 && dests[0] != nullptr) {
            op = _arena.NewOperation(instruction, storageKind, dests[0], initial);
            op->Index = index;
        } else {
            op = _arena.NewOperation(instruction, index, dests, initial);
            op->StorageKind = storageKind;
        }
        op->ForcePrecise = precise;
        for (std::size_t i = 0; i < sources.size(); i++) {
            if (sources[i] == nullptr) op->SetSource(static_cast<int>(i), nullptr);
        }
        return op;
    }

    // Form "%3 = Phi [B0: %1], [B2: %2]": exactly one non-null destination, each entry naming a
    // defined block and a non-null operand, no block named twice. An empty list is accepted.
    INode* Phi(const std::vector<Operand*>& dests) {
        if (dests.size() != 1 || dests[0] == nullptr) Fail("a phi has exactly one destination");
        PhiNode* phi = _arena.NewPhi(dests[0]);
        SkipBlanks();
        bool first = true;
        while (!AtEnd()) {
            if (!first) {
                Expect(",");
                SkipBlanks();
            }
            first = false;
            Expect("[");
            BasicBlock* block = BlockRef();
            Expect(":");
            SkipBlanks();
            Operand* operand = OperandToken();
            if (operand == nullptr) Fail("a phi source cannot be null");
            Expect("]");
            if (phi->HasBlock(block)) Fail("a phi names block B" + std::to_string(block->Index) + " twice");
            phi->AddSource(block, operand);
            SkipBlanks();
        }
        return phi;
    }

    // The first character picks the operand kind; a lone "_" is null, while "_x" falls through to
    // the error.
    Operand* OperandToken() {
        if (AtEnd()) Fail("expected an operand");
        char c = Peek();
        if (c == '_' && !IsWordCharAt(_pos + 1)) {
            _pos++;
            return nullptr;
        }
        if (c == '%') {
            _pos++;
            int number = Count();
            // The same number yields the same operand for as long as the names table lives, so
            // "%4" in two lines, or in two parses sharing a table, is one local.
            auto [it, added] = _names.Locals.try_emplace(number, nullptr);
            if (added) it->second = OperandHelper::MakeLocal(_arena);
            return it->second;
        }
        if (c == 'L' && IsDigitAt(_pos + 1)) {
            _pos++;
            int number = Count();
            auto [it, added] = _names.Labels.try_emplace(number, nullptr);
            if (added) it->second = OperandHelper::MakeLabel(_arena);
            return it->second;
        }
        // "BS<n>" is a branch-stack register; checked before the R/P case, and "B<n>" alone is
        // never an operand.
        if (c == 'B' && _pos + 2 < _text.size() && _text[_pos + 1] == 'S' && IsDigitAt(_pos + 2)) {
            _pos += 2;
            return _arena.NewOperand(Decoders::Register(RegisterIndex(), Decoders::RegisterType::BranchStack));
        }
        // "R<n>" is a general register, "P<n>" a predicate; the index must be at most 0xFFFFFF.
        if ((c == 'R' || c == 'P') && IsDigitAt(_pos + 1)) {
            _pos++;
            int index = RegisterIndex();
            auto type = c == 'R' ? Decoders::RegisterType::Gpr : Decoders::RegisterType::Predicate;
            return _arena.NewOperand(Decoders::Register(index, type));
        }
        // "CC." takes a letter of "ZNCV", mapped to index 0..3 by its position in that string, or
        // a plain number, so "CC.C" and "CC.2" give the same register.
        if (Accept("CC.")) {
            int index;
            if (IsDigitAt(_pos)) {
                index = RegisterIndex();
            } else {
                std::string_view flags = "ZNCV";
                std::size_t at = AtEnd() ? std::string_view::npos : flags.find(Peek());
                if (at == std::string_view::npos) Fail("expected Z, N, C, V or a number after 'CC.'");
                _pos++;
                index = static_cast<int>(at);
            }
            return _arena.NewOperand(Decoders::Register(index, Decoders::RegisterType::Flag));
        }
        if (c == 'a' && IsDigitAt(_pos + 1)) {
            _pos++;
            return OperandHelper::MakeArgument(_arena, Count());
        }
        // "cb<slot>[<offset>]", e.g. "cb2[16]", with slot at most 31 and offset at most 0x7FFFFFF.
        if (c == 'c' && Accept("cb")) {
            int slot = Count();
            if (slot > 31) Fail("constant buffer slot above 31");
            Expect("[");
            int offset = Count();
            if (offset > 0x7FFFFFF) Fail("constant buffer offset above 0x7ffffff");
            Expect("]");
            return OperandHelper::MakeConstantBufferOperand(_arena, slot, offset);
        }
        if (AcceptWord("undef")) return OperandHelper::MakeUndefined(_arena);
        // The infinities are written as words; the constants are their binary32 bit patterns.
        if (AcceptWord("inf")) return Constant(0x7F800000u);
        if (AcceptWord("-inf")) return Constant(0xFF800000u);
        if (Accept("nan:")) {
            uint32_t bits = Hex();
            float value = std::bit_cast<float>(bits);
            // A NaN is the only value not equal to itself, so bits that form an ordinary number
            // are refused.
            if (value == value) Fail("nan: names bits that are not a NaN");
            return Constant(bits);
        }
        if (c == '-' || IsDigit(c)) return Number();
        Fail("expected an operand");
    }

    Operand* Constant(uint32_t bits) {
        return OperandHelper::MakeConstant(_arena, static_cast<int32_t>(bits));
    }

    // Decimal integer (32-bit, signed or unsigned spelling) or float.
    Operand* Number() {
        // Any '.', 'e' or 'E' makes the token a float, and a sign is taken only right after an
        // exponent letter; e.g. "1.5" becomes the bits 0x3FC00000 and "1e5" is read as a float.
        std::size_t start = _pos;
        if (Peek() == '-') _pos++;
        bool isFloat = false;
        while (!AtEnd()) {
            char c = Peek();
            if (IsDigit(c)) {
                _pos++;
            } else if (c == '.' || c == 'e' || c == 'E') {
                isFloat = true;
                _pos++;
            } else if ((c == '+' || c == '-') && isFloat && (_text[_pos - 1] == 'e' || _text[_pos - 1] == 'E')) {
                _pos++;
            } else {
                break;
            }
        }
        std::string_view token = _text.substr(start, _pos - start);
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (isFloat) {
            float value = 0;
            auto result = std::from_chars(first, last, value, std::chars_format::general);
            if (result.ec != std::errc() || result.ptr != last) Fail("bad float '" + std::string(token) + "'");
            return Constant(std::bit_cast<uint32_t>(value));
        }
        // Integers are accepted from -2^31 up to 2^32-1 and kept as 32-bit two's complement, so
        // "-1" and "4294967295" give the same constant.
        int64_t value = 0;
        auto result = std::from_chars(first, last, value);
        if (result.ec != std::errc() || result.ptr != last || value < std::numeric_limits<int32_t>::min() ||
            value > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
            Fail("bad 32-bit integer '" + std::string(token) + "'");
        }
        return Constant(static_cast<uint32_t>(value));
    }

    // Names map to the numbers SamplerDimensionName prints; any other value is written
    // "Dimension<n>" with n at most 255. Suffixes follow in the order Array, MS, Shadow, e.g.
    // "Texture2DArrayShadow".
    SamplerType Dimension() {
        static constexpr std::pair<std::string_view, int32_t> Dimensions[] = {
            {"TextureBuffer", 2}, {"TextureCube", 5}, {"Texture1D", 1}, {"Texture2D", 3},
            {"Texture3D", 4},     {"None", 0},
        };
        int32_t type = -1;
        for (const auto& [name, value] : Dimensions) {
            if (Accept(name)) {
                type = value;
                break;
            }
        }
        if (type < 0) {
            if (!Accept("Dimension")) Fail("expected a texture dimension");
            int dimension = Count();
            if (dimension > 0xFF) Fail("texture dimension above 255");
            type = dimension;
        }
        if (Accept("Array")) type |= static_cast<int32_t>(SamplerType::Array);
        if (Accept("MS")) type |= static_cast<int32_t>(SamplerType::Multisample);
        if (Accept("Shadow")) type |= static_cast<int32_t>(SamplerType::Shadow);
        return static_cast<SamplerType>(type);
    }

    // Known names come first; otherwise "Inst<n>" gives the raw code n when n is at most 0xFFFF,
    // e.g. "Inst300" is 300.
    uint32_t InstructionCode(std::string_view name) {
        auto it = _instructions.find(name);
        if (it != _instructions.end()) return it->second;
        if (name.size() > 4 && name.substr(0, 4) == "Inst") {
            std::string_view digits = name.substr(4);
            uint32_t code = 0;
            auto result = std::from_chars(digits.data(), digits.data() + digits.size(), code);
            if (result.ec == std::errc() && result.ptr == digits.data() + digits.size() && code <= 0xFFFFu) {
                return code;
            }
        }
        Fail("unknown instruction '" + std::string(name) + "'");
    }

    StorageKind StorageKindByName(std::string_view name) {
        // Kind 0 is skipped, and the scan stops at the first kind with no name.
        for (int32_t kind = 1;; kind++) {
            std::string_view known = StorageKindName(static_cast<StorageKind>(kind));
            if (known.empty()) break;
            if (known == name) return static_cast<StorageKind>(kind);
        }
        Fail("unknown instruction suffix '." + std::string(name) + "'");
    }

    BasicBlock* BlockRef() {
        int index = BlockIndex();
        auto it = _blocks.find(index);
        if (it == _blocks.end()) Fail("no block B" + std::to_string(index));
        return it->second;
    }

    // Block references and header numbers are spelled "B<n>" with no sign.
    int BlockIndex() {
        Expect("B");
        return Count();
    }

    // Unsigned decimal that fits an int.
    int Count() {
        // No sign is taken; a value too big for int fails instead of wrapping.
        std::size_t start = _pos;
        while (IsDigitAt(_pos)) _pos++;
        if (_pos == start) Fail("expected a number");
        int value = 0;
        auto result = std::from_chars(_text.data() + start, _text.data() + _pos, value);
        if (result.ec != std::errc()) Fail("number out of range");
        return value;
    }

    int RegisterIndex() {
        int index = Count();
        if (index > 0xFFFFFF) Fail("register index above 0xffffff");
        return index;
    }

    // Optional '-' then digits; a lone "-" or a value outside int32 fails.
    int32_t Int32() {
        std::size_t start = _pos;
        if (!AtEnd() && Peek() == '-') _pos++;
        while (IsDigitAt(_pos)) _pos++;
        int32_t value = 0;
        auto result = std::from_chars(_text.data() + start, _text.data() + _pos, value);
        if (_pos == start || result.ec != std::errc() || result.ptr != _text.data() + _pos) {
            Fail("expected a 32-bit integer");
        }
        return value;
    }

    // Needs lowercase "0x" and at least one hex digit, of either case; a value wider than 32 bits
    // fails.
    uint32_t Hex() {
        Expect("0x");
        std::size_t start = _pos;
        while (_pos < _text.size() && std::isxdigit(static_cast<unsigned char>(_text[_pos]))) _pos++;
        uint32_t value = 0;
        auto result = std::from_chars(_text.data() + start, _text.data() + _pos, value, 16);
        if (_pos == start || result.ec != std::errc()) Fail("expected a 32-bit hexadecimal number");
        return value;
    }

    std::string_view Word() {
        std::size_t start = _pos;
        while (IsWordCharAt(_pos)) _pos++;
        return _text.substr(start, _pos - start);
    }

    // Every line must be started before the token helpers read it; _line is kept for Fail.
    void Start(const TextLine& line) {
        _text = line.Text;
        _pos = 0;
        _line = line.Number;
    }
    bool AtEnd() const { return _pos >= _text.size(); }
    char Peek() const { return _pos < _text.size() ? _text[_pos] : '\0'; }
    bool IsDigitAt(std::size_t p) const { return p < _text.size() && IsDigit(_text[p]); }
    bool IsWordCharAt(std::size_t p) const { return p < _text.size() && IsWordChar(_text[p]); }
    void SkipBlanks() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t')) _pos++;
    }
    bool Accept(std::string_view token) {
        if (_text.substr(_pos, token.size()) != token) return false;
        _pos += token.size();
        return true;
    }
    // A token that must not run on into a longer word.
    bool AcceptWord(std::string_view word) {
        if (_text.substr(_pos, word.size()) != word || IsWordCharAt(_pos + word.size())) return false;
        _pos += word.size();
        return true;
    }
    void Expect(std::string_view token) {
        if (!Accept(token)) Fail("expected '" + std::string(token) + "'");
    }
    void ExpectEnd() {
        SkipBlanks();
        if (!AtEnd()) Fail("unexpected text");
    }

    [[noreturn]] void Fail(const std::string& message) const {
        std::string text = "IR text line " + std::to_string(_line) + ": " + message;
        if (!_text.empty()) {
            text += " at column " + std::to_string(_pos + 1) + " of '";
            text += _text;
            text += "'";
        }
        throw FormatException(text);
    }

    IrArena& _arena;
    // Used only when the caller passes no table; declared before _names, which may refer to it.
    IrTextNames _ownNames;
    IrTextNames& _names;
    std::unordered_map<std::string_view, uint32_t> _instructions;
    // Ordered map from block number to block, filled by the first pass of Blocks.
    std::map<int, BasicBlock*> _blocks;

    std::string_view _text;
    std::size_t _pos = 0;
    int _line = 0;
};

}  // namespace

// Each entry point builds a fresh Parser, so block numbers are scoped to the call while locals and
// labels persist through names.
Function* IrParser::ParseFunction(IrArena& arena, std::string_view text, IrTextNames* names) {
    Parser parser(arena, names);
    return parser.ParseFunction(text);
}

std::vector<BasicBlock*> IrParser::ParseBlocks(IrArena& arena, std::string_view text, IrTextNames* names) {
    Parser parser(arena, names);
    return parser.ParseBlocks(text);
}

std::vector<Operation*> IrParser::ParseOperations(IrArena& arena, std::string_view text, IrTextNames* names) {
    Parser parser(arena, names);
    return parser.ParseOperations(text);
}

} // namespace Zerivox::Graphics::Shader::IntermediateRepresentation
