// The scope control's sources: adding, removing, resetting and refreshing them, the queries
// by id, and the two members that create a built-in source for the host.
#include "platform/com/runtime.h"
#include "util/plenvarui/scope_ctrl.h"

using namespace zarn::com;

namespace plenvarui {

// Adds a source with no arbiter and passes 0 as the channel limit.
HRESULT CScopeCtrl::AddChannelSource(IScopePlenvarChannelSource* pChanSrc, uint32_t* pSrcId) {
    return AddChannelSource2(pChanSrc, nullptr, 0, pSrcId);
}

HRESULT CScopeCtrl::AddChannelSource2(IScopePlenvarChannelSource* pChanSrc,
                                      IScopePlenvarChannelArbiter* pArbiter,
                                      uint32_t max_chan_count, uint32_t* pSrcId) {
    if (!pChanSrc)
        return E_POINTER;
    // Read before the add, because the flag is set further down and this decides whether the page
    // is fitted to the source.
    const bool first = !hasFlag(flag::HasSources);
    uint32_t id = kNoId;
    HRESULT hr = book_.add(pChanSrc, pArbiter, max_chan_count, &id);
    if (FAILED(hr))
        return hr;
    UpdateScrollBar(true);
    // Only the first source shrinks the page: a page of 1000 with a source of 300 samples becomes
    // 300. Later sources leave the width as it is, and a longer source does not widen it.
    if (first && book_.maxSampleCount() < pageWidth_)
        put_PageWidth(static_cast<uint32_t>(book_.maxSampleCount()));
    setFlag(flag::HasSources | flag::LayoutDirty, true);
    FireViewChange();
    // The id is optional for the caller. It is stored before the event, so it is already in place
    // while handlers run.
    if (pSrcId)
        *pSrcId = id;
    Fire_OnSourceAdded(id);
    return S_OK;
}

// kNoId stands for all sources and leads to a full reset. For one source the event goes out before
// the entry is removed, so a handler can still query the id.
HRESULT CScopeCtrl::RemoveChannelSource(uint32_t srcId) {
    if (srcId == kNoId)
        return ResetScopeData();
    if (!book_.hasSource(srcId))
        return E_INVALIDARG;
    // The first channel id has to be looked up while the source is still in the book; both ids are
    // then noted for reuse, ahead of either way of removing it.
    uint32_t first = kNoId;
    book_.firstChannelIdForSource(srcId, &first);
    book_.rememberForReuse(srcId, first);
    // Removing the last source takes the reset path, which also clears HasSources and the sample
    // buffers. The event then carries kNoId instead of srcId.
    if (book_.sourceCount() == 1)
        return ResetScopeData();
    Fire_OnSourceRemoved(srcId);
    book_.removeSource(srcId);
    UpdateScrollBar(true);
    InvalidateLayout();
    return S_OK;
}

// Empties the book and returns the view to sample 0. The removal event is skipped if there was no
// source, and otherwise fires while the book is still filled.
HRESULT CScopeCtrl::ResetScopeData() {
    if (hasFlag(flag::HasSources))
        Fire_OnSourceRemoved(kNoId);
    book_.reset();
    sampleBuffers_.clear();
    // With the flag cleared, the next source added counts as the first again and may shrink the
    // page.
    setFlag(flag::HasSources, false);
    put_StartSample(0);
    UpdateScrollBar(true);
    setFlag(flag::LayoutDirty, true);
    FireViewChange();
    return S_OK;
}

HRESULT CScopeCtrl::RefreshChannelSource(uint32_t srcId) {
    HRESULT hr = book_.refresh(srcId);
    // S_FALSE from the book also returns here, without touching the view.
    if (hr != S_OK)
        return hr;
    UpdateScrollBar(true);
    // The refreshed data may be shorter: the page is cut down to the longest count the book
    // reports, and a start beyond that count goes back to 0 before the redraw.
    if (book_.maxSampleCount() < pageWidth_)
        put_PageWidth(static_cast<uint32_t>(book_.maxSampleCount()));
    if (startSample_ > book_.maxSampleCount())
        put_StartSample(0);
    return RefreshScope();
}

HRESULT CScopeCtrl::GetChannelSource(uint32_t srcId, IScopePlenvarChannelSource** srcpp) {
    return book_.getSource(srcId, srcpp);
}

HRESULT CScopeCtrl::GetFirstChannelIdForSource(uint32_t srcId, uint32_t* pChanId) {
    return book_.firstChannelIdForSource(srcId, pChanId);
}

HRESULT CScopeCtrl::GetSourceIdFromChanId(uint32_t chanId, uint32_t* srcId) {
    return book_.sourceIdFromChannelId(chanId, srcId);
}

HRESULT CScopeCtrl::GetChannelSourceCount(uint32_t* pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = static_cast<uint32_t>(book_.sourceCount());
    return S_OK;
}

HRESULT CScopeCtrl::EnumChannelSourceIds(uint32_t* bufSize, uint32_t* ids) {
    return book_.enumSourceIds(bufSize, ids);
}

namespace {

// Creates the object from its ProgID and returns two interfaces of the same instance: one to set
// it up, one to add it. The class must be registered. Any failure to get the second interface is
// reported as E_NOINTERFACE, and the caller's ComPtr then releases the source.
template <typename Init>
HRESULT createSource(const char* progId, ComPtr<IScopePlenvarChannelSource>& source,
                     ComPtr<Init>& init) {
    CLSID clsid{};
    Bstr name(progId);
    HRESULT hr = CLSIDFromProgID(name.get(), &clsid);
    if (FAILED(hr))
        return hr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IScopePlenvarChannelSource,
                          source.outVoid());
    if (FAILED(hr))
        return hr;
    hr = source->QueryInterface(__uuidof(Init), init.outVoid());
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

} // namespace

HRESULT CScopeCtrl::AddFileChannelSource(BSTR bstrPath, BSTR bstrName, VARTYPE vt, LONG nChannels,
                                         uint16_t nSampleBits, LONG bDataPacked, LONG bLittleEndian,
                                         uint32_t skip_hdr_bytes, uint32_t* pSrcId) {
    if (nChannels == 0)
        return E_INVALIDARG;
    ComPtr<IScopePlenvarChannelSource> source;
    ComPtr<IChanSrcSimpleFileInit> init;
    HRESULT hr = createSource("PlenvarUI.CChanSrcSimpleFile", source, init);
    if (FAILED(hr))
        return hr;
    // The name comes before the path here, the reverse of this method's own parameters. Set-up has
    // to come before the add, since AddChannelSource2 uses the sample count straight afterwards.
    hr = init->SetChannelSourceFile(bstrName, bstrPath, vt, static_cast<uint32_t>(nChannels),
                                    nSampleBits, bDataPacked, bLittleEndian, skip_hdr_bytes);
    if (FAILED(hr))
        return hr;
    return AddChannelSource(source.get(), pSrcId);
}

HRESULT CScopeCtrl::AddBufferChannelSource(BSTR bstrName, VARIANT varBuf, uint32_t nChannels,
                                           uint32_t totalSamples, VARIANT_BOOL bFreeWhenDone,
                                           uint32_t* pSrcId) {
    if (nChannels == 0)
        return E_INVALIDARG;
    ComPtr<IScopePlenvarChannelSource> source;
    ComPtr<IChanSrcSimpleInit> init;
    HRESULT hr = createSource("PlenvarUI.SimpleChannelSrc", source, init);
    if (FAILED(hr))
        return hr;
    // The caller's buffer is passed on without a copy, with bFreeWhenDone as given. The sample
    // count comes before the channel count here, the reverse of this method's parameters.
    hr = init->SetChannelSourceBuffer(bstrName, varBuf, totalSamples, nChannels, bFreeWhenDone);
    if (FAILED(hr))
        return hr;
    return AddChannelSource(source.get(), pSrcId);
}

// The free flag is unnamed because it has no effect: the source is handed a private copy and told
// to free it, whatever the caller passed.
HRESULT CScopeCtrl::AddBufferChannelSourceCopy(BSTR bstrName, VARIANT varBuf, uint32_t nChannels,
                                               uint32_t totalSamples, VARIANT_BOOL,
                                               uint32_t* pSrcId) {
    if (nChannels == 0)
        return E_INVALIDARG;
    ComPtr<IScopePlenvarChannelSource> source;
    ComPtr<IChanSrcSimpleInit> init;
    HRESULT hr = createSource("PlenvarUI.SimpleChannelSrc", source, init);
    if (FAILED(hr))
        return hr;
    VARIANT copy;
    VariantInit(&copy);
    // Only an array held by value can be copied through parray; with VT_BYREF the union holds a
    // pointer to the array pointer instead.
    if ((varBuf.vt & VT_ARRAY) && !(varBuf.vt & VT_BYREF) && varBuf.parray) {
        hr = SafeArrayCopy(varBuf.parray, &copy.parray);
        if (FAILED(hr))
            return hr;
        copy.vt = varBuf.vt;
    } else {
        copy = varBuf; // the source refuses it as it stands; nothing to own
    }
    hr = init->SetChannelSourceBuffer(bstrName, copy, totalSamples, nChannels, VARIANT_TRUE);
    if (FAILED(hr)) {
        // After a refusal the copy still belongs to this method. Comparing it with the caller's
        // pointer keeps the caller's own array from being destroyed when the VARIANT was merely
        // assigned above.
        if ((copy.vt & VT_ARRAY) && copy.parray && copy.parray != varBuf.parray)
            SafeArrayDestroy(copy.parray);
        return hr;
    }
    return AddChannelSource(source.get(), pSrcId); // the source owns the copy from here on
}

} // namespace plenvarui
