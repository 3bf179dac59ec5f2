#pragma once
// VTSystem: the document of one acquisition system. It binds one card and through it the
// card's capture control, owns the system's channels, has the system's views, and runs the
// acquisition thread that keeps the views fresh: every cycle it asks the stage of every
// visible trace for the data of a new key, waits until all are done and redraws the views.
// It also carries the system's commands and its setup (saving, restoring, the switch into and
// out of the deep-memory display).
//
// Threads: commands, channels and views live on the UI thread; the acquisition thread only
// waits on stage events and asks the UI thread (with a time limit) to register stages and
// redraw. Lock order in a cycle: cycle mutex, system lock, stage lock; redraw: system lock,
// then draw lock.

#include "platform/sync/waitable.h"
#include "platform/ui/core/docview.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/system_links.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class IDirectZarnBuffer;
class VTCard;
class VTChannel;
class VTComboTarget;
class VTCompositeSettingValue;

// Command identifiers of the system's menus.
inline constexpr UINT ID_VT_CONTINUOUS = 32945;
inline constexpr UINT ID_VT_ONE_SHOT = 32944;
inline constexpr UINT ID_VT_STOP = 32943;
inline constexpr UINT ID_VT_FORCE_TRIGGER = 32976;
inline constexpr UINT ID_VT_ABORT = 32974;
inline constexpr UINT ID_VT_RELOAD_FROM_BOARD = 33171;
inline constexpr UINT ID_VT_LOAD_CHANNEL = 32922;
inline constexpr UINT ID_VT_SAVE_CHANNEL = 32927;
inline constexpr UINT ID_VT_SPLIT_FILE_SAVE = 33125;
inline constexpr UINT ID_VT_DELETE_CHANNEL = 32980;
inline constexpr UINT ID_VT_NEW_MATH_CHANNEL = 32923;
inline constexpr UINT ID_VT_CHANNEL_COLOR = 32913;
inline constexpr UINT ID_VT_AUTOSAVE_SETUP = 32968;
inline constexpr UINT ID_VT_NO_ACTION = 32969;
inline constexpr UINT ID_VT_ALWAYS_ENABLED = 32915;
inline constexpr UINT ID_VT_NEW_DISPLAY = 57648;

// View update hints the system sends.
inline constexpr LPARAM kHintSetupRestored = 2;
inline constexpr LPARAM kHintChannelAdded = 3;
inline constexpr LPARAM kHintChannelRemoving = 4;
inline constexpr LPARAM kHintCaptureChanged = 8;
inline constexpr LPARAM kHintChannelRenamed = 11;

// The status word when the system has no card (or after a rebuild).
inline constexpr uint32_t kVTSystemNoCard = 4;

class VTSystem : public CDocument, public VTSystemLink {
public:
    static constexpr size_t kMaxChannels = 70;
    static constexpr size_t kMaxLoadChannels = 64;
    static constexpr size_t kMaxViews = 16;
    static constexpr size_t kMaxStageHandles = 127;

    VTSystem();
    ~VTSystem() override;

    // ---- Lifecycle
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(const char* path) override;
    // Binds the card (null: none) and starts the acquisition thread; always true.
    bool StartAcquisitionThread(VTCard* card);
    void SignalThreadStop();
    // Drops the pointer to the acquisition thread after the frame has waited for it.
    void ForgetThread();
    std::thread* AcquisitionThread() { return thread_.get(); }
    bool SaveModified() { return true; } // a system never asks to be saved

    // ---- Channels
    // `view`: kNoView for none, null for the first view that is not the decimated display.
    bool AddChannel(VTChannel* channel, CView* view = nullptr, bool show = true);
    void RemoveChannel(VTChannel* channel);
    size_t CollectDependents(std::vector<VTChannel*>& out, VTChannel* channel) const;
    VTChannel* GetChannelByName(const std::string& name) const;
    VTChannel* FindChannelByName(const std::string& name) const;
    VTChannel* FindZoomChannel(int32_t cardChannel, int32_t zoomNumber) const;
    VTChannel* GetChannelAt(size_t position) const;
    size_t GetChannelCount() const { return channels_.size(); }
    bool IsChannelNumberUsed(int32_t n) const;
    // The free "Ch %02d" numbers 2 to 63 with the number as item data; the first selected.
    void FillFreeChannelNumbers(VTComboTarget& combo) const;
    // Refills with the available channels that pass the filters (the channel as item data)
    // and selects `selected` (or the current channel), else the first item.
    void FillChannelCombo(VTComboTarget& combo, VTChannel* selected, bool addAll, bool onlyActive,
                          bool skipDecimated, bool onlyCard) const;
    bool CanDeleteChannel(VTChannel* channel) const;
    VTChannel* CurrentChannel() const { return current_; }
    void SetCurrentChannel(VTChannel* channel) { current_ = channel; }

    // ---- Views and status
    // The system of the main frame's active child window, or null.
    static VTSystem* GetActive();
    CView* FindDecDisplay() const;
    bool CanAddDisplay() const { return views().size() < kMaxViews; }
    uint32_t GetStatusFlags() const;
    int32_t GetImageIndex() const;
    std::string GetCardName() const;
    VTCard* Card() const { return card_; }
    void UnregisterBuffer(IDirectZarnBuffer* stage);
    void OnFftViewDestroyed(CView* view);
    void RefreshPropertyBar();
    void TogglePowerControl();
    void NotifyChannelRenamed(VTChannel* channel);
    uint32_t StatusWord() const { return status_.load(); }
    // Held while a channel is removed; a view's drawing tries it with a zero wait and skips
    // the frame when it is busy.
    zarn::sync::Mutex& ChannelLock() { return channelLock_; }
    uint32_t VisibleTraceCount() const { return visible_.load(); }
    uint64_t CycleCounter() const { return cycle_.load(); }
    // The stages registered for the current cycle and the handles waited on.
    size_t RegisteredStageCount() const;
    size_t WaitHandleCount() const; // the stop event included
    uint32_t BusyWord = 0;
    std::string LastSaveFolder, LastLoadFolder;

    // ---- VTSystemLink
    void UpdateAllViews(int32_t hint, VTObject* object) override;
    void CountVisibleTrace(bool visible) override;
    bool IsDisplayNumberUsed(int32_t number) const override { return IsChannelNumberUsed(number); }

    // ---- Commands (also sent by the main frame)
    void StartContinuous();
    void OnOneShot();
    void OnReloadFromBoard();
    void StopCapture();
    void ForceTrigger();
    void AbortCapture();
    void OnLoadChannel(CView* target = nullptr);
    // "Save Channel...": the save dialog on `channel` (the current channel for the command),
    // then its files.
    void OnSaveChannel(VTChannel* channel);
    // "Split File Save": the split-file save dialog over the system's card channels.
    void OnSplitFileSave();
    void OnDeleteChannel();
    void OnNewMathChannel();
    void OnChannelColor();
    void OnAutoSaveSetup();
    // The states of the commands (also read by the frame's tool bar).
    void OnUpdateContinuous(CCmdUI* ui);
    void OnUpdateOneShot(CCmdUI* ui);
    void OnUpdateStop(CCmdUI* ui);
    void OnUpdateForceTrigger(CCmdUI* ui);
    void OnUpdateAbort(CCmdUI* ui);
    void OnUpdatePrint(CCmdUI* ui);
    void OnUpdateNewDisplay(CCmdUI* ui);
    void OnUpdateNewMathChannel(CCmdUI* ui);
    void OnUpdateAlways(CCmdUI* ui);

    // ---- Setup and display-mode switch
    void SaveSetup(VTCompositeSettingValue& parent, int32_t index);
    void DeclareSetup(VTCompositeSettingValue& parent, int32_t index);
    void ClearChannels();
    void RestoreDefaults();
    // `group`: the loaded group of this system ("System %02d").
    void RestoreSetup(VTCompositeSettingValue& group);
    void ResumeCaptureMode();
    void AbortAndHold();
    void RegisterName(const std::string& name, VTCompositeSettingValue* group);
    VTCompositeSettingValue* LookupName(const std::string& name) const;
    void EnterDeepMemoryView();
    void LeaveDeepMemoryView();
    bool IsRestoring() const { return restoring_; }
    bool IsRestored() const { return restored_; }
    bool IsSwitching() const { return switching_; }
    bool CaptureMode() const { return captureMode_; }
    void SetCaptureMode(bool continuous) { captureMode_ = continuous; }
    // The channel setup code's part of a system setup ("Channel %02d" groups); set once by
    // that code. Without it channel groups are written and declared empty and not restored.
    struct ChannelSetup {
        std::function<void(VTChannel&, VTCompositeSettingValue& parent, int32_t index)> Save;
        std::function<void(VTCompositeSettingValue& parent, int32_t index)> Declare;
        // The group of channel `index` (-1 in the second pass): 1 restored, 2 deferred (its
        // sources are not there yet; the first pass registers it with RegisterName), 3 failed.
        std::function<int32_t(VTSystem&, VTCompositeSettingValue& group, int32_t index,
                              bool firstPass)>
            Restore;
        std::function<void(VTChannel&)> ResetAll;
    };
    static ChannelSetup& ChannelSetupHooks();
    // Declares the keys of an "FFT View %02d" group while the system has no FFT view open,
    // so that a setup's FFT views are loaded and restored; set once by the application.
    static std::function<void(VTCompositeSettingValue& parent, int32_t index)>& FftViewDeclarer();

    // ---- The acquisition cycle (public for the rebuilds and the tests)
    void UpdateViewsFromBuffers();
    bool WaitForStages();
    void RedrawViews();
    // Told on the acquisition thread each time a cycle's wait for its stages has ended, with
    // the key the cycle asked for and the stages it registered (under the stage lock: the
    // observer must not call back into the document).
    using CycleObserver =
        std::function<void(uint64_t key, const std::vector<IDirectZarnBuffer*>& stages)>;
    void SetCycleObserver(CycleObserver observer);
    // The cycle-done event: set after every redraw and when the thread ends.
    zarn::sync::Event& CycleDoneEvent() { return cycleDone_; }
    const std::vector<VTChannel*>& Channels() const { return channels_; }
    // The autosave set-up group the autosave dialog gives the system (null until then); the
    // system owns it and deletes it with itself.
    VTCompositeSettingValue* AutoSaveSetup() const { return autoSaveSetup_.get(); }
    VTCompositeSettingValue* SetAutoSaveSetup(std::unique_ptr<VTCompositeSettingValue> group);

    static CView* const kNoView;
    // The clipboard format "Zarn Sig File", registered with the first document and kept for
    // the rest of the process.
    static UINT ClipboardFormat();

private:
    void threadMain();
    void collectStep(); // the acquisition thread's collect
    // Runs `work` on the UI thread and waits for it (in slices, giving up when the stop
    // event is set or after `limitMs`); on the UI thread itself it runs at once.
    bool runOnUiThread(const std::function<void()>& work, uint32_t limitMs);
    void registerStages(uint64_t key); // on the UI thread, under the stage lock
    // The rebuild of the stage list on the UI thread (delete, deep switch, clear).
    void rebuildStages();
    void addStage(IDirectZarnBuffer* stage);
    void resetWaitSet();
    void focusMainWindow();
    bool drainMessages();
    void sendHint(LPARAM hint, VTObject* object);
    std::vector<VTViewLink*> viewLinks() const;
    bool loadOneFile(const std::string& path, CView* target, bool& stop);
    void removeNonCardChannels();

    std::map<std::string, VTCompositeSettingValue*> nameMap_;
    std::vector<IDirectZarnBuffer*> stages_;
    std::atomic<uint32_t> visible_{0};
    zarn::sync::Mutex cycleMutex_;
    std::atomic<uint32_t> status_{kVTSystemNoCard};
    bool captureMode_ = true;
    zarn::sync::Mutex channelLock_;
    zarn::sync::Mutex systemLock_;
    zarn::sync::Mutex drawLock_;
    std::unique_ptr<std::thread> thread_;
    std::atomic<std::thread::id> acquisitionThreadId_{};
    VTCard* card_ = nullptr;
    VTChannel* current_ = nullptr;
    bool propertyBar_ = false;
    std::vector<VTChannel*> channels_;
    zarn::sync::Event stop_{true, false};
    std::unique_ptr<zarn::sync::Semaphore> update_;
    zarn::sync::Event cycleDone_{false, false};
    std::atomic<uint64_t> cycle_{0};
    bool switching_ = false;
    bool restored_ = false, restoring_ = false;
    mutable std::recursive_mutex stageLock_;
    std::vector<zarn::sync::Waitable*> waitSet_; // the stop event first
    uint64_t registeredKey_ = 0;                 // the key the registered stages were asked
    CycleObserver observer_;
    std::shared_ptr<std::atomic<bool>> alive_;
    std::unique_ptr<VTCompositeSettingValue> autoSaveSetup_;
};
