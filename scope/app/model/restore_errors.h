#pragma once
// The question put to the user when a restored setting is refused, and the log of every
// problem of the current restore. The rules live in VTRestoreCfgErrors (no window); the
// dialog shows them and writes the user's answer back.

#include "platform/ui/core/dialog.h"

#include <filesystem>
#include <string>

class VTBaseSettingValue;

inline constexpr UINT IDD_RESTORE_CFG_ERROR = 451;
inline constexpr UINT IDC_RESTORE_MESSAGE = 1393;
inline constexpr UINT IDC_RESTORE_DEFAULT = 1437;
inline constexpr UINT IDC_RESTORE_DEFAULT_RELATED = 1438;
inline constexpr UINT IDC_RESTORE_STOP_DEFAULTS = 1439;
inline constexpr UINT IDC_RESTORE_STOP_SELECT = 1440;
inline constexpr UINT IDC_RESTORE_THIS_RESTORE = 1441;
inline constexpr UINT IDC_RESTORE_ANY_RESTORE = 1442;
inline constexpr UINT IDC_RESTORE_DONT_SHOW = 1462;
inline constexpr UINT IDC_RESTORE_VIEW_LOG = 1388;

class VTRestoreCfgErrors {
public:
    void BeginReport();
    // The message becomes the current one; the log gets it indented by three blanks for
    // every ancestor of the failing group.
    void AddError(const std::string& message, const VTBaseSettingValue* group);
    bool ShouldShow() const { return showAny_ && showThis_; }
    // What the dialog's radio buttons say when it closes: the checked choice radio (0: none),
    // the "do not show again" box and which of its two scopes.
    void TakeAnswer(UINT checkedChoice, bool dontShow, bool anyRestore);
    // Raises VTRestoreCfgException for the choices 3 and 4.
    void ApplyChoice() const;

    const std::string& Message() const { return message_; }
    const std::string& Log() const { return log_; }
    int Choice() const { return choice_; }

private:
    std::string message_, log_;
    bool showAny_ = true, showThis_ = true;
    int choice_ = 1;
};

class VTRestoreCfgErrorDlg : public CDialog {
public:
    VTRestoreCfgErrorDlg();

    void BeginReport() { rules_.BeginReport(); }
    void AddError(const std::string& message, const VTBaseSettingValue* group) {
        rules_.AddError(message, group);
    }
    // Shows the dialog when both show flags allow it, then applies the choice (which may
    // raise); answers 1 or 2.
    int ShowIfNeeded();
    void ApplyChoice() const { rules_.ApplyChoice(); }
    // Shows nothing: only ShowIfNeeded puts the question.
    intptr_t DoModal() override { return 1; }
    const VTRestoreCfgErrors& Rules() const { return rules_; }

    // Writes the log into the user's private runtime folder; the path, or empty when it
    // could not be written.
    std::filesystem::path WriteLog() const;

protected:
    BOOL OnInitDialog() override;
    void OnDestroy() override;

private:
    void OnDontShow();
    void OnViewLog();
    VTRestoreCfgErrors rules_;
};

// A folder only the user can reach: $XDG_RUNTIME_DIR when it is the user's own 0700 folder,
// else a 0700 folder made once for the process under the temporary folder. Empty on failure.
std::filesystem::path VTPrivateFolder();
