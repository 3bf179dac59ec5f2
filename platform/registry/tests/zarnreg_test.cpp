// The zarnreg program, run as a child process against this test's own registry folder.
#include "platform/registry/tests/registry_fixture.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace zarn::reg::testing {
namespace {

using zarn::test::ProcessResult;

// Each test runs zarnreg as a child process on a hive folder below dir_, then judges it by exit
// code and output. Many checks also read the same hives back in this process through registry_, so
// a change counts only once it has reached the disk. The child learns the folder from the
// environment, which is why SetUp must set ZARN_REGISTRY before the first run. Later steps in a
// test build on the keys that earlier runs left behind.
class ZarnregTest : public RegistryTest {
protected:
    void SetUp() override { ::setenv("ZARN_REGISTRY", (dir_ / "hives").c_str(), 1); }

    ProcessResult zarnreg(const std::vector<std::string>& args) {
        return zarn::test::runProgram(zarn::test::binDir() / "zarnreg", args);
    }
    // Labels a failure with args[0], so args must not be empty. A failed expectation does not stop
    // the test; the steps after it still run.
    void expectOk(const std::vector<std::string>& args) {
        const auto r = zarnreg(args);
        EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.output;
    }
};

TEST_F(ZarnregTest, ImportedValuesQueryBackInCreationOrder) {
    const auto file = dir_ / "drivers.reg";
    // The hex(7) bytes are "C:\a", a zero, "b", a zero and the zero that ends the list. The hex(b)
    // bytes run from the lowest to the highest, so ff,ee,...,00,01 is the number
    // 0x0100aabbccddeeff.
    writeText(file, "REGEDIT4\n"
                    "\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zarn\\Drivers]\n"
                    "\"QxDemo.dll\"=dword:00000001\n"
                    "\"Name\"=\"Emulated \\\"demo\\\" board\"\n"
                    "\"Paths\"=hex(7):43,3a,5c,61,00,62,00,00\n"
                    "\"Blob\"=hex:de,ad,be,ef\n"
                    "\"Big\"=hex(b):ff,ee,dd,cc,bb,aa,00,01\n"
                    "\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zarn\\Drivers\\Sub]\n");
    const auto imported = zarnreg({"import", file.string()});
    // Stops the test here on failure, since the query below has nothing to show without the
    // import.
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    EXPECT_EQ(imported.output, "The operation completed successfully.\n");

    const auto r = zarnreg({"query", "HKLM\\SOFTWARE\\Zarn\\Drivers"});
    EXPECT_EQ(r.exitCode, 0);
    // Values appear in file order, not sorted. The two strings of Paths are joined by a literal
    // \0, and Big loses its leading zero because numbers are printed unpadded. Sub is only named,
    // without a block of its own, as /s is not given.
    EXPECT_EQ(r.output, "\n"
                        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zarn\\Drivers\n"
                        "    QxDemo.dll    REG_DWORD    0x1\n"
                        "    Name    REG_SZ    Emulated \"demo\" board\n"
                        "    Paths    REG_MULTI_SZ    C:\\a\\0b\n"
                        "    Blob    REG_BINARY    DEADBEEF\n"
                        "    Big    REG_QWORD    0x100aabbccddeeff\n"
                        "\n"
                        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zarn\\Drivers\\Sub\n");
}

TEST_F(ZarnregTest, AddQueryDeleteAndExport) {
    const std::string key = "HKCU\\Software\\Zarn";
    expectOk({"add", key, "/v", "Count", "/t", "REG_DWORD", "/d", "300"});
    // Covers a type name in lower case and the largest number that a REG_DWORD holds.
    expectOk({"add", key, "/v", "Mask", "/t", "reg_dword", "/d", "0xFFFFFFFF"});
    // 0x100000000 is one more than 32 bits can hold, so a number cut to a REG_DWORD on the way
    // would read back as 0.
    expectOk({"add", key, "/v", "Big", "/t", "REG_QWORD", "/d", "0x100000000"});
    // The C++ literal passes a backslash and the digit 0, the two-character separator that splits
    // the data into "one" and "two words".
    expectOk({"add", key, "/v", "List", "/t", "REG_MULTI_SZ", "/d", "one\\0two words"});
    expectOk({"add", key, "/v", "Bytes", "/t", "REG_BINARY", "/d", "00ff7A"});
    expectOk({"add", key, "/v", "Dir", "/t", "REG_EXPAND_SZ", "/d", "%HOME%\\x"});
    // Without /t the type is REG_SZ, and /ve stands for the empty value name.
    expectOk({"add", key, "/ve", "/d", "default text"});
    // Child does not exist yet; the add has to create it along with Grandchild, which the /s query
    // below relies on.
    expectOk({"add", key + "\\Child\\Grandchild", "/v", "Text", "/d", "hello"});
    // The /f matters: without it the unanswered question would cancel the change, still exit with
    // 0 and leave Count at 300.
    expectOk({"add", key, "/v", "Count", "/t", "REG_DWORD", "/d", "7", "/f"}); // keeps its place

    Registry& r = registry_;
    EXPECT_EQ(r.getValue(Hive::CurrentUser, "Software\\Zarn", "Count")->asDword(), 7U);
    EXPECT_EQ(r.getValue(Hive::CurrentUser, "Software\\Zarn", "Mask")->asDword(), 0xffffffffU);
    EXPECT_EQ(r.getValue(Hive::CurrentUser, "Software\\Zarn", "Big")->asQword(), 0x100000000ULL);
    EXPECT_EQ(r.getValue(Hive::CurrentUser, "Software\\Zarn", "List")->asMultiString(),
              (std::vector<std::string>{"one", "two words"}));
    EXPECT_EQ(r.getValue(Hive::CurrentUser, "Software\\Zarn", "Bytes")->data,
              (std::vector<uint8_t>{0x00, 0xff, 0x7a}));
    EXPECT_EQ(r.getValue(Hive::CurrentUser, "Software\\Zarn", "Dir")->type,
              ValueType::ExpandString);

    // The name is asked for as "count" but printed as "Count": lookup ignores case and the output
    // shows the stored spelling.
    auto q = zarnreg({"query", "HKEY_CURRENT_USER\\Software\\Zarn", "/v", "count"});
    EXPECT_EQ(q.output, "\nHKEY_CURRENT_USER\\Software\\Zarn\n    Count    REG_DWORD    0x7\n\n");
    // Child holds no values, yet with /s its name is still followed by a blank line, so that each
    // key forms a block.
    q = zarnreg({"query", key + "\\Child", "/s"});
    EXPECT_EQ(q.output, "\n"
                        "HKEY_CURRENT_USER\\Software\\Zarn\\Child\n"
                        "\n"
                        "HKEY_CURRENT_USER\\Software\\Zarn\\Child\\Grandchild\n"
                        "    Text    REG_SZ    hello\n"
                        "\n");
    q = zarnreg({"query", key, "/ve"});
    EXPECT_EQ(q.output,
              "\nHKEY_CURRENT_USER\\Software\\Zarn\n    (Default)    REG_SZ    default text\n\n");

    const auto exported = dir_ / "zarn.reg";
    // The export has to come before the deletes, because the import at the end restores the key
    // from this file.
    expectOk({"export", key, exported.string()});
    // In the file the number is written as eight hex digits, unlike the 0x7 that a query prints.
    EXPECT_NE(readText(exported).find("\"Count\"=dword:00000007\n"), std::string::npos);

    expectOk({"delete", key, "/v", "Count", "/f"});
    EXPECT_FALSE(r.getValue(Hive::CurrentUser, "Software\\Zarn", "Count"));
    expectOk({"delete", key, "/f"});
    // Deleting a key takes its subkeys along but leaves its parent in place.
    EXPECT_FALSE(r.keyExists(Hive::CurrentUser, "Software\\Zarn"));
    EXPECT_TRUE(r.keyExists(Hive::CurrentUser, "Software"));

    expectOk({"import", exported.string()});
    // Finding a value two levels down shows that both export and import cover the whole tree below
    // the key.
    EXPECT_EQ(
        r.getValue(Hive::CurrentUser, "Software\\Zarn\\Child\\Grandchild", "Text")->asString(),
        "hello");
}

TEST_F(ZarnregTest, WithoutForceAnExistingValueIsKept) {
    expectOk({"add", "HKLM\\Key", "/v", "v", "/d", "first"});
    // No answer on standard input counts as "No".
    const auto r = zarnreg({"add", "HKLM\\Key", "/v", "v", "/d", "second"});
    // A canceled change exits with 0 just like a completed one, so the output and the stored value
    // have to tell them apart.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("canceled"), std::string::npos) << r.output;
    EXPECT_EQ(registry_.getValue(Hive::LocalMachine, "Key", "v")->asString(), "first");
    // The exit code says nothing here, for the same reason; what counts is that the key survives.
    zarnreg({"delete", "HKLM\\Key"});
    EXPECT_TRUE(registry_.keyExists(Hive::LocalMachine, "Key"));
}

TEST_F(ZarnregTest, WithoutZarnRegistryTheUserHiveIsInTheConfigFolder) {
    // Copied into a string because the pointer from getenv need not stay valid once the variable
    // is changed. SetUp has set it, so it is not null.
    const std::string saved = std::getenv("ZARN_REGISTRY");
    // This one may well be unset, so the pointer is tested before a string is made from it.
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string oldXdg = savedXdg != nullptr ? savedXdg : "";
    ::unsetenv("ZARN_REGISTRY");
    ::setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
    // The child gets its environment when it starts, so both variables can be put back as soon as
    // the run is over, before the checks.
    const auto r = zarnreg({"add", "HKCU\\Software\\Zarn", "/v", "v", "/d", "x"});
    ::setenv("ZARN_REGISTRY", saved.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Needs a Registry of its own on the "zarn" folder below XDG_CONFIG_HOME, since registry_
    // belongs to the folder that this run was told nothing about.
    EXPECT_EQ(Registry(dir_ / "xdg" / "zarn")
                  .getValue(Hive::CurrentUser, "Software\\Zarn", "v")
                  ->asString(),
              "x");
}

TEST_F(ZarnregTest, ErrorsExitWithOneAndSayWhy) {
    const std::string notFound =
        "ERROR: The system was unable to find the specified registry key or value.";
    // The cases below rely on HKLM\Key existing with the single value "v": a missing value must
    // fail for its own sake, not for a missing key.
    expectOk({"add", "HKLM\\Key", "/v", "v", "/d", "x"});
    // `message` is only a part of the expected output, so the rest of the wording may change
    // freely.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Near misses are chosen on purpose: 0x100000000 is one above the REG_DWORD range, "abc" has
    // an odd number of digits while "zz" has the right length but no hex digits, and a\0\0b has an
    // empty item between its separators.
    const Case cases[] = {
        {{}, "Usage:"},
        {{"frobnicate", "HKLM"}, "Usage:"},
        {{"query"}, "Usage:"},
        {{"query", "HKLM\\Key", "/t", "REG_SZ"}, "Usage:"},
        {{"add", "HKLM\\Key", "/v"}, "Usage:"},
        {{"add", "HKLM\\Key", "/v", "a", "/v", "b"}, "Usage:"},
        {{"query", "HKLM\\Missing"}, notFound},
        {{"query", "HKLM\\Key", "/v", "missing"}, notFound},
        {{"query", "HKLM\\Key", "/v", "missing", "/s"}, notFound},
        {{"delete", "HKLM\\Missing", "/f"}, notFound},
        {{"delete", "HKLM\\Key", "/v", "missing", "/f"}, notFound},
        {{"export", "HKLM\\Missing", (dir_ / "x.reg").string()}, notFound},
        {{"query", "HKU\\Key"}, "Invalid key name"},
        {{"add", "HKLM\\a\\\\b"}, "Invalid key name"},
        {{"delete", "HKLM", "/f"}, "root key"},
        {{"add", "HKLM\\Key", "/v", "n", "/t", "REG_WORD"}, "Invalid type"},
        {{"add", "HKLM\\Key", "/v", "n", "/t", "REG_DWORD", "/d", "0x100000000"}, "REG_DWORD"},
        {{"add", "HKLM\\Key", "/v", "n", "/t", "REG_DWORD", "/d", "-1"}, "REG_DWORD"},
        {{"add", "HKLM\\Key", "/v", "n", "/t", "REG_QWORD", "/d", "12abc"}, "REG_QWORD"},
        {{"add", "HKLM\\Key", "/v", "n", "/t", "REG_BINARY", "/d", "abc"}, "REG_BINARY"},
        {{"add", "HKLM\\Key", "/v", "n", "/t", "REG_BINARY", "/d", "zz"}, "REG_BINARY"},
        {{"add", "HKLM\\Key", "/v", "n", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b"}, "empty item"},
        {{"import", (dir_ / "missing.reg").string()}, "does not exist"},
    };
    for (const auto& c : cases) {
        const auto r = zarnreg(c.args);
        // The first case has no arguments at all and some have only a verb, so both lengths are
        // tested before indexing.
        const std::string shown =
            c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.exitCode, 1) << shown << ": " << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << shown << ": " << r.output;
    }
    std::vector<Value> values;
    registry_.values(Hive::LocalMachine, "Key", values);
    // None of the refused adds may leave a value "n" behind.
    EXPECT_EQ(namesOf(values), std::vector<std::string>{"v"});

    // A damaged hive is reported as such, not as a missing key, and stays as it was.
    writeText(registry_.hiveFile(Hive::CurrentUser), "garbage\n");
    // The verbs meet the damage at different points: query and delete when they probe the key, add
    // with /f only when it sets the value.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"query", "HKCU\\Key"},
                                                 {"add", "HKCU\\Key", "/v", "v", "/f"},
                                                 {"delete", "HKCU\\Key", "/f"}}) {
        const auto r = zarnreg(args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_NE(r.output.find("damaged"), std::string::npos) << args[0] << ": " << r.output;
    }
    EXPECT_EQ(readText(registry_.hiveFile(Hive::CurrentUser)), "garbage\n");

    // Asking for help is a success, unlike the "Usage:" cases above, which exit with 1.
    const auto help = zarnreg({"/?"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("zarnreg query KEY"), std::string::npos);
}

} // namespace
} // namespace zarn::reg::testing
