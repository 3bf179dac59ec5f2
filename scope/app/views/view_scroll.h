#pragma once
// The scroll bars at the right and bottom edges of a view. Each keeps a scroll record
// (range, page, position, track position); what the user does with one reaches the view as
// WM_HSCROLL or WM_VSCROLL with the scroll code in the low word and the 16-bit thumb
// position in the high word. Changes made by the program notify nothing.

#include "platform/ui/win_types.h"

#include <QPointer>

class CWnd;
class QScrollBar;
class QWidget;

namespace vtscroll {
inline constexpr int kHorizontal = 0; // SB_HORZ
inline constexpr int kVertical = 1;   // SB_VERT
inline constexpr UINT kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3;
inline constexpr UINT kThumbPosition = 4, kThumbTrack = 5, kTop = 6, kBottom = 7, kEnd = 8;
inline constexpr UINT kRange = 0x1, kPage = 0x2, kPos = 0x4, kTrackPos = 0x10;
inline constexpr UINT kAll = kRange | kPage | kPos | kTrackPos;
} // namespace vtscroll

struct VTScrollInfo {
    UINT cbSize = sizeof(VTScrollInfo);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

class VTViewScrollBars {
public:
    // Makes both bars on the view's widget.
    void Create(CWnd* view);
    // Places the bars along the edges of a client area of `width` x `height` and answers the
    // area left between them.
    void Layout(int width, int height, int* innerWidth, int* innerHeight);
    BOOL Set(int bar, const VTScrollInfo& info);
    BOOL Get(int bar, VTScrollInfo* info) const;
    QScrollBar* Bar(int bar) const;
    int Thickness() const;

private:
    void Apply(int bar);
    void Tell(int bar, UINT code, int pos);
    CWnd* view_ = nullptr;
    QPointer<QScrollBar> horizontal_, vertical_;
    VTScrollInfo info_[2];
    bool applying_ = false;
};
