#pragma once
// The progress dialog of long captures and decimations (dialog 400), which lets the user
// abort or go on and choose a default answer, and the notice of entering or leaving deep
// view mode (dialog 484).
//
// The capture control's workers never open windows: they call Show, SetProgress and Hide
// from any thread; the calls are queued to the user-interface thread, where the dialog runs
// modeless, so a worker is never blocked by it.

#include "platform/ui/core/dialog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The application's help (topic, help command); none until the shell installs it.
using VTHelpHandler = std::function<void(uint32_t topic, uint32_t command)>;
void VTSetHelpHandler(VTHelpHandler handler);
void VTShowHelp(uint32_t topic, uint32_t command);

class VTAbortDialog : public CDialog {
public:
    static constexpr int kUnknownTotal = -1;
    static constexpr int kPercentMode = -100; // a decimation: the elapsed value is a percent
    static constexpr uint8_t kAskCurrentAcquisition = 0x01;
    static constexpr uint8_t kAskOperationMode = 0x10;

    // `noDialog` and `alwaysAbort`: the application's "NoDialog" and "AlwaysAbort" settings.
    VTAbortDialog(bool noDialog, bool alwaysAbort);
    ~VTAbortDialog() override;

    // ---- From any thread
    // Opens the dialog (on the UI thread) with a total in tenths of a second, or -1 or -100;
    // `abort` runs on the UI thread when the user chooses Abort.
    void Show(int total, int elapsed, std::function<void()> abort);
    void SetProgressAsync(int total, int elapsed);
    void UpdateTextsAsync(int elapsed);
    void Hide();
    // The capture control's progress report (its VTCaptureUi::ShowProgress): the first
    // report opens the dialog in percent mode, later ones move it on.
    void ShowProgress(uint32_t percent, std::function<void()> abort);
    // The ask flags and the abort-by-default choice as the user left them.
    uint8_t AskFlags() const;
    bool AbortByDefault() const;
    // 0 not yet shown, 2 shown, 1 closed.
    int State() const;
    // Runs on the UI thread when the dialog closes, with the flags to store: "NoDialog" is
    // bit 0x10, "AlwaysAbort" the default action.
    std::function<void(bool noDialog, bool alwaysAbort)> OnClosed;

    // ---- On the UI thread
    bool SetProgress(int total, int elapsed);
    bool UpdateTexts(int elapsed);
    // The status line for a total and an elapsed time (both tenths of a second).
    static std::string StatusText(int total, int elapsed);
    // Whether a capture of `total` with `elapsed` done still deserves the dialog: true in
    // percent mode, false for an unknown total or with less than three seconds left.
    static bool WorthShowing(int total, int elapsed);

    BOOL OnInitDialog() override;
    void OnOK() override;     // Abort
    void OnCancel() override; // Continue
    void OnDestroy() override;

private:
    void UpdateDefaultActionControls();
    void OnOperationModeBox();
    void OnCurrentAcquisitionBox();
    void OnAlwaysWait();
    void OnAlwaysAbort();
    void finish();

    mutable std::mutex lock_;
    int total_ = kUnknownTotal;
    int elapsed_ = 0;
    uint8_t askFlags_ = 0;
    bool abortByDefault_ = false;
    int state_ = 0;
    bool requested_ = false; // ShowProgress opened it for the running operation
    std::function<void()> abort_;
    // Queued calls run only while this lives (both on the UI thread).
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class CDecimationInfoDlg : public CDialog {
public:
    CDecimationInfoDlg(bool entering, int64_t totalRecordSize, int64_t maxBufferSize);
    BOOL OnInitDialog() override;
    // Whether the notice should show again while the program runs.
    bool ShowAgain() const { return showAgain_; }
    std::string MessageText() const;

private:
    void OnDoNotShow();
    void OnHelp();

    bool entering_;
    int64_t total_;
    int64_t maximum_;
    bool showAgain_ = true;
};
