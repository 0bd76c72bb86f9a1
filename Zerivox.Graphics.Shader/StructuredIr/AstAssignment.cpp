#include "Zerivox.Graphics.Shader/StructuredIr/AstAssignment.h"

#include "Zerivox.Graphics.Shader/StructuredIr/AstHelper.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

AstAssignment::AstAssignment(IAstNode* destination, IAstNode* source)
    : AstNode(AstNodeKind::Assignment), _destination(destination), _source(source) {
    // A new node: neither set can list it yet (and a use and a definition go
    // to different sets, even for "x = x").
    AstHelper::AddDefOfNew(destination, this);
    AstHelper::AddUseOfNew(source, this);
}

void AstAssignment::SetSource(IAstNode* source) {
    AstHelper::RemoveUse(_source, this);
    AstHelper::AddUse(source, this);
    _source = source;
}

} // namespace Zerivox::Graphics::Shader::StructuredIr
