// The user's gestures on the scope control: selection by click, panning by right drag with
// auto-scroll near the edges, zoom by wheel, the context menu, the horizontal scroll bar and
// the sample tooltips. Every position is worked out in unsigned 64 bits and never below 0.
#include "platform/ui/core/menu.h"
#include "util/plenvarui/pixel.h"
#include "util/plenvarui/radix_format.h"
#include "util/plenvarui/resources.h"
#include "util/plenvarui/scope_ctrl.h"
#include "util/plenvarui/scope_window.h"
#include "util/plenvarui/system_metrics.h"

#include <QApplication>
#include <QCursor>
#include <QToolTip>
#include <QWidget>
#include <cmath>

using namespace zarn::com;

namespace plenvarui {

namespace {

// Id shared by SetTimer() and KillTimer() in startAutoScroll() and by the check in onTimer(); all
// three must agree.
constexpr uintptr_t kAutoScrollTimer = 1;
constexpr UINT kAutoScrollMs = 75;
// Width in pixels of the strips inside the left and right plot edges where a pan starts to
// auto-scroll. The top and bottom edges have no such strip.
constexpr int kAutoScrollEdge = 16;

// Half-open test: a point on the right or bottom edge is outside, so pixel offsets stay below the
// plot's width and height.
bool inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The sample offset of x pixels into the plot; never negative.
uint64_t offsetOf(double pixels, double scale) {
    // The scale is pixels per sample and the result is truncated: 30 pixels at 4 per sample give
    // 7.5, so 7. Negative values are caught before the cast, because converting them to an
    // unsigned type is undefined.
    const double o = pixels / scale;
    return o > 0 ? uint64_t(o) : 0;
}

// Saturates at the 32-bit limits, so callers can do their sums in 64 bits and store the result
// without wrapping.
LONG clampValue(int64_t v) {
    return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

void CScopeCtrl::onCreate() {
    // ShowScrollBar() may have been called before there was a window to hold the bar; it then left
    // this flag, and the bar is created now.
    if (hasFlag(flag::ScrollBarPending))
        createScrollBarWindow();
}

// Selection ---------------------------------------------------------------------------------

void CScopeCtrl::onLButtonDown(UINT keys, POINT pt) {
    if (window_ && window_->m_hWnd)
        window_->SetFocus();
    if (!hasFlag(flag::HasSources) || !hasFlag(flag::AllowDataSelection))
        return;
    if (inside(plotRect_, pt)) {
        const double offset = double(pt.x - plotRect_.left) / xScale_;
        uint64_t sample = startSample_ + uint64_t(offset);
        // Rounds to the nearest sample, with an exact half going down: at 4 pixels per sample,
        // pixel 30 is 7.5 and stays at 7, while pixel 31 is 7.75 and becomes 8.
        if (offset - std::floor(offset) > 0.5)
            ++sample;
        selEnd_ = sample;
        // With Shift the start stays put and just the end moves, so selEnd_ may lie before
        // selStart_. Code that needs a low and a high bound gets them from selectionOrdered().
        if (!(keys & MK_SHIFT))
            selStart_ = sample;
    } else {
        // A click outside the plot clears the selection; with nothing selected it returns early,
        // so no change events are fired.
        if (selStart_ == kNoSample)
            return;
        selStart_ = selEnd_ = kNoSample;
    }
    FireViewChange();
    Fire_OnSelectionChange(selStart_, selEnd_);
}

// Panning -----------------------------------------------------------------------------------

void CScopeCtrl::onRButtonDown(UINT, POINT pt) {
    if (window_ && window_->m_hWnd)
        window_->SetFocus();
    // The press merely arms the gesture. onMouseMove() turns it into a pan once the pointer has
    // moved far enough; otherwise onRButtonUp() treats it as a click and opens the menu.
    if (inside(plotRect_, pt)) {
        dragOrigin_ = pt;
        setFlag(flag::RightButtonDown, true);
    }
}

void CScopeCtrl::onMouseMove(UINT keys, POINT pt) {
    if (!hasFlag(flag::HasSources))
        return;
    if (hasFlag(flag::RightButtonDown) && !hasFlag(flag::Panning)) {
        // Passing the threshold on either axis is enough. Without it, a slight tremor during a
        // right click would start a pan and suppress the context menu.
        if (std::abs(pt.x - dragOrigin_.x) > kDragDistanceX ||
            std::abs(pt.y - dragOrigin_.y) > kDragDistanceY) {
            setFlag(flag::Panning, true);
            if (window_ && window_->m_hWnd) {
                // Capture keeps the moves and the button release coming to this window after the
                // pointer has left it.
                window_->SetCapture();
                if (QWidget* w = window_->clientWidget()) {
                    w->setCursor(panningCursor());
                    cursorSaved_ = true;
                }
            }
        }
    }
    // Runs in the same move that started the pan, and dragOrigin_ is still the press position, so
    // the distance used up by the threshold counts too. Returning here keeps tooltips out of a
    // pan.
    if (hasFlag(flag::Panning)) {
        PanByDrag(keys, pt);
        return;
    }
    if (ShouldDrawMarkers(true) && hasFlag(flag::SampleValueTipsEnabled) && window_ &&
        window_->m_hWnd) {
        // The leave request is made once and remembered in the flag; onMouseLeave() clears it, so
        // the next move over the control asks again.
        if (!hasFlag(flag::TrackingMouseLeave) && window_->trackMouseLeave())
            setFlag(flag::TrackingMouseLeave, true);
        TipHit hit;
        if (HitTestSample(pt, hit)) {
            // The tip is rebuilt when the pointer reaches another channel or sample, not on each
            // pixel of movement, which would hide and show it again and query the label provider
            // every time.
            if (hit.channelId != tipHit_.channelId || hit.sample != tipHit_.sample) {
                tipHit_ = hit;
                ShowSampleTip();
            }
        } else if (tipHit_.channelId != kNoId) {
            tipHit_ = TipHit{};
            ShowSampleTip();
        }
    }
}

// Moves the view by the distance from dragOrigin_ to pt, converted to samples and value units.
// Dragging left gives a positive d and shows later samples: from x 200 to 180 at 4 pixels per
// sample is 5 samples forward. Called for mouse moves during a pan and for auto-scroll ticks.
void CScopeCtrl::PanByDrag(UINT keys, POINT pt) {
    const int32_t d = pixelOf(double(dragOrigin_.x - pt.x) / xScale_);
    const int32_t v = pixelOf(double(dragOrigin_.y - pt.y) / yScale_);
    const uint64_t max = book_.maxSampleCount();
    if (d < 0) {
        // Widened before negating, since the negative of INT32_MIN does not fit in 32 bits.
        const uint64_t back = uint64_t(-int64_t(d));
        put_StartSample(back > startSample_ ? 0 : startSample_ - back);
    } else if (d > 0) {
        uint64_t start = startSample_ + uint64_t(d);
        // Stops at the last full page: with 1000 samples and a page of 200, start is held at 800.
        // The first test keeps the unsigned subtraction from wrapping when the recording is
        // shorter than a page.
        if (max >= pageWidth_ && start >= max - pageWidth_)
            start = max - pageWidth_;
        put_StartSample(start);
    }
    if (d != 0 || v != 0) {
        // The value range follows the drag while Ctrl is held. Ticks from onTimer() pass no keys,
        // so auto-scroll moves the view horizontally alone.
        if ((keys & MK_CONTROL) && v != 0) {
            minSampleValue_ = clampValue(int64_t(minSampleValue_) - v);
            maxSampleValue_ = clampValue(int64_t(maxSampleValue_) - v);
            // Clamping can bring both ends together: if both reach INT32_MAX, the minimum is put
            // one below so that the range is not empty.
            if (maxSampleValue_ <= minSampleValue_)
                minSampleValue_ = maxSampleValue_ - 1;
            RecomputeScales();
            FireOnChanged(22);
            FireOnChanged(23);
            InvalidateLayout();
        }
        // In a plain drag the origin follows the pointer, so each move adds its own distance.
        // During auto-scroll it stays, so every tick repeats the full distance and the view runs
        // faster the further the pointer is from it. When d and v are both 0 the origin also
        // stays, and slow movements add up.
        if (!hasFlag(flag::AutoScrollTimer))
            dragOrigin_ = pt;
    }
    // For a plot from x 100 to 500, positions 116 to 483 are the quiet zone that stops the timer;
    // anything outside starts it. The flag checks avoid restarting a running timer on each move.
    if (pt.x >= plotRect_.left + kAutoScrollEdge && pt.x < plotRect_.right - kAutoScrollEdge) {
        if (hasFlag(flag::AutoScrollTimer))
            startAutoScroll(false);
    } else if (!hasFlag(flag::AutoScrollTimer)) {
        startAutoScroll(true);
    }
}

void CScopeCtrl::startAutoScroll(bool start) {
    // Set before the hook or the window is consulted, because PanByDrag() and onTimer() go by this
    // flag and not by the timer itself.
    setFlag(flag::AutoScrollTimer, start);
    // An installed hook replaces the window timer completely.
    if (timerHook_) {
        timerHook_(start);
        return;
    }
    if (!window_ || !window_->m_hWnd)
        return;
    if (start)
        window_->SetTimer(kAutoScrollTimer, kAutoScrollMs);
    else
        window_->KillTimer(kAutoScrollTimer);
}

// Gives the pointer in client coordinates, like the points in mouse events; a timer tick carries
// no position of its own. The hook takes precedence, and without a widget the result is the
// origin.
POINT CScopeCtrl::cursorPos() {
    if (cursorHook_)
        return cursorHook_();
    if (window_ && window_->clientWidget()) {
        const QPoint p = window_->clientWidget()->mapFromGlobal(QCursor::pos());
        return POINT{p.x(), p.y()};
    }
    return POINT{0, 0};
}

void CScopeCtrl::onTimer(uintptr_t id) {
    // The flag check drops a tick that still arrives after startAutoScroll(false).
    if (id == kAutoScrollTimer && hasFlag(flag::AutoScrollTimer))
        PanByDrag(0, cursorPos());
}

void CScopeCtrl::onRButtonUp(UINT, POINT pt) {
    // Ignores a release whose press was outside the plot, since onRButtonDown() did not arm the
    // gesture then.
    if (!hasFlag(flag::RightButtonDown))
        return;
    // A pan ends here without a menu. The timer is stopped first, so no further tick moves the
    // view once Panning is cleared.
    if (hasFlag(flag::Panning)) {
        if (hasFlag(flag::AutoScrollTimer))
            startAutoScroll(false);
        setFlag(flag::Panning, false);
        if (cursorSaved_ && window_ && window_->clientWidget())
            window_->clientWidget()->unsetCursor();
        cursorSaved_ = false;
        ReleaseCapture();
    } else if (hasFlag(flag::ContextMenuEnabled)) {
        ShowContextMenu(pt);
    }
    setFlag(flag::RightButtonDown, false);
}

bool CScopeCtrl::onSetCursor() {
    // Returning false leaves the cursor to the default handling; true reports that the panning
    // cursor has been set.
    if (!hasFlag(flag::Panning) || !window_ || !window_->clientWidget())
        return false;
    window_->clientWidget()->setCursor(panningCursor());
    return true;
}

void CScopeCtrl::onMouseLeave() {
    setFlag(flag::TrackingMouseLeave, false);
    if (tipHit_.channelId != kNoId) {
        tipHit_ = TipHit{};
        ShowSampleTip();
        FireViewChange();
    }
}

// Zoom --------------------------------------------------------------------------------------

void CScopeCtrl::onMouseWheel(UINT keys, short delta, POINT client) {
    if (!hasFlag(flag::HasSources) || !inside(plotRect_, client))
        return;
    // A full wheel notch is 120: one notch forward gives 0.75 and narrows the range, one notch
    // back gives about 1.33 and widens it. Finer deltas give a proportional power.
    const double factor = std::pow(0.75, double(delta) / 120.0);
    if (keys & MK_CONTROL)
        ZoomValueRange(factor);
    else
        ZoomAroundX(factor, client.x - plotRect_.left);
}

// Changes the page width while keeping the sample under the pointer in place. With start 1000 and
// 2 pixels per sample, x 400 is sample 1200; if halving the page makes the scale 4, the same pixel
// is 100 samples in, and start becomes 1100.
void CScopeCtrl::ZoomAroundX(double factor, int anchorX) {
    const uint64_t max = book_.maxSampleCount();
    const uint64_t anchor = startSample_ + offsetOf(anchorX, xScale_);
    double want = std::trunc(double(pageWidth_) * factor);
    // The limits are checked on the double before the cast, as a value beyond the integer's range
    // must not be converted.
    uint64_t width = want <= 0 ? 0 : want >= double(UINT32_MAX) ? UINT32_MAX : uint64_t(want);
    width = std::min<uint64_t>(width, maxPageWidth_);
    if (max < width && max <= UINT32_MAX)
        width = max;
    // At a limit the width no longer changes, and further wheel turns then cause no events or
    // layout work.
    if (width == pageWidth_)
        return;
    put_PageWidth(uint32_t(width));
    // xScale_ has to be read again after put_PageWidth(); with the old scale the anchor would give
    // back the old start.
    const uint64_t offset = offsetOf(anchorX, xScale_);
    startSample_ = anchor >= offset ? anchor - offset : 0;
    // Pulls the view back so that the page ends at the last sample: start 900 with a page of 200
    // and 1000 samples becomes 800. A recording shorter than the page starts at 0.
    if (startSample_ + pageWidth_ > max)
        startSample_ = max >= pageWidth_ ? max - pageWidth_ : 0;
    if (pageWidth_ == max)
        startSample_ = 0;
    // startSample_ was written directly and not through put_StartSample(), so the scroll bar, the
    // change notification and the layout are handled here.
    UpdateScrollBar(true);
    FireOnChanged(19);
    InvalidateLayout();
}

void CScopeCtrl::ZoomValueRange(double factor) {
    // Sums and differences are taken in 64 bits because the full range between two 32-bit limits
    // does not fit in 32.
    const int64_t centre = (int64_t(maxSampleValue_) + int64_t(minSampleValue_)) / 2;
    const int64_t span = int64_t(maxSampleValue_) - int64_t(minSampleValue_);
    // The floor of 8 keeps repeated zooming in from collapsing the range. For 0 to 100 and factor
    // 0.75, the span is 75, half of it is 37, and the new range around 50 is 13 to 87.
    const int64_t next = std::max<int64_t>(int64_t(double(span) * factor), 8);
    if (next == span)
        return;
    const int64_t half = next / 2;
    minSampleValue_ = clampValue(centre - half);
    maxSampleValue_ = clampValue(centre + half);
    RecomputeScales();
    FireOnChanged(22);
    FireOnChanged(23);
    InvalidateLayout();
}

// Shows the selected samples as one page. Returns S_FALSE when there is no selection and
// E_UNEXPECTED when it starts beyond the recording.
HRESULT CScopeCtrl::ZoomToSelection() {
    uint64_t lo = 0, hi = 0;
    if (!selectionOrdered(lo, hi))
        return S_FALSE;
    if (lo > book_.maxSampleCount())
        return E_UNEXPECTED;
    uint64_t width = hi - lo;
    if (width > maxPageWidth_)
        width = maxPageWidth_;
    // A single click leaves start and end equal, which would be a width of 0; the page then shows
    // 8 samples from that point.
    if (width < 8)
        width = 8;
    // Redrawing is off while start and width change, so the state between the two is not painted.
    // There is no return before it is switched on again, even if a setter fails.
    put_Redraw(VARIANT_FALSE);
    HRESULT hr = put_StartSample(lo);
    HRESULT first = hr;
    if (SUCCEEDED(hr)) {
        hr = put_PageWidth(uint32_t(width));
        if (FAILED(hr))
            first = hr;
    }
    put_Redraw(VARIANT_TRUE);
    return FAILED(first) ? first : S_OK;
}

// Context menu ------------------------------------------------------------------------------

std::vector<MenuEntry> CScopeCtrl::BuildContextMenu() const {
    // The selection's bounds are not needed here; the result just decides whether the zoom command
    // is grayed.
    uint64_t lo = 0, hi = 0;
    const bool selected = selectionOrdered(lo, hi);
    MenuEntry zoom{"Zoom", 0, false, false, {}};
    zoom.popup.push_back(
        {"Out to Ma&ximum", command::ZoomOutToMaximum, pageWidth_ == maxPageWidth_, false, {}});
    zoom.popup.push_back({"To &Selection", command::ZoomToSelection, !selected, false, {}});
    MenuEntry channels{"Channels", 0, false, false, {}};
    const size_t records = book_.channels().size();
    if (records == 0) {
        channels.popup.push_back({"No channels available", command::FirstChannel, true, false, {}});
    } else {
        // At most 16 channels are listed, however many there are.
        const size_t shown = std::min<size_t>(records, 16);
        // The index doubles as the channel id: it is added to FirstChannel here and
        // RunMenuCommand() subtracts it again. The check mark means that the channel is visible.
        for (size_t i = 0; i < shown; ++i)
            channels.popup.push_back({"Channel " + std::to_string(i + 1),
                                      UINT(command::FirstChannel + i),
                                      false,
                                      !book_.isChannelHidden(uint32_t(i)),
                                      {}});
    }
    MenuEntry display{"Display", 0, false, false, {channels}};
    // The entry with empty text becomes a separator in buildMenu().
    return {zoom,
            display,
            {"Refresh Content", command::RefreshContent, false, false, {}},
            {"", 0, false, false, {}},
            {"&Legend...", command::Legend, true, false, {}}};
}

namespace {
// Builds the native menu recursively. The parent receives just the raw handle of a submenu, so the
// objects are collected in keep, which the caller must hold until the menu has been tracked.
void buildMenu(CMenu& menu, const std::vector<MenuEntry>& entries,
               std::vector<std::unique_ptr<CMenu>>& keep) {
    for (const MenuEntry& e : entries) {
        if (e.text.empty()) {
            menu.AppendMenu(MF_SEPARATOR);
        } else if (!e.popup.empty()) {
            auto sub = std::make_unique<CMenu>();
            sub->CreatePopupMenu();
            buildMenu(*sub, e.popup, keep);
            menu.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(sub->m_hMenu), e.text.c_str());
            keep.push_back(std::move(sub));
        } else {
            UINT f = MF_STRING;
            if (e.grayed)
                f |= MF_GRAYED;
            if (e.checked)
                f |= MF_CHECKED;
            menu.AppendMenu(f, e.command, e.text.c_str());
        }
    }
}
} // namespace

void CScopeCtrl::ShowContextMenu(POINT client) {
    if (!window_ || !window_->clientWidget())
        return;
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    std::vector<std::unique_ptr<CMenu>> keep;
    buildMenu(menu, BuildContextMenu(), keep);
    const QPoint g = window_->clientWidget()->mapToGlobal(QPoint(client.x, client.y));
    // With TPM_RETURNCMD the call waits for the user and returns the chosen command instead of
    // posting it; 0 means that the menu was dismissed.
    const UINT chosen = UINT(menu.TrackPopupMenu(TPM_RETURNCMD, g.x(), g.y(), window_.get()));
    menu.DestroyMenu();
    RunMenuCommand(chosen);
}

void CScopeCtrl::RunMenuCommand(UINT cmd) {
    if (cmd >= command::FirstChannel && cmd <= command::LastChannel) {
        const uint32_t id = cmd - command::FirstChannel;
        // Commands in the channel range are ignored when the book has no channel with that id.
        if (book_.channels().count(id)) {
            bool layout = false;
            book_.setChannelHidden(id, !book_.isChannelHidden(id), startSample_, &layout);
            // setChannelHidden() reports through layout whether the change calls for a new layout.
            if (layout)
                InvalidateLayout();
        }
        return;
    }
    switch (cmd) {
    case command::ZoomOutToMaximum: {
        uint64_t width = maxPageWidth_;
        const uint64_t max = book_.maxSampleCount();
        // The page is no wider than the recording, if its length is known to be nonzero and fits
        // in 32 bits; an empty book gets the full maximum.
        if (max != 0 && max <= UINT32_MAX && max < width)
            width = max;
        put_PageWidth(uint32_t(width));
        put_StartSample(0);
        break;
    }
    case command::ZoomToSelection:
        if (selStart_ != kNoSample && selEnd_ != kNoSample)
            ZoomToSelection();
        break;
    case command::RefreshContent:
        InvalidateLayout();
        break;
    default:
        break;
    }
}

// Scroll bar ----------------------------------------------------------------------------------

HRESULT CScopeCtrl::put_HScrollBar(PlenvarScrollBar v) {
    if (v == hScrollBar_)
        return S_OK;
    if (v != ScrollbarAuto && v != ScrollbarYes && v != ScrollbarNo)
        return E_UNEXPECTED;
    // Stored before the bar is shown, because ShowScrollBar(true) calls UpdateScrollBar(), which
    // goes by this mode and would return at once if it still read ScrollbarNo.
    hScrollBar_ = v;
    HRESULT hr = S_OK;
    if (v == ScrollbarAuto) {
        if (book_.maxSampleCount() > pageWidth_)
            hr = ShowScrollBar(true);
        else
            HideScrollBar();
    } else if (v == ScrollbarYes) {
        if (!hasFlag(flag::ScrollBarShown))
            hr = ShowScrollBar(true);
    } else {
        HideScrollBar();
    }
    if (FAILED(hr))
        return E_FAIL;
    FireOnChanged(24);
    return S_OK;
}

bool CScopeCtrl::createScrollBarWindow() {
    // Repeated calls are harmless: an existing bar counts as success.
    if (scrollBar_)
        return true;
    if (!window_ || !window_->m_hWnd)
        return false;
    auto bar = std::make_unique<ScopeScrollBar>();
    if (!bar->create(window_.get()))
        return false;
    // The member is set after creation has succeeded, so a non-null scrollBar_ means that create()
    // worked.
    scrollBar_ = std::move(bar);
    setFlag(flag::ScrollBarPending, false);
    return true;
}

HRESULT CScopeCtrl::ShowScrollBar(bool setRange) {
    if (window_ && window_->m_hWnd) {
        if (!createScrollBarWindow())
            return E_FAIL;
    } else {
        // Without a window the wish is recorded and onCreate() carries it out; the bar already
        // counts as shown.
        setFlag(flag::ScrollBarPending, true);
    }
    setFlag(flag::ScrollBarShown, true);
    // UpdateScrollBar() passes false when it calls this method, which keeps the two from calling
    // each other endlessly.
    if (setRange)
        UpdateScrollBar(true);
    InvalidateLayout();
    return S_OK;
}

void CScopeCtrl::HideScrollBar() {
    if (scrollBar_) {
        if (scrollBar_->m_hWnd)
            scrollBar_->DestroyWindow();
        scrollBar_.reset();
    }
    // Layout is invalidated just when a bar was shown, so UpdateScrollBar() can call this
    // repeatedly in automatic mode without causing layout work.
    if (hasFlag(flag::ScrollBarShown)) {
        setFlag(flag::ScrollBarShown | flag::ScrollBarPending, false);
        InvalidateLayout();
    }
}

void CScopeCtrl::UpdateScrollBar(bool setRange) {
    const uint64_t max = book_.maxSampleCount();
    switch (hScrollBar_) {
    case ScrollbarNo:
        return;
    case ScrollbarYes:
        if (!hasFlag(flag::ScrollBarShown))
            return;
        break;
    default:
        // In automatic mode the bar appears and disappears with the data: it is needed once the
        // recording is longer than a page.
        if (max <= pageWidth_) {
            HideScrollBar();
            return;
        }
        if (!hasFlag(flag::ScrollBarShown) && FAILED(ShowScrollBar(false)))
            return;
        break;
    }
    if (setRange) {
        // Bar positions are limited to 31 bits, so longer recordings are scaled down. With
        // 4294967294 samples the scale is 2, and start 1000000000 is shown at position 500000000.
        // onHScroll() multiplies by the same scale to get back.
        if (max > 0x7FFFFFFF) {
            scrollScale_ = double(max) / 2147483647.0;
        } else {
            scrollScale_ = 1.0;
        }
    }
    const int64_t pos = int64_t(double(startSample_) / scrollScale_);
    if (!scrollBar_)
        return;
    if (setRange) {
        const int64_t top = max > 0x7FFFFFFF ? 0x7FFFFFFE : int64_t(max);
        scrollBar_->setScrollInfo(0, top, int64_t(double(pageWidth_) / scrollScale_), pos);
    } else {
        scrollBar_->setScrollPos(pos);
    }
}

void CScopeCtrl::onHScroll(UINT code, CWnd* sender) {
    if (!scrollBar_ || sender != scrollBar_.get())
        return;
    // An arrow click moves an eighth of a page, 25 samples for a page of 200. The minimum of 1
    // keeps pages under 8 samples moving.
    const uint64_t step = std::max<uint64_t>(pageWidth_ / 8, 1);
    const uint64_t max = book_.maxSampleCount();
    uint64_t start = startSample_;
    switch (code) {
    case kSbLineLeft:
        // Compared before subtracting, since the unsigned difference would wrap to a huge
        // position.
        start = start < step ? 0 : start - step;
        break;
    case kSbLineRight:
        start += step;
        break;
    case kSbPageLeft:
        start = start < pageWidth_ ? 0 : start - pageWidth_;
        break;
    case kSbPageRight:
        start += pageWidth_;
        break;
    case kSbLeft:
        start = 0;
        break;
    case kSbRight:
        start = max >= 8 ? max - 8 : 0;
        break;
    case kSbThumbPosition:
    // Both thumb codes read the live drag position, while the end of scrolling below reads the
    // settled one.
    case kSbThumbTrack:
        setFlag(flag::ThumbTracking, true);
        start = uint64_t(double(scrollBar_->trackPos()) * scrollScale_);
        break;
    case kSbEndScroll:
        setFlag(flag::ThumbTracking, false);
        start = uint64_t(double(scrollBar_->scrollPos()) * scrollScale_);
        break;
    default:
        return;
    }
    if (start != startSample_) {
        // Scrolling may go on until 8 samples are left in view: with 1000 samples the last start
        // is 992. This also bounds the steps to the right, which are added unchecked above.
        const uint64_t last = max >= 8 ? max - 8 : 0;
        start = std::min(start, last);
        // Tested again because clamping may lead back to the current start, and then nothing has
        // changed.
        if (start != startSample_) {
            startSample_ = start;
            FireOnChanged(19);
            scrollBar_->setScrollPos(int64_t(double(start) / scrollScale_));
            if (window_ && window_->m_hWnd && hasFlag(flag::AutoXLabels))
                InvalidateLayout();
        }
    }
    // While scrolling, layout is redone just for automatic x labels; the end of the gesture brings
    // everything up to date.
    if (code == kSbEndScroll)
        InvalidateLayout();
}

// Sample tooltips ---------------------------------------------------------------------------

bool CScopeCtrl::HitTestSample(POINT pt, TipHit& hit) {
    const uint64_t offset = offsetOf(pt.x - plotRect_.left, xScale_);
    const int rx = pt.x - plotRect_.left, ry = pt.y - plotRect_.top;
    // The plotted entries are indexed by their distance from startSample_, so the pointer's x
    // leads straight to the candidates without a search through all points.
    auto test = [&](uint32_t id, const CLocalChanState& st) {
        if (st.hidden() || startSample_ + offset >= st.totalSamples)
            return false;
        // A marker reaches 4 pixels to each side, so at a narrow scale the pointer may be on the
        // marker of the sample before or after the computed one.
        for (int d = -1; d <= 1; ++d) {
            if (d < 0 && offset == 0)
                continue; // no neighbour left of the first point
            const uint64_t i = offset + d;
            if (i >= st.points.count || i >= st.points.entries.size())
                continue;
            const PlottedPoint& p = st.points.entries[i];
            if (rx >= p.x - 4 && rx < p.x + 4 && ry >= p.y - 4 && ry < p.y + 4) {
                hit.channelId = id;
                hit.sample = startSample_ + offset;
                hit.point = POINT{p.x, p.y};
                hit.value = p.value;
                return true;
            }
        }
        return false;
    };
    // The preferred channel is tested first and wins where markers overlap; after that the first
    // hit in the map's order counts.
    if (tipsChannel_ != kNoId) {
        auto it = book_.channels().find(tipsChannel_);
        if (it != book_.channels().end() && test(it->first, it->second))
            return true;
    }
    for (const auto& [id, st] : book_.channels())
        if (test(id, st))
            return true;
    return false;
}

std::string CScopeCtrl::BuildSampleTipText(const TipHit& hit) {
    auto it = book_.channels().find(hit.channelId);
    if (it == book_.channels().end())
        return {};
    const CLocalChanState& st = it->second;
    const VARTYPE vt = hit.value.vt;
    // Size of the value in bytes, which sets the number of hex digits; types not named here count
    // as 4.
    const int bytes = (vt == VT_I2 || vt == VT_UI2) ? 2 : (vt == VT_I1 || vt == VT_UI1) ? 1 : 4;
    std::string text;
    const bool integer = vt != VT_R4 && vt != VT_R8;
    // Floating-point values ignore the radix and take the text conversion below.
    if (integer && tipsRadix_ != 10) {
        Variant d;
        if (FAILED(VariantChangeType(&d, &hit.value, 0, VT_R8)))
            return {};
        // Going through 64 bits keeps the bit pattern of large unsigned values: 4294967295 becomes
        // -1 here and prints as FFFFFFFF in hex.
        const int32_t whole = int32_t(int64_t(std::trunc(d.dblVal)));
        char buffer[48];
        if (tipsRadix_ == 16) {
            char format[16];
            std::snprintf(format, sizeof format, "%%0%dX", 2 * bytes);
            // Cuts the sign extension of narrow types: a 2-byte -1 is masked with FFFF and prints
            // as FFFF, not FFFFFFFF. Four bytes are a separate case because shifting a 32-bit
            // value by 32 is undefined.
            const uint32_t mask = bytes >= 4 ? 0xFFFFFFFFu : ((1u << (8 * bytes)) - 1);
            std::snprintf(buffer, sizeof buffer, format, uint32_t(whole) & mask);
        } else {
            std::snprintf(buffer, sizeof buffer, "%d", whole);
        }
        text = buffer;
    } else {
        Variant s;
        if (FAILED(VariantChangeType(&s, &hit.value, 0, VT_BSTR)))
            return {};
        text = toUtf8(s.bstrVal);
    }
    // channelIndex counts from 0 and the label from 1. The source name is put in front afterwards,
    // giving "name: Ch. 1: value".
    if (st.interleaved)
        text = "Ch. " + std::to_string(st.channelIndex + 1) + ": " + text;
    if (book_.sourceCount() > 1 && st.source) {
        BSTR name = nullptr;
        if (SUCCEEDED(st.source->GetChannelSourceName(&name))) {
            // Takes ownership of the returned string, so it is released on leaving the block.
            Bstr owned = Bstr::attach(name);
            std::string n = owned.utf8();
            const auto b = n.find_first_not_of(" \t\r\n\v\f");
            const auto e = n.find_last_not_of(" \t\r\n\v\f");
            n = b == std::string::npos ? std::string() : n.substr(b, e - b + 1);
            text = n + ": " + text;
        }
    }
    return text;
}

void CScopeCtrl::ShowSampleTip() {
    // The old tip goes first, so calling this with an empty tipHit_ is how the mouse handlers
    // remove it.
    QToolTip::hideText();
    tipText_.clear();
    if (tipHit_.channelId == kNoId)
        return;
    if (labelProvider_) {
        BSTR b = nullptr;
        if (SUCCEEDED(labelProvider_->GetSampleTipLabel(tipHit_.channelId, tipHit_.sample,
                                                        tipHit_.value, &b)) &&
            b) {
            tipText_ = Bstr::attach(b).utf8();
        }
    }
    // A provider that is absent, fails, or returns null or an empty string leads to the built-in
    // text.
    if (tipText_.empty())
        tipText_ = BuildSampleTipText(tipHit_);
    if (!tipText_.empty() && window_ && window_->clientWidget())
        QToolTip::showText(QCursor::pos(), QString::fromStdString(tipText_),
                           window_->clientWidget());
}

} // namespace plenvarui
