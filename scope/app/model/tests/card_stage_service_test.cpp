// Card stages on the real capture control over the resource-manager service with emulated
// systems: the header follows the committed configuration and the samples the channel's
// signal, a request with the same key transfers nothing, deep records below and at the
// transfer limit, record selection, a zoom window and a failed fill, and a fill that asks for
// its key only after a newer capture.
#include "middle/qxrm/testsupport/service_under_test.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/autosave_info.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/tests/model_fixture.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>

namespace {
using namespace vtmodel::test;
namespace fs = std::filesystem;
using zarn::sync::WaitStatus;

constexpr int64_t kLimit = 16384; // transfer limit in samples: a quarter of the buffer bytes

bool waitSet(zarn::sync::Event& e, uint32_t ms = 15000) {
    return zarn::sync::waitOne(e, ms).status == WaitStatus::Signaled;
}

// A card or zoom stage whose next fill can be held before it asks the capture control for
// its key.
class HeldStage : public IDirectVelotraceBuffer {
public:
    HeldStage(IDirectVelotraceControl* control, uint32_t index, const VTZoomCondition* zoom)
        : IDirectVelotraceBuffer(control, index, zoom) {}
    ~HeldStage() override {
        release.set();
        StopWorker();
    }
    bool StartFill() override {
        const bool holding = hold.exchange(false);
        if (holding) {
            held.set();
            std::array<zarn::sync::Waitable*, 2> objects{&stopEvent_, &release};
            zarn::sync::waitAny(objects, zarn::sync::kInfinite);
        }
        const bool started = IDirectVelotraceBuffer::StartFill();
        if (holding)
            asked.set();
        return started;
    }
    std::atomic<bool> hold{false};
    zarn::sync::Event held{true, false}, release{true, false}, asked{true, false};
};

class CardStageOverTheService : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(VT_CAPTURE_TEST_DATA) / "Zarn_VS.xml",
            fs::path(VT_CAPTURE_DEMO_CONFIG) / "qxdemo.reg"));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        std::string error;
        ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
        ASSERT_EQ(VTAcq().Initialize(), 2);
        ASSERT_GE(VTAcq().GetSystem(&system_, 0, 0, 16, 0), 0);
        settings_.BufferSize = kLimit * 4;
        card_ = std::make_unique<VTCard>(system_, nullptr, settings_, &ui_);
        VTGetAppSettings().DefaultDecimMethod = 0;
    }
    void TearDown() override {
        card_.reset();
        if (system_ != 0)
            VTAcq().FreeSystem(system_);
        service_.stop();
        VTGetAppSettings().DefaultDecimMethod = 0;
        ModelTest::TearDown();
    }

    IDirectVelotraceControl& direct() { return card_->Control().Direct(); }
    IDirectVelotraceBuffer& stage(uint32_t input) { return *card_->Control().LiveStage(input); }

    // One capture, and every stage of `inputs` filled for `key`.
    void capture(int32_t key, std::initializer_list<uint32_t> inputs = {1}) {
        direct().StartCaptureThread();
        direct().OneShot();
        for (uint32_t input : inputs)
            ASSERT_TRUE(waitSet(stage(input).RequestData(key, 0))) << input;
    }

    // The record as the control transfers it on its own.
    std::vector<int32_t> direct(uint32_t channel, int64_t start, int64_t length,
                                uint32_t record = 1) {
        // As a stage reads: the stage of the input held (no fill of its own uses the input's
        // transfer buffer meanwhile) and the reader side of the capture/transfer lock.
        std::vector<int32_t> samples(static_cast<size_t>(length));
        EXPECT_TRUE(stage(channel).Lock(kLockExclusive, 15000));
        EXPECT_TRUE(direct().LockForTransfer());
        EXPECT_EQ(direct().GetData(channel, start, length, record, samples.data()), VT_S_OK);
        direct().UnlockForTransfer();
        stage(channel).Unlock(kLockExclusive);
        return samples;
    }

    // The emulated system plays its acquisition on a thread of its own: wait until what the
    // control transfers stops changing, then let the stage read it again.
    void settle(uint32_t input) {
        std::vector<int32_t> last = direct(input, 0, 64);
        for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::vector<int32_t> next = direct(input, 0, 64);
            if (next == last)
                break;
            last = std::move(next);
        }
        stage(input).ClearPending();
        stage(input).RefreshNow();
    }

    void deepConfiguration(int64_t segmentSize, uint32_t records = 2) {
        VTCaptureConfig& edited = direct().Edited();
        edited.SetPreTrigger(0, false);
        edited.SetDepth(segmentSize);
        edited.SetSegmentCount(records);
        edited.SetTriggerTimeout(1000);
    }

    zarn::test::ServiceUnderTest service_;
    VTCaptureSettings settings_;
    VTHeadlessCaptureUi ui_;
    uint32_t system_ = 0;
    std::unique_ptr<VTCard> card_;
};

TEST_F(CardStageOverTheService, TheHeaderFollowsTheCommittedConfigurationAndTheSamplesTheSignal) {
    ASSERT_GE(card_->Channels.size(), 2u);
    capture(1, {1, 2});
    const QXACQUISITIONCONFIG acq = direct().Committed().Acquisition();
    for (uint32_t input : {1u, 2u}) {
        SCOPED_TRACE(input);
        settle(input);
        IDirectVelotraceBuffer& s = stage(input);
        ASSERT_TRUE(s.HasData());
        VTBufferHeader h{};
        ASSERT_TRUE(s.LockAndReadHeader(&h, kLockShared, 1000));
        const QXCHANNELCONFIG* ch = direct().Committed().Channel(input);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(h.SampleBits, int32_t(acq.SampleBits));
        EXPECT_EQ(h.Resolution, acq.SampleResolution);
        EXPECT_EQ(h.SampleOffset, acq.SampleOffset);
        EXPECT_EQ(h.RecordCount, 1);
        EXPECT_EQ(h.MultiSampleCount, 1);
        EXPECT_EQ(h.PreTrigger, acq.SegmentSize - acq.Depth);
        EXPECT_EQ(h.RecordLength, direct().ValidLength());
        EXPECT_EQ(h.SamplePeriodPs, std::llround(double(direct().GetSampleInterval()) * 1000.0));
        EXPECT_EQ(h.InputRangeMv, ch->InputRange);
        EXPECT_EQ(h.DcOffsetMv, direct().GetCommittedDcOffset(input));
        EXPECT_EQ(h.InputFlags, 1 | GetImpedCoupling(ch->Coupling, ch->Impedance));
        EXPECT_FALSE(s.IsDecimated());
        ASSERT_NE(h.Data, nullptr);
        const std::vector<int32_t> got(h.Data, h.Data + h.RecordLength);
        // The waveform object: time axis and range in volts.
        double start = 0, finish = 0, min = 0, max = 0;
        s.BufferObject()->get_Start(&start);
        s.BufferObject()->get_Finish(&finish);
        s.BufferObject()->get_Min(&min);
        s.BufferObject()->get_Max(&max);
        s.Unlock(kLockShared);
        const double dt = double(h.SamplePeriodPs) * 1e-12;
        EXPECT_NEAR(start, -double(h.PreTrigger) * dt, 1e-15);
        EXPECT_NEAR(finish - start, double(h.RecordLength) * dt, 1e-12);
        EXPECT_NEAR(max - min, h.InputRangeMv / 1000.0, 1e-9);
        const std::vector<int32_t> expected = direct(input, -h.PreTrigger, h.RecordLength);
        bool varies = false;
        for (int64_t i = 0; i < h.RecordLength; ++i) {
            ASSERT_EQ(got[size_t(i)], expected[size_t(i)]) << i;
            varies |= got[size_t(i)] != got[0];
        }
        EXPECT_TRUE(varies);
    }
    for (int i = 0; i < 300 && direct().TransfersInProgress() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(direct().TransfersInProgress(), 0);

    // The same key again: answered at once, nothing transferred (the memory keeps a mark).
    IDirectVelotraceBuffer& s = stage(1);
    ASSERT_TRUE(s.Lock(kLockExclusive, 1000));
    s.Header().Data[0] = 0x5A5A5A;
    s.Unlock(kLockExclusive);
    zarn::sync::Event& done = s.RequestData(1, 0);
    EXPECT_TRUE(done.isSet());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(s.Header().Data[0], 0x5A5A5A);
    EXPECT_TRUE(ui_.Messages().empty()) << ui_.Messages()[0];
}

TEST_F(CardStageOverTheService, DeepRecordsBelowAndAtTheTransferLimit) {
    struct Case {
        int64_t segmentSize;
        int16_t method;
        bool decimated;
        int16_t multi;
        int64_t factor;
    };
    const Case cases[] = {
        {kLimit - 1, 0, false, 1, 1}, // fits: transferred whole
        {kLimit, 0, true, 2, 3},      // min/max pairs halve the limit: 16384 / 8192 + 1
        {kLimit, 1, true, 1, 2},      // one value per point: 16384 / 16384 + 1
    };
    int32_t key = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segmentSize * 10 + c.method);
        ASSERT_TRUE(stage(1).Lock(kLockExclusive, 15000)); // no fill reads it meanwhile
        VTGetAppSettings().DefaultDecimMethod = c.method;
        stage(1).Unlock(kLockExclusive);
        deepConfiguration(c.segmentSize);
        stage(1).ClearPending();
        capture(++key);
        EXPECT_TRUE(direct().IsDeep());
        EXPECT_EQ(direct().GetMaxTransferSamples(), kLimit);
        settle(1);
        VTBufferHeader h{};
        ASSERT_TRUE(stage(1).LockAndReadHeader(&h, kLockShared, 1000));
        EXPECT_EQ(stage(1).IsDecimated(), c.decimated);
        EXPECT_EQ(h.MultiSampleCount, c.multi);
        EXPECT_EQ(h.RecordCount, 1);
        // A whole record is the captured part of it; a decimated one covers the segment.
        const int64_t length =
            c.decimated ? (c.segmentSize + c.factor - 1) / c.factor : direct().ValidLength();
        EXPECT_EQ(h.RecordLength, length);
        EXPECT_GE(h.RecordLength * c.factor, c.segmentSize - 2);
        EXPECT_EQ(h.SamplePeriodPs,
                  std::llround(double(direct().GetSampleInterval()) * 1000.0 * double(c.factor)));
        EXPECT_EQ(stage(1).LastRecordFilled(), 1);
        const std::vector<int32_t> got(h.Data, h.Data + 100);
        stage(1).Unlock(kLockShared);
        if (!c.decimated) {
            const std::vector<int32_t> expected = direct(1, -h.PreTrigger, 100);
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ(got[size_t(i)], expected[size_t(i)]) << i;
        } else if (c.multi == 2) {
            // Each point holds the minimum and the maximum of its group.
            const std::vector<int32_t> raw = direct(1, 0, c.factor * 10);
            for (int64_t p = 0; p < 10; ++p) {
                const auto first = raw.begin() + p * c.factor;
                EXPECT_EQ(got[size_t(2 * p)], *std::min_element(first, first + c.factor)) << p;
                EXPECT_EQ(got[size_t(2 * p + 1)], *std::max_element(first, first + c.factor)) << p;
            }
        }
    }
}

TEST_F(CardStageOverTheService, SelectedRecordsAreClampedAndTheSkipFlagKeepsTheMemory) {
    deepConfiguration(kLimit, 2);
    capture(1);
    ASSERT_TRUE(stage(1).IsDeepStage());
    EXPECT_EQ(stage(1).GetRecordCount(), 2);
    int32_t key = 100;
    auto refill = [&] {
        // The capture control re-reads on the next new key (a key that comes while the
        // control is still taking up the one before may need another one).
        bool done = false;
        for (int tries = 0; tries < 8 && !done; ++tries)
            done = waitSet(stage(1).RequestData(++key, 0), 2000);
        ASSERT_TRUE(done);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(stage(1).Lock(kLockShared, 15000));
        stage(1).Unlock(kLockShared);
    };
    struct Case {
        int32_t select;
        int32_t shown;
    };
    for (const Case c : {Case{5, 2}, Case{0, 1}}) {
        stage(1).SelectRecord(c.select, false);
        EXPECT_EQ(stage(1).SelectedRecord(), c.select);
        refill();
        for (int i = 0; i < 300 && stage(1).LastRecordFilled() != c.shown; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(stage(1).LastRecordFilled(), c.shown) << c.select;
    }
    // The record already selected: nothing happens.
    stage(1).SelectRecord(0, true);
    EXPECT_FALSE(stage(1).IsSkipTransfer());
    // With the skip flag the next fill keeps the memory once and clears the flag.
    // No request of the refills is still pending: the selection is followed by one fill.
    for (int i = 0; i < 1500 && !(stage(1).FilledKey() == stage(1).RequestedKey()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(stage(1).FilledKey(), stage(1).RequestedKey());
    ASSERT_TRUE(stage(1).Lock(kLockExclusive, 15000));
    stage(1).Header().Data[0] = 0x5A5A5A;
    stage(1).Unlock(kLockExclusive);
    stage(1).SelectRecord(2, true);
    // The control re-reads on its next request: asked for another key and back, and to
    // re-read, until the stage's fill has come (the stage itself is asked for nothing).
    for (int i = 0; i < 1500 && stage(1).IsSkipTransfer(); ++i) {
        if (i % 50 == 49) {
            const IDirectZarnBuffer::Key k = stage(1).RequestedKey();
            direct().RequestCapture(k.record - 1000, k.segment);
            direct().RequestCapture(k.record, k.segment);
            direct().ReloadFromBoard();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(stage(1).IsSkipTransfer());
    ASSERT_TRUE(stage(1).Lock(kLockShared, 15000));
    EXPECT_EQ(stage(1).Header().Data[0], 0x5A5A5A);
    stage(1).Unlock(kLockShared);
}

TEST_F(CardStageOverTheService, AZoomWindowAndAFailedFill) {
    capture(1);
    settle(1); // the zoom stage reads what the emulated acquisition has finished writing
    VTZoomCondition zoom;
    zoom.FirstRecord = 1;
    zoom.RecordCount = 1;
    zoom.Start = 100;
    zoom.Length = 300;
    zoom.TriggerPosition = 7;
    IDirectVelotraceBuffer zoomStage(&direct(), 0, &zoom);
    zoomStage.SetChannel(card_->GetChannel(0));
    EXPECT_EQ(zoomStage.FormatZoomStart(), "100");
    EXPECT_EQ(zoomStage.FormatZoomEnd(), "400");
    EXPECT_EQ(zoomStage.FormatZoomLength(), "300");
    EXPECT_EQ(zoomStage.FormatZoomTrigger(), "7");
    EXPECT_FALSE(zoomStage.IsDeepStage());
    ASSERT_TRUE(waitSet(zoomStage.RequestData(1, 0)));
    VTBufferHeader h{};
    ASSERT_TRUE(zoomStage.LockAndReadHeader(&h, kLockShared, 1000));
    EXPECT_EQ(h.RecordLength, 300);
    EXPECT_EQ(h.PreTrigger, -100);
    const std::vector<int32_t> expected = direct(1, 100, 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(h.Data[i], expected[size_t(i)]) << i;
    zoomStage.Unlock(kLockShared);
    zoomStage.StopWorker();
    zoomStage.SetChannel(nullptr);

    // A stage without an owner channel gets no data, yet its waiters hear the fill ended.
    IDirectVelotraceBuffer orphan(&direct(), 0, &zoom);
    ASSERT_TRUE(waitSet(orphan.RequestData(1, 0)));
    EXPECT_FALSE(orphan.HasData());
    EXPECT_EQ(orphan.Header().RecordLength, 0);
    EXPECT_EQ(orphan.Header().Data, nullptr);
    EXPECT_EQ(direct().TransfersInProgress(), 0);
}

TEST_F(CardStageOverTheService, AZoomChannelTakesTheInputSettingsOfItsHardwareChannelAtEachFill) {
    direct().Edited().SetTriggerTimeout(1000); // a range the trigger misses ends in time
    capture(1);
    VTZoomCondition zoom;
    zoom.FirstRecord = 1;
    zoom.RecordCount = 1;
    zoom.Length = 200;
    card_->Control().AddZoomStage(1, 0,
                                  std::make_unique<IDirectVelotraceBuffer>(&direct(), 0, &zoom));
    IDirectVelotraceBuffer* zoomStage = card_->Control().ZoomStage(1, 0);
    ASSERT_NE(zoomStage, nullptr);
    // The zoom stage asks for the key of the last capture first: the refresh that the zoom
    // channel asks for then needs no capture of its own.
    ASSERT_TRUE(waitSet(zoomStage->RequestData(1, 0)));
    VTChannel zoomChannel(card_.get(), 1, 0);
    ASSERT_EQ(zoomChannel.GetBuffer(), zoomStage);
    VTChannel& hardware = *card_->GetChannel(0);
    const double before = hardware.ConfiguredRange();
    // The zoom channel's fields change in its stage's fills: read under the stage's lock.
    ASSERT_TRUE(zoomStage->Lock(kLockShared, 15000));
    EXPECT_EQ(zoomChannel.ConfiguredRange(), before);
    zoomStage->Unlock(kLockShared);

    // Another range of the hardware input, set while no fill of the zoom stage runs.
    ASSERT_TRUE(zoomStage->Lock(kLockExclusive, 15000));
    for (int32_t i = 0; i < 8 && hardware.ConfiguredRange() == before; ++i)
        hardware.SetRangeIndex(i);
    const double after = hardware.ConfiguredRange();
    const uint32_t impedance = hardware.ConfiguredImpedance() == 50 ? 1000000 : 50;
    const bool impedanceTaken = hardware.SetImpedance(impedance);
    zoomStage->Unlock(kLockExclusive);
    ASSERT_NE(after, before);

    capture(2);
    ASSERT_TRUE(waitSet(zoomStage->RequestData(2, 0)));
    ASSERT_TRUE(zoomStage->Lock(kLockShared, 15000));
    EXPECT_EQ(zoomChannel.ConfiguredRange(), after);
    EXPECT_EQ(zoomChannel.CurrentRange(), hardware.CurrentRange());
    if (impedanceTaken) {
        EXPECT_EQ(zoomChannel.ConfiguredImpedance(), impedance);
    }
    zoomStage->Unlock(kLockShared);
    EXPECT_EQ(zoomStage->Header().RecordLength, 200);
}

TEST_F(CardStageOverTheService, ARefillOfAnOlderKeyAfterANewerCaptureAsksForNoCapture) {
    capture(1);
    VTZoomCondition zoom;
    zoom.FirstRecord = 1;
    zoom.RecordCount = 1;
    zoom.Length = 200;
    HeldStage zoomStage(&direct(), 0, &zoom);
    zoomStage.SetChannel(card_->GetChannel(0));
    ASSERT_TRUE(waitSet(zoomStage.RequestData(1, 0)));
    // A refill of key 1 (as a zoom channel asks for when it is made) that comes to the control
    // only after the input stage has had capture 2 of key 2.
    zoomStage.hold = true;
    zoomStage.SignalRequest();
    ASSERT_TRUE(waitSet(zoomStage.held));
    capture(2);
    zoomStage.release.set();
    ASSERT_TRUE(waitSet(zoomStage.asked));
    // The refill re-read what capture 2 left; key 2 needs no further capture.
    EXPECT_TRUE(waitSet(zoomStage.RequestData(2, 0)));
    EXPECT_TRUE(direct().DoneEvent().isSet());
    ASSERT_TRUE(zoomStage.Lock(kLockShared, 15000));
    EXPECT_EQ(zoomStage.Header().RecordLength, 200);
    zoomStage.Unlock(kLockShared);
    zoomStage.StopWorker();
    zoomStage.SetChannel(nullptr);
}

TEST_F(CardStageOverTheService, AKeyHandedOutByTheControlIsNotAskedForAfterANewerCapture) {
    ASSERT_GE(card_->Channels.size(), 2u);
    // The stage of input 2 in place of the card's: the capture hands it the key of stage 1.
    HeldStage second(&direct(), 1, nullptr);
    second.hold = true;
    capture(1);
    ASSERT_TRUE(waitSet(second.held));
    // Capture 2 of the same configuration (nothing handed out) before that fill asks.
    direct().OneShot();
    ASSERT_TRUE(waitSet(stage(1).RequestData(2, 0)));
    second.release.set();
    ASSERT_TRUE(waitSet(second.asked));
    // The fill of key 1 read what capture 2 left, and the control waits for no capture.
    EXPECT_TRUE(waitSet(second.DoneEvent()));
    EXPECT_TRUE(direct().DoneEvent().isSet());
    second.StopWorker();
}

TEST_F(CardStageOverTheService, ARunningAutosaveRecordSavesEachCapture) {
    ChannelAutoSaveInfo settings(nullptr);
    settings.Path = (dir_ / "auto").string() + "/";
    settings.Prefix = "run";
    settings.Records = 3;
    std::filesystem::create_directories(dir_ / "auto");
    card_->GetChannel(0)->SetAutoSaveInfo(settings);
    ChannelAutoSaveInfo* record = card_->GetChannel(0)->AutoSave();
    ASSERT_TRUE(record->IsRunning());
    capture(1);
    for (int i = 0; i < 500 && record->GetCounter() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(record->GetCounter(), 1);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "auto"))
        if (entry.path().extension() == ".sig")
            files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    // The file holds the capture.
    IDirectVelotraceBuffer loaded(files[0].string(), 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
    EXPECT_EQ(loaded.Header().RecordLength, stage(1).Header().RecordLength);
    card_->GetChannel(0)->StopAutoSave();
}

TEST_F(CardStageOverTheService, TheAutosaveOfADecimatedDeepRecordSavesThatRecordOnly) {
    deepConfiguration(kLimit, 2);
    ChannelAutoSaveInfo settings(nullptr);
    settings.Path = (dir_ / "deep").string() + "/";
    settings.Prefix = "deep";
    settings.Records = 3;
    std::filesystem::create_directories(dir_ / "deep");
    card_->GetChannel(0)->SetAutoSaveInfo(settings);
    ChannelAutoSaveInfo* record = card_->GetChannel(0)->AutoSave();
    capture(1);
    ASSERT_TRUE(direct().IsDeep());
    for (int i = 0; i < 1000 && record->GetCounter() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(record->GetCounter(), 1);
    EXPECT_TRUE(stage(1).IsDecimated());
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "deep"))
        if (entry.path().extension() == ".sig")
            files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    // The shown record, undecimated from the card: one record of the whole depth.
    IDirectVelotraceBuffer loaded(files[0].string(), 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
    EXPECT_EQ(loaded.Header().RecordCount, 1);
    EXPECT_EQ(loaded.Header().RecordLength, kLimit);
    card_->GetChannel(0)->StopAutoSave();
}

} // namespace
