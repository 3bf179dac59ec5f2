// Read requests against the real kernel host: the board's data FIFO copied into the caller's
// memory, one register on PCI boards and four in turn on PCI Express boards.
#include "boards/kernelspace/tests/driver_client.h"
#include "platform/ksim/tests/host_process.h"

#include <gtest/gtest.h>

using namespace qxk::test;
using ksim::test::HostProcess;

namespace {

constexpr uint64_t kSeed = 0x5A;

// The board's memory as a byte stream from offset 0, before any acquisition was started.
uint8_t streamByte(uint64_t position) {
    const uint64_t word = (position & ~uint64_t{7}) | kSeed << 56;
    return uint8_t(word >> (8 * (position & 7)));
}

TEST(BoardRead, FifoCopyOnBothKinds) {
    HostProcess host("QxMirrowWdf pci 0x1234 seed=0x5A\n"
                     "QxMirrowWdf pcie 0x1235 seed=0x5A\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    for (const char* link : {"QxMirrowWDF00", "QxMirrowWDF01"}) {
        SCOPED_TRACE(link);
        const KSIM_HANDLE h =
            KsimCreateFileA((std::string("\\\\.\\") + link).c_str(), KSIM_GENERIC_READ, 0, nullptr,
                            KSIM_OPEN_EXISTING, 0, 0);
        ASSERT_NE(h, KSIM_INVALID_HANDLE_VALUE);
        // Every FIFO read takes the stream's next word: a 5-byte read uses two of them, of the
        // second only its low byte.
        uint64_t position = 0;
        for (uint32_t length : {5u, 8u, 20u, 3u, 4096u}) {
            SCOPED_TRACE(length);
            std::vector<uint8_t> buffer(length + 4, 0xEE);
            uint32_t read = 0;
            ASSERT_TRUE(KsimReadFile(h, buffer.data(), length, &read, nullptr));
            EXPECT_EQ(read, length);
            for (uint32_t i = 0; i < length; ++i)
                ASSERT_EQ(buffer[i], streamByte(position + i)) << "byte " << i;
            EXPECT_EQ(buffer[length], 0xEE);
            position += (length + 3) / 4 * 4;
        }
        KsimCloseHandle(h);
    }
}

} // namespace
