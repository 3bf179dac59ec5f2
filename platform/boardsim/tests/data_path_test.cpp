// The boards' data path against their register descriptions: computed memory streamed by
// the FIFO registers and the DMA engines into host memory, the interrupt-status queue, and
// the engines' faults (dma=hang, dma-rate).
#include "platform/boardsim/status_queue.h"
#include "platform/boardsim/tests/board_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace zarn::boardsim::test {
namespace {

// Host memory: one range of physical addresses.
class FakeHost final : public HostMemory {
public:
    // Memory starts out as 0xCC, which lets a test tell bytes that a transfer has not touched from
    // bytes it has written.
    FakeHost(uint64_t base, size_t bytes) : base_(base), bytes_(bytes, 0xCC) {}
    // Refuses a range that is not wholly inside the memory, without writing part of it. Otherwise
    // fill gets a pointer straight into the storage and runs under the lock, so it must not call
    // back into this object.
    bool write(uint64_t physical, uint64_t bytes,
               const std::function<void(uint64_t, uint8_t*, size_t)>& fill) override {
        std::lock_guard guard(lock_);
        if (physical < base_ || physical + bytes > base_ + bytes_.size())
            return false;
        fill(0, bytes_.data() + (physical - base_), size_t(bytes));
        return true;
    }
    // Serves the engines when they fetch descriptors; the range rule is the same as for write.
    bool read(uint64_t physical, void* to, size_t bytes) override {
        std::lock_guard guard(lock_);
        if (physical < base_ || physical + bytes > base_ + bytes_.size())
            return false;
        std::memcpy(to, bytes_.data() + (physical - base_), bytes);
        return true;
    }
    // Returns a copy made under the lock, so the result stays fixed while an engine goes on
    // writing. There is no range check: the caller must stay inside the memory.
    std::vector<uint8_t> at(uint64_t physical, size_t bytes) {
        std::lock_guard guard(lock_);
        auto from = bytes_.begin() + long(physical - base_);
        return {from, from + long(bytes)};
    }
    // Lets a test place data such as descriptors. Like at(), it does not check the range.
    void put(uint64_t physical, const void* data, size_t bytes) {
        std::lock_guard guard(lock_);
        std::memcpy(bytes_.data() + (physical - base_), data, bytes);
    }

private:
    // Needed because a transfer can still be running while the test thread looks at the memory, as
    // in the rated tests.
    std::mutex lock_;
    uint64_t base_;
    std::vector<uint8_t> bytes_;
};

// Builds the expected board data byte by byte from boardMemoryWord, wrapping at the memory size.
// Position 0x85, for example, lies in the 8-byte word at 0x80 and is its byte 5, so the word is
// shifted right by 40 bits.
std::vector<uint8_t> stream(uint64_t position, size_t bytes, uint32_t starts = 0, uint8_t seed = 0,
                            uint64_t memory = 64ull << 20) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        const uint64_t p = (position + i) % memory;
        out[i] = uint8_t(boardMemoryWord(p & ~uint64_t{7}, starts, seed) >> (8 * (p & 7)));
    }
    return out;
}
// The next four stream bytes as the value a 32-bit register read should give. The copy takes the
// host's byte order, so the comparison holds on a little-endian host.
uint32_t streamWord(uint64_t position, uint32_t starts = 0, uint8_t seed = 0,
                    uint64_t memory = 64ull << 20) {
    const auto bytes = stream(position, 4, starts, seed, memory);
    uint32_t value;
    std::memcpy(&value, bytes.data(), 4);
    return value;
}

// The host range is 1 MiB long, from here up to 0x200000; buffers and descriptors in the tests
// must fit inside it.
constexpr uint64_t kHost = 0x100000;

// A board wired to host memory and to an interrupt counter, which is what every engine test needs
// before its first register write.
struct Fixture {
    explicit Fixture(const char* line) : board(makeBoard(line)) {
        host = std::make_shared<FakeHost>(kHost, 1u << 20);
        board->setHostMemory(host);
        board->setInterruptCallback([this] { interrupts.fetch_add(1); });
    }
    // The callback captures this object, and the counter is destroyed before the board because it
    // is declared after it. The callback must therefore be taken off first.
    ~Fixture() { board->setInterruptCallback({}); }
    // A board command through the port of the board window at `window`.
    void command(uint32_t window, uint32_t code, uint32_t data) {
        // Data and code have to be in place before the write of 1 to window + 8; the write of 2 to
        // the same register then finishes the exchange.
        write32(*board, 1, window + 0, data);
        write32(*board, 1, window + 4, code);
        write32(*board, 1, window + 8, 1);
        write32(*board, 1, window + 8, 2);
    }
    std::unique_ptr<Board> board;
    std::shared_ptr<FakeHost> host;
    std::atomic<int> interrupts{0};
};

// Kind-2 chunk engine in the register BAR; the board window at 128.
void chunk(Board& b, uint32_t address, uint32_t length) {
    // The address comes first because the length write completes the chunk. Callers set bit
    // 0x80000 in the length to mark the last chunk, so a single chunk must be shorter than that.
    write32(b, 1, 4, address);
    write32(b, 1, 8, length);
}

TEST(PciBridgeDma, ReadsItsDescriptorChainFromHostMemoryAndStreamsTheBoardMemory) {
    Fixture f("Drv pci 0x10");
    // Three descriptors at the end of the host range, each naming the next.
    const uint64_t chain = kHost + 0xF0000;
    // Each row holds the host address, a fixed word, the byte count and the link to the next row.
    // Rows are 16 bytes apart, which is why the links are chain + 16 and chain + 32, with flags in
    // the low bits. The last link holds flags alone, and they differ from the others in bit 1.
    const uint32_t descriptors[3][4] = {
        {uint32_t(kHost + 0x1000), 0x20000200, 0x1000, uint32_t(chain + 16) | 9},
        {uint32_t(kHost + 0x4000), 0x20000200, 0x2000, uint32_t(chain + 32) | 9},
        {uint32_t(kHost + 0xA000), 0x20000200, 0x10, 0xB},
    };
    // The engine fetches the descriptors from host memory itself, so they must be there before the
    // start below.
    f.host->put(chain, descriptors, sizeof descriptors);
    write32(*f.board, 0, 0x68, 0x40900);
    write32(*f.board, 0, 0x80, 0x20FC3 | 0x20000);
    write32(*f.board, 0, 0x90, uint32_t(chain) | 9);
    write32(*f.board, 0, 0xA8, 3);
    EXPECT_EQ(read32(*f.board, 0, 0xA8) & 0x10, 0x10u); // done
    // The three host buffers are scattered, but the board data runs on across them: 0x1000 bytes,
    // then 0x2000 from 0x1000, then 0x10 from 0x3000.
    EXPECT_EQ(f.host->at(kHost + 0x1000, 0x1000), stream(0, 0x1000));
    EXPECT_EQ(f.host->at(kHost + 0x4000, 0x2000), stream(0x1000, 0x2000));
    EXPECT_EQ(f.host->at(kHost + 0xA000, 0x10), stream(0x3000, 0x10));
    EXPECT_EQ(f.host->at(kHost + 0xA010, 1)[0], 0xCC); // nothing past the chain
    EXPECT_EQ(f.interrupts.load(), 1);
    EXPECT_EQ(read32(*f.board, 0, 0x68) & 0x200000, 0x200000u);
    write32(*f.board, 0, 0xA8, 1 | 8); // clear the interrupt
    EXPECT_EQ(read32(*f.board, 0, 0x68) & 0x200000, 0u);

    // Polled (done interrupt off): the same chain again, the stream going on, no interrupt.
    write32(*f.board, 0, 0x80, 0x20BC3);
    // The register at 0x90 is not written again, so this start must take up the chain from its
    // first descriptor.
    write32(*f.board, 0, 0xA8, 3);
    // The first run used 0x1000 + 0x2000 + 0x10 = 0x3010 bytes, and the board's read position
    // carries on from there.
    EXPECT_EQ(f.host->at(kHost + 0x1000, 0x1000), stream(0x3010, 0x1000));
    EXPECT_EQ(f.interrupts.load(), 1);
    EXPECT_EQ(read32(*f.board, 0, 0x68) & 0x200000, 0u);
}

TEST(PcieChunkEngine, MovesItsChunksToTheLastOneAndQueuesDmaDone) {
    Fixture f("Drv pcie 0x20");
    EXPECT_EQ(read32(*f.board, 1, 0), 7u); // idle
    write32(*f.board, 1, 0, 1);
    chunk(*f.board, uint32_t(kHost + 0xF00), 0x100);
    chunk(*f.board, uint32_t(kHost + 0x3000), 0x2000 | 0x80000);
    chunk(*f.board, uint32_t(kHost + 0x8000), 0x100); // after the last: not moved
    // The source has to be enabled before the start, since an event raised while masked is not
    // queued, as the end of this test shows.
    write32(*f.board, 1, 128 + 44, 0x800);
    write32(*f.board, 1, 0, 2);
    EXPECT_EQ(read32(*f.board, 1, 0), 7u);
    EXPECT_EQ(f.host->at(kHost + 0xF00, 0x100), stream(0, 0x100));
    EXPECT_EQ(f.host->at(kHost + 0x3000, 0x2000), stream(0x100, 0x2000));
    EXPECT_EQ(f.host->at(kHost + 0x8000, 1)[0], 0xCC);
    EXPECT_EQ(f.interrupts.load(), 1);
    // The service routine's reading order: snapshot, count, words, count.
    EXPECT_EQ(read32(*f.board, 1, 128 + 32), 1u);
    // The order of these reads matters: the queue gives out words only after a snapshot has been
    // taken, and the second read of an emptied queue gives 0.
    EXPECT_EQ(read32(*f.board, 1, 128 + 36), 1u);
    EXPECT_EQ(read32(*f.board, 1, 128 + 72), 0x800u);
    EXPECT_EQ(read32(*f.board, 1, 128 + 72), 0u);
    EXPECT_EQ(read32(*f.board, 1, 128 + 36), 0u);

    // With the source masked nothing is queued and nothing interrupts.
    write32(*f.board, 1, 128 + 44, 0);
    chunk(*f.board, uint32_t(kHost), 0x10 | 0x80000);
    write32(*f.board, 1, 0, 2);
    // The stream is at 0x100 + 0x2000 = 0x2100. The chunk written after the last one earlier has
    // thus neither used up data nor stayed behind to run now.
    EXPECT_EQ(f.host->at(kHost, 0x10), stream(0x2100, 0x10));
    EXPECT_EQ(f.interrupts.load(), 1);
    EXPECT_EQ(read32(*f.board, 1, 128 + 32), 0u);
}

// A pci board has one FIFO register, read again and again. The pcie board has four, and all draw
// on the same stream, so the order of the reads decides the data and the register chosen does not.
TEST(Fifo, EachReadOfAFifoRegisterGivesTheStreamsNextWordFromTheStartAddress) {
    struct Case {
        const char* line;
        uint32_t window;
        std::vector<uint32_t> registers; // in the register BAR
    };
    const Case cases[] = {
        {"Drv pci 0x10 seed=9", 0, {512, 512, 512, 512, 512}},
        {"Drv pcie 0x20 seed=9", 128, {204, 208, 212, 216, 204}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Fixture f(c.line);
        uint64_t position = 0;
        for (uint32_t reg : c.registers) {
            EXPECT_EQ(read32(*f.board, 1, reg), streamWord(position, 0, 9));
            position += 4;
        }
        // Start addresses count 8-byte words, so the byte position is eight times the value given.
        f.command(c.window, 0x1000000, 0x10); // start address: word 0x10, byte 0x80
        EXPECT_EQ(read32(*f.board, 1, c.registers[0]), streamWord(0x80, 0, 9));
        EXPECT_EQ(read32(*f.board, 1, c.registers[1]), streamWord(0x84, 0, 9));
    }
}

TEST(BoardMemory, WrapsAtItsSizeCountsStartsAndResetsAtPowerOn) {
    Fixture f("Drv pcie 0x20 memory=64 seed=3");
    f.command(128, 0x1000000, 7); // the last word of memory
    EXPECT_EQ(read32(*f.board, 1, 204), streamWord(56, 0, 3, 64));
    EXPECT_EQ(read32(*f.board, 1, 208), streamWord(60, 0, 3, 64));
    // The reads before took bytes 56 to 63, the end of the 64-byte memory, so the position wraps
    // round to 0.
    EXPECT_EQ(read32(*f.board, 1, 212), streamWord(0, 0, 3, 64));
    // A start changes the data itself, because the number of starts is part of each memory word.
    // The address is then set again so that the comparison begins at byte 0.
    f.command(128, 0x310000, 0); // a start
    f.command(128, 0x1000000, 0);
    EXPECT_EQ(read32(*f.board, 1, 204), streamWord(0, 1, 3, 64));
    EXPECT_EQ(read32(*f.board, 1, 208), streamWord(4, 1, 3, 64)); // n in bits 40 to 55
    // Checks the reference function against a value worked out by hand. Position 4 is the upper
    // half of word 0, so bit 40 moves to bit 8 and the seed in bits 56 up moves to bit 24:
    // 0x03000100.
    EXPECT_EQ(streamWord(4, 1, 3, 64), uint32_t((1ull << 40 | 3ull << 56) >> 32));
    f.board->setPowerState(PowerState::D3);
    // Going through D3 and back clears both the start count and the read position, while the seed
    // from the bus line stays.
    f.board->setPowerState(PowerState::D0);
    EXPECT_EQ(read32(*f.board, 1, 204), streamWord(0, 0, 3, 64));
}

TEST(StatusQueue, GivesWordsOnlyInTheServiceRoutinesOrderAndLosesNone) {
    StatusQueue q;
    // Returns whether the event was queued; here bit 0x8000 is missing from the mask.
    EXPECT_FALSE(q.raise(0x8000, 0x800)); // masked
    EXPECT_TRUE(q.raise(0x8000, 0xFFFF));
    EXPECT_TRUE(q.raise(0x200, 0xFFFF));
    EXPECT_EQ(q.pop(), 0u); // no snapshot yet: nothing taken
    EXPECT_EQ(q.readSnapshot(), 2u);
    EXPECT_TRUE(q.raise(0x800, 0xFFFF)); // after the snapshot
    bool again = true;
    // Three words are queued by now, but the count still covers the two from the snapshot. The
    // third must wait for the next round.
    EXPECT_EQ(q.readCount(again), 2u);
    EXPECT_FALSE(again);
    EXPECT_EQ(q.pop(), 0x8000u);
    EXPECT_EQ(q.pop(), 0x200u);
    EXPECT_EQ(q.pop(), 0u); // beyond the snapshot
    q.readCount(again);
    EXPECT_TRUE(again); // the word queued meanwhile interrupts again
    // One word is left from before, so 63 of these raises fill the queue to 64 and the last 7 find
    // it full. The final one has a bit of its own, to show what happens to an event that arrives
    // then.
    for (int i = 0; i < 70; ++i)
        q.raise(i == 69 ? 0x400000 : 0x1, 0xFFFFFFFF);
    EXPECT_EQ(q.readSnapshot(), 64u);
    // A full queue reads as 0x80 here, although the snapshot gave 64.
    EXPECT_EQ(q.readCount(again), 0x80u);
    uint32_t all = 0;
    // The words are combined because the test fixes only that no source is lost, not which word
    // carries it.
    for (int i = 0; i < 64; ++i)
        all |= q.pop();
    EXPECT_EQ(all, 0x400001u | 0x800u); // the full queue kept the last source
}

TEST(DmaFaults, AnEngineThatHangsStaysBusyUntilStoppedAndWritesNothing) {
    {
        Fixture f("Drv pcie 0x20 dma=hang");
        write32(*f.board, 1, 128 + 44, 0x800);
        chunk(*f.board, uint32_t(kHost), 0x1000 | 0x80000);
        write32(*f.board, 1, 0, 2);
        // Gives an engine that works more than enough time to finish, so the busy value read next
        // means it really hangs.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(read32(*f.board, 1, 0), 1u);
        write32(*f.board, 1, 0, 1);
        EXPECT_EQ(read32(*f.board, 1, 0), 7u);
        EXPECT_EQ(f.host->at(kHost, 1)[0], 0xCC);
        EXPECT_EQ(f.interrupts.load(), 0);
        // The FIFO and the engine share one read position, so a first word from position 0 shows
        // that the hung transfer took nothing.
        EXPECT_EQ(read32(*f.board, 1, 204), streamWord(0)); // the stream did not move
    }
    {
        Fixture f("Drv pci 0x10 dma=hang");
        const uint32_t descriptor[4] = {uint32_t(kHost), 0x20000200, 0x100, 0xB};
        f.host->put(kHost + 0x8000, descriptor, sizeof descriptor);
        write32(*f.board, 0, 0x90, uint32_t(kHost + 0x8000) | 9);
        write32(*f.board, 0, 0xA8, 3);
        EXPECT_EQ(read32(*f.board, 0, 0xA8) & 0x10, 0u);
        // The abort keeps the other bits but clears the low three before setting bit 2. The done
        // bit then comes up although nothing was moved.
        write32(*f.board, 0, 0xA8, (read32(*f.board, 0, 0xA8) & 0xFFF8) | 4); // abort
        EXPECT_EQ(read32(*f.board, 0, 0xA8) & 0x10, 0x10u);
        EXPECT_EQ(f.host->at(kHost, 1)[0], 0xCC);
    }
}

TEST(DmaFaults, ARatedEngineTakesItsTimeAndAStopEndsItsWrites) {
    Fixture f("Drv pcie 0x20 dma-rate=50");
    write32(*f.board, 1, 128 + 44, 0x800);
    const auto begin = std::chrono::steady_clock::now();
    // The transfer is split because a length of 0x80000 would collide with the bit that marks the
    // last chunk.
    chunk(*f.board, uint32_t(kHost), 0x7F000);
    chunk(*f.board, uint32_t(kHost + 0x7F000), 0x1000 | 0x80000); // 0.5 MiB: about 10 ms
    write32(*f.board, 1, 0, 2);
    while (read32(*f.board, 1, 0) != 7)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto took = std::chrono::steady_clock::now() - begin;
    // 0x80000 bytes at 50 MB per second take a little over 10 ms. Only a lower bound is checked,
    // since a busy machine may take longer.
    EXPECT_GE(took, std::chrono::milliseconds(9));
    EXPECT_EQ(f.host->at(kHost, 0x80000), stream(0, 0x80000));
    EXPECT_EQ(f.interrupts.load(), 1);

}

TEST(DmaFaults, AStopHalfwayEndsTheEnginesWrites) {
    // Slow enough (about half a second) that a loaded machine cannot let it finish first.
    Fixture f("Drv pcie 0x20 dma-rate=1");
    write32(*f.board, 1, 128 + 44, 0x800);
    chunk(*f.board, uint32_t(kHost), 0x7F000 | 0x80000);
    write32(*f.board, 1, 0, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    write32(*f.board, 1, 0, 1);
    // Copied after the stop has returned. If a write were still under way, the memory would differ
    // from this copy after the second sleep.
    const auto afterStop = f.host->at(kHost, 0x7F000);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    EXPECT_EQ(f.host->at(kHost, 0x7F000), afterStop); // nothing written after the stop
    EXPECT_NE(afterStop, stream(0, 0x7F000));          // it did not finish
    EXPECT_EQ(f.interrupts.load(), 0);
}

TEST(BusLine, DataPathKeysAreReadAndChecked) {
    auto parsed = parseBusLine("Drv pcie 1 memory=0x1000 seed=255 dma=hang dma-rate=20");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const auto& o = parsed.entries[0].options;
    EXPECT_EQ(o.memoryBytes, 0x1000u);
    EXPECT_EQ(o.seed, 255);
    EXPECT_TRUE(o.dmaHang);
    EXPECT_EQ(o.dmaRateMBps, 20u);
    // This default must match the memory size that stream() assumes, or the tests that give no
    // memory key would compare against the wrong wrap point.
    EXPECT_EQ(parseBusLine("Drv pci 1").entries[0].options.memoryBytes, 64ull << 20);
    // The bad values include limits: seed=255 is accepted above and 256 is not, and zero is
    // refused for both memory and dma-rate.
    for (const char* bad : {"Drv pci 1 memory=12", "Drv pci 1 memory=0", "Drv pci 1 seed=256",
                            "Drv pci 1 dma=slow", "Drv pci 1 dma-rate=0"})
        EXPECT_FALSE(parseBusLine(bad).ok()) << bad;
}

} // namespace
} // namespace zarn::boardsim::test
