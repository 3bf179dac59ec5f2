// _zarncom: the native half of the Python module zarncom. It holds IDispatch pointers,
// converts values between Python and automation, and carries events back into Python. The
// Python half (zarncom.py) gives the objects their attribute and container behaviour.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "platform/com/com.h"

#include <cstring>
#include <string>
#include <vector>

using namespace zarn::com;

ZARN_COM_MODULE()

namespace {

// Both are null until _set_error_types is called; from then on each holds a reference.
PyObject* g_errorType = nullptr;     // zarncom.ComError
PyObject* g_nameErrorType = nullptr; // zarncom.ComNameError (also an AttributeError)

// One Python object over one COM pointer. It owns a single reference, taken over in wrap() and
// released in objectDealloc(). The pointer is not null, because wrap() turns a null one into None.
struct ObjectRecord {
    PyObject_HEAD IDispatch* dispatch;
};
PyTypeObject ObjectType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// Sets an exception whose arguments are the HRESULT and the text, the code as an unsigned number
// so that 0x80004005 does not turn negative. Returns nullptr so that callers can write `return
// raise(...)`. Until the error types are registered it falls back to RuntimeError.
PyObject* raise(HRESULT hr, const std::string& text, bool unknownName = false) {
    PyObject* type = unknownName ? g_nameErrorType : g_errorType;
    if (!type)
        type = PyExc_RuntimeError;
    PyObject* value = Py_BuildValue("(ks)", static_cast<unsigned long>(static_cast<uint32_t>(hr)), text.c_str());
    if (value) {
        PyErr_SetObject(type, value);
        Py_DECREF(value);
    }
    return nullptr;
}

// The caller's reference passes to the new object, or is released here when none can be made, so
// the caller may not release `d` afterwards in either case.
PyObject* wrap(IDispatch* d) { // takes a reference
    if (!d)
        Py_RETURN_NONE;
    auto* o = PyObject_New(ObjectRecord, &ObjectType);
    if (!o) {
        d->Release();
        return nullptr;
    }
    o->dispatch = d;
    return reinterpret_cast<PyObject*>(o);
}

// Pairs a buffer format letter with the VARTYPE of the same kind and size. It is used in both
// directions: bufferToArray() looks up the letter, fromArray() the type.
struct ArrayType {
    char code;
    VARTYPE vt;
};
// 'l' and 'L' are absent because their width depends on the platform; bufferToArray() replaces
// them first. An array of a type not listed, such as VT_BOOL or VT_DATE, becomes a list in
// fromArray().
constexpr ArrayType kArrayTypes[] = {{'b', VT_I1}, {'B', VT_UI1}, {'h', VT_I2}, {'H', VT_UI2}, {'i', VT_I4},
                                     {'I', VT_UI4}, {'q', VT_I8}, {'Q', VT_UI8}, {'f', VT_R4}, {'d', VT_R8}};

HRESULT toVariant(PyObject* value, VARIANT& out);

// A Python buffer (a NumPy array in Fortran order, as zarncom.py hands it) as a safe array.
HRESULT bufferToArray(PyObject* value, VARIANT& out) {
    Py_buffer view;
    // Asking for Fortran order makes the exporter refuse any other layout. A safe array also
    // stores its first dimension fastest, so the whole block can be copied at once.
    if (PyObject_GetBuffer(value, &view, PyBUF_F_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        // The refusal is reported as an HRESULT; left in place, Python's own error would be passed
        // on by objectInvoke() instead.
        PyErr_Clear();
        return DISP_E_TYPEMISMATCH;
    }
    HRESULT hr = DISP_E_TYPEMISMATCH;
    // The last letter names the type, behind a byte-order sign if there is one: "<d" gives 'd'. In
    // the buffer protocol a missing format means unsigned bytes.
    char code = view.format ? view.format[std::strlen(view.format) - 1] : 'B';
    if (code == 'l')
        code = view.itemsize == 8 ? 'q' : 'i';
    if (code == 'L')
        code = view.itemsize == 8 ? 'Q' : 'I';
    VARTYPE vt = VT_EMPTY;
    for (const ArrayType& t : kArrayTypes)
        if (t.code == code)
            vt = t.vt;
    // The limit of 8 is the length of `bounds`. The size test guards the memcpy: view.len counts
    // the buffer's items while the array is sized in elements of `vt`, so both must be equally
    // wide. A 3 by 4 array of 'd' copies 96 bytes.
    if (vt != VT_EMPTY && view.ndim >= 1 && view.ndim <= 8 &&
        static_cast<size_t>(view.itemsize) == elementSize(vt)) {
        SAFEARRAYBOUND bounds[8];
        for (int d = 0; d < view.ndim; ++d)
            bounds[d] = {static_cast<ULONG>(view.shape[d]), 0};
        SAFEARRAY* a = SafeArrayCreate(vt, static_cast<UINT>(view.ndim), bounds);
        hr = E_OUTOFMEMORY;
        if (a) {
            std::memcpy(a->pvData, view.buf, static_cast<size_t>(view.len));
            out.vt = VT_ARRAY | vt;
            out.parray = a;
            hr = S_OK;
        }
    }
    PyBuffer_Release(&view);
    return hr;
}

// Builds an array of variants, so each item keeps its own type and a nested sequence becomes an
// array inside its element.
HRESULT sequenceToArray(PyObject* value, VARIANT& out) {
    Py_ssize_t n = PySequence_Size(value);
    SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(n));
    if (!a)
        return E_OUTOFMEMORY;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_GetItem(value, i);
        // Converts straight into the element, so the array owns the value from then on and
        // SafeArrayDestroy clears it if a later item fails. When the item cannot be fetched, its
        // Python error stays set beside E_FAIL.
        HRESULT hr = item ? toVariant(item, static_cast<VARIANT*>(a->pvData)[i]) : E_FAIL;
        Py_XDECREF(item);
        if (FAILED(hr)) {
            SafeArrayDestroy(a);
            return hr;
        }
    }
    out.vt = VT_ARRAY | VT_VARIANT;
    out.parray = a;
    return S_OK;
}

// On success `out` owns what it holds and has to be cleared by its owner. A failure is an HRESULT,
// in some cases with a Python error set as well, which objectInvoke() prefers.
HRESULT toVariant(PyObject* value, VARIANT& out) {
    VariantInit(&out);
    if (value == Py_None)
        return S_OK;
    // Tested before the integers because bool is a subclass of int: True would otherwise arrive as
    // VT_I4 with 1 and not as VARIANT_TRUE, which is -1.
    if (PyBool_Check(value)) {
        out.vt = VT_BOOL;
        out.boolVal = value == Py_True ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    if (PyLong_Check(value)) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
        // Above the signed range the unsigned one is tried: 2**63 becomes VT_UI8, while 2**64
        // fails with DISP_E_OVERFLOW. Below the signed range no type is left.
        if (overflow > 0) {
            unsigned long long u = PyLong_AsUnsignedLongLong(value);
            if (PyErr_Occurred()) {
                PyErr_Clear();
                return DISP_E_OVERFLOW;
            }
            out.vt = VT_UI8;
            out.ullVal = u;
            return S_OK;
        }
        if (overflow < 0)
            return DISP_E_OVERFLOW;
        // VT_I4 is the usual integer of automation, so it is taken wherever the value fits: 5
        // becomes VT_I4 and 3000000000 becomes VT_I8.
        if (v >= INT32_MIN && v <= INT32_MAX) {
            out.vt = VT_I4;
            out.lVal = static_cast<LONG>(v);
        } else {
            out.vt = VT_I8;
            out.llVal = v;
        }
        return S_OK;
    }
    if (PyFloat_Check(value)) {
        out.vt = VT_R8;
        out.dblVal = PyFloat_AsDouble(value);
        return S_OK;
    }
    if (PyUnicode_Check(value)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
        // A string with a lone surrogate has no UTF-8 form. The Python error stays set, as it
        // tells more than E_FAIL.
        if (!utf8)
            return E_FAIL;
        out.vt = VT_BSTR;
        out.bstrVal = Bstr(std::string_view(utf8, static_cast<size_t>(size))).detach();
        return S_OK;
    }
    if (PyObject_TypeCheck(value, &ObjectType)) {
        out.vt = VT_DISPATCH;
        out.pdispVal = reinterpret_cast<ObjectRecord*>(value)->dispatch;
        // Clearing the VARIANT releases the pointer, so it needs a reference of its own beside
        // that of the Python object.
        out.pdispVal->AddRef();
        return S_OK;
    }
    // A bytes object takes this path too and becomes an array of VT_UI1.
    if (PyObject_CheckBuffer(value))
        return bufferToArray(value, out);
    if (PyList_Check(value) || PyTuple_Check(value))
        return sequenceToArray(value, out);
    return DISP_E_TYPEMISMATCH;
}

PyObject* fromVariant(const VARIANT& in);

// Arrays of numbers come back as ("array", code, shape, bytes) for zarncom.py to make a NumPy
// array of; other arrays as (nested) lists.
PyObject* fromArray(SAFEARRAY* a) {
    if (!a)
        return PyList_New(0);
    size_t n = 1;
    PyObject* shape = PyTuple_New(a->cDims);
    for (UINT d = 1; d <= a->cDims; ++d) {
        // rgsabound holds the dimensions in reverse. For a 3 by 4 array d = 1 reads index 1 and
        // gives 3, then d = 2 reads index 0 and gives 4.
        ULONG count = a->rgsabound[a->cDims - d].cElements;
        n *= count;
        PyTuple_SET_ITEM(shape, d - 1, PyLong_FromUnsignedLong(count));
    }
    for (const ArrayType& t : kArrayTypes) {
        if (t.vt == a->vt) {
            PyObject* bytes = PyBytes_FromStringAndSize(static_cast<const char*>(a->pvData),
                                                        static_cast<Py_ssize_t>(n * a->cbElements));
            char code[2] = {t.code, 0};
            // "N" hands the references to shape and bytes over to the tuple, so they are not
            // released here; the list below is passed the same way.
            return Py_BuildValue("(ssNN)", "array", code, shape, bytes);
        }
    }
    // The list is flat and in storage order, first dimension fastest; the shape goes with it so
    // that the receiver can nest it.
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    for (size_t i = 0; i < n; ++i) {
        // `e` only borrows the element. It is not cleared, since the array still owns the content
        // and fromVariant() works on a copy.
        VARIANT e;
        VariantInit(&e);
        if (a->vt == VT_VARIANT) {
            e = static_cast<VARIANT*>(a->pvData)[i];
        } else {
            e.vt = a->vt;
            std::memcpy(&e.llVal, static_cast<uint8_t*>(a->pvData) + i * a->cbElements, a->cbElements);
        }
        PyObject* item = fromVariant(e);
        if (!item) {
            Py_DECREF(list);
            Py_DECREF(shape);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return Py_BuildValue("(ssNN)", "list", "", shape, list);
}

PyObject* fromVariant(const VARIANT& in) {
    Variant v;
    if (FAILED(VariantCopyInd(&v, &in)))
        return raise(DISP_E_BADVARTYPE, "value of an unknown type");
    // Tested ahead of the switch because the array flag is combined with the element type, which
    // no case would match.
    if (v.vt & VT_ARRAY)
        return fromArray(v.parray);
    switch (v.vt) {
    // Both become None, which toVariant() sends back as VT_EMPTY, so VT_NULL does not survive a
    // round trip.
    case VT_EMPTY: case VT_NULL: Py_RETURN_NONE;
    case VT_BOOL: return PyBool_FromLong(v.boolVal != 0);
    case VT_I1: return PyLong_FromLong(v.cVal);
    case VT_UI1: return PyLong_FromLong(v.bVal);
    case VT_I2: return PyLong_FromLong(v.iVal);
    case VT_UI2: return PyLong_FromLong(v.uiVal);
    case VT_I4: case VT_INT: return PyLong_FromLong(v.lVal);
    case VT_UI4: case VT_UINT: return PyLong_FromUnsignedLong(v.ulVal);
    case VT_I8: return PyLong_FromLongLong(v.llVal);
    case VT_UI8: return PyLong_FromUnsignedLongLong(v.ullVal);
    case VT_ERROR: return PyLong_FromUnsignedLong(static_cast<uint32_t>(v.scode));
    case VT_R4: return PyFloat_FromDouble(v.fltVal);
    case VT_R8: case VT_DATE: return PyFloat_FromDouble(v.dblVal);
    // Goes through a double, so a currency or decimal value with more than about 15 significant
    // digits is rounded.
    case VT_CY: case VT_DECIMAL: {
        Variant d;
        VariantChangeType(&d, &v, 0, VT_R8);
        return PyFloat_FromDouble(d.dblVal);
    }
    case VT_BSTR: {
        std::string s = toUtf8(v.bstrVal);
        return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
    }
    case VT_DISPATCH: case VT_UNKNOWN: {
        if (!v.punkVal)
            Py_RETURN_NONE;
        IDispatch* d = nullptr;
        if (FAILED(v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))))
            return raise(E_NOINTERFACE, "object without a dispatch interface");
        return wrap(d);
    }
    default: return raise(DISP_E_BADVARTYPE, "value of an unsupported type");
    }
}

// Takes over the strings in `ex`. For DISP_E_EXCEPTION the real code is ex.scode, or E_FAIL when
// the server left it 0, and the description becomes the text; other failures are described by
// their HRESULT alone. The strings are freed only after the text has been copied, and
// SysFreeString accepts null.
PyObject* errorFromCall(HRESULT hr, EXCEPINFO& ex) {
    std::string text;
    if (hr == DISP_E_EXCEPTION) {
        hr = ex.scode ? ex.scode : E_FAIL;
        text = ex.bstrDescription ? toUtf8(ex.bstrDescription) : hresultName(hr);
    } else {
        text = hresultName(hr);
    }
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrHelpFile);
    return raise(hr, text);
}

// _invoke(dispid, flags, args, outs): args in natural order; `outs` lists the positions of
// out parameters, passed by reference. Returns the result, or (result, out...) when outs.
PyObject* objectInvoke(PyObject* self, PyObject* a) {
    long dispid = 0;
    int flags = 0;
    PyObject* args = nullptr;
    PyObject* outs = nullptr;
    if (!PyArg_ParseTuple(a, "liO!O!", &dispid, &flags, &PyTuple_Type, &args, &PyTuple_Type, &outs))
        return nullptr;
    IDispatch* d = reinterpret_cast<ObjectRecord*>(self)->dispatch;
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    // Both vectors get their full size here and are not resized later, because values[k] will hold
    // the address of outValues[k].
    std::vector<Variant> values(static_cast<size_t>(n));
    std::vector<Variant> outValues(static_cast<size_t>(n));
    std::vector<bool> isOut(static_cast<size_t>(n), false);
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(outs); ++i) {
        long k = PyLong_AsLong(PyTuple_GET_ITEM(outs, i));
        if (k >= 0 && k < n)
            isOut[static_cast<size_t>(k)] = true;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        size_t k = static_cast<size_t>(i);
        // An out argument starts with the value passed in, so a member that reads it before
        // writing sees that value.
        HRESULT hr = toVariant(PyTuple_GET_ITEM(args, i), isOut[k] ? outValues[k] : values[k]);
        // A Python error already set, such as one from a string that cannot be encoded, is kept in
        // preference to the general message.
        if (FAILED(hr))
            return PyErr_Occurred() ? nullptr : raise(hr, "argument " + std::to_string(i + 1) + " cannot be passed");
        if (isOut[k]) {
            values[k].vt = VT_BYREF | VT_VARIANT;
            values[k].pvarVal = &outValues[k];
        }
    }
    // DISPPARAMS wants the last argument first: (a, b, c) goes as c, b, a. The copies are shallow;
    // `values` keeps the ownership and outlives the call.
    std::vector<VARIANT> reversed(values.rbegin(), values.rend());
    DISPID named = DISPID_PROPERTYPUT;
    // A put has to name its new value as DISPID_PROPERTYPUT. The named argument comes first in the
    // reversed list, so the new value is passed last from Python: (index, value) becomes value,
    // index.
    bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<UINT>(n), put ? 1u : 0u};
    Variant result;
    EXCEPINFO ex{};
    UINT argErr = 0;
    // Declared out here because Py_BEGIN_ALLOW_THREADS opens a block that Py_END_ALLOW_THREADS
    // closes.
    HRESULT hr;
    // Released while the object works: its events may come from other threads.
    Py_BEGIN_ALLOW_THREADS
    hr = d->Invoke(static_cast<DISPID>(dispid), GUID_NULL, 0, static_cast<WORD>(flags), &params,
                   put ? nullptr : result.out(), &ex, &argErr);
    Py_END_ALLOW_THREADS
    if (FAILED(hr))
        return errorFromCall(hr, ex);
    PyObject* value = fromVariant(result);
    if (!value || PyTuple_GET_SIZE(outs) == 0)
        return value;
    PyObject* tuple = PyTuple_New(1 + PyTuple_GET_SIZE(outs));
    PyTuple_SET_ITEM(tuple, 0, value);
    Py_ssize_t slot = 1;
    // Out values follow in ascending argument position, whatever the order in `outs`: for (2, 0)
    // argument 0 comes first.
    for (size_t k = 0; k < isOut.size(); ++k) {
        if (!isOut[k])
            continue;
        PyObject* o = fromVariant(outValues[k]);
        if (!o) {
            Py_DECREF(tuple);
            return nullptr;
        }
        PyTuple_SET_ITEM(tuple, slot++, o);
    }
    return tuple;
}

PyObject* objectIdOf(PyObject* self, PyObject* a) {
    const char* name = nullptr;
    if (!PyArg_ParseTuple(a, "s", &name))
        return nullptr;
    IDispatch* d = reinterpret_cast<ObjectRecord*>(self)->dispatch;
    std::u16string wide = toUtf16(name);
    LPOLESTR names[1] = {wide.data()};
    DISPID id = 0;
    HRESULT hr = d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    // Only an unknown name raises the AttributeError kind, which Python reads as a missing
    // attribute; other failures raise the general error.
    if (FAILED(hr))
        return raise(hr, std::string("unknown name ") + name, hr == DISP_E_UNKNOWNNAME);
    return PyLong_FromLong(id);
}

// _members(): [(name, dispid, invkind, [(param name, vt, flags)], result vt)]
PyObject* objectMembers(PyObject* self, PyObject*) {
    IDispatch* d = reinterpret_cast<ObjectRecord*>(self)->dispatch;
    ComPtr<ITypeInfo> info;
    UINT count = 0;
    if (FAILED(d->GetTypeInfoCount(&count)) || count == 0 || FAILED(d->GetTypeInfo(0, 0, info.out())))
        return PyList_New(0);
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr)))
        return PyList_New(0);
    PyObject* list = PyList_New(0);
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f)))
            continue;
        // The slots hold the member's name and up to 63 parameter names. GetNames puts the member
        // first, so parameter p is found at p + 1; one without a name is called "arg".
        BSTR names[64] = {};
        UINT got = 0;
        info->GetNames(f->memid, names, 64, &got);
        PyObject* params = PyList_New(0);
        for (SHORT p = 0; p < f->cParams; ++p) {
            std::string pname = static_cast<UINT>(p + 1) < got ? toUtf8(names[p + 1]) : "arg";
            PyObject* t = Py_BuildValue("(sii)", pname.c_str(), f->lprgelemdescParam[p].tdesc.vt,
                                        f->lprgelemdescParam[p].paramdesc.wParamFlags);
            PyList_Append(params, t);
            Py_DECREF(t);
        }
        std::string name = got ? toUtf8(names[0]) : "";
        PyObject* entry = Py_BuildValue("(siiNi)", name.c_str(), f->memid, static_cast<int>(f->invkind), params,
                                        f->elemdescFunc.tdesc.vt);
        PyList_Append(list, entry);
        Py_DECREF(entry);
        for (UINT k = 0; k < got; ++k)
            SysFreeString(names[k]);
        info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
    return list;
}

// _items(): every value of the object's _NewEnum enumerator.
PyObject* objectItems(PyObject* self, PyObject*) {
    IDispatch* d = reinterpret_cast<ObjectRecord*>(self)->dispatch;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant e;
    EXCEPINFO ex{};
    // An object may offer _NewEnum as a method or as a property, so both flags are given.
    HRESULT hr = d->Invoke(DISPID_NEWENUM, GUID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, e.out(),
                           &ex, nullptr);
    if (FAILED(hr))
        return errorFromCall(hr, ex);
    if ((e.vt != VT_UNKNOWN && e.vt != VT_DISPATCH) || !e.punkVal)
        return raise(DISP_E_TYPEMISMATCH, "_NewEnum gave no enumerator");
    ComPtr<IEnumVARIANT> items;
    hr = e.punkVal->QueryInterface(IID_IEnumVARIANT, items.outVoid());
    if (FAILED(hr))
        return raise(hr, "_NewEnum gave no enumerator");
    PyObject* list = PyList_New(0);
    for (;;) {
        Variant item;
        ULONG fetched = 0;
        // S_FALSE marks the end of the enumeration; an error ends the list in the same way, with
        // the items fetched so far.
        if (items->Next(1, item.out(), &fetched) != S_OK || fetched != 1)
            break;
        PyObject* value = fromVariant(item);
        if (!value) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_Append(list, value);
        Py_DECREF(value);
    }
    return list;
}

// An event sink calling the Python sink's method named as the event.
class PythonSink final : public ObjectBase<IDispatch> {
public:
    // Needs the GIL, which objectConnect() holds. The reference keeps the Python sink alive for as
    // long as this object exists.
    PythonSink(const IID& diid, PyObject* target) : diid_(diid), target_(target) { Py_INCREF(target_); }
    ~PythonSink() override {
        // The last Release may come from a server's thread that does not hold the GIL.
        PyGILState_STATE g = PyGILState_Ensure();
        Py_DECREF(target_);
        PyGILState_Release(g);
    }
    HRESULT GetTypeInfoCount(UINT* c) override {
        *c = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        if (result)
            VariantInit(result);
        // The name is looked up by dispid in the interface's table, which needs no Python and so
        // comes before the GIL is taken. An event that the table does not know is accepted and
        // dropped.
        std::string name;
        if (const InterfaceTable* table = InterfaceTable::find(diid_))
            for (const Member& m : table->members())
                if (m.dispid == id)
                    name = m.name;
        if (name.empty())
            return S_OK;
        PyGILState_STATE g = PyGILState_Ensure();
        PyObject* method = PyObject_GetAttrString(target_, name.c_str());
        if (!method) {
            // A sink without a method for this event simply does not receive it, so the lookup
            // error is discarded.
            PyErr_Clear();
        } else {
            UINT n = params ? params->cArgs : 0;
            PyObject* args = PyTuple_New(n);
            bool ok = true;
            for (UINT i = 0; i < n && ok; ++i) {
                // rgvarg holds the last argument first, so of 3 arguments i = 0 reads index 2.
                PyObject* v = fromVariant(params->rgvarg[n - 1 - i]);
                ok = v != nullptr;
                // A failed conversion puts None in the slot and ends the loop. The handler is then
                // not called, and the conversion error is printed below.
                PyTuple_SET_ITEM(args, i, ok ? v : (Py_INCREF(Py_None), Py_None));
            }
            PyObject* r = ok ? PyObject_CallObject(method, args) : nullptr;
            if (!r)
                PyErr_Print(); // an exception in a handler must not travel into the server
            Py_XDECREF(r);
            Py_DECREF(args);
            Py_DECREF(method);
        }
        PyGILState_Release(g);
        return S_OK;
    }

protected:
    HRESULT queryOther(REFIID iid, void** out) override {
        // A connection point asks the sink for its own event interface. A dispinterface has the
        // same vtable as IDispatch, so this pointer serves for both.
        if (iid != diid_) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }

private:
    IID diid_;
    PyObject* target_;
};

// _connect(sink) -> (point object, cookie): advises a sink on the object's first
// dispatch-only source interface.
PyObject* objectConnect(PyObject* self, PyObject* a) {
    PyObject* target = nullptr;
    if (!PyArg_ParseTuple(a, "O", &target))
        return nullptr;
    IDispatch* d = reinterpret_cast<ObjectRecord*>(self)->dispatch;
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = d->QueryInterface(IID_IConnectionPointContainer, container.outVoid());
    if (FAILED(hr))
        return raise(hr, "the object has no events");
    // The class's default event source when it names one, else its first dispatch-only
    // outgoing interface.
    std::vector<ComPtr<IConnectionPoint>> candidates;
    ComPtr<IProvideClassInfo2> provide;
    IID source{};
    if (SUCCEEDED(d->QueryInterface(IID_IProvideClassInfo2, provide.outVoid())) &&
        SUCCEEDED(provide->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source))) {
        // The default source goes to the front of the list. The enumeration may bring it a second
        // time, which does not matter because the loop below stops at the first match.
        ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(container->FindConnectionPoint(source, point.out())))
            candidates.push_back(point);
    }
    ComPtr<IEnumConnectionPoints> points;
    hr = container->EnumConnectionPoints(points.out());
    if (FAILED(hr))
        return raise(hr, "the object lists no events");
    for (;;) {
        IConnectionPoint* p = nullptr;
        ULONG got = 0;
        if (points->Next(1, &p, &got) != S_OK || got != 1)
            break;
        candidates.push_back(ComPtr<IConnectionPoint>::attach(p));
    }
    for (ComPtr<IConnectionPoint>& point : candidates) {
        IID iid{};
        point->GetConnectionInterface(&iid);
        // PythonSink::Invoke() finds the event names in this same table, so an interface without
        // one could not be served.
        const InterfaceTable* table = InterfaceTable::find(iid);
        if (!table || table->kind() != InterfaceKind::DispatchOnly)
            continue;
        ComPtr<IDispatch> sink;
        hr = PythonSink::create<PythonSink>(nullptr, IID_IDispatch, sink.outVoid(), iid, target);
        DWORD cookie = 0;
        if (SUCCEEDED(hr))
            hr = point->Advise(sink.get(), &cookie);
        if (FAILED(hr))
            return raise(hr, "cannot connect the sink");
        // The interface id goes out as text, and objectDisconnect() needs it together with the
        // cookie to end this connection. The connection point holds the sink by a reference of its
        // own, so the local one may go.
        return Py_BuildValue("(sk)", guidToString(iid).c_str(), static_cast<unsigned long>(cookie));
    }
    return raise(CONNECT_E_NOCONNECTION, "the object has no dispatch event interface");
}

PyObject* objectDisconnect(PyObject* self, PyObject* a) {
    const char* iidText = nullptr;
    unsigned long cookie = 0;
    if (!PyArg_ParseTuple(a, "sk", &iidText, &cookie))
        return nullptr;
    auto iid = parseGuid(iidText);
    if (!iid)
        return raise(E_INVALIDARG, "bad interface id");
    HRESULT hr;
    IDispatch* d = reinterpret_cast<ObjectRecord*>(self)->dispatch;
    Py_BEGIN_ALLOW_THREADS
    hr = unadvise(d, *iid, static_cast<DWORD>(cookie));
    Py_END_ALLOW_THREADS
    if (FAILED(hr))
        return raise(hr, hresultName(hr));
    Py_RETURN_NONE;
}

PyObject* objectSame(PyObject* self, PyObject* a) {
    PyObject* other = nullptr;
    if (!PyArg_ParseTuple(a, "O!", &ObjectType, &other))
        return nullptr;
    // COM promises one fixed pointer per object only for IUnknown; two IDispatch pointers to the
    // same object may differ.
    ComPtr<IUnknown> x, y;
    reinterpret_cast<ObjectRecord*>(self)->dispatch->QueryInterface(IID_IUnknown, x.outVoid());
    reinterpret_cast<ObjectRecord*>(other)->dispatch->QueryInterface(IID_IUnknown, y.outVoid());
    return PyBool_FromLong(x.get() == y.get());
}

void objectDealloc(PyObject* self) {
    auto* o = reinterpret_cast<ObjectRecord*>(self);
    if (o->dispatch)
        o->dispatch->Release();
    PyObject_Free(self);
}

PyMethodDef objectMethods[] = {
    {"_invoke", objectInvoke, METH_VARARGS, nullptr},
    {"_id_of", objectIdOf, METH_VARARGS, nullptr},
    {"_members", objectMembers, METH_NOARGS, nullptr},
    {"_items", objectItems, METH_NOARGS, nullptr},
    {"_connect", objectConnect, METH_VARARGS, nullptr},
    {"_disconnect", objectDisconnect, METH_VARARGS, nullptr},
    {"_same", objectSame, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* moduleCreate(PyObject*, PyObject* a) {
    const char* name = nullptr;
    if (!PyArg_ParseTuple(a, "s", &name))
        return nullptr;
    CLSID clsid{};
    HRESULT hr = classIdOf(name, clsid);
    if (FAILED(hr))
        return raise(hr, std::string("no class ") + name);
    IDispatch* d = nullptr;
    Py_BEGIN_ALLOW_THREADS
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d));
    Py_END_ALLOW_THREADS
    if (FAILED(hr))
        return raise(hr, std::string("cannot create ") + name + ": " + hresultName(hr));
    return wrap(d);
}

PyObject* moduleSetErrorTypes(PyObject*, PyObject* a) {
    PyObject *error = nullptr, *nameError = nullptr;
    if (!PyArg_ParseTuple(a, "OO", &error, &nameError))
        return nullptr;
    // The new references are taken before the old ones are dropped, so registering the same type
    // again cannot bring its count to zero in between.
    Py_INCREF(error);
    Py_INCREF(nameError);
    Py_XDECREF(g_errorType);
    Py_XDECREF(g_nameErrorType);
    g_errorType = error;
    g_nameErrorType = nameError;
    Py_RETURN_NONE;
}

PyMethodDef moduleMethods[] = {
    {"create", moduleCreate, METH_VARARGS, "Creates an object by ProgID or {CLSID}."},
    {"_set_error_types", moduleSetErrorTypes, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 says that the module keeps its state in globals, here the two error types, and so does
// not support subinterpreters.
PyModuleDef moduleDef = {PyModuleDef_HEAD_INIT, "_zarncom", "Native half of zarncom.", -1, moduleMethods};

} // namespace

PyMODINIT_FUNC PyInit__zarncom() {
    // The slots are filled before PyType_Ready, which completes the type from them. No tp_new is
    // set, and a static type does not inherit it from object, so Python code cannot make an Object
    // without a pointer; wrap() makes them.
    ObjectType.tp_name = "_zarncom.Object";
    ObjectType.tp_basicsize = sizeof(ObjectRecord);
    ObjectType.tp_flags = Py_TPFLAGS_DEFAULT;
    ObjectType.tp_dealloc = objectDealloc;
    ObjectType.tp_methods = objectMethods;
    ObjectType.tp_doc = "An object reached through its dispatch interface.";
    if (PyType_Ready(&ObjectType) < 0)
        return nullptr;
    // The interpreter's thread is a multithreaded apartment: events may arrive on any thread.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    PyObject* m = PyModule_Create(&moduleDef);
    if (!m)
        return nullptr;
    // PyModule_AddObject takes over a reference when it succeeds, so the static type is given an
    // extra one for the module.
    Py_INCREF(&ObjectType);
    PyModule_AddObject(m, "Object", reinterpret_cast<PyObject*>(&ObjectType));
    return m;
}
