#pragma once
// The public interfaces of the scope-display component: the channel-source contract a host
// implements or uses, the initialisers of the two built-in sources, the arbiter a host gives
// for shared data, and the identities of the library and its classes.

#include "platform/com/interfaces.h"

namespace plenvarui {

inline constexpr GUID LIBID_PlenvarUI = zarn::com::guid("0CAECB7A-F2F8-4C03-81D9-7A470CBAF6C7");
inline constexpr GUID APPID_PlenvarUI = LIBID_PlenvarUI;
inline constexpr GUID CLSID_ScopeCtrl = zarn::com::guid("4FCC5D88-285F-4E84-98EA-D823BC3CCAE9");
inline constexpr GUID CLSID_ChanSrcSimpleFile =
    zarn::com::guid("EA9C3554-D49F-4B11-8F79-820DC54C8E75");
inline constexpr GUID CLSID_ChanSrcSimple = zarn::com::guid("095E4BE7-7BA1-4D56-9B50-2058D056842D");

// Channel and source ids are handed out counting up; this one stands for "none" or "all".
inline constexpr uint32_t kNoId = 0xFFFFFFFFu;

} // namespace plenvarui

// A source of channel data: frames of one sample per channel, addressed by frame index.
ZARN_INTERFACE(IScopePlenvarChannelSource, IUnknown, "19D08593-69D4-487F-8606-049BABD9D9CB")
struct IScopePlenvarChannelSource : IUnknown {
    virtual HRESULT GetChannelSourceName(BSTR* pbstrName) = 0;
    virtual HRESULT GetChannelCount(uint32_t* valp) = 0;
    virtual HRESULT GetChannelSampleType(uint32_t chan, VARTYPE* pvt) = 0;
    virtual HRESULT GetTotalSampleCount(uint32_t chan, uint64_t* valp) = 0;
    virtual HRESULT IsSampleInterleavedData(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT RefreshTotalSampleCount(uint32_t newTotalSampCount) = 0;
    // Fills the array in `psav` (VT_ARRAY | sample type, room for samples x channel count
    // elements) with whole frames from frame `offset` on.
    virtual HRESULT GetChannelData(uint32_t chan, uint64_t offset, uint32_t samples, VARIANT* psav,
                                   uint32_t* pSampsCopied) = 0;
    virtual HRESULT GetSampleValue(uint32_t chan, uint64_t offset, VARIANT* argp) = 0;
    virtual HRESULT ResizeSourceSampleCount(uint32_t newCount) = 0;
};

// Implemented by a host that shares a source's data with a producer.
ZARN_INTERFACE(IScopePlenvarChannelArbiter, IUnknown, "695F582F-AE56-4B56-9A5C-8705D0975A6C")
struct IScopePlenvarChannelArbiter : IUnknown {
    virtual HRESULT SafeToObtainChannelData(uint32_t srcId) = 0;
    virtual HRESULT OnScopeNeedsDataWhenAvailable(uint32_t srcId) = 0;
};

// Configures the buffer source with a one-dimensional array of samples.
ZARN_INTERFACE(IChanSrcSimpleInit, IUnknown, "054ECB56-F565-4CD3-A769-5F01841702BF")
struct IChanSrcSimpleInit : IUnknown {
    virtual HRESULT SetChannelSourceBuffer(BSTR bstrName, VARIANT var, uint32_t totalSamples,
                                           uint32_t nChannels, VARIANT_BOOL bFreeWhenDone) = 0;
};

// Configures the file source with a raw streaming file: a skipped header, then frames back to
// back, plain or as 12-bit packed samples.
ZARN_INTERFACE(IChanSrcSimpleFileInit, IUnknown, "C895194B-C755-4F06-BAD9-10EF960CF4CB")
struct IChanSrcSimpleFileInit : IUnknown {
    virtual HRESULT SetChannelSourceFile(BSTR bstrName, BSTR bstrPath, VARTYPE vt,
                                         uint32_t nChannels, uint16_t nSampleBits,
                                         int32_t bDataPacked, int32_t bLittleEndian,
                                         uint32_t skip_hdr_bytes) = 0;
};
