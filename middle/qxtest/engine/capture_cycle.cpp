// The capture cycle: start, the status poll the message loop runs after every message, the
// abort, the resets and the status texts.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxtest/engine/engine.h"
#include "middle/qxtest/engine/tools.h"

#include <algorithm>

namespace zarn::qxtest {

using namespace ::qxdrv;

namespace {

constexpr int32_t kDoCommit = 1;
constexpr int32_t kDoStart = 2;
constexpr int32_t kDoAbort = 4;
constexpr int32_t kDoReset = 6;
constexpr int32_t kDoResetHistogram = 9;
constexpr int32_t kDoHardReset = 12;
constexpr int32_t kParamExtTrigCalib = 55;
constexpr uint32_t kResetsBeforeEvery = 20;

// The handle is taken to point to a sync Event. A null one counts as not signalled, so callers
// need no check of their own.
bool isSet(QXHANDLE event) {
    return event != nullptr && static_cast<zarn::sync::Event*>(event)->isSet();
}

void resetEvent(QXHANDLE event) {
    if (event != nullptr)
        static_cast<zarn::sync::Event*>(event)->reset();
}

} // namespace

// Gives 0 for ready, 1 for waiting and 2 for triggered, or a negative status when the system is
// asked and fails.
int32_t QxTestEngine::pollStatusValue() {
    if (access_.useApi()) {
        if (apiPollsStatus)
            return access_.readStatus();
        int32_t status = 1;
        if (isSet(apiTriggerEvent_))
            status = 2;
        // Tested after the trigger so that it wins: with both events set, the capture has ended
        // and the answer is 0.
        if (isSet(apiEndEvent_))
            status = 0;
        return status;
    }
    if (!driverEvents)
        return access_.readStatus();
    // Here the trigger event comes first: until it is set the answer is 1, whatever the end event
    // says.
    if (!isSet(driverTriggerEvent_.get()))
        return 1;
    return isSet(driverEndEvent_.get()) ? 0 : 2;
}

void QxTestEngine::QxTestSetStatusText(uint16_t state) {
    static const char* const kTexts[] = {"Ready", "Waiting for trigger...", "Triggered...",
                                         "Data Transfer..."};
    // States run from 1 to 4 and index the texts at state - 1, so 3 shows "Triggered...". Others
    // are ignored.
    if (state < 1 || state > 4 || state == statusState)
        return;
    statusState = state;
    statusText = kTexts[state - 1];
}

// The mode is recorded even on a worker run, but the host is called only without one, since a
// worker must not touch the window.
void QxTestEngine::QxTestRepaintStatus(int mode) {
    repaintMode = mode;
    if (workerRun == nullptr)
        host_.repaint(mode);
}

bool QxTestEngine::pumpStep() {
    if (workerRun != nullptr)
        return workerRun->load() != 0;
    return host_.pumpOne();
}

void QxTestEngine::QxTestNormaliseSegmentRange() {
    const uint32_t count = acquisition.SegmentCount;
    if (allSegments) {
        segmentFirst = 1;
        segmentLast = count;
        return;
    }
    // The last segment is settled first because the first is clamped against it. With 10 segments,
    // 12 to 15 becomes 10 to 10, and 0 to 0 becomes 1 to 1.
    segmentLast = std::min(count, segmentLast == 0 ? 1u : segmentLast);
    segmentFirst = std::min(segmentFirst == 0 ? 1u : segmentFirst, segmentLast);
}

void QxTestEngine::QxTestStartCapture() {
    // Signals left from the previous capture would make the next poll report this one as triggered
    // or finished, so they are cleared before the start.
    resetEvent(apiEndEvent_);
    resetEvent(apiTriggerEvent_);
    resetEvent(driverEndEvent_.get());
    resetEvent(driverTriggerEvent_.get());
    timeStamps.clear();
    segmentCurrent = segmentFirst;
    // The counter moves only while the option is on. Starts 1 to 20 pass, and the 21st resets,
    // commits and begins the count again.
    if (resetThenAcquire && ++resetThenAcquireCount > kResetsBeforeEvery) {
        resetThenAcquireCount = 0;
        QxTestResetAndCommit();
    }
    if (histogramMode)
        access_.doAction(kDoResetHistogram);
    QxTestApplyTriggerCal(*this);
    const int32_t status = access_.doAction(kDoStart);
    if (status < 0) {
        QxTestReportStatus(status, "Error Start capture");
        // Ends continuous mode, so a failing start is not repeated.
        continuous = false;
        return;
    }
    capturing = true;
}

void QxTestEngine::QxTestPollStatus() {
    if (!capturing) {
        if (!burstTransfer)
            return;
        // Burst mode transfers without a running capture, then goes on to the status poll below.
        QxTestTransferAfterCapture(true);
    }
    const int32_t status = pollStatusValue();
    // Text and repaint follow changes only, as this runs after every message. A negative status
    // repaints but keeps the old text.
    if (status != lastStatus) {
        lastStatus = status;
        if (status == 0)
            QxTestSetStatusText(static_cast<uint16_t>(StatusState::Ready));
        else if (status == 1)
            QxTestSetStatusText(static_cast<uint16_t>(StatusState::Waiting));
        else if (status == 2)
            QxTestSetStatusText(static_cast<uint16_t>(StatusState::Triggered));
        QxTestRepaintStatus(kRepaintStatus);
    }
    if (options_.streaming && streamingExpertMode) {
        QxTestStreamLoop(true);
        // Expert streaming leaves here, skipping the end-of-capture and abort steps below.
        lastStatus = 0;
        return;
    }
    if (options_.streaming && channelSlots[0].data != nullptr)
        channelSlots[0].display = channelSlots[0].data;
    if (status == 0) {
        if (!abortRequest)
            QxTestTransferAfterCapture(true);
        // Cleared before the restart, because QxTestStartCapture sets it again on success.
        capturing = false;
        if (continuous)
            QxTestStartCapture();
    }
    if (abortRequest || pendingReset != 0) {
        stopDisplay = true;
        QxTestAbort(pendingReset);
    }
}

void QxTestEngine::QxTestAbort(uint32_t kind) {
    // Only a waiting or triggered system gets the abort action.
    int32_t status = pollStatusValue();
    if (status == 1 || status == 2)
        access_.doAction(kDoAbort);
    continuous = false;
    // Gives the API's end event a bounded time to arrive before the status is read again.
    if (access_.useApi() && apiEndEvent_ != nullptr)
        zarn::sync::waitOne(*static_cast<zarn::sync::Event*>(apiEndEvent_), 1000);
    status = pollStatusValue();
    if (status == 1)
        host_.message("Quadralynx hardware still reports it has not triggered!", "Error",
                      kBoxPlain);
    else if (status == 2)
        host_.message("Quadralynx hardware still reports it is busy!", "Error", kBoxPlain);
    if (kind != 0)
        QxTestReset(kind);
}

void QxTestEngine::QxTestReset(uint32_t kind) {
    // Kind 1 is the plain reset; any other value is the hard one.
    const int32_t status = access_.doAction(kind == 1 ? kDoReset : kDoHardReset);
    QxTestReportStatus(status, "Error reset");
    // The configuration is read back before the buffers are rebuilt. A failed reset is reported,
    // but these steps still run.
    acquisition.Size = sizeof acquisition;
    access_.get(QX_GET_ACQUISITION, QX_CONFIG_PENDING, &acquisition);
    readChannelsAndTriggers(true);
    // Otherwise the next poll during a capture would reset again.
    pendingReset = 0;
    refreshDisplayCopies();
    QxTestFreeBuffers();
    QxTestAllocBuffers();
    QxTestRepaintStatus(kRepaintWhole);
}

int32_t QxTestEngine::QxTestResetAndCommit() {
    // Kept in a local because switching calibration off clears the member, and it must be restored
    // after the commit.
    const bool calibrating = extTrigCalib;
    if (calibrating)
        QxTestSetExtTrigCalib(false);
    QxTestReportStatus(access_.doAction(kDoReset), "Error reset");
    int32_t status = kSuccess;
    if (access_.useApi()) {
        QxTestPushConfig();
        status = access_.doAction(kDoCommit);
    } else if (access_.driver().doAction != nullptr) {
        // Calls the entry directly because SystemAccess::doAction passes a null configuration,
        // while this commit has to hand over systemConfig.
        status = access_.driver().doAction(access_.directHandle, kDoCommit, &systemConfig);
    }
    QxTestReportStatus(status, "Error Commit");
    if (calibrating)
        QxTestSetExtTrigCalib(true);
    return status;
}

// The member and the menu tick follow the requested state, whatever the set calls answer.
void QxTestEngine::QxTestSetExtTrigCalib(bool on) {
    extTrigCalib = on;
    uint32_t word = on ? 1 : 0;
    void* record = access_.useApi() ? &word : nullptr;
    access_.set(kParamExtTrigCalib, record);
    if (on)
        access_.set(kParamExtTrigCalib, record);
    host_.checkMenuItem(kMenuExtTrigCalib, on);
}

} // namespace zarn::qxtest
