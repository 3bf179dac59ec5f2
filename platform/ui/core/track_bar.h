#pragma once
// The track-bar control: a Qt slider with a range, a position, line and page sizes and tick
// marks, answering the TBM_ messages. It moves itself as the user drags it or presses its
// keys, then tells its parent as WM_HSCROLL or WM_VSCROLL with the TB_ code in the low word
// (the thumb position in the high word for TB_THUMBTRACK and TB_THUMBPOSITION) and its own
// handle as lParam; every user action ends with TB_ENDTRACK. A vertical bar has its minimum
// at the top. Changes made by the program notify nothing.

#include "platform/ui/core/controls.h"

class QSlider;
class QWidget;

// Track-bar styles.
constexpr DWORD TBS_AUTOTICKS = 0x0001;
constexpr DWORD TBS_VERT = 0x0002;
constexpr DWORD TBS_HORZ = 0x0000;
constexpr DWORD TBS_NOTICKS = 0x0010;

// Track-bar messages.
constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETPOS = WM_USER + 5;
constexpr UINT TBM_SETRANGE = WM_USER + 6;
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
constexpr UINT TBM_SETTICFREQ = WM_USER + 20;
constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;
constexpr UINT TBM_GETPAGESIZE = WM_USER + 22;
constexpr UINT TBM_SETLINESIZE = WM_USER + 23;
constexpr UINT TBM_GETLINESIZE = WM_USER + 24;

// Notification codes of WM_HSCROLL and WM_VSCROLL from a track bar.
constexpr UINT TB_LINEUP = 0;
constexpr UINT TB_LINEDOWN = 1;
constexpr UINT TB_PAGEUP = 2;
constexpr UINT TB_PAGEDOWN = 3;
constexpr UINT TB_THUMBPOSITION = 4;
constexpr UINT TB_THUMBTRACK = 5;
constexpr UINT TB_TOP = 6;
constexpr UINT TB_BOTTOM = 7;
constexpr UINT TB_ENDTRACK = 8;

class CSliderCtrl : public CControl {
public:
    // A child track bar, horizontal unless `style` has TBS_VERT.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    QSlider* slider() const;
    bool vertical() const;

    void SetRange(int min, int max, BOOL redraw = FALSE);
    void SetRangeMin(int min, BOOL redraw = FALSE);
    void SetRangeMax(int max, BOOL redraw = FALSE);
    int GetRangeMin() const { return min_; }
    int GetRangeMax() const { return max_; }
    int GetPos() const { return pos_; }
    void SetPos(int pos); // clamped to the range
    int SetLineSize(int size);
    int GetLineSize() const { return line_; }
    int SetPageSize(int size);
    int GetPageSize() const { return page_; }
    void SetTicFreq(int frequency);

    QString controlText() const override;
    // A typed position: as a finished drag of the thumb (track, position, end).
    bool userSetText(const QString& text) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // For the layer: wires a track bar made for a dialog template.
    void attach(QSlider* slider, DWORD style, UINT id);

private:
    void tell(UINT code, int pos);
    void apply();

    int min_ = 0, max_ = 100, pos_ = 0, line_ = 1, page_ = 20, ticks_ = 1;
};

namespace zarn::ui {
// The control and its widget for a dialog template of kind "msctls_trackbar32".
std::unique_ptr<CControl> createTrackBar(DWORD style, QWidget* parent, QWidget** widget);
} // namespace zarn::ui
