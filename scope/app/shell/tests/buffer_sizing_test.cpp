// The per-system buffer size over injected memory figures: the systems' memories, the free
// address space, the physical memory and the working set.
#include "platform/system/memory_status.h"
#include "scope/app/shell/buffer_sizing.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int64_t MiB = 1 << 20;
constexpr int64_t GiB = int64_t(1) << 30;

// Memory figures the tests set by hand. The defaults are ample, so a test changes only the figure
// that is to be the limit. The working set is real state: what setWorkingSet stores is what
// getWorkingSet returns afterwards.
class Figures : public zarn::sys::MemoryStatus {
public:
    uint64_t virtualFree = 100 * uint64_t(GiB);
    uint64_t physical = 64 * uint64_t(GiB);
    uint64_t wsMin = 200 * 1024, wsMax = 1380 * 1024;
    bool settable = true;
    uint64_t cap = UINT64_MAX; // the most working set the system grants

    uint64_t availableVirtual() override { return virtualFree; }
    uint64_t totalPhysical() override { return physical; }
    uint32_t pageSize() override { return 4096; }
    bool getWorkingSet(uint64_t& mn, uint64_t& mx) override {
        mn = wsMin;
        mx = wsMax;
        return true;
    }
    bool setWorkingSet(uint64_t mn, uint64_t mx) override {
        if (!settable)
            return false;
        wsMin = mn;
        // A request above the cap still succeeds but is granted only in part, so the caller learns
        // the true maximum only by reading the working set back.
        wsMax = std::min(mx, cap);
        return true;
    }
};

class BufferSizing : public ::testing::Test {
protected:
    void SetUp() override { zarn::sys::setMemoryStatus(figures_); }
    void TearDown() override { zarn::sys::setMemoryStatus(nullptr); }
    std::shared_ptr<Figures> figures_ = std::make_shared<Figures>();
};

} // namespace

TEST_F(BufferSizing, Table) {
    // The minimum is four times a system's samples, whatever its second number: 16 Mi samples give
    // 64 MiB with 4 and with 2. This holds while the result is within the 256 MiB maximum: 64 Mi
    // samples reach it exactly and lift Current from 128 to 256 MiB. One sample more leaves the
    // minimum at 16 MiB, and the system counts towards sharing the space instead. Physical memory
    // bounds the maximum by a quarter: 256 MiB gives 64 MiB.
    struct Row {
        const char* what;
        std::vector<VTSystemMemory> systems;
        uint64_t virtualFree, physical;
        int64_t minimum, current, maximum;
    } rows[] = {
        {"16 Mi samples raise the minimum",
         {{16 * MiB, 4}},
         100ull * GiB,
         64ull * GiB,
         64 * MiB,
         128 * MiB,
         256 * MiB},
        {"a quarter of the maximum exactly",
         {{64 * MiB, 4}},
         100ull * GiB,
         64ull * GiB,
         256 * MiB,
         256 * MiB,
         256 * MiB},
        {"one sample more shares the space",
         {{64 * MiB + 1, 4}},
         100ull * GiB,
         64ull * GiB,
         16 * MiB,
         128 * MiB,
         128 * MiB},
        {"two systems of 2 inputs",
         {{GiB, 2}, {GiB, 2}},
         100ull * GiB,
         64ull * GiB,
         16 * MiB,
         128 * MiB,
         128 * MiB},
        {"little free address space",
         {{GiB, 2}, {GiB, 2}},
         420ull * MiB,
         64ull * GiB,
         16 * MiB,
         50 * MiB,
         50 * MiB},
        {"a quarter of physical memory",
         {{GiB, 1}},
         100ull * GiB,
         256ull * MiB,
         16 * MiB,
         64 * MiB,
         64 * MiB},
        {"maximum below the minimum",
         {{16 * MiB, 2}, {GiB, 8}},
         100ull * GiB,
         64ull * GiB,
         64 * MiB,
         64 * MiB,
         64 * MiB},
        {"no system", {}, 100ull * GiB, 64ull * GiB, 16 * MiB, 128 * MiB, 256 * MiB},
    };
    for (const Row& r : rows) {
        figures_->virtualFree = r.virtualFree;
        figures_->physical = r.physical;
        // The previous row's sizing has raised the working set in the shared figures, so its
        // maximum is put back before the next row.
        figures_->wsMax = 1380 * 1024;
        VTBufferSizing sizing;
        int changes = 0;
        // Hooked up before the sizing, so that a change made during it is counted.
        sizing.Changed = [&] { ++changes; };
        sizing.SizeForSystems(r.systems);
        EXPECT_EQ(sizing.Minimum, r.minimum) << r.what;
        EXPECT_EQ(sizing.Current, r.current) << r.what;
        EXPECT_EQ(sizing.Maximum, r.maximum) << r.what;
        // A new sizing starts at 128 MiB, and Changed is called only when Current leaves that
        // value: the row ending at 50 MiB reports a change, the rows ending at 128 MiB none.
        EXPECT_EQ(changes > 0, r.current != 128 * MiB) << r.what;
        // The working set now holds the maximum: the limit is what was granted less ten pages.
        EXPECT_EQ(sizing.WorkingSetLimit, int32_t(uint32_t(sizing.Maximum))) << r.what;
    }
}

TEST_F(BufferSizing, AWorkingSetBelowTheMinimumBoundsEverything) {
    figures_->cap = 10 * MiB; // the system grants no more
    VTBufferSizing sizing;
    sizing.SizeForSystems({{GiB, 2}});
    // Ten pages of 4096 bytes are kept back from what was granted: 10485760 - 40960 = 10444800
    // bytes. This is less than the usual minimum of 16 MiB, and Maximum and Current still follow
    // it down.
    EXPECT_EQ(sizing.WorkingSetLimit, 10 * MiB - 10 * 4096);
    EXPECT_EQ(sizing.Maximum, 10 * MiB - 10 * 4096);
    EXPECT_EQ(sizing.Current, sizing.Maximum);

    // A working set that cannot be set: the maximum read back is the limit as it stands.
    figures_->settable = false;
    // Set by hand because the run above left 10 MiB here. With settable false the cap plays no
    // part, and no ten pages are taken off.
    figures_->wsMax = 8 * MiB;
    VTBufferSizing fixed;
    fixed.SizeForSystems({{GiB, 2}});
    EXPECT_EQ(fixed.WorkingSetLimit, 8 * MiB);
    EXPECT_EQ(fixed.Maximum, 8 * MiB);
    EXPECT_EQ(fixed.Minimum, 16 * MiB); // the maximum wins over the minimum
    EXPECT_EQ(fixed.Current, 8 * MiB);
}

TEST_F(BufferSizing, SetAndRaise) {
    VTBufferSizing sizing;
    int changes = 0;
    sizing.Changed = [&] { ++changes; };
    // The limits of 16 and 256 MiB hold before any SizeForSystems: 1 byte is raised to the lower,
    // 1 GiB cut to the upper. Each of the two calls changes Current, which makes the count of 2
    // below.
    sizing.SetBufferSize(1);
    EXPECT_EQ(sizing.Current, 16 * MiB);
    sizing.SetBufferSize(GiB);
    EXPECT_EQ(sizing.Current, 256 * MiB);
    sizing.SetBufferSize(256 * MiB); // unchanged: no re-apply
    EXPECT_EQ(changes, 2);
    sizing.SetBufferSize(20 * MiB);
    // 20 MiB was allowed under the old minimum of 16 MiB; raising the minimum to 32 MiB has to
    // take Current along, or it would lie below its own limit.
    sizing.RaiseMinBufferSize(32 * MiB);
    EXPECT_EQ(sizing.Minimum, 32 * MiB);
    EXPECT_EQ(sizing.Current, 32 * MiB);
    sizing.RaiseMinBufferSize(8 * MiB); // never lowers it
    EXPECT_EQ(sizing.Minimum, 32 * MiB);
}
