#pragma once
// The first main window of Velotrace: a multiple-document frame with one child window per
// system document, the menu of resource 120 and the capture-done message. Closing it saves
// the last configuration and ends the program. The docking bars, tool bar and full-screen
// mode come with the complete frame; until then it keeps their flags as the configuration
// saved them.

#include "platform/ui/core/docview.h"
#include "scope/app/model/system_links.h"
#include "scope/app/shell/app_options.h"

inline constexpr UINT IDR_VT_MAINFRAME = 120;
inline constexpr UINT WM_VT_CAPTURE_DONE = WM_APP + 6;

class VTMainFrame : public CMDIFrameWnd, public VTFrameLink {
public:
    VTMainFrame();

    void OnClose() override;
    LRESULT OnCaptureDone(WPARAM card, LPARAM);

    // What the configuration saves and restores of the frame.
    VTFrameState State;

    // ---- VTFrameLink
    CWnd* MainWindow() override { return this; }
    CCmdTarget* ActiveDocument() override { return GetActiveDocument(); }
    bool ActivateSystemWindow(const std::string& cardName) override;
    CFrameWnd* ActiveChildFrame() override { return MDIGetActive(); }

private:
    bool closing_ = false;
};
