/*
 * Two modeless dialogs show the progress of long work that runs on the UI thread. Each disables
 * the main window as it opens, and its Close enables that window again and destroys the dialog's
 * own. Nothing is redrawn or clicked unless the working code pumps, so callers go through
 * PumpPendingMessages between steps. Cancel in the wait dialog is remembered in the object and in
 * the caller's flag, so the answer outlives the window.
 */
#include "scope/app/shell/dialogs/wait_dialogs.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "scope/app/shell/dialogs/shell_dialog_ids.h"
#include "scope/app/shell/dialogs/shell_dialog_resources.h"

#include <algorithm>
#include <cstdio>

namespace velotrace::shell {

namespace {
// Idle work that never says it is done still lets the caller go on.
constexpr long kMostIdleCounts = 1000;

// An explicit window wins; otherwise the application's main window is taken, which may be null, so
// users of main_ test it.
CWnd* mainWindowOr(CWnd* given) {
    return given != nullptr ? given : AfxGetMainWnd();
}
} // namespace

// The quit request is checked before pumping, after the messages and after the idle work, since
// either of them may raise it. With a quit already pending, nothing is handled at all.
bool PumpPendingMessages() {
    if (zarn::ui::QuitRequested())
        return false;
    zarn::ui::ProcessPendingMessages();
    if (zarn::ui::QuitRequested())
        return false;
    // OnIdle is called with rising counts until it returns false: true for 0 and 1 and false for 2
    // makes three calls.
    if (CWinApp* app = AfxGetApp())
        for (long count = 0; count < kMostIdleCounts && app->OnIdle(count); ++count) {
        }
    return !zarn::ui::QuitRequested();
}

VTKeldorWaitDialog::VTKeldorWaitDialog(bool* continueFlag, UINT titleId, int messageId,
                                       CWnd* mainWindow)
    : CDialog(IDD_WAIT), flag_(continueFlag), main_(mainWindowOr(mainWindow)) {
    const HINSTANCE module = ShellDialogModule();
    open(LoadStringResource(titleId, module),
         messageId == -1 ? std::string() : LoadStringResource(UINT(messageId), module));
}

VTKeldorWaitDialog::VTKeldorWaitDialog(bool* continueFlag, const std::string& title,
                                       const std::string& message, CWnd* mainWindow)
    : CDialog(IDD_WAIT), flag_(continueFlag), main_(mainWindowOr(mainWindow)) {
    open(title, message);
}

// Both constructors end here. The resource module is set before Create, which needs it to find the
// template.
void VTKeldorWaitDialog::open(const std::string& title, const std::string& message) {
    setResourceModule(ShellDialogModule());
    if (main_ != nullptr)
        main_->EnableWindow(FALSE);
    // Not a child of the main window, which is disabled while the dialog exists.
    if (!Create(IDD_WAIT, nullptr))
        return;
    CWnd::SetWindowText(title.c_str());
    SetDlgItemText(IDC_WAIT_MESSAGE, message.c_str());
    ShowWindow(SW_SHOW);
}

VTKeldorWaitDialog::~VTKeldorWaitDialog() {
    Close();
}

void VTKeldorWaitDialog::SetPercent(int percent) {
    if (m_hWnd == nullptr)
        return;
    // The text and the bar share the clamped value, so 130 shows as 100% and -5 as 0%.
    const int shown = std::clamp(percent, 0, 100);
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", shown);
    SetDlgItemText(IDC_WAIT_PERCENT, text);
    if (auto* bar = dynamic_cast<CProgressCtrl*>(GetDlgItem(IDC_WAIT_PROGRESS)))
        bar->SetPos(shown);
}

void VTKeldorWaitDialog::SetText(const char* text) {
    if (m_hWnd != nullptr)
        SetDlgItemText(IDC_WAIT_MESSAGE, text);
}

// May be called repeatedly: after Cancel has closed the window, the destructor's call finds no
// handle and returns.
void VTKeldorWaitDialog::Close() {
    if (m_hWnd == nullptr)
        return;
    // The main window may have been destroyed before the dialog, so its handle is checked first.
    // It is enabled before the dialog goes so that it can take the activation back.
    if (main_ != nullptr && IsWindow(main_->m_hWnd))
        main_->EnableWindow(TRUE);
    DestroyWindow();
}

void VTKeldorWaitDialog::OnCancel() {
    // Kept in the object because Cancelled() is asked after the window is gone.
    cancelled_ = true;
    if (flag_ != nullptr)
        *flag_ = false;
    Close();
}

VTKeldorRestoreCfgProgressDialog::VTKeldorRestoreCfgProgressDialog(CWnd* mainWindow)
    : CDialog(IDD_RESTORE_PROGRESS), main_(mainWindowOr(mainWindow)) {
    setResourceModule(ShellDialogModule());
    if (main_ != nullptr)
        main_->EnableWindow(FALSE);
    if (!Create(IDD_RESTORE_PROGRESS, nullptr))
        return;
    SetDlgItemText(IDC_RESTORE_TEXT, "Preparing to restore settings.");
    ShowWindow(SW_SHOW);
}

VTKeldorRestoreCfgProgressDialog::~VTKeldorRestoreCfgProgressDialog() {
    Close();
}

bool VTKeldorRestoreCfgProgressDialog::SetText(const char* text) {
    if (m_hWnd == nullptr)
        return false;
    SetDlgItemText(IDC_RESTORE_TEXT, text);
    // Pumping here lets the new text paint before the caller's next step blocks the thread.
    return PumpMessages();
}

void VTKeldorRestoreCfgProgressDialog::Close() {
    if (m_hWnd == nullptr)
        return;
    if (main_ != nullptr && IsWindow(main_->m_hWnd))
        main_->EnableWindow(TRUE);
    DestroyWindow();
}

} // namespace velotrace::shell
