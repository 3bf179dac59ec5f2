#pragma once
// The channel autosave page: folder, prefix, pause, acquisitions, files per folder, run
// folder and long names of an autosave run; the first file name, the space it needs and the
// space free; Start and Stop over the channels checked in the dialog's tree, their progress,
// and "Evaluate", which times one autosave cycle.

#include "platform/ui/core/dialog.h"
#include "scope/app/model/autosave_info.h"

#include <memory>
#include <string>
#include <vector>

class VTCompositeSettingValue;
class VTSystem;

namespace velotrace::shell {

class VTAutoSaveTreeCtrl;

inline constexpr UINT IDD_CHANNEL_AUTOSAVE = 344;
inline constexpr UINT IDC_AS_DELAY = 1072;
inline constexpr UINT IDC_AS_EVALUATE = 1093;
inline constexpr UINT IDC_AS_STATUS = 1194;
inline constexpr UINT IDC_AS_PREFIX = 1193;
inline constexpr UINT IDC_AS_PAUSE = 1192;
inline constexpr UINT IDC_AS_BROWSE = 1165;
inline constexpr UINT IDC_AS_FOLDER = 1166;
inline constexpr UINT IDC_AS_ACQUISITIONS = 1086;
inline constexpr UINT IDC_AS_ACQUISITIONS_SPIN = 1061;
inline constexpr UINT IDC_AS_FILES_PER_FOLDER = 1394;
inline constexpr UINT IDC_AS_FILES_SPIN = 1446;
inline constexpr UINT IDC_AS_FREE = 1207;
inline constexpr UINT IDC_AS_CYCLE = 1206;
inline constexpr UINT IDC_AS_FIRST_FILE = 1209;
inline constexpr UINT IDC_AS_REQUIRED = 1203;
inline constexpr UINT IDC_AS_RUN_FOLDER = 1088;
inline constexpr UINT IDC_AS_LONG_NAMES = 1511;

// What the page needs of its dialog.
class VTAutoSaveHost {
public:
    virtual ~VTAutoSaveHost() = default;
    virtual VTAutoSaveTreeCtrl& Tree() = 0;
    virtual VTSystem* ActiveSystem() const = 0;
    // The buttons in the idle state: Start, Apply, Close, Load and Save Setup enabled, Stop
    // disabled.
    virtual void SetButtonsIdle() = 0;
    virtual void EnableStartStop(bool on) = 0;
    // The page's settings into the active system's group.
    virtual void ApplyToActiveSetup() = 0;
};

class VTDlgChannelAutosave : public CDialog {
public:
    explicit VTDlgChannelAutosave(VTAutoSaveHost* host);
    ~VTDlgChannelAutosave() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override {}

    int LoadFromSetup(VTCompositeSettingValue* group);
    bool GetSettings(ChannelAutoSaveInfo& record);
    bool Start();
    void Stop();
    virtual bool StartRun(int32_t acquisitions);
    void RefreshPage();
    void OnProgress(WPARAM wParam, LPARAM lParam);
    void OnEvaluate();

    int64_t RequiredBytes();
    // The rules of leaving the acquisitions and folder edits (also run by the edits).
    void LeaveAcquisitions() { leaveAcquisitionsRule(); }
    const std::vector<VTChannel*>& RunList() const { return runList_; }
    bool Benchmarking() const { return benchmark_; }

protected:
    // The run list becomes `channels` (their records handed over), the start tick is taken
    // and the first channel reported waiting.
    void BeginRun(const std::vector<VTChannel*>& channels);

private:
    bool readAcquisitions(int32_t& value);
    void renewFreeSpace();
    void renewRunFolder();
    void firstFileNameRule();
    void requiredSpaceRule();
    void leaveAcquisitionsRule();
    void leaveFolderRule();
    void longNamesRule();
    void delayRule();
    void enableControls(bool on);
    void stopContinuousIfStarted();
    void restoreTriggerTimeout();
    void deleteBenchmarkFiles();
    void releaseBenchmarkName();
    void endBenchmark();
    void setPause(const struct PauseTime& t);

    VTAutoSaveHost* host_;
    std::vector<VTChannel*> runList_;
    int savedPauseMs_ = 0;
    uint32_t benchmarkStart_ = 0;
    bool benchmark_ = false;
    int64_t savedTimeout_ = -2;
    bool continuousStarted_ = false;
    std::string benchmarkPrefix_; // the unique name part of a benchmark's files
    std::string benchmarkMarker_; // the file that keeps that name taken
    std::vector<std::string> benchmarkFolders_;
};

} // namespace velotrace::shell
