#pragma once
// A self-drawn bar that shows a long firmware operation is alive: a row of segments in which
// a highlight moves back and forth, driven by its own animation thread, with an optional
// centred percentage. It also works as a plain progress bar over a value range. Driven by
// the twenty BPM_* messages; everything is drawn off screen and shown in one transfer.

#include "platform/ui/core/wnd.h"
#include "platform/ui/gdi/dc.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// wParam is the value unless stated; every message answers 0.
constexpr UINT BPM_SETNUMSEGMENTS = WM_USER + 1;
constexpr UINT BPM_SETPOS = WM_USER + 2;
constexpr UINT BPM_SETGAP = WM_USER + 3;
constexpr UINT BPM_SETINTERVAL = WM_USER + 4;
constexpr UINT BPM_SETRANGE = WM_USER + 5; // wParam lower, lParam upper
constexpr UINT BPM_SETMODE = WM_USER + 6;
constexpr UINT BPM_START = WM_USER + 7;
constexpr UINT BPM_STOP = WM_USER + 8;
constexpr UINT BPM_STEPIT = WM_USER + 9;
constexpr UINT BPM_SETBUSYTYPE = WM_USER + 10;
constexpr UINT BPM_SETBUSYFILL = WM_USER + 11;
constexpr UINT BPM_SETGRANULARITY = WM_USER + 12;
constexpr UINT BPM_SETCOLBKG = WM_USER + 13;
constexpr UINT BPM_SETCOLBLOCKFACE = WM_USER + 14;
constexpr UINT BPM_SETCOLBLOCKEDGE = WM_USER + 15;
constexpr UINT BPM_SETCOLBLOCKFACEHI = WM_USER + 16;
constexpr UINT BPM_SETCOLBLOCKEDGEHI = WM_USER + 17;
constexpr UINT BPM_RECALC = WM_USER + 18;
constexpr UINT BPM_RESET = WM_USER + 19;
constexpr UINT BPM_USESYSCOL = WM_USER + 20;

constexpr int BPC_MODE_BUSY = 1;
constexpr int BPC_MODE_PROGRESS = 2;
constexpr int BPC_BUSY_PINGPONG = 1;
constexpr int BPC_BUSY_LTR = 2;
constexpr int BPC_BUSY_RTL = 4;
constexpr int BPC_BUSYFILL_BLOCK = 1;
constexpr int BPC_BUSYFILL_SMOOTH = 2;

class CBusyProgressCtrl : public CWnd {
public:
    explicit CBusyProgressCtrl(int segments = 20, int position = 0);
    ~CBusyProgressCtrl() override;

    // A "STATIC" child window with the text "BusyProgressCtrl".
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    void OnSize(UINT type, int cx, int cy) override;

    // Draws the whole bar into `dc` (the off-screen buffer when painting).
    void paint(CDC& dc);

    // Set by the progress dialog's owner from the sector messages; the next step shows them.
    void setShowPercent(bool show) { showPercent_ = show; }
    void setPercent(int percent) { percent_ = percent; }

    int position() const { return position_; }
    int direction() const { return direction_; }
    int fillCount() const { return fillCount_; }
    int mode() const { return mode_; }
    bool isRunning() const { return running_; }
    bool hasAnimationThread() const { return animation_.joinable(); }
    bool hasOffscreenBuffer() const { return memoryDc_ != nullptr; }
    CSize offscreenSize() const { return bufferSize_; }
    double segmentWidth() const { return segmentWidth_; }

protected:
    virtual void EraseBackground(CDC& dc, const CRect& rect);
    virtual void DrawSegment(CDC& dc, const CRect& segment);
    virtual void DrawHighlightedSegment(CDC& dc, const CRect& segment);
    virtual void DrawPartialHighlight(CDC& dc, const CRect& segment, int width);

private:
    void recalcGeometry();
    void step();
    void reset();
    void setMode(int mode);
    void setFillMode(int fillMode);
    void start();
    void stop();
    void animate();
    int stepLimit() const;
    CRect segmentRect(int index) const;
    void dropBuffer();
    void repaint() { Invalidate(FALSE); }

    // Read by the animation thread while the window's thread may change them.
    std::atomic<int> segments_;
    std::atomic<int> position_;
    std::atomic<int> direction_{1};
    std::atomic<int> interval_{100};
    std::atomic<int> mode_{BPC_MODE_BUSY};
    std::atomic<int> busyType_{BPC_BUSY_PINGPONG};
    std::atomic<int> fillMode_{BPC_BUSYFILL_BLOCK};
    std::atomic<int> granularity_{5};
    std::atomic<int> fillCount_;
    std::atomic<bool> running_{false};
    std::atomic<bool> showPercent_{false};
    std::atomic<int> percent_{0};

    CRect rect_;
    int gap_ = 1;
    double segmentWidth_ = 0.0;
    double segmentHeight_ = 0.0;
    int lower_ = 0;
    int upper_ = 100;
    bool systemColours_ = true;
    COLORREF background_;
    COLORREF segmentFill_;
    COLORREF segmentBorder_;
    COLORREF highlightFill_;
    COLORREF highlightBorder_;

    std::unique_ptr<CDC> memoryDc_;
    std::unique_ptr<CBitmap> bitmap_;
    CBitmap* previousBitmap_ = nullptr;
    CSize bufferSize_;

    std::thread animation_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
};

// The system's face colour, which the background follows.
COLORREF systemFaceColour();
