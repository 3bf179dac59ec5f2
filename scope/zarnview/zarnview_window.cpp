// The control's window, its bar with the zoom buttons and the scroll bar, and the hidden
// label edit.
#include "scope/zarnview/zarnview_window.h"

#include "platform/ui/core/paint_dc.h"
#include "scope/zarnview/pointer_shapes.h"
#include "scope/zarnview/zarnview_ctrl.h"

#include <QEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

namespace zarnview {

namespace {
constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE;
} // namespace

// Scroll bar --------------------------------------------------------------------------

BOOL CScrollBarWnd::create(bool horizontal, CWnd* parent, UINT id) {
    horizontal_ = horizontal;
    bar_ = new QScrollBar(horizontal ? Qt::Horizontal : Qt::Vertical, parent->clientWidget());
    bar_->setObjectName(horizontal ? "ZarnViewHorScrollBar" : "ZarnViewVertScrollBar");
    bar_->setGeometry(0, 0, 1, 1);
    bar_->setRange(0, 0);
    attachWidget(bar_, bar_, "SCROLLBAR", kChildStyle, id);
    bar_->show();
    QObject::connect(bar_, &QAbstractSlider::actionTriggered, bar_, [this](int action) {
        unsigned code = kSbEndScroll;
        int pos = bar_->value();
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
            pos = bar_->sliderPosition();
            break;
        default:
            return;
        }
        if (CWnd* p = GetParent())
            p->SendMessage(horizontal_ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, WORD(pos)),
                           LPARAM(m_hWnd));
    });
    QObject::connect(bar_, &QAbstractSlider::sliderReleased, bar_, [this] {
        if (CWnd* p = GetParent())
            p->SendMessage(horizontal_ ? WM_HSCROLL : WM_VSCROLL,
                           MAKEWPARAM(kSbThumbPosition, WORD(bar_->sliderPosition())),
                           LPARAM(m_hWnd));
    });
    return TRUE;
}

// The range min..max holds `page` units per screen, as a scroll-information record gives it:
// the thumb's position runs from min to max - page + 1.
void CScrollBarWnd::setScrollInfo(int min, int max, int page, int pos) {
    if (!bar_)
        return;
    const QSignalBlocker quiet(bar_);
    const int last = std::max(min, max - std::max(page, 1) + 1);
    bar_->setRange(min, last);
    bar_->setPageStep(std::max(page, 1));
    bar_->setSingleStep(1);
    bar_->setValue(std::clamp(pos, min, last));
}

int CScrollBarWnd::scrollPos() const {
    return bar_ ? bar_->value() : 0;
}
int CScrollBarWnd::scrollMin() const {
    return bar_ ? bar_->minimum() : 0;
}
int CScrollBarWnd::scrollMax() const {
    return bar_ ? bar_->maximum() + bar_->pageStep() - 1 : 0;
}
int CScrollBarWnd::scrollPage() const {
    return bar_ ? bar_->pageStep() : 0;
}

// Bar ---------------------------------------------------------------------------------

CZarnViewBar::~CZarnViewBar() {
    if (m_hWnd)
        DestroyWindow();
}

namespace {
std::unique_ptr<CWnd> makeButton(CWnd* parent, UINT id, QIcon icon) {
    auto* b = new QToolButton(parent->clientWidget());
    b->setObjectName(QString("ZarnViewButton%1").arg(id));
    b->setIcon(icon);
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(false);
    auto wnd = std::make_unique<CWnd>();
    wnd->attachWidget(b, b, "BUTTON", kChildStyle, id);
    b->show();
    CWnd* raw = wnd.get();
    QObject::connect(b, &QToolButton::clicked, b, [raw, parent, id] {
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(raw->m_hWnd));
    });
    return wnd;
}
} // namespace

BOOL CZarnViewBar::create(CWnd* parent, DWORD style, UINT id) {
    if (!m_hWnd) {
        static const bool registered = [] {
            WNDCLASS cls;
            cls.style = CS_DBLCLKS;
            cls.lpszClassName = "ZarnViewBar";
            return RegisterClass(&cls) != 0;
        }();
        (void)registered;
        const DWORD own = (style & ~(WS_HSCROLL | WS_VSCROLL)) | WS_CHILD;
        if (!CreateEx(0, "ZarnViewBar", nullptr, own, RECT{0, 0, 0, 0}, parent, id))
            return FALSE;
    }
    horizontal_ = (style & 1) != 0;
    scroll_ = std::make_unique<CScrollBarWnd>();
    scroll_->create(horizontal_, this, horizontal_ ? kHorScrollBarId : kVertScrollBarId);
    button1_ = makeButton(this, kButton1Id, barIcon(horizontal_ ? 203 : 205));
    button2_ = makeButton(this, kButton2Id, barIcon(horizontal_ ? 204 : 206));
    return TRUE;
}

CScrollBarWnd* CZarnViewBar::scrollBarCtrl(bool horizontal) const {
    return horizontal == horizontal_ ? scroll_.get() : nullptr;
}

void CZarnViewBar::OnSize(UINT type, int w, int h) {
    if (w > 0 && h > 0 && scroll_ && button1_ && button2_) {
        if (horizontal_) {
            scroll_->MoveWindow(50, 0, w - 50, h);
            button1_->MoveWindow(0, 0, 25, h);
            button2_->MoveWindow(25, 0, 25, h);
        } else {
            scroll_->MoveWindow(0, 50, w, h - 50);
            button1_->MoveWindow(0, 0, w, 25);
            button2_->MoveWindow(0, 25, w, 25);
        }
        scroll_->ShowWindow(SW_SHOW);
        button1_->ShowWindow(SW_SHOW);
        button2_->ShowWindow(SW_SHOW);
    }
    CWnd::OnSize(type, w, h);
}

BOOL CZarnViewBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    CWnd* parent = GetParent();
    if (parent && (id == kButton1Id || id == kButton2Id)) {
        UINT msg = horizontal_ ? (id == kButton1Id ? kMsgHorZoomIn : kMsgHorZoomOut)
                               : (id == kButton1Id ? kMsgVertZoomIn : kMsgVertZoomOut);
        parent->SendMessage(msg, 0, 0);
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

LRESULT CZarnViewBar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_HSCROLL || msg == WM_VSCROLL) {
        if (CWnd* parent = GetParent())
            return parent->SendMessage(msg, wParam, lParam);
        return 0;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
}

// Label edit --------------------------------------------------------------------------

BOOL CLabelEdit::create(CWnd* parent, const RECT& r, UINT id) {
    auto* edit = new QLineEdit(parent->clientWidget());
    edit->setObjectName("ZarnViewLabelEdit");
    edit->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    edit->hide();
    attachWidget(edit, edit, "EDIT", WS_CHILD, id);
    return TRUE;
}

// Control window ----------------------------------------------------------------------

// Tells the control when the pointer leaves the window.
class ZarnViewWindow::LeaveWatch : public QObject {
public:
    explicit LeaveWatch(CZarnViewCtrl* control) : control_(control) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Leave)
            control_->onMouseLeave();
        return false;
    }

private:
    CZarnViewCtrl* control_;
};

void ZarnViewWindow::LeaveWatchDeleter::operator()(LeaveWatch* w) const {
    delete w;
}

ZarnViewWindow::~ZarnViewWindow() {
    if (m_hWnd)
        DestroyWindow();
}

int ZarnViewWindow::OnCreate(CREATESTRUCT* cs) {
    int rc = CWnd::OnCreate(cs);
    if (rc != 0)
        return rc;
    leave_.reset(new LeaveWatch(control_));
    if (QWidget* w = clientWidget()) {
        w->installEventFilter(leave_.get());
        w->setObjectName("ZarnViewCtrl");
    }
    control_->onCreateWindow();
    return 0;
}

void ZarnViewWindow::trackLeave() {}

LRESULT ZarnViewWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case kMsgHorZoomIn:
        control_->horZoomIn();
        return 0;
    case kMsgHorZoomOut:
        control_->horZoomOut();
        return 0;
    case kMsgVertZoomIn:
        control_->vertZoomIn();
        return 0;
    case kMsgVertZoomOut:
        control_->vertZoomOut();
        return 0;
    case WM_HSCROLL:
        control_->onHScroll(LOWORD(wParam), short(HIWORD(wParam)));
        return 0;
    case WM_VSCROLL:
        control_->onVScroll(LOWORD(wParam), short(HIWORD(wParam)));
        return 0;
    case WM_DESTROY:
        if (QWidget* w = clientWidget(); w && leave_)
            w->removeEventFilter(leave_.get());
        break;
    default:
        break;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
}

void ZarnViewWindow::OnPaint() {
    CPaintDC dc(this);
    RECT r{};
    GetClientRect(&r);
    control_->onDraw(dc, r);
}

void ZarnViewWindow::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    control_->onSize(cx, cy);
}

void ZarnViewWindow::OnLButtonDown(UINT, POINT pt) {
    control_->onLButtonDown(pt);
}
void ZarnViewWindow::OnLButtonUp(UINT, POINT pt) {
    control_->onLButtonUp(pt);
}
void ZarnViewWindow::OnMouseMove(UINT, POINT pt) {
    control_->onMouseMove(pt);
}
BOOL ZarnViewWindow::OnMouseWheel(UINT, short delta, POINT) {
    control_->onMouseWheel(delta);
    return TRUE;
}
void ZarnViewWindow::OnContextMenu(CWnd*, POINT screen) {
    control_->onContextMenu(screen);
}
BOOL ZarnViewWindow::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == 0 && control_->onCommand(LOWORD(wParam)))
        return TRUE;
    return CWnd::OnCommand(wParam, lParam);
}

} // namespace zarnview
