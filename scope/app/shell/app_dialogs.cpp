/*
 * Runs the dialogs that the systems and the application ask for, and holds the application's
 * closing, restore-progress and splash windows. A modal choice reaches the caller only after OK; a
 * cancel gives false or an empty list and leaves the outputs as they were. The longer-lived
 * windows sit in members of VTApplication, where a null pointer means there is nothing to close or
 * update, so the closing calls can be made when no window was opened.
 */
#include "scope/app/shell/app_dialogs.h"

#include "platform/ui/core/common_dialogs.h"
#include "scope/app/dialogs/new/vt_dialog_new.h"
#include "scope/app/model/partial_load.h"
#include "scope/app/model/sig_open_dialog.h"
#include "scope/app/model/trace.h"
#include "scope/app/shell/autosave/autosave_dialog.h"
#include "scope/app/shell/controls/splash_wnd.h"
#include "scope/app/shell/dialogs/about_dlg.h"
#include "scope/app/shell/dialogs/closing_dlg.h"
#include "scope/app/shell/dialogs/wait_dialogs.h"
#include "scope/app/shell/main_frame.h"
#include "scope/app/shell/vt_application.h"
#include "scope/app/views/vt_display.h"

#include <QTimer>

namespace {

// The time-domain display of the main frame's active child window, if it is one.
VTDisplay* activeDisplay(VTApplication& app) {
    // Each step may give null: no main frame, no active child, or a view of another kind, for
    // which dynamic_cast gives null. Callers must test the result.
    VTMainFrame* frame = app.MainFrame();
    CMDIChildWnd* child = frame != nullptr ? frame->MDIGetActive() : nullptr;
    return child != nullptr ? dynamic_cast<VTDisplay*>(child->GetActiveView()) : nullptr;
}

} // namespace

std::vector<std::string> VTAppDialogs::ChooseSignalFiles(const std::string& folder) {
    // The open dialog with the preview pane; several files may be chosen.
    VTSigOpenDialog dialog(folder, AfxGetMainWnd());
    if (dialog.DoModal() != IDOK)
        return {};
    return dialog.Files();
}

bool VTAppDialogs::ChoosePartialLoad(const std::string&, const VTSignalFileInfo& info,
                                     VTPartialLoadChoice& choice) {
    VTPartialLoadDlg dialog(info.Records, info.PreTrigger, info.PostTrigger,
                            app_.Systems.BufferSize(), AfxGetMainWnd());
    if (dialog.DoModal() != IDOK)
        return false;
    int32_t first = 1;
    // The dialog hands back post before pre, the reverse of the order its constructor takes them
    // in. The first record goes through a local because it needs converting: record 1 in the
    // dialog becomes FirstRecord 0.
    dialog.GetSelection(choice.Post, choice.Pre, first, choice.RecordCount);
    // The dialog counts records from 1, the file stage from 0.
    choice.FirstRecord = first - 1;
    return true;
}

bool VTAppDialogs::ChooseColour(uint32_t initial, uint32_t& chosen) {
    // CC_RGBINIT makes the dialog start at `initial`; without it the passed colour is ignored.
    CColorDialog dialog(initial, CC_FULLOPEN | CC_RGBINIT);
    if (dialog.DoModal() != IDOK)
        return false;
    chosen = dialog.GetColor();
    return true;
}

bool VTAppDialogs::RunNewDialog(uint32_t kind, uint32_t pages) {
    return VTRunNewDialog(kind, pages);
}

void VTAppDialogs::RunAutoSaveDialog(VTSystem* system) {
    // Stays empty when no time-domain display is active, and the autosave dialog then lists no
    // channels. Otherwise it holds a plain pointer to the display, which must stay alive until the
    // modal dialog returns.
    velotrace::shell::VTAutoSaveDialog::ShownInActiveDisplay shown;
    if (VTDisplay* display = activeDisplay(app_))
        shown = [display](VTChannel* channel) {
            const VTTrace* trace = display->FindTrace(channel);
            return trace != nullptr && trace->IsVisible();
        };
    velotrace::shell::RunAutoSaveDialog(system, std::move(shown), AfxGetMainWnd());
}

// ---- The application's own dialogs

void VTApplication::OnAppAbout() {
    velotrace::shell::CAboutDlg().DoModal();
}

void VTApplication::ShowClosingDialog() {
    if (closing_)
        return;
    closing_ = std::make_unique<velotrace::shell::CClosingDlg>();
    if (!closing_->Create(m_pMainWnd))
        return;
    // Paints the window at once instead of waiting for the message loop to get round to it.
    closing_->UpdateWindow();
}

void VTApplication::OpenRestoreProgress() {
    if (!restoreProgress_)
        restoreProgress_ =
            std::make_unique<velotrace::shell::VTKeldorRestoreCfgProgressDialog>(m_pMainWnd);
}

void VTApplication::CloseRestoreProgress() {
    if (!restoreProgress_)
        return;
    restoreProgress_->Close();
    restoreProgress_.reset();
}

void VTApplication::SetRestoreText(const std::string& text) {
    // Kept even when no progress dialog is open; an open one is also updated at once.
    restoreText_ = text;
    if (restoreProgress_)
        restoreProgress_->SetText(text.c_str());
}

void VTApplication::ShowSplash() {
    splash_ = std::make_unique<velotrace::shell::VTSplashWnd>();
    if (!splash_->Create(nullptr)) {
        // Dropping the failed window leaves splash_ null, so CloseSplash and CloseSplashLater find
        // nothing to do.
        splash_.reset();
        return;
    }
    // Set before the window is shown, because Qt hides a visible widget when its window flags
    // change.
    splash_->widget()->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    splash_->ShowWindow(SW_SHOW);
    splash_->UpdateWindow();
}

void VTApplication::CloseSplash() {
    if (splash_ && splash_->m_hWnd != nullptr)
        splash_->DestroyWindow();
    splash_.reset();
}

void VTApplication::CloseSplashLater(int milliseconds) {
    if (!splash_)
        return;
    // The token outlives an application that ended before the pause did.
    QTimer::singleShot(milliseconds, [this, alive = std::weak_ptr<bool>(alive_)] {
        // The weak pointer expires with alive_, so `this` is not touched after that. A splash
        // already closed when the timer fires does no harm, since CloseSplash accepts a null one.
        if (!alive.expired())
            CloseSplash();
    });
}
