#pragma once
// The autosave dialog: the channels of the active display with check boxes, the channel
// autosave page in a tab, and Save Setup, Load Setup, Close, Stop, Apply and Start. Close
// and Escape stop autosave on every channel of the system; Enter does nothing. F1 opens the
// application's help on the dialog's topic.

#include "scope/app/dialogs/property_page.h"
#include "scope/app/shell/autosave/autosave_page.h"
#include "scope/app/shell/autosave/autosave_tree.h"

#include <functional>
#include <memory>

class VTSetupConfiguration;

namespace velotrace::shell {

inline constexpr UINT IDD_AUTOSAVE = 342;
inline constexpr UINT IDC_AS_TREE = 1164;
inline constexpr UINT IDC_AS_SAVE_SETUP = 1098;
inline constexpr UINT IDC_AS_LOAD_SETUP = 1214;
inline constexpr UINT IDC_AS_STOP = 1211;
inline constexpr UINT IDC_AS_APPLY = 1212;
inline constexpr UINT IDC_AS_START = 1094;

class VTAutoSaveDialog : public velotrace::dialogs::VTHelpDialog, public VTAutoSaveHost {
public:
    // Whether a channel has a visible trace in the main frame's active time-domain display;
    // none when no such display is active (the list stays empty).
    using ShownInActiveDisplay = std::function<bool(VTChannel*)>;
    VTAutoSaveDialog(VTSystem* system, ShownInActiveDisplay shown, CWnd* parent = nullptr);
    ~VTAutoSaveDialog() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {} // Enter leaves the dialog as it is
    void OnCancel() override;

    // Writes the page's settings into `group` when the page accepts them.
    bool ApplyToSetup(VTCompositeSettingValue* group);
    VTDlgChannelAutosave& page() { return *page_; }
    // The setup file read at opening: "VTWinAS.asf" in the Windows folder.
    static std::string DefaultSetupFile();
    // Adds the five autosave values to `group`, unset; answers the group.
    static VTCompositeSettingValue* DeclareAutoSaveSetup(VTCompositeSettingValue* group);

    // VTAutoSaveHost
    VTAutoSaveTreeCtrl& Tree() override { return tree_; }
    VTSystem* ActiveSystem() const override { return system_; }
    void SetButtonsIdle() override;
    void EnableStartStop(bool on) override;
    void ApplyToActiveSetup() override;

protected:
    // The page the dialog shows; replaceable by tests.
    virtual std::unique_ptr<VTDlgChannelAutosave> MakePage() {
        return std::make_unique<VTDlgChannelAutosave>(this);
    }

private:
    void fillTree();
    void setRunning(bool running);
    void onSaveSetup();
    void onLoadSetup();
    void onStart();
    void onClose();

    VTSystem* system_;
    ShownInActiveDisplay shown_;
    VTAutoSaveTreeCtrl tree_;
    std::unique_ptr<VTDlgChannelAutosave> page_;
    std::unique_ptr<VTSetupConfiguration> defaults_;
    bool running_ = false;
};

// Runs the dialog for the system's command "Configure AutoSave mode".
void RunAutoSaveDialog(VTSystem* system, VTAutoSaveDialog::ShownInActiveDisplay shown,
                       CWnd* parent = nullptr);

} // namespace velotrace::shell
