/*
 * Turns automation values into bytes of a stream and back, and uses that to store and restore an
 * object's properties. PropertyMap walks its entries in one fixed order: save() fetches each
 * property and writes it tagged, load() reads each value and puts it back, and sizeMax() adds up
 * the same layout without writing. The VARTYPE decides the form of a value, so the writer, the
 * reader and the size count have to agree on each type. Nothing marks where an entry begins, so
 * reading has to follow the order of writing exactly.
 */
#include "platform/com/persist.h"

#include "platform/com/runtime.h"
#include "platform/com/stream.h"

namespace zarn::com {

namespace {

// Gives the payload size of a plain number, and 0 for types that have their own layout or none.
// Writer, reader and size count all ask here first, so a type added here is handled by all three.
size_t numberSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    default:
        return 0;
    }
}

// A null object is written as the null class id, 16 zero bytes, which readObject() turns back into
// a null pointer. Otherwise the class id goes first, since the reader has to create the object
// before it can let it load.
HRESULT writeObject(IStream* stream, IUnknown* object) {
    CLSID clsid{};
    if (!object)
        return writeValue(stream, clsid);
    ComPtr<IUnknown> holder(object);
    // IPersistStreamInit is asked for first here, in readObject() and in taggedValueSize(), so an
    // object offering both interfaces is saved, loaded and sized through the same one.
    if (auto init = holder.query<IPersistStreamInit>()) {
        HRESULT hr = init->GetClassID(&clsid);
        if (SUCCEEDED(hr))
            hr = writeValue(stream, clsid);
        return SUCCEEDED(hr) ? init->Save(stream, TRUE) : hr;
    }
    if (auto plain = holder.query<IPersistStream>()) {
        HRESULT hr = plain->GetClassID(&clsid);
        if (SUCCEEDED(hr))
            hr = writeValue(stream, clsid);
        return SUCCEEDED(hr) ? plain->Save(stream, TRUE) : hr;
    }
    return E_NOINTERFACE;
}

HRESULT readObject(IStream* stream, VARTYPE vt, VARIANT& value) {
    CLSID clsid{};
    HRESULT hr = readValue(stream, clsid);
    if (FAILED(hr))
        return hr;
    VariantInit(&value);
    value.vt = vt;
    if (clsid == CLSID_NULL)
        return S_OK;
    ComPtr<IUnknown> object;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.outVoid());
    if (FAILED(hr))
        return hr;
    if (auto init = object.query<IPersistStreamInit>())
        hr = init->Load(stream);
    else if (auto plain = object.query<IPersistStream>())
        hr = plain->Load(stream);
    else
        hr = E_NOINTERFACE;
    if (FAILED(hr))
        return hr;
    // An object's IDispatch pointer may differ from its IUnknown pointer, so it is queried for and
    // not cast.
    if (vt == VT_DISPATCH) {
        IDispatch* d = nullptr;
        hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
        if (FAILED(hr))
            return hr;
        value.pdispVal = d;
    } else {
        value.punkVal = object.detach();
    }
    return S_OK;
}

} // namespace

HRESULT writeTaggedValue(IStream* stream, const VARIANT& value) {
    if (!stream)
        return E_POINTER;
    // Resolves VT_BYREF, so the stream receives the value itself and not an address of this
    // process.
    Variant direct;
    HRESULT hr = VariantCopyInd(&direct, &value);
    if (FAILED(hr))
        return hr;
    hr = writeValue<uint16_t>(stream, direct.vt);
    if (FAILED(hr))
        return hr;
    // The members of the VARIANT union share one address, so n bytes from llVal are the number
    // whatever its type: 2 for VT_I2, 8 for VT_R8.
    if (size_t n = numberSize(direct.vt))
        return writeAll(stream, &direct.llVal, static_cast<ULONG>(n));
    switch (direct.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return S_OK;
    case VT_BSTR: {
        if (!direct.bstrVal)
            return writeValue<uint32_t>(stream, 0);
        // The two extra bytes are the terminator behind the counted length of a BSTR: "abc" counts
        // 6 bytes, so the number 8 is written and then 8 bytes. An empty string writes 2 and a
        // null one 0, which keeps the two apart.
        uint32_t bytes = SysStringByteLen(direct.bstrVal) + 2;
        hr = writeValue(stream, bytes);
        return SUCCEEDED(hr) ? writeAll(stream, direct.bstrVal, bytes) : hr;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return writeObject(stream, direct.punkVal);
    default:
        return DISP_E_BADVARTYPE;
    }
}

HRESULT readTaggedValue(IStream* stream, VARIANT& value) {
    if (!stream)
        return E_POINTER;
    VariantInit(&value);
    uint16_t vt = 0;
    HRESULT hr = readValue(stream, vt);
    if (FAILED(hr))
        return hr;
    if (size_t n = numberSize(vt)) {
        // Read into a local VARIANT, so a stream that ends early leaves `value` at VT_EMPTY.
        VARIANT v;
        VariantInit(&v);
        hr = readExact(stream, &v.llVal, static_cast<ULONG>(n));
        if (FAILED(hr))
            return hr;
        v.vt = vt;
        value = v;
        return S_OK;
    }
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        value.vt = vt;
        return S_OK;
    case VT_BSTR: {
        uint32_t bytes = 0;
        hr = readValue(stream, bytes);
        if (FAILED(hr))
            return hr;
        value.vt = VT_BSTR;
        if (bytes == 0)
            return S_OK;
        uint64_t left = 0;
        hr = bytesLeft(stream, left);
        if (FAILED(hr))
            return hr;
        // The smallest string is the bare terminator, 2 bytes, and UTF-16 needs an even count. The
        // test against the bytes left comes before the allocation, so a false count cannot ask for
        // a huge block.
        if (bytes < 2 || bytes % 2 || bytes > left)
            return E_FAIL;
        BSTR text = SysAllocStringByteLen(nullptr, bytes - 2);
        if (!text)
            return E_OUTOFMEMORY;
        hr = readExact(stream, text, bytes - 2);
        uint16_t zero = 1;
        if (SUCCEEDED(hr))
            hr = readValue(stream, zero);
        if (FAILED(hr) || zero != 0) {
            SysFreeString(text);
            return FAILED(hr) ? hr : E_FAIL;
        }
        value.bstrVal = text;
        return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return readObject(stream, vt, value);
    default:
        return E_FAIL;
    }
}

// Follows the layout of writeTaggedValue(): "abc" gives 2 + 4 + 8 = 14, a null object 2 + 16 = 18.
HRESULT taggedValueSize(const VARIANT& value, uint64_t& size) {
    Variant direct;
    HRESULT hr = VariantCopyInd(&direct, &value);
    if (FAILED(hr))
        return hr;
    size = 2;
    if (size_t n = numberSize(direct.vt)) {
        size += n;
        return S_OK;
    }
    switch (direct.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return S_OK;
    case VT_BSTR:
        size += 4 + (direct.bstrVal ? SysStringByteLen(direct.bstrVal) + 2 : 0);
        return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        size += sizeof(CLSID);
        if (!direct.punkVal)
            return S_OK;
        ComPtr<IUnknown> holder(direct.punkVal);
        ULARGE_INTEGER more{};
        if (auto init = holder.query<IPersistStreamInit>())
            hr = init->GetSizeMax(&more);
        else if (auto plain = holder.query<IPersistStream>())
            hr = plain->GetSizeMax(&more);
        else
            return E_NOINTERFACE;
        size += more.QuadPart;
        return hr;
    }
    default:
        return DISP_E_BADVARTYPE;
    }
}

HRESULT getProperty(IDispatch* object, DISPID dispid, Variant& value) {
    if (!object)
        return E_POINTER;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return object->Invoke(dispid, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, value.out(), nullptr,
                          nullptr);
}

HRESULT putProperty(IDispatch* object, DISPID dispid, const VARIANT& value) {
    if (!object)
        return E_POINTER;
    // A bitwise copy, needed because DISPPARAMS takes a non-const pointer. It owns nothing and so
    // is not cleared.
    VARIANT arg = value;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    // An object is put by reference, so that the property receives the object itself and not the
    // value of its default property.
    WORD flags = (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) ? DISPATCH_PROPERTYPUTREF
                                                                     : DISPATCH_PROPERTYPUT;
    return object->Invoke(dispid, GUID_NULL, 0, flags, &params, nullptr, nullptr, nullptr);
}

HRESULT PropertyMap::save(IDispatch* object, uint32_t cx, uint32_t cy, IStream* stream) const {
    if (!object || !stream)
        return E_POINTER;
    HRESULT hr = writeValue(stream, version_);
    for (const PersistEntry& e : entries_) {
        if (FAILED(hr))
            return hr;
        if (e.form != PersistEntry::Tagged) {
            hr = writeValue(stream, e.form == PersistEntry::ExtentX ? cx : cy);
            continue;
        }
        Variant value;
        hr = getProperty(object, e.dispid, value);
        if (SUCCEEDED(hr))
            hr = writeTaggedValue(stream, value);
    }
    return hr;
}

HRESULT PropertyMap::load(IDispatch* object, IStream* stream, uint32_t& cx, uint32_t& cy) const {
    if (!object || !stream)
        return E_POINTER;
    uint32_t version = 0;
    if (FAILED(readValue(stream, version)) || version > version_)
        return E_FAIL;
    // Each value is put as soon as it is read, so when a later entry fails the earlier properties
    // have already changed.
    for (const PersistEntry& e : entries_) {
        if (e.form != PersistEntry::Tagged) {
            HRESULT hr = readValue(stream, e.form == PersistEntry::ExtentX ? cx : cy);
            if (FAILED(hr))
                return hr;
            continue;
        }
        Variant value;
        HRESULT hr = readTaggedValue(stream, value);
        if (SUCCEEDED(hr))
            hr = putProperty(object, e.dispid, value);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT PropertyMap::sizeMax(IDispatch* object, uint64_t& size) const {
    // The version word; each extent adds another 4 and each property its tagged size. The sum is
    // complete only when S_OK is returned.
    size = 4;
    for (const PersistEntry& e : entries_) {
        if (e.form != PersistEntry::Tagged) {
            size += 4;
            continue;
        }
        Variant value;
        HRESULT hr = getProperty(object, e.dispid, value);
        uint64_t one = 0;
        if (SUCCEEDED(hr))
            hr = taggedValueSize(value, one);
        if (FAILED(hr))
            return hr;
        size += one;
    }
    return S_OK;
}

} // namespace zarn::com
