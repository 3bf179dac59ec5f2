/*
 * Stands in for the graphics server and writes down what its client asks of the collection.
 * DllGetClassObject hands out a single static factory, which loads the real library, creates a
 * real collection there and returns it inside a wrapper. The wrapper notes position and scale
 * changes as text and passes them on to the real object, so behaviour stays the same. The library
 * path, the call list and the switch for reads are shared by all wrappers and set through the
 * exported C functions. The path must be set before the first object is created. Nothing locks
 * this state, so it is meant for one thread.
 */
#include "scope/zarnview/tests/recording_graphics.h"

#include "platform/com/module.h"
#include "platform/com/runtime.h"
#include "scope/stdzarn/stdzarn.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>

namespace {

std::string library;
std::vector<std::string> calls;
// Off at the start, so only changes are listed. Drawing also reads the collection, and those reads
// would bury the calls a test wants to compare.
bool recordReads = false;

std::string number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

void record(const std::string& what) {
    calls.push_back(what);
}

// Forwards a member unchanged, or records it first.
#define ZV_FWD(name, params, args)                                                                 \
    HRESULT name params override {                                                                 \
        return inner_->name args;                                                                  \
    }
// The call is noted before it is forwarded, so it is listed even if the real object fails it. The
// argument goes through double, which lets one macro serve both the double and the LONG members.
#define ZV_REC1(name, type)                                                                        \
    HRESULT name(type a) override {                                                                \
        record(std::string(#name "(") + number(double(a)) + ")");                                  \
        return inner_->name(a);                                                                    \
    }
// Produces text such as "HorizontalAlign(0, -0.5)", with a comma and a space; the tests both
// compare this form and parse it.
#define ZV_REC2(name)                                                                              \
    HRESULT name(double a, double b) override {                                                    \
        record(std::string(#name "(") + number(a) + ", " + number(b) + ")");                       \
        return inner_->name(a, b);                                                                 \
    }

class RecordingGraphics final : public IZarnGraphics {
public:
    // Takes over the caller's reference to the real collection without adding one; the destructor
    // releases it.
    explicit RecordingGraphics(IZarnGraphics* inner) : inner_(inner) {}
    ~RecordingGraphics() { inner_->Release(); }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        // The collection's own interfaces must lead to the wrapper, or the client would get past
        // the recording. For the others the caller receives a pointer to the real object, and
        // calls made through it are not noted.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IZarnComBasic ||
            iid == IID_IZarnComCollection || iid == IID_IZarnGraphics) {
            *out = static_cast<IZarnGraphics*>(this);
            AddRef();
            return S_OK;
        }
        return inner_->QueryInterface(iid, out); // drawing and error information: the real ones
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        const ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }
    // Forwarded members leave no trace in the list. That includes Invoke, so a change made by
    // dispatch identifier goes unrecorded, as do Add, Remove and ClearAll.
    ZV_FWD(GetTypeInfoCount, (UINT * c), (c))
    ZV_FWD(GetTypeInfo, (UINT i, LCID l, ITypeInfo** t), (i, l, t))
    ZV_FWD(GetIDsOfNames, (REFIID i, LPOLESTR* n, UINT c, LCID l, DISPID* d), (i, n, c, l, d))
    ZV_FWD(Invoke,
           (DISPID d, REFIID i, LCID l, WORD f, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e, UINT* a),
           (d, i, l, f, p, r, e, a))
    ZV_FWD(get_Parent, (IDispatch * *p), (p))
    ZV_FWD(get_Creator, (LONG * c), (c))
    HRESULT get_Count(LONG* c) override {
        if (recordReads)
            record("Count");
        return inner_->get_Count(c);
    }
    ZV_FWD(get__NewEnum, (IUnknown * *e), (e))
    HRESULT get_Item(LONG i, IZarnGraphic** g) override {
        if (recordReads)
            record("Item(" + std::to_string(i) + ")");
        return inner_->get_Item(i, g);
    }
    ZV_FWD(get_BuffersStartPos, (double* v), (v))
    ZV_FWD(get_BuffersFinishPos, (double* v), (v))
    ZV_FWD(get_BuffersMinPos, (double* v), (v))
    ZV_FWD(get_BuffersMaxPos, (double* v), (v))
    ZV_REC2(HorizontalAlign)
    ZV_REC2(VerticalAlign)
    ZV_REC1(put_StartPos, double)
    ZV_REC1(put_FinishPos, double)
    ZV_REC1(put_MinPos, double)
    ZV_REC1(put_MaxPos, double)
    ZV_FWD(get_Start, (double* v), (v))
    ZV_REC1(put_Start, double)
    ZV_FWD(get_Finish, (double* v), (v))
    ZV_REC1(put_Finish, double)
    ZV_FWD(get_Min, (double* v), (v))
    ZV_REC1(put_Min, double)
    ZV_FWD(get_Max, (double* v), (v))
    ZV_REC1(put_Max, double)
    ZV_REC2(SetHorScalePos)
    ZV_REC2(SetVertScalePos)
    ZV_FWD(Add, (IZarnBuffer * b, IZarnGraphic** g), (b, g))
    ZV_FWD(ClearAll, (), ())
    ZV_FWD(AddFromFile, (BSTR f, IZarnGraphic** g), (f, g))
    ZV_FWD(get_GraphicsStartPos, (double* v), (v))
    ZV_FWD(get_GraphicsFinishPos, (double* v), (v))
    ZV_FWD(get_GraphicsMinPos, (double* v), (v))
    ZV_FWD(get_GraphicsMaxPos, (double* v), (v))
    ZV_FWD(GetGraphicByPosition, (double h, double v, LONG* i), (h, v, i))
    ZV_FWD(SelectAll, (), ())
    ZV_FWD(DeselectAll, (), ())
    ZV_FWD(Remove, (IZarnBuffer * b, IZarnGraphic* g), (b, g))
    ZV_FWD(Revise, (), ())
    ZV_FWD(get_OnlyVisibleGraphics, (LONG * v), (v))
    ZV_REC1(put_OnlyVisibleGraphics, LONG)

private:
    IZarnGraphics* inner_;
    // Starts at 1, the reference of whoever creates the wrapper.
    std::atomic<ULONG> refs_{1};
};

// Lives as a static object for as long as the library does, so its reference counts are fixed
// numbers and releasing it frees nothing.
class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        // Expects a non-null out that is already cleared; DllGetClassObject sees to both before it
        // calls here.
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The library stays open, because the collections created from it run its code.
        void* handle = ::dlopen(library.c_str(), RTLD_NOW);
        using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
        auto get = handle ? reinterpret_cast<GetClassObject>(::dlsym(handle, "DllGetClassObject"))
                          : nullptr;
        // The class object is taken straight from the real library and not through the registry,
        // whose entry for this class points back to this recorder during the tests.
        IClassFactory* real = nullptr;
        if (!get ||
            FAILED(get(CLSID_ZarnGraphics, IID_IClassFactory, reinterpret_cast<void**>(&real))))
            return E_FAIL;
        IZarnGraphics* inner = nullptr;
        HRESULT hr =
            real->CreateInstance(nullptr, IID_IZarnGraphics, reinterpret_cast<void**>(&inner));
        real->Release();
        if (FAILED(hr))
            return hr;
        // The wrapper starts with one reference and QueryInterface adds the caller's. The Release
        // that follows drops the first one, or, if the interface was refused, destroys the wrapper
        // and the real collection with it.
        auto* wrapper = new RecordingGraphics(inner);
        hr = wrapper->QueryInterface(iid, out);
        wrapper->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory factory;

} // namespace

extern "C" {
void recordingGraphicsUse(const char* stdZarnLibrary) {
    library = stdZarnLibrary;
}
void recordingGraphicsRecordReads(bool on) {
    recordReads = on;
}
// Returns the live list and not a copy, so the caller can clear or swap it and later calls are
// still added to the same object.
std::vector<std::string>* recordingGraphicsCalls() {
    return &calls;
}
// Exported by name with default visibility, so that it can be found with dlsym.
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                 void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_ZarnGraphics)
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}
// Always refuses to unload. Neither the factory nor the wrappers are counted, and the tests hold a
// pointer to the list in this library.
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return S_FALSE;
}
}
