// The lookup logic: reading the typed code, the header search on real header files, and the
// folder the environment names.
#include "platform/testsupport/test_environment.h"
#include "util/errorlookup/error_lookup.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace zarn::errorlookup;

namespace {

TEST(TypedCode, SignedDecimalsAreTakenAndAddMinusNegatesOnlyPositiveCodes) {
    struct Case {
        const char* text;
        bool addMinus;
        std::optional<int32_t> looked;
    };
    // An empty optional means that parseCode must refuse the text. 2147483648 is one more than an
    // int32_t holds and is refused, while -2147483648 just fits and, being negative already, is
    // not negated.
    const Case cases[] = {
        {"5", true, -5},
        {"5", false, 5},
        {"-5", true, -5},
        {"-5", false, -5},
        {"0", true, 0},
        {" 12 ", true, -12},
        {"+7", true, -7},
        {"abc", true, {}},
        {"", true, {}},
        {"5x", true, {}},
        {"-", true, {}},
        {"0x10", true, {}},
        {"2147483648", false, {}},
        {"-2147483648", true, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<int32_t> code = parseCode(c.text);
        // A mismatch ends the test here, so *c.looked is read below only when it holds a value.
        ASSERT_EQ(code.has_value(), c.looked.has_value());
        if (code) {
            EXPECT_EQ(codeToLookUp(*code, c.addMinus), *c.looked);
        }
    }
}

class HeaderTest : public ::testing::Test {
protected:
    // Removes both folder variables, so that values from the surrounding environment cannot lead a
    // search to a real header.
    void SetUp() override {
        zarn::test::freshCaseState();
        unsetenv("GardelWDF");
        unsetenv("ZarnDir");
    }
    // Binary mode keeps line ends as given, such as the "\r\n" in kFixture. The temporary stream
    // closes at the end of its statement, so the file is complete when the path is returned.
    fs::path header(const fs::path& relative, const std::string& text) {
        const fs::path path = zarn::test::testRoot() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// The lines are near misses for one another: -3 is also the start of -30, the 3 in QX_NAME_3
// belongs to a name, -1 appears first inside -10 and then on a line without a marker, and the line
// that defines -4 has no marker either.
const char* kFixture = "#define QX_ONE (1) //!< It worked.\n"
                       "#define QX_TEN (-10) //!< \tTen went wrong.\r\n"
                       "#define QX_THREE (-3) //!<  Invalid handle\n"
                       "#define QX_NOTEXT (-4)\n"
                       "#define QX_NAME_3 (-30) //!< Thirty.\n"
                       "// -1 is mentioned here without a marker\n"
                       "#define QX_MINUS_ONE (-1) //!< Minus one.\n"
                       "#define QX_MINUS_FOUR (-44) //!< -4 only as text.\n";

TEST_F(HeaderTest, TheCodeMatchesOnlyAsAWholeNumberOnAMarkedLine) {
    const std::string path = header("h/QxErrors.h", kFixture).string();
    struct Case {
        int32_t code;
        int found;
        const char* text;
    };
    // -1 has to pass over "(-10)" and the unmarked comment before it reaches its own line. -4
    // skips its own definition and is found in the text of the -44 line, because a number after
    // the marker counts too. 3 is not found although -3 is there, since the sign is part of the
    // number.
    const Case cases[] = {
        {-3, 1, "Invalid handle"},         {-1, 1, "Minus one."},
        {-10, 1, "Ten went wrong."},       {1, 1, "It worked."},
        {3, 0, "Unrecognized error code"}, {-4, 1, "-4 only as text."},
        {0, 0, "Unrecognized error code"}, {-100, 0, "Unrecognized error code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string result;
        EXPECT_EQ(LookUpErrorInHeader(path, result, c.code), c.found);
        EXPECT_EQ(result, c.text);
    }
    std::string result;
    // A file that cannot be opened also gives 0; only the text tells it apart from an unknown
    // code.
    EXPECT_EQ(LookUpErrorInHeader((zarn::test::testRoot() / "none.h").string(), result, -3), 0);
    EXPECT_EQ(result, "Can't open " + (zarn::test::testRoot() / "none.h").string());
}

TEST_F(HeaderTest, ALineLongerThanTheBufferEndsTheSearch) {
    // This line has 326 characters, more than the read buffer takes, so the valid -8 line behind
    // it is not reached.
    const std::string longLine = "#define QX_LONG (-7) //!< " + std::string(300, 'x') + "\n";
    const std::string path =
        header("h/QxErrors.h", longLine + "#define QX_LATER (-8) //!< Later.\n").string();
    std::string result;
    EXPECT_EQ(LookUpErrorInHeader(path, result, -8), 0);
    EXPECT_EQ(result, "Unrecognized error code");
    // A line of exactly 259 characters is still read, and the suffix is cut at 259.
    std::string exact = "-9 //!< ";
    // "-9 //!< " has 8 characters, which leaves 251 for the text.
    exact += std::string(259 - exact.size(), 'y');
    setenv("ZarnDir", (zarn::test::testRoot() / "z").c_str(), 1);
    header("z/include/QxErrors.h", exact + "\n");
    EXPECT_EQ(FindErrorHeader(-9, result), 1);
    // The text's 251 characters and the suffix's 19 would make 270; the cut at 259 leaves only the
    // first 8 of the suffix.
    EXPECT_EQ(result, (std::string(251, 'y') + " (from QxErrors.h) ").substr(0, kResultLimit));
}

TEST_F(HeaderTest, GardelWdfIsSearchedBeforeZarnDirAndWithoutTheVariablesNothingIs) {
    std::string result;
    EXPECT_EQ(FindErrorHeader(-3, result), 0);
    EXPECT_EQ(result, "Could not find ZarnDir or GardelWDF directories");

    header("zarn/include/QxErrors.h", "#define A (-3) //!< From the install folder\n");
    // The header's folder names differ in letter case from the looked-up path.
    header("gardel/include/public/QxErrors.h", "#define A (-3) //!< From the driver package\n");
    setenv("ZarnDir", (zarn::test::testRoot() / "zarn").c_str(), 1);
    EXPECT_EQ(FindErrorHeader(-3, result), 1);
    EXPECT_EQ(result, "From the install folder (from QxErrors.h) ");

    setenv("GardelWDF", (zarn::test::testRoot() / "gardel").c_str(), 1);
    EXPECT_EQ(FindErrorHeader(-3, result), 1);
    EXPECT_EQ(result, "From the driver package (from QxErrors.h) ");
    // The header is found but has no such code, so the message differs from the one for missing
    // folders.
    EXPECT_EQ(FindErrorHeader(-5, result), 0);
    EXPECT_EQ(result, "Unrecognized error code");

    // A set but empty variable counts as unset.
    setenv("GardelWDF", "", 1);
    // ZarnDir is still set from above, so the search falls through to it.
    EXPECT_EQ(FindErrorHeader(-3, result), 1);
    EXPECT_EQ(result, "From the install folder (from QxErrors.h) ");
}

// Reads the generated header instead of a fixture, which shows that the generator's line format
// and the search agree. The two texts are fixed here, so a change of the API's wording has to be
// repeated in this test.
TEST(GeneratedHeader, HoldsOneMarkedLinePerCodeWithTheApiText) {
    std::ifstream in(ZARN_ERRORS_HEADER);
    ASSERT_TRUE(in);
    std::string result;
    EXPECT_EQ(LookUpErrorInHeader(ZARN_ERRORS_HEADER, result, -3), 1);
    EXPECT_EQ(result, "The resource manager could not be reached.");
    EXPECT_EQ(LookUpErrorInHeader(ZARN_ERRORS_HEADER, result, -5), 1);
    EXPECT_EQ(result, "The system is in use by another process.");
}

} // namespace
