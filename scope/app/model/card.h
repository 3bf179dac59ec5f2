#pragma once
// The card of an acquisition system: its name, its capture control, its hardware channels and
// triggers, the capability answers the channels rely on, and every user-level setting as an
// operation that the board side bounds and the views are told of.

#include "middle/qxdrv/qxdrv_records.h"
#include "scope/app/model/capture_environment.h"
#include "scope/app/model/card_acquisition.h"
#include "scope/app/model/vt_object.h"

#include <memory>
#include <string>
#include <vector>

class VTCaptureConfig;
class VTCaptureControl;
class VTChannel;
class VTComboTarget;
class VTSystemLink;

// What a card's deep-view check reaches above the model: the system document, the main
// window and the deep-view information dialog. Every call may be ignored (headless).
class VTDeepViewHost {
public:
    virtual ~VTDeepViewHost() = default;
    virtual bool IsDocumentBusy() { return false; }
    // The application's buffer size changed while the document was busy.
    virtual void SetBufferSize(int64_t bytes) { (void)bytes; }
    // The deep-view information dialog; 1 = OK, `askAgain` its check box.
    virtual int32_t ShowDeepViewInfo(bool entering, int64_t segmentSize, int64_t limit,
                                     bool& askAgain) {
        (void)entering;
        (void)segmentSize;
        (void)limit;
        (void)askAgain;
        return 0;
    }
    // WM_APP+4 (enter or leave the deep view) or WM_APP+5 (refresh it) to the main window,
    // with the system document.
    virtual void SendToMainWindow(uint32_t message) { (void)message; }
    virtual void SwitchSuperResolutionOff() {}
    // Every hardware channel's stage starts at sample 0 again.
    virtual void ResetStageStartPositions() {}
    // Handles the user interface's waiting messages while the card waits.
    virtual void PumpMessages() {}
};

// The system bar's card, depth and trigger pages and the main frame as a card's restore and
// setters tell them; every call may be ignored.
class VTCardPagesLink {
public:
    virtual ~VTCardPagesLink() = default;
    virtual void ShowExternalRate(int64_t rate) { (void)rate; }
    virtual void ShowMode(uint32_t mode) { (void)mode; }
    virtual void RefreshDepthPage() {}
    virtual void RefreshPropertyBar() {}
    // Whether any trigger after the first has a source (the first trigger's page).
    virtual void SetLaterTriggersUsed(bool used) { (void)used; }
    // The system's super-resolution switched on with a factor, or off.
    virtual void SetSuperResolution(bool on, int32_t bits) {
        (void)on;
        (void)bits;
    }
};

class VTCard : public VTObject {
public:
    // Builds the capture control of `systemHandle` (which reads the system and its
    // configuration through the acquisition API) and one hardware channel per input. Throws
    // the integer 0 when the system cannot be read or a channel cannot be built. Without a
    // `ui` the card's messages go to its own headless one.
    explicit VTCard(uint32_t systemHandle, VTSystemLink* system = nullptr,
                    const VTCaptureSettings& settings = {}, VTCaptureUi* ui = nullptr);
    // The card at position `cardNumber` among the systems, with the command line's option
    // words ("dept", "ptm", "digital", "extclk", "btoe", "display_aborted", "hwtimeout",
    // "perfmeas", "altsync"; blanks or commas between them, a leading "-" or "/" allowed).
    VTCard(int16_t cardNumber, const std::string& options, uint32_t systemHandle,
           VTSystemLink* system = nullptr, VTCaptureUi* ui = nullptr);
    // The card at position `cardNumber` with the start-up's card options and capture settings.
    VTCard(int16_t cardNumber, uint32_t systemHandle, const VTCardOptions& options,
           const VTCaptureSettings& settings, VTCaptureUi* ui = nullptr);
    ~VTCard() override;

    std::string GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    VTChannel* GetChannel(int32_t index) const;
    bool IsMultipleRecordAvailable() const;
    void SetDecimation(int32_t factor);

    uint32_t GetMode() const;
    bool IsDirectAdcSelectable() const;
    bool HasOffsetAdjust() const;
    bool IsChannelAvailable(const VTChannel* channel) const;
    VTCaptureControl& Control() const { return *control_; }
    VTSystemLink* System() const { return system_; }
    // Binds the card and its hardware channels to a system (null: none).
    void SetSystem(VTSystemLink* system);
    uint32_t SystemHandle() const;
    VTTrigger* FirstTrigger() const { return triggers_.empty() ? nullptr : triggers_[0].get(); }
    size_t TriggerCount() const { return triggers_.size(); }
    VTTrigger* GetTrigger(size_t index) const {
        return index < triggers_.size() ? triggers_[index].get() : nullptr;
    }

    // ---- Identity
    int16_t GetCardNumber() const { return cardNumber_; }
    void SetCardNumber(int16_t number) { cardNumber_ = number; }

    // ---- Rates, modes and clocks (the board side bounds them; views are told here)
    int16_t GetRateIndex() const;
    bool SetSampleRateIndex(int32_t row, bool force);
    bool SetMode(uint32_t mode, int32_t row);
    bool SetExternalClock(int64_t rate, uint32_t factor);
    bool IsExternalClock() const;
    int64_t GetExternalRate() const;
    bool SetReferenceClock(bool on);
    bool IsReferenceClock() const { return (GetMode() & 0x400) != 0; }
    void SetPowerOn(bool on);
    bool IsPowerOn() const;
    uint32_t GetModeFactor() const;
    long double GetSamplePeriodNs() const;
    long double GetSampleIntervalSeconds() const;
    std::string FormatSampleRate() const;
    // One item per row of `mode`'s rate table (item data = row); false for an empty list.
    bool FillSampleRateCombo(VTComboTarget& combo, uint32_t mode);
    // The row a mode's rate list selects when it is filled again; -1: none.
    int32_t GetRememberedRateIndex(uint32_t mode) const;
    void SetRememberedRateIndex(uint32_t mode, int32_t row);

    // ---- Depth, pre-trigger, records, time-out (displayed samples)
    int64_t GetDepthSamples() const;
    int64_t GetPreTriggerSamples() const;
    int64_t GetMaxSamplesPerChannel() const;
    bool SetDepth(int64_t value);
    bool SetPreTriggerSize(int64_t value);
    bool SetRecordCount(int64_t n);
    int32_t GetRecordCount() const;
    bool IsMultipleRecord() const;
    void SetTriggerTimeout(uint32_t us);
    uint32_t GetTriggerTimeout() const;
    std::string FormatMemorySize() const;
    std::string FormatTriggerTimeout() const;

    // ---- Triggers; a trigger that is not the card's is refused
    bool SetTriggerSource(VTTrigger* trigger, int32_t source);
    void ResetTriggerSources();
    bool SetTriggerCondition(VTTrigger* trigger, uint32_t condition);
    bool SetTriggerLevel(int32_t level, VTTrigger* trigger);
    bool SetTriggerExtRange(VTTrigger* trigger, uint32_t mV);
    bool SetTriggerExtCoupling(VTTrigger* trigger, uint32_t coupling);
    bool SetTriggerExtImpedance(VTTrigger* trigger, uint32_t ohms);
    // The edited record of a trigger; the defaults of a foreign trigger when it is not the
    // card's (Condition 1, ExtRange 2000, ExtCoupling 1, ExtImpedance 1000000).
    QXTRIGGERCONFIG GetTriggerRecord(const VTTrigger* trigger) const;
    std::string FormatTriggerLevel(const VTTrigger* trigger) const;
    // The source as the pages show it: a hardware channel for 1..ChannelCount (`channel`),
    // else the code (negative: external, 0: none) with `channel` null.
    int32_t GetTriggerSource(const VTTrigger* trigger, VTChannel** channel) const;
    // What the driver has in force for the trigger.
    int32_t GetCommittedTriggerLevel(const VTTrigger* trigger) const;
    VTChannel* GetCommittedTriggerSourceChannel(const VTTrigger* trigger) const;
    void FillSourceCombo(VTTrigger* trigger, VTComboTarget& combo);

    // ---- Control pass-throughs
    uint32_t GetControlStatus() const;
    bool IsCaptureRunning() const { return (GetControlStatus() & 0x1) != 0; }
    void StartCaptureSignal();
    void ReloadFromBoard();
    void GetOffsetLimits(float& minimum, float& maximum, bool& available) const;

    // The start-up configuration (the board's set-up right after construction).
    const VTCaptureConfig& StartUpConfig() const;

    // ---- Deep view: a segment beyond the transfer limit is shown from the card's memory.
    // Called after depth and pre-trigger changes (with their values from before) and after
    // the preferences changed the buffer size (`newBufferSize` >= 0); not re-entered.
    void DeepViewCheck(int64_t previousPre, int64_t previousDepth, int64_t newBufferSize = -1);
    bool IsDeepViewActive() const { return deepView_; }
    int64_t SavedPreTrigger() const { return savedPre_; }
    int64_t SavedDepth() const { return savedDepth_; }
    VTDeepViewHost* DeepViewHost = nullptr;
    bool AskOnEnteringDeepView = true;
    bool AskOnLeavingDeepView = true;

    // What the card keeps for pages that are not there (headless) and for its setups.
    VTCardPagesLink* Pages = nullptr;
    bool PreTriggerEnabled = true; // the depth page's pre-trigger check box
    bool SuperResMode = false;     // the system's super-resolution switch
    int32_t SuperResBits = 1;      // its factor, a power of two
    // The open source page of the first trigger, told when its source's range changes.
    class VTTriggerPage* TriggerPage = nullptr;

    std::vector<std::unique_ptr<VTChannel>> Channels;

private:
    void build(uint32_t systemHandle, const VTCardOptions& options,
               const VTCaptureSettings& settings, VTCaptureUi* ui);
    int32_t findTrigger(const VTTrigger* trigger) const;
    void updateViews(int32_t hint);

    std::string name_;
    int16_t cardNumber_ = 0;
    int32_t rememberedRate_[4] = {-1, -1, -1, -1};
    bool deepView_ = false;
    bool inDeepViewCheck_ = false;
    int64_t savedPre_ = 4096, savedDepth_ = 4096;
    std::unique_ptr<VTHeadlessCaptureUi> ownUi_;
    std::unique_ptr<VTCaptureControl> control_;
    std::vector<std::unique_ptr<VTTrigger>> triggers_;
    VTSystemLink* system_ = nullptr;
};
