// The framework inside this test process, with simulated process identities and a board whose
// interrupt line the test raises.
#include "platform/ksim/kernel.h"
#include "platform/ksim/tests/test_driver_codes.h"
#include "platform/testsupport/test_environment.h"

#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace {

// Stands in for hardware: four bytes of configuration space, one 4096-byte memory window, and
// registers kept in a map. The one mutex guards both the registers and the interrupt callback.
class LineBoard : public ksim::Hardware {
public:
    // Copies what is left of the four bytes from `offset` on and answers the count: offset 2 with
    // length 4 gives 2 bytes, 0x78 and 0x56, and an offset of 4 or more gives 0.
    uint32_t readConfig(uint32_t offset, void* buffer, uint32_t length) override {
        const uint8_t space[4] = {0x34, 0x12, 0x78, 0x56};
        uint32_t done = 0;
        for (; done < length && offset + done < 4; ++done)
            static_cast<uint8_t*>(buffer)[done] = space[offset + done];
        return done;
    }
    uint32_t writeConfig(uint32_t, const void*, uint32_t) override { return 0; }
    std::vector<ksim::MemoryResource> memoryResources() const override {
        return {{0x7F0000000ull, 4096}};
    }
    bool hasInterrupt() const override { return true; }
    // A register that was never written reads as 0, because operator[] inserts it; even a read
    // therefore changes the map and needs the lock. The access width is ignored.
    uint32_t readRegister(uint64_t physical, unsigned) override {
        std::lock_guard guard(lock_);
        return registers_[physical];
    }
    void writeRegister(uint64_t physical, unsigned, uint32_t value) override {
        std::lock_guard guard(lock_);
        registers_[physical] = value;
    }
    // The only place that sets `raise_`; an empty function passed here disconnects the line, and
    // raise() answers false from then on.
    void connectInterrupt(std::function<void(uint32_t)> raise) override {
        std::lock_guard guard(lock_);
        raise_ = std::move(raise);
    }
    // Runs the callback with the lock held, so the callback cannot be replaced while it runs. It
    // must not come back to this board's registers or connectInterrupt() on the same thread, since
    // the mutex is not recursive.
    bool raise() {
        std::lock_guard guard(lock_);
        if (!raise_)
            return false;
        raise_(0);
        return true;
    }

private:
    std::mutex lock_;
    std::map<uint64_t, uint32_t> registers_;
    std::function<void(uint32_t)> raise_;
};

// The outcome of one request. The callbacks hold it by reference, so it must outlive the request.
struct Result {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool pending = false;
    ksim::Completion completion;
    // The predicate also covers a completion that arrived before the wait began; false means five
    // seconds passed without one.
    bool wait() {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(5), [&] { return done; });
    }
};

void waitForInterrupt(WDFFILEOBJECT file, Result& result) {
    ksim::Kernel::instance().deviceControl(
        file, KSIMTEST_WAIT_INTERRUPT, {}, sizeof(KsimTestInterrupt),
        [&](ksim::Completion&& c) {
            std::lock_guard guard(result.lock);
            result.completion = std::move(c);
            result.done = true;
            // Notified under the lock, so the waiter cannot return and let the Result go while
            // notify_all() is still using it.
            result.changed.notify_all();
        },
        [&] { result.pending = true; });
}

// Checks the size before copying, so a short output fails the test and yields zeros instead of
// being read past its end.
KsimTestInterrupt seen(const Result& result) {
    KsimTestInterrupt s{};
    EXPECT_EQ(result.completion.output.size(), sizeof s);
    if (result.completion.output.size() == sizeof s)
        std::memcpy(&s, result.completion.output.data(), sizeof s);
    return s;
}

TEST(Framework, InterruptRunsItsServiceRoutineAndDeferredCallOnTheirOwnThreads) {
    auto& kernel = ksim::Kernel::instance();
    ASSERT_EQ(kernel.loadDriver("KsimTestDriver",
                                zarn::test::libDir() / "drivers" / "KsimTestDriver.sys"),
              STATUS_SUCCESS);
    auto board = std::make_shared<LineBoard>();
    std::vector<std::string> links;
    ASSERT_EQ(kernel.addBoard("KsimTestDriver", board, &links), STATUS_SUCCESS);
    ASSERT_EQ(links.size(), 1u);
    auto process = kernel.process(::getpid(), 1, ::getuid());
    WDFFILEOBJECT file = nullptr;
    ASSERT_EQ(kernel.open(process, "\\\\.\\" + links[0], &file), STATUS_SUCCESS);

    Result first;
    // The request has to be waiting before the line is raised, as it is the interrupt that
    // completes it.
    waitForInterrupt(file, first);
    EXPECT_TRUE(first.pending);
    ASSERT_TRUE(board->raise());
    ASSERT_TRUE(first.wait());
    EXPECT_EQ(first.completion.status, STATUS_SUCCESS);
    auto s = seen(first);
    EXPECT_EQ(s.isrCount, 1u);
    EXPECT_EQ(s.dpcCount, 1u);
    EXPECT_EQ(s.isrLevel, DEVICE_LEVEL);
    EXPECT_EQ(s.dpcLevel, DISPATCH_LEVEL);
    EXPECT_NE(s.isrThread, s.dpcThread);

    // A power cycle disconnects the line and connects it again at D0 entry.
    ASSERT_TRUE(kernel.powerCycle(links[0]));
    Result second;
    waitForInterrupt(file, second);
    ASSERT_TRUE(board->raise());
    ASSERT_TRUE(second.wait());
    // The count goes on from the first interrupt, so the driver's counters must survive the power
    // cycle.
    EXPECT_EQ(seen(second).isrCount, 2u);

    // Removal cancels the waiting request and leaves the line disconnected.
    Result third;
    waitForInterrupt(file, third);
    ASSERT_TRUE(kernel.removeBoard(links[0]));
    ASSERT_TRUE(third.wait());
    EXPECT_EQ(third.completion.status, STATUS_CANCELLED);
    EXPECT_FALSE(board->raise());
    kernel.close(file);
}

} // namespace
