#pragma once
// The neighbours the test utility's end-to-end cases run against: the resource-manager
// service of the build tree as a child process on a private port, over the emulated systems
// of a chosen description file.

#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace zarn::qxtest::test {

// The description files: the suite's default (four systems) or one of tests/data.
std::filesystem::path defaultSystems();
std::filesystem::path dataFile(const std::string& name);
std::filesystem::path testsDir();

// A loopback port nobody listens on, set as $ZARN_RM_PORT for the children.
void usePrivatePort();
// Registers the emulated-board library and the description file.
void registerSystems(const std::filesystem::path& description);
// The service of the build tree over them, ready to lend systems (null when it did not start;
// the failure has been recorded).
std::unique_ptr<zarn::test::ChildProcess> launchService();
void stopService(std::unique_ptr<zarn::test::ChildProcess>& service);

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Registers the emulated-board library and the description file; the direct path needs
    // no more than this.
    void useSystems(const std::filesystem::path& description);
    // The service over them, ready to lend systems.
    void startService();
    void stopService();

    std::unique_ptr<zarn::test::ChildProcess> service_;
};

} // namespace zarn::qxtest::test
