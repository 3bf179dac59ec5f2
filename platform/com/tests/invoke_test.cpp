// Late binding over the test server: every automation type both ways, coercions, optional,
// named and out arguments, the dispatch errors and exceptions, and type information that
// matches the member table.
#include "platform/com/tests/test_fixture.h"

#include <cmath>

namespace zarn::com::test {
namespace {

// Every test gets a new object seen from two sides: values_ calls it through the vtable, disp_
// through late binding. A value set on one side can thus be checked on the other.
class InvokeTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        values_ = makeValues();
        // A fatal failure in SetUp keeps the test body from running, so tests may use both
        // pointers unchecked.
        ASSERT_TRUE(values_);
        disp_ = values_.query<IDispatch>();
        ASSERT_TRUE(disp_);
    }
    // A property put passes its new value as an argument named DISPID_PROPERTYPUT. Callers
    // override flags to assign an object by reference.
    HRESULT put(DISPID id, Variant value, WORD flags = DISPATCH_PROPERTYPUT) {
        return invokeWith(disp_.get(), id, flags, {std::move(value)}, {DISPID_PROPERTYPUT},
                          nullptr);
    }
    HRESULT get(DISPID id, Variant& out) {
        return invokeWith(disp_.get(), id, DISPATCH_PROPERTYGET, {}, {}, out.out());
    }
    ComPtr<ITestValues> values_;
    ComPtr<IDispatch> disp_;
};

TEST_F(InvokeTest, EveryTypeRoundTripsThroughPutAndGet) {
    struct Case {
        DISPID id;
        VARTYPE vt;
        Variant given;
        const char* asText; // the value got back, through VT_BSTR
    };
    DECIMAL dec{};
    dec.scale = 2;
    dec.Lo64 = 12345; // 123.45
    Variant decimal;
    decimalOf(decimal) = dec;
    // A DECIMAL overlays the whole VARIANT and its first two bytes fall on vt, so vt is set after
    // the copy; the other order would zero it.
    decimal.vt = VT_DECIMAL;
    Variant cy;
    cy.vt = VT_CY;
    // A currency counts ten-thousandths, so 12345678 / 10000 is the value expected as text.
    cy.cyVal.int64 = 12345678; // 1234.5678
    Variant date;
    date.vt = VT_DATE;
    // A date counts days, with the time as the fraction: .25 is six in the morning. The conversion
    // to text in this test expects the plain number.
    date.date = 45000.25;
    // Most rows give a type other than the property's own, so the put has to convert.
    // 18000000000000000000 is given as text because it is above the signed 64-bit maximum of
    // 9223372036854775807.
    const Case cases[] = {
        {1, VT_I1, Variant::i4(-5), "-5"},
        {2, VT_UI1, Variant::i4(250), "250"},
        {3, VT_I2, Variant::i4(-30000), "-30000"},
        {4, VT_UI2, Variant::i4(65000), "65000"},
        {5, VT_I4, Variant::i4(-2000000000), "-2000000000"},
        {6, VT_UI4, Variant::i8(4000000000), "4000000000"},
        {7, VT_I8, Variant::i8(-9000000000000000000), "-9000000000000000000"},
        {8, VT_UI8, Variant::text("18000000000000000000"), "18000000000000000000"},
        {9, VT_R4, Variant::r8(1.5), "1.5"},
        {10, VT_R8, Variant::r8(-2.25e100), "-2.25E+100"},
        {11, VT_CY, cy, "1234.5678"},
        {12, VT_DATE, date, "45000.25"},
        {13, VT_BSTR, Variant::text("grüße"), "grüße"},
        {14, VT_BOOL, Variant::boolean(true), "True"},
        {15, VT_VARIANT, Variant::r8(0.5), "0.5"},
        {18, VT_DECIMAL, decimal, "123.45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("dispid " + std::to_string(c.id));
        ASSERT_EQ(put(c.id, c.given), S_OK);
        Variant back;
        ASSERT_EQ(get(c.id, back), S_OK);
        // The property of type VT_VARIANT keeps the type it was given, which is VT_R8 in its row;
        // the others come back in their declared type.
        EXPECT_EQ(back.vt, c.vt == VT_VARIANT ? VARTYPE(VT_R8) : c.vt);
        // Comparing as text lets one table check every type, including those that have no common
        // C++ type.
        Variant text;
        ASSERT_EQ(VariantChangeType(&text, &back, 0, VT_BSTR), S_OK);
        EXPECT_EQ(toUtf8(text.bstrVal), c.asText);
    }
    // The vtable sees what late binding put.
    LONG i4 = 0;
    // The expected number is what the row for dispid 5 stored last.
    values_->get_I4(&i4);
    EXPECT_EQ(i4, -2000000000);
}

TEST_F(InvokeTest, ObjectsGoByReferenceAndComeBackAsTheSameObject) {
    ComPtr<ITestValues> other = makeValues();
    ComPtr<IDispatch> otherDisp = other.query<IDispatch>();
    // DISPATCH_PROPERTYPUTREF stores the object itself, where a plain put may mean its value.
    ASSERT_EQ(put(16, Variant::dispatch(otherDisp.get()), DISPATCH_PROPERTYPUTREF), S_OK);
    Variant back;
    ASSERT_EQ(get(16, back), S_OK);
    ASSERT_EQ(back.vt, VT_DISPATCH);
    EXPECT_EQ(back.pdispVal, otherDisp.get());
    // A plain put of an object finds the putref member.
    ASSERT_EQ(put(17, Variant::unknown(other.get())), S_OK);
    ASSERT_EQ(get(17, back), S_OK);
    ASSERT_EQ(back.vt, VT_UNKNOWN);
    // Two interface pointers of one object may differ. Only the pointer from a query for IUnknown
    // identifies it, so that one is compared.
    ComPtr<IUnknown> identity = other.query<IUnknown>();
    EXPECT_EQ(back.punkVal, identity.get());
}

TEST_F(InvokeTest, ArgumentsAreConvertedOrRefused) {
    struct Case {
        DISPID id;
        Variant given;
        HRESULT expected;
        const char* stored;
    };
    // True becomes -1 because VARIANT_TRUE has all bits set. 3e10 is above the LONG maximum of
    // 2147483647, and 256 and -1 both miss the range 0 to 255 of dispid 2. Going the other way, a
    // number such as 7 becomes True because it is not zero.
    const Case cases[] = {
        {5, Variant::text(" 42 "), S_OK, "42"},
        {5, Variant::r8(2.5), S_OK, "2"}, // halves round to even
        {5, Variant::r8(3.5), S_OK, "4"},
        {5, Variant::boolean(true), S_OK, "-1"},
        {5, Variant::text("12abc"), DISP_E_TYPEMISMATCH, nullptr},
        {5, Variant::r8(3e10), DISP_E_OVERFLOW, nullptr},
        {2, Variant::i4(256), DISP_E_OVERFLOW, nullptr},
        {2, Variant::i4(-1), DISP_E_OVERFLOW, nullptr},
        {14, Variant::text("false"), S_OK, "False"},
        {14, Variant::i4(7), S_OK, "True"},
        {13, Variant::r8(0.1), S_OK, "0.1"},
        {10, Variant::text("1e-3"), S_OK, "0.001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("dispid " + std::to_string(c.id) + " from vt " + std::to_string(c.given.vt));
        // Starts at a value no row expects, so the check below also shows that the failing call
        // wrote it.
        UINT argErr = 99;
        HRESULT hr = invokeWith(disp_.get(), c.id, DISPATCH_PROPERTYPUT, {c.given},
                                {DISPID_PROPERTYPUT}, nullptr, nullptr, &argErr);
        EXPECT_EQ(hr, c.expected);
        if (FAILED(hr)) {
            // The index counts within rgvarg, and the new value is the sole argument, so it is 0.
            EXPECT_EQ(argErr, 0u);
            continue;
        }
        Variant back, text;
        ASSERT_EQ(get(c.id, back), S_OK);
        ASSERT_EQ(VariantChangeType(&text, &back, 0, VT_BSTR), S_OK);
        // Reading the property back shows what was stored after conversion: 2.5 went in and "2"
        // comes out.
        EXPECT_EQ(toUtf8(text.bstrVal), c.stored);
    }
    // An object property takes only objects; a put of a number finds no member to take it.
    EXPECT_EQ(put(16, Variant::i4(1), DISPATCH_PROPERTYPUTREF), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(put(16, Variant::i4(1)), DISP_E_MEMBERNOTFOUND);
    // A by-reference argument is read through.
    LONG direct = 77;
    Variant ref;
    // The variant holds only the address of direct, which must outlive the call.
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &direct;
    ASSERT_EQ(put(5, ref), S_OK);
    LONG i4 = 0;
    // Read through the vtable, so the check does not depend on the conversions under test.
    values_->get_I4(&i4);
    EXPECT_EQ(i4, 77);
    // An object argument stands for its value property.
    ComPtr<ITestValues> holder = makeValues();
    holder->Add(Variant::i4(0)); // Item needs an index, so the value property fails
    EXPECT_EQ(put(5, Variant::dispatch(holder.query<IDispatch>().get())), DISP_E_TYPEMISMATCH);
}

TEST_F(InvokeTest, OptionalAndNamedArguments) {
    struct Case {
        std::vector<Variant> args;
        std::vector<DISPID> named;
        HRESULT expected;
        const char* result;
    };
    // The method answers with its three parameters joined by commas. The second falls back to 5
    // and the third shows as "missing" when left out, while leaving out the first is an error.
    const Case cases[] = {
        {{Variant::i4(1)}, {}, S_OK, "1,5,missing"},
        {{Variant::i4(1), Variant::i4(2)}, {}, S_OK, "1,2,missing"},
        {{Variant::i4(1), Variant::i4(2), Variant::text("x")}, {}, S_OK, "1,2,x"},
        {{Variant::i4(1), Variant::missing(), Variant::text("x")}, {}, S_OK, "1,5,x"},
        // Named: a = 3 and c = "n" (ids of rgvarg[0], rgvarg[1], ...).
        {{Variant::text("n"), Variant::i4(3)}, {0, 2}, S_OK, "3,5,n"},
        {{Variant::i4(9), Variant::i4(4)}, {1}, S_OK, "9,4,missing"},
        {{}, {}, DISP_E_PARAMNOTOPTIONAL, nullptr},
        {{Variant::i4(1), Variant::i4(2), Variant::i4(3), Variant::i4(4)},
         {},
         DISP_E_BADPARAMCOUNT,
         nullptr},
        {{Variant::i4(1), Variant::i4(2)}, {7}, DISP_E_PARAMNOTFOUND, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        // Named arguments come first in the reversed array: put them at the end here.
        Variant result;
        // Names pair with arguments from the end. With {"n", 3} and names {0, 2}, the 3 is
        // rgvarg[0] and goes to parameter 0, and "n" goes to parameter 2, giving "3,5,n". With {9,
        // 4} and name {1}, 4 goes to parameter 1 and 9 stays positional.
        HRESULT hr = invokeWith(disp_.get(), 21, DISPATCH_METHOD, cases[i].args, cases[i].named,
                                result.out());
        ASSERT_EQ(hr, cases[i].expected);
        if (SUCCEEDED(hr)) {
            ASSERT_EQ(result.vt, VT_BSTR);
            EXPECT_EQ(toUtf8(result.bstrVal), cases[i].result);
        }
    }
    // Names of the parameters resolve to their positions.
    std::u16string member = u"optional", c = u"C", a = u"a", bad = u"zz";
    // The first entry names the member and the rest name its parameters.
    LPOLESTR names[] = {member.data(), c.data(), a.data(), bad.data()};
    DISPID ids[4];
    // The count of 3 leaves out "zz", so every name resolves: the member's dispid 21, then
    // positions 2 and 0.
    EXPECT_EQ(disp_->GetIDsOfNames(GUID_NULL, names, 3, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 21);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 0);
    // One unknown name fails the whole call, and its own slot shows which one it was.
    EXPECT_EQ(disp_->GetIDsOfNames(GUID_NULL, names, 4, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[3], DISPID_UNKNOWN);
}

TEST_F(InvokeTest, OutParametersFillByReferenceArguments) {
    Variant q, r;
    Variant qRef, rRef;
    // Each reference points to a VARIANT of the caller, so results arrive in q and r rather than
    // in the argument array.
    qRef.vt = rRef.vt = VT_BYREF | VT_VARIANT;
    qRef.pvarVal = &q;
    rRef.pvarVal = &r;
    Variant ok;
    ASSERT_EQ(invokeWith(disp_.get(), 22, DISPATCH_METHOD,
                         {Variant::i4(17), Variant::i4(5), qRef, rRef}, {}, ok.out()),
              S_OK);
    EXPECT_EQ(ok.vt, VT_BOOL);
    EXPECT_EQ(ok.boolVal, VARIANT_TRUE);
    // q went in empty, so its type comes from the callee: 17 / 5 gives 3 with remainder 2.
    EXPECT_EQ(q.vt, VT_I4);
    EXPECT_EQ(q.lVal, 3);
    EXPECT_EQ(r.lVal, 2);
    // Typed storage of the caller is filled in place.
    LONG quotient = 0, remainder = 0;
    Variant qTyped, rTyped;
    // Here the caller fixes the type, and the results go straight into the two LONG variables.
    qTyped.vt = rTyped.vt = VT_BYREF | VT_I4;
    qTyped.plVal = &quotient;
    rTyped.plVal = &remainder;
    // The null result pointer shows that a caller may ignore the returned boolean.
    ASSERT_EQ(invokeWith(disp_.get(), 22, DISPATCH_METHOD,
                         {Variant::i4(-7), Variant::i4(2), qTyped, rTyped}, {}, nullptr),
              S_OK);
    // Division truncates toward zero: -7 / 2 is -3, and the remainder -1 makes up the rest, as -3
    // * 2 - 1 = -7.
    EXPECT_EQ(quotient, -3);
    EXPECT_EQ(remainder, -1);
    // An out argument that is not by reference is refused.
    UINT argErr = 0;
    // In reversed order rRef is argument 0 and the plain integer is argument 1.
    EXPECT_EQ(invokeWith(disp_.get(), 22, DISPATCH_METHOD,
                         {Variant::i4(1), Variant::i4(1), Variant::i4(0), rRef}, {}, nullptr,
                         nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u); // the third argument, counted from the end
    // In-out variants carry a value in and another out.
    Variant a = Variant::text("left"), b = Variant::i4(2);
    Variant aRef, bRef;
    aRef.vt = bRef.vt = VT_BYREF | VT_VARIANT;
    aRef.pvarVal = &a;
    bRef.pvarVal = &b;
    ASSERT_EQ(invokeWith(disp_.get(), 24, DISPATCH_METHOD, {aRef, bRef}, {}, nullptr), S_OK);
    // The two values change places, types included: the variant that held text now holds an
    // integer, and the other one the text.
    EXPECT_EQ(a.vt, VT_I4);
    ASSERT_EQ(b.vt, VT_BSTR);
    EXPECT_EQ(toUtf8(b.bstrVal), "left");
}

TEST_F(InvokeTest, DispatchErrorsAndServerExceptions) {
    Variant result;
    // No member has the dispid 999, so the call fails before any argument matters.
    EXPECT_EQ(invokeWith(disp_.get(), 999, DISPATCH_METHOD, {}, {}, result.out()),
              DISP_E_MEMBERNOTFOUND);
    // A get-only property cannot be put; a put needs its value.
    EXPECT_EQ(put(0x67, Variant::i4(1)), DISP_E_MEMBERNOTFOUND);
    // The dispid and the flag are right here and only the value is left out, which tells this
    // error apart from the one above.
    EXPECT_EQ(invokeWith(disp_.get(), 5, DISPATCH_PROPERTYPUT, {}, {}, nullptr),
              DISP_E_PARAMNOTOPTIONAL);
    std::u16string unknown = u"NoSuchMember";
    LPOLESTR names[] = {unknown.data()};
    DISPID id = 0;
    EXPECT_EQ(disp_->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);

    // A failing member with an error object becomes DISP_E_EXCEPTION with its texts.
    EXCEPINFO ex{};
    // The argument becomes the error description, so finding it in ex proves that the text came
    // from this very call.
    EXPECT_EQ(
        invokeWith(disp_.get(), 23, DISPATCH_METHOD, {Variant::text("no paper")}, {}, nullptr, &ex),
        DISP_E_EXCEPTION);
    // The call itself returns the general DISP_E_EXCEPTION; the member's own failure code travels
    // in scode.
    EXPECT_EQ(ex.scode, E_INVALIDARG);
    EXPECT_EQ(toUtf8(ex.bstrDescription), "no paper");
    EXPECT_EQ(toUtf8(ex.bstrSource), "ZarnComTest.Values");
    // The caller owns the strings in an EXCEPINFO. SysFreeString accepts null, so an unset help
    // file needs no test.
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrHelpFile);
    // Without an EXCEPINFO the member's own code comes back.
    EXPECT_EQ(invokeWith(disp_.get(), 23, DISPATCH_METHOD, {Variant::text("x")}, {}, nullptr),
              E_INVALIDARG);
    // A collection index out of range fails as the member says.
    EXPECT_EQ(invokeWith(disp_.get(), DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant::i4(1)}, {},
                         result.out()),
              E_FAIL);
}

TEST_F(InvokeTest, TypeInformationMatchesTheTable) {
    UINT count = 0;
    ASSERT_EQ(disp_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(disp_->GetTypeInfo(0, 0, info.out()), S_OK);
    TYPEATTR* attr = nullptr;
    // The attributes belong to the type information and go back through ReleaseTypeAttr, after the
    // last use of attr.
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_ITestValues);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    // The member table is the reference for the comparisons below: the type information must list
    // the same members in the same order.
    const InterfaceTable* found = InterfaceTable::find(IID_ITestValues);
    ASSERT_NE(found, nullptr);
    const InterfaceTable& table = *found;
    // Must be fatal, because the loop uses one index for both the descriptions and the table.
    ASSERT_EQ(attr->cFuncs, table.members().size());
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        const Member& m = table.members()[i];
        SCOPED_TRACE(m.name);
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
        EXPECT_EQ(f->memid, m.dispid);
        // The two enums are separate types, so their numeric values are compared.
        EXPECT_EQ(static_cast<int>(f->invkind), static_cast<int>(m.kind));
        // The parameter count must match visibleCount, which the loop below relies on when it
        // indexes m.params.
        EXPECT_EQ(static_cast<size_t>(f->cParams), m.visibleCount());
        for (SHORT p = 0; p < f->cParams; ++p)
            EXPECT_EQ(f->lprgelemdescParam[p].tdesc.vt, m.params[p].type);
        // Zeroed, so an entry that GetNames does not fill stays null.
        BSTR names[8] = {};
        UINT got = 0;
        ASSERT_EQ(info->GetNames(f->memid, names, 8, &got), S_OK);
        EXPECT_EQ(toUtf8(names[0]),
                  table.find(m.dispid, table.members()[i].kind) ? table.members()[i].name : "");
        // got counts the member name and the parameter names returned, and each is a string the
        // caller must free.
        for (UINT n = 0; n < got; ++n)
            SysFreeString(names[n]);
        info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
    // The parameter types are those of the C++ members.
    const Member* divide = table.find(22, MemberKind::Method);
    ASSERT_NE(divide, nullptr);
    // An out parameter shows up as a reference to its C++ type, here a LONG.
    EXPECT_EQ(divide->params[2].type, VT_BYREF | VT_I4);
    EXPECT_EQ(divide->resultType(), VT_BOOL);
    EXPECT_EQ(table.find(12, MemberKind::Get)->resultType(), VT_DATE);
    EXPECT_EQ(table.find(29, MemberKind::Get)->resultType(), VT_I8); // an address is 64-bit
    // Invoke through the type information reaches the same object.
    values_->put_I4(31);
    Variant result;
    // Reading a plain property takes no arguments, positional or named.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // The type information holds no object of its own, so the instance is passed in. Reading 31
    // back shows that this instance was used.
    ASSERT_EQ(
        info->Invoke(values_.get(), 5, DISPATCH_PROPERTYGET, &none, result.out(), nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result.lVal, 31);
}

TEST_F(InvokeTest, DispatchOnlyClassServesItsOwnMembers) {
    // The driver is made from a ProgID and reaches members by name, unlike the tests above that
    // pass dispids.
    DispatchDriver driver;
    ASSERT_EQ(DispatchDriver::create("ZarnComTest.DispOnly", driver), S_OK);
    Variant name;
    ASSERT_EQ(driver.getProperty("Name", name), S_OK);
    EXPECT_EQ(toUtf8(name.bstrVal), "plain");
    // The lower-case name must reach the same property that is read as "Name" before and after.
    ASSERT_EQ(driver.putProperty("name", Variant::text("renamed")), S_OK);
    ASSERT_EQ(driver.getProperty("Name", name), S_OK);
    EXPECT_EQ(toUtf8(name.bstrVal), "renamed");
    Variant twice;
    // The text "21" has to become a number before it is doubled.
    ASSERT_EQ(driver.call("Twice", {Variant::text("21")}, &twice), S_OK);
    EXPECT_EQ(twice.lVal, 42);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(driver.get()->GetTypeInfo(0, 0, info.out()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_DTestDispOnly);
    // With no dual flag, callers know there is no vtable to bind to and must go through Invoke.
    EXPECT_FALSE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    info->ReleaseTypeAttr(attr);
    // It answers its dispatch interface id, and is not a dual object.
    ComPtr<IUnknown> asDiid;
    EXPECT_EQ(driver.get()->QueryInterface(IID_DTestDispOnly, asDiid.outVoid()), S_OK);
    ComPtr<IUnknown> none;
    EXPECT_EQ(driver.get()->QueryInterface(IID_ITestValues, none.outVoid()), E_NOINTERFACE);
}

TEST_F(InvokeTest, CollectionIteratesASnapshot) {
    values_->Add(Variant::i4(1));
    values_->Add(Variant::text("two"));
    Variant e;
    // DISPID_NEWENUM is the reserved id with which For Each style callers ask for an enumerator.
    ASSERT_EQ(invokeWith(disp_.get(), DISPID_NEWENUM, DISPATCH_PROPERTYGET, {}, {}, e.out()), S_OK);
    ASSERT_EQ(e.vt, VT_UNKNOWN);
    ComPtr<IEnumVARIANT> items;
    // The enumerator arrives as a bare IUnknown, so the interface for iterating must be queried.
    ASSERT_EQ(e.punkVal->QueryInterface(IID_IEnumVARIANT, items.outVoid()), S_OK);
    values_->Add(Variant::r8(3)); // after the enumerator was taken
    VARIANT got[3];
    ULONG fetched = 0;
    // Three items are asked for and the snapshot has two, so S_FALSE reports a short but valid
    // result and got[2] is not to be read.
    EXPECT_EQ(items->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].lVal, 1);
    EXPECT_EQ(toUtf8(got[1].bstrVal), "two");
    // These are raw VARIANT values without a destructor, so each one fetched is cleared by hand.
    VariantClear(&got[0]);
    VariantClear(&got[1]);
    ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(items->Reset(), S_OK);
    ASSERT_EQ(items->Skip(1), S_OK);
    // Cloned after skipping one item, so the clone must begin at "two" and show that the position
    // is copied.
    ASSERT_EQ(items->Clone(clone.out()), S_OK);
    // The count pointer may be null only because a single item is requested.
    ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0].vt, VT_BSTR);
    VariantClear(&got[0]);
    // Reading from the clone did not move the original, which has one item left and cannot skip
    // five.
    EXPECT_EQ(items->Skip(5), S_FALSE);
    // Item is the default member.
    Variant second;
    // Both flags together are what callers send when they cannot tell a method call from an
    // indexed property. Index 2 returns the second item, so indices start at 1.
    ASSERT_EQ(invokeWith(disp_.get(), DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                         {Variant::i4(2)}, {}, second.out()),
              S_OK);
    EXPECT_EQ(toUtf8(second.bstrVal), "two");
}

TEST_F(InvokeTest, ArraysGoBothWays) {
    Variant ramp;
    ASSERT_EQ(invokeWith(disp_.get(), 26, DISPATCH_METHOD, {Variant::i4(5)}, {}, ramp.out()), S_OK);
    ASSERT_EQ(ramp.vt, VT_ARRAY | VT_R8);
    // Starting at -1 makes a bound that was never written fail the checks below.
    LONG lo = -1, hi = -1;
    SafeArrayGetLBound(ramp.parray, 1, &lo);
    SafeArrayGetUBound(ramp.parray, 1, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 4);
    Variant total;
    // The array returned by one member is passed unchanged to another, which covers both
    // directions.
    ASSERT_EQ(invokeWith(disp_.get(), 27, DISPATCH_METHOD, {ramp}, {}, total.out()), S_OK);
    EXPECT_DOUBLE_EQ(total.dblVal, 5.0); // 0 + .5 + 1 + 1.5 + 2
    // An array of variants of mixed types sums too; a scalar is not an array.
    SAFEARRAY* mixed = SafeArrayCreateVector(VT_VARIANT, 1, 2);
    // The vector's lower bound is 1, so its two elements have the indices 1 and 2.
    LONG index = 1;
    Variant three = Variant::text("3");
    // The array stores a copy, so three keeps its own string and releases it as usual.
    SafeArrayPutElement(mixed, &index, &three);
    index = 2;
    Variant four = Variant::i4(4);
    SafeArrayPutElement(mixed, &index, &four);
    ASSERT_EQ(
        invokeWith(disp_.get(), 27, DISPATCH_METHOD, {Variant::array(mixed)}, {}, total.out()),
        S_OK);
    // The text "3" is converted while summing, so 3 + 4 gives 7.
    EXPECT_DOUBLE_EQ(total.dblVal, 7.0);
    EXPECT_EQ(invokeWith(disp_.get(), 27, DISPATCH_METHOD, {Variant::i4(3)}, {}, total.out()),
              DISP_E_TYPEMISMATCH);
}

} // namespace
} // namespace zarn::com::test
