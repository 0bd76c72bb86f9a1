#pragma once
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/INode.h"
#include "Zerivox.Graphics.Shader/Translation/Transforms/TransformContext.h"

namespace Zerivox::Graphics::Shader::Translation::Transforms {

// Adapts texture and image operations to the host.
// Always enabled; RunPass returns the node after which the walk continues.
struct TexturePass {
    static bool IsEnabled(IGpuAccessor& gpuAccessor, ShaderStage stage, Translation::TargetLanguage targetLanguage,
                          FeatureFlags usedFeatures);
    // Inline: the walk shows it every node, and few are texture operations.
    static IntermediateRepresentation::INode* RunPass(const TransformContext& context,
                                                      IntermediateRepresentation::INode* node) {
        if (node->Kind() != IntermediateRepresentation::NodeKind::TextureOperation)
            return node;
        return AdaptTextureOperation(context, node);
    }

  private:
    // RunPass for a node that is a TextureOperation.
    static IntermediateRepresentation::INode* AdaptTextureOperation(const TransformContext& context,
                                                                    IntermediateRepresentation::INode* node);
};

} // namespace Zerivox::Graphics::Shader::Translation::Transforms
