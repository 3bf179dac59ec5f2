/*
 * Manages what a channel record owns or refers to: the memory of its plotted points, the copy from
 * one record to another and the release at the end.
 */
#include "util/plenvarui/local_chan_state.h"

#include <new>

namespace plenvarui {

bool CPlottedPointCache::reserve(uint32_t size) {
    try {
        // Grows only, so entries may outnumber size; count is not touched.
        if (entries.size() < size)
            entries.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        clear();
        return false;
    }
}

void CPlottedPointCache::clear() {
    // The swap gives the memory back, which a plain clear() need not do.
    std::vector<PlottedPoint>().swap(entries);
    count = 0;
}

CLocalChanState& CLocalChanState::operator=(const CLocalChanState& other) {
    // Without this, self-assignment would drop the record's own pen and brush.
    if (this == &other)
        return *this;
    source = other.source;
    arbiter = other.arbiter;
    sourceId = other.sourceId;
    sampleType = other.sampleType;
    totalSamples = other.totalSamples;
    channelIndex = other.channelIndex;
    interleaved = other.interleaved;
    color = other.color;
    flags = other.flags;
    lastColumnX = other.lastColumnX;
    columnMin = other.columnMin;
    columnMax = other.columnMax;
    pen.reset();
    brush.reset();
    return *this;
}

CLocalChanState::~CLocalChanState() {
    points.clear();
    brush.reset();
    pen.reset();
    source.reset();
    arbiter.reset();
}

} // namespace plenvarui
