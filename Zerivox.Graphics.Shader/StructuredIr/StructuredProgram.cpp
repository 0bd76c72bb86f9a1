/*
 * Turns each IR function into AST blocks inside one shared StructuredProgramContext. For each
 * function, in order, MakeStructuredProgram enters the function, replaces its phis with copies,
 * walks its blocks, removes gotos, optimises the AST and leaves the function. While the blocks are
 * walked, branches go to LookForIfStatements and every other operation goes to AddOperation.
 * AddOperation handles plain comments itself and hands the rest to AddComputation, which builds
 * typed assignments and records I/O, constant buffer and helper-flag facts in context.Info. After
 * all functions are done, the nesting depth of the finished program is checked and Info is handed
 * to the caller.
 */
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgram.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/CommentNode.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstComment.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOptimizer.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/CopyWebTypes.h"
#include "Zerivox.Graphics.Shader/StructuredIr/GotoElimination.h"
#include "Zerivox.Graphics.Shader/StructuredIr/InstructionInfo.h"
#include "Zerivox.Graphics.Shader/StructuredIr/OperandInfo.h"
#include "Zerivox.Graphics.Shader/StructuredIr/PhiFunctions.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgramContext.h"
#include "Zerivox.Graphics.Shader/TextureFormat.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::StructuredIr {

using namespace IntermediateRepresentation;
using Translation::AggregateType;
using Translation::TargetLanguage;

namespace {

// Structures the blocks of one function into the context's current function.
void StructureBlocks(StructuredProgramContext& context, const Function& function, TargetLanguage targetLanguage,
                     std::span<Function* const> functions) {
    std::size_t operations = 0;
    for (std::size_t i = 0; i < function.Blocks.size(); i++) {
        // Block i must carry Index i, because the structurer relies on the two agreeing; a
        // mismatch stops translation with a message naming the function.
        if (function.Blocks[i]->Index != static_cast<int>(i)) {
            throw Common::InvalidOperationException("Block " + std::to_string(i) + " of function \"" +
                                                    function.Name + "\" has index " +
                                                    std::to_string(function.Blocks[i]->Index) + ".");
        }
        // The operation count only sizes the LocalsMap reservation below.
        operations += static_cast<std::size_t>(function.Blocks[i]->Operations.Count());
    }
    // Each operation names at most a few new locals, and most name at most
    // one. In debug mode every other operation is a comment, which names
    // none: sizing from them too would make the table (zeroed here, cleared
    // per function) twice as big as needed. A larger count still fits, as
    // the table grows when it must.
    context.LocalsMap.Reserve(context.DebugMode ? operations / 2 : operations);

    // Blocks are visited in list order, and EnterBlock must come before any statement of that
    // block is added.
    for (BasicBlock* block : function.Blocks) {
        context.EnterBlock(block);
        INode* node = block->Operations.First();
        while (node != nullptr) {
            Operation* operation = node->AsOperation();
            if (operation == nullptr) {
                // PhiFunctions::Remove ran just before, so any non-operation node here is a phi it
                // left in place.
                throw Common::InvalidOperationException("A phi node survived phi removal.");
            }
            if (InstructionExtensions::IsBranch(operation->Inst)) {
                // Branches produce no statement of their own: the context turns them into
                // conditional structure.
                context.LookForIfStatements(block, operation);
            } else {
                StructuredProgram::AddOperation(context, operation, targetLanguage, functions);
            }
            node = node->ListNext();
        }
    }
}

// Every operation but a plain comment (see AddOperation).
void AddComputation(StructuredProgramContext& context, Operation* operation, TargetLanguage targetLanguage,
                    std::span<Function* const> functions);

// Returns the bits that AddComputation ORs into Info->HelperFlags; 0 adds nothing. FSIBegin and
// FSIEnd share one bit.
uint32_t HelperFlagOf(Instruction inst) {
    switch (inst) {
    case Instruction::FSIBegin:
    case Instruction::FSIEnd:
        return 0x800;
    case Instruction::MultiplyHighS32: return 4;
    case Instruction::MultiplyHighU32: return 8;
    case Instruction::SwizzleAdd: return 0x400;
    default: return 0;
    }
}

// Only Load and Store reach here. Location and component stay 0 unless the definitions mark the
// variable as per-location and a location source exists.
void RecordIo(StructuredProgramContext& context, const Operation& operation) {
    StorageKind kind = operation.StorageKind;
    if (kind == StorageKind::Input || kind == StorageKind::InputPerPatch || kind == StorageKind::Output ||
        kind == StorageKind::OutputPerPatch) {
        if (operation.SourcesCount() == 0) {
            throw Common::InvalidOperationException("Input or output access without a variable.");
        }
        auto variable = static_cast<IoVariable>(operation.GetSource(0)->Value);
        bool isOutput = kind == StorageKind::Output || kind == StorageKind::OutputPerPatch;
        bool isPerPatch = kind == StorageKind::InputPerPatch || kind == StorageKind::OutputPerPatch;
        int32_t location = 0;
        int32_t component = 0;
        if (context.Definitions.HasPerLocationInputOrOutput(variable, isOutput, isPerPatch) &&
            operation.SourcesCount() > 1) {
            location = operation.GetSource(1)->Value;
            // A component is kept only for a constant user-defined output slot that is one
            // component wide in transform feedback. For example, location 3 with constant
            // component 2 and GetTransformFeedbackOutputComponents(3, 2) == 1 records component 2;
            // a width of 4 records 0.
            if (operation.SourcesCount() > 2 && operation.GetSource(2)->Type == OperandType::Constant &&
                variable == IoVariable::UserDefined && context.Definitions.HasTransformFeedbackOutputs(isOutput) &&
                context.Definitions.GetTransformFeedbackOutputComponents(location, operation.GetSource(2)->Value) ==
                    1) {
                component = operation.GetSource(2)->Value;
            }
        }
        context.Info->IoDefinitions.Add(IoDefinition(kind, variable, location, component));
    } else if (kind == StorageKind::ConstantBuffer && operation.SourcesCount() > 0 &&
               operation.GetSource(0)->Type == OperandType::Constant) {
        context.ResourceManager.SetUsedConstantBufferBinding(operation.GetSource(0)->Value);
    }
}

// Every conditional or loop block nests the code in it one level deeper;
// SPIR-V (and the validators and drivers that read it) accept at most
// MaxNestingDepth levels, and a guest program can nest branches without
// end. Such a program fails here instead of giving an invalid module.
// Iterative: the depth to be checked is the one that could be too deep.
void CheckNestingDepth(const StructuredProgramInfo& info) {
    // A block is at most as deep as there are blocks: a program with few
    // (every one made so far counts) needs no walk over all its statements.
    if (info.Arena.Blocks().size() <= static_cast<std::size_t>(StructuredProgram::MaxNestingDepth)) return;
    // Each frame holds the next statement of one block and that block's depth, so deep nesting
    // needs no native recursion.
    std::vector<std::pair<AstBlock::const_iterator, int32_t>> stack;
    for (const auto& function : info.Functions) {
        stack.emplace_back(function->MainBlock->begin(), 0);
        while (!stack.empty()) {
            auto& [it, depth] = stack.back();
            // A value-initialised iterator is taken as the end of the block's statements, and its
            // frame is dropped.
            if (it == AstBlock::const_iterator()) {
                stack.pop_back();
                continue;
            }
            // The iterator is advanced before a child frame is pushed, so the parent resumes at
            // the following statement when the child is popped.
            IAstNode* node = *it++;
            AstBlock* block = As<AstBlock>(node);
            if (block == nullptr)
                continue;
            // Main-type blocks add no level, and every other block adds one. For example, a loop
            // inside an if inside a function's main block is at depth 2, and the 1024th nested
            // level throws.
            int32_t inner = depth + (block->Type == AstBlockType::Main ? 0 : 1);
            if (inner > StructuredProgram::MaxNestingDepth) {
                throw Common::InvalidOperationException("The shader's control flow nests more than " +
                                                        std::to_string(StructuredProgram::MaxNestingDepth) +
                                                        " levels deep, past the nesting limit of the generated code.");
            }
            stack.emplace_back(block->begin(), inner);
        }
    }
}

} // namespace

// Functions share one context, so a call's index into functions means the same function
// throughout.
std::unique_ptr<StructuredProgramInfo> StructuredProgram::MakeStructuredProgram(
    std::span<Function* const> functions, const Translation::AttributeUsage& attributeUsage,
    const Translation::ShaderDefinitions& definitions, Translation::ResourceManager& resourceManager,
    TargetLanguage targetLanguage, bool debugMode) {
    StructuredProgramContext context(attributeUsage, definitions, resourceManager, debugMode);

    for (Function* function : functions) {
        // Every return value and argument is typed S32, whatever its contents are.
        AggregateType returnType = function->ReturnsValue ? AggregateType::S32 : AggregateType::Void;
        // A negative argument count becomes an empty list.
        std::vector<AggregateType> inArguments(static_cast<std::size_t>(std::max(function->InArgumentCount, 0)),
                                               AggregateType::S32);
        std::vector<AggregateType> outArguments(static_cast<std::size_t>(std::max(function->OutArgumentCount, 0)),
                                                AggregateType::S32);

        context.EnterFunction(static_cast<int32_t>(function->Blocks.size()), function->Name, returnType,
                              std::move(inArguments), std::move(outArguments));
        // Must come before StructureBlocks, which throws on any phi it meets.
        PhiFunctions::Remove(function->Blocks);
        StructureBlocks(context, *function, targetLanguage, functions);
        // Gotos are eliminated and the AST is optimised per function, while that function is still
        // current in the context.
        GotoElimination::Eliminate(context.Arena(), context.Gotos, context.Elimination);
        AstOptimizer::Optimize(context);
        context.LeaveFunction();
    }

    // Runs once, over every function's AST in Info.
    CheckNestingDepth(*context.Info);
    // The context gives up its Info here and is not used again.
    return std::move(context.Info);
}

void StructuredProgram::AddOperation(StructuredProgramContext& context, Operation* operation,
                                     TargetLanguage targetLanguage, std::span<Function* const> functions) {
    // In debug mode every instruction comes with a comment, so comments are
    // as many as all other operations: they skip the general path's set-up.
    // (One with operands, which no comment node has, takes the general path.)
    if (operation->Inst == Instruction::Comment && operation->DestsCount() == 0 && operation->SourcesCount() == 0) {
        if (operation->Kind() != NodeKind::Comment) {
            throw Common::InvalidOperationException("A Comment operation is no comment node.");
        }
        AstArena& arena = context.Arena();
        // The static_cast relies on the Kind check just above.
        context.AddNode(arena.New<AstComment>(arena, static_cast<CommentNode*>(operation)->Comment));
        return;
    }
    AddComputation(context, operation, targetLanguage, functions);
}

namespace {

void AddComputation(StructuredProgramContext& context, Operation* operation, TargetLanguage targetLanguage,
                    std::span<Function* const> functions) {
    Instruction inst = operation->Inst;
    AstArena& arena = context.Arena();

    if (inst == Instruction::Load || inst == Instruction::Store) RecordIo(context, *operation);

    const bool vector = StructuredProgram::IsVectorDestInst(inst);
    const int32_t sourcesCount = operation->SourcesCount();
    const int32_t destsCount = operation->DestsCount();
    // A non-vector operation with n dests passes dests 1 to n-1 as extra sources after its real
    // ones. For example, 2 sources and 3 dests give extraOutputs 2, so slots 2 and 3 hold dests 1
    // and 2. Vector operations instead fill their dests by extraction below.
    const int32_t extraOutputs = destsCount > 0 && !vector ? destsCount - 1 : 0;

    // The AST node copies its sources, so this list is scratch: on the stack
    // for the usual few sources.
    constexpr std::size_t InlineSources = 8;
    // The count is clamped to zero, so a negative count can never reach the size_t conversion.
    const auto totalSources = static_cast<std::size_t>(std::max(sourcesCount + extraOutputs, 0));
    IAstNode* inlineSources[InlineSources]; // every entry in use is written below
    std::vector<IAstNode*> heapSources;
    // The heap is used only for more than eight sources; otherwise the list lives on the stack.
    if (totalSources > InlineSources) heapSources.resize(totalSources);
    const std::span<IAstNode*> sources(totalSources > InlineSources ? heapSources.data() : inlineSources,
                                       totalSources);

    // Source 0 is the callee's index in functions; anything outside [0, functions.size()) throws.
    if (inst == Instruction::Call && targetLanguage == TargetLanguage::Spirv) {
        if (sourcesCount == 0) throw Common::InvalidOperationException("Call without a function id.");
        int32_t functionId = operation->GetSource(0)->Value;
        if (functionId < 0 || static_cast<std::size_t>(functionId) >= functions.size()) {
            throw Common::ArgumentOutOfRangeException("Call of function " + std::to_string(functionId) +
                                                      ", which does not exist.");
        }
        const Function& callee = *functions[static_cast<std::size_t>(functionId)];
        sources[0] = context.NewConstant(functionId);
        // SPIR-V passes arguments by pointer: the inputs go through fresh
        // temporaries so that the callee never sees the caller's variables.
        for (int32_t i = 1; i < sourcesCount; i++) {
            IAstNode* node = context.GetOperandOrCbLoad(operation->GetSource(i));
            // The first InArgumentCount arguments after the id are inputs and are copied into
            // fresh S32 temporaries; the rest are passed as they are. For example, a callee with
            // two inputs called with (id, a, b, c) gets temporaries for a and b, and c unchanged.
            if (i - 1 < callee.InArgumentCount) {
                AstOperand* temp = context.NewTemp(AggregateType::S32);
                context.AddNode(arena.New<AstAssignment>(temp, node));
                sources[static_cast<std::size_t>(i)] = temp;
            } else {
                sources[static_cast<std::size_t>(i)] = node;
            }
        }
    } else {
        for (int32_t i = 0; i < sourcesCount; i++) {
            sources[static_cast<std::size_t>(i)] = context.GetOperandOrCbLoad(operation->GetSource(i));
        }
    }

    for (int32_t i = 0; i < extraOutputs; i++) {
        // The type comes from the table's source types at index sourcesCount + i, so a row with
        // fewer sources makes this throw.
        AggregateType type = InstructionInfo::GetSrcVarType(inst, sourcesCount + i);
        AstOperand* dest = context.GetOperand(operation->GetDest(i + 1));
        // An output nobody receives still needs a variable to be written to.
        if (dest == nullptr) dest = context.NewTemp(type);
        dest->VarType = type;
        sources[static_cast<std::size_t>(sourcesCount + i)] = dest;
    }

    std::span<IAstNode* const> sourceSpan(sources);
    TextureOperation* texOp =
        operation->Kind() == NodeKind::TextureOperation ? static_cast<TextureOperation*>(operation) : nullptr;
    // Texture operations become AstTextureOperation nodes carrying the texture's binding data.
    // Other operations become AstOperation nodes that keep the storage kind, the precise flag, the
    // real source count and Index.
    auto makeExpression = [&](Instruction expressionInst) -> AstOperation* {
        if (texOp != nullptr) {
            return arena.New<AstTextureOperation>(expressionInst, texOp->Type, texOp->Format, texOp->Flags,
                                                  texOp->Set, texOp->Binding, texOp->SamplerSet,
                                                  texOp->SamplerBinding, texOp->Index, sourceSpan);
        }
        AstOperation* expression = arena.New<AstOperation>(expressionInst, operation->StorageKind,
                                                           operation->ForcePrecise, sourceSpan, sourcesCount);
        expression->Index = operation->Index;
        return expression;
    };

    // A call after register passing has a null result slot followed by its
    // outputs: that is an operation without a result, not one writing nowhere.
    const bool hasDest = destsCount > 0 && operation->GetDest(0) != nullptr;

    // A vector result with more than one component bit set in Index is computed once into a vector
    // temporary. For example, Index 0b0101 has popcount 2 and takes this path, while 0b0100 takes
    // the scalar path below.
    if (vector && std::popcount(static_cast<uint32_t>(operation->Index)) > 1) {
        AggregateType elementType = InstructionInfo::GetDestVarType(inst);
        if (texOp != nullptr && inst == Instruction::ImageLoad) {
            // For ImageLoad, the element type follows the image's format instead of the table.
            elementType = TextureFormatExtensions::GetComponentType(texOp->Format);
        }
        AstOperation* expression = makeExpression(inst);
        AstOperand* vectorTemp = context.NewTemp(expression->GetVectorType(elementType));
        context.AddNode(arena.New<AstAssignment>(vectorTemp, expression));

        for (int32_t i = 0; i < destsCount; i++) {
            AstOperand* dest = context.GetOperand(operation->GetDest(i));
            // A dest without an operand gets no extraction; the constant component is still dest
            // position i.
            if (dest == nullptr) continue;
            dest->VarType = elementType;
            AstOperand* component = context.NewConstant(i);
            IAstNode* extractSources[] = {vectorTemp, component};
            AstOperation* extract =
                arena.New<AstOperation>(Instruction::VectorExtract, std::span<IAstNode* const>(extractSources));
            context.AddNode(arena.New<AstAssignment>(dest, extract));
        }
    } else if (!hasDest) {
        // A Comment with operands, which the shortcut in AddOperation passed on, is handled here.
        if (inst == Instruction::Comment) {
            CommentNode* comment = operation->AsComment();
            if (comment == nullptr) throw Common::InvalidOperationException("A Comment operation is no comment node.");
            context.AddNode(arena.New<AstComment>(arena, comment->Comment));
        } else {
            context.AddNode(makeExpression(inst));
        }
    } else {
        AstOperand* dest = context.GetOperand(operation->GetDest(0));

        // The switch to a logical operation happens only when every source is an AstOperand typed
        // Bool; a source that is an expression keeps the bitwise form.
        if ((inst == Instruction::BitwiseAnd || inst == Instruction::BitwiseExclusiveOr ||
             inst == Instruction::BitwiseNot || inst == Instruction::BitwiseOr) &&
            StructuredProgram::AreAllSourceTypesEqual(sourceSpan, AggregateType::Bool)) {
            inst = StructuredProgram::GetLogicalFromBitwiseInst(inst);
        }

        AggregateType destType;
        if (inst == Instruction::ConditionalSelect || inst == Instruction::Copy) {
            // Copies and selects take the type their readers expect, as found by the function's
            // CopyWebTypes.
            destType = context.CopyTypes.Get(operation->GetDest(0));
            // A choice between floats is made in their own type: a double
            // read as a 32-bit integer would lose its precision.
            if (inst == Instruction::ConditionalSelect && destType == AggregateType::FP32) {
                // The FP flag makes the selected value keep its float type instead of S32.
                inst = inst | Instruction::FP32;
            } else if (inst == Instruction::ConditionalSelect && destType == AggregateType::FP64) {
                inst = inst | Instruction::FP64;
            }
        } else {
            destType = InstructionInfo::GetDestVarType(inst);
        }
        dest->VarType = destType;

        IAstNode* value;
        if (texOp != nullptr) {
            value = makeExpression(inst);
            // For ImageLoad, the format's component type overrides the table type set just above.
            if (inst == Instruction::ImageLoad) dest->VarType = TextureFormatExtensions::GetComponentType(texOp->Format);
        } else if (inst == Instruction::Copy) {
            if (sources.empty()) throw Common::InvalidOperationException("Copy without a source.");
            // A copy assigns its source node directly, with no operation node between.
            value = sources[0];
        } else {
            value = makeExpression(inst);
        }
        context.AddNode(arena.New<AstAssignment>(dest, value));
    }

    // The original operation->Inst is used, not inst, which may have been renamed to a logical or
    // flagged form above.
    context.Info->HelperFlags |= HelperFlagOf(operation->Inst);
}

} // namespace

AggregateType StructuredProgram::GetVarTypeFromUses(Operand* operand) {
    // Each call uses a fresh CopyWebTypes, so every call walks the web again.
    CopyWebTypes types;
    return types.Get(operand);
}

bool StructuredProgram::AreAllSourceTypesEqual(std::span<IAstNode* const> sources, AggregateType type) {
    for (IAstNode* source : sources) {
        const AstOperand* operand = As<AstOperand>(source);
        // Any source that is not an operand makes the answer false; an empty span gives true.
        if (operand == nullptr || operand->VarType != type) return false;
    }
    return true;
}

bool StructuredProgram::IsVectorDestInst(Instruction inst) {
    return inst == Instruction::ImageLoad || inst == Instruction::TextureSample;
}

Instruction StructuredProgram::GetLogicalFromBitwiseInst(Instruction inst) {
    switch (inst) {
    case Instruction::BitwiseAnd: return Instruction::LogicalAnd;
    case Instruction::BitwiseExclusiveOr: return Instruction::LogicalExclusiveOr;
    case Instruction::BitwiseNot: return Instruction::LogicalNot;
    case Instruction::BitwiseOr: return Instruction::LogicalOr;
    default: {
        std::string name(InstructionName(inst));
        // An instruction without a name is reported by its numeric value.
        if (name.empty()) name = std::to_string(static_cast<uint32_t>(inst));
        throw Common::ArgumentException("Unexpected instruction \"" + name + "\".");
    }
    }
}

} // namespace Zerivox::Graphics::Shader::StructuredIr
