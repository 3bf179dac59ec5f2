// The road from a capture to saved measurements for real: the resource-manager service runs
// over the default emulated systems, a capture process fills waveform buffers through
// libQxSsm.so as a buffer stage does, measures and saves them, and a Python script reads the
// signal and waveform-parameter files back through zarncom and checks them with NumPy.

#include "middle/qxrm/testsupport/client_output.h"
#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/testsupport/test_environment.h"
#include "scope/stdzarn/tests/conformance_classes.h"
#include "scope/stdzarn/tests/road_settings.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using namespace stdzarn::road;
using zarn::test::numbersOf;
using zarn::test::stepsOf;

class RoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        const fs::path demo = zarn::test::sourceDir() / "boards/userspace/qxdemo/config";
        ASSERT_TRUE(
            zarn::test::ServiceUnderTest::configure(demo / "Zarn_VS.xml", demo / "qxdemo.reg"));
        ASSERT_TRUE(stdzarn::conformance::importServerClasses());
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
    }
    void TearDown() override { service_.stop(); }

    zarn::test::ServiceUnderTest service_;
};

// The four numbers a measuring step printed: Frequency, Amplitude, Mean, RMS.
std::vector<double> measuredOf(const std::string& text) {
    std::vector<double> v = numbersOf<double>(text);
    v.resize(4, NAN);
    return v;
}

std::string jsonNumber(double x) {
    std::ostringstream out;
    out.precision(17);
    out << x;
    return out.str();
}

TEST_F(RoadTest, CaptureFillsBuffersThatMeasureAndSaveWhatTheSystemsFileConfigures) {
    const fs::path folder = zarn::test::testRoot() / "road";
    fs::create_directories(folder);
    const auto run = zarn::test::runProgram(ROAD_CAPTURE, {folder.string()});
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.exitCode, 0);
    auto steps = stepsOf(run.output);
    for (long long status : numbersOf<long long>(steps["capture"]))
        EXPECT_GE(status, 0) << "every API call of the capture succeeds";
    const auto config = numbersOf<long long>(steps["config"]);
    ASSERT_EQ(config.size(), 5u);
    EXPECT_EQ(config[0], kSampleRate);
    EXPECT_EQ(config[1], kRecords);
    EXPECT_EQ(config[2], kDepth);
    EXPECT_EQ(config[3], kPreTrigger);
    ASSERT_GT(config[4], 0) << "the tick frequency of the time stamps";

    std::string channels;
    for (uint32_t channel : {kSineChannel, kSquareChannel}) {
        const std::string n = std::to_string(channel);
        SCOPED_TRACE("channel " + n);
        EXPECT_EQ(steps["fill" + n], "0x00000000");
        EXPECT_EQ(steps["ticks" + n], std::to_string(config[4]))
            << "the stamps count at the clock the increment is taken from";
        const std::vector<double> measured = measuredOf(steps["measured" + n]);
        EXPECT_NEAR(measured[0], kFrequency, kFrequency * 0.01);
        // A sine's flat levels lie where its noisy crests are densest, a little inside them.
        EXPECT_NEAR(measured[1], kAmplitude, kAmplitude * 0.08);
        EXPECT_NEAR(measured[2], 0.0, 0.05) << "both signals swing around 0 V";
        EXPECT_EQ(steps["save" + n], "0x00000000") << "signal and waveform-parameter file";
        // The file holds the samples and scaling: the reloaded buffer measures the same.
        const std::vector<double> reloaded = measuredOf(steps["reloaded" + n]);
        for (size_t k = 0; k < measured.size(); ++k)
            EXPECT_NEAR(reloaded[k], measured[k], std::abs(measured[k]) * 1e-9) << k;

        const auto stamps = numbersOf<long long>(steps["stamps" + n]);
        ASSERT_EQ(stamps.size(), kRecords);
        EXPECT_LT(stamps[0], stamps[1]);
        EXPECT_LT(stamps[1], stamps[2]);
        std::string list;
        for (long long s : stamps)
            list += (list.empty() ? "" : ", ") + std::to_string(s);
        channels += std::string(channels.empty() ? "" : ", ") + "{\"file\": \"" +
                    (folder / fileName(channel)).string() + "\", \"name\": \"" +
                    channelName(channel) + "\", \"stamps\": [" + list + "]}";
    }

    const std::string settings =
        "{\"frequency\": " + jsonNumber(kFrequency) + ", \"amplitude\": " + jsonNumber(kAmplitude) +
        ", \"records\": " + std::to_string(kRecords) +
        ", \"increment\": " + jsonNumber(1.0 / static_cast<double>(config[4])) +
        ", \"channels\": [" + channels + "]}";
    std::vector<std::string> script = {std::string("PYTHONPATH=") + ROAD_PYTHON_PATH};
    // An interpreter built without the address sanitizer takes its runtime first.
    if (*ROAD_ASAN_RUNTIME)
        script.insert(script.end(), {std::string("LD_PRELOAD=") + ROAD_ASAN_RUNTIME,
                                     "ASAN_OPTIONS=detect_leaks=0"});
    script.insert(script.end(), {"/usr/bin/python3", ROAD_SCRIPT, settings});
    const auto checked = zarn::test::runProgram("/usr/bin/env", script);
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

} // namespace
