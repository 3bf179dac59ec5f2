// The control as a host meets it: created through the registry, its defaults and validated
// puts read and written by dispid, its notifications and events heard through connection
// points, its stream saved and loaded, and its sources added through the interface.
#include "platform/com/ole/control.h"
#include "platform/com/ole/control_site.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/ui/core/wnd.h"
#include "util/plenvarui/tests/scope_fixture.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cstring>
#include <fstream>

namespace plenvarui::test {
namespace {

// All bits set stands for "no sample" at either end of the selection.
constexpr uint64_t kNoSample = ~uint64_t(0);

// Creates controls through class registration as a host would, and wraps property reads by dispid
// and stream persistence for the cases.
class ControlTest : public ::testing::Test {
protected:
    // The order matters: the server has to be registered before a class can be created by its id,
    // and the Qt application has to exist before controls make windows.
    void SetUp() override {
        zarn::test::freshCaseState();
        registerServer();
        zarn::ole::ensureGuiApplication();
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    }
    // Pointers local to a case are released before this runs, so no control outlives the OLE
    // session.
    void TearDown() override { OleUninitialize(); }

    // Failures are only recorded, because a fatal assertion cannot be used in a function that
    // returns a value; the caller may get a null pointer.
    ComPtr<IScopePlenvar> make() {
        ComPtr<IScopePlenvar> c;
        EXPECT_EQ(CoCreateInstance(CLSID_ScopeCtrl, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IScopePlenvar, c.outVoid()),
                  S_OK);
        return c;
    }
    // Reads through IDispatch and not the typed getter, so the dispid mapping is checked along
    // with the value.
    Variant get(IDispatch* d, DISPID id, std::vector<Variant> index = {}) {
        Variant v;
        EXPECT_EQ(invoke(d, id, DISPATCH_PROPERTYGET, std::move(index), &v), S_OK) << id;
        return v;
    }
    std::vector<uint8_t> save(IUnknown* c) {
        ComPtr<IPersistStreamInit> p;
        EXPECT_EQ(c->QueryInterface(IID_IPersistStreamInit, p.outVoid()), S_OK);
        ComPtr<IStream> s;
        zarn::com::createMemoryStream(s.out());
        // TRUE asks the control to clear its dirty flag, which cases also use to reach a clean
        // state.
        EXPECT_EQ(p->Save(s.get(), TRUE), S_OK);
        std::vector<uint8_t> bytes;
        zarn::com::streamBytes(s.get(), bytes);
        return bytes;
    }
    // The result is handed back unchecked, so cases can expect a refusal as well as a success.
    HRESULT load(IUnknown* c, std::vector<uint8_t> bytes) {
        ComPtr<IPersistStreamInit> p;
        EXPECT_EQ(c->QueryInterface(IID_IPersistStreamInit, p.outVoid()), S_OK);
        ComPtr<IStream> s;
        zarn::com::createMemoryStream(s.out(), std::move(bytes));
        return p->Load(s.get());
    }
};

// Turning every type into text lets one table compare numbers, flags and colours alike; a value
// that cannot be converted shows as "?".
std::string text(const Variant& v) {
    Variant s;
    if (FAILED(VariantChangeType(&s, &v, 0, VT_BSTR)))
        return "?";
    return zarn::com::toUtf8(s.bstrVal);
}

TEST_F(ControlTest, AFreshControlReportsEveryDefaultByDispid) {
    ComPtr<IScopePlenvar> c = make();
    ASSERT_TRUE(c);
    struct Row {
        DISPID id;
        const char* expected;
    };
    // Some defaults are easier to read in hex: 2147483663 is the back colour 0x8000000F, and
    // 4294967295 at dispid 52 is the id that means no channel. Dispids 22 and 23 are the sample
    // range 0 to 255, 20 is the page width and 46 its upper limit; the validated puts in the next
    // case start from these values.
    const Row rows[] = {
        {-501, "2147483663"},
        {-513, "0"},
        {-503, "0"},
        {-504, "0"},
        {-519, "True"},
        {-514, "True"},
        {10, "True"},
        {11, "True"},
        {12, "10"},
        {13, "10"},
        {14, "True"},
        {15, "4"},
        {16, "4"},
        {17, "4"},
        {18, "4"},
        {19, "0"},
        {20, "8192"},
        {46, "1048576"},
        {23, "255"},
        {22, "0"},
        {21, "0"},
        {24, "0"},
        {25, "2"},
        {26, "4"},
        {27, "4"},
        {28, "2"},
        {30, "True"},
        {31, "0"},
        {32, "0.5"},
        {34, "0.5"},
        {35, "16760576"},
        {36, "0"},
        {41, "1170926"},
        {42, "8421376"},
        {43, "65535"},
        {47, "0"},
        {48, "4"},
        {49, "56704"},
        {50, "False"},
        {51, "True"},
        {52, "4294967295"},
        {53, "10"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(text(get(c.get(), r.id)), r.expected) << "dispid " << r.id;
    OLE_COLOR colour = 0;
    // Ids 0 and 1 have their own colours; 7 has none and reads the default, which can also be
    // asked for with kNoId.
    for (auto [id, want] : {std::pair<uint32_t, OLE_COLOR>{0, 0x00FF00},
                            {1, 0xFF0000},
                            {7, 0xFFFFFF},
                            {kNoId, 0xFFFFFF}}) {
        EXPECT_EQ(c->get_ChannelColor(id, &colour), S_OK);
        EXPECT_EQ(colour, want) << id;
    }
    uint64_t s = 0, e = 0;
    // Having no selection is not an error: the call succeeds and returns the marker for both ends.
    EXPECT_EQ(c->GetSelection(&s, &e), S_OK);
    EXPECT_EQ(s, kNoSample);
    EXPECT_EQ(e, kNoSample);
    ComPtr<IFontDisp> font;
    ASSERT_EQ(c->get_AxisFont(font.out()), S_OK);
    ComPtr<IFont> f = font.query<IFont>();
    ASSERT_TRUE(f);
    CY size{};
    f->get_Size(&size);
    // CY is a fixed-point number scaled by 10000, so 80000 means a font of 8 points.
    EXPECT_EQ(size.int64, 80000);
    ComPtr<IPictureDisp> image;
    EXPECT_EQ(c->get_TrigMarkImage1(image.out()), S_OK);
    EXPECT_TRUE(image);
    EXPECT_EQ(c->UseExampleData(), E_NOTIMPL);
}

TEST_F(ControlTest, ValidatedPutsAnswerAndStoreAsTheInterfaceSays) {
    // Each row performs one put and names its result, then the dispid to read back and the value
    // that must be stored afterwards.
    struct Row {
        const char* what;
        std::function<HRESULT(IScopePlenvar*)> put;
        HRESULT hr;
        DISPID id;
        const char* stored;
    };
    // Three outcomes occur. A page width is clamped silently with S_OK: 3 becomes 8 and 2000000
    // the limit of 1048576. Other clamped puts answer S_FALSE: a minimum of 300 stops at 254, one
    // below the maximum, and a maximum of -5 at 1, one above the minimum. An error code leaves the
    // old value in place, as with radix 1 or a start sample of 5 while there is no data.
    const Row rows[] = {
        {"page 3", [](IScopePlenvar* c) { return c->put_PageWidth(3); }, S_OK, 20, "8"},
        {"page 2e6", [](IScopePlenvar* c) { return c->put_PageWidth(2000000); }, S_OK, 20,
         "1048576"},
        {"max page 4", [](IScopePlenvar* c) { return c->put_MaxPageWidth(4); }, S_FALSE, 46, "8"},
        {"min 300", [](IScopePlenvar* c) { return c->put_MinSampleValue(300); }, S_FALSE, 22,
         "254"},
        {"max -5", [](IScopePlenvar* c) { return c->put_MaxSampleValue(-5); }, S_FALSE, 23, "1"},
        {"start 0", [](IScopePlenvar* c) { return c->put_StartSample(0); }, S_OK, 19, "0"},
        {"start 5", [](IScopePlenvar* c) { return c->put_StartSample(5); }, E_FAIL, 19, "0"},
        {"radix 1", [](IScopePlenvar* c) { return c->put_AutoXLabelRadix(1); }, E_INVALIDARG, 12,
         "10"},
        {"radix 37", [](IScopePlenvar* c) { return c->put_AutoYLabelRadix(37); }, E_INVALIDARG, 13,
         "10"},
        {"radius 17", [](IScopePlenvar* c) { return c->put_PointRadius(17); }, E_INVALIDARG, 25,
         "2"},
        {"radius -1", [](IScopePlenvar* c) { return c->put_PointRadius(-1); }, E_INVALIDARG, 25,
         "2"},
        {"rows -1", [](IScopePlenvar* c) { return c->put_GridRows(-1); }, E_FAIL, 26, "4"},
        {"margin -1", [](IScopePlenvar* c) { return c->put_MarginTop(-1); }, E_INVALIDARG, 17, "4"},
        {"scroll 3", [](IScopePlenvar* c) { return c->put_HScrollBar(PlenvarScrollBar(3)); },
         E_UNEXPECTED, 24, "0"},
        {"level 1.5", [](IScopePlenvar* c) { return c->put_TrigMarkLevel1(1.5f); }, E_INVALIDARG,
         32, "0.5"},
        {"alpha -0.1", [](IScopePlenvar* c) { return c->put_TrigMarkImageAlpha2(-0.1); },
         E_INVALIDARG, 39, "0.5"},
        {"tips channel 3", [](IScopePlenvar* c) { return c->put_SampleValueTipsChannelId(3); },
         E_NOINTERFACE, 52, "4294967295"},
        {"radix tips 16", [](IScopePlenvar* c) { return c->put_SampleValueTipsRadix(16); }, S_OK,
         53, "16"},
    };
    for (const Row& r : rows) {
        // A new control per row keeps one row's clamped value from shifting the limits that the
        // next row meets.
        ComPtr<IScopePlenvar> c = make();
        EXPECT_EQ(r.put(c.get()), r.hr) << r.what;
        EXPECT_EQ(text(get(c.get(), r.id)), r.stored) << r.what;
    }
    ComPtr<IScopePlenvar> c = make();
    VARIANT_BOOL visible = VARIANT_FALSE;
    // Visibility belongs to an existing channel, unlike a colour, which can be set for an id
    // before any channel has it.
    EXPECT_EQ(c->get_ChannelVisibility(0, &visible), E_NOINTERFACE);
    EXPECT_EQ(c->put_ChannelVisibility(0, VARIANT_FALSE), E_NOINTERFACE);
    EXPECT_EQ(c->put_AxisFont(nullptr), E_POINTER);
    // A null image brings the built-in one back.
    EXPECT_EQ(c->put_TrigMarkImage1(nullptr), S_OK);
    ComPtr<IPictureDisp> image;
    c->get_TrigMarkImage1(image.out());
    EXPECT_TRUE(image);
    // The default colour is read and written through the id "all".
    EXPECT_EQ(c->put_ChannelColor(kNoId, 0x123456), S_OK);
    OLE_COLOR colour = 0;
    c->get_ChannelColor(kNoId, &colour);
    EXPECT_EQ(colour, 0x123456u);
    // Channel 9 has no colour of its own, so it follows the changed default.
    c->get_ChannelColor(9, &colour);
    EXPECT_EQ(colour, 0x123456u);
}

TEST_F(ControlTest, PropertySinksAreAskedForStockPutsAndToldOfPlainOnes) {
    ComPtr<IScopePlenvar> c = make();
    ComPtr<NotifySink> sink = makeSink<NotifySink>();
    adviseOn(c.get(), IID_IPropertyNotifySink, sink.get());
    ComPtr<IPersistStreamInit> persist = c.query<IPersistStreamInit>();
    persist->InitNew();
    // Later checks of the dirty flag mean something only if it starts out clear.
    save(c.get()); // clean

    // A sink that refuses the edit must stop it completely: S_FALSE for the caller, the old colour
    // still stored and the control not dirty.
    sink->refuse = true;
    EXPECT_EQ(c->put_BackColor(0x0000FF), S_FALSE);
    OLE_COLOR colour = 0;
    c->get_BackColor(&colour);
    EXPECT_EQ(colour, 0x8000000Fu);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    sink->refuse = false;
    EXPECT_EQ(c->put_BackColor(0x0000FF), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    // The sink was asked once for the refused put and once for the accepted one.
    EXPECT_EQ(sink->asked, (std::vector<DISPID>{-501, -501}));

    // Clears the dirty state left by the back colour, so the check after the grid puts sees their
    // effect alone.
    save(c.get());
    sink->changed.clear();
    EXPECT_EQ(c->put_GridRows(8), S_OK);
    EXPECT_EQ(c->put_GridRows(8), S_OK);    // equal: nothing
    EXPECT_EQ(persist->IsDirty(), S_FALSE); // plain puts do not dirty
    // A maximum below the page width is told, then the page width it pulls down.
    EXPECT_EQ(c->put_MaxPageWidth(1000), S_OK);
    // The default page width of 8192 lies above the new limit of 1000, so dispid 20 follows 46.
    // Dispid 26 appears once because the second put stored an equal value.
    EXPECT_EQ(sink->changed, (std::vector<DISPID>{26, 46, 20}));

    ComPtr<IOleControl> control = c.query<IOleControl>();
    // While events are frozen the sink is not even asked, so its refusal has no effect and the
    // stock colour put succeeds.
    control->FreezeEvents(TRUE);
    sink->changed.clear();
    sink->asked.clear();
    sink->refuse = true;
    EXPECT_EQ(c->put_ForeColor(0x00FF00), S_OK);
    EXPECT_EQ(c->put_GridColumns(9), S_OK);
    EXPECT_TRUE(sink->changed.empty());
    EXPECT_TRUE(sink->asked.empty());
    // Pairs with the freeze above, since hosts are expected to balance the two calls.
    control->FreezeEvents(FALSE);
}

TEST_F(ControlTest, LabelsWhileAutomaticTellTheirChangeAndSetTheFlag) {
    ComPtr<IScopePlenvar> c = make();
    ComPtr<NotifySink> sink = makeSink<NotifySink>();
    adviseOn(c.get(), IID_IPropertyNotifySink, sink.get());
    EXPECT_EQ(c->put_LabelXL(Bstr("left").get()), S_OK);
    EXPECT_EQ(c->put_LabelXL(Bstr("left").get()), S_OK);
    // The second put carries the same text and so tells the sink nothing.
    EXPECT_EQ(sink->changed, (std::vector<DISPID>{1}));
    BSTR out = nullptr;
    c->get_LabelXL(&out);
    // Attaching takes over the string the getter returned, so it is freed with the temporary.
    EXPECT_EQ(Bstr::attach(out).utf8(), "left");
}

TEST_F(ControlTest, StreamRoundTripsByteForByteAndRefusesStrangeVersions) {
    ComPtr<IScopePlenvar> c = make();
    c->put_Caption(Bstr("Scope").get());
    c->put_LabelYT2(Bstr("top two").get());
    c->put_GridRows(7);
    c->put_TraceColor(0x112233);
    c->put_SegmentSize(100);
    // Set to something other than its default so that the read after loading can tell whether the
    // stream carries it.
    c->put_SampleValueTipsRadix(16);
    const std::vector<uint8_t> first = save(c.get());
    ASSERT_GE(first.size(), 12u);
    uint32_t version = 0;
    // The stream opens with its version as a 32-bit number, low byte first.
    std::memcpy(&version, first.data(), 4);
    EXPECT_EQ(version, 0x0E00u);

    ComPtr<IScopePlenvar> d = make();
    ASSERT_EQ(load(d.get(), first), S_OK);
    // Saving the loaded control again must give identical bytes; a property written in one place
    // and read in another would show up here.
    EXPECT_EQ(save(d.get()), first);
    INT radix = 0;
    d->get_SampleValueTipsRadix(&radix);
    // The 16 set on the first control is not part of the stream, so the loaded one still has the
    // default of 10.
    EXPECT_EQ(radix, 10);
    LONG rows = 0;
    d->get_GridRows(&rows);
    EXPECT_EQ(rows, 7);
    EXPECT_EQ(d.query<IPersistStreamInit>()->IsDirty(), S_FALSE);

    std::vector<uint8_t> newer = first;
    // Changes the low byte of the version, making 0x0E00 into 0x0E01.
    newer[0] = 0x01;
    EXPECT_EQ(load(make().get(), newer), E_FAIL);
    // Three bytes end the stream inside the version itself, which must fail too and not be read as
    // a number.
    EXPECT_EQ(load(make().get(), {0x00, 0x0E, 0x00}), E_FAIL);
}

// Saved pairs come back as they were, whatever order the stream sets them in.
TEST_F(ControlTest, AScrolledControlWithANegativeRangeAndAWidePageLoadsWhole) {
    ComPtr<IScopePlenvar> c = make();
    // Enough samples for a page of two million and a start position beyond zero, since a control
    // without data refuses such a start.
    std::vector<int16_t> samples(3000000, 0);
    ASSERT_EQ(c->AddChannelSource(makeSource(samples, 1).get(), nullptr), S_OK);
    // The puts depend on this order: the limit must rise before the page width, or the page would
    // be clamped to 1048576, and the minimum must go below zero first, or a maximum of -10 would
    // be raised to 1.
    c->put_MaxPageWidth(4000000);
    c->put_PageWidth(2000000);
    c->put_MinSampleValue(-100);
    c->put_MaxSampleValue(-10);
    c->put_StartSample(12345);
    const std::vector<uint8_t> bytes = save(c.get());

    ComPtr<IScopePlenvar> d = make();
    // The second control has no source, so the start sample must be restored without the check
    // that makes an ordinary put fail on an empty control. The page and range must likewise come
    // through unclamped.
    ASSERT_EQ(load(d.get(), bytes), S_OK);
    uint32_t page = 0, maxPage = 0;
    LONG lo = 0, hi = 0;
    uint64_t start = 0;
    d->get_PageWidth(&page);
    d->get_MaxPageWidth(&maxPage);
    d->get_MinSampleValue(&lo);
    d->get_MaxSampleValue(&hi);
    d->get_StartSample(&start);
    EXPECT_EQ(page, 2000000u);
    EXPECT_EQ(maxPage, 4000000u);
    EXPECT_EQ(lo, -100);
    EXPECT_EQ(hi, -10);
    EXPECT_EQ(start, 12345u);
}

TEST_F(ControlTest, EventsReachAVtableSinkInOrder) {
    ComPtr<IScopePlenvar> c = make();
    ComPtr<EventSink> sink = makeSink<EventSink>();
    adviseOn(c.get(), IID__IScopePlenvarEvents, sink.get());
    // Both ids start at a value that no source gets here.
    uint32_t a = 99, b = 99;
    ASSERT_EQ(c->AddChannelSource(makeSource<int16_t>({1, 2, 3, 4}, 2).get(), &a), S_OK);
    ASSERT_EQ(c->AddChannelSource(makeSource<uint8_t>({1, 2, 3}, 1).get(), &b), S_OK);
    // The ends are kept as given, even reversed and past the few samples there are. Repeating the
    // same selection raises no second event.
    EXPECT_EQ(c->SetSelection(5, 2), S_OK);
    EXPECT_EQ(c->SetSelection(5, 2), S_OK);
    EXPECT_EQ(c->RemoveChannelSource(0), S_OK);
    // A failed removal must leave no entry in the log.
    EXPECT_EQ(c->RemoveChannelSource(7), E_INVALIDARG);
    EXPECT_EQ(c->ResetScopeData(), S_OK);
    // The reset reports a single removal with the id 4294967295, which stands for all sources, and
    // not one event per source.
    EXPECT_EQ(sink->log, (std::vector<std::string>{"added:0", "added:1", "sel:5,2", "removed:0",
                                                   "removed:4294967295"}));
    // The selection outlives the reset.
    uint64_t s = 0, e = 0;
    c->GetSelection(&s, &e);
    EXPECT_EQ(s, 5u);
    EXPECT_EQ(e, 2u);
}

TEST_F(ControlTest, SourcesGetTheirIdsAndTheFirstSetsThePage) {
    ComPtr<IScopePlenvar> c = make();
    uint32_t id = 0;
    // Two hundred values in two channels make 100 frames and take channel ids 0 and 1, so the
    // three-channel source below gets 2 to 4.
    ASSERT_EQ(c->AddChannelSource(makeSource(std::vector<int16_t>(200), 2).get(), &id), S_OK);
    ASSERT_EQ(
        c->AddChannelSource2(makeSource(std::vector<int16_t>(3000), 3).get(), nullptr, 0, &id),
        S_OK);
    EXPECT_EQ(id, 1u);
    uint32_t first = 0, source = 0, page = 0, count = 0;
    EXPECT_EQ(c->GetFirstChannelIdForSource(1, &first), S_OK);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(c->GetSourceIdFromChanId(4, &source), S_OK);
    EXPECT_EQ(source, 1u);
    c->get_PageWidth(&page);
    EXPECT_EQ(page, 100u); // the first source's 100 frames; the second leaves it
    ASSERT_EQ(c->AddChannelSource(makeSource(std::vector<int16_t>(3), 1).get(), &id), S_OK);
    uint32_t ids[1] = {99};
    uint32_t size = 1;
    // There are three sources but room for one id, hence S_FALSE with only the first slot written.
    EXPECT_EQ(c->EnumChannelSourceIds(&size, ids), S_FALSE);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(c->EnumChannelSourceIds(&size, nullptr), S_OK);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(c->GetChannelSourceCount(&count), S_OK);
    EXPECT_EQ(count, 3u);

    ComPtr<IScopePlenvar> d = make();
    EXPECT_EQ(d->RefreshChannelSource(kNoId), S_FALSE);
    ASSERT_EQ(d->AddChannelSource(makeSource(std::vector<int16_t>(4), 1).get(), nullptr), S_OK);
    d->get_PageWidth(&page);
    // One channel of four samples would give a page of 4, which is raised to the smallest width of
    // 8.
    EXPECT_EQ(page, 8u);
    // The plain pointer lets the case add samples later; it stays valid because the control holds
    // the source after the temporary reference is gone.
    MemorySource<int16_t>* raw = nullptr;
    ASSERT_EQ(d->AddChannelSource(makeSource(std::vector<int16_t>(10), 1, &raw).get(), nullptr),
              S_OK);
    // Ten samples and ninety more give 100, which the control reports only after the refresh.
    raw->grow(std::vector<int16_t>(90));
    EXPECT_EQ(d->RefreshChannelSource(1), S_OK);
    uint64_t max = 0;
    d->get_MaxSampleCount(&max);
    EXPECT_EQ(max, 100u);
    // The zero arguments are refused with E_INVALIDARG, not with the E_FAIL that a file that
    // cannot be opened gives in the file case below.
    EXPECT_EQ(d->AddFileChannelSource(Bstr("x").get(), Bstr("x").get(), VT_I2, 0, 16, 0, 0, 0, &id),
              E_INVALIDARG);
}

TEST_F(ControlTest, ABufferHandedThroughDispatchIsCopiedForTheSource) {
    ComPtr<IScopePlenvar> c = make();
    {
        // The braces end the life of the caller's array and variants before the source is read. A
        // source that only kept a pointer to the caller's memory would then read what has been
        // freed.
        SAFEARRAY* sa = SafeArrayCreateVector(VT_I2, 0, 6);
        for (int i = 0; i < 6; ++i)
            static_cast<int16_t*>(sa->pvData)[i] = int16_t(10 * i);
        Variant buffer = Variant::array(sa);
        Variant result;
        ASSERT_EQ(invoke(c.get(), 201, DISPATCH_METHOD,
                         {Variant::text("buf"), buffer, Variant::i4(2), Variant::i4(0),
                          Variant::boolean(false)},
                         &result),
                  S_OK);
    } // the caller's array is gone here
    ComPtr<IScopePlenvarChannelSource> source;
    ASSERT_EQ(c->GetChannelSource(0, source.out()), S_OK);
    Variant v;
    EXPECT_EQ(source->GetSampleValue(1, 2, &v), S_OK);
    // Frame 2 of channel 1 is index 2 * 2 + 1 = 5, and that element holds 10 * 5 = 50.
    EXPECT_EQ(v.iVal, 50);
}

TEST_F(ControlTest, FileSourceAddedByTheControlFiresAndReads) {
    auto path = zarn::test::testRoot() / "capture.raw";
    {
        // The inner scope closes the file, so its bytes are on disk before the control opens it.
        std::ofstream out(path, std::ios::binary);
        out.write("HDR!", 4);
        for (int16_t v : {1, -1, 2, -2, 3, -3})
            out.write(reinterpret_cast<const char*>(&v), 2);
    }
    ComPtr<IScopePlenvar> c = make();
    ComPtr<EventSink> sink = makeSink<EventSink>();
    adviseOn(c.get(), IID__IScopePlenvarEvents, sink.get());
    uint32_t id = 9;
    // The offset of 4 skips the "HDR!" bytes; the six 16-bit values after it make three frames of
    // two channels. Without the offset the header would be counted as samples.
    ASSERT_EQ(c->AddFileChannelSource(Bstr(path.string()).get(), Bstr("capture").get(), VT_I2, 2,
                                      16, 0, 1, 4, &id),
              S_OK);
    EXPECT_EQ(id, 0u);
    uint64_t max = 0;
    c->get_MaxSampleCount(&max);
    EXPECT_EQ(max, 3u);
    EXPECT_EQ(sink->log, (std::vector<std::string>{"added:0"}));
    EXPECT_EQ(c->AddFileChannelSource(Bstr("/nonexistent/file").get(), Bstr("x").get(), VT_I2, 1,
                                      16, 0, 1, 0, &id),
              E_FAIL);
}

// Sited in place by a host widget: mouse and wheel events on the control's own window reach the
// gestures, and the host hears the events by name.
TEST_F(ControlTest, EventsOnItsWindowReachTheGesturesAndTheHostHearsThem) {
    zarn::ole::ControlSite site;
    site.resize(400, 200);
    std::vector<std::string> heard;
    // Writes each event as its name followed by its arguments as text, so the whole sequence can
    // be compared as a list of strings.
    site.setEventHandler([&](const std::string& name, const std::vector<Variant>& args) {
        std::string line = name;
        for (const Variant& a : args)
            line += " " + text(a);
        heard.push_back(line);
    });
    // The host's steps have to come in this order: create the object, give it its default state,
    // then activate it in place, which provides the window searched for below.
    ASSERT_EQ(site.create("PlenvarUI.ScopeCtrl"), S_OK);
    ASSERT_EQ(site.initNew(), S_OK);
    ASSERT_EQ(site.activate(), S_OK);
    ComPtr<IScopePlenvar> c;
    ASSERT_EQ(site.dispatch()->QueryInterface(IID_IScopePlenvar, c.outVoid()), S_OK);
    ASSERT_EQ(c->AddChannelSource(makeSource(std::vector<int16_t>(1000, 0), 1).get(), nullptr),
              S_OK);
    QWidget* target = nullptr;
    // Several child widgets may belong to the control; the first one backed by a CWnd is taken,
    // and its client widget receives the mouse input.
    for (QWidget* w : site.findChildren<QWidget*>())
        if (CWnd* wnd = CWnd::FromWidget(w); wnd && !target)
            target = wnd->clientWidget();
    ASSERT_TRUE(target);
    site.show();
    // Until a paint has laid the plot out there is no area against which a mouse position could be
    // turned into a sample.
    target->grab(); // a first paint lays the plot out
    auto press = [&](QEvent::Type type, Qt::MouseButton button, QPoint at,
                     Qt::KeyboardModifiers keys = Qt::NoModifier) {
        // Qt reports the buttons still held after the event, so a release carries none while a
        // press or move carries the button.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        QMouseEvent e(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, keys);
        QCoreApplication::sendEvent(target, &e);
    };
    auto selection = [&] {
        uint64_t a = 0, b = 0;
        c->GetSelection(&a, &b);
        return std::pair{a, b};
    };
    press(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(200, 100));
    press(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(200, 100));
    // A plain click selects a single sample, with both ends on it.
    const auto [first, same] = selection();
    ASSERT_NE(first, kNoSample);
    EXPECT_EQ(same, first);
    // Shift keeps the start of the selection and moves only its end, here 100 pixels further right
    // and so to a later sample.
    press(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(300, 100), Qt::ShiftModifier);
    press(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(300, 100), Qt::ShiftModifier);
    const auto [start, end] = selection();
    EXPECT_EQ(start, first);
    EXPECT_GT(end, first);
    // Releasing the button adds no event, so the list holds the added source and one change per
    // press.
    EXPECT_EQ(heard,
              (std::vector<std::string>{
                  "OnSourceAdded 0",
                  "OnSelectionChange " + std::to_string(first) + " " + std::to_string(first),
                  "OnSelectionChange " + std::to_string(first) + " " + std::to_string(end)}));

    // An angle of 120 is one notch of a usual wheel. It narrows the page to three quarters: the
    // 1000 frames of the source become 750.
    QWheelEvent wheel(QPointF(200, 100), QPointF(target->mapToGlobal(QPoint(200, 100))), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
    uint32_t page = 0;
    c->get_PageWidth(&page);
    EXPECT_EQ(page, 750u);
    uint64_t before = 0, after = 0;
    c->get_StartSample(&before);
    // The pointer moves 50 pixels left, well beyond the drag distance of 4, so the right button
    // pans instead of merely clicking. The plot follows the pointer, which brings later samples
    // into view; the zoom before it is needed, since a page showing all 1000 samples would leave
    // nowhere to scroll.
    press(QEvent::MouseButtonPress, Qt::RightButton, QPoint(250, 100));
    press(QEvent::MouseMove, Qt::RightButton, QPoint(200, 100));
    press(QEvent::MouseButtonRelease, Qt::RightButton, QPoint(200, 100));
    c->get_StartSample(&after);
    EXPECT_GT(after, before);
    site.release();
}

} // namespace
} // namespace plenvarui::test
