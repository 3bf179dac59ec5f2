// One capture end to end from a user process: configuration block, events, start, the
// trigger and end events, transfer preparation and a DMA read of that acquisition's memory.
#include "boards/kernelspace/tests/board_setup.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace qxk::test;
using ksim::test::Child;
using ksim::test::HostProcess;

namespace {

constexpr uint32_t kWaitObject0 = 0, kWaitTimeout = 0x102;
constexpr uint64_t kSeed = 0x3C;

// The board's memory word at a byte offset after `starts` acquisition starts.
uint64_t memoryWord(uint64_t offset, uint64_t starts) {
    return offset | starts << 40 | kSeed << 56;
}

std::filesystem::path client() {
    return zarn::test::binDir() / "../tests/qxk_board_client";
}

TEST(Capture, GenerationAEndToEnd) {
    HostProcess host("QxFendraWdf pcie 0x5001 seed=0x3C acq-us=2000\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    const std::string link = "QxBrenthWDF00";
    Device device(link);
    ASSERT_TRUE(device.open());

    // Another process registers its own events on the board; it does not start.
    const std::string other = "capture-other-" + std::to_string(::getpid());
    Child bystander(client(), {"events", link, other});
    ASSERT_EQ(bystander.readLine(5000), "events 1 1");

    // Single mode, D = 4096, T = 1024.
    ASSERT_EQ(configureBoard(device, 1, 4096, 1024).status, kSuccess);
    const UserEvents events(device);

    for (uint64_t capture = 1; capture <= 2; ++capture) {
        SCOPED_TRACE(capture);
        events.reset();
        const Answer start = device.control(0x80C, {0x8200, 0, 0, 0}, 4);
        ASSERT_EQ(start.status, kSuccess);
        ASSERT_EQ(start.field(0), 1u);
        EXPECT_EQ(KsimWaitForSingleObject(events.trigger, 5000), kWaitObject0);
        EXPECT_EQ(KsimWaitForSingleObject(events.end, 5000), kWaitObject0);

        // Offset 100 after the trigger (+3): address 99 in 32-sample units, doubled on PCI
        // Express: the transfer starts at memory word 198, byte 1584.
        const Answer prepared = setTransferSwitches(device, {true, false, 1, 100, 3}); // by DMA
        ASSERT_EQ(prepared.status, kSuccess);
        ASSERT_EQ(prepared.field(2), 198u);

        std::vector<uint64_t> samples(1024);
        const Answer read = device.read(samples.data(), 8192);
        ASSERT_EQ(read.status, kSuccess);
        ASSERT_EQ(read.bytes, 8192u);
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(samples[i], memoryWord(1584 + 8 * i, capture)) << "word " << i;
    }

    // Only the starting process's events were set.
    for (const char* kind : {"-trigger", "-end"}) {
        const KSIM_HANDLE theirs = KsimCreateEventA(nullptr, 1, 0, (other + kind).c_str());
        EXPECT_EQ(KsimWaitForSingleObject(theirs, 0), kWaitTimeout) << kind;
        KsimCloseHandle(theirs);
    }
}

} // namespace

namespace {

// The same capture on the second generation's boards, whose drivers place the transfer in
// memory units of the channel mode and move it by the board's own DMA engine.
TEST(Capture, GenerationBEndToEnd) {
    HostProcess host("QxUlmoWdf pcie 0x6001 seed=0x3C acq-us=2000 msi=1\n"
                     "QxFendraMaxWdf pcie 0x7001 seed=0x3C acq-us=2000\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    // Single mode, D = 4096, T = 1024; offset 100 (+3) is x = 103 + 3072 = 3175 samples: 79
    // units of 40 on the Ulmo board, 99 units of 32 on the Fendra Max board; the stream starts
    // at that memory word.
    const struct {
        const char* link;
        uint32_t address;
    } boards[] = {{"QxUlmoWDF00", 79}, {"QxFendraMaxWDF00", 99}};
    for (const auto& b : boards) {
        SCOPED_TRACE(b.link);
        Device device(b.link);
        ASSERT_TRUE(device.open());
        const std::string other = std::string("capture-b-") + b.link + std::to_string(::getpid());
        Child bystander(client(), {"events", b.link, other});
        ASSERT_EQ(bystander.readLine(5000), "events 1 1");

        ASSERT_EQ(configureBoard(device, 1, 4096, 1024).status, kSuccess);
        const UserEvents events(device);

        for (uint64_t capture = 1; capture <= 2; ++capture) {
            SCOPED_TRACE(capture);
            events.reset();
            const Answer start = device.control(0x80C, {0x88200, 0, 0, 0}, 4);
            ASSERT_EQ(start.status, kSuccess);
            ASSERT_EQ(start.field(0), 1u);
            EXPECT_EQ(KsimWaitForSingleObject(events.trigger, 5000), kWaitObject0);
            EXPECT_EQ(KsimWaitForSingleObject(events.end, 5000), kWaitObject0);

            // Offset 100 (+3) by DMA; the second capture's read completes by interrupt.
            const Answer prepared = setTransferSwitches(device, {true, capture == 2, 1, 100, 3});
            ASSERT_EQ(prepared.status, kSuccess);
            ASSERT_EQ(prepared.field(0), 1u);
            ASSERT_EQ(prepared.field(2), b.address);

            std::vector<uint64_t> samples(1024);
            const Answer read = device.read(samples.data(), 8192);
            ASSERT_EQ(read.status, kSuccess);
            ASSERT_EQ(read.bytes, 8192u);
            for (size_t i = 0; i < samples.size(); ++i)
                ASSERT_EQ(samples[i], memoryWord(8 * b.address + 8 * i, capture)) << "word " << i;
        }
        for (const char* kind : {"-trigger", "-end"}) {
            const KSIM_HANDLE theirs = KsimCreateEventA(nullptr, 1, 0, (other + kind).c_str());
            EXPECT_EQ(KsimWaitForSingleObject(theirs, 0), kWaitTimeout) << kind;
            KsimCloseHandle(theirs);
        }
    }
}

} // namespace
