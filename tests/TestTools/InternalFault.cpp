/*
 * Decides whether a translator failure reports a broken internal invariant. A fixed table holds
 * the opening text of each invariant-check message. The string overload drops an optional
 * console-style "Kind: " prefix, then tests whether the message starts with any table entry. The
 * exception overload counts every exception outside Common::Exception as a fault and otherwise
 * passes its what() text to the string overload.
 */
#include "TestTools/InternalFault.h"

#include "Zerivox.Common/Exceptions.h"

namespace Zerivox::TestTools {

namespace {

// Messages of invariant checks: each stands for a state that no input may
// reach (the checks behind them exist to stop a broken translation, not to
// answer bad code, which gets errors that name the code's fault).
constexpr std::string_view InvariantMessages[] = {
    "IR invalid after ",
    "Found duplicate block address",
    "The branch-stack pairing of the function at ",
    "A phi node survived phi removal",
    "The immediate dominators form a cycle",
    "A block's immediate dominator is unreachable",
    "An edge leaves the function's blocks",
    "An edge or dominator leaves the function's blocks",
    "An edge or frontier leaves the function's blocks",
    "A successor edge leaves the function's blocks",
    "A key outside the marked ones was looked up",
    "Block at position ",
    "The node already belongs to an operation list",
    "The node does not belong to this operation list",
    "The anchor node does not belong to this block",
    "The end of an enclosed range is not in its block",
    "Found unexpected block type",
    "Found unexpected node type",
    "Unexpected instruction type",
    "Found a bogus empty block",
    "Found a cycle of empty blocks",
    "Found a loop exit outside of any loop",
    "Found an else without a matching if",
    "A goto ",
    "A label is marked twice",
    "A label is not inside the goto's block",
    "Lifting a goto whose label is in its own block",
    "A branch targets a label that is never marked",
    "A back edge does not end in a branch",
    "SPIR-V operand word counts disagree with their encoding",
    "A translation context translates its shader only once",
    "The emitter context has no translator context",
    "A local carried as a value is read outside the block that computes it",
    "A call argument must be a local with a variable",
};

} // namespace

// The prefix is dropped only when the text before the first ": " has no space:
// "InvalidOperationException: IR invalid after x" becomes "IR invalid after x", but "A goto at 12:
// x" is kept whole because "A goto at 12" contains spaces.
bool IsInternalFault(std::string_view message) {
    // The console form puts the kind first: "InvalidOperationException: ...".
    if (const std::size_t colon = message.find(": "); colon != std::string_view::npos &&
                                                       message.substr(0, colon).find(' ') == std::string_view::npos)
        message.remove_prefix(colon + 2);
    for (std::string_view invariant : InvariantMessages) {
        // Entries are matched as prefixes, so one ending in a space, like "Block at position ",
        // matches messages that go on with details; substr clamps a shorter message, which then
        // simply compares unequal.
        if (message.substr(0, invariant.size()) == invariant)
            return true;
    }
    // An empty message, or one matching no entry, is taken as an answer to bad input.
    return false;
}

bool IsInternalFault(const std::exception& error) {
    // Untyped errors, standard library ones included, count as faults whatever their text says.
    if (dynamic_cast<const Common::Exception*>(&error) == nullptr)
        return true;
    return IsInternalFault(std::string_view(error.what()));
}

} // namespace Zerivox::TestTools
