#pragma once

#include "platform/testsupport/testhelper/child_process.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zarn::test {

// A TCP port on the loopback interface that nothing listens on right now.
uint16_t freeLoopbackPort();

// Stops a process (SIGSTOP) and waits until every thread of it has stopped, at most
// `patience`: a signal reaches a busy process's threads only a little later.
bool stopProcess(pid_t pid, std::chrono::milliseconds patience = std::chrono::seconds(5));

// How to run one resource-manager program and how it tells that it serves.
struct ServiceProgram {
    std::filesystem::path path;
    std::vector<std::string> arguments;
    std::string readyText;
    bool readyTextStartsTheLine = false; // otherwise anywhere in the line
    std::chrono::milliseconds startTimeout = std::chrono::seconds(10);

    // The core host program: it serves once it prints "listening <port>".
    static ServiceProgram coreHost(const std::filesystem::path& path);
    // The service program in its console mode (-debug): it serves once it reports it has
    // started.
    static ServiceProgram debugService(const std::filesystem::path& path);
};

// The resource-manager service as a child of the test, on a port of its own; it inherits the
// test's registry, namespace and state folders. Stopped when the object ends.
class ServiceUnderTest {
public:
    ServiceUnderTest() = default;
    ServiceUnderTest(const ServiceUnderTest&) = delete;
    ServiceUnderTest& operator=(const ServiceUnderTest&) = delete;
    ~ServiceUnderTest() { stop(); }

    // An installation of its own under the test folder: the libraries in lib/, the host program
    // as bin/QxRm. The dispatcher lends systems only to the resource manager of its own
    // installation. Returns the path of bin/QxRm.
    static std::filesystem::path
    privateInstallation(const std::filesystem::path& hostProgram,
                        const std::vector<std::filesystem::path>& libraries);

    // The systems file copied as the test's ZarnDir/Zarn_VS.xml, and the registry file imported.
    static ::testing::AssertionResult configure(const std::filesystem::path& systemsFile,
                                                const std::filesystem::path& registryFile);

    // Sets $ZARN_RM_PORT to a free port, starts the program and waits until it serves.
    ::testing::AssertionResult start(const ServiceProgram& program);

    // SIGTERM, and SIGKILL after ten seconds: a service that does not stop must not hang the
    // test.
    void stop();

private:
    std::unique_ptr<ChildProcess> process_;
};

} // namespace zarn::test
