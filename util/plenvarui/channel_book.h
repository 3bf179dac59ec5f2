#pragma once
// The control's bookkeeping of channel sources and their channels: the ids it hands out, the
// records of every channel, the colour overrides by channel id and the largest sample count.
// The control adds what only it can do (events, scroll bar, page width, repaint).

#include "util/plenvarui/local_chan_state.h"

#include <map>

namespace plenvarui {

class ChannelBook {
public:
    using SourceMap = std::map<uint32_t, zarn::com::ComPtr<IScopePlenvarChannelSource>>;
    using ChannelMap = std::map<uint32_t, CLocalChanState>;

    ChannelBook();

    // Takes a source in: ids, one record per channel, the largest count. E_FAIL when the
    // source has no channel to give; E_OUTOFMEMORY leaves the book as it was.
    HRESULT add(IScopePlenvarChannelSource* source, IScopePlenvarChannelArbiter* arbiter,
                uint32_t maxChanCount, uint32_t* sourceId);
    // Notes the ids of a source about to be removed, for a replacement added next.
    void rememberForReuse(uint32_t sourceId, uint32_t firstChannelId);
    // Takes out the source and exactly the channel records that came from it.
    void removeSource(uint32_t sourceId);
    // Forgets every source and channel and restarts the ids; colour overrides stay.
    void reset();
    // Asks the sources again for totals and types (all of them for kNoId). E_INVALIDARG for
    // an unknown source, S_FALSE when no channel was refreshed.
    HRESULT refresh(uint32_t sourceId);

    bool hasSource(uint32_t sourceId) const { return sources_.count(sourceId) != 0; }
    size_t sourceCount() const { return sources_.size(); }
    const SourceMap& sources() const { return sources_; }
    const ChannelMap& channels() const { return channels_; }
    ChannelMap& channels() { return channels_; }
    uint64_t maxSampleCount() const { return maxSampleCount_; }

    // Queries of the automation interface, with its results.
    HRESULT getSource(uint32_t sourceId, IScopePlenvarChannelSource** out) const;
    HRESULT firstChannelIdForSource(uint32_t sourceId, uint32_t* channelId) const;
    HRESULT sourceIdFromChannelId(uint32_t channelId, uint32_t* sourceId) const;
    HRESULT enumSourceIds(uint32_t* bufSize, uint32_t* ids) const;

    // Channel helpers. `layout` tells whether the plot must be laid out again.
    HRESULT setChannelHidden(uint32_t channelId, bool hidden, uint64_t startSample, bool* layout);
    bool isChannelHidden(uint32_t channelId) const;
    void setChannelColor(uint32_t channelId, OLE_COLOR color, bool* layout);
    OLE_COLOR channelColor(uint32_t channelId) const;
    OLE_COLOR defaultColor() const { return defaultColor_; }
    void setDefaultColor(OLE_COLOR color) { defaultColor_ = color; }

private:
    // Ids run through 0 ... 0xFFFFFFFE and start again at 0.
    static uint32_t advance(uint32_t id, uint64_t by);

    SourceMap sources_;
    ChannelMap channels_;
    std::map<uint32_t, OLE_COLOR> colors_;
    OLE_COLOR defaultColor_ = 0xFFFFFF;
    uint32_t nextSourceId_ = 0;
    uint32_t nextChannelId_ = 0;
    uint32_t reuseSourceId_ = kNoId;
    uint32_t reuseFirstChannelId_ = kNoId;
    uint64_t maxSampleCount_ = 0;
};

} // namespace plenvarui
