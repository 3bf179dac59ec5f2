// The control's window, its bar with the zoom buttons and the scroll bar, and the hidden
// label edit.
#include "scope/zarnview/zarnview_window.h"

#include "platform/ui/core/paint_dc.h"
#include "scope/zarnview/pointer_shapes.h"
#include "scope/zarnview/zarnview_ctrl.h"

#include <QEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace zarnview {

namespace {
// Shared by the scroll bar and both buttons. The scroll bar adds its orientation bit to it.
constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE;
} // namespace

// Bar ---------------------------------------------------------------------------------

CZarnViewBar::~CZarnViewBar() {
    // Runs before scroll_ and the buttons are destroyed, because members go only after the
    // destructor body. The test covers a bar whose create() was never called or failed.
    if (m_hWnd)
        DestroyWindow();
}

namespace {
// Builds a QToolButton inside the parent's client widget and wraps it in a CWnd, so that a Qt
// click arrives at the parent as an ordinary WM_COMMAND carrying the button's id and handle.
std::unique_ptr<CWnd> makeButton(CWnd* parent, UINT id, QIcon icon) {
    auto* b = new QToolButton(parent->clientWidget());
    b->setObjectName(QString("ZarnViewButton%1").arg(id));
    b->setIcon(icon);
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(false);
    auto wnd = std::make_unique<CWnd>();
    wnd->attachWidget(b, b, "BUTTON", kChildStyle, id);
    b->show();
    // The lambda needs a plain pointer because ownership moves to the caller on return. The CWnd
    // itself stays at the same address. Passing b as the context object ends the connection
    // together with the button.
    CWnd* raw = wnd.get();
    QObject::connect(b, &QToolButton::clicked, b, [raw, parent, id] {
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(raw->m_hWnd));
    });
    return wnd;
}
} // namespace

// Registers the class, creates the window, then builds the children. A call on a live window skips
// the first two steps but still takes the new orientation and replaces the scroll bar and buttons.
BOOL CZarnViewBar::create(CWnd* parent, DWORD style, UINT id) {
    if (!m_hWnd) {
        // A function-local static, so the class is registered once however many bars are created.
        static const bool registered = [] {
            WNDCLASS cls;
            cls.style = CS_DBLCLKS;
            cls.lpszClassName = "ZarnViewBar";
            return RegisterClass(&cls) != 0;
        }();
        (void)registered;
        // The scroll styles are removed because the bar holds a scroll bar control as a child
        // instead of using one built into its own window.
        const DWORD own = (style & ~(WS_HSCROLL | WS_VSCROLL)) | WS_CHILD;
        if (!CreateEx(0, "ZarnViewBar", nullptr, own, RECT{0, 0, 0, 0}, parent, id))
            return FALSE;
    }
    horizontal_ = (style & 1) != 0;
    scroll_ = std::make_unique<CScrollBar>();
    if (!scroll_->Create(kChildStyle | (horizontal_ ? SBS_HORZ : SBS_VERT), RECT{0, 0, 1, 1}, this,
                         horizontal_ ? kHorScrollBarId : kVertScrollBarId))
        return FALSE;
    scroll_->widget()->setObjectName(horizontal_ ? "ZarnViewHorScrollBar"
                                                 : "ZarnViewVertScrollBar");
    button1_ = makeButton(this, kButton1Id, barIcon(horizontal_ ? 203 : 205));
    button2_ = makeButton(this, kButton2Id, barIcon(horizontal_ ? 204 : 206));
    return TRUE;
}

// Answers null when asked for the other orientation, and also before create(). The bar keeps
// ownership of the returned pointer.
CScrollBar* CZarnViewBar::scrollBarCtrl(bool horizontal) const {
    return horizontal == horizontal_ ? scroll_.get() : nullptr;
}

void CZarnViewBar::OnSize(UINT type, int w, int h) {
    // A size message can arrive while CreateEx is still running, before the children exist, so all
    // three are tested first.
    if (w > 0 && h > 0 && scroll_ && button1_ && button2_) {
        if (horizontal_) {
            // The buttons take the first 50 pixels, 25 each, and the scroll bar gets the rest. A
            // horizontal bar 300 wide gives it x = 50 and a width of 250.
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

// Combines button and orientation into one of four private messages. Button 1 on a horizontal bar
// sends kMsgHorZoomIn, which ZarnViewWindow::WindowProc turns into horZoomIn(). Other ids go to
// the base class.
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

// The scroll bar's parent is this bar, not the control's window, so its notifications need this
// extra hop to reach onHScroll or onVScroll.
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
    // RECT holds edges while Qt wants a size: left 10 and right 110 become a width of 100.
    edit->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    edit->hide();
    // WS_VISIBLE is left out of the style to agree with the hide() above.
    attachWidget(edit, edit, "EDIT", WS_CHILD, id);
    return TRUE;
}

// Control window ----------------------------------------------------------------------

// Tells the control when the pointer leaves the window.
class ZarnViewWindow::LeaveWatch : public QObject {
public:
    explicit LeaveWatch(CZarnViewCtrl* control) : control_(control) {}
    bool eventFilter(QObject*, QEvent* e) override {
        // Only observes. Returning false lets the widget handle the event as usual.
        if (e->type() == QEvent::Leave)
            control_->onMouseLeave();
        return false;
    }

private:
    CZarnViewCtrl* control_;
};

// LeaveWatch is an incomplete type in the header, so the delete has to stand here, where its
// definition is known.
void ZarnViewWindow::LeaveWatchDeleter::operator()(LeaveWatch* w) const {
    delete w;
}

ZarnViewWindow::~ZarnViewWindow() {
    // Destroying the window here, not in the base destructor, means messages sent meanwhile still
    // reach this class's overrides, with leave_ and the bar intact.
    if (m_hWnd)
        DestroyWindow();
}

int ZarnViewWindow::OnCreate(CREATESTRUCT* cs) {
    int rc = CWnd::OnCreate(cs);
    if (rc != 0)
        return rc;
    // The watch must exist before it is installed as a filter. The control is told last, when the
    // client widget is already prepared.
    leave_.reset(new LeaveWatch(control_));
    if (QWidget* w = clientWidget()) {
        w->installEventFilter(leave_.get());
        w->setObjectName("ZarnViewCtrl");
    }
    control_->onCreateWindow();
    return 0;
}

// Nothing to request: the event filter installed in OnCreate already sees each Leave event of the
// client widget.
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
        // The position is 16 bits wide and taken as signed, so 0xFFFF arrives as -1.
        control_->onHScroll(LOWORD(wParam), short(HIWORD(wParam)));
        return 0;
    case WM_VSCROLL:
        control_->onVScroll(LOWORD(wParam), short(HIWORD(wParam)));
        return 0;
    case WM_DESTROY:
        // leave_ is still null if OnCreate stopped early. The message then goes on to the base
        // class.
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
    // OnEraseBkgnd reports the background as done without painting, so whatever fills the
    // rectangle has to come from onDraw.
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
    // A high word of 0 means a menu command or a BN_CLICKED. Other notifications, such as those of
    // an edit control, go to the base class.
    if (HIWORD(wParam) == 0 && control_->onCommand(LOWORD(wParam)))
        return TRUE;
    return CWnd::OnCommand(wParam, lParam);
}

} // namespace zarnview
