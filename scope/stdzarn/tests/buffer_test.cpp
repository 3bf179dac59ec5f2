// The buffer: defaults, sizing of its sample memory, records, resolution, colours, GetIndex,
// time stamps and units.
#include "platform/system/page_alloc.h"
#include "scope/stdzarn/tests/fixture.h"

#include <cstring>

namespace stdzarn::test {
namespace {

using BufferTest = StdZarnTest;

TEST_F(BufferTest, NewBufferHasTheDefaults) {
    ComPtr<IZarnBuffer> b = buffer();
    // Where a zero could pass for an answer, as with `current` and `size`, the start value is -1,
    // so a getter that writes nothing is noticed.
    LONG records = 0, resolution = 0, bits = 0, polarity = 0, current = -1;
    LONGLONG size = -1;
    ULONG trig = 0;
    double scale = 0;
    b->get_Records(&records);
    b->get_Size(&size);
    b->get_Resolution(&resolution);
    b->get_SampleBits(&bits);
    b->get_TrigConfig(&trig);
    b->get_Scale(&scale);
    b->get_Polarity(&polarity);
    b->get_CurrentRecord(&current);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(resolution, 1024);
    EXPECT_EQ(bits, 12);
    EXPECT_EQ(trig, 950274u);
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(polarity, 1);
    EXPECT_EQ(current, 0);
    BSTR units = nullptr;
    double factor = 0;
    ASSERT_EQ(b->OutUnits(&units, &factor), S_OK);
    EXPECT_EQ(zarn::com::toUtf8(units), "V");
    EXPECT_EQ(factor, 1.0);
    SysFreeString(units);
    const double refs[] = {0.1, 0.5, 0.9};
    // The three single levels are numbered from 1, hence refs[t - 1]: low 0.1, middle 0.5, high
    // 0.9.
    for (int t = 1; t <= 3; ++t) {
        double r = 0;
        EXPECT_EQ(b->get_Reference(enumRefType(t), &r), S_OK);
        EXPECT_EQ(r, refs[t - 1]);
    }
    double r = 7;
    EXPECT_EQ(b->get_Reference(rtNone, &r), E_FAIL);
    EXPECT_EQ(b->put_Reference(rtLowHighReference, 0.3), E_FAIL);
    LONG_PTR data = 0;
    EXPECT_EQ(b->get_Data(&data), E_FAIL);
    EXPECT_EQ(b->get_BaseData(&data), E_FAIL);
    EXPECT_EQ(data, 0);
    // Starts as a non-null dummy, so the null checked below must have been written by the getter.
    // A null BSTR counts as an empty string, which is why the call still succeeds.
    BSTR name = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(b->get_Name(&name), S_OK);
    EXPECT_EQ(name, nullptr);
}

TEST_F(BufferTest, SampleMemoryIsSizedInWholePagesByType) {
    struct Row {
        dataType type;
        LONG size;
        int64_t bytes; // bytes of zero samples expected, 0 for no memory
    };
    // Bytes are size times sample width, rounded up to 4096: 1000 * 2 = 2000 gives one page, 2049
    // * 2 = 4098 gives two, 1024 * 4 = 4096 fits one exactly, and 513 * 8 = 4104 needs two. The
    // types with 0 are still accepted by CreateEmpty but get no memory.
    const Row rows[] = {{dtInt16, 1000, 4096}, {dtInt8, 5000, 8192},  {dtInt12, 2049, 8192},
                        {dtInt32, 1024, 4096}, {dtDouble, 513, 8192}, {dtFloat, 1, 4096},
                        {dtInt20, 1000, 0},    {dtInt24, 10, 0},      {dtInt28, 10, 0},
                        {dtInt64, 10, 0},      {dtInt128, 10, 0},     {dtBit, 10, 0},
                        {dt3State, 10, 0},     {dtPoints, 10, 0},     {dtCustom, 10, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        ComPtr<IZarnBuffer> b = buffer();
        b->put_Finish(2.0);
        ASSERT_EQ(b->CreateEmpty(row.type, row.size), S_OK);
        LONG_PTR base = 0;
        if (row.bytes == 0) {
            EXPECT_EQ(b->get_BaseData(&base), E_FAIL);
            continue;
        }
        ASSERT_EQ(b->get_BaseData(&base), S_OK);
        const auto* p = reinterpret_cast<const uint8_t*>(base);
        // Scans whole pages, past the last sample: for the first row 4096 bytes, although the
        // samples fill only 2000.
        EXPECT_TRUE(std::all_of(p, p + row.bytes, [](uint8_t v) { return v == 0; }));
        double step = 0;
        b->get_Step(&step);
        EXPECT_DOUBLE_EQ(step, 2.0 / row.size);
    }
}

TEST_F(BufferTest, ResizingKeepsSamplesOnlyForTheSameByteCount) {
    ComPtr<IZarnBuffer> b = buffer();
    ASSERT_EQ(b->CreateEmpty(dtInt16, 1000), S_OK);
    LONG_PTR base = 0;
    b->get_BaseData(&base);
    reinterpret_cast<int16_t*>(base)[0] = 1234;
    // 2000 * 2 = 4000 bytes still round up to 4096, so the address and the marker 1234 must
    // survive.
    ASSERT_EQ(b->put_Size(2000), S_OK); // still one page
    LONG_PTR same = 0;
    b->get_BaseData(&same);
    EXPECT_EQ(same, base);
    EXPECT_EQ(reinterpret_cast<int16_t*>(same)[0], 1234);
    // 3000 * 2 = 6000 bytes need two pages, so fresh zeroed memory replaces the old. Only the
    // content is checked below, since an allocator may hand out the same address again.
    ASSERT_EQ(b->put_Size(3000), S_OK);
    LONG_PTR moved = 0;
    b->get_BaseData(&moved);
    EXPECT_EQ(reinterpret_cast<int16_t*>(moved)[0], 0);

    EXPECT_EQ(b->put_Size(-1), E_INVALIDARG);
    EXPECT_EQ(b->put_Records(0), E_INVALIDARG);
    LONGLONG size = 0;
    b->get_Size(&size);
    EXPECT_EQ(size, 3000);
    // A byte count beyond 64 bits is refused and changes nothing.
    EXPECT_EQ(b->put_Size(LONGLONG{1} << 62), E_OUTOFMEMORY);
    // 2^62 samples of two bytes make 2^63 bytes, one more than an int64_t can hold. This is
    // refused before the old memory is given up, unlike the failed allocation below.
    EXPECT_EQ(b->get_BaseData(&base), S_OK);
    b->get_Size(&size);
    EXPECT_EQ(size, 3000);
    // Memory that cannot be had: the buffer is left without samples until a later sizing.
    zarn::sys::injectPageAllocFailures(0, 1);
    // 5000 * 2 = 10000 bytes need three pages instead of two, which forces an allocation for the
    // injected failure to hit; a size with the same page count would keep the memory.
    EXPECT_EQ(b->put_Size(5000), E_OUTOFMEMORY);
    zarn::sys::injectPageAllocFailures(0, 0);
    EXPECT_EQ(b->get_BaseData(&base), E_FAIL);
    // The injection is reset before this step, so the sizing can allocate and the buffer recovers.
    ASSERT_EQ(b->put_Size(10), S_OK);
    EXPECT_EQ(b->get_BaseData(&base), S_OK);
}

TEST_F(BufferTest, RecordsAndCurrentRecordSelectTheData) {
    ComPtr<IZarnBuffer> b = buffer();
    ASSERT_EQ(b->CreateEmpty(dtInt16, 100), S_OK);
    ASSERT_EQ(b->put_Records(6), S_OK);
    ASSERT_EQ(b->put_CurrentRecord(5), S_OK);
    LONG_PTR base = 0, data = 0;
    b->get_BaseData(&base);
    b->get_Data(&data);
    // The distance between records is the bare sample size, 100 * 2 = 200 bytes, not rounded up to
    // pages.
    EXPECT_EQ(data - base, 5 * 200);
    ASSERT_EQ(b->put_Records(3), S_OK);
    LONG current = 0;
    b->get_CurrentRecord(&current);
    EXPECT_EQ(current, 2);
    // Valid indices are 0 to 2 now; a refused one must leave the current record as it was.
    EXPECT_EQ(b->put_CurrentRecord(3), E_FAIL);
    EXPECT_EQ(b->put_CurrentRecord(-1), E_FAIL);
    b->get_CurrentRecord(&current);
    EXPECT_EQ(current, 2);
}

TEST_F(BufferTest, ResolutionSignSetsPolarityAndSampleBitsAreBoundedByType) {
    ComPtr<IZarnBuffer> b = buffer();
    // `pol` starts at 1, so the 0 expected after the negative resolution must come from the
    // getter.
    LONG res = 0, pol = 1;
    ASSERT_EQ(b->put_Resolution(-2048), S_OK);
    b->get_Resolution(&res);
    b->get_Polarity(&pol);
    EXPECT_EQ(res, 2048);
    EXPECT_EQ(pol, 0);
    ASSERT_EQ(b->put_Resolution(2048), S_OK);
    b->get_Polarity(&pol);
    EXPECT_EQ(pol, 1);

    // The type comes first because it sets the limit: dtInt16 allows 16 bits, and the refused 17
    // must leave 16 in place.
    ASSERT_EQ(b->CreateEmpty(dtInt16, 10), S_OK);
    EXPECT_EQ(b->put_SampleBits(16), S_OK);
    EXPECT_EQ(b->put_SampleBits(17), E_FAIL);
    LONG bits = 0;
    b->get_SampleBits(&bits);
    EXPECT_EQ(bits, 16);
}

TEST_F(BufferTest, ColoursCycleAndTheScopeLookBitIsTakenOff) {
    // In a fresh process the first buffer takes the first colour.
    auto fresh = zarn::test::runProgram(zarn::test::binDir() / "zarncom",
                                        {"call", "StdZarn.ZarnBuffer", "Color"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output;
    // 65535 is 0x00FFFF, the first entry of the cycle listed below.
    EXPECT_NE(fresh.output.find("65535"), std::string::npos) << fresh.output;
    // Eight buffers in a row: the cycle of seven, the eighth as the first.
    std::vector<OLE_COLOR> colours;
    // Each buffer is released at the end of its statement, yet the next one still gets the
    // following colour.
    for (int i = 0; i < 8; ++i) {
        OLE_COLOR c = 0;
        buffer()->get_Color(&c);
        colours.push_back(c);
    }
    const OLE_COLOR cycle[] = {0x00FFFF, 0x0000FF, 0x00FF00, 0xFFFF00,
                               0xFF8000, 0xFF00FF, 0x0080FF};
    // The counter is process-wide: find where this process is in the cycle.
    size_t at = std::find(std::begin(cycle), std::end(cycle), colours[0]) - std::begin(cycle);
    // A colour outside the cycle would make `at` 7, one past the end. For i = 7 the index (at + 7)
    // % 7 is `at` again, so the eighth colour must equal the first.
    ASSERT_LT(at, 7u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(colours[i], cycle[(at + i) % 7]);

    ComPtr<IZarnBuffer> b = buffer();
    // Only bit 0x04000000 is dropped; the colour 0x00FFFF under it stays.
    ASSERT_EQ(b->put_Color(0x0400FFFF), S_OK);
    OLE_COLOR c = 0;
    b->get_Color(&c);
    EXPECT_EQ(c, 0x0000FFFFu);
}

TEST_F(BufferTest, GetIndexConvertsByVariantType) {
    ComPtr<IZarnBuffer> b = buffer();
    b->put_Start(1.0);
    b->put_Finish(2.0);
    // An index is (position - 1.0) / 1.0 * 101: 1.5 gives 50.5 and rounds to 51, while 2.0 gives
    // 101 and is limited to the last index, 100. The way back is 1.0 + index / 101, so index 101
    // gives 2.0.
    b->put_Size(101);
    struct Row {
        Variant in;
        VARTYPE vt;
        double expected;
    };
    Variant i2;
    i2.vt = VT_I2;
    i2.iVal = -3;
    Variant ui1;
    ui1.vt = VT_UI1;
    // 202 lies beyond the last index and so gives the finish. Read as a signed byte it would be
    // -54 and give the start, so this row also checks that VT_UI1 is taken as unsigned.
    ui1.bVal = 202;
    Variant r4;
    r4.vt = VT_R4;
    r4.fltVal = 1.5f;
    const Row rows[] = {
        {Variant::r8(2.0), VT_I4, 100}, // the finish: the last index
        {Variant::r8(0.0), VT_I4, 0},   // before the start
        {r4, VT_I4, 51},                // 50.5 rounds up
        {Variant::i4(0), VT_R8, 1.0},   // index 0: the start
        {Variant::i4(101), VT_R8, 2.0}, // limited to the finish
        {i2, VT_R8, 1.0},               // negative: limited to the start
        {ui1, VT_R8, 2.0},
        {Variant::text("5"), VT_R8, 1.0}, // any other type counts as index 0
    };
    for (const Row& row : rows) {
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(b->GetIndex(row.in, &out), S_OK);
        EXPECT_EQ(out.vt, row.vt);
        if (row.vt == VT_I4)
            EXPECT_EQ(out.lVal, row.expected);
        else
            EXPECT_DOUBLE_EQ(out.dblVal, row.expected);
    }
}

TEST_F(BufferTest, TimeStampMemoryFollowsTheEventCount) {
    ComPtr<IZarnBuffer> b = buffer();
    LONG_PTR data = 0;
    // Time stamps are off in a new buffer, so the count brings no memory and the reads below fail.
    EXPECT_EQ(b->put_TMBEventCount(4), S_FALSE);
    EXPECT_EQ(b->get_TMBData(&data), E_FAIL);
    LONG lo = 0, hi = 0;
    EXPECT_EQ(b->get_TimeStamp(0, &lo, &hi), E_FAIL);
    ASSERT_EQ(b->put_TMB(1), S_OK);
    ASSERT_EQ(b->put_TMBEventCount(4), S_OK);
    ULONG bytes = 0;
    b->get_TMBDataByteSize(&bytes);
    // 4 events of two 32-bit words each: 4 * 8 = 32 bytes.
    EXPECT_EQ(bytes, 32u);
    ASSERT_EQ(b->get_TMBData(&data), S_OK);
    auto* words = reinterpret_cast<int32_t*>(data);
    EXPECT_TRUE(std::all_of(words, words + 8, [](int32_t w) { return w == 0; }));
    // Event 3 starts at word 3 * 2 = 6, low word first. The negative high word must come back with
    // its sign.
    words[6] = 7;
    words[7] = -8;
    ASSERT_EQ(b->get_TimeStamp(3, &lo, &hi), S_OK);
    EXPECT_EQ(lo, 7);
    EXPECT_EQ(hi, -8);
    EXPECT_EQ(b->get_TimeStamp(4, &lo, &hi), E_FAIL);
    EXPECT_EQ(b->get_TimeStamp(-1, &lo, &hi), E_FAIL);
    // The count alone raised without memory behind it (time stamps off) reads no further.
    ASSERT_EQ(b->put_TMB(0), S_OK);
    EXPECT_EQ(b->put_TMBEventCount(100), S_FALSE);
    EXPECT_EQ(b->get_TimeStamp(50, &lo, &hi), E_FAIL);
}

TEST_F(BufferTest, DataIdChangesWithBufferChanged) {
    ComPtr<IZarnBuffer> b = buffer();
    LONG a = 0, c = 0;
    b->get_DataID(&a);
    b->BufferChanged();
    b->get_DataID(&c);
    // Compared as unsigned, because adding 1 to the largest signed value would overflow.
    EXPECT_EQ(static_cast<uint32_t>(c), static_cast<uint32_t>(a) + 1);
    BSTR units = SysAllocString(u"old");
    // The Bstr is gone at the end of this statement, so reading "mV" back below requires the
    // buffer to hold a copy of its own.
    ASSERT_EQ(b->InUnits(Bstr("mV").get(), 1000.0), S_OK);
    double factor = 0;
    ASSERT_EQ(b->OutUnits(&units, &factor), S_OK); // frees the text it was handed
    EXPECT_EQ(zarn::com::toUtf8(units), "mV");
    EXPECT_EQ(factor, 1000.0);
    SysFreeString(units);
}

TEST_F(BufferTest, DataObjectAndConnectionPoint) {
    ComPtr<IZarnBuffer> b = buffer();
    ComPtr<IDataObject> data = b.query<IDataObject>();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->DUnadvise(1), OLE_E_NOCONNECTION);
    IEnumSTATDATA* e = nullptr;
    EXPECT_EQ(data->EnumDAdvise(nullptr), E_POINTER);
    EXPECT_EQ(data->EnumDAdvise(&e), E_FAIL);
    STGMEDIUM medium;
    FORMATETC format;
    // Succeeds without delivering anything: TYMED_NULL means that the medium holds no storage to
    // release.
    EXPECT_EQ(data->GetData(&format, &medium), S_OK);
    EXPECT_EQ(medium.tymed, TYMED_NULL);
    EXPECT_EQ(data->QueryGetData(&format), E_NOTIMPL);
    ComPtr<IConnectionPointContainer> cpc = b.query<IConnectionPointContainer>();
    ASSERT_TRUE(cpc);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(cpc->FindConnectionPoint(IID_IPropertyNotifySink, point.out()), S_OK);
}

} // namespace
} // namespace stdzarn::test
