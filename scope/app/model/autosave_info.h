#pragma once
// The per-channel autosave record: the settings and running state of saving each new
// acquisition of a channel as a signal file. The autosave page edits a record, hands it to
// the channel and starts it; the channel's stage asks it for the next folder and file name
// after each acquisition and tells it when the file is written. The page's thread and the
// stage's worker both call it; every field is guarded by the record's lock, and progress is
// posted (never sent) to the notify window as WM_APP+1 (high word counter, low word state).

#include "platform/sync/waitable.h"
#include "platform/ui/win_types.h"

#include <cstdint>
#include <mutex>
#include <string>

class VTChannel;
class VTCompositeSettingValue;

class ChannelAutoSaveInfo {
public:
    explicit ChannelAutoSaveInfo(VTChannel* owner);
    virtual ~ChannelAutoSaveInfo() = default;
    ChannelAutoSaveInfo(const ChannelAutoSaveInfo&) = delete;
    ChannelAutoSaveInfo& operator=(const ChannelAutoSaveInfo&) = delete;

    // The defaults of a new autosave set-up, then the keys "Path", "Prefix",
    // "InterSampleDelay", "Records" and "Channels" that `group` holds.
    void Load(VTCompositeSettingValue* group);
    // Takes the settings of `source`, counter 0; the path becomes path + run folder + "/".
    void CopyFrom(const ChannelAutoSaveInfo& source);
    std::string GetRunFolderName() const;
    void Start();
    // The numbered sub-folder of the next file ("" without numbered files), created below
    // the path with every missing folder.
    std::string GetSubFolder();
    std::string MakeFileName() const;
    // Counts a written file, posts the progress and, unless it was the last, waits the
    // inter-sample delay or until the record is stopped. Nothing when not running.
    zarn::sync::WaitStatus OnFileSaved();
    void Stop(int32_t state);
    ChannelAutoSaveInfo& SetNumberedFiles(bool numbered);
    // Posts a progress state (2 waiting, 3 saving) with the current counter.
    void PostState(int32_t state) { post(state); }

    bool IsRunning() const;
    int32_t GetCounter() const;
    int32_t GetLastState() const;
    std::string GetPath() const;

    // Settings, set by the page before the record is handed to a channel.
    HWND NotifyWindow = nullptr;
    std::string Path;
    std::string Prefix;
    int32_t InterSampleDelay = 0;
    int32_t Records = 0;
    bool SecondOption = true;
    std::string Channels;
    int32_t FolderLimit;
    std::string NameForm = "DATE_TIME";
    VTChannel* Owner;
    bool NumberedFiles = false;

private:
    void post(int32_t state);
    std::string ownerNumber() const;

    int32_t counter_ = 0;
    int32_t lastState_ = 0;
    bool running_ = false;
    zarn::sync::Event stop_{false, false};
    mutable std::recursive_mutex lock_;
};
