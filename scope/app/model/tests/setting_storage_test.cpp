// Saving and loading whole trees: complete replacement with the signature, values written
// again after a load, the registry store, and the setup file's guards (a refused write keeps
// the old file, every section is found however many there are, reads stop at 255 characters).
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "scope/app/model/tests/setting_fixture.h"

#include <filesystem>

namespace vtmodel::test {
namespace {

using zarn::reg::Hive;
using zarn::reg::Registry;
// The section path of a group is added below this key as subkeys, so the group Common of
// Application is found at Application\Common under it.
constexpr const char* kLastConfiguration = "Software\\Zarn\\Velotrace\\Last configuration";

// Reads one value through the profile call, separately from the storage classes. The default is
// empty, so a missing key and an empty value look the same. The buffer of 1024 is well above the
// 255 characters at which the storage stops.
std::string ProfileText(const char* section, const char* key, const std::string& file) {
    char text[1024] = {};
    GetPrivateProfileStringA(section, key, "", text, sizeof text, file.c_str());
    return text;
}

TEST_F(SettingTest, SavingReplacesTheWholeFileAndSignsIt) {
    // A section that is not part of the tree. It has to be gone after the save, which shows that
    // the file is replaced and not merged.
    ASSERT_TRUE(WritePrivateProfileStringA("Old", "Key", "1", setupFile_.c_str()));
    {
        // Nothing set: no values, yet the old content goes and the signature is written.
        VTSetupConfiguration config(setupFile_, "Application");
        // The new nodes enter the tree through the parent given to their constructors, so no
        // pointer is kept. Count is never set, and a value that was neither set nor loaded is not
        // written.
        new VTIntSettingValue(new VTCompositeSettingValue(config.GetRoot(), "Common"), "Count");
        ASSERT_TRUE(config.Save(setupFile_));
    }
    EXPECT_EQ(FileText(setupFile_), "[Zarn Applied]\nSignature=Velotrace\n");

    {
        VTSetupConfiguration config(setupFile_, "Application");
        auto* common = new VTCompositeSettingValue(config.GetRoot(), "Common");
        // Stays unset beside a value that is set, so the expected file shows that this is decided
        // value by value and not for a whole group.
        new VTIntSettingValue(common, "Unset");
        new VTIntSettingValue(common, "Count");
        common->GetItem("Count")->SetInt(3);
        auto* view = new VTCompositeSettingValue(common, "View");
        new VTBoolSettingValue(view, "Shown");
        // A bool is stored as a digit, so true is written as Shown=1.
        view->GetItem("Shown")->SetBool(true);
        ASSERT_TRUE(config.Save(setupFile_));
    }
    // Nested groups become one section name joined with backslashes. A parent comes before its
    // sub-group, and the signature section is last.
    EXPECT_EQ(FileText(setupFile_), "[Application\\Common]\nCount=3\n"
                                    "[Application\\Common\\View]\nShown=1\n"
                                    "[Zarn Applied]\nSignature=Velotrace\n");
}

TEST_F(SettingTest, ALoadedValueIsWrittenAgainByTheNextSave) {
    // Written with the profile call, so no setting object has ever had this value set.
    ASSERT_TRUE(
        WritePrivateProfileStringA("Application\\Common", "Kept", "12", setupFile_.c_str()));
    const std::string second = (zarn::test::testRoot() / "setups" / "second.ini").string();
    {
        VTSetupConfiguration config(setupFile_, "Application");
        auto* common = new VTCompositeSettingValue(config.GetRoot(), "Common");
        new VTIntSettingValue(common, "Kept");
        new VTIntSettingValue(common, "Missing");
        ASSERT_TRUE(config.Load(setupFile_));
        // Loading marks a value to be written like setting it does. Without that, a load followed
        // by a save would drop what the program had not touched. The second file is new, so its
        // value can only have come through the tree.
        ASSERT_TRUE(config.Save(second));
    }
    EXPECT_EQ(ProfileText("Application\\Common", "Kept", second), "12");
    // Missing was in no file, so the load did not mark it and nothing is written for it.
    EXPECT_EQ(ProfileText("Application\\Common", "Missing", second), "");
}

TEST_F(SettingTest, AMissingSetupFileLoadsNothing) {
    VTSetupConfiguration config(setupFile_, "Application");
    auto* common = new VTCompositeSettingValue(config.GetRoot(), "Common");
    auto* text = new VTStringSettingValue(common, "Name", "default");
    // A file that does not exist is not an error. The load succeeds, the default stays, and
    // neither the value nor its group counts as loaded.
    EXPECT_TRUE(config.Load(setupFile_));
    std::string value;
    text->GetString(value);
    EXPECT_EQ(value, "default");
    EXPECT_FALSE(text->IsLoaded() || common->IsLoaded() || text->IsModified());
}

TEST_F(SettingTest, ARefusedWriteKeepsTheOldFileAndIsReported) {
    {
        VTSetupConfiguration config(setupFile_, "Application");
        // Has the same name as the value in Common but is never set, so the Name=first looked for
        // below can only be the one from Common.
        new VTStringSettingValue(config.GetRoot(), "Name", "");
        auto* common = new VTCompositeSettingValue(config.GetRoot(), "Common");
        new VTStringSettingValue(common, "Name", "");
        common->GetItem("Name")->SetString("first");
        ASSERT_TRUE(config.Save(setupFile_));
    }
    // The raw text is kept, not single values, so that any change to the file would be noticed.
    const std::string before = FileText(setupFile_);
    ASSERT_NE(before.find("Name=first"), std::string::npos);

    VTSetupConfiguration config(setupFile_, "Application");
    auto* common = new VTCompositeSettingValue(config.GetRoot(), "Common");
    new VTStringSettingValue(common, "Name", "");
    new VTStringSettingValue(common, "Note", "");
    // Could be stored by itself. It is here to show that one refused value holds back the whole
    // save, including the values that are fine.
    common->GetItem("Name")->SetString("second");
    common->GetItem("Note")->SetString("two\nlines"); // an INI file cannot hold it
    EXPECT_FALSE(config.Save(setupFile_));
    // Still has Name=first. A save that wrote value by value would have left "second" here before
    // failing on Note.
    EXPECT_EQ(FileText(setupFile_), before);

    // The same tree without the refused text saves.
    common->GetItem("Note")->SetString("one line");
    // The failed save left the tree as it was, so correcting the one text is enough and Name need
    // not be set again.
    EXPECT_TRUE(config.Save(setupFile_));
    EXPECT_EQ(ProfileText("Application\\Common", "Name", setupFile_), "second");
}

TEST_F(SettingTest, ASaveIntoAMissingFolderIsReported) {
    const std::string nowhere = (zarn::test::testRoot() / "missing" / "setup.ini").string();
    VTSetupConfiguration config(nowhere, "Application");
    new VTIntSettingValue(config.GetRoot(), "Count");
    config.GetRoot()->GetItem("Count")->SetInt(1);
    // The missing folder makes the save fail, and it is not created on the way, as the next line
    // checks.
    EXPECT_FALSE(config.Save(nowhere));
    EXPECT_FALSE(std::filesystem::exists(zarn::test::testRoot() / "missing"));
}

TEST_F(SettingTest, EverySectionOfALargeFileIsFound) {
    // Far more section names than 12,000 bytes hold.
    constexpr int kGroups = 1500;
    {
        VTSetupConfiguration config(setupFile_, "Application");
        // A section name is "Application\Group " with 18 characters plus the number. Over 1500
        // groups that makes 27,000 characters and 4,890 digits, so 31,890 without separators.
        for (int i = 0; i < kGroups; ++i) {
            auto* group =
                new VTCompositeSettingValue(config.GetRoot(), "Group " + std::to_string(i));
            new VTIntSettingValue(group, "Index");
            group->GetItem("Index")->SetInt(i);
        }
        ASSERT_TRUE(config.Save(setupFile_));
    }
    // A second tree with the same names and no values set, so whatever it holds after the load was
    // read from the file.
    VTSetupConfiguration config(setupFile_, "Application");
    std::vector<VTIntSettingValue*> values;
    for (int i = 0; i < kGroups; ++i)
        values.push_back(new VTIntSettingValue(
            new VTCompositeSettingValue(config.GetRoot(), "Group " + std::to_string(i)), "Index"));
    ASSERT_TRUE(config.Load(setupFile_));
    // A configuration given a file path has to use the file storage, whose list of sections is
    // what this case is about.
    auto* storage = dynamic_cast<VTFileSettingStorage*>(config.GetStorage());
    ASSERT_NE(storage, nullptr);
    // Groups 0, 750 and 1499. If the list of sections were cut short, the later ones would be
    // missing first.
    for (int i : {0, kGroups / 2, kGroups - 1}) {
        // Not the index of any group, so a value that was not filled in shows up as a failure, for
        // group 0 as well.
        int32_t v = -1;
        values[static_cast<size_t>(i)]->GetInt(v);
        EXPECT_EQ(v, i);
    }
}

TEST_F(SettingTest, AGroupNamedInsideAnotherSectionNameCountsAsPresent) {
    // Only the sub-group's section exists; the substring test lets the storage ask the file
    // for a value of the parent's section, which then simply is not there.
    ASSERT_TRUE(
        WritePrivateProfileStringA("Application\\Common", "Count", "4", setupFile_.c_str()));
    VTFileSettingStorage storage(setupFile_);
    // The names are joined into one text with a space after each. A search for "Application" or
    // "Common" therefore succeeds, though neither is a section by itself.
    EXPECT_EQ(storage.SectionList(), "Application\\Common ");
    EXPECT_EQ(storage.Read("Application", "Count"), "");
    EXPECT_EQ(storage.Read("Common", "Count"), "");
    EXPECT_EQ(storage.Read("Application\\Common", "Count"), "4");
    // Not part of the list even as a substring. The result is the same empty text as for the two
    // names above.
    EXPECT_EQ(storage.Read("Other", "Count"), "");
    // Exists looks for the key and not just the section: Absent is refused although its section is
    // there.
    EXPECT_TRUE(storage.Exists("Application\\Common", "Count"));
    EXPECT_FALSE(storage.Exists("Application\\Common", "Absent"));
}

TEST_F(SettingTest, ReadsStopAt255Characters) {
    const std::string longText(300, 'x');
    // Stored at full length through the profile call, so the cut to 255 characters seen below
    // happens on reading.
    ASSERT_TRUE(WritePrivateProfileStringA("Setup", "Long", longText.c_str(), setupFile_.c_str()));
    VTSetupConfiguration config(setupFile_, "Setup");
    auto* value = new VTStringSettingValue(config.GetRoot(), "Long", "");
    // A value directly below the root lives in the root's own section.
    ASSERT_TRUE(config.Load(setupFile_));
    std::string read;
    value->GetString(read);
    EXPECT_EQ(read, std::string(255, 'x'));
}

TEST_F(SettingTest, ABareNameLivesInTheWindowsFolder) {
    {
        // A name without a folder goes to the Windows folder, which the fixture has pointed into
        // the test folder.
        VTSetupConfiguration config("VTWin.ini", "Application");
        new VTIntSettingValue(config.GetRoot(), "Count");
        config.GetRoot()->GetItem("Count")->SetInt(8);
        ASSERT_TRUE(config.Save());
        // A full path for one call; the storage points at its own file again afterwards.
        ASSERT_TRUE(config.Save(setupFile_));
        // Saving elsewhere must not move the configuration, or a later Save without a path would
        // go to the other file.
        EXPECT_EQ(config.GetStorage()->GetFile(), (windows_ / "VTWin.ini").string());
    }
    EXPECT_EQ(ProfileText("Application", "Count", (windows_ / "VTWin.ini").string()), "8");
    EXPECT_EQ(ProfileText("Application", "Count", setupFile_), "8");
    // The profile call gets the bare name here and resolves it to the same folder, so both ways
    // reach one file.
    EXPECT_EQ(ProfileText("Zarn Applied", "Signature", "VTWin.ini"), "Velotrace");
}

TEST_F(SettingTest, TheRegistryKeepsTheLastConfiguration) {
    Registry& registry = Registry::instance();
    // Puts an old subkey in place, so that the save has something to remove that its own tree does
    // not know.
    ASSERT_EQ(registry.setValue(Hive::CurrentUser, std::string(kLastConfiguration) + "\\Stale",
                                zarn::reg::Value::string("Old", "1")),
              zarn::reg::Result::Success);
    {
        // An empty file name selects the registry in place of a file.
        VTSetupConfiguration config("", "Application");
        auto* common = new VTCompositeSettingValue(config.GetRoot(), "Common");
        new VTInt64SettingValue(common, "BufferSize");
        // 2 to the power of 40 does not fit in 32 bits, so a value narrowed anywhere on the way
        // would come back changed. It is stored as the decimal text 1099511627776.
        common->GetItem("BufferSize")->SetInt64(1ll << 40);
        ASSERT_TRUE(config.Save());
    }
    // A string value below Last configuration, the section path as subkeys; the old
    // content is gone and no signature file was written.
    const auto stored = registry.getValue(
        Hive::CurrentUser, std::string(kLastConfiguration) + "\\Application\\Common", "BufferSize");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, zarn::reg::ValueType::String);
    EXPECT_EQ(stored->asString(), "1099511627776");
    EXPECT_FALSE(
        registry.keyExists(Hive::CurrentUser, std::string(kLastConfiguration) + "\\Stale"));
    // A bare file name would have landed in this folder, so its being empty shows that no file was
    // written beside the registry.
    EXPECT_TRUE(std::filesystem::is_empty(windows_));

    VTSetupConfiguration config("", "Application");
    auto* common = new VTCompositeSettingValue(config.GetRoot(), "Common");
    auto* size = new VTInt64SettingValue(common, "BufferSize");
    auto* missing = new VTIntSettingValue(common, "Missing");
    // Load without a path reads from the storage the configuration was made with, here the
    // registry.
    ASSERT_TRUE(config.Load());
    int64_t value = 0;
    size->GetInt64(value);
    EXPECT_EQ(value, 1ll << 40);
    EXPECT_TRUE(size->IsLoaded());
    EXPECT_FALSE(missing->IsLoaded());
    // A separate storage object needs no arguments and sees the same values, as both work on the
    // one key.
    VTRegSettingStorage storage;
    EXPECT_TRUE(storage.Exists("Application\\Common", "BufferSize"));
    EXPECT_FALSE(storage.Exists("Application\\Common", "Missing"));
}

TEST_F(SettingTest, ARefusedValueKeepsTheLastConfigurationInTheRegistry) {
    {
        VTSetupConfiguration config("", "Application");
        new VTStringSettingValue(config.GetRoot(), "Name", "");
        // Quotes and backslashes are accepted and have to come back unchanged. Of the texts in
        // this case only the one with a line break is refused.
        config.GetRoot()->GetItem("Name")->SetString("kept \"quoted\" C:\\path");
        ASSERT_TRUE(config.Save());
    }
    VTSetupConfiguration config("", "Application");
    new VTStringSettingValue(config.GetRoot(), "Name", "");
    new VTStringSettingValue(config.GetRoot(), "Note", "");
    config.GetRoot()->GetItem("Name")->SetString("replaced");
    config.GetRoot()->GetItem("Note")->SetString("two\nlines");
    // The same rule as for files: one refused value fails the whole save.
    EXPECT_FALSE(config.Save());
    VTRegSettingStorage storage;
    // The old text is still there, so neither the removal of the old content nor the new Name took
    // effect.
    EXPECT_EQ(storage.Read("Application", "Name"), "kept \"quoted\" C:\\path");
    EXPECT_EQ(storage.Read("Application", "Note"), "");
}

TEST_F(SettingTest, ARegistryWithoutTheApplicationKeyStillTakesASave) {
    VTRegSettingStorage storage;
    EXPECT_EQ(storage.DeleteAll(), 2); // the base key is not there yet
    VTSetupConfiguration config("", "Application");
    new VTBoolSettingValue(config.GetRoot(), "AutoRestore");
    config.GetRoot()->GetItem("AutoRestore")->SetBool(true);
    // The missing key does not stop the save, which creates what it needs.
    ASSERT_TRUE(config.Save());
    EXPECT_EQ(storage.Read("Application", "AutoRestore"), "1");
    // The old content goes with the commit that stores the new one, here nothing.
    EXPECT_EQ(storage.DeleteAll(), 0);
    // DeleteAll only prepares the removal. Reads still give the old value, so a save that stops
    // before its commit loses nothing.
    EXPECT_EQ(storage.Read("Application", "AutoRestore"), "1");
    // No value was stored between DeleteAll and this call, so the commit puts nothing in place of
    // the old content and the value is gone.
    EXPECT_TRUE(storage.Commit());
    EXPECT_EQ(storage.Read("Application", "AutoRestore"), "");
}

} // namespace
} // namespace vtmodel::test
