// Every board driver module carries a version record under its Windows file name.
#include "platform/testsupport/test_environment.h"

#include <gtest/gtest.h>

namespace {

// The seven module paths go to a single zarnver run, so one failing module fails the run for the
// whole set.
TEST(DriverModules, EachCarriesAVersionRecord) {
    const char* drivers[] = {"QxFendraWdf", "QxMirrowMaxWdf", "QxMirrowWdf",    "QxQuintalWdf",
                             "QxUlmoWdf",   "QxFendraMaxWdf", "QxFendraPlusWdf"};
    std::vector<std::string> files;
    for (const char* driver : drivers)
        files.push_back(
            (zarn::test::libDir() / "drivers" / (std::string(driver) + ".sys")).string());
    const auto result = zarn::test::runProgram(zarn::test::binDir() / "zarnver", files);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("no version record"), std::string::npos) << result.output;
    // The label in front and the .sys with a newline behind pin the whole file name, so the
    // QxMirrowMaxWdf record cannot satisfy the search for QxMirrowWdf.
    for (const char* driver : drivers)
        EXPECT_NE(result.output.find("OriginalFilename: " + std::string(driver) + ".sys\n"),
                  std::string::npos)
            << result.output;
}

} // namespace
