#pragma once
// VTCaptureConfig: the complete acquisition set-up of one acquisition system in the
// application's own memory: a copy of the system information, the acquisition record, one
// record per channel and per trigger engine, the per-channel flags (inversion) and the values
// only the application uses (decimation, trigger time-out, wait limit). The user-interface
// thread edits one while the capture thread copies, pushes and compares others, so every
// operation holds the configuration's own (recursive) mutex for its whole body.

#include "middle/qxdrv/qxdrv_records.h"
#include "platform/sync/waitable.h"

#include <cstdint>

class VTCaptureConfig {
public:
    // Throws int 0 when a table cannot be allocated. `hwTimeoutOption` is the command-line
    // switch that lets boards that can enforce the trigger time-out do so.
    explicit VTCaptureConfig(const QXSYSTEMINFO& info, bool hwTimeoutOption = false);
    ~VTCaptureConfig();
    VTCaptureConfig(const VTCaptureConfig&) = delete;
    VTCaptureConfig& operator=(const VTCaptureConfig&) = delete;

    // Closes the mutex and frees the tables (the destructor does it too).
    void Release();

    void CopyFrom(const VTCaptureConfig& other);
    bool Equals(const VTCaptureConfig& other) const;
    bool Differs(const VTCaptureConfig& other) const { return !Equals(other); }

    // Setters, each one locked store.
    void SetMode(uint32_t mode);
    void SetSampleRate(int64_t rate);
    void SetExternalClock(bool on);
    void SetExtClockSkip(uint32_t skip);
    void SetSegmentCount(uint32_t count);
    void SetChannelDcOffset(uint32_t channel, int32_t offset);      // one-based
    void SetChannelCoupling(uint32_t channel, uint32_t coupling);   // one-based
    void SetChannelInputRange(uint32_t channel, uint32_t range);    // one-based
    void SetChannelImpedance(uint32_t channel, uint32_t impedance); // one-based
    void SetChannelFilter(uint32_t channel, uint32_t filter);       // one-based
    void SetChannelFlag(uint32_t channel, uint32_t value);          // one-based
    void SetDecimation(uint32_t decimation);                        // below 2 stores 1
    void SetDepth(int64_t depth);
    void SetPreTrigger(int64_t pre, bool enableHoldoff);
    void SetTriggerTimeout(uint32_t microseconds); // 0xFFFFFFFF: infinite

    void Lock() const;
    void Unlock() const;

    uint32_t GetExternalClock() const { return acq_.ExternalClock; }
    uint32_t GetExtClockSkip() const { return acq_.ExtClockSampleSkip; }
    int64_t GetPreTriggerSize() const { return acq_.SegmentSize - acq_.Depth; }
    uint64_t GetMemoryPerChannel() const;
    long double GetSamplePeriodNs() const;

    // The start-up set-up of a system (never fails: a failed read gives the defaults).
    void ResetAcquisition(uint32_t handle, bool enablePreTrigger);
    // Reads what the driver has in force; false at the first failing query.
    bool ReadCommitted(uint32_t handle);

    // Record access. Callers that read several fields at once hold Lock().
    const QXSYSTEMINFO& Info() const { return info_; }
    QXACQUISITIONCONFIG& Acquisition() { return acq_; }
    const QXACQUISITIONCONFIG& Acquisition() const { return acq_; }
    uint32_t ChannelCount() const { return *channelTable_; }
    uint32_t TriggerCount() const { return *triggerTable_; }
    QXCHANNELCONFIG* Channel(uint32_t channel); // one-based, null outside the table
    QXTRIGGERCONFIG* Trigger(uint32_t trigger); // one-based, null outside the table
    const QXCHANNELCONFIG* Channel(uint32_t channel) const;
    const QXTRIGGERCONFIG* Trigger(uint32_t trigger) const;
    uint32_t ChannelFlag(uint32_t channel) const; // one-based, 0 outside
    uint32_t Decimation() const;
    uint32_t TriggerTimeoutUs() const;
    double TickPeriod() const;
    uint32_t TimeStampKind() const;
    int64_t CounterFrequency() const { return counterFrequency_; }
    int64_t WaitLimit() const;
    bool HardwareTimeout() const { return hardwareTimeout_; }

private:
    uint32_t modeChannels() const;

    QXSYSTEMINFO info_{};
    QXACQUISITIONCONFIG acq_{};
    uint32_t* channelTable_ = nullptr; // count, then the records
    uint32_t* triggerTable_ = nullptr; // count, then the records
    uint32_t* channelFlags_ = nullptr;
    uint32_t decimation_ = 1;
    uint32_t triggerTimeoutUs_ = 10000;
    double tickPeriod_ = 1.0 / 133000000.0;
    uint32_t timeStampKind_ = 0;
    mutable zarn::sync::Mutex mutex_;
    int64_t counterFrequency_ = 0;
    bool hardwareTimeout_ = false;
    int64_t waitLimit_ = 0;
};

// The steady clock as the application's performance counter: ticks and ticks per second.
int64_t VTPerformanceCounter();
int64_t VTPerformanceFrequency();
