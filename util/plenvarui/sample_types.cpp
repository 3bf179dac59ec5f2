/*
 * Maps variant types to sample sizes and moves raw samples, names and array bounds into the forms
 * COM callers use.
 */
#include "util/plenvarui/sample_types.h"

#include <cstring>

namespace plenvarui {

uint32_t SampleSizeForVarType(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
        return 4;
    case VT_R8:
        return 8;
    default:
        return 0;
    }
}

void setSampleVariant(VARIANT* out, VARTYPE vt, const void* bytes, uint32_t size) {
    VariantClear(out);
    out->vt = vt;
    // Zeroing all eight bytes first leaves nothing stale above a sample of 1, 2 or 4 bytes; `size`
    // must not exceed 8.
    out->llVal = 0;
    std::memcpy(&out->llVal, bytes, size);
}

HRESULT copyName(const std::u16string& name, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

uint64_t arrayElementCount(SAFEARRAY* array) {
    if (!array || array->cDims == 0)
        return 0;
    // Multiplied in 64 bits: bounds of 3 and 5 give 15, and a single empty dimension makes the
    // result 0.
    uint64_t count = 1;
    for (USHORT d = 0; d < array->cDims; ++d)
        count *= array->rgsabound[d].cElements;
    return count;
}

} // namespace plenvarui
