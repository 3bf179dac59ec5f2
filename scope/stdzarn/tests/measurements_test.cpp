// Measurements: the collection and its look-ups, averages and deviations, the value cache,
// display texts and units, precision, the self-reference of checked measurements and icons.
#include "platform/com/ole/ole.h"
#include "scope/stdzarn/tests/signal_fixture.h"

#include <QImage>
#include <cfloat>

namespace stdzarn::test {
namespace {

using MeasurementsTest = SignalTest;

// Pulses of 1, 2 and 3 samples at 100 V between runs of 0 V.
std::vector<int16_t> pulses123() {
    // The result is 26 samples: the pulses lie at index 5, at 11 and 12, and at 18 to 20. The
    // widths, periods and the edited sample in the tests below all depend on these positions.
    std::vector<int16_t> codes;
    for (int width : {1, 2, 3}) {
        codes.insert(codes.end(), 5, 0);
        codes.insert(codes.end(), width, 100);
    }
    codes.insert(codes.end(), 5, 0);
    return codes;
}

// Goes through range 0 of the buffer and lets go of it on return. The checks are EXPECT because
// gtest's ASSERT macros need a function returning void.
ComPtr<IZarnParameters> parametersOf(IZarnBuffer* b) {
    ComPtr<IRange> r;
    EXPECT_EQ(b->get_Range(0, r.out()), S_OK);
    ComPtr<IZarnParameters> p;
    EXPECT_EQ(r->get_Parameters(p.out()), S_OK);
    return p;
}

ComPtr<IZarnParameter> item(IZarnParameters* all, const char* name) {
    ComPtr<IZarnParameter> p;
    EXPECT_EQ(all->get_Item(Variant::text(name), p.out()), S_OK) << name;
    return p;
}

// Checks the result code itself, so calls that expect E_FAIL can drop the returned number. Both
// double and long results are read as double; -12345 marks a variant of another type.
double value(IZarnParameter* p, ParameterValue kind, LONG n, HRESULT expect = S_OK) {
    Variant v;
    EXPECT_EQ(p->get_Value(kind, Variant::i4(n), v.out()), expect);
    return v.vt == VT_R8 ? v.dblVal : v.vt == VT_I4 ? v.lVal : -12345;
}

// The caller owns the returned BSTR, so it is freed once converted to UTF-8.
std::string text(IZarnParameter* p, ParameterValue kind = pvStandard, LONG n = 1) {
    BSTR t = nullptr;
    EXPECT_EQ(p->get_String(kind, Variant::i4(n), &t), S_OK);
    std::string s = zarn::com::toUtf8(t);
    SysFreeString(t);
    return s;
}

// Release returns the count after its own decrement, which is the count before the AddRef.
// References held by the test's own pointers are included.
ULONG refs(IUnknown* u) {
    u->AddRef();
    return u->Release();
}

TEST_F(MeasurementsTest, CollectionHoldsTheTableAndFindsByNumberOrExactName) {
    ComPtr<IZarnBuffer> b = signal(pulses123());
    ComPtr<IZarnParameters> all = parametersOf(b.get());
    LONG count = 0;
    ASSERT_EQ(all->get_Count(&count), S_OK);
    EXPECT_EQ(count, 22);
    ComPtr<IZarnParameter> byNumber, byName, shortIndex, missing;
    ASSERT_EQ(all->get_Item(Variant::i4(1), byNumber.out()), S_OK);
    byName = item(all.get(), "Top");
    // Both look-ups must give the same object, not two equal ones.
    EXPECT_EQ(byNumber.get(), byName.get());
    // A hand-built VARIANT, to show that a 16-bit index is accepted as well as a 32-bit one. It
    // holds no resource, so it needs no clearing.
    VARIANT i2;
    i2.vt = VT_I2;
    i2.iVal = 22;
    ASSERT_EQ(all->get_Item(i2, shortIndex.out()), S_OK);
    BSTR name = nullptr;
    shortIndex->get_Name(&name);
    EXPECT_EQ(zarn::com::toUtf8(name), "NumCycles");
    SysFreeString(name);
    LONG index = 0, average = -1, icon = 0;
    shortIndex->get_Index(&index);
    shortIndex->get_IsAverage(&average);
    shortIndex->get_Icon(&icon);
    EXPECT_EQ(index, 22);
    EXPECT_EQ(average, 0);
    EXPECT_EQ(icon, 256);
    // In turn: wrong letter case, below the first number, past the last, and a double, which is
    // refused although 1 would be a valid number.
    for (const Variant& bad :
         {Variant::text("top"), Variant::i4(0), Variant::i4(23), Variant::r8(1)}) {
        EXPECT_EQ(all->get_Item(bad, missing.out()), E_FAIL);
        EXPECT_FALSE(missing);
        Variant v;
        EXPECT_EQ(all->get_Value(bad, Variant::i4(1), v.out()), E_FAIL);
    }
    BSTR commentary = nullptr;
    byName->get_Commentary(&commentary);
    // SysStringLen gives 0 for a null BSTR too, so either null or an empty string passes.
    EXPECT_EQ(SysStringLen(commentary), 0u);
    SysFreeString(commentary);

    // A range of single-precision samples measures nothing; doubles are measured.
    ComPtr<IZarnBuffer> f = buffer();
    f->CreateEmpty(dtFloat, 100);
    ComPtr<IZarnParameters> none = parametersOf(f.get());
    none->get_Count(&count);
    // The count still held 22 from above, so 0 shows that the call wrote it.
    EXPECT_EQ(count, 0);
    ComPtr<IRange> fr;
    f->get_Range(0, fr.out());
    Variant v;
    EXPECT_EQ(fr->get_ParameterValue(Variant::text("Top"), Variant::i4(1), v.out()), E_FAIL);
    ComPtr<IZarnBuffer> d = buffer();
    d->CreateEmpty(dtDouble, 100);
    parametersOf(d.get())->get_Count(&count);
    EXPECT_EQ(count, 22);
}

TEST_F(MeasurementsTest, AverageAndDeviationOverAllOccurrences) {
    ComPtr<IZarnBuffer> b = signal(pulses123());
    // With a middle level of 50 V the interpolated edges lie at 4.5 and 5.5, 10.5 and 12.5, 17.5
    // and 20.5, which makes the widths exactly 1, 2 and 3.
    b->put_RefMethod(crmMinMax);
    ComPtr<IZarnParameters> all = parametersOf(b.get());
    ComPtr<IZarnParameter> width = item(all.get(), "PosWidth");
    EXPECT_DOUBLE_EQ(value(width.get(), pvStandard, 1), 1);
    EXPECT_DOUBLE_EQ(value(width.get(), pvStandard, 2), 2);
    EXPECT_DOUBLE_EQ(value(width.get(), pvStandard, 3), 3);
    // Occurrences count from 1, so with three pulses both 4 and 0 fail.
    value(width.get(), pvStandard, 4, E_FAIL);
    value(width.get(), pvStandard, 0, E_FAIL);
    // Average and deviation ignore the occurrence number, even 7. The deviation divides by the
    // full count: (1 + 0 + 1) / 3 under the root.
    for (LONG n : {1, 2, 7}) {
        EXPECT_DOUBLE_EQ(value(width.get(), pvAverage, n), 2);
        EXPECT_DOUBLE_EQ(value(width.get(), pvDeviation, n), std::sqrt(2.0 / 3));
    }
    // Occurrence-free measurements have neither.
    ComPtr<IZarnParameter> top = item(all.get(), "Top");
    EXPECT_DOUBLE_EQ(value(top.get(), pvStandard, 9), 100);
    value(top.get(), pvAverage, 1, E_FAIL);
    value(top.get(), pvDeviation, 1, E_FAIL);
    // The range forwards to its collection.
    ComPtr<IRange> r;
    b->get_Range(0, r.out());
    Variant v;
    ASSERT_EQ(r->get_ParameterValue(Variant::text("PosWidth"), Variant::i4(2), v.out()), S_OK);
    EXPECT_DOUBLE_EQ(v.dblVal, 2);
    Variant cycles;
    // An empty variant will do as the occurrence here. The three rising edges enclose two full
    // cycles, returned as an integer.
    ASSERT_EQ(all->get_Value(Variant::text("NumCycles"), Variant(), cycles.out()), S_OK);
    EXPECT_EQ(cycles.vt, VT_I4);
    EXPECT_EQ(cycles.lVal, 2);

    // Samples changed without telling: the cached value stays; after BufferChanged it follows.
    LONG_PTR data = 0;
    b->get_Data(&data);
    reinterpret_cast<int16_t*>(data)[12] = 0; // the second pulse is one sample wide now
    EXPECT_DOUBLE_EQ(value(width.get(), pvStandard, 2), 2);
    b->BufferChanged();
    EXPECT_DOUBLE_EQ(value(width.get(), pvStandard, 2), 1);
    // The average is recalculated as well: (1 + 1 + 3) / 3.
    EXPECT_DOUBLE_EQ(value(width.get(), pvAverage, 1), 5.0 / 3);
}

TEST_F(MeasurementsTest, TextsUnitsAndPrecision) {
    // Sample spacing 0.75 us: the 2-sample pulse is 1.5 us wide.
    ComPtr<IZarnBuffer> b = signal(pulses123());
    LONGLONG size = 0;
    b->get_Size(&size);
    b->put_Finish(static_cast<double>(size) * 0.75e-6);
    b->put_RefMethod(crmMinMax);
    ComPtr<IRange> r;
    b->get_Range(0, r.out());
    // The range has a finish of its own, set here to the same time as the buffer's.
    r->put_Finish(static_cast<double>(size) * 0.75e-6);
    ComPtr<IZarnParameters> all = parametersOf(b.get());
    ComPtr<IZarnParameter> width = item(all.get(), "PosWidth");
    EXPECT_EQ(text(width.get(), pvStandard, 2), "1.500 <s");
    Variant number;
    BSTR unit = nullptr;
    ASSERT_EQ(width->get_ValueWithUnitName(Variant::i4(2), number.out(), &unit), S_OK);
    EXPECT_EQ(number.vt, VT_R8);
    // The number is scaled to match the unit: 1.5, not 1.5e-6.
    EXPECT_DOUBLE_EQ(number.dblVal, 1.5);
    EXPECT_EQ(zarn::com::toUtf8(unit), "<s");
    SysFreeString(unit);
    struct Precision {
        LONG set;
        const char* text;
    };
    // Precision is limited to 0..6 decimals: -1 acts as 0 and 9 as 6, and the setter still returns
    // S_OK. Without decimals 1.5 rounds to 2.
    for (auto [set, expect] : {Precision{-1, "2 <s"}, Precision{0, "2 <s"}, Precision{2, "1.50 <s"},
                               Precision{9, "1.500000 <s"}}) {
        ASSERT_EQ(width->put_Precision(set), S_OK);
        EXPECT_EQ(text(width.get(), pvStandard, 2), expect) << set;
    }

    // Precision belongs to the single measurement: this one still shows three decimals after the
    // changes to the width.
    ComPtr<IZarnParameter> top = item(all.get(), "Top");
    // A buffer's coupling word of 0 counts as 1; otherwise its low 16 bits scale volts.
    EXPECT_EQ(text(top.get()), "100.000 V");
    b->put_ImpedCoupling(0x00010002);
    EXPECT_EQ(text(top.get()), "200.000 V");
    // The unit factor multiplies with the coupling: 100 * 2 * 10 = 2000 A, shown as 2.000 kA.
    b->InUnits(Bstr("A").get(), 10);
    EXPECT_EQ(text(top.get()), "2.000 kA");
    BSTR units = nullptr;
    ASSERT_EQ(top->get_UnitName(&units), S_OK);
    EXPECT_EQ(zarn::com::toUtf8(units), "kA");
    SysFreeString(units);

    // The first pulse fills 1 of the 6 samples in its period, 16.7 %, shown rounded and without a
    // unit.
    EXPECT_EQ(text(item(all.get(), "PosDuty").get(), pvStandard, 1), "17");
    EXPECT_EQ(text(item(all.get(), "NumCycles").get()), "2");
    // The first period is 6 samples of 0.75 us, or 4.5 us, whose inverse is 222.222 kHz.
    EXPECT_EQ(text(item(all.get(), "Frequency").get()), "222.222 kHz");
    // No time stamps: no value, a dash text, and a zero number without unit.
    ComPtr<IZarnParameter> stamp = item(all.get(), "TimeStamp");
    EXPECT_EQ(text(stamp.get()), "--");
    ASSERT_EQ(stamp->get_ValueWithUnitName(Variant::i4(1), number.out(), &unit), S_OK);
    EXPECT_EQ(number.dblVal, 0.0);
    EXPECT_EQ(SysStringLen(unit), 0u);
    SysFreeString(unit);

    // The largest double still gives its whole text.
    b->put_ImpedCoupling(0);
    // Times the 100 V top this comes to about DBL_MAX. The coupling has to be back at 0 first,
    // since its factor of 2 would overflow. In tera units about 1.8e296 remains, a text of 297
    // digits before the decimals.
    b->InUnits(Bstr("V").get(), DBL_MAX / 100);
    top->put_Precision(3);
    const std::string huge = text(top.get());
    EXPECT_GT(huge.size(), 290u);
    EXPECT_EQ(huge.substr(huge.size() - 7), ".000 TV");
    ASSERT_EQ(top->get_ValueWithUnitName(Variant(), number.out(), &unit), S_OK);
    // Compared as a ratio, because an absolute tolerance means nothing at this size.
    EXPECT_NEAR(number.dblVal / (DBL_MAX / 1e12), 1, 1e-12);
    SysFreeString(unit);
}

TEST_F(MeasurementsTest, CheckedMeasurementsHoldOneReferenceOnThemselves) {
    ComPtr<IZarnBuffer> b = signal(pulses123());
    ComPtr<IZarnParameter> p;
    {
        ComPtr<IZarnParameters> all = parametersOf(b.get());
        p = item(all.get(), "Period");
    }
    // The collection pointer went with the block above, so it does not count here. Later checks
    // are relative to this base.
    const ULONG base = refs(p.get());
    ASSERT_EQ(p->put_Checked(1), S_OK);
    EXPECT_EQ(refs(p.get()), base + 1);
    p->put_Checked(5); // still checked: no second reference
    EXPECT_EQ(refs(p.get()), base + 1);
    LONG checked = 0;
    p->get_Checked(&checked);
    // The value is stored as given, not reduced to 0 or 1.
    EXPECT_EQ(checked, 5);
    p->put_Checked(0);
    EXPECT_EQ(refs(p.get()), base);
    // The range's end unchecks its measurements, dropping their references.
    p->put_Checked(1);
    // The test's pointer keeps the measurement alive but not its range, so the range ends here
    // with the buffer.
    b = nullptr;
    p->get_Checked(&checked);
    EXPECT_EQ(checked, 0);
    EXPECT_EQ(refs(p.get()), 1u);
    // Without its range a measurement has no value and no text to give.
    Variant v;
    EXPECT_EQ(p->get_Value(pvStandard, Variant::i4(1), v.out()), E_FAIL);
}

TEST_F(MeasurementsTest, IconsOfBothStatesAreSixteenPixelsSquare) {
    ComPtr<IZarnBuffer> b = signal(pulses123());
    ComPtr<IZarnParameters> all = parametersOf(b.get());
    for (LONG i = 1; i <= 22; ++i) {
        ComPtr<IZarnParameter> p;
        all->get_Item(Variant::i4(i), p.out());
        ComPtr<IPictureDisp> normal, selected;
        ASSERT_EQ(p->get_Picture(0, normal.out()), S_OK) << i;
        ASSERT_EQ(p->get_Picture(1, selected.out()), S_OK) << i;
        const QImage* n = zarn::ole::pictureImage(normal.get());
        const QImage* s = zarn::ole::pictureImage(selected.get());
        // Stops the test before a null image is dereferenced below.
        ASSERT_TRUE(n && s) << i;
        EXPECT_EQ(n->size(), QSize(16, 16));
        EXPECT_EQ(s->size(), QSize(16, 16));
        // The mask drops the alpha byte, so just the colour is compared.
        EXPECT_EQ(n->pixel(15, 0) & 0xFFFFFF, 0xFFFFFFu) << i; // white: transparent in lists
        EXPECT_NE(*n, *s) << i;
        // The picture is usable through its dispatch interface too.
        ComPtr<IPicture> picture = normal.query<IPicture>();
        ASSERT_TRUE(picture);
        OLE_XSIZE_HIMETRIC width = 0;
        picture->get_Width(&width);
        // HIMETRIC units are 0.01 mm, 2540 to the inch: 16 pixels at 96 dpi are 16 * 2540 / 96 =
        // 423.3, cut to 423.
        EXPECT_EQ(width, 423);
    }
}

} // namespace
} // namespace stdzarn::test
