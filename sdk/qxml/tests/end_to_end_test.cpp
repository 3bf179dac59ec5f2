// The extension for real: the resource manager runs as a child process over the emulated
// systems of the default configuration, one octave-cli process holds a system while another
// runs a whole session through QxMl.mex.

#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::vector<std::string> octaveArgs(const std::string& code) {
    const std::string path = "addpath('" + std::string(QXML_MEX_DIR) + "'); addpath('" +
                             std::string(QXML_SCRIPT_DIR) + "'); ";
    return {"--norc", "--no-history", "-q", "--eval", path + code};
}

class QxMlEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path root = zarn::test::testRoot() / "install";
        fs::create_directories(root / "bin");
        fs::create_directories(root / "lib");
        // The dispatcher lends systems only to the resource manager of its own installation.
        for (const char* library :
             {QXML_PLATFORM_LIBRARY, QXML_DISPATCHER_LIBRARY, QXML_DEMO_LIBRARY})
            fs::copy_file(library, root / "lib" / fs::path(library).filename());
        fs::copy_file(QXML_RM_HOST, root / "bin" / "QxRm");

        const fs::path zarnDir = zarn::test::testRoot() / "zarn";
        fs::create_directories(zarnDir);
        fs::copy_file(fs::path(QXML_DEMO_CONFIG) / "Zarn_VS.xml", zarnDir / "Zarn_VS.xml");
        ::setenv("ZarnDir", zarnDir.c_str(), 1);
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(
                      fs::path(QXML_DEMO_CONFIG) / "qxdemo.reg", why),
                  zarn::reg::Result::Success)
            << why;
        ::setenv("ZARN_RM_PORT", std::to_string(freePort()).c_str(), 1);

        service_ = std::make_unique<zarn::test::ChildProcess>(root / "bin" / "QxRm",
                                                              std::vector<std::string>{});
        for (;;) {
            const auto line = service_->readLine();
            ASSERT_TRUE(line) << "the resource manager did not start";
            if (line->rfind("listening", 0) == 0)
                break;
        }
        // Octave is not built with the sanitizers; their runtime must be loaded first.
        if (std::string(QXML_OCTAVE_PRELOAD).size() != 0) {
            ::setenv("LD_PRELOAD", QXML_OCTAVE_PRELOAD, 1);
            ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        }
    }

    void TearDown() override {
        ::unsetenv("LD_PRELOAD");
        if (!service_)
            return;
        service_->kill(SIGTERM);
        std::atomic<bool> ended{false};
        std::thread deadline([&] {
            for (int i = 0; i < 100 && !ended; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!ended)
                service_->kill(SIGKILL);
        });
        service_->wait();
        ended = true;
        deadline.join();
    }

    std::unique_ptr<zarn::test::ChildProcess> service_;
};

TEST_F(QxMlEndToEnd, OctaveSessionCapturesWhileAnotherOctaveProcessHoldsASystem) {
    zarn::test::ChildProcess holder(
        QXML_OCTAVE_CLI,
        octaveArgs("QxMl(0); h = QxMl(1, {struct('SampleBits', 12)}); printf('held %d\\n', h); "
                   "fflush(stdout); fgetl(stdin); printf('free %d\\n', QxMl(2, h)); "
                   "fflush(stdout);"));
    const auto held = holder.readLine(std::chrono::seconds(60));
    ASSERT_TRUE(held) << "the holding Octave process did not lock a system";
    ASSERT_EQ(held->rfind("held ", 0), 0u) << *held;
    const long handle = std::stol(held->substr(5));
    ASSERT_GT(handle, 0) << *held;

    const auto session = zarn::test::runProgram(
        QXML_OCTAVE_CLI, octaveArgs("held = " + std::to_string(handle) + "; e2e_session"));
    EXPECT_EQ(session.exitCode, 0) << session.output;
    EXPECT_NE(session.output.find("session done"), std::string::npos) << session.output;

    holder.closeInput();
    const auto freed = holder.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(freed);
    EXPECT_EQ(*freed, "free 1");
    EXPECT_EQ(holder.wait(), 0);
}

} // namespace
