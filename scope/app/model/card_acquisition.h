#pragma once
// The board side of a card: its capture control, the tables of sample rates and mode factors
// from the capability library, and the user-level settings (mode, rate, clocks, depth,
// pre-trigger, records, time-out, trigger records), each checked against the board's limits
// before it is written into the edited capture configuration. Bounded values beep.

#include "scope/app/model/direct_control.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct VTCardOptions {
    bool Dept = false;    // no pre-trigger hold-off by default
    bool Ptm = false;     // PTM supported whatever the board says
    bool Digital = false; // digital boards are usable
};

class VTCardAcquisition {
public:
    // Throws int 0 when the control cannot be built or the mode word is missing. A digital
    // board without the `digital` option leaves the card invalid and frees the system.
    VTCardAcquisition(int16_t cardNumber, uint32_t handle, const VTCardOptions& options,
                      const VTCaptureSettings& settings, VTCaptureUi& ui);
    ~VTCardAcquisition();
    VTCardAcquisition(const VTCardAcquisition&) = delete;
    VTCardAcquisition& operator=(const VTCardAcquisition&) = delete;

    bool Valid() const { return valid_; }
    IDirectVelotraceControl* Control() { return control_.get(); }
    const std::string& GetName() const { return name_; }
    uint32_t GetControlStatus() const;
    const VTCaptureConfig& StartUp() const { return *startUp_; }
    const QXSYSTEMINFO& Info() const { return info_; }
    int64_t ExternalRate() const { return externalRate_; }
    bool HasReferenceClock() const { return referenceClock_; }

    // ---- Rates, modes and clocks
    uint32_t GetMode() const;
    uint32_t GetChannelMode() const { return GetMode() & 0xF; }
    size_t FindRateTable(uint32_t mode) const;
    size_t GetRateTableIndex() const { return FindRateTable(GetMode()); }
    const std::vector<_SampleRateEntry>& RateRows(size_t table) const { return rates_[table].rows; }
    uint32_t RateTableMode(size_t table) const { return rates_[table].mode; }
    size_t RateTableCount() const { return rates_.size(); }
    int16_t GetRateIndex() const { return rateIndex_; }
    uint32_t GetModeFactor() const;
    long double GetSamplePeriodNs() const;
    bool SetSampleRateIndex(int32_t row, bool force);
    bool SetMode(uint32_t mode, int32_t row);
    bool SetExternalClock(int64_t rate, uint32_t factor);
    bool IsExternalClock() const;
    bool SetReferenceClock(bool on);
    void SetDecimation(uint32_t n) { control_->SetDecimation(n < 1 ? 1 : n); }

    // ---- Depth, pre-trigger, records, time-out (displayed samples)
    int64_t GetDepthSamples() const;
    int64_t GetPreTriggerSamples() const;
    int64_t GetMaxSamplesPerChannel() const;
    uint32_t GetTriggerResolution() const;
    bool SetDepth(int64_t value);
    bool SetPreTriggerSize(int64_t value);
    bool SetRecordCount(int64_t n);
    bool IsMultipleRecord() const;
    void SetTriggerTimeout(uint32_t us) { control_->Edited().SetTriggerTimeout(us); }
    uint32_t GetTriggerTimeout() const { return control_->Edited().TriggerTimeoutUs(); }

    // ---- Trigger records, by the trigger's 0-based index; false: refused
    bool SetTriggerSource(uint32_t trigger, int32_t source); // channel number, -1 external, 0 off
    int32_t GetTriggerSource(uint32_t trigger) const;
    bool SetTriggerCondition(uint32_t trigger, uint32_t condition);
    bool SetTriggerLevel(int32_t level, uint32_t trigger);
    bool SetTriggerExtRange(uint32_t trigger, uint32_t mV);
    bool SetTriggerExtCoupling(uint32_t trigger, uint32_t coupling);
    bool SetTriggerExtImpedance(uint32_t trigger, uint32_t ohms);
    // The entries of a trigger's source list: (text, source code) in order, and the index of
    // the current source (the first entry when none matches).
    std::vector<std::pair<std::string, int32_t>>
    TriggerSources(uint32_t trigger, const std::function<std::string(uint32_t)>& channelName,
                   size_t* selected) const;

private:
    struct RateTable {
        uint32_t mode;
        std::vector<_SampleRateEntry> rows;
    };
    void beep();
    template <typename F> bool editTrigger(uint32_t trigger, F edit);
    uint32_t modeChannels() const;

    VTCaptureUi& ui_;
    uint32_t handle_;
    int16_t cardNumber_;
    bool valid_ = false;
    std::unique_ptr<IDirectVelotraceControl> control_;
    std::unique_ptr<VTCaptureConfig> startUp_;
    std::vector<RateTable> rates_;
    std::vector<_SkipCountTable> factors_;
    std::string name_;
    int16_t rateIndex_ = 0;
    TYPE_TRIGGER triggerType_{};
    bool multipleRecord_ = false, referenceClock_ = false, ptm_ = false;
    bool holdoffDefault_ = true;
    bool extClkOption_ = false;
    int64_t externalRate_ = 1000000;
    QXSYSTEMINFO info_{};
};
