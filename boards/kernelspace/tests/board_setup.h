#pragma once
// The set-up that board tests share: one kernel host for a whole suite, the board
// configuration block, the transfer switches, a handle for requests that pend, and the
// process's user events on a board.

#include "boards/kernelspace/tests/driver_client.h"
#include "platform/ksim/tests/host_process.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

namespace qxk::test {

// One kernel host for every case of a suite, on the boards `Suite::busText()` names; a case
// runs only once the host is ready, and the host's own messages follow the suite's output.
template <typename Suite> class SharedHostTest : public testing::Test {
protected:
    static void SetUpTestSuite() { host_ = new ksim::test::HostProcess(Suite::busText()); }
    static void TearDownTestSuite() {
        std::fputs(host_->errorOutput().c_str(), stderr);
        delete host_;
        host_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(host_->ready()) << host_->errorOutput(); }
    static inline ksim::test::HostProcess* host_ = nullptr;
};

// The board configuration block (152 bytes): the mode at byte 24, the memory depth at 112
// and the trigger position at 120. By default single-channel mode with the whole memory
// before the trigger, so that a transfer's offset 0 is the board's address 0.
inline Answer configureBoard(const Device& device, uint32_t mode = 1, uint64_t depth = 1u << 20,
                             std::optional<uint64_t> trigger = std::nullopt) {
    std::vector<uint8_t> config(152, 0);
    const uint64_t triggerAt = trigger.value_or(depth);
    std::memcpy(config.data() + 24, &mode, 4);
    std::memcpy(config.data() + 112, &depth, 8);
    std::memcpy(config.data() + 120, &triggerAt, 8);
    return device.controlBytes(0x80E, config.data(), 152, 0);
}

// The transfer's switches and start (0x811): offset from the trigger, segment, adjustment,
// then DMA or FIFO copy, and whether a DMA read completes by interrupt or is polled.
struct TransferSwitches {
    bool useDma = true;
    bool byInterrupt = false;
    uint32_t segment = 1;
    int64_t offset = 0;
    int32_t adjust = 0;
};
inline Answer setTransferSwitches(const Device& device, const TransferSwitches& s) {
    std::vector<uint8_t> setup(52, 0);
    std::memcpy(setup.data(), &s.offset, 8);
    std::memcpy(setup.data() + 8, &s.segment, 4);
    std::memcpy(setup.data() + 16, &s.adjust, 4);
    setup[48] = s.useDma ? 1 : 0;
    setup[51] = s.byInterrupt ? 1 : 0;
    return device.controlBytes(0x811, setup.data(), 52, 72);
}

// Reads from the board's address 0 on by DMA, polled or completed by interrupt.
inline void prepareDmaReads(const Device& device, bool byInterrupt) {
    ASSERT_EQ(configureBoard(device).status, kSuccess);
    ASSERT_EQ(setTransferSwitches(device, {true, byInterrupt}).status, kSuccess);
}

// A handle whose requests may pend (reads and transfers a test completes later).
inline KSIM_HANDLE openOverlapped(const std::string& link) {
    return KsimCreateFileA(("\\\\.\\" + link).c_str(), KSIM_GENERIC_READ, 0, nullptr,
                           KSIM_OPEN_EXISTING, KSIM_FILE_FLAG_OVERLAPPED, 0);
}

// The process's trigger and end-of-acquisition events (manual reset), registered on a board.
struct UserEvents {
    KSIM_HANDLE trigger = KsimCreateEventA(nullptr, 1, 0, nullptr);
    KSIM_HANDLE end = KsimCreateEventA(nullptr, 1, 0, nullptr);
    explicit UserEvents(const Device& device) {
        EXPECT_EQ(device.control(0x80D, {trigger, 0}, 4).field(0), 1u);
        EXPECT_EQ(device.control(0x80D, {end, 1}, 4).field(0), 1u);
    }
    ~UserEvents() {
        KsimCloseHandle(trigger);
        KsimCloseHandle(end);
    }
    UserEvents(const UserEvents&) = delete;
    UserEvents& operator=(const UserEvents&) = delete;
    void reset() const {
        KsimResetEvent(trigger);
        KsimResetEvent(end);
    }
};

} // namespace qxk::test
