#pragma once
// IDirectVelotraceControl drives one acquisition system through the acquisition API. It owns
// the system handle, the edited, committed and scratch capture configurations, one capture
// thread and the per-channel transfer buffers. The user interface edits the edited
// configuration at any time; the capture thread alone pushes it to the driver, starts
// captures, waits for them and wakes the buffer stages. Transfers run on the stages' threads
// under the reader side of a reader/writer lock whose writer side a capture holds.

#include "middle/qxdrv/qxdrv_records.h"
#include "platform/sync/waitable.h"
#include "scope/app/model/capture_configuration.h"
#include "scope/app/model/capture_environment.h"
#include "scope/app/model/zoom_condition.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// COM-style results of the data operations.
inline constexpr int32_t VT_S_OK = 0;
inline constexpr int32_t VT_E_FAIL = static_cast<int32_t>(0x80004005u);

// Status word bits.
inline constexpr uint32_t kVTStatusRunning = 0x1;
inline constexpr uint32_t kVTStatusAborted = 0x2;
inline constexpr uint32_t kVTStatusEnded = 0x4;
inline constexpr uint32_t kVTStatusForced = 0x8;
inline constexpr uint32_t kVTStatusTimedOut = 0x10;
inline constexpr uint32_t kVTStatusApplied = 0x20;
inline constexpr uint32_t kVTStatusExternalClock = 0x40;
inline constexpr uint32_t kVTStatusDecimated = 0x80;
inline constexpr uint32_t kVTStatusReferenceClock = 0x100;
// Request word bits.
inline constexpr uint32_t kVTRequestAbort = 0x1;
inline constexpr uint32_t kVTRequestForce = 0x2;
inline constexpr uint32_t kVTRequestPush = 0x4;

inline constexpr uint32_t kVTUnlimitedMs = 0xFFFFFFFFu;

class IDirectVelotraceBuffer;

// The zoom stages of a control. They are buffer stages of the model, so the model makes and
// deletes them (direct_control_zoom.cpp); the control itself reaches them only through their
// capture links.
class VTZoomStageSet {
public:
    virtual ~VTZoomStageSet() = default;
};

struct VTControlOptions {
    uint32_t CardIndex = 0;        // the owner card's index in the application's card list
    bool EnablePreTrigger = false; // the card's pre-trigger default
};

class IDirectVelotraceControl {
public:
    // Throws int 0 when the system information cannot be read or a table not allocated.
    IDirectVelotraceControl(uint32_t systemHandle, const VTControlOptions& options,
                            const VTCaptureSettings& settings, VTCaptureUi& ui);
    virtual ~IDirectVelotraceControl();
    IDirectVelotraceControl(const IDirectVelotraceControl&) = delete;
    IDirectVelotraceControl& operator=(const IDirectVelotraceControl&) = delete;

    // ---- The slots, in their order
    virtual bool StartCapture();
    virtual int32_t GetData(uint32_t channel, int64_t start, int64_t length, uint32_t segment,
                            int32_t* destination);
    virtual void UpdateTriggerOffsets();
    virtual void SetDcOffset(uint32_t channel, int32_t value);
    virtual int32_t GetCommittedDcOffset(uint32_t channel) const;
    virtual int32_t GetDcOffset(uint32_t channel) const;
    virtual int32_t GetCommittedTriggerLevel(uint32_t trigger) const;  // 0-based
    virtual int32_t GetCommittedTriggerSource(uint32_t trigger) const; // 0-based
    virtual int64_t GetMaxTransferSamples() const;
    virtual bool ApplyConfiguration();

    // ---- Thread and requests
    void StartCaptureThread();
    void StopCaptureThread();
    // The stage's next record pair; answers the *done* event the stage waits on.
    zarn::sync::Event& RequestCapture(int32_t record, int32_t segment);
    void OneShot();
    void Continuous();
    void Stop();
    void ReloadFromBoard();
    // A new capture in the current mode: *start* signalled; *done* stays for the waiters of
    // the last capture until the next request takes it back (see OneShot).
    void SignalStart() { start_.set(); }
    void WakeIfContinuous();
    void SetContinuous(bool on);
    bool IsContinuous() const { return continuous_.load(); }
    void RequestForce() { request_.fetch_or(kVTRequestForce); }
    void RequestReapply() { request_.fetch_or(kVTRequestPush); }
    // The per-system buffer size the application's sizing settled on after the control was
    // built; the next allocation of transfer buffers uses it.
    void SetBufferSize(int64_t bytes) { bufferSize_.store(bytes); }
    int64_t BufferSize() const { return bufferSize_.load(); }
    // What the control was built with (the buffer size there is the one at build time).
    const VTCaptureSettings& Settings() const { return settings_; }
    const VTControlOptions& Options() const { return options_; }
    void RequestAbort() { request_.fetch_or(kVTRequestAbort); }
    uint32_t Status() const { return status_.load(); }
    uint32_t Request() const { return request_.load(); }
    bool IsCaptureWaiting() const { return captureWaiting_.load(); }
    zarn::sync::Event& DoneEvent() { return done_; }

    // ---- Configuration
    VTCaptureConfig& Edited() { return *edited_; }
    VTCaptureConfig& Committed() { return *committed_; }
    const VTCaptureConfig& Committed() const { return *committed_; }
    void SetDecimation(uint32_t decimation) { edited_->SetDecimation(decimation); }
    void SetChannelInvert(uint32_t channel, bool invert) {
        edited_->SetChannelFlag(channel, invert ? 1 : 0);
    }
    void SetPowerOn(bool on);
    bool IsPowerOn() const;
    bool IsReferenceClock() const;
    static uint32_t ComputeChannelSkip(uint32_t modeChannels, uint32_t boards, uint32_t channels);
    bool IsActiveChannel(uint32_t channel, uint32_t modeChannels) const;
    long double GetSampleInterval() const;
    int64_t GetMaxMemory() const { return info_.MaxMemory; }
    void UpdateRecordLimit();
    int32_t RecordLimit() const { return recordLimit_; }
    uint32_t GetTimestampCount() const;
    uint32_t SystemHandle() const { return handle_; }
    const QXSYSTEMINFO& Info() const { return info_; }
    int64_t Tail() const { return tail_; }
    uint32_t ExpectedCaptureMs() const { return expectedMs_; }
    bool IsDeep() const { return deep_; }
    bool TimeStampsPresent() const { return timeStamps_.load(); }
    uint32_t CaptureDateTime() const { return captureDateTime_.load(); }

    // ---- Stages that read from the control (not owned); index = channel number - 1.
    void AttachStage(uint32_t channel, VTCaptureStage* stage);

    // ---- Zoom windows 0..3 of a deep-memory record, each with a stage per channel made on
    // demand. Conditions and stages are handled on the user-interface thread.
    static constexpr int32_t kZoomCount = 4;
    // Copies condition `index` into `destination`; false for an index outside 0..3.
    bool GetZoomCondition(int32_t index, VTZoomCondition& destination) const;
    VTZoomCondition* FindZoomCondition(int32_t index); // null outside 0..3
    // Copies `condition` into slot `index` and hands the window to the slot's stages, whose
    // next fill transfers it; false for an index outside 0..3.
    bool SetZoomCondition(int32_t index, const VTZoomCondition& condition);
    // Creates the stage of zoom `zoom` for channel number `channel` when there is none, over
    // the slot's condition; false for a zoom or channel out of range.
    bool AddZoomBuffer(int32_t zoom, uint32_t channel);
    void DeleteZoomBuffers();
    IDirectVelotraceBuffer* GetZoomStage(uint32_t channel, int32_t zoom) const;
    // The committed sample period (ns) and the committed record: P samples before the
    // trigger and L samples in all, so that it holds the samples -P .. L - P - 1.
    double GetSamplePeriod() const;
    int64_t GetRecordStart() const;
    int64_t GetRecordLength() const;

    // ---- Reader side of the capture/transfer lock; false when *exit* won.
    bool LockForTransfer();
    void UnlockForTransfer();
    void BeginTransfer() { transfers_.fetch_add(1); }
    void EndTransfer();
    int32_t TransfersInProgress() const { return transfers_.load(); }

    // ---- Transfers
    int32_t TransferBlock(uint32_t segment, uint32_t channel, int64_t start, int64_t length,
                          void* buffer, bool timeStamps);
    int32_t ReadRecords(uint32_t firstRecord, uint32_t channel, int32_t* destination, int64_t start,
                        int64_t length, uint32_t count);
    int32_t ClampRequest(int64_t& length, int64_t& start, int32_t& firstRecord,
                         int32_t& recordCount) const;
    int32_t ReadDeep(uint32_t channel, int32_t* destination, uint32_t segment, uint32_t groupSize,
                     int32_t method);
    void QueryRecordWindow(uint32_t channel, uint32_t segment);
    int32_t GetCommonWindow(uint32_t channel, int64_t& start, int64_t& end);
    int32_t TransferTimestamps(uint32_t count, int64_t* destination);
    int64_t TriggerOffset() const { return triggerOffset_.load(); }
    int64_t ValidLength() const { return validLength_.load(); }
    uint32_t TransferBufferBytes(uint32_t channel) const; // one-based

private:
    struct TransferBuffer {
        uint32_t bytes = 0;
        void* data = nullptr;
    };

    void threadMain();
    bool push();
    static void prepareForPush(VTCaptureConfig& config);
    void takeScratch();
    void computeExpectedCaptureTime();
    void allocateTransferBuffers();
    void clearPendingOfActive();
    bool takeWriter();
    void releaseWriter();
    void multiRecordWait();
    void singleRecordWait();
    void showApiError(int32_t status);
    int32_t convert(const uint8_t* source, int64_t n, int32_t* destination, bool isUnsigned);
    void updateRateReport();
    uint32_t activeSkip(const VTCaptureConfig& config) const;
    // The zoom stages of a channel (1-based) lose their pending data: a clear is a store, so
    // it runs under the lock that keeps the stages from going meanwhile.
    void clearZoomPending(uint32_t channel) {
        std::lock_guard guard(zoomMutex_);
        for (const std::vector<VTCaptureStage*>& slot : zoomLinks_)
            if (channel >= 1 && channel <= slot.size() && slot[channel - 1] != nullptr)
                slot[channel - 1]->ClearPending();
    }
    // Every zoom stage's worker stops. The stages go only on the user-interface thread, which
    // stops them too, so the links are called outside the lock: a worker that waits for the
    // capture never has the capture wait for this lock.
    void stopZoomWorkers() {
        std::vector<VTCaptureStage*> links;
        {
            std::lock_guard guard(zoomMutex_);
            for (const std::vector<VTCaptureStage*>& slot : zoomLinks_)
                for (VTCaptureStage* s : slot)
                    if (s != nullptr)
                        links.push_back(s);
        }
        for (VTCaptureStage* s : links)
            s->StopWorker();
    }

    // Driver calls that start or transfer, under the application's driver-access mutex when
    // it can be had within the driver time-out.
    int32_t withDriverAccess(const std::function<int32_t()>& call);

    VTCaptureSettings settings_;
    std::atomic<int64_t> bufferSize_;
    VTCaptureUi& ui_;
    VTControlOptions options_;
    std::mutex section_; // the last requested record pair
    std::atomic<uint32_t> status_{0};
    std::atomic<uint32_t> request_{0};
    int32_t recordLimit_ = 0x7FFFFFFF;
    std::atomic<int64_t> validLength_{0};
    int64_t tail_ = 256;
    uint32_t expectedMs_ = 0;
    std::atomic<bool> captureWaiting_{false};
    std::atomic<bool> timeStamps_{false};
    bool digital_ = false;
    QXSYSTEMINFO info_{};
    int64_t counterFrequency_ = 0;
    int64_t lastRateStamp_ = 0;
    uint32_t captureCounter_ = 0;
    bool deep_ = false;
    int32_t lastRecord_ = -1, lastSegment_ = -1;
    std::atomic<int64_t> triggerOffset_{0};
    int64_t transferLimit_ = 0;
    std::vector<VTCaptureStage*> stages_;
    std::vector<TransferBuffer> buffers_;
    uint32_t sampleSize_ = 1;
    std::thread thread_;
    zarn::sync::Event start_{false, false};
    zarn::sync::Event refresh_{false, false};
    zarn::sync::Event done_{true, false};
    zarn::sync::Event requestEvent_{false, false};
    zarn::sync::Event exit_{true, false};
    zarn::sync::Mutex rwMutex_{false};
    zarn::sync::Event noReaders_{true, true};
    int32_t readers_ = 0;
    zarn::sync::Mutex driverAccess_;
    std::atomic<int32_t> transfers_{0};
    uint32_t handle_ = 0;
    std::unique_ptr<VTCaptureConfig> edited_, committed_, scratch_;
    std::atomic<bool> continuous_{false};
    std::atomic<bool> freshStart_{true};
    uint32_t abortMarking_ = 1;
    std::atomic<uint32_t> captureDateTime_{0};
    std::array<VTZoomCondition, kZoomCount> zoomConditions_{};
    mutable std::mutex zoomMutex_; // the links, between this thread and the capture thread
    std::array<std::vector<VTCaptureStage*>, kZoomCount> zoomLinks_{};
    // Last: its stages end before anything they use.
    std::unique_ptr<VTZoomStageSet> zoomStages_;
};
