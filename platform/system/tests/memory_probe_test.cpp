/*
 * Compares the answers of the pointer checks with memory whose protection the tests set up
 * themselves. The fixture lays out pages of different protection side by side, so a range can be
 * placed inside one page or across a boundary. Further tests cover a range of hundreds of pages
 * and ordinary strings, stack variables, constants and code. Readability is also checked through
 * the pipe-based variant, which has to agree.
 */
#include "platform/system/memory_probe.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace zarn::sys {
namespace {

// Three pages: read-write, read-only, and unmapped, in that order.
class ProbePages : public testing::Test {
protected:
    void SetUp() override {
        page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* p =
            ::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        base = static_cast<char*>(p);
        ASSERT_EQ(::mprotect(base + page, page, PROT_READ), 0);
        // All three pages come from one mapping and the last is then removed, which puts the hole
        // directly behind the read-only page.
        ASSERT_EQ(::munmap(base + 2 * page, page), 0);
    }
    // Only two pages are left to release; the third went in SetUp(), and its address may since
    // have been mapped again by something else.
    void TearDown() override { ::munmap(base, 2 * page); }

    size_t page = 0;
    char* base = nullptr;
};

TEST_F(ProbePages, ReadableAndWritableRanges) {
    char* const rw = base;
    char* const ro = base + page;
    char* const unmapped = base + 2 * page;
    struct Case {
        const char* what;
        void* address;
        size_t size;
        bool readable;
        bool writable;
    };
    // Size 0 passes even on an unmapped address, but null fails at size 0 too. The range at rw +
    // page - 8 has 8 bytes in each page, so it can be read but not written throughout. Adding
    // SIZE_MAX to rw wraps round to rw - 1.
    const Case cases[] = {
        {"null", nullptr, 1, false, false},
        {"null, size 0", nullptr, 0, false, false},
        {"address 0x1", reinterpret_cast<void*>(1), 1, false, false},
        {"size 0 on unmapped", unmapped, 0, true, true},
        {"read-write page", rw, page, true, true},
        {"read-only page", ro, page, true, false},
        {"read-write into read-only", rw + page - 8, 16, true, false},
        {"both pages", rw, 2 * page, true, false},
        {"unmapped page", unmapped, 1, false, false},
        {"read-only into unmapped", ro + page - 1, 2, false, false},
        {"wrapping range", rw, SIZE_MAX, false, false},
        {"kernel half", reinterpret_cast<void*>(0xffff800000000000ull), 8, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isReadable(c.address, c.size), c.readable) << c.what;
        EXPECT_EQ(detail::isReadableByPipe(c.address, c.size), c.readable) << "pipe: " << c.what;
        EXPECT_EQ(isWritable(c.address, c.size), c.writable) << c.what;
    }
}

TEST_F(ProbePages, ChecksLeaveTheBytesAlone) {
    base[0] = 'x';
    EXPECT_TRUE(isWritable(base, 1));
    EXPECT_FALSE(isWritable(base + page, 1));
    // The write check must not leave a changed byte behind, whether it succeeds or fails.
    EXPECT_EQ(base[0], 'x');
    // Fresh anonymous pages are zero-filled, and nothing has written to this one.
    EXPECT_EQ(base[page], '\0');
}

TEST(MemoryProbe, HoleFarIntoALongRange) {
    // More pages than the probe asks the kernel about at once, with the hole in the last one.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Pages 0 to 598 stay mapped and page 599 becomes the hole, so a check that stops early would
    // wrongly accept the full range.
    constexpr size_t kPages = 600;
    void* p =
        ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    char* const base = static_cast<char*>(p);
    ASSERT_EQ(::munmap(base + (kPages - 1) * page, page), 0);
    EXPECT_TRUE(isReadable(base, (kPages - 1) * page));
    EXPECT_FALSE(isReadable(base, kPages * page));
    // This range starts and ends off a page boundary: its last byte is at offset 600 * page - 2,
    // still inside the hole.
    EXPECT_FALSE(isReadable(base + 1, kPages * page - 2));
    EXPECT_TRUE(isWritable(base, (kPages - 1) * page));
    EXPECT_FALSE(isWritable(base, kPages * page));
    ::munmap(base, (kPages - 1) * page);
}

TEST(MemoryProbe, OrdinaryObjects) {
    const std::string text(100000, 'a'); // longer than one chunk of the probe
    EXPECT_TRUE(isReadable(text.data(), text.size()));
    EXPECT_TRUE(detail::isReadableByPipe(text.data(), text.size()));
    int onStack = 0;
    EXPECT_TRUE(isWritable(&onStack, sizeof onStack));
    static const char kLiteral[] = "constant";
    EXPECT_TRUE(isReadable(kLiteral, sizeof kLiteral));
    // The const array lies in a read-only part of the program, so the cast changes the pointer's
    // type but not the page's protection.
    EXPECT_FALSE(isWritable(const_cast<char*>(kLiteral), sizeof kLiteral));
    EXPECT_FALSE(isWritable(reinterpret_cast<void*>(&isReadable), 1)) << "code is not writable";
}

} // namespace
} // namespace zarn::sys
