// Whole configurations of the application: its options, the frame's bars and every system,
// saved to and restored from the registry's last configuration or a setup file.
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/card.h"
#include "scope/app/model/restore_cfg_exception.h"
#include "scope/app/model/restore_errors.h"
#include "scope/app/model/setup_configuration.h"
#include "scope/app/model/system_document.h"
#include "scope/app/shell/main_frame.h"
#include "scope/app/shell/shell_strings.h"
#include "scope/app/shell/vt_application.h"
#include "scope/app/views/child_frames.h"
#include "scope/app/views/fft_view_links.h"
#include "scope/app/views/view_links.h"

#include <cstdio>
#include <filesystem>
#include <set>

namespace {

// The folder of a chosen file with its final "/".
std::string folderOf(const std::string& path) {
    // "a/b/x" gives "a/b/", and a bare "x" gives "./".
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string groupName(int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, kVTSystemGroupFormat, index);
    return name;
}

// Keeps the current folder across a file dialog, as the dialogs may change it.
class CurrentFolderKeeper {
public:
    // error_ is declared before folder_ and so exists when current_path writes to it. If the
    // folder could not be read, the destructor changes nothing.
    CurrentFolderKeeper() : folder_(std::filesystem::current_path(error_)) {}
    ~CurrentFolderKeeper() {
        if (!error_)
            std::filesystem::current_path(folder_, error_);
    }

private:
    std::error_code error_;
    std::filesystem::path folder_;
};

zarn::ui::FileDialogOptions setupDialog(const std::string& folder, DWORD flags) {
    zarn::ui::FileDialogOptions options;
    options.filter = QString("%1|*.%2||").arg(kVTSetupFilter, kVTSetupExtension);
    options.defaultExt = kVTSetupExtension;
    options.initialDir = QString::fromStdString(folder);
    options.flags = flags;
    return options;
}

} // namespace

// Collects everything in one tree, the common group, a group for each system numbered from 0 and
// the system count, and only then calls Save. An empty name stands for the registry. Without a
// main frame the frame state is written with its initial values.
bool VTApplication::SaveConfiguration(const std::string& file, bool toRegistry) {
    const std::string name = toRegistry ? std::string() : file;
    VTSetupConfiguration config(name, "Application");
    if (config.GetRoot() == nullptr)
        return false;
    VTFrameState frame;
    if (VTMainFrame* main = MainFrame())
        frame = main->State;
    VTWriteCommonGroup(*config.GetRoot(), Options, Systems.BufferSize(), frame);
    const std::vector<VTSystem*> systems = SystemDocuments();
    for (size_t i = 0; i < systems.size(); ++i)
        systems[i]->SaveSetup(*config.GetRoot(), static_cast<int32_t>(i));
    // Creating a value with its parent is enough to enter it in the tree; RestoreConfiguration
    // finds it again by this name.
    auto* count = new VTShortSettingValue(config.GetRoot(), "SystemCount");
    count->SetShort(static_cast<int16_t>(systems.size()));
    return config.Save(name);
}

// Builds the tree of values that Load fills, so it has to run before Load. The number of groups
// does not follow the open systems: if VTStoredSystemCount returns 3 while one system is open,
// that one declares groups 0, 1 and 2. With none open no group is declared, and
// RestoreConfiguration skips the missing ones.
void VTApplication::DeclareConfiguration(VTCompositeSettingValue& root, const std::string& file) {
    SetRestoreText(kVTBuildingTree);
    VTDeclareCommonGroup(root);
    const int32_t open = static_cast<int32_t>(SystemDocuments().size());
    new VTShortSettingValue(&root, "SystemCount");
    const int32_t declared = VTStoredSystemCount(file, open);
    for (int32_t i = 0; i < declared; ++i) {
        // A declaring system: any open one (the groups do not depend on the card).
        const std::vector<VTSystem*> systems = SystemDocuments();
        if (systems.empty())
            break;
        systems.front()->DeclareSetup(root, i);
    }
}

// Resets, declares, loads and then applies: common options first, systems next, frame state after
// them. It returns 0 when it runs to its end or has no tree, and the user's choice when the
// restore is stopped. Because it starts from the defaults, a buffer size or tooltip flag that was
// not loaded takes its reset value, not its earlier one.
int32_t VTApplication::RestoreConfiguration(const std::string& file, bool fromRegistry) {
    ResetToDefaults();
    const std::string name = fromRegistry ? std::string() : file;
    RestoreProblems.clear();
    restoreStopped_ = false;
    restoreErrors_->BeginReport();
    VTSetupConfiguration config(name, "Application");
    if (config.GetRoot() == nullptr)
        return 0;
    DeclareConfiguration(*config.GetRoot(), name);
    config.Load(name);
    VTCompositeSettingValue& root = *config.GetRoot();

    auto* common = static_cast<VTCompositeSettingValue*>(root.GetItem("Common"));
    const VTLoadedCommon loaded = VTTakeCommonGroup(*common, Options);
    if (loaded.ShowToolTipLoaded)
        SetShowToolTips(loaded.ShowToolTip);
    if (loaded.BufferSizeLoaded)
        Systems.SetBufferSize(loaded.BufferSize);
    VTGetAppSettings().DefaultTraceAlignment = Options.DefaultTraceAlignment;
    VTGetAppSettings().DefaultDecimMethod = Options.DefaultDecimMethod;
    // SetShowToolTips publishes only when its flag changes, so the other view options need this
    // call.
    PublishViewSettings();

    // Without a stored count this stays 0: no group is read and each system with a card gets its
    // defaults below.
    int16_t count = 0;
    if (VTBaseSettingValue* stored = root.GetItem("SystemCount"); stored->IsLoaded())
        stored->GetShort(count);
    const std::vector<VTSystem*> systems = SystemDocuments();
    std::set<VTSystem*> restored;
    try {
        for (int32_t i = 0; i < count; ++i) {
            VTCompositeSettingValue* group = nullptr;
            // The inner handlers cover only the lookups. RestoreSetup is called outside them, so
            // that a VTRestoreCfgException reaches the outer handler instead of being taken for a
            // missing group.
            try {
                group = static_cast<VTCompositeSettingValue*>(root.GetItem(groupName(i)));
            } catch (...) {
                continue; // not declared
            }
            std::string cardName;
            try {
                VTBaseSettingValue* nameValue = group->GetItem("CardName");
                if (!nameValue->IsLoaded())
                    continue;
                nameValue->GetString(cardName);
            } catch (...) {
                continue;
            }
            // Groups are matched by card name, not by position: if group 0 names the second
            // system's card, that system takes it. The set keeps a system from being restored
            // twice.
            for (VTSystem* system : systems) {
                if (restored.count(system) != 0 || system->Card() == nullptr ||
                    system->Card()->GetName() != cardName)
                    continue;
                system->RestoreSetup(*group);
                restored.insert(system);
                break;
            }
        }
    } catch (const VTRestoreCfgException& stop) {
        // The return skips the defaults, the frame state and ResumeCaptureMode, so systems held by
        // LoadSetupFile stay held while the caller deals with the choice.
        restoreStopped_ = true;
        return stop.Choice;
    }
    for (VTSystem* system : systems) {
        if (system->Card() == nullptr || restored.count(system) != 0)
            continue;
        char text[512];
        std::snprintf(text, sizeof text, kVTNoSettingsForSystem, system->GetCardName().c_str());
        AfxMessageBox(text, MB_OK);
        system->RestoreDefaults();
    }
    if (VTMainFrame* main = MainFrame()) {
        main->State.FullScreen = loaded.Frame.FullScreen;
        main->State.InfoView = loaded.Frame.InfoView;
        main->State.SystemsCtrl = loaded.Frame.SystemsCtrl;
        main->State.DisplaysCtrl = loaded.Frame.DisplaysCtrl;
        main->State.ChannelsCtrl = loaded.Frame.ChannelsCtrl;
        main->State.Toolbar = loaded.Frame.Toolbar;
    }
    // Capture resumes only after the settings of all systems are in place, as LoadSetupFile held
    // them before the restore.
    for (VTSystem* system : SystemDocuments())
        system->ResumeCaptureMode();
    return 0;
}

void VTApplication::ResetToDefaults() {
    Options.ResetToDefaults();
    Options.ShowToolTip = !Options.ShowToolTip; // so that the setter below sends its hint
    // A default of true was flipped to false, so this call passes its early return and also
    // publishes the other view options.
    SetShowToolTips(true);
    Systems.SetBufferSize(kVTResetBufferSize);
    VTGetAppSettings().DefaultTraceAlignment = Options.DefaultTraceAlignment;
    VTGetAppSettings().DefaultDecimMethod = Options.DefaultDecimMethod;
}

void VTApplication::PublishViewSettings() {
    VTViewSettings& views = VTGetViewSettings();
    views.ShowToolTip = Options.ShowToolTip;
    views.PlayBackDelay = Options.PlayBackDelay;
    views.CursorHPrecision = Options.CursorHPrecision;
    views.CursorVPrecision = Options.CursorVPrecision;
    views.PrecisionOption = Precision;
    // The FFT views' status bars and prints.
    VTGetFftPrecision() = {Options.FftHPrecision, Options.FftVPrecision};
    VTGetFftViewSettings() = {Options.FftHPrecision, Options.FftVPrecision};
}

void VTApplication::SetShowToolTips(bool show) {
    if (show == Options.ShowToolTip)
        return;
    // PublishViewSettings copies from Options, so the flag is set first; the views are told last,
    // when the new value is in place.
    Options.ShowToolTip = show;
    PublishViewSettings();
    for (VTSystem* system : SystemDocuments())
        system->UpdateAllViews(25, nullptr);
}

void VTApplication::ClearSystems() {
    for (VTSystem* system : SystemDocuments())
        system->ClearChannels();
}

void VTApplication::OnSaveSetup() {
    CurrentFolderKeeper keeper;
    const auto chosen = zarn::ui::chooseSaveFile(
        m_pMainWnd != nullptr ? m_pMainWnd->widget() : nullptr,
        setupDialog(Options.UserConfigPath,
                    OFN_OVERWRITEPROMPT | OFN_CREATEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY));
    if (!chosen)
        return;
    const std::string path = chosen->toStdString();
    // The folder is kept for the next dialog even if the save below fails.
    Options.UserConfigPath = folderOf(path);
    // The old file stays when the new content cannot be written; the user is told.
    if (!SaveConfiguration(path, false))
        AfxMessageBox(kVTSaveSetupFailed, MB_OK | MB_ICONERROR);
}

// Returns 0 after a reset, a complete restore or Cancel at the invalid-file message, 3 when the
// file dialog is cancelled, and the user's choice when a restore was stopped.
int32_t VTApplication::LoadSetupFile(bool reset) {
    if (reset) {
        ResetToDefaults();
        return 0;
    }
    for (;;) {
        const auto chosen = zarn::ui::chooseOpenFile(
            m_pMainWnd != nullptr ? m_pMainWnd->widget() : nullptr,
            setupDialog(Options.UserConfigPath, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST));
        if (!chosen)
            return 3;
        const std::string path = chosen->toStdString();
        Options.UserConfigPath = folderOf(path);
        char signature[25] = {};
        GetPrivateProfileStringA("Zarn Applied", "Signature", "", signature, sizeof signature,
                                 path.c_str());
        // The signature is compared before a system is touched, so a wrong file does not disturb
        // the captures.
        if (std::string(signature) == "Velotrace") {
            for (VTSystem* system : SystemDocuments())
                system->AbortAndHold();
            OpenRestoreProgress();
            ClearSystems();
            return RestoreConfiguration(path, false);
        }
        // Retry opens the dialog again in the folder just chosen. Cancel ends the load without the
        // reset that OnLoadSetup makes when the file dialog itself is cancelled.
        if (AfxMessageBox(kVTInvalidSetup, MB_ICONERROR | MB_RETRYCANCEL) != IDRETRY)
            return 0;
    }
}

void VTApplication::OnLoadSetup() {
    CurrentFolderKeeper keeper;
    // A cancelled dialog and a stopped restore can both give 3, and this flag tells them apart; a
    // value left by an earlier restore would confuse the two.
    restoreStopped_ = false;
    int32_t code = LoadSetupFile(false);
    // Runs until a step returns 0. A choice of 4, for example, shows the dialog again, and a file
    // that then restores fully ends the loop.
    while (code != 0) {
        if (code == 3 && restoreStopped_) {
            // The user stopped the restore asking for all defaults: the systems, cleared and
            // held for the restore, take their defaults and capture again.
            restoreStopped_ = false;
            code = LoadSetupFile(true);
            for (VTSystem* system : SystemDocuments()) {
                system->RestoreDefaults();
                system->ResumeCaptureMode();
            }
        } else if (code == 3) {
            code = LoadSetupFile(true); // the dialog was cancelled: the options are reset
        } else {
            restoreStopped_ = false;
            code = LoadSetupFile(false); // 4: another file
        }
    }
    CloseRestoreProgress();
}
