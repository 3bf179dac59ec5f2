#pragma once
// The child frames of a system's views: a display's frame with its left bar and status bar,
// an FFT view's frame with the FFT status bar; titles from the card name and the frame's
// number, the first display maximised and later ones tiled, and the close rules (the last
// display stays, a frame waits for a running print job).

#include "platform/ui/docking/docking.h"
#include "scope/app/views/display_left_bar.h"
#include "scope/app/views/view_links.h"

#include <memory>
#include <mutex>
#include <string>

class VTDisplay;

inline constexpr UINT kChildStatusBarId = 59393;
inline constexpr UINT kShowLeftBarCommand = 32938;
inline constexpr UINT kShowStatusBarCommand = 32939;

// The display frame's status bar: the cursor panes of its display.
class VTChildFrm;
class VTDisplayStatusBar : public SECStatusBar {
public:
    explicit VTDisplayStatusBar(VTChildFrm* frame) : frame_(frame) {}
    void OnPaint() override;

private:
    VTChildFrm* frame_;
};

class VTChildFrm : public SECMDIChildWnd {
public:
    VTChildFrm();
    ~VTChildFrm() override;
    BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                   CCreateContext* context = nullptr) override;

    VTDisplay* GetDisplay() const;
    void RedrawLeftBar();
    // "YT%d" with the frame's number (1 when it is not above 1).
    std::string GetDisplayTitle() const;
    // The frame's number among its document's frames (1 for the first).
    int WindowNumber() const { return windowNumber_; }
    // Maximises the first frame of a system and tiles the frames when a later one opens.
    void ActivateFrame(int show);
    void OnUpdateFrameTitle();
    void OnClose() override;
    // Files dropped on a display are not opened; the drop only brings its frame forward.
    void OnDropFiles(void* drop) override;
    VTDisplayBarLeft* LeftBar() { return leftBar_.get(); }
    VTDisplayStatusBar* StatusBar() { return statusBar_.get(); }
    bool IsLeftBarShown() const;
    bool IsStatusBarShown() const;
    void ShowLeftBar(bool show);
    void ShowStatusBar(bool show);
    // Of the view's frame, when it is a display frame.
    static VTChildFrm* Of(const CView* view);
    // The application's arrangement flag: set, frames open as asked.
    static bool& ArrangementSuppressed();

private:
    void ToggleLeftBar();
    void ToggleStatusBar();
    void OnUpdateLeftBar(CCmdUI* ui);
    void OnUpdateStatusBar(CCmdUI* ui);

    std::unique_ptr<VTDisplayBarLeft> leftBar_;
    std::unique_ptr<VTDisplayStatusBar> statusBar_;
    int windowNumber_ = 1;
    bool arranged_ = false;
    bool closeConfirmed_ = false;
    bool closeQueued_ = false;
};

// The view an FFT status bar reads its span and centre from.
class VTSpanSource {
public:
    virtual ~VTSpanSource() = default;
    virtual double HorizontalSpan() const = 0;   // Hz
    virtual double HorizontalCenter() const = 0; // Hz
};

struct VTFftPrecision {
    int32_t FftHPrecision = 3;
    int32_t FftVPrecision = 3;
};
VTFftPrecision& VTGetFftPrecision();

class CAxStatusBar : public SECStatusBar {
public:
    static constexpr COLORREF kNotShown = 0xFF000000;

    CAxStatusBar();
    ~CAxStatusBar() override;
    void UpdateSpanAndCenter(const VTSpanSource* view);
    void SetCursorReadout(int index, COLORREF colour, double position, double value);
    void SetBackgroundColor(COLORREF colour);
    // The five box texts as they are drawn (micro and plus-minus signs replaced).
    std::vector<std::string> BoxTexts() const;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }

private:
    void repaintNow();
    mutable std::recursive_mutex lock_;
    std::string span_, centre_, cursor1_, cursor2_, difference_;
    COLORREF colour1_ = kNotShown, colour2_ = kNotShown, boxColour_ = 0;
    bool painting_ = false;
    double value1_ = 0, position1_ = 0, value2_ = 0, position2_ = 0;
};

class VTAxChildFrm : public SECMDIChildWnd {
public:
    BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                   CCreateContext* context = nullptr) override;
    void OnUpdateFrameTitle();
    void OnClose() override;
    CAxStatusBar* StatusBar() { return statusBar_.get(); }

private:
    std::unique_ptr<CAxStatusBar> statusBar_;
    int windowNumber_ = 1;
    bool closeQueued_ = false;
};

// Replaces characters the bar's font cannot show: the micro sign by "<", plus-minus by ">".
std::string VTStatusBarText(std::string text);
// Installs the frames as the views' left-bar and status-bar links.
void VTInstallFrameLinks();
