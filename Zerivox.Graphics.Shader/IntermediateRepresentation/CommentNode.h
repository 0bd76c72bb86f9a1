#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Zerivox::Graphics::Shader::IntermediateRepresentation {

// The text of a comment: either text given as it is, or the line a debug
// translation puts before every instruction, "0x<address>: 0x<word> <name>",
// kept as its pieces and spelled only when read. Only the GLSL back end and
// the IR printer ever read it, and spelling two 64-bit words in hexadecimal
// for every instruction of every debug translation cost more than building
// the instruction's own IR.
//
// A small value: it holds views, not text. Given text must outlive it (the
// IR and AST nodes copy it into their arenas); an instruction name is a
// static string of the decoder's name table.
class CommentText {
public:
    CommentText() = default;
    explicit CommentText(std::string_view text) : _text(text) {}
    static CommentText ForInstruction(uint64_t address, uint64_t word, std::string_view name) {
        CommentText comment(name);
        comment._address = address;
        comment._word = word;
        comment._isInstruction = true;
        return comment;
    }

    // True for the per-instruction form; its name is then Text().
    bool IsInstruction() const { return _isInstruction; }
    // The given text, or the instruction name.
    std::string_view Text() const { return _text; }
    uint64_t Address() const { return _address; }
    uint64_t Word() const { return _word; }

    void AppendTo(std::string& out) const;
    std::string ToString() const {
        std::string text;
        AppendTo(text);
        return text;
    }
    // Readers that want a string (the GLSL back end, tests) take it as one.
    operator std::string() const { return ToString(); }

private:
    std::string_view _text;
    uint64_t _address = 0;
    uint64_t _word = 0;
    bool _isInstruction = false;
};

// Inst = Comment, no destinations, no sources. Create with IrArena::NewComment,
// which keeps given text in the arena.
class CommentNode : public Operation {
public:
    CommentNode(IrArena& arena, CommentText comment)
        : Operation(arena, NodeKind::Comment, Instruction::Comment), Comment(comment) {}

    CommentText Comment;
};

} // namespace Zerivox::Graphics::Shader::IntermediateRepresentation
