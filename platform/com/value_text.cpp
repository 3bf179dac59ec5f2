/*
 * Turns a text into a typed automation value, and a value or type code into readable text. Parsing
 * tries an integer, then a real, and otherwise keeps the text, so it has no failure result.
 * Printing works on its own dereferenced copy, calls itself for array elements and leaves numbers
 * and booleans to VariantChangeType. A value that cannot be copied or converted prints as "?".
 */
#include "platform/com/value_text.h"

#include <charconv>
#include <cstring>

namespace zarn::com {

Variant valueFromArgument(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    int64_t i = 0;
    auto ir = std::from_chars(begin, end, i);
    // The digits must use up the whole text, so "12ab" is no integer. "42" becomes VT_I4 and
    // "5000000000", beyond 32 bits, VT_I8.
    if (!text.empty() && ir.ec == std::errc() && ir.ptr == end)
        return i >= INT32_MIN && i <= INT32_MAX ? Variant::i4(static_cast<LONG>(i))
                                                : Variant::i8(i);
    double d = 0;
    auto dr = std::from_chars(begin, end, d);
    // A point or exponent is required, so "inf", "nan" and an integer too long for 64 bits stay
    // texts.
    if (!text.empty() && dr.ec == std::errc() && dr.ptr == end &&
        text.find_first_of(".eE") != std::string::npos)
        return Variant::r8(d);
    return Variant::text(text);
}

std::string valueText(const VARIANT& value) {
    Variant direct;
    if (FAILED(VariantCopyInd(&direct, &value)))
        return "?";
    if (direct.vt & VT_ARRAY) {
        SAFEARRAY* a = direct.parray;
        if (!a)
            return "[]";
        // The elements of all dimensions go into one flat list in storage order: bounds of 2 and 3
        // give n = 6.
        size_t n = 1;
        for (UINT d = 0; d < a->cDims; ++d)
            n *= a->rgsabound[d].cElements;
        std::string out = "[";
        for (size_t k = 0; k < n; ++k) {
            // A plain VARIANT, since e only borrows the element: a Variant would free what the
            // array still owns.
            VARIANT e;
            VariantInit(&e);
            if (a->vt == VT_VARIANT) {
                e = static_cast<VARIANT*>(a->pvData)[k];
            } else {
                e.vt = a->vt;
                std::memcpy(&e.llVal, static_cast<uint8_t*>(a->pvData) + k * a->cbElements,
                            a->cbElements);
            }
            out += (k ? ", " : "") + valueText(e);
        }
        return out + "]";
    }
    switch (direct.vt) {
    case VT_EMPTY:
        return "";
    case VT_NULL:
        return "(null)";
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return direct.punkVal ? "(object)" : "(nothing)";
    case VT_ERROR: {
        char t[32];
        std::snprintf(t, sizeof t, "(error 0x%08X)", static_cast<uint32_t>(direct.scode));
        return t;
    }
    case VT_BSTR:
        return toUtf8(direct.bstrVal);
    default: {
        Variant text;
        if (FAILED(VariantChangeType(&text, &direct, 0, VT_BSTR)))
            return "?";
        return toUtf8(text.bstrVal);
    }
    }
}

std::string typeName(VARTYPE vt) {
    static const struct {
        VARTYPE vt;
        const char* name;
    } names[] = {{VT_EMPTY, "EMPTY"},     {VT_NULL, "NULL"},
                 {VT_I2, "I2"},           {VT_I4, "I4"},
                 {VT_R4, "R4"},           {VT_R8, "R8"},
                 {VT_CY, "CY"},           {VT_DATE, "DATE"},
                 {VT_BSTR, "BSTR"},       {VT_DISPATCH, "DISPATCH"},
                 {VT_ERROR, "ERROR"},     {VT_BOOL, "BOOL"},
                 {VT_VARIANT, "VARIANT"}, {VT_UNKNOWN, "UNKNOWN"},
                 {VT_DECIMAL, "DECIMAL"}, {VT_I1, "I1"},
                 {VT_UI1, "UI1"},         {VT_UI2, "UI2"},
                 {VT_UI4, "UI4"},         {VT_I8, "I8"},
                 {VT_UI8, "UI8"},         {VT_INT, "INT"},
                 {VT_UINT, "UINT"},       {VT_VOID, "VOID"}};
    std::string out = "?";
    for (const auto& n : names)
        if (n.vt == (vt & VT_TYPEMASK))
            out = n.name;
    // The array wrapper goes on before the star, so VT_BYREF | VT_ARRAY | VT_I4 reads
    // "ARRAY(I4)*".
    if (vt & VT_ARRAY)
        out = "ARRAY(" + out + ")";
    if (vt & VT_BYREF)
        out += "*";
    return out;
}

} // namespace zarn::com
