// The library for real: the resource-manager service runs as a child of the test over the
// emulated systems of the default configuration, with its own registry, namespace and port;
// client processes that load only libQxLv.so lock, configure, capture and transfer.

#include "middle/qxrm/testsupport/client_output.h"
#include "middle/qxrm/testsupport/service_under_test.h"
#include "middle/qxrm/testsupport/sine_fit.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <chrono>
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

class QxLvEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: clean state first, then the configuration, then the service that runs
        // on it. A failed ASSERT here makes the framework skip the test body.
        zarn::test::freshCaseState();
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(QXLV_DEMO_CONFIG) / "Zarn_VS.xml", fs::path(QXLV_DEMO_CONFIG) / "qxdemo.reg"));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
    }

    // Runs even when a fatal assertion ended the test early, so the child service does not outlive
    // its test.
    void TearDown() override { service_.stop(); }

    zarn::test::ServiceUnderTest service_;
};

TEST_F(QxLvEndToEnd, ConfiguresCapturesAndTransfersTheSineWhileAnotherProcessHoldsASystem) {
    // The holder must own its system before the capture client starts. Reading its "get" line
    // below ensures that, since the line is printed after the lock call returns.
    zarn::test::ChildProcess holder(QXLV_CLIENT, {"hold"});
    const auto init = holder.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(init);
    EXPECT_EQ(*init, "init 4");
    const auto got = holder.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(got);
    // Skips the four characters of "get ", leaving the status and the handle.
    const std::vector<double> held = numbersOf(got->substr(4));
    ASSERT_EQ(held.size(), 2u) << *got;
    EXPECT_EQ(held[0], 1);

    const fs::path sampleFile = zarn::test::testRoot() / "channel1.bin";
    const auto run = zarn::test::runProgram(QXLV_CLIENT, {"capture", sampleFile.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Splits the output into steps looked up by their first word. A step that was not printed
    // reads as empty text, so its check fails instead of crashing.
    auto steps = stepsOf(run.output);
    SCOPED_TRACE(run.output);

    EXPECT_EQ(steps["init"], "4");
    const auto mine = numbersOf(steps["get"]);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0], 1);
    // The holder is still waiting on its input here and keeps its lock, so equal handles would
    // mean one system was given out twice.
    EXPECT_NE(mine[1], held[1]) << "the second process gets another system";
    EXPECT_EQ(steps["name"], "1 QxDemo 16-bit");
    const auto info = numbersOf(steps["info"]);
    ASSERT_EQ(info.size(), 7u);
    EXPECT_EQ(info[0], 1);
    EXPECT_GT(info[1], 0) << "memory";
    EXPECT_EQ(info[2], 0x804) << "board type";
    EXPECT_EQ(info[4], 4) << "channels";
    EXPECT_EQ(info[6], 16) << "sample bits";
    const auto sample = numbersOf(steps["sample"]);
    ASSERT_EQ(sample.size(), 4u);
    EXPECT_EQ(sample[1], 2);
    // Kept for converting sample codes to millivolts at the end.
    const double resolution = sample[2];
    EXPECT_EQ(steps["serial"].substr(0, 2), "1 ");
    EXPECT_EQ(steps["badboard"], "-68");
    const auto rates = numbersOf(steps["rates"]);
    // Two statuses, the count and the five rates themselves.
    ASSERT_EQ(rates.size(), 8u);
    EXPECT_EQ(rates[0], 1);
    EXPECT_EQ(rates[1], 1);
    EXPECT_EQ(rates[2], 5) << "the five rates of the 16-bit system";
    EXPECT_EQ(rates[3], 200e6);
    // Both libraries carry version records: neither text is "Unknown".
    EXPECT_EQ(steps["versions"].find("Unknown"), std::string::npos) << steps["versions"];
    EXPECT_EQ(steps["versions"].substr(0, 2), "1 ");

    EXPECT_EQ(steps["acquisition"], "1");
    EXPECT_EQ(steps["channel"], "1");
    // The status, then the flag. The client presets the flag to 9, so a 1 or 0 here was really
    // written by the call.
    EXPECT_EQ(steps["changed"], "1 1");
    EXPECT_EQ(steps["unchanged"], "1 0") << "equal now: no commit";
    const auto query = numbersOf(steps["query"]);
    ASSERT_EQ(query.size(), 5u);
    EXPECT_EQ(query[0], 1);
    EXPECT_EQ(query[1], 100e6);
    EXPECT_EQ(query[2], 8192);
    EXPECT_EQ(query[4], -1);
    EXPECT_EQ(steps["querych"], "1 10000 1000000") << "the committed channel";
    EXPECT_EQ(steps["start"], "1");
    EXPECT_EQ(steps["status"], "0");
    EXPECT_EQ(steps["transfer"], "1 0 8192");
    EXPECT_EQ(steps["freeall"], "1");
    EXPECT_EQ(steps["gone"], "-6");

    // Channel 1 of the 16-bit system: a 1 MHz sine of 1600 mV, on the 10 V range.
    std::ifstream in(sampleFile, std::ios::binary);
    // istreambuf_iterator reads raw bytes without skipping any that look like white space. A file
    // that is not there yields an empty vector, which the size check catches.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 8192u * 2);
    std::vector<double> codes(8192);
    for (size_t k = 0; k < codes.size(); ++k) {
        int16_t v = 0;
        // Copies the two bytes because a char array need not be aligned for int16_t. Client and
        // test share one machine, so the byte order matches.
        std::memcpy(&v, &bytes[2 * k], 2);
        codes[k] = v;
    }
    // At 100 MS/s a 1 MHz sine has 100 samples per period, so 8192 samples cover nearly 82
    // periods.
    const auto [amplitude, residual] = zarn::test::fitSine(codes, 1e6, 100e6);
    // The resolution is the number of codes for half the range, 5000 mV, and its sign does not
    // matter here. With 32768 codes, one code would be about 0.153 mV and 1600 mV about 10486
    // codes.
    const double mvPerCode = 5000.0 / std::abs(resolution);
    // Allows 5 percent on the amplitude. The residual limit below catches a record that has the
    // right size but is not a clean sine.
    EXPECT_NEAR(amplitude * mvPerCode, 1600.0, 80.0);
    EXPECT_LT(residual * mvPerCode, 40.0);

    // End of input is the holder's signal to free its system and exit. It comes after the capture
    // so that the lock lasted through the whole run.
    holder.closeInput();
    const auto freed = holder.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(freed);
    EXPECT_EQ(*freed, "free 1");
    EXPECT_EQ(holder.wait(), 0);
}

} // namespace
