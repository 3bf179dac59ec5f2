// The FFT view's scale, grid and colour services, with the span and centre clamps that keep
// the frequency window inside the published spectra, and its commands.

#include "platform/ui/prompts/prompts.h"
#include "scope/app/views/fft_trace.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/fft_view_links.h"

#include <cmath>
#include <optional>

using zarn::com::ComPtr;

namespace {
void clampBeep() {
    zarn::ui::beepTone(1000, 100);
}
} // namespace

double VTAxView::GetVerticalMinimum() {
    double v = 0;
    if (ComPtr<IZarnGraphics> g = Graphics())
        g->get_Min(&v);
    return v;
}

double VTAxView::GetVerticalMaximum() {
    // Without graphics the vertical range reads 0 to 1, so a caller never gets an empty range from
    // the defaults.
    double v = 1;
    if (ComPtr<IZarnGraphics> g = Graphics())
        g->get_Max(&v);
    return v;
}

void VTAxView::SetVerticalMinimum(double value) {
    if (ComPtr<IZarnGraphics> g = Graphics()) {
        g->put_Min(value);
        // With overdraw on, curves drawn at the old scale would stay on screen among the new ones,
        // so a scale change also erases.
        EraseDisplay();
    }
}

void VTAxView::SetVerticalMaximum(double value) {
    if (ComPtr<IZarnGraphics> g = Graphics()) {
        g->put_Max(value);
        EraseDisplay();
    }
}

double VTAxView::GetHorizontalSpan() {
    ComPtr<IZarnGraphics> g = Graphics();
    if (!g)
        return 1;
    double start = 0, finish = 0;
    g->get_Start(&start);
    g->get_Finish(&finish);
    return finish - start;
}

double VTAxView::GetHorizontalCenter() {
    ComPtr<IZarnGraphics> g = Graphics();
    if (!g)
        return 0.5;
    double start = 0, finish = 0;
    g->get_Start(&start);
    g->get_Finish(&finish);
    return (start + finish) / 2;
}

// Sums up the visible traces for the clamps: whether at least one is published, and the largest
// point count. With no visible trace `points` stays -1, which is why the callers test for points >
// 0 before dividing.
VTAxView::Published VTAxView::VisiblePublished() {
    Published p;
    for (CAxTrace* t : traces_) {
        if (!t->IsVisible())
            continue;
        p.any = p.any || t->IsStagePublished();
        p.points = std::max(p.points, t->GetNumPoints());
    }
    return p;
}

namespace {
// The graphics' window and, over the published spectra, the lowest and highest frequency.
struct Window {
    double start = 0, finish = 0, span = 0, centre = 0, lo = 0, hi = 0;
    // Both setters divide by the span, so a zero, infinite or NaN width has to stop them first.
    bool usable() const { return std::isfinite(span) && span != 0; }
};
// Graphic positions are relative to the current window, with -0.5 at its start and +0.5 at its
// finish. For a window from 0 to 100 and positions -0.5 and 1.5, `lo` is 0 and `hi` is 200. Unless
// `published` is set, both stay 0 and must not be used as limits.
Window windowOf(IZarnGraphics* g, bool published) {
    Window w;
    g->get_Start(&w.start);
    g->get_Finish(&w.finish);
    w.span = w.finish - w.start;
    w.centre = (w.start + w.finish) / 2;
    if (published) {
        double p0 = 0, p1 = 0;
        g->get_GraphicsStartPos(&p0);
        g->get_GraphicsFinishPos(&p1);
        w.lo = (p0 + 0.5) * w.span + w.start;
        w.hi = (p1 + 0.5) * w.span + w.start;
    }
    return w;
}
} // namespace

// Changes the width around the present centre. The limits apply only when a visible trace is
// published; before that the request is taken as it is.
void VTAxView::SetHorizontalSpan(double requested) {
    ComPtr<IZarnGraphics> g = Graphics();
    if (!g)
        return;
    const Published p = VisiblePublished();
    const Window w = windowOf(g.get(), p.any);
    if (!w.usable())
        return; // a window of no width: the scales stay as they are
    double span = requested;
    if (p.any) {
        // Each edge test narrows the span symmetrically. With centre 50, `hi` 100 and a request of
        // 200, the right edge would be 150, so the span becomes 2 * (100 - 50) = 100.
        if (w.centre + span / 2 > w.hi) {
            span = 2 * (w.hi - w.centre);
            clampBeep();
        }
        if (w.centre - span / 2 < w.lo) {
            span = 2 * (w.centre - w.lo);
            clampBeep();
        }
        // The smallest span is ten times hi / points: 1 MHz and 1000 points give 10 kHz. This test
        // comes last, so it wins over the edge limits.
        if (p.points > 0 && span < 10 * w.hi / static_cast<double>(p.points)) {
            span = 10 * w.hi / static_cast<double>(p.points);
            clampBeep();
        }
    }
    // The new window is given relative to the old one. Going from a span of 100 to 50 gives h =
    // 0.25, so the middle half of the old window remains.
    const double h = span / w.span / 2;
    g->SetHorScalePos(-h, h);
    EraseDisplay();
}

void VTAxView::SetHorizontalCenter(double requested) {
    ComPtr<IZarnGraphics> g = Graphics();
    if (!g)
        return;
    const Published p = VisiblePublished();
    const Window w = windowOf(g.get(), p.any);
    if (!w.usable())
        return;
    double centre = requested;
    if (p.any && p.points > 0) {
        // Half of the smallest span SetHorizontalSpan allows, so a window of that size still fits
        // between the centre and either end. For 1 MHz and 1000 points it is 5 kHz.
        const double guard = 5 * w.hi / static_cast<double>(p.points);
        if (centre < w.lo + guard) {
            centre = w.lo + guard;
            clampBeep();
        }
        if (centre > w.hi - guard) {
            centre = w.hi - guard;
            clampBeep();
        }
    }
    // Shifts the window without resizing it: moving the centre of 0 to 100 to 75 gives a = 0.25
    // and a window from 25 to 125.
    const double a = (centre - w.centre) / w.span;
    g->SetHorScalePos(a - 0.5, a + 0.5);
    // The shifted window may reach past the spectra, so the span is clamped again around the new
    // centre. In the example above with `hi` at 100, the span drops to 50 and the window becomes
    // 50 to 100.
    if (p.any)
        SetHorizontalSpan(GetHorizontalSpan());
    EraseDisplay();
}

bool VTAxView::GetGridVisible() {
    CAxDispatch d(Control());
    return d.Valid() ? d.GetGridVisible() : true;
}

void VTAxView::SetGridVisible(bool on) {
    CAxDispatch d(Control());
    if (d.Valid())
        d.SetGridVisible(on);
}

uint32_t VTAxView::GetGridColor() {
    CAxDispatch d(Control());
    return d.Valid() ? static_cast<uint32_t>(d.GetGridColor()) : 0;
}

void VTAxView::SetGridColor(uint32_t colour) {
    CAxDispatch d(Control());
    if (d.Valid())
        d.SetGridColor(static_cast<long>(colour));
}

uint32_t VTAxView::GetBackgroundColor() {
    CAxDispatch d(Control());
    return d.Valid() ? static_cast<uint32_t>(d.GetBackColor()) : 0;
}

void VTAxView::SetBackgroundColor(uint32_t colour) {
    CAxDispatch d(Control());
    if (d.Valid())
        d.SetBackColor(static_cast<long>(colour));
}

// Persistence must be 0 while the view redraws at once, so that the redraw starts without the
// overdrawn curves; the chosen persistence then returns. A mere Invalidate in the middle would
// paint only after it was back.
void VTAxView::EraseDisplay() {
    CAxDispatch d(Control());
    if (!d.Valid())
        return;
    d.SetPersistenceTime(0);
    if (m_hWnd != nullptr)
        RedrawNow();
    d.SetPersistenceTime(persistence_);
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// ---- Commands

void VTAxView::ChooseColour(bool background) {
    CAxDispatch d(Control());
    if (!d.Valid())
        return;
    const auto initial = static_cast<COLORREF>(background ? d.GetBackColor() : d.GetGridColor());
    const std::optional<COLORREF> chosen =
        zarn::ui::chooseColour(widget(), initial, CC_FULLOPEN | CC_RGBINIT);
    // No value means that the dialog was cancelled, and the colours stay untouched.
    if (!chosen)
        return;
    if (background) {
        d.SetBackColor(static_cast<long>(*chosen));
        VTGetFftViewLinks().statusBar->SetBackgroundColor(this, *chosen);
    } else {
        d.SetGridColor(static_cast<long>(*chosen));
    }
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void VTAxView::RegisterCommands() {
    // Wraps a handler so that the control is looked up when the command runs, not when it is
    // registered. Without a running control the command does nothing.
    auto withControl = [this](auto fn) {
        return [this, fn](UINT) {
            CAxDispatch d(Control());
            if (d.Valid())
                fn(d);
        };
    };
    // Returns -1 without a control, which matches neither zoom mode, so both buttons show
    // unchecked.
    auto mode = [this] {
        CAxDispatch d(Control());
        return d.Valid() ? d.GetMouseMode() : -1;
    };
    // Works as a toggle: mode 1 goes back to 0, and both 0 and 2 switch to 1.
    addCommand(kCmdZoomIn, kCmdZoomIn,
               withControl([](CAxDispatch& d) { d.SetMouseMode(d.GetMouseMode() != 1 ? 1 : 0); }));
    addUpdate(kCmdZoomIn, kCmdZoomIn, [mode](CCmdUI* ui) { ui->SetCheck(mode() == 1); });
    addCommand(kCmdZoomOut, kCmdZoomOut,
               withControl([](CAxDispatch& d) { d.SetMouseMode(d.GetMouseMode() == 1 ? 0 : 2); }));
    addUpdate(kCmdZoomOut, kCmdZoomOut, [mode](CCmdUI* ui) { ui->SetCheck(mode() == 2); });

    addCommand(kCmdBackColor, kCmdBackColor, [this](UINT) { ChooseColour(true); });
    addCommand(kCmdGridColor, kCmdGridColor, [this](UINT) { ChooseColour(false); });
    addCommand(kCmdGrid, kCmdGrid, withControl([this](CAxDispatch& d) {
                   d.SetGridVisible(!d.GetGridVisible());
                   if (m_hWnd != nullptr)
                       Invalidate(FALSE);
               }));

    auto cursorCommand = [withControl](short index) {
        return withControl(
            [index](CAxDispatch& d) { d.EnableCursor(index, !d.IsCursorEnabled(index)); });
    };
    auto cursorState = [this](short index) {
        return [this, index](CCmdUI* ui) {
            CAxDispatch d(Control());
            ui->SetCheck(d.Valid() && d.IsCursorEnabled(index));
        };
    };
    addCommand(kCmdCursor1, kCmdCursor1, cursorCommand(0));
    addUpdate(kCmdCursor1, kCmdCursor1, cursorState(0));
    addCommand(kCmdCursor2, kCmdCursor2, cursorCommand(1));
    addUpdate(kCmdCursor2, kCmdCursor2, cursorState(1));
    addCommand(kCmdTrackMode, kCmdTrackMode,
               withControl([](CAxDispatch& d) { d.EnableTrackMode(!d.IsTrackModeEnabled()); }));
    // Track mode is offered only while both cursors are enabled; the check mark needs the same, so
    // it clears as soon as one of them is off.
    addUpdate(kCmdTrackMode, kCmdTrackMode, [this](CCmdUI* ui) {
        CAxDispatch d(Control());
        const bool both = d.Valid() && d.IsCursorEnabled(0) && d.IsCursorEnabled(1);
        ui->Enable(both);
        ui->SetCheck(both && d.IsTrackModeEnabled());
    });

    addCommand(kCmdOverdraw, kCmdOverdraw, withControl([this](CAxDispatch& d) {
                   // Toggles between 0 and -1, the value the check mark tests for. Any other
                   // persistence, such as one restored from a setup, is first switched to 0.
                   persistence_ = persistence_ == 0 ? -1 : 0;
                   d.SetPersistenceTime(persistence_);
                   VTGetFftViewLinks().displaysBar->RefreshPages(this);
                   if (m_hWnd != nullptr)
                       Invalidate(FALSE);
               }));
    addUpdate(kCmdOverdraw, kCmdOverdraw, [this](CCmdUI* ui) { ui->SetCheck(persistence_ == -1); });
    addCommand(kCmdErase, kCmdErase, [this](UINT) { EraseDisplay(); });
    addUpdate(kCmdErase, kCmdErase, [this](CCmdUI* ui) { ui->Enable(persistence_ != 0); });

    // The two ids are a range: 57607 and 57608 both lead to Print(). The other registrations pass
    // one id twice, for a range of one.
    addCommand(kCmdPrint, kCmdPrintDirect, [this](UINT) { Print(); });
    addCommand(kCmdPrintPreview, kCmdPrintPreview, [this](UINT) { OnFilePrintPreview(); });
}
