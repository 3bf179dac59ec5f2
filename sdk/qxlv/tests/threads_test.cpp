// The table of systems under calls from several threads of the host.

#include "sdk/qxlv/tests/fake_fixture.h"

#include <atomic>
#include <thread>

namespace qxlvtest {
namespace {

using Threads = QxLvFake;

// Each worker locks, queries, commits and frees its own system 200 times. The board types differ,
// so neither thread should find its system taken by the other, and every call is expected to
// answer 1. Failures are counted in an atomic and checked after both joins, on the test's own
// thread.
TEST_F(Threads, TwoThreadsLockQueryAndFreeThroughTheTable) {
    addSystem(0x20011, {.boardType = 0x801, .name = "QxDemo 8-bit"});
    addSystem(0x20012, {.boardType = 0x804, .name = "QxDemo 16-bit"});
    std::atomic<int> failures{0};
    const auto worker = [&](uint32_t boardType, const char* expectedName) {
        for (int i = 0; i < 200; ++i) {
            uint32_t h = 0;
            // A failed lock leaves no handle to query or free, so the round counts once and ends
            // here.
            if (QxLv_GetSystem(&h, boardType, 0, 0, 0) != 1) {
                ++failures;
                continue;
            }
            char name[QXLV_NAME_CAPACITY] = {};
            int32_t size = 0, resolution = 0, offset = 0;
            if (QxLv_GetSystemName(h, name) != 1 || std::string(name) != expectedName ||
                QxLv_GetSampleInfo(h, &size, &resolution, &offset) != 1)
                ++failures;
            uint8_t changed = 0;
            if (QxLv_CommitOnChange(h, 0, &changed) != 1)
                ++failures;
            if (QxLv_FreeSystem(h) != 1)
                ++failures;
        }
    };
    std::thread a(worker, 0x801u, "QxDemo 8-bit");
    std::thread b(worker, 0x804u, "QxDemo 16-bit");
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    char name[QXLV_NAME_CAPACITY];
    // Both workers have freed their last lock, so the handles must be refused again.
    EXPECT_EQ(QxLv_GetSystemName(0x20011, name), -6);
    EXPECT_EQ(QxLv_GetSystemName(0x20012, name), -6);
}

} // namespace
} // namespace qxlvtest
