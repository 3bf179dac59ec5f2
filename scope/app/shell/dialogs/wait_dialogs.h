#pragma once
// Modeless dialogs that keep long work on the UI thread interruptible: while one exists the
// main window is disabled, and the caller pumps the messages between its steps. The wait
// dialog shows a percentage and has Cancel (which clears the caller's continue flag); the
// restore-progress dialog shows a text and ignores Escape. The wait dialog is the progress of
// the model's long saves once InstallShellSaveProgress (save_progress_install.h) has run.

#include "platform/ui/core/dialog.h"
#include "scope/app/model/save_progress.h"

#include <string>

namespace velotrace::shell {

// Handles every waiting message, then the application's idle work (counts 0, 1, 2 ...).
// False once a quit was met: it stays in force for the outermost loop.
bool PumpPendingMessages();

class VTKeldorWaitDialog : public CDialog, public IVTSaveProgress {
public:
    // `continueFlag` is the caller's; the dialog only writes false into it. A message id of
    // -1 shows no message. `mainWindow` defaults to the application's main window.
    VTKeldorWaitDialog(bool* continueFlag, UINT titleId, int messageId = -1,
                       CWnd* mainWindow = nullptr);
    // For callers that keep their texts in a table of their own.
    VTKeldorWaitDialog(bool* continueFlag, const std::string& title, const std::string& message,
                       CWnd* mainWindow = nullptr);
    ~VTKeldorWaitDialog() override;

    void SetPercent(int percent) override;
    void SetText(const char* text);
    void SetText(const std::string& text) override { SetText(text.c_str()); }
    bool IsOpen() const { return m_hWnd != nullptr; }
    bool PumpMessages() { return PumpPendingMessages(); }
    // Pumps the messages; true once Cancel was pressed or a quit was met.
    bool Cancelled() override { return !PumpMessages() || cancelled_; }
    void SetCancelFlag(bool* flag) { flag_ = flag; }
    void Close() override;
    void OnCancel() override;
    void OnOK() override {}

private:
    void open(const std::string& title, const std::string& message);

    bool* flag_;
    bool cancelled_ = false;
    CWnd* main_;
};

class VTKeldorRestoreCfgProgressDialog : public CDialog {
public:
    explicit VTKeldorRestoreCfgProgressDialog(CWnd* mainWindow = nullptr);
    ~VTKeldorRestoreCfgProgressDialog() override;
    // Shows the text and pumps the messages; false when the dialog is gone or a quit was met.
    bool SetText(const char* text);
    bool PumpMessages() { return PumpPendingMessages(); }
    void Close();
    void OnCancel() override {} // Escape does not close it
    void OnOK() override {}

private:
    CWnd* main_;
};

} // namespace velotrace::shell
