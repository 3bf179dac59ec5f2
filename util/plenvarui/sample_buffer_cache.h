#pragma once
// The arrays the control lends to channel sources for their reads: one per element size,
// grown when a read needs more and owned by the cache.

#include "platform/com/variant.h"

#include <map>

namespace plenvarui {

class SampleBufferCache {
public:
    SampleBufferCache() = default;
    ~SampleBufferCache() { clear(); }
    SampleBufferCache(const SampleBufferCache&) = delete;
    SampleBufferCache& operator=(const SampleBufferCache&) = delete;

    // An array of `vt` samples with room for at least `count` elements (a cached one may
    // carry another type of the same size). E_NOTIMPL for a type no source delivers,
    // E_OUTOFMEMORY when it cannot be made. The array stays the cache's.
    HRESULT get(VARTYPE vt, uint32_t count, SAFEARRAY** out);
    void clear();

private:
    std::map<uint32_t, SAFEARRAY*> arrays_; // by element size
};

} // namespace plenvarui
