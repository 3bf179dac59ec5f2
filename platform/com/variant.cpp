// The automation value: life cycle, copies and conversions between its types.
#include "platform/com/interfaces.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

bool isInterface(VARTYPE vt) {
    return vt == VT_DISPATCH || vt == VT_UNKNOWN;
}

// A source value reduced to one of three forms for numeric conversions.
struct Number {
    // kind says which of s, u and r holds the value; the other two mean nothing. Unsigned is set
    // just for VT_UI8 sources and for digit strings above the int64_t range, so the smaller
    // unsigned types arrive as Signed.
    enum Kind { Signed, Unsigned, Real } kind = Signed;
    int64_t s = 0;
    uint64_t u = 0;
    long double r = 0;
    long double asReal() const {
        return kind == Signed     ? static_cast<long double>(s)
               : kind == Unsigned ? static_cast<long double>(u)
                                  : r;
    }
};

// Takes the stored length, so embedded zeros are kept, and reads a null BSTR as empty.
std::u16string_view bstrView(BSTR b) {
    return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view();
}

// ok tells a text with a character above 0x7F (false) apart from a blank one, which returns an
// empty string with ok true. Only spaces and tabs are trimmed.
std::string trimmedAscii(BSTR b, bool& ok) {
    std::string s;
    ok = true;
    for (char16_t c : bstrView(b)) {
        if (c > 0x7F) {
            ok = false;
            return {};
        }
        s.push_back(static_cast<char>(c));
    }
    size_t a = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, e - a + 1);
}

// b has to be given in lower case, since just the characters of a are folded.
bool equalsIgnoreCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

// Tries int64_t, then uint64_t, then double, so integers stay exact. "9223372036854775808" is one
// too large for the first and is taken by the second; "1e3" leaves both integer parsers short of
// the end and becomes the real 1000. Blank text is a type mismatch, not zero.
HRESULT parseNumber(BSTR text, Number& out) {
    bool ok;
    std::string s = trimmedAscii(text, ok);
    if (!ok || s.empty())
        return DISP_E_TYPEMISMATCH;
    if (equalsIgnoreCase(s, "true")) {
        // The same number that toNumber gives for a true VT_BOOL.
        out = {Number::Signed, -1};
        return S_OK;
    }
    if (equalsIgnoreCase(s, "false")) {
        out = {Number::Signed, 0};
        return S_OK;
    }
    const char* begin = s.c_str();
    const char* end = begin + s.size();
    // std::from_chars accepts a minus sign but no plus sign.
    if (*begin == '+')
        ++begin;
    int64_t iv = 0;
    auto ir = std::from_chars(begin, end, iv);
    if (ir.ec == std::errc() && ir.ptr == end) {
        out = {Number::Signed, iv};
        return S_OK;
    }
    uint64_t uv = 0;
    auto ur = std::from_chars(begin, end, uv);
    if (ur.ec == std::errc() && ur.ptr == end) {
        out.kind = Number::Unsigned;
        out.u = uv;
        return S_OK;
    }
    double dv = 0;
    auto dr = std::from_chars(begin, end, dv);
    // Tested before the general failure so that "1e999" reports an overflow instead of a type
    // mismatch. std::isfinite then turns away "inf" and "nan", which std::from_chars reads as
    // numbers.
    if (dr.ec == std::errc::result_out_of_range)
        return DISP_E_OVERFLOW;
    if (dr.ec != std::errc() || dr.ptr != end || !std::isfinite(dv))
        return DISP_E_TYPEMISMATCH;
    out.kind = Number::Real;
    out.r = dv;
    return S_OK;
}

// Hi32 counts units of 2^64 above Lo64, and scale then moves the point left: Lo64 = 125 with scale
// 2 gives 1.25.
long double decimalToReal(const DECIMAL& d) {
    long double m = static_cast<long double>(d.Hi32) * 18446744073709551616.0L +
                    static_cast<long double>(d.Lo64);
    for (int i = 0; i < d.scale; ++i)
        m /= 10;
    return (d.sign & DECIMAL_NEG) ? -m : m;
}

// Works on the magnitude and keeps the sign apart, as DECIMAL does. For 1.5 the loop runs once: r
// becomes 15 with scale 1, which is whole, so it stops.
HRESULT realToDecimal(long double r, DECIMAL& d) {
    d = {};
    if (r < 0) {
        d.sign = DECIMAL_NEG;
        r = -r;
    }
    constexpr long double limit = 79228162514264337593543950335.0L; // 2^96 - 1
    if (r > limit)
        return DISP_E_OVERFLOW;
    // As many decimal places as the 96-bit mantissa and 28 places allow.
    while (d.scale < 28 && r != std::floor(r) && r * 10 <= limit && d.scale < 18) {
        r *= 10;
        ++d.scale;
    }
    // A fraction may be left when the loop runs out of places or room, and the cast below would
    // cut it off instead of rounding it.
    r = std::nearbyint(r);
    unsigned __int128 m = static_cast<unsigned __int128>(r);
    d.Lo64 = static_cast<uint64_t>(m);
    d.Hi32 = static_cast<uint32_t>(m >> 64);
    return S_OK;
}

// Switches on the exact vt, so a value with VT_BYREF or VT_ARRAY set is a type mismatch;
// VariantChangeTypeEx dereferences its source beforehand. VT_EMPTY counts as 0, while VT_NULL is
// refused.
HRESULT toNumber(const VARIANT& v, Number& n) {
    switch (v.vt) {
    case VT_EMPTY:
        n = {Number::Signed, 0};
        return S_OK;
    case VT_I1:
        n = {Number::Signed, v.cVal};
        return S_OK;
    case VT_I2:
        n = {Number::Signed, v.iVal};
        return S_OK;
    case VT_I4:
    case VT_INT:
        n = {Number::Signed, v.lVal};
        return S_OK;
    case VT_I8:
        n = {Number::Signed, v.llVal};
        return S_OK;
    case VT_BOOL:
        n = {Number::Signed, v.boolVal ? -1 : 0};
        return S_OK;
    case VT_UI1:
        n = {Number::Signed, v.bVal};
        return S_OK;
    case VT_UI2:
        n = {Number::Signed, v.uiVal};
        return S_OK;
    case VT_UI4:
    case VT_UINT:
        n = {Number::Signed, v.ulVal};
        return S_OK;
    case VT_UI8:
        n.kind = Number::Unsigned;
        n.u = v.ullVal;
        return S_OK;
    case VT_R4:
        n.kind = Number::Real;
        n.r = v.fltVal;
        return S_OK;
    case VT_R8:
    case VT_DATE:
        n.kind = Number::Real;
        n.r = v.dblVal;
        return S_OK;
    case VT_CY:
        n.kind = Number::Real;
        // Currency is an integer count of ten-thousandths: 12345 is 1.2345.
        n.r = static_cast<long double>(v.cyVal.int64) / 10000;
        return S_OK;
    case VT_DECIMAL:
        n.kind = Number::Real;
        n.r = decimalToReal(decimalOf(v));
        return S_OK;
    case VT_BSTR:
        return parseNumber(v.bstrVal, n);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Rounds a real to an integer as the component model does: halves go to the even neighbour.
template <typename T> HRESULT toInteger(const Number& n, T& out) {
    using L = std::numeric_limits<T>;
    if (n.kind == Number::Signed) {
        // The signed test cannot serve unsigned targets: for uint64_t, L::max() cast to int64_t
        // would be -1 and refuse every value from 0 up.
        if constexpr (std::is_signed_v<T>) {
            if (n.s < static_cast<int64_t>(L::min()) || n.s > static_cast<int64_t>(L::max()))
                return DISP_E_OVERFLOW;
        } else {
            if (n.s < 0 || static_cast<uint64_t>(n.s) > static_cast<uint64_t>(L::max()))
                return DISP_E_OVERFLOW;
        }
        out = static_cast<T>(n.s);
        return S_OK;
    }
    if (n.kind == Number::Unsigned) {
        if (n.u > static_cast<uint64_t>(L::max()))
            return DISP_E_OVERFLOW;
        out = static_cast<T>(n.u);
        return S_OK;
    }
    if (!std::isfinite(n.r))
        return DISP_E_OVERFLOW;
    // Rounding comes before the range check, so 32767.4 still fits VT_I2 while 32767.5 becomes
    // 32768 and overflows. The check has to precede the cast, which is undefined for a value out
    // of range.
    long double r = std::nearbyint(n.r);
    if (r < static_cast<long double>(L::min()) || r > static_cast<long double>(L::max()))
        return DISP_E_OVERFLOW;
    out = static_cast<T>(r);
    return S_OK;
}

// Exact: the 96-bit mantissa in decimal with the point `scale` places from the right.
std::u16string decimalText(const DECIMAL& d) {
    unsigned __int128 m = (static_cast<unsigned __int128>(d.Hi32) << 64) | d.Lo64;
    std::string digits;
    // The body runs at least once, so a zero mantissa gives "0" and not an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m);
    // Leaves at least one digit before the point: mantissa 5 with scale 2 is padded to "005" and
    // becomes "0.05".
    while (digits.size() <= d.scale)
        digits.insert(digits.begin(), '0');
    if (d.scale) {
        digits.insert(digits.end() - d.scale, '.');
        // Trimming stays inside this branch so that only zeros after the point go: "1.500" becomes
        // "1.5" and "2.00" becomes "2", but 100 with scale 0 keeps its zeros.
        while (digits.back() == '0')
            digits.pop_back();
        if (digits.back() == '.')
            digits.pop_back();
    }
    // Compared after trimming, so a negative zero prints as "0" without a sign.
    if ((d.sign & DECIMAL_NEG) && digits != "0")
        digits.insert(digits.begin(), '-');
    return zarn::com::toUtf16(digits);
}

std::u16string formatNumber(const VARIANT& v) {
    char text[64];
    switch (v.vt) {
    case VT_R4:
        // Seven digits hide the noise of widening a float: at fifteen, 0.1f would show as
        // 0.100000001490116.
        std::snprintf(text, sizeof text, "%.7G", static_cast<double>(v.fltVal));
        break;
    case VT_R8:
    case VT_DATE:
        std::snprintf(text, sizeof text, "%.15G", v.dblVal);
        break;
    case VT_CY:
        std::snprintf(text, sizeof text, "%.4Lf", static_cast<long double>(v.cyVal.int64) / 10000);
        {
            std::string s = text; // drop trailing zeros of the fraction
            // The four fixed decimals guarantee a point, which stops the loop before the zeros of
            // the whole part: "10.0000" becomes "10".
            while (s.back() == '0')
                s.pop_back();
            if (s.back() == '.')
                s.pop_back();
            return zarn::com::toUtf16(s);
        }
    case VT_DECIMAL:
        return decimalText(decimalOf(v));
    // Kept out of the default case, which prints n.s: toNumber puts a VT_UI8 into n.u.
    case VT_UI8:
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v.ullVal));
        break;
    default: {
        Number n;
        toNumber(v, n);
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n.s));
    }
    }
    return zarn::com::toUtf16(text);
}

// Reads the object's default property without arguments. On success the caller owns out and has to
// clear it. A null object and a failed Invoke are both reported as a type mismatch.
HRESULT valueOfObject(IDispatch* object, VARIANT& out) {
    if (!object)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VariantInit(&out);
    HRESULT hr = object->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &out,
                                nullptr, nullptr);
    return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

HRESULT convert(VARIANT& dest, const VARIANT& src, uint16_t flags, VARTYPE vt);

// Handles what convert leaves over once equal types, arrays, errors and objects are dealt with.
// dest is overwritten, not cleared, so it must own nothing on entry.
HRESULT convertScalar(VARIANT& dest, const VARIANT& src, VARTYPE vt) {
    if (src.vt == VT_NULL)
        return DISP_E_TYPEMISMATCH;
    if (vt == VT_BSTR) {
        std::u16string text;
        if (src.vt == VT_EMPTY)
            text.clear();
        else if (src.vt == VT_BOOL)
            text = src.boolVal ? u"True" : u"False";
        else if (src.vt == VT_ERROR || isInterface(src.vt) || (src.vt & VT_ARRAY))
            return DISP_E_TYPEMISMATCH;
        else
            text = formatNumber(src);
        dest.vt = VT_BSTR;
        dest.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return dest.bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    Number n;
    HRESULT hr = toNumber(src, n);
    if (FAILED(hr))
        return hr;
    // Filled apart from dest and copied at the end, so an overflow leaves dest as it was.
    VARIANT out;
    VariantInit(&out);
    out.vt = vt;
    switch (vt) {
    case VT_I1:
        hr = toInteger(n, out.cVal);
        break;
    case VT_UI1:
        hr = toInteger(n, out.bVal);
        break;
    case VT_I2:
        hr = toInteger(n, out.iVal);
        break;
    case VT_UI2:
        hr = toInteger(n, out.uiVal);
        break;
    case VT_I4:
    case VT_INT:
        hr = toInteger(n, out.lVal);
        break;
    case VT_UI4:
    case VT_UINT:
        hr = toInteger(n, out.ulVal);
        break;
    case VT_I8:
        hr = toInteger(n, out.llVal);
        break;
    case VT_UI8:
        hr = toInteger(n, out.ullVal);
        break;
    case VT_BOOL:
        // Compared without rounding, so 0.5 is true.
        out.boolVal = n.asReal() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_R4: {
        long double r = n.asReal();
        if (std::fabs(r) > std::numeric_limits<float>::max())
            return DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(r);
        break;
    }
    case VT_R8:
    case VT_DATE:
        out.dblVal = static_cast<double>(n.asReal());
        break;
    case VT_CY: {
        // Rounds to four decimals: 1.23456 becomes 12346, which stands for 1.2346.
        long double scaled = std::nearbyint(n.asReal() * 10000);
        if (std::fabs(scaled) > 9.2233720368547758e18L)
            return DISP_E_OVERFLOW;
        out.cyVal.int64 = static_cast<int64_t>(scaled);
        break;
    }
    case VT_DECIMAL: {
        DECIMAL d;
        hr = realToDecimal(n.asReal(), d);
        if (FAILED(hr))
            return hr;
        decimalOf(out) = d;
        // The assignment above also wrote d.wReserved, which is 0, over vt, so the type has to be
        // set after it.
        out.vt = VT_DECIMAL;
        break;
    }
    default:
        return DISP_E_BADVARTYPE;
    }
    if (FAILED(hr))
        return hr;
    dest = out;
    return S_OK;
}

// The order of the tests matters: equal types are copied first, which lets arrays, VT_ERROR and
// VT_NULL convert to themselves before the later tests refuse them. dest must be initialised and
// own nothing, since some paths clear it through VariantCopy and others simply overwrite it.
HRESULT convert(VARIANT& dest, const VARIANT& src, uint16_t flags, VARTYPE vt) {
    if (src.vt == vt)
        return VariantCopy(&dest, &src);
    if (vt == VT_VARIANT)
        return VariantCopy(&dest, &src);
    if (vt == VT_EMPTY) {
        VariantInit(&dest);
        return S_OK;
    }
    if (vt == VT_NULL) {
        if (src.vt != VT_EMPTY && src.vt != VT_NULL)
            return DISP_E_TYPEMISMATCH;
        VariantInit(&dest);
        dest.vt = VT_NULL;
        return S_OK;
    }
    if ((vt & VT_ARRAY) || (src.vt & VT_ARRAY) || vt == VT_ERROR || src.vt == VT_ERROR)
        return DISP_E_TYPEMISMATCH;
    if (isInterface(vt)) {
        if (src.vt == VT_EMPTY) {
            VariantInit(&dest);
            dest.vt = vt;
            dest.punkVal = nullptr;
            return S_OK;
        }
        if (!isInterface(src.vt))
            return DISP_E_TYPEMISMATCH;
        IUnknown* object = nullptr;
        // A null source pointer skips the query and gives a null object of the requested type.
        // Otherwise the reference returned by QueryInterface passes to dest.
        if (src.punkVal) {
            if (FAILED(src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                                   reinterpret_cast<void**>(&object))))
                return DISP_E_TYPEMISMATCH;
        }
        VariantInit(&dest);
        dest.vt = vt;
        dest.punkVal = object;
        return S_OK;
    }
    // The target is a plain type from here on, so an object can only supply its value property.
    // IUnknown has no Invoke to ask for it, and VARIANT_NOVALUEPROP forbids asking.
    if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN) {
        if (src.vt == VT_UNKNOWN || (flags & VARIANT_NOVALUEPROP))
            return DISP_E_TYPEMISMATCH;
        VARIANT value;
        HRESULT hr = valueOfObject(src.pdispVal, value);
        if (FAILED(hr))
            return hr;
        // Stops a chain of objects from being followed: the value property is read once and must
        // yield something other than another dispatch object.
        if (value.vt == VT_DISPATCH) { // an object whose value is an object again
            VariantClear(&value);
            return DISP_E_TYPEMISMATCH;
        }
        hr = convert(dest, value, flags, vt);
        VariantClear(&value);
        return hr;
    }
    return convertScalar(dest, src, vt);
}

} // namespace

extern "C" {

// Releases nothing, so it is for raw storage or a variant whose content has moved elsewhere. All
// bytes zero means VT_EMPTY.
void VariantInit(VARIANT* v) {
    std::memset(v, 0, sizeof *v);
}

// A VT_BYREF variant owns nothing, so its target is left alone and just the variant is reset. When
// SafeArrayDestroy fails, v keeps its array and type.
HRESULT VariantClear(VARIANT* v) {
    if (!v)
        return E_INVALIDARG;
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            if (v->parray) {
                HRESULT hr = SafeArrayDestroy(v->parray);
                if (FAILED(hr))
                    return hr;
            }
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if (isInterface(v->vt)) {
            if (v->punkVal)
                v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

// Gives dest a payload of its own: arrays and strings are duplicated, interfaces get another
// reference. For VT_BYREF only the pointer is copied, so the target must outlive both variants.
// dest must be initialised, because its old content is cleared.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
    if (!dest || !source)
        return E_INVALIDARG;
    if (dest == source)
        return S_OK;
    VARIANT copy = *source;
    if (!(source->vt & VT_BYREF)) {
        if (source->vt & VT_ARRAY) {
            copy.parray = nullptr;
            if (source->parray) {
                HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
                if (FAILED(hr))
                    return hr;
            }
        } else if (source->vt == VT_BSTR && source->bstrVal) {
            // Copying by byte length keeps embedded zeros and an odd last byte.
            copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                                 SysStringByteLen(source->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        } else if (isInterface(source->vt) && source->punkVal) {
            source->punkVal->AddRef();
        }
    }
    // dest is cleared only once copy is complete, so an earlier failure leaves it intact. If the
    // clearing itself fails, the new payload is released again.
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

// Copies the value a reference points at, or the value itself when it is no reference. A
// referenced VARIANT is followed by recursion, since it may be a reference in turn.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source) {
    if (!dest || !source)
        return E_INVALIDARG;
    if (!(source->vt & VT_BYREF))
        return VariantCopy(dest, source);
    VARTYPE base = source->vt & ~VT_BYREF;
    if (!source->byref)
        return E_INVALIDARG;
    if (base == VT_VARIANT)
        return VariantCopyInd(dest, source->pvarVal);
    VARIANT direct;
    VariantInit(&direct);
    direct.vt = base;
    // A DECIMAL starts at offset 0 of the variant and the other values at offset 8, so the memcpy
    // below could not place it.
    if (base == VT_DECIMAL) {
        decimalOf(direct) = *source->pdecVal;
        direct.vt = VT_DECIMAL;
    } else {
        size_t size = (base & VT_ARRAY) ? sizeof(SAFEARRAY*) : zarn::com::elementSize(base);
        if (size == 0)
            return DISP_E_BADVARTYPE;
        std::memcpy(&direct.llVal, source->byref, size);
    }
    // copy is complete before dest is cleared, so source may point at content that dest owns.
    // direct is not cleared, as its payload belongs to the referenced variable.
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, &direct); // direct borrows the pointed-to value
    if (FAILED(hr))
        return hr;
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

// Converts a private, dereferenced copy, so dest and source may be the same variant, and dest
// keeps its value when the conversion fails. The locale is ignored.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* source, LCID, uint16_t flags,
                            VARTYPE vt) {
    if (!dest || !source)
        return E_INVALIDARG;
    if (vt & VT_BYREF)
        return DISP_E_BADVARTYPE;
    VARIANT src;
    VariantInit(&src);
    HRESULT hr = VariantCopyInd(&src, source);
    if (FAILED(hr))
        return hr;
    VARIANT out;
    VariantInit(&out);
    hr = convert(out, src, flags, vt);
    VariantClear(&src);
    if (FAILED(hr))
        return hr;
    VariantClear(dest);
    *dest = out;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, uint16_t flags, VARTYPE vt) {
    return VariantChangeTypeEx(dest, source, LOCALE_USER_DEFAULT, flags, vt);
}

} // extern "C"

namespace zarn::com {

// Drops flags such as VT_ARRAY, so an array type gives the size of one element. Code that needs
// the size of the array pointer has to test the flag itself, as VariantCopyInd does.
size_t elementSize(VARTYPE vt) {
    switch (vt & VT_TYPEMASK) {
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
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return sizeof(void*);
    case VT_DECIMAL:
        return sizeof(DECIMAL);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

Variant Variant::i4(LONG value) {
    Variant v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}
Variant Variant::i8(LONGLONG value) {
    Variant v;
    v.vt = VT_I8;
    v.llVal = value;
    return v;
}
Variant Variant::r8(double value) {
    Variant v;
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}
Variant Variant::boolean(bool value) {
    Variant v;
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
Variant Variant::text(std::string_view utf8) {
    Variant v;
    v.vt = VT_BSTR;
    // detach hands the string to v; otherwise the temporary Bstr would free it at the end of this
    // statement.
    v.bstrVal = Bstr(utf8).detach();
    return v;
}
Variant Variant::error(SCODE code) {
    Variant v;
    v.vt = VT_ERROR;
    v.scode = code;
    return v;
}
Variant Variant::dispatch(IDispatch* object) {
    Variant v;
    v.vt = VT_DISPATCH;
    v.pdispVal = object;
    if (object)
        object->AddRef();
    return v;
}
Variant Variant::unknown(IUnknown* object) {
    Variant v;
    v.vt = VT_UNKNOWN;
    v.punkVal = object;
    if (object)
        object->AddRef();
    return v;
}
// Takes over the array without copying it, so the caller must not destroy it afterwards. A null
// array gives VT_ARRAY | VT_VARIANT with a null pointer.
Variant Variant::array(SAFEARRAY* owned) {
    Variant v;
    VARTYPE vt = VT_VARIANT;
    if (owned)
        SafeArrayGetVartype(owned, &vt);
    v.vt = VT_ARRAY | vt;
    v.parray = owned;
    return v;
}

// out.out() clears out before the conversion starts, so out must not be this same object. With
// flags 0, an object may be read through its value property.
HRESULT Variant::changeType(VARTYPE vt, Variant& out) const {
    return VariantChangeType(out.out(), this, 0, vt);
}

} // namespace zarn::com
