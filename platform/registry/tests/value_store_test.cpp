// Keys and typed values: round trips, creation order, case rules and recursive delete.
#include "platform/registry/tests/registry_fixture.h"

#include <gtest/gtest.h>

namespace zarn::reg::testing {
namespace {

using Strings = std::vector<std::string>;

// Writes values of many kinds to a single key and reads them back from a copied file, so each has
// gone through the text form. Written and read lists are matched by position, which also checks
// creation order.
TEST_F(RegistryTest, TypedValuesReadBackThroughTheFile) {
    // Holds a zero, a line feed and a carriage return, bytes that would end a text early or break
    // its line.
    const std::vector<uint8_t> bytes{0x00, 0xff, 0x10, 0x0a, 0x0d};
    const std::vector<Value> written{
        Value::string("Text", "C:\\Program Files\\\"Zarn\" ; not a comment"),
        Value::string("Expand", "%ZarnDir%\\bin", ValueType::ExpandString),
        Value::string("", "the default"),
        Value::dword("Dword", 0xdeadbeef),
        Value::qword("Qword", 0x0123456789abcdefULL),
        Value::multiString("Multi", {"one", "two words", "ümlaut"}),
        Value::binary("Binary", bytes),
        Value::binary("Empty", {}),
        Value::string("Lines", "first\nsecond\r\n"), // cannot be quoted: stored as hex
        Value{"Short", ValueType::Dword, {1, 2}},    // malformed dword kept as it is
    };
    for (const auto& v : written)
        ASSERT_EQ(registry_.setValue(Hive::LocalMachine, "SOFTWARE\\Zarn", v), Result::Success)
            << v.name;

    Registry reread = freshCopy("reread");
    std::vector<Value> read;
    ASSERT_EQ(reread.values(Hive::LocalMachine, "SOFTWARE\\Zarn", read), Result::Success);
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(written[i].name);
        EXPECT_EQ(read[i].name, written[i].name);
        EXPECT_EQ(read[i].type, written[i].type);
        EXPECT_EQ(read[i].data, written[i].data);
    }
    EXPECT_EQ(read[0].asString(), "C:\\Program Files\\\"Zarn\" ; not a comment");
    EXPECT_EQ(read[1].asString(), "%ZarnDir%\\bin");
    EXPECT_EQ(read[3].asDword(), 0xdeadbeefU);
    EXPECT_EQ(read[4].asQword(), 0x0123456789abcdefULL);
    EXPECT_EQ(read[5].asMultiString(), (Strings{"one", "two words", "ümlaut"}));
    EXPECT_EQ(read[8].asString(), "first\nsecond\r\n");
    // Two bytes are too short for a dword, so the typed reading fails although type and bytes came
    // back intact.
    EXPECT_EQ(read[9].asDword(), std::nullopt);
    EXPECT_EQ(read[3].asString(), std::nullopt);
    EXPECT_EQ(read[0].asDword(), std::nullopt);
}

// Pins the exact bytes of both hive files, so a change to the writer fails here even if its output
// still reads back correctly. A key without values below the root still gets a section, as
// SOFTWARE does, and each section ends with a blank line.
TEST_F(RegistryTest, HiveFileIsRegedit4Text) {
    registry_.setValue(Hive::LocalMachine, "SOFTWARE\\Zarn", Value::string("", "x"));
    registry_.setValue(Hive::LocalMachine, "SOFTWARE\\Zarn", Value::string("Path", "a\\\"b\""));
    registry_.setValue(Hive::LocalMachine, "SOFTWARE\\Zarn", Value::dword("Count", 300));
    registry_.setValue(Hive::LocalMachine, "SOFTWARE\\Zarn\\Empty", Value::qword("Q", 1));
    // Removing the sole value must leave the key itself, seen as a bare section in the file.
    registry_.deleteValue(Hive::LocalMachine, "SOFTWARE\\Zarn\\Empty", "Q");
    registry_.setValue(Hive::ClassesRoot, ".qx", Value::multiString("M", {"a", "b"}));
    std::vector<uint8_t> longBytes(30, 0xab);
    // An empty path stores the value on the hive's root. That root gets its own section in the
    // file, while the machine root, which has no values, gets none. The 30 bytes are split into 21
    // on the first line and 9 on the next.
    registry_.setValue(Hive::CurrentUser, "", Value::binary("Long", longBytes));

    // 300 is 0x12c, written as eight digits. The multi-string a, b is stored as 61 00 62 00 and a
    // last 00 for the empty string that ends it. The Path text gets a backslash before its own
    // backslash and before both quotes.
    EXPECT_EQ(readText(registry_.hiveFile(Hive::LocalMachine)),
              "REGEDIT4\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zarn]\n"
              "@=\"x\"\n"
              "\"Path\"=\"a\\\\\\\"b\\\"\"\n"
              "\"Count\"=dword:0000012c\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zarn\\Empty]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.qx]\n"
              "\"M\"=hex(7):61,00,62,00,00\n"
              "\n");
    EXPECT_EQ(readText(registry_.hiveFile(Hive::CurrentUser)),
              "REGEDIT4\n"
              "\n"
              "[HKEY_CURRENT_USER]\n"
              "\"Long\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\n"
              "  ab,ab,ab,ab,ab,ab,ab,ab,ab\n"
              "\n");
}

TEST_F(RegistryTest, CreationOrderSurvivesSaveAndLoad) {
    // Neither list is in alphabetical order, so a store that sorted its names would fail.
    const Strings valueNames{"zeta", "Alpha", "mid", "", "beta"};
    for (const auto& name : valueNames)
        registry_.setValue(Hive::CurrentUser, "Order", Value::dword(name, 1));
    const Strings keyNames{"Zulu", "alpha", "Mike", "Bravo"};
    // Creating Inner makes its parent too, and the parent takes its place in the order at that
    // moment.
    for (const auto& name : keyNames)
        registry_.createKey(Hive::CurrentUser, "Order\\" + name + "\\Inner");
    // Overwriting and deleting keep the others where they were.
    registry_.setValue(Hive::CurrentUser, "Order", Value::string("Alpha", "now text"));
    registry_.deleteValue(Hive::CurrentUser, "Order", "mid");
    // A deleted name that comes back is new, so mid goes to the end, while the overwritten Alpha
    // keeps second place.
    registry_.setValue(Hive::CurrentUser, "Order", Value::dword("mid", 2));

    Registry reread = freshCopy("reread");
    std::vector<Value> values;
    ASSERT_EQ(reread.values(Hive::CurrentUser, "Order", values), Result::Success);
    EXPECT_EQ(namesOf(values), (Strings{"zeta", "Alpha", "", "beta", "mid"}));
    EXPECT_EQ(values[1].asString(), "now text");
    Strings subkeys;
    ASSERT_EQ(reread.subkeys(Hive::CurrentUser, "Order", subkeys), Result::Success);
    EXPECT_EQ(subkeys, keyNames);
}

// Writes one value twice under different spellings and expects one entry: the first spelling of
// key and name stays, and the second write changes just the data, from 1 to 7.
TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirSpelling) {
    registry_.setValue(Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers",
                       Value::dword("QxDemo.dll", 1));
    registry_.setValue(Hive::LocalMachine, "software\\ZARN\\drivers",
                       Value::dword("QXDEMO.DLL", 7));
    registry_.createKey(Hive::LocalMachine, "\\Software\\zarn\\DRIVERS\\");

    const auto value =
        registry_.getValue(Hive::LocalMachine, "sOfTwArE\\zArN\\dRiVeRs", "qxdemo.DLL");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->name, "QxDemo.dll");
    EXPECT_EQ(value->asDword(), 7U);
    EXPECT_EQ(valuesOf(Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers").size(), 1U);
    EXPECT_EQ(subkeysOf(Hive::LocalMachine, ""), Strings{"SOFTWARE"});
    EXPECT_EQ(subkeysOf(Hive::LocalMachine, "software"), Strings{"Zarn"});
    // HKCR is HKLM\SOFTWARE\Classes under either spelling.
    registry_.setValue(Hive::ClassesRoot, "CLSID\\{1}", Value::string("", "x"));
    EXPECT_TRUE(registry_.keyExists(Hive::LocalMachine, "SOFTWARE\\CLASSES\\clsid\\{1}"));
    EXPECT_TRUE(registry_.keyExists(Hive::ClassesRoot, "clsid"));
    EXPECT_FALSE(registry_.keyExists(Hive::CurrentUser, "SOFTWARE"));
}

TEST_F(RegistryTest, DeleteKeyRemovesEverythingBelow) {
    registry_.setValue(Hive::LocalMachine, "A\\B\\C", Value::dword("v", 1));
    registry_.setValue(Hive::LocalMachine, "A\\B\\D", Value::dword("v", 2));
    registry_.setValue(Hive::LocalMachine, "A\\Sibling", Value::dword("v", 3));
    // Shares its first letter with A but is a separate key, so deletion must match whole names and
    // not the start of the text.
    registry_.setValue(Hive::LocalMachine, "AB", Value::dword("v", 4));

    EXPECT_EQ(registry_.deleteKey(Hive::LocalMachine, "a\\b"), Result::Success);
    EXPECT_FALSE(registry_.keyExists(Hive::LocalMachine, "A\\B"));
    EXPECT_FALSE(registry_.keyExists(Hive::LocalMachine, "A\\B\\C"));
    EXPECT_FALSE(registry_.getValue(Hive::LocalMachine, "A\\B\\D", "v"));
    EXPECT_EQ(subkeysOf(Hive::LocalMachine, "A"), Strings{"Sibling"});
    EXPECT_TRUE(registry_.getValue(Hive::LocalMachine, "AB", "v"));
    // Re-creating the key starts empty.
    registry_.createKey(Hive::LocalMachine, "A\\B");
    EXPECT_TRUE(valuesOf(Hive::LocalMachine, "A\\B").empty());
    EXPECT_TRUE(subkeysOf(Hive::LocalMachine, "A\\B").empty());
}

// Covers first a store with no file, then one key and a series of refused changes. The order
// matters, because the check that no file exists has to come before the first createKey.
TEST_F(RegistryTest, MissingAndMalformedTargets) {
    std::vector<Value> values;
    std::vector<std::string> keys;
    // No hive file yet: an empty hive whose root exists.
    EXPECT_TRUE(registry_.keyExists(Hive::LocalMachine, ""));
    EXPECT_TRUE(registry_.keyExists(Hive::ClassesRoot, ""));
    EXPECT_EQ(registry_.values(Hive::ClassesRoot, "", values), Result::Success);
    EXPECT_EQ(registry_.values(Hive::LocalMachine, "Missing", values), Result::NotFound);
    EXPECT_EQ(registry_.subkeys(Hive::CurrentUser, "Missing", keys), Result::NotFound);
    EXPECT_EQ(registry_.deleteKey(Hive::LocalMachine, "Missing"), Result::NotFound);
    EXPECT_EQ(registry_.deleteValue(Hive::LocalMachine, "", "missing"), Result::NotFound);
    EXPECT_FALSE(std::filesystem::exists(registry_.hiveFile(Hive::LocalMachine)));

    registry_.createKey(Hive::LocalMachine, "Key");
    EXPECT_EQ(registry_.deleteValue(Hive::LocalMachine, "Key", "missing"), Result::NotFound);
    EXPECT_EQ(registry_.deleteKey(Hive::LocalMachine, ""), Result::AccessDenied);
    // A lone backslash is trimmed to the empty path, so it names the root. For HKCR the refusal
    // matters, as its root is really the key SOFTWARE\Classes.
    EXPECT_EQ(registry_.deleteKey(Hive::ClassesRoot, "\\"), Result::AccessDenied);
    // Names the text form cannot hold are refused rather than breaking the file.
    EXPECT_EQ(registry_.setValue(Hive::LocalMachine, "Key", Value::dword("two\nlines", 1)),
              Result::InvalidData);
    EXPECT_EQ(registry_.createKey(Hive::LocalMachine, "Key\\bad\rname"), Result::InvalidData);
    // A doubled backslash inside a path means an empty name between Key and Empty; just leading
    // and trailing ones are ignored.
    EXPECT_EQ(registry_.createKey(Hive::LocalMachine, "Key\\\\Empty"), Result::InvalidData);
    EXPECT_EQ(subkeysOf(Hive::LocalMachine, "Key"), Strings{});
    // Loading a copy shows the file still parses after the refused changes.
    Registry reread = freshCopy("reread");
    EXPECT_TRUE(reread.keyExists(Hive::LocalMachine, "Key"));
}

TEST(RegistryNames, ParseKeyName) {
    struct Case {
        const char* text;
        // nullopt means the name must be rejected, and path is then not looked at.
        std::optional<Hive> hive;
        const char* path;
    };
    // HKLMX starts with a known root but is not one: the whole text before the first backslash has
    // to match.
    const Case cases[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Zarn", Hive::LocalMachine, "SOFTWARE\\Zarn"},
        {"hklm\\x", Hive::LocalMachine, "x"},
        {"HKCU", Hive::CurrentUser, ""},
        {"HKEY_CURRENT_USER\\", Hive::CurrentUser, ""},
        {"HKCR\\CLSID", Hive::ClassesRoot, "CLSID"},
        {"hkey_classes_root\\.qx", Hive::ClassesRoot, ".qx"},
        {"HKU\\x", std::nullopt, ""},
        {"HKLMX\\x", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = Registry::parseKeyName(c.text);
        // Has to be fatal: a name parsed against expectation would make the loop dereference an
        // empty c.hive.
        ASSERT_EQ(parsed.has_value(), c.hive.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->first, *c.hive) << c.text;
            EXPECT_EQ(parsed->second, c.path) << c.text;
        }
    }
    EXPECT_EQ(Registry::hiveName(Hive::ClassesRoot), "HKEY_CLASSES_ROOT");
}

} // namespace
} // namespace zarn::reg::testing
