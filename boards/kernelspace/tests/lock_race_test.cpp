// The board's shared hardware state raced by real threads of the kernel host: the interrupt
// mask, changed by the service routine while reads switch the DMA-done source at passive
// level, and the command port, used by the deferred call that ends each interrupt-completed
// read while a handler runs commands of its own. Without their locks the first loses the
// service routine's bits and the second mixes two commands; the thread checker of a sanitizer
// build of the host sees either as a race.
#include "boards/kernelspace/tests/board_setup.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace qxk::test;
using ksim::test::HostProcess;

namespace {

#if defined(ZARN_SANITIZE_thread) || defined(ZARN_SANITIZE_address)
constexpr int kRounds = 300; // the sanitizers slow every call about tenfold
#else
constexpr int kRounds = 3000;
#endif

constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kReadBytes = 4096;

// Reads on a thread of their own until stopped; counts the ones that failed.
class Reader {
public:
    Reader(const std::string& link, bool byInterrupt) : device_(link) {
        prepareDmaReads(device_, byInterrupt);
        memory_ = KsimVirtualAlloc(kReadBytes);
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                const Answer read =
                    device_.read(reinterpret_cast<void*>(uintptr_t{memory_}), kReadBytes);
                if (read.status != kSuccess || read.bytes != kReadBytes)
                    failed_.fetch_add(1);
                reads_.fetch_add(1);
            }
        });
    }
    ~Reader() {
        stop_.store(true);
        thread_.join();
        KsimVirtualFree(memory_);
    }
    int reads() const { return reads_.load(); }
    int failed() const { return failed_.load(); }

private:
    Device device_;
    uint32_t memory_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> reads_{0};
    std::atomic<int> failed_{0};
    std::thread thread_;
};

void expectNoSanitizerReport(const HostProcess& host) {
    const std::string errors = host.errorOutput();
    EXPECT_EQ(errors.find("WARNING: ThreadSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
}

TEST(BoardLockRaces, TheServiceRoutinesMaskChangesSurviveReadsAtPassiveLevel) {
    HostProcess host("QxFendraWdf pcie 0x1234 acq-us=20\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    const std::string link = "QxBrenthWDF00";
    Device device(link);
    ASSERT_TRUE(device.open());
    const KSIM_HANDLE end = KsimCreateEventA(nullptr, 0, 0, nullptr);
    ASSERT_EQ(device.control(0x80D, {end, 1}, 4).field(0), 1u);
    // Polled reads switch the DMA-done source off twice each, reading and writing the mask.
    Reader reader(link, false);
    int lost = 0;
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(device.control(0x80C, {0x8200, 0, 0, 0}, 4).field(0), 1u);
        ASSERT_EQ(KsimWaitForSingleObject(end, 5000), kWaitObject0) << "round " << i;
        // The service routine took trigger and end out of the mask before the event was set;
        // a read's change written over it would bring them back.
        const uint32_t mask = device.control(0x805, {44}, 8).field(1);
        if ((mask & 0x8200) != 0)
            ++lost;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_GT(reader.reads(), 0);
    EXPECT_EQ(reader.failed(), 0);
    std::printf("mask: %d starts against %d reads\n", kRounds, reader.reads());
    KsimCloseHandle(end);
    expectNoSanitizerReport(host);
}

TEST(BoardLockRaces, CommandsOfTheDeferredCallAndOfHandlersDoNotMix) {
    HostProcess host("QxMirrowWdf pcie 0x1234\n"
                     "QxMirrowWdf pci 0x1235\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    for (const char* link : {"QxMirrowWDF00", "QxMirrowWDF01"}) {
        SCOPED_TRACE(link);
        Device device(link);
        // Every interrupt-completed read ends with a command from the deferred call.
        Reader reader(link, true);
        // A command the board does not model answers its own data word.
        int wrong = 0;
        for (uint32_t i = 1; i <= uint32_t(kRounds) * 3; ++i) {
            const Answer answer = device.control(0x809, {0x330000, i}, 8);
            ASSERT_EQ(answer.status, kSuccess);
            if (answer.field(0) != 1u || answer.field(1) != i)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(reader.reads(), 0);
        EXPECT_EQ(reader.failed(), 0);
        std::printf("%s: %d commands against %d reads\n", link, kRounds * 3, reader.reads());
    }
    expectNoSanitizerReport(host);
}

} // namespace
