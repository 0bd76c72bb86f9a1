#pragma once
// The text of an IR comment (present in debug mode only).
#include <string_view>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/CommentNode.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstArena.h"
#include "Zerivox.Graphics.Shader/StructuredIr/IAstNode.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

class AstComment final : public AstNode {
public:
    static bool IsKind(AstNodeKind kind) { return kind == AstNodeKind::Comment; }

    // Given text is copied into the arena (every instruction has a comment in
    // debug mode, and this way none of them costs a heap block). An
    // instruction's comment keeps its pieces: only the GLSL back end spells it.
    AstComment(AstArena& arena, std::string_view comment)
        : AstNode(AstNodeKind::Comment), Comment(arena.CopyString(comment)) {}
    AstComment(AstArena& arena, const IntermediateRepresentation::CommentText& comment)
        : AstNode(AstNodeKind::Comment),
          Comment(comment.IsInstruction() ? comment
                                          : IntermediateRepresentation::CommentText(arena.CopyString(comment.Text()))) {}

    IntermediateRepresentation::CommentText Comment;
};

} // namespace Zerivox::Graphics::Shader::StructuredIr
