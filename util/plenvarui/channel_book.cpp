/*
 * Keeps two maps in step: sources by id, and channel records by id, each record naming the source
 * it came from. add fills both and undoes its work when memory runs out; removeSource and reset
 * empty them. To give a replacement the ids of its predecessor, call rememberForReuse,
 * removeSource and add in that order. The largest sample count is only raised by add and is
 * untouched by removeSource; refresh works it out anew from the records.
 */
#include "util/plenvarui/channel_book.h"

#include <new>
#include <vector>

namespace plenvarui {

// These are stored as overrides, so channels 0 and 1 ignore the default colour until
// setChannelColor replaces them; reset() keeps them too.
ChannelBook::ChannelBook() {
    colors_[0] = 0x00FF00; // RGB(0,255,0)
    colors_[1] = 0xFF0000; // RGB(0,0,255)
}

// The remainder can never be kNoId, which stands for "no id". The sum is made in 64 bits so it
// cannot wrap early: 0xFFFFFFFE advanced by 3 gives 2.
uint32_t ChannelBook::advance(uint32_t id, uint64_t by) {
    return static_cast<uint32_t>((uint64_t(id) + by) % uint64_t(kNoId));
}

HRESULT ChannelBook::add(IScopePlenvarChannelSource* source, IScopePlenvarChannelArbiter* arbiter,
                         uint32_t maxChanCount, uint32_t* sourceId) {
    if (!source)
        return E_POINTER;
    uint32_t n = 0;
    if (FAILED(source->GetChannelCount(&n)) || n == 0)
        return E_FAIL;
    // A source may ask for more ids than it has channels now; the larger number is what must be
    // free for a reuse.
    uint64_t reserved = n > maxChanCount ? n : maxChanCount;

    // Remembered ids are taken only if the source id and the whole reserved channel range are
    // free. One occupied id makes the source get new ids throughout, so no existing record is
    // overwritten by a reuse.
    bool reuse = reuseSourceId_ != kNoId && !hasSource(reuseSourceId_);
    for (uint64_t i = 0; reuse && i < reserved; ++i)
        reuse = channels_.count(advance(reuseFirstChannelId_, i)) == 0;
    uint32_t id = reuse ? reuseSourceId_ : nextSourceId_;
    uint32_t channelId = reuse ? reuseFirstChannelId_ : nextChannelId_;

    // Taken before the first change, so that the handler below can put the counters, the reuse
    // note and the maximum back.
    const uint32_t savedNextSource = nextSourceId_, savedNextChannel = nextChannelId_;
    const uint32_t savedReuseSource = reuseSourceId_, savedReuseFirst = reuseFirstChannelId_;
    const uint64_t savedMax = maxSampleCount_;
    std::vector<uint32_t> stored;
    bool sourceStored = false;
    try {
        // With the room reserved, push_back cannot throw after a record has gone into the map, so
        // the rollback list misses no stored record.
        stored.reserve(n);
        if (!reuse)
            nextSourceId_ = advance(nextSourceId_, 1);
        sources_[id] = zarn::com::ComPtr<IScopePlenvarChannelSource>(source);
        sourceStored = true;
        // The note is good for one add, whether or not its ids could be used.
        reuseSourceId_ = kNoId;
        reuseFirstChannelId_ = kNoId;

        VARIANT_BOOL interleaved = VARIANT_FALSE;
        if (FAILED(source->IsSampleInterleavedData(&interleaved)))
            interleaved = VARIANT_FALSE;
        for (uint32_t index = 0; index < n; ++index) {
            uint32_t chan = channelId;
            channelId = advance(channelId, 1);
            if (!reuse)
                nextChannelId_ = channelId;
            CLocalChanState record;
            // A failed query does not turn the source away; the channel gets zero samples or
            // VT_EMPTY until a refresh succeeds.
            if (FAILED(source->GetTotalSampleCount(index, &record.totalSamples)))
                record.totalSamples = 0;
            if (FAILED(source->GetChannelSampleType(index, &record.sampleType)))
                record.sampleType = VT_EMPTY;
            record.source = zarn::com::ComPtr<IScopePlenvarChannelSource>(source);
            if (arbiter)
                record.arbiter = zarn::com::ComPtr<IScopePlenvarChannelArbiter>(arbiter);
            record.sourceId = id;
            record.channelIndex = index;
            record.interleaved = interleaved != 0;
            // Looked up by channel id, so a replacement that reuses an id also takes over its
            // colour override.
            record.color = channelColor(chan);
            channels_[chan] = record;
            stored.push_back(chan);
            if (record.totalSamples > maxSampleCount_)
                maxSampleCount_ = record.totalSamples;
        }
    } catch (const std::bad_alloc&) {
        for (uint32_t chan : stored)
            channels_.erase(chan);
        if (sourceStored)
            sources_.erase(id);
        nextSourceId_ = savedNextSource;
        nextChannelId_ = savedNextChannel;
        reuseSourceId_ = savedReuseSource;
        reuseFirstChannelId_ = savedReuseFirst;
        maxSampleCount_ = savedMax;
        return E_OUTOFMEMORY;
    }
    // In a new book, a source with 2 channels and maxChanCount 8 gets ids 0 and 1, and
    // nextChannelId_ moves on to 8, leaving 2 to 7 unused.
    if (maxChanCount > n)
        nextChannelId_ = advance(nextChannelId_, maxChanCount - n);
    if (sourceId)
        *sourceId = id;
    return S_OK;
}

void ChannelBook::rememberForReuse(uint32_t sourceId, uint32_t firstChannelId) {
    reuseSourceId_ = sourceId;
    reuseFirstChannelId_ = firstChannelId;
}

void ChannelBook::removeSource(uint32_t sourceId) {
    sources_.erase(sourceId);
    // Goes through all records by source id, because a source's channel ids need not be contiguous
    // once the counter has wrapped. erase returns the next iterator, which keeps the loop valid.
    for (auto it = channels_.begin(); it != channels_.end();)
        it = it->second.sourceId == sourceId ? channels_.erase(it) : std::next(it);
}

void ChannelBook::reset() {
    reuseSourceId_ = kNoId;
    reuseFirstChannelId_ = kNoId;
    channels_.clear();
    sources_.clear();
    nextChannelId_ = 0;
    nextSourceId_ = 0;
    maxSampleCount_ = 0;
}

// Only the chosen source is asked, but the maximum is taken over all records: if it now reports
// 500 and another source's record holds 800, the result is 800.
HRESULT ChannelBook::refresh(uint32_t sourceId) {
    if (sourceId != kNoId && !hasSource(sourceId))
        return E_INVALIDARG;
    // Cleared before the empty test, so a book without channels reports 0.
    maxSampleCount_ = 0;
    if (channels_.empty())
        return S_FALSE;
    bool refreshed = false;
    for (auto& [id, record] : channels_) {
        if ((sourceId == kNoId || record.sourceId == sourceId) && record.source) {
            if (FAILED(
                    record.source->GetTotalSampleCount(record.channelIndex, &record.totalSamples)))
                record.totalSamples = 0;
            if (FAILED(
                    record.source->GetChannelSampleType(record.channelIndex, &record.sampleType)))
                record.sampleType = VT_EMPTY;
            refreshed = true;
        }
        if (record.totalSamples > maxSampleCount_)
            maxSampleCount_ = record.totalSamples;
    }
    return refreshed ? S_OK : S_FALSE;
}

// An unknown id gives E_NOINTERFACE with *out already null; kNoId is refused before `out` is
// touched.
HRESULT ChannelBook::getSource(uint32_t sourceId, IScopePlenvarChannelSource** out) const {
    if (sourceId == kNoId)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto it = sources_.find(sourceId);
    if (it == sources_.end())
        return E_NOINTERFACE;
    return it->second.copyTo(out);
}

HRESULT ChannelBook::firstChannelIdForSource(uint32_t sourceId, uint32_t* channelId) const {
    if (sourceId == kNoId)
        return E_INVALIDARG;
    if (!channelId)
        return E_POINTER;
    // Looks for index 0 rather than the lowest id, as ids can wrap: for a source with ids
    // 0xFFFFFFFE and 0, the map visits 0 first although the first channel is 0xFFFFFFFE.
    for (const auto& [id, record] : channels_) {
        if (record.sourceId == sourceId && record.channelIndex == 0) {
            *channelId = id;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

HRESULT ChannelBook::sourceIdFromChannelId(uint32_t channelId, uint32_t* sourceId) const {
    if (channelId == kNoId)
        return E_INVALIDARG;
    if (!sourceId)
        return E_POINTER;
    auto it = channels_.find(channelId);
    if (it == channels_.end())
        return E_NOINTERFACE;
    *sourceId = it->second.sourceId;
    return S_OK;
}

// Meant for two calls: with null `ids` it reports the number of sources, then it fills the buffer
// in ascending order. With 3 sources and room for 2 it writes two ids and answers S_FALSE;
// *bufSize is not changed while filling.
HRESULT ChannelBook::enumSourceIds(uint32_t* bufSize, uint32_t* ids) const {
    if (!bufSize)
        return E_POINTER;
    if (!ids) {
        *bufSize = static_cast<uint32_t>(sources_.size());
        return S_OK;
    }
    uint32_t written = 0;
    for (const auto& entry : sources_) {
        if (written == *bufSize)
            return S_FALSE;
        ids[written++] = entry.first;
    }
    return S_OK;
}

// A layout is needed only if the flag really changes and the channel has samples beyond
// startSample; 1000 samples with a start of 1000 need none. `layout` must not be null.
HRESULT ChannelBook::setChannelHidden(uint32_t channelId, bool hidden, uint64_t startSample,
                                      bool* layout) {
    *layout = false;
    auto it = channels_.find(channelId);
    if (it == channels_.end())
        return E_NOINTERFACE;
    if (it->second.hidden() == hidden)
        return S_OK;
    it->second.setHidden(hidden);
    *layout = it->second.totalSamples > startSample;
    return S_OK;
}

bool ChannelBook::isChannelHidden(uint32_t channelId) const {
    auto it = channels_.find(channelId);
    return it != channels_.end() && it->second.hidden();
}

void ChannelBook::setChannelColor(uint32_t channelId, OLE_COLOR color, bool* layout) {
    *layout = false;
    // Stored even when no such channel exists, so a channel added later under this id starts with
    // the colour.
    colors_[channelId] = color;
    auto it = channels_.find(channelId);
    if (it == channels_.end() || it->second.color == color)
        return;
    it->second.color = color;
    // The pen and brush belong to the old colour and must not outlive it.
    it->second.pen.reset();
    it->second.brush.reset();
    *layout = !it->second.hidden();
}

OLE_COLOR ChannelBook::channelColor(uint32_t channelId) const {
    auto it = colors_.find(channelId);
    return it != colors_.end() ? it->second : defaultColor_;
}

} // namespace plenvarui
