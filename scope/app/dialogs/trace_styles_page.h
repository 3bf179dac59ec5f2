#pragma once
// The "Drawing" page of a channel bar: how the channel's trace in the active display is
// drawn (method, connect dots, alignment, range shade and its transparency, colour, pen).

#include "scope/app/dialogs/property_page.h"

class CView;
class VTChannel;
class VTDisplay;
class VTTrace;

namespace velotrace::dialogs {

class VTTraceStylesPrprtDlg : public VTPropertyPage {
public:
    explicit VTTraceStylesPrprtDlg(CWnd* parent);
    // Stores the channel and creates the page inside `parent`.
    virtual BOOL Create(CWnd* parent, VTChannel* channel);

    void RefreshFromActiveDisplay();
    void RefreshForView(CView* view);
    VTChannel* Channel() const { return channel_; }
    UINT HelpContext() const override { return 0x20117; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    // The trace of the page's channel in the active display, and that display.
    VTTrace* ActiveTrace(VTDisplay** display) const;
    static void Repaint(VTDisplay* display);
    void ChooseColour();
    void FormatPen();
    void ShowAlpha(bool show);

    VTChannel* channel_ = nullptr;
};

} // namespace velotrace::dialogs
