#pragma once
// The scroll-bar control: a Qt scroll bar that keeps a scroll-information record (range,
// page, position, track position) and tells its parent what the user did as WM_HSCROLL or
// WM_VSCROLL with the SB_ code in the low word, the 16-bit thumb position in the high word
// and the bar's own handle as lParam. Changes made by the program notify nothing.

#include "platform/ui/core/controls.h"

class QScrollBar;
class QWidget;

// Scroll codes.
constexpr UINT SB_LINEUP = 0;
constexpr UINT SB_LINELEFT = 0;
constexpr UINT SB_LINEDOWN = 1;
constexpr UINT SB_LINERIGHT = 1;
constexpr UINT SB_PAGEUP = 2;
constexpr UINT SB_PAGELEFT = 2;
constexpr UINT SB_PAGEDOWN = 3;
constexpr UINT SB_PAGERIGHT = 3;
constexpr UINT SB_THUMBPOSITION = 4;
constexpr UINT SB_THUMBTRACK = 5;
constexpr UINT SB_TOP = 6;
constexpr UINT SB_LEFT = 6;
constexpr UINT SB_BOTTOM = 7;
constexpr UINT SB_RIGHT = 7;
constexpr UINT SB_ENDSCROLL = 8;

// Scroll-bar styles.
constexpr DWORD SBS_HORZ = 0x0000;
constexpr DWORD SBS_VERT = 0x0001;

// Members of a scroll-information record.
constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};
using LPSCROLLINFO = SCROLLINFO*;

class CScrollBar : public CControl {
public:
    // A child scroll bar, horizontal unless `style` has SBS_VERT.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    QScrollBar* scrollBar() const;
    bool horizontal() const;

    // The thumb runs from nMin to nMax - max(nPage - 1, 0); positions outside are clamped.
    BOOL SetScrollInfo(const SCROLLINFO* info, BOOL redraw = TRUE);
    BOOL GetScrollInfo(SCROLLINFO* info, UINT mask = SIF_ALL) const;
    int GetScrollPos() const;
    int SetScrollPos(int pos, BOOL redraw = TRUE);
    void SetScrollRange(int min, int max, BOOL redraw = TRUE);
    void GetScrollRange(int* min, int* max) const;

    QString controlText() const override;
    bool userSetText(const QString& text) override; // a typed position: as a thumb drag

    // For the layer: wires a scroll bar made for a dialog template.
    void attach(QScrollBar* bar, DWORD style, UINT id);

private:
    void tell(UINT code, int pos);
    void applyRange();

    SCROLLINFO info_{};
    bool tracking_ = false;
};

namespace zarn::ui {
// The control and its widget for a dialog template of kind "ScrollBar".
std::unique_ptr<CControl> createScrollBar(DWORD style, QWidget* parent, QWidget** widget);
} // namespace zarn::ui
