/*
 * Checks the reading half of the profile functions against real files: lookup rules, cut buffers,
 * name lists, numbers and the forms a file name can take. Most tests read one shared text, kSetup,
 * which the fixture writes to a fresh folder before each test. Lists are compared with their inner
 * NULs, because the position of each NUL is part of the contract.
 */
#include "platform/profile/profile.h"
#include "platform/profile/tests/profile_fixture.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace zarn::profile {
namespace {

// Packs the awkward cases into one file: a header inside a comment, unmatched quotes, a key with
// two spellings, a line without '=' and a second section whose name differs only in case. Several
// tests depend on the exact contents and order, so a new line here changes the expected lists
// below.
const char* const kSetup = "; [Application] in a comment is no section\n"
                           "[Application]\n"
                           "SystemCount = 3\n"
                           "Name=\"Velotrace\"\n"
                           "Quoted='single'\n"
                           "Mixed=\"a'\n"
                           "Empty=\n"
                           "  Spaced Key  =  value with blanks  \n"
                           "key;not comment=v;x\n"
                           "dup=first\n"
                           "DUP=second\n"
                           "NoEquals\n"
                           "  ; indented comment\n"
                           "[application]\n"
                           "SystemCount=99\n"
                           "Late=only in the duplicate\n"
                           "[Other]\n"
                           "Hex=0x1F\n"
                           "Neg=-1\n"
                           "Junk=abc\n"
                           "Lead=12abc\n"
                           "HexNeg=-0X10\n";

// A literal with its inner NULs.
template <size_t N> std::string bytes(const char (&text)[N]) {
    // N counts the NUL the compiler adds, which is dropped; NULs written in the literal stay.
    return std::string(text, N - 1);
}

class ProfileReadTest : public test::ProfileTest {
protected:
    void SetUp() override {
        // The base class creates root_, so it has to run before `put`.
        ProfileTest::SetUp();
        file_ = put("Setup.ini", kSetup);
    }
    std::string read(const char* section, const char* key, const char* fallback,
                     const std::string& file) {
        char buffer[256];
        const uint32_t n =
            GetPrivateProfileStringA(section, key, fallback, buffer, sizeof buffer, file.c_str());
        // Checked on every read: the answer must equal the length of the text, without its NUL.
        EXPECT_EQ(n, std::strlen(buffer));
        return buffer;
    }
    std::string file_;
};

TEST_F(ProfileReadTest, FindsValuesByTheRules) {
    struct Case {
        const char* section;
        const char* key;
        const char* fallback;
        const char* expected;
    } cases[] = {
        {"APPLICATION", "systemcount", "x", "3"}, // names ignore case; the first section wins
        {"Application", "Name", "x", "Velotrace"},
        {"Application", "Quoted", "x", "single"},
        {"Application", "Mixed", "x", "\"a'"}, // quotes that do not match stay
        {"Application", "Empty", "x", ""},     // an empty value is no missing key
        {"Application", "spaced key", "x", "value with blanks"},
        {"Application", "key;not comment", "x", "v;x"},
        {"Application", "dup", "x", "first"},
        {"Application", "NoEquals", "x", ""},
        {"Application", "Late", "fallback  ", "fallback"}, // only in the ignored duplicate
        {"Application", "Missing", "def \t ", "def"},
        {"Application", "Missing", nullptr, ""},
        {"Nowhere", "Name", " lead kept", " lead kept"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.section, c.key, c.fallback, file_), c.expected) << c.key;
    // A missing file behaves like a missing key and gives the fallback.
    EXPECT_EQ(read("Application", "Name", "gone", (root_ / "none.ini").string()), "gone");
}

TEST_F(ProfileReadTest, CutBuffersAnswerSizeLessOneOrTwo) {
    char buffer[64];
    // "Velotrace" has 9 characters: a size of 5 cuts it to 4, and the size of 10 below is the
    // smallest that holds it whole.
    EXPECT_EQ(GetPrivateProfileStringA("Application", "Name", "", buffer, 5, file_.c_str()), 4u);
    EXPECT_STREQ(buffer, "Velo");
    EXPECT_EQ(GetPrivateProfileStringA("Application", "Name", "", buffer, 10, file_.c_str()), 9u);
    // Defaults are cut by the same rule as values.
    EXPECT_EQ(
        GetPrivateProfileStringA("Application", "Missing", "default", buffer, 4, file_.c_str()),
        3u);
    EXPECT_STREQ(buffer, "def");

    // Whole list: "Application\0Other\0\0".
    EXPECT_EQ(GetPrivateProfileSectionNamesA(buffer, sizeof buffer, file_.c_str()), 18u);
    EXPECT_EQ(std::string(buffer, 19), bytes("Application\0Other\0\0"));
    // 19 is the exact fit, 18 characters and the final NUL. One byte less already cuts the list.
    EXPECT_EQ(GetPrivateProfileSectionNamesA(buffer, 19, file_.c_str()), 18u);
    // Cut: size - 2 characters, then two NULs.
    EXPECT_EQ(GetPrivateProfileSectionNamesA(buffer, 18, file_.c_str()), 16u);
    EXPECT_EQ(std::string(buffer, 18), bytes("Application\0Othe\0\0"));
    // Listing through a null section follows the list rule, so a size of 10 answers 8 and not 9.
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 10, file_.c_str()), 8u);
    EXPECT_EQ(std::string(buffer, 10), bytes("Applicat\0\0"));
    // "Hex=0x1F" and its NUL take 9 of the 10 characters, which leaves one letter of the next
    // line.
    EXPECT_EQ(GetPrivateProfileSectionA("Other", buffer, 12, file_.c_str()), 10u);
    EXPECT_EQ(std::string(buffer, 12), bytes("Hex=0x1F\0N\0\0"));
    // With room for a single NUL the answer is 0, since size - 2 would be negative.
    EXPECT_EQ(GetPrivateProfileSectionNamesA(buffer, 1, file_.c_str()), 0u);
    EXPECT_EQ(buffer[0], '\0');
}

TEST_F(ProfileReadTest, ListsSectionsKeysAndLines) {
    char buffer[512];
    const uint32_t keys =
        GetPrivateProfileStringA("application", nullptr, "", buffer, sizeof buffer, file_.c_str());
    // "dup" appears once although the file has two spellings, and "Late" is absent because the
    // second [application] is ignored. The literal ends after the last name's NUL, as the answer
    // does not count the final one.
    const std::string expected = bytes("SystemCount\0Name\0Quoted\0Mixed\0Empty\0Spaced Key\0"
                                       "key;not comment\0dup\0NoEquals\0");
    EXPECT_EQ(std::string(buffer, keys), expected);
    const uint32_t lines = GetPrivateProfileSectionA("OTHER", buffer, sizeof buffer, file_.c_str());
    // One more than the answer, to take in the list's final NUL.
    EXPECT_EQ(std::string(buffer, lines + 1),
              bytes("Hex=0x1F\0Neg=-1\0Junk=abc\0Lead=12abc\0HexNeg=-0X10\0\0"));
    EXPECT_EQ(GetPrivateProfileSectionA("Nowhere", buffer, sizeof buffer, file_.c_str()), 0u);
    // A missing section gives an empty list, which still ends in two NULs.
    EXPECT_EQ(std::string(buffer, 2), bytes("\0\0"));
}

// Separates the two kinds of failure: "Junk" has a value without digits and gives 0, while empty
// or missing values give the fallback. A fallback of -5 comes back as 0xFFFFFFFB.
TEST_F(ProfileReadTest, ReadsNumbers) {
    struct Case {
        const char* section;
        const char* key;
        int fallback;
        unsigned expected;
    } cases[] = {
        {"Application", "SystemCount", 1, 3},
        {"Other", "Hex", 0, 31},
        {"Other", "Neg", 0, 0xFFFFFFFFu},
        {"Other", "Junk", 5, 0},
        {"Other", "Lead", 5, 12},
        {"Other", "HexNeg", 5, 0xFFFFFFF0u},
        {"Application", "Empty", 7, 7},
        {"Application", "Missing", -5, 0xFFFFFFFBu},
        {"Nowhere", "Hex", 9, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, c.fallback, file_.c_str()), c.expected)
            << c.key;
}

TEST_F(ProfileReadTest, FindsFilesByAnyNameForm) {
    // The blank before the "\r\n" has to be trimmed together with the line end for `k` to read as
    // "v".
    put("crlf.ini", "[S]\r\nk = v \r\nn=4\r\n");
    ::setenv("ZARN_DRIVE_T", root_.c_str(), 1);
    ::setenv("ZARN_WINDIR", (root_ / "windows").c_str(), 1);
    // Stored as "Bare.ini" but asked for as "bare.ini" below, so this also covers the search
    // ignoring case.
    put("windows/Bare.ini", "[S]\nk=bare\n");
    EXPECT_EQ(read("S", "k", "", (root_ / "crlf.ini").string()), "v");
    EXPECT_EQ(GetPrivateProfileIntA("S", "n", 0, (root_ / "crlf.ini").c_str()), 4u);
    // The drive variable maps T: to the test folder, and the upper-case name must still find
    // crlf.ini.
    EXPECT_EQ(read("S", "k", "", "T:\\CRLF.INI"), "v");
    EXPECT_EQ(read("S", "k", "", "bare.ini"), "bare"); // a bare name lives in the Windows folder
    EXPECT_EQ(read("S", "k", "none", "T:\\Missing\\x.ini"), "none");
    ::unsetenv("ZARN_WINDIR");
    ::unsetenv("ZARN_DRIVE_T");
}

TEST_F(ProfileReadTest, SeesAFileChangedBehindItsBack) {
    // This first read gives the code a chance to keep the parsed file; the read after the change
    // must answer from the new bytes.
    EXPECT_EQ(read("Application", "Name", "", file_), "Velotrace");
    put("Setup.ini", "[Application]\nName=Changed, and longer than before\n");
    EXPECT_EQ(read("Application", "Name", "", file_), "Changed, and longer than before");
}

} // namespace
} // namespace zarn::profile
