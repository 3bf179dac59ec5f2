// The card's deep-view check: a segment larger than the transfer limit cannot be transferred
// whole for every display, so the views switch to reading windows of the card's memory.
// Entering and leaving are told to the main window; leaving first stops a running capture.

#include "scope/app/model/app_settings.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"

#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kEnterOrLeaveDeepView = 0x8004; // WM_APP + 4
constexpr uint32_t kRefreshDeepView = 0x8005;      // WM_APP + 5
constexpr auto kStopWait = std::chrono::milliseconds(5000);

} // namespace

void VTCard::DeepViewCheck(int64_t previousPre, int64_t previousDepth, int64_t newBufferSize) {
    if (inDeepViewCheck_)
        return;
    inDeepViewCheck_ = true;
    VTDeepViewHost headless;
    VTDeepViewHost& host = DeepViewHost != nullptr ? *DeepViewHost : headless;
    IDirectVelotraceControl& control = control_->Direct();
    VTCaptureConfig& edited = control.Edited();
    edited.Lock();
    const int64_t segment = edited.Acquisition().SegmentSize;
    edited.Unlock();
    const int64_t limit = VTGetAppSettings().BufferSize >> 2;
    const bool deep = segment > limit;

    if (deep == deepView_) {
        if (deep)
            host.SendToMainWindow(kRefreshDeepView);
    } else if (deep) {
        if (host.IsDocumentBusy()) {
            if (newBufferSize >= 0)
                host.SetBufferSize(newBufferSize);
        } else {
            if (AskOnEnteringDeepView) {
                bool askAgain = AskOnEnteringDeepView;
                if (host.ShowDeepViewInfo(true, segment, limit, askAgain) == 1)
                    AskOnEnteringDeepView = askAgain;
            }
            savedPre_ = previousPre;
            savedDepth_ = previousDepth;
            host.SendToMainWindow(kEnterOrLeaveDeepView);
            deepView_ = true;
            host.SwitchSuperResolutionOff();
        }
    } else {
        // A running capture ends first; the wait pumps the UI and gives up after 5 s.
        const bool continuous = control.IsContinuous();
        const auto until = std::chrono::steady_clock::now() + kStopWait;
        while ((control.IsContinuous() || (control.Status() & kVTStatusRunning) != 0 ||
                control.TransfersInProgress() > 0) &&
               std::chrono::steady_clock::now() < until) {
            control.SetContinuous(false);
            control.RequestForce();
            host.PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (AskOnLeavingDeepView) {
            bool askAgain = AskOnLeavingDeepView;
            if (host.ShowDeepViewInfo(false, segment, limit, askAgain) == 1)
                AskOnLeavingDeepView = askAgain;
        }
        host.SendToMainWindow(kEnterOrLeaveDeepView);
        control.SetContinuous(continuous);
        if (!continuous)
            host.ResetStageStartPositions();
        else
            control.SignalStart();
        deepView_ = false;
    }
    inDeepViewCheck_ = false;
}
