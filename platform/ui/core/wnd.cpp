// Windows on QWidgets: creation and destruction, Qt events as messages, the surface and
// its paints, timers, capture, geometry and text.
#include "platform/ui/core/wnd.h"

#include "platform/ui/core/detail.h"
#include "platform/ui/core/keys.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_loop.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QWheelEvent>
#include <QWindow>
#include <chrono>
#include <cstring>
#include <utility>

using namespace zarn::ui;
using namespace zarn::ui::detail;

namespace {

// Property under which attachWidget stores the owning CWnd's address on the outer and the client
// widget. FromWidget reads it back, and releaseWidget clears it so that a widget still waiting for
// deletion no longer leads to its former owner.
constexpr const char* kWndProperty = "zarnWnd";

// The copy in cls still holds the string pointers of whoever registered the class. The name and
// menu name are therefore copied into strings, and CreateEx reads menuName from here rather than
// from cls.
struct ClassInfo {
    WNDCLASS cls;
    std::string name;
    std::string menuName;
};

// Keyed by the lower-cased name, so a lookup must pass its name through lowerName first.
std::map<std::string, ClassInfo>& classes() {
    static std::map<std::string, ClassInfo> c;
    return c;
}

// Gives an empty string for null, so callers need no check of their own. The cast to unsigned char
// matters because tolower is undefined for negative values, which a plain char above 127 can have.
std::string lowerName(const char* name) {
    std::string s = name == nullptr ? "" : name;
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The one widget that holds the mouse, shared by the whole process. QPointer turns null when Qt
// deletes the widget, so a capture cannot outlive it.
QPointer<QWidget>& captureWidget() {
    static QPointer<QWidget> w;
    return w;
}

// Milliseconds of a clock that does not jump when the system time is set. Cut to 32 bits the value
// wraps after about 49.7 days, so compare two ticks by unsigned subtraction, not by order.
DWORD tickNow() {
    using namespace std::chrono;
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Qt reports the buttons still held after the event, so a press includes its own button and a
// release does not.
UINT mouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    UINT flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

// The files of a drop, handed to WM_DROPFILES as its HDROP.
struct DropFiles {
    std::vector<std::string> paths;
};

} // namespace

// Class brushes: a system colour index + 1 (small numbers), else a colour made into a brush.
namespace zarn::ui::detail {

QColor toQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Nullopt means that the class has no background, and WM_ERASEBKGND then paints nothing. A value
// tagged by CreateClassBrush gives its colour back: 0x7F0000FF becomes 0x0000FF, which is red.
// Values that match neither form count as white.
std::optional<COLORREF> classBrushColour(HBRUSH brush) {
    auto v = reinterpret_cast<uintptr_t>(brush);
    if (v == 0)
        return std::nullopt;
    // The index is stored plus one because a null brush already means no background. COLOR_WINDOW
    // is 5, so it arrives as 6.
    if (v <= 31) {
        switch (int(v) - 1) {
        case COLOR_WINDOW:
            return RGB(255, 255, 255);
        case COLOR_BTNFACE:
            return RGB(240, 240, 240);
        default:
            return RGB(255, 255, 255);
        }
    }
    if ((v & 0xFF000000u) == 0x7F000000u)
        return COLORREF(v & 0x00FFFFFFu);
    return RGB(255, 255, 255);
}

void paintHost(CWnd* owner, QWidget* widget, QPaintEvent* e) {
    owner->paintClient(widget, e->region());
}

// Closes nothing itself: the owner gets IDCANCEL as a command and decides. The message is posted,
// so the handler runs later and not inside Qt's key or close handling. With lParam 0, OnCommand
// takes it as a plain command and skips the control handlers.
void DialogWidget::reject() {
    if (owner_ != nullptr)
        ::PostMessage(owner_->m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void DialogWidget::accept() {
    if (owner_ != nullptr)
        ::PostMessage(owner_->m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

} // namespace zarn::ui::detail

// Packs the colour into the handle value itself, so no object is made and none has to be freed.
// Red, 0x0000FF, gives 0x7F0000FF. The tag also keeps black from looking like a null brush or a
// small system index.
HBRUSH CreateClassBrush(COLORREF colour) {
    return reinterpret_cast<HBRUSH>(uintptr_t(0x7F000000u | (colour & 0x00FFFFFFu)));
}

CWnd::CWnd() = default;

// DestroyWindow ends with "delete this" for an object that owns itself, so the flag must be
// cleared first or the object would be deleted twice. The derived part is already gone here, so
// virtual handlers resolve to CWnd's own versions; a derived class that needs its own must destroy
// the window earlier.
CWnd::~CWnd() {
    ownsObject_ = false; // being deleted already
    if (m_hWnd != nullptr)
        DestroyWindow();
    // Does nothing if DestroyWindow has already let the widget go. Otherwise it cuts the ties that
    // would leave a widget pointing at a dead object.
    releaseWidget();
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    return lookupWindow(hwnd);
}

CWnd* CWnd::FromWidget(const QWidget* widget) {
    if (widget == nullptr)
        return nullptr;
    QVariant v = widget->property(kWndProperty);
    return v.isValid() ? reinterpret_cast<CWnd*>(v.value<quintptr>()) : nullptr;
}

// The widget that is drawn on and takes input. For a top-level window from CreateEx it is the
// central widget inside the main window; where no separate client exists it is the outer widget
// itself.
QWidget* CWnd::clientWidget() const {
    return client_ ? client_.data() : widget_.data();
}

// Ties this object to its widgets and gives it a handle. It can run again with another widget: the
// handle is kept, so the copies others hold stay good, and the registry is pointed to the new
// widget.
void CWnd::attachWidget(QWidget* widget, QWidget* client, const char* className, DWORD style,
                        UINT id) {
    widget_ = widget;
    client_ = client != nullptr ? client : widget;
    className_ = className == nullptr ? "" : className;
    style_ = style;
    controlId_ = id;
    if (m_hWnd == nullptr)
        m_hWnd = registerWindow(this);
    widget->setProperty(kWndProperty, QVariant::fromValue(quintptr(this)));
    if (client_ != widget)
        client_->setProperty(kWndProperty, QVariant::fromValue(quintptr(this)));
    // Until this call the registry entry has no widget, and postToWindow refuses messages for the
    // handle.
    setWindowWidget(m_hWnd, widget, widget->isWindow());
    // Drops the connection to an earlier widget, whose later death must not unregister a handle
    // that now belongs to the new one.
    QObject::disconnect(destroyedConnection_);
    // Qt clears QPointers before it emits destroyed, so a null widget_ shows that the current
    // widget is the one that died.
    destroyedConnection_ = QObject::connect(widget, &QObject::destroyed, [this] {
        // Deleted by Qt (its parent went): the handle goes with it.
        if (widget_ == nullptr && m_hWnd != nullptr && !destroying_) {
            unregisterWindow(m_hWnd);
            m_hWnd = nullptr;
        }
    });
    auto c = classes().find(lowerName(className));
    if (c != classes().end()) {
        // The class supplies defaults only: a procedure or background set before attaching is
        // kept.
        if (procedure_ == nullptr)
            procedure_ = c->second.cls.lpfnWndProc;
        if (!background_)
            background_ = classBrushColour(c->second.cls.hbrBackground);
    }
}

// The CREATESTRUCT lives on this stack frame, and its strings belong to the caller and to
// className_, so a handler must copy what it wants to keep. The handler's result is not read;
// CreateEx checks instead whether the window still exists.
void CWnd::sendCreate(const char* title, void* createParam) {
    CREATESTRUCT cs;
    cs.lpCreateParams = createParam;
    cs.lpszName = title;
    cs.lpszClass = className_.c_str();
    cs.style = LONG(style_);
    QWidget* w = widget();
    cs.cx = w->width();
    cs.cy = w->height();
    current_ = {};
    deliver(this, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
}

// Builds the widgets, attaches them, loads the class menu, delivers WM_CREATE and only then
// applies the disabled and visible styles. The create handler therefore finds a working handle and
// menu, and the window does not appear before the handler has run.
BOOL CWnd::CreateEx(DWORD, const char* className, const char* title, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* createParam) {
    // WS_CHILD without a parent makes a top-level window.
    bool child = (style & WS_CHILD) != 0 && parent != nullptr;
    QWidget* qtParent = child ? parent->clientWidget() : nullptr;
    // A top-level window is a QMainWindow, so it can carry a menu bar above its client area.
    QWidget* host = nullptr;
    QWidget* client = nullptr;
    if (child) {
        host = client = new HostWidget<QWidget>(this, qtParent);
    } else {
        auto* main = new HostWidget<QMainWindow>(this);
        client = new HostWidget<QWidget>(this, main);
        main->setCentralWidget(client);
        host = main;
    }
    client->setFocusPolicy(Qt::StrongFocus);
    client->setMouseTracking(true);
    // Tells Qt not to fill the background before a paint, since paintClient copies opaque surface
    // pixels over the whole region anyway.
    client->setAttribute(Qt::WA_OpaquePaintEvent);
    if (title != nullptr)
        host->setWindowTitle(QString::fromLocal8Bit(title));
    // CW_USEDEFAULT is the lowest int: the size is computed only for a given position.
    bool defaultPlace = rect.left == CW_USEDEFAULT;
    // Computed in 64 bits because the difference of two ints can overflow: from -2000000000 to
    // 2000000000 is 4000000000. Such a size then fails the 0xFFFF limit below and the default size
    // is used.
    int64_t width = defaultPlace ? 0 : int64_t(rect.right) - rect.left;
    int64_t height = defaultPlace ? 0 : int64_t(rect.bottom) - rect.top;
    if (defaultPlace || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        host->resize(child ? QSize(100, 100) : QSize(800, 600));
    else
        host->setGeometry(rect.left, rect.top, int(width), int(height));
    // Must come before WM_CREATE, whose handler may use the handle, make child windows or start
    // timers. A top-level window gets control id 0.
    attachWidget(host, client, className, style, child ? id : 0);
    auto c = classes().find(lowerName(className));
    if (c != classes().end() && !c->second.menuName.empty() && !child) {
        if (CMenu* menu =
                CMenu::FromHandle(LoadMenu(c->second.cls.hInstance, c->second.menuName.c_str())))
            SetMenu(menu);
    }
    // The create handler may destroy the window and, for an object that owns itself, delete this.
    // The handle is copied so that the check after sendCreate touches no member.
    HWND self = m_hWnd;
    sendCreate(title, createParam);
    if (!IsWindow(self))
        return FALSE;
    if (style & WS_DISABLED)
        host->setEnabled(false);
    if (style & WS_VISIBLE)
        ShowWindow((style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    return TRUE;
}

// Lets go of the widget without deleting it on the spot, because this often runs inside one of
// that widget's own event handlers. The owner is detached before hide(), so the hide event no
// longer reaches this object.
void CWnd::releaseWidget() {
    // The connected lambda captures this, and the widget is deleted later, when this object may be
    // gone.
    QObject::disconnect(destroyedConnection_);
    QWidget* w = widget_.data();
    if (w == nullptr)
        return;
    auto detach = [](QWidget* x) {
        if (auto* host = dynamic_cast<HostBase*>(x))
            host->detachOwner();
        x->setProperty(kWndProperty, QVariant());
    };
    detach(w);
    if (client_ && client_.data() != w)
        detach(client_.data());
    widget_ = nullptr;
    client_ = nullptr;
    w->hide();
    w->deleteLater();
}

// Handles are gathered first because destroying one child can take others with it. With a panel P
// that holds a button B, findChildren lists both; destroying P also destroys B, and the lookup of
// B then gives null instead of a dead pointer.
void CWnd::destroyChildren() {
    QWidget* w = widget_.data();
    if (w == nullptr)
        return;
    std::vector<HWND> handles;
    for (QWidget* child : w->findChildren<QWidget*>()) {
        CWnd* c = FromWidget(child);
        if (c != nullptr && c != this && c->m_hWnd != nullptr)
            handles.push_back(c->m_hWnd);
    }
    for (HWND h : handles) {
        if (CWnd* c = lookupWindow(h))
            c->DestroyWindow();
    }
}

// Runs in a fixed order: WM_DESTROY while the window is still whole, then children, capture,
// timers, handle, widget, menu, and last WM_NCDESTROY and OnNcDestroy. Returns FALSE without a
// handle or when destruction is already under way, so a WM_DESTROY handler that calls it again
// does no harm.
BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr || destroying_)
        return FALSE;
    destroying_ = true;
    HWND self = m_hWnd;
    deliver(this, WM_DESTROY, 0, 0);
    destroyChildren();
    // Must happen while the widget still carries its property, since ReleaseCapture finds the
    // window to notify through it.
    if (captureWidget() && (captureWidget() == widget_ || captureWidget() == client_))
        ReleaseCapture();
    // The widget lives on until Qt's deferred deletion, so its timers are stopped here by their Qt
    // ids.
    for (auto& [id, timer] : timers_) {
        if (widget_)
            widget_->killTimer(timer.first);
    }
    timers_.clear();
    timersByQtId_.clear();
    // Comes before releaseWidget. postToWindow uses the widget under the registry lock, so once
    // this returns no poster still holds it, and later posts to the handle are refused.
    unregisterWindow(self);
    m_hWnd = nullptr;
    releaseWidget();
    // The menu a window holds goes with it; a menu replaced by SetMenu stays its caller's.
    if (CMenu* menu = std::exchange(menu_, nullptr))
        ::DestroyMenu(menu->m_hMenu);
    // Both values are read now because the calls below may delete this object.
    bool deleteSelf = ownsObject_;
    WNDPROC proc = procedure_;
    // Called directly with the saved handle, as the handle can no longer be looked up. Without a
    // procedure, OnNcDestroy alone marks the end.
    if (proc != nullptr)
        proc(self, WM_NCDESTROY, 0, 0);
    destroying_ = false;
    OnNcDestroy(); // may delete this (PostNcDestroy)
    // For objects made by CreateWindowEx. An object with this flag must not also delete itself in
    // PostNcDestroy, or it would be deleted twice.
    if (deleteSelf)
        delete this;
    return TRUE;
}

// Messages ------------------------------------------------------------------------------

LRESULT CWnd::SendMessage(UINT msg, WPARAM w, LPARAM l) {
    return ::SendMessage(m_hWnd, msg, w, l);
}
BOOL CWnd::PostMessage(UINT msg, WPARAM w, LPARAM l) {
    return ::PostMessage(m_hWnd, msg, w, l);
}
BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// Offers a message to one of two routes. A window procedure, if set, gets it alone and reaches the
// defaults through the global DefWindowProc; otherwise the message map comes first, then the
// standard On... handlers, then DefWindowProc.
LRESULT CWnd::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    HWND self = m_hWnd;
    // Messages nest, and Default() reads current_. While WM_PAINT is being handled, its default
    // may send WM_ERASEBKGND through here; restoring the saved message lets a later Default() in
    // the paint handler still mean WM_PAINT.
    MSG saved = current_;
    current_ = MSG{self, msg, w, l, tickNow(), {}};
    LRESULT result = 0;
    if (procedure_ != nullptr) {
        result = procedure_(self, msg, w, l);
    } else if (!runMessageHandler(msg, w, l, result)) {
        bool handled = false;
        result = dispatchStandard(msg, w, l, handled);
        if (!handled)
            result = DefWindowProc(msg, w, l);
    }
    // A handler may have destroyed the window, and with it this object.
    if (self != nullptr && FromHandle(self) == this)
        current_ = saved;
    return result;
}

// Repeats the message as it arrived, so arguments that a handler changed are not seen. It has
// meaning only while WindowProc is handling a message.
LRESULT CWnd::Default() {
    return DefWindowProc(current_.message, current_.wParam, current_.lParam);
}

// Cases that return count as handled. Those that break, such as a WM_COMMAND that OnCommand
// declines, clear the flag at the end, and WindowProc goes on to DefWindowProc.
LRESULT CWnd::dispatchStandard(UINT msg, WPARAM w, LPARAM l, bool& handled) {
    handled = true;
    // Read as signed 16-bit halves, so a position left of or above the window survives during
    // capture: -5 is packed as 0xFFFB and comes back as -5. Messages that carry no point ignore
    // it.
    POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    switch (msg) {
    case WM_CREATE:
        return OnCreate(reinterpret_cast<CREATESTRUCT*>(l));
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        return OnEraseBkgnd(reinterpret_cast<CDC*>(w));
    case WM_SIZE:
        OnSize(UINT(w), LOWORD(uintptr_t(l)), HIWORD(uintptr_t(l)));
        return 0;
    case WM_MOVE:
        OnMove(GET_X_LPARAM(l), GET_Y_LPARAM(l));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_TIMER:
        OnTimer(w);
        return 0;
    case WM_CHAR:
        OnChar(UINT(w), LOWORD(uintptr_t(l)), HIWORD(uintptr_t(l)));
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(UINT(w), LOWORD(uintptr_t(l)), HIWORD(uintptr_t(l)));
        return 0;
    case WM_KEYUP:
        OnKeyUp(UINT(w), LOWORD(uintptr_t(l)), HIWORD(uintptr_t(l)));
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(UINT(w), pt);
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(UINT(w), pt);
        return 0;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(UINT(w), pt);
        return 0;
    case WM_RBUTTONDOWN:
        OnRButtonDown(UINT(w), pt);
        return 0;
    case WM_RBUTTONUP:
        OnRButtonUp(UINT(w), pt);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(UINT(w), pt);
        return 0;
    case WM_MOUSEWHEEL:
        // The cast to short restores the sign of the wheel delta: 0xFF88 is -120, one notch
        // towards the user. The point is in screen coordinates, unlike that of the button
        // messages.
        return OnMouseWheel(LOWORD(w), short(HIWORD(w)), pt);
    case WM_CONTEXTMENU:
        OnContextMenu(FromHandle(reinterpret_cast<HWND>(w)), pt);
        return 0;
    case WM_SETFOCUS:
        OnSetFocus(FromHandle(reinterpret_cast<HWND>(w)));
        return 0;
    case WM_KILLFOCUS:
        OnKillFocus(FromHandle(reinterpret_cast<HWND>(w)));
        return 0;
    case WM_ACTIVATE:
        OnActivate(LOWORD(w), FromHandle(reinterpret_cast<HWND>(l)), HIWORD(w) != 0);
        return 0;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<void*>(w));
        return 0;
    case WM_SHOWWINDOW:
        OnShowWindow(BOOL(w), UINT(l));
        return 0;
    case WM_COMMAND:
        if (OnCommand(w, l))
            return 0;
        break;
    case WM_NOTIFY: {
        LRESULT result = 0;
        if (OnNotify(w, l, &result))
            return result;
        break;
    }
    default:
        break;
    }
    handled = false;
    return 0;
}

// The last stop for a message. What is not listed gets 0, and the member functions called here
// must not send the same message again, or the two would call each other without end.
LRESULT CWnd::DefWindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    case WM_PAINT:
        if (erasePending_) {
            // Cleared before the erase is sent, so an erase asked for during the handler is not
            // lost. It goes through WindowProc to let the window's own erase handler run first.
            erasePending_ = false;
            WindowProc(WM_ERASEBKGND, 0, 0);
        }
        // Cleared after the erase, because the default WM_ERASEBKGND takes its rectangle from this
        // region.
        invalid_ = QRegion();
        return 0;
    case WM_ERASEBKGND:
        // Zero reports that nothing was erased.
        if (!background_)
            return 0;
        eraseSurface(invalid_.isEmpty() ? QRect(QPoint(0, 0), surface().size())
                                        : invalid_.boundingRect());
        return 1;
    case WM_IDLEUPDATECMDUI:
        return 0;
    case WM_SETTEXT:
        SetWindowText(reinterpret_cast<const char*>(l));
        return TRUE;
    case WM_GETTEXT:
        return GetWindowText(reinterpret_cast<char*>(l), int(w));
    // Counts bytes in the local 8-bit encoding, without the closing zero, so a buffer needs one
    // more.
    case WM_GETTEXTLENGTH:
        return LRESULT(GetWindowText().size());
    case WM_CONTEXTMENU:
        // An unhandled context menu request climbs from parent to parent. The wParam stays the
        // window that was clicked first, so an ancestor can tell where it came from.
        if ((style_ & WS_CHILD) && GetParent() != nullptr)
            return GetParent()->SendMessage(WM_CONTEXTMENU, w, l);
        return 0;
    case WM_CREATE:
        return 0;
    default:
        return 0;
    }
}

// The low word of w is the id, the high word the notification code, and l is non-zero for a
// control. A click on button 101 is offered to the control handlers and then as command 101;
// another code that finds no handler stops with FALSE. For a menu choice l is 0 and the code is
// ignored.
BOOL CWnd::OnCommand(WPARAM w, LPARAM l) {
    UINT id = LOWORD(w);
    UINT code = HIWORD(w);
    if (l != 0) { // from a control
        if (runControlHandler(code, id))
            return TRUE;
        // A button's click is also the command of its id, as a menu item's choice is.
        if (code != BN_CLICKED)
            return FALSE;
    }
    return OnCmdMsg(id, CN_COMMAND, nullptr) ? TRUE : FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM l, LRESULT* result) {
    return runNotifyHandler(reinterpret_cast<NMHDR*>(l), result) ? TRUE : FALSE;
}

BOOL CWnd::OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe) {
    return CCmdTarget::OnCmdMsg(id, code, ui, probe);
}

// The base handlers from here to OnShowWindow, apart from OnNcDestroy, pass the stored message to
// DefWindowProc. An override that does not call its base version leaves the default action out.
int CWnd::OnCreate(CREATESTRUCT*) {
    return int(Default());
}
void CWnd::OnDestroy() {
    Default();
}
// The last call DestroyWindow makes on the object before its own delete. The handle and widget are
// already gone, and an override of PostNcDestroy may delete the object.
void CWnd::OnNcDestroy() {
    PostNcDestroy();
}
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return BOOL(Default());
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnMove(int, int) {
    Default();
}
// The default destroys the window, so an override keeps it open by not calling this.
void CWnd::OnClose() {
    Default();
}
void CWnd::OnTimer(uintptr_t) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnLButtonDown(UINT, POINT) {
    Default();
}
void CWnd::OnLButtonUp(UINT, POINT) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, POINT) {
    Default();
}
void CWnd::OnRButtonDown(UINT, POINT) {
    Default();
}
void CWnd::OnRButtonUp(UINT, POINT) {
    Default();
}
void CWnd::OnMouseMove(UINT, POINT) {
    Default();
}
BOOL CWnd::OnMouseWheel(UINT, short, POINT) {
    return BOOL(Default());
}
void CWnd::OnContextMenu(CWnd*, POINT) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnActivate(UINT, CWnd*, BOOL) {
    Default();
}
void CWnd::OnDropFiles(void*) {
    Default();
}
void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}

// Qt events -----------------------------------------------------------------------------

bool CWnd::handleQtEvent(QWidget* target, QEvent* e) {
    // A posted message can be taken by PeekMessage or by this event, whichever comes first. The
    // atomic exchange lets one of them win, so the message is delivered once.
    if (e->type() == messageEventType()) {
        auto* me = static_cast<MessageEvent*>(e);
        if (me->message->taken.exchange(true))
            return true; // already taken by PeekMessage
        forgetPending(me->message);
        const MSG& m = me->message->msg;
        deliver(this, m.message, m.wParam, m.lParam);
        return true;
    }
    // Delivers a sent message and hands the result back through the state shared with the sender.
    if (e->type() == sendEventType()) {
        auto* se = static_cast<SendEvent*>(e);
        se->state->finish(deliver(this, se->msg, se->wParam, se->lParam));
        return true;
    }
    // Handlers below may destroy the window. Later steps ask IsWindow about this copy instead of
    // reading the member.
    HWND self = m_hWnd;
    // Both are true when one widget serves as host and client. In a top-level window they differ,
    // and the tests below let size and input come from the inner widget and move, close and
    // activation from the outer one, so nothing is reported twice.
    const bool isClient = target == clientWidget();
    const bool isOuter = target == widget();
    switch (e->type()) {
    case QEvent::Timer: {
        auto it = timersByQtId_.find(static_cast<QTimerEvent*>(e)->timerId());
        if (it == timersByQtId_.end())
            return false;
        // The id and callback are copied out because the callback may kill the timer, which erases
        // both map entries.
        uintptr_t id = it->second;
        TIMERPROC proc = timers_[id].second;
        if (proc != nullptr) {
            // The callback does not pass through deliver, so the delivery is noted here by hand.
            noteMessageDelivered();
            proc(self, WM_TIMER, id, tickNow());
        } else {
            deliver(this, WM_TIMER, id, 0);
        }
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Dialogs leave their keys to Qt.
        if (!isClient || dynamic_cast<DialogWidget*>(target) != nullptr)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        UINT vk = virtualKeyFromQt(k->key());
        bool alt = k->modifiers() & Qt::AltModifier;
        // Bit 0 is a repeat count of 1, bit 30 marks auto-repeat and bit 31 a release. A first
        // press gives 1, a repeat 0x40000001 and a plain release 0x80000001.
        LPARAM flags = 1 | (k->isAutoRepeat() ? (1 << 30) : 0);
        if (e->type() == QEvent::KeyRelease) {
            if (vk != 0)
                deliver(this, alt ? WM_SYSKEYUP : WM_KEYUP, vk, flags | (LPARAM(1) << 31));
            return true;
        }
        if (vk != 0)
            deliver(this, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, flags);
        QString text = k->text();
        // Characters follow directly from the key press, and one press can yield several. The
        // window is checked before each because the key handler or an earlier character may have
        // closed it.
        for (QChar ch : text) {
            if (!IsWindow(self))
                break;
            // Of the control characters only backspace (8), Enter (13) and Escape (27) pass. Tab
            // (9) and the codes made by Ctrl with a letter, such as 1 for Ctrl+A, mostly arrive as
            // key messages alone.
            if (ch.unicode() >= 0x20 || ch.unicode() == 8 || ch.unicode() == 13 ||
                ch.unicode() == 27)
                deliver(this, alt ? WM_SYSCHAR : WM_CHAR, ch.unicode(), 1);
        }
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        if (!isClient)
            return false;
        auto* m = static_cast<QMouseEvent*>(e);
        QPoint p = m->position().toPoint();
        UINT flags = mouseKeyState(m->buttons(), m->modifiers());
        LPARAM pos = MAKELPARAM(p.x(), p.y());
        UINT msg = WM_MOUSEMOVE;
        Qt::MouseButton b = m->button();
        if (e->type() == QEvent::MouseButtonPress)
            msg = b == Qt::RightButton    ? WM_RBUTTONDOWN
                  : b == Qt::MiddleButton ? WM_MBUTTONDOWN
                                          : WM_LBUTTONDOWN;
        else if (e->type() == QEvent::MouseButtonRelease)
            msg = b == Qt::RightButton    ? WM_RBUTTONUP
                  : b == Qt::MiddleButton ? WM_MBUTTONUP
                                          : WM_LBUTTONUP;
        else if (e->type() == QEvent::MouseButtonDblClick)
            msg = b == Qt::RightButton    ? WM_RBUTTONDBLCLK
                  : b == Qt::MiddleButton ? WM_MBUTTONDBLCLK
                                          : WM_LBUTTONDBLCLK;
        // Focus moves before the button message, so the focus messages come first and the click
        // handler already sees this window as focused.
        if (e->type() == QEvent::MouseButtonPress && target->focusPolicy() != Qt::NoFocus)
            target->setFocus(Qt::MouseFocusReason);
        deliver(this, msg, flags, pos);
        // The context menu request follows the right button's release, in screen coordinates,
        // unless the release handler destroyed the window.
        if (msg == WM_RBUTTONUP && IsWindow(self)) {
            QPoint g = target->mapToGlobal(p);
            deliver(this, WM_CONTEXTMENU, WPARAM(self), MAKELPARAM(g.x(), g.y()));
        }
        return true;
    }
    case QEvent::Wheel: {
        if (!isClient)
            return false;
        auto* w = static_cast<QWheelEvent*>(e);
        QPoint g = w->globalPosition().toPoint();
        UINT flags = mouseKeyState(w->buttons(), w->modifiers());
        deliver(this, WM_MOUSEWHEEL, MAKEWPARAM(flags, WORD(short(w->angleDelta().y()))),
                MAKELPARAM(g.x(), g.y()));
        return true;
    }
    case QEvent::Resize: {
        if (!isClient)
            return false;
        // The surface still has the previous size here. It must be read before surface() below
        // brings the image to the new one.
        QSize old = surface_.size();
        QSize now = static_cast<QResizeEvent*>(e)->size();
        (void)surface();
        UINT classStyle = 0;
        auto c = classes().find(lowerName(className_.c_str()));
        if (c != classes().end())
            classStyle = c->second.cls.style;
        // With either redraw style, or on the first size, the whole client area is repainted.
        // Otherwise just the newly uncovered part is: going from 800x600 to 1000x600 exposes the
        // 200x600 strip at the right, and shrinking exposes nothing.
        if ((classStyle & (CS_HREDRAW | CS_VREDRAW)) || old.isEmpty()) {
            markExposed(QRect(QPoint(0, 0), now), true);
        } else {
            QRegion grown = QRegion(QRect(QPoint(0, 0), now)) - QRegion(QRect(QPoint(0, 0), old));
            for (const QRect& r : grown)
                markExposed(r, true);
        }
        UINT type = SIZE_RESTORED;
        if (QWidget* top = widget(); top != nullptr && top->isWindow()) {
            if (top->isMinimized())
                type = SIZE_MINIMIZED;
            else if (top->isMaximized())
                type = SIZE_MAXIMIZED;
        }
        deliver(this, WM_SIZE, type, MAKELPARAM(now.width(), now.height()));
        return false;
    }
    case QEvent::Move:
        if (!isOuter)
            return false;
        deliver(this, WM_MOVE, 0, MAKELPARAM(target->x(), target->y()));
        return false;
    case QEvent::Close:
        if (!isOuter)
            return false;
        // Keeps Qt from closing the window by itself. WM_CLOSE decides, and its default is
        // DestroyWindow.
        e->ignore();
        deliver(this, WM_CLOSE, 0, 0);
        return true;
    case QEvent::Show:
    case QEvent::Hide:
        // Spontaneous events come from the window system, for example on minimizing, and are not
        // reported as a show or hide by the program.
        if (!isOuter || e->spontaneous())
            return false;
        deliver(this, WM_SHOWWINDOW, e->type() == QEvent::Show, 0);
        return false;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (!isClient || dynamic_cast<DialogWidget*>(target) != nullptr)
            return false;
        // The other window is not known here, so wParam is 0 and the handler receives a null CWnd.
        deliver(this, e->type() == QEvent::FocusIn ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
        return false;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        if (!isOuter || !target->isWindow())
            return false;
        deliver(this, WM_ACTIVATE,
                MAKEWPARAM(e->type() == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE,
                           target->isMinimized()),
                0);
        return false;
    case QEvent::DragEnter: {
        auto* d = static_cast<QDragEnterEvent*>(e);
        if (!d->mimeData()->hasUrls())
            return false;
        d->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        // Ownership passes to the handler through wParam, and it must end with DragFinish. URLs
        // that are not local files are skipped, so the list can be empty.
        auto* files = new DropFiles;
        for (const QUrl& url : d->mimeData()->urls()) {
            if (url.isLocalFile())
                files->paths.push_back(url.toLocalFile().toStdString());
        }
        d->acceptProposedAction();
        deliver(this, WM_DROPFILES, reinterpret_cast<WPARAM>(files), 0);
        return true;
    }
    default:
        return false;
    }
}

// Surface and paints ---------------------------------------------------------------------

QImage& CWnd::surface() {
    // The window draws into this image, and paintClient copies it to the screen. It is brought to
    // the client size on demand, with old pixels kept at the top left and new area filled with the
    // background, or white without one. The size is at least 1x1 because a null image cannot be
    // painted on.
    QWidget* client = clientWidget();
    QSize size = client != nullptr ? client->size() : QSize(1, 1);
    size = size.expandedTo(QSize(1, 1));
    if (surface_.size() != size) {
        QImage next(size, QImage::Format_RGB32);
        next.fill(toQColor(background_.value_or(RGB(255, 255, 255))));
        if (!surface_.isNull()) {
            // The inner block ends the painter before the image is moved into surface_.
            QPainter p(&next);
            p.drawImage(0, 0, surface_);
        }
        surface_ = std::move(next);
    }
    return surface_;
}

// Schedules a copy of the surface to the screen and leaves invalid_ alone, so no WM_PAINT results.
// Use markExposed when the window has to draw again.
void CWnd::surfaceChanged(const QRect& rect) {
    if (QWidget* client = clientWidget())
        client->update(rect);
}

void CWnd::eraseSurface(const QRect& rect) {
    QImage& img = surface();
    QPainter p(&img);
    p.fillRect(rect, toQColor(background_.value_or(RGB(255, 255, 255))));
    surfaceChanged(rect);
}

// Adds to what the next WM_PAINT must redraw. A request to erase stays pending even if later calls
// do not ask for one.
void CWnd::markExposed(const QRect& rect, bool erase) {
    if (rect.isEmpty())
        return;
    invalid_ |= rect;
    erasePending_ = erasePending_ || erase;
    if (QWidget* client = clientWidget())
        client->update(rect);
}

QRegion CWnd::takeInvalidRegion() {
    QRegion r = invalid_;
    invalid_ = QRegion();
    return r;
}

// First lets the window bring its surface up to date through WM_PAINT, then copies the requested
// region to the widget. The painter on the widget is opened after the message, since the handler
// may destroy the window or change the surface.
void CWnd::paintClient(QWidget* client, const QRegion& region) {
    HWND self = m_hWnd;
    if (!invalid_.isEmpty()) {
        deliver(this, WM_PAINT, 0, 0);
        if (!IsWindow(self))
            return;
        invalid_ = QRegion(); // a handler that did not validate is not asked again
        erasePending_ = false;
    }
    if (region.isEmpty())
        return; // a paint of a hidden window only renews its surface
    QPainter p(client);
    const QImage& img = surface();
    for (const QRect& r : region)
        p.drawImage(r.topLeft(), img, r);
}

void CWnd::Invalidate(BOOL erase) {
    InvalidateRect(nullptr, erase);
}

void CWnd::InvalidateRect(const RECT* rect, BOOL erase) {
    QWidget* client = clientWidget();
    if (client == nullptr)
        return;
    // RECT excludes its right and bottom edges while QRect's corner points are included, hence the
    // -1: {0, 0, 10, 10} covers pixels 0 to 9. An empty RECT gives an empty QRect, which
    // markExposed ignores.
    QRect r = rect == nullptr
                  ? client->rect()
                  : QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
    markExposed(r.intersected(client->rect()), erase != FALSE);
}

void CWnd::ValidateRect(const RECT* rect) {
    if (rect == nullptr) {
        invalid_ = QRegion();
        erasePending_ = false;
        return;
    }
    // Validating a part leaves a pending erase in place for the rest.
    invalid_ -= QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
}

void CWnd::UpdateWindow() {
    QWidget* client = clientWidget();
    if (client == nullptr || invalid_.isEmpty())
        return;
    // repaint() paints at once and normally empties invalid_ through paintClient, which is what
    // the test below relies on.
    if (client->isVisible())
        client->repaint(invalid_);
    // A widget Qt paints itself (a tab bar, the MDI area) never reaches paintClient, and one
    // Qt does not paint now (no size, covered) neither: the window still takes its WM_PAINT,
    // so that what it invalidated does not stay pending for every later message pump.
    if (!invalid_.isEmpty())
        paintClient(client, QRegion());
}

// The +1 turns Qt's inclusive edges back into RECT's exclusive ones. An empty region gives {0, 0,
// 0, 0}, because an empty QRect has its right and bottom at -1. Nothing is validated.
BOOL CWnd::GetUpdateRect(RECT* rect, BOOL) const {
    QRect b = invalid_.boundingRect();
    if (rect != nullptr)
        *rect = RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    return invalid_.isEmpty() ? FALSE : TRUE;
}

// Geometry, state, text -------------------------------------------------------------------

void CWnd::GetClientRect(RECT* rect) const {
    QWidget* client = clientWidget();
    *rect = RECT{0, 0, client ? client->width() : 0, client ? client->height() : 0};
}

void CWnd::GetWindowRect(RECT* rect) const {
    QWidget* w = widget();
    if (w == nullptr) {
        *rect = RECT{};
        return;
    }
    // Screen coordinates in both cases: a top-level window counts its frame and title bar, a child
    // just its own area.
    QPoint g = w->isWindow() ? w->frameGeometry().topLeft() : w->mapToGlobal(QPoint(0, 0));
    QSize s = w->isWindow() ? w->frameGeometry().size() : w->size();
    *rect = RECT{g.x(), g.y(), g.x() + s.width(), g.y() + s.height()};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL) {
    QWidget* w = widget();
    if (w == nullptr)
        return;
    w->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
}

// Returns whether the window was visible before, not whether the call worked. The states that
// exist only for top-level windows turn into a plain show or hide for a child.
BOOL CWnd::ShowWindow(int cmd) {
    QWidget* w = widget();
    if (w == nullptr)
        return FALSE;
    BOOL wasVisible = w->isVisible();
    // Qt sets this attribute on the first explicit show or hide, so it must be read before the
    // switch. The first show then marks the whole client area for painting.
    bool first = !w->testAttribute(Qt::WA_WState_ExplicitShowHide);
    switch (cmd) {
    case SW_HIDE:
        w->hide();
        break;
    case SW_SHOWMAXIMIZED:
        w->isWindow() ? w->showMaximized() : w->show();
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        w->isWindow() ? w->showMinimized() : w->hide();
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        w->isWindow() ? w->showNormal() : w->show();
        break;
    default:
        w->show();
        break;
    }
    if (first && cmd != SW_HIDE)
        markExposed(clientWidget()->rect(), true);
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    return widget() != nullptr && widget()->isVisible();
}
BOOL CWnd::IsIconic() const {
    return widget() != nullptr && widget()->isWindow() && widget()->isMinimized();
}
BOOL CWnd::IsZoomed() const {
    return widget() != nullptr && widget()->isWindow() && widget()->isMaximized();
}

// Returns whether the window was disabled before. Qt also reports a widget as disabled while one
// of its ancestors is.
BOOL CWnd::EnableWindow(BOOL enable) {
    QWidget* w = widget();
    if (w == nullptr)
        return FALSE;
    BOOL wasDisabled = !w->isEnabled();
    w->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    return widget() != nullptr && widget()->isEnabled();
}

void CWnd::SetWindowText(const char* text) {
    if (QWidget* w = widget())
        w->setWindowTitle(QString::fromLocal8Bit(text == nullptr ? "" : text));
}

std::string CWnd::GetWindowText() const {
    QWidget* w = widget();
    return w == nullptr ? std::string() : w->windowTitle().toLocal8Bit().toStdString();
}

// Copies at most size - 1 bytes and closes with a zero. "Settings" into a buffer of 5 gives "Sett"
// and returns 4.
int CWnd::GetWindowText(char* buffer, int size) const {
    if (buffer == nullptr || size <= 0)
        return 0;
    std::string s = GetWindowText();
    int n = std::min<int>(int(s.size()), size - 1);
    std::memcpy(buffer, s.data(), size_t(n));
    buffer[n] = 0;
    return n;
}

CWnd* CWnd::GetParent() const {
    QWidget* w = widget();
    if (w == nullptr)
        return nullptr;
    // A group box frames the controls laid out inside it; it is never their parent window.
    for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
        if (CWnd* c = FromWidget(p); c != nullptr && !c->isGroupFrame())
            return c;
    }
    return nullptr;
}

bool CWnd::isGroupFrame() const {
    return (style_ & WS_CHILD) && (style_ & BS_TYPEMASK) == BS_GROUPBOX &&
           lowerName(className_.c_str()) == "button";
}

// Qt hides a widget when its parent changes, so visibility and geometry are noted first and put
// back after. The registry entry is renewed because the window may have become top-level or
// stopped being so.
CWnd* CWnd::SetParent(CWnd* parent) {
    QWidget* w = widget();
    if (w == nullptr)
        return nullptr;
    CWnd* old = GetParent();
    bool visible = w->isVisible();
    QRect geometry = w->geometry();
    if (parent != nullptr && parent->clientWidget() != nullptr) {
        w->setParent(parent->clientWidget(), Qt::Widget);
        style_ = (style_ & ~WS_POPUP) | WS_CHILD;
    } else {
        w->setParent(nullptr, Qt::Window);
        style_ &= ~WS_CHILD;
    }
    w->setGeometry(geometry);
    setWindowWidget(m_hWnd, w, w->isWindow());
    if (visible)
        w->show();
    return old;
}

CWnd* CWnd::GetDlgItem(int id) const {
    QWidget* w = clientWidget();
    if (w == nullptr)
        return nullptr;
    // Searches descendants at any depth, so a control inside a nested panel is found too. With
    // duplicate ids the first in Qt's order wins.
    for (QWidget* child : w->findChildren<QWidget*>()) {
        CWnd* c = FromWidget(child);
        if (c != nullptr && c != this && c->controlId_ == UINT(id) && c->m_hWnd != nullptr)
            return c;
    }
    return nullptr;
}

CWnd* CWnd::SetFocus() {
    CWnd* old = GetFocus();
    if (QWidget* w = clientWidget())
        w->setFocus(Qt::OtherFocusReason);
    return old;
}

CWnd* CWnd::GetFocus() {
    // The focused widget may be an inner part of a control that carries no CWnd, so the search
    // climbs to the nearest ancestor that has one.
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
        if (CWnd* c = FromWidget(w))
            return c;
    }
    return nullptr;
}

void CWnd::SetForegroundWindow() {
    if (QWidget* w = widget()) {
        QWidget* top = w->window();
        top->raise();
        top->activateWindow();
    }
}

void CWnd::SetIcon(HICON icon, BOOL) {
    if (QWidget* w = widget()) {
        if (const QIcon* i = IconFromHandle(icon))
            w->setWindowIcon(*i);
    }
}

// Changes the stored bits alone; the widget is not shown, hidden or enabled by it. A bit in both
// arguments ends up set.
void CWnd::ModifyStyle(DWORD remove, DWORD add) {
    style_ = (style_ & ~remove) | add;
}

// Timers and capture -----------------------------------------------------------------------

uintptr_t CWnd::SetTimer(uintptr_t id, UINT elapseMs, TIMERPROC proc) {
    QWidget* w = widget();
    if (w == nullptr)
        return 0;
    // Setting an id that is already running replaces its timer, so one id never has two Qt timers.
    KillTimer(id);
    // At least 1 ms, because Qt fires a timer of 0 whenever the event loop is idle.
    int qtId = w->startTimer(int(std::max<UINT>(elapseMs, 1)));
    if (qtId == 0)
        return 0;
    // The two maps must change together: timers_ finds the Qt timer by id for KillTimer, and
    // timersByQtId_ finds the id when the Qt event arrives.
    timers_[id] = {qtId, proc};
    timersByQtId_[qtId] = id;
    return id == 0 ? 1 : id;
}

BOOL CWnd::KillTimer(uintptr_t id) {
    auto it = timers_.find(id);
    if (it == timers_.end())
        return FALSE;
    if (QWidget* w = widget())
        w->killTimer(it->second.first);
    timersByQtId_.erase(it->second.first);
    timers_.erase(it);
    return TRUE;
}

// Takes the mouse from the previous holder first, as one widget holds it at a time. That window
// gets no WM_CAPTURECHANGED from here; ReleaseCapture is what sends it.
CWnd* CWnd::SetCapture() {
    CWnd* old = GetCapture();
    if (QWidget* c = clientWidget()) {
        if (captureWidget() && captureWidget() != c)
            captureWidget()->releaseMouse();
        c->grabMouse();
        captureWidget() = c;
    }
    return old;
}

CWnd* CWnd::GetCapture() {
    return FromWidget(captureWidget().data());
}

// Menus ---------------------------------------------------------------------------------

CMenu* CWnd::GetMenu() const {
    return menu_;
}

// The menu is remembered even without a widget, though the result is then FALSE. From here on
// DestroyWindow destroys it with the window.
BOOL CWnd::SetMenu(CMenu* menu) {
    menu_ = menu;
    QWidget* w = widget();
    if (w == nullptr)
        return FALSE;
    attachMenuBar(w, menu);
    return TRUE;
}

void CWnd::DrawMenuBar() {
    if (menu_ != nullptr && widget() != nullptr)
        attachMenuBar(widget(), menu_);
}

void CWnd::DragAcceptFiles(BOOL accept) {
    if (QWidget* w = widget())
        w->setAcceptDrops(accept != FALSE);
    // Both widgets are set because Qt offers a drop to the widget under the cursor, which is
    // usually the client.
    if (QWidget* c = clientWidget())
        c->setAcceptDrops(accept != FALSE);
}

// Window classes and the flat functions -------------------------------------------------------

WORD RegisterClass(const WNDCLASS* cls) {
    // Zero means failure: a missing name, or one already registered in whatever case. On success
    // the result is the number of classes, which can repeat after UnregisterClass and so does not
    // identify a class.
    if (cls == nullptr || cls->lpszClassName == nullptr || *cls->lpszClassName == 0)
        return 0;
    std::string key = lowerName(cls->lpszClassName);
    if (classes().count(key) != 0)
        return 0;
    ClassInfo info{*cls, cls->lpszClassName, cls->lpszMenuName ? cls->lpszMenuName : ""};
    classes()[key] = info;
    return WORD(classes().size());
}

BOOL UnregisterClass(const char* className, HINSTANCE) {
    return classes().erase(lowerName(className)) ? TRUE : FALSE;
}

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE, void* param) {
    if (classes().count(lowerName(className)) == 0)
        return nullptr;
    auto* wnd = new CWnd;
    // Nobody else holds the object, so it deletes itself at the end of DestroyWindow.
    wnd->setOwnsObject(true);
    // Starts as "default place" and becomes a real rectangle only if position and size are usable.
    // With x 10 and width 200 the right edge is 210; a default or non-positive width drops the
    // given position as well.
    RECT rect{CW_USEDEFAULT, 0, 0, 0};
    if (x != CW_USEDEFAULT && width != CW_USEDEFAULT && height != CW_USEDEFAULT && width > 0 &&
        height > 0 && width <= 0xFFFF && height <= 0xFFFF)
        rect = RECT{x, y, LONG(int64_t(x) + width), LONG(int64_t(y) + height)};
    // For a child the menu argument carries the control id; for a top-level window it is a real
    // menu handle, set below.
    UINT id = (style & WS_CHILD) ? UINT(reinterpret_cast<uintptr_t>(menu)) : 0;
    if (!wnd->CreateEx(exStyle, className, title, style, rect, CWnd::FromHandle(parent), id, param))
        return nullptr; // destroyed during creation, and deleted with it
    if (!(style & WS_CHILD) && menu != nullptr)
        wnd->SetMenu(CMenu::FromHandle(menu));
    return wnd->m_hWnd;
}

BOOL DestroyWindow(HWND hwnd) {
    CWnd* w = CWnd::FromHandle(hwnd);
    return w == nullptr ? FALSE : w->DestroyWindow();
}

// Handles are not reused, so an old one cannot come to mean a newer window.
BOOL IsWindow(HWND hwnd) {
    return CWnd::FromHandle(hwnd) != nullptr;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    CWnd* wnd = CWnd::FromHandle(hwnd);
    return wnd == nullptr ? 0 : wnd->DefWindowProc(msg, w, l);
}

// Looks the handle up and returns the fallback if no window has it. The expression may hold
// several statements and must itself return; a comma in it outside parentheses would split the
// macro's arguments.
#define ZARN_WITH_WINDOW(hwnd, fallback, expr)                                                     \
    do {                                                                                           \
        CWnd* w_ = CWnd::FromHandle(hwnd);                                                         \
        if (w_ == nullptr)                                                                         \
            return fallback;                                                                       \
        expr;                                                                                      \
    } while (0)

BOOL ShowWindow(HWND hwnd, int cmd) {
    ZARN_WITH_WINDOW(hwnd, FALSE, return w_->ShowWindow(cmd));
}
BOOL UpdateWindow(HWND hwnd) {
    ZARN_WITH_WINDOW(hwnd, FALSE, w_->UpdateWindow(); return TRUE);
}
BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase) {
    ZARN_WITH_WINDOW(hwnd, FALSE, w_->InvalidateRect(r, erase); return TRUE);
}
BOOL ValidateRect(HWND hwnd, const RECT* r) {
    ZARN_WITH_WINDOW(hwnd, FALSE, w_->ValidateRect(r); return TRUE);
}
BOOL GetClientRect(HWND hwnd, RECT* r) {
    ZARN_WITH_WINDOW(hwnd, FALSE, w_->GetClientRect(r); return TRUE);
}
BOOL IsIconic(HWND hwnd) {
    ZARN_WITH_WINDOW(hwnd, FALSE, return w_->IsIconic());
}
BOOL SetWindowText(HWND hwnd, const char* t) {
    // Sent as a message so that a window procedure or handler can see the change. The default
    // handling then calls the member function, which sets the text without another message.
    ZARN_WITH_WINDOW(hwnd, FALSE, w_->SendMessage(WM_SETTEXT, 0, LPARAM(t)); return TRUE);
}
int GetWindowText(HWND hwnd, char* b, int n) {
    ZARN_WITH_WINDOW(hwnd, 0, return int(w_->SendMessage(WM_GETTEXT, WPARAM(n), LPARAM(b))));
}
HWND GetDlgItem(HWND hwnd, int id) {
    ZARN_WITH_WINDOW(hwnd, nullptr, CWnd* c = w_->GetDlgItem(id); return c ? c->m_hWnd : nullptr);
}
HWND GetParent(HWND hwnd) {
    ZARN_WITH_WINDOW(hwnd, nullptr, CWnd* p = w_->GetParent(); return p ? p->m_hWnd : nullptr);
}
HWND SetFocus(HWND hwnd) {
    ZARN_WITH_WINDOW(hwnd, nullptr, CWnd* o = w_->SetFocus(); return o ? o->m_hWnd : nullptr);
}
HWND GetFocus() {
    CWnd* f = CWnd::GetFocus();
    return f ? f->m_hWnd : nullptr;
}
BOOL EnableWindow(HWND hwnd, BOOL e) {
    ZARN_WITH_WINDOW(hwnd, FALSE, return w_->EnableWindow(e));
}
BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL r) {
    ZARN_WITH_WINDOW(hwnd, FALSE, w_->MoveWindow(x, y, w, h, r); return TRUE);
}
HWND SetParent(HWND child, HWND parent) {
    ZARN_WITH_WINDOW(child, nullptr, CWnd* o = w_->SetParent(CWnd::FromHandle(parent));
                     return o ? o->m_hWnd : nullptr);
}
uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT ms, TIMERPROC proc) {
    ZARN_WITH_WINDOW(hwnd, 0, return w_->SetTimer(id, ms, proc));
}
BOOL KillTimer(HWND hwnd, uintptr_t id) {
    ZARN_WITH_WINDOW(hwnd, FALSE, return w_->KillTimer(id));
}
HWND SetCapture(HWND hwnd) {
    ZARN_WITH_WINDOW(hwnd, nullptr, CWnd* o = w_->SetCapture(); return o ? o->m_hWnd : nullptr);
}
BOOL SetForegroundWindow(HWND hwnd) {
    ZARN_WITH_WINDOW(hwnd, FALSE, w_->SetForegroundWindow(); return TRUE);
}

BOOL ReleaseCapture() {
    QPointer<QWidget>& c = captureWidget();
    if (!c)
        return TRUE;
    QWidget* w = c.data();
    // The shared pointer is cleared before the window is told, so a WM_CAPTURECHANGED handler sees
    // no capture and may release again or take a new one.
    c = nullptr;
    w->releaseMouse();
    if (CWnd* wnd = CWnd::FromWidget(w))
        deliver(wnd, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    CWnd* c = CWnd::GetCapture();
    return c ? c->m_hWnd : nullptr;
}

std::vector<HWND> TopLevelWindows() {
    return liveWindows(true);
}

HWND FindWindow(const char* className, const char* title) {
    // Works on a snapshot, since the lookups inside take the registry lock themselves. A window
    // that went in the meantime is skipped. The oldest match wins; a null argument matches
    // anything, the class ignores case and the title must be equal.
    for (HWND h : liveWindows(true)) {
        CWnd* w = CWnd::FromHandle(h);
        if (w == nullptr)
            continue;
        if (className != nullptr && lowerName(className) != lowerName(w->className().c_str()))
            continue;
        if (title != nullptr && w->GetWindowText() != title)
            continue;
        return h;
    }
    return nullptr;
}

// Dropped files --------------------------------------------------------------------------------

UINT DragQueryFile(void* drop, UINT index, char* buffer, UINT size) {
    auto* files = static_cast<DropFiles*>(drop);
    if (files == nullptr)
        return 0;
    // This index asks for the number of files. With a null buffer the length of one path is
    // returned without its closing zero, so the caller must allocate one byte more.
    if (index == 0xFFFFFFFFu)
        return UINT(files->paths.size());
    if (index >= files->paths.size())
        return 0;
    const std::string& p = files->paths[index];
    if (buffer == nullptr || size == 0)
        return UINT(p.size());
    // A path that does not fit is cut: 20 bytes into a buffer of 10 gives 9 bytes and a zero, and
    // 9 is returned.
    UINT n = std::min<UINT>(UINT(p.size()), size - 1);
    std::memcpy(buffer, p.data(), n);
    buffer[n] = 0;
    return n;
}

// Ends the handler's ownership of the list that came with WM_DROPFILES. Call it once, after the
// last DragQueryFile; null is accepted.
void DragFinish(void* drop) {
    delete static_cast<DropFiles*>(drop);
}
