#pragma once
// The windows of the display control: the control's own window, which hands its messages
// to the control; the zoom and scroll bar along its bottom; the hidden label edit.

#include "platform/ui/core/scroll_bar.h"
#include "platform/ui/core/wnd.h"

#include <memory>

namespace zarnview {

class CZarnViewCtrl;

// The bar: two zoom buttons and a scroll bar. Button presses become the control's private
// zoom messages; scroll notifications are passed on to the parent unchanged.
class CZarnViewBar : public CWnd {
public:
    ~CZarnViewBar() override;
    // Bit 0 of `style` set: a horizontal bar.
    BOOL create(CWnd* parent, DWORD style, UINT id);
    CScrollBar* scrollBarCtrl(bool horizontal) const;
    bool horizontal() const { return horizontal_; }

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnSize(UINT type, int cx, int cy) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    bool horizontal_ = false;
    std::unique_ptr<CScrollBar> scroll_;
    std::unique_ptr<CWnd> button1_, button2_;
};

// The label edit: a hidden edit child the control keeps but never shows.
class CLabelEdit : public CWnd {
public:
    BOOL create(CWnd* parent, const RECT& rect, UINT id);
};

// The control's window.
class ZarnViewWindow : public CWnd {
public:
    explicit ZarnViewWindow(CZarnViewCtrl* control) : control_(control) {}
    ~ZarnViewWindow() override;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCT* cs) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnSize(UINT type, int cx, int cy) override;
    void OnLButtonDown(UINT flags, POINT pt) override;
    void OnLButtonUp(UINT flags, POINT pt) override;
    void OnMouseMove(UINT flags, POINT pt) override;
    BOOL OnMouseWheel(UINT flags, short delta, POINT pt) override;
    void OnContextMenu(CWnd* wnd, POINT screenPt) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnKeyUp(UINT, UINT, UINT) override {}

    CZarnViewBar& bar() { return bar_; }
    CLabelEdit& labelEdit() { return edit_; }
    // Asks once per entry of the pointer to be told when it leaves.
    void trackLeave();

private:
    CZarnViewCtrl* control_;
    CZarnViewBar bar_;
    CLabelEdit edit_;
    class LeaveWatch;
    struct LeaveWatchDeleter {
        void operator()(LeaveWatch* w) const;
    };
    std::unique_ptr<LeaveWatch, LeaveWatchDeleter> leave_;
};

} // namespace zarnview
