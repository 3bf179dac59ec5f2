// What the drivers program into the boards' DMA engines, read back from the simulated board's
// register log: the PCI Express chunk registers of a buffer transfer and of reads, and the
// framework's further calls when a list holds more elements than one programming takes. Reads
// over pages that lie apart deliver the board's stream exactly, on both kinds, polled and
// completed by interrupt.
#include "boards/kernelspace/tests/board_log.h"
#include "boards/kernelspace/tests/board_setup.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace qxk::test;
using ksim::test::HostProcess;

namespace {

constexpr uint64_t kSeed = 0x5A;
constexpr uint32_t kLast = 0x80000;
constexpr uint32_t kPage = 4096;

// The board's memory as a byte stream from offset 0, before any acquisition was started.
uint8_t streamByte(uint64_t position) {
    const uint64_t word = (position & ~uint64_t{7}) | kSeed << 56;
    return uint8_t(word >> (8 * (position & 7)));
}

struct Write {
    unsigned bar;
    uint32_t offset;
    uint32_t value;
};
std::vector<Write> writesOf(const std::vector<std::string>& log) {
    std::vector<Write> writes;
    for (const auto& line : log) {
        std::istringstream in(line);
        std::string what, offset, value;
        unsigned bar;
        if (in >> what >> bar >> offset >> value && what == "write")
            writes.push_back({bar, uint32_t(std::stoul(offset, nullptr, 16)),
                              uint32_t(std::stoul(value, nullptr, 16))});
    }
    return writes;
}

// The chunks a PCI Express board was given (bridge window: 4 address, 8 length | last flag).
struct Chunk {
    uint32_t address;
    uint32_t length; // with the last flag
    bool operator==(const Chunk&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Chunk& c) {
    return out << std::hex << "{0x" << c.address << ", 0x" << c.length << "}" << std::dec;
}
std::vector<Chunk> chunksOf(const std::vector<std::string>& log) {
    std::vector<Chunk> chunks;
    uint32_t address = 0;
    for (const Write& w : writesOf(log)) {
        if (w.bar == 1 && w.offset == 4)
            address = w.value;
        else if (w.bar == 1 && w.offset == 8)
            chunks.push_back({address, w.value});
    }
    return chunks;
}

void expectStream(const uint8_t* bytes, uint32_t count, uint64_t from) {
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(bytes[i], streamByte(from + i)) << "byte " << i;
}

TEST(DmaProgramming, ChunksOfContiguousMemory) {
    HostProcess host("QxMirrowWdf pcie 0x1234 seed=0x5A\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    const std::string link = "QxMirrowWDF00";
    Device device(link);
    prepareDmaReads(device, false);

    // A buffer transfer of 1 MB: two full chunks and the rest, which carries the last flag.
    Answer answer = device.control(0x833, {1u << 20}, 8);
    ASSERT_EQ(answer.field(0), 1u);
    const uint32_t buffer = answer.field(1);
    logOn(link);
    answer = device.control(0x835, {buffer, 1u << 20, 0, 0, 0}, 20);
    ASSERT_EQ(answer.status, kSuccess);
    EXPECT_EQ(answer.field(0), 1u);
    auto chunks = chunksOf(takeLog(link));
    ASSERT_EQ(chunks.size(), 3u);
    const uint32_t logical = chunks[0].address;
    EXPECT_EQ(logical % kPage, 0u);
    EXPECT_EQ(chunks, (std::vector<Chunk>{{logical, 0x7F000},
                                          {logical + 0x7F000, 0x7F000},
                                          {logical + 0xFE000, 0x2000 | kLast}}));
    expectStream(reinterpret_cast<const uint8_t*>(uintptr_t{buffer}), 1u << 20, 0);
    EXPECT_EQ(device.control(0x834, {buffer}, 4).field(0), 1u);

    // A read's list of one element: the programming of one chunk ends the DMA, and the
    // framework calls again for the rest. A start 0x100 bytes before a page boundary is a
    // chunk of its own.
    const uint32_t memory = KsimVirtualAlloc(2u << 20);
    ASSERT_NE(memory, 0u);
    auto* target = reinterpret_cast<uint8_t*>(uintptr_t{memory});
    prepareDmaReads(device, false);
    logOn(link);
    ASSERT_EQ(device.read(target + 0xF00, 0x2000).bytes, 0x2000u);
    chunks = chunksOf(takeLog(link));
    ASSERT_EQ(chunks.size(), 2u);
    const uint32_t physical = chunks[0].address - 0xF00;
    EXPECT_EQ(chunks, (std::vector<Chunk>{{physical + 0xF00, 0x100 | kLast},
                                          {physical + 0x1000, 0x1F00 | kLast}}));
    expectStream(target + 0xF00, 0x2000, 0);

    prepareDmaReads(device, true);
    logOn(link);
    ASSERT_EQ(device.read(target, 1u << 20).bytes, 1u << 20);
    chunks = chunksOf(takeLog(link));
    EXPECT_EQ(chunks, (std::vector<Chunk>{{physical, 0x7F000 | kLast},
                                          {physical + 0x7F000, 0x7F000 | kLast},
                                          {physical + 0xFE000, 0x2000 | kLast}}));
    expectStream(target, 1u << 20, 0);
    KsimVirtualFree(memory);
}

TEST(DmaProgramming, ListsLongerThanOneProgrammingTakeFurtherCalls) {
    HostProcess host("QxMirrowWdf pcie 0x1234 seed=0x5A\n"
                     "QxMirrowWdf pci 0x1235 seed=0x5A\n",
                     {"--physical", "fragmented"});
    ASSERT_TRUE(host.ready()) << host.errorOutput();

    // 300 pages apart: 256 chunks, the last of them flagged, then the other 44.
    {
        const std::string link = "QxMirrowWDF00";
        Device device(link);
        prepareDmaReads(device, false);
        const uint32_t memory = KsimVirtualAlloc(300 * kPage);
        ASSERT_NE(memory, 0u);
        logOn(link);
        ASSERT_EQ(device.read(reinterpret_cast<void*>(uintptr_t{memory}), 300 * kPage).bytes,
                  300 * kPage);
        const auto chunks = chunksOf(takeLog(link));
        ASSERT_EQ(chunks.size(), 300u);
        for (size_t i = 0; i < chunks.size(); ++i) {
            SCOPED_TRACE(i);
            const bool last = i == 255 || i == 299;
            EXPECT_EQ(chunks[i].length, kPage | (last ? kLast : 0));
            if (i != 0) { // no page next to the one before it
                EXPECT_NE(chunks[i].address, chunks[i - 1].address + kPage);
            }
        }
        expectStream(reinterpret_cast<const uint8_t*>(uintptr_t{memory}), 300 * kPage, 0);
        KsimVirtualFree(memory);
    }
    // 600 pages apart on the bridge chip's descriptor DMA: a chain of 512, then one of 88.
    {
        const std::string link = "QxMirrowWDF01";
        Device device(link);
        prepareDmaReads(device, false);
        const uint32_t memory = KsimVirtualAlloc(600 * kPage);
        ASSERT_NE(memory, 0u);
        logOn(link);
        ASSERT_EQ(device.read(reinterpret_cast<void*>(uintptr_t{memory}), 600 * kPage).bytes,
                  600 * kPage);
        int starts = 0;
        for (const Write& w : writesOf(takeLog(link)))
            if (w.bar == 0 && w.offset == 0x90) {
                ++starts;
                EXPECT_EQ(w.value & 0xF, 9u); // descriptors in PCI space, local to PCI
            }
        EXPECT_EQ(starts, 2);
        expectStream(reinterpret_cast<const uint8_t*>(uintptr_t{memory}), 600 * kPage, 0);
        KsimVirtualFree(memory);
    }
}

TEST(DmaProgramming, FragmentedReadsDeliverTheStream) {
    HostProcess host("QxMirrowWdf pcie 0x1234 seed=0x5A\n"
                     "QxMirrowWdf pci 0x1235 seed=0x5A\n",
                     {"--physical", "fragmented"});
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    constexpr uint32_t kBytes = 3u << 20;
    for (const char* link : {"QxMirrowWDF00", "QxMirrowWDF01"})
        for (const bool byInterrupt : {false, true}) {
            SCOPED_TRACE(std::string(link) + (byInterrupt ? " by interrupt" : " polled"));
            Device device(link);
            prepareDmaReads(device, byInterrupt);
            // Into memory the host shares, from inside its first page, and into ordinary
            // memory; the stream goes on from one read to the next.
            const uint32_t shared = KsimVirtualAlloc(kBytes + kPage);
            ASSERT_NE(shared, 0u);
            std::vector<uint8_t> ordinary(kBytes + 1);
            uint8_t* targets[] = {reinterpret_cast<uint8_t*>(uintptr_t{shared} + 0x100),
                                  ordinary.data() + 1};
            uint64_t position = 0;
            for (uint8_t* target : targets) {
                const Answer read = device.read(target, kBytes);
                EXPECT_EQ(read.status, kSuccess);
                ASSERT_EQ(read.bytes, kBytes);
                expectStream(target, kBytes, position);
                position += kBytes;
            }
            KsimVirtualFree(shared);
        }
}

} // namespace
