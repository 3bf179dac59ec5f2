// The page allocator: zero-filled blocks of their own pages, sizes kept, unknown addresses
// refused untouched, and injected failures.
#include "platform/system/page_alloc.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace zarn::sys {
namespace {

TEST(PageAllocTest, BlocksAreZeroFilledAndKeepTheirSize) {
    // Compared again at the end, so a block this test fails to give back shows, whatever was alive
    // before it.
    const size_t before = pageBlockCount();
    // The sizes sit around one 4096-byte page: 1 and 4095 must be reported as asked for, not
    // rounded up to the page.
    for (uint64_t size : {uint64_t(1), uint64_t(4095), uint64_t(4096), uint64_t(1) << 20}) {
        auto* p = static_cast<uint8_t*>(ZarnPageAlloc(size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
        std::vector<uint8_t> zeros(size, 0);
        EXPECT_EQ(std::memcmp(p, zeros.data(), size), 0);
        // The fill proves the full size writable and dirties the page, so a later round given the
        // same memory would find 0xAB unless it was cleared.
        std::memset(p, 0xAB, size);
        EXPECT_EQ(pageBlockSize(p), size);
        EXPECT_EQ(ZarnPageFree(p), 1);
    }
    EXPECT_EQ(ZarnPageAlloc(0), nullptr);
    EXPECT_EQ(pageBlockCount(), before);
}

TEST(PageAllocTest, UnknownBlocksFailUntouched) {
    auto* p = static_cast<uint8_t*>(ZarnPageAlloc(8192));
    ASSERT_NE(p, nullptr);
    p[100] = 7;
    EXPECT_EQ(ZarnPageFree(p + 4096), 0); // inside a block, not its start
    EXPECT_EQ(ZarnPageFree(nullptr), 0);
    int onStack = 0;
    EXPECT_EQ(ZarnPageFree(&onStack), 0);
    EXPECT_EQ(p[100], 7);
    EXPECT_EQ(VirtualFree(p, 8192, MEM_RELEASE), 0); // a release frees the whole block only
    EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), 1);
    EXPECT_EQ(ZarnPageFree(p), 0); // twice
    // A commit without a reserve needs a block already there, and the one at p has just been
    // released.
    EXPECT_EQ(VirtualAlloc(p, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    void* v = VirtualAlloc(nullptr, 10, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(VirtualFree(v, 0, MEM_RELEASE), 1);
}

TEST(PageAllocTest, InjectedFailuresComeAfterTheSkippedAllocations) {
    // One allocation is let through and the next two fail, so of the four below the second and
    // third answer null.
    injectPageAllocFailures(1, 2);
    void* first = ZarnPageAlloc(16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(ZarnPageAlloc(16), nullptr);
    EXPECT_EQ(ZarnPageAlloc(16), nullptr);
    void* fourth = ZarnPageAlloc(16);
    EXPECT_NE(fourth, nullptr);
    ZarnPageFree(first);
    ZarnPageFree(fourth);
    // Clears the injection for tests that run later in this process.
    injectPageAllocFailures(0, 0);
}

} // namespace
} // namespace zarn::sys
