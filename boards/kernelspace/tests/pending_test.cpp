// Interrupts and pending requests at their edges, against the real kernel host: a trigger no
// process waits for, a read ended by closing its handle, and a read the watchdog ends.
#include "boards/kernelspace/tests/board_setup.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace qxk::test;
using ksim::test::HostProcess;

namespace {

constexpr uint32_t kCancelled = 0xC0000120;
constexpr uint32_t kWaitObject0 = 0;

uint32_t maskRegister(const Device& device) {
    return device.control(0x805, {44}, 8).field(1);
}
int32_t lastTransferStatus(const Device& device) {
    return int32_t(device.control(0x81B, {}, 16).field(0));
}

TEST(PendingRequests, TriggerWithoutAnEventOnlyClearsItsMaskBit) {
    HostProcess host("QxFendraWdf pcie 0x1234 acq-us=200000\n"
                     "QxFendraWdf pci 0x1235 acq-us=200000\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    for (const char* link : {"QxBrenthWDF00", "QxBrenthWDF01"}) {
        SCOPED_TRACE(link);
        Device device(link);
        ASSERT_EQ(configureBoard(device).status, kSuccess);
        // Trigger and stream overflow enabled; no process registered an event.
        ASSERT_EQ(device.control(0x80C, {0x408000, 0, 0, 0}, 4).field(0), 1u);
        EXPECT_EQ(maskRegister(device), 0x80408000u);
        uint32_t mask = 0;
        for (int i = 0; i < 500; ++i) {
            mask = maskRegister(device);
            if ((mask & 0x8000) == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(mask, 0x80400000u);
        EXPECT_EQ(lastTransferStatus(device), 0);
        // The board works on: the next start enables its sources again.
        ASSERT_EQ(device.control(0x80C, {0x8000, 0, 0, 0}, 4).field(0), 1u);
        EXPECT_NE(maskRegister(device), 0u);
    }
}

TEST(PendingRequests, ClosingTheHandleCancelsARunningRead) {
    HostProcess host("QxMirrowWdf pcie 0x1234 dma-rate=2\n"
                     "QxMirrowWdf pci 0x1235 dma-rate=2\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    // Reads the engine moves slowly, completed by interrupt (a polled one would give up
    // waiting for the engine first).
    for (const char* link : {"QxMirrowWDF00", "QxMirrowWDF01"}) {
        SCOPED_TRACE(link);
        Device control(link);
        prepareDmaReads(control, true);
        const KSIM_HANDLE h = openOverlapped(link);
        ASSERT_NE(h, KSIM_INVALID_HANDLE_VALUE);
        const uint32_t memory = KsimVirtualAlloc(1u << 20);
        ASSERT_NE(memory, 0u);
        const KSIM_HANDLE event = KsimCreateEventA(nullptr, 1, 0, nullptr);
        KSIM_OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        EXPECT_FALSE(KsimReadFile(h, reinterpret_cast<void*>(uintptr_t{memory}), 1u << 20, nullptr,
                                  &overlapped));
        EXPECT_EQ(KsimGetLastError(), KSIM_ERROR_IO_PENDING);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(lastTransferStatus(control), 1);
        KsimCloseHandle(h);
        ASSERT_EQ(KsimWaitForSingleObject(event, 5000), kWaitObject0);
        EXPECT_EQ(uint32_t(overlapped.Internal), kCancelled);
        EXPECT_EQ(uint32_t(overlapped.InternalHigh), 0u);
        EXPECT_EQ(lastTransferStatus(control), -87);
        KsimCloseHandle(event);
        KsimVirtualFree(memory);
    }
}

TEST(PendingRequests, TheWatchdogEndsAReadTheBoardNeverFinishes) {
    // The host's clock runs a thousand times fast: the 20 s watchdog runs out after 20 ms.
    HostProcess host("QxMirrowWdf pcie 0x1234 dma=hang\n"
                     "QxMirrowWdf pci 0x1235 dma=hang\n",
                     {"--time-scale", "1000"});
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    for (const char* link : {"QxMirrowWDF00", "QxMirrowWDF01"}) {
        SCOPED_TRACE(link);
        Device device(link);
        prepareDmaReads(device, true);
        std::vector<uint8_t> buffer(1u << 16);
        const auto begin = std::chrono::steady_clock::now();
        const Answer read = device.read(buffer.data(), uint32_t(buffer.size()));
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(read.status, kUnsuccessful);
        EXPECT_EQ(read.bytes, 0u);
        EXPECT_GE(took, std::chrono::milliseconds(15));
        EXPECT_EQ(lastTransferStatus(device), -87);
        EXPECT_EQ(maskRegister(device) & 0x800, 0u); // the DMA-done source off again
    }
}

// The board's last close finds a buffer transfer still pending: it waits half a second
// once, and a transfer still pending then is aborted (-800); one the board ends within that
// time completes as done. The close itself takes the half second either way.
TEST(PendingRequests, LastCloseGivesAPendingTransferHalfASecond) {
    HostProcess host("QxFendraWdf pcie 0x1234 dma=hang\n"
                     "QxFendraWdf pci 0x1235 dma-rate=4\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    using std::chrono::milliseconds;
    struct Case {
        const char* link;
        int32_t status;
        bool endsInTime; // the board finishes (about 130 ms) before the half second is over
    };
    for (const Case& c : {Case{"QxBrenthWDF00", -800, false}, Case{"QxBrenthWDF01", 1, true}}) {
        SCOPED_TRACE(c.link);
        const KSIM_HANDLE h = openOverlapped(c.link);
        ASSERT_NE(h, KSIM_INVALID_HANDLE_VALUE);
        const KSIM_HANDLE event = KsimCreateEventA(nullptr, 1, 0, nullptr);
        KSIM_OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        uint32_t output[5] = {};
        {
            Device device(c.link);
            const Answer buffer = device.control(0x833, {1u << 20}, 8);
            ASSERT_EQ(buffer.field(0), 1u);
            const uint32_t input[5] = {buffer.field(1), 1u << 19, 0, 0, 0};
            ASSERT_FALSE(
                KsimDeviceIoControl(h, 0x2220D4, input, 20, output, 20, nullptr, &overlapped));
            ASSERT_EQ(KsimGetLastError(), KSIM_ERROR_IO_PENDING);
        } // not the board's last handle: nothing waits
        ASSERT_EQ(KsimWaitForSingleObject(event, 0), KSIM_WAIT_TIMEOUT);

        const auto begin = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration completedAfter{};
        std::thread watcher([&] {
            if (KsimWaitForSingleObject(event, 5000) == kWaitObject0)
                completedAfter = std::chrono::steady_clock::now() - begin;
        });
        KsimCloseHandle(h);
        const auto closeTook = std::chrono::steady_clock::now() - begin;
        watcher.join();
        EXPECT_GE(closeTook, milliseconds(450));
        EXPECT_LT(closeTook, milliseconds(3000));
        ASSERT_GT(completedAfter.count(), 0) << "the transfer never completed";
        if (c.endsInTime)
            EXPECT_LT(completedAfter, milliseconds(400));
        else
            EXPECT_GE(completedAfter, milliseconds(450));
        EXPECT_EQ(uint32_t(overlapped.Internal), kSuccess);
        EXPECT_EQ(uint32_t(overlapped.InternalHigh), 20u);
        EXPECT_EQ(int32_t(output[0]), c.status);
        KsimCloseHandle(event);
    }
}

} // namespace
