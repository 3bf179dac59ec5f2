// The display's own commands: zoom arming, trigger alignment, overdraw and erase, arranging
// the traces, the two cursors and the record player, with their enable and check states.

#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <cmath>

namespace {
// Times set from the time base compare equal only within rounding.
bool sameTime(double a, double b) {
    // The tolerance is relative to the larger magnitude, so it works alike for nanoseconds and
    // seconds. Two zeros match because 0 <= 0 holds, but zero never matches a nonzero time,
    // however small.
    return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}
} // namespace

// Each handler captures this and reads the members when it runs, so check marks and enable states
// follow the current values, not those at registration.
void VTDisplay::RegisterCommands() {
    addCommand(vtcmd::kZoomIn, vtcmd::kZoomIn, [this](UINT) { mouseState_ = kMouseZoomInArmed; });
    addUpdate(vtcmd::kZoomIn, vtcmd::kZoomIn,
              [this](CCmdUI* ui) { ui->SetRadio(mouseState_ == kMouseZoomInArmed); });
    addCommand(vtcmd::kZoomOut, vtcmd::kZoomOut,
               [this](UINT) { mouseState_ = kMouseZoomOutArmed; });
    addUpdate(vtcmd::kZoomOut, vtcmd::kZoomOut,
              [this](CCmdUI* ui) { ui->SetRadio(mouseState_ == kMouseZoomOutArmed); });

    // One handler serves the whole id range and passes the id on, so the trigger ids must stay
    // contiguous with left first and right last.
    addCommand(vtcmd::kTriggerLeft, vtcmd::kTriggerRight, [this](UINT id) { AlignTrigger(id); });
    addUpdate(vtcmd::kTriggerLeft, vtcmd::kTriggerRight, [this](CCmdUI* ui) {
        const double tb = static_cast<double>(timeBase_->GetValue());
        const double columns = horizontalDivisions_;
        // These are the same formulas as in AlignTrigger; change both together or the check mark
        // will stop matching the alignment just chosen. Scrolling to any other start leaves all of
        // them unchecked.
        const double want = ui->m_nID == vtcmd::kTriggerLeft     ? 0
                            : ui->m_nID == vtcmd::kTriggerCenter ? -tb * columns / 2
                                                                 : -tb * columns;
        ui->SetCheck(sameTime(windowStart_, want));
    });

    addCommand(vtcmd::kOverdraw, vtcmd::kOverdraw, [this](UINT) { ToggleOverdraw(); });
    addUpdate(vtcmd::kOverdraw, vtcmd::kOverdraw,
              [this](CCmdUI* ui) { ui->SetCheck(persistence_ != 0); });
    addCommand(vtcmd::kEraseDisplay, vtcmd::kEraseDisplay, [this](UINT) { EraseDisplay(); });
    addUpdate(vtcmd::kEraseDisplay, vtcmd::kEraseDisplay,
              [this](CCmdUI* ui) { ui->Enable(persistence_ != 0); });

    addCommand(vtcmd::kArrangeTraces, vtcmd::kArrangeTraces, [this](UINT) { OnArrangeChannels(); });
    addUpdate(vtcmd::kArrangeTraces, vtcmd::kArrangeTraces,
              [this](CCmdUI* ui) { ui->Enable(VisibleTraceCount() != 0); });

    addCommand(vtcmd::kCursor1, vtcmd::kCursor1, [this](UINT) { ToggleCursor(0); });
    addUpdate(vtcmd::kCursor1, vtcmd::kCursor1,
              [this](CCmdUI* ui) { ui->SetCheck(cursors_[0]->GetShown() != 0); });
    addCommand(vtcmd::kCursor2, vtcmd::kCursor2, [this](UINT) { ToggleCursor(1); });
    addUpdate(vtcmd::kCursor2, vtcmd::kCursor2,
              [this](CCmdUI* ui) { ui->SetCheck(cursors_[1]->GetShown() != 0); });

    // Record player.
    auto playerEnabled = [this] {
        // A view without a document counts as not capturing, so the player then depends on the
        // record channels alone.
        VTViewDocument* doc = ViewDocument();
        const bool capturing =
            doc != nullptr && (doc->IsCapturingContinuously() || doc->IsCaptureRunning());
        return HasRecordChannels() && !capturing;
    };
    // A decimated display plays no records; it may still pause a player.
    auto playEnabled = [this, playerEnabled] {
        return ViewKind() != Kind::Decimated && playerEnabled();
    };
    addCommand(vtcmd::kRunPlayer, vtcmd::kRunPlayer, [this](UINT) { OnRunRecordPlayer(); });
    addUpdate(vtcmd::kRunPlayer, vtcmd::kRunPlayer, [this, playEnabled](CCmdUI* ui) {
        ui->Enable(playEnabled());
        // playMode_ is shared by the three player commands: 0 is paused, 1 is running and 2 is
        // continuous, so at most one of them is checked.
        ui->SetCheck(playMode_ == 1);
    });
    addCommand(vtcmd::kContinuousPlay, vtcmd::kContinuousPlay,
               [this](UINT) { OnContinuousPlay(); });
    addUpdate(vtcmd::kContinuousPlay, vtcmd::kContinuousPlay, [this, playEnabled](CCmdUI* ui) {
        ui->Enable(playEnabled());
        ui->SetCheck(playMode_ == 2);
    });
    addCommand(vtcmd::kPausePlayer, vtcmd::kPausePlayer, [this](UINT) { OnPausePlayer(); });
    addUpdate(vtcmd::kPausePlayer, vtcmd::kPausePlayer, [this, playerEnabled](CCmdUI* ui) {
        ui->Enable(playerEnabled());
        ui->SetCheck(playMode_ == 0);
    });
    addCommand(vtcmd::kNextRecord, vtcmd::kNextRecord, [this](UINT) { OnNextRecord(); });
    addCommand(vtcmd::kPreviousRecord, vtcmd::kPreviousRecord,
               [this](UINT) { OnPreviousRecord(); });
    addCommand(vtcmd::kAlignRecords, vtcmd::kAlignRecords, [this](UINT) { OnAlignRecords(); });
    // A single update handler covers every id from kNextRecord to kAlignRecords, so an id placed
    // between them is enabled by this rule too. Unlike the player buttons, these stay enabled
    // during a capture.
    addUpdate(vtcmd::kNextRecord, vtcmd::kAlignRecords,
              [this](CCmdUI* ui) { ui->Enable(HasRecordChannels()); });
    addCommand(vtcmd::kRecordStepped, vtcmd::kRecordStepped, [this](UINT) { OnRecordStepped(); });
    RegisterMenuCommands();
}

void VTDisplay::AlignTrigger(UINT command) {
    const double tb = static_cast<double>(timeBase_->GetValue());
    const double columns = horizontalDivisions_;
    // With a time base of 0.001 and 10 columns, left gives 0, center -0.005 and right -0.01. Any
    // id other than left or center is treated as right.
    windowStart_ = command == vtcmd::kTriggerLeft     ? 0
                   : command == vtcmd::kTriggerCenter ? -tb * columns / 2
                                                      : -tb * columns;
    UpdateHorizontalScroll();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void VTDisplay::ToggleOverdraw() {
    // Zero means off and any other value means on; this toggle uses -1 for on. Only switching off
    // draws the background again here.
    if (persistence_ != 0) {
        persistence_ = 0;
        DrawBackground(nullptr);
    } else {
        persistence_ = -1;
    }
    UpdateSettingsPage();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void VTDisplay::EraseDisplay() {
    // The request must be set before UpdateWindow, which paints synchronously, so that this very
    // paint can see it. Without a window the request simply stays set.
    eraseRequested_ = 1;
    if (m_hWnd != nullptr) {
        Invalidate(TRUE);
        UpdateWindow();
    }
}

// The visible traces share the rows in equal bands, the first at the top.
void VTDisplay::OnArrangeChannels() {
    const int n = VisibleTraceCount();
    // Besides having nothing to arrange, a count of zero would make the division below fail.
    if (n == 0)
        return;
    const double rows = verticalDivisions_;
    const double step = rows / n;
    verticalScroll_ = 0;
    double p = rows / 2;
    // Going backwards puts the last visible element of traces_ at the top. With 8 rows and two
    // visible traces, step is 4 and p starts at 4, giving centers at 2 and then -2. Hidden traces
    // take no band, so the test here must agree with VisibleTraceCount.
    for (auto it = traces_.rbegin(); it != traces_.rend(); ++it) {
        VTTrace* t = it->get();
        if (!t->IsVisible())
            continue;
        t->SetVerticalPosition(p - step / 2);
        p -= step;
        if (t->Channel()->PropertyBar != nullptr)
            t->Channel()->PropertyBar->UpdatePositionText();
    }
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    VTGetViewLinks().leftBar->Repaint(this);
}

void VTDisplay::ToggleCursor(int index) {
    VTGraphicCursor& c = *cursors_[index];
    if (c.GetShown() != 0) {
        c.SetShown(0);
    } else {
        // Showing a cursor always places it afresh in the current window, at one quarter for the
        // first and three quarters for the second. For a window starting at 0 with length 8 that
        // is 2 and 6; the time it had before hiding is lost.
        c.SetTime(windowStart_ + windowLength_ * (index == 0 ? 1 : 3) / 4);
        c.SetShown(1);
    }
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}
