#pragma once
// What the views need of their neighbours: the system document they show, the bars and pages
// of the main frame, and the application settings they read. Each neighbour is a small
// interface whose default does nothing, so a view runs whole while a bar is absent; the
// shell installs the real ones as it builds them.

#include "platform/sync/waitable.h"
#include "platform/ui/core/cmd_target.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDocument;
class CView;
class VTChannel;
class VTDisplay;
class VTView;
class VTObject;

// The system document as the views see it.
class VTViewDocument {
public:
    virtual ~VTViewDocument() = default;
    // Tried without waiting around each paint; null when the document has none.
    virtual zarn::sync::Mutex* DrawingMutex() = 0;
    // 0 until something was captured; bit 7 asks for the "SuperRes" label.
    virtual uint32_t StateWord() const = 0;
    // The channels in creation order.
    virtual std::vector<VTChannel*> ChannelList() const = 0;
    virtual VTChannel* FindChannelByName(const std::string& name) const;
    virtual void SetCurrentChannel(VTChannel*) {}
    virtual bool HasCaptureControl() const { return false; }
    virtual bool IsCapturingContinuously() const { return false; }
    virtual bool IsCaptureRunning() const { return false; }
    virtual bool HasDecimatedDisplay() const { return false; }
    // The committed levels (percent of full scale) of the trigger engines whose committed
    // source is this channel.
    virtual std::vector<double> TriggerLevelsOf(const VTChannel*) const { return {}; }
    // Whether the channel's card is in deep-memory mode (its channels get no trace).
    virtual bool IsDeepMemoryChannel(const VTChannel*) const { return false; }
    // The card's control status word for the status bar (0 without a card).
    virtual uint32_t ControlStatus() const { return 0; }
    // The capture control's sample period (s) for the left bar; 0 without one.
    virtual double SamplePeriod() const { return 0; }

    // The channel commands of the display menus.
    virtual bool CanDeleteChannel(VTChannel*) const { return true; }
    virtual void SaveChannel(VTChannel*) {}
    virtual void LoadChannel(CView*) {}
    virtual void NewMathChannel() {}
    // Whether the card records a time stamp per record.
    virtual bool RecordsTimeStamps() const { return false; }
    // The card's triggers whose source is a channel: their marks on the left bar, which
    // drags their levels (percent, clamped by the card) and flips their slopes.
    struct TriggerMark {
        size_t index = 0;
        VTChannel* source = nullptr;
        double level = 0;       // percent of half the source's input range
        uint32_t condition = 1; // 1 rising, 0 falling
    };
    virtual std::vector<TriggerMark> TriggerMarks() const { return {}; }
    virtual void SetTriggerLevel(size_t /*index*/, double /*percent*/) {}
    virtual void SetTriggerCondition(size_t /*index*/, uint32_t /*condition*/) {}
    // Shows the trigger's level and slope on its trigger page, when it has one.
    virtual void RefreshTriggerPage(size_t /*index*/) {}
    // The capture control's sample resolution and SuperRes factor, for the left bar.
    virtual int SampleResolutionBits() const { return 0; }
    virtual int SuperResFactor() const { return 1; }
    // The name of the system's card ("" without one), the first part of frame titles.
    virtual std::string CardName() const { return {}; }

    // Held by a print job from its start to its end; frames wait for it before closing.
    zarn::sync::Mutex& PrintMutex() { return printMutex_; }
    // Print previews open on the document's views, and print jobs running.
    std::atomic<int>& PreviewCounter() { return previewCounter_; }
    std::atomic<int>& PrintJobs() { return printJobs_; }
    // A setup restore, or a rebuild of the views, lets frames close that otherwise stay.
    virtual bool IsRestoringSetup() const { return false; }
    virtual bool IsRebuildingViews() const { return false; }

private:
    zarn::sync::Mutex printMutex_;
    std::atomic<int> previewCounter_{0};
    std::atomic<int> printJobs_{0};
};

// The model object of a document hint (channel added or removed, the tooltip flag), as the
// system document hands it to CDocument::UpdateAllViews.
class VTHintObject : public CCmdTarget {
public:
    explicit VTHintObject(VTObject* o, intptr_t v = 0) : object(o), value(v) {}
    VTObject* object;
    intptr_t value;
};

// The document of a view: the document itself when it implements VTViewDocument, the
// system document through its adapter, else what the installed adapter makes of it.
using VTViewDocumentAdapter = std::function<VTViewDocument*(CDocument*)>;
void VTSetViewDocumentAdapter(VTViewDocumentAdapter adapter);
VTViewDocument* VTResolveViewDocument(CDocument* document);

// The left bar of a display's child frame.
class VTLeftBarLink {
public:
    virtual ~VTLeftBarLink() = default;
    virtual void Repaint(VTDisplay*) {}
    virtual void SetState(VTDisplay*, uint32_t /*stateBits*/, double /*samplePeriod*/) {}
    virtual void RemoveTrace(VTDisplay*, VTChannel*) {}
    // The bar of the view's child frame: whether it shows, and showing or hiding it.
    virtual bool IsShown(VTView*) { return false; }
    virtual void Show(VTView*, bool) {}
};

// The status bar of a display's child frame.
class VTStatusBarLink {
public:
    virtual ~VTStatusBarLink() = default;
    virtual void SetPaneFlags(VTDisplay*, uint32_t) {}
    virtual void DrawStatePane(VTDisplay*) {}
    virtual void DrawCursorInfo(VTDisplay*) {}
    virtual bool IsShown(VTView*) { return false; }
    virtual void Show(VTView*, bool) {}
};

// The channels bar ("Channel Properties") of the main frame.
class VTChannelsBarLink {
public:
    virtual ~VTChannelsBarLink() = default;
    virtual void ShowView(VTDisplay*) {}
    virtual void SelectChannelTab(VTChannel*) {}
    virtual void RefreshCompositePage() {}
    virtual void ShowRecordControls(VTChannel*, bool) {}
    virtual void SetRecordNumber(VTChannel*, int32_t) {}
    // The composite page's scale buttons (Ctrl and the wheel): up 1179, down 1178.
    virtual void StepCompositeScale(bool /*down*/) {}
};

// The displays bar ("Display Properties") with each view's general and settings pages.
class VTDisplaysBarLink {
public:
    virtual ~VTDisplaysBarLink() = default;
    virtual void AddView(VTView*) {}
    virtual void RemoveView(VTView*) {}
    virtual void UpdateChannelList(VTDisplay*) {}
    virtual void UpdateTimeBase(VTView*) {}
    virtual void ReloadSettings(VTDisplay*) {}
    virtual void RefreshPages(VTDisplay*) {}
};

// The main frame's services the views call.
class VTMainFrameLink {
public:
    virtual ~VTMainFrameLink() = default;
    virtual void ViewActivated(VTView*) {}
    virtual void FillSuperResCombo() {}
    virtual void RefreshInfoView() {}
    virtual void SetInfoViewValue(uint32_t) {}
    virtual void RemoveWatchedView(VTView*) {}
    virtual void TileVertically() {}
    virtual VTDisplay* ActiveDisplay() const { return nullptr; }
    virtual bool IsFullScreen() const { return false; }
};

// The application settings the views read (the shell keeps them up to date).
struct VTViewSettings {
    bool ShowToolTip = true;
    uint32_t PlayBackDelay = 500; // ms between two records of the player
    int32_t CursorHPrecision = 3;
    int32_t CursorVPrecision = 3;
    int32_t PrecisionOption = 1; // decimals of the centre time, at least 1
};

struct VTViewLinks {
    VTLeftBarLink* leftBar;
    VTStatusBarLink* statusBar;
    VTChannelsBarLink* channelsBar;
    VTDisplaysBarLink* displaysBar;
    VTMainFrameLink* mainFrame;
};

// The installed links; every member is non-null (the do-nothing ones until replaced).
VTViewLinks& VTGetViewLinks();
// Puts back the do-nothing links.
void VTResetViewLinks();
VTViewSettings& VTGetViewSettings();
