#pragma once
// The stage of an averaged channel: a window of its source averaged, or summed, over
// successive acquisitions or over the records of one multiple-record acquisition.

#include "scope/app/model/avg_info.h"
#include "scope/app/model/producer_consumer.h"

#include <atomic>
#include <deque>

class VTAvgBuffer : public VTPCBuffer {
public:
    VTAvgBuffer(IDirectVelotraceBuffer* source, const VTControlVertAvgInfo& settings);
    ~VTAvgBuffer() override;

    bool Consume() override;
    bool AfterConsume() override;
    bool CheckLayout() override;
    bool SetupOutput() override;

    // What the averaging page does: new pending settings, and a restart when they differ
    // from those asked for before.
    void SetSettings(const VTControlVertAvgInfo& settings);
    // Starts a new result with the next acquisition.
    void Restart();
    // The averaging page's "Reset": under the exclusive lock the stage is marked changed and
    // its reset asked for, so that the averaging starts again with the next acquisition.
    void RequestReset() { Restart(); }
    // How many restarts were asked for, for callers that watch the stage.
    uint64_t ResetRequests() const { return resetRequests_.load(); }
    VTControlVertAvgInfo PendingSettings();
    VTControlVertAvgInfo ActiveSettings();

private:
    bool ApplySettings();
    bool AllocateAccumulators();
    void FreeAccumulators();
    int64_t* NewBlock(int64_t samples);
    void ZeroBlock(int64_t* block) const;
    IDirectVelotraceBuffer* Source();

    VTControlVertAvgInfo pending_;
    VTControlVertAvgInfo active_;
    int32_t n_ = 0;
    int64_t firstOffset_ = 0;
    int64_t allocatedLength_ = 0;
    int32_t recordsPerAccumulator_ = 0;
    bool resetPending_ = true;
    bool formatChanged_ = false;
    VTBufferHeader savedSource_{};
    // The ring: 64-bit sums from the page allocator, so a long co-add does not wrap.
    std::deque<int64_t*> ring_;
    std::atomic<uint64_t> resetRequests_{0};
};
