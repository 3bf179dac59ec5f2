#pragma once
// A window: a QWidget with a handle (HWND) that code can pass around and post or send
// messages to. Qt events arriving at the widget become the window's messages (WM_SIZE,
// WM_KEYDOWN, WM_CHAR, WM_LBUTTONDOWN, WM_TIMER, WM_PAINT, WM_CLOSE ...), which reach
// WindowProc: the handler table of CCmdTarget first, then the named virtual handlers
// (OnCreate, OnPaint, OnTimer, OnCommand ...), then DefWindowProc.
//
// Handles are checked: a handle whose window was destroyed is refused everywhere (posts
// fail, sends answer 0), and handle values are never reused within a process.
//
// Each window keeps a surface image of its client area: drawing goes into it, paints show
// it, erasing fills it with the class brush, and its pixels persist between paints.

#include "platform/ui/core/cmd_target.h"

#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CDC;
class CMenu;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, uintptr_t, DWORD);

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The window object of a live handle; null for a stale or foreign one.
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromWidget(const QWidget* widget);

    // Creates a plain window (a child when `style` has WS_CHILD and a parent is given).
    BOOL CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style,
                  const RECT& rect, CWnd* parent, UINT id, void* createParam = nullptr);
    BOOL Create(const char* className, const char* title, DWORD style, const RECT& rect,
                CWnd* parent, UINT id) {
        return CreateEx(0, className, title, style, rect, parent, id);
    }
    BOOL DestroyWindow();

    // Messages
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT Default(); // DefWindowProc for the message being handled
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe = false) override;

    // Named handlers (defaults do what the default window procedure does).
    virtual int OnCreate(CREATESTRUCT* cs);
    virtual void OnDestroy();
    virtual void OnNcDestroy();
    virtual void PostNcDestroy() {}
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(CDC* dc);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnMove(int x, int y);
    virtual void OnClose();
    virtual void OnTimer(uintptr_t id);
    virtual void OnChar(UINT ch, UINT repeat, UINT flags);
    virtual void OnKeyDown(UINT vk, UINT repeat, UINT flags);
    virtual void OnKeyUp(UINT vk, UINT repeat, UINT flags);
    virtual void OnLButtonDown(UINT flags, POINT pt);
    virtual void OnLButtonUp(UINT flags, POINT pt);
    virtual void OnLButtonDblClk(UINT flags, POINT pt);
    virtual void OnRButtonDown(UINT flags, POINT pt);
    virtual void OnRButtonUp(UINT flags, POINT pt);
    virtual void OnMouseMove(UINT flags, POINT pt);
    virtual BOOL OnMouseWheel(UINT flags, short delta, POINT pt);
    virtual void OnContextMenu(CWnd* wnd, POINT screenPt);
    virtual void OnSetFocus(CWnd* old);
    virtual void OnKillFocus(CWnd* next);
    virtual void OnActivate(UINT state, CWnd* other, BOOL minimized);
    virtual void OnDropFiles(void* drop);
    virtual void OnShowWindow(BOOL show, UINT status);

    // Geometry, text, state
    void GetClientRect(RECT* rect) const;
    void GetWindowRect(RECT* rect) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT& rect, BOOL repaint = TRUE) {
        MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
    }
    BOOL ShowWindow(int cmd);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    void SetWindowText(const char* text);
    std::string GetWindowText() const;
    int GetWindowText(char* buffer, int size) const;
    int GetDlgCtrlID() const { return controlId_; }
    CWnd* GetParent() const;
    CWnd* SetParent(CWnd* parent);
    CWnd* GetDlgItem(int id) const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    void SetForegroundWindow();
    void BringWindowToTop() { SetForegroundWindow(); }
    void SetIcon(HICON icon, BOOL big);
    DWORD GetStyle() const { return style_; }
    void ModifyStyle(DWORD remove, DWORD add);
    const std::string& className() const { return className_; }
    // A group box: it frames the controls that follow it in a dialog template.
    bool isGroupFrame() const;

    // Painting
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void ValidateRect(const RECT* rect);
    void UpdateWindow();
    BOOL GetUpdateRect(RECT* rect, BOOL erase = FALSE) const;
    // The client-area image that drawing goes into and paints show.
    QImage& surface();
    // Tells the window that `rect` of the surface changed (drawing outside a paint).
    void surfaceChanged(const QRect& rect);
    // The brush colour (0x00BBGGRR) that erasing fills with; none: no erase.
    void setBackgroundColor(std::optional<COLORREF> colour) { background_ = colour; }
    std::optional<COLORREF> backgroundColor() const { return background_; }
    // Fills `rect` of the surface with the background colour.
    void eraseSurface(const QRect& rect);

    // Timers, capture
    uintptr_t SetTimer(uintptr_t id, UINT elapseMs, TIMERPROC proc = nullptr);
    BOOL KillTimer(uintptr_t id);
    CWnd* SetCapture();
    static CWnd* GetCapture();

    // Menus and accelerators
    CMenu* GetMenu() const;
    BOOL SetMenu(CMenu* menu);
    void DrawMenuBar();
    void setAccelerators(HACCEL table) { accelerators_ = table; }
    HACCEL accelerators() const { return accelerators_; }
    void DragAcceptFiles(BOOL accept = TRUE);

    // A message box owned by this window (common_dialogs.cpp).
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = 0);

    // Dialog-item shortcuts (dialog.cpp)
    void SetDlgItemText(int id, const char* text);
    int GetDlgItemText(int id, char* buffer, int size) const;
    std::string GetDlgItemText(int id) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int first, int last, int check);
    LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

    // The widget that is this window, and the one its client area is drawn on (they differ
    // for frames: a QMainWindow and its central widget).
    QWidget* widget() const { return widget_.data(); }
    QWidget* clientWidget() const;

    // For the layer: attaches a widget made elsewhere (controls, frames, dialogs).
    void attachWidget(QWidget* widget, QWidget* client, const char* className, DWORD style,
                      UINT id);
    void setWindowProcedure(WNDPROC proc) { procedure_ = proc; }
    WNDPROC windowProcedure() const { return procedure_; }
    // Delivers a Qt event to the window as its message; true when consumed.
    bool handleQtEvent(QWidget* target, QEvent* event);
    void paintClient(QWidget* client, const QRegion& region);
    void markExposed(const QRect& rect, bool erase);
    bool hasPendingPaint() const { return !invalid_.isEmpty(); }
    bool eraseOnPaint() const { return erasePending_; }
    void clearErase() { erasePending_ = false; }
    QRegion takeInvalidRegion();
    void setOwnsObject(bool owns) { ownsObject_ = owns; } // deleted with its window
    void sendCreate(const char* title, void* createParam);

protected:
    void setControlId(UINT id) { controlId_ = id; }

private:
    void releaseWidget();
    void destroyChildren();
    LRESULT dispatchStandard(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);

    QPointer<QWidget> widget_;
    QPointer<QWidget> client_;
    std::string className_;
    DWORD style_ = 0;
    UINT controlId_ = 0;
    WNDPROC procedure_ = nullptr;
    HACCEL accelerators_ = nullptr;
    CMenu* menu_ = nullptr;
    std::map<int, uintptr_t> timersByQtId_;
    std::map<uintptr_t, std::pair<int, TIMERPROC>> timers_;
    QImage surface_;
    QRegion invalid_;
    bool erasePending_ = false;
    std::optional<COLORREF> background_;
    bool ownsObject_ = false;
    bool destroying_ = false;
    MSG current_{};
    QMetaObject::Connection destroyedConnection_;
};

// Window classes and the flat window functions, for programs written as a window procedure.
struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr; // a system colour index + 1, or a brush made from a colour
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
};
using WNDCLASSA = WNDCLASS;

WORD RegisterClass(const WNDCLASS* cls);
BOOL UnregisterClass(const char* className, HINSTANCE instance);
// A class brush from a colour; a system colour index + 1 also serves as a brush.
HBRUSH CreateClassBrush(COLORREF colour);
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param);
inline HWND CreateWindow(const char* className, const char* title, DWORD style, int x, int y,
                         int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                         void* param) {
    return CreateWindowEx(0, className, title, style, x, y, width, height, parent, menu, instance,
                          param);
}
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL UpdateWindow(HWND hwnd);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL IsIconic(HWND hwnd);
BOOL SetWindowText(HWND hwnd, const char* text);
int GetWindowText(HWND hwnd, char* buffer, int size);
HWND GetDlgItem(HWND dialog, int id);
HWND GetParent(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
HWND SetParent(HWND child, HWND parent);
uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, uintptr_t id);
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL SetForegroundWindow(HWND hwnd);
// A top-level window of this process by class name and/or title (null matches any).
HWND FindWindow(const char* className, const char* title);
// Top-level windows of the process, in creation order.
std::vector<HWND> TopLevelWindows();

// Dropped files (WM_DROPFILES): index 0xFFFFFFFF gives the count; a null buffer the length.
UINT DragQueryFile(void* drop, UINT index, char* buffer, UINT size);
void DragFinish(void* drop);
