#pragma once
// The Velotrace application object: one per process, built before anything else runs. Its
// start-up checks the environment in a fixed order, loads the acquisition API, opens every
// system with its buffer size, makes the document templates and the main frame, opens one
// system document per card and restores the last configuration or starts continuous
// capture. It keeps the options of the group "Common", saves and loads whole configurations
// (the last one in the registry, others in setup files) and frees the systems at exit.

#include "platform/ui/core/winapp.h"
#include "scope/app/model/restore_hooks.h"
#include "scope/app/model/system_links.h"
#include "scope/app/shell/acquisition_systems.h"
#include "scope/app/shell/app_options.h"
#include "scope/app/shell/command_line_info.h"
#include "scope/app/shell/image_lists.h"

#include <QFont>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VTAppDialogs;
class VTMainFrame;
class VTRestoreCfgErrorDlg;
class VTSetupConfiguration;
class VTSystem;
class VTShellCaptureUi;
struct IGlobal;
namespace zarn::ui {
class SingleInstance;
}
namespace velotrace::shell {
class CClosingDlg;
class VTKeldorRestoreCfgProgressDialog;
class VTSplashWnd;
} // namespace velotrace::shell

// Command ids of the application's message map.
inline constexpr UINT ID_VT_NEW_CHANNEL_DISPLAY = 32915;
inline constexpr UINT ID_VT_SAVE_SETUP = 32966;
inline constexpr UINT ID_VT_LOAD_SETUP = 32967;
inline constexpr UINT IDR_VT_DOCUMENT = 120;

struct VTSendToEntry;
class VTSendToItem;

class VTApplication : public CWinApp, public VTAppLink, public VTRestoreHooks {
public:
    VTApplication();
    ~VTApplication() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    // Frees the systems, lets go of the waveform server's global object and writes
    // "AutoRestore"; runs once however often it is called.
    void SaveStateOnExit();
    // Appends a line per system library below its required version; true when all pass.
    static bool CheckShellVersions(std::string& failures);
    // The waveform server's global object and the FFT computation component must be creatable.
    bool TestRequiredComponents();
    // The notice shown while the main window closes (once).
    void ShowClosingDialog();
    // The restore-progress dialog of a setup load: made before the systems are cleared,
    // closed when the load has ended.
    void OpenRestoreProgress();
    void CloseRestoreProgress();
    bool RestoreProgressShown() const { return restoreProgress_ != nullptr; }
    // The start-up splash: shown after the font is loaded, gone on a failure at once and
    // after a start two seconds later (a timer; the start does not block).
    void ShowSplash();
    void CloseSplash();
    void CloseSplashLater(int milliseconds);
    bool SplashShown() const { return splash_ != nullptr; }

    // ---- Commands
    void OnAppAbout();
    void OnFileNew() override;
    void OnNewChannelDisplay();
    // "Preferences", modal; OK applies the options everywhere.
    void RunPreferences();
    // The display menus' Send-To targets (the user's SendTo entries, read once).
    std::vector<VTSendToEntry> SendToTargets();
    void OnSaveSetup();
    void OnLoadSetup();

    // ---- Configurations
    bool SaveConfiguration(const std::string& file, bool toRegistry);
    // 0, or the answer (3 or 4) of a restore the user stopped.
    int32_t RestoreConfiguration(const std::string& file, bool fromRegistry);
    void DeclareConfiguration(VTCompositeSettingValue& root, const std::string& file);
    void ResetToDefaults();
    void ClearSystems();
    int32_t LoadSetupFile(bool reset);
    void SetShowToolTips(bool show);
    // The options the views read (tooltips, player pause, cursor and centre-time precisions).
    void PublishViewSettings();
    // Every system document of every template, in the framework's order.
    std::vector<VTSystem*> SystemDocuments() const;

    // ---- What the systems ask of the application
    VTCard* GetNextCard() override { return Systems.GetNextCard(); }
    std::string DefaultLoadFolder() const override { return Options.DefaultLoadPath; }
    std::string DefaultSaveFolder() const override { return Options.DefaultSavePath; }
    VTSignalFileInfo QuerySignalFile(const std::string& path) override;
    bool IsStarting() const override { return starting_; }
    bool RestoreFromDeep() const override { return Options.RestoreFromDeep; }
    void SaveLastConfiguration() override { SaveConfiguration({}, true); }
    void RestoreLastConfiguration() override { RestoreConfiguration({}, true); }
    CDocTemplate* DisplayTemplate() override { return displayTemplate_.get(); }
    CDocTemplate* DecDisplayTemplate() override { return decTemplate_.get(); }
    CDocTemplate* FftTemplate() { return fftTemplate_.get(); }
    bool PumpMessage() override;

    // ---- What a restore tells the application
    void SetRestoreText(const std::string& text) override;
    // Puts the problem to the user through the restore-error dialog; a stop answer (3 all
    // defaults, 4 another file) leaves the whole restore.
    int32_t ReportRestoreError(const std::string& text, VTBaseSettingValue* group) override;

    // What start-up calls outside the process; tests put their own.
    struct Hooks {
        std::function<bool(std::string* error)> LoadAcquisitionApi;
        std::function<int32_t()> OleInitialize;
        std::function<void()> OleUninitialize;
    } StartupHooks;

    VTAcquisitionSystems Systems;
    VTAppOptions Options;
    VTImageLists Images;
    QFont Font; // "VTArial", 15 pixels
    VTCommandLineInfo CommandLine;
    bool AutoRestore = false;
    bool AltSync = true; // cleared by "altsync"
    bool PerfMeas = false, HwTimeout = false;
    int32_t AbortDelayMs = 10000;
    int32_t DriverTimeoutMs = 100;
    uint8_t Precision = 1;
    std::string StartupError;
    int32_t ParameterCount = 0;
    // Capacity limits the new-channel dialog reads.
    int64_t MaxRecordLength = 0x7FFFFFFF, MaxSamples = 0x400000;
    int32_t MaxAverages = 0x8000, MaxRecords = 10000;
    bool MultiRecordAveraging = true;
    // The restore problems of the last restore, in order.
    std::vector<std::string> RestoreProblems;
    // What the last restore did: whether it ran, and whether step 27 started the systems.
    bool LastConfigurationRestored = false;
    bool StartedContinuous = false;

    VTMainFrame* MainFrame() const;

private:
    bool fail(const std::string& text);
    // The "New" dialog's tree of this application's systems; removed with the application.
    void installNewDialogServices();
    void removeNewDialogServices();
    void installSendTo();
    void removeSendTo();
    VTSendToItem* sendToChain_ = nullptr;
    bool loadPrivateFont();
    void startSystems();

    bool starting_ = false;
    bool ctrlHeld_ = false;
    bool stateSaved_ = false;
    bool oleInitialized_ = false;
    bool restoreStopped_ = false; // the last restore ended with the user's answer
    std::unique_ptr<VTShellCaptureUi> captureUi_;
    std::unique_ptr<zarn::ui::SingleInstance> singleInstance_;
    std::unique_ptr<CDocTemplate> displayTemplate_, fftTemplate_, decTemplate_;
    IGlobal* global_ = nullptr;
    std::string restoreText_;
    std::unique_ptr<VTRestoreCfgErrorDlg> restoreErrors_;
    std::unique_ptr<VTAppDialogs> dialogs_;
    std::unique_ptr<velotrace::shell::CClosingDlg> closing_;
    std::unique_ptr<velotrace::shell::VTKeldorRestoreCfgProgressDialog> restoreProgress_;
    std::unique_ptr<velotrace::shell::VTSplashWnd> splash_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

VTApplication& VTApp();
