// Painting the scope control: the layout of the plot area, the picture composed in the back
// buffer (background, caption, labels, trigger marks, border, the plot buffer with grid,
// level and segment lines and traces), and the blit with the selection band over it.
#include "platform/ui/gdi/gdi_objects.h"
#include "util/plenvarui/label_fonts.h"
#include "util/plenvarui/pixel.h"
#include "util/plenvarui/radix_format.h"
#include "util/plenvarui/scope_ctrl.h"
#include "util/plenvarui/scope_window.h"
#include "util/plenvarui/system_metrics.h"

#include <cmath>

using namespace zarn::com;

namespace plenvarui {

namespace {

// All four edges must match; OnDraw uses this both to decide whether the back buffer still fits
// the bounds and whether the plot buffer still fits the plot area.
bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The comparisons are strict, so rectangles that merely touch do not overlap: columns 0..10 and
// 10..20 give false.
bool overlaps(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Halves toward minus infinity, where plain division would round toward zero. So -3 gives -2 and 3
// gives 1, and centred text does not shift by a pixel when coordinates go negative.
int floorHalf(int v) {
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

std::string utf8(const std::u16string& s) {
    return toUtf8(std::u16string_view(s));
}

// A provider's text, or nothing when it fails or answers no string.
template <typename F> bool providerText(F&& call, std::string& out) {
    // Stays null if the provider never writes to it, which the test below treats as no answer.
    BSTR b = nullptr;
    HRESULT hr = call(&b);
    // Ownership is taken before the result is tested, so a string handed back together with a
    // failure code is released too.
    Bstr owned = Bstr::attach(b);
    // Only S_OK counts: S_FALSE or a null string means no answer and leaves out untouched. An
    // empty but non-null string is an answer.
    if (hr != S_OK || !b)
        return false;
    out = owned.utf8();
    return true;
}

// A HIMETRIC unit is 0.01 mm and an inch is 25.4 mm, hence 2540 units per inch.
constexpr int kHimetricPerInch = 2540;

} // namespace

// An OLE colour can be a system colour index rather than plain RGB, so it has to be resolved
// before GDI can use it. A value that cannot be resolved becomes white.
COLORREF TranslateColorOrWhite(uint32_t colour) {
    COLORREF out = 0;
    return SUCCEEDED(OleTranslateColor(colour, nullptr, &out)) ? out : 0xFFFFFF;
}

// Builds a memory DC with a bitmap of its own selected. Any earlier content is dropped first, and
// on failure the object stays empty, so callers can test it and try again on the next draw.
bool CAutoDeviceCtx::create(CDC* like, int w, int h) {
    reset();
    auto dc = std::make_unique<CDC>();
    if (!dc->CreateCompatibleDC(like))
        return false;
    // The bitmap is made compatible with the source DC, because a fresh memory DC holds a
    // monochrome bitmap and would pass that format on. The size is raised to at least 1 by 1,
    // while size_ keeps the requested numbers.
    HBITMAP bitmap = CreateCompatibleBitmap(like ? like->GetSafeHdc() : dc->GetSafeHdc(),
                                            std::max(w, 1), std::max(h, 1));
    if (!bitmap)
        return false;
    bitmap_.reset(bitmap);
    // The DC's initial bitmap is remembered because it must be selected back before ours can be
    // deleted.
    oldBitmap_ = dc->SelectObject(bitmap);
    dc_ = std::move(dc);
    size_ = SIZE{w, h};
    return true;
}

// The order matters: GDI does not delete a bitmap that is still selected into a DC, so the old one
// goes back in first, then the DC goes, then the bitmap. Calling this on an empty object does no
// harm.
void CAutoDeviceCtx::reset() {
    if (dc_) {
        dc_->SelectObject(oldBitmap_);
        dc_->DeleteDC();
        dc_.reset();
    }
    bitmap_.reset();
    oldBitmap_ = nullptr;
    size_ = SIZE{0, 0};
}

// Everything here depends on the control's bounds: the three pictures by their size and the clip
// region by its coordinates. OnDraw drops them together when the bounds change, and each is
// created again on demand.
void CScopeCtrl::discardBuffers() {
    plotBuffer_.reset();
    backBuffer_.reset();
    selectionBuffer_.reset();
    clipRegion_.reset();
}

// OnDraw ------------------------------------------------------------------------------------

HRESULT CScopeCtrl::OnDraw(CDC& target, const RECT& bounds) {
    // Empty bounds return before any state changes, so the buffers of the last real size survive.
    if (bounds.top == bounds.bottom || bounds.left == bounds.right)
        return S_OK;
    const int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    // A changed rectangle, even one merely moved, invalidates the buffers because they work in the
    // bounds' coordinates. The second test also retries after an earlier creation failed.
    if (!sameRect(bounds, scopeRect_) || !backBuffer_) {
        scopeRect_ = bounds;
        discardBuffers();
        if (!backBuffer_.create(&target, w, h))
            return S_OK;
        // The back buffer keeps the bounds' coordinates.
        backBuffer_.dc()->SetWindowOrg(bounds.left, bounds.top);
        // The new buffer holds no picture yet, so it is composed in this same call even while
        // redrawing is suspended; there is no last picture to fall back on.
        setFlag(flag::LayoutDirty, true);
    } else if (!hasFlag(flag::LayoutDirty) || redrawSuspend_ > 0) {
        // Unchanged, or the host holds updates back: the last picture again.
        BlitBackBuffer(target);
        return S_OK;
    }
    bool clipped = false;
    if (!clipRegion_)
        clipRegion_.reset(CreateRectRgn(bounds.left, bounds.top, bounds.right, bounds.bottom));
    // Paired with RestoreDC below, so the clip region set here does not stay in the host's DC.
    const int savedTarget = target.SaveDC();
    if (clipRegion_)
        clipped = target.SelectClipRgn(static_cast<HRGN>(clipRegion_.get())) != ERROR;

    CDC& back = *backBuffer_.dc();
    // The old plot rectangle is kept because LayoutPlotArea overwrites plotRect_ in place; the
    // comparison after it tells whether the plot buffer still has the right size.
    const RECT oldPlot = plotRect_;
    LayoutPlotArea(back, bounds, plotRect_);
    if (!sameRect(oldPlot, plotRect_)) {
        setFlag(flag::TipToolAdded, true);
        // Dropped so that RenderScopeArea creates one of the new size; it reuses whatever buffer
        // exists without checking its dimensions.
        plotBuffer_.reset();
    }
    // From here on later steps paint over earlier ones. The background leaves the plot area alone,
    // and RenderScopeArea covers that area at the end.
    FillBackground(back);
    if (!caption_.empty())
        DrawCaption(back);
    DrawAxisLabels(back);
    // The blend is tried first and the picture's own Render is the fallback for a failure code. A
    // missing image gives S_FALSE, which is not a failure, so nothing is drawn for it.
    for (int k = 0; k < 2; ++k)
        if (trig_[k].style == TrigMarkImage || trig_[k].style == TrigMarkAll)
            if (FAILED(DrawTrigMarkImage(back, k)))
                RenderTrigMarkPicture(back, k);
    if (borderVisible_ && borderStyle_ != 0)
        DrawBorder(back, scopeRect_);
    RenderScopeArea(back);
    // The placeholder stands in for the scroll bar only in design mode, when the bar is wanted but
    // no object for it exists.
    if (hasFlag(flag::ScrollBarShown) && !scrollBar_ && !ambientUserMode())
        DrawScrollBarPlaceholder(back);

    BlitBackBuffer(target);
    target.RestoreDC(savedTarget);
    (void)clipped;
    // Cleared only after the whole picture is composed, so later calls can reuse it. Selection
    // changes need no new composition, because BlitBackBuffer adds the selection on a copy.
    setFlag(flag::LayoutDirty, false);
    return S_OK;
}

// Asks the container whether the control is running or being designed. Without a site, without
// ambient properties or with a value that is not a boolean the answer is true, so only an explicit
// false counts as design mode.
bool CScopeCtrl::ambientUserMode() {
    ComPtr<IDispatch> ambient;
    if (!clientSite() || FAILED(clientSite()->QueryInterface(IID_IDispatch, ambient.outVoid())))
        return true;
    Variant v;
    if (FAILED(getProperty(ambient.get(), DISPID_AMBIENT_USERMODE, v)))
        return true;
    return v.vt != VT_BOOL || v.boolVal != VARIANT_FALSE;
}

// Layout ------------------------------------------------------------------------------------

int CScopeCtrl::pictureWidthPixels(int k, int* height) const {
    // Returns -1 when there is no picture or its size cannot be read, and then leaves height
    // unset. Callers must test for a negative width before using either number.
    ComPtr<IPicture> pic;
    if (!trig_[k].image || FAILED(trig_[k].image->QueryInterface(IID_IPicture, pic.outVoid())))
        return -1;
    OLE_XSIZE_HIMETRIC cx = 0;
    OLE_YSIZE_HIMETRIC cy = 0;
    if (FAILED(pic->get_Width(&cx)) || FAILED(pic->get_Height(&cy)))
        return -1;
    if (height)
        *height = int(std::lround(double(cy) * kScreenDpi / kHimetricPerInch));
    // Converts HIMETRIC to pixels with rounding to nearest: a width of 2540 gives exactly
    // kScreenDpi pixels, and 1270 gives half of that.
    return int(std::lround(double(cx) * kScreenDpi / kHimetricPerInch));
}

// Shrinks the bounds by label space and margins, widens the left side for trigger pictures, then
// gives up the bottom strip to the scroll bar. In OnDraw plot is plotRect_ itself, so the member
// changes as this runs.
void CScopeCtrl::LayoutPlotArea(CDC& dc, const RECT& b, RECT& plot) {
    RECT l{0, 0, 0, 0};
    MeasureLabelMargins(&dc, l);
    // margins_ is ordered left, top, right, bottom. With bounds starting at 0, a label width of 30
    // and a margin of 5, the plot starts at column 35.
    plot.left = b.left + l.left + margins_[0];
    plot.top = b.top + l.top + margins_[1];
    plot.right = b.right - margins_[2] - l.right;
    plot.bottom = b.bottom - margins_[3] - l.bottom;
    for (int k = 0; k < 2; ++k) {
        if (trig_[k].style != TrigMarkImage && trig_[k].style != TrigMarkAll)
            continue;
        const int w = pictureWidthPixels(k);
        // The picture stands left of the plot with a gap of 2 pixels, so the plot only moves right
        // when the labels have not already made enough room. A width of -1 means no picture and
        // changes nothing.
        if (w >= 0 && plot.left < w + 2 + margins_[0])
            plot.left = w + 2 + margins_[0];
    }
    // Margins larger than the control would turn the rectangle inside out. Swapping keeps left <=
    // right and top <= bottom, which the width and height calculations elsewhere rely on.
    if (plot.left > plot.right)
        std::swap(plot.left, plot.right);
    if (plot.top > plot.bottom)
        std::swap(plot.top, plot.bottom);
    if (hasFlag(flag::ScrollBarShown)) {
        const int h = kScrollBarHeight;
        // The band is cut from the bottom of the plot. If the bar were 16 pixels high, a plot with
        // rows 10..200 would give a band of 184..200 and leave 10..184 for the plot.
        scrollBand_ = plot;
        scrollBand_.top = std::max(0, int(plot.bottom - h));
        if (scrollBar_ && scrollBar_->m_hWnd)
            scrollBar_->MoveWindow(scrollBand_.left, scrollBand_.top,
                                   scrollBand_.right - scrollBand_.left,
                                   scrollBand_.bottom - scrollBand_.top, TRUE);
        // Never rises above the top, so a plot lower than the bar ends up with height zero and
        // RenderScopeArea draws nothing.
        plot.bottom = std::max(plot.top, plot.bottom - h);
    }
    // Comes last, when the plot rectangle has reached its final size.
    RecomputeScales();
}

// Around the plot -----------------------------------------------------------------------------

void CScopeCtrl::FillBackground(CDC& dc) {
    // Created on first use and shared with DrawSelectionLabels, which erases axis labels with the
    // same colour.
    if (!backBrush_)
        backBrush_.reset(CreateSolidBrush(TranslateColorOrWhite(backColor_)));
    HBRUSH brush = static_cast<HBRUSH>(backBrush_.get());
    const RECT& s = scopeRect_;
    const RECT& p = plotRect_;
    // Four bands surround the plot instead of one fill over everything: above, below, left and
    // right. They overlap in the corners, which is harmless with a solid brush, and the plot area
    // itself is left untouched.
    const RECT bands[4] = {{s.left, s.top, s.right, p.top},
                           {s.left, p.bottom, s.right, s.bottom},
                           {s.left, s.top, p.left, s.bottom},
                           {p.right, s.top, s.right, s.bottom}};
    for (const RECT& r : bands)
        if (r.right > r.left && r.bottom > r.top)
            dc.FillRect(&r, brush);
}

void CScopeCtrl::DrawCaption(CDC& dc) {
    FontInUse font(dc, font_.get());
    const COLORREF oldText = dc.SetTextColor(TranslateColorOrWhite(foreColor_));
    const COLORREF oldBk = dc.SetBkColor(TranslateColorOrWhite(backColor_));
    const UINT oldAlign = dc.SetTextAlign(TA_CENTER | TA_BOTTOM);
    // The text is centred over the plot, not over the control, and its bottom sits one pixel above
    // the plot. MeasureLabelMargins reserved the height with the same font.
    dc.TextOut(floorHalf(plotRect_.left + plotRect_.right), plotRect_.top - 1, utf8(caption_));
    dc.SetTextAlign(oldAlign);
    dc.SetBkColor(oldBk);
    dc.SetTextColor(oldText);
}

void CScopeCtrl::DrawAxisLabels(CDC& dc) {
    if (!hasFlag(flag::XLabelsSet | flag::YLabelsSet | flag::Y2LabelsSet | flag::AutoXLabels |
                 flag::AutoYLabels))
        return;
    FontInUse font(dc, axisFont_.get());
    const COLORREF oldText = dc.SetTextColor(TranslateColorOrWhite(foreColor_));
    const COLORREF oldBk = dc.SetBkColor(TranslateColorOrWhite(backColor_));
    // Only read here, because each label routine sets its own alignment; the value is put back
    // once they have all run.
    const UINT oldAlign = dc.GetTextAlign();
    if (hasFlag(flag::XLabelsSet | flag::AutoXLabels))
        DrawXLabels(dc);
    if (hasFlag(flag::YLabelsSet | flag::AutoYLabels))
        DrawYLabels(dc);
    if (hasFlag(flag::Y2LabelsSet))
        DrawY2Labels(dc);
    dc.SetTextAlign(oldAlign);
    dc.SetBkColor(oldBk);
    dc.SetTextColor(oldText);
}

// Labels along the x axis hang below this rectangle: below the scroll bar when there is one,
// otherwise directly below the plot.
RECT CScopeCtrl::labelBand() const {
    return hasFlag(flag::ScrollBarShown) ? scrollBand_ : plotRect_;
}

// The order of preference is the provider, then the automatic number, then the fixed text. An
// empty string from the provider is final, and DrawXLabels then leaves that position blank.
std::string CScopeCtrl::xLabelText(uint64_t frame, const std::string& fixed) const {
    std::string text;
    if (labelProvider_ &&
        providerText([&](BSTR* b) { return labelProvider_->GetXAxisLabel(frame, b); }, text))
        return text;
    if (hasFlag(flag::AutoXLabels))
        return FormatRadixValueUnsigned(frame, autoXRadix_);
    return fixed;
}

void CScopeCtrl::DrawXLabels(CDC& dc) {
    const RECT r = labelBand();
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    // First, middle and last sample of the page. A start of 1000 and a width of 200 give 1000,
    // 1100 and 1199; the last is inclusive, hence the minus 1.
    const uint64_t frames[3] = {startSample_, startSample_ + pageWidth_ / 2,
                                startSample_ + pageWidth_ - 1};
    const std::string texts[3] = {xLabelText(frames[0], utf8(labels_[kLabelXL])),
                                  xLabelText(frames[1], utf8(labels_[kLabelXM])),
                                  xLabelText(frames[2], utf8(labels_[kLabelXR]))};
    const int top = r.bottom + 2;
    for (int i = 0; i < 3; ++i) {
        if (texts[i].empty()) {
            // An empty rectangle marks the label as absent, so DrawSelectionLabels has nothing to
            // erase there.
            labelRect_[i] = RECT{0, 0, 0, 0};
            continue;
        }
        const CSize ext = dc.GetTextExtent(texts[i]);
        int x = r.left, right = 0;
        if (i == 0) {
            right = x + ext.cx + 1;
        } else if (i == 1) {
            // With a band of 50..250 and a text 41 pixels wide, m is 150, the text starts at 130
            // and the recorded right edge is 171.
            const int m = floorHalf(r.left + r.right);
            x = m - floorHalf(ext.cx);
            right = m + floorHalf(ext.cx) + 1;
        } else {
            x = r.right - ext.cx;
            right = r.right + 1;
        }
        // Records where the label stands, with a little slack to the right and below, so that
        // DrawSelectionLabels can erase it completely when a selection label would run into it.
        labelRect_[i] = RECT{x, top, right, r.bottom + ext.cy + 3};
        dc.TextOut(x, top, texts[i]);
    }
}

void CScopeCtrl::DrawYLabels(CDC& dc) {
    const RECT& p = plotRect_;
    std::string texts[3];
    bool all = false;
    if (hasFlag(flag::AutoYLabels)) {
        // Summed in 64 bits, so two large 32-bit sample values cannot overflow.
        // MeasureLabelMargins uses the same midpoint, which keeps the reserved width in step with
        // the text drawn here.
        const int64_t mid = (int64_t(minSampleValue_) + int64_t(maxSampleValue_)) / 2;
        texts[0] = FormatRadixValue(maxSampleValue_, autoYRadix_);
        texts[1] = FormatRadixValue(mid, autoYRadix_);
        texts[2] = FormatRadixValue(minSampleValue_, autoYRadix_);
        all = true;
    } else {
        texts[0] = utf8(labels_[kLabelYT]);
        texts[1] = utf8(labels_[kLabelYM]);
        texts[2] = utf8(labels_[kLabelYB]);
    }
    // The top label hangs from the upper edge, the bottom one stands on the lower edge and the
    // middle one has its baseline at half height, so the outer two stay within the plot's rows.
    const UINT aligns[3] = {TA_RIGHT | TA_TOP, TA_RIGHT | TA_BASELINE, TA_RIGHT | TA_BOTTOM};
    const int ys[3] = {int(p.top), int((p.top + p.bottom) / 2), int(p.bottom)};
    for (int i = 0; i < 3; ++i) {
        if (!all && texts[i].empty())
            continue;
        dc.SetTextAlign(aligns[i]);
        dc.TextOut(p.left - 2, ys[i], texts[i]);
    }
}

void CScopeCtrl::DrawY2Labels(CDC& dc) {
    const RECT& p = plotRect_;
    struct Item {
        int index;
        UINT align;
        int y;
    };
    // Mirrors the left labels on the right side with left-aligned text. There is no automatic form
    // here: only the fixed texts are drawn, and empty ones are skipped.
    const Item items[3] = {{kLabelYT2, TA_LEFT | TA_TOP, int(p.top)},
                           {kLabelYB2, TA_LEFT | TA_BOTTOM, int(p.bottom)},
                           {kLabelYM2, TA_LEFT | TA_BASELINE, int((p.top + p.bottom) / 2)}};
    for (const Item& it : items) {
        if (labels_[it.index].empty())
            continue;
        dc.SetTextAlign(it.align);
        dc.TextOut(p.right + 2, it.y, utf8(labels_[it.index]));
    }
}

// The level is a fraction of the plot height counted from the bottom. With rows 10..210 a level of
// 0.25 gives row 160. A level above 1 lands above the plot, and the callers then draw nothing.
int CScopeCtrl::trigLevelRow(int k) const {
    const float h = float(plotRect_.bottom - plotRect_.top);
    return plotRect_.bottom - pixelOf(double(h) * trig_[k].level);
}

// The image is blended with one alpha over the whole picture; only bitmaps can be.
HRESULT CScopeCtrl::DrawTrigMarkImage(CDC& dc, int k) {
    // The result steers OnDraw: S_FALSE means no image, S_OK means drawn or nothing to draw, and
    // E_FAIL means the pixels cannot be blended, which leads to RenderTrigMarkPicture.
    if (!trig_[k].image)
        return S_FALSE;
    const int yLevel = trigLevelRow(k);
    if (yLevel < plotRect_.top)
        return S_OK;
    ComPtr<IPicture> pic;
    if (FAILED(trig_[k].image->QueryInterface(IID_IPicture, pic.outVoid())))
        return S_OK;
    SHORT type = 0;
    OLE_PICTURE_HANDLE handle = 0;
    if (FAILED(pic->get_Type(&type)) || type != PICTYPE_BITMAP || FAILED(pic->get_Handle(&handle)))
        return E_FAIL;
    int cy = 0;
    const int cx = pictureWidthPixels(k, &cy);
    const QImage* src = zarn::gdi::bitmapImage(reinterpret_cast<HBITMAP>(uintptr_t(handle)));
    QImage* dst = dc.image();
    if (cx < 0 || !src || !dst)
        return E_FAIL;
    // Scales the fraction to 0..255 and truncates: 1.0 gives 255, which replaces the pixel
    // entirely, and 0.5 gives 127.
    const unsigned alpha = unsigned(int64_t(trig_[k].alpha * 255.0) % 256);
    // Device coordinates of the back buffer start at the bounds' corner.
    const int x0 = plotRect_.left - cx - 2 - scopeRect_.left;
    // Centres the picture on the level row. The bounds' corner is subtracted because pixels are
    // written straight into the image, where the window origin set in OnDraw has no effect.
    const int y0 = yLevel - cy / 2 - scopeRect_.top;
    for (int y = 0; y < cy; ++y) {
        const int ty = y0 + y;
        // Pixels outside either image are skipped one by one, so a mark near the edge is cut off
        // rather than dropped. The source is copied one to one, without scaling to cx by cy.
        if (ty < 0 || ty >= dst->height() || y >= src->height())
            continue;
        for (int x = 0; x < cx; ++x) {
            const int tx = x0 + x;
            if (tx < 0 || tx >= dst->width() || x >= src->width())
                continue;
            const QRgb s = src->pixel(x, y), d = dst->pixel(tx, ty);
            // A weighted mean in whole numbers: with alpha 127, source 200 and destination 100 it
            // gives 38200 / 255, truncated to 149.
            auto mix = [&](int sc, int dc2) {
                return (sc * int(alpha) + dc2 * (255 - int(alpha))) / 255;
            };
            dst->setPixel(
                tx, ty,
                qRgb(mix(qRed(s), qRed(d)), mix(qGreen(s), qGreen(d)), mix(qBlue(s), qBlue(d))));
        }
    }
    return S_OK;
}

// Draws a picture the blend cannot handle, such as a metafile or icon, through its own Render
// method. The alpha value plays no part here.
HRESULT CScopeCtrl::RenderTrigMarkPicture(CDC& dc, int k) {
    if (!trig_[k].image)
        return S_FALSE;
    const int yLevel = trigLevelRow(k);
    ComPtr<IPicture> pic;
    if (yLevel < plotRect_.top ||
        FAILED(trig_[k].image->QueryInterface(IID_IPicture, pic.outVoid())))
        return S_OK;
    OLE_XSIZE_HIMETRIC hx = 0;
    OLE_YSIZE_HIMETRIC hy = 0;
    if (FAILED(pic->get_Width(&hx)) || FAILED(pic->get_Height(&hy)))
        return E_FAIL;
    int cy = 0;
    const int cx = pictureWidthPixels(k, &cy);
    // The picture's HIMETRIC coordinates run upwards, so drawing starts at the bottom row with a
    // negative height to come out upright. These are logical coordinates, so unlike in the blend
    // the bounds' corner is not subtracted.
    pic->Render(dc.GetSafeHdc(), plotRect_.left - cx - 2, yLevel + cy / 2, cx, -cy, 0, 0, hx, hy,
                nullptr);
    return S_OK;
}

// The border is drawn inside a copy of the rectangle: insetting the bounds themselves would
// change the key of the back buffer and shrink every later picture.
void CScopeCtrl::DrawBorder(CDC& dc, RECT r) {
    if (borderStyle_ == 1) {
        HPEN pen = CreatePen(PS_SOLID, 1, TranslateColorOrWhite(borderColor_));
        HGDIOBJ old = dc.SelectObject(pen);
        dc.MoveTo(r.left, r.top);
        // The right and bottom edges of a RECT lie outside it, so the last visible column and row
        // are at minus 1.
        dc.LineTo(r.right - 1, r.top);
        dc.LineTo(r.right - 1, r.bottom - 1);
        dc.LineTo(r.left, r.bottom - 1);
        dc.LineTo(r.left, r.top);
        // The pen must leave the DC before it can be deleted.
        dc.SelectObject(old);
        DeleteObject(pen);
    } else if (borderStyle_ == 2) {
        RECT e{r.left, r.top, r.right - 1, r.bottom - 1};
        dc.DrawEdge(&e, EDGE_ETCHED, BF_RECT);
    }
}

// The plot area ---------------------------------------------------------------------------

void CScopeCtrl::RenderScopeArea(CDC& dc) {
    const int w = plotRect_.right - plotRect_.left, h = plotRect_.bottom - plotRect_.top;
    if (w <= 0 || h <= 0)
        return;
    // The buffer is kept between draws and only created when OnDraw has dropped it or an earlier
    // attempt failed.
    if (!plotBuffer_ && !plotBuffer_.create(&dc, w, h))
        return;
    CDC& plot = *plotBuffer_.dc();
    if (!scopeBackBrush_)
        scopeBackBrush_.reset(CreateSolidBrush(TranslateColorOrWhite(scopeBackColor_)));
    if (!scopeForePen_)
        scopeForePen_.reset(CreatePen(PS_SOLID, 1, TranslateColorOrWhite(scopeForeColor_)));
    HGDIOBJ oldBrush = plot.SelectObject(scopeBackBrush_.get());
    HGDIOBJ oldPen = plot.SelectObject(scopeForePen_.get());
    // Erases the previous picture in the reused buffer and draws a one-pixel frame at once. The
    // grid, level and segment lines run from 1 to w - 1 or h - 1 so that they leave this frame
    // intact.
    plot.Rectangle(0, 0, w, h);
    plot.SelectObject(oldBrush);
    plot.SelectObject(oldPen);
    if (gridRows_ > 1 || gridColumns_ > 1)
        DrawGrid(plot);
    for (int k = 0; k < 2; ++k)
        DrawTrigMarkLine(plot, k);
    // Lines are drawn only while fewer than 65 whole segments fit the page: with segments of 100 a
    // page of 6400 has lines and a page of 6500 has none. Testing the size first also keeps a zero
    // from reaching the division.
    if (segmentSize_ > 1 && pageWidth_ / segmentSize_ < 65) {
        // The first boundary strictly after the start: start 250 with size 100 gives 300, and
        // start 300 gives 400, so a boundary on the left edge gets no line.
        const uint64_t first = startSample_ - startSample_ % segmentSize_ + segmentSize_;
        if (first < startSample_ + pageWidth_)
            DrawSegmentLines(plot);
    }
    // Traces come last in the plot buffer and therefore lie over the grid, level and segment
    // lines.
    if (hasFlag(flag::HasSources)) {
        RecomputeScales();
        DrawAllSources(plot);
    }
    // The plot buffer counts from 0,0 while the back buffer uses the bounds' coordinates; this
    // copy is where the two systems meet.
    dc.BitBlt(plotRect_.left, plotRect_.top, w, h, &plot, 0, 0, SRCCOPY);
}

void CScopeCtrl::DrawGrid(CDC& plot) {
    const int w = plotRect_.right - plotRect_.left, h = plotRect_.bottom - plotRect_.top;
    if (!gridPen_)
        gridPen_.reset(CreatePen(gridStyle_, 1, TranslateColorOrWhite(scopeForeColor_)));
    HGDIOBJ old = plot.SelectObject(gridPen_.get());
    // In the default opaque mode the gaps of a dashed pen are filled with the background colour,
    // so it is set to the plot's own background for the duration.
    const COLORREF oldBk = plot.SetBkColor(TranslateColorOrWhite(scopeBackColor_));
    for (LONG i = 1; i < gridRows_; ++i) {
        // Divides the height evenly and truncates: 200 rows with gridRows_ 4 give lines at 50, 100
        // and 150. Starting at 1 and stopping before gridRows_ leaves the outer edges to the
        // frame.
        const int y = int(h * (i * (1.0 / gridRows_)));
        plot.MoveTo(1, y);
        plot.LineTo(w - 1, y);
    }
    for (LONG i = 1; i < gridColumns_; ++i) {
        const int x = int(w * (i * (1.0 / gridColumns_)));
        plot.MoveTo(x, 1);
        plot.LineTo(x, h - 1);
    }
    plot.SetBkColor(oldBk);
    plot.SelectObject(old);
}

HRESULT CScopeCtrl::DrawTrigMarkLine(CDC& plot, int k) {
    // Converts the row from control coordinates to those of the plot buffer, which starts at 0. A
    // negative result means the level lies above the plot.
    const int y = trigLevelRow(k) - plotRect_.top;
    if (y < 0 || (trig_[k].style != TrigMarkLine && trig_[k].style != TrigMarkAll))
        return S_OK;
    // Each mark keeps its own pen, since the two can have different colours.
    if (!trig_[k].pen)
        trig_[k].pen.reset(CreatePen(PS_DOT, 1, TranslateColorOrWhite(trig_[k].lineColor)));
    if (!trig_[k].pen)
        return E_OUTOFMEMORY;
    const int w = plotRect_.right - plotRect_.left;
    HGDIOBJ old = plot.SelectObject(trig_[k].pen.get());
    const COLORREF oldBk = plot.SetBkColor(TranslateColorOrWhite(scopeBackColor_));
    plot.MoveTo(1, y);
    plot.LineTo(w - 1, y);
    plot.SetBkColor(oldBk);
    plot.SelectObject(old);
    return S_OK;
}

void CScopeCtrl::DrawSegmentLines(CDC& plot) {
    const int h = plotRect_.bottom - plotRect_.top;
    if (!segmentPen_)
        segmentPen_.reset(CreatePen(segmentStyle_, 1, TranslateColorOrWhite(segmentColor_)));
    HGDIOBJ old = plot.SelectObject(segmentPen_.get());
    const COLORREF oldBk = plot.SetBkColor(TranslateColorOrWhite(scopeBackColor_));
    const uint64_t end = startSample_ + pageWidth_;
    // Starts at the same boundary that RenderScopeArea tested and stops before the end of the
    // page.
    for (uint64_t b = startSample_ - startSample_ % segmentSize_ + segmentSize_; b < end;
         b += segmentSize_) {
        // The distance from the page start times the scale: with start 250 and a scale of 2,
        // boundary 300 lies at column 100.
        const int x = pixelOf(double(b - startSample_) * xScale_);
        plot.MoveTo(x, 1);
        plot.LineTo(x, h - 1);
    }
    plot.SetBkColor(oldBk);
    plot.SelectObject(old);
}

// Blit and selection ------------------------------------------------------------------------

void CScopeCtrl::BlitBackBuffer(CDC& target) {
    if (!backBuffer_)
        return;
    CDC* source = backBuffer_.dc();
    uint64_t lo = 0, hi = 0;
    // An inverted band needs both ends and must touch the page. A selection scrolled out of view
    // skips this step.
    if (hasFlag(flag::AllowDataSelection) && selectionOrdered(lo, hi) &&
        lo <= startSample_ + pageWidth_ && hi >= startSample_ &&
        BuildSelectionBuffer(target) == S_OK)
        source = selectionBuffer_.dc();
    // Edges and labels go on a copy, so the back buffer stays the picture without them.
    if (source == backBuffer_.dc() && (selStart_ != kNoSample || selEnd_ != kNoSample)) {
        if (selectionBuffer_ || selectionBuffer_.create(&target, scopeRect_.right - scopeRect_.left,
                                                        scopeRect_.bottom - scopeRect_.top)) {
            // The copy gets the bounds' coordinates too, so the drawing routines use the same
            // numbers on either buffer.
            selectionBuffer_.dc()->SetWindowOrg(scopeRect_.left, scopeRect_.top);
            selectionBuffer_.dc()->BitBlt(scopeRect_.left, scopeRect_.top,
                                          scopeRect_.right - scopeRect_.left,
                                          scopeRect_.bottom - scopeRect_.top, backBuffer_.dc(),
                                          scopeRect_.left, scopeRect_.top, SRCCOPY);
            source = selectionBuffer_.dc();
        }
    }
    if (selStart_ != kNoSample && hasFlag(flag::AllowDataSelection))
        DrawSelectionEdges(*source);
    DrawSelectionLabels(*source);
    target.BitBlt(scopeRect_.left, scopeRect_.top, scopeRect_.right - scopeRect_.left,
                  scopeRect_.bottom - scopeRect_.top, source, scopeRect_.left, scopeRect_.top,
                  SRCCOPY);
}

// Makes a fresh copy of the back buffer and inverts the selected columns in it. The caller has
// already established that both ends are set.
HRESULT CScopeCtrl::BuildSelectionBuffer(CDC& target) {
    const int w = scopeRect_.right - scopeRect_.left, h = scopeRect_.bottom - scopeRect_.top;
    if (!selectionBuffer_) {
        if (!selectionBuffer_.create(&target, w, h))
            return E_OUTOFMEMORY;
    }
    CDC& sel = *selectionBuffer_.dc();
    sel.SetWindowOrg(scopeRect_.left, scopeRect_.top);
    // Copied anew every time: inverting is its own opposite, so a second pass over the same pixels
    // would remove the band.
    sel.BitBlt(scopeRect_.left, scopeRect_.top, w, h, backBuffer_.dc(), scopeRect_.left,
               scopeRect_.top, SRCCOPY);
    uint64_t lo = 0, hi = 0;
    selectionOrdered(lo, hi);
    const RECT& p = plotRect_;
    // A start before the page is clamped to just inside the frame. With the plot at column 50,
    // page start 1000 and a scale of 2, sample 1010 gives 70; an end at 1030 gives 110, so the
    // band is 40 columns wide.
    const int x1 =
        lo > startSample_ ? p.left + pixelOf(double(lo - startSample_) * xScale_) : int(p.left + 1);
    const int x2 = hi < startSample_ + pageWidth_
                       ? p.left + pixelOf(double(hi - startSample_) * xScale_)
                       : int(p.right - 1);
    // Starts one row down and is two rows shorter than the plot, which leaves the top and bottom
    // frame lines unchanged.
    sel.PatBlt(x1, p.top + 1, x2 - x1, (p.bottom - p.top) - 2, DSTINVERT);
    return S_OK;
}

void CScopeCtrl::DrawSelectionEdges(CDC& dc) {
    uint64_t lo = 0, hi = 0;
    if (!selectionOrdered(lo, hi)) {
        // Without an ordered pair both variables take the one known end, so the loop below draws a
        // single line in one place.
        lo = hi = selStart_ != kNoSample ? selStart_ : selEnd_;
    }
    // The width is picked when the pen is created, 3 pixels if ShouldDrawMarkers(false) holds and
    // 1 otherwise, and stays as long as the pen is kept.
    if (!selectionPen_)
        selectionPen_.reset(ShouldDrawMarkers(false)
                                ? CreatePen(PS_SOLID, 3, TranslateColorOrWhite(traceColor_))
                                : CreatePen(PS_SOLID, 1, TranslateColorOrWhite(traceColor_)));
    HGDIOBJ old = dc.SelectObject(selectionPen_.get());
    for (uint64_t e : {lo, hi}) {
        // Both comparisons are strict, so an end exactly on the first sample of the page gets no
        // line. DrawSelectionLabels applies the same rule.
        if (e == kNoSample || !(startSample_ < e && e < startSample_ + pageWidth_))
            continue;
        const int x = plotRect_.left + pixelOf(double(e - startSample_) * xScale_);
        dc.MoveTo(x, plotRect_.top + 1);
        dc.LineTo(x, plotRect_.bottom - 1);
    }
    dc.SelectObject(old);
}

HRESULT CScopeCtrl::DrawSelectionLabels(CDC& dc) {
    // Works on the raw ends because one may still be kNoSample; they are put in order only when
    // both are set.
    uint64_t lo = selStart_, hi = selEnd_;
    if (lo != kNoSample && hi != kNoSample && lo > hi)
        std::swap(lo, hi);
    auto inPage = [&](uint64_t e) {
        return e != kNoSample && startSample_ < e && e < startSample_ + pageWidth_;
    };
    const bool dueA = inPage(lo);
    // A selection of a single sample has equal ends and gets one label instead of two on the same
    // spot.
    const bool dueB = hi != lo && inPage(hi);
    if (!dueA && !dueB)
        return S_FALSE;
    const RECT r = labelBand();
    FontInUse font(dc, boldFont_.get());
    const COLORREF oldText = dc.SetTextColor(TranslateColorOrWhite(foreColor_));
    const COLORREF oldBk = dc.SetBkColor(TranslateColorOrWhite(backColor_));
    const UINT oldAlign = dc.SetTextAlign(TA_CENTER | TA_TOP);
    const int top = r.bottom + 2;
    struct Label {
        std::string text;
        int x = 0;
        RECT rect{0, 0, 0, 0};
    };
    // Measures with the bold font selected above and returns the text with its centre and
    // rectangle. Both have to be moved together when a label is shifted.
    auto make = [&](std::string text, double offset) {
        Label l;
        l.text = std::move(text);
        l.x = r.left + pixelOf(offset * xScale_);
        const CSize ext = dc.GetTextExtent(l.text);
        l.rect = RECT{l.x - floorHalf(ext.cx), top, l.x + floorHalf(ext.cx), top + ext.cy};
        return l;
    };
    auto endText = [&](uint64_t e) {
        std::string t;
        if (labelProvider_ &&
            providerText([&](BSTR* b) { return labelProvider_->GetXSelLabel(e, b); }, t))
            return t;
        return FormatRadixValueUnsigned(e, autoXRadix_);
    };
    Label a, b;
    if (dueA)
        a = make(endText(lo), double(lo - startSample_));
    if (dueB)
        b = make(endText(hi), double(hi - startSample_));
    if (!backBrush_)
        backBrush_.reset(CreateSolidBrush(TranslateColorOrWhite(backColor_)));
    HBRUSH brush = static_cast<HBRUSH>(backBrush_.get());
    std::array<bool, 3> filled{false, false, false};
    // Erases a whole axis label as soon as a selection label touches it, so no fragment remains.
    // Each is erased only once; a second fill could wipe out a selection label already drawn over
    // it.
    auto clearUnder = [&](const RECT& rect) {
        for (int i = 0; i < 3; ++i)
            if (!filled[i] && overlaps(rect, labelRect_[i])) {
                dc.FillRect(&labelRect_[i], brush);
                filled[i] = true;
            }
    };
    if (dueA && dueB) {
        // The overlap of the two end labels in pixels. For 100..160 and 140..200 it is 20, and
        // moving each by 20 gives 80..140 and 160..220, with a gap of 20 between them.
        const int w = a.rect.right - b.rect.left;
        if (w > 0) {
            a.x -= w;
            a.rect.left -= w;
            a.rect.right -= w;
            b.x += w;
            b.rect.left += w;
            b.rect.right += w;
        }
        // The provider may supply this text; otherwise it is a Greek delta, written as UTF-8
        // bytes, and the sample count. Both ends are included, so 10 to 19 counts as 10 samples.
        std::string span;
        if (!labelProvider_ ||
            !providerText([&](BSTR* s) { return labelProvider_->GetXSelSpanLabel(lo, hi, s); },
                          span))
            span = "(\xCE\x94 " + FormatRadixValueUnsigned(hi - lo + 1, autoXRadix_) + " samples)";
        // Placed at the midpoint of the true ends, not of the shifted labels. Adding as doubles
        // avoids overflow for large sample numbers.
        Label s = make(span, (double(lo) + double(hi)) * 0.5 - double(startSample_));
        // The span gives way to the end labels: if it would touch either one it is left out, and
        // no axis label is erased for it.
        if (!overlaps(s.rect, a.rect) && !overlaps(s.rect, b.rect)) {
            clearUnder(s.rect);
            dc.TextOut(s.x, top, s.text);
        }
    }
    if (dueA) {
        clearUnder(a.rect);
        dc.TextOut(a.x, top, a.text);
    }
    if (dueB) {
        clearUnder(b.rect);
        dc.TextOut(b.x, top, b.text);
    }
    dc.SetTextAlign(oldAlign);
    dc.SetBkColor(oldBk);
    dc.SetTextColor(oldText);
    return S_OK;
}

void CScopeCtrl::DrawScrollBarPlaceholder(CDC& dc) {
    // The band set by LayoutPlotArea, the same place the real scroll bar's window would take.
    const RECT q = scrollBand_;
    HBRUSH brush = CreateSolidBrush(kScrollBarColour);
    dc.FillRect(&q, brush);
    DeleteObject(brush);
    dc.MoveTo(q.left, q.top);
    dc.LineTo(q.right, q.top);
    dc.LineTo(q.right, q.bottom);
    dc.LineTo(q.left, q.bottom);
    dc.LineTo(q.left, q.top);
    const int a = kScrollArrowWidth;
    // Each arrow box is 2 * a wide, so the boxes and text appear only when the band is wider than
    // both together. With a at 8 that means more than 32 pixels.
    if (4 * a < q.right - q.left) {
        RECT left{q.left, q.top, q.left + 2 * a, q.bottom};
        RECT right{q.right - 2 * a, q.top, q.right, q.bottom};
        dc.DrawFrameControl(&left, DFC_SCROLL, DFCS_SCROLLLEFT | DFCS_INACTIVE);
        dc.DrawFrameControl(&right, DFC_SCROLL, DFCS_SCROLLRIGHT | DFCS_INACTIVE);
        const COLORREF oldBk = dc.SetBkColor(kScrollBarColour);
        // The text goes between the arrow boxes, one pixel in from every side.
        RECT t{q.left + 1 + 2 * a, q.top + 1, q.right - 2 * a - 1, q.bottom - 1};
        dc.DrawText("A real scrollbar will be here at runtime.", &t,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        dc.SetBkColor(oldBk);
    }
}

// Label bands ---------------------------------------------------------------------------------

HRESULT CScopeCtrl::MeasureLabelMargins(CDC* dc, RECT& ext) {
    // ext is no position but four separate sizes: the space needed left, above, right and below
    // the plot. Sides without labels stay 0.
    ext = RECT{0, 0, 0, 0};
    if (!dc)
        return S_OK;
    if (!hasFlag(flag::XLabelsSet | flag::YLabelsSet | flag::Y2LabelsSet | flag::AutoXLabels |
                 flag::AutoYLabels) &&
        caption_.empty())
        return S_OK;
    if (!caption_.empty()) {
        FontInUse font(*dc, font_.get());
        RECT r{0, 0, 0, 0};
        const std::string text = utf8(caption_);
        // DT_CALCRECT only measures: it sizes r to the text and draws nothing.
        dc->DrawText(text, &r,
                     DT_CALCRECT | DT_SINGLELINE | DT_NOCLIP | DT_VCENTER | DT_BOTTOM | DT_RIGHT);
        ext.top = r.bottom - r.top;
    }
    FontInUse font(*dc, axisFont_.get());
    // Only the height matters for labels below the plot, so a short sample text stands in for the
    // real ones, which may come from the provider.
    if (hasFlag(flag::XLabelsSet | flag::AutoXLabels))
        ext.bottom = dc->GetTextExtent("0X").cy;
    // The longest of three texts; on equal lengths the first of top, middle, bottom.
    auto longest = [](const std::string& t, const std::string& m, const std::string& b) {
        const std::string* best = &t;
        if (m.size() > best->size())
            best = &m;
        if (b.size() > best->size())
            best = &b;
        return *best;
    };
    if (hasFlag(flag::YLabelsSet | flag::AutoYLabels)) {
        std::string t, m, b;
        if (hasFlag(flag::AutoYLabels)) {
            // These texts must be formed just as in DrawYLabels, or the reserved width would no
            // longer match what is drawn.
            t = FormatRadixValue(maxSampleValue_, autoYRadix_);
            m = FormatRadixValue((int64_t(maxSampleValue_) + int64_t(minSampleValue_)) / 2,
                                 autoYRadix_);
            b = FormatRadixValue(minSampleValue_, autoYRadix_);
        } else {
            t = utf8(labels_[kLabelYT]);
            m = utf8(labels_[kLabelYM]);
            b = utf8(labels_[kLabelYB]);
        }
        ext.left = dc->GetTextExtent(longest(t, m, b)).cx;
    }
    // The right side has only fixed texts, so no automatic case is needed here.
    if (hasFlag(flag::Y2LabelsSet))
        ext.right = dc->GetTextExtent(longest(utf8(labels_[kLabelYT2]), utf8(labels_[kLabelYM2]),
                                              utf8(labels_[kLabelYB2])))
                        .cx;
    return S_OK;
}

} // namespace plenvarui
