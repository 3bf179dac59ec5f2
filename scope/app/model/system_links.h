#pragma once
// What the system document calls of the layers above it: its views, the main frame, the
// property bars, the dialogs and the application. Those layers implement these interfaces;
// the document never sees their classes. A view of a system is a CView that also derives
// from VTViewLink; the document finds the link with dynamic_cast.

#include <cstdint>
#include <string>
#include <vector>

class CCmdTarget;
class CDocTemplate;
class CFrameWnd;
class CView;
class CWnd;
class IDirectZarnBuffer;
class VTCard;
class VTChannel;
class VTChannelPage;
class VTCompositeSettingValue;
class VTSystem;

// One view of a system document: a time-domain display, the decimated deep-memory display
// or an FFT view.
class VTViewLink {
public:
    enum class Kind { TimeDomain, Decimated, Fft };
    virtual ~VTViewLink() = default;

    virtual Kind ViewKind() const = 0;
    bool IsDisplay() const { return ViewKind() != Kind::Fft; } // a time-domain display
    // Whether the view is a deep-memory zoom display.
    virtual bool IsZoomDisplay() const { return false; }
    // Whether the view has its window (a view being created or destroyed has none).
    virtual bool HasWindow() const = 0;
    virtual bool IsPrintPreview() const { return false; }
    // The stages whose fresh data the view shows: a display gives the stage of the channel
    // of every visible trace, an FFT view the FFT stage of every visible FFT trace.
    virtual void CollectStages(std::vector<IDirectZarnBuffer*>& stages) = 0;
    // Every FFT stage of the view's FFT traces (an FFT view that closes).
    virtual void CollectFftStages(std::vector<IDirectZarnBuffer*>& stages) { (void)stages; }
    // Invalidates, erases and repaints the window at once (on the UI thread).
    virtual void RedrawNow() = 0;
    // Closes the view's frame (WM_CLOSE).
    virtual void CloseFrame() = 0;
    // A view update hint of the system with its object (a channel, or null).
    virtual void OnSystemUpdate(int32_t hint, class VTObject* object) {
        (void)hint;
        (void)object;
    }

    // ---- Time-domain displays
    // Adds a trace for the channel unless one exists.
    virtual void AddTrace(VTChannel* channel, bool show) {
        (void)channel;
        (void)show;
    }
    // Whether a visible trace of the view shows the channel.
    virtual bool ShowsChannel(const VTChannel* channel) const {
        (void)channel;
        return false;
    }
    virtual void DropTraces() {}
    virtual void ArrangeChannels() {}

    // ---- Settings: "Display %02d" of a display, "FFT View %02d" of an FFT view.
    virtual void DeclareSettings(VTCompositeSettingValue& parent, int32_t index) {
        (void)parent;
        (void)index;
    }
    virtual void SaveSettings(VTCompositeSettingValue& parent, int32_t index) {
        (void)parent;
        (void)index;
    }
    virtual void RestoreSettings(VTCompositeSettingValue& loaded, int32_t index) {
        (void)loaded;
        (void)index;
    }
    virtual void RestoreDefaults() {}
};

// The main frame as a system sees it.
class VTFrameLink {
public:
    virtual ~VTFrameLink() = default;
    // The main window (focus, "New Display" command 57648).
    virtual CWnd* MainWindow() = 0;
    // The document of the active child window, or null.
    virtual CCmdTarget* ActiveDocument() { return nullptr; }
    // Activates a window of the system with this card; false when there is none.
    virtual bool ActivateSystemWindow(const std::string& cardName) = 0;
    virtual void NewFftView(const std::string& cardName) { (void)cardName; }
    virtual void RefreshInfoView() {}
    virtual void SetSuperResFactor(VTSystem* system, int32_t factor) {
        (void)system;
        (void)factor;
    }
    // A view of the system was activated (after a channel was added to it).
    virtual void OnViewActivated(CView* view) { (void)view; }
    // Whether the frame lets a new display be opened now.
    virtual bool AllowsNewDisplay() const { return true; }
    // The active child frame, the pattern of a new frame.
    virtual CFrameWnd* ActiveChildFrame() { return nullptr; }
};

// The property bars: the system's own bar and the channels bar.
class VTBarsLink {
public:
    virtual ~VTBarsLink() = default;
    // The system's bar (the systems bar adds a tab); false when it cannot be made.
    virtual bool AddSystem(VTSystem* system) = 0;
    virtual void RemoveSystem(VTSystem* system) { (void)system; }
    virtual void UpdatePages(VTSystem* system) { (void)system; }
    virtual void TogglePowerControl(VTSystem* system) { (void)system; }
    // The channel's property page, owned by the channel; null on failure.
    virtual VTChannelPage* CreateChannelBar(VTChannel* channel) = 0;
    virtual void RemoveChannelBar(VTChannelPage* page) { (void)page; }
    virtual void ShowView(CView* view) { (void)view; }
    // The channel leaves the watch bar and the info view.
    virtual void RemoveWatch(VTChannel* channel) { (void)channel; }
};

// The signal-file query: whether a file fits in the application's buffer, and its geometry.
struct VTSignalFileInfo {
    bool Fits = false;
    int32_t Records = 0;
    int64_t PreTrigger = 0;  // samples before the trigger
    int64_t PostTrigger = 0; // samples from the trigger on
};

// The part of a file the partial-load dialog chose.
struct VTPartialLoadChoice {
    int32_t FirstRecord = 0;
    int32_t RecordCount = 0;
    int64_t Pre = 0, Post = 0;
};

// The dialogs a system runs.
class VTDialogsLink {
public:
    virtual ~VTDialogsLink() = default;
    // The open dialog on `folder` (several files allowed); full paths, empty on cancel.
    virtual std::vector<std::string> ChooseSignalFiles(const std::string& folder) = 0;
    // The partial-load dialog; false on cancel.
    virtual bool ChoosePartialLoad(const std::string& path, const VTSignalFileInfo& info,
                                   VTPartialLoadChoice& choice) = 0;
    // The colour dialog (full open); false when it was not shown.
    virtual bool ChooseColour(uint32_t initial, uint32_t& chosen) = 0;
    // The "New" dialog with kind flags and page mask; false when it could not be made.
    virtual bool RunNewDialog(uint32_t kind, uint32_t pages) = 0;
    virtual void RunAutoSaveDialog(VTSystem* system) { (void)system; }
};

// The application as a system sees it.
class VTAppLink {
public:
    virtual ~VTAppLink() = default;
    // The next card that no system has bound yet, or null.
    virtual VTCard* GetNextCard() = 0;
    virtual std::string DefaultLoadFolder() const { return {}; }
    virtual std::string DefaultSaveFolder() const { return {}; }
    virtual VTSignalFileInfo QuerySignalFile(const std::string& path) = 0;
    // Whether the application is still starting up.
    virtual bool IsStarting() const { return false; }
    virtual bool RestoreFromDeep() const { return false; }
    virtual void SaveLastConfiguration() {}
    virtual void RestoreLastConfiguration() {}
    // The templates of the time-domain and of the decimated display.
    virtual CDocTemplate* DisplayTemplate() = 0;
    virtual CDocTemplate* DecDisplayTemplate() = 0;
    // Pumps one waiting message; false when the application is ending.
    virtual bool PumpMessage() { return true; }
};

// The links every system document uses; the application sets them once at start-up.
struct VTSystemLinks {
    VTAppLink* App = nullptr;
    VTFrameLink* Frame = nullptr;
    VTBarsLink* Bars = nullptr;
    VTDialogsLink* Dialogs = nullptr;
};
VTSystemLinks& VTGetSystemLinks();
