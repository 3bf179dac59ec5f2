// The control's window hands its messages to the control in the order of the control's
// routing; the scroll bar turns Qt slider actions into scroll notifications.
#include "util/plenvarui/scope_window.h"

#include "platform/ui/core/paint_dc.h"
#include "util/plenvarui/resources.h"
#include "util/plenvarui/scope_ctrl.h"

#include <QEvent>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

namespace plenvarui {

// Scroll bar ------------------------------------------------------------------------------

BOOL ScopeScrollBar::create(CWnd* parent) {
    // The bar is a child of the parent's client widget, so Qt deletes it along with that widget.
    bar_ = new QScrollBar(Qt::Horizontal, parent->clientWidget());
    bar_->setObjectName("PlenvarScrollBar");
    bar_->setGeometry(0, 0, 1, 1);
    bar_->setRange(0, 0);
    attachWidget(bar_, bar_, "SCROLLBAR", WS_CHILD | WS_VISIBLE, 0);
    bar_->show();
    // Qt emits this for slider actions, not for setValue, with sliderPosition already moved but
    // value not yet updated. Using bar_ as the context ends the connection when the bar goes.
    QObject::connect(bar_, &QAbstractSlider::actionTriggered, bar_, [this](int action) {
        unsigned code;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            code = kSbLineLeft;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = kSbLineRight;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = kSbPageLeft;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = kSbPageRight;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = kSbLeft;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = kSbRight;
            break;
        case QAbstractSlider::SliderMove:
            code = kSbThumbTrack;
            break;
        default:
            return;
        }
        // The message carries the code but no position, which the high word could not hold beyond
        // 16 bits; trackPos gives it instead. The handle in LPARAM lets the parent tell which bar
        // sent it.
        if (CWnd* p = GetParent())
            p->SendMessage(WM_HSCROLL, MAKEWPARAM(code, 0), LPARAM(m_hWnd));
    });
    QObject::connect(bar_, &QAbstractSlider::sliderReleased, bar_, [this] {
        if (CWnd* p = GetParent())
            p->SendMessage(WM_HSCROLL, MAKEWPARAM(kSbEndScroll, 0), LPARAM(m_hWnd));
    });
    return TRUE;
}

void ScopeScrollBar::setScrollInfo(int64_t min, int64_t max, int64_t page, int64_t pos) {
    // Kept even when there is no widget yet.
    max_ = max;
    page_ = page;
    if (!bar_)
        return;
    // Stops the changes below from sending out signals as if the user had scrolled; the block ends
    // when the method returns.
    const QSignalBlocker quiet(bar_);
    // max is inclusive, as in Win32, and the last position is the one where the page still ends at
    // max: 0 to 999 with a page of 100 gives 900. A page longer than the range gives min, so the
    // bar cannot move.
    const int64_t last = std::max<int64_t>(min, max - std::max<int64_t>(page, 1) + 1);
    bar_->setRange(int(min), int(std::min<int64_t>(last, INT32_MAX)));
    bar_->setPageStep(int(std::clamp<int64_t>(page, 1, INT32_MAX)));
    bar_->setSingleStep(1);
    bar_->setValue(int(std::clamp<int64_t>(pos, min, last)));
}

void ScopeScrollBar::setScrollPos(int64_t pos) {
    if (!bar_)
        return;
    const QSignalBlocker quiet(bar_);
    bar_->setValue(int(std::clamp<int64_t>(pos, bar_->minimum(), bar_->maximum())));
}

int64_t ScopeScrollBar::scrollPos() const {
    return bar_ ? bar_->value() : 0;
}

int64_t ScopeScrollBar::trackPos() const {
    // During a drag or inside actionTriggered this is already the new position, while scrollPos
    // still returns the old value.
    return bar_ ? bar_->sliderPosition() : 0;
}

// Control window ------------------------------------------------------------------------

// Tells the control when the pointer leaves the window, once per request.
class ScopeWindow::LeaveWatch : public QObject {
public:
    explicit LeaveWatch(CScopeCtrl* control) : control_(control) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Leave && armed) {
            // Disarmed before the call, so that onMouseLeave can ask for another notice without
            // losing it.
            armed = false;
            control_->onMouseLeave();
        }
        // The event is only observed; returning false lets the widget handle it as usual.
        return false;
    }
    bool armed = false;

private:
    CScopeCtrl* control_;
};

// Defined here, where LeaveWatch is a complete type, so that its destructor runs properly.
void ScopeWindow::LeaveWatchDeleter::operator()(LeaveWatch* w) const {
    delete w;
}

ScopeWindow::~ScopeWindow() {
    // Done in this destructor, not left to the base, because the overrides of WindowProc and the
    // leave filter are still in place at this point.
    if (m_hWnd)
        DestroyWindow();
}

int ScopeWindow::OnCreate(CREATESTRUCT* cs) {
    int rc = CWnd::OnCreate(cs);
    if (rc != 0)
        return rc;
    leave_.reset(new LeaveWatch(control_));
    if (QWidget* w = clientWidget()) {
        w->installEventFilter(leave_.get());
        w->setObjectName("PlenvarScopeCtrl");
        // Without tracking, Qt reports mouse moves only while a button is held down.
        w->setMouseTracking(true);
    }
    // Comes last, so the control starts with the window created and the leave filter installed.
    control_->onCreate();
    return 0;
}

// Each call arms one notice. It returns false until OnCreate has made the filter.
bool ScopeWindow::trackMouseLeave() {
    if (!leave_)
        return false;
    leave_->armed = true;
    return true;
}

LRESULT ScopeWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SETCURSOR:
        // If the control set no cursor, the message goes on to the base class for the default one.
        if (control_->onSetCursor())
            return TRUE;
        break;
    case WM_HSCROLL:
        control_->onHScroll(LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)));
        return 0;
    case WM_DESTROY:
        // The filter is taken off before the base class handles the destruction, so a late Leave
        // event cannot reach the control.
        if (QWidget* w = clientWidget(); w && leave_)
            w->removeEventFilter(leave_.get());
        break;
    default:
        break;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
}

void ScopeWindow::OnPaint() {
    CPaintDC dc(this);
    RECT r{};
    GetClientRect(&r);
    control_->OnDraw(dc, r);
}

void ScopeWindow::OnLButtonDown(UINT flags, POINT pt) {
    control_->onLButtonDown(flags, pt);
}
void ScopeWindow::OnRButtonDown(UINT flags, POINT pt) {
    control_->onRButtonDown(flags, pt);
}
void ScopeWindow::OnRButtonUp(UINT flags, POINT pt) {
    control_->onRButtonUp(flags, pt);
}
void ScopeWindow::OnMouseMove(UINT flags, POINT pt) {
    control_->onMouseMove(flags, pt);
}
BOOL ScopeWindow::OnMouseWheel(UINT flags, short delta, POINT screen) {
    // The wheel position arrives in screen coordinates, unlike the other mouse messages here, and
    // is mapped so that the control gets client coordinates for all of them.
    POINT client = screen;
    if (QWidget* w = clientWidget()) {
        QPoint p = w->mapFromGlobal(QPoint(screen.x, screen.y));
        client = POINT{p.x(), p.y()};
    }
    control_->onMouseWheel(flags, delta, client);
    return TRUE;
}
void ScopeWindow::OnTimer(uintptr_t id) {
    control_->onTimer(id);
}

} // namespace plenvarui
