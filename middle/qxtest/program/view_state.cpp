/*
 * Keeps the position and scale of the plot and changes them within the limits of the captured
 * data. Zoom and scroll functions report whether anything moved, and the caller repaints on true.
 * A scroll also stores the view's start as a time relative to the trigger, from which the time
 * lock can later find the same moment at another sample rate. Reset and transfer type requests
 * depend on whether the engine is busy.
 */
#include "middle/qxtest/program/view_state.h"

namespace zarn::qxtest {

QxTestViewState& viewState() {
    static QxTestViewState v;
    return v;
}

namespace {

// Slot 0 stands for all channels. The signed 64-bit result lets the scroll limits go below zero
// instead of wrapping.
int64_t samplesHeld(const QxTestEngine& e) {
    return e.channelSlots[0].displayLength;
}

int64_t preTrigger(const QxTestEngine& e) {
    return e.acquisition.TriggerHoldoff;
}

} // namespace

bool QxTestZoomKey(QxTestViewState& v, QxTestEngine& e, char key, int clientRight) {
    switch (key) {
    case '*':
        if (v.verticalZoom >= 4096)
            return false;
        v.verticalZoom = static_cast<uint16_t>(v.verticalZoom * 2);
        break;
    case '/':
        if (v.verticalZoom < 2)
            return false;
        v.verticalZoom = static_cast<uint16_t>(v.verticalZoom / 2);
        break;
    case '+':
        // Decimation and magnification form one scale: '+' halves decimation down to 1 and then
        // doubles magnification up to 64, and '-' goes back the same way.
        if (e.decimation > 1)
            e.decimation /= 2;
        else if (e.magnification >= 64)
            return false;
        else
            e.magnification = static_cast<uint16_t>(e.magnification * 2);
        break;
    case '-':
        if (e.magnification >= 2) {
            e.magnification = static_cast<uint16_t>(e.magnification / 2);
            break;
        }
        // Stops once the window already spans the record. At width 1000 and a record of 4096,
        // decimation 4 may become 8, but 8 stays. The last test prevents a 32-bit overflow.
        if (static_cast<int64_t>(e.decimation) * clientRight >=
                e.acquisition.Depth + preTrigger(e) ||
            e.histogramMode || e.decimation >= 0x80000000u)
            return false;
        e.decimation *= 2;
        break;
    default:
        return false;
    }
    if (v.persistence != 0)
        ++v.persistence;
    return true;
}

void QxTestUpdateViewTime(QxTestViewState& v, const QxTestEngine& e) {
    if (e.acquisition.SampleRate == 0)
        return;
    // Start 1500 with 500 samples before the trigger at 1 GS/s gives 1000 ns; a start before the
    // trigger gives a negative time.
    v.timeLockNs = (static_cast<double>(v.viewStart) - static_cast<double>(preTrigger(e))) * 1e9 /
                   static_cast<double>(e.acquisition.SampleRate);
}

// True means the locked time lies past the data and the lock was dropped. A time before the data
// shows sample 0 and keeps the lock.
bool QxTestApplyTimeLock(QxTestViewState& v, const QxTestEngine& e) {
    if (!v.timeLock)
        return false;
    const int64_t start =
        static_cast<int64_t>(v.timeLockNs * 1e-9 * double(e.acquisition.SampleRate) + 0.5) +
        preTrigger(e);
    if (start >= samplesHeld(e)) {
        v.timeLock = false;
        v.viewStart = 0;
        return true;
    }
    v.viewStart = start < 0 ? 0 : static_cast<uint32_t>(start);
    return false;
}

bool QxTestScroll(QxTestViewState& v, QxTestEngine& e, UINT command) {
    const int64_t samples = samplesHeld(e);
    const int64_t d = e.decimation;
    const int64_t start = v.viewStart;
    int64_t next = start;
    switch (command) {
    case kCmdHome:
        e.transferStartOffset = 0;
        next = 0;
        break;
    case kCmdEnd:
        e.transferStartOffset = 0;
        // Shows the last 256 samples: 10000 held gives a start of 9744. A view already beyond that
        // stays.
        if (samples - start - 256 > 0)
            next = samples - 256;
        break;
    case kCmdToTrigger:
        next = preTrigger(e);
        break;
    case kCmdStepRight:
        if (start + 1 < samples - d)
            next = start + d;
        break;
    case kCmdStepLeft:
        if (start >= d)
            next = start - d;
        break;
    case kCmdPageRight:
    case kCmdFarRight: {
        // Steps grow with decimation, so a page at decimation 2 is 512 samples.
        const int64_t step = d * (command == kCmdPageRight ? 256 : 4096);
        if (start + step < samples - 256)
            next = start + step;
        break;
    }
    case kCmdPageLeft:
    case kCmdFarLeft: {
        const int64_t step = d * (command == kCmdPageLeft ? 256 : 4096);
        if (start != 0)
            next = start <= step ? 0 : start - step;
        break;
    }
    default:
        return false;
    }
    if (next == start)
        return false;
    v.viewStart = static_cast<uint32_t>(next);
    QxTestUpdateViewTime(v, e);
    return true;
}

void QxTestRequestReset(QxTestEngine& e, uint32_t kind) {
    if (e.capturing) {
        // Done by the poll once the capture has been aborted.
        e.stopDisplay = true;
        e.pendingReset = kind;
        return;
    }
    // The kind stays set during the abort, so a request arriving meanwhile ends here.
    if (e.pendingReset != 0)
        return;
    e.histogramMode = false;
    e.stopDisplay = true;
    e.pendingReset = kind;
    e.QxTestAbort(kind);
    e.pendingReset = 0;
}

QxTestTypeChoice QxTestChooseTransferType(QxTestEngine& e, uint16_t type) {
    if (e.transferType == type)
        return QxTestTypeChoice::Unchanged;
    if (e.continuous)
        return QxTestTypeChoice::Refused;
    // Asynchronous transfer needs event handles; without them the old type stays and no message
    // appears.
    if (type == kTransferAsynchronous && !e.hasEventHandles())
        return QxTestTypeChoice::Unchanged;
    e.transferType = type;
    return QxTestTypeChoice::Chosen;
}

} // namespace zarn::qxtest
