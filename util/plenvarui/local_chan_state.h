#pragma once
// The control's record of one channel: where its samples come from, how it is drawn, and the
// points of its last plot.

#include "platform/com/com_ptr.h"
#include "util/plenvarui/gdi_object.h"
#include "util/plenvarui/plenvarui.h"

#include <vector>

namespace plenvarui {

// One plotted sample: pixel position relative to the plot area's top-left corner and the
// sample in the source's element type.
struct PlottedPoint {
    int32_t x = -1;
    int32_t y = -1;
    zarn::com::Variant value;
};

// The points of the last plot of a channel; entry i belongs to frame StartSample + i.
class CPlottedPointCache {
public:
    std::vector<PlottedPoint> entries;
    uint32_t count = 0; // leading entries that hold points of the current page

    // Makes room for `size` entries; false when memory runs out (the cache is then empty).
    bool reserve(uint32_t size);
    void clear();
};

class CLocalChanState {
public:
    static constexpr uint32_t kHidden = 0x1;

    CLocalChanState() = default;
    CLocalChanState(const CLocalChanState& other) { *this = other; }
    // Takes over the other record's references and values; the own pen and brush go (they are
    // made again in the new colour) and the own plotted points stay.
    CLocalChanState& operator=(const CLocalChanState& other);
    ~CLocalChanState();

    bool hidden() const { return (flags & kHidden) != 0; }
    void setHidden(bool hide) { flags = hide ? (flags | kHidden) : (flags & ~kHidden); }

    zarn::com::ComPtr<IScopePlenvarChannelArbiter> arbiter;
    zarn::com::ComPtr<IScopePlenvarChannelSource> source;
    uint32_t sourceId = kNoId;
    VARTYPE sampleType = VT_EMPTY;
    uint64_t totalSamples = 0;
    uint32_t channelIndex = kNoId;
    bool interleaved = false;
    CAutoGdiObject pen;
    CAutoGdiObject brush;
    OLE_COLOR color = 0xFFFFFF;
    uint32_t flags = 0;
    int32_t lastColumnX = -1;
    double columnMin = 0.0;
    double columnMax = 0.0;
    CPlottedPointCache points;
};

} // namespace plenvarui
