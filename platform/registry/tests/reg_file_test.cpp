// REGEDIT4 import and export, and what happens with files that cannot be read as a hive.
#include "platform/registry/tests/registry_fixture.h"

#include <gtest/gtest.h>

namespace zarn::reg::testing {
namespace {

using Strings = std::vector<std::string>;

// Imports one file that mixes many forms: a byte order mark, the longer header, CRLF line ends, a
// comment, folded hex, stray spaces, deletions and an HKCR key. The three values set first give
// the deletions something to act on.
TEST_F(RegistryTest, ImportReadsEveryFormOfTheTextFormat) {
    registry_.setValue(Hive::LocalMachine, "SOFTWARE\\Old\\Sub", Value::dword("v", 1));
    registry_.setValue(Hive::CurrentUser, "Keep", Value::dword("Gone", 1));
    registry_.setValue(Hive::CurrentUser, "Keep", Value::dword("Stays", 2));
    const auto file = dir_ / "in.reg";
    writeText(file, "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                    "\r\n"
                    "; a comment line\r\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zarn]\r\n"
                    "@=\"default\"\r\n"
                    "\"Quoted\"=\"say \\\"hi\\\" to C:\\\\dir\"\r\n"
                    "\"Count\"=dword:0000012C\r\n"
                    "\"Folded\"=hex:01,02,03,\\\r\n"
                    "    04,05\r\n"
                    "\"Expand\"=hex(2):25,00\r\n"
                    "\"Big\"=hex(b):2c,01,00,00,00,00,00,00\r\n"
                    "   \"Spaced\" = \"x\"   \r\n"
                    "\r\n"
                    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n"
                    "\"Ignored\"=\"below a deleted key\"\r\n"
                    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\NeverThere]\r\n"
                    "[HKEY_CURRENT_USER\\Keep]\r\n"
                    "\"Gone\"=-\r\n"
                    "\"NotThere\"=-\r\n"
                    "[HKEY_CLASSES_ROOT\\.qx]\r\n"
                    "@=\"QxFile\"\r\n");
    std::string why;
    ASSERT_EQ(registry_.importFile(file, why), Result::Success) << why;

    const auto values = valuesOf(Hive::LocalMachine, "SOFTWARE\\Zarn");
    ASSERT_EQ(namesOf(values),
              (Strings{"", "Quoted", "Count", "Folded", "Expand", "Big", "Spaced"}));
    EXPECT_EQ(values[0].asString(), "default");
    EXPECT_EQ(values[1].asString(), "say \"hi\" to C:\\dir");
    // 0x12C is 256 + 44 = 300; the digits may be upper case.
    EXPECT_EQ(values[2].asDword(), 300U);
    EXPECT_EQ(values[3].data, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // hex(2) holds raw bytes: 25 is the percent sign and 00 the terminating zero, which asString
    // leaves out.
    EXPECT_EQ(values[4].asString(), "%");
    // Bytes run from the lowest up: 0x2c + 0x01 * 256 = 44 + 256 = 300.
    EXPECT_EQ(values[5].asQword(), 300U);
    // Stays gone although a value line follows its deletion: that line does not bring the key
    // back.
    EXPECT_FALSE(registry_.keyExists(Hive::LocalMachine, "SOFTWARE\\Old"));
    EXPECT_EQ(namesOf(valuesOf(Hive::CurrentUser, "Keep")), Strings{"Stays"});
    EXPECT_EQ(registry_.getValue(Hive::LocalMachine, "SOFTWARE\\Classes\\.qx", "")->asString(),
              "QxFile");
}

// Exports a key with its subkeys, imports it into a second, empty store and compares names, types
// and raw bytes. The values include quotes, backslashes, zero bytes and long data, which a text
// form has to encode with care.
TEST_F(RegistryTest, ExportThenImportGivesTheSameKeys) {
    const Hive hive = Hive::ClassesRoot;
    registry_.setValue(hive, "QxFile", Value::string("", "Quadralynx \"signal\" file"));
    registry_.setValue(hive, "QxFile", Value::string("Cmd", "\"C:\\Zarn\\QxTest.exe\" \"%1\""));
    registry_.setValue(hive, "QxFile",
                       Value::string("Icon", "%ZarnDir%\\qx.ico", ValueType::ExpandString));
    registry_.setValue(hive, "QxFile", Value::multiString("List", {"a", "b\\c"}));
    registry_.setValue(hive, "QxFile", Value::dword("D", 0));
    registry_.setValue(hive, "QxFile", Value::qword("Q", ~0ULL));
    registry_.setValue(hive, "QxFile", Value::binary("B", std::vector<uint8_t>(100, 0x5a)));
    // The text ends in a backslash, so its escaped form puts two of them before the closing quote,
    // and the reader must not take that quote as part of the text.
    registry_.setValue(hive, "QxFile\\shell\\open", Value::string("", "\\\\server\\share\\"));
    registry_.setValue(hive, "Other", Value::dword("NotExported", 1));

    const auto file = dir_ / "out.reg";
    // Named in lower case here, while the header checked below must show the stored spelling
    // QxFile.
    ASSERT_EQ(registry_.exportKey(hive, "qxfile", file), Result::Success);
    const std::string text = readText(file);
    // Searching backwards from position 0 can match just at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("REGEDIT4\n\n[HKEY_CLASSES_ROOT\\QxFile]\n", 0), 0U) << text;
    EXPECT_EQ(text.find("NotExported"), std::string::npos);

    Registry other(dir_ / "other");
    ASSERT_EQ(other.importFile(file), Result::Success);
    for (const char* path : {"QxFile", "QxFile\\shell\\open"}) {
        std::vector<Value> mine;
        std::vector<Value> theirs;
        registry_.values(hive, path, mine);
        ASSERT_EQ(other.values(hive, path, theirs), Result::Success) << path;
        ASSERT_EQ(namesOf(theirs), namesOf(mine)) << path;
        for (size_t i = 0; i < mine.size(); ++i) {
            EXPECT_EQ(theirs[i].type, mine[i].type) << path << " " << mine[i].name;
            EXPECT_EQ(theirs[i].data, mine[i].data) << path << " " << mine[i].name;
        }
    }
    EXPECT_FALSE(other.keyExists(hive, "Other"));
    EXPECT_EQ(registry_.exportKey(hive, "Missing", dir_ / "missing.reg"), Result::NotFound);
}

// Runs a list of broken texts against a hive that already holds a key. Each must give InvalidData,
// a reason, and a hive file that is the same byte for byte.
TEST_F(RegistryTest, MalformedImportChangesNothing) {
    registry_.setValue(Hive::LocalMachine, "Key", Value::dword("Before", 1));
    const std::string before = readText(registry_.hiveFile(Hive::LocalMachine));
    struct Case {
        const char* why;
        const char* text;
    };
    // The first member names the mistake and is printed when a check fails. 123456789 is nine
    // digits where a dword has at most eight, and 001 is three where a byte takes two.
    const Case cases[] = {
        {"no header", "[HKEY_LOCAL_MACHINE\\Key]\n\"a\"=\"b\"\n"},
        {"empty file", ""},
        {"unknown root", "REGEDIT4\n[HKEY_USERS\\x]\n"},
        {"unclosed key", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Key\n"},
        {"value before key", "REGEDIT4\n\"a\"=\"b\"\n"},
        {"unterminated text", "REGEDIT4\n[HKLM\\Key]\n\"a\"=\"b\n"},
        {"unknown escape", "REGEDIT4\n[HKLM\\Key]\n\"a\"=\"\\n\"\n"},
        {"text after quotes", "REGEDIT4\n[HKLM\\Key]\n\"a\"=\"b\"c\n"},
        {"long dword", "REGEDIT4\n[HKLM\\Key]\n\"a\"=dword:123456789\n"},
        {"bad dword", "REGEDIT4\n[HKLM\\Key]\n\"a\"=dword:12g4\n"},
        {"bad hex byte", "REGEDIT4\n[HKLM\\Key]\n\"a\"=hex:01,zz\n"},
        {"three-digit byte", "REGEDIT4\n[HKLM\\Key]\n\"a\"=hex:001\n"},
        {"bad hex type", "REGEDIT4\n[HKLM\\Key]\n\"a\"=hex(q):01\n"},
        {"unknown data", "REGEDIT4\n[HKLM\\Key]\n\"a\"=word:1\n"},
        {"missing =", "REGEDIT4\n[HKLM\\Key]\n\"a\" \"b\"\n"},
        {"stray text", "REGEDIT4\n[HKLM\\Key]\nhello\n"},
        {"empty key name", "REGEDIT4\n[HKLM\\Key\\\\Sub]\n"},
        {"delete root", "REGEDIT4\n[-HKEY_LOCAL_MACHINE]\n"},
        // Valid lines before the error must not be applied either.
        {"late error", "REGEDIT4\n[HKLM\\Key]\n\"New\"=dword:1\n[-HKLM\\Key]\nbroken\n"},
    };
    for (const auto& c : cases) {
        const auto file = dir_ / "bad.reg";
        writeText(file, c.text);
        std::string why;
        EXPECT_EQ(registry_.importFile(file, why), Result::InvalidData) << c.why;
        EXPECT_FALSE(why.empty()) << c.why;
        EXPECT_EQ(readText(registry_.hiveFile(Hive::LocalMachine)), before) << c.why;
    }
    std::string why;
    EXPECT_EQ(registry_.importFile(dir_ / "no-such.reg", why), Result::NotFound);
}

// Puts four unreadable texts in turn in place of the machine hive. Reading, setting, deleting and
// importing must all refuse, and the file must keep its bytes.
TEST_F(RegistryTest, DamagedHiveIsReportedAndLeftAlone) {
    const std::string damaged[] = {
        "not a registry file\n", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Key]\n\"a\"=dword:xyz\n",
        // Keys of another hive do not belong in the machine file.
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Key]\n",
        "", // truncated to nothing
    };
    const auto hive = registry_.hiveFile(Hive::LocalMachine);
    std::filesystem::create_directories(hive.parent_path());
    for (const auto& text : damaged) {
        writeText(hive, text);
        std::vector<Value> values;
        // A file that exists but is empty counts as damaged, unlike a missing file, which reads as
        // an empty hive.
        EXPECT_EQ(registry_.values(Hive::LocalMachine, "Key", values), Result::InvalidData) << text;
        EXPECT_FALSE(registry_.keyExists(Hive::LocalMachine, "Key")) << text;
        // A write builds on the stored keys; were it accepted here, the unreadable text would be
        // lost and replaced by the new value.
        EXPECT_EQ(registry_.setValue(Hive::LocalMachine, "Key", Value::dword("x", 1)),
                  Result::InvalidData);
        EXPECT_EQ(registry_.deleteKey(Hive::LocalMachine, "Key"), Result::InvalidData);
        const auto file = dir_ / "in.reg";
        writeText(file, "REGEDIT4\n[HKLM\\Key]\n\"x\"=dword:1\n");
        EXPECT_EQ(registry_.importFile(file), Result::InvalidData);
        EXPECT_EQ(readText(hive), text);
        // The other hive is a different file and keeps working.
        EXPECT_EQ(registry_.setValue(Hive::CurrentUser, "Key", Value::dword("x", 1)),
                  Result::Success);
    }
}

// Changes the hive file without going through Registry, first by rename and then by removal. Later
// reads through the same store must follow the disk, not a tree held in memory.
TEST_F(RegistryTest, HiveReplacedBehindTheCacheIsReadAgain) {
    registry_.setValue(Hive::LocalMachine, "Key", Value::dword("v", 1));
    ASSERT_EQ(registry_.getValue(Hive::LocalMachine, "Key", "v")->asDword(), 1U);
    // Another program (an editor, a restore) puts a different file in place.
    const auto hive = registry_.hiveFile(Hive::LocalMachine);
    const auto temp = dir_ / "replacement.reg";
    writeText(temp, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Key]\n\"v\"=dword:00000002\n\"w\"=dword:3\n");
    std::filesystem::rename(temp, hive);
    EXPECT_EQ(registry_.getValue(Hive::LocalMachine, "Key", "v")->asDword(), 2U);
    std::filesystem::remove(hive);
    EXPECT_FALSE(registry_.keyExists(Hive::LocalMachine, "Key"));
}

// Starts from a folder whose last two levels do not exist and checks what the first write creates:
// folders with mode 0770 and files with 0660. It is a plain TEST because it builds its own store
// instead of using the fixture's.
TEST(RegistryFolders, CreatedForTheGroup) {
    const auto dir = caseFolder() / "a" / "b";
    Registry registry(dir);
    ASSERT_EQ(registry.setValue(Hive::LocalMachine, "Key", Value::dword("v", 1)), Result::Success);
    namespace fs = std::filesystem;
    const auto mode = [](const fs::path& p) {
        // Masking with perms::all drops the set-id and sticky bits, so just the nine rwx bits are
        // compared.
        return fs::status(p).permissions() & fs::perms::all;
    };
    using fs::perms;
    EXPECT_EQ(mode(dir), perms::owner_all | perms::group_all);
    EXPECT_EQ(mode(dir.parent_path()), perms::owner_all | perms::group_all);
    const auto rw = perms::owner_read | perms::owner_write | perms::group_read | perms::group_write;
    EXPECT_EQ(mode(registry.hiveFile(Hive::LocalMachine)), rw);
    EXPECT_EQ(mode(dir / "HKLM.reg.lock"), rw);
    // Nothing but the hive and its lock is left behind.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
        ++files;
    // These are HKLM.reg and HKLM.reg.lock; a temporary file left over from the write would make
    // it three.
    EXPECT_EQ(files, 2U);
}

} // namespace
} // namespace zarn::reg::testing
