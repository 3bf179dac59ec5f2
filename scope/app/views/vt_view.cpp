/*
 * Keeps the plot area of a view in an off-screen bitmap and builds each screen paint from it.
 * Resizing makes a new bitmap and draws the graticule into it, and the setters for colours and
 * visibility draw it again. OnDraw then copies that bitmap, adds the cursors and copies the result
 * to the window inside the margins. The persistence setting decides where traces go: at zero into
 * the copy, so the next paint starts without them, otherwise into the plot bitmap, where they pile
 * up until the background is redrawn. No plot can be painted until a resize with a non-zero client
 * area has made the bitmap.
 */
#include "scope/app/views/vt_view.h"

#include "platform/system/clock.h"
#include "platform/ui/core/messages.h"
#include "platform/ui/core/paint_dc.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/views/view_links.h"

#include <optional>
#include <vector>

namespace {
constexpr UINT kFullScreenCommand = 32937;

// One paint at a time in the whole process: a paint that starts while another view paints
// (a nested paint from a message pumped inside it) only gives back the mutex.
bool paintInProgress = false;

// Gives the drawing mutex back at the end of a paint, only when this paint acquired it.
class DrawingLock {
public:
    explicit DrawingLock(VTViewDocument* doc) : doc_(doc) {}
    ~DrawingLock() { Release(); }
    DrawingLock(const DrawingLock&) = delete;
    DrawingLock& operator=(const DrawingLock&) = delete;
    // False when the paint must stop at once.
    bool Try() {
        // Without a document or a mutex the paint goes ahead unlocked; owned_ stays false, so the
        // destructor releases nothing.
        mutex_ = doc_ != nullptr ? doc_->DrawingMutex() : nullptr;
        if (mutex_ == nullptr)
            return true;
        // The wait is 0 so that a paint does not queue behind the holder of the mutex.
        const zarn::sync::WaitResult r = mutex_->lock(0);
        switch (r.status) {
        case zarn::sync::WaitStatus::Signaled:
            owned_ = true;
            return true;
        case zarn::sync::WaitStatus::Timeout:
            return true; // the acquisition holds it: paint anyway, the data have own locks
        case zarn::sync::WaitStatus::Abandoned:
            // The wait made this thread the owner; keeping it would block the next
            // acquisition for good.
            owned_ = true;
            // Release acts only while owned_ is set, hence the assignment before it. It also
            // clears the flag, so the destructor does not release a second time.
            Release();
            return false;
        case zarn::sync::WaitStatus::Failed:
            return false;
        }
        return false;
    }
    void Release() {
        if (owned_)
            mutex_->release();
        owned_ = false;
    }

private:
    VTViewDocument* doc_;
    zarn::sync::Mutex* mutex_ = nullptr;
    bool owned_ = false;
};
} // namespace

VTView::VTView() {
    addCommand(kFullScreenCommand, kFullScreenCommand, [this](UINT) { OnFullScreen(); });
}
VTView::~VTView() = default;

VTViewDocument* VTView::ViewDocument() const {
    return VTResolveViewDocument(GetDocument());
}

int VTView::OnCreate(CREATESTRUCT* cs) {
    if (CView::OnCreate(cs) == -1)
        return -1;
    // The bars are made on the view's widget, so the base class must have created the window
    // first.
    scrollBars_.Create(this);
    return 0;
}

void VTView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    VTGetViewLinks().displaysBar->AddView(this);
}

void VTView::OnDestroy() {
    // Undoes the AddView of OnInitialUpdate, while the base class has not yet handled the
    // destruction; the tiling waits until it has.
    VTGetViewLinks().displaysBar->RemoveView(this);
    CView::OnDestroy();
    VTGetViewLinks().mainFrame->TileVertically();
}

void VTView::OnSize(UINT type, int cx, int cy) {
    // Starts as the full client area; Layout replaces both values with what the bars leave free.
    // If either ends up zero, the old plot bitmap is kept.
    int width = cx, height = cy;
    scrollBars_.Layout(cx, cy, &width, &height);
    if (width != 0 && height != 0 && m_hWnd != nullptr) {
        CClientDC dc(this);
        // ResizePlot takes the height before the width, the reverse of the order used by OnSize
        // and Layout.
        ResizePlot(height, width, &dc);
    }
    CView::OnSize(type, cx, cy);
}

BOOL VTView::SetScrollInfo(int bar, const VTScrollInfo* info, BOOL) {
    return info != nullptr && scrollBars_.Set(bar, *info);
}

BOOL VTView::GetScrollInfo(int bar, VTScrollInfo* info) const {
    return scrollBars_.Get(bar, info);
}

// ---- Paint

void VTView::OnDraw(CDC* dc) {
    DrawingLock lock(ViewDocument());
    if (!lock.Try())
        return;
    if (paintInProgress)
        return;
    // Every path from here must reach the reset at the end. The flag is shared by all views, so
    // leaving it set would turn away every later paint.
    paintInProgress = true;

    const uint32_t now = zarn::sys::tickCount();
    // A persistence of 0 or -1 has no timed erase. Otherwise the value is a lifetime in
    // milliseconds: with 500 and a background drawn at tick 10000, the first paint at tick 10501
    // or later wipes the traces.
    if (eraseRequested_ != 0 || (persistence_ != 0 && persistence_ != -1 &&
                                 lastBackgroundTick_ + static_cast<uint32_t>(persistence_) < now)) {
        // The paint flag is already set, so this call does not invalidate the view from inside its
        // own paint.
        DrawBackground(nullptr);
        eraseRequested_ = 0;
    }

    CDC plotDc;
    if (plotBitmap_.GetSafeHandle() != nullptr && plotDc.CreateCompatibleDC(dc)) {
        plotDc.SelectObject(&plotBitmap_);
        plotDc.SetMapMode(dc->GetMapMode());
        // Printing draws straight to the given context; the plot bitmap is not copied there.
        if (printing_ != 0) {
            DrawTraces(dc);
            DrawCursors(dc);
        } else {
            ComposeAndCopy(dc, &plotDc);
        }
        plotDc.DeleteDC();
    }
    // The main frame's tool bars and status panes follow what the paint changed.
    if (auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd()))
        main->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    // Cleared only after the message above has been handled, so a paint started by its handlers is
    // still turned away.
    paintInProgress = false;
}

// With persistence the traces go into the plot bitmap, where they stay; the cursors always
// go into the copy only, so they never accumulate.
void VTView::ComposeAndCopy(CDC* target, CDC* plotDc) {
    if (persistence_ != 0)
        DrawTraces(plotDc);
    // The copy's bitmap is kept from paint to paint while the plot keeps its size.
    CDC copyDc;
    const QImage* kept = copyBitmap_.image();
    if (kept == nullptr || kept->width() != plotWidth_ || kept->height() != plotHeight_) {
        copyBitmap_.DeleteObject();
        copyBitmap_.CreateCompatibleBitmap(target, plotWidth_, plotHeight_);
    }
    // Without a copy to compose in, nothing reaches the window; the posted message asks for
    // another attempt.
    if (copyBitmap_.GetSafeHandle() == nullptr || !copyDc.CreateCompatibleDC(target)) {
        PostMessage(WM_PAINT);
        return;
    }
    copyDc.SelectObject(&copyBitmap_);
    copyDc.SetMapMode(target->GetMapMode());
    copyDc.BitBlt(0, 0, plotWidth_, plotHeight_, plotDc, 0, 0, SRCCOPY);
    // Has to follow the copy above, which would otherwise overwrite the traces.
    if (persistence_ == 0)
        DrawTraces(&copyDc);
    DrawCursors(&copyDc);
    // The top and bottom strips span both side margins, while the side strips cover only the
    // plot's height. With margins of 40 left, 20 right and 10 top around a 600 by 400 plot, the
    // top strip is 660 wide and the bottom one starts at y = 410.
    if (marginTop_ != 0)
        target->FillSolidRect(0, 0, plotWidth_ + marginLeft_ + marginRight_, marginTop_,
                              backgroundColor_);
    if (marginLeft_ != 0)
        DrawLeftMargin(target, 0, marginTop_, marginLeft_, marginTop_ + plotHeight_);
    if (marginBottom_ != 0)
        DrawBottomMargin(target, 0, marginTop_ + plotHeight_,
                         marginLeft_ + plotWidth_ + marginRight_,
                         marginTop_ + plotHeight_ + marginBottom_);
    if (marginRight_ != 0)
        target->FillSolidRect(marginLeft_ + plotWidth_, marginTop_, marginRight_, plotHeight_,
                              backgroundColor_);
    // The window receives the plot in a single copy, so its half-drawn stages are not seen.
    target->BitBlt(marginLeft_, marginTop_, plotWidth_, plotHeight_, &copyDc, 0, 0, SRCCOPY);
    copyDc.DeleteDC();
}

// ---- Graticule

void VTView::DrawBackground(CDC* dc) {
    CDC mem;
    if (plotBitmap_.GetSafeHandle() == nullptr || !mem.CreateCompatibleDC(dc)) {
        if (m_hWnd != nullptr)
            PostMessage(WM_PAINT);
        return;
    }
    mem.SelectObject(&plotBitmap_);
    // Outside printing the given context serves only as the pattern for the memory context, and
    // the drawing goes into the plot bitmap. This fill also wipes any accumulated traces.
    CDC* target = printing_ != 0 && dc != nullptr ? dc : &mem;
    target->FillSolidRect(0, 0, plotWidth_, plotHeight_, backgroundColor_);
    if (gridVisible_ != 0)
        DrawGrid(target);
    const double rows = verticalDivisions_;
    const double columns = horizontalDivisions_;
    DrawTicks(target, 0, 0, plotWidth_, 0);
    // The line lies just past the last bitmap row, so only the upper halves of these ticks show;
    // the right edge works the same way.
    DrawTicks(target, 0, plotHeight_, plotWidth_, plotHeight_);
    if (xAxisVisible_ != 0) {
        const int y = static_cast<int>(plotHeight_ / rows * (rows * 0.5));
        DrawTicks(target, 0, y, plotWidth_, y);
    }
    DrawTicks(target, 0, 0, 0, plotHeight_);
    DrawTicks(target, plotWidth_, 0, plotWidth_, plotHeight_);
    if (yAxisVisible_ != 0) {
        const int x = static_cast<int>(plotWidth_ / columns * (columns * 0.5));
        DrawTicks(target, x, 0, x, plotHeight_);
    }
    // Restarts the persistence lifetime that OnDraw checks.
    lastBackgroundTick_ = zarn::sys::tickCount();
    mem.DeleteDC();
    // A change made outside a paint shows at the next one.
    if (dc == nullptr && !paintInProgress && m_hWnd != nullptr)
        Invalidate(FALSE);
}

void VTView::DrawGrid(CDC* dc) {
    const int columns = static_cast<int>(horizontalDivisions_);
    const int rows = static_cast<int>(verticalDivisions_);
    // The spacing stays fractional so that rounding does not add up: 503 pixels over 10 columns
    // give 10.06, and point 49 lands at 492 rather than 490.
    const double dx = static_cast<double>(plotWidth_) / columns / 5;
    const double dy = static_cast<double>(plotHeight_) / rows / 5;
    CPen pen;
    CPen* old = nullptr;
    if (printing_ != 0) {
        pen.CreatePen(PS_SOLID, 1, gridColor_);
        old = dc->SelectObject(&pen);
    }
    for (int i = 0; i < 5 * columns; ++i) {
        const int x = static_cast<int>(i * dx);
        const bool columnLine = i % 5 == 0;
        for (int j = 0; j < 5 * rows; ++j) {
            const bool rowLine = j % 5 == 0;
            // Of the five steps per division in each direction, only points on a division line are
            // kept, which makes the lines dotted. Points where two lines cross become small
            // crosses.
            if (!columnLine && !rowLine)
                continue;
            const int y = static_cast<int>(j * dy);
            if (columnLine && rowLine) {
                if (printing_ != 0) {
                    dc->MoveTo(x - 1, y);
                    dc->LineTo(x + 1, y);
                    dc->MoveTo(x, y - 1);
                    dc->LineTo(x, y + 1);
                } else {
                    dc->SetPixel(x, y, gridColor_);
                    dc->SetPixel(x - 1, y, gridColor_);
                    dc->SetPixel(x + 1, y, gridColor_);
                    dc->SetPixel(x, y - 1, gridColor_);
                    dc->SetPixel(x, y + 1, gridColor_);
                }
            } else if (printing_ != 0) {
                dc->MoveTo(x, y);
                dc->LineTo(x + 1, y);
            } else {
                dc->SetPixel(x, y, gridColor_);
            }
        }
    }
    // The local pen must be out of the context before it is destroyed.
    if (old != nullptr)
        dc->SelectObject(old);
}

void VTView::DrawTicks(CDC* dc, int x1, int y1, int x2, int y2) {
    // Equal x values mark a vertical line, whose ticks are horizontal and take the Y axis colour.
    const bool vertical = x1 == x2;
    const int n = 5 * static_cast<int>(vertical ? verticalDivisions_ : horizontalDivisions_);
    if (n <= 0)
        return;
    std::vector<POINT> points;
    std::vector<DWORD> counts;
    points.reserve(static_cast<size_t>(2 * n));
    counts.assign(static_cast<size_t>(n), 2);
    for (int k = 0; k < n; ++k) {
        // Every fifth tick falls on a division and reaches 4 pixels to each side, the others 2.
        const int h = k % 5 == 0 ? 4 : 2;
        if (vertical) {
            const int y = static_cast<int>(static_cast<int64_t>(k) * plotHeight_ / n);
            points.push_back({x1 - h, y});
            points.push_back({x1 + h, y});
        } else {
            // Multiplying before dividing keeps the ticks in step with the grid: for a width of
            // 503 and 50 ticks, tick 49 is 24647 / 50 = 492. The 64-bit product cannot overflow.
            const int x = static_cast<int>(static_cast<int64_t>(k) * plotWidth_ / n);
            points.push_back({x, y1 - h});
            points.push_back({x, y1 + h});
        }
    }
    (void)y2;
    CPen pen(PS_SOLID, 1, vertical ? yAxisColor_ : xAxisColor_);
    CPen* old = dc->SelectObject(&pen);
    dc->PolyPolyline(points.data(), counts.data(), n);
    dc->SelectObject(old);
}

void VTView::ResizePlot(int clientHeight, int clientWidth, CDC* dc) {
    if (clientHeight == 0 || clientWidth == 0)
        return;
    // Declared at function level so that a context made here outlives the drawing below.
    std::optional<CClientDC> own;
    if (dc == nullptr && m_hWnd != nullptr) {
        own.emplace(this);
        dc = &*own;
    }
    plotWidth_ = clientWidth - marginRight_ - marginLeft_;
    plotHeight_ = clientHeight - marginBottom_ - marginTop_;
    plotBitmap_.DeleteObject();
    plotBitmap_.CreateCompatibleBitmap(dc, plotWidth_, plotHeight_);
    // A new bitmap has no graticule yet, so it is filled before the derived display hears of the
    // new size in OnPlotResized.
    DrawBackground(dc);
    OnPlotResized();
}

// ---- Colours

void VTView::SetBackgroundColor(COLORREF c, bool redraw) {
    previousBackgroundColor_ = backgroundColor_;
    backgroundColor_ = c;
    // Without redraw only the stored colours change, and the bitmap keeps the old one until the
    // background is next drawn.
    if (redraw) {
        DrawBackground(nullptr);
        OnBackgroundColorApplied();
    }
}

void VTView::SetGridColor(COLORREF c, bool redraw) {
    previousGridColor_ = gridColor_;
    gridColor_ = c;
    if (redraw)
        DrawBackground(nullptr);
}

void VTView::SetXAxisColor(COLORREF c, bool redraw) {
    previousXAxisColor_ = xAxisColor_;
    xAxisColor_ = c;
    if (redraw)
        DrawBackground(nullptr);
}

void VTView::SetYAxisColor(COLORREF c, bool redraw) {
    previousYAxisColor_ = yAxisColor_;
    yAxisColor_ = c;
    if (redraw)
        DrawBackground(nullptr);
}

void VTView::SetGridVisible(int on) {
    gridVisible_ = on;
    // Redrawing the background also removes traces that persistence had accumulated.
    DrawBackground(nullptr);
}

void VTView::SetXAxisVisible(int on) {
    xAxisVisible_ = on;
    DrawBackground(nullptr);
}

void VTView::SetYAxisVisible(int on) {
    yAxisVisible_ = on;
    DrawBackground(nullptr);
}

void VTView::ChooseColor(int which) {
    COLORREF initial = backgroundColor_;
    switch (which) {
    case 2:
        initial = gridColor_;
        break;
    case 3:
        initial = xAxisColor_;
        break;
    case 4:
        initial = yAxisColor_;
        break;
    default:
        break;
    }
    // When the dialog returns no colour, the initial one is used, so the setter below still runs
    // and redraws the background. The setter then records that same colour as the previous one
    // too.
    const COLORREF chosen =
        zarn::ui::chooseColour(widget(), initial, CC_FULLOPEN | CC_RGBINIT).value_or(initial);
    switch (which) {
    case 1:
        SetBackgroundColor(chosen, true);
        VTGetViewLinks().displaysBar->UpdateTimeBase(this);
        break;
    case 2:
        SetGridColor(chosen, true);
        break;
    case 3:
        SetXAxisColor(chosen, true);
        break;
    case 4:
        SetYAxisColor(chosen, true);
        break;
    default:
        break;
    }
    Invalidate(FALSE);
}
