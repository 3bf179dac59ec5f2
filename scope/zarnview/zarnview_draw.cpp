// Painting the control: the cached background (colour, grid, labels) in a memory context,
// the collection's graphics on a working image, the cursors and the zoom band, and one
// block copy to the target.
#include "platform/system/clock.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/zarnview/axis_format.h"
#include "scope/zarnview/zarnview_ctrl.h"
#include "scope/zarnview/zarnview_cursor.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zarnview {

namespace {

// Held at file scope, so all controls of the module share one count; onDraw keeps its own copy,
// and a failure message then carries the number of the paint that failed.
uint32_t drawCount = 0; // draw requests since the module was loaded

// Text beyond the 63 characters the buffer holds is cut, so a value near 1e300 loses its tail
// instead of overrunning.
std::string printf2(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// Measured sizes of 0 count as 1, so no label computation divides by zero.
CSize extentOf(CDC& dc, const std::string& text) {
    CSize s = dc.GetTextExtent(text);
    s.cx = std::max<LONG>(s.cx, 1);
    s.cy = std::max<LONG>(s.cy, 1);
    return s;
}

// Edges come in reversed when the margins are wider than the window or a band is dragged
// leftwards; swapping them gives the drawing calls an ordered rectangle.
RECT normalised(RECT r) {
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    return r;
}

} // namespace

// The label font: "VTArial", its height grown until "21" is at least 2.95 mm high. The
// height found is kept for the resolution it was found at.
void CZarnViewCtrl::makeLabelFont(CDC& dc, CFont& font) {
    // Zeroing the structure also supplies the terminator behind the 31 characters that strncpy may
    // copy.
    LOGFONT lf{};
    lf.lfWeight = 400;
    lf.lfCharSet = ANSI_CHARSET;
    std::strncpy(lf.lfFaceName, "VTArial", 31);
    const int dpi = std::max(dc.GetDeviceCaps(LOGPIXELSY), 1);
    // A target of another resolution, such as a printer, fails this test, runs the search again
    // and replaces the kept height.
    if (dpi == fontDpi_ && fontHeight_ > 0) {
        lf.lfHeight = fontHeight_;
        font.CreateFontIndirect(&lf);
        return;
    }
    for (int height = 7; height <= 200; height += 2) {
        lf.lfHeight = height;
        font.DeleteObject();
        font.CreateFontIndirect(&lf);
        CFont* old = dc.SelectObject(&font);
        CSize s = extentOf(dc, "21");
        dc.SelectObject(old);
        // Stored before the test, so if no height passes, the last one tried, 199, is the one
        // kept.
        fontHeight_ = height;
        // Pixels are turned into hundredths of a millimetre. At 96 dpi a text height of 11 gives
        // 291 and the search goes on; 12 gives 317 and ends it.
        if (int64_t(s.cy) * 2540 / dpi >= 295)
            break;
    }
    fontDpi_ = dpi;
}

// Fills margins_ in the order left, right, top, bottom. Needs a collection, which onDraw checks;
// without one the previous margins stay. The mouse code uses the same margins to turn pixels into
// screen positions, so both must agree on this order.
void CZarnViewCtrl::computeMargins(CDC& target) {
    CFont font;
    makeLabelFont(target, font);
    CFont* old = target.SelectObject(&font);
    double max = 0, min = 0, finish = 0;
    graphics_->get_Max(&max);
    CSize maxSize = extentOf(target, printf2(max));
    margins_[2] = maxSize.cy;
    // One and a half text heights plus 16: a text 12 high gives a bottom margin of 34.
    margins_[3] = maxSize.cy * 3 / 2 + 16;
    graphics_->get_Min(&min);
    CSize minSize = extentOf(target, printf2(min));
    margins_[0] = std::max(maxSize.cx, minSize.cx) + 4;
    graphics_->get_Finish(&finish);
    // The last horizontal label is centred on the plot's right edge, so about half its width needs
    // room beyond it: a label 40 wide gives 21.
    margins_[1] = (extentOf(target, formatAxisValue("Hz", finish)).cx + 3) / 2;
    target.SelectObject(old);
}

// A failure inside a paint never opens a window there: the message is posted, once.
void CZarnViewCtrl::drawFailed(const char* what, unsigned count) {
    if (failureReported_)
        return;
    failureReported_ = true;
    char text[128];
    std::snprintf(text, sizeof text, "ZarnView: %s\nNCount = %u", what, count);
    // The lambda below holds its own copy of the text and no pointer to the control, so it can run
    // after the control has gone.
    QString message = QString::fromUtf8(text);
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [message] {
            zarn::ui::messageBox(nullptr, message, "ZarnView", MB_OK);
        });
}

// One paint: margins, then the cached background, the traces, the overlays, and a single copy to
// the target. The margins come first because both the background's labels and the plot rectangle
// are computed from them.
void CZarnViewCtrl::onDraw(CDC& target, const RECT& bounds) {
    const unsigned count = ++drawCount;
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0)
        return;
    inDraw_ = true;
    // The destructor clears inDraw_ on each way out, including the early returns after a failure.
    struct DrawScope {
        bool& flag;
        ~DrawScope() { flag = false; }
    } scope{inDraw_};

    if (graphics_)
        computeMargins(target);
    // The memory images start at 0,0; the offset of the bounds is applied in the final copy alone.
    const RECT whole{0, 0, width, height};

    CDC back;
    if (!back.CreateCompatibleDC(&target)) {
        drawFailed("BackgroundDC failed", count);
        return;
    }
    const int mapMode = target.GetMapMode();
    const int oldBackMode = back.SetMapMode(mapMode);
    const uint32_t now = zarn::sys::tickCount();
    // The age is taken as a difference so that it stays right across the tick's 32-bit wrap.
    if (relabel_ || (persistence_ != -1 && now - lastBackground_ > uint32_t(persistence_)) ||
        !background_.GetSafeHandle()) {
        // A persistence_ of -1 turns the age test off. With 500 the traces pile up on the
        // background until it is more than 500 ticks old; with 0 a single elapsed tick is enough
        // to draw it anew.
        rebuildBackground(target, whole);
        relabel_ = false;
    }
    CBitmap* oldBackBitmap = back.SelectObject(&background_);
    if (backgroundSize_.cx != width || backgroundSize_.cy != height) {
        // The background was made for another size: make it anew.
        back.SelectObject(oldBackBitmap);
        // rebuildBackground selects background_ into a context of its own, and a bitmap can be in
        // only one context at a time; that is why it was taken out of this one first.
        rebuildBackground(target, whole);
        oldBackBitmap = back.SelectObject(&background_);
    }

    CDC own;
    CBitmap ownBitmap;
    CBitmap* oldOwnBitmap = nullptr;
    CDC* work = &back;
    // Copies the present background into a separate bitmap and redirects work to it. On failure
    // work still points at the background and the caller must end the paint. The two calls exclude
    // each other through persistence_, so a paint makes at most one copy.
    auto makeWorkingCopy = [&](const char* dcFailure, const char* bitmapFailure) {
        if (!own.CreateCompatibleDC(&target)) {
            drawFailed(dcFailure, count);
            return false;
        }
        own.SetMapMode(mapMode);
        if (!ownBitmap.CreateCompatibleBitmap(&target, width, height)) {
            drawFailed(bitmapFailure, count);
            return false;
        }
        oldOwnBitmap = own.SelectObject(&ownBitmap);
        own.BitBlt(0, 0, width, height, &back, 0, 0, SRCCOPY);
        work = &own;
        return true;
    };
    // Bitmaps must leave their contexts before they are destroyed or reused: ownBitmap dies when
    // onDraw returns, and background_ is selected again by the next paint.
    auto cleanUp = [&] {
        if (oldOwnBitmap)
            own.SelectObject(oldOwnBitmap);
        own.DeleteDC();
        back.SelectObject(oldBackBitmap);
        back.SetMapMode(oldBackMode);
        back.DeleteDC();
    };
    // Without persistence the copy is made before the traces are drawn, so the cached background
    // keeps just the grid and labels.
    if (persistence_ == 0 && !makeWorkingCopy("BasicDC-1 failed", "bitmap-1 failed")) {
        cleanUp();
        return;
    }

    // In a window 60 wide with margins of 50 and 21 the edges come out as 50 and 39; they are
    // swapped to 39 and 50.
    RECT plot = normalised(RECT{whole.left + margins_[0], whole.top + margins_[2],
                                whole.right - margins_[1], whole.bottom - margins_[3]});
    if (graphics_) {
        ComPtr<IViewObject> view;
        if (SUCCEEDED(graphics_->QueryInterface(IID_IViewObject, view.outVoid()))) {
            RECTL r{plot.left, plot.top, plot.right, plot.bottom};
            view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, work->GetSafeHdc(), &r,
                       nullptr, nullptr, 0);
        }
        // Brings the scroll bar in line with the span just drawn. The scrolling and zoom methods
        // rely on this and merely request a repaint.
        SetHorPosition(0);
        SetVertPosition(0);
    }
    // With persistence the cursors and the band go on a copy, so they never stay on the
    // background; without either the background itself is what the target gets.
    const bool overlays =
        action_ == MouseAction::ZoomBand || cursors_[0]->visible() || cursors_[1]->visible();
    // Here the copy is taken after the traces were drawn on the background, so it contains them as
    // well.
    if (persistence_ != 0 && overlays && !makeWorkingCopy("Basic-2 failed", "bitmat-2 failed")) {
        cleanUp();
        return;
    }
    for (auto& c : cursors_)
        if (c->visible())
            c->draw(*work, clientWidth() > 0 ? clientWidth() : width);
    if (action_ == MouseAction::ZoomBand) {
        // The top edge lies one row above the image, which keeps that line out of sight.
        RECT band = normalised(RECT{anchor_.x, -1, mouse_.x, whole.bottom});
        CPen pen(PS_DOT, 1, 0x00FFFFFF);
        CPen* oldPen = work->SelectObject(&pen);
        CGdiObject* oldBrush = work->SelectStockObject(NULL_BRUSH);
        // R2_NOT inverts the pixels under the pen, so the pen's colour has no effect and the band
        // shows on dark and light ground alike.
        int oldRop = work->SetROP2(R2_NOT);
        work->Rectangle(&band);
        work->SetROP2(oldRop);
        work->SelectObject(oldPen);
        if (oldBrush)
            work->SelectObject(oldBrush->GetSafeHandle());
    }
    target.BitBlt(bounds.left, bounds.top, width, height, work, 0, 0, SRCCOPY);
    cleanUp();
}

// background_ must not be selected in any context when this is called. The bitmap is replaced when
// the size differs or none exists; otherwise it is painted over. If no context can be made, the
// age stamp is left as it was.
void CZarnViewCtrl::rebuildBackground(CDC& target, const RECT& whole) {
    const int w = whole.right - whole.left, h = whole.bottom - whole.top;
    if (backgroundSize_.cx != w || backgroundSize_.cy != h || !background_.GetSafeHandle()) {
        background_.DeleteObject();
        background_.CreateCompatibleBitmap(&target, w, h);
        backgroundSize_ = {w, h};
    }
    CDC dc;
    if (!dc.CreateCompatibleDC(&target))
        return;
    dc.SetMapMode(target.GetMapMode());
    CBitmap* old = dc.SelectObject(&background_);
    COLORREF back = 0;
    OleTranslateColor(backColor_, nullptr, &back);
    CBrush brush(back);
    dc.FillRect(&whole, &brush);
    const RECT plot{whole.left + margins_[0], whole.top + margins_[2], whole.right - margins_[1],
                    whole.bottom - margins_[3]};
    if (gridVisible_)
        drawGrid(dc, plot);
    CFont font;
    makeLabelFont(dc, font);
    CFont* oldFont = dc.SelectObject(&font);
    COLORREF grid = 0;
    OleTranslateColor(gridColor_, nullptr, &grid);
    COLORREF oldText = dc.SetTextColor(grid);
    // Transparent text leaves the fill and grid pixels between the letters untouched.
    int oldMode = dc.SetBkMode(TRANSPARENT);
    // Both label strips share their edges with the plot, so label positions and grid lines are
    // measured from the same origin.
    drawHorizontalLabels(dc, RECT{whole.left + margins_[0], whole.bottom - margins_[3],
                                  whole.right - margins_[1], whole.bottom});
    drawVerticalLabels(dc, RECT{whole.left, whole.top + margins_[2], whole.left + margins_[0],
                                whole.bottom - margins_[3]});
    dc.SetBkMode(oldMode);
    dc.SetTextColor(oldText);
    dc.SelectObject(oldFont);
    dc.SelectObject(old);
    dc.DeleteDC();
    lastBackground_ = zarn::sys::tickCount();
}

// Printing draws dotted lines; the screen gets single pixels, five steps to a division. Both
// division counts must be above 0, since they are divisors.
void CZarnViewCtrl::drawGrid(CDC& dc, const RECT& plot) {
    COLORREF colour = 0;
    OleTranslateColor(gridColor_, nullptr, &colour);
    const int w = plot.right - plot.left, h = plot.bottom - plot.top;
    if (printing_) {
        CPen pen(PS_DOT, 0, colour);
        CPen* old = dc.SelectObject(&pen);
        for (int i = 0; i <= numHorDiv_; ++i) {
            int x = plot.left + int(std::trunc(double(i) * (w - 1) / numHorDiv_ + 0.5));
            dc.MoveTo(x, plot.top);
            dc.LineTo(x, plot.bottom);
        }
        for (int j = 0; j <= numVertDiv_; ++j) {
            int y = plot.top + int(std::trunc(double(j) * (h - 1) / numVertDiv_ + 0.5));
            dc.MoveTo(plot.left, y);
            dc.LineTo(plot.right, y);
        }
        dc.SelectObject(old);
        return;
    }
    const double dx = double(w - 1) / numHorDiv_ / 5;
    const double dy = double(h - 1) / numVertDiv_ / 5;
    const int iLast = 5 * numHorDiv_, jLast = 5 * numVertDiv_;
    for (int i = 0; i <= iLast; ++i) {
        const bool column = i % 5 == 0;
        const int x = plot.left + int(std::trunc(i * dx));
        // On a grid column each fifth of a division is visited; between columns just the grid rows
        // are, so the inside of a cell stays empty.
        for (int j = column ? 0 : 0; j <= jLast; j += column ? 1 : 5) {
            const bool row = j % 5 == 0;
            const int y = plot.top + int(std::trunc(j * dy));
            if (column && row) {
                // A crossing becomes a plus of five pixels. With dx = 10 and i = 5 it covers 49,
                // 50 and 51; on the plot's border one arm reaches a pixel outside.
                dc.SetPixel(int(std::trunc(i * dx - 1)) + plot.left, y, colour);
                dc.SetPixel(int(std::trunc(i * dx + 1)) + plot.left, y, colour);
                dc.SetPixel(x, y, colour);
                dc.SetPixel(x, plot.top + int(std::trunc(j * dy - 1)), colour);
                dc.SetPixel(x, plot.top + int(std::trunc(j * dy + 1)), colour);
            } else if (column || row) {
                dc.SetPixel(x, y, colour);
            }
        }
    }
}

void CZarnViewCtrl::drawVerticalLabels(CDC& dc, const RECT& strip) {
    const int c = extentOf(dc, "280").cy;
    const int stripHeight = strip.bottom - strip.top;
    // Labels are given four thirds of their height: with c = 12 a strip of 200 has room for 12.
    const int n = stripHeight / std::max(c * 4 / 3, 1);
    int step = 1, count = 0;
    if (numVertDiv_ < n) {
        count = numVertDiv_ + 1;
    } else if (n < 2) {
        return;
    } else {
        // Rounded up so the labels fit. With 8 divisions and n = 6 the step is 12 / 5 = 2, and the
        // count is 5.
        step = (numVertDiv_ + (n - 1) - 1) / (n - 1);
        count = numVertDiv_ / step + 1;
    }
    double max = 1, min = -1;
    if (graphics_) {
        max = min = 0;
        graphics_->get_Max(&max);
        graphics_->get_Min(&min);
    }
    const double pixelStep = double(stripHeight) * step / numVertDiv_;
    const double valueStep = (max - min) * step / numVertDiv_;
    for (int k = 0; k <= count - 2; ++k) {
        // Centred on its grid line, so the first label rises half its height into the top margin.
        RECT r{strip.left, strip.top + int(std::trunc(k * pixelStep)) - (c + 1) / 2,
               strip.right - 3, 0};
        r.bottom = r.top + c;
        dc.DrawText(printf2(max - k * valueStep), &r, DT_RIGHT | DT_SINGLELINE | DT_NOCLIP);
    }
    // The minimum is drawn apart from the loop and sits wholly above the strip's bottom, clear of
    // the horizontal labels. It appears even if the step does not divide the divisions evenly.
    RECT last{strip.left, strip.bottom - c, strip.right - 3, strip.bottom};
    dc.DrawText(printf2(min), &last, DT_RIGHT | DT_SINGLELINE | DT_NOCLIP);
}

void CZarnViewCtrl::drawHorizontalLabels(CDC& dc, const RECT& strip) {
    // Without a collection the span is -1 to 1, shown from 0 as the screen of an empty
    // spectrum.
    double start = 0, finish = 1;
    if (graphics_) {
        finish = 0;
        graphics_->get_Start(&start);
        graphics_->get_Finish(&finish);
    }
    // The label of the finish value serves as the width measure for all of them.
    const CSize label = extentOf(dc, formatAxisValue("Hz", finish));
    const int stripWidth = strip.right - strip.left;
    const int n = stripWidth / label.cx;
    if (n < 1)
        return;
    int count = numHorDiv_ + 1;
    // One more label than fits side by side is allowed, as the outer two overhang by half each. A
    // strip of 500 with labels 80 wide gives n = 6; 10 divisions then use step 2 and 6 labels.
    if (n + 1 < count) {
        const int step = (numHorDiv_ + n - 1) / n;
        count = numHorDiv_ / step + 1;
    }
    // The remaining labels are spread evenly from edge to edge. The count is at least 2 here,
    // because the step does not exceed the number of divisions.
    const double pixelStep = double(stripWidth) / (count - 1);
    // A start within a thousandth of the span of 0 shows as 0.
    if (std::fabs(start) < (finish - start) * 0.001)
        start = 0;
    const double valueStep = (finish - start) / (count - 1);
    for (int k = 0; k < count; ++k) {
        const std::string text = formatAxisValue("Hz", start + k * valueStep);
        const int tw = extentOf(dc, text).cx;
        RECT r{strip.left + int(std::trunc(k * pixelStep)) - (tw + 1) / 2, strip.top + 2, 0,
               strip.top + 2 + label.cy};
        r.right = r.left + tw;
        dc.DrawText(text, &r, DT_CENTER | DT_SINGLELINE | DT_NOCLIP);
    }
}

} // namespace zarnview
