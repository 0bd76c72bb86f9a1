/*
 * Turns a structured program into GLSL text collected in one CodeGenContext. Generate writes the
 * global declarations and types the locals. It then writes a prototype for every function but
 * function 0, prints the other bodies callees first, and prints function 0 last as main. Each body
 * is printed by walking its block tree with AstBlockVisitor: enter and leave events write the if,
 * else, else if and do-while headers and scopes, and each yielded node becomes one statement. The
 * context, including CurrentFunction, is shared state, so functions are printed strictly one after
 * another.
 */
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/GlslGenerator.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/AssignmentTarget.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/Declarations.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/NumberFormatter.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/OperandManager.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/TypeConversion.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/Instructions/InstGen.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/Instructions/InstGenHelper.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlockVisitor.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstComment.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredFunction.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::CodeGen::Glsl {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::OperandType;
using StructuredIr::AstBlock;
using StructuredIr::AstBlockType;
using StructuredIr::IAstNode;
using Translation::AggregateType;

namespace {

// A constant operand that NumberFormatter can render as a Bool literal is printed as that literal.
// Anything else is generated as an expression and reinterpreted from its own destination type to
// Bool.
std::string GetCondition(CodeGenContext& context, const IAstNode* condition) {
    const auto* operand = StructuredIr::As<StructuredIr::AstOperand>(condition);
    if (operand != nullptr && operand->Type == OperandType::Constant) {
        std::string literal;
        if (NumberFormatter::TryFormat(operand->Value, AggregateType::Bool, literal))
            return literal;
    }
    std::string expr = Instructions::InstGen::GetExpression(context, condition);
    AggregateType type = OperandManager::GetNodeDestType(context, condition);
    return TypeConversion::ReinterpretCast(expr, condition, type, AggregateType::Bool);
}

// Only do-while, if, else and else-if are handled; any other block type reaching this event
// throws.
void OnBlockEntered(CodeGenContext& context, const AstBlock* block) {
    switch (block->Type) {
    case AstBlockType::DoWhile:
        context.AppendLine("do");
        break;
    case AstBlockType::If:
        context.AppendLine("if (" + GetCondition(context, block->Condition()) + ")");
        break;
    case AstBlockType::Else:
        context.AppendLine("else");
        break;
    case AstBlockType::ElseIf:
        context.AppendLine("else if (" + GetCondition(context, block->Condition()) + ")");
        break;
    default:
        throw Common::InvalidOperationException("Found unexpected block type \"" +
                                                std::string(StructuredIr::AstBlockTypeName(block->Type)) + "\".");
    }
    context.EnterScope();
}

// The do-while condition is printed after the scope closes, which gives "do { ... } while (c);".
// Other blocks only close their scope.
void OnBlockLeft(CodeGenContext& context, const AstBlock* block) {
    context.LeaveScope();
    if (block->Type == AstBlockType::DoWhile)
        context.AppendLine("while (" + GetCondition(context, block->Condition()) + ");");
}

// Appends to callees the index of every function that the expression calls,
// in the order the calls are written. The walk keeps its own stack, as
// expressions nest as deep as the code makes them.
void AddCallees(const CodeGenContext& context, const IAstNode* expression, std::vector<const IAstNode*>& stack,
                std::vector<int32_t>& callees) {
    stack.clear();
    stack.push_back(expression);
    while (!stack.empty()) {
        const IAstNode* node = stack.back();
        stack.pop_back();
        // The destination is pushed last so it is popped first, following the written order of
        // "destination = source".
        if (const auto* assignment = StructuredIr::As<StructuredIr::AstAssignment>(node)) {
            stack.push_back(assignment->Source());
            stack.push_back(assignment->Destination());
            continue;
        }
        const auto* operation = StructuredIr::As<StructuredIr::AstOperation>(node);
        // Nodes that are neither assignments nor operations have no children to walk.
        if (operation == nullptr)
            continue;
        const std::span<IAstNode* const> sources = operation->Sources();
        if (IntermediateRepresentation::InstCode(operation->Inst) == Instruction::Call && !sources.empty()) {
            // A callee that is no operand or no function fails when the call
            // is printed; here it only adds no edge.
            const auto* callee = StructuredIr::As<StructuredIr::AstOperand>(sources[0]);
            // Value 0, which is main, and out-of-range indices add no edge.
            if (callee != nullptr && callee->Value > 0 &&
                static_cast<std::size_t>(callee->Value) < context.Info.Functions.size()) {
                callees.push_back(callee->Value);
            }
        }
        // Sources are pushed in reverse so the first is popped first, which keeps calls in written
        // order: f(g(), h()) yields f, g, h.
        for (std::size_t i = sources.size(); i-- > 0;)
            stack.push_back(sources[i]);
    }
}

// The order in which the bodies of functions 1 to n - 1 are printed: every
// function after the functions it calls. glslang checks the call graph by
// walks over its list of calls, which it keeps newest first; with the
// bodies written callers first they take a round per function of a chain,
// a cost that grows with the cube of its length (a chain of 1,600 functions
// compiled in 22 s, written callees first in 0.6 s). The bodies keep their
// index order wherever the calls allow it. The translator refuses
// recursive guest code; a cycle all the same (a caller of the library) is
// cut where the walk meets it, and the prototypes declare every function
// before any body, so the text still reads. Function 0, "main", is printed
// last anyway, so calls of it add no edge.
std::vector<int32_t> CalleesFirst(const CodeGenContext& context) {
    const std::size_t count = context.Info.Functions.size();
    // The calls of each function in order: callees[calleeStart[f]..calleeStart[f + 1]).
    std::vector<int32_t> callees;
    // calleeStart[0] stays 0 and is never read, since functions start at 1; the extra last slot
    // closes the range of function count - 1.
    std::vector<std::size_t> calleeStart(count + 1, 0);
    std::vector<const IAstNode*> stack;
    // Conditions are scanned from the BlockEntered handler and statements from the visited nodes,
    // so a call in either adds an edge.
    for (std::size_t f = 1; f < count; f++) {
        calleeStart[f] = callees.size();
        StructuredIr::AstBlockVisitor visitor(context.Info.Functions[f]->MainBlock);
        visitor.BlockEntered.push_back([&](const StructuredIr::BlockVisitationEventArgs& e) {
            if (e.Block->Condition() != nullptr)
                AddCallees(context, e.Block->Condition(), stack, callees);
        });
        for (IAstNode* node : visitor.Visit())
            AddCallees(context, node, stack, callees);
    }
    calleeStart[count] = callees.size();

    // Open marks a function whose frame is on the stack and Printed one already in order. A call
    // to an Open function closes a cycle, a call to a Printed one is a duplicate, and both are
    // skipped.
    enum class State : uint8_t { Unseen, Open, Printed };
    std::vector<State> state(count, State::Unseen);
    std::vector<int32_t> order;
    order.reserve(count);
    struct Frame {
        int32_t Function;
        std::size_t NextCall;
    };
    std::vector<Frame> frames;
    // Roots are tried in index order, and a function is emitted once all its calls are followed.
    // With 1 calling 2 and 2 calling 3 the order is 3, 2, 1, while unrelated functions stay in
    // ascending order.
    for (std::size_t root = 1; root < count; root++) {
        if (state[root] != State::Unseen)
            continue;
        state[root] = State::Open;
        frames.push_back(Frame{static_cast<int32_t>(root), calleeStart[root]});
        while (!frames.empty()) {
            Frame& top = frames.back();
            const auto function = static_cast<std::size_t>(top.Function);
            if (top.NextCall < calleeStart[function + 1]) {
                // NextCall is advanced before push_back, because push_back may reallocate frames
                // and leave top dangling. The loop rereads back() after each push.
                const int32_t callee = callees[top.NextCall++];
                if (state[static_cast<std::size_t>(callee)] == State::Unseen) {
                    state[static_cast<std::size_t>(callee)] = State::Open;
                    frames.push_back(Frame{callee, calleeStart[static_cast<std::size_t>(callee)]});
                }
                continue;
            }
            state[function] = State::Printed;
            order.push_back(top.Function);
            frames.pop_back();
        }
    }
    return order;
}

} // namespace

std::string GlslGenerator::Generate(const StructuredIr::StructuredProgramInfo& info,
                                    const CodeGenParameters& parameters) {
    CodeGenContext context(info, parameters);
    Declarations::Declare(context, info);
    context.OperandManager.TypeLocals(context);

    int32_t count = static_cast<int32_t>(info.Functions.size());
    if (count >= 1) {
        // Every prototype comes before any body, so a body may call a function printed later,
        // including one whose edge was cut at a cycle.
        for (int32_t i = 1; i < count; i++) {
            std::string signature = GetFunctionSignature(context, context.GetFunction(i), context.GetFunctionName(i));
            context.AppendLine(signature + ";");
        }
        context.AppendLine();
        for (int32_t i : CalleesFirst(context)) {
            PrintFunction(context, context.GetFunction(i), context.GetFunctionName(i));
            context.AppendLine();
        }
    }
    // Function 0 is always named main and printed after every other body.
    PrintFunction(context, context.GetFunction(0), "main");
    return context.GetCode();
}

void GlslGenerator::PrintFunction(CodeGenContext& context, const StructuredIr::StructuredFunction& function,
                                  std::string_view name) {
    // CurrentFunction is set before locals and statements are generated, and it is left pointing
    // at this function afterwards.
    context.CurrentFunction = &function;
    context.AppendLine(GetFunctionSignature(context, function, name));
    context.EnterScope();
    Declarations::DeclareLocals(context, function);
    // Main is recognised by its printed name, which Generate passes for function 0.
    bool isMainFunction = name == "main";
    PrintBlock(context, function.MainBlock, isMainFunction);
    context.LeaveScope();
}

std::string GlslGenerator::GetFunctionSignature(CodeGenContext& context,
                                                const StructuredIr::StructuredFunction& function,
                                                std::string_view name) {
    // In arguments come first, then out arguments with the out qualifier, numbered on from the in
    // arguments. One in and one out argument get the names for indices 0 and 1.
    std::string parameters;
    int32_t index = 0;
    for (AggregateType type : function.InArguments) {
        if (index != 0)
            parameters += ", ";
        parameters += Declarations::GetVarTypeName(context, type, true) + " " + OperandManager::GetArgumentName(index);
        index++;
    }
    for (AggregateType type : function.OutArguments) {
        if (index != 0)
            parameters += ", ";
        parameters +=
            "out " + Declarations::GetVarTypeName(context, type, true) + " " + OperandManager::GetArgumentName(index);
        index++;
    }
    std::string signature = Declarations::GetVarTypeName(context, function.ReturnType, true);
    signature += ' ';
    signature.append(name);
    signature += '(';
    signature += parameters;
    signature += ')';
    return signature;
}

void GlslGenerator::PrintBlock(CodeGenContext& context, AstBlock* block, bool isMainFunction) {
    StructuredIr::AstBlockVisitor visitor(block);
    visitor.BlockEntered.push_back(
        [&context](const StructuredIr::BlockVisitationEventArgs& e) { OnBlockEntered(context, e.Block); });
    visitor.BlockLeft.push_back(
        [&context](const StructuredIr::BlockVisitationEventArgs& e) { OnBlockLeft(context, e.Block); });

    bool supportsBarrierDivergence = context.HostCapabilities.HasBarrierInDivergentCode;
    bool mayHaveReturned = false;

    for (IAstNode* node : visitor.Visit()) {
        if (const auto* operation = StructuredIr::As<StructuredIr::AstOperation>(node)) {
            Instruction code = IntermediateRepresentation::InstCode(operation->Inst);
            if (code == Instruction::Barrier) {
                bool inMain = visitor.Block() != nullptr && visitor.Block()->Type == AstBlockType::Main;
                // A barrier is top level only in a Main-type block of main, with no Return seen
                // earlier in the walk. A return inside an earlier branch also sets
                // mayHaveReturned, so a barrier after such an if is not top level.
                bool topLevel = inMain && !mayHaveReturned && isMainFunction;
                // Without support for barriers in divergent code, a barrier that is not top level
                // is dropped and prints nothing.
                if (!topLevel && !supportsBarrierDivergence)
                    continue;
                // GLSL allows a tessellation control barrier only there,
                // while the SPIR-V module may synchronise anywhere.
                if (!topLevel && context.Definitions.Stage == ShaderStage::TessellationControl) {
                    // Reached only when the host supports divergent barriers, since otherwise the
                    // barrier was already skipped.
                    throw Common::NotSupportedException(
                        "A tessellation control barrier inside flow control, outside main or after a return has no "
                        "GLSL form.");
                }
            } else if (code == Instruction::Return) {
                mayHaveReturned = true;
            }
            // An operation whose expression is empty writes no line.
            std::string text = Instructions::InstGen::GetExpression(context, *operation);
            if (!text.empty())
                context.AppendLine(text + ";");
        } else if (const auto* assignment = StructuredIr::As<StructuredIr::AstAssignment>(node)) {
            GetAssignmentTarget(*assignment);
            AggregateType dstType = OperandManager::GetNodeDestType(context, assignment->Destination());
            AggregateType srcType = OperandManager::GetNodeDestType(context, assignment->Source());
            std::string destination = Instructions::InstGen::GetExpression(context, assignment->Destination());
            // The source is passed through ReinterpretCast from its own type to the destination's
            // type before the assignment is written.
            std::string source = TypeConversion::ReinterpretCast(context, assignment->Source(), srcType, dstType);
            context.AppendLine(destination + " = " + source + ";");
        } else if (const auto* comment = StructuredIr::As<StructuredIr::AstComment>(node)) {
            // Comment nodes are copied out as GLSL line comments.
            context.AppendLine("// " + std::string(comment->Comment));
        } else {
            // Any other node kind throws, naming its class.
            throw Common::InvalidOperationException("Found unexpected node type \"" + Instructions::InstGenHelper::NodeClassName(node) + "\".");
        }
    }
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Glsl
