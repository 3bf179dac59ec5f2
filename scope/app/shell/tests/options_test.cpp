// The options of the group "Common" on both stores through the setting tree: the 24 keys in
// their order, a round trip, the reset column and the stored system count.
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "scope/app/model/setup_configuration.h"
#include "scope/app/shell/app_options.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// In the order in which the group is written, which the file test relies on. The list is longer
// than the options object: BufferSize and the frame's flags, from FullScreen to Toolbar, are
// handed to the group separately.
const char* const kKeys[] = {"UserConfigPath",
                             "DefaultLoadPath",
                             "DefaultSavePath",
                             "AutoSavePath",
                             "SmartTab",
                             "RestoreFromDeep",
                             "ShowToolTip",
                             "PlayBackDelay",
                             "DefaultTraceAlignment",
                             "DefaultDecimMethod",
                             "BufferSize",
                             "NoDialog",
                             "AlwaysAbort",
                             "FullScreen",
                             "InfoView",
                             "SystemsCtrl",
                             "DisplaysCtrl",
                             "ChannelsCtrl",
                             "Toolbar",
                             "CursorHPrecision",
                             "CursorVPrecision",
                             "FftHPrecision",
                             "FftVPrecision",
                             "ParameterPrecision"};

// The paths, the switches and the delay, alignment and decimation values all differ from what
// ResetToDefaults gives, so a value that was not stored or not reset shows up. The three folders
// and the five precisions also differ among themselves, so that two keys exchanged by mistake
// would be noticed.
VTAppOptions changedOptions() {
    VTAppOptions o;
    o.UserConfigPath = "/data/setups/";
    o.DefaultLoadPath = "/data/in";
    o.DefaultSavePath = "/data/out";
    o.AutoSavePath = "/data/auto";
    o.SmartTab = false;
    o.RestoreFromDeep = true;
    o.ShowToolTip = false;
    o.PlayBackDelay = 350;
    o.DefaultTraceAlignment = 1;
    o.DefaultDecimMethod = 3;
    o.NoDialog = true;
    o.AlwaysAbort = true;
    o.CursorHPrecision = 4;
    o.CursorVPrecision = 5;
    o.FftHPrecision = 6;
    o.FftVPrecision = 7;
    o.ParameterPrecision = 2;
    return o;
}

// ShowToolTip is not compared here; the round trip checks it in the VTLoadedCommon that
// VTTakeCommonGroup returns. A new option has to be added here by hand, or its loss would go
// unseen.
void expectSame(const VTAppOptions& a, const VTAppOptions& b) {
    EXPECT_EQ(a.UserConfigPath, b.UserConfigPath);
    EXPECT_EQ(a.DefaultLoadPath, b.DefaultLoadPath);
    EXPECT_EQ(a.DefaultSavePath, b.DefaultSavePath);
    EXPECT_EQ(a.AutoSavePath, b.AutoSavePath);
    EXPECT_EQ(a.SmartTab, b.SmartTab);
    EXPECT_EQ(a.RestoreFromDeep, b.RestoreFromDeep);
    EXPECT_EQ(a.PlayBackDelay, b.PlayBackDelay);
    EXPECT_EQ(a.DefaultTraceAlignment, b.DefaultTraceAlignment);
    EXPECT_EQ(a.DefaultDecimMethod, b.DefaultDecimMethod);
    EXPECT_EQ(a.NoDialog, b.NoDialog);
    EXPECT_EQ(a.AlwaysAbort, b.AlwaysAbort);
    EXPECT_EQ(a.CursorHPrecision, b.CursorHPrecision);
    EXPECT_EQ(a.CursorVPrecision, b.CursorVPrecision);
    EXPECT_EQ(a.FftHPrecision, b.FftHPrecision);
    EXPECT_EQ(a.FftVPrecision, b.FftVPrecision);
    EXPECT_EQ(a.ParameterPrecision, b.ParameterPrecision);
}

class Options : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        // Only the name is made here. A test writes the file itself or relies on its absence.
        file_ = (zarn::test::testRoot() / "setup.ini").string();
    }
    std::string file_;
};

} // namespace

TEST_F(Options, RoundTripOnBothStores) {
    // The empty name selects the registry, the other the INI file; both must give the same
    // results.
    for (const std::string& file : {std::string(), file_}) {
        VTFrameState frame;
        // FullScreen and DisplaysCtrl are set against their defaults, so reading them back proves
        // that they were stored. InfoView keeps its default and must come back true.
        frame.FullScreen = true;
        frame.DisplaysCtrl = false;
        frame.HasToolbar = true;
        frame.Toolbar = false;
        {
            // The writing configuration ends with this block, so the values read below can come
            // only from the store and not from its tree.
            VTSetupConfiguration config(file, "Application");
            VTWriteCommonGroup(*config.GetRoot(), changedOptions(), 64 << 20, frame);
            ASSERT_TRUE(config.Save(file));
        }
        VTSetupConfiguration config(file, "Application");
        // The order matters: the group is declared first so that Load has settings to fill, and
        // VTTakeCommonGroup then carries the loaded values into the options.
        VTCompositeSettingValue& common = VTDeclareCommonGroup(*config.GetRoot());
        ASSERT_TRUE(config.Load(file));
        VTAppOptions loaded;
        const VTLoadedCommon got = VTTakeCommonGroup(common, loaded);
        expectSame(loaded, changedOptions());
        // The buffer size does not go into the options but comes back beside them, with a flag
        // that tells a stored value from none. 64 << 20 is 67108864 bytes.
        EXPECT_TRUE(got.BufferSizeLoaded);
        EXPECT_EQ(got.BufferSize, 64 << 20);
        EXPECT_TRUE(got.ShowToolTipLoaded);
        EXPECT_FALSE(got.ShowToolTip);
        EXPECT_TRUE(got.Frame.FullScreen);
        EXPECT_FALSE(got.Frame.DisplaysCtrl);
        EXPECT_TRUE(got.Frame.InfoView);
        EXPECT_FALSE(got.Frame.Toolbar) << (file.empty() ? "registry" : "file");
    }
}

TEST_F(Options, TheFileHoldsTheKeysInOrderWithItsSignature) {
    {
        VTSetupConfiguration config(file_, "Application");
        VTWriteCommonGroup(*config.GetRoot(), VTAppOptions{}, 128 << 20, VTFrameState{});
        ASSERT_TRUE(config.Save(file_));
    }
    std::ifstream in(file_);
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    // The section is named by the path through the setting tree, so the group "Common" under the
    // root "Application" gives this heading.
    size_t at = content.find("[Application\\Common]");
    ASSERT_NE(at, std::string::npos) << content;
    for (const char* key : kKeys) {
        // The search starts at the previous key, so a key written too early is not found again and
        // the assertion names it. The "=" keeps a name from matching the beginning of a longer
        // one.
        const size_t next = content.find(std::string(key) + "=", at);
        ASSERT_NE(next, std::string::npos) << key;
        EXPECT_GT(next, at) << key;
        at = next;
    }
    EXPECT_NE(content.find("BufferSize=134217728"), std::string::npos);
    EXPECT_NE(content.find("Toolbar=0"), std::string::npos); // the frame has none
    EXPECT_NE(content.find("UserConfigPath=./User"), std::string::npos);
    char signature[25] = {};
    // The signature has a section of its own outside the setting tree and is therefore read with
    // the profile function.
    GetPrivateProfileStringA("Zarn Applied", "Signature", "", signature, sizeof signature,
                             file_.c_str());
    EXPECT_STREQ(signature, "Velotrace");
}

TEST_F(Options, NothingStoredLoadsNothing) {
    VTSetupConfiguration config(file_, "Application");
    VTCompositeSettingValue& common = VTDeclareCommonGroup(*config.GetRoot());
    // The result is not checked, since there is no file to load; what counts is that the options
    // stay untouched.
    config.Load(file_);
    // Starting from changed values shows that nothing is overwritten: a loader that filled in
    // defaults for absent keys would fail the comparison.
    VTAppOptions options = changedOptions();
    const VTLoadedCommon got = VTTakeCommonGroup(common, options);
    expectSame(options, changedOptions());
    EXPECT_FALSE(got.BufferSizeLoaded);
    EXPECT_FALSE(got.Frame.FullScreen); // the frame's flags default to a plain frame
    EXPECT_TRUE(got.Frame.InfoView);
    EXPECT_TRUE(got.Frame.ChannelsCtrl);
}

TEST_F(Options, ResetColumn) {
    // A new object would hold some of the defaults already, so the reset starts from values that
    // differ from them.
    VTAppOptions o = changedOptions();
    o.ResetToDefaults();
    EXPECT_EQ(o.UserConfigPath, "./User");
    EXPECT_EQ(o.DefaultLoadPath, "./Signal Files");
    EXPECT_EQ(o.DefaultSavePath, "./Signal Files");
    EXPECT_EQ(o.AutoSavePath, "./Autosave");
    EXPECT_TRUE(o.SmartTab);
    EXPECT_FALSE(o.RestoreFromDeep);
    EXPECT_TRUE(o.ShowToolTip);
    EXPECT_EQ(o.PlayBackDelay, 200u); // not the initial 100
    EXPECT_EQ(o.DefaultTraceAlignment, 2);
    EXPECT_EQ(o.DefaultDecimMethod, 0);
    EXPECT_FALSE(o.NoDialog);
    EXPECT_FALSE(o.AlwaysAbort);
    EXPECT_EQ(o.CursorHPrecision, 4); // the precisions keep their values
    EXPECT_EQ(o.ParameterPrecision, 2);
}

TEST_F(Options, StoredSystemCount) {
    auto& registry = zarn::reg::Registry::instance();
    // The count lies directly under "Application", beside the group "Common" and not in it.
    const char* key = "Software\\Zarn\\Velotrace\\Last configuration\\Application";
    // The registry holds the count as text. 1 to 99 is accepted; 100, 0 and text that is no number
    // give the caller's fallback, here 3.
    const std::pair<const char*, int32_t> registryRows[] = {
        {"5", 5}, {"99", 99}, {"100", 3}, {"0", 3}, {"x", 3}};
    // Has to come before the loop, which leaves a value in the registry.
    EXPECT_EQ(VTStoredSystemCount("", 3), 3); // nothing stored
    for (const auto& [text, count] : registryRows) {
        ASSERT_EQ(registry.setValue(zarn::reg::Hive::CurrentUser, key,
                                    zarn::reg::Value::string("SystemCount", text)),
                  zarn::reg::Result::Success);
        EXPECT_EQ(VTStoredSystemCount("", 3), count) << text;
    }
    // The file treats a large count differently from the registry: 150 is cut to 99 instead of
    // giving the fallback. 0 gives the fallback in both.
    const std::pair<const char*, int32_t> fileRows[] = {{"2", 2}, {"150", 99}, {"0", 4}};
    for (const auto& [text, count] : fileRows) {
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the count is read. Opening it also empties what the previous row
        // wrote.
        std::ofstream(file_) << "[Application]\nSystemCount=" << text << "\n";
        EXPECT_EQ(VTStoredSystemCount(file_, 4), count) << text;
    }
    std::filesystem::remove(file_);
    EXPECT_EQ(VTStoredSystemCount(file_, 4), 4);
}
