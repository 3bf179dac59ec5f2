// The application object: value texts through the vtable and through IDispatch, buffers from
// files and from scratch (with memory that cannot be had), stand-alone graphics, the stubs and
// its registration.
#include "platform/system/page_alloc.h"
#include "scope/stdzarn/tests/fixture.h"

#include <fstream>

namespace stdzarn::test {
namespace {

// The cases call one application object, made anew for each of them, both directly and through
// Invoke, where a script's arguments arrive as variants. Failing calls get an output pointer
// preset to a non-null value, so that a null afterwards proves the call cleared it. Buffers made
// or loaded here are then questioned through their own interface. The object lives strictly
// between the base class's SetUp and TearDown, which register the classes and open and close COM.
class GlobalTest : public StdZarnTest {
protected:
    void SetUp() override {
        StdZarnTest::SetUp();
        // The base SetUp has to run first: creating the object needs the imported registration and
        // an initialized COM.
        global = make<IGlobal>(CLSID_Global);
        ASSERT_TRUE(global);
    }
    void TearDown() override {
        // The reference is dropped before the base TearDown calls CoUninitialize, since no object
        // should be released after COM has closed.
        global = nullptr;
        StdZarnTest::TearDown();
    }
    static std::string inRoot(const std::string& name) {
        return (zarn::test::testRoot() / name).string();
    }
    ComPtr<IGlobal> global;
};

// Takes over the string: it is freed here, so the caller must not use or free it afterwards.
std::string take(BSTR text) {
    std::string s = zarn::com::toUtf8(text);
    SysFreeString(text);
    return s;
}

TEST_F(GlobalTest, ValueTextsCarryTheirPrefixAndDecimals) {
    // The enumerators index dispids below, so their order has to match the order of the ids there.
    enum Member { Time, Volt, Freq, DB, Smpl };
    struct Row {
        Member member;
        double x;
        const char* text;
    };
    // Volts and seconds show three decimals, hertz and decibels one, samples none: 1500 samples
    // are 1.5 k, shown as "2 kSmpl". Decibels take no prefix, and a negative value gets its prefix
    // by magnitude.
    const Row rows[] = {
        {Volt, 0.0125, "12.500 mV"},
        {Freq, 2500000, "2.5 MHz"},
        {Smpl, 1500, "2 kSmpl"},
        {Volt, 0, "0.000 V"},
        {Volt, -0.0125, "-12.500 mV"},
        {Time, 1.5e-6, "1.500 <S"}, // the micro prefix is '<'
        {Time, 2e-15, "2.000 fS"},  // femto
        {Time, 1e-20, "0.000 fS"},  // below femto stays femto
        {Freq, 3e12, "3.0 THz"},    // tera
        {Freq, 1e20, "100000000.0 THz"},
        {Volt, 0.9999996, "1000.000 mV"}, // rounds up past the prefix it was chosen for
        {Volt, -2.5e-9, "-2.500 nV"},
        {DB, -3.01, "-3.0 dB"},
        {DB, 60, "60.0 dB"},
        {Smpl, -12, "-12 Smpl"},
    };
    const DISPID dispids[] = {0x5, 0x6, 0x7, 0x8, 0x9};
    for (const Row& r : rows) {
        // The presets make a call that does nothing fail the checks: hr would stay E_FAIL and the
        // text null.
        BSTR text = nullptr;
        HRESULT hr = E_FAIL;
        switch (r.member) {
        case Time:
            hr = global->TimeToString(r.x, &text);
            break;
        case Volt:
            hr = global->VoltToString(r.x, &text);
            break;
        case Freq:
            hr = global->FreqToString(r.x, &text);
            break;
        case DB:
            hr = global->dBToString(r.x, &text);
            break;
        case Smpl:
            // This member takes a whole number, unlike the other four, so the double of the row is
            // cast; the rows for it hold whole values.
            hr = global->SmplToSring(static_cast<LONG>(r.x), &text);
            break;
        }
        EXPECT_EQ(hr, S_OK) << r.text;
        EXPECT_EQ(take(text), r.text);
        // A script gets the same text; the number is converted to the member's type.
        Variant result;
        Variant arg = Variant::r8(r.x);
        ASSERT_EQ(invoke(global.get(), dispids[r.member], DISPATCH_METHOD, {arg}, result.out()),
                  S_OK)
            << r.text;
        ASSERT_EQ(result.vt, VT_BSTR);
        // The string still belongs to result, so it is read in place; take would free it while the
        // variant points to it.
        EXPECT_EQ(zarn::com::toUtf8(result.bstrVal), r.text);
    }
    EXPECT_EQ(global->VoltToString(1, nullptr), E_POINTER);
}

TEST_F(GlobalTest, LoadBufferHandsOutAWholeFileOrNothing) {
    // A signal file of three records written by a buffer.
    ComPtr<IZarnBuffer> source;
    ASSERT_EQ(global->CreateBuffer(0, 1e-6, -1, 1, dtInt16, 100, Bstr("src").get(), source.out()),
              S_OK);
    // CreateBuffer makes a single record, so the count is raised to three to show that LoadBuffer
    // brings in more than the first.
    ASSERT_EQ(source->put_Records(3), S_OK);
    const std::string path = inRoot("three.sig");
    ASSERT_EQ(source->SaveAs(Bstr(path).get()), S_OK);

    ComPtr<IZarnBuffer> loaded;
    ASSERT_EQ(global->LoadBuffer(Bstr(path).get(), loaded.out()), S_OK);
    LONG records = 0;
    LONGLONG size = 0;
    loaded->get_Records(&records);
    loaded->get_Size(&size);
    EXPECT_EQ(records, 3);
    EXPECT_EQ(size, 100);

    // The name ends in ".sig", so the refusal has to come from the content. The text is also far
    // shorter than a 512-byte header.
    const std::string text = inRoot("notes.sig");
    std::ofstream(text) << "these are plain notes, not a signal file\n";
    for (const std::string& bad : {text, inRoot("missing.sig")}) {
        // A raw pointer is used because a smart pointer would try to release the made-up address
        // 1.
        IZarnBuffer* none = reinterpret_cast<IZarnBuffer*>(1);
        EXPECT_EQ(global->LoadBuffer(Bstr(bad).get(), &none), E_FAIL) << bad;
        EXPECT_EQ(none, nullptr);
    }
    // Through IDispatch a failure reaches the script as the failing HRESULT.
    Variant result;
    EXPECT_EQ(invoke(global.get(), 0x1, DISPATCH_METHOD, {Variant::text(text)}, result.out()),
              E_FAIL);
}

TEST_F(GlobalTest, CreateBufferSetsOneRecordOrHandsOutNothing) {
    ComPtr<IZarnBuffer> b;
    ASSERT_EQ(global->CreateBuffer(-1e-3, 3e-3, -2, 2, dtInt16, 1000, Bstr("made").get(), b.out()),
              S_OK);
    double start = 0, finish = 0, min = 0, max = 0;
    dataType type{};
    LONG records = 0;
    LONGLONG size = 0;
    BSTR name = nullptr;
    b->get_Start(&start);
    b->get_Finish(&finish);
    b->get_Min(&min);
    b->get_Max(&max);
    b->get_Type(&type);
    b->get_Records(&records);
    b->get_Size(&size);
    b->get_Name(&name);
    EXPECT_EQ(start, -1e-3);
    EXPECT_EQ(finish, 3e-3);
    EXPECT_EQ(min, -2);
    EXPECT_EQ(max, 2);
    EXPECT_EQ(type, dtInt16);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(take(name), "made");
    LONG_PTR base = 0;
    ASSERT_EQ(b->get_BaseData(&base), S_OK);
    // 1000 samples of two bytes need 2000 bytes, which are rounded up to a block of 4096.
    EXPECT_EQ(zarn::sys::pageBlockSize(reinterpret_cast<void*>(base)), 4096u);
    const auto* samples = reinterpret_cast<const int16_t*>(base);
    EXPECT_TRUE(std::all_of(samples, samples + 1000, [](int16_t s) { return s == 0; }));

    // Memory that cannot be had: E_OUTOFMEMORY, no buffer handed out, no block kept.
    const size_t blocks = zarn::sys::pageBlockCount();
    IZarnBuffer* none = reinterpret_cast<IZarnBuffer*>(1);
    zarn::sys::injectPageAllocFailures(0, 1);
    EXPECT_EQ(global->CreateBuffer(0, 1, -1, 1, dtInt32, 1 << 20, nullptr, &none), E_OUTOFMEMORY);
    // The injection is switched off at once, so that the buffers created further down can get
    // their memory.
    zarn::sys::injectPageAllocFailures(0, 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(zarn::sys::pageBlockCount(), blocks);

    // A type without a byte width has no sample memory and still succeeds.
    ComPtr<IZarnBuffer> bits;
    EXPECT_EQ(global->CreateBuffer(0, 1, 0, 1, dtBit, 64, nullptr, bits.out()), S_OK);
    EXPECT_EQ(bits->get_BaseData(&base), E_FAIL);

    // A script passes the name as text and gets the buffer back.
    Variant result;
    // The arguments stand in the order of the C++ call and invoke reverses them, as IDispatch
    // wants the last one first. The output pointer is not among them: the buffer comes back in
    // result.
    ASSERT_EQ(invoke(global.get(), 0xa, DISPATCH_METHOD,
                     {Variant::r8(0), Variant::r8(1), Variant::r8(-1), Variant::r8(1),
                      Variant::i4(dtInt16), Variant::i4(10), Variant::text("script")},
                     result.out()),
              S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    ComPtr<IZarnBuffer> scripted;
    // The variant holds a plain IDispatch, so the buffer interface has to be asked for; scripted
    // then has a reference of its own.
    ASSERT_EQ(result.pdispVal->QueryInterface(IID_IZarnBuffer, scripted.outVoid()), S_OK);
    scripted->get_Size(&size);
    EXPECT_EQ(size, 10);
}

TEST_F(GlobalTest, CreateGraphicSetsTheWindowAndDoesNotAttachTheBuffer) {
    ComPtr<IZarnBuffer> b;
    ASSERT_EQ(global->CreateBuffer(0, 1e-3, -1, 1, dtInt16, 500, nullptr, b.out()), S_OK);
    // Both passes expect the same results, which shows that a given buffer changes nothing in the
    // new graphic.
    for (IZarnBuffer* with : {b.get(), static_cast<IZarnBuffer*>(nullptr)}) {
        ComPtr<IZarnGraphic> g;
        // The values all differ from one another, so swapped arguments would show in the getters.
        // rgMean is passed so that the rgMinMax read back below proves it was ignored.
        ASSERT_EQ(global->CreateGraphic(640, 480, 1e-4, 9e-4, -0.5, 0.75, with, rgMean, g.out()),
                  S_OK);
        double start = 0, finish = 0, min = 0, max = 0;
        g->get_Start(&start);
        g->get_Finish(&finish);
        g->get_Min(&min);
        g->get_Max(&max);
        EXPECT_EQ(start, 1e-4);
        EXPECT_EQ(finish, 9e-4);
        EXPECT_EQ(min, -0.5); // Top
        EXPECT_EQ(max, 0.75); // Bottom
        renderOpCode op{};
        g->get_RenderType(&op);
        EXPECT_EQ(op, rgMinMax); // the op code is not used
        ComPtr<IZarnBuffer> attached;
        EXPECT_EQ(g->get_Buffer(attached.out()), S_OK);
        EXPECT_EQ(attached.get(), nullptr);
        ComPtr<IDispatch> parent;
        // A graphic made this way belongs to no collection, so the call succeeds with a null
        // parent.
        EXPECT_EQ(g->get_Parent(parent.out()), S_OK);
        EXPECT_EQ(parent.get(), nullptr);
    }
    EXPECT_EQ(global->CreateGraphic(1, 1, 0, 1, 0, 1, nullptr, rgMinMax, nullptr), E_POINTER);
}

TEST_F(GlobalTest, StubsAnswerSuccessWithNothing) {
    EXPECT_EQ(global->MathBuffer(nullptr, nullptr, 3), S_OK);
    // The preset address shows that the stub really writes null and does not merely return S_OK.
    IZarnBuffers* buffers = reinterpret_cast<IZarnBuffers*>(1);
    EXPECT_EQ(global->get_ZarnBuffers(&buffers), S_OK);
    EXPECT_EQ(buffers, nullptr);
    IZarnRenders* renders = reinterpret_cast<IZarnRenders*>(1);
    EXPECT_EQ(global->get_ZarnRenders(&renders), S_OK);
    EXPECT_EQ(renders, nullptr);
}

TEST_F(GlobalTest, RegisteredAsTheLibrarysApplicationObject) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"StdZarn.Global", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Global);
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(LIBID_StdZarn, 1, 0, 0, lib.out()), S_OK);
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_Global, coclass.out()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    // This flag marks a coclass as an application object, whose members a script host can offer
    // without naming the object.
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FAPPOBJECT);
    // The attributes belong to the type info and go back through it, after the flags have been
    // read.
    coclass->ReleaseTypeAttr(attr);
    // Member names resolve as a script names them.
    OLECHAR name[] = u"SmplToSring";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    EXPECT_EQ(global->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 0x9);
}

} // namespace
} // namespace stdzarn::test
