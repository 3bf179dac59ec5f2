// The display's window: creation and destruction, document hints, the mouse (zoom, drags,
// hover), the wheel, the scroll bars and the tracking tooltip.

#include "platform/system/clock.h"
#include "platform/ui/core/messages.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/decimated_display.h"
#include "scope/app/views/display_cursors.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Stored in toolTipTick_ in place of a tick count. While it stands there RefreshToolTipText
// produces no text, so the tooltip stays away. OnLButtonUp, OnMouseLeave and OnToolTipTimer set
// it; a press on an item or EnableToolTips(false) replaces it with 0.
constexpr uint32_t kToolTipHidden = 0xFFFFFFFFu;

// Tells the display when the mouse leaves its client area; the widget may outlive the
// display's window for a while, and then nobody is told.
class LeaveFilter : public QObject {
public:
    // The widget is the QObject parent, so the filter lives exactly as long as the widget does.
    // The window handle is copied here, which means the display must already have its m_hWnd.
    LeaveFilter(QObject* parent, VTDisplay* display)
        : QObject(parent), display_(display), window_(display->m_hWnd) {}
    bool eventFilter(QObject*, QEvent* e) override {
        // display_ may dangle once the window is gone, so it is only compared until both tests
        // pass. The handle must still name a window, and that window must still map to this very
        // display, because handles can be reused.
        if (e->type() == QEvent::Leave && IsWindow(window_) &&
            CWnd::FromHandle(window_) == display_)
            display_->OnMouseLeave();
        // False lets the widget go on to handle the event itself; the filter only listens.
        return false;
    }

private:
    VTDisplay* display_;
    HWND window_;
};

} // namespace

// Sets up the tooltip label, its timer and the leave filter on the client widget, then creates one
// trace for each ordinary channel of the document. Returning -1 makes the window creation fail.
int VTDisplay::OnCreate(CREATESTRUCT* cs) {
    if (VTView::OnCreate(cs) == -1)
        return -1;
    VTDisplay* active = VTGetViewLinks().mainFrame->ActiveDisplay();
    if (QWidget* w = clientWidget()) {
        auto* tip = new QLabel(w, Qt::ToolTip);
        tip->setObjectName("displayToolTip");
        tip->setMargin(3);
        tip->setWordWrap(true);
        tip->setAutoFillBackground(true);
        tip->setStyleSheet("QLabel { background: #ffffe1; border: 1px solid black; }");
        toolTip_ = tip;
        auto* timer = new QTimer(w);
        // OnToolTipTimer looks every half second whether the text has grown too old, so the
        // tooltip goes at the first look after its time is up, not at the exact moment.
        timer->setInterval(500);
        // The widget is passed as context object, so Qt drops the connection when the widget is
        // destroyed and the captured display is not called from then on.
        QObject::connect(timer, &QTimer::timeout, w, [this] { OnToolTipTimer(); });
        toolTipTimer_ = timer;
        // Without tracking, Qt delivers moves only while a button is down, and the idle branch of
        // OnMouseMove could not follow the hover.
        w->setMouseTracking(true);
        w->installEventFilter(new LeaveFilter(w, this));
    }
    EnableToolTips(VTGetViewSettings().ShowToolTip);
    VTViewDocument* doc = ViewDocument();
    // With a decimated display in the document no traces are made here.
    if (doc != nullptr && !doc->HasDecimatedDisplay()) {
        bool show = true;
        for (VTChannel* c : doc->ChannelList()) {
            if (doc->IsDeepMemoryChannel(c))
                continue;
            // A new display takes over the visibility each channel has in the display that is
            // active now, so a channel hidden there starts hidden here too.
            if (active != nullptr && active != this)
                if (VTTrace* counterpart = active->FindTrace(c))
                    show = counterpart->IsVisible();
            CreateTrace(c, show);
        }
    }
    return 0;
}

void VTDisplay::OnDestroy() {
    // The closing is announced and the player and timer are stopped while the window still exists;
    // the base class comes last.
    VTTellDecimatedDisplayClosing(this);
    StopPlayer();
    if (toolTipTimer_)
        toolTipTimer_->stop();
    VTGetViewLinks().mainFrame->RemoveWatchedView(this);
    VTView::OnDestroy();
}

void VTDisplay::OnInitialUpdate() {
    VTView::OnInitialUpdate();
    ApplyTimeBase(false, false, 0);
    OnArrangeChannels();
    AlignTrigger(vtcmd::kTriggerCenter);
}

// Only gaining the activation matters: the main frame, the channels bar and the combo box then
// switch to this display. Losing it changes nothing, since the next display to be activated does
// the same for itself.
void VTDisplay::OnActivateView(bool activate) {
    if (!activate)
        return;
    VTViewLinks& links = VTGetViewLinks();
    links.mainFrame->ViewActivated(this);
    links.channelsBar->ShowView(this);
    links.mainFrame->FillSuperResCombo();
}

// Unpacks the document's hint for HandleHint. An object that is not a VTHintObject counts as no
// object with value 0. A null sender means that the document itself sent the update, not another
// view.
void VTDisplay::OnUpdate(CView* sender, LPARAM hint, CCmdTarget* object) {
    auto* held = dynamic_cast<VTHintObject*>(object);
    HandleHint(hint, held != nullptr ? held->object : nullptr, held != nullptr ? held->value : 0,
               sender == nullptr);
}

void VTDisplay::OnSystemUpdate(int32_t hint, VTObject* object) {
    // The system's tooltip hint carries no flag: the application's setting says.
    if (hint == 25 && object == nullptr) {
        EnableToolTips(VTGetViewSettings().ShowToolTip);
        return;
    }
    // The pointer doubles as the numeric value, which HandleHint reads only for hint 25; there a
    // non-null object means on.
    HandleHint(hint, object, reinterpret_cast<intptr_t>(object), true);
}

// Common end of OnUpdate and OnSystemUpdate. The channel is null when the object is of another
// type. Hints without a case still repaint the left bar, because that call stands after the
// switch.
void VTDisplay::HandleHint(LPARAM hint, VTObject* object, intptr_t value, bool fromDocument) {
    VTViewLinks& links = VTGetViewLinks();
    auto* channel = dynamic_cast<VTChannel*>(object);
    switch (hint) {
    case 2:
        if (m_hWnd != nullptr)
            Invalidate(FALSE);
        break;
    case 3:
        // A trace added on the document's word starts visible; one that another view asked for
        // starts hidden.
        CreateTrace(channel, fromDocument);
        break;
    case 4:
        RemoveTrace(channel);
        break;
    case 6:
        links.displaysBar->UpdateChannelList(this);
        if (m_hWnd != nullptr)
            Invalidate(FALSE);
        break;
    case 8:
        // The player is paused only if the document has capture control; otherwise the hint passes
        // without effect.
        if (VTViewDocument* doc = ViewDocument(); doc != nullptr && doc->HasCaptureControl())
            OnPausePlayer();
        break;
    case 11:
        links.displaysBar->UpdateChannelList(this);
        break;
    case 12:
        RedrawNow();
        break;
    case 22:
        OnAlignRecords();
        break;
    case 25:
        EnableToolTips(value != 0);
        break;
    default:
        break;
    }
    links.leftBar->Repaint(this);
}

// Appends the buffers of the visible traces in trace order. The vector is not cleared first, so a
// caller can gather from several displays into one list.
void VTDisplay::CollectStages(std::vector<IDirectZarnBuffer*>& stages) {
    for (const auto& t : traces_)
        if (t->IsVisible() && t->Channel()->GetBuffer() != nullptr)
            stages.push_back(t->Channel()->GetBuffer());
}

void VTDisplay::RedrawNow() {
    if (m_hWnd == nullptr)
        return;
    Invalidate(TRUE);
    // Invalidate alone would wait for the next paint message; UpdateWindow has the window painted
    // before the call returns.
    UpdateWindow();
}

// At once: the system's view rebuilds walk their views again until the closed one is gone.
void VTDisplay::CloseFrame() {
    if (CFrameWnd* frame = GetParentFrame())
        frame->SendMessage(WM_CLOSE);
}

// The first trace of the channel decides. A channel without a trace counts as not shown.
bool VTDisplay::ShowsChannel(const VTChannel* channel) const {
    for (const auto& t : traces_)
        if (t->Channel() == channel)
            return t->IsVisible();
    return false;
}

// ---- Mouse

void VTDisplay::OnLButtonDown(UINT, POINT pt) {
    ReleaseCapture();
    // An armed zoom comes before the hit test, so a press on a cursor or zero line then starts the
    // zoom and does not grab the item.
    if (mouseState_ == kMouseZoomInArmed) {
        zoomAnchor_ = pt;
        lastMouse_ = pt;
        mouseState_ = kMouseZoomRect;
        return;
    }
    if (mouseState_ == kMouseZoomOutArmed) {
        // OnZoomClick decides the next state, so it can leave the zoom armed for another click.
        mouseState_ = OnZoomClick(pt.x, pt.y);
        return;
    }
    // What the hit test puts here depends on its code: a cursor index for kHitCursor, a VTTrace
    // pointer for kHitZeroLine, a line number for kHitReference. Each case must cast it
    // accordingly.
    intptr_t item = 0;
    switch (HitTest(pt.x, pt.y, &item)) {
    case kHitCursor:
        mouseState_ = kMouseCursorMove;
        dragCursor_ = static_cast<int>(item);
        break;
    case kHitZeroLine:
        mouseState_ = kMouseTraceMove;
        hoverTrace_ = reinterpret_cast<VTTrace*>(item);
        lastHoverTrace_ = hoverTrace_;
        VTGetViewLinks().channelsBar->SelectChannelTab(hoverTrace_->Channel());
        break;
    case kHitTrigger:
        mouseState_ = kMouseTriggerMove;
        break;
    case kHitReference:
        mouseState_ = kMouseReferenceMove;
        hoverReference_ = static_cast<int>(item);
        break;
    // Nothing was grabbed, so the press goes on to the default handling and no tooltip is started.
    default:
        mouseState_ = kMouseIdle;
        dragCursor_ = -1;
        Default();
        return;
    }
    if (toolTipsEnabled_) {
        // Zero lifts kToolTipHidden, which the previous release may have left; otherwise the drag
        // would show no tooltip.
        toolTipTick_ = 0;
        ActivateToolTip(pt);
    }
}

// Runs the drag chosen by OnLButtonDown, or updates the hover when idle. The tooltip and the mouse
// cursor come after the switch, so they see the positions the move has just set.
void VTDisplay::OnMouseMove(UINT flags, POINT pt) {
    const int rows = static_cast<int>(verticalDivisions_);
    switch (mouseState_) {
    case kMouseZoomRect:
        lastMouse_ = pt;
        Invalidate(FALSE);
        break;
    case kMouseTraceMove:
        if (hoverTrace_ != nullptr && plotHeight_ > 0) {
            const double before = hoverTrace_->GetVerticalPosition();
            // Turns the pixel row into divisions counted from the middle of the grid. With 8 rows,
            // a plot height of 400 and y = 100 this is 8 * 100 / 400 - 4 = -2. The guard above
            // keeps the height from being zero.
            hoverTrace_->SetVerticalPosition(static_cast<double>(rows) * pt.y / plotHeight_ -
                                             std::floor(rows / 2.0));
            // The shift is read back from the trace, not worked out from the mouse, so the other
            // traces move by what this one really moved.
            const double moved = hoverTrace_->GetVerticalPosition() - before;
            // With the right button also held, the other visible traces move along and keep their
            // distances.
            if (flags & MK_RBUTTON)
                for (const auto& t : traces_)
                    if (t.get() != hoverTrace_ && t->IsVisible())
                        t->SetVerticalPosition(t->GetVerticalPosition() + moved);
            Invalidate(FALSE);
            VTGetViewLinks().leftBar->Repaint(this);
        }
        break;
    case kMouseTriggerMove:
        if (plotWidth_ > 0) {
            // Places the window so that time zero lies under the mouse. For a window length of 10
            // and a width of 500, x = 200 gives a start of -4, and 200 pixels further right are
            // worth 4 again.
            windowStart_ = -pt.x * windowLength_ / plotWidth_;
            UpdateHorizontalScroll();
            Invalidate(FALSE);
        }
        break;
    case kMouseCursorMove:
        // Only 0 and 1 are cursor indexes; -1 means that none is dragged. The test also keeps 1 -
        // dragCursor_ inside the pair.
        if (dragCursor_ == 0 || dragCursor_ == 1) {
            VTGraphicCursor& dragged = *cursors_[dragCursor_];
            const double before = dragged.GetTime();
            dragged.SetTime(XToTime(pt.x));
            if (trackMode_ != 0) {
                VTGraphicCursor& other = *cursors_[1 - dragCursor_];
                // In track mode the second cursor shifts by the same time. With cursors at 2 and
                // 5, dragging the first to 3 puts the other at 6.
                other.SetTime(other.GetTime() + dragged.GetTime() - before);
            }
            VTGetViewLinks().statusBar->DrawStatePane(this);
            Invalidate(FALSE);
        }
        break;
    case kMouseReferenceMove:
        MoveReference(pt.y, (flags & MK_RBUTTON) != 0);
        Invalidate(FALSE);
        break;
    case kMouseIdle: {
        // The hover is found anew on each idle move. The former trace is kept for the comparison
        // below, and reference 0 stands for none, as the lines count from 1.
        VTTrace* before = hoverTrace_;
        hoverTrace_ = nullptr;
        hoverReference_ = 0;
        intptr_t item = 0;
        const int code = HitTest(pt.x, pt.y, &item);
        if (code == kHitZeroLine) {
            hoverTrace_ = reinterpret_cast<VTTrace*>(item);
            // lastHoverTrace_ is not cleared when the mouse moves off, so it still names the trace
            // touched last.
            lastHoverTrace_ = hoverTrace_;
        } else if (code == kHitReference) {
            hoverReference_ = static_cast<int>(item);
        }
        // Idle moves arrive in a dense stream, so the display repaints only when the hovered trace
        // or the kind of item has changed.
        if (before != hoverTrace_ || code != lastHitCode_)
            Invalidate(FALSE);
        lastHitCode_ = code;
        if (toolTipsEnabled_) {
            if (code == kHitZeroLine || code == kHitReference)
                ActivateToolTip(pt);
            else if (toolTip_ && toolTip_->isVisible())
                DeactivateToolTip();
        }
        break;
    }
    default:
        break;
    }
    // The tracking tooltip follows with the text of what the move changed.
    if (mouseState_ != kMouseIdle && toolTipsEnabled_)
        MoveToolTip(pt);
    lastMouse_ = pt;
    SetMouseCursorShape(pt.x, pt.y);
    mouseTracking_ = 1;
}

// Ends what OnLButtonDown began. A release in the idle state returns at once, so a press that hit
// nothing leaves the tooltip alone.
void VTDisplay::OnLButtonUp(UINT, POINT pt) {
    if (mouseState_ == kMouseIdle)
        return;
    toolTipTick_ = kToolTipHidden;
    DeactivateToolTip();
    if (mouseState_ == kMouseZoomRect) {
        // The rectangle may have been dragged in any direction; sorting the corners makes left <=
        // right and top <= bottom for OnZoomRect.
        const int left = std::min<int>(zoomAnchor_.x, pt.x),
                  right = std::max<int>(zoomAnchor_.x, pt.x);
        const int top = std::min<int>(zoomAnchor_.y, pt.y),
                  bottom = std::max<int>(zoomAnchor_.y, pt.y);
        mouseState_ = OnZoomRect(left, top, right, bottom);
        Invalidate(FALSE);
        return;
    }
    // The click was already dealt with on the press. If OnZoomClick kept the mode armed, the
    // release must not fall through to idle and end it.
    if (mouseState_ == kMouseZoomOutArmed)
        return;
    mouseState_ = kMouseIdle;
    dragCursor_ = -1;
    Invalidate(FALSE);
}

// A drag ends when the mouse leaves the view.
void VTDisplay::OnMouseLeave() {
    // Set before the label is hidden, so a later refresh finds the mark and does not bring the
    // tooltip back.
    toolTipTick_ = kToolTipHidden;
    mouseTracking_ = 0;
    hoverTrace_ = nullptr;
    hoverReference_ = 0;
    // Without a range trace MoveReference returns at once.
    rangeTrace_ = nullptr;
    DeactivateToolTip();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    // This also disarms a zoom that was still waiting for its click.
    mouseState_ = kMouseIdle;
    dragCursor_ = -1;
}

// With Ctrl the wheel steps the composite scale. Otherwise a negative delta, the wheel turned
// towards the user, zooms in and a positive one zooms out. TRUE reports the message as handled.
BOOL VTDisplay::OnMouseWheel(UINT flags, short delta, POINT) {
    if (flags & MK_CONTROL) {
        VTGetViewLinks().channelsBar->StepCompositeScale(delta < 0);
        return TRUE;
    }
    if (delta < 0)
        ZoomIn();
    else if (delta > 0)
        ZoomOut();
    VTGetViewLinks().displaysBar->UpdateTimeBase(this);
    return TRUE;
}

// Dragging a reference line of the trace's range: the fraction of the range under the mouse.
void VTDisplay::MoveReference(int y, bool all) {
    // The reference number indexes refs and order below, so it must be 1 to 3. Slot 0 of refs is a
    // filler that lets the numbers be used directly.
    if (rangeTrace_ == nullptr || hoverReference_ < 1 || hoverReference_ > 3)
        return;
    IZarnBuffer* object = rangeTrace_->Channel()->GetBufferObject();
    zarn::com::ComPtr<IRange> range;
    if (object == nullptr || FAILED(object->get_Range(cookie_, range.out())) || !range)
        return;
    CalculateRefMethod method{};
    range->get_CalculateReferencesMethod(&method);
    double low = 0, high = 0;
    // The fraction is measured against the flat levels for method 1 and against the plain extremes
    // for any other, so the same mouse position can give different fractions.
    if (static_cast<int>(method) == 1) {
        range->get_MinFlatValue(&low);
        range->get_MaxFlatValue(&high);
    } else {
        range->get_MinValue(&low);
        range->get_MaxValue(&high);
    }
    const double factor = rangeTrace_->Channel()->GetUnitsFactor();
    // Undoes the scaling of YToUnits and then the channel's units factor, so that the value
    // compares with the range's limits. A factor of 0 is taken as 1 to avoid the division by zero.
    const double value =
        static_cast<double>(rangeTrace_->YToUnits(y)) / 1000000.0 / (factor == 0 ? 1 : factor);
    // With limits -1 and 3, a value of 1 gives (1 + 1) / 4 = 0.5. An empty range has no fraction,
    // so 0 stands in. Values beyond the limits fall below 0 or above 1 and are not clamped here.
    const double f = high == low ? 0 : (value - low) / (high - low);
    double refs[4] = {0, 0, 0, 0};
    for (int k = 1; k <= 3; ++k)
        range->get_Reference(static_cast<enumRefType>(k), &refs[k]);
    if (all) {
        // All three lines shift by one amount and keep their spacing: 0.1, 0.5, 0.9 with the
        // second dragged to 0.6 become 0.2, 0.6, 1.0. Their order cannot change, so no sorting is
        // needed.
        const double shift = f - refs[hoverReference_];
        for (int k = 1; k <= 3; ++k)
            range->put_Reference(static_cast<enumRefType>(k), refs[k] + shift);
        return;
    }
    refs[hoverReference_] = f;
    // Re-sort so that high >= mid >= low; the dragged line takes its new role.
    int order[3] = {1, 2, 3};
    std::sort(order, order + 3, [&](int a, int b) { return refs[a] < refs[b]; });
    double sorted[4] = {0, refs[order[0]], refs[order[1]], refs[order[2]]};
    for (int k = 1; k <= 3; ++k) {
        if (order[k - 1] == hoverReference_) {
            hoverReference_ = k;
            break;
        }
    }
    for (int k = 1; k <= 3; ++k)
        range->put_Reference(static_cast<enumRefType>(k), sorted[k]);
}

// A running zoom, trace, trigger or reference drag fixes the shape. Any other state, a cursor drag
// included, takes it from what lies under the mouse.
void VTDisplay::SetMouseCursorShape(int x, int y) {
    QWidget* w = clientWidget();
    if (w == nullptr)
        return;
    int shape = kCursorArrow;
    switch (mouseState_) {
    case kMouseZoomInArmed:
    case kMouseZoomRect:
        shape = kCursorZoomIn;
        break;
    case kMouseZoomOutArmed:
        shape = kCursorZoomOut;
        break;
    case kMouseTraceMove:
    case kMouseReferenceMove:
        shape = kCursorVerticalMove;
        break;
    case kMouseTriggerMove:
        shape = kCursorHorizontalMove;
        break;
    default: {
        intptr_t item = 0;
        // The hover belongs to OnMouseMove; it is saved and put back so that this second hit test
        // cannot change it.
        VTTrace* keepHover = hoverTrace_;
        const int code = HitTest(x, y, &item);
        hoverTrace_ = keepHover;
        if (code == kHitCursor || code == kHitTrigger)
            shape = kCursorHorizontalMove;
        else if (code == kHitZeroLine || code == kHitReference)
            shape = kCursorVerticalMove;
        break;
    }
    }
    w->setCursor(VTDisplayCursor(shape));
}

// ---- Scroll bars

LRESULT VTDisplay::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The low word is the scroll code. The high word holds only 16 bits of position, so both
    // handlers ignore it and ask GetScrollInfo for the full track position.
    if (msg == WM_HSCROLL) {
        ScrollHorizontally(LOWORD(wParam), HIWORD(wParam));
        return 0;
    }
    if (msg == vtcmd::kPlayerStepMessage) {
        OnPlayerStep();
        return 0;
    }
    if (msg == WM_VSCROLL) {
        ScrollVertically(LOWORD(wParam), HIWORD(wParam));
        return 0;
    }
    return VTView::WindowProc(msg, wParam, lParam);
}

// Moves the start of the time window, with one scroll bar unit worth scrollStep_ of time, then
// writes the clamped result back to the bar.
void VTDisplay::ScrollHorizontally(UINT code, int) {
    double lower = 0, upper = 0;
    HorizontalLimits(&lower, &upper);
    const double columns = horizontalDivisions_;
    VTScrollInfo info;
    info.fMask = vtscroll::kTrackPos;
    GetScrollInfo(vtscroll::kHorizontal, &info);
    switch (code) {
    case vtscroll::kLineUp:
        windowStart_ -= scrollStep_;
        break;
    case vtscroll::kLineDown:
        windowStart_ += scrollStep_;
        break;
    case vtscroll::kPageUp:
        // A page is as many steps as the grid has columns.
        windowStart_ -= columns * scrollStep_;
        break;
    case vtscroll::kPageDown:
        windowStart_ += columns * scrollStep_;
        break;
    case vtscroll::kThumbTrack:
    case vtscroll::kThumbPosition:
        windowStart_ = info.nTrackPos * scrollStep_;
        break;
    case vtscroll::kTop:
        windowStart_ = lower;
        break;
    case vtscroll::kBottom:
        windowStart_ = upper - windowLength_;
        break;
    default:
        // Codes without a case, such as the end of scrolling, change nothing and need no repaint.
        return;
    }
    // std::clamp needs its bounds in order. With limits 0 and 4 and a window of 10, upper - length
    // is -6, so std::max lifts the bound to 0 and the window is pinned to the lower limit.
    windowStart_ = std::clamp(windowStart_, lower, std::max(lower, upper - windowLength_));
    VTScrollInfo pos;
    pos.fMask = vtscroll::kPos;
    pos.nPos = static_cast<int>(windowStart_ / scrollStep_);
    SetScrollInfo(vtscroll::kHorizontal, &pos);
    VTGetViewLinks().statusBar->DrawCursorInfo(this);
    Invalidate(FALSE);
}

// The offset counts tenths of a division. The handler works out the new offset, clamps it, and
// then moves the visible traces by the difference from the old one.
void VTDisplay::ScrollVertically(UINT code, int) {
    const int rows = static_cast<int>(verticalDivisions_);
    const int old = verticalScroll_;
    int offset = old;
    VTScrollInfo info;
    info.fMask = vtscroll::kTrackPos;
    GetScrollInfo(vtscroll::kVertical, &info);
    switch (code) {
    case vtscroll::kLineUp:
        offset -= 1;
        break;
    case vtscroll::kLineDown:
        offset += 1;
        break;
    case vtscroll::kPageUp:
        offset -= 10 * rows;
        break;
    case vtscroll::kPageDown:
        offset += 10 * rows;
        break;
    case vtscroll::kTop:
        offset = static_cast<int>(10 * verticalTop_);
        break;
    case vtscroll::kBottom:
        offset = static_cast<int>(10 * verticalBottom_);
        break;
    case vtscroll::kThumbTrack:
    case vtscroll::kThumbPosition:
        // The inverse of the nPos formula below; the two must change together. With top 8, bottom
        // -8 and 8 rows, a track position of -40 gives -40 - (40 - 80) = 0.
        offset = info.nTrackPos - static_cast<int>((verticalTop_ - verticalBottom_ - rows) * 5 +
                                                   10 * verticalBottom_);
        break;
    default:
        return;
    }
    const int lowest = static_cast<int>(10 * verticalBottom_ + 5 * rows);
    const int highest = static_cast<int>(10 * verticalTop_ - 5 * rows);
    // If the grid has more rows than the range, the bounds swap: top 3, bottom -3 and 8 rows give
    // 10 and -10. Ordering them first keeps std::clamp valid.
    offset = std::clamp(offset, std::min(lowest, highest), std::max(lowest, highest));
    verticalScroll_ = offset;
    VTScrollInfo pos;
    pos.fMask = vtscroll::kPos;
    const int minimum = static_cast<int>(10 * verticalBottom_);
    const int maximum = static_cast<int>(10 * verticalTop_);
    pos.nPos = offset + (maximum - minimum - 10 * rows) / 2 + minimum;
    SetScrollInfo(vtscroll::kVertical, &pos);
    // Scrolling down by one unit raises the offset by 1 and gives -0.1 division, so the traces go
    // up. Each trace is moved relative to where it is, and a scroll stopped by the clamp moves
    // nothing.
    const double moved = (old - offset) / 10.0;
    for (const auto& t : traces_)
        if (t->IsVisible())
            t->SetVerticalPosition(t->GetVerticalPosition() + moved);
    Invalidate(FALSE);
    VTGetViewLinks().leftBar->Repaint(this);
}

// ---- Tooltip

void VTDisplay::EnableToolTips(bool on) {
    toolTipsEnabled_ = on;
    if (!on) {
        if (toolTip_)
            toolTip_->hide();
        toolTipTick_ = 0;
    }
}

std::string VTDisplay::ToolTipText() const {
    return toolTip_ ? toolTip_->text().toStdString() : std::string();
}

bool VTDisplay::IsToolTipShown() const {
    return toolTip_ && toolTip_->isVisible();
}

void VTDisplay::ActivateToolTip(POINT client) {
    RefreshToolTipText();
    MoveToolTip(client);
}

void VTDisplay::MoveToolTip(POINT client) {
    QWidget* w = clientWidget();
    if (!toolTip_ || w == nullptr || !toolTipsEnabled_)
        return;
    QPoint base(client.x, client.y);
    // While a cursor is dragged the tooltip follows the cursor's own height, not the mouse. The
    // height is clamped to the plot so that a value off the grid does not carry the tooltip away.
    if (mouseState_ == kMouseCursorMove && (dragCursor_ == 0 || dragCursor_ == 1))
        base = QPoint(client.x - 5, std::clamp(cursors_[dragCursor_]->GetY(), 0, plotHeight_) - 5);
    // Comes before the visibility test because the refresh is what shows or hides the label.
    RefreshToolTipText();
    // The label is a window of its own, so its position is in screen coordinates.
    if (toolTip_->isVisible())
        toolTip_->move(w->mapToGlobal(base) + QPoint(15, 15));
}

// Leaves toolTipTick_ as it is, so the next refresh may show the tooltip again. Callers that want
// it to stay away set kToolTipHidden as well.
void VTDisplay::DeactivateToolTip() {
    if (toolTip_)
        toolTip_->hide();
    if (toolTipTimer_)
        toolTipTimer_->stop();
}

// The text for what lies under the mouse or is being dragged; none hides the tooltip.
void VTDisplay::RefreshToolTipText() {
    if (!toolTip_)
        return;
    std::string text;
    int width = 75;
    COLORREF colour = gridColor_;
    // The first match wins: a dragged cursor, then the trigger, then the hovered trace, then a
    // reference line. With the hidden mark set the text stays empty, which ends in
    // DeactivateToolTip below.
    if (toolTipTick_ != kToolTipHidden) {
        if (mouseState_ == kMouseCursorMove && (dragCursor_ == 0 || dragCursor_ == 1)) {
            text =
                cursors_[dragCursor_]->FormatTime() + ";\n" + cursors_[dragCursor_]->FormatValue();
        } else if (mouseState_ == kMouseTriggerMove) {
            text = FormatCenterTime();
        } else if (hoverTrace_ != nullptr) {
            VTChannel* c = hoverTrace_->Channel();
            text = c->GetName() + ": \n" + c->FormatDescription(false);
            if (c->GetBuffer() != nullptr && c->GetBuffer()->PartialLoaded) {
                text += "\nVirtual Trigger: " + c->FormatPartialLoad(0) +
                        "\nFirst sample: " + c->FormatPartialLoad(1) +
                        "\nLast sample: " + c->FormatPartialLoad(2) +
                        "\nTotal Length:" + c->FormatPartialLoad(3);
            } else {
                text += "\nV.Scale: " + hoverTrace_->FormatVerticalScale() +
                        "\nInput Range: " + c->FormatInputRange() +
                        "\nTrig at: " + c->FormatTriggerDateTime(3);
            }
            width = 135;
            colour = c->GetColor();
        } else if (hoverReference_ != 0 && rangeTrace_ != nullptr) {
            text = rangeTrace_->GetTooltipText(hoverReference_);
            colour = rangeTrace_->Channel()->GetColor();
        }
    }
    if (text.empty()) {
        DeactivateToolTip();
        return;
    }
    // Each refresh restarts the age that OnToolTipTimer measures, so the tooltip stays up as long
    // as the mouse keeps moving.
    toolTipTick_ = zarn::sys::tickCount();
    toolTip_->setText(QString::fromStdString(text));
    toolTip_->setMaximumWidth(width * 2);
    // The text colour changes with the item, so the whole sheet is set again. Each part is padded
    // to two hex digits: RGB(0, 0, 70) becomes #000046.
    toolTip_->setStyleSheet(QString("QLabel { background: #ffffe1; border: 1px solid black; "
                                    "color: #%1%2%3; }")
                                .arg(GetRValue(colour), 2, 16, QChar('0'))
                                .arg(GetGValue(colour), 2, 16, QChar('0'))
                                .arg(GetBValue(colour), 2, 16, QChar('0')));
    toolTip_->adjustSize();
    toolTip_->show();
    if (toolTipTimer_)
        toolTipTimer_->start();
}

void VTDisplay::OnToolTipTimer() {
    // Age is counted from the last refresh. The mark is set after hiding, so the expired text does
    // not come straight back.
    if (zarn::sys::tickCount() - toolTipTick_ > 3000) {
        DeactivateToolTip();
        toolTipTick_ = kToolTipHidden;
    }
}
