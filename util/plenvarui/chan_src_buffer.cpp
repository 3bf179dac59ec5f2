/*
 * Serves samples in a one-dimensional SAFEARRAY as a channel source, with the channels
 * interleaved. SetChannelSourceBuffer comes first: it stores the array, its element type and the
 * channel count, and the other methods work from these. totalFrames is the limit that both readers
 * check offsets against. Readers count in frames, one sample of every channel, while
 * SetChannelSourceBuffer takes its total in single samples.
 */
#include "util/plenvarui/chan_src_buffer.h"

#include "util/plenvarui/sample_types.h"

#include <cstring>

namespace plenvarui {

CChanSrcSimple::~CChanSrcSimple() {
    dropArray();
}

// Destroys the array only if it was handed over, and clears both fields so that a second call does
// nothing.
void CChanSrcSimple::dropArray() {
    if (array_ && ownsArray_)
        SafeArrayDestroy(array_);
    array_ = nullptr;
    ownsArray_ = false;
}

HRESULT CChanSrcSimple::SetChannelSourceBuffer(BSTR bstrName, VARIANT var, uint32_t totalSamples,
                                               uint32_t nChannels, VARIANT_BOOL bFreeWhenDone) {
    name_.clear();
    if (bstrName)
        name_.assign(bstrName, SysStringLen(bstrName));
    if (!(var.vt & VT_ARRAY) || (var.vt & VT_BYREF) || !var.parray ||
        SafeArrayGetDim(var.parray) != 1)
        return E_INVALIDARG;
    VARTYPE type = static_cast<VARTYPE>(var.vt & ~VT_ARRAY);
    uint32_t size = SampleSizeForVarType(type);
    if (size == 0)
        return E_NOTIMPL;
    // The array must hold elements of the type the variant names, or reads would run past it.
    if (var.parray->cbElements != size)
        return E_INVALIDARG;
    // When the same array is set again it must survive, as it is stored once more just below.
    if (var.parray != array_)
        dropArray();
    array_ = var.parray;
    elementType_ = type;
    sampleSize_ = size;
    totalSamples_ = totalSamples;
    channels_ = nChannels;
    // Ownership passes only here, so after an error return a newly offered array still belongs to
    // the caller.
    ownsArray_ = bFreeWhenDone != 0;
    return S_OK;
}

// With 10 elements, 2 channels and a total of 7 this gives 7 / 2 = 3 frames. A total of 0, or one
// beyond the array, means the whole array: 5 frames.
uint64_t CChanSrcSimple::totalFrames() const {
    if (!array_ || channels_ == 0)
        return 0;
    uint64_t held = array_->rgsabound[0].cElements;
    uint64_t total = totalSamples_ != 0 && totalSamples_ < held ? totalSamples_ : held;
    return total / channels_;
}

HRESULT CChanSrcSimple::GetChannelSourceName(BSTR* pbstrName) {
    return copyName(name_, pbstrName);
}

HRESULT CChanSrcSimple::GetChannelCount(uint32_t* valp) {
    if (!valp)
        return E_POINTER;
    *valp = channelCount();
    return S_OK;
}

HRESULT CChanSrcSimple::GetChannelSampleType(uint32_t chan, VARTYPE* pvt) {
    if (!pvt)
        return E_POINTER;
    if (chan >= channelCount())
        return E_INVALIDARG;
    *pvt = elementType_;
    return S_OK;
}

HRESULT CChanSrcSimple::GetTotalSampleCount(uint32_t chan, uint64_t* valp) {
    if (!valp)
        return E_POINTER;
    if (chan >= channelCount())
        return E_INVALIDARG;
    *valp = totalFrames();
    return S_OK;
}

HRESULT CChanSrcSimple::IsSampleInterleavedData(VARIANT_BOOL* pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = static_cast<VARIANT_BOOL>(channelCount() > 1 ? 1 : 0);
    return S_OK;
}

HRESULT CChanSrcSimple::RefreshTotalSampleCount(uint32_t) {
    return E_NOTIMPL;
}

HRESULT CChanSrcSimple::ResizeSourceSampleCount(uint32_t) {
    return E_NOTIMPL;
}

// chan is only checked for range; whole frames with all channels are copied. For 2 channels of 16
// bits, offset 3 and 4 samples, the copy starts at byte 12 and takes 8 elements.
HRESULT CChanSrcSimple::GetChannelData(uint32_t chan, uint64_t offset, uint32_t samples,
                                       VARIANT* psav, uint32_t* pSampsCopied) {
    if (!psav)
        return E_POINTER;
    if (chan >= channelCount() || psav->vt != (VT_ARRAY | elementType_))
        return E_INVALIDARG;
    if (!array_)
        return E_FAIL;
    uint64_t total = totalFrames();
    if (offset >= total) {
        if (pSampsCopied)
            *pSampsCopied = 0;
        return S_FALSE;
    }
    if (sampleSize_ == 0)
        return E_UNEXPECTED;
    // Cuts the request at the end: 10 frames, offset 8 and 5 wanted give 2. The check above keeps
    // the subtraction from wrapping.
    uint64_t frames = total - offset < samples ? total - offset : samples;
    uint64_t elements = frames * channels_;
    if (!psav->parray || psav->parray->cbElements != sampleSize_ ||
        arrayElementCount(psav->parray) < elements)
        return E_INVALIDARG;
    ArrayLock source(array_);
    ArrayLock dest(psav->parray);
    // Neither data pointer may be used unless both locks succeeded.
    if (FAILED(source.status()) || FAILED(dest.status()))
        return E_FAIL;
    // memmove, because the caller may pass the source's own array as the destination.
    std::memmove(dest.data(),
                 static_cast<const uint8_t*>(source.data()) + offset * channels_ * sampleSize_,
                 elements * sampleSize_);
    if (pSampsCopied)
        *pSampsCopied = static_cast<uint32_t>(frames);
    return S_OK;
}

HRESULT CChanSrcSimple::GetSampleValue(uint32_t chan, uint64_t offset, VARIANT* argp) {
    if (!argp)
        return E_POINTER;
    if (chan >= channelCount())
        return E_INVALIDARG;
    // Also covers a missing array, for which totalFrames is 0. argp is left untouched here.
    if (offset >= totalFrames())
        return S_FALSE;
    if (sampleSize_ == 0)
        return E_UNEXPECTED;
    // Frees what argp held, so the caller must pass an initialised VARIANT.
    VariantClear(argp);
    ArrayLock source(array_);
    if (FAILED(source.status()))
        return E_FAIL;
    // Channel 1 of 2 at offset 3 is element 3 * 2 + 1 = 7.
    const uint8_t* at =
        static_cast<const uint8_t*>(source.data()) + (offset * channels_ + chan) * sampleSize_;
    setSampleVariant(argp, elementType_, at, sampleSize_);
    return S_OK;
}

} // namespace plenvarui
