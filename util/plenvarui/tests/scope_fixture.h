/*
 * Serves sample frames from memory and records what the control sends back, so a test can check
 * both the reads it made and the notifications and events it raised. A case calls registerServer()
 * first, builds a source with makeSource(), and keeps the raw pointer to inspect the read log or
 * grow the data later. Sinks come from makeSink() and start to hear once adviseOn() has connected
 * them. invoke() drives the control by dispatch id, the way a script host would.
 */
#pragma once
// What the control tests share: a source of frames held in memory that counts its reads, a
// property-notify sink and an event sink that record what they hear, and the server
// registered into the case's own registry.

#include "platform/com/com.h"
#include "platform/testsupport/test_environment.h"
#include "util/plenvarui/plenvarui.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace plenvarui::test {

using zarn::com::Bstr;
using zarn::com::ComPtr;
using zarn::com::Variant;

inline std::filesystem::path serverLibrary() {
    return zarn::test::libDir() / "libPlenvarUI.so";
}

// The server and the stock font and picture classes its stream holds, as an installation
// registers them.
inline void registerServer() {
    // Each library gets its own zarncom run, and a non-zero exit stops the loop. ASSERT_EQ leaves
    // just this function, so a caller that must not go on has to check for the fatal failure
    // itself.
    for (const auto& lib : {zarn::test::libDir() / "libZarnOle.so", serverLibrary()}) {
        auto r =
            zarn::test::runProgram(zarn::test::binDir() / "zarncom", {"register", lib.string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
}

// The general template has no body, so a source over a sample type without a specialization below
// fails to build instead of reporting a wrong VARTYPE.
template <typename T> constexpr VARTYPE vtOf();
template <> constexpr VARTYPE vtOf<int8_t>() {
    return VT_I1;
}
template <> constexpr VARTYPE vtOf<uint8_t>() {
    return VT_UI1;
}
template <> constexpr VARTYPE vtOf<int16_t>() {
    return VT_I2;
}
template <> constexpr VARTYPE vtOf<uint16_t>() {
    return VT_UI2;
}
template <> constexpr VARTYPE vtOf<int32_t>() {
    return VT_I4;
}
template <> constexpr VARTYPE vtOf<uint32_t>() {
    return VT_UI4;
}
template <> constexpr VARTYPE vtOf<float>() {
    return VT_R4;
}
template <> constexpr VARTYPE vtOf<double>() {
    return VT_R8;
}

// Frames of `channels` samples of T, interleaved; every read is counted and noted.
template <typename T>
class MemorySource final : public zarn::com::ObjectBase<IScopePlenvarChannelSource> {
public:
    MemorySource(std::vector<T> samples, uint32_t channels, std::string name = "memory")
        : samples_(std::move(samples)), channels_(channels), name_(std::move(name)) {}

    HRESULT GetChannelSourceName(BSTR* out) override {
        *out = Bstr(name_).detach();
        return S_OK;
    }
    HRESULT GetChannelCount(uint32_t* v) override {
        *v = channels_;
        return S_OK;
    }
    // The channel number is ignored because all channels share the sample type T.
    HRESULT GetChannelSampleType(uint32_t, VARTYPE* v) override {
        *v = vtOf<T>();
        return S_OK;
    }
    HRESULT GetTotalSampleCount(uint32_t, uint64_t* v) override {
        *v = frames();
        return S_OK;
    }
    HRESULT IsSampleInterleavedData(VARIANT_BOOL* v) override {
        *v = VARIANT_BOOL(channels_ > 1 ? 1 : 0);
        return S_OK;
    }
    HRESULT RefreshTotalSampleCount(uint32_t) override { return E_NOTIMPL; }
    HRESULT GetChannelData(uint32_t, uint64_t offset, uint32_t samples, VARIANT* psav,
                           uint32_t* copied) override {
        // The request is noted before it is clipped, so the log shows what the caller asked for,
        // even past the end.
        reads.push_back({offset, samples});
        // With 10 frames, offset 8 and 5 samples give 2 frames. An offset at or beyond the end
        // gives 0, and testing it first keeps the unsigned subtraction from wrapping.
        uint64_t n = offset < frames() ? std::min<uint64_t>(samples, frames() - offset) : 0;
        if (shortReads && n > 1)
            n = std::min<uint64_t>(n, shortReads);
        // The caller's array must hold elements of T with room for n * channels_ of them; nothing
        // here checks it. Offsets count frames, so offset 4 with 2 channels starts at element 8.
        T* dst = static_cast<T*>(psav->parray->pvData);
        std::copy_n(samples_.begin() + ptrdiff_t(offset * channels_), n * channels_, dst);
        if (copied)
            *copied = uint32_t(n);
        return S_OK;
    }
    HRESULT GetSampleValue(uint32_t, uint64_t, VARIANT*) override { return E_NOTIMPL; }
    HRESULT ResizeSourceSampleCount(uint32_t) override { return E_NOTIMPL; }

    // The division drops an incomplete last frame: 7 samples in 2 channels count as 3 frames. The
    // channel count must not be zero.
    uint64_t frames() const { return samples_.size() / channels_; }
    // Appended samples are interleaved like the first ones. The frame count is worked out from the
    // vector at each call, so the next GetTotalSampleCount already includes them.
    void grow(const std::vector<T>& more) {
        samples_.insert(samples_.end(), more.begin(), more.end());
    }

    struct Read {
        uint64_t offset;
        uint32_t samples;
    };
    std::vector<Read> reads;
    uint64_t shortReads = 0; // deliver at most this many frames per read (0: all)

private:
    std::vector<T> samples_;
    uint32_t channels_;
    std::string name_;
};

// The pointer stored in `raw` holds no reference of its own; it is good only while the returned
// ComPtr or another holder keeps the source alive.
template <typename T>
ComPtr<IScopePlenvarChannelSource> makeSource(std::vector<T> samples, uint32_t channels,
                                              MemorySource<T>** raw = nullptr,
                                              std::string name = "memory") {
    ComPtr<IScopePlenvarChannelSource> s;
    EXPECT_EQ(MemorySource<T>::template create<MemorySource<T>>(
                  nullptr, IID_IScopePlenvarChannelSource, s.outVoid(), std::move(samples),
                  channels, std::move(name)),
              S_OK);
    if (raw)
        *raw = static_cast<MemorySource<T>*>(s.get());
    return s;
}

// Records the property notifications; refuses edits while `refuse` is set.
class NotifySink final : public zarn::com::ObjectBase<IPropertyNotifySink> {
public:
    HRESULT OnChanged(DISPID id) override {
        changed.push_back(id);
        return S_OK;
    }
    HRESULT OnRequestEdit(DISPID id) override {
        // The question is logged even when the answer is a refusal. S_FALSE is how a
        // property-notify sink vetoes an edit.
        asked.push_back(id);
        return refuse ? S_FALSE : S_OK;
    }
    std::vector<DISPID> changed, asked;
    bool refuse = false;
};

// Records the events as "name:arg,arg".
class EventSink final : public zarn::com::ObjectBase<_IScopePlenvarEvents> {
public:
    HRESULT OnSelectionChange(uint64_t s, uint64_t e) override {
        log.push_back("sel:" + std::to_string(s) + "," + std::to_string(e));
        return S_OK;
    }
    HRESULT OnSourceAdded(uint32_t id) override {
        log.push_back("added:" + std::to_string(id));
        return S_OK;
    }
    HRESULT OnSourceRemoved(uint32_t id) override {
        log.push_back("removed:" + std::to_string(id));
        return S_OK;
    }
    std::vector<std::string> log;
};

template <typename S> ComPtr<S> makeSink() {
    ComPtr<S> s;
    S* raw = nullptr;
    // The IUnknown pointer is written straight into an S*, which relies on both having the same
    // address. attach() then takes over the reference that create() handed out, without adding
    // another.
    EXPECT_EQ(S::template create<S>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&raw)), S_OK);
    s = ComPtr<S>::attach(raw);
    return s;
}

// Advises `sink` on the connection point `iid` of `object`.
inline DWORD adviseOn(IUnknown* object, const IID& iid, IUnknown* sink) {
    ComPtr<IConnectionPointContainer> c;
    EXPECT_EQ(object->QueryInterface(IID_IConnectionPointContainer, c.outVoid()), S_OK);
    ComPtr<IConnectionPoint> p;
    EXPECT_EQ(c->FindConnectionPoint(iid, p.out()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(p->Advise(sink, &cookie), S_OK);
    return cookie;
}

// Invoke with arguments in their natural order.
inline HRESULT invoke(IDispatch* d, DISPID id, WORD flags, std::vector<Variant> args,
                      VARIANT* result = nullptr) {
    // DISPPARAMS wants the last argument first, so {a, b} is passed as {b, a}. These are plain
    // VARIANT copies; `args` still owns their contents and outlives the call.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // A property put must name its new value DISPID_PROPERTYPUT. The value comes last in `args`
    // and so lands at index 0 after the reversal, where the single named argument belongs.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &named : nullptr,
                 static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    return d->Invoke(id, GUID_NULL, 0, flags, &p, result, nullptr, nullptr);
}

} // namespace plenvarui::test
