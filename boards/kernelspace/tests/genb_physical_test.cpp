// A generation-B DMA read into physical memory from just below 4 GB up, in a program of its
// own: the host's first allocations then lie across the boundary.
#include "boards/kernelspace/tests/board_log.h"
#include "boards/kernelspace/tests/board_setup.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace qxk::test;
using ksim::test::HostProcess;

namespace {

// The board's stream from offset 0 (seed 0x5A), whatever number of starts it counts.
void expectStream(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        ASSERT_EQ(word & 0xFFFFFFFFFFull, i) << "byte " << i;
        ASSERT_EQ(word >> 56, 0x5Au) << "byte " << i;
    }
}

// Physical memory from just below 4 GB up: a chunk reaching the boundary is cut there and
// the next one starts at low word 0 with the high word one up; no chunk crosses it.
TEST(GenerationBHost, ChunksAcross4GBCarryTheHighWord) {
    HostProcess host("QxUlmoWdf pcie 0x6001 seed=0x5A\n", {"--physical", "high"});
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    const std::string link = "QxUlmoWDF00";
    Device device(link);
    // Whole memory before the trigger: offset 0 is address 0; reads by polled DMA.
    ASSERT_EQ(configureBoard(device).status, kSuccess);
    bool crossed = false;
    for (int attempt = 0; attempt < 8 && !crossed; ++attempt) {
        const Answer prepared = setTransferSwitches(device, {});
        ASSERT_EQ(prepared.status, kSuccess);
        ASSERT_EQ(prepared.field(0), 1u);
        logOn(link);
        std::vector<uint8_t> data(1u << 18);
        ASSERT_EQ(device.read(data.data(), uint32_t(data.size())).bytes, data.size());
        expectStream(data.data(), data.size());
        // Chunks as programmed: high word, low word, length.
        std::vector<uint64_t> words;
        for (const auto& line : takeLog(link))
            for (const char* reg : {"write 1 0x414 ", "write 1 0x404 ", "write 1 0x408 "})
                if (line.rfind(reg, 0) == 0)
                    words.push_back(std::stoull(line.substr(14), nullptr, 16));
        ASSERT_EQ(words.size() % 3, 0u);
        for (size_t i = 0; i + 2 < words.size(); i += 3) {
            const uint64_t start = words[i] << 32 | words[i + 1];
            const uint64_t end = start + (words[i + 2] & 0x7FFFF);
            EXPECT_EQ(start >> 32, (end - 1) >> 32) << std::hex << start << " " << end;
            if (i + 5 < words.size() && end == 0x100000000ull)
                crossed = words[i + 3] == 1 && words[i + 4] == 0;
        }
    }
    EXPECT_TRUE(crossed);
}

} // namespace
