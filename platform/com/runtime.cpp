#include "platform/com/runtime.h"

#include "platform/com/com_ptr.h"
#include "platform/com/module.h"
#include "platform/com/stream.h"
#include "platform/registry/registry.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sys/stat.h>

ZARN_COM_MODULE()

namespace {

struct Apartment {
    int count = 0;
    DWORD model = 0;
};
thread_local Apartment apartment;
thread_local zarn::com::ComPtr<IErrorInfo> threadError;

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// Libraries once loaded stay loaded until the process ends.
std::mutex librariesMutex;
std::map<std::string, GetClassObjectFn>& libraries() {
    static std::map<std::string, GetClassObjectFn> map;
    return map;
}

HRESULT serverPathOf(REFCLSID clsid, std::string& path) {
    using zarn::reg::Hive;
    auto& registry = zarn::reg::Registry::instance();
    const std::string key = "CLSID\\" + zarn::com::guidToString(clsid);
    if (!registry.keyExists(Hive::ClassesRoot, key))
        return REGDB_E_CLASSNOTREG;
    auto value = registry.getValue(Hive::ClassesRoot, key + "\\InprocServer32", "");
    auto text = value ? value->asString() : std::nullopt;
    if (!text || text->empty())
        return REGDB_E_CLASSNOTREG;
    path = *text;
    return S_OK;
}

HRESULT loadServer(const std::string& path, GetClassObjectFn& entry) {
    // Only an absolute path of a regular file: the registry names the library, nothing else
    // may steer which file is loaded.
    struct stat st {};
    if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return CO_E_DLLNOTFOUND;
    std::lock_guard guard(librariesMutex);
    auto found = libraries().find(path);
    if (found != libraries().end()) {
        entry = found->second;
        return S_OK;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return HRESULT_MOD_NOT_FOUND;
    entry = reinterpret_cast<GetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    if (!entry)
        return CO_E_ERRORINDLL;
    libraries()[path] = entry;
    return S_OK;
}

class ErrorObject final : public zarn::com::ObjectBase<IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetGUID(GUID* guid) override {
        if (!guid)
            return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return copy(source_, out); }
    HRESULT GetDescription(BSTR* out) override { return copy(description_, out); }
    HRESULT GetHelpFile(BSTR* out) override { return copy(helpFile_, out); }
    HRESULT GetHelpContext(DWORD* out) override {
        if (!out)
            return E_INVALIDARG;
        *out = helpContext_;
        return S_OK;
    }
    HRESULT SetGUID(REFGUID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR text) override { return set(source_, text); }
    HRESULT SetDescription(LPOLESTR text) override { return set(description_, text); }
    HRESULT SetHelpFile(LPOLESTR text) override { return set(helpFile_, text); }
    HRESULT SetHelpContext(DWORD context) override {
        helpContext_ = context;
        return S_OK;
    }

private:
    static HRESULT copy(const std::u16string& text, BSTR* out) {
        if (!out)
            return E_INVALIDARG;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return S_OK;
    }
    static HRESULT set(std::u16string& target, LPOLESTR text) {
        target = text ? std::u16string(text) : std::u16string();
        return S_OK;
    }
    GUID guid_{};
    std::u16string source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

} // namespace

extern "C" {

HRESULT CoInitializeEx(void*, DWORD model) {
    DWORD wanted =
        (model & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    if (apartment.count > 0 && apartment.model != wanted)
        return RPC_E_CHANGED_MODE;
    apartment.model = wanted;
    return apartment.count++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    if (apartment.count > 0 && --apartment.count == 0)
        threadError.reset();
}

HRESULT OleInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void OleUninitialize() {
    CoUninitialize();
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (apartment.count == 0)
        return CO_E_NOTINITIALIZED;
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    std::string path;
    HRESULT hr = serverPathOf(clsid, path);
    if (FAILED(hr))
        return hr;
    GetClassObjectFn entry = nullptr;
    hr = loadServer(path, entry);
    if (FAILED(hr))
        return hr;
    return entry(clsid, iid, out);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    zarn::com::ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.outVoid());
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(outer, iid, out);
}

void CoFreeUnusedLibraries() {}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid)
        return E_INVALIDARG;
    auto found = zarn::com::classOfProgId(zarn::com::toUtf8(std::u16string_view(progId)));
    if (!found)
        return CO_E_CLASSSTRING;
    *clsid = *found;
    return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!text || !clsid)
        return E_INVALIDARG;
    std::string s = zarn::com::toUtf8(std::u16string_view(text));
    if (!s.empty() && s[0] == '{') {
        auto g = zarn::com::parseGuid(s);
        if (!g)
            return CO_E_CLASSSTRING;
        *clsid = *g;
        return S_OK;
    }
    return CLSIDFromProgID(text, clsid);
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    if (!text || !iid)
        return E_INVALIDARG;
    auto g = zarn::com::parseGuid(zarn::com::toUtf8(std::u16string_view(text)));
    if (!g)
        return E_INVALIDARG;
    *iid = *g;
    return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId)
        return E_INVALIDARG;
    *progId = nullptr;
    auto value = zarn::reg::Registry::instance().getValue(
        zarn::reg::Hive::ClassesRoot, "CLSID\\" + zarn::com::guidToString(clsid) + "\\ProgID", "");
    auto text = value ? value->asString() : std::nullopt;
    if (!text)
        return REGDB_E_CLASSNOTREG;
    std::u16string wide = zarn::com::toUtf16(*text);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!out)
        return E_OUTOFMEMORY;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    *progId = out;
    return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity) {
    std::string s = zarn::com::guidToString(guid);
    if (!text || capacity < static_cast<int>(s.size()) + 1)
        return 0;
    for (size_t i = 0; i < s.size(); ++i)
        text[i] = static_cast<OLECHAR>(s[i]);
    text[s.size()] = 0;
    return static_cast<int>(s.size()) + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    if (!text)
        return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
    if (!*text)
        return E_OUTOFMEMORY;
    StringFromGUID2(clsid, *text, 39);
    return S_OK;
}

HRESULT CoCreateGuid(GUID* guid) {
    if (!guid)
        return E_INVALIDARG;
    std::random_device device;
    uint8_t bytes[16];
    for (auto& b : bytes)
        b = static_cast<uint8_t>(device());
    bytes[6] = (bytes[6] & 0x0F) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    std::memcpy(guid, bytes, sizeof bytes);
    return S_OK;
}

void* CoTaskMemAlloc(size_t size) {
    return std::malloc(size ? size : 1);
}
void* CoTaskMemRealloc(void* block, size_t size) {
    return std::realloc(block, size ? size : 1);
}
void CoTaskMemFree(void* block) {
    std::free(block);
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
    threadError = zarn::com::ComPtr<IErrorInfo>(info);
    return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
    if (!info)
        return E_INVALIDARG;
    *info = threadError.detach();
    return *info ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (!info)
        return E_INVALIDARG;
    return ErrorObject::create<ErrorObject>(nullptr, IID_ICreateErrorInfo,
                                            reinterpret_cast<void**>(info));
}

HRESULT CreateStreamOnHGlobal(void*, BOOL, IStream** stream) {
    return zarn::com::createMemoryStream(stream);
}

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream) {
    if (!object || !stream)
        return E_INVALIDARG;
    *stream = nullptr;
    IUnknown* answered = nullptr;
    HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&answered));
    if (FAILED(hr))
        return hr;
    hr = zarn::com::createMemoryStream(stream);
    if (SUCCEEDED(hr))
        hr = (*stream)->Write(&answered, sizeof answered, nullptr);
    if (FAILED(hr)) {
        answered->Release();
        if (*stream)
            (*stream)->Release();
        *stream = nullptr;
        return hr;
    }
    (*stream)->Seek({0}, STREAM_SEEK_SET, nullptr);
    return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** out) {
    if (!stream || !out)
        return E_INVALIDARG;
    *out = nullptr;
    IUnknown* held = nullptr;
    ULONG read = 0;
    HRESULT hr = stream->Read(&held, sizeof held, &read);
    stream->Release();
    if (FAILED(hr) || read != sizeof held || !held)
        return E_INVALIDARG;
    hr = held->QueryInterface(iid, out);
    held->Release();
    return hr;
}

} // extern "C"

namespace zarn::com {

HRESULT reportError(HRESULT hr, const std::string& description, const std::string& source,
                    REFGUID iid) {
    ComPtr<ICreateErrorInfo> info;
    if (SUCCEEDED(CreateErrorInfo(info.out()))) {
        std::u16string d = toUtf16(description), s = toUtf16(source);
        info->SetDescription(d.data());
        info->SetSource(s.data());
        info->SetGUID(iid);
        if (auto error = info.query<IErrorInfo>())
            SetErrorInfo(0, error.get());
    }
    return hr;
}

HRESULT classIdOf(const std::string& text, CLSID& clsid) {
    std::u16string wide = toUtf16(text);
    return CLSIDFromString(wide.c_str(), &clsid);
}

} // namespace zarn::com
