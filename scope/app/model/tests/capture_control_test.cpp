// The capture control over the scripted fake: what it sends to the driver and when, its
// waits for triggers and ends, forces, aborts, time-outs and the start delay.
#include "scope/app/model/tests/control_fixture.h"

#include <atomic>
#include <cstring>
#include <set>

using namespace vtcapture::test;

namespace {

// Lists the channel indices of the logged channel records in the order they were sent. The
// position in the call list also selects the record bytes, so the log must not be cleared while
// this runs.
std::vector<uint32_t> channelsSent() {
    std::vector<uint32_t> sent;
    const auto calls = qxSsmFakeCalls();
    for (uint32_t i = 0; i < calls.size(); ++i)
        if (std::strcmp(calls[i].Operation, "QxSet") == 0 && calls[i].Args[0] == 4) {
            const auto bytes = qxSsmFakeCallRecord(i);
            QXCHANNELCONFIG c{};
            // The smaller size wins: a short record leaves the rest of the structure zero, and a
            // long one cannot write past it.
            std::memcpy(&c, bytes.data(), std::min(bytes.size(), sizeof c));
            sent.push_back(c.ChannelIndex);
        }
    return sent;
}

// Gives the sample rate of each acquisition record sent, oldest first, so back() is the rate
// pushed last.
std::vector<int64_t> ratesSent() {
    std::vector<int64_t> rates;
    const auto calls = qxSsmFakeCalls();
    for (uint32_t i = 0; i < calls.size(); ++i)
        if (std::strcmp(calls[i].Operation, "QxSet") == 0 && calls[i].Args[0] == 6) {
            const auto bytes = qxSsmFakeCallRecord(i);
            QXACQUISITIONCONFIG a{};
            std::memcpy(&a, bytes.data(), std::min(bytes.size(), sizeof a));
            rates.push_back(a.SampleRate);
        }
    return rates;
}

using CaptureControlTest = ControlFixture;

} // namespace

TEST_F(CaptureControlTest, AnUnchangedConfigurationCallsNothing) {
    make(systemInfo(1800, 2, 1, 1));
    // Building the control talks to the driver; only calls made by ApplyConfiguration itself may
    // count here.
    QxSsmFakeClearLog();
    EXPECT_TRUE(control->ApplyConfiguration());
    EXPECT_EQ(QxSsmFakeCallCount(), 0u);
    EXPECT_EQ(control->Status(), 0x20u);
    EXPECT_EQ(control->Request(), 0u);
}

TEST_F(CaptureControlTest, APushSendsOnlyTheActiveChannelsOfTheMode) {
    make(systemInfo(1800, 8, 2, 2));
    // Eight channels on two boards make four per board. Mode 2 uses every second channel and mode
    // 1 every fourth, which gives 1 and 5; mode 0 is treated like mode 1.
    struct Case {
        uint32_t mode;
        std::vector<uint32_t> channels;
    } cases[] = {{2, {1, 3, 5, 7}}, {1, {1, 5}}, {4, {1, 2, 3, 4, 5, 6, 7, 8}}, {0, {1, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Neighbouring rows differ in mode, so each row after the first has a real change to push.
        control->Edited().SetMode(c.mode);
        QxSsmFakeClearLog();
        ASSERT_TRUE(control->ApplyConfiguration());
        EXPECT_EQ(channelsSent(), c.channels);
        EXPECT_EQ(countOf("QxSet", 5), 2);
        // One commit means the push settled in a single pass, as nothing was edited while it ran.
        EXPECT_EQ(countOf("QxDo", 7), 1);
        EXPECT_EQ(control->Status(), 0x20u);
        EXPECT_TRUE(control->Edited().Equals(control->Committed()));
        EXPECT_NE(control->TransferBufferBytes(1), 0u);
    }
}

TEST_F(CaptureControlTest, AFailedPushIsReportedAndMarked) {
    make(systemInfo(1800, 2, 1, 1));
    // Nothing was edited, so without this request ApplyConfiguration would make no call and never
    // meet the failing commit.
    control->RequestReapply();
    QxSsmFakeSetAnswer("QxDo", handle, -12);
    EXPECT_FALSE(control->ApplyConfiguration());
    // The 0x20 of an idle control stays, and the failure adds 0x02.
    EXPECT_EQ(control->Status(), 0x22u);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_FALSE(ui.Messages()[0].empty());
}

TEST_F(CaptureControlTest, EndlessEditsDuringAPushEndAfterChannelCountPasses) {
    make(systemInfo(1800, 4, 1, 1));
    int64_t rate = 1000000;
    // Each time an acquisition record passes, the edited rate moves on by one. What was just sent
    // is therefore outdated at once, and no pass can find the two copies equal.
    setCallHook([&](uint32_t, int32_t id) {
        if (id == 6)
            control->Edited().SetSampleRate(++rate);
    });
    control->RequestReapply();
    QxSsmFakeClearLog();
    EXPECT_TRUE(control->ApplyConfiguration());
    // The passes are bounded by the channel count, four here; without a bound this push would
    // never return.
    EXPECT_EQ(countOf("QxDo", 7), 4);
    setCallHook(nullptr);
    // What is in force is read back; the last edit stays in the edited copy for the next push.
    EXPECT_GE(countOf("QxGet", 6), 1);
    // The variable holds the last value the hook wrote, so the read-back must have gone to the
    // committed copy and left the edit alone.
    EXPECT_EQ(control->Edited().Acquisition().SampleRate, rate);
    EXPECT_TRUE(control->Edited().Differs(control->Committed()));
}

TEST_F(CaptureControlTest, AnEditDuringAPushIsKeptForTheNextCapture) {
    make(systemInfo(1800, 2, 1, 1));
    // The hook edits a single time. The second pass then finds nothing newer, and the push ends
    // with both copies equal.
    bool once = true;
    setCallHook([&](uint32_t, int32_t id) {
        if (id == 5 && once) { // after the acquisition went out
            once = false;
            control->Edited().SetChannelDcOffset(1, 42);
        }
    });
    control->RequestReapply();
    EXPECT_TRUE(control->ApplyConfiguration());
    EXPECT_EQ(control->GetDcOffset(1), 42);
    EXPECT_EQ(control->GetCommittedDcOffset(1), 42); // the second pass sent it
    // There is no channel 9 on a two-channel system; the getter answers 0 instead of failing.
    EXPECT_EQ(control->GetCommittedDcOffset(9), 0);
}

TEST_F(CaptureControlTest, RecordLimitUsesTheMemoryOfOneChannel) {
    // 1 Mi samples, 4 channels active: 256 Ki per channel; segments of 8192 + 32 tail samples.
    make(systemInfo(1800, 4, 1, 1, 1 << 20));
    control->Edited().SetMode(4);
    control->Edited().Acquisition().SegmentSize = 8192;
    // Far more than fits, so the limit has to act: 262144 / 8224 gives 31 whole segments.
    control->Edited().SetSegmentCount(1000);
    control->UpdateRecordLimit();
    EXPECT_EQ(control->Edited().Acquisition().SegmentCount, (1u << 18) / (8192 + 32));
    control->Edited().SetSegmentCount(5);
    control->UpdateRecordLimit(); // the limit is unchanged: the user's count stays
    EXPECT_EQ(control->Edited().Acquisition().SegmentCount, 5u);
}

TEST_F(CaptureControlTest, AChangeWhileWaitingForcesAndCapturesAgainWithIt) {
    make(systemInfo(1800, 2, 1, 1));
    // The scripted status keeps the capture waiting for its trigger until something forces it.
    setStatusScript(handle, {1});
    control->Edited().SetTriggerTimeout(0xFFFFFFFFu); // only the change ends the wait
    control->StartCaptureThread();
    control->OneShot();
    control->RequestCapture(1, 1);
    // Several status queries after the start show that the control is inside its wait. An edit
    // made earlier would simply go out with the first push.
    ASSERT_TRUE(waitUntil([&] { return countOf("QxDo", 2) == 1 && countOf("QxGetStatus") > 3; }));
    // Clearing here lets the counts below see only the force and the second start, not the start
    // already made.
    QxSsmFakeClearLog();
    control->Edited().SetSampleRate(50000000);
    ASSERT_TRUE(waitUntil([&] { return control->DoneEvent().isSet(); }));
    EXPECT_EQ(countOf("QxDo", 3), 1);
    // The change ends the wait through a forced trigger, which must not be reported as a time-out.
    EXPECT_TRUE(control->Status() & kVTStatusForced);
    EXPECT_FALSE(control->Status() & kVTStatusTimedOut);
    // The next request of the stage lets the pending start through, with the new rate.
    control->RequestCapture(2, 1);
    ASSERT_TRUE(waitUntil([&] { return countOf("QxDo", 2) == 1; }));
    const auto rates = ratesSent();
    ASSERT_FALSE(rates.empty());
    EXPECT_EQ(rates.back(), 50000000);
    control->StopCaptureThread();
}

// A new start asked for just after a capture has ended, before the stage waiting for that
// capture has looked: the stage still finds it done, and its next key lets the new capture
// through with the edit made meanwhile. A start that took the done back would leave the stage
// waiting for a capture nobody asks for, and the start pending for good.
TEST_F(CaptureControlTest, AStartRightAfterACaptureLeavesThatCaptureDone) {
    for (const bool continuous : {false, true}) {
        SCOPED_TRACE(continuous);
        bindScriptedFake();
        make(systemInfo(1800, 2, 1, 1));
        const std::vector<int16_t> samples(20000, 5);
        // The size is given in bytes, two for each sample.
        QxSsmFakeSetSamples(handle, 1, samples.data(), samples.size() * 2);
        control->StartCaptureThread();
        control->OneShot();
        // The reference is kept because the same event is examined again after the new start has
        // been asked for.
        zarn::sync::Event& done = control->RequestCapture(1, 1);
        ASSERT_TRUE(waitUntil([&] { return done.isSet(); }));
        const int32_t was = control->GetCommittedTriggerSource(0);
        // The trigger is written through a pointer while the capture thread is running, so the
        // test holds the lock of the edited copy itself.
        control->Edited().Lock();
        // Switches between 0 and 1, so the new source differs from the committed one whatever that
        // was.
        control->Edited().Trigger(1)->Source = was == 0 ? 1 : 0;
        control->Edited().Unlock();
        if (continuous)
            control->Continuous();
        else
            control->OneShot();
        EXPECT_TRUE(done.isSet());
        // The old source is still in force: the new start is pending and has pushed nothing yet.
        // Only key 2 below lets it through.
        EXPECT_EQ(control->GetCommittedTriggerSource(0), was);
        EXPECT_EQ(zarn::sync::waitOne(control->RequestCapture(2, 1), 5000).status,
                  zarn::sync::WaitStatus::Signaled);
        EXPECT_EQ(control->GetCommittedTriggerSource(0), was == 0 ? 1 : 0);
        control->Stop();
        // The thread is stopped before the control it works on is destroyed; the next round builds
        // a new one.
        control->StopCaptureThread();
        control.reset();
    }
}

TEST_F(CaptureControlTest, AnInfiniteMultiRecordTimeoutNeverTimesOut) {
    make(systemInfo(1800, 2, 1, 1));
    setStatusScript(handle, {1});
    // More than one segment makes this a multi-record capture, whose expected duration depends on
    // the trigger time-out and is unlimited here.
    control->Edited().SetSegmentCount(4);
    control->Edited().SetTriggerTimeout(0xFFFFFFFFu);
    control->StartCaptureThread();
    control->OneShot();
    control->RequestCapture(1, 1);
    ASSERT_TRUE(waitUntil([&] { return control->Status() & kVTStatusRunning; }));
    EXPECT_EQ(control->ExpectedCaptureMs(), kVTUnlimitedMs);
    // Long enough for a wrongly finite limit to show itself; the capture must still be open
    // afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(control->DoneEvent().isSet());
    control->RequestForce();
    ASSERT_TRUE(waitUntil([&] { return control->DoneEvent().isSet(); }));
    // One comparison covers three flags: forced and ended must be set, timed out must be clear.
    EXPECT_EQ(control->Status() & (kVTStatusForced | kVTStatusTimedOut | kVTStatusEnded),
              kVTStatusForced | kVTStatusEnded);
    control->StopCaptureThread();
}

TEST_F(CaptureControlTest, AFiniteTimeoutForcesTheTrigger) {
    make(systemInfo(1800, 2, 1, 1));
    setStatusScript(handle, {1});
    control->Edited().SetTriggerTimeout(20000); // 20 ms
    control->RequestReapply();
    // No capture thread is running: StartCapture works on the calling thread and returns when the
    // capture is over, so the status can be read directly.
    EXPECT_TRUE(control->StartCapture());
    // Timed out and forced appear together because the time-out ends the wait by forcing the
    // trigger.
    EXPECT_TRUE(control->Status() & kVTStatusTimedOut);
    EXPECT_TRUE(control->Status() & kVTStatusForced);
    EXPECT_TRUE(control->Status() & kVTStatusEnded);
    EXPECT_FALSE(control->Status() & kVTStatusRunning);
}

TEST_F(CaptureControlTest, AnAbortIsMarkedUnlessAbortedCapturesAreShown) {
    for (bool displayAborted : {false, true}) {
        SCOPED_TRACE(displayAborted);
        bindScriptedFake();
        settings.DisplayAborted = displayAborted;
        make(systemInfo(1800, 2, 1, 1));
        setStatusScript(handle, {1});
        control->Edited().SetTriggerTimeout(0xFFFFFFFFu);
        control->RequestReapply();
        // StartCapture blocks this thread until the capture ends, so the abort has to come from
        // another one. It waits for the start command first, to hit a capture that is really under
        // way.
        std::thread ui([&] {
            waitUntil([&] { return countOf("QxDo", 2) == 1; });
            control->RequestAbort();
        });
        EXPECT_TRUE(control->StartCapture());
        ui.join();
        EXPECT_EQ(countOf("QxDo", 4) >= 1, true);
        EXPECT_EQ((control->Status() & kVTStatusAborted) != 0, !displayAborted);
        // The window query runs only for a capture not marked aborted.
        EXPECT_EQ(countOf("QxTransfer") > 0, displayAborted);
        // Either way the abort leaves a push requested, so the configuration is sent again before
        // it is relied on.
        EXPECT_TRUE(control->Request() & kVTRequestPush);
        control.reset();
    }
}

TEST_F(CaptureControlTest, ContinuousStartsWaitForTheOtherSystems) {
    // Pairs of system count and expected delay in milliseconds: a system on its own does not wait.
    for (auto [systems, ms] : {std::pair{1u, 0}, {2u, 80}, {3u, 150}}) {
        SCOPED_TRACE(systems);
        bindScriptedFake();
        settings.ContinuousSystems = systems;
        make(systemInfo(1800, 2, 1, 1));
        // Sets the continuous mode only; the capture is started by hand so that its duration can
        // be measured.
        control->SetContinuous(true);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(control->StartCapture());
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - t0)
                              .count();
        EXPECT_GE(took, ms);
        // The 70 ms allow for scheduling and still keep the cases apart: two systems must stay
        // below 150, where the delay for three begins.
        EXPECT_LT(took, ms + 70);
        control.reset();
    }
}

TEST_F(CaptureControlTest, ContinuousCapturesRunUntilStopped) {
    make(systemInfo(1800, 2, 1, 1));
    const std::vector<int16_t> samples(20000, 5);
    QxSsmFakeSetSamples(handle, 1, samples.data(), samples.size() * 2);
    control->StartCaptureThread();
    control->Continuous();
    // A stage asks with a new key every cycle; each lets one capture through.
    for (int32_t key = 1; key <= 5; ++key) {
        zarn::sync::Event& done = control->RequestCapture(key, 1);
        ASSERT_EQ(zarn::sync::waitOne(done, 5000).status, zarn::sync::WaitStatus::Signaled);
    }
    // Five keys were answered, so at least five starts must be logged; a further one may already
    // be there.
    EXPECT_GE(countOf("QxDo", 2), 5);
    EXPECT_TRUE(control->Status() & kVTStatusEnded);
    control->Stop();
    EXPECT_FALSE(control->IsContinuous());
    control->StopCaptureThread();
}

TEST_F(CaptureControlTest, TheWriterSideGivesUpAtExit) {
    make(systemInfo(1800, 2, 1, 1));
    // The test takes the reader side and keeps it to the end, so StartCapture can never get the
    // writer side.
    ASSERT_TRUE(control->LockForTransfer());
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        control->StartCaptureThread(); // exit reset, then set by the stop below
        control->StopCaptureThread();
    });
    stopper.join();
    // A reader still holds the lock and exit was signalled: nothing starts.
    QxSsmFakeClearLog();
    // It must return false through the exit signal; waiting for the lock alone would hang, since
    // this same thread holds it.
    EXPECT_FALSE(control->StartCapture());
    EXPECT_EQ(countOf("QxDo", 2), 0);
    control->UnlockForTransfer();
}

TEST_F(CaptureControlTest, TheUiEditsWhileTheCaptureThreadPushesAndCaptures) {
    make(systemInfo(1800, 4, 1, 2));
    const std::vector<int16_t> samples(20000, 5);
    QxSsmFakeSetSamples(handle, 1, samples.data(), samples.size() * 2);
    control->StartCaptureThread();
    control->Continuous();
    std::atomic<bool> stop{false};
    // Plays the stage: it asks with a new key each time and reads under the transfer lock, so that
    // no capture replaces the samples during GetData. The wait is limited and its result ignored,
    // so a missed capture cannot stall the loop.
    std::thread stage([&] {
        // Large enough for decimation 1, where 64 samples give 64 values; higher factors give
        // fewer.
        int32_t out[64];
        for (int32_t key = 1; !stop.load(); ++key) {
            zarn::sync::waitOne(control->RequestCapture(key, 1), 1000);
            if (control->LockForTransfer()) {
                control->GetData(1, 0, 64, 1, out);
                control->UnlockForTransfer();
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        control->SetDcOffset(1 + i % 4, i);
        control->SetChannelInvert(2, i % 2 == 0);
        control->SetDecimation(1 + i % 3);
        control->Edited().SetTriggerTimeout(10000 + i);
        (void)control->Status();
        // Spreads the 200 rounds over at least 40 ms, so the edits fall into different phases of
        // pushes and captures.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(waitUntil([&] { return countOf("QxDo", 2) > 3; }));
    stop = true;
    control->Stop();
    control->StopCaptureThread();
    // Joined last: a stage still waiting after the capture thread has gone leaves by its own limit
    // of one second.
    stage.join();
}
