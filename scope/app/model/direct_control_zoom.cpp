// The zoom windows of the capture control: four conditions, and per window a stage for each
// channel that is zoomed. The stages are the model's card stages over a zoom condition; the
// control drives them through capture links like its channel stages.

#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/direct_control.h"

#include <memory>

namespace {

// What the capture control calls on a zoom stage.
class ZoomLink final : public VTCaptureStage {
public:
    // Holds the stage by reference and adds no state of its own, so the stage must outlive the
    // link.
    explicit ZoomLink(IDirectVelotraceBuffer& stage) : stage_(stage) {}
    void ClearPending() override { stage_.ClearPending(); }
    void RequestData(int32_t record, int32_t segment) override {
        stage_.RequestData(record, segment);
    }
    void StopWorker() override { stage_.StopWorker(); }
    void GetRecordPair(int32_t& record, int32_t& segment) const override {
        // The key is read once, so record and segment belong to the same request.
        const IDirectZarnBuffer::Key key = stage_.RequestedKey();
        record = key.record;
        segment = key.segment;
    }

private:
    IDirectVelotraceBuffer& stage_;
};

// Members are destroyed in reverse order, so the link goes before the stage it refers to.
struct ZoomEntry {
    std::unique_ptr<IDirectVelotraceBuffer> stage;
    std::unique_ptr<ZoomLink> link;
};

class ZoomStages final : public VTZoomStageSet {
public:
    // Gives each window one empty entry per channel; AddZoomBuffer fills them on demand.
    explicit ZoomStages(size_t channels) {
        for (std::vector<ZoomEntry>& slot : entries)
            slot.resize(channels);
    }
    std::array<std::vector<ZoomEntry>, IDirectVelotraceControl::kZoomCount> entries;
};

bool validZoom(int32_t index) {
    return index >= 0 && index < IDirectVelotraceControl::kZoomCount;
}

} // namespace

bool IDirectVelotraceControl::GetZoomCondition(int32_t index, VTZoomCondition& destination) const {
    if (!validZoom(index))
        return false;
    destination.CopyFrom(zoomConditions_[size_t(index)]);
    return true;
}

// Hands out the control's own condition, not a copy. Writing through the pointer does not itself
// call SetZoomWindow, as SetZoomCondition does.
VTZoomCondition* IDirectVelotraceControl::FindZoomCondition(int32_t index) {
    return validZoom(index) ? &zoomConditions_[size_t(index)] : nullptr;
}

bool IDirectVelotraceControl::SetZoomCondition(int32_t index, const VTZoomCondition& condition) {
    if (!validZoom(index))
        return false;
    zoomConditions_[size_t(index)].CopyFrom(condition);
    // No set exists until the first AddZoomBuffer; the stored condition then reaches a new stage
    // through its constructor.
    if (auto* set = static_cast<ZoomStages*>(zoomStages_.get()))
        for (ZoomEntry& e : set->entries[size_t(index)])
            if (e.stage)
                e.stage->SetZoomWindow(zoomConditions_[size_t(index)]);
    return true;
}

// Channels count from 1 here and from 0 in the entries and the stage's constructor: channel 3 uses
// entry 2. Adding the same buffer twice succeeds and keeps the first stage.
bool IDirectVelotraceControl::AddZoomBuffer(int32_t zoom, uint32_t channel) {
    const uint32_t channels = info_.ChannelCount; // a packed record's field, read by value
    if (!validZoom(zoom) || channel < 1 || channel > channels)
        return false;
    // The slots are sized once, from the channel count of the first call; DeleteZoomBuffers drops
    // the set, so the next call sizes it afresh.
    if (!zoomStages_)
        zoomStages_ = std::make_unique<ZoomStages>(channels);
    ZoomEntry& e = static_cast<ZoomStages*>(zoomStages_.get())->entries[size_t(zoom)][channel - 1];
    if (e.stage)
        return true;
    e.stage = std::make_unique<IDirectVelotraceBuffer>(this, channel - 1,
                                                       &zoomConditions_[size_t(zoom)], &ui_);
    e.link = std::make_unique<ZoomLink>(*e.stage);
    // The link is published last, when stage and link are complete, and only this step needs the
    // lock.
    std::lock_guard guard(zoomMutex_);
    std::vector<VTCaptureStage*>& links = zoomLinks_[size_t(zoom)];
    // Channels without a stage hold null: with four channels and only channel 3 added, the list is
    // null, null, link, null.
    links.resize(channels, nullptr);
    links[channel - 1] = e.link.get();
    return true;
}

void IDirectVelotraceControl::DeleteZoomBuffers() {
    std::unique_ptr<VTZoomStageSet> gone;
    {
        std::lock_guard guard(zoomMutex_);
        // The raw links go in the same locked step as their owners, so no list keeps a pointer to
        // a destroyed link.
        for (std::vector<VTCaptureStage*>& slot : zoomLinks_)
            slot.clear();
        gone = std::move(zoomStages_);
    }
    // Each stage stops its worker as it goes, outside the lock the capture thread takes.
    gone.reset();
}

// The set keeps ownership; the pointer is good only until DeleteZoomBuffers. A channel without a
// stage gives null too.
IDirectVelotraceBuffer* IDirectVelotraceControl::GetZoomStage(uint32_t channel,
                                                              int32_t zoom) const {
    const auto* set = static_cast<const ZoomStages*>(zoomStages_.get());
    if (set == nullptr || !validZoom(zoom) || channel < 1 || channel > info_.ChannelCount)
        return nullptr;
    return set->entries[size_t(zoom)][channel - 1].stage.get();
}

double IDirectVelotraceControl::GetSamplePeriod() const {
    return static_cast<double>(committed_->GetSamplePeriodNs());
}

// The value is copied under the configuration's lock, so the caller needs none.
int64_t IDirectVelotraceControl::GetRecordStart() const {
    committed_->Lock();
    const int64_t pre = committed_->GetPreTriggerSize();
    committed_->Unlock();
    return pre;
}

int64_t IDirectVelotraceControl::GetRecordLength() const {
    committed_->Lock();
    const int64_t length = committed_->Acquisition().SegmentSize;
    committed_->Unlock();
    return length;
}
