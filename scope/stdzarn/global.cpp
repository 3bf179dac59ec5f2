/*
 * Makes buffers and graphics for automation clients and formats numbers as unit texts. The factory
 * methods share one pattern: clear the out pointer, build the object in a local ComPtr, set it up,
 * and detach it to the caller once setup has succeeded, so an early return releases a half-made
 * object. The text methods differ in unit and decimals and meet in unitText. The member table at
 * the end exposes the interface to callers that go by name or id.
 */
#include "scope/stdzarn/global.h"

#include "scope/stdzarn/buffer.h"
#include "scope/stdzarn/graphic.h"
#include "scope/stdzarn/sample_math.h"

using zarn::com::Bstr;
using zarn::com::ComPtr;

namespace stdzarn {

namespace {

// The largest LONG, passed to Load as a limit that no signal file reaches, so the whole file is
// taken.
constexpr LONG kAll = 2147483647;

// The text's ownership passes to the caller through detach, so the caller frees it with
// SysFreeString.
HRESULT unitText(const char* unit, double x, int decimals, BSTR* text) {
    if (!text)
        return E_POINTER;
    *text = Bstr(formatUnit(unit, x, decimals)).detach();
    // A null string counts as failed memory, so S_OK means there is a text to free.
    return *text ? S_OK : E_OUTOFMEMORY;
}

} // namespace

HRESULT CGlobal::LoadBuffer(BSTR fileName, IZarnBuffer** buffer) {
    if (!buffer)
        return E_POINTER;
    *buffer = nullptr;
    ComPtr<IZarnBuffer> made;
    HRESULT hr = CZarnBuffer::create<CZarnBuffer>(made);
    if (FAILED(hr))
        return hr;
    hr = made->Load(fileName, 0, kAll, kAll, kAll);
    if (FAILED(hr))
        return hr; // `made` releases the buffer
    *buffer = made.detach();
    // Returns Load's own code, so a success code other than S_OK still reaches the caller.
    return hr;
}

HRESULT CGlobal::CreateGraphic(int, int, double left, double right, double top, double bottom,
                               IZarnBuffer* buffer, renderOpCode, IZarnGraphic** graphic) {
    if (!graphic)
        return E_POINTER;
    *graphic = nullptr;
    ComPtr<IZarnGraphic> made;
    HRESULT hr = CZarnGraphic::create<CZarnGraphic>(made);
    // Stricter than FAILED: a graphic is handed out on exactly S_OK.
    if (hr != S_OK)
        return hr;
    // The cast holds because create has just made this very class; init is not part of
    // IZarnGraphic.
    static_cast<CZarnGraphic*>(made.get())->init(nullptr, left, right, top, bottom);
    // The graphic has not been drawn yet, so its point list is null with capacity 0 during this
    // rendering. The result is not checked: the graphic is handed out either way.
    if (buffer)
        buffer->RenderGraphic(made.get());
    *graphic = made.detach();
    return S_OK;
}

HRESULT CGlobal::TimeToString(double time, BSTR* text) {
    return unitText("S", time, 3, text);
}
HRESULT CGlobal::VoltToString(double volt, BSTR* text) {
    return unitText("V", volt, 3, text);
}
HRESULT CGlobal::FreqToString(double freq, BSTR* text) {
    return unitText("Hz", freq, 1, text);
}
HRESULT CGlobal::dBToString(double dB, BSTR* text) {
    return unitText("dB", dB, 1, text);
}
HRESULT CGlobal::SmplToSring(LONG smpl, BSTR* text) {
    return unitText("Smpl", smpl, 0, text);
}

HRESULT CGlobal::CreateBuffer(double start, double finish, double min, double max, dataType type,
                              LONG size, BSTR name, IZarnBuffer** buffer) {
    if (!buffer)
        return E_POINTER;
    *buffer = nullptr;
    ComPtr<IZarnBuffer> made;
    HRESULT hr = CZarnBuffer::create<CZarnBuffer>(made);
    if (FAILED(hr))
        return hr;
    hr = static_cast<CZarnBuffer*>(made.get())
             ->initialize(start, finish, min, max, type, size, name);
    if (FAILED(hr))
        return hr; // a buffer without its memory is released, never handed out
    *buffer = made.detach();
    return S_OK;
}

} // namespace stdzarn

using namespace zarn::com;

template <> const InterfaceTable& zarn::com::dispatchTable<IGlobal>() {
    using I = IGlobal;
    // Works on its own copy of the member and derives the help text from the name.
    auto meth = [](Member m) {
        m.help = "method " + m.name;
        return m;
    };
    auto prop = [](Member m) {
        m.help = "property " + m.name;
        return m;
    };
    // Built on the first call and shared afterwards. Clients may keep the ids, so an existing id
    // must not move to another member.
    static const InterfaceTable table(
        IID_IGlobal, "IGlobal",
        {
            meth(method<&I::LoadBuffer>(0x1, "LoadBuffer", {"FileName", "pVal"})),
            meth(method<&I::MathBuffer>(0x2, "MathBuffer", {"pBuffer1", "pBuffer2", "MathOpCode"})),
            prop(get<&I::get_ZarnBuffers>(0x3, "ZarnBuffers")),
            meth(method<&I::CreateGraphic>(0x4, "CreateGraphic",
                                           {"Width", "Height", "Left", "Right", "Top", "Bottom",
                                            "pZarnBuffer", "OpCode", "ppZarnGraphic"})),
            meth(method<&I::TimeToString>(0x5, "TimeToString", {"Time", "pTimeString"})),
            meth(method<&I::VoltToString>(0x6, "VoltToString", {"Volt", "pVoltString"})),
            meth(method<&I::FreqToString>(0x7, "FreqToString", {"Freq", "pFreqString"})),
            meth(method<&I::dBToString>(0x8, "dBToString", {"dB", "pdbString"})),
            meth(method<&I::SmplToSring>(0x9, "SmplToSring", {"Smpl", "pSmplString"})),
            meth(method<&I::CreateBuffer>(
                0xa, "CreateBuffer",
                {"Start", "Finish", "Min", "Max", "Type", "Size", "Name", "ppNewZarnBuffer"})),
            prop(get<&I::get_ZarnRenders>(0xb, "ZarnRenders")),
        });
    return table;
}
