// DMA through the kernel host: the DMA tests' driver reads a simulated board's memory stream
// into this process's memory, with the physical pages laid out in each of the host's ways.
#include "platform/boardsim/boardsim.h"
#include "platform/ksim/ksim_user.h"
#include "platform/ksim/tests/dma_test_codes.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

using namespace ksim::test;

namespace {

constexpr uint32_t kStatusCancelled = 0xC0000120;
// The first address that does not fit in 32 bits.
constexpr uint64_t k4GiB = 0x100000000ull;
// Must equal the seed=7 that DmaHost::start gives the first board, or every comparison with the
// stream fails.
constexpr uint8_t kSeed = 7;

// The board's stream bytes from `position` on, as the board computes them.
std::vector<uint8_t> stream(uint64_t position, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        const uint64_t p = position + i;
        // The board makes 64-bit words; the low three bits of the position pick the byte, lowest
        // first. Position 13 takes the word at 8 and shifts it by 40 bits, which leaves its byte
        // 5.
        out[i] =
            uint8_t(zarn::boardsim::boardMemoryWord(p & ~uint64_t{7}, 0, kSeed) >> (8 * (p & 7)));
    }
    return out;
}

// Where the first byte that differs from the stream lies, or -1.
long firstMismatch(const void* data, uint64_t position, size_t bytes) {
    const auto expected = stream(position, bytes);
    const auto* got = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i)
        if (got[i] != expected[i])
            return long(i);
    return -1;
}

// Shared memory of this process, freed at the end of the scope.
struct Shared {
    // A failed allocation leaves address at 0, which the destructor skips; tests that care assert
    // on it.
    explicit Shared(uint32_t bytes) : address(KsimVirtualAlloc(bytes)) {}
    ~Shared() {
        if (address != 0)
            KsimVirtualFree(address);
    }
    uint8_t* at(uint32_t offset = 0) const {
        // Addresses are 32-bit values here and are widened to pointer size before the cast.
        return reinterpret_cast<uint8_t*>(uintptr_t{address}) + offset;
    }
    uint32_t address;
};

// Runs the host's control command and reads its output as pairs of a name and a number. Parsing
// stops at the first pair that does not fit, so a command that printed nothing usable gives an
// empty map, which KilledClientsLeaveNothingBehind takes as "try again".
std::map<std::string, long> hostStats() {
    const auto run = runWithNamespace(zarn::test::binDir() / "zarnksim", {"ctl", "stats"});
    std::map<std::string, long> values;
    std::istringstream lines(run.output);
    std::string name;
    long value;
    while (lines >> name >> value)
        values[name] = value;
    return values;
}

// One host serves a whole suite, while each test opens the first board anew and puts its settings
// back. The derived fixtures differ only in the physical layout that they pass to start, so a test
// chooses its layout by its fixture.
class DmaHost : public testing::Test {
protected:
    static void start(const char* layout) {
        // The order of the lines gives the links: KsimDma0 is the seeded board that most tests
        // read, KsimDma1 never finishes a transfer, and KsimDma2 runs at a limited rate.
        host_ = new HostProcess("KsimDmaTestDriver pcie 0x1234 seed=7\n"
                                "KsimDmaTestDriver pcie 0x1235 dma=hang\n"
                                "KsimDmaTestDriver pcie 0x1236 dma-rate=4000\n",
                                {"--physical", layout});
    }
    static void TearDownTestSuite() {
        // The host's errors are shown before it goes, whether or not a test failed.
        std::fputs(host_->errorOutput().c_str(), stderr);
        delete host_;
        // The next suite stores its own host in the same static pointer.
        host_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(host_->ready()) << host_->errorOutput();
        // A client that met an earlier host finds this one on its next call.
        for (int i = 0; i < 200 && board_ == KSIM_INVALID_HANDLE_VALUE; ++i) {
            board_ = open("KsimDma0");
            if (board_ == KSIM_INVALID_HANDLE_VALUE)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The loop above gives up after 200 tries 10 ms apart, about two seconds.
        ASSERT_NE(board_, KSIM_INVALID_HANDLE_VALUE);
        // The host outlives the test, so the board still has the previous test's configuration and
        // stream position. Both are reset, and the log is read once to empty it.
        configure({});
        setStart(0);
        (void)log();
    }
    void TearDown() override {
        if (board_ != KSIM_INVALID_HANDLE_VALUE)
            KsimCloseHandle(board_);
    }

    static KSIM_HANDLE open(const char* link, bool overlapped = false) {
        const std::string path = std::string("\\\\.\\") + link;
        return KsimCreateFileA(path.c_str(), 0, 0, nullptr, KSIM_OPEN_EXISTING,
                               overlapped ? KSIM_FILE_FLAG_OVERLAPPED : 0, 0);
    }
    // Returns void because a fatal ASSERT can only be used in such a function; log and read return
    // values and therefore use EXPECT.
    void configure(const KsimDmaConfig& config) {
        uint32_t bytes;
        ASSERT_TRUE(KsimDeviceIoControl(board_, KSIMDMA_CONFIGURE, &config, sizeof config, nullptr,
                                        0, &bytes, nullptr));
    }
    void setStart(uint32_t words) {
        uint32_t bytes;
        ASSERT_TRUE(KsimDeviceIoControl(board_, KSIMDMA_START_ADDRESS, &words, 4, nullptr, 0,
                                        &bytes, nullptr));
    }
    // Reading also clears the log: tests count the calls since the last time they fetched it.
    KsimDmaLog log() {
        KsimDmaLog l{};
        uint32_t bytes;
        EXPECT_TRUE(
            KsimDeviceIoControl(board_, KSIMDMA_LOG, nullptr, 0, &l, sizeof l, &bytes, nullptr));
        return l;
    }
    // A synchronous read that returns the bytes moved. A failure is reported with the status in
    // hexadecimal, and the count then shows the shortfall to the caller's own check.
    uint32_t read(void* to, uint32_t bytes) {
        uint32_t got = 0;
        EXPECT_TRUE(KsimReadFile(board_, to, bytes, &got, nullptr))
            << std::hex << KsimLastNtStatus();
        return got;
    }

    // Static because it belongs to the suite; gtest creates a new fixture object for each test.
    static HostProcess* host_;
    KSIM_HANDLE board_ = KSIM_INVALID_HANDLE_VALUE;
};
HostProcess* DmaHost::host_ = nullptr;

class DmaContiguous : public DmaHost {
protected:
    static void SetUpTestSuite() { start("contiguous"); }
};
class DmaFragmented : public DmaHost {
protected:
    static void SetUpTestSuite() { start("fragmented"); }
};
class DmaHigh : public DmaHost {
protected:
    static void SetUpTestSuite() { start("high"); }
};

TEST_F(DmaContiguous, ReadsIntoSharedMemoryUseTheCallersPagesAndOthersBounceOnce) {
    // Shared memory: the list describes the caller's own pages (its first one starts 0xF00
    // into a page), and the stream lands there.
    Shared shared(2u << 20);
    ASSERT_NE(shared.address, 0u);
    const uint32_t bytes = 1u << 20;
    EXPECT_EQ(read(shared.at(0xF00), bytes), bytes);
    EXPECT_EQ(firstMismatch(shared.at(0xF00), 0, bytes), -1);
    KsimDmaLog l = log();
    ASSERT_EQ(l.calls, 1u);
    // The pages are physically adjacent in this layout, so the whole MiB is a single element.
    EXPECT_EQ(l.transfers[0].elements, 1u);
    // The offset within the page survives translation, so finding 0xF00 again shows that the board
    // wrote to the caller's own pages and not to an aligned copy.
    EXPECT_EQ(l.transfers[0].lowest % 4096, 0xF00u);
    EXPECT_LT(l.transfers[0].highestEnd, k4GiB);

    // Ordinary memory: the board writes a page-aligned region of the caller's map, which the
    // user side copies out; the stream goes on where the first read ended.
    std::vector<uint8_t> plain(4096 + 5);
    EXPECT_EQ(read(plain.data(), uint32_t(plain.size())), plain.size());
    EXPECT_EQ(firstMismatch(plain.data(), bytes, plain.size()), -1);
    l = log();
    ASSERT_EQ(l.calls, 1u);
    EXPECT_EQ(l.transfers[0].lowest % 4096, 0u);
}

TEST_F(DmaContiguous, TransfersSplitByMaximumLengthAndByWhatTheDriverProgrammed) {
    struct Case {
        const char* name;
        KsimDmaConfig config;
        uint32_t bytes;
        // How often the driver was given a list for one read, and below it how many bytes the
        // first of those lists described.
        uint32_t calls;
        uint32_t firstListBytes;
    };
    KsimDmaConfig byLength;
    // A quarter of the 1 MiB read, hence four calls with 256 KiB in the first list, the same
    // whether the driver polls or waits for interrupts.
    byLength.maximumLength = 256u << 10;
    KsimDmaConfig byLengthInterrupt = byLength;
    byLengthInterrupt.interrupt = 1;
    // Two chunks per DMA: the driver reports fewer bytes than the list held, and the framework
    // hands it the rest of that list again.
    KsimDmaConfig byChunks;
    // The first list still describes the full 1 MiB, but only part of it is programmed, so a
    // second call is needed for the rest.
    byChunks.chunkLimit = 2;
    KsimDmaConfig interrupt;
    interrupt.interrupt = 1;
    const Case cases[] = {
        {"maximum length, polled", byLength, 1u << 20, 4, 256u << 10},
        {"maximum length, interrupt", byLengthInterrupt, 1u << 20, 4, 256u << 10},
        {"chunk limit", byChunks, 1u << 20, 2, 1u << 20},
        {"interrupt, one list", interrupt, 3u << 20, 1, 3u << 20},
    };
    Shared shared(4u << 20);
    // A new configuration does not rewind the stream, so each case continues where the last one
    // ended; the fourth starts at 3 MiB.
    uint64_t position = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.config);
        EXPECT_EQ(read(shared.at(), c.bytes), c.bytes);
        EXPECT_EQ(firstMismatch(shared.at(), position, c.bytes), -1);
        position += c.bytes;
        const KsimDmaLog l = log();
        EXPECT_EQ(l.calls, c.calls);
        // The lengths that the driver reported over all calls must add up to the read, with
        // nothing counted twice when a list is handed over again.
        EXPECT_EQ(l.reported, c.bytes);
        EXPECT_EQ(l.transfers[0].bytes, c.firstListBytes);
    }
}

TEST_F(DmaContiguous, ContiguousMemoryAndCommonBuffersLieBelow4GiBAndMapIntoTheCaller) {
    KsimDmaContiguous contiguous{};
    uint32_t bytes;
    ASSERT_TRUE(KsimDeviceIoControl(board_, KSIMDMA_CONTIGUOUS, nullptr, 0, &contiguous,
                                    sizeof contiguous, &bytes, nullptr));
    EXPECT_EQ(contiguous.contiguous, 1u);
    EXPECT_NE(contiguous.physical, 0u);
    EXPECT_EQ(contiguous.physical % 4096, 0u);
    // The end of the block is checked, not only its start, since a block can begin below the limit
    // and cross it.
    EXPECT_LT(contiguous.physical + contiguous.bytes, k4GiB);

    const uint32_t size = 64u << 10;
    KsimDmaCommon common{};
    ASSERT_TRUE(KsimDeviceIoControl(board_, KSIMDMA_COMMON_ALLOC, &size, 4, &common, sizeof common,
                                    &bytes, nullptr));
    ASSERT_NE(common.address, 0u);
    EXPECT_EQ(common.logical % 4096, 0u);
    EXPECT_LT(common.logical + size, k4GiB);
    auto* user = reinterpret_cast<uint8_t*>(uintptr_t{common.address});
    EXPECT_EQ(user[0], 0); // zero-filled
    // A known pattern over the whole buffer, so that bytes written outside the requested range
    // show up.
    std::memset(user, 0xEE, size);
    // Starts at 0x100 and covers 0x1000 bytes, thus ends before 0x1100. The bytes at 0xFF and
    // 0x1100 are the neighbours on either side and must keep the pattern.
    const KsimDmaFill fill{common.address, 0x100, 0x1000};
    uint32_t moved = 0;
    ASSERT_TRUE(KsimDeviceIoControl(board_, KSIMDMA_COMMON_FILL, &fill, sizeof fill, &moved, 4,
                                    &bytes, nullptr));
    EXPECT_EQ(moved, 0x1000u);
    EXPECT_EQ(user[0xFF], 0xEE);
    // Position 0, because SetUp rewound the stream and nothing in this test has read from the
    // board before.
    EXPECT_EQ(firstMismatch(user + 0x100, 0, 0x1000), -1);
    EXPECT_EQ(user[0x1100], 0xEE);

    int32_t answer = 0;
    EXPECT_TRUE(KsimDeviceIoControl(board_, KSIMDMA_COMMON_FREE, &common.address, 4, &answer, 4,
                                    &bytes, nullptr));
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(KsimDeviceIoControl(board_, KSIMDMA_COMMON_FREE, &common.address, 4, &answer, 4,
                                    &bytes, nullptr));
    // Freeing the same address again is still a successful request; the refusal is in the answer,
    // which was 1 the first time.
    EXPECT_EQ(answer, -48);
}

TEST_F(DmaContiguous, ReadsOnAnEngineThatNeverFinishesAreCancelledByCancelIoAndByClose) {
    Shared shared(1u << 20);
    // Each pass opens its own handle, since the second one ends the read by closing it.
    for (bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "close" : "cancel");
        const KSIM_HANDLE hanging = open("KsimDma1", true);
        ASSERT_NE(hanging, KSIM_INVALID_HANDLE_VALUE);
        KsimDmaConfig interrupt;
        interrupt.interrupt = 1;
        KSIM_OVERLAPPED configured{};
        uint32_t bytes;
        // The handle is overlapped, so the configuration may finish at once or stay pending; the
        // second half waits for the pending case.
        EXPECT_TRUE(KsimDeviceIoControl(hanging, KSIMDMA_CONFIGURE, &interrupt, sizeof interrupt,
                                        nullptr, 0, &bytes, &configured) ||
                    KsimGetOverlappedResult(hanging, &configured, &bytes, 1));
        const KSIM_HANDLE event = KsimCreateEventA(nullptr, 1, 0, nullptr);
        KSIM_OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        EXPECT_FALSE(KsimReadFile(hanging, shared.at(), 1u << 20, nullptr, &overlapped));
        EXPECT_EQ(KsimGetLastError(), KSIM_ERROR_IO_PENDING);
        // Shows that the read is really outstanding before it is cancelled; otherwise the test
        // could pass on a read that had already ended.
        EXPECT_EQ(KsimWaitForSingleObject(event, 50), KSIM_WAIT_TIMEOUT);
        if (byClose)
            KsimCloseHandle(hanging);
        else
            EXPECT_TRUE(KsimCancelIo(hanging));
        // The event must be signalled in both passes, even when the handle that the read was
        // issued on is gone.
        EXPECT_EQ(KsimWaitForSingleObject(event, 5000), KSIM_WAIT_OBJECT_0);
        // As in Win32, Internal carries the final status and InternalHigh the bytes moved. They
        // are read from the structure itself, because after a close there is no handle left to
        // ask.
        EXPECT_EQ(overlapped.Internal, kStatusCancelled);
        EXPECT_EQ(overlapped.InternalHigh, 0u);
        // In the cancel pass the handle is still open; the close pass has already given it up.
        if (!byClose)
            KsimCloseHandle(hanging);
        KsimCloseHandle(event);
    }
}

// Cancellation against a completing transfer: every read completes once, either whole with
// the stream or cancelled, and the next one is served.
TEST_F(DmaContiguous, CancelRacingTheCompletionEndsEachReadOnce) {
    const KSIM_HANDLE rated = open("KsimDma2", true);
    ASSERT_NE(rated, KSIM_INVALID_HANDLE_VALUE);
    KsimDmaConfig interrupt;
    interrupt.interrupt = 1;
    KSIM_OVERLAPPED configured{};
    uint32_t bytes;
    EXPECT_TRUE(KsimDeviceIoControl(rated, KSIMDMA_CONFIGURE, &interrupt, sizeof interrupt, nullptr,
                                    0, &bytes, &configured) ||
                KsimGetOverlappedResult(rated, &configured, &bytes, 1));
    Shared shared(256u << 10);
    const KSIM_HANDLE event = KsimCreateEventA(nullptr, 1, 0, nullptr);
    // A fixed seed gives the same sequence of delays in every run, though not the same outcomes.
    std::mt19937 random(7);
    std::map<std::string, int> outcomes;
    for (int i = 0; i < 300; ++i) {
        KSIM_OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        const uint32_t length = 64u << 10; // about 16 us at the board's rate
        // At this rate a read can finish before the call returns, so immediate success counts as
        // started just like a pending one.
        const bool started = KsimReadFile(rated, shared.at(), length, nullptr, &overlapped) ||
                             KsimGetLastError() == KSIM_ERROR_IO_PENDING;
        ASSERT_TRUE(started);
        // Delays from 0 to 39 us lie on both sides of the roughly 16 us that a transfer takes, so
        // cancels land before, around and after the completion.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40));
        // The result is ignored: by now the read may have completed, and then there is nothing to
        // cancel.
        KsimCancelIo(rated);
        ASSERT_EQ(KsimWaitForSingleObject(event, 5000), KSIM_WAIT_OBJECT_0);
        uint32_t got = 0;
        const bool ok = KsimGetOverlappedResult(rated, &overlapped, &got, 1);
        // A read that wins the race must be whole; a partial count reported as success would fail
        // here.
        if (ok) {
            EXPECT_EQ(got, length);
            ++outcomes["completed"];
        } else {
            EXPECT_EQ(overlapped.Internal, kStatusCancelled);
            ++outcomes["cancelled"];
        }
    }
    for (const auto& [outcome, count] : outcomes)
        std::printf("%s: %d\n", outcome.c_str(), count);
    // Only the sum is fixed, since the split depends on timing. An outcome that never occurred is
    // created as 0 by the lookup.
    EXPECT_EQ(outcomes["completed"] + outcomes["cancelled"], 300);
    // The board's stream is still consistent for the next read: whole and in order.
    KSIM_OVERLAPPED last{};
    last.hEvent = event;
    EXPECT_TRUE(KsimReadFile(rated, shared.at(), 4096, nullptr, &last) ||
                KsimGetLastError() == KSIM_ERROR_IO_PENDING);
    uint32_t got = 0;
    EXPECT_TRUE(KsimGetOverlappedResult(rated, &last, &got, 1));
    EXPECT_EQ(got, 4096u);
    KsimCloseHandle(event);
    KsimCloseHandle(rated);
}

// Killed processes leave nothing in the host: their mappings, common buffers, shared memory
// and pending reads go, and the host's descriptors and mappings come back to where they were.
TEST_F(DmaContiguous, KilledClientsLeaveNothingBehind) {
    const auto client = zarn::test::binDir() / "../tests/ksim_dma_client";
    std::mt19937 random(16);
    // Starts the clients one after another and kills each before the next, alternating between a
    // client that holds everything and one stopped somewhere within its first 20 ms.
    auto round = [&](int processes) {
        for (int i = 0; i < processes; ++i) {
            Child child(client, {});
            // Half are killed once they hold everything, the others at a random point on
            // the way there.
            if (i % 2 == 0)
                EXPECT_EQ(child.readLine(10000), "ready");
            else
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
            child.kill();
        }
    };
    const char* kept[] = {"processes",      "regions",          "user-mappings",
                          "physical-pages", "host-descriptors", "host-shared-mappings"};
    round(6); // the host's thread stacks and caches settle first
    std::map<std::string, long> baseline;
    // Repeats until the command gives some output, for at most about two seconds.
    for (int i = 0; i < 100 && baseline.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        baseline = hostStats();
    }
    round(20);
    std::map<std::string, long> after;
    bool settled = false;
    // The host cleans up after a killed process in its own time, so the figures are polled for up
    // to about six seconds until none exceeds its baseline.
    for (int i = 0; i < 300 && !settled; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = hostStats();
        settled = true;
        for (const char* name : kept)
            settled = settled && after[name] <= baseline[name];
    }
    for (const char* name : kept)
        EXPECT_LE(after[name], baseline[name]) << name;
    // Guards the comparison above: a figure that is 0 throughout would prove nothing.
    EXPECT_GT(baseline["host-shared-mappings"], 0);
    // A wait of 0 ms that answers -1000 means the host is still running.
    ASSERT_EQ(host_->waitExit(0), -1000) << "the host ended";
    // And the next process's transfer is served.
    Shared shared(1u << 16);
    EXPECT_EQ(read(shared.at(), 1u << 16), 1u << 16);
    // The killed clients read only from KsimDma1, so the stream of this board is still at the
    // position 0 that SetUp gave it.
    EXPECT_EQ(firstMismatch(shared.at(), 0, 1u << 16), -1);
}

TEST_F(DmaFragmented, PagesApartGiveAnElementEachAndTheRestComesInFurtherCalls) {
    struct Case {
        const char* name;
        uint32_t maximumElements;
        uint32_t interrupt;
        // The driver programs one chunk per page-sized element here, so 513 elements go out as
        // 256, 256 and 1: three calls. With fragments of 16 pages, 2 MiB are 32 fragments of 64
        // KiB. Each starts 0xF00 into a page and so touches 17 pages, which gives the limit of 17
        // elements.
        uint32_t calls;
        uint32_t firstElements;
    };
    // 2 MiB starting 0xF00 into a page touches 513 pages. The driver programs 256 chunks a
    // DMA; an element limit of 17 makes fragments of 16 pages.
    const Case cases[] = {
        {"driver's chunk limit, polled", 0x20000, 0, 3, 513},
        {"driver's chunk limit, interrupt", 0x20000, 1, 3, 513},
        {"element limit", 17, 0, 32, 17},
    };
    Shared shared(3u << 20);
    const uint32_t bytes = 2u << 20;
    // The stream runs on from case to case, 2 MiB at a time, because configure leaves its position
    // alone.
    uint64_t position = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KsimDmaConfig config;
        config.maximumElements = c.maximumElements;
        config.interrupt = c.interrupt;
        configure(config);
        EXPECT_EQ(read(shared.at(0xF00), bytes), bytes);
        EXPECT_EQ(firstMismatch(shared.at(0xF00), position, bytes), -1);
        position += bytes;
        const KsimDmaLog l = log();
        EXPECT_EQ(l.calls, c.calls);
        EXPECT_EQ(l.reported, bytes);
        EXPECT_EQ(l.transfers[0].elements, c.firstElements);
        // Looks at no more than the first 64 transfers, however many calls were counted; the cases
        // here make at most 32.
        for (uint32_t i = 0; i < std::min<uint32_t>(l.calls, 64); ++i)
            EXPECT_LE(l.transfers[i].elements, c.maximumElements);
    }
}

TEST_F(DmaHigh, The64BitProfileSeesPagesAbove4GiBAndThe32BitProfileBouncesThem) {
    Shared shared(1u << 20);
    const uint32_t bytes = 1u << 20;
    KsimDmaConfig wide;
    wide.profile64 = 1;
    // Only the list is examined in this pass, so the data is not compared with the stream after
    // the read.
    wide.dryRun = 1; // the chunk engine takes 32-bit addresses only
    configure(wide);
    EXPECT_EQ(read(shared.at(), bytes), bytes);
    KsimDmaLog l = log();
    ASSERT_EQ(l.calls, 1u);
    EXPECT_GT(l.transfers[0].highestEnd, k4GiB);
    // The pages may begin up to 64 KiB below the boundary, so a 1 MiB buffer from there has to
    // cross it.
    EXPECT_GE(l.transfers[0].lowest, k4GiB - 0x10000);

    // The default configuration goes back to the 32-bit profile, for the same buffer with the same
    // pages.
    configure({});
    EXPECT_EQ(read(shared.at(), bytes), bytes);
    // Still position 0: the dry run before it took nothing from the stream.
    EXPECT_EQ(firstMismatch(shared.at(), 0, bytes), -1);
    l = log();
    ASSERT_EQ(l.calls, 1u);
    // The end is exclusive, so a transfer that stops exactly at 4 GiB is within 32 bits.
    EXPECT_LE(l.transfers[0].highestEnd, k4GiB);
}

} // namespace
