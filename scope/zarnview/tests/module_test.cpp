// The server module: its registration (twice the same, removed whole), its class objects and
// the unload test while controls and cursors live.
#include "platform/registry/registry.h"
#include "scope/zarnview/tests/fixture.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zarnview::test {
namespace {

using zarn::reg::Hive;
using zarn::reg::Registry;

// Any failure to read yields the text "(missing)": no such key or value, or a value that does not
// convert to a string. A comparison then fails with readable text instead of dereferencing an
// empty optional.
std::string textValue(const std::string& key, const std::string& name = "") {
    auto v = Registry::instance().getValue(Hive::ClassesRoot, key, name);
    auto s = v ? v->asString() : std::nullopt;
    return s ? *s : "(missing)";
}

// Exports the whole classes hive through the zarnreg program and returns the file's text, so two
// registrations can be compared as plain strings. The old file is removed first; otherwise a
// failed export could hand back the text of an earlier one.
std::string exportClasses() {
    auto file = zarn::test::testRoot() / "classes.reg";
    std::filesystem::remove(file);
    auto r = zarn::test::runProgram(zarn::test::binDir() / "zarnreg",
                                    {"export", "HKEY_CLASSES_ROOT", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Passes the control module's path to the zarncom program and keeps only the exit code; the
// callers expect 0 for success.
int zarncom(const std::string& verb) {
    return zarn::test::runProgram(zarn::test::binDir() / "zarncom", {verb, viewPath().string()})
        .exitCode;
}

using ModuleTest = ZarnViewTest;

TEST_F(ModuleTest, RegistersBothClassesAndTheTypeLibrary) {
    const std::string control = "CLSID\\" + zarn::com::guidToString(CLSID_ZarnView);
    const std::string page = "CLSID\\" + zarn::com::guidToString(CLSID_ZarnViewPropPage);
    const std::string lib = "TypeLib\\" + zarn::com::guidToString(LIBID_ZARNVIEWLib) + "\\1.0";
    EXPECT_EQ(textValue(control), "ZarnView Control");
    EXPECT_EQ(textValue(control + "\\ProgID"), kZarnViewProgId);
    EXPECT_EQ(textValue(control + "\\InprocServer32"), viewPath().string());
    EXPECT_EQ(textValue(control + "\\InprocServer32", "ThreadingModel"), "Apartment");
    // The status bits are held as decimal text, so the comparison is between strings and not
    // numbers.
    EXPECT_EQ(textValue(control + "\\MiscStatus\\1"), "655761"); // 0x000A0191
    EXPECT_EQ(textValue(control + "\\Version"), "1.0");
    EXPECT_EQ(textValue(control + "\\TypeLib"), zarn::com::guidToString(LIBID_ZARNVIEWLib));
    for (const char* sub : {"\\Control", "\\Insertable"})
        EXPECT_TRUE(Registry::instance().keyExists(Hive::ClassesRoot, control + sub)) << sub;
    EXPECT_EQ(textValue(std::string(kZarnViewProgId) + "\\CLSID"),
              zarn::com::guidToString(CLSID_ZarnView));
    EXPECT_EQ(textValue(page), "ZarnView Property Page");
    EXPECT_EQ(textValue(std::string(kZarnViewPageProgId) + "\\CLSID"),
              zarn::com::guidToString(CLSID_ZarnViewPropPage));
    EXPECT_EQ(textValue(lib), "ZarnView ActiveX Control module");

    // The module is already registered when the test starts, as the checks above show. A second
    // registration must leave an export that is equal character for character, so a duplicated or
    // altered entry anywhere in the hive fails here.
    const std::string once = exportClasses();
    ASSERT_EQ(zarncom("register"), 0);
    EXPECT_EQ(exportClasses(), once);

    // Everything registered must go, the ProgID keys as well as the class keys. For the type
    // library the key looked for is the version key, "1.0", and not its parent.
    ASSERT_EQ(zarncom("unregister"), 0);
    for (const std::string& key :
         {control, page, std::string(kZarnViewProgId), std::string(kZarnViewPageProgId), lib})
        EXPECT_FALSE(Registry::instance().keyExists(Hive::ClassesRoot, key)) << key;
    // The waveform server's registration is untouched.
    EXPECT_EQ(textValue("CLSID\\" + zarn::com::guidToString(CLSID_ZarnGraphics)),
              "ZarnGraphics Class");
}

TEST_F(ModuleTest, ClassObjectsAndTheUnloadTest) {
    ComPtr<IDispatch> control = makeControl();
    ASSERT_TRUE(control);
    // RTLD_NOLOAD gives a handle only if the module is already in the process, so creating the
    // control has to come first. The handle counts as a reference of its own, which keeps the two
    // function pointers valid after the last object is gone; dlclose at the end gives it back.
    void* handle = ::dlopen(viewPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto canUnload = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllCanUnloadNow"));
    auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(
        ::dlsym(handle, "DllGetClassObject"));
    ASSERT_TRUE(canUnload && getClassObject);

    // Starts as a non-null value so that the null check below proves the call cleared it on
    // failure.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(CLSID_ZarnViewCursor, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // This class belongs to the waveform server, so the control's module must refuse it even
    // though it is registered.
    EXPECT_EQ(getClassObject(CLSID_ZarnGraphics, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    // The class object is held on purpose until just before the last unload check.
    ComPtr<IClassFactory> page;
    EXPECT_EQ(getClassObject(CLSID_ZarnViewPropPage, IID_IClassFactory, page.outVoid()), S_OK);

    EXPECT_EQ(canUnload(), S_FALSE);
    // GetCursor fills its out parameter; take the cursor through a by-reference argument.
    IDispatch* raw = nullptr;
    // IDispatch takes arguments in reverse order: args[0] is the last parameter, the cursor
    // returned by reference, and args[1] is the first, the cursor's index 1.
    VARIANT args[2];
    args[0].vt = VT_BYREF | VT_DISPATCH;
    args[0].ppdispVal = &raw;
    args[1].vt = VT_I2;
    args[1].iVal = 1;
    DISPPARAMS p{args, nullptr, 2, 0};
    ASSERT_EQ(
        control->Invoke(kGetCursor, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr),
        S_OK);
    ASSERT_NE(raw, nullptr);
    // The reference that came back through the argument is taken over, not added to. One reference
    // too many would keep the module busy and fail the last check.
    ComPtr<IDispatch> held = ComPtr<IDispatch>::attach(raw);
    control.reset();
    EXPECT_EQ(canUnload(), S_FALSE); // a handed-out cursor keeps the module
    // The cursor outlives its control and still answers.
    ComPtr<IZarnViewCursor> c = held.query<IZarnViewCursor>();
    ASSERT_TRUE(c);
    // Starts at -1 so that reading 0.0 proves the call wrote the value.
    double position = -1;
    EXPECT_EQ(c->get_Position(&position), S_OK);
    EXPECT_EQ(position, 0.0);
    // Both cursor pointers and the class object have to be released before the module may answer
    // S_OK; the control went earlier.
    c.reset();
    held.reset();
    page.reset();
    EXPECT_EQ(canUnload(), S_OK);
    ::dlclose(handle);
}

TEST_F(ModuleTest, TypeInformationNamesTheControlAndItsEvents) {
    ComPtr<IDispatch> control = makeControl();
    ComPtr<IProvideClassInfo2> info = control.query<IProvideClassInfo2>();
    ASSERT_TRUE(info);
    GUID source{};
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, IID__DZarnViewEvents);
    ComPtr<ITypeLib> lib;
    // Looks the library up by its identifier and version 1.0 in the registry, so this works only
    // while the module is registered.
    ASSERT_EQ(LoadRegTypeLib(LIBID_ZARNVIEWLib, 1, 0, 0, lib.out()), S_OK);
    ComPtr<ITypeInfo> cursor;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IZarnViewCursor, cursor.out()), S_OK);

    // The mouse modes as an enumeration of named values.
    ComPtr<ITypeInfo> modes;
    // Stops at the first enumeration found, since modes becomes non-null and ends the loop. If
    // there is none, the assertion after the loop reports it.
    for (UINT i = 0; i < lib->GetTypeInfoCount() && !modes; ++i) {
        TYPEKIND kind{};
        if (SUCCEEDED(lib->GetTypeInfoType(i, &kind)) && kind == TKIND_ENUM)
            lib->GetTypeInfo(i, modes.out());
    }
    ASSERT_TRUE(modes);
    Bstr name;
    // DISPID_UNKNOWN is -1, the same as MEMBERID_NIL, and so asks for the name of the type itself
    // and not of a member.
    modes->GetDocumentation(DISPID_UNKNOWN, name.out(), nullptr, nullptr, nullptr);
    EXPECT_EQ(std::u16string(name.get()), u"enumMouseMode");
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(modes->GetTypeAttr(&attr), S_OK);
    ASSERT_EQ(attr->cVars, 3);
    // The attributes belong to the type information, so attr must not be read after this call.
    modes->ReleaseTypeAttr(attr);
    const char16_t* names[] = {u"ModeNormal", u"ModeZoom", u"ModeDragScreen"};
    for (UINT i = 0; i < 3; ++i) {
        VARDESC* v = nullptr;
        ASSERT_EQ(modes->GetVarDesc(i, &v), S_OK);
        EXPECT_EQ(v->varkind, VAR_CONST);
        // Each value equals its place in the list: ModeNormal is 0, ModeZoom is 1 and
        // ModeDragScreen is 2.
        EXPECT_EQ(v->lpvarValue->lVal, LONG(i));
        BSTR text = nullptr;
        UINT count = 0;
        EXPECT_EQ(modes->GetNames(v->memid, &text, 1, &count), S_OK);
        EXPECT_EQ(std::u16string(text), names[i]);
        // GetNames hands the string over to the caller, which must free it.
        SysFreeString(text);
        modes->ReleaseVarDesc(v);
    }
}

} // namespace
} // namespace zarnview::test
