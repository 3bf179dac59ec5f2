// The core as the service runs it, over the real dispatcher and the emulated-board driver
// with two emulated systems. The dispatcher opens systems only for the installation's
// resource-manager program, so the test lays out a private installation: the build's
// libraries in lib/ and the core host as bin/QxRm.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrm/core/tests/core_fixture.h"
#include "middle/qxrmdll/qxrmdll.h"
#include "platform/registry/registry.h"

#include <filesystem>
#include <signal.h>

namespace zarn::qxrm::test {
namespace {

namespace fs = std::filesystem;

class QxRmEmulatedSystems : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path install = zarn::test::testRoot() / "install";
        fs::create_directories(install / "bin");
        fs::create_directories(install / "lib");
        for (const auto& entry : fs::directory_iterator(zarn::test::libDir()))
            if (entry.is_regular_file() && entry.path().extension() == ".so")
                fs::copy_file(entry.path(), install / "lib" / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
        fs::copy_file(testsDir() / "qxrm_core_host", install / "bin" / "QxRm",
                      fs::copy_options::overwrite_existing);

        const fs::path zarnDir = zarn::test::testRoot() / "zarn";
        fs::create_directories(zarnDir);
        fs::copy_file(zarn::test::sourceDir() / "middle/qxrm/core/tests/data/Zarn_VS.xml",
                      zarnDir / "Zarn_VS.xml", fs::copy_options::overwrite_existing);
        ::setenv("ZarnDir", zarnDir.c_str(), 1);
        reg::Registry::instance().setValue(reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers",
                                           reg::Value::dword("QxDemo.dll", 1));

        port_ = freePort();
        ::setenv("ZARN_RM_PORT", std::to_string(port_).c_str(), 1);
        host_ =
            std::make_unique<ChildProcess>(install / "bin" / "QxRm", std::vector<std::string>{});
        const auto line = host_->readLine();
        ASSERT_TRUE(line && line->rfind("listening", 0) == 0) << line.value_or("(no output)");
    }
    void TearDown() override {
        if (!host_)
            return;
        host_->kill(SIGTERM);
        EXPECT_EQ(host_->wait(), 0);
    }

    uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> host_;
};

TEST_F(QxRmEmulatedSystems, InitCountsAndLendsThemOneProcessAtATime) {
    ASSERT_EQ(QxRmInitialize(), 2);
    EXPECT_EQ(QxRmGetNumberOfSystems(), 2);

    QXSYSTEMSTATE state{};
    ASSERT_EQ(QxRmGetSystemStateByIndex(2, &state), 1);
    EXPECT_EQ(state.LookupHandle, 0x6000Cu);
    EXPECT_EQ(state.BoardType, 0x802u);
    EXPECT_STREQ(state.BoardName, "QxDemo 12-bit");

    // A second process takes the first system; this one the second; a third finds none.
    ChildProcess other(testsDir() / "qxrm_test_client", {"init", "get", "hold"});
    std::optional<ClientResult> got;
    while (auto line = other.readLine())
        if (auto r = parseClientLine(*line); r && r->op == "get") {
            got = r;
            break;
        }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 1);
    EXPECT_EQ(got->handle, 0x6000Bu);
    uint32_t handle = 0;
    EXPECT_EQ(QxRmGetSystem(0, 0, 0, &handle, 0), 1);
    EXPECT_EQ(handle, 0x6000Cu);
    const auto third = [] {
        ChildProcess c(testsDir() / "qxrm_test_client", {"init", "get"});
        std::optional<ClientResult> r;
        while (auto line = c.readLine())
            if (auto p = parseClientLine(*line); p && p->op == "get")
                r = p;
        return r;
    }();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, qxdrv::kErrNoFreeSystem);
    EXPECT_EQ(third->handle, 0u);

    EXPECT_EQ(QxRmLockSystem(0x6000B), qxdrv::kErrLockedByOther);
    EXPECT_EQ(QxRmFreeSystem(handle), 1);
    EXPECT_EQ(QxRmFreeSystem(handle), 0);

    // The owner is killed: its system is lent again.
    other.kill(SIGKILL);
    other.wait();
    ASSERT_EQ(QxRmGetSystem(0x801, 0, 0, &handle, 0), 1);
    EXPECT_EQ(handle, 0x6000Bu);
}

} // namespace
} // namespace zarn::qxrm::test
