// Safe arrays: a descriptor with its bounds and one block of elements, first dimension
// varying fastest in the block as the automation model lays them out.
#include "platform/com/interfaces.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// SAFEARRAY already contains one bound, so three dimensions need the struct plus two more.
size_t descriptorSize(UINT dims) {
    return sizeof(SAFEARRAY) + (dims > 1 ? (dims - 1) * sizeof(SAFEARRAYBOUND) : 0);
}

// Bounds are stored last dimension first; callers name dimension 1 as the first.
SAFEARRAYBOUND& boundOf(SAFEARRAY* a, UINT dim) {
    return a->rgsabound[a->cDims - dim];
}

// The product of all bounds: 2 by 3 gives 6, and any dimension with 0 elements makes it 0, so
// loops over the elements do nothing.
size_t elementCount(const SAFEARRAY* a) {
    size_t n = 1;
    for (UINT i = 0; i < a->cDims; ++i)
        n *= a->rgsabound[i].cElements;
    return n;
}

// These flags only describe the array; releaseElements and copyElement choose by vt.
USHORT featuresFor(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR:
        return FADF_BSTR;
    case VT_UNKNOWN:
        return FADF_UNKNOWN;
    case VT_DISPATCH:
        return FADF_DISPATCH;
    case VT_VARIANT:
        return FADF_VARIANT;
    default:
        return 0;
    }
}

// Covers the half-open range [from, to). The slots keep their stale values, so the caller must
// overwrite them, free them or cut them off before they are read again.
void releaseElements(SAFEARRAY* a, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        void* p = static_cast<uint8_t*>(a->pvData) + i * a->cbElements;
        switch (a->vt) {
        case VT_BSTR:
            SysFreeString(*static_cast<BSTR*>(p));
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (*static_cast<IUnknown**>(p))
                (*static_cast<IUnknown**>(p))->Release();
            break;
        case VT_VARIANT:
            VariantClear(static_cast<VARIANT*>(p));
            break;
        default:
            // Plain data owns nothing, and since all elements share one type the first one settles
            // it.
            return;
        }
    }
}

// Makes an owned copy in dest without releasing what dest held, so dest must be raw or empty.
HRESULT copyElement(VARTYPE vt, void* dest, const void* src, size_t size) {
    switch (vt) {
    case VT_BSTR: {
        BSTR s = *static_cast<const BSTR*>(src);
        // Copying by byte length keeps embedded zeros. A null string stays null and does not count
        // as a failed allocation.
        BSTR copy = s ? SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s))
                      : nullptr;
        if (s && !copy)
            return E_OUTOFMEMORY;
        *static_cast<BSTR*>(dest) = copy;
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        IUnknown* p = *static_cast<IUnknown* const*>(src);
        if (p)
            p->AddRef();
        *static_cast<IUnknown**>(dest) = p;
        return S_OK;
    }
    case VT_VARIANT:
        VariantInit(static_cast<VARIANT*>(dest));
        return VariantCopy(static_cast<VARIANT*>(dest), static_cast<const VARIANT*>(src));
    default:
        std::memcpy(dest, src, size);
        return S_OK;
    }
}

// Takes one index per dimension, first dimension first, and writes offset only on success. For 2
// by 3 elements of 4 bytes with lower bounds 0, {1, 2} gives 1 + 2 * 2 = 5, hence offset 20.
HRESULT offsetOf(SAFEARRAY* a, const LONG* indices, size_t& offset) {
    if (!a || !indices)
        return E_INVALIDARG;
    size_t index = 0;
    size_t stride = 1;
    for (UINT d = 1; d <= a->cDims; ++d) {
        const SAFEARRAYBOUND& b = boundOf(a, d);
        // Widened before subtracting, because index 2147483647 with lower bound -1 would overflow
        // a LONG.
        int64_t i = static_cast<int64_t>(indices[d - 1]) - b.lLbound;
        if (i < 0 || i >= static_cast<int64_t>(b.cElements))
            return DISP_E_BADINDEX;
        index += static_cast<size_t>(i) * stride;
        stride *= b.cElements;
    }
    offset = index * a->cbElements;
    return S_OK;
}

} // namespace

extern "C" {

// Returns null for bad arguments, an oversized array and a failed allocation alike, so callers
// cannot tell these apart.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
    size_t size = zarn::com::elementSize(vt);
    if (dims == 0 || dims > 64 || !bounds || size == 0 || vt == VT_EMPTY)
        return nullptr;
    auto* a = static_cast<SAFEARRAY*>(std::calloc(1, descriptorSize(dims)));
    if (!a)
        return nullptr;
    // boundOf reads cDims, so it must be set before the loop stores the bounds.
    a->cDims = static_cast<USHORT>(dims);
    a->cbElements = static_cast<ULONG>(size);
    a->vt = vt;
    a->fFeatures = featuresFor(vt);
    unsigned __int128 count = 1;
    for (UINT d = 1; d <= dims; ++d) {
        boundOf(a, d) = bounds[d - 1];
        count *= bounds[d - 1].cElements;
    }
    // The limit is 2^40 bytes. The product is 128 bits wide because two dimensions of 4294967295
    // elements of 8 bytes already exceed 64 bits.
    if (count * size > (static_cast<unsigned __int128>(1) << 40)) {
        std::free(a);
        return nullptr;
    }
    size_t bytes = static_cast<size_t>(count) * size;
    // Zeroed slots read as null strings, null pointers and empty variants, so elements never
    // filled can be released like the rest. An empty array still asks for one byte, as calloc of 0
    // may return null and look like a failure.
    a->pvData = std::calloc(bytes ? bytes : 1, 1);
    if (!a->pvData) {
        std::free(a);
        return nullptr;
    }
    return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    SAFEARRAYBOUND b{elements, lowerBound};
    return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
    if (!a)
        return S_OK;
    // A locked array is left whole, since a caller may still be using the pointer from
    // SafeArrayAccessData.
    if (a->cLocks)
        return DISP_E_ARRAYISLOCKED;
    releaseElements(a, 0, elementCount(a));
    std::free(a->pvData);
    std::free(a);
    return S_OK;
}

// A deep copy: strings are duplicated, interfaces gain a reference and variants go through
// VariantCopy. The copy starts unlocked even if the source is locked.
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!source)
        return S_OK;
    // Large enough because SafeArrayCreate refuses more than 64 dimensions.
    SAFEARRAYBOUND bounds[64];
    for (UINT d = 1; d <= source->cDims; ++d)
        bounds[d - 1] = boundOf(source, d);
    SAFEARRAY* copy = SafeArrayCreate(source->vt, source->cDims, bounds);
    if (!copy)
        return E_OUTOFMEMORY;
    size_t n = elementCount(source);
    for (size_t i = 0; i < n; ++i) {
        HRESULT hr = copyElement(
            source->vt, static_cast<uint8_t*>(copy->pvData) + i * copy->cbElements,
            static_cast<uint8_t*>(source->pvData) + i * source->cbElements, source->cbElements);
        if (FAILED(hr)) {
            // Slots not reached yet are still zero, so destroying the copy releases just what it
            // has acquired.
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *out = copy;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a) {
    return a ? a->cDims : 0;
}
UINT SafeArrayGetElemsize(SAFEARRAY* a) {
    return a ? a->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
    if (!a || !vt)
        return E_INVALIDARG;
    *vt = a->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
    if (!a || !bound)
        return E_INVALIDARG;
    if (dim < 1 || dim > a->cDims)
        return DISP_E_BADINDEX;
    *bound = boundOf(a, dim).lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
    if (!a || !bound)
        return E_INVALIDARG;
    if (dim < 1 || dim > a->cDims)
        return DISP_E_BADINDEX;
    // Lower bound 1 with 2 elements gives 2; an empty dimension gives one less than its lower
    // bound.
    const SAFEARRAYBOUND& b = boundOf(a, dim);
    *bound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

// A lock is a count that holds off SafeArrayDestroy and SafeArrayRedim. It does not exclude other
// threads or block element access.
HRESULT SafeArrayLock(SAFEARRAY* a) {
    if (!a)
        return E_INVALIDARG;
    ++a->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
    if (!a)
        return E_INVALIDARG;
    if (a->cLocks == 0)
        return E_UNEXPECTED;
    --a->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
    if (!a || !data)
        return E_INVALIDARG;
    // Needs a matching SafeArrayUnaccessData, or the array can be neither destroyed nor resized.
    ++a->cLocks;
    *data = a->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) {
    return SafeArrayUnlock(a);
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* a, const LONG* indices, void** element) {
    size_t offset = 0;
    HRESULT hr = offsetOf(a, indices, offset);
    if (FAILED(hr))
        return hr;
    if (!element)
        return E_INVALIDARG;
    *element = static_cast<uint8_t*>(a->pvData) + offset;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, const LONG* indices, void* value) {
    void* p = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(a, indices, &p);
    if (FAILED(hr))
        return hr;
    if (!value)
        return E_INVALIDARG;
    // The caller owns the copy and must release it; whatever value held before is overwritten
    // without release.
    return copyElement(a->vt, value, p, a->cbElements);
}

// For strings and interfaces, value is the BSTR or interface pointer itself, hence the &value
// below; for variants and plain types it points to the data.
HRESULT SafeArrayPutElement(SAFEARRAY* a, const LONG* indices, const void* value) {
    void* p = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(a, indices, &p);
    if (FAILED(hr))
        return hr;
    if (a->vt == VT_BSTR || a->vt == VT_UNKNOWN || a->vt == VT_DISPATCH || a->vt == VT_VARIANT) {
        alignas(16) uint8_t fresh[sizeof(VARIANT)];
        const void* src = value;
        VARIANT none;
        // A null value stores an empty variant.
        if (a->vt == VT_VARIANT && !value) {
            VariantInit(&none);
            src = &none;
        }
        // Copying before releasing lets an element be stored back into its own slot, and a failed
        // copy leaves the old element in place.
        hr = copyElement(a->vt, fresh, a->vt == VT_VARIANT ? src : &value, a->cbElements);
        if (FAILED(hr))
            return hr;
        size_t index =
            (static_cast<uint8_t*>(p) - static_cast<uint8_t*>(a->pvData)) / a->cbElements;
        releaseElements(a, index, index + 1);
        // Ownership moves into the slot with the bytes, so fresh must not be released.
        std::memcpy(p, fresh, a->cbElements);
        return S_OK;
    }
    if (!value)
        return E_INVALIDARG;
    std::memcpy(p, value, a->cbElements);
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* a, SAFEARRAYBOUND* lastBound) {
    if (!a || !lastBound)
        return E_INVALIDARG;
    if (a->cLocks)
        return DISP_E_ARRAYISLOCKED;
    size_t oldCount = elementCount(a);
    size_t inner = 1;
    // Skips rgsabound[0], the last dimension. It varies slowest, so kept elements stay where they
    // are: cutting 2 by 3 to 2 by 2 gives inner 2 and releases elements 4 and 5.
    for (UINT i = 1; i < a->cDims; ++i)
        inner *= a->rgsabound[i].cElements;
    size_t newCount = inner * lastBound->cElements;
    if (newCount < oldCount)
        releaseElements(a, newCount, oldCount);
    size_t bytes = newCount * a->cbElements;
    void* data = std::realloc(a->pvData, bytes ? bytes : 1);
    if (!data)
        return E_OUTOFMEMORY;
    if (newCount > oldCount)
        std::memset(static_cast<uint8_t*>(data) + oldCount * a->cbElements, 0,
                    (newCount - oldCount) * a->cbElements);
    a->pvData = data;
    a->rgsabound[0] = *lastBound; // the last dimension is stored first
    return S_OK;
}

} // extern "C"
