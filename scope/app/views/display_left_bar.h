#pragma once
// The narrow bar on the left of a display frame: the acquisition's sample rate, clock source
// and SuperRes resolution at its top, and a label block (channel name and record position)
// beside each visible trace, at the trace's zero level.

#include "platform/ui/core/wnd.h"

#include <string>
#include <vector>

class VTChildFrm;
class VTTrace;

class VTDisplayBarLeft : public CWnd {
public:
    static constexpr int kWidth = 80;
    static constexpr UINT kBarId = 32999;

    // A child of `host` (the frame's client), 80 pixels wide.
    BOOL Create(VTChildFrm* frame, QWidget* host);
    bool SetSamplePeriod(double ns);
    bool SetExternalClock(bool on);
    bool SetReferenceClock(bool on);
    bool SetSuperRes(bool on);
    void OnTraceRemoved(VTTrace* trace);
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnMouseMove(UINT flags, POINT pt) override;
    void OnLButtonDown(UINT flags, POINT pt) override;
    void OnLButtonUp(UINT flags, POINT pt) override;
    void OnLButtonDblClk(UINT flags, POINT pt) override;
    void OnContextMenu(CWnd* wnd, POINT screen) override;
    // The mouse left the bar: no drag, no hovered mark.
    void OnMouseLeave();
    // The slope menu (239) of the hovered trigger; false without one.
    bool BuildSlopeMenu(class CMenu& menu);
    static constexpr UINT kPositiveSlope = 32928, kNegativeSlope = 32929;
    // The hovered trigger (index into the document's marks), -1 for none.
    int HoveredTrigger() const { return hovered_; }
    bool IsDragging() const { return dragging_; }
    // The bar's y of a trigger level on a trace, as the display draws its level line.
    static int MarkY(const VTTrace* trace, double levelPercent);
    VTDisplayBarLeft();

    // The header lines: the rate for a known period (ns), then "Ext Clk" or else "Ref Clk",
    // then "%d bits" in SuperRes mode (resolution + ceil(log2 factor)).
    static std::vector<std::string> HeaderLines(double periodNs, bool externalClock,
                                                bool referenceClock, bool superRes,
                                                int resolutionBits, int superResFactor);
    // The three lines of a trace's label block.
    static std::vector<std::string> LabelLines(const std::string& name, int recordCount,
                                               bool allRecords, int shownRecord);

private:
    VTChildFrm* frame_ = nullptr;
    double samplePeriod_ = 0;
    bool externalClock_ = false, referenceClock_ = false, superRes_ = false;
    VTTrace* selectedTrace_ = nullptr;
    void SetSlope(UINT id);
    int hovered_ = -1;
    int menuTrigger_ = -1;
    size_t hoveredIndex_ = 0;
    bool dragging_ = false;
    int grabOffset_ = 0;
};
