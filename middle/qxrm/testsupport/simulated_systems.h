#pragma once
// The main job's systems for real: the kernel host plays the simulated hardware boards of
// config/simulated_boards.bus, and the resource-manager service runs as a child of the test
// over them and the default emulated systems. Tests that reach the service through
// libQxSsm.so, the dispatcher or the manager's pages start one per case.

#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/ksim/tests/host_process.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace zarn::test {

class SimulatedSystemsUnderTest {
public:
    // Board types and pattern seeds the bus file gives its two boards.
    static constexpr uint32_t kGenerationAType = 0x490, kGenerationBType = 0xA02;
    static constexpr uint8_t kGenerationASeed = 0x49, kGenerationBSeed = 0xA2;
    // The names the service gives them.
    static constexpr const char* kGenerationAName = "QxBrenthWDF00";
    static constexpr const char* kGenerationBName = "QxUlmoWDF00";

    SimulatedSystemsUnderTest() = default;
    SimulatedSystemsUnderTest(const SimulatedSystemsUnderTest&) = delete;
    SimulatedSystemsUnderTest& operator=(const SimulatedSystemsUnderTest&) = delete;
    ~SimulatedSystemsUnderTest() { stop(); }

    // A fresh case state, the kernel host on the bus file, the emulated systems' file and the
    // registry files of both kinds of system, then the service in its console mode.
    ::testing::AssertionResult start();
    // The service first, so that it never finds its boards gone while it still runs.
    void stop();

    ksim::test::HostProcess& host() { return *host_; }
    ServiceUnderTest& service() { return service_; }

private:
    std::unique_ptr<ksim::test::HostProcess> host_;
    ServiceUnderTest service_;
};

} // namespace zarn::test
