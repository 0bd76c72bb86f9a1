/*
 * Holds one GLSL translation's state. The constructor keeps references into the program info and
 * the parameters, then gives every function a distinct name. AppendLine, AppendRaw, EnterScope and
 * LeaveScope all write into one text buffer with CR LF line ends. EnterScope and LeaveScope change
 * Level and the cached Indentation together. The lookups check a function index before use and
 * pick an image's texel type from its declared format and its atomic use.
 */
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"

#include <algorithm>
#include <unordered_set>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/CodeGenParameters.h"
#include "Zerivox.Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgramInfo.h"

namespace Zerivox::Graphics::Shader::CodeGen::Glsl {

namespace {
constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view Tab = "    ";
} // namespace

CodeGenContext::CodeGenContext(const StructuredIr::StructuredProgramInfo& info, const CodeGenParameters& parameters)
    : Info(info), AttributeUsage(parameters.AttributeUsage), Definitions(parameters.Definitions),
      Properties(parameters.Properties), HostCapabilities(parameters.HostCapabilities),
      GpuAccessor(parameters.GpuAccessor), TargetApi(parameters.GraphicsApi) {
    // A name is kept by the first function that has it; a later one gets
    // its index appended, clear of every function's own name.
    std::unordered_set<std::string> taken;
    // Every original name is collected first, so a generated name never takes one that a later
    // function already has.
    for (const auto& function : info.Functions)
        taken.insert(function->Name);
    std::unordered_set<std::string> assigned;
    _functionNames.reserve(info.Functions.size());
    for (std::size_t i = 0; i < info.Functions.size(); i++) {
        std::string name = info.Functions[i]->Name;
        if (!assigned.insert(name).second) {
            // For example, with functions "f", "f", "f_1": index 1 gets base "f_1". That name is
            // taken, so it becomes "f_1_1", and index 2 keeps "f_1".
            std::string base = name + "_" + std::to_string(i);
            // When the base is free, the loop condition records it in assigned and the body never
            // runs. The test on taken short-circuits, so a taken name is never inserted into
            // assigned.
            name = base;
            for (int n = 1; taken.count(name) != 0 || !assigned.insert(name).second; n++)
                name = base + "_" + std::to_string(n);
        }
        // Pushed once per function in order, so _functionNames lines up with Info.Functions by
        // index, which GetFunctionName relies on.
        _functionNames.push_back(std::move(name));
    }
}

void CodeGenContext::AppendLine(std::string_view text) {
    // Uses the cached Indentation string, so each line costs no rebuild of the spaces.
    _text += Indentation;
    _text += text;
    _text += LineEnd;
}

void CodeGenContext::AppendLine() { _text += LineEnd; }

void CodeGenContext::AppendRaw(std::string_view text) { _text += text; }

void CodeGenContext::EnterScope() {
    AppendLine("{");
    // The brace is written at the outer level first; only then do Level and Indentation step in,
    // so the brace lines up with the code before it.
    Level++;
    Indentation = GetIndentation(Level);
}

void CodeGenContext::LeaveScope(std::string_view suffix) {
    // An unmatched LeaveScope writes nothing and keeps Level from going negative.
    if (Level == 0)
        return;
    // Stepping out before writing puts the closing brace at the same depth as its opening one.
    Level--;
    Indentation = GetIndentation(Level);
    _text += Indentation;
    _text += '}';
    _text += suffix;
    _text += LineEnd;
}

std::string CodeGenContext::GetIndentation(int32_t level) {
    std::string indentation;
    // For example, level 40 gives 32 × 4 = 128 spaces. Level 0 or below leaves the loop unrun.
    for (int32_t i = 0; i < std::min(level, MaxIndentedLevel); i++)
        indentation += Tab;
    return indentation;
}

Translation::AggregateType CodeGenContext::ImageComponentType(SetBindingPair key, TextureFormat operationFormat) const {
    const StructuredIr::TextureDefinition* definition = Properties.Images().Find(key);
    // A declared image's own format wins; the operation's format is used only for an image that
    // the properties do not list.
    TextureFormat format = definition != nullptr ? definition->Format : operationFormat;
    Translation::AggregateType component = TextureFormatExtensions::GetComponentType(format);
    // Only an FP32 component is swapped, after a linear search of AtomicImages.
    if (component == Translation::AggregateType::FP32 &&
        std::find(AtomicImages.begin(), AtomicImages.end(), key) != AtomicImages.end()) {
        return Translation::AggregateType::U32;
    }
    return component;
}

const StructuredIr::StructuredFunction& CodeGenContext::GetFunction(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= Info.Functions.size()) {
        throw Common::ArgumentOutOfRangeException(
            "Index was out of range. Must be non-negative and less than the size of the collection.");
    }
    return *Info.Functions[static_cast<std::size_t>(index)];
}

const std::string& CodeGenContext::GetFunctionName(int32_t index) const {
    // Called only for its range check, so a bad index throws before _functionNames is indexed.
    GetFunction(index);
    return _functionNames[static_cast<std::size_t>(index)];
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Glsl
