#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::CodeGen::Spirv;

namespace {

// Real nodes as keys: each table keeps its position in the node it is given.
// Enough of them to grow each table several times.
template <typename T, typename... Args> std::vector<const T*> Keys(std::deque<T>& storage, std::size_t count,
                                                                  Args... args) {
    std::vector<const T*> keys;
    for (std::size_t i = 0; i < count; i++) keys.push_back(&storage.emplace_back(args...));
    return keys;
}

TEST(SpirvLookupTableTests, BlockStatesKeepTheirEntriesAcrossGrowth) {
    std::deque<StructuredIr::AstBlock> storage;
    auto blocks = Keys(storage, 1000, StructuredIr::AstBlockType::Main, nullptr);
    CodeGenContext::BlockStateMap states;
    for (std::size_t i = 0; i < blocks.size(); i++) {
        CodeGenContext::BlockState& state = states[blocks[i]];
        EXPECT_EQ(state.EntryCount, 0) << i;
        EXPECT_EQ(state.LabelCount, 0u) << i;
        state.EntryCount = static_cast<int32_t>(i) + 1;
        // A state that had to spill its labels moves with the table.
        state.MoreLabels.assign(i % 3, nullptr);
    }
    for (std::size_t i = 0; i < blocks.size(); i++) {
        CodeGenContext::BlockState& state = states[blocks[i]];
        EXPECT_EQ(state.EntryCount, static_cast<int32_t>(i) + 1) << i;
        EXPECT_EQ(state.MoreLabels.size(), i % 3) << i;
    }
    EXPECT_THROW(states[nullptr], Zerivox::Common::ArgumentException);

    // A second module over the same blocks (their positions still name the
    // first table's entries) meets each block as new, in another order.
    CodeGenContext::BlockStateMap other;
    for (std::size_t i = blocks.size(); i-- > 0;) {
        CodeGenContext::BlockState& state = other[blocks[i]];
        EXPECT_EQ(state.EntryCount, 0) << i;
        state.EntryCount = -static_cast<int32_t>(i);
    }
    for (std::size_t i = 0; i < blocks.size(); i++) EXPECT_EQ(other[blocks[i]].EntryCount, -static_cast<int32_t>(i));
}

TEST(SpirvLookupTableTests, LocalsAreAddedOnceAndFoundAfterGrowth) {
    std::deque<StructuredIr::AstOperand> storage;
    auto locals = Keys(storage, 1000);
    std::vector<uint64_t> values(locals.size());
    LocalVariableMap map;
    for (std::size_t i = 0; i < locals.size(); i++) {
        auto* value = reinterpret_cast<Spv::Generator::Instruction*>(&values[i]);
        auto [entry, added] = map.emplace(locals[i], value);
        ASSERT_TRUE(added) << i;
        EXPECT_EQ(entry->first, locals[i]);
        EXPECT_EQ(entry->second, value);
        // Adding again keeps the first value, whether or not the table grew
        // in between.
        auto [again, addedAgain] = map.emplace(locals[i / 2], nullptr);
        EXPECT_FALSE(addedAgain) << i;
        EXPECT_EQ(again->second, reinterpret_cast<Spv::Generator::Instruction*>(&values[i / 2])) << i;
    }
    for (std::size_t i = 0; i < locals.size(); i++) {
        const auto* entry = map.find(locals[i]);
        ASSERT_NE(entry, map.end()) << i;
        EXPECT_EQ(entry->second, reinterpret_cast<Spv::Generator::Instruction*>(&values[i])) << i;
    }
    StructuredIr::AstOperand stranger;
    EXPECT_EQ(map.find(&stranger), map.end());
    EXPECT_THROW(map.emplace(nullptr, nullptr), Zerivox::Common::ArgumentException);

    // Cleared between functions: nothing is found, and everything can be added again.
    map.clear();
    EXPECT_EQ(map.find(locals[0]), map.end());
    EXPECT_TRUE(map.emplace(locals[0], nullptr).second);

    // The next function declares other locals: one of the previous function
    // whose position names an entry of this one is still not declared here.
    map.clear();
    EXPECT_TRUE(map.emplace(locals[5], nullptr).second);
    EXPECT_TRUE(map.emplace(locals[7], nullptr).second);
    EXPECT_EQ(map.find(locals[0]), map.end());
    EXPECT_EQ(map.find(locals[1]), map.end());
    EXPECT_NE(map.find(locals[5]), map.end());
    EXPECT_NE(map.find(locals[7]), map.end());
}

} // namespace
