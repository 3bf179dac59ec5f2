// Strings, conversions and safe arrays on their own.
#include "platform/com/com.h"

#include <gtest/gtest.h>

namespace zarn::com {
namespace {

// Lengths here come from the count stored with the string, not from a search for a terminator, so
// the zero in the middle is an ordinary character: 3 characters, 6 bytes.
TEST(StringTest, LengthsEmbeddedZerosAndTextForms) {
    const OLECHAR withZero[] = {u'a', 0, u'b'};
    Bstr s = Bstr::attach(SysAllocStringLen(withZero, 3));
    EXPECT_EQ(s.length(), 3u);
    EXPECT_EQ(SysStringByteLen(s.get()), 6u);
    EXPECT_EQ(s.get()[3], 0); // terminated after the length
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    // A byte length may be odd: 3 bytes stay 3 and are not rounded to whole two-byte characters.
    Bstr odd = Bstr::attach(SysAllocStringByteLen("abc", 3));
    EXPECT_EQ(SysStringByteLen(odd.get()), 3u);
    // Characters beyond the basic plane go as surrogate pairs and come back.
    const std::string text = "A€𝄞z";
    // A, € and z take one unit each and 𝄞 takes two, so 1 + 1 + 2 + 1 = 5.
    EXPECT_EQ(toUtf16(text).size(), 5u);
    EXPECT_EQ(toUtf8(toUtf16(text)), text);
    EXPECT_EQ(toUtf8(toUtf16("\xC3")), "\xEF\xBF\xBD"); // a cut sequence reads as U+FFFD
    // File texts are Windows-1252.
    EXPECT_EQ(toUtf8(fromCp1252("\x80\xE9")), "€é");
    // The arrow has no Windows-1252 code and becomes a question mark.
    EXPECT_EQ(toCp1252(u"€é→"), "\x80\xE9?");
}

// Each row is converted once to its target type and, where a text is given, once more to a string,
// so one column can check results of many types.
TEST(ConversionTest, TableOfCoercions) {
    struct Case {
        Variant from;
        VARTYPE to;
        HRESULT expected;
        // Null where only the status is checked, as in the failing rows and the VT_NULL one.
        const char* text; // the result through VT_BSTR
    };
    Variant null;
    null.vt = VT_NULL;
    // Halves go to the even neighbour: -0.5 gives 0 and -1.5 gives -2. A number outside the
    // target's range is an overflow, while text that does not read as a number, "0x10" included,
    // is a type mismatch.
    const Case cases[] = {
        {Variant(), VT_I4, S_OK, "0"},
        {Variant(), VT_BSTR, S_OK, ""},
        {null, VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {null, VT_NULL, S_OK, nullptr},
        {Variant::r8(-0.5), VT_I2, S_OK, "0"},
        {Variant::r8(-1.5), VT_I2, S_OK, "-2"},
        {Variant::r8(-1), VT_UI8, DISP_E_OVERFLOW, nullptr},
        {Variant::r8(1e300), VT_R4, DISP_E_OVERFLOW, nullptr},
        {Variant::i8(INT64_MAX), VT_I4, DISP_E_OVERFLOW, nullptr},
        {Variant::text("0x10"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {Variant::text("-7"), VT_UI1, DISP_E_OVERFLOW, nullptr},
        {Variant::text("TRUE"), VT_BOOL, S_OK, "True"},
        {Variant::text("2.5"), VT_CY, S_OK, "2.5"},
        {Variant::i4(3), VT_DECIMAL, S_OK, "3"},
        {Variant::r8(-0.0625), VT_DECIMAL, S_OK, "-0.0625"},
        {Variant::error(E_FAIL), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {Variant::boolean(false), VT_R8, S_OK, "0"},
        {Variant::i4(5), VT_DISPATCH, DISP_E_TYPEMISMATCH, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The rows have no names, so a failure is reported with its index.
        SCOPED_TRACE("row " + std::to_string(i));
        Variant out;
        ASSERT_EQ(VariantChangeType(&out, &cases[i].from, 0, cases[i].to), cases[i].expected);
        if (FAILED(cases[i].expected) || !cases[i].text)
            continue;
        EXPECT_EQ(out.vt, cases[i].to);
        Variant text;
        ASSERT_EQ(VariantChangeType(&text, &out, 0, VT_BSTR), S_OK);
        EXPECT_EQ(toUtf8(text.bstrVal), cases[i].text);
    }
    // A failed conversion leaves the target as it was.
    Variant keep = Variant::i4(9);
    Variant bad = Variant::text("x");
    EXPECT_EQ(VariantChangeType(&keep, &bad, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(keep.lVal, 9);
}

TEST(SafeArrayTest, BoundsLayoutCopiesAndResizing) {
    // Each bound is the element count followed by the lower bound.
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, -1}}; // first dimension 1..3, second -1..0
    SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(a, nullptr);
    LONG lo = 0, hi = 0;
    SafeArrayGetLBound(a, 2, &lo);
    SafeArrayGetUBound(a, 2, &hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 0);
    // Dimensions are numbered from 1, so 3 is one past the last.
    EXPECT_EQ(SafeArrayGetLBound(a, 3, &lo), DISP_E_BADINDEX);
    for (LONG j = -1; j <= 0; ++j)
        for (LONG i = 1; i <= 3; ++i) {
            LONG idx[2] = {i, j};
            // The value encodes its own indices, (1,-1) as 9 and (3,0) as 30, so the memory order
            // can be read from the data below.
            LONG v = i * 10 + j;
            ASSERT_EQ(SafeArrayPutElement(a, idx, &v), S_OK);
        }
    LONG* data = nullptr;
    // Access locks the array until SafeArrayUnaccessData, which is why the destroy in between is
    // refused and the later one succeeds.
    SafeArrayAccessData(a, reinterpret_cast<void**>(&data));
    EXPECT_EQ(data[0], 9);  // (1,-1)
    EXPECT_EQ(data[1], 19); // the first dimension varies fastest
    EXPECT_EQ(data[3], 10); // (1,0)
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    SafeArrayUnaccessData(a);
    LONG outside[2] = {4, 0};
    LONG v = 0;
    EXPECT_EQ(SafeArrayGetElement(a, outside, &v), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);

    // Strings are owned by the array: copies are deep, a put replaces and frees.
    SAFEARRAY* s = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG i0 = 0;
    Bstr one("one"), two("two");
    SafeArrayPutElement(s, &i0, one.get());
    SafeArrayPutElement(s, &i0, two.get());
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(s, &copy), S_OK);
    BSTR got = nullptr;
    // The element comes back as a new string that the caller has to free.
    SafeArrayGetElement(copy, &i0, &got);
    EXPECT_EQ(toUtf8(got), "two");
    EXPECT_NE(got, static_cast<BSTR*>(s->pvData)[0]);
    SysFreeString(got);
    // Growing from 2 to 4 elements leaves the added ones as null strings; shrinking to 1 moves the
    // upper bound to 0.
    SAFEARRAYBOUND longer{4, 0};
    ASSERT_EQ(SafeArrayRedim(copy, &longer), S_OK);
    LONG i3 = 3;
    SafeArrayGetElement(copy, &i3, &got);
    EXPECT_EQ(got, nullptr);
    SAFEARRAYBOUND shorter{1, 0};
    ASSERT_EQ(SafeArrayRedim(copy, &shorter), S_OK);
    SafeArrayGetUBound(copy, 1, &hi);
    EXPECT_EQ(hi, 0);
    SafeArrayDestroy(copy);
    SafeArrayDestroy(s);
    SAFEARRAYBOUND none{1, 0};
    // VT_EMPTY is no element type and an array needs at least one dimension; both give null, not
    // an error code.
    EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &none), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &none), nullptr);
}

} // namespace
} // namespace zarn::com
