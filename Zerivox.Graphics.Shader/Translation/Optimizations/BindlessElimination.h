#pragma once

namespace Zerivox::Graphics::Shader {
class IGpuAccessor;
}
namespace Zerivox::Graphics::Shader::IntermediateRepresentation {
class BasicBlock;
}
namespace Zerivox::Graphics::Shader::Translation {
class ResourceManager;
}

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

class DefinitionScope;

// Resolves or removes every bindless texture operation left in a block; a
// removed one is reported through the resource manager by its instruction.
// Afterwards no operation of the block carries the Bindless flag. Returns
// whether the block changed: the optimiser's clean-up is run again only then.
struct BindlessElimination {
    // scope: the function's, for the roads a handle merged at a branch may
    // take into the block.
    static bool RunPass(IntermediateRepresentation::BasicBlock& block, ResourceManager& resourceManager,
                        IGpuAccessor& gpuAccessor, DefinitionScope& scope);
};

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
