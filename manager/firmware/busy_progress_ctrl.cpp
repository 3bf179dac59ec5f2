/*
 * Draws a row of segments and moves a highlight along it, either from an animation thread or on
 * request by message. Messages arrive in WindowProc on the window's thread and change the
 * settings, most of which then trigger a repaint. The animation thread only advances the position
 * and posts a message back, so drawing stays with the window's thread; the two share the atomic
 * members. Painting turns position, mode and fill style into lit segments in an off-screen buffer,
 * which is then copied to the window. The thread must be joined before a new one starts or the
 * object goes away.
 */
#include "manager/firmware/busy_progress_ctrl.h"

#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/paint_dc.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
// Posted by the animation thread: painting belongs to the window's thread.
constexpr UINT kRepaintFromAnimation = WM_USER + 21;

} // namespace

COLORREF systemFaceColour() {
    const QColor c = QApplication::palette().color(QPalette::Button);
    return RGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue()));
}

// The factor 5 matches the initial granularity_, so smooth filling starts with five steps per
// segment: 20 segments give 100 steps.
CBusyProgressCtrl::CBusyProgressCtrl(int segments, int position)
    : segments_(segments), position_(position), fillCount_(segments * 5),
      background_(systemFaceColour()), segmentFill_(RGB(0xA0, 0xBE, 0xDC)),
      segmentBorder_(RGB(0x32, 0x5A, 0x87)), highlightFill_(RGB(0xBE, 0xDC, 0xFF)),
      highlightBorder_(RGB(0x32, 0x5A, 0x87)) {}

CBusyProgressCtrl::~CBusyProgressCtrl() {
    // The thread uses this object's members, and destroying a std::thread that is still joinable
    // ends the program, so it is joined first.
    stop();
    dropBuffer();
}

BOOL CBusyProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (!CWnd::Create("STATIC", "BusyProgressCtrl", style | WS_CHILD, rect, parent, id))
        return FALSE;
    recalcGeometry();
    return TRUE;
}

void CBusyProgressCtrl::recalcGeometry() {
    // The client area is read only while no size is known; later sizes come from OnSize.
    if (rect_.IsRectEmpty())
        GetClientRect(&rect_);
    const int n = segments_;
    // Each segment, the last one included, is followed by a gap. A width of 220 with 20 segments
    // and gap 1 gives (220 - 20) / 20 = 10 pixels each.
    segmentWidth_ = n > 0 ? double(rect_.Width() - n * gap_) / n : 0.0;
    segmentHeight_ = rect_.Height();
}

CRect CBusyProgressCtrl::segmentRect(int i) const {
    // Edges are computed from the index in floating point and cut to whole pixels only at the end,
    // so rounding does not add up along the bar. With width 9.5 and gap 1, segment 1 spans 10 to
    // 20 and segment 2 spans 21 to 30.
    const double left = i * (segmentWidth_ + gap_);
    return CRect(int(left), 0, int(left + segmentWidth_), int(segmentHeight_));
}

int CBusyProgressCtrl::stepLimit() const {
    if (fillMode_ == BPC_BUSYFILL_BLOCK)
        return segments_;
    if (fillMode_ == BPC_BUSYFILL_SMOOTH)
        return fillCount_;
    return 0;
}

void CBusyProgressCtrl::step() {
    if (mode_ == BPC_MODE_BUSY) {
        const int limit = stepLimit();
        const int pos = position_;
        switch (busyType_) {
        case BPC_BUSY_PINGPONG:
            // With 20 block segments the position turns round at 19 and at 0, and the new
            // direction already applies to this step.
            if (pos >= limit - 1)
                direction_ = -1;
            else if (pos <= 0)
                direction_ = 1;
            break;
        case BPC_BUSY_LTR:
            // Set one place outside the range, because the addition below brings it to the first
            // position; the right-to-left case does the same from `limit`.
            if (pos + 1 == limit)
                position_ = -1;
            break;
        case BPC_BUSY_RTL:
            if (pos == 0)
                position_ = limit;
            break;
        default:
            break;
        }
    }
    position_ += direction_;
}

void CBusyProgressCtrl::reset() {
    if (mode_ == BPC_MODE_BUSY) {
        const bool backward = busyType_ == BPC_BUSY_RTL;
        // Worked out afresh instead of read from fillCount_, since setFillMode calls this before
        // it updates that field. Going backward, the start lies one past the end, so the first
        // step lands on the last position.
        const int limit =
            fillMode_ == BPC_BUSYFILL_SMOOTH ? granularity_ * segments_ : segments_.load();
        position_ = backward ? limit : 0;
        direction_ = backward ? -1 : 1;
        return;
    }
    position_ = 0;
    direction_ = 1;
}

void CBusyProgressCtrl::setFillMode(int fillMode) {
    if (mode_ != BPC_MODE_BUSY)
        return;
    fillMode_ = fillMode;
    reset();
    if (fillMode == BPC_BUSYFILL_SMOOTH)
        fillCount_ = granularity_ * segments_;
}

void CBusyProgressCtrl::setMode(int mode) {
    // The animation ends even when the mode stays the same; BPM_START is needed to run it again.
    stop();
    if (mode_ != BPC_MODE_BUSY && mode_ != BPC_MODE_PROGRESS)
        return;
    mode_ = mode;
    if (mode == BPC_MODE_PROGRESS)
        direction_ = 1;
}

void CBusyProgressCtrl::start() {
    if (mode_ != BPC_MODE_BUSY)
        return;
    // Assigning to a std::thread that is still joinable ends the program, so an earlier animation
    // is joined first.
    while (animation_.joinable() || running_)
        stop();
    // Set before the thread exists, so a stop that comes first always ends it.
    running_ = true;
    animation_ = std::thread([this] { animate(); });
}

void CBusyProgressCtrl::animate() {
    const HWND self = m_hWnd;
    while (running_) {
        // The step comes before the wait, so the highlight moves at once on start. A changed
        // interval counts from the next wait.
        step();
        ::PostMessage(self, kRepaintFromAnimation, 0, 0);
        std::unique_lock lock(wakeLock_);
        wake_.wait_for(lock, std::chrono::milliseconds(std::max(0, interval_.load())),
                       [this] { return !running_; });
    }
}

// The thread is always joined, never abandoned while it runs: it wakes as soon as the flag
// clears.
void CBusyProgressCtrl::stop() {
    {
        // The flag is cleared under the lock so that the thread cannot test it, miss the
        // notification and then sleep out a whole interval.
        std::lock_guard lock(wakeLock_);
        running_ = false;
    }
    wake_.notify_all();
    // Waits for the animation to finish, so this must not be called from that thread itself.
    if (animation_.joinable())
        animation_.join();
}

LRESULT CBusyProgressCtrl::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case BPM_SETNUMSEGMENTS:
        segments_ = int(w);
        recalcGeometry();
        repaint();
        return 0;
    case BPM_SETPOS:
        position_ = int(w);
        repaint();
        return 0;
    case BPM_SETGAP:
        gap_ = int(w);
        recalcGeometry();
        repaint();
        return 0;
    case BPM_SETINTERVAL:
        interval_ = int(w);
        return 0;
    case BPM_SETRANGE:
        lower_ = int(w);
        upper_ = int(l);
        return 0;
    case BPM_SETMODE:
        setMode(int(w));
        return 0;
    case BPM_START:
        start();
        return 0;
    case BPM_STOP:
        stop();
        return 0;
    case BPM_STEPIT:
        step();
        repaint();
        return 0;
    case BPM_SETBUSYTYPE:
        busyType_ = int(w);
        // The direction must agree with the type, as step() wraps at one end only for each of
        // these two; ping-pong keeps its current direction.
        if (mode_ == BPC_MODE_BUSY && busyType_ == BPC_BUSY_LTR)
            direction_ = 1;
        if (mode_ == BPC_MODE_BUSY && busyType_ == BPC_BUSY_RTL)
            direction_ = -1;
        return 0;
    case BPM_SETBUSYFILL:
        setFillMode(int(w));
        return 0;
    case BPM_SETGRANULARITY:
        granularity_ = int(w);
        // Applying the same fill mode again restarts the position and, for smooth filling,
        // recomputes the step count. Outside busy mode only the granularity is stored.
        setFillMode(fillMode_);
        return 0;
    case BPM_SETCOLBKG:
        // While systemColours_ is on, the next WM_SYSCOLORCHANGE replaces this colour.
        background_ = COLORREF(w);
        repaint();
        return 0;
    case BPM_SETCOLBLOCKFACE:
        segmentFill_ = COLORREF(w);
        repaint();
        return 0;
    case BPM_SETCOLBLOCKEDGE:
        segmentBorder_ = COLORREF(w);
        repaint();
        return 0;
    case BPM_SETCOLBLOCKFACEHI:
        highlightFill_ = COLORREF(w);
        repaint();
        return 0;
    case BPM_SETCOLBLOCKEDGEHI:
        highlightBorder_ = COLORREF(w);
        repaint();
        return 0;
    case BPM_RECALC:
        recalcGeometry();
        return 0;
    case BPM_RESET:
        reset();
        return 0;
    case BPM_USESYSCOL:
        systemColours_ = w != 0;
        if (systemColours_)
            background_ = systemFaceColour();
        repaint();
        return 0;
    case WM_SYSCOLORCHANGE:
        if (systemColours_)
            background_ = systemFaceColour();
        repaint();
        return 0;
    case kRepaintFromAnimation:
        repaint();
        return 0;
    default:
        return CWnd::WindowProc(msg, w, l);
    }
}

void CBusyProgressCtrl::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    // Must precede recalcGeometry, which keeps any size that is not empty.
    GetClientRect(&rect_);
    recalcGeometry();
    dropBuffer(); // rebuilt at the next paint, at the new size
}

void CBusyProgressCtrl::dropBuffer() {
    // A bitmap has to be selected out of its device context before it is deleted, so the earlier
    // one goes back in first. Without a buffer this does nothing harmful.
    if (memoryDc_ != nullptr && previousBitmap_ != nullptr)
        memoryDc_->SelectObject(previousBitmap_);
    previousBitmap_ = nullptr;
    memoryDc_.reset();
    bitmap_.reset();
    bufferSize_ = CSize();
}

void CBusyProgressCtrl::OnPaint() {
    CPaintDC dc(this);
    if (rect_.IsRectEmpty())
        recalcGeometry();
    if (memoryDc_ == nullptr) {
        memoryDc_ = std::make_unique<CDC>();
        memoryDc_->CreateCompatibleDC(&dc);
        bitmap_ = std::make_unique<CBitmap>();
        // Made compatible with the window's context, as a fresh memory context would yield a
        // monochrome bitmap. The minimum of 1 covers an empty client area.
        bitmap_->CreateCompatibleBitmap(&dc, std::max(1, rect_.Width()),
                                        std::max(1, rect_.Height()));
        previousBitmap_ = memoryDc_->SelectObject(bitmap_.get());
        bufferSize_ = rect_.Size();
    }
    paint(*memoryDc_);
    dc.BitBlt(0, 0, rect_.Width(), rect_.Height(), memoryDc_.get(), 0, 0, SRCCOPY);
}

void CBusyProgressCtrl::paint(CDC& dc) {
    EraseBackground(dc, rect_);
    const int n = segments_;
    if (n <= 0 || segmentWidth_ <= 0.0)
        return;
    CPen border(PS_SOLID, 1, segmentBorder_);
    CBrush fill(segmentFill_);
    CPen* oldPen = dc.SelectObject(&border);
    CBrush* oldBrush = dc.SelectObject(&fill);
    // Read once, so the whole bar shows one position even if the animation thread moves on
    // meanwhile.
    const int pos = position_;
    // How many segments are lit; a fraction lights part of the next one.
    double lit = -1.0;
    bool single = false;
    if (mode_ == BPC_MODE_BUSY && fillMode_ == BPC_BUSYFILL_BLOCK) {
        single = true;
    } else if (mode_ == BPC_MODE_BUSY && fillMode_ == BPC_BUSYFILL_SMOOTH) {
        if (fillCount_ > 0)
            lit = double(n) * pos / fillCount_;
    } else if (mode_ == BPC_MODE_PROGRESS) {
        // With 10 segments, range 0 to 100 and position 25 this gives 2.5: two full segments and
        // half of the third.
        if (upper_ != lower_)
            lit = double(n) * pos / (upper_ - lower_);
    }
    // -1 matches no index, so an empty range or a negative value lights nothing.
    const int whole = lit >= 0.0 ? int(std::floor(lit)) : -1;
    for (int i = 0; i < n; ++i) {
        const CRect segment = segmentRect(i);
        const bool highlighted = single ? i == pos : i < whole;
        if (highlighted) {
            DrawHighlightedSegment(dc, segment);
            // DrawHighlightedSegment can be overridden and DrawSegment draws with whatever is
            // selected, so pen and brush are set again.
            dc.SelectObject(&border);
            dc.SelectObject(&fill);
        } else {
            DrawSegment(dc, segment);
        }
        if (!single && i == whole) {
            const int part = int((lit - whole) * segmentWidth_);
            if (part > 0)
                DrawPartialHighlight(dc, segment, part);
        }
    }
    // The local pen and brush must be out of the context before they are destroyed.
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);

    if (showPercent_) {
        char text[16];
        std::snprintf(text, sizeof text, "%d%%", percent_.load());
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(0, 0, 0));
        const CSize extent = dc.GetTextExtent(text);
        const int saved = dc.SaveDC();
        dc.IntersectClipRect(&rect_);
        dc.TextOut(rect_.Width() / 2 - extent.cx / 2, rect_.Height() / 2 - extent.cy / 2, text);
        dc.RestoreDC(saved);
    }
}

void CBusyProgressCtrl::EraseBackground(CDC& dc, const CRect& rect) {
    dc.FillSolidRect(&rect, background_);
}

void CBusyProgressCtrl::DrawSegment(CDC& dc, const CRect& segment) {
    dc.Rectangle(&segment);
}

void CBusyProgressCtrl::DrawHighlightedSegment(CDC& dc, const CRect& segment) {
    CPen border(PS_SOLID, 1, highlightBorder_);
    CBrush fill(highlightFill_);
    CPen* oldPen = dc.SelectObject(&border);
    CBrush* oldBrush = dc.SelectObject(&fill);
    dc.Rectangle(&segment);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

void CBusyProgressCtrl::DrawPartialHighlight(CDC& dc, const CRect& segment, int width) {
    CRect inner = segment;
    inner.DeflateRect(1, 1);
    // The one-pixel border stays visible. For a segment from 22 to 32 and a width of 5, the fill
    // runs from 23 to 28.
    inner.right = std::min(inner.left + width, segment.right - 1);
    if (!inner.IsRectEmpty())
        dc.FillSolidRect(&inner, highlightFill_);
}
