// The line between a typed answer to bad input and a translator fault, as
// the ISA sweep, the fuzz target and the mutation run draw it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "TestTools/InternalFault.h"
#include "Zerivox.Common/Exceptions.h"

namespace C = Zerivox::Common;
using Zerivox::TestTools::IsInternalFault;

TEST(InternalFault, BrokenInvariantsAndUntypedErrorsAreFaultsTypedAnswersAreNot) {
    struct Case {
        const char* Message;
        bool Fault;
    };
    const Case cases[] = {
        {"IR invalid after Ssa::Rename: in block 3: operand used before its definition", true},
        {"InvalidOperationException: IR invalid after BindlessToArray: a use is not dominated by its definition", true},
        {"Found duplicate block address on the list.", true},
        {"InvalidOperationException: Found duplicate block address on the list.", true},
        {"A phi node survived phi removal.", true},
        {"InvalidOperationException: A goto did not reach the block of its label.", true},
        // Answers to bad code or bad jobs.
        {"ArgumentException: Invalid shader stage 7 in the program header.", false},
        {"InvalidOperationException: The control flow is too complex to structure.", false},
        {"NotSupportedException: A tessellation control barrier inside flow control has no GLSL form.", false},
        {"ArgumentOutOfRangeException: \"local\" entry 2 is 65; it must be at most 64.", false},
        // Only at the start of the message: a quoted piece of input is no fault.
        {"FormatException: Member name \"IR invalid after \" of \"attr\" is not an integer.", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInternalFault(c.Message), c.Fault) << c.Message;

    EXPECT_TRUE(IsInternalFault(C::InvalidOperationException("IR invalid after ConstantFolding: x")));
    EXPECT_FALSE(IsInternalFault(C::ArgumentException("Invalid shader stage 7 in the program header.")));
    // No typed kind: a standard library failure escaped the translator.
    EXPECT_TRUE(IsInternalFault(std::out_of_range("vector::_M_range_check")));
    EXPECT_TRUE(IsInternalFault(std::runtime_error("")));
}
