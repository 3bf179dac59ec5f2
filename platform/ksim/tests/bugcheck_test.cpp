// Hosts of their own (own namespaces): rule breaks that stop the kernel, and the time scale.
#include "platform/ksim/ksim_user.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/ksim/tests/test_driver_codes.h"
#include "platform/testsupport/test_environment.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace ksim::test;

namespace {

// The process id keeps test processes that run at the same time on separate hosts. An unset
// variable counts as empty, since a std::string must not be built from a null pointer.
std::string ownNamespace(const char* what) {
    const char* base = std::getenv("ZARN_NAMESPACE");
    return std::string(base != nullptr ? base : "") + what + std::to_string(::getpid());
}

std::string client() {
    return (zarn::test::binDir() / "../tests/ksim_test_client").string();
}

// Each case gets a fresh host, because the rule break ends it. The request comes from a separate
// client process, whose own result does not matter: the host's exit code and error output decide.
TEST(KernelRules, BrokenRulesStopTheHostWithTheirBugCheckLine) {
    struct Case {
        uint32_t code;
        const char* rule;
    } cases[] = {
        {KSIMTEST_COMPLETE_TWICE, "MULTIPLE_IRP_COMPLETE_REQUESTS: a request completed twice"},
        {KSIMTEST_COMPLETE_CANCELABLE, "REQUEST_COMPLETED_WHILE_CANCELABLE"},
        {KSIMTEST_WAIT_AT_DISPATCH, "a wait that can block at DISPATCH_LEVEL"},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Gives "bug0-", "bug1-" and so on, so no case meets the host of the one before.
        const std::string ns = ownNamespace(("bug" + std::to_string(index++) + "-").c_str());
        HostProcess host("KsimTestDriver pcie 0x1234\n", {}, ns);
        ASSERT_TRUE(host.ready()) << host.errorOutput();
        char code[16];
        std::snprintf(code, sizeof code, "0x%X", c.code);
        (void)runWithNamespace(client(), {"call", code, "KsimTest0"}, ns);
        // 134 is 128 plus 6, the usual exit code for a process ended by SIGABRT.
        EXPECT_EQ(host.waitExit(5000), 134) << c.rule;
        // Fetched after the exit, when the host has nothing more to write.
        const std::string errors = host.errorOutput();
        EXPECT_NE(errors.find("*** KSIM BUGCHECK: "), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.rule), std::string::npos) << errors;
    }
}

// This test process talks to the host of its own namespace itself.
TEST(KernelClock, TimersAndTicksFollowTheTimeScale) {
    const std::string ns = ownNamespace("clock-");
    HostProcess host("KsimTestDriver pcie 0x1234\n", {"--time-scale", "20"}, ns);
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    ::setenv("ZARN_NAMESPACE", ns.c_str(), 1);
    // The namespace must already be set in the environment at this point, so that the open reaches
    // this test's host and its time scale.
    const KSIM_HANDLE h =
        KsimCreateFileA("\\\\.\\KsimTest0", 0, 0, nullptr, KSIM_OPEN_EXISTING, 0, 0);
    ASSERT_NE(h, KSIM_INVALID_HANDLE_VALUE);
    KsimTestStats first{}, second{};
    uint32_t bytes = 0;
    ASSERT_TRUE(
        KsimDeviceIoControl(h, KSIMTEST_STATS, nullptr, 0, &first, sizeof first, &bytes, nullptr));
    const auto start = std::chrono::steady_clock::now();
    const uint32_t kernelMs = 4000; // 200 ms of real time
    ASSERT_TRUE(KsimDeviceIoControl(h, KSIMTEST_LATER, &kernelMs, 4, nullptr, 0, &bytes, nullptr));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    // At scale 20 the 4000 ms take about 200 ms. A host that ignored the scale would need 4 s and
    // break the upper bound.
    EXPECT_GE(elapsed, 150);
    EXPECT_LT(elapsed, 2000);
    ASSERT_TRUE(KsimDeviceIoControl(h, KSIMTEST_STATS, nullptr, 0, &second, sizeof second, &bytes,
                                    nullptr));
    // 15.625 ms ticks of kernel time: about 20 x elapsed / 15.625.
    const double expectedTicks = 20.0 * static_cast<double>(elapsed) / 15.625;
    // For 200 ms elapsed, 256 ticks are expected and a difference between about 179 and 394
    // passes. The two snapshots lie outside the timed stretch, so the difference covers slightly
    // more than elapsed; hence the looser upper side.
    EXPECT_GT(second.tickCount - first.tickCount, expectedTicks * 0.7);
    EXPECT_LT(second.tickCount - first.tickCount, expectedTicks * 1.5 + 10);
    KsimCloseHandle(h);
}

} // namespace
