// The library as a client meets it: registered with zarncom into the case's own registry and
// its classes created through the registry.
#include "platform/com/com.h"
#include "platform/com/ole/ole.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "scope/stdzarn/stdzarn.h"
#include "util/plenvarui/plenvarui.h"

#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace plenvarui::test {
namespace {

using zarn::com::Bstr;
using zarn::com::ComPtr;
using zarn::reg::Hive;
using zarn::reg::Registry;

// The expected InprocServer32 and ToolboxBitmap32 texts are built from this same path, so it has
// to be spelled exactly as zarncom receives it.
std::filesystem::path serverPath() {
    return zarn::test::libDir() / "libPlenvarUI.so";
}

// Every key and value below HKEY_CLASSES_ROOT as "key|name=text" lines.
void dump(const std::string& key, std::set<std::string>& out) {
    std::vector<zarn::reg::Value> values;
    Registry::instance().values(Hive::ClassesRoot, key, values);
    // The key gets a line of its own, so a key without values still counts. A default value has an
    // empty name and shows up as "key|=text".
    out.insert(key + "|");
    for (const auto& v : values)
        out.insert(key + "|" + v.name + "=" + v.asString().value_or("?"));
    // The walk goes down depth first. The root key is the empty string, so its children are passed
    // on without a leading backslash: "", then "CLSID", then "CLSID\{...}".
    std::vector<std::string> children;
    Registry::instance().subkeys(Hive::ClassesRoot, key, children);
    for (const auto& c : children)
        dump(key.empty() ? c : key + "\\" + c, out);
}

// A sorted set makes two snapshots comparable whatever order the registry lists its keys in.
std::set<std::string> classesRoot() {
    std::set<std::string> out;
    dump("", out);
    return out;
}

// Builds the expected snapshot in the line format of dump(): the application keys, then for each
// class the two ProgID trees and the CLSID tree, then the keys that differ between a control and a
// plain source.
std::set<std::string> expectedKeys() {
    const std::string lib = zarn::com::guidToString(LIBID_PlenvarUI);
    const std::string module = serverPath().string();
    // The first entry, "|", is the root key itself, which dump("") reports with an empty name.
    std::set<std::string> keys = {"|",
                                  "AppID|",
                                  "AppID\\" + lib + "|",
                                  "AppID\\" + lib + "|=PlenvarUI",
                                  "AppID\\PlenvarUI.DLL|",
                                  "AppID\\PlenvarUI.DLL|AppID=" + lib,
                                  "CLSID|"};
    struct Row {
        CLSID clsid;
        std::string friendly, progId;
        bool control;
    };
    for (const Row& r :
         {Row{CLSID_ChanSrcSimpleFile, "CChanSrcSimpleFile Object", "PlenvarUI.CChanSrcSimpleFile",
              false},
          Row{CLSID_ChanSrcSimple, "CChanSrcSimple Object", "PlenvarUI.SimpleChannelSrc", false},
          Row{CLSID_ScopeCtrl, "Plenvar Scope Control", "PlenvarUI.ScopeCtrl", true}}) {
        // For the control, `versioned` is "PlenvarUI.ScopeCtrl.1" and r.progId is
        // "PlenvarUI.ScopeCtrl". Both ProgIDs lead to the CLSID, CurVer leads from the plain one
        // to the versioned one, and the CLSID key points back to each.
        const std::string clsid = zarn::com::guidToString(r.clsid);
        const std::string cls = "CLSID\\" + clsid;
        const std::string versioned = r.progId + ".1";
        for (const std::string& line : {versioned + "|",
                                        versioned + "|=" + r.friendly,
                                        versioned + "\\CLSID|",
                                        versioned + "\\CLSID|=" + clsid,
                                        r.progId + "|",
                                        r.progId + "|=" + r.friendly,
                                        r.progId + "\\CLSID|",
                                        r.progId + "\\CLSID|=" + clsid,
                                        r.progId + "\\CurVer|",
                                        r.progId + "\\CurVer|=" + versioned,
                                        cls + "|",
                                        cls + "|=" + r.friendly,
                                        cls + "|AppID=" + lib,
                                        cls + "\\ProgID|",
                                        cls + "\\ProgID|=" + versioned,
                                        cls + "\\VersionIndependentProgID|",
                                        cls + "\\VersionIndependentProgID|=" + r.progId,
                                        cls + "\\InprocServer32|",
                                        cls + "\\InprocServer32|=" + module,
                                        cls + "\\InprocServer32|ThreadingModel=apartment",
                                        cls + "\\TypeLib|",
                                        cls + "\\TypeLib|=" + lib})
            keys.insert(line);
        // The sources are marked Programmable and have none of the control keys; the control has
        // those and no Programmable key.
        if (!r.control) {
            keys.insert(cls + "\\Programmable|");
            continue;
        }
        for (const std::string& line :
             {cls + "\\Control|", cls + "\\ToolboxBitmap32|",
              cls + "\\ToolboxBitmap32|=" + module + ", 1", cls + "\\MiscStatus|",
              cls + "\\MiscStatus|=0", cls + "\\MiscStatus\\1|", cls + "\\MiscStatus\\1|=131473",
              cls + "\\Version|", cls + "\\Version|=1.0"})
            keys.insert(line);
    }
    return keys;
}

// Gives each case an empty registry with the server registered in it and COM initialized. Classes
// can then be created by CLSID or ProgID, as a client would do it.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fresh state has to come before the registration, otherwise the keys would be written
        // to a registry the case does not use.
        zarn::test::freshCaseState();
        ASSERT_EQ(zarncom("register"), 0);
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override { CoUninitialize(); }
    // Runs in a process of its own, so what it writes reaches the test only through the registry.
    // The EXPECT prints the tool's output on failure, and the returned code lets the caller decide
    // whether to stop.
    int zarncom(const char* verb) {
        auto r =
            zarn::test::runProgram(zarn::test::binDir() / "zarncom", {verb, serverPath().string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.exitCode;
    }
};

// Takes one snapshot after the registration in SetUp, one after a second registration and one
// after unregistering. The first is compared with the full list of expected lines, the second with
// the first, and the third must hold nothing of the server.
TEST_F(ServerTest, RegistrationWritesExactlyTheClassAndApplicationKeysTheSameTwice) {
    std::set<std::string> first = classesRoot();
    // Keys the platform's own registration may add outside the server's entries are not
    // looked at; what lies under the server's names must match exactly.
    std::set<std::string> expected = expectedKeys();
    // Everything under CLSID and AppID counts as the server's, so a foreign class there would fail
    // the comparison. TypeLib lines are dropped even if they carry the name, and Interface lines
    // such as "|=IScopePlenvar" do not contain "PlenvarUI"; both are sampled separately below.
    std::set<std::string> ours;
    for (const auto& line : first)
        if ((line.find("PlenvarUI") != std::string::npos || line.rfind("CLSID", 0) == 0 ||
             line.rfind("AppID", 0) == 0 || line == "|") &&
            line.rfind("TypeLib", 0) != 0)
            ours.insert(line);
    EXPECT_EQ(ours, expected);
    const std::string lib = "TypeLib\\" + zarn::com::guidToString(LIBID_PlenvarUI);
    EXPECT_TRUE(first.count(lib + "\\1.0|=PlenvarUI 1.0 Type Library"));
    EXPECT_TRUE(first.count("Interface\\" + zarn::com::guidToString(IID_IScopePlenvar) +
                            "|=IScopePlenvar"));
    ASSERT_EQ(zarncom("register"), 0);
    // Compares the whole snapshot and not the filtered one, so a second registration may not
    // change TypeLib or Interface entries either.
    EXPECT_EQ(classesRoot(), first);

    ASSERT_EQ(zarncom("unregister"), 0);
    std::set<std::string> after = classesRoot();
    // The two container keys are shared with other servers and must survive the removal.
    EXPECT_TRUE(after.count("AppID|"));
    EXPECT_TRUE(after.count("CLSID|"));
    for (const auto& line : after)
        EXPECT_EQ(line.find("PlenvarUI"), std::string::npos) << line;
    // A bare CLSID or TypeLib key line holds a GUID and no name, so the search for "PlenvarUI"
    // above would miss it if it were left behind.
    EXPECT_EQ(after.count("CLSID\\" + zarn::com::guidToString(CLSID_ChanSrcSimple) + "|"), 0u);
    EXPECT_EQ(after.count(lib + "|"), 0u);
}

TEST_F(ServerTest, FileSourceMadeByProgIdReadsAFile) {
    auto path = zarn::test::testRoot() / "data.raw";
    // Six bytes make three 16-bit samples. The length is given explicitly because the text
    // contains zero bytes.
    std::ofstream(path, std::ios::binary).write("\x01\x00\x02\x00\x03\x00", 6);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"PlenvarUI.CChanSrcSimpleFile", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ChanSrcSimpleFile);
    ComPtr<IScopePlenvarChannelSource> source;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IScopePlenvarChannelSource,
                               source.outVoid()),
              S_OK);
    auto init = source.query<IChanSrcSimpleFileInit>();
    ASSERT_TRUE(init);
    Bstr name("n"), file(path.string());
    ASSERT_EQ(init->SetChannelSourceFile(name.get(), file.get(), VT_I2, 1, 16, 0, 0, 0), S_OK);
    uint64_t total = 0;
    ASSERT_EQ(source->GetTotalSampleCount(0, &total), S_OK);
    EXPECT_EQ(total, 3u);

    // This time the versioned ProgID is resolved, so both forms are covered, each with a different
    // class.
    ASSERT_EQ(CLSIDFromProgID(u"PlenvarUI.SimpleChannelSrc.1", &clsid), S_OK);
    ComPtr<IChanSrcSimpleInit> buffer;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IChanSrcSimpleInit,
                               buffer.outVoid()),
              S_OK);
}

// Loads the library directly and calls its two exported entry points, so the object count can be
// watched without the COM runtime holding references of its own.
TEST_F(ServerTest, ModuleStaysWhileAnObjectLivesAndKnowsOnlyItsClasses) {
    void* lib = dlopen(serverPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    using CanUnloadNow = HRESULT (*)();
    auto getClassObject = reinterpret_cast<GetClassObject>(dlsym(lib, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNow>(dlsym(lib, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnloadNow);

    // The library id is a valid GUID but names no class, so the factory lookup has to turn it
    // down.
    void* factory = nullptr;
    EXPECT_EQ(getClassObject(LIBID_PlenvarUI, IID_IClassFactory, &factory),
              CLASS_E_CLASSNOTAVAILABLE);
    for (REFCLSID clsid : {CLSID_ChanSrcSimpleFile, CLSID_ChanSrcSimple}) {
        ComPtr<IClassFactory> f;
        ASSERT_EQ(getClassObject(clsid, IID_IClassFactory, f.outVoid()), S_OK);
        ComPtr<IScopePlenvarChannelSource> source;
        ASSERT_EQ(f->CreateInstance(nullptr, IID_IScopePlenvarChannelSource, source.outVoid()),
                  S_OK);
        // The factory goes first, so that the S_FALSE below can only come from the living source.
        // Releasing the source must then bring the module back to S_OK.
        f.reset();
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        source.reset();
        EXPECT_EQ(canUnloadNow(), S_OK);
    }
    // The control is a window object and needs the GUI application before it is created; the
    // sources above do without it.
    zarn::ole::ensureGuiApplication();
    ComPtr<IClassFactory> f;
    ASSERT_EQ(getClassObject(CLSID_ScopeCtrl, IID_IClassFactory, f.outVoid()), S_OK);
    ComPtr<IScopePlenvar> control;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IScopePlenvar, control.outVoid()), S_OK);
    f.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    control.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
    // Both ComPtrs are empty by now. One that still held an object would call Release in code that
    // may already be unmapped.
    dlclose(lib);
}

TEST_F(ServerTest, SignalFileSavedByTheWaveformModelReadsAfterItsHeader) {
    // SetUp registers only the server under test, and the buffer class lives in another library.
    auto r =
        zarn::test::runProgram(zarn::test::binDir() / "zarncom",
                               {"register", (zarn::test::libDir() / "libStdZarn.so").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ComPtr<IZarnBuffer> buffer;
    ASSERT_EQ(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                               __uuidof(IZarnBuffer), buffer.outVoid()),
              S_OK);
    const LONG n = 300;
    buffer->put_Start(0);
    buffer->put_Finish(n * 1e-8);
    ASSERT_EQ(buffer->CreateEmpty(dtInt16, n), S_OK);
    LONG_PTR base = 0;
    ASSERT_EQ(buffer->get_BaseData(&base), S_OK);
    // The ramp runs from -5000 to 299 * 37 - 5000 = 6063, which fits into 16 bits. No value
    // repeats, so a read that starts one sample off fails at the first comparison.
    for (LONG i = 0; i < n; ++i)
        reinterpret_cast<int16_t*>(base)[i] = static_cast<int16_t>(i * 37 - 5000);
    auto path = (zarn::test::testRoot() / "signal.sig").string();
    ASSERT_EQ(buffer->SaveAs(Bstr(path).get()), S_OK);

    ComPtr<IScopePlenvarChannelSource> source;
    ASSERT_EQ(CoCreateInstance(CLSID_ChanSrcSimpleFile, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IScopePlenvarChannelSource, source.outVoid()),
              S_OK);
    Bstr name("signal"), file(path);
    // The last argument skips 512 header bytes. A wrong size would show in the sample count or in
    // the ramp compared below.
    ASSERT_EQ(source.query<IChanSrcSimpleFileInit>()->SetChannelSourceFile(name.get(), file.get(),
                                                                           VT_I2, 1, 16, 0, 0, 512),
              S_OK);
    uint64_t total = 0;
    ASSERT_EQ(source->GetTotalSampleCount(0, &total), S_OK);
    EXPECT_EQ(total, uint64_t(n));
    // The caller provides the array, here with room for all n samples, and GetChannelData fills it
    // in place.
    zarn::com::Variant dest = zarn::com::Variant::array(SafeArrayCreateVector(VT_I2, 0, n));
    uint32_t copied = 0;
    ASSERT_EQ(source->GetChannelData(0, 0, n, &dest, &copied), S_OK);
    // A short read stops the test here, before the loop compares elements that were never
    // delivered.
    ASSERT_EQ(copied, uint32_t(n));
    for (LONG i = 0; i < n; ++i)
        ASSERT_EQ(static_cast<int16_t*>(dest.parray->pvData)[i], i * 37 - 5000) << i;
}

} // namespace
} // namespace plenvarui::test
