// Registration of the test server with the real tools, creation through the registry (also
// in a child process), the creation failures and the module's unload answer.
#include "platform/com/tests/test_fixture.h"
#include "platform/registry/registry.h"

#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <thread>

namespace zarn::com::test {
namespace {

using zarn::reg::Hive;
using zarn::reg::Registry;

// Checks the path from registry keys to live objects: what registration writes and removes, how
// creation succeeds or fails through those keys, and when the module may be unloaded. The
// RegistrationTest cases start from a server that ServerTest has already registered, on a thread
// that may create objects. They run zarncom and zarnreg as child processes and compare the outcome
// with the registry as this process reads it. RegistrarTest stands apart: it calls registerClass
// and unregisterClass directly, with a made-up control and a state it clears itself.
std::string textValue(const std::string& key, const std::string& name = "") {
    auto v = Registry::instance().getValue(Hive::ClassesRoot, key, name);
    auto s = v ? v->asString() : std::nullopt;
    // An absent value and one that is not a string both come back as this text, so a comparison
    // fails with a readable message and needs no check of its own.
    return s ? *s : "(missing)";
}

// Returns the whole class root as text, for comparing two states. Each call writes to the same
// file, so a caller has to keep the returned string and not the path.
std::string exportClasses() {
    auto file = zarn::test::testRoot() / "classes.reg";
    auto r = zarn::test::runProgram(zarn::test::binDir() / "zarnreg",
                                    {"export", "HKEY_CLASSES_ROOT", file.string()});
    // An ASSERT can't be used here, because it returns without a value and this function returns a
    // string.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using RegistrationTest = ServerTest;

TEST_F(RegistrationTest, WritesTheKeysOfClassesProgIdsTypeLibraryAndAppId) {
    const std::string server = testServerPath().string();
    const std::string cls = "CLSID\\{6A1D2C10-3B4E-4F50-9A61-7B8C9D0E1F20}";
    const std::string lib = "TypeLib\\{6A1D2C00-3B4E-4F50-9A61-7B8C9D0E1F20}\\1.0";
    // The ids are written out as text and not made with guidToString, so their format in the
    // registry is tested as well. describeServer sets no threading model, so the expected
    // "Apartment" comes from the defaults of the registration.
    const struct {
        std::string key, name, expected;
    } rows[] = {
        {"ZarnComTest.Values.1", "", "TestValues Class"},
        {"ZarnComTest.Values.1\\CLSID", "", "{6A1D2C10-3B4E-4F50-9A61-7B8C9D0E1F20}"},
        {"ZarnComTest.Values", "", "TestValues Class"},
        {"ZarnComTest.Values\\CurVer", "", "ZarnComTest.Values.1"},
        {cls, "", "TestValues Class"},
        {cls, "AppID", "{6A1D2C01-3B4E-4F50-9A61-7B8C9D0E1F20}"},
        {cls + "\\ProgID", "", "ZarnComTest.Values.1"},
        {cls + "\\VersionIndependentProgID", "", "ZarnComTest.Values"},
        {cls + "\\InprocServer32", "", server},
        {cls + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {cls + "\\TypeLib", "", "{6A1D2C00-3B4E-4F50-9A61-7B8C9D0E1F20}"},
        {lib, "", "ZarnComTest 1.0 Type Library"},
        {lib + "\\0\\win64", "", server},
        {lib + "\\FLAGS", "", "0"},
        {"Interface\\{6A1D2C20-3B4E-4F50-9A61-7B8C9D0E1F20}", "", "ITestValues"},
        {"Interface\\{6A1D2C20-3B4E-4F50-9A61-7B8C9D0E1F20}\\TypeLib", "Version", "1.0"},
        {"AppID\\{6A1D2C01-3B4E-4F50-9A61-7B8C9D0E1F20}", "", "ZarnComTest"},
        {"AppID\\ZarnComTest.DLL", "AppID", "{6A1D2C01-3B4E-4F50-9A61-7B8C9D0E1F20}"},
    };
    // EXPECT lets the loop go on, so one run shows every wrong row, each with its key and name.
    for (const auto& row : rows)
        EXPECT_EQ(textValue(row.key, row.name), row.expected) << row.key << " " << row.name;
    // Only the presence of this key counts, so it can't be a row of the table above.
    EXPECT_TRUE(Registry::instance().keyExists(Hive::ClassesRoot, cls + "\\Programmable"));
    // zarnreg reads the same keys.
    auto q = zarn::test::runProgram(
        zarn::test::binDir() / "zarnreg",
        {"query", "HKCR\\" + cls + "\\InprocServer32", "/v", "ThreadingModel"});
    EXPECT_EQ(q.exitCode, 0);
    EXPECT_NE(q.output.find("Apartment"), std::string::npos) << q.output;
}

TEST_F(RegistrationTest, RegisteringTwiceLeavesTheSameKeysAndUnregisteringKeepsTheRoots) {
    const std::string first = exportClasses();
    auto again = zarn::test::runProgram(zarncomPath(), {"register", testServerPath().string()});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    // Compares the full export, so a key that was added, doubled or changed anywhere under the
    // class root by the second registration would show.
    EXPECT_EQ(exportClasses(), first);

    auto gone = zarn::test::runProgram(zarncomPath(), {"unregister", testServerPath().string()});
    ASSERT_EQ(gone.exitCode, 0) << gone.output;
    auto& r = Registry::instance();
    for (const char* key :
         {"CLSID\\{6A1D2C10-3B4E-4F50-9A61-7B8C9D0E1F20}", "ZarnComTest.Values",
          "ZarnComTest.Values.1", "ZarnComTest.DispOnly",
          "AppID\\{6A1D2C01-3B4E-4F50-9A61-7B8C9D0E1F20}", "AppID\\ZarnComTest.DLL",
          "TypeLib\\{6A1D2C00-3B4E-4F50-9A61-7B8C9D0E1F20}"})
        EXPECT_FALSE(r.keyExists(Hive::ClassesRoot, key)) << key;
    // Other classes keep their keys under these two roots, so removing one server must not take
    // them away.
    EXPECT_TRUE(r.keyExists(Hive::ClassesRoot, "CLSID"));
    EXPECT_TRUE(r.keyExists(Hive::ClassesRoot, "AppID"));
    ComPtr<IUnknown> none;
    // The library file is still in place, so the failure shows that creation depends on the
    // registry keys alone.
    EXPECT_EQ(CoCreateInstance(CLSID_TestValues, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               none.outVoid()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(RegistrationTest, ToolCreatesAndCallsInAChildProcess) {
    // The arguments arrive as strings and have to be converted to LONG before Sum3 adds them: 1 +
    // 2 + 39 = 42.
    auto sum = zarn::test::runProgram(zarncomPath(),
                                      {"call", "ZarnComTest.Values", "Sum3", "1", "2", "39"});
    EXPECT_EQ(sum.exitCode, 0) << sum.output;
    EXPECT_EQ(sum.output, "42\n");
    auto text = zarn::test::runProgram(
        zarncomPath(), {"call", "ZarnComTest.Values", "Optional", "1", "2.5e0", "x y"});
    EXPECT_EQ(text.output, "1,2,x y\n"); // 2.5 rounds to the even 2
    auto failed =
        zarn::test::runProgram(zarncomPath(), {"call", "ZarnComTest.Values", "Fail", "jammed"});
    EXPECT_EQ(failed.exitCode, 1);
    // The number is E_INVALIDARG, which Fail returns, and the word after it is the text given to
    // reportError. Both have to survive the way through IDispatch to the tool.
    EXPECT_NE(failed.output.find("0x80070057 jammed"), std::string::npos) << failed.output;
    auto members = zarn::test::runProgram(zarncomPath(), {"members", "ZarnComTest.Values"});
    // The 22 is the DISPID from the server's table. The last pointer of Divide, ok, is shown as
    // the return type, and the two before it as out arguments.
    EXPECT_NE(
        members.output.find(
            "22\tmethod\tDivide(I4 a, I4 b, [out] I4* quotient, [out] I4* remainder) -> BOOL"),
        std::string::npos)
        << members.output;
    auto classes = zarn::test::runProgram(zarncomPath(), {"classes"});
    EXPECT_NE(classes.output.find("ZarnComTest.DispOnly.1"), std::string::npos) << classes.output;
    auto unknown = zarn::test::runProgram(zarncomPath(), {"call", "No.Such", "X"});
    EXPECT_EQ(unknown.exitCode, 1);
}

TEST_F(RegistrationTest, CreationFailuresAreTold) {
    auto& r = Registry::instance();
    // A class the server does not serve, registered against it anyway.
    const std::string hidden = "CLSID\\" + guidToString(CLSID_TestHidden);
    // The library exists and loads, but describeServer has no entry for this id. The error
    // therefore comes from the server and not from the loader, unlike in the loop below.
    r.setValue(Hive::ClassesRoot, hidden + "\\InprocServer32",
               zarn::reg::Value::string("", testServerPath().string()));
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_TestHidden, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               object.outVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    // Only an absolute path of a regular file is loaded.
    for (const char* path : {"libZarnComTestServer.so", "/nonexistent/libX.so", "/tmp"}) {
        // Each pass replaces the path of the one before. The three stand for a bare file name, a
        // file that does not exist and a directory.
        r.setValue(Hive::ClassesRoot, hidden + "\\InprocServer32",
                   zarn::reg::Value::string("", path));
        EXPECT_EQ(CoCreateInstance(CLSID_TestHidden, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   object.outVoid()),
                  CO_E_DLLNOTFOUND)
            << path;
    }
    CLSID clsid{};
    EXPECT_EQ(classIdOf("No.Such.Class", clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(classIdOf("ZarnComTest.Values", clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestValues);
    // The class is found and can be created, but it does not implement IStorage, so the failure
    // comes from asking the new object for that interface.
    EXPECT_EQ(CoCreateInstance(CLSID_TestValues, nullptr, CLSCTX_INPROC_SERVER, IID_IStorage,
                               object.outVoid()),
              E_NOINTERFACE);
    // A thread that did not initialise may not create.
    HRESULT other = S_OK;
    std::thread([&] {
        // Initialisation belongs to a thread, so that of the test's own thread does not count
        // here. The result is carried out in a variable and read only after join().
        other = CoCreateInstance(CLSID_TestValues, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 object.outVoid());
    }).join();
    EXPECT_EQ(other, CO_E_NOTINITIALIZED);
}

TEST_F(RegistrationTest, ModuleCountsLiveObjectsAndServerLocks) {
    ComPtr<ITestValues> values = makeValues();
    // RTLD_NOLOAD gives a handle only for a library that is already loaded, which is why an object
    // is created first. The functions found through it then belong to the very copy that serves
    // the object.
    void* handle = ::dlopen(testServerPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto canUnload = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllCanUnloadNow"));
    auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(
        ::dlsym(handle, "DllGetClassObject"));
    ASSERT_TRUE(canUnload && getClassObject);
    // S_FALSE means that the module is still in use, here by the one object in values. Once that
    // is released the answer has to turn to S_OK.
    EXPECT_EQ(canUnload(), S_FALSE);
    values.reset();
    EXPECT_EQ(canUnload(), S_OK);

    ComPtr<IClassFactory> a, b;
    ASSERT_EQ(getClassObject(CLSID_TestValues, IID_IClassFactory, a.outVoid()), S_OK);
    ASSERT_EQ(getClassObject(CLSID_TestValues, IID_IClassFactory, b.outVoid()), S_OK);
    // Two requests for one class id give the same class object, not a new one each time.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(canUnload(), S_OK); // class objects do not hold the module
    // A lock holds the module without any live object, and each TRUE has to be matched by one
    // FALSE.
    a->LockServer(TRUE);
    EXPECT_EQ(canUnload(), S_FALSE);
    a->LockServer(FALSE);
    EXPECT_EQ(canUnload(), S_OK);
    // Starts as a value that is not null, so that the check below proves the failed call has
    // cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(CLSID_TestHidden, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(getClassObject(CLSID_TestValues, IID_IClassFactory, nullptr), E_POINTER);
    // Aggregation asks for IUnknown only.
    ComPtr<IUnknown> inner;
    // Any outer object will do here, so the factory itself is passed. The call has to fail because
    // the interface asked for is not IUnknown.
    EXPECT_EQ(a->CreateInstance(a.get(), IID_ITestValues, inner.outVoid()), CLASS_E_NOAGGREGATION);
    ::dlclose(handle);
}

TEST(RegistrarTest, ControlKeysAreWrittenAndRemovedWhole) {
    // This case does not use ServerTest, so it has to clear away the keys of earlier cases itself.
    zarn::test::freshCaseState();
    ClassRegistration c;
    c.clsid = guid("{FBAAF305-0000-11D1-A79D-006097053D74}");
    c.friendlyName = "A Control";
    c.progId = "Lib.Ctrl.1";
    c.control = true;
    c.insertable = true;
    c.toolboxBitmap = 101;
    c.miscStatus = 131473;
    c.version = "1.0";
    c.threadingModel = "apartment";
    ASSERT_EQ(registerClass(c, "/opt/lib/libLib.so"), S_OK);
    const std::string key = "CLSID\\{FBAAF305-0000-11D1-A79D-006097053D74}";
    auto& r = Registry::instance();
    EXPECT_TRUE(r.keyExists(Hive::ClassesRoot, key + "\\Control"));
    EXPECT_TRUE(r.keyExists(Hive::ClassesRoot, key + "\\Insertable"));
    // The bitmap's number is joined to the path of the library, so 101 becomes
    // "/opt/lib/libLib.so, 101".
    EXPECT_EQ(textValue(key + "\\ToolboxBitmap32"), "/opt/lib/libLib.so, 101");
    // The key itself holds "0", and the status that was set goes into the subkey 1.
    EXPECT_EQ(textValue(key + "\\MiscStatus"), "0");
    EXPECT_EQ(textValue(key + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(textValue(key + "\\Version"), "1.0");
    // The model is written as it was given, in lower case, and not brought to the spelling
    // "Apartment".
    EXPECT_EQ(textValue(key + "\\InprocServer32", "ThreadingModel"), "apartment");
    EXPECT_EQ(textValue("Lib.Ctrl.1\\CLSID"), "{FBAAF305-0000-11D1-A79D-006097053D74}");
    // A key left over from an earlier version goes with the next registration.
    r.createKey(Hive::ClassesRoot, key + "\\Stale");
    c.insertable = false;
    ASSERT_EQ(registerClass(c, "/opt/lib/libLib.so"), S_OK);
    // Registration replaces the whole key of the class and does not merge into it. This is also
    // why Insertable is gone once the flag is off.
    EXPECT_FALSE(r.keyExists(Hive::ClassesRoot, key + "\\Stale"));
    EXPECT_FALSE(r.keyExists(Hive::ClassesRoot, key + "\\Insertable"));
    ASSERT_EQ(unregisterClass(c), S_OK);
    // Removal takes the class key with all its subkeys and the ProgID, but leaves the shared CLSID
    // root.
    EXPECT_FALSE(r.keyExists(Hive::ClassesRoot, key));
    EXPECT_FALSE(r.keyExists(Hive::ClassesRoot, "Lib.Ctrl.1"));
    EXPECT_TRUE(r.keyExists(Hive::ClassesRoot, "CLSID"));
}

} // namespace
} // namespace zarn::com::test
