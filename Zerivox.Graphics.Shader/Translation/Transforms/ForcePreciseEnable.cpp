/*
 * Marks the FP32 add that feeds a reciprocal division as precise, in fragment shaders on hosts
 * with reduced float precision. No node is added or removed. IsEnabled gates the pass by stage and
 * host. RunPass looks at one division at a time and only sets a flag on the operation that defines
 * its denominator.
 */
#include "Zerivox.Graphics.Shader/Translation/Transforms/ForcePreciseEnable.h"

#include <bit>

#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Zerivox::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;

bool ForcePreciseEnable::IsEnabled(IGpuAccessor& gpuAccessor, ShaderStage stage, Translation::TargetLanguage,
                                   FeatureFlags) {
    return stage == ShaderStage::Fragment && gpuAccessor.QueryHostReducedPrecision();
}

INode* ForcePreciseEnable::RunPass(const TransformContext&, INode* node) {
    Operation* operation = node->AsOperation();
    if (operation->Inst != (Instruction::FP32 | Instruction::Divide) || operation->SourcesCount() != 2)
        return node;

    const Operand* numerator = operation->GetSource(0);
    const Operand* denominator = operation->GetSource(1);
    // The numerator must be exactly 1.0 and the denominator a value that some node defines;
    // anything else is returned untouched.
    if (numerator == nullptr || denominator == nullptr || numerator->Type != OperandType::Constant ||
        std::bit_cast<float>(numerator->Value) != 1.0f || denominator->Definition == nullptr) {
        return node;
    }

    Operation* addOp = denominator->Definition->AsOperation();
    // Only x + c, with the constant as the second source, is matched; c + x is not.
    if (addOp != nullptr && addOp->Inst == (Instruction::FP32 | Instruction::Add) && addOp->SourcesCount() == 2 &&
        addOp->GetSource(1) != nullptr && addOp->GetSource(1)->Type == OperandType::Constant) {
        addOp->ForcePrecise = true;
    }
    return node;
}

} // namespace Zerivox::Graphics::Shader::Translation::Transforms
