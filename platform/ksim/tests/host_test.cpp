// The kernel host as a child process, with this test process and helper processes as its
// user processes.
#include "platform/ksim/ksim_user.h"
#include "platform/ksim/protocol.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/ksim/tests/test_driver_codes.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ksim::test;

namespace {

// Compared with the `Internal` field of a KSIM_OVERLAPPED, which holds the NT status of a finished
// request.
constexpr uint32_t kStatusCancelled = 0xC0000120;

// One host serves every test of the suite, so the driver's counters carry over from test to test.
// Tests therefore compare most counters with a reading taken at their start, and must leave no
// request held behind them.
class HostTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The boards get the links KsimTest0 and KsimTest1; their different device ids let a test
        // tell which board a handle reached.
        host_ = new HostProcess("# two boards of the test driver\n"
                                "KsimTestDriver pcie 0x1234\n"
                                "KsimTestDriver pcie 0x1235 bars=2\n");
    }
    static void TearDownTestSuite() {
        // Done before the delete, since the host object knows where its error output is kept.
        std::fputs(host_->errorOutput().c_str(), stderr);
        delete host_;
        host_ = nullptr;
    }
    // A fatal failure here keeps the test body from running, so no test talks to a host that never
    // came up.
    void SetUp() override { ASSERT_TRUE(host_->ready()) << host_->errorOutput(); }

    // Without `overlapped` the handle is synchronous, and a request on it returns only when it is
    // complete. A failed open is passed on as KSIM_INVALID_HANDLE_VALUE for the caller to check.
    static KSIM_HANDLE open(const char* link, bool overlapped = false) {
        const std::string path = std::string("\\\\.\\") + link;
        return KsimCreateFileA(path.c_str(), KSIM_GENERIC_READ | KSIM_GENERIC_WRITE, 0, nullptr,
                               KSIM_OPEN_EXISTING, overlapped ? KSIM_FILE_FLAG_OVERLAPPED : 0, 0);
    }
    // Opens a handle of its own for the query, so the driver's answer already counts that handle
    // among the creates, while its clean-up and close come only after the answer.
    static KsimTestStats stats(const char* link = "KsimTest0") {
        KsimTestStats s{};
        const KSIM_HANDLE h = open(link);
        uint32_t bytes = 0;
        EXPECT_TRUE(
            KsimDeviceIoControl(h, KSIMTEST_STATS, nullptr, 0, &s, sizeof s, &bytes, nullptr));
        KsimCloseHandle(h);
        return s;
    }
    // Polls until `done` holds or five seconds pass.
    template <typename F> static bool eventually(F done) {
        // 500 tries with 10 ms between them; whatever time `done` itself takes comes on top.
        for (int i = 0; i < 500; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Stats once no handle but the query's own is open on the board: an earlier handle's
    // clean-up, and the close that follows its last request, may both still be on their way,
    // and a baseline taken before they arrive would count that handle as open for good.
    // Only for tests that hold no handle of their own when they call it.
    static KsimTestStats settledStats() {
        KsimTestStats s{};
        EXPECT_TRUE(eventually([&] {
            s = stats();
            // With ten handles opened and closed before, the query's own makes 11 creates against
            // 10 clean-ups and 10 closes. Any other open handle would raise creates further.
            return s.cleanups == s.closes && s.creates == s.closes + 1;
        }));
        return s;
    }
    static std::string client() {
        return (zarn::test::binDir() / "../tests/ksim_test_client").string();
    }

    static HostProcess* host_;
};
HostProcess* HostTest::host_ = nullptr;

// Covers the two ways to find a device, by its link and by the interface list, and the errors for
// a small buffer, a closed handle and an unknown link.
TEST_F(HostTest, OpensByLinkAndByInterfaceAndListsInterfaces) {
    char list[512];
    const uint32_t needed = KsimGetDeviceInterfaces(KSIMTEST_INTERFACE_TEXT, list, sizeof list);
    ASSERT_GT(needed, 0u);
    std::vector<std::string> names;
    // The list is a run of null-terminated names ended by an empty one, so each step goes past a
    // name and its terminator.
    for (const char* at = list; *at != 0; at += std::strlen(at) + 1)
        names.emplace_back(at);
    ASSERT_EQ(names.size(), 2u);
    for (const auto& name : names) {
        // Listed names carry the device prefix already and go to KsimCreateFileA as they are,
        // without the open() helper.
        EXPECT_EQ(name.rfind("\\\\.\\", 0), 0u) << name;
        const KSIM_HANDLE h =
            KsimCreateFileA(name.c_str(), 0, 0, nullptr, KSIM_OPEN_EXISTING, 0, 0);
        EXPECT_NE(h, KSIM_INVALID_HANDLE_VALUE) << name;
        KsimCloseHandle(h);
    }
    // A buffer of 3 bytes cannot hold the list, yet the call still answers the full size, so a
    // caller can allocate that much and ask again.
    EXPECT_EQ(KsimGetDeviceInterfaces(KSIMTEST_INTERFACE_TEXT, list, 3), needed); // too small
    EXPECT_EQ(KsimGetLastError(), KSIM_ERROR_INSUFFICIENT_BUFFER);

    const KSIM_HANDLE h = open("ksimtest0"); // names are case-insensitive
    EXPECT_NE(h, KSIM_INVALID_HANDLE_VALUE);
    EXPECT_TRUE(KsimCloseHandle(h));
    // The first close ended the handle, so a second one must fail rather than pass unnoticed.
    EXPECT_FALSE(KsimCloseHandle(h));
    EXPECT_EQ(KsimGetLastError(), KSIM_ERROR_INVALID_HANDLE);
    EXPECT_EQ(open("KsimTest9"), KSIM_INVALID_HANDLE_VALUE);
    EXPECT_EQ(KsimGetLastError(), KSIM_ERROR_FILE_NOT_FOUND);
}

TEST_F(HostTest, HostSocketIsForOwnerAndGroupOnly) {
    struct stat st {};
    ASSERT_EQ(::stat(ksim::wire::socketPath().c_str(), &st), 0);
    // The mask drops the file type bits that stat() reports along with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(HostTest, AnotherAccountCannotOpenDevices) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another account";
    // The helper process makes the attempt under the other account and reports by its exit code,
    // with its output shown on failure.
    auto run = runWithNamespace(client(), {"stranger", "KsimTest0"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(HostTest, BufferedRoundTripsCopyWhatTheDriverReturns) {
    struct Case {
        // Input and output sizes. 8/4 checks that the answer is cut to the caller's buffer, 4/8
        // that it may be shorter than the buffer, and the largest pair moves 1 MiB each way.
        uint32_t in, out;
    } cases[] = {{0, 0}, {1, 1}, {16, 16}, {8, 4}, {4, 8}, {65536, 65536}, {1 << 20, 1 << 20}};
    const KSIM_HANDLE h = open("KsimTest0");
    for (const auto& c : cases) {
        // The 0xEE filling shows afterwards which output bytes were never written.
        std::vector<unsigned char> in(c.in), out(c.out, 0xEE);
        // Gives 1, 14, 27 and so on. As 13 is odd, the values repeat only after 256 bytes, so data
        // shifted by a smaller amount is noticed.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<unsigned char>(i * 13 + 1);
        // Starts at a value that no case expects, so even the empty case proves that the call
        // stored a count.
        uint32_t bytes = 99;
        ASSERT_TRUE(KsimDeviceIoControl(h, KSIMTEST_ECHO, in.data(), c.in, out.data(), c.out,
                                        &bytes, nullptr))
            << c.in << "/" << c.out;
        const uint32_t expected = std::min(c.in, c.out);
        EXPECT_EQ(bytes, expected) << c.in << "/" << c.out;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + expected, in.begin()));
        // In the 4/8 case these are bytes 4 to 7, which must still hold the filling.
        EXPECT_TRUE(
            std::all_of(out.begin() + expected, out.end(), [](auto b) { return b == 0xEE; }));
    }
    uint32_t bytes = 0;
    // A control code the driver does not handle has to fail, and its exact NT status must reach
    // the caller.
    EXPECT_FALSE(KsimDeviceIoControl(h, 0x22FFFC, nullptr, 0, nullptr, 0, &bytes, nullptr));
    EXPECT_EQ(KsimLastNtStatus(), 0xC0000010u);
    KsimCloseHandle(h);
}

TEST_F(HostTest, ReadFillsTheCallersBuffer) {
    const KSIM_HANDLE h = open("KsimTest0");
    unsigned char buffer[5] = {};
    uint32_t bytes = 0;
    ASSERT_TRUE(KsimReadFile(h, buffer, 5, &bytes, nullptr));
    EXPECT_EQ(bytes, 5u);
    // The driver's pattern is 0, 7, 14, 21, 28; all but the first differ from the zeros the buffer
    // began with.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(buffer[i], static_cast<unsigned char>(i * 7));
    KsimCloseHandle(h);
}

// Follows one request through its pending, unfinished and completed states on an overlapped
// handle, then makes the same request on a synchronous handle, where the call itself must wait.
TEST_F(HostTest, PendedRequestCompletesLaterThroughItsEvent) {
    const KSIM_HANDLE h = open("KsimTest0", true);
    // A manual-reset event stays signalled after the wait below, so the later waiting call for the
    // result still finds it set.
    const KSIM_HANDLE event = KsimCreateEventA(nullptr, 1, 0, nullptr);
    KSIM_OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    uint32_t out = 0, bytes = 0;
    // No byte count is asked for here, since the request is still pending on return. `out` and
    // `overlapped` are filled in later and must stay in place until then.
    ASSERT_FALSE(KsimDeviceIoControl(h, KSIMTEST_PEND, nullptr, 0, &out, 4, nullptr, &overlapped));
    ASSERT_EQ(KsimGetLastError(), KSIM_ERROR_IO_PENDING);
    EXPECT_FALSE(KsimGetOverlappedResult(h, &overlapped, &bytes, 0));
    EXPECT_EQ(KsimGetLastError(), KSIM_ERROR_IO_INCOMPLETE);
    EXPECT_EQ(KsimWaitForSingleObject(event, 50), KSIM_WAIT_TIMEOUT);

    // The release comes through another handle, so the driver must find held requests of the whole
    // board and not just those of the caller's handle.
    const KSIM_HANDLE other = open("KsimTest0");
    ASSERT_TRUE(
        KsimDeviceIoControl(other, KSIMTEST_RELEASE, nullptr, 0, nullptr, 0, &bytes, nullptr));
    EXPECT_EQ(KsimWaitForSingleObject(event, 2000), KSIM_WAIT_OBJECT_0);
    ASSERT_TRUE(KsimGetOverlappedResult(h, &overlapped, &bytes, 1));
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(out, 0x600Du);
    EXPECT_EQ(overlapped.Internal, 0u);

    // A request on a synchronous handle waits for its completion.
    std::thread releaser([&] {
        // Gives the main thread time to get its request pended, so that the release finds
        // something to complete.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        uint32_t b;
        KsimDeviceIoControl(other, KSIMTEST_RELEASE, nullptr, 0, nullptr, 0, &b, nullptr);
    });
    const KSIM_HANDLE sync = open("KsimTest0");
    out = 0;
    EXPECT_TRUE(KsimDeviceIoControl(sync, KSIMTEST_PEND, nullptr, 0, &out, 4, &bytes, nullptr));
    EXPECT_EQ(out, 0x600Du);
    // Joined before the handles are closed, because the thread still uses `other`.
    releaser.join();
    for (KSIM_HANDLE x : {h, other, sync, event})
        KsimCloseHandle(x);
}

// Two requests end by KsimCancelIo and a third by closing its handle; all three must report the
// same cancelled status.
TEST_F(HostTest, CancelIoAndCloseCancelPendedRequests) {
    const auto before = stats();
    const KSIM_HANDLE h = open("KsimTest0", true);
    KSIM_OVERLAPPED first{}, second{};
    uint32_t bytes = 0;
    ASSERT_FALSE(KsimDeviceIoControl(h, KSIMTEST_PEND, nullptr, 0, nullptr, 0, nullptr, &first));
    ASSERT_FALSE(KsimDeviceIoControl(h, KSIMTEST_PEND, nullptr, 0, nullptr, 0, nullptr, &second));
    ASSERT_TRUE(KsimCancelIo(h));
    // Waiting with the last argument 1 returns only when the cancellation has come back from the
    // host, so no sleep is needed.
    for (auto* o : {&first, &second}) {
        EXPECT_FALSE(KsimGetOverlappedResult(h, o, &bytes, 1));
        EXPECT_EQ(KsimGetLastError(), KSIM_ERROR_OPERATION_ABORTED);
        EXPECT_EQ(o->Internal, kStatusCancelled);
    }
    KSIM_OVERLAPPED third{};
    ASSERT_FALSE(KsimDeviceIoControl(h, KSIMTEST_PEND, nullptr, 0, nullptr, 0, nullptr, &third));
    ASSERT_TRUE(KsimCloseHandle(h));
    // The handle is closed by now, but the overlapped structure must still receive the outcome of
    // its request.
    EXPECT_FALSE(KsimGetOverlappedResult(h, &third, &bytes, 1));
    EXPECT_EQ(third.Internal, kStatusCancelled);
    const auto after = stats();
    // Two from KsimCancelIo and one from the close.
    EXPECT_EQ(after.cancelled - before.cancelled, 3u);
    EXPECT_EQ(after.held, 0u);
    // The driver's clean-up saw the request still pending; the cancellation came after it.
    EXPECT_EQ(after.heldAtCleanup - before.heldAtCleanup, 1u);
}

// Shows the two stages of a close: clean-up comes at once, while the file's close waits for a
// request that the driver still holds and completes by itself.
TEST_F(HostTest, CloseRunsCleanupAtOnceAndEvtFileCloseAfterTheLastRequest) {
    // Needs the settled form: a handle of an earlier test that closed after the baseline would
    // upset the differences counted below.
    const auto before = settledStats();
    const KSIM_HANDLE h = open("KsimTest0", true);
    KSIM_OVERLAPPED overlapped{};
    const uint32_t ms = 2000; // long enough that the checks below run while it is held
    ASSERT_FALSE(KsimDeviceIoControl(h, KSIMTEST_LATER, &ms, 4, nullptr, 0, nullptr, &overlapped));
    ASSERT_TRUE(KsimCloseHandle(h));
    // Every stats query opens and closes a handle of its own, whose close reaches the driver
    // a moment after its query; once those have settled, the closed handle `h` is the one
    // cleaned up but not yet closed, since its request is still held.
    EXPECT_TRUE(eventually([&] {
        const auto s = stats();
        // Closed query handles add the same to both sides, and the query being made adds to
        // neither. With three queries closed since the baseline, clean-ups are up by 4 and closes
        // by 3, the extra one being `h`.
        return s.cleanups - before.cleanups == s.closes - before.closes + 1;
    }));
    // Confirms that the request was still held during the check above; had it completed already,
    // that check would say nothing about the order.
    EXPECT_EQ(stats().laterCompleted, before.laterCompleted);
    uint32_t bytes = 0;
    EXPECT_TRUE(KsimGetOverlappedResult(h, &overlapped, &bytes, 1));
    // Polled, because the caller may see the completion before the driver's counter shows it.
    EXPECT_TRUE(eventually([&] { return stats().laterCompleted == before.laterCompleted + 1; }));
    EXPECT_TRUE(eventually([&] {
        const auto s = stats();
        return s.cleanups - before.cleanups == s.closes - before.closes;
    }));
    // The driver counts closes that arrive while a request is held; this one must not have been
    // among them.
    EXPECT_EQ(stats().closedWhileHeld, before.closedWhileHeld);
}

// A client killed outright cannot close anything itself, so the host has to cancel its request and
// close its handle.
TEST_F(HostTest, KilledClientLosesItsHandlesAndRequests) {
    const auto before = settledStats();
    Child child(client(), {"pend", "KsimTest0"});
    // The line tells that the helper has made its request, so the count of held requests can be
    // checked without a delay.
    ASSERT_EQ(child.readLine(5000), "pending");
    EXPECT_EQ(stats().held, 1u);
    child.kill();
    EXPECT_TRUE(eventually([&] {
        const auto s = stats();
        return s.held == 0 && s.closes - before.closes >= 2;
    }));
    EXPECT_TRUE(eventually([&] {
        const auto s = stats();
        // Creates less closes is the number of open handles. It is 1 at the baseline, for the
        // query's own handle, and 2 while the child's is open too, so equality means the child's
        // is gone.
        return s.creates - s.closes == before.creates - before.closes;
    }));
    EXPECT_EQ(stats().cancelled - before.cancelled, 1u);
    // The ended process's request went with its thread, before its handle was cleaned up.
    EXPECT_EQ(stats().heldAtCleanup, before.heldAtCleanup);
}

TEST_F(HostTest, ObReferenceObjectByHandleFindsOnlyTheCallersEvents) {
    const KSIM_HANDLE h = open("KsimTest0");
    const KSIM_HANDLE event = KsimCreateEventA(nullptr, 0, 0, nullptr);
    // Starts at -1 so that a 0 can only have come from the driver.
    int32_t result = -1;
    uint32_t bytes = 0;
    // The control request succeeds whether or not the handle is found; the outcome of the lookup
    // comes back in `result`, so both have to be checked.
    ASSERT_TRUE(
        KsimDeviceIoControl(h, KSIMTEST_REGISTER_EVENT, &event, 4, &result, 4, &bytes, nullptr));
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(
        KsimDeviceIoControl(h, KSIMTEST_SIGNAL_EVENT, nullptr, 0, nullptr, 0, &bytes, nullptr));
    EXPECT_EQ(KsimWaitForSingleObject(event, 2000), KSIM_WAIT_OBJECT_0);
    // The wait before this one consumed the signal, so a second wait must find the event unset.
    EXPECT_EQ(KsimWaitForSingleObject(event, 0), KSIM_WAIT_TIMEOUT); // auto reset

    // A file handle is no event, and another process's event handle is nothing here.
    ASSERT_TRUE(
        KsimDeviceIoControl(h, KSIMTEST_REGISTER_EVENT, &h, 4, &result, 4, &bytes, nullptr));
    EXPECT_EQ(static_cast<uint32_t>(result), 0xC0000024u);
    // The helper is killed only when `other` goes out of scope, so it is not the end of its
    // process that makes the lookup fail.
    Child other(client(), {"events", "40", "KsimTest0"});
    const uint32_t foreign = static_cast<uint32_t>(std::stoul(other.readLine(5000)));
    ASSERT_GT(foreign, 100u);
    ASSERT_TRUE(
        KsimDeviceIoControl(h, KSIMTEST_REGISTER_EVENT, &foreign, 4, &result, 4, &bytes, nullptr));
    EXPECT_NE(result, 0);
    KsimCloseHandle(event);
    KsimCloseHandle(h);
}

// The driver reads and changes memory at addresses the caller names. Ranges inside the allocation
// must work, and those that leave it, or were freed, must fail the request without harming the
// host.
TEST_F(HostTest, UserMemoryIsReachedInTheCallersMapOnly) {
    const KSIM_HANDLE h = open("KsimTest0");
    // Rounded up to whole pages of 4096 bytes, 6000 becomes 8192. Four bytes at 8188 end exactly
    // there, while four at 8190 would end at 8194.
    const uint32_t address = KsimVirtualAlloc(6000);
    ASSERT_NE(address, 0u);
    auto* bytes = reinterpret_cast<unsigned char*>(uintptr_t{address});
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    struct Case {
        uint32_t address, length;
        bool reached;
    } cases[] = {{address, 16, true},
                 {address + 8188, 4, true}, // the last bytes of the rounded allocation
                 {address + 8190, 4, false},
                 {address - 4, 8, false},
                 {0x1000, 4, false}};
    for (const auto& c : cases) {
        KsimTestRange range{c.address, c.length};
        uint32_t sum = 0, got = 0;
        const int ok = KsimDeviceIoControl(h, KSIMTEST_TOUCH_MEMORY, &range, sizeof range, &sum, 4,
                                           &got, nullptr);
        EXPECT_EQ(ok != 0, c.reached) << std::hex << c.address - address << " " << c.length;
        // Only the first case has a known sum: the bytes 0 to 15 add up to 120.
        if (c.address == address && ok) {
            EXPECT_EQ(sum, 120u);
        }
    }
    // The driver adds one to each byte it touches, so 0 became 1 and 15 became 16. The refused
    // range that began 4 bytes before the allocation must not have changed byte 0 a second time.
    EXPECT_EQ(bytes[0], 1); // the driver's writes are in this process's memory
    EXPECT_EQ(bytes[15], 16);
    ASSERT_TRUE(KsimVirtualFree(address));
    KsimTestRange range{address, 16};
    uint32_t sum = 0, got = 0;
    EXPECT_FALSE(KsimDeviceIoControl(h, KSIMTEST_TOUCH_MEMORY, &range, sizeof range, &sum, 4, &got,
                                     nullptr));
    // The range was given back already, so a second free has to fail.
    EXPECT_FALSE(KsimVirtualFree(address));

    // Memory a pending request uses stays reachable for the kernel after the caller frees it.
    const KSIM_HANDLE overlappedHandle = open("KsimTest0", true);
    const uint32_t held = KsimVirtualAlloc(4096);
    ASSERT_NE(held, 0u);
    KSIM_OVERLAPPED overlapped{};
    range = {held, 4096};
    ASSERT_FALSE(KsimDeviceIoControl(overlappedHandle, KSIMTEST_PEND_TOUCH, &range, sizeof range,
                                     nullptr, 0, nullptr, &overlapped));
    ASSERT_EQ(KsimGetLastError(), KSIM_ERROR_IO_PENDING);
    // The request is still held at this point, so the driver touches the memory only at the
    // release below, after the caller has let go of it.
    ASSERT_TRUE(KsimVirtualFree(held));
    ASSERT_TRUE(KsimDeviceIoControl(h, KSIMTEST_RELEASE, nullptr, 0, nullptr, 0, &got, nullptr));
    EXPECT_TRUE(KsimGetOverlappedResult(overlappedHandle, &overlapped, &got, 1));
    EXPECT_EQ(stats().held, 0u); // the host is still there and serving
    KsimCloseHandle(overlappedHandle);
    KsimCloseHandle(h);
}

TEST_F(HostTest, DriverReadsItsParametersKey) {
    // Written while the host is already running, so the value has to travel through the registry
    // that both processes use and be read by the driver after this point.
    ASSERT_EQ(zarn::reg::Registry::instance().setValue(
                  zarn::reg::Hive::LocalMachine,
                  "SYSTEM\\CurrentControlSet\\Services\\KsimTestDriver\\Parameters",
                  zarn::reg::Value::dword("KsimTestValue", 7)),
              zarn::reg::Result::Success);
    EXPECT_EQ(stats().parameter, 7u);
}

// Checks the shared block in both directions, then unmaps and maps it again to show that its
// contents belong to the driver and not to one mapping.
TEST_F(HostTest, BlockMappedIntoTheCallerIsSharedWithTheKernel) {
    const KSIM_HANDLE h = open("KsimTest0");
    uint32_t address = 0, bytes = 0, value = 0;
    ASSERT_TRUE(
        KsimDeviceIoControl(h, KSIMTEST_MAP_BLOCK, nullptr, 0, &address, 4, &bytes, nullptr));
    ASSERT_NE(address, 0u);
    // Volatile, so that each access really reaches the memory the driver shares instead of being
    // kept or dropped by the compiler.
    auto* block = reinterpret_cast<volatile uint32_t*>(uintptr_t{address});
    EXPECT_EQ(block[0], 0xB10C0001u); // written by the driver
    block[2] = 0x12345678u;           // read back by the driver
    ASSERT_TRUE(
        KsimDeviceIoControl(h, KSIMTEST_READ_BLOCK, nullptr, 0, &value, 4, &bytes, nullptr));
    EXPECT_EQ(value, 0x12345678u);
    ASSERT_TRUE(
        KsimDeviceIoControl(h, KSIMTEST_UNMAP_BLOCK, nullptr, 0, nullptr, 0, &bytes, nullptr));
    // Mapped again, the block may land elsewhere but holds what was left in it.
    ASSERT_TRUE(
        KsimDeviceIoControl(h, KSIMTEST_MAP_BLOCK, nullptr, 0, &address, 4, &bytes, nullptr));
    // Uses the address just returned, since the pointer from the first mapping is no longer valid.
    EXPECT_EQ(reinterpret_cast<volatile uint32_t*>(uintptr_t{address})[2], 0x12345678u);
    ASSERT_TRUE(
        KsimDeviceIoControl(h, KSIMTEST_UNMAP_BLOCK, nullptr, 0, nullptr, 0, &bytes, nullptr));
    KsimCloseHandle(h);
}

// Runs on both boards, so a driver that mixed up its devices would report the wrong device id for
// one of them.
TEST_F(HostTest, DriverReachesItsBoardsConfigurationAndRegisters) {
    struct Case {
        const char* link;
        uint32_t deviceId;
    } cases[] = {{"KsimTest0", 0x1234}, {"KsimTest1", 0x1235}};
    for (const auto& c : cases) {
        const KSIM_HANDLE h = open(c.link);
        KsimTestHardware hw{};
        uint32_t bytes = 0;
        ASSERT_TRUE(
            KsimDeviceIoControl(h, KSIMTEST_HARDWARE, nullptr, 0, &hw, sizeof hw, &bytes, nullptr));
        EXPECT_EQ(hw.deviceId, c.deviceId);
        EXPECT_EQ(hw.configBytes, 2u);
        EXPECT_EQ(hw.windowLength, 64u * 1024);
        // `out` starts at zero, so the value compared below must have come back from the driver.
        KsimTestRegister in{0x40, 0xCAFE0001u}, out{};
        ASSERT_TRUE(KsimDeviceIoControl(h, KSIMTEST_WRITE_REGISTER, &in, sizeof in, &out,
                                        sizeof out, &bytes, nullptr));
        EXPECT_EQ(out.value, 0xCAFE0001u);
        KsimCloseHandle(h);
    }
}

// Drives the running host through its command line: a power cycle, then a board added, used and
// removed, and last the commands that must be refused.
TEST_F(HostTest, ControlAddsRemovesAndPowersBoards) {
    const auto zarnksim = zarn::test::binDir() / "zarnksim";
    // No name space is given, so the command inherits this process's environment, as the suite's
    // host did, and reaches that host.
    auto run = runWithNamespace(zarnksim, {"ctl", "stats"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("KsimTest0"), std::string::npos) << run.output;

    const auto before = stats();
    run = runWithNamespace(zarnksim, {"ctl", "power", "KsimTest0"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // One power cycle must bring exactly one more D0 entry.
    EXPECT_EQ(stats().d0Entries, before.d0Entries + 1);

    run = runWithNamespace(zarnksim, {"ctl", "add", "KsimTestDriver pcie 0x2222"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // KsimTest0 and KsimTest1 are taken, so the new board gets the next number, and the command
    // prints its link.
    EXPECT_NE(run.output.find("KsimTest2"), std::string::npos) << run.output;
    KsimTestHardware hw{};
    uint32_t bytes = 0;
    KSIM_HANDLE h = open("KsimTest2");
    ASSERT_TRUE(
        KsimDeviceIoControl(h, KSIMTEST_HARDWARE, nullptr, 0, &hw, sizeof hw, &bytes, nullptr));
    EXPECT_EQ(hw.deviceId, 0x2222u);

    // Removing a board with an open handle ends that handle's requests.
    KSIM_HANDLE pendingHandle = open("KsimTest2", true);
    KSIM_OVERLAPPED overlapped{};
    ASSERT_FALSE(KsimDeviceIoControl(pendingHandle, KSIMTEST_PEND, nullptr, 0, nullptr, 0, nullptr,
                                     &overlapped));
    run = runWithNamespace(zarnksim, {"ctl", "remove", "KsimTest2"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The wait ends because the removal cancels the request; nothing else in this test releases
    // it.
    EXPECT_FALSE(KsimGetOverlappedResult(pendingHandle, &overlapped, &bytes, 1));
    EXPECT_EQ(overlapped.Internal, kStatusCancelled);
    EXPECT_EQ(open("KsimTest2"), KSIM_INVALID_HANDLE_VALUE);
    // `h` was opened before the removal and is still an open handle here, but with its board gone
    // a request on it must fail.
    EXPECT_FALSE(
        KsimDeviceIoControl(h, KSIMTEST_HARDWARE, nullptr, 0, &hw, sizeof hw, &bytes, nullptr));
    KsimCloseHandle(h);
    KsimCloseHandle(pendingHandle);

    // Exit code 1 is for a known command that could not be carried out, 2 for a command that does
    // not exist.
    struct Bad {
        std::vector<std::string> args;
        int exitCode;
    } bad[] = {{{"ctl", "remove", "NoSuchLink"}, 1},
               {{"ctl", "power", "NoSuchLink"}, 1},
               {{"ctl", "add", "KsimTestDriver isa 0x1"}, 1},
               {{"ctl", "add", "NoSuchDriver pcie 0x1"}, 1},
               {{"ctl", "frobnicate"}, 2}};
    for (const auto& b : bad) {
        run = runWithNamespace(zarnksim, b.args);
        EXPECT_EQ(run.exitCode, b.exitCode) << b.args.back() << ": " << run.output;
    }
}

} // namespace
