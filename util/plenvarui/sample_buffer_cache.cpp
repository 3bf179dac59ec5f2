/*
 * Serves sample reads from reusable arrays: the sample type is mapped to its element size, and
 * that size's slot is reused if long enough or else replaced by a new array. A pointer handed out
 * earlier is therefore dead once a larger request of the same size, or clear(), has destroyed its
 * array.
 */
#include "util/plenvarui/sample_buffer_cache.h"

#include "util/plenvarui/sample_types.h"

namespace plenvarui {

HRESULT SampleBufferCache::get(VARTYPE vt, uint32_t count, SAFEARRAY** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    uint32_t size = SampleSizeForVarType(vt);
    if (size == 0)
        return E_NOTIMPL;
    SAFEARRAY*& slot = arrays_[size];
    if (slot && slot->rgsabound[0].cElements >= count) {
        *out = slot;
        return S_OK;
    }
    if (slot)
        SafeArrayDestroy(slot);
    // Emptied before the steps that can fail, so that a failed request leaves no destroyed array
    // behind for clear() to destroy again.
    slot = nullptr;
    // A few spare elements beyond the request; the count stays within what an array holds.
    uint64_t elements = uint64_t(count) + 4;
    if (elements > 0xFFFFFFFFu)
        return E_OUTOFMEMORY;
    slot = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(elements));
    if (!slot)
        return E_OUTOFMEMORY;
    *out = slot;
    return S_OK;
}

void SampleBufferCache::clear() {
    for (auto& [size, array] : arrays_)
        if (array)
            SafeArrayDestroy(array);
    arrays_.clear();
}

} // namespace plenvarui
