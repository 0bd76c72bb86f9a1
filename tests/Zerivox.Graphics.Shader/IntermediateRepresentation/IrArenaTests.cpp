#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"

using namespace Zerivox::Graphics::Shader::IntermediateRepresentation;

namespace {

// Operand arrays come from runs that the arena refills and, for long arrays,
// from room of their own. Arrays of mixed lengths, enough to go through many
// runs, must never share a slot: each is filled with its own marks and every
// mark is checked once all of them are made.
TEST(IrArenaTest, OperandArraysOfMixedLengthsNeverOverlap) {
    IrArena arena;
    EXPECT_EQ(arena.AllocOperandArray(0), nullptr);

    // Short ones as operations take them, lengths around the run's bounds,
    // and long ones between them.
    const std::size_t lengths[] = {1, 3, 2, 4, 0, 31, 32, 33, 1, 64, 65, 1000, 2, 511, 512, 513, 3, 5000, 1};
    struct Made {
        Operand** Array;
        std::size_t Length;
        uintptr_t Mark;
    };
    std::vector<Made> made;
    uintptr_t mark = 1;
    for (int round = 0; round < 40; round++) {
        for (std::size_t length : lengths) {
            Operand** array = arena.AllocOperandArray(length);
            if (length == 0) {
                EXPECT_EQ(array, nullptr);
                continue;
            }
            ASSERT_NE(array, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % alignof(Operand*), 0u);
            for (std::size_t i = 0; i < length; i++) array[i] = reinterpret_cast<Operand*>((mark + i) << 3);
            made.push_back({array, length, mark});
            mark += length;
        }
    }
    for (const Made& m : made) {
        for (std::size_t i = 0; i < m.Length; i++) {
            ASSERT_EQ(m.Array[i], reinterpret_cast<Operand*>((m.Mark + i) << 3)) << "array of " << m.Length;
        }
    }
}

} // namespace
