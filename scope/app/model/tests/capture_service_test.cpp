// The capture engine over the real acquisition API: the resource-manager service runs as a
// child of the test over emulated systems; this process loads libQxSsm.so, locks a system and
// captures once and continuously, then reads the samples back.
#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/testsupport/test_environment.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/card_acquisition.h"
#include "scope/app/model/direct_control.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Each test gets its own service process, a locked system and a control over it. SetUp goes from
// the service up to the control and TearDown takes them down in reverse.
class CaptureOverTheService : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(VT_CAPTURE_TEST_DATA) / "Zarn_VS.xml",
            fs::path(VT_CAPTURE_DEMO_CONFIG) / "qxdemo.reg"));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        std::string error;
        ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
        ASSERT_EQ(VTAcq().Initialize(), 2);
        ASSERT_GE(VTAcq().GetSystem(&system_, 0, 0, 16, 0), 0);
        control_ =
            std::make_unique<IDirectVelotraceControl>(system_, VTControlOptions{}, settings_, ui_);
    }
    void TearDown() override {
        // The control uses the system handle, so it goes before the system is freed, and the
        // service stops only after both.
        control_.reset();
        // TearDown also runs when an assertion in SetUp has failed, possibly before a system was
        // locked.
        if (system_ != 0)
            VTAcq().FreeSystem(system_);
        service_.stop();
    }

    // Each call needs a key not used before, as a new key is what lets the next capture through.
    // The limit of ten seconds turns a hang into a failure.
    bool waitDone(int32_t key) {
        zarn::sync::Event& done = control_->RequestCapture(key, 1);
        return zarn::sync::waitOne(done, 10000).status == zarn::sync::WaitStatus::Signaled;
    }

    // The stored values of channel 1 from `start`, as the driver gives them.
    std::vector<int16_t> raw(int64_t start, int64_t length) {
        // The driver may begin earlier than asked, so the buffer has 4096 values to spare for that
        // lead.
        std::vector<int16_t> samples(size_t(length) + 4096);
        QXTRANSFERREQUEST request{};
        QXTRANSFERRESULT result{};
        request.Channel = 1;
        request.Segment = 1;
        request.StartAddress = start;
        request.Length = length;
        request.Buffer = samples.data();
        EXPECT_GE(VTAcq().Transfer(system_, &request, &result), 0);
        EXPECT_LE(result.ActualStart, start);
        // Removes the lead so that element 0 is the sample at the requested start: for start 1000
        // and an actual start of 992, eight values go.
        samples.erase(samples.begin(), samples.begin() + (start - result.ActualStart));
        samples.resize(size_t(length));
        return samples;
    }

    // The emulated system answers "ended" to every status query and plays its acquisition on
    // a thread of its own: wait until its stored values stop changing.
    std::vector<int16_t> settledRaw(int64_t start, int64_t length) {
        std::vector<int16_t> last = raw(start, length);
        for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::vector<int16_t> next = raw(start, length);
            if (next == last)
                return next;
            last = std::move(next);
        }
        return last;
    }

    zarn::test::ServiceUnderTest service_;
    VTCaptureSettings settings_;
    VTHeadlessCaptureUi ui_;
    uint32_t system_ = 0;
    std::unique_ptr<IDirectVelotraceControl> control_;
};

} // namespace

TEST_F(CaptureOverTheService, OneShotCaptureAndItsSamples) {
    control_->StartCaptureThread();
    control_->OneShot();
    ASSERT_TRUE(waitDone(1));
    EXPECT_TRUE(control_->Status() & kVTStatusEnded);
    EXPECT_FALSE(control_->Status() & (kVTStatusRunning | kVTStatusAborted));
    // The comparison below reads samples 0 to 999, so more than that must be valid.
    EXPECT_GT(control_->ValidLength(), 1000);
    EXPECT_TRUE(ui_.Messages().empty()) << ui_.Messages()[0];

    const int32_t offset = control_->Committed().Acquisition().SampleOffset;
    // The stored values are read first and only once they are settled; otherwise GetData could see
    // different samples than this copy.
    const std::vector<int16_t> stored = settledRaw(0, 1000);
    std::vector<int32_t> data(1000);
    ASSERT_EQ(control_->GetData(1, 0, 1000, 1, data.data()), VT_S_OK);
    bool varies = false;
    for (size_t i = 0; i < data.size(); ++i) {
        // GetData takes the offset off each value, using its low 16 bits as a signed number: a
        // stored 100 with offset -4 reads as 104.
        ASSERT_EQ(data[i], int32_t(stored[i]) - int16_t(offset)) << i;
        varies |= data[i] != data[0];
    }
    EXPECT_TRUE(varies); // a sine, not a constant

    // Decimated by 4: sums of four stored values less the offset.
    control_->SetDecimation(4);
    control_->OneShot();
    ASSERT_TRUE(waitDone(2));
    EXPECT_TRUE(control_->Status() & kVTStatusDecimated);
    const std::vector<int16_t> again = settledRaw(0, 1000);
    std::vector<int32_t> sums(250);
    // The length still counts stored samples, so 1000 of them fill 250 sums.
    ASSERT_EQ(control_->GetData(1, 0, 1000, 1, sums.data()), VT_S_OK);
    for (size_t i = 0; i < sums.size(); ++i) {
        int32_t sum = 0;
        for (size_t k = 0; k < 4; ++k)
            sum += int32_t(again[4 * i + k]) - int16_t(offset);
        ASSERT_EQ(sums[i], sum) << i;
    }
    control_->StopCaptureThread();
}

TEST_F(CaptureOverTheService, ContinuousCapturesUntilStopped) {
    control_->StartCaptureThread();
    control_->Continuous();
    // The continuous mode stays on throughout; a new key per round waits for one more capture.
    for (int32_t key = 1; key <= 4; ++key)
        ASSERT_TRUE(waitDone(key)) << key;
    EXPECT_TRUE(control_->IsContinuous());
    control_->Stop();
    EXPECT_FALSE(control_->IsContinuous());
    control_->StopCaptureThread();
    EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(CaptureOverTheService, ForceAbortAndTimeoutOfAWaitingCapture) {
    // A multi-record capture without time-out waits until the trigger is forced.
    control_->Edited().SetSegmentCount(2);
    // No time-out can end this capture, so the wait below relies on the force requested after the
    // start.
    control_->Edited().SetTriggerTimeout(0xFFFFFFFFu);
    control_->StartCaptureThread();
    control_->OneShot();
    control_->RequestForce();
    ASSERT_TRUE(waitDone(1));
    EXPECT_TRUE(control_->Status() & kVTStatusEnded);
    control_->StopCaptureThread();
}

TEST_F(CaptureOverTheService, TheCardsRateTablesAreTheLibrarysTables) {
    // The card creates a control of its own for the same system, so the one of the fixture is
    // released first.
    control_.reset();
    VTCardAcquisition card(0, system_, VTCardOptions{}, settings_, ui_);
    ASSERT_TRUE(card.Valid());
    ASSERT_GT(card.RateTableCount(), 0u);
    for (size_t t = 0; t < card.RateTableCount(); ++t) {
        std::vector<_SampleRateTable> direct = {{card.RateTableMode(t), 0, nullptr}};
        // The table is fetched in two calls: with last argument 1 only the count is filled in,
        // then the entries are attached and 0 fetches the rows. The buffer belongs to the vector
        // and must outlive the second call.
        ASSERT_EQ(GetSRTable(system_, direct, 1), 1);
        std::vector<_SampleRateEntry> entries(direct[0].Count);
        direct[0].Entries = entries.data();
        ASSERT_EQ(GetSRTable(system_, direct, 0), 1);
        const auto& rows = card.RateRows(t);
        // Equal sizes are asserted first, because the loop indexes both lists with the same row
        // number.
        ASSERT_EQ(rows.size(), entries.size()) << t;
        for (size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(rows[r].Rate, entries[r].Rate);
            EXPECT_STREQ(rows[r].Text, entries[r].Text);
        }
    }
    // A capture through the card's control.
    card.Control()->StartCaptureThread();
    card.Control()->OneShot();
    zarn::sync::Event& done = card.Control()->RequestCapture(1, 1);
    ASSERT_EQ(zarn::sync::waitOne(done, 10000).status, zarn::sync::WaitStatus::Signaled);
    EXPECT_TRUE(card.GetControlStatus() & kVTStatusEnded);
    // Stops the thread while the card and its control still exist; both end with this scope.
    card.Control()->StopCaptureThread();
}
