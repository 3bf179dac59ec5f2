// The extension for real: the resource manager runs as a child process over the emulated
// systems of the default configuration, one octave-cli process holds a system while another
// runs a whole session through QxMl.mex.

#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Builds a batch command line for octave-cli: both directories are put on Octave's load path ahead
// of `code`, so that QxMl and the e2e_session script resolve by name. --norc keeps start-up files
// from changing the session.
std::vector<std::string> octaveArgs(const std::string& code) {
    const std::string path = "addpath('" + std::string(QXML_MEX_DIR) + "'); addpath('" +
                             std::string(QXML_SCRIPT_DIR) + "'); ";
    return {"--norc", "--no-history", "-q", "--eval", path + code};
}

class QxMlEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path service = zarn::test::ServiceUnderTest::privateInstallation(
            QXML_RM_HOST, {QXML_PLATFORM_LIBRARY, QXML_DISPATCHER_LIBRARY, QXML_DEMO_LIBRARY});
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(QXML_DEMO_CONFIG) / "Zarn_VS.xml", fs::path(QXML_DEMO_CONFIG) / "qxdemo.reg"));
        // The service is started before LD_PRELOAD is set below, so the preload is meant for the
        // Octave processes that the test starts afterwards.
        ASSERT_TRUE(service_.start(zarn::test::ServiceProgram::coreHost(service)));
        // Octave is not built with the sanitizers; their runtime must be loaded first.
        if (std::string(QXML_OCTAVE_PRELOAD).size() != 0) {
            ::setenv("LD_PRELOAD", QXML_OCTAVE_PRELOAD, 1);
            ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        }
    }

    // GoogleTest also runs this after a fatal failure in SetUp, so stop() can be reached with a
    // service that did not start.
    void TearDown() override {
        ::unsetenv("LD_PRELOAD");
        service_.stop();
    }

    zarn::test::ServiceUnderTest service_;
};

TEST_F(QxMlEndToEnd, OctaveSessionCapturesWhileAnotherOctaveProcessHoldsASystem) {
    // The holder locks a system, reports its handle and then blocks in fgetl. That keeps the
    // system locked for as long as the test leaves the holder's input open.
    zarn::test::ChildProcess holder(
        QXML_OCTAVE_CLI,
        octaveArgs("QxMl(0); h = QxMl(1, {struct('SampleBits', 12)}); printf('held %d\\n', h); "
                   "fflush(stdout); fgetl(stdin); printf('free %d\\n', QxMl(2, h)); "
                   "fflush(stdout);"));
    const auto held = holder.readLine(std::chrono::seconds(60));
    ASSERT_TRUE(held) << "the holding Octave process did not lock a system";
    ASSERT_EQ(held->rfind("held ", 0), 0u) << *held;
    // "held " is five characters long, so "held 3" yields handle 3.
    const long handle = std::stol(held->substr(5));
    ASSERT_GT(handle, 0) << *held;

    const auto session = zarn::test::runProgram(
        QXML_OCTAVE_CLI, octaveArgs("held = " + std::to_string(handle) + "; e2e_session"));
    EXPECT_EQ(session.exitCode, 0) << session.output;
    EXPECT_NE(session.output.find("session done"), std::string::npos) << session.output;

    // End of input makes fgetl return, and the holder then frees its system and exits. This has to
    // come after the session, which needs the system still held.
    holder.closeInput();
    const auto freed = holder.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(freed);
    EXPECT_EQ(*freed, "free 1");
    EXPECT_EQ(holder.wait(), 0);
}

} // namespace
