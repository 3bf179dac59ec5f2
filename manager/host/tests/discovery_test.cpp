// Discovery and ordering of page libraries by name, without loading them.
#include "manager/host/page_discovery.h"
#include "platform/testsupport/test_environment.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace zarn::manager;

namespace {

TEST(PageDiscovery, UnknownAndDifferentlyCasedNamesFollowTheSevenKnownOnes) {
    zarn::test::freshCaseState();
    const auto dir = zarn::test::testRoot() / "sys";
    std::filesystem::create_directories(dir);
    for (const char* name :
         {"libqxoptionsrm.so", "libQxOptionsAlpha.so", "libQxOptionsInfo.so", "libQxOptionsRm.so",
          "libQxOptionsRemote.so", "libQxOptionsBootFw.so", "libOther.so", "libQxOptionsDiag.so"})
        std::ofstream(dir / name) << "x";
    // A folder whose name fits the pattern. The count expected below leaves no room for it, so the
    // search has to skip directories.
    std::filesystem::create_directories(dir / "libQxOptionsFolder.so");
    setenv("ZARN_SYSTEM_DIR", dir.c_str(), 1);

    std::vector<QxOptionsPageRecord> records;
    PageFilterFlags flags; // no boot page; ShowRemotePage is not set
    // Of the eight files, libOther.so falls out by its name and the BootFw and Remote libraries by
    // the default flags, which leaves 8 - 3 = 5.
    EXPECT_EQ(discoverPages(flags, records), 5);
    orderPages(records);
    std::vector<std::pair<std::string, int>> got;
    // Names come back in their .dll form with the case kept, e.g. libQxOptionsAlpha.so as
    // QxOptionsAlpha.dll. Orders are fixed per name and keep their gaps: Diag is 1 and Info 5 with
    // nothing between.
    for (const auto& r : records)
        got.emplace_back(r.fileName, r.order);
    // Unknown names get 7, 8 ... in the order the search found them.
    const std::vector<std::pair<std::string, int>> want = {{"QxOptionsRm.dll", 0},
                                                           {"QxOptionsDiag.dll", 1},
                                                           {"QxOptionsInfo.dll", 5},
                                                           {"QxOptionsAlpha.dll", 7},
                                                           {"qxoptionsrm.dll", 8}};
    EXPECT_EQ(got, want);
}

TEST(PageDiscovery, NothingFoundAnywhereIsAnError) {
    zarn::test::freshCaseState();
    const auto dir = zarn::test::testRoot() / "empty";
    std::filesystem::create_directories(dir);
    setenv("ZARN_SYSTEM_DIR", dir.c_str(), 1);
    // A value inherited from the environment would give the search a second folder to look in.
    unsetenv("GardelWDF");
    std::vector<QxOptionsPageRecord> records;
    // A search that finds nothing reports -1, not a count of 0.
    EXPECT_EQ(discoverPages({}, records), -1);
    setenv("GardelWDF", (dir.string() + "/").c_str(), 1); // no Bin folder there
    EXPECT_EQ(discoverPages({}, records), -1);
    EXPECT_TRUE(records.empty());
}

TEST(PageDiscovery, FirmwareBoardTypes) {
    // The two lists probe the edges: 0x7C4 is in and 0x7C5 out; 0x901 and 0x903 are in, 0x900 and
    // 0x904 out.
    for (uint32_t t : {0x600u, 0x601u, 0x701u, 0x7C4u, 0x901u, 0x903u, 0xA01u, 0xA02u})
        EXPECT_TRUE(isFirmwareBoardType(t)) << std::hex << t;
    for (uint32_t t : {0x602u, 0x700u, 0x7C5u, 0x801u, 0x900u, 0x904u, 0xA03u})
        EXPECT_FALSE(isFirmwareBoardType(t)) << std::hex << t;
}

} // namespace
