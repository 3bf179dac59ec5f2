#pragma once
// Buffer stages: the source of samples behind every channel. The base holds the header, the
// reader/writer lock that guards header and samples, the request protocol and the worker
// thread with its stop event; the scope stage adds the waveform-buffer object that owns the
// sample memory, the filling from the capture control and the loading from a signal file.

#include "platform/com/com_ptr.h"
#include "platform/sync/waitable.h"
#include "scope/app/model/buffer_header.h"
#include "scope/app/model/capture_environment.h"
#include "scope/app/model/zoom_condition.h"
#include "scope/stdzarn/stdzarn.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class IDirectVelotraceControl;
class VTChannel;

inline constexpr uint32_t kLockShared = 2;
inline constexpr uint32_t kLockExclusive = 4;

class IDirectZarnBuffer {
public:
    IDirectZarnBuffer();
    IDirectZarnBuffer(const IDirectZarnBuffer&) = delete;
    IDirectZarnBuffer& operator=(const IDirectZarnBuffer&) = delete;
    virtual ~IDirectZarnBuffer();

    virtual bool StartFill() { return true; }
    virtual bool RunCycle() { return true; }
    virtual void SignalRequest() {}
    // Asks for the data of (record, segment); consumers wait on the returned done event.
    virtual zarn::sync::Event& RequestData(int32_t record, int32_t segment);
    virtual void ClearPending() {}
    virtual void StopWorker();
    virtual bool WaitForRequest() { return true; }
    virtual bool WaitForSources() { return true; }
    virtual bool SignalReady() { return true; }

    // Flag 2 shared, 4 exclusive (2 is tested first); neither: true, nothing locked.
    bool Lock(uint32_t flags, uint32_t timeoutMs);
    bool Unlock(uint32_t flags);
    bool CopyHeader(VTBufferHeader* destination) const;
    // Lock, then CopyHeader; when the lock was had but the copy failed the lock stays held.
    bool LockAndReadHeader(VTBufferHeader* destination, uint32_t flags, uint32_t timeoutMs);

    void SetChannel(VTChannel* channel);
    // With `lock` the channel mutex is held on return; ReleaseChannel gives it back.
    VTChannel* GetChannel(bool lock);
    void ReleaseChannel();

    int64_t TimeToSampleIndex(int64_t timePs) const;
    bool IsStopped() const { return stopEvent_.isSet(); }
    bool HasWorker() const;

    struct Key {
        int32_t record, segment;
        bool operator==(const Key&) const = default;
    };
    Key FilledKey() const;
    Key RequestedKey() const;
    bool IsStale() const;

    // The filled key with the count of publications (fills that brought new data), read at one
    // moment. Consumers compare both: a file loaded into a stage again brings new data under
    // the same key.
    struct Generation {
        int64_t key = 0;
        uint64_t publications = 0;
        bool operator==(const Generation&) const = default;
    };
    Generation FilledGeneration() const;

    // The lock and the events at one moment, for drivers and diagnostics. A writer holds the
    // lock mutex while it fills (no reader holds the stage then); a reader only while it
    // registers, so a mutex not had within a short wait means a writer.
    struct LockState {
        int32_t readers = 0;
        bool writer = false;
        bool noReaders = false;
        bool stopped = false;
        bool done = false;
        int32_t sourceCount = 1;
    };
    LockState LockSnapshot() const;

    // The keys as one number each: the record in the low half, the segment in the high half.
    int64_t FilledKeyValue() const { return KeyValue(FilledKey()); }
    int64_t RequestedKeyValue() const { return KeyValue(RequestedKey()); }
    static int64_t KeyValue(Key k) {
        return static_cast<int64_t>(
            static_cast<uint64_t>(static_cast<uint32_t>(k.record)) |
            (static_cast<uint64_t>(static_cast<uint32_t>(k.segment)) << 32));
    }
    // The stage's data no longer answer its request.
    void SetStale() {
        std::lock_guard guard(requestLock_);
        stale_ = true;
    }

    VTBufferHeader& Header() { return header_; }
    const VTBufferHeader& Header() const { return header_; }
    zarn::sync::Event& DoneEvent() { return doneEvent_; }
    zarn::sync::Event& StopEvent() { return stopEvent_; }

protected:
    // Starts the worker thread (once): below normal priority, in the multithreaded COM
    // apartment, calling RunCycle until it returns false. A failed COM start posts message
    // 33028 through `ui` (when given) and ends the worker.
    void StartWorker(VTCaptureUi* ui);
    // The fill is complete: the requested key becomes the filled key and the stage is fresh.
    void CompleteFill();
    // As CompleteFill, for a fill that brought new data: it counts as a publication.
    void CompletePublication();

    Key filledKey_{-3, -1};
    Key requestedKey_{-2, -1};
    bool stale_ = true;
    uint64_t publications_ = 0; // guarded by the request lock, as the keys are
    mutable std::mutex requestLock_;
    zarn::sync::Mutex lockMutex_;
    zarn::sync::Event noReadersEvent_{true, true};
    int32_t readerCount_ = 0;
    VTBufferHeader header_{};
    std::atomic<bool> hasWorker_{false};
    zarn::sync::Event stopEvent_{true, false};
    zarn::sync::Event requestEvent_{false, false};
    zarn::sync::Event refreshEvent_{false, false};
    zarn::sync::Event doneEvent_{true, false};
    zarn::sync::Mutex fillMutex_;
    // Recursive: the worker's autosave holds it while the save it runs takes it again.
    std::recursive_mutex channelMutex_;
    VTChannel* owner_ = nullptr;
    // The done events a fill waits for (filled by StartFill) and their count plus one.
    zarn::sync::Waitable* sourceHandles_[2] = {nullptr, nullptr};
    std::atomic<int32_t> sourceCount_{1};

private:
    void workerMain(VTCaptureUi* ui);
    mutable std::mutex workerMutex_; // guards the thread object between stops
    std::thread worker_;
    zarn::sync::Event workerEnded_{true, false};
};

// The stage that holds real samples in a waveform-buffer object: the stage of a card input
// or of a zoom window (filled from the capture control by its worker), a stage loaded from a
// signal file, or a plain stage that derived stages start from.
class IDirectVelotraceBuffer : public IDirectZarnBuffer {
public:
    IDirectVelotraceBuffer(); // plain stage
    // Card stage of input `index` (0-based), or of a zoom window when `zoom` is given (a copy
    // is kept). `ui` receives the worker's messages.
    IDirectVelotraceBuffer(IDirectVelotraceControl* control, uint32_t index,
                           const VTZoomCondition* zoom, VTCaptureUi* ui = nullptr);
    // File stage: loads the part of the file (0x7FFFFFFF in all four: everything).
    IDirectVelotraceBuffer(const std::string& fileName, int32_t firstRecord, int32_t recordCount,
                           int64_t pre, int64_t post);
    ~IDirectVelotraceBuffer() override;

    bool StartFill() override;
    bool RunCycle() override;
    void SignalRequest() override;
    // A stage without a worker answers every request at once from the data it holds.
    zarn::sync::Event& RequestData(int32_t record, int32_t segment) override;
    void ClearPending() override;
    bool WaitForRequest() override;
    bool WaitForSources() override;
    bool SignalReady() override;
    // Transfers the requested window from the capture control; true when the stage holds
    // valid data (changed or not).
    virtual bool FillFromCard();

    HRESULT InitBufferObject();
    bool LoadFromFile(const std::string& fileName, int32_t firstRecord, int32_t recordCount,
                      int64_t pre, int64_t post);
    void RefreshNow();
    void SelectRecord(int32_t record, bool skipTransfer);
    int32_t GetRecordCount() const;
    bool IsDeepStage() const;
    std::string FormatZoomTrigger() const;
    std::string FormatZoomStart() const;
    std::string FormatZoomEnd() const;
    std::string FormatZoomLength() const;
    void UpdateTimeStamps();
    // The fill is complete and published: filled key, fresh, the object told, has data.
    void MarkPublished();

    void SetColor(uint32_t colour);
    void SetName(const std::string& name);
    bool HasData() const { return hasData_.load(); }
    bool IsDecimated() const { return decimated_.load(); }
    bool IsTransferRunning() const { return transferRunning_.load(); }
    bool IsSkipTransfer() const { return skipTransfer_.load(); }
    int32_t SelectedRecord() const { return selectedRecord_.load(); }
    int32_t LastRecordFilled() const { return lastRecordFilled_.load(); }
    // The last base folder and the current folder of a split save.
    const std::string& LastBaseFolder() const { return lastBaseFolder_; }
    const std::string& CurrentFolder() const { return currentFolder_; }
    uint16_t ChannelIndex() const { return channelIndex_; }
    IDirectVelotraceControl* Control() const { return control_; }
    const VTZoomCondition* ZoomCondition() const { return zoom_.get(); }
    // A zoom stage's new window (nothing for another stage): the next fill transfers it.
    void SetZoomWindow(const VTZoomCondition& zoom) {
        if (zoom_ == nullptr || !Lock(kLockExclusive, zarn::sync::kInfinite))
            return;
        zoom_->CopyFrom(zoom);
        lastRecordFilled_ = 0;
        Unlock(kLockExclusive);
    }
    IZarnBuffer* BufferObject() const { return object_.get(); }
    // Sets the header geometry and the object's sample memory for tests and derived stages:
    // `records` of `length` 32-bit samples, pre-trigger `pre`, `periodPs` per sample.
    bool AllocateSamples(int32_t records, int64_t length, int64_t pre, int64_t periodPs);

    // The values of a partial load: first loaded sample, its length, the virtual trigger.
    int64_t PartialFirst = 0, PartialLength = 0, PartialTrigger = 0;
    bool PartialLoaded = false;

protected:
    // The capture control drives its card stages through this.
    class CaptureLink : public VTCaptureStage {
    public:
        explicit CaptureLink(IDirectVelotraceBuffer& stage) : stage_(stage) {}
        void ClearPending() override { stage_.ClearPending(); }
        void RequestData(int32_t record, int32_t segment) override {
            stage_.TakeControlKey(record, segment);
        }
        void StopWorker() override { stage_.StopWorker(); }
        void GetRecordPair(int32_t& record, int32_t& segment) const override;

    private:
        IDirectVelotraceBuffer& stage_;
    };

    // The key of the capture the control is starting, handed to this stage by the control:
    // requested like RequestData, and the fill waits for that capture without asking for it.
    void TakeControlKey(int32_t record, int32_t segment);
    // Saves the stage's data as the next file of the owner channel's running autosave record.
    void autoSave();
    bool fillTransfer(IDirectVelotraceControl& c, int32_t first, int32_t count, int64_t length,
                      int64_t start, bool& changed);
    bool fillDeep(IDirectVelotraceControl& c, bool& changed);
    void fillTail(IDirectVelotraceControl& c);

    IDirectVelotraceControl* control_ = nullptr;
    uint16_t channelIndex_ = 0;
    std::atomic<bool> transferRunning_{false};
    std::atomic<bool> decimated_{false};
    std::atomic<bool> skipTransfer_{false};
    std::atomic<bool> hasData_{false};
    zarn::com::ComPtr<IZarnBuffer> object_;
    std::unique_ptr<VTZoomCondition> zoom_;
    std::atomic<int32_t> lastRecordFilled_{0};
    std::atomic<int32_t> selectedRecord_{1};
    std::string lastBaseFolder_, currentFolder_;
    std::unique_ptr<CaptureLink> link_;
    // The key the capture control has had for this stage: the one its fills last asked for,
    // or the one the control handed it (none before either). Guarded by the request lock.
    std::optional<Key> askedKey_;
    VTCaptureUi* ui_ = nullptr;
    std::vector<int32_t> ownSamples_;
};
