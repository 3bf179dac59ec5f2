#pragma once
// The automation value (x64 layout: 24 bytes, the value at offset 8), its arrays, strings and
// the functions that create, copy, clear and convert them.

#include "platform/com/guid.h"

#include <string>
#include <string_view>

struct IUnknown;
struct IDispatch;
struct IRecordInfo;

struct DECIMAL {
    uint16_t wReserved;
    uint8_t scale;
    uint8_t sign; // 0x80 for negative
    uint32_t Hi32;
    uint64_t Lo64;
};
static_assert(sizeof(DECIMAL) == 16);
constexpr uint8_t DECIMAL_NEG = 0x80;

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// A safe array's descriptor. Element storage follows as one block; `vt` is kept in the
// descriptor itself rather than in front of it.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    VARTYPE vt;
    SAFEARRAYBOUND rgsabound[1];
};
constexpr USHORT FADF_AUTO = 0x1;
constexpr USHORT FADF_STATIC = 0x2;
constexpr USHORT FADF_FIXEDSIZE = 0x10;
constexpr USHORT FADF_BSTR = 0x100;
constexpr USHORT FADF_UNKNOWN = 0x200;
constexpr USHORT FADF_DISPATCH = 0x400;
constexpr USHORT FADF_VARIANT = 0x800;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        struct {
            void* pvRecord;
            IRecordInfo* pRecInfo;
        } record;
    };
};
static_assert(sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, llVal) == 8);
using VARIANTARG = VARIANT;

// A DECIMAL fills the whole variant; its reserved word is the variant's type.
inline DECIMAL& decimalOf(VARIANT& v) {
    return *reinterpret_cast<DECIMAL*>(&v);
}
inline const DECIMAL& decimalOf(const VARIANT& v) {
    return *reinterpret_cast<const DECIMAL*>(&v);
}

extern "C" {
// Strings: UTF-16 with their length (bytes) before the characters and a zero after them.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
int SysReAllocString(BSTR* target, const OLECHAR* text);

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source);
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, uint16_t flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* source, LCID lcid, uint16_t flags,
                            VARTYPE vt);

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** out);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const LONG* indices, void** element);
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value);
HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* lastBound);
}

namespace zarn::com {

// Conversions between the UTF-8 the rest of the system holds and UTF-16 strings.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);
inline std::string toUtf8(BSTR text) {
    return text ? toUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}
// Texts stored in files are Windows-1252.
std::u16string fromCp1252(std::string_view bytes);
std::string toCp1252(std::u16string_view text); // '?' for what it cannot hold

// Size of one element of `vt` in a safe array or a stored value; 0 for a type without one.
size_t elementSize(VARTYPE vt);

// An owned BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::string_view utf8);
    explicit Bstr(std::u16string_view text);
    static Bstr attach(BSTR raw) {
        Bstr b;
        b.text_ = raw;
        return b;
    }
    Bstr(const Bstr& other);
    Bstr(Bstr&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    Bstr& operator=(Bstr other) noexcept {
        std::swap(text_, other.text_);
        return *this;
    }
    ~Bstr() { SysFreeString(text_); }
    BSTR get() const { return text_; }
    BSTR* out() {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    BSTR detach() {
        BSTR t = text_;
        text_ = nullptr;
        return t;
    }
    UINT length() const { return SysStringLen(text_); }
    std::string utf8() const { return toUtf8(text_); }

private:
    BSTR text_ = nullptr;
};

// An owned VARIANT: cleared when it goes.
class Variant : public VARIANT {
public:
    Variant() { VariantInit(this); }
    Variant(const VARIANT& other) {
        VariantInit(this);
        VariantCopy(this, &other);
    }
    Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}
    Variant(Variant&& other) noexcept {
        *static_cast<VARIANT*>(this) = other;
        VariantInit(&other);
    }
    Variant& operator=(Variant other) noexcept {
        std::swap(*static_cast<VARIANT*>(this), *static_cast<VARIANT*>(&other));
        return *this;
    }
    ~Variant() { VariantClear(this); }

    static Variant i4(LONG value);
    static Variant i8(LONGLONG value);
    static Variant r8(double value);
    static Variant boolean(bool value);
    static Variant text(std::string_view utf8);
    static Variant error(SCODE code); // VT_ERROR
    static Variant missing() { return error(DISP_E_PARAMNOTFOUND); }
    static Variant dispatch(IDispatch* object); // takes a new reference
    static Variant unknown(IUnknown* object);   // takes a new reference
    static Variant array(SAFEARRAY* owned);     // VT_ARRAY of the array's type

    // The value converted to `vt`; the failure of the conversion otherwise.
    HRESULT changeType(VARTYPE vt, Variant& out) const;
    VARIANT detach() {
        VARIANT v = *this;
        VariantInit(this);
        return v;
    }
    VARIANT* out() {
        VariantClear(this);
        return this;
    }
};

} // namespace zarn::com
