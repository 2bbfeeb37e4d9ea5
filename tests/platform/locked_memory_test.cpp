/*
 * Checks that LockedAlloc returns blocks that are zeroed, aligned and writable for sizes from zero
 * to many pages, that LockedFree accepts each of them and null, and that requests which cannot be
 * met come back null.
 */
#include "platform/locked_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(LockedMemory, ZeroedAlignedAndFreed) {
    struct Case {
        std::size_t size, alignment;
    } cases[] = {{0, 64}, {1, 8}, {10, 16}, {6000, 64}, {100000, 4096}, {4096, 4096}};
    for (const Case& c : cases) {
        auto* p = static_cast<unsigned char*>(LockedAlloc(c.size, c.alignment));
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.alignment, 0u) << c.size;
        for (std::size_t i = 0; i < c.size; ++i)
            ASSERT_EQ(p[i], 0) << c.size << " at " << i;
        for (std::size_t i = 0; i < c.size; ++i)
            p[i] = 0xAB; // the whole block is writable
        LockedFree(p);
    }
    LockedFree(nullptr);
}

TEST(LockedMemory, RefusesWhatCannotBeDone) {
    EXPECT_EQ(LockedAlloc(16, 3), nullptr);    // not a power of two
    EXPECT_EQ(LockedAlloc(16, 8192), nullptr); // beyond a page
    // A size this close to SIZE_MAX cannot be served, so the call gives null instead of a block.
    EXPECT_EQ(LockedAlloc(SIZE_MAX - 10), nullptr);
}

} // namespace
