#pragma once
// The buffer source: channels served from a one-dimensional safe array of frames that the
// host hands over, kept as given (not copied) and destroyed at the end when the source owns it.

#include "platform/com/object.h"
#include "util/plenvarui/plenvarui.h"

#include <string>

namespace plenvarui {

class CChanSrcSimple final
    : public zarn::com::ObjectBase<IScopePlenvarChannelSource, IChanSrcSimpleInit> {
public:
    CChanSrcSimple() = default;
    ~CChanSrcSimple() override;

    // IChanSrcSimpleInit
    HRESULT SetChannelSourceBuffer(BSTR bstrName, VARIANT var, uint32_t totalSamples,
                                   uint32_t nChannels, VARIANT_BOOL bFreeWhenDone) override;

    // IScopePlenvarChannelSource
    HRESULT GetChannelSourceName(BSTR* pbstrName) override;
    HRESULT GetChannelCount(uint32_t* valp) override;
    HRESULT GetChannelSampleType(uint32_t chan, VARTYPE* pvt) override;
    HRESULT GetTotalSampleCount(uint32_t chan, uint64_t* valp) override;
    HRESULT IsSampleInterleavedData(VARIANT_BOOL* pVal) override;
    HRESULT RefreshTotalSampleCount(uint32_t newTotalSampCount) override;
    HRESULT GetChannelData(uint32_t chan, uint64_t offset, uint32_t samples, VARIANT* psav,
                           uint32_t* pSampsCopied) override;
    HRESULT GetSampleValue(uint32_t chan, uint64_t offset, VARIANT* argp) override;
    HRESULT ResizeSourceSampleCount(uint32_t newCount) override;

private:
    uint32_t channelCount() const { return array_ ? channels_ : 0; }
    // Frames per channel: the host's count, never more than the array holds.
    uint64_t totalFrames() const;
    void dropArray();

    std::u16string name_;
    SAFEARRAY* array_ = nullptr;
    VARTYPE elementType_ = VT_EMPTY;
    uint32_t sampleSize_ = 0;
    uint32_t channels_ = 0;
    uint32_t totalSamples_ = 0;
    bool ownsArray_ = false;
};

} // namespace plenvarui
