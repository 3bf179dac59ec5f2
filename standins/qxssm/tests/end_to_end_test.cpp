// The acquisition API for real: the resource manager runs as a child process over the
// emulated systems of the default configuration, and client processes lock, configure,
// capture and transfer through libQxSsm.so.

#include "middle/qxrm/testsupport/client_output.h"
#include "middle/qxrm/testsupport/service_under_test.h"
#include "middle/qxrm/testsupport/sine_fit.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

using zarn::test::numbersOf;
using zarn::test::stepsOf;

// Every test gets its own service: installed privately, configured, then started. The
// configuration goes in before the start, and a failed step ends SetUp so that the test body does
// not run.
class QxSsmEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path service = zarn::test::ServiceUnderTest::privateInstallation(
            QXSSM_RM_HOST, {QXSSM_PLATFORM_LIBRARY, QXSSM_DISPATCHER_LIBRARY, QXSSM_DEMO_LIBRARY});
        ASSERT_TRUE(
            zarn::test::ServiceUnderTest::configure(fs::path(QXSSM_DEMO_CONFIG) / "Zarn_VS.xml",
                                                    fs::path(QXSSM_DEMO_CONFIG) / "qxdemo.reg"));
        ASSERT_TRUE(service_.start(zarn::test::ServiceProgram::coreHost(service)));
    }

    // GoogleTest calls this even when SetUp failed, so stop() has to cope with a service that
    // never started.
    void TearDown() override { service_.stop(); }

    zarn::test::ServiceUnderTest service_;
};

// One process holds a system for the whole test while a second runs a full capture. The second is
// given the first one's handle, to show that it cannot use it.
TEST_F(QxSsmEndToEnd, TwoProcessesLockDifferentSystemsAndOneCapturesTheConfiguredSine) {
    zarn::test::ChildProcess holder(QXSSM_CLIENT, {"hold"});
    const auto init = holder.readLine();
    ASSERT_TRUE(init);
    EXPECT_EQ(*init, "init 4") << "QxInitialize counts the four emulated systems";
    // Reading this line before the second process starts ensures that the first lock is already
    // taken.
    const auto got = holder.readLine();
    ASSERT_TRUE(got);
    // Skips the four characters of "get ", leaving the status and the handle.
    const std::vector<long long> held = numbersOf<long long>(got->substr(4));
    ASSERT_EQ(held.size(), 2u) << *got;
    ASSERT_GE(held[0], 0);
    const long long heldHandle = held[1];

    const fs::path sampleFile = zarn::test::testRoot() / "channel1.bin";
    const auto run = zarn::test::runProgram(
        QXSSM_CLIENT, {"capture", std::to_string(heldHandle), sampleFile.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto steps = stepsOf(run.output);
    SCOPED_TRACE(run.output);

    EXPECT_EQ(steps["init"], "4");
    const auto mine = numbersOf<long long>(steps["get"]);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_GE(mine[0], 0);
    EXPECT_NE(mine[1], heldHandle) << "the second process gets another system";

    const auto info = numbersOf<long long>(steps["info"]);
    // Six numbers come before the board name: status, record size, board type, channel count,
    // sample size and resolution.
    ASSERT_GE(info.size(), 6u);
    EXPECT_EQ(info[0], 1);
    // The client set Size to its own sizeof before the call, so this also pins the record's layout
    // at 88 bytes.
    EXPECT_EQ(info[1], 88);
    const long long sampleSize = info[4];
    const long long resolution = info[5];
    const std::string infoText = steps["info"];
    std::string boardName = infoText;
    // Each pass drops one number and the space after it. Six passes leave the name whole, even if
    // it contains spaces.
    for (int i = 0; i < 6; ++i)
        boardName = boardName.substr(boardName.find(' ') + 1);

    EXPECT_EQ(steps["foreign"], "-5") << "a system held by another process";
    EXPECT_EQ(steps["unknown"], "-6");
    EXPECT_EQ(steps["setacq"], "1");
    EXPECT_EQ(steps["setch"], "1");
    EXPECT_EQ(steps["before"], "2000") << "set records wait for the commit";
    EXPECT_EQ(steps["commit"], "1");
    const auto after = numbersOf<long long>(steps["after"]);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], 1) << "pending equals committed after a commit";
    EXPECT_EQ(after[1], 8192);
    EXPECT_EQ(after[2], 10000);
    const double sampleRate = static_cast<double>(after[3]);
    EXPECT_EQ(steps["event"], "1");
    EXPECT_EQ(steps["start"], "1");
    EXPECT_EQ(steps["wait"], "1") << "the end-of-acquisition event is set";
    EXPECT_EQ(steps["transfer"], "1 0 8192");
    // Status, token, event signaled, samples delivered, and whether the buffer changed from its
    // fill pattern.
    EXPECT_EQ(steps["async"], "1 1 1 8192 1");
    EXPECT_EQ(steps["error"].substr(0, 2), "1 ");
    EXPECT_GT(steps["error"].size(), 10u);
    EXPECT_EQ(steps["free"], "1");
    EXPECT_EQ(steps["gone"], "-6") << "a freed system is no longer the process's";

    // The samples follow the configured sine of channel 1 (1600 mV on the 10 V range).
    std::ifstream in(sampleFile, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Exact equality catches both a short file and a wrong sample size before the bytes are
    // decoded.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(8192 * sampleSize));
    std::vector<double> codes(8192);
    for (size_t k = 0; k < codes.size(); ++k) {
        // One-byte samples are unsigned codes, wider ones signed 16-bit; memcpy reads the latter
        // without relying on the buffer's alignment.
        if (sampleSize == 1) {
            codes[k] = static_cast<uint8_t>(bytes[k]);
        } else {
            int16_t v = 0;
            std::memcpy(&v, &bytes[2 * k], 2);
            codes[k] = v;
        }
    }
    ASSERT_GT(sampleRate, 0);
    const zarn::test::SineFit fit =
        zarn::test::fitSine(codes, zarn::test::channelOneFrequency(boardName), sampleRate);
    // The 10 V range reaches 5000 mV either side of its middle, and the resolution is the number
    // of codes in that half. At 128 codes, one code is about 39 mV and 1600 mV about 41 codes. The
    // sign of the resolution does not matter here.
    const double mvPerCode = 5000.0 / std::abs(static_cast<double>(resolution));
    // The tolerance is 5 percent of the amplitude; the residual limit below is 2.5 percent,
    // leaving room for noise but not for a wrong waveform.
    EXPECT_NEAR(fit.amplitude * mvPerCode, 1600.0, 80.0) << boardName;
    EXPECT_LT(fit.residualRms * mvPerCode, 40.0) << boardName;

    // The holder's read loop ends when its input closes, and only then does it free the system and
    // print the line read next.
    holder.closeInput();
    const auto freed = holder.readLine();
    ASSERT_TRUE(freed);
    EXPECT_EQ(*freed, "free 1");
    EXPECT_EQ(holder.wait(), 0) << "the holder ends by itself, its systems torn down";
}

} // namespace
