// Registration, class objects and the module count of the server; dispids and slot order of
// its interfaces.
#include "platform/registry/registry.h"
#include "scope/stdzarn/tests/fixture.h"

#include <dlfcn.h>

namespace stdzarn::test {
namespace {

using zarn::reg::Hive;
using zarn::reg::Registry;

// An empty name reads the key's default value. An absent value and one that is not text both give
// "(missing)", so a failed comparison prints a readable text instead of dereferencing an empty
// optional.
std::string textValue(const std::string& key, const std::string& name = "") {
    auto v = Registry::instance().getValue(Hive::ClassesRoot, key, name);
    auto s = v ? v->asString() : std::nullopt;
    return s ? *s : "(missing)";
}

struct ClassRow {
    CLSID clsid;
    const char* progId;
    const char* description;
};
// The ProgIDs here carry no version; the tests append ".1" for the versioned form. A class added
// to the server needs a row here to be covered by the registration and creation tests.
const ClassRow kClasses[] = {
    {CLSID_ZarnBuffer, "StdZarn.ZarnBuffer", "ZarnBuffer Class"},
    {CLSID_ZarnGraphic, "StdZarn.ZarnGraphic", "ZarnGraphic Class"},
    {CLSID_Cycle, "StdZarn.Cycle", "Cycle Class"},
    {CLSID_Cycles, "StdZarn.Cycles", "Cycles Class"},
    {CLSID_Range, "StdZarn.Range", "Range Class"},
    {CLSID_Ranges, "StdZarn.Ranges", "Ranges Class"},
    {CLSID_ZarnBuffers, "StdZarn.ZarnBuffers", "ZarnBuffers Class"},
    {CLSID_ZarnGraphics, "StdZarn.ZarnGraphics", "ZarnGraphics Class"},
    {CLSID_ZarnParameter, "StdZarn.ZarnParameter", "ZarnParameter Class"},
    {CLSID_ZarnParameters, "StdZarn.ZarnParameters", "ZarnParameters Class"},
    {CLSID_Record, "StdZarn.Record", "Record Class"},
    {CLSID_Records, "StdZarn.Records", "Records Class"},
    {CLSID_ZarnPoint, "StdZarn.ZarnPoint", "ZarnPoint Class"},
    {CLSID_ZarnPoints, "StdZarn.ZarnPoints", "ZarnPoints Class"},
    {CLSID_Global, "StdZarn.Global", "Global Class"},
};

using ServerTest = RegisteredByToolTest;

// The body registers nothing itself, so the keys must already be in place when it starts. It
// checks the registered state first and unregisters last, because the second half removes what the
// first half reads.
TEST_F(ServerTest, RegistersFifteenClassesWithBothProgIdsAndTheTypeLibrary) {
    const std::string lib = zarn::com::guidToString(LIBID_StdZarn);
    for (const ClassRow& c : kClasses) {
        SCOPED_TRACE(c.progId);
        const std::string cls = "CLSID\\" + zarn::com::guidToString(c.clsid);
        const std::string versioned = std::string(c.progId) + ".1";
        EXPECT_EQ(textValue(cls), c.description);
        EXPECT_EQ(textValue(cls + "\\ProgID"), versioned);
        EXPECT_EQ(textValue(cls + "\\VersionIndependentProgID"), c.progId);
        EXPECT_EQ(textValue(cls + "\\InprocServer32"), serverPath().string());
        EXPECT_EQ(textValue(cls + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(textValue(cls + "\\TypeLib"), lib);
        EXPECT_TRUE(Registry::instance().keyExists(Hive::ClassesRoot, cls + "\\Programmable"));
        // The ProgID keys must lead back to the class: the plain ProgID names the versioned one
        // through CurVer, and the versioned one holds the CLSID.
        EXPECT_EQ(textValue(versioned + "\\CLSID"), zarn::com::guidToString(c.clsid));
        EXPECT_EQ(textValue(std::string(c.progId) + "\\CurVer"), versioned);
        EXPECT_EQ(textValue(c.progId), c.description);
    }
    // ZarnGraphics is also registered as a control, so it has keys that the loop over the common
    // ones does not cover.
    const std::string graphics = "CLSID\\" + zarn::com::guidToString(CLSID_ZarnGraphics);
    EXPECT_TRUE(Registry::instance().keyExists(Hive::ClassesRoot, graphics + "\\Control"));
    EXPECT_TRUE(Registry::instance().keyExists(Hive::ClassesRoot, graphics + "\\Insertable"));
    EXPECT_EQ(textValue(graphics + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(textValue(graphics + "\\ToolboxBitmap32"), serverPath().string() + ", 101");
    EXPECT_EQ(textValue(graphics + "\\Version"), "1.0");
    EXPECT_EQ(textValue("TypeLib\\" + lib + "\\1.0"), "StdZarn 1.0 Type Library");
    // Declared by the type library, never registered.
    EXPECT_FALSE(Registry::instance().keyExists(
        Hive::ClassesRoot, "CLSID\\" + zarn::com::guidToString(CLSID_ZarnRenders)));
    EXPECT_FALSE(Registry::instance().keyExists(Hive::ClassesRoot, "StdZarn.ZarnRenders"));

    // The tool runs as a separate process, so the checks after it also need this process to see
    // registry changes made by another one.
    auto r = zarn::test::runProgram(zarn::test::binDir() / "zarncom",
                                    {"unregister", serverPath().string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const ClassRow& c : kClasses) {
        EXPECT_FALSE(Registry::instance().keyExists(Hive::ClassesRoot,
                                                    "CLSID\\" + zarn::com::guidToString(c.clsid)));
        EXPECT_FALSE(Registry::instance().keyExists(Hive::ClassesRoot, c.progId));
        EXPECT_FALSE(
            Registry::instance().keyExists(Hive::ClassesRoot, std::string(c.progId) + ".1"));
    }
    // Unregistering removes the class and ProgID keys but leaves the type library entry in place.
    EXPECT_EQ(textValue("TypeLib\\" + lib + "\\1.0"), "StdZarn 1.0 Type Library");
}

TEST_F(ServerTest, EveryClassIsCreatableByProgIdAndAnswersItsBase) {
    for (const ClassRow& c : kClasses) {
        SCOPED_TRACE(c.progId);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(Bstr(std::string(c.progId) + ".1").get(), &clsid), S_OK);
        EXPECT_EQ(clsid, c.clsid);
        ComPtr<IDispatch> object;
        ASSERT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.outVoid()),
            S_OK);
        // Starting from 0 shows that the call itself wrote the 1, which means that the object
        // offers type information.
        UINT count = 0;
        EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
        // Global is only checked for creation and type information; the base interface checks
        // below do not apply to it.
        if (c.clsid == CLSID_Global)
            continue;
        ComPtr<IZarnComBasic> basic = object.query<IZarnComBasic>();
        ASSERT_TRUE(basic);
        ComPtr<IDispatch> parent;
        // Starts at a value other than the expected 0, so a getter that returns S_OK without
        // writing is caught.
        LONG creator = -1;
        // An object created on its own has no parent: the call still succeeds and hands back a
        // null pointer.
        EXPECT_EQ(basic->get_Parent(parent.out()), S_OK);
        EXPECT_FALSE(parent);
        EXPECT_EQ(basic->get_Creator(&creator), S_OK);
        EXPECT_EQ(creator, 0);
        ComPtr<ISupportErrorInfo> errors = object.query<ISupportErrorInfo>();
        ASSERT_TRUE(errors);
        // S_FALSE is the COM answer for an interface without rich error information; it is not a
        // failure code.
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    }
}

TEST_F(ServerTest, ClassObjectsAreKeptAndTheModuleCountsLiveObjects) {
    // This object also keeps the server loaded, which the lookup on the next line depends on.
    ComPtr<IZarnBuffer> b = buffer();
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so the functions
    // found below belong to the same module instance, and the same object count, as the buffer.
    // The handle holds a reference that dlclose gives back at the end.
    void* handle = ::dlopen(serverPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto canUnload = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllCanUnloadNow"));
    auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(
        ::dlsym(handle, "DllGetClassObject"));
    ASSERT_TRUE(canUnload && getClassObject);
    EXPECT_EQ(canUnload(), S_FALSE);
    ComPtr<IRanges> ranges;
    ASSERT_EQ(b->get_Ranges(ranges.out()), S_OK);
    // Releases the test's only pointer to the buffer, leaving the ranges as the object that still
    // holds the module.
    b.reset();
    EXPECT_EQ(canUnload(), S_FALSE); // the ranges outlive their buffer
    ranges.reset();
    EXPECT_EQ(canUnload(), S_OK);

    ComPtr<IClassFactory> one, two;
    ASSERT_EQ(getClassObject(CLSID_ZarnBuffer, IID_IClassFactory, one.outVoid()), S_OK);
    ASSERT_EQ(getClassObject(CLSID_ZarnBuffer, IID_IClassFactory, two.outVoid()), S_OK);
    // Two requests for one class give the same class object, not a new factory each time.
    EXPECT_EQ(one.get(), two.get());
    // A non-null start value shows that the failing call clears the out pointer, as COM callers
    // expect.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(CLSID_ZarnRenders, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(getClassObject(CLSID_ZarnBuffer, IID_IClassFactory, nullptr), E_POINTER);
    ::dlclose(handle);
}

// Names and dispids through the type information, and what Invoke reaches.
TEST_F(ServerTest, DispidsAndNamesMatchTheMemberTables) {
    struct Row {
        const char* name;
        DISPID id;
    };
    // Callers that bind late store these numbers, so changing one breaks them even though the C++
    // code still compiles. Id 0 marks the default member, here Name.
    const Row bufferRows[] = {{"Parent", 0x65},    {"Creator", 0x66},
                              {"Name", 0x0},       {"Start", 0x1},
                              {"Type", 0x6},       {"Size", 0x9},
                              {"Step", 0xb},       {"Render", 0x10},
                              {"GetIndex", 0x11},  {"Load", 0x12},
                              {"DataID", 0x17},    {"Ranges", 0x18},
                              {"Data", 0x1e},      {"CreateEmpty", 0x1f},
                              {"Color", 0x20},     {"BaseData", 0x23},
                              {"OutUnits", 0x32},  {"Range", 0x3a},
                              {"TimeStamp", 0x3f}, {"Reference", 0x45},
                              {"ExtClock", 0x4a},  {"GetBufferDescFromHeader", 0x29}};
    ComPtr<IZarnBuffer> b = buffer();
    for (const Row& r : bufferRows) {
        Bstr name(r.name);
        LPOLESTR names[] = {name.get()};
        // -99 is not an id in either table, so a lookup that succeeds without writing its result
        // fails the comparison.
        DISPID id = -99;
        EXPECT_EQ(b->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << r.name;
        EXPECT_EQ(id, r.id) << r.name;
    }
    ComPtr<IRanges> ranges;
    ASSERT_EQ(b->get_Ranges(ranges.out()), S_OK);
    // _NewEnum has the standard id -4, through which automation clients enumerate a collection,
    // and Item is the default member at 0.
    const Row rangesRows[] = {{"Count", 0x67}, {"_NewEnum", -4},  {"Buffer", 0x64},
                              {"Item", 0},     {"ActiveItem", 1}, {"Add", 2}};
    for (const Row& r : rangesRows) {
        Bstr name(r.name);
        LPOLESTR names[] = {name.get()};
        DISPID id = -99;
        EXPECT_EQ(ranges->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << r.name;
        EXPECT_EQ(id, r.id) << r.name;
    }

    // Invoke: a put, a get, and a member whose only out pointer is the result.
    Variant result;
    // These two puts prepare the reads that follow: with 100 samples and property 0x2 at 1.0, Step
    // is 1.0 / 100 = 0.01.
    EXPECT_EQ(invoke(b.get(), 0x9, DISPATCH_PROPERTYPUT, {Variant::i4(100)}, nullptr), S_OK);
    EXPECT_EQ(invoke(b.get(), 0x2, DISPATCH_PROPERTYPUT, {Variant::r8(1.0)}, nullptr), S_OK);
    ASSERT_EQ(invoke(b.get(), 0xb, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_R8);
    EXPECT_DOUBLE_EQ(result.dblVal, 0.01);
    // Cleared between calls so that an earlier result cannot satisfy the next check.
    result = Variant();
    ASSERT_EQ(invoke(b.get(), 0x11, DISPATCH_METHOD, {Variant::r8(1.0)}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    // Time 1.0 is the end of the buffer and would be index 100, so the answer is held at the last
    // sample, 99.
    EXPECT_EQ(result.lVal, 99);
    result = Variant();
    // A property get that takes an argument: index 2 is passed along with the get and selects
    // which value is returned.
    ASSERT_EQ(invoke(b.get(), 0x45, DISPATCH_PROPERTYGET, {Variant::i4(2)}, &result), S_OK);
    EXPECT_DOUBLE_EQ(result.dblVal, 0.5);
    // A script may not name an address for the header record.
    EXPECT_EQ(invoke(b.get(), 0x29, DISPATCH_METHOD,
                     {Variant::text("/nonexistent.sig"), Variant::i8(0x1000)}, nullptr),
              E_INVALIDARG);
}

// Slots by a raw vtable call: slot 7 Parent, 9 Name, 25/26 Size, 94 put ExtClock.
TEST_F(ServerTest, SlotOrderByRawVtableCalls) {
    ComPtr<IZarnBuffer> b = buffer();
    // The first word of a COM object is its vtable pointer. Slots 0 to 2 belong to IUnknown and 3
    // to 6 to IDispatch, so the interface's own members begin at slot 7. Reordering declarations
    // shifts these slots and breaks compiled clients.
    void** vtable = *reinterpret_cast<void***>(b.get());
    using PutI8 = HRESULT (*)(IZarnBuffer*, LONGLONG);
    using GetI8 = HRESULT (*)(IZarnBuffer*, LONGLONG*);
    using PutI4 = HRESULT (*)(IZarnBuffer*, LONG);
    using GetI4 = HRESULT (*)(IZarnBuffer*, LONG*);
    // The object is passed explicitly as the first argument, where a member call passes this.
    // Writing through slot 26 and reading 7 back through slot 25 shows that the two are a matching
    // pair.
    ASSERT_EQ(reinterpret_cast<PutI8>(vtable[26])(b.get(), 7), S_OK);
    LONGLONG size = 0;
    ASSERT_EQ(reinterpret_cast<GetI8>(vtable[25])(b.get(), &size), S_OK);
    EXPECT_EQ(size, 7);
    // Written by slot number but read back through the declared method, which ties the number to
    // the interface declaration.
    ASSERT_EQ(reinterpret_cast<PutI4>(vtable[94])(b.get(), 42), S_OK);
    LONG ext = 0;
    EXPECT_EQ(b->get_ExtClock(&ext), S_OK);
    EXPECT_EQ(ext, 42);
    LONG creator = -1;
    ASSERT_EQ(reinterpret_cast<GetI4>(vtable[8])(b.get(), &creator), S_OK);
    EXPECT_EQ(creator, 0);

    ComPtr<IRange> range;
    ASSERT_EQ(b->get_Range(0, range.out()), S_OK);
    void** rv = *reinterpret_cast<void***>(range.get());
    // The cast to IZarnBuffer only lets PutI4 be reused; the pointer value is unchanged, and the
    // function called comes from the range's own table. Slot 29 there is the put of Cookie, as the
    // read below confirms.
    ASSERT_EQ(reinterpret_cast<PutI4>(rv[29])(reinterpret_cast<IZarnBuffer*>(range.get()), 5),
              S_OK);
    LONG cookie = 0;
    EXPECT_EQ(range->get_Cookie(&cookie), S_OK);
    EXPECT_EQ(cookie, 5);
}

} // namespace
} // namespace stdzarn::test
