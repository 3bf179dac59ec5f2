// The boards with their own DMA engine (the second driver generation) against their register
// description: 64-bit chunks, the DMA-done status word, the eight FIFO registers, the
// command timer, the speed measurement, and MSI from the bus file.
#include "platform/boardsim/config_space.h"
#include "platform/boardsim/tests/board_fixture.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace zarn::boardsim::test {
namespace {

constexpr unsigned kBar = 1;

// Host memory made of pages anywhere in the 64-bit physical space.
class SparseHost final : public HostMemory {
public:
    bool write(uint64_t physical, uint64_t bytes,
               const std::function<void(uint64_t, uint8_t*, size_t)>& fill) override {
        std::lock_guard guard(lock_);
        std::vector<uint8_t> data(bytes);
        fill(0, data.data(), data.size());
        for (uint64_t i = 0; i < bytes; ++i)
            bytes_[physical + i] = data[i];
        return true;
    }
    bool read(uint64_t, void*, size_t) override { return false; }
    uint8_t at(uint64_t physical) {
        std::lock_guard guard(lock_);
        const auto it = bytes_.find(physical);
        return it == bytes_.end() ? 0xCC : it->second;
    }

private:
    std::mutex lock_;
    std::map<uint64_t, uint8_t> bytes_;
};

uint8_t streamByte(uint64_t position) {
    return uint8_t(boardMemoryWord(position & ~uint64_t{7}, 0, 0) >> (8 * (position & 7)));
}

void chunk(Board& board, uint64_t address, uint32_t length) {
    write32(board, kBar, 1044, uint32_t(address >> 32));
    write32(board, kBar, 1028, uint32_t(address));
    write32(board, kBar, 1032, length);
}

bool waitIdle(Board& board) {
    for (int i = 0; i < 2000; ++i) {
        if ((read32(board, kBar, 1024) & 0xF) == 7)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(EngineBoard, ChunksWithHighAddressesAndTheDoneWord) {
    auto board = makeBoard("QxUlmoWdf pcie 1");
    auto host = std::make_shared<SparseHost>();
    board->setHostMemory(host);
    write32(*board, kBar, 44, 0x800); // DMA done enabled
    EXPECT_EQ(read32(*board, kBar, 1024) & 0xF, 7u);
    // Two chunks on either side of 4 GB; a third after the last flag is not moved.
    chunk(*board, 0xFFFFF000ull, 0x1000);
    chunk(*board, 0x100000000ull, 0x1000 | 0x80000);
    chunk(*board, 0x200000000ull, 0x10);
    write32(*board, kBar, 1024, 2);
    ASSERT_TRUE(waitIdle(*board));
    for (uint64_t i = 0; i < 0x2000; i += 0x3FF)
        ASSERT_EQ(host->at(0xFFFFF000ull + i), streamByte(i)) << i;
    EXPECT_EQ(host->at(0x200000000ull), 0xCC);
    read32(*board, kBar, 32);
    EXPECT_EQ(read32(*board, kBar, 36), 1u);
    EXPECT_EQ(read32(*board, kBar, 72), 0x800u);
    read32(*board, kBar, 36);
}

TEST(EngineBoard, StopForgetsChunksAndTheFifoCyclesEightRegisters) {
    auto board = makeBoard("QxFendraMaxWdf pcie 1 dma=hang");
    board->setHostMemory(std::make_shared<SparseHost>());
    chunk(*board, 0x1000, 0x80100);
    write32(*board, kBar, 1024, 2);
    EXPECT_EQ(read32(*board, kBar, 1024) & 0xF, 1u); // moving, for ever
    write32(*board, kBar, 1024, 1);
    write32(*board, kBar, 1024, 0);
    EXPECT_EQ(read32(*board, kBar, 1024) & 0xF, 7u);
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t reg = 208 + 4 * (i % 8);
        uint32_t expected;
        const uint8_t bytes[4] = {streamByte(4 * i), streamByte(4 * i + 1), streamByte(4 * i + 2),
                                  streamByte(4 * i + 3)};
        std::memcpy(&expected, bytes, 4);
        EXPECT_EQ(read32(*board, kBar, reg), expected) << reg;
    }
}

TEST(EngineBoard, CommandTimerRunsOutAfterItsPreset) {
    auto board = makeBoard("QxUlmoWdf pcie 1");
    write32(*board, kBar, 52, 12500 * 20); // 2 ms at 125 MHz
    write32(*board, kBar, 28, 512);
    write32(*board, kBar, 28, 256);
    write32(*board, kBar, 28, 0);
    EXPECT_EQ(read32(*board, kBar, 28) & 0x2000, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(read32(*board, kBar, 28) & 0x2000, 0x2000u);
    write32(*board, kBar, 28, 512); // reset
    EXPECT_EQ(read32(*board, kBar, 28) & 0x2000, 0u);
}

TEST(EngineBoard, SpeedMeasurementReadsTheDurationAtTheAddressRegister) {
    auto board = makeBoard("QxUlmoWdf pcie 1 dma-rate=10");
    board->setHostMemory(std::make_shared<SparseHost>());
    write32(*board, kBar, 1036, 1);
    write32(*board, kBar, 1036, 2);
    chunk(*board, 0x10000, 0x80000 | 0x4000); // 16 KiB at 10 MB/s: about 1.6 ms
    write32(*board, kBar, 1024, 2);
    ASSERT_TRUE(waitIdle(*board));
    const uint32_t counts = read32(*board, kBar, 1028);
    EXPECT_GE(counts, 125000u); // at least 1 ms of 125 MHz counts
    write32(*board, kBar, 1036, 1);
    EXPECT_EQ(read32(*board, kBar, 1028), 0x10000u); // the address register again
}

TEST(EngineBoard, MessageSignalledInterruptsFromTheBusFile) {
    struct Case {
        const char* line;
        bool message;
        uint16_t control; // MSI message control; 0: no MSI capability
    } cases[] = {
        {"QxUlmoWdf pcie 1", false, 0},
        {"QxUlmoWdf pcie 1 msi=4", true, 0x002B},           // enabled, 4 messages
        {"QxUlmoWdf pcie 1 msi=1 irq=line", false, 0x000B}, // enabled, 1, but a line
        {"QxUlmoWdf pcie 1 caps=3 msi=32", true, 0x005B},   // the filler MSI is the one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto board = makeBoard(c.line);
        EXPECT_EQ(board->messageSignaled(), c.message);
        uint16_t found = 0;
        uint8_t at = config<uint8_t>(*board, kOffsetCapsType0);
        for (int i = 0; at != 0 && i < 16; ++i, at = config<uint8_t>(*board, at + 1u))
            if (config<uint8_t>(*board, at) == kCapMsi)
                found = config<uint16_t>(*board, at + 2u);
        EXPECT_EQ(found, c.control);
    }
    for (const char* bad : {"QxUlmoWdf pcie 1 msi=3", "QxUlmoWdf pcie 1 msi=0",
                            "QxUlmoWdf pcie 1 msi=64", "QxUlmoWdf pcie 1 irq=lines"})
        EXPECT_FALSE(parseBusLine(bad).ok()) << bad;
}

} // namespace
} // namespace zarn::boardsim::test
