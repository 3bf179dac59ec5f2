#pragma once
// Buffer stages: the source of samples behind every channel. The base holds the header, the
// reader/writer lock that guards header and samples, and the request protocol; the scope
// stage adds the waveform-buffer object that owns the sample memory and its loading from a
// signal file.

#include "platform/com/com_ptr.h"
#include "platform/sync/waitable.h"
#include "scope/app/model/buffer_header.h"
#include "scope/stdzarn/stdzarn.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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

    // The keys of the request protocol, each as one number: the record in the low half, the
    // segment in the high half. A stage that holds no stale data has published its request.
    int64_t FilledKey() {
        std::lock_guard guard(requestLock_);
        return KeyValue(filledKey_);
    }
    int64_t RequestedKey() {
        std::lock_guard guard(requestLock_);
        return KeyValue(requestedKey_);
    }
    bool IsStale() {
        std::lock_guard guard(requestLock_);
        return stale_;
    }
    void SetStale() {
        std::lock_guard guard(requestLock_);
        stale_ = true;
    }

    VTBufferHeader& Header() { return header_; }
    const VTBufferHeader& Header() const { return header_; }
    zarn::sync::Event& DoneEvent() { return doneEvent_; }

protected:
    struct Key {
        int32_t record, segment;
    };
    static int64_t KeyValue(Key k) {
        return static_cast<int64_t>(
            static_cast<uint64_t>(static_cast<uint32_t>(k.record)) |
            (static_cast<uint64_t>(static_cast<uint32_t>(k.segment)) << 32));
    }
    Key filledKey_{-3, -1};
    Key requestedKey_{-2, -1};
    bool stale_ = true;
    std::mutex requestLock_;
    zarn::sync::Mutex lockMutex_;
    zarn::sync::Event noReadersEvent_{true, true};
    int32_t readerCount_ = 0;
    VTBufferHeader header_{};
    bool hasWorker_ = false;
    zarn::sync::Event stopEvent_{true, false};
    zarn::sync::Event requestEvent_{false, false};
    zarn::sync::Event refreshEvent_{false, false};
    zarn::sync::Event doneEvent_{true, false};
    std::mutex fillMutex_;
    std::mutex channelMutex_;
    VTChannel* owner_ = nullptr;
};

// The stage that holds real samples in a waveform-buffer object: a plain stage, or a stage
// loaded from a signal file. Card and zoom stages are built by the capture control.
class IDirectVelotraceBuffer : public IDirectZarnBuffer {
public:
    IDirectVelotraceBuffer(); // plain stage
    // File stage: loads the part of the file (0x7FFFFFFF in all four: everything).
    IDirectVelotraceBuffer(const std::string& fileName, int32_t firstRecord, int32_t recordCount,
                           int64_t pre, int64_t post);
    ~IDirectVelotraceBuffer() override;

    HRESULT InitBufferObject();
    bool LoadFromFile(const std::string& fileName, int32_t firstRecord, int32_t recordCount,
                      int64_t pre, int64_t post);
    // A stage without a worker answers every request at once from the data it holds.
    zarn::sync::Event& RequestData(int32_t record, int32_t segment) override;
    bool SignalReady() override;
    void RefreshNow();

    void SetColor(uint32_t colour);
    void SetName(const std::string& name);
    bool HasData() const { return hasData_; }
    bool IsDecimated() const { return decimated_; }
    IZarnBuffer* BufferObject() const { return object_.get(); }
    // Sets the header geometry and the object's sample memory for tests and derived stages:
    // `records` of `length` 32-bit samples, pre-trigger `pre`, `periodPs` per sample.
    bool AllocateSamples(int32_t records, int64_t length, int64_t pre, int64_t periodPs);

    // The values of a partial load: first loaded sample, its length, the virtual trigger.
    int64_t PartialFirst = 0, PartialLength = 0, PartialTrigger = 0;
    bool PartialLoaded = false;

protected:
    zarn::com::ComPtr<IZarnBuffer> object_;
    bool hasData_ = false;
    bool decimated_ = false;
    int32_t lastRecordFilled_ = 0;
    int32_t selectedRecord_ = 1;
    std::vector<int32_t> ownSamples_;
};
