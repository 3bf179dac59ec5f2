#pragma once
// The status bar of a scope display's child frame, painted by itself: the coloured state
// pane, the time base, the time at the centre of the display and the readouts of the two
// graphic cursors and their difference.

#include "platform/sync/waitable.h"
#include "platform/ui/docking/docking.h"

#include <QFont>
#include <optional>
#include <string>

// One cursor readout as the display gives it.
struct VTCursorReadout {
    bool Shown = false;             // a valid position (difference: both cursors valid)
    std::string Text;               // time, then ", value" or ", --"
    std::optional<COLORREF> Colour; // the trace channel's colour; default: inverted background
    bool Italic = false;            // the trace is drawn shifted by its alignment
    bool StrikeOut = false;         // the trace channel holds no data
};

// What the bar reads of the display in its frame (the time-domain views give it).
class VTStatusBarView {
public:
    virtual ~VTStatusBarView() = default;
    virtual bool HasDocument() const = 0;
    // The system's status word with bit 31 when the card is not in continuous mode.
    virtual uint32_t StatusWord() const = 0;
    virtual COLORREF BackgroundColour() const = 0;
    virtual std::string TimePerDivisionText() const = 0;
    virtual std::string CenterTimeText() const = 0;
    // Type 0: cursor 1, 1: cursor 2, 2: difference.
    virtual VTCursorReadout CursorReadout(int type) const = 0;
};

class VTStatusBar : public SECStatusBar {
public:
    VTStatusBar();
    ~VTStatusBar() override;

    void SetPaneFlags(uint32_t flags);
    void DrawStatePane(CDC* dc);
    void DrawTimeBasePane(CDC* dc);
    void DrawPositionPane(CDC* dc);
    void DrawCursorPanes(CDC* dc);
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    // The idle update: cursor panes, then the state pane from the status word.
    void OnUpdateCmdUI(CFrameWnd* target);

    // The "precision" command-line option (0 when not given).
    int Precision = 0;
    // The panes' font; the application's unless set.
    std::optional<QFont> Font;
    // The view the panes describe; the frame's active view unless set.
    VTStatusBarView* View = nullptr;

    CRect StatePaneRect() const { return state_; }
    CRect TimeBasePaneRect() const { return timeBase_; }
    CRect PositionPaneRect() const { return position_; }
    CRect CursorPaneRect(int type) const { return cursor_[type]; }
    uint32_t Flags() const { return flags_; }
    zarn::sync::Mutex& PaneMutex() { return paneMutex_; }

private:
    VTStatusBarView* view() const;
    QFont paneFont() const;
    void layout();
    void drawTextPane(CDC* dc, const CRect& pane, const std::string& text, bool replaceGlyphs);
    void drawCursorPane(CDC* dc, int type);

    CRect state_, timeBase_, position_;
    CRect cursor_[3];
    bool painting_ = false;
    zarn::sync::Mutex paneMutex_;
    uint32_t flags_ = 0xFFFFFFFFu;
    bool drawingState_ = false;
    int layoutHeight_ = 0;
};

// A display child frame with the status bar at its bottom.
class VTStatusChildFrame : public SECMDIChildWnd {
public:
    int OnCreate(CREATESTRUCT* cs) override;
    void OnUpdateFrameUI() override;
    VTStatusBar StatusBar;
};
