// The capture control's zoom windows over the real acquisition API (the resource-manager
// service with emulated systems): the four conditions, the stages made once per window and
// channel, a zoom channel that follows its window when it moves and refills after the next
// capture, and the stages' end with the capture thread and with their deletion.
#include "middle/qxrm/testsupport/service_under_test.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/tests/model_fixture.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace {
using namespace vtmodel::test;
namespace fs = std::filesystem;
using zarn::sync::WaitStatus;

bool waitSet(zarn::sync::Event& e, uint32_t ms = 15000) {
    return zarn::sync::waitOne(e, ms).status == WaitStatus::Signaled;
}

VTZoomCondition window(int64_t start, int64_t length, int64_t trigger) {
    VTZoomCondition c;
    c.FirstRecord = 1;
    c.RecordCount = 1;
    c.Start = start;
    c.Length = length;
    c.TriggerPosition = trigger;
    return c;
}

class ZoomControl : public ModelTest {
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
        settings_.BufferSize = 65536;
        card_ = std::make_unique<VTCard>(system_, nullptr, settings_, &ui_);
    }
    void TearDown() override {
        zoom_.reset();
        card_.reset();
        if (system_ != 0)
            VTAcq().FreeSystem(system_);
        service_.stop();
        ModelTest::TearDown();
    }

    IDirectVelotraceControl& direct() { return card_->Control().Direct(); }

    // One capture, its record transferred to the live stage of input 1 and to the zoom stage
    // of the case, and the emulated signal settled (the board plays it on a thread of its
    // own). The stages ask for the next key before the shot, as the system's cycle does, so
    // that their requests meet the one capture.
    void capture() {
        direct().StartCaptureThread();
        ++key_;
        std::vector<zarn::sync::Event*> done{&card_->Control().LiveStage(1)->RequestData(key_, 0)};
        if (IDirectVelotraceBuffer* zoom = direct().GetZoomStage(1, 2))
            done.push_back(&zoom->RequestData(key_, 0));
        direct().OneShot();
        for (zarn::sync::Event* e : done)
            ASSERT_TRUE(waitSet(*e));
        std::vector<int32_t> last = transfer(0, 64);
        for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::vector<int32_t> next = transfer(0, 64);
            if (next == last)
                break;
            last = std::move(next);
        }
    }
    // What the control transfers of input 1 on its own.
    std::vector<int32_t> transfer(int64_t start, int64_t length) {
        std::vector<int32_t> samples(static_cast<size_t>(length));
        IDirectVelotraceBuffer& live = *card_->Control().LiveStage(1);
        EXPECT_TRUE(live.Lock(kLockExclusive, 15000));
        EXPECT_TRUE(direct().LockForTransfer());
        EXPECT_EQ(direct().GetData(1, start, length, 1, samples.data()), VT_S_OK);
        direct().UnlockForTransfer();
        live.Unlock(kLockExclusive);
        return samples;
    }
    // The zoom channel's samples as its stage holds them.
    std::vector<int32_t> zoomSamples(int64_t* pre = nullptr) {
        VTBufferHeader h{};
        IDirectVelotraceBuffer* s = direct().GetZoomStage(1, 2);
        EXPECT_TRUE(s != nullptr && s->LockAndReadHeader(&h, kLockShared, 15000));
        std::vector<int32_t> out;
        if (h.Data != nullptr)
            out.assign(h.Data, h.Data + h.RecordLength);
        if (pre != nullptr)
            *pre = h.PreTrigger;
        s->Unlock(kLockShared);
        return out;
    }

    zarn::test::ServiceUnderTest service_;
    VTCaptureSettings settings_;
    VTHeadlessCaptureUi ui_;
    uint32_t system_ = 0;
    int32_t key_ = 0;
    std::unique_ptr<VTCard> card_;
    std::unique_ptr<VTChannel> zoom_;
};

TEST_F(ZoomControl, FourConditionsAreKeptAndCopied) {
    IDirectVelotraceControl& c = direct();
    const VTZoomCondition fresh;
    EXPECT_EQ(fresh.RecordCount, 1);
    EXPECT_EQ(fresh.Length, 0);
    const VTZoomCondition w = window(1000, 1000, 1500);
    struct Case {
        int32_t index;
        bool valid;
    };
    for (const Case k : {Case{-1, false}, Case{0, true}, Case{3, true}, Case{4, false}}) {
        SCOPED_TRACE(k.index);
        EXPECT_EQ(c.FindZoomCondition(k.index) != nullptr, k.valid);
        EXPECT_EQ(c.SetZoomCondition(k.index, w), k.valid);
        VTZoomCondition read;
        EXPECT_EQ(c.GetZoomCondition(k.index, read), k.valid);
        EXPECT_EQ(read.IsEqual(w), k.valid);
    }
    // The slots are the control's own: changing one through its pointer leaves a copy alone.
    VTZoomCondition copy;
    ASSERT_TRUE(c.GetZoomCondition(0, copy));
    c.FindZoomCondition(0)->Length = 0;
    EXPECT_EQ(copy.Length, 1000);
    EXPECT_EQ(c.FindZoomCondition(3)->Length, 1000);
    EXPECT_FALSE(c.FindZoomCondition(0)->IsEqual(*c.FindZoomCondition(3)));
}

TEST_F(ZoomControl, AStageIsMadeOncePerWindowAndChannel) {
    IDirectVelotraceControl& c = direct();
    const uint32_t channels = c.Info().ChannelCount;
    EXPECT_EQ(c.GetZoomStage(1, 0), nullptr);
    for (auto [zoom, channel] :
         {std::pair{-1, 1u}, std::pair{4, 1u}, std::pair{0, 0u}, std::pair{0, channels + 1}})
        EXPECT_FALSE(c.AddZoomBuffer(zoom, channel)) << zoom << " " << channel;
    ASSERT_TRUE(c.AddZoomBuffer(0, 1));
    IDirectVelotraceBuffer* stage = c.GetZoomStage(1, 0);
    ASSERT_NE(stage, nullptr);
    ASSERT_TRUE(c.AddZoomBuffer(0, 1));
    EXPECT_EQ(c.GetZoomStage(1, 0), stage) << "the second call keeps the stage";
    EXPECT_EQ(c.GetZoomStage(1, 1), nullptr);
    EXPECT_EQ(c.GetZoomStage(2, 0), nullptr);
    EXPECT_EQ(card_->Control().ZoomStage(1, 0), stage) << "the model finds the control's stage";
    EXPECT_NE(stage->ZoomCondition(), nullptr);
    EXPECT_FALSE(stage->IsDeepStage());

    card_->Control().DeleteZoomStages();
    EXPECT_EQ(c.GetZoomStage(1, 0), nullptr);
    EXPECT_EQ(card_->Control().ZoomStage(1, 0), nullptr);
}

TEST_F(ZoomControl, AZoomChannelFollowsItsWindowAndRefillsAfterTheNextCapture) {
    ASSERT_NO_FATAL_FAILURE(capture());
    IDirectVelotraceControl& c = direct();
    ASSERT_TRUE(c.AddZoomBuffer(2, 1));
    ASSERT_TRUE(c.SetZoomCondition(2, window(100, 300, 150)));
    // The new stage asks for the capture that is there.
    ASSERT_TRUE(waitSet(c.GetZoomStage(1, 2)->RequestData(key_, 0)));
    zoom_ = std::make_unique<VTChannel>(card_.get(), 1, 2);
    ASSERT_TRUE(zoom_->HasData()) << "the zoom channel filled its window at once";
    int64_t pre = 0;
    EXPECT_EQ(zoomSamples(&pre), transfer(100, 300));
    EXPECT_EQ(pre, -100);
    EXPECT_EQ(c.GetZoomStage(1, 2)->FormatZoomTrigger(), "150");

    // The same length elsewhere: the window moves, and so do the samples.
    ASSERT_TRUE(c.SetZoomCondition(2, window(400, 300, 450)));
    zoom_->RequestRefresh();
    EXPECT_EQ(zoomSamples(&pre), transfer(400, 300));
    EXPECT_EQ(pre, -400);
    EXPECT_EQ(c.GetZoomStage(1, 2)->FormatZoomStart(), "400");

    // A sample spoilt in the stage comes back from the board after the next capture.
    IDirectVelotraceBuffer* stage = c.GetZoomStage(1, 2);
    ASSERT_TRUE(stage->Lock(kLockExclusive, 15000));
    stage->Header().Data[0] = 0x5A5A5A;
    stage->Unlock(kLockExclusive);
    zoom_->RequestRefresh();
    ASSERT_EQ(zoomSamples()[0], 0x5A5A5A) << "an unchanged window is not transferred again";
    ASSERT_NO_FATAL_FAILURE(capture());
    EXPECT_NE(zoomSamples()[0], 0x5A5A5A) << "the capture cleared the window, the fill read it";
    // The board settles after the fill: read it again.
    stage->ClearPending();
    zoom_->RequestRefresh();
    EXPECT_EQ(zoomSamples(), transfer(400, 300));
}

TEST_F(ZoomControl, TheZoomWorkersEndWithTheCaptureThread) {
    ASSERT_NO_FATAL_FAILURE(capture());
    IDirectVelotraceControl& c = direct();
    ASSERT_TRUE(c.AddZoomBuffer(0, 1));
    ASSERT_TRUE(c.AddZoomBuffer(3, 2));
    ASSERT_TRUE(c.GetZoomStage(1, 0)->HasWorker());
    c.StopCaptureThread();
    for (auto [channel, zoom] : {std::pair{1u, 0}, std::pair{2u, 3}}) {
        EXPECT_FALSE(c.GetZoomStage(channel, zoom)->HasWorker());
        EXPECT_TRUE(c.GetZoomStage(channel, zoom)->IsStopped());
    }
}

} // namespace
