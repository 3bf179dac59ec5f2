// Read requests against the real kernel host: the board's data FIFO copied into the caller's
// memory, one register on PCI boards and four in turn on PCI Express boards.
#include "boards/kernelspace/tests/board_setup.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>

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

// The caller cancels a FIFO read while the driver copies it: the copy still runs to its end
// into the memory the request holds, and only then does the read end, cancelled, so that the
// next read takes the stream right after it and the host is unharmed.
TEST(BoardRead, CancelDuringAFifoCopyWaitsForTheCopy) {
    HostProcess host("QxMirrowWdf pci 0x1234 seed=0x5A\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    const KSIM_HANDLE h = KsimCreateFileA("\\\\.\\QxMirrowWDF00", KSIM_GENERIC_READ, 0, nullptr,
                                          KSIM_OPEN_EXISTING, 0, 0);
    ASSERT_NE(h, KSIM_INVALID_HANDLE_VALUE);
    constexpr uint32_t kBytes = 512u << 10;
    uint64_t position = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> cancelled(kBytes);
        uint32_t status = 0;
        std::thread reader([&] {
            uint32_t read = 0;
            KsimReadFile(h, cancelled.data(), kBytes, &read, nullptr);
            status = KsimLastNtStatus();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        KsimCancelIo(h);
        reader.join();
        EXPECT_TRUE(status == 0xC0000120u || status == kSuccess) << std::hex << status;
        position += kBytes; // the copy took all of it either way
        std::vector<uint8_t> next(4096);
        uint32_t read = 0;
        ASSERT_TRUE(KsimReadFile(h, next.data(), 4096, &read, nullptr));
        ASSERT_EQ(read, 4096u);
        for (uint32_t i = 0; i < 4096; ++i)
            ASSERT_EQ(next[i], streamByte(position + i)) << "byte " << i;
        position += 4096;
    }
    EXPECT_EQ(host.waitExit(50), -1000) << host.errorOutput();
    KsimCloseHandle(h);
}

struct Transfer {
    uint32_t lastStatus;
    uint64_t bytes;
};
Transfer transferStatus(const Device& device) {
    const Answer answer = device.control(0x81B, {}, 16);
    EXPECT_EQ(answer.status, kSuccess);
    uint64_t bytes = 0;
    std::memcpy(&bytes, answer.output.data() + 8, sizeof bytes);
    return {answer.field(0), bytes};
}

// Prepares a transfer that starts at the board's memory address 0: a configuration block of
// single-channel mode whose memory depth is all before the trigger.
void prepare(const Device& device, bool useDma, bool byInterrupt = false) {
    ASSERT_EQ(configureBoard(device).status, kSuccess);
    const Answer answer = setTransferSwitches(device, {useDma, byInterrupt});
    ASSERT_EQ(answer.status, kSuccess);
    EXPECT_EQ(answer.field(0), 1u);
}

TEST(BoardRead, DmaReadsDeliverTheBoardStream) {
    HostProcess host("QxMirrowWdf pci 0x1234 seed=0x5A\n"
                     "QxMirrowWdf pcie 0x1235 seed=0x5A\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    // Each board's stream goes on across its reads, polled and completed by interrupt.
    uint64_t positions[2] = {0, 0};
    for (const bool byInterrupt : {false, true})
        for (int board = 0; board < 2; ++board) {
            const char* link = board == 0 ? "QxMirrowWDF00" : "QxMirrowWDF01";
            SCOPED_TRACE(std::string(link) + (byInterrupt ? " by interrupt" : " polled"));
            Device device(link);
            ASSERT_TRUE(device.open());
            prepare(device, true, byInterrupt);
            EXPECT_EQ(transferStatus(device).bytes, 0u);

            // Into memory the host shares (the engine writes it directly) and into ordinary memory.
            constexpr uint32_t kBytes = 1u << 20;
            const uint32_t shared = KsimVirtualAlloc(kBytes + 4096);
            ASSERT_NE(shared, 0u);
            std::vector<uint8_t> ordinary(kBytes);
            uint8_t* targets[] = {reinterpret_cast<uint8_t*>(uintptr_t{shared} + 0x100),
                                  ordinary.data()};
            uint64_t& position = positions[board];
            position = 0; // the transfer starts at address 0
            for (uint8_t* target : targets) {
                const Answer read = device.read(target, kBytes);
                EXPECT_EQ(read.status, kSuccess);
                EXPECT_EQ(read.bytes, kBytes);
                for (uint32_t i = 0; i < kBytes; ++i)
                    ASSERT_EQ(target[i], streamByte(position + i)) << "byte " << i;
                position += kBytes;
            }
            const Transfer after = transferStatus(device);
            EXPECT_EQ(after.lastStatus, 1u);
            EXPECT_EQ(after.bytes, 2ull * kBytes);
            KsimVirtualFree(shared);

            prepare(device, false); // back to the FIFO, the counter starts again
            position = 0;
            EXPECT_EQ(transferStatus(device).bytes, 0u);
            uint8_t word[4] = {};
            EXPECT_EQ(device.read(word, 4).bytes, 4u);
            EXPECT_EQ(word[0], streamByte(position));
            position += 4;
            EXPECT_EQ(device.control(0x811, {0}, 72).status, kInvalidParameter);
        }
}

// A polled DMA whose engine never finishes is stopped; the read reports the time-out and
// counts none of the bytes the engine did not move.
TEST(BoardRead, DmaThatNeverFinishesTimesOut) {
    HostProcess host("QxFendraWdf pci 0x1234 dma=hang\n"
                     "QxFendraWdf pcie 0x1235 dma=hang\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    for (const char* link : {"QxBrenthWDF00", "QxBrenthWDF01"}) {
        SCOPED_TRACE(link);
        Device device(link);
        prepare(device, true);
        std::vector<uint8_t> buffer(8192);
        const Answer read = device.read(buffer.data(), 8192);
        EXPECT_EQ(read.status, 0xC00000B5u); // STATUS_IO_TIMEOUT
        EXPECT_EQ(read.bytes, 0u);
        const Transfer after = transferStatus(device);
        EXPECT_EQ(int32_t(after.lastStatus), -87);
        EXPECT_EQ(after.bytes, 0u);
    }
}

// A read the board moves slowly, ended by an abort or by its owner's cancellation.
TEST(BoardRead, AbortAndCancelEndARunningRead) {
    HostProcess host("QxMirrowWdf pcie 0x1234 dma-rate=2\n"
                     "QxMirrowWdf pci 0x1235 dma-rate=2\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    for (const char* link : {"QxMirrowWDF00", "QxMirrowWDF01"}) {
        SCOPED_TRACE(link);
        Device control(link);
        EXPECT_EQ(control.control(0x826, {}, 0).status, kSuccess); // nothing runs: no change
        EXPECT_EQ(transferStatus(control).lastStatus, 0u);
        prepare(control, true, true);
        const KSIM_HANDLE h = openOverlapped(link);
        ASSERT_NE(h, KSIM_INVALID_HANDLE_VALUE);
        const uint32_t memory = KsimVirtualAlloc(1u << 20);
        ASSERT_NE(memory, 0u);
        for (const bool abort : {true, false}) {
            SCOPED_TRACE(abort ? "abort" : "cancel");
            KSIM_OVERLAPPED overlapped{};
            EXPECT_FALSE(KsimReadFile(h, reinterpret_cast<void*>(uintptr_t{memory}), 1u << 20,
                                      nullptr, &overlapped));
            EXPECT_EQ(KsimGetLastError(), KSIM_ERROR_IO_PENDING);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(transferStatus(control).lastStatus, 1u); // running
            if (abort)
                EXPECT_EQ(control.control(0x826, {}, 0).status, kSuccess);
            else
                KsimCancelIo(h);
            uint32_t bytes = 0xFFFFFFFF;
            const int done = KsimGetOverlappedResult(h, &overlapped, &bytes, 1);
            if (abort) {
                EXPECT_TRUE(done);
                EXPECT_EQ(overlapped.Internal, kSuccess);
                EXPECT_LT(bytes, 1u << 20); // only finished DMAs count
                EXPECT_EQ(int32_t(transferStatus(control).lastStatus), -83);
            } else {
                EXPECT_FALSE(done);
                EXPECT_EQ(overlapped.Internal, 0xC0000120u); // STATUS_CANCELLED
                EXPECT_EQ(int32_t(transferStatus(control).lastStatus), -87);
            }
        }
        KsimVirtualFree(memory);
        KsimCloseHandle(h);
    }
}

bool readable(uint32_t address) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return false;
    const bool ok = ::write(pipe[1], reinterpret_cast<void*>(uintptr_t{address}), 4) == 4;
    ::close(pipe[0]);
    ::close(pipe[1]);
    return ok;
}

// What the host holds of simulated physical memory.
uint64_t physicalAllocations() {
    const auto run =
        ksim::test::runWithNamespace(zarn::test::binDir() / "zarnksim", {"ctl", "stats"});
    const auto at = run.output.find("physical-allocations ");
    EXPECT_NE(at, std::string::npos) << run.output;
    return at == std::string::npos ? 0 : std::stoull(run.output.substr(at + 21));
}

TEST(BoardBuffers, AllocatedPerProcessAndFreedByTheOwner) {
    HostProcess host("QxQuintalWdf pcie 0x1234\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    // This process's own memory is known to the host once it is connected.
    auto first = std::make_unique<Device>("QxWyvraWDF00");
    const uint64_t baseline = physicalAllocations();
    {
        Device device("QxWyvraWDF00");
        Answer answer = device.control(0x833, {65536}, 8);
        ASSERT_EQ(answer.status, kSuccess);
        ASSERT_EQ(answer.field(0), 1u);
        const uint32_t address = answer.field(1);
        ASSERT_NE(address, 0u);
        auto* words = reinterpret_cast<uint32_t*>(uintptr_t{address});
        EXPECT_EQ(words[0], 0u);
        words[16383] = 0xABCD0123; // the whole buffer is the caller's
        EXPECT_EQ(physicalAllocations(), baseline + 1);

        EXPECT_EQ(device.control(0x834, {address, 0}, 4).status, kInvalidParameter);
        EXPECT_EQ(device.control(0x834, {address}, 4).field(0), 1u);
        EXPECT_FALSE(readable(address));
        EXPECT_EQ(int32_t(device.control(0x834, {address}, 4).field(0)), -48);
        EXPECT_EQ(physicalAllocations(), baseline);

        // Another process's buffer is not this process's to free; it goes with its owner.
        ksim::test::Child owner(zarn::test::binDir() / "../tests/qxk_board_client",
                                {"buffer", "QxWyvraWDF00"});
        const std::string line = owner.readLine(5000);
        ASSERT_EQ(line.rfind("buffer 1 0x", 0), 0u) << line;
        const auto theirs = static_cast<uint32_t>(std::stoul(line.substr(9), nullptr, 16));
        EXPECT_EQ(int32_t(device.control(0x834, {theirs}, 4).field(0)), -48);
        EXPECT_EQ(physicalAllocations(), baseline + 1);
        owner.kill();
        bool freed = false;
        for (int i = 0; i < 200 && !freed; ++i) {
            freed = physicalAllocations() == baseline;
            if (!freed)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(freed);

        // A buffer left at the process's last close of the board goes with it.
        answer = device.control(0x833, {4096}, 8);
        EXPECT_EQ(answer.field(0), 1u);
        EXPECT_EQ(physicalAllocations(), baseline + 1);
    }
    EXPECT_EQ(physicalAllocations(), baseline + 1); // `first` is still open
    first.reset();
    bool freed = false;
    for (int i = 0; i < 200 && !freed; ++i) {
        freed = physicalAllocations() == baseline;
        if (!freed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(freed);
    Device device("QxWyvraWDF00");
    EXPECT_EQ(device.control(0x833, {4096}, 4).status, kInvalidParameter);
}

struct Pending {
    KSIM_OVERLAPPED overlapped{};
    uint32_t output[5] = {};
};

// 0x835 started on an overlapped handle; true when it pends.
bool startTransfer(KSIM_HANDLE h, uint32_t address, uint32_t size, Pending& p) {
    const uint32_t input[5] = {address, size, 0, 0, 0};
    const int done =
        KsimDeviceIoControl(h, 0x2220D4, input, 20, p.output, 20, nullptr, &p.overlapped);
    return !done && KsimGetLastError() == KSIM_ERROR_IO_PENDING;
}

int32_t waitTransfer(const Device& device, uint32_t timeoutMs) {
    const Answer answer = device.control(0x837, {timeoutMs, 0, 0, 0}, 16);
    EXPECT_EQ(answer.status, kSuccess);
    return int32_t(answer.field(0));
}

TEST(BoardBuffers, TransfersCompleteByInterruptOrAbort) {
    HostProcess host("QxFendraWdf pcie 0x1234 seed=0x5A dma-rate=4\n"
                     "QxFendraWdf pci 0x1235 seed=0x5A dma-rate=4\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    for (const char* link : {"QxBrenthWDF00", "QxBrenthWDF01"}) {
        SCOPED_TRACE(link);
        Device device(link);
        const KSIM_HANDLE h = openOverlapped(link);
        ASSERT_NE(h, KSIM_INVALID_HANDLE_VALUE);
        Answer answer = device.control(0x833, {1u << 20}, 8);
        ASSERT_EQ(answer.field(0), 1u);
        const uint32_t buffer = answer.field(1);
        const auto* bytes = reinterpret_cast<const uint8_t*>(uintptr_t{buffer});

        EXPECT_EQ(waitTransfer(device, 0), -12); // nothing pending
        // Refused at once: past the end of the buffer, or no buffer of the caller.
        answer = device.control(0x835, {buffer + (1u << 20) - 16, 32, 0, 0, 0}, 20);
        EXPECT_EQ(answer.status, kSuccess);
        EXPECT_EQ(answer.bytes, 20u);
        EXPECT_EQ(int32_t(answer.field(0)), -18);
        EXPECT_EQ(int32_t(device.control(0x835, {0x1000, 32, 0, 0, 0}, 20).field(0)), -48);
        EXPECT_EQ(device.control(0x835, {buffer, 32, 0, 0}, 20).status, kInvalidParameter);

        // A transfer runs until the board's interrupt: a wait of 0 times out, a long one ends
        // with it, and the buffer holds the board's stream.
        Pending first;
        ASSERT_TRUE(startTransfer(h, buffer, 1u << 19, first));
        EXPECT_EQ(waitTransfer(device, 0), -804);
        EXPECT_EQ(int32_t(device.control(0x835, {buffer, 32, 0, 0, 0}, 20).field(0)), -12);
        EXPECT_EQ(waitTransfer(device, 10000), 1);
        uint32_t transferred = 0;
        ASSERT_TRUE(KsimGetOverlappedResult(h, &first.overlapped, &transferred, 1));
        EXPECT_EQ(transferred, 20u);
        EXPECT_EQ(first.output[0], 1u);
        for (uint32_t i = 0; i < (1u << 19); ++i)
            ASSERT_EQ(bytes[i], streamByte(i)) << "byte " << i;
        EXPECT_EQ(waitTransfer(device, 0), -12); // done already

        // An abort ends the next one at once.
        Pending second;
        ASSERT_TRUE(startTransfer(h, buffer, 1u << 20, second));
        EXPECT_EQ(device.control(0x826, {}, 0).status, kSuccess);
        ASSERT_TRUE(KsimGetOverlappedResult(h, &second.overlapped, &transferred, 1));
        EXPECT_EQ(int32_t(second.output[0]), -800);
        EXPECT_EQ(waitTransfer(device, 0), -12);

        // Switching stream mode aborts a pending transfer too; its sizes must match.
        Pending streamed;
        ASSERT_TRUE(startTransfer(h, buffer, 1u << 20, streamed));
        answer = device.control(0x836, {1}, 4);
        EXPECT_EQ(answer.status, kSuccess);
        EXPECT_EQ(answer.field(0), 1u);
        ASSERT_TRUE(KsimGetOverlappedResult(h, &streamed.overlapped, &transferred, 1));
        EXPECT_EQ(int32_t(streamed.output[0]), -800);
        EXPECT_EQ(device.control(0x836, {0}, 8).status, kInvalidParameter);
        EXPECT_EQ(device.control(0x836, {0}, 4).field(0), 1u);

        // The owner's cancellation.
        Pending third;
        ASSERT_TRUE(startTransfer(h, buffer, 1u << 20, third));
        KsimCancelIo(h);
        EXPECT_FALSE(KsimGetOverlappedResult(h, &third.overlapped, &transferred, 1));
        EXPECT_EQ(third.overlapped.Internal, 0xC0000120u);
        KsimCloseHandle(h);
    }
}

} // namespace
