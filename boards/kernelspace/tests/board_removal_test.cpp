// Boards that leave the kernel host while they are in use: a board linked into a system of
// several boards, and a board whose read is still running on the caller's connection.
#include "boards/kernelspace/tests/board_setup.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace qxk::test;
using ksim::test::HostProcess;
using ksim::test::runWithNamespace;

namespace {

constexpr uint32_t kCancelled = 0xC0000120;
constexpr int kStillRunning = -1000; // HostProcess::waitExit: the host has not ended

std::string ctl(const std::vector<std::string>& args) {
    std::vector<std::string> full{"ctl"};
    full.insert(full.end(), args.begin(), args.end());
    const auto run = runWithNamespace(zarn::test::binDir() / "zarnksim", full);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

// Whether a board's configuration block is set: a transfer preparation refuses a board whose
// block gives no memory depth.
bool configured(const Device& board) {
    return setTransferSwitches(board, {false}).status == kSuccess;
}

// A system of the three boards 0x400 (head), 0x401 and 0x402, one of which leaves the host.
struct SystemCase {
    const char* what;
    std::vector<uint32_t> entries;  // the head's 0x80F list: {board id, slave flag}...
    std::optional<uint32_t> master; // then 0x810 on the head's chain
    int removed;                    // index of the board that leaves
};

TEST(BoardRemoval, LinkedBoardTakesItsSystemApart) {
    const SystemCase cases[] = {
        {"a slave in the middle of the chain", {0x401, 1, 0x402, 1}, std::nullopt, 1},
        {"the last slave", {0x401, 1, 0x402, 1}, std::nullopt, 2},
        {"the head", {0x401, 1, 0x402, 1}, std::nullopt, 0},
        {"a master outside the chain", {0x401, 1}, 0x402, 2},
    };
    const char* links[] = {"QxBrenthWDF00", "QxBrenthWDF01", "QxBrenthWDF02"};
    for (const SystemCase& c : cases) {
        SCOPED_TRACE(c.what);
        HostProcess host("QxFendraWdf pcie 0x5001\n"
                         "QxFendraWdf pcie 0x5002\n"
                         "QxFendraWdf pcie 0x5003\n");
        ASSERT_TRUE(host.ready()) << host.errorOutput();
        {
            Device head(links[0]);
            ASSERT_EQ(head.control(0x80F, c.entries, 4).field(0), 1u);
            if (c.master) {
                ASSERT_EQ(head.control(0x810, {*c.master}, 4).field(0), 1u);
            }
        }
        ctl({"remove", links[c.removed]});

        std::vector<std::unique_ptr<Device>> left;
        for (int i = 0; i < 3; ++i)
            if (i != c.removed)
                left.push_back(std::make_unique<Device>(links[i]));
        // Every board that is left walks its own links: the block, a start and a transfer
        // preparation reach no board that has gone, and no other board either.
        for (size_t i = 0; i < left.size(); ++i) {
            for (const auto& board : left)
                ASSERT_EQ(configureBoard(*board, 1, 0).status, kSuccess);
            ASSERT_EQ(configureBoard(*left[i]).status, kSuccess);
            const Answer start = left[i]->control(0x80C, {0x8200, 0, 0, 0}, 4);
            ASSERT_EQ(start.status, kSuccess);
            EXPECT_EQ(start.field(0), 1u);
            EXPECT_TRUE(configured(*left[i]));
            EXPECT_FALSE(configured(*left[1 - i]));
        }
        EXPECT_EQ(left[0]->control(0x800, {}, 8).field(0), 2u);
        // The two boards that are left form a system again.
        const uint32_t slaveId = 0x400 + uint32_t(c.removed == 2 ? 1 : 2);
        ASSERT_EQ(left[0]->control(0x80F, {slaveId, 1}, 4).field(0), 1u);
        ASSERT_EQ(configureBoard(*left[1], 1, 0).status, kSuccess);
        ASSERT_EQ(configureBoard(*left[0]).status, kSuccess);
        EXPECT_TRUE(configured(*left[1]));
        EXPECT_EQ(host.waitExit(50), kStillRunning) << host.errorOutput();
    }
}

// A read of 1 MiB on its own thread, into memory the host writes directly, while the board
// is removed once the first data have arrived: the removal waits for the read the driver is
// serving, which ends with its own status.
struct ReadCase {
    const char* bus;
    const char* link;
    bool useDma;
};

TEST(BoardRemoval, ReadEndsBeforeTheBoardGoes) {
    const ReadCase cases[] = {
        {"QxFendraWdf pcie 0x5001 seed=0x5A\n", "QxBrenthWDF00", false},
        {"QxFendraWdf pci 0x5001 seed=0x5A\n", "QxBrenthWDF00", false},
        {"QxUlmoWdf pcie 0x6001 seed=0x5A\n", "QxUlmoWDF00", false},
        // Completed by interrupt, the read pends in the driver: the removal cancels it.
        {"QxFendraWdf pcie 0x5001 seed=0x5A dma-rate=20\n", "QxBrenthWDF00", true},
    };
    constexpr uint32_t kBytes = 1u << 20;
    constexpr uint64_t kUntouched = 0xEEEEEEEEEEEEEEEEull;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.bus) + (c.useDma ? " DMA" : " FIFO"));
        HostProcess host(c.bus);
        ASSERT_TRUE(host.ready()) << host.errorOutput();
        Device device(c.link);
        ASSERT_TRUE(device.open());
        ASSERT_EQ(configureBoard(device).status, kSuccess);
        ASSERT_EQ(setTransferSwitches(device, {c.useDma, c.useDma}).status, kSuccess);
        const uint32_t address = KsimVirtualAlloc(kBytes);
        ASSERT_NE(address, 0u);
        auto* data = reinterpret_cast<unsigned char*>(uintptr_t{address});
        std::memset(data, 0xEE, kBytes);
        Answer read;
        std::thread reader([&] { read = device.read(data, kBytes); });
        const auto first = reinterpret_cast<volatile uint64_t*>(data);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (*first == kUntouched && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        EXPECT_NE(*first, kUntouched);
        ctl({"remove", c.link});
        reader.join();
        EXPECT_EQ(host.waitExit(50), kStillRunning) << host.errorOutput();
        if (c.useDma) {
            EXPECT_TRUE(read.status == kCancelled || read.status == kSuccess) << read.status;
        } else {
            EXPECT_EQ(read.status, kSuccess);
            EXPECT_EQ(read.bytes, kBytes);
            EXPECT_NE(*reinterpret_cast<const uint64_t*>(data + kBytes - 8), kUntouched);
        }
        EXPECT_EQ(ctl({"stats"}).find(c.link), std::string::npos);
        KsimVirtualFree(address);
    }
}

} // namespace
