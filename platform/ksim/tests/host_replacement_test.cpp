// A kernel host replaced under a running client: the requests the client makes over the new
// host must not be failed, nor its mappings taken away, when the old connection's reader
// handles that connection's end only afterwards (as it may on a loaded machine; here the
// reader is made to run late on purpose).
#include "platform/ksim/ksim_user.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/ksim/tests/test_driver_codes.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace ksim::test;

namespace {

constexpr int kLateEndMs = 400;

KSIM_HANDLE openBoard(bool overlapped = false) {
    return KsimCreateFileA("\\\\.\\KsimTest0", KSIM_GENERIC_READ | KSIM_GENERIC_WRITE, 0, nullptr,
                           KSIM_OPEN_EXISTING, overlapped ? KSIM_FILE_FLAG_OVERLAPPED : 0, 0);
}

TEST(HostReplacement, RequestsAndMappingsOverTheNewHostOutliveTheOldConnectionsLateEnd) {
    // Read once, at the client's first connection.
    ::setenv("ZARN_KSIM_LATE_END_MS", std::to_string(kLateEndMs).c_str(), 1);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("host " + std::to_string(round));
        HostProcess host("KsimTestDriver pcie 0x1234\n");
        ASSERT_TRUE(host.ready()) << host.errorOutput();
        // From the second host on, the first call finds the old connection dead and asks
        // the new host, while the old connection's reader has not yet handled its end.
        const KSIM_HANDLE h = openBoard();
        ASSERT_NE(h, KSIM_INVALID_HANDLE_VALUE) << KsimGetLastError();
        uint32_t address = 0, bytes = 0, value = 0;
        ASSERT_TRUE(
            KsimDeviceIoControl(h, KSIMTEST_MAP_BLOCK, nullptr, 0, &address, 4, &bytes, nullptr));
        ASSERT_NE(address, 0u);
        // A request pending over the new connection when the old one's end is handled.
        const KSIM_HANDLE pended = openBoard(true);
        ASSERT_NE(pended, KSIM_INVALID_HANDLE_VALUE);
        KSIM_OVERLAPPED overlapped{};
        overlapped.hEvent = KsimCreateEventA(nullptr, 1, 0, nullptr);
        uint32_t out = 0;
        ASSERT_FALSE(
            KsimDeviceIoControl(pended, KSIMTEST_PEND, nullptr, 0, &out, 4, nullptr, &overlapped));
        std::this_thread::sleep_for(std::chrono::milliseconds(kLateEndMs + 200));

        auto* block = reinterpret_cast<volatile uint32_t*>(uintptr_t{address});
        EXPECT_EQ(block[0], 0xB10C0001u); // still mapped: written by the driver
        block[2] = 0x5A5A0000u + uint32_t(round);
        ASSERT_TRUE(
            KsimDeviceIoControl(h, KSIMTEST_READ_BLOCK, nullptr, 0, &value, 4, &bytes, nullptr));
        EXPECT_EQ(value, 0x5A5A0000u + uint32_t(round));
        // The pended request still waits for its release, and completes with it.
        uint32_t got = 0;
        EXPECT_FALSE(KsimGetOverlappedResult(pended, &overlapped, &got, 0));
        ASSERT_TRUE(
            KsimDeviceIoControl(h, KSIMTEST_RELEASE, nullptr, 0, nullptr, 0, &bytes, nullptr));
        EXPECT_TRUE(KsimGetOverlappedResult(pended, &overlapped, &got, 1));
        EXPECT_EQ(out, 0x600Du);
        KsimCloseHandle(overlapped.hEvent);
        KsimCloseHandle(pended);
        KsimCloseHandle(h);
    }
}

} // namespace
