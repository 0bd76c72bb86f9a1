/*
 * Spells a CommentText into a string. Plain text is appended unchanged, while the per-instruction
 * form gets a hexadecimal address and instruction word in front of the name, all built in a stack
 * buffer.
 */
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/CommentNode.h"

#include "Zerivox.Common/HexFormat.h"

namespace Zerivox::Graphics::Shader::IntermediateRepresentation {

void CommentText::AppendTo(std::string& out) const {
    if (!_isInstruction) {
        out += _text;
        return;
    }
    // "0x" + address + ": 0x" + word: formed on the stack, one append.
    char head[2 + Common::MaxHexDigits + 4 + Common::MaxHexDigits + 1];
    char* end = head;
    *end++ = '0';
    *end++ = 'x';
    end = Common::PutHex(end, _address, 6);
    *end++ = ':';
    *end++ = ' ';
    *end++ = '0';
    *end++ = 'x';
    end = Common::PutHex(end, _word, 16);
    *end++ = ' ';
    // Reserving once lets the header and the name append without a second growth of the string.
    out.reserve(out.size() + static_cast<std::size_t>(end - head) + _text.size());
    out.append(head, static_cast<std::size_t>(end - head));
    out += _text;
}

} // namespace Zerivox::Graphics::Shader::IntermediateRepresentation
