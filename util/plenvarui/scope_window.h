#pragma once
// The scope control's own window, which routes its messages to the control, and the
// horizontal scroll bar child it shows under the plot.

#include "platform/ui/core/wnd.h"

#include <memory>

class QScrollBar;

namespace plenvarui {

class CScopeCtrl;

// SB_ codes of scroll notifications.
enum ScrollCode : unsigned {
    kSbLineLeft = 0,
    kSbLineRight = 1,
    kSbPageLeft = 2,
    kSbPageRight = 3,
    kSbThumbPosition = 4,
    kSbThumbTrack = 5,
    kSbLeft = 6,
    kSbRight = 7,
    kSbEndScroll = 8,
};

// A window of class "SCROLLBAR" around a Qt scroll bar: user actions become WM_HSCROLL with
// their SB_ code to the parent. The range is min..max with `page` units per screen.
class ScopeScrollBar : public CWnd {
public:
    BOOL create(CWnd* parent);
    void setScrollInfo(int64_t min, int64_t max, int64_t page, int64_t pos);
    void setScrollPos(int64_t pos);
    int64_t scrollPos() const;
    int64_t trackPos() const;
    int64_t rangeMax() const { return max_; }
    int64_t page() const { return page_; }
    QScrollBar* bar() const { return bar_; }

private:
    QScrollBar* bar_ = nullptr;
    int64_t max_ = 0;
    int64_t page_ = 0;
};

class ScopeWindow : public CWnd {
public:
    explicit ScopeWindow(CScopeCtrl* control) : control_(control) {}
    ~ScopeWindow() override;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCT* cs) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnLButtonDown(UINT flags, POINT pt) override;
    void OnLButtonUp(UINT, POINT) override {}
    void OnRButtonDown(UINT flags, POINT pt) override;
    void OnRButtonUp(UINT flags, POINT pt) override;
    void OnMouseMove(UINT flags, POINT pt) override;
    BOOL OnMouseWheel(UINT flags, short delta, POINT pt) override;
    void OnContextMenu(CWnd*, POINT) override {}
    void OnTimer(uintptr_t id) override;
    // Asks to be told when the pointer leaves; true when the request stands.
    bool trackMouseLeave();

private:
    CScopeCtrl* control_;
    class LeaveWatch;
    struct LeaveWatchDeleter {
        void operator()(LeaveWatch* w) const;
    };
    std::unique_ptr<LeaveWatch, LeaveWatchDeleter> leave_;
};

} // namespace plenvarui
