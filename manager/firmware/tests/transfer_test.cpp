// The flash transfer worker: its exact progress messages per (length, sector size), failures,
// binding errors, and the user-interface thread staying alive while it waits.
#include "manager/firmware/firmware_transfer.h"
#include "manager/firmware/tests/firmware_test_support.h"

#include <gtest/gtest.h>
#include <numeric>

using namespace zarn::firmware;
using fwtest::Received;

namespace {

constexpr uint32_t kHandle = 0x10001;
constexpr uint32_t kLayout[9] = {0, 1, 3, 0x100000, 0, 0xF0000, 0, 0, 0xF0000};

// A test calls write(), which runs one job against the flash fake. Its effects are then read from
// two sides: the recorder holds the messages the worker sent ('P' for progress values, 'S' for
// show and hide), and the fake holds the flash accesses and contents.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        fwtest::app();
        QxSsmFakeReset();
        FlashFakeReset();
        fwtest::addFlashSystem(kHandle, kLayout, 4u << 20, 4096);
    }
    void TearDown() override {
        FlashFakeReset();
        QxSsmFakeReset();
    }

    // Fills `source` with `length` bytes and writes them to flash offset 0x1000, returning the
    // job's status. The bytes count up from 7 and wrap after 255, so source[249] is 0. The caller
    // keeps `source` to compare it with the flash. A base offset other than 0 shows whether the
    // chunks are placed relative to it.
    int32_t write(uint32_t length, uint32_t sector, std::vector<uint8_t>& source) {
        source.resize(length);
        std::iota(source.begin(), source.end(), uint8_t(7));
        QxImageTransferRecord record{16, length, 0x1000, source.data()};
        FirmwareTransferJob job;
        job.data = &record;
        job.systemHandle = kHandle;
        job.kind = kFlashImage;
        job.direction = kTransferWrite;
        job.sectorSize = sector;
        job.api = fwtest::kFlashApi;
        const int32_t status = RunTransfer(job);
        EXPECT_EQ(record.Length, length); // the caller's record is never changed
        EXPECT_EQ(record.Offset, 0x1000u);
        EXPECT_EQ(record.Buffer, source.data());
        return status;
    }

    fwtest::MessageRecorder recorder;
};

// One transfer and its expected traffic. `calls` counts flash accesses, which can be fewer than
// the progress messages.
struct ChunkCase {
    const char* name;
    uint32_t length;
    uint32_t sector;
    std::vector<long> processed;
    std::vector<long> shows; // lParams of the show/hide messages, in order
    size_t calls;
};

std::vector<long> firstAndLast(const std::vector<long>& v) {
    return v.empty() ? v : std::vector<long>{v.front(), v.back()};
}

TEST_F(TransferTest, ProgressMessagesPerLengthAndSectorSize) {
    // Progress counts chunks, not bytes, and rounds to the nearest whole number. For 1000000 bytes
    // in sectors of 65536 there are 16 chunks, the last of 16960 bytes, and each adds 6.25: the
    // values run 6, 13 (from 12.5), 19, 25. A sector of 0, or one at least as long as the image,
    // gives a single call with no progress and just the hide message.
    const ChunkCase cases[] = {
        {"six chunks end below 100: a tail of 99, 100",
         600,
         100,
         {17, 33, 50, 67, 83, 100, 99, 100},
         {1, 0},
         6},
        {"three chunks reach 100 exactly", 300, 100, {33, 67, 100}, {1, 0}, 3},
        {"sixteen chunks",
         1000000,
         65536,
         {6, 13, 19, 25, 31, 38, 44, 50, 56, 63, 69, 75, 81, 88, 94, 100},
         {1, 0},
         16},
        {"length 0: one call, one hide", 0, 4096, {}, {0}, 1},
        {"sector as long as the image", 4096, 4096, {}, {0}, 1},
        {"sector size 0: one call, never a division", 5000, 0, {}, {0}, 1},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.received.clear();
        // The access count runs on through the cases, so each case measures its own difference.
        const uint32_t before = FlashFakeAccessCount();
        std::vector<uint8_t> source;
        EXPECT_GE(write(c.length, c.sector, source), 0);
        EXPECT_EQ(recorder.values('P'), c.processed);
        EXPECT_EQ(recorder.values('S'), c.shows);
        EXPECT_EQ(FlashFakeAccessCount() - before, c.calls);
        // The show/hide messages frame the processed ones.
        ASSERT_FALSE(recorder.received.empty());
        EXPECT_EQ(recorder.received.front().kind, 'S');
        EXPECT_EQ(recorder.received.back(), (Received{'S', 0, {}}));
        std::vector<uint8_t> flash(c.length);
        FlashFakePeek(kHandle, 0x1000, flash.data(), c.length);
        EXPECT_EQ(flash, source);
    }
}

// Each of the 400 chunks adds a quarter of a percent, so the first value rounds to 0. One value
// per chunk is expected, with no extra tail.
TEST_F(TransferTest, FourHundredChunksStartAtZeroAndNeverPassHundred) {
    std::vector<uint8_t> source;
    ASSERT_GE(write(400, 1, source), 0);
    const std::vector<long> values = recorder.values('P');
    ASSERT_EQ(values.size(), 400u);
    EXPECT_EQ(firstAndLast(values), (std::vector<long>{0, 100}));
    for (size_t i = 1; i < values.size(); ++i) {
        EXPECT_LE(values[i], 100);
        EXPECT_GE(values[i], values[i - 1]);
    }
}

TEST_F(TransferTest, ChunksCoverTheBlockAndTheLastOneIsShort) {
    std::vector<uint8_t> source;
    // 201 bytes in sectors of 100 make chunks of 100, 100 and 1, at 0x1000, 0x1064 and 0x10C8.
    ASSERT_GE(write(201, 100, source), 0);
    const std::vector<FlashFakeAccess> calls = flashFakeAccesses();
    ASSERT_EQ(calls.size(), 3u);
    const uint32_t lengths[] = {100, 100, 1};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].Kind, 'W');
        EXPECT_EQ(calls[i].Length, lengths[i]);
        EXPECT_EQ(calls[i].Offset, 0x1000u + 100 * i);
    }
}

TEST_F(TransferTest, AFailingSecondChunkEndsTheJobWithItsStatusAndLeavesProgressShown) {
    // Calls are numbered from 0, so the second write fails. The first has already reported 17; the
    // failed one reports nothing but still counts as an access, and the remaining four are not
    // tried.
    FlashFakeFailCall('W', 1, -5);
    std::vector<uint8_t> source;
    EXPECT_EQ(write(600, 100, source), -5);
    EXPECT_EQ(recorder.values('P'), std::vector<long>{17});
    EXPECT_EQ(recorder.values('S'), std::vector<long>{1}); // no hide
    EXPECT_EQ(FlashFakeAccessCount(), 2u);
}

TEST_F(TransferTest, KindsAndBindingFailures) {
    uint8_t record[16] = {16};
    // `status` is what RunTransfer must return and `lines` the error text it must send. A null
    // `apiCall` means that no API call may be recorded at all.
    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t direction;
        const char* api;
        int32_t status;
        std::vector<std::string> lines;
        const char* apiCall; // what the recording fake saw, or null
    };
    const Case cases[] = {
        {"unknown kind: nothing happens", 4, kTransferWrite, fwtest::kFlashApi, 0, {}, nullptr},
        // The API's answer is the status (-6: a system this process does not hold).
        {"kind 1 write passes the record to QxSet 21",
         kFlashBlock,
         kTransferWrite,
         fwtest::kFlashApi,
         -6,
         {},
         "QxSet"},
        {"kind 3 read passes the record to QxGet 22",
         kFlashOther,
         kTransferRead,
         fwtest::kFlashApi,
         -6,
         {},
         "QxGet"},
        {"no library",
         kFlashImage,
         kTransferWrite,
         "QxNoSuchApi.dll",
         kTransferBindError,
         {"Error: Could not open QxSsm.dll"},
         nullptr},
        {"no QxGet for a read",
         kFlashImage,
         kTransferRead,
         "QxFlashApiNoGetFake.dll",
         kTransferBindError,
         {"Error: Could not get function pointer for QxGet"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.received.clear();
        QxSsmFakeClearLog();
        // Used by the kFlashImage cases alone, and both of those stop at binding. A case that got
        // as far as transferring would need a buffer of the full 64 bytes, as `record` has 16.
        QxImageTransferRecord image{16, 64, 0, record};
        FirmwareTransferJob job;
        job.data = c.kind == kFlashImage ? static_cast<void*>(&image) : record;
        job.systemHandle = kHandle;
        job.kind = c.kind;
        job.direction = c.direction;
        job.sectorSize = 16;
        job.api = c.api;
        EXPECT_EQ(RunTransfer(job), c.status);
        EXPECT_EQ(recorder.lines(), c.lines);
        EXPECT_TRUE(recorder.values('P').empty());
        const auto calls = qxSsmFakeCalls();
        if (c.apiCall == nullptr) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_STREQ(calls[0].Operation, c.apiCall);
            // The code sits in a different argument for each function: first for the QxSet case
            // (21), second for the QxGet case (22).
            EXPECT_EQ(calls[0].Args[c.kind == kFlashBlock ? 0 : 1],
                      c.kind == kFlashBlock ? 21 : 22);
        }
    }
}

// Were RunTransfer to block its thread, the ticker would get no timer messages and `ticks` would
// stay 0. The 40 calls take about 80 ms against a 1 ms timer, so asking for more than 5 ticks
// leaves wide room for a slow machine.
TEST_F(TransferTest, TheWaitingThreadKeepsHandlingItsTimers) {
    int ticks = 0;
    struct Ticker : CWnd {
        int* ticks;
        explicit Ticker(int* t) : ticks(t) {
            CreateEx(0, "Zarn", "ticker", WS_OVERLAPPEDWINDOW, CRect(0, 0, 10, 10), nullptr, 0);
            SetTimer(1, 1, nullptr);
        }
        void OnTimer(uintptr_t) override { ++*ticks; }
    } ticker(&ticks);
    FlashFakeSetCallDelay(2000);
    std::vector<uint8_t> source;
    ASSERT_GE(write(40, 1, source), 0); // 40 calls of 2 ms
    EXPECT_GT(ticks, 5);
    // The timer is stopped and the window destroyed while `ticks`, which the ticker points to,
    // still exists.
    ticker.KillTimer(1);
    ticker.DestroyWindow();
}

} // namespace
