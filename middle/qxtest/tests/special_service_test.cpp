// Saving, the software histogram and the special transfers against the running service and
// an emulated two-channel system.

#include "middle/qxfs/qxfs.h"
#include "middle/qxtest/engine/engine.h"
#include "middle/qxtest/tests/api_service_suite.h"
#include "middle/qxtest/tests/recording_host.h"
#include "standins/qxssm/qxssm.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace zarn::qxtest {
namespace {

namespace fs = std::filesystem;

// Runs engine commands against a service with emulated systems and checks results that depend on
// real captures: saved files, byte counts of the software histogram and the statuses of refused
// transfers. The fixture locks one system, commits a dual-channel setup and allocates buffers
// before each test. A test then captures to the end, issues its commands, and reads the outcome
// from the engine's fields, the saved files or the messages kept by the host. The host answers the
// save chooser with a preset path, or with a cancel when none is set.
class SavingHost : public test::RecordingHost {
public:
    std::optional<std::string> chooseSaveFile(const SaveFileRequest&) override { return path; }
    std::optional<std::string> path;
};

class SpecialTransfersService : public test::ApiServiceSuite {
protected:
    void SetUp() override {
        test::ApiServiceSuite::SetUp();
        // A skip in the base SetUp leaves only that function, so without this check the engine
        // would be built with no service behind it.
        if (IsSkipped())
            return;
        engine_ = std::make_unique<QxTestEngine>(QxTestOptions{}, library_->entries(),
                                                 bindDriverEntries(), host_);
        QxTestEngine& e = *engine_;
        ASSERT_EQ(e.access().countSystems(0), 4);
        test::lockSystemByName(e, "QxDemo 14-bit");
        ASSERT_EQ(e.QxTestInitSystem(), 0);
        // Both channels, the whole signal in range, dual mode.
        e.acquisition.Mode = 2;
        for (uint32_t i = 0; i < 2; ++i) {
            // A range of 10000 mV reaches 5000 mV either side of zero, which leaves room for both
            // test signals.
            e.channel(i)->InputRange = 10000;
            e.channel(i)->Impedance = 1000000;
        }
        ASSERT_EQ(e.QxTestCommitConfig(), 0);
        // The buffers must fit the configuration just committed, so those from initialisation are
        // replaced.
        e.QxTestFreeBuffers();
        ASSERT_EQ(e.QxTestAllocBuffers(), 1);
        host_.messages.clear();
    }
    void TearDown() override {
        // The engine is null after a skipped SetUp. Otherwise access is released while the engine
        // still exists.
        if (engine_)
            engine_->access().release();
        engine_.reset();
    }

    SavingHost host_;
    std::unique_ptr<QxTestEngine> engine_;
};

// Reads the saved files back and compares each signal's amplitude with the emulated one, which
// also shows that the two channels were not swapped.
TEST_F(SpecialTransfersService, SavedChannelsFollowTheirSignals) {
    QxTestEngine& e = *engine_;
    ASSERT_TRUE(test::pollCaptureToEnd(*engine_));
    const fs::path dir = zarn::test::testRoot() / "capture";
    fs::create_directories(dir);
    host_.path = (dir / "Channel.SIG").string();
    e.QxTestSaveChannels();
    ASSERT_TRUE(host_.messages.empty())
        << host_.messages[0].caption << ": " << host_.messages[0].text;
    // One code in millivolts, taking half the input range over the resolution. The absolute value
    // makes the result independent of the resolution's sign.
    const double mvPerCode = 5000.0 / std::abs(e.systemInfo.SampleResolution);
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        // The chosen Channel.SIG is a base name: the engine adds the two-digit channel number and
        // a lower-case extension, giving Channel01.sig and Channel02.sig.
        std::ifstream in(dir / ("Channel0" + std::to_string(n) + ".sig"), std::ios::binary);
        std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        ASSERT_GT(bytes.size(), 512u);
        QXSIGFILEINFO info{};
        info.size = sizeof info;
        char comment[QX_SIG_COMMENT_SIZE] = {};
        char name[QX_SIG_NAME_SIZE] = {};
        ASSERT_EQ(ConvertFromSigHeader(bytes.data(), &info, comment, name), 1);
        EXPECT_EQ(info.InputRange, 10000u);
        EXPECT_EQ(info.SampleRate, e.acquisition.SampleRate);
        EXPECT_EQ(info.RecordCount, 1u);
        // A file is a 512-byte header followed by two-byte samples, with nothing after them. The
        // record may be longer than the depth but not shorter.
        ASSERT_EQ(bytes.size(), 512u + size_t(info.RecordLength) * 2);
        EXPECT_GE(info.RecordLength, e.acquisition.Depth);
        int16_t lo = INT16_MAX, hi = INT16_MIN;
        for (int64_t i = 0; i < info.RecordLength; ++i) {
            int16_t v;
            std::memcpy(&v, bytes.data() + 512 + 2 * i, 2);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // Channel 1: a sine of 1600 mV; channel 2: a triangle of 1000 mV.
        EXPECT_NEAR((hi - lo) / 2.0 * mvPerCode, n == 1 ? 1600 : 1000, 120);
    }
}

TEST_F(SpecialTransfersService, SoftwareHistogramCountsEveryDeliveredByte) {
    QxTestEngine& e = *engine_;
    // Both toggles come before the capture, so that the transfer at its end already fills the
    // bins.
    e.QxTestToggleHistogramView();
    e.QxTestToggleSoftwareHistogram();
    ASSERT_TRUE(e.softwareHistogram);
    ASSERT_TRUE(test::pollCaptureToEnd(*engine_));
    ASSERT_TRUE(host_.messages.empty()) << host_.messages[0].caption;

    // What the same request delivers: the bins count its bytes from the requested start on.
    QXTRANSFERREQUEST request{};
    request.Channel = 1;
    request.Segment = 1;
    request.StartAddress = e.acquisition.TriggerHoldoff > 0 ? -e.acquisition.TriggerHoldoff
                                                            : e.acquisition.TriggerDelay;
    request.Length = e.acquisition.Depth + e.acquisition.TriggerHoldoff + 64;
    QXTRANSFERRESULT result{};
    ASSERT_GE(e.access().transfer(&request, &result), 0);
    // Delivery may begin before the requested start, and those samples are not counted: a request
    // for 0 answered from -16 would skip 16. What remains is doubled, as a sample has two bytes.
    const int64_t skipped =
        request.StartAddress > result.ActualStart ? request.StartAddress - result.ActualStart : 0;
    const uint64_t expected = uint64_t(result.ActualLength - skipped) * 2;
    for (int k = 0; k < 2; ++k) {
        uint64_t sum = 0;
        const uint32_t* bins = e.histogramBins.data() + size_t(k) * e.binsPerChannel;
        // The channels lie binsPerChannel apart, but a byte has only 256 values, so only the first
        // 256 bins of each are summed.
        for (uint32_t b = 0; b < 256; ++b)
            sum += bins[b];
        EXPECT_EQ(sum, expected) << "channel " << k + 1;
        EXPECT_EQ(e.histogramSum[k], expected);
        EXPECT_GT(e.histogramMax[k], 0u);
    }
}

// Each feature is switched off again before the next is tried, so that a transfer takes just one
// path. The messages then arrive in the order of the table below, two each for the transfers made
// per channel and one for the time stamps.
TEST_F(SpecialTransfersService, RefusalsOfTheEmulatedSystemAreReported) {
    QxTestEngine& e = *engine_;
    ASSERT_TRUE(test::pollCaptureToEnd(*engine_));
    e.QxTestToggleTransferExBuffer();
    ASSERT_TRUE(e.transferExBuffer);
    e.QxTestTransferAfterCapture(false);
    e.QxTestToggleTransferExBuffer();

    e.QxTestToggleHistogramView();
    e.QxTestTransferAfterCapture(false);
    e.QxTestToggleHistogramView();

    std::vector<int64_t> stamps;
    EXPECT_EQ(e.QxTestGetTimeStamps(stamps), 0u);

    struct Expected {
        const char* caption;
        const char* status;
    };
    const Expected expected[] = {
        {"Error transferEx (Channel 1)", "(-45)"}, {"Error transferEx (Channel 2)", "(-45)"},
        {"Error transfer (Channel 1)", "(-58)"},   {"Error transfer (Channel 2)", "(-58)"},
        {"Error GetTimeStamps", "(-47)"},
    };
    ASSERT_EQ(host_.messages.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(host_.messages[i].caption, expected[i].caption);
        EXPECT_NE(host_.messages[i].text.find(expected[i].status), std::string::npos)
            << host_.messages[i].text;
    }
}

} // namespace
} // namespace zarn::qxtest
