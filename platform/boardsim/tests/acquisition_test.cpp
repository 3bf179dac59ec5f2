// The acquisition as its commands drive it: starts and their sources after acq-us, the end
// command, the record count, segment information and the transfer start map, the command
// faults and the test log.
#include "platform/boardsim/tests/board_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zarn::boardsim::test {
namespace {

// PCI Express board with a bridge emulation: board window at 128 of BAR 1.
constexpr uint32_t kWindow = 128;
constexpr uint32_t kMask = kWindow + 44, kSnapshot = kWindow + 32, kCount = kWindow + 36,
                   kStatus = kWindow + 72;

struct Port {
    Board& board;
    uint32_t base = kWindow;
    // Runs a command; answers the status word and leaves the answer in `data`.
    uint32_t run(uint32_t command, uint32_t in, uint32_t* data = nullptr) {
        write32(board, 1, base + 4, command);
        write32(board, 1, base + 0, in);
        write32(board, 1, base + 8, 1);
        const uint32_t status = read32(board, 1, base + 8);
        if (data != nullptr)
            *data = read32(board, 1, base + 0);
        write32(board, 1, base + 8, 2);
        return status;
    }
};

// The status words queued since the last call.
std::vector<uint32_t> statusWords(Board& board) {
    (void)read32(board, 1, kSnapshot);
    const uint32_t count = read32(board, 1, kCount);
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < count; ++i)
        words.push_back(read32(board, 1, kStatus));
    (void)read32(board, 1, kCount);
    return words;
}

TEST(Acquisition, StartRaisesItsSourcesAfterTheAcquisitionTime) {
    for (const char* line : {"QxMirrowWdf pcie 1 acq-us=0", "QxMirrowWdf pcie 1 acq-us=20000"}) {
        SCOPED_TRACE(line);
        auto board = makeBoard(line);
        std::atomic<int> interrupts{0};
        board->setInterruptCallback([&] { ++interrupts; });
        write32(*board, 1, kMask, 0x8201); // trigger, end, record count
        Port port{*board};
        EXPECT_EQ(port.run(0x310000, 0), 1u);
        for (int i = 0; i < 500 && interrupts == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(interrupts, 1);
        EXPECT_EQ(statusWords(*board), std::vector<uint32_t>{0x8201});
    }
}

TEST(Acquisition, EndCommandStopsARunningAcquisition) {
    auto board = makeBoard("QxMirrowWdf pcie 1 acq-us=30000");
    std::atomic<int> interrupts{0};
    board->setInterruptCallback([&] { ++interrupts; });
    write32(*board, 1, kMask, 0xFFFFFFFF);
    Port port{*board};
    port.run(0x1200000, 0);
    port.run(0x510000, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(interrupts, 0);
    EXPECT_TRUE(statusWords(*board).empty());
}

TEST(Acquisition, WithoutAcquisitionTimeNothingIsRaised) {
    auto board = makeBoard("QxMirrowWdf pcie 1");
    write32(*board, 1, kMask, 0xFFFFFFFF);
    Port{*board}.run(0x310000, 0);
    EXPECT_TRUE(statusWords(*board).empty());
}

TEST(Acquisition, RecordCountAndSegmentInformation) {
    auto board = makeBoard("QxFendraWdf pci 1 records=7 segments=0x10:0x20,5:6");
    Port port{*board, 0};
    struct Case {
        uint32_t command, data, answer;
    } cases[] = {{0x200013, 0, 7},  {0xE00000, 0, 0x10}, {0x1100001, 0, 0x20}, {0xE00000, 1, 5},
                 {0x1100001, 1, 6}, {0xE00000, 2, 0},    {0x1100001, 99, 0}};
    for (const Case& c : cases) {
        uint32_t data = 0xEE;
        EXPECT_EQ(port.run(c.command, c.data, &data), 1u);
        EXPECT_EQ(data, c.answer) << std::hex << c.command << " " << c.data;
    }
}

TEST(Acquisition, TransferStartPlacesTheStreamBySegmentAndAddress) {
    // 64 KiB in 4 records: stride 16 KiB. The PCI board's FIFO is board register 512.
    auto board = makeBoard("QxFendraWdf pci 1 memory=65536 records=4");
    Port port{*board, 0};
    auto firstWordAt = [&] { return read32(*board, 1, 512); };
    struct Case {
        uint32_t segmentData; // 0xB00000's data: segment - 1
        uint32_t command, data;
        uint32_t position;
    } cases[] = {
        {0, 0x1000000, 3, 24},
        {2, 0x1000000, 3, 2 * 16384 + 24},
        {3, 0x610000, 0, 3 * 16384},
        {3, 0x1000000, 2048, 0}, // wraps at the end of memory
    };
    for (const Case& c : cases) {
        port.run(0xB00000, c.segmentData);
        port.run(c.command, c.data);
        EXPECT_EQ(firstWordAt(), c.position) << c.segmentData << " " << c.data;
    }
    // A start forgets the selected segment.
    port.run(0xB00000, 2);
    port.run(0x310000, 0);
    port.run(0x1000000, 1);
    EXPECT_EQ(firstWordAt(), 8u);
}

TEST(Acquisition, CommandFaults) {
    auto dead = makeBoard("QxFendraWdf pci 1 command=dead");
    auto error = makeBoard("QxFendraWdf pci 1 command=error");
    uint32_t data = 0;
    EXPECT_EQ(Port({*dead, 0}).run(0x310000, 5, &data), 0u);
    EXPECT_EQ(Port({*error, 0}).run(0x310000, 5, &data), 5u); // done and error
    // The readiness check still answers, so that the board can be set up.
    EXPECT_EQ(Port({*dead, 0}).run(0x900000, 0, &data), 1u);
    EXPECT_EQ(data, 1u);
}

TEST(Acquisition, LogListsWritesAndCommandsOnlyWhileOn) {
    auto board = makeBoard("QxFendraWdf pci 1");
    Port port{*board, 0};
    port.run(0x510000, 1);
    board->setLogging(true);
    write32(*board, 1, 64, 0x1234);
    port.run(0xB00000, 2);
    auto log = board->takeLog();
    ASSERT_EQ(log.size(), 2u);
    for (auto& line : log)
        line = line.substr(0, line.find(" #"));
    EXPECT_EQ(log, (std::vector<std::string>{"write 1 0x40 0x1234", "command 0xB00000 0x2"}));
    EXPECT_TRUE(board->takeLog().empty());
    board->setLogging(false);
    port.run(0x510000, 1);
    EXPECT_TRUE(board->takeLog().empty());
}

TEST(Acquisition, NewKeysAreChecked) {
    for (const char* line : {"QxFendraWdf pci 1 records=0", "QxFendraWdf pci 1 segments=1",
                             "QxFendraWdf pci 1 segments=1:2,", "QxFendraWdf pci 1 command=slow",
                             "QxFendraWdf pci 1 acq-us=-1"})
        EXPECT_FALSE(parseBusLine(line).ok()) << line;
}

} // namespace
} // namespace zarn::boardsim::test
