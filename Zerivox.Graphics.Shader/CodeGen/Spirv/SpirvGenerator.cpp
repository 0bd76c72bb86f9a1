/*
 * Translates a structured IR program into the bytes of a SPIR-V module. The public Generate
 * borrows an instruction pool and a literal pool from a process-wide store, builds a
 * CodeGenContext over them, and declares capabilities and module-level declarations. It then
 * creates a SPIR-V function for every IR function before any body is emitted, and emits the bodies
 * in index order, with function 0 becoming the "main" entry point together with its execution
 * modes. Each body is emitted by an iterative walk of the block tree, in which OnBlockEntered and
 * OnBlockLeft produce the structured branches, selection merges and loop merges. Loop targets live
 * in a map that belongs to one walk, and the pools go back to the store only after the context
 * that uses them is destroyed.
 */
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/SpirvGenerator.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/ObjectPool.h"
#include "Zerivox.Graphics.Shader/CodeGen/AssignmentTarget.h"
#include "Zerivox.Graphics.Shader/CodeGen/CodeGenParameters.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/Declarations.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/EnumConversion.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstHelper.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredFunction.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::CodeGen::Spirv {

using IrInst = IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::OperandType;
using IntermediateRepresentation::StorageKind;
using Spv::Generator::GeneratorPool;
using Spv::Generator::IOperand;
using Spv::Generator::LiteralInteger;
using StructuredIr::AstBlock;
using StructuredIr::AstBlockType;
using StructuredIr::AstOperand;
using StructuredIr::IAstNode;
using StructuredIr::IoDefinition;
using Translation::AggregateType;
using SpvInst = Spv::Generator::Instruction;
using InstructionPool = GeneratorPool<SpvInst>;
using LiteralPool = GeneratorPool<LiteralInteger>;

namespace {

// Passed as the first two constructor arguments of every instruction and literal pool the store
// creates.
constexpr int32_t PoolCapacity = 1000;
constexpr int32_t PoolChunkSize = 200;

// The one piece of process-wide mutable state of a translation.
struct PoolStore {
    // Guards both object pools. Generate holds it only while it takes or returns pools, so
    // translations otherwise run concurrently, each on its own pair of pools.
    std::mutex Lock;
    // The factory builds a fresh pool whenever Allocate finds none to reuse.
    Common::ObjectPool<InstructionPool> InstructionPools{
        [] { return std::make_unique<InstructionPool>(PoolCapacity, PoolChunkSize); }, 1};
    Common::ObjectPool<LiteralPool> LiteralPools{
        [] { return std::make_unique<LiteralPool>(PoolCapacity, PoolChunkSize); }, 1};
};

// A function-local static, so it is built on first use with C++'s thread-safe initialisation. It
// is shared by Generate and the two spare-pool counters.
PoolStore& Store() {
    static PoolStore store;
    return store;
}

// The probe uses zero for the two trailing fields, which is how built-in variables such as
// SubgroupLaneId are added in Generate. A definition recorded with other values there would not
// necessarily match.
bool HasIo(const CodeGenContext& context, StorageKind kind, IoVariable variable) {
    return context.IoDefinitions.Contains(IoDefinition(kind, variable, 0, 0));
}

// Capabilities and extensions come from four sources: ones every module gets, host feature flags,
// the shader stage, and which built-in I/O variables the program uses. Because each is added with
// the Once variants, overlapping conditions (such as Geometry in two branches) are harmless.
void DeclareCapabilities(CodeGenContext& context) {
    using C = spv::Capability;
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    ShaderStage stage = definitions.Stage;

    // Shader, the Logical/GLSL450 memory model and the fixed subgroup and image capabilities below
    // are declared for every stage, whether or not the program uses them.
    context.AddCapabilityOnce(C::Shader);
    context.SetMemoryModel(spv::AddressingModel::Logical, spv::MemoryModel::GLSL450);
    for (C capability : {C::GroupNonUniformBallot, C::GroupNonUniformShuffle, C::GroupNonUniformVote, C::ImageBuffer,
                         C::ImageGatherExtended, C::ImageQuery, C::SampledBuffer}) {
        context.AddCapabilityOnce(capability);
    }
    if (context.HostCapabilities.HasFloat64)
        context.AddCapabilityOnce(C::Float64);
    // This condition must stay identical to the one that adds the Xfb execution mode in
    // DeclareExecutionModes, or the mode would appear without its capability.
    if (definitions.TransformFeedbackEnabled && definitions.IsLastVertexStage) {
        context.AddCapabilityOnce(C::TransformFeedback);
    }
    if (stage == ShaderStage::Fragment) {
        // In SPIR-V, a fragment shader that reads Layer or PrimitiveId needs the Geometry
        // capability even though it is not a geometry shader.
        if (HasIo(context, StorageKind::Input, IoVariable::Layer) ||
            HasIo(context, StorageKind::Input, IoVariable::PrimitiveId)) {
            context.AddCapabilityOnce(C::Geometry);
        }
        if (context.HostCapabilities.HasFragmentShaderInterlock) {
            context.AddCapabilityOnce(C::FragmentShaderPixelInterlockEXT);
            context.AddExtensionOnce("SPV_EXT_fragment_shader_interlock");
        }
    } else if (stage == ShaderStage::Geometry) {
        context.AddCapabilityOnce(C::Geometry);
        if (definitions.GeometryPassthrough && context.HostCapabilities.HasGeometryShaderPassthrough) {
            context.AddCapabilityOnce(C::GeometryShaderPassthroughNV);
            context.AddExtensionOnce("SPV_NV_geometry_shader_passthrough");
        }
    } else if (stage == ShaderStage::TessellationControl || stage == ShaderStage::TessellationEvaluation) {
        context.AddCapabilityOnce(C::Tessellation);
    } else if (stage == ShaderStage::Vertex) {
        context.AddCapabilityOnce(C::DrawParameters);
    }
    // Only pre-rasterisation stages other than geometry need the extension to write Layer or
    // ViewportIndex, since a geometry shader's Geometry capability already covers those outputs.
    if ((stage == ShaderStage::Vertex || stage == ShaderStage::TessellationControl ||
         stage == ShaderStage::TessellationEvaluation) &&
        (HasIo(context, StorageKind::Output, IoVariable::Layer) ||
         HasIo(context, StorageKind::Output, IoVariable::ViewportIndex))) {
        context.AddCapabilityOnce(C::ShaderViewportIndexLayerEXT);
        context.AddExtensionOnce("SPV_EXT_shader_viewport_index_layer");
    }
    if (HasIo(context, StorageKind::Output, IoVariable::ViewportMask)) {
        context.AddCapabilityOnce(C::ShaderViewportMaskNV);
        context.AddExtensionOnce("SPV_NV_viewport_array2");
    }
}

// Used only to build error text. A value outside the named cases prints as its integer, for
// example 7 gives "7".
std::string InputTopologyText(InputTopology topology) {
    switch (topology) {
    case InputTopology::Points:
        return "Points";
    case InputTopology::Lines:
        return "Lines";
    case InputTopology::LinesAdjacency:
        return "LinesAdjacency";
    case InputTopology::Triangles:
        return "Triangles";
    case InputTopology::TrianglesAdjacency:
        return "TrianglesAdjacency";
    }
    // Reached only for values that match none of the cases, since every named case returns.
    return std::to_string(static_cast<int32_t>(topology));
}

void AddMode(CodeGenContext& context, SpvInst* function, spv::ExecutionMode mode) {
    context.AddExecutionMode(function, mode);
}

// Execution-mode operands are built as literal integers in a three-slot array. The callers pass at
// most three values: LocalSize passes x, y and z, and the others pass one.
void AddMode(CodeGenContext& context, SpvInst* function, spv::ExecutionMode mode, std::span<const int32_t> values) {
    std::array<IOperand*, 3> operands{};
    std::size_t count = 0;
    for (int32_t value : values)
        operands[count++] = LiteralInteger::FromInt32(value);
    // Only the filled slots are passed on, so a single-value mode gets a span of length one.
    context.AddExecutionMode(function, mode, std::span<IOperand* const>(operands.data(), count));
}

// Emits the execution modes of the entry function for its stage. Unknown tessellation patch types
// or spacings emit no mode, while unknown geometry topologies throw InvalidOperationException.
void DeclareExecutionModes(CodeGenContext& context, SpvInst* function) {
    using M = spv::ExecutionMode;
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    const GpuGraphicsState& state = definitions.GraphicsState;
    switch (definitions.Stage) {
    case ShaderStage::Compute: {
        // For example, workgroup sizes 64, 1 and 1 become LocalSize 64 1 1.
        std::array<int32_t, 3> size{definitions.WorkgroupSizeX, definitions.WorkgroupSizeY, definitions.WorkgroupSizeZ};
        AddMode(context, function, M::LocalSize, size);
        break;
    }
    case ShaderStage::TessellationControl: {
        // A patch of no vertices has no meaning; its outputs would be
        // arrays of no elements.
        if (definitions.ThreadsPerInputPrimitive < 1) {
            throw Common::InvalidOperationException("The program header gives the tessellation control shader " +
                                                    std::to_string(definitions.ThreadsPerInputPrimitive) +
                                                    " output vertices.");
        }
        std::array<int32_t, 1> vertices{definitions.ThreadsPerInputPrimitive};
        AddMode(context, function, M::OutputVertices, vertices);
        break;
    }
    case ShaderStage::TessellationEvaluation: {
        switch (state.TessellationPatchType) {
        case TessPatchType::Isolines:
            AddMode(context, function, M::Isolines);
            break;
        case TessPatchType::Triangles:
            AddMode(context, function, M::Triangles);
            break;
        case TessPatchType::Quads:
            AddMode(context, function, M::Quads);
            break;
        default:
            break;
        }
        switch (state.TessellationSpacing) {
        case TessSpacing::EqualSpacing:
            AddMode(context, function, M::SpacingEqual);
            break;
        case TessSpacing::FractionalEven:
            AddMode(context, function, M::SpacingFractionalEven);
            break;
        case TessSpacing::FractionalOdd:
            AddMode(context, function, M::SpacingFractionalOdd);
            break;
        default:
            break;
        }
        // Vulkan's origin is the upper left: the guest's winding reads inverted.
        bool clockwise = state.TessellationClockwise;
        if (context.GraphicsApi == Translation::TargetGraphicsApi::Vulkan)
            clockwise = !clockwise;
        // For example, a guest clockwise winding on Vulkan emits VertexOrderCcw, while on other
        // APIs it emits VertexOrderCw.
        AddMode(context, function, clockwise ? M::VertexOrderCw : M::VertexOrderCcw);
        break;
    }
    case ShaderStage::Geometry: {
        // SPIR-V has no separate InputTriangles mode, so triangle input uses the Triangles mode,
        // the same one tessellation uses.
        InputTopology topology = definitions.get_InputTopology();
        switch (topology) {
        case InputTopology::Points:
            AddMode(context, function, M::InputPoints);
            break;
        case InputTopology::Lines:
            AddMode(context, function, M::InputLines);
            break;
        case InputTopology::LinesAdjacency:
            AddMode(context, function, M::InputLinesAdjacency);
            break;
        case InputTopology::Triangles:
            AddMode(context, function, M::Triangles);
            break;
        case InputTopology::TrianglesAdjacency:
            AddMode(context, function, M::InputTrianglesAdjacency);
            break;
        default:
            throw Common::InvalidOperationException("Invalid input topology \"" + InputTopologyText(topology) + "\".");
        }
        // The geometry shader's invocation count reuses the same threads-per-primitive field that
        // gives the tessellation control output vertex count.
        std::array<int32_t, 1> invocations{definitions.ThreadsPerInputPrimitive};
        AddMode(context, function, M::Invocations, invocations);
        switch (definitions.OutputTopology) {
        case OutputTopology::PointList:
            AddMode(context, function, M::OutputPoints);
            break;
        case OutputTopology::LineStrip:
            AddMode(context, function, M::OutputLineStrip);
            break;
        case OutputTopology::TriangleStrip:
            AddMode(context, function, M::OutputTriangleStrip);
            break;
        default:
            throw Common::InvalidOperationException("Invalid output topology \"" +
                                                    std::to_string(static_cast<int32_t>(definitions.OutputTopology)) +
                                                    "\".");
        }
        std::array<int32_t, 1> vertices{definitions.MaxOutputVertices};
        AddMode(context, function, M::OutputVertices, vertices);
        break;
    }
    case ShaderStage::Fragment: {
        // Vulkan has no lower-left origin; the host flips coordinates itself.
        bool upperLeft = state.OriginUpperLeft || context.GraphicsApi == Translation::TargetGraphicsApi::Vulkan;
        AddMode(context, function, upperLeft ? M::OriginUpperLeft : M::OriginLowerLeft);
        // DepthReplacing is declared whenever the program writes fragment depth, regardless of the
        // graphics state.
        if (HasIo(context, StorageKind::Output, IoVariable::FragmentOutputDepth)) {
            AddMode(context, function, M::DepthReplacing);
        }
        if (state.EarlyFragmentTests)
            AddMode(context, function, M::EarlyFragmentTests);
        // The ordered interlock mode is gated on the same host flag that adds its capability and
        // extension in DeclareCapabilities.
        if ((context.Info.HelperFlags & 0x800u) != 0 && context.HostCapabilities.HasFragmentShaderInterlock) {
            AddMode(context, function, M::PixelInterlockOrderedEXT);
        }
        break;
    }
    default:
        break;
    }
    // This is applied after the stage switch, so it holds for whichever stage is the last vertex
    // stage.
    if (definitions.TransformFeedbackEnabled && definitions.IsLastVertexStage)
        AddMode(context, function, M::Xfb);
}

// Label at which block continues when it is next entered.
SpvInst* NextLabel(CodeGenContext& context, const AstBlock* block) {
    // The block state is created on first request. Its label is chosen by the block's current
    // entry count. OnBlockEntered uses index 0 instead for a loop body.
    CodeGenContext::BlockState& state = context.GetBlockStateLazy(block);
    return state.GetLabel(context, state.EntryCount);
}

// Returns false for any node that is not an AstBlock.
bool IsBlockOfType(IAstNode* node, AstBlockType type) {
    const AstBlock* block = StructuredIr::As<AstBlock>(node);
    return block != nullptr && block->Type == type;
}

// Emits the branch that opens a block. An If branches to itself or to the next Else/merge target,
// a DoWhile opens a loop header, and any other block type only becomes the current block.
void OnBlockEntered(CodeGenContext& context, CodeGenContext::LoopTargetMap& loopTargets, AstBlock* block) {
    AstBlock* parent = block->Parent();
    if (block->Type == AstBlockType::If) {
        // Earlier code may have terminated the current SPIR-V block. The merge and branch
        // instructions need an open block to sit in.
        context.EnsureBlockOpen();
        IAstNode* next = StructuredIr::AstHelper::Next(block);
        const AstBlock* falseBlock =
            IsBlockOfType(next, AstBlockType::Else) ? StructuredIr::As<AstBlock>(next) : parent;
        SpvInst* condition = context.Get(AggregateType::Bool, block->Condition());
        SpvInst* mergeLabel = NextLabel(context, parent);
        // SPIR-V requires the selection merge to come immediately before the conditional branch
        // that ends the header block.
        context.SelectionMerge(mergeLabel, spv::SelectionControlMask::MaskNone);
        SpvInst* trueLabel = NextLabel(context, block);
        SpvInst* falseLabel = NextLabel(context, falseBlock);
        context.BranchConditional(condition, trueLabel, falseLabel);
        context.MarkTerminated();
    } else if (block->Type == AstBlockType::DoWhile) {
        context.EnsureBlockOpen();
        // The continue label is created here but only placed when the loop body is left.
        SpvInst* continueLabel = context.Label();
        SpvInst* headerLabel = context.NewBlock();
        // Entering the same DoWhile twice in one walk throws instead of overwriting its targets.
        if (!loopTargets.emplace(block, std::make_pair(headerLabel, continueLabel)).second) {
            throw Common::ArgumentException("An item with the same key has already been added.");
        }
        SpvInst* mergeLabel = NextLabel(context, parent);
        // The loop merge must sit in the header block right before the branch into the body. The
        // merge target is the parent's continuation after the loop.
        context.LoopMerge(mergeLabel, continueLabel, spv::LoopControlMask::MaskNone);
        SpvInst* bodyLabel = context.GetBlockStateLazy(block).GetLabel(context, 0);
        context.Branch(bodyLabel);
        context.MarkTerminated();
    }
    // Runs for every block type, so nodes generated next are attributed to this block.
    context.EnterBlock(block);
}

// Closes a block. A DoWhile evaluates its condition in the continue block and branches back to the
// header or out to the merge. Any other block falls through to the parent's continuation unless it
// already ended in a terminator.
void OnBlockLeft(CodeGenContext& context, CodeGenContext::LoopTargetMap& loopTargets, AstBlock* block) {
    AstBlock* parent = block->Parent();
    // The root block has no continuation to branch to, so leaving it emits nothing.
    if (parent == nullptr)
        return;
    if (block->Type == AstBlockType::DoWhile) {
        auto it = loopTargets.find(block);
        if (it == loopTargets.end())
            throw Common::KeyNotFoundException("The loop was never opened.");
        auto [headerLabel, continueLabel] = it->second;
        // A body that ended in a break, continue or return has no fall-through
        // into the continue block.
        if (!context.IsBlockTerminated())
            context.Branch(continueLabel);
        // The continue block starts here whether or not the body fell through to it.
        context.PlaceLabel(continueLabel);
        // The do-while condition is evaluated at the end of each iteration, inside the continue
        // block, because that is the block that decides between repeating and exiting.
        SpvInst* condition = context.Get(AggregateType::Bool, block->Condition());
        SpvInst* mergeLabel = NextLabel(context, parent);
        context.BranchConditional(condition, headerLabel, mergeLabel);
        context.MarkTerminated();
    } else if (!context.IsBlockTerminated()) {
        SpvInst* mergeLabel = NextLabel(context, parent);
        context.Branch(mergeLabel);
        context.MarkTerminated();
    }
    // If an Else or ElseIf follows, the walk enters that sibling next. The parent is re-entered
    // only after the last block in the chain.
    IAstNode* next = StructuredIr::AstHelper::Next(block);
    if (!IsBlockOfType(next, AstBlockType::Else) && !IsBlockOfType(next, AstBlockType::ElseIf)) {
        context.EnterBlock(parent);
    }
}

// A local variable is either written through its storage pointer or, when it has none, given the
// value directly together with the number of the block it was produced in. An argument is always
// written through its function-storage pointer.
void GenerateAssignment(CodeGenContext& context, const StructuredIr::AstAssignment& assignment) {
    const AstOperand* destination = &GetAssignmentTarget(assignment);
    if (destination->Type == OperandType::LocalVariable) {
        SpvInst* value = context.Get(destination->VarType, assignment.Source());
        auto* it = context.Locals.find(destination);
        if (it == context.Locals.end())
            throw Common::KeyNotFoundException("The local variable was never declared.");
        // A local with no storage pointer has its value recorded rather than stored, so no store
        // instruction is emitted for it.
        if (it->second == nullptr) {
            it->Value = value;
            it->Block = context.CurrentBlockNumber();
        } else {
            context.Store(it->second, value);
        }
    } else {
        // The index must name an existing argument of the function being generated. For example,
        // Value 3 in a function with two arguments throws "Argument 3 does not exist in this
        // function.".
        if (destination->Value < 0 || static_cast<std::size_t>(destination->Value) >= context.Arguments.size() ||
            context.CurrentFunction == nullptr) {
            throw Common::IndexOutOfRangeException("Argument " + std::to_string(destination->Value) +
                                                   " does not exist in this function.");
        }
        // Stored as the parameter's own type, which is what its pointer holds.
        AggregateType type = context.CurrentFunction->GetArgumentType(destination->Value);
        SpvInst* value = context.Get(type, assignment.Source());
        // Arguments hold the pointer parameters declared with Function storage class, so the store
        // writes the caller-visible value.
        context.Store(context.Arguments[static_cast<std::size_t>(destination->Value)], value);
    }
}

} // namespace

// Pools are borrowed under the lock and returned under it afterwards. Everything between runs
// without the lock.
std::vector<uint8_t> SpirvGenerator::Generate(const StructuredIr::StructuredProgramInfo& info,
                                              const CodeGenParameters& parameters) {
    // This shared store is the only state that one translation shares with another.
    PoolStore& store = Store();
    std::unique_ptr<InstructionPool> instructionPool;
    std::unique_ptr<LiteralPool> literalPool;
    {
        std::lock_guard lock(store.Lock);
        instructionPool = store.InstructionPools.Allocate();
        literalPool = store.LiteralPools.Allocate();
    }

    std::vector<uint8_t> bytes;
    {
        // The context lives in this inner scope so it is destroyed before its pools are released
        // to the store. It holds raw pointers into them that another translation could otherwise
        // reuse.
        CodeGenContext context(info, parameters, instructionPool.get(), literalPool.get());
        DeclareCapabilities(context);

        // This must run before DeclareAll, so the added SubgroupLaneId input is among the
        // variables that get declared.
        if ((info.HelperFlags & 0x400u) != 0) {
            context.IoDefinitions.Add(IoDefinition(StorageKind::Input, IoVariable::SubgroupLaneId, 0, 0));
        }

        // Declarations are made after the capabilities above and before any function type is
        // created.
        Declarations::DeclareAll(context);

        context.Functions.reserve(info.Functions.size());
        for (const auto& function : info.Functions) {
            SpvInst* returnType = context.GetType(function->ReturnType);
            // Parameter indices run over in-arguments and out-arguments together. Every parameter,
            // including an in-argument, is passed as a Function-storage pointer to its type.
            std::size_t argumentCount = function->InArguments.size() + function->OutArguments.size();
            std::vector<SpvInst*> parameterTypes;
            parameterTypes.reserve(argumentCount);
            for (std::size_t j = 0; j < argumentCount; j++) {
                SpvInst* argumentType = context.GetType(function->GetArgumentType(static_cast<int32_t>(j)));
                parameterTypes.push_back(context.TypePointer(spv::StorageClass::Function, argumentType));
            }
            SpvInst* functionType = context.TypeFunction(returnType, parameterTypes);
            SpvInst* spirvFunction = context.Function(returnType, spv::FunctionControlMask::MaskNone, functionType);
            // Entry i of Functions corresponds to info.Functions[i], which is the index the
            // per-function Generate reads back.
            context.Functions.emplace_back(function.get(), spirvFunction);
        }

        // Bodies are emitted only after every function's SPIR-V instruction exists.
        for (std::size_t i = 0; i < info.Functions.size(); i++)
            Generate(context, info, static_cast<int32_t>(i));

        // Writing the module also resets the pools for their next use.
        bytes = context.Generate();
    }

    {
        std::lock_guard lock(store.Lock);
        store.InstructionPools.Release(std::move(instructionPool));
        store.LiteralPools.Release(std::move(literalPool));
    }
    return bytes;
}

// Emits one function body. The info parameter is not read.
void SpirvGenerator::Generate(CodeGenContext& context, const StructuredIr::StructuredProgramInfo& info, int32_t index) {
    auto [function, spirvFunction] = context.Functions[static_cast<std::size_t>(index)];
    context.CurrentFunction = function;
    context.AddFunction(spirvFunction);
    // Function 0 is treated as the entry function here and below.
    context.StartFunction(index == 0);
    // Parameters are declared before the main block is entered. Locals are declared after it, so
    // their declarations are made inside the function's first block.
    Declarations::DeclareParameters(context, *function);
    context.EnterBlock(function->MainBlock);
    Declarations::DeclareLocals(context, *function);
    Generate(context, function->MainBlock);

    // Falling off the end of the body returns (with an undefined value from a
    // function that has one: only unreachable code gets there).
    if (!context.IsBlockTerminated()) {
        if (function->ReturnType == AggregateType::Void) {
            context.Return();
        } else {
            SpvInst* value = context.GetUndefined(function->ReturnType);
            context.ReturnValue(value);
        }
        context.MarkTerminated();
    }
    context.FunctionEnd();

    // The entry point is added after FunctionEnd, using the interface variables gathered so far.
    // Execution modes are declared after the entry point because they refer to its function.
    if (index == 0) {
        spv::ExecutionModel model = EnumConversion::Convert(context.Definitions.Stage);
        std::vector<SpvInst*> interface = context.GetMainInterface();
        context.AddEntryPoint(model, spirvFunction, "main", interface);
        DeclareExecutionModes(context, spirvFunction);
    }
    (void)info;
}

// Walks one function body. For example, an If holding one assignment produces the conditional
// branch on entry, then the assignment, then a branch to the merge when it is left, and the walk
// then resumes at the node after the If.
void SpirvGenerator::Generate(CodeGenContext& context, AstBlock* block) {
    CodeGenContext::LoopTargetMap loopTargets;
    // The context sees this walk's loop map only while the walk runs, and the pointer is cleared
    // at the end because the map is local.
    context.LoopTargets = &loopTargets;

    // The statement-order walk of AstBlockVisitor, written out: a nested
    // block is announced before its first node and again after its last,
    // and the walk climbs back out through the parents, so any depth of
    // nesting takes no stack. Nothing here changes the tree, so the node
    // after the current one may be read after it is generated. Calling the
    // two handlers directly instead of through the visitor's event lists
    // took a tenth of the cost of generating a function body.
    AstBlock* current = block;
    IAstNode* node = block->First();
    while (true) {
        if (node == nullptr) {
            // The main block and the root are never passed to OnBlockLeft. The caller ends the
            // function after the walk instead.
            if (current->Type == AstBlockType::Main || current->Parent() == nullptr)
                break;
            OnBlockLeft(context, loopTargets, current);
            // The next sibling of the finished block is read before climbing, so the walk resumes
            // after it in the parent.
            node = StructuredIr::AstHelper::Next(current);
            current = current->Parent();
            continue;
        }
        // A nested block becomes current before OnBlockEntered runs, and its first node is the
        // next to be generated.
        if (AstBlock* nested = StructuredIr::As<AstBlock>(node)) {
            current = nested;
            node = nested->First();
            OnBlockEntered(context, loopTargets, nested);
            continue;
        }
        // Only assignments and operations emit code. Any other node kind is skipped.
        if (const auto* assignment = StructuredIr::As<StructuredIr::AstAssignment>(node)) {
            context.EnsureBlockOpen();
            GenerateAssignment(context, *assignment);
        } else if (const auto* operation = StructuredIr::As<StructuredIr::AstOperation>(node)) {
            context.EnsureBlockOpen();
            Instructions::Generate(context, *operation);
        }
        // Nothing after a return, discard, break or continue in the same
        // block runs: a structured block has no label to jump into. Such
        // code is left out rather than put in a block that no structured
        // path reaches, because from there a branch into the continue block
        // of a loop around it is one the loop's construct does not contain,
        // which Vulkan forbids (a loop body that returns, followed by an
        // inner loop whose exit falls into the outer loop's tail).
        node = context.IsBlockTerminated() ? nullptr : StructuredIr::AstHelper::Next(node);
    }
    // Cleared so the context keeps no pointer to the map once this function returns.
    context.LoopTargets = nullptr;
}

// Reports how many instruction pools the shared store holds, as given by its Count.
std::size_t SpirvGenerator::SpareInstructionPools() { return Store().InstructionPools.Count(); }

// Reports how many literal pools the shared store holds, as given by its Count.
std::size_t SpirvGenerator::SpareLiteralPools() { return Store().LiteralPools.Count(); }

} // namespace Zerivox::Graphics::Shader::CodeGen::Spirv
