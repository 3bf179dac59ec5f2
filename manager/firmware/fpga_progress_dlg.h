#pragma once
// The modal dialog in which a firmware update runs. It covers the page that opened it, shows
// the busy bar with the sector percentage, lists every step as a line, records the outcome
// in the event log (source "QuadralynxManager"), saves the whole log as a text file on
// request, closes itself after a successful run when "Close On Success" is checked, and
// finally tells the host that the installed images changed (UWM_ZARN_UPDATE_FPGA_LIST).
//
// Two variants: the oMniva page writes the chosen alternative images into slots 1 and 2 of
// every board of a system; the Firmware page brings a board's boot image up to the
// recommended one and then offers to power the computer off. Each page hands the dialog
// what it needs through its source interface below.
//
//     CFpgaProgressDlg dialog(this, *this); // the page implements ExpertUpdateSource
//     dialog.DoModal();

#include "manager/firmware/busy_progress_ctrl.h"
#include "manager/firmware/firmware_transfer.h"
#include "manager/firmware/image_files.h"
#include "platform/system/module.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/dialog.h"
#include "standins/qxssm/qxssm.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarn::firmware {

// What the oMniva page supplies about its selected system and choice.
class ExpertUpdateSource {
public:
    virtual ~ExpertUpdateSource() = default;
    virtual uint32_t systemHandle() const = 0;
    virtual uint32_t boardCount() const = 0;
    virtual std::string libraryPath() const = 0;
    // The text of image box 1 or 2, and whether the user changed that image.
    virtual std::string imageName(int image) const = 0;
    virtual bool imageChanged(int image) const = 0;
    // The library entry chosen for image 1 or 2.
    virtual bool FindChosenEntry(int image, ImageLibraryEntry& out) const = 0;
    // Whether the chosen entry's version differs from the one installed in that slot of the
    // system (here: of the board being written).
    virtual bool ImageNeedsWriting(uint32_t systemHandle, int image) const = 0;
    // Whether the image the board boots from now was among those rewritten.
    virtual bool IsBootImageChanged() = 0;
    // The board type's image-option texts, for entries of several options.
    virtual OptionTexts imageOptionTexts() const = 0;
};

// The Firmware page's selected row.
struct FirmwareUpdateRow {
    uint32_t systemHandle = 0;
    uint32_t boardType = 0;
    uint32_t bootSlot = 0; // the slot written: 1 or 2 from the ".fwl", 0 from the ".qxi"
    uint32_t recommendedVersion = 0;
    uint32_t optionWord = 0;
    bool needsUpdate = false;
    uint32_t recommendedAddonVersion = 0;
    uint32_t addonOptionWord = 0;
    bool addonNeedsUpdate = false;
    uint32_t imageSize = 0;
    uint32_t imageOffset = 0;
    std::string libraryBaseName;
    uint32_t imageKey = 0;
    uint32_t addonKey = 0;
    uint32_t libraryFormat = 0;
    std::string imageName;
    // What the system state showed before the update, for the event-log reports.
    uint32_t installedVersion = 0; // of the boot slot
    uint32_t installedAddonVersion = 0;
};

class FirmwareUpdateSource {
public:
    virtual ~FirmwareUpdateSource() = default;
    virtual FirmwareUpdateRow selectedRow() const = 0;
};

enum class ProgressVariant { Expert, Firmware };

// Resource ids (oMniva variant / Firmware variant).
struct ProgressDialogIds {
    UINT dialog, busyBar, list, closeOnSuccess;
};
inline constexpr ProgressDialogIds kExpertProgressIds{3002, 3013, 3014, 3017};
inline constexpr ProgressDialogIds kFirmwareProgressIds{4002, 4013, 4015, 4019};
inline constexpr UINT kSaveAsCommand = 3;
inline constexpr UINT kRunCommand = 4;

// Event log.
inline constexpr const char* kEventSource = "QuadralynxManager";
inline constexpr const char* kEventLog = "Application";
inline constexpr uint32_t kBootFirmwareChanged = 0x40020001;
inline constexpr uint32_t kExpertFirmwareChanged = 0x40020002;
// Registers the source's two messages.
bool registerFirmwareEventSource();

// Settings.
inline constexpr const char* kManagerSettingsKey = "SOFTWARE\\Zarn\\QuadralynxManager";
inline constexpr const char* kCloseOnSuccessValue = "CloseOnSuccess";

class CFpgaProgressDlg : public CDialog {
public:
    // `api` is the acquisition library bound by name ("QxSsm.dll").
    CFpgaProgressDlg(CWnd* page, ExpertUpdateSource& source, std::string api = kAcquisitionApi);
    CFpgaProgressDlg(CWnd* page, FirmwareUpdateSource& source, std::string api = kAcquisitionApi);
    ~CFpgaProgressDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    void AddLine(const std::string& text);
    void SaveLog();
    void RunAndFinish();

    ProgressVariant variant() const { return variant_; }
    const ProgressDialogIds& ids() const;
    const std::vector<std::string>& lines() const { return lines_; }
    // What "Save As ..." writes.
    std::string logText() const;
    bool running() const { return running_; }
    bool finished() const { return finished_; }
    bool succeeded() const { return succeeded_; }
    // Nothing more will happen by itself: the run has ended, or none can start.
    bool idle() const { return !running_ && (finished_ || bindFailed_); }
    CBusyProgressCtrl& busyBar() { return bar_; }

private:
    LRESULT onStatusReport(WPARAM, LPARAM);
    LRESULT onSectorProcessed(WPARAM, LPARAM);
    LRESULT onShowProgress(WPARAM, LPARAM);
    void onSaveAs() { SaveLog(); }
    void onRun() { RunAndFinish(); }
    bool bindApi();
    void addApiError(int32_t status);
    void addSystemError(int code);
    bool ConfirmCancel();
    void readCloseOnSuccess();
    void storeCloseOnSuccess();
    void buildHeader(uint32_t handle, const QXSYSTEMINFO& info);
    void reportEvent(const std::string& line);

    bool AcquireSystem(uint32_t handle);
    bool readFirstBoard(uint32_t handle, std::string& serial);
    bool SplitSystem(uint32_t handle, uint32_t boardCount, std::vector<uint32_t>& boards);
    bool RunExpertUpdate();
    // 1 written, 0 failed, -1 the whole run ends at once.
    int WriteExpertImage(uint32_t boardHandle, uint32_t boardType, int image, int fd);
    bool ReadImageBytes(int fd, uint32_t offset, uint32_t size, uint8_t* bytes);
    bool RunFirmwareUpdate();
    bool UpdateBootImage(const FirmwareUpdateRow& row);
    bool UpdateAddonImage(const FirmwareUpdateRow& row);
    void offerShutdown();

    ProgressVariant variant_;
    CWnd* page_;
    ExpertUpdateSource* expert_ = nullptr;
    FirmwareUpdateSource* firmware_ = nullptr;
    std::string apiName_;
    zarn::sys::Module api_;
    QxGetSystemFn* getSystem_ = nullptr;
    QxFreeSystemFn* freeSystem_ = nullptr;
    QxGetErrorStringFn* getErrorString_ = nullptr;
    QxGetSystemInfoFn* getSystemInfo_ = nullptr;
    QxGetFn* get_ = nullptr;
    QxReInitializeFn* reInitialize_ = nullptr;
    CBusyProgressCtrl bar_{1, 0};
    bool closeOnSuccess_ = true;
    std::string header_;
    std::vector<std::string> lines_;
    bool running_ = false;
    bool finished_ = false;
    bool succeeded_ = false;
    bool cancelAfterRun_ = false;
    bool bindFailed_ = false;
};

// Registers the two dialog templates in `module`'s resources.
void registerFpgaProgressResources(HINSTANCE module);

} // namespace zarn::firmware
