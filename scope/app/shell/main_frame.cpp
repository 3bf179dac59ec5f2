/*
 * Handles the main window's closing, passes finished captures on to the systems by card number,
 * and brings a system's window to the front by card name.
 */
#include "scope/app/shell/main_frame.h"

#include "scope/app/model/system_document.h"
#include "scope/app/shell/vt_application.h"

VTMainFrame::VTMainFrame() {
    onMessage(WM_VT_CAPTURE_DONE, &VTMainFrame::OnCaptureDone);
}

void VTMainFrame::OnClose() {
    // A second close request arriving while the first is still running is dropped.
    if (closing_)
        return;
    closing_ = true;
    VTApplication& app = VTApp();
    app.ShowClosingDialog();
    app.SaveLastConfiguration();
    CMDIFrameWnd::OnClose();
}

LRESULT VTMainFrame::OnCaptureDone(WPARAM card, LPARAM) {
    return VTApp().Systems.OnCaptureDone(static_cast<uint32_t>(card));
}

bool VTMainFrame::ActivateSystemWindow(const std::string& cardName) {
    for (CMDIChildWnd* child : children()) {
        // Children whose active document is no VTSystem give null and are passed over.
        auto* system = dynamic_cast<VTSystem*>(child->GetActiveDocument());
        if (system != nullptr && system->GetCardName() == cardName) {
            child->MDIActivate();
            return true;
        }
    }
    return false;
}
