// The library exports exactly its list, in the list's ordinal order.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

// The build passes the list as string literals in the macro, so both tests check the same names in
// the same order.
const std::vector<std::string> kList = {QXLV_EXPORT_LIST};

// The defined dynamic symbols of a shared library, as the linker left them.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    // Quotes keep a path with spaces in one piece; undefined symbols, which the library merely
    // imports, are left out.
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // Failure gives an empty set, which the calling test reports.
    if (pipe == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // The scan widths are one less than the array sizes, leaving room for the terminator.
        char address[64], type[8], name[256];
        if (std::sscanf(line, "%63s %7s %255s", address, type, name) == 3)
            names.insert(name);
    }
    ::pclose(pipe);
    return names;
}

TEST(ExportTable, NinetyNamesInOrdinalOrder) {
    // Must stop on failure: the range of 14 below needs that many entries.
    ASSERT_EQ(kList.size(), 90u);
    const std::vector<std::string> first = {
        "QxLv_ConfigureChannel",   "QxLv_ForceCalibrationAll",  "QxLv_ForceCalibrationChan",
        "QxLv_GetExtendedOptions", "QxLv_GetFirmwareVersion",   "QxLv_GetSystemCaps",
        "QxLv_GetSystemInfo",      "QxLv_InitializeDiskStream", "QxLv_ReadCalibA2D",
        "QxLv_ReadEEPROM2",        "QxLv_SendCalibDC",          "QxLv_SendCalibMode",
        "QxLv_SendNiosCmd",        "QxLv_WriteEEPROM2"};
    EXPECT_EQ(std::vector<std::string>(kList.begin(), kList.begin() + 14), first);
    // Starts with the pair 14 and 15, since the first 14 names have their own order.
    for (size_t i = 15; i < kList.size(); ++i)
        EXPECT_LT(std::strcmp(kList[i - 1].c_str(), kList[i].c_str()), 0)
            << "ordinals 15 to 90 in byte order: " << kList[i - 1] << " " << kList[i];
    // Also catches a name present in both parts.
    EXPECT_EQ(std::set<std::string>(kList.begin(), kList.end()).size(), 90u);
}

TEST(ExportTable, LibraryExportsExactlyTheList) {
    const std::set<std::string> exported = definedDynamicSymbols(QXLV_LIBRARY);
    ASSERT_FALSE(exported.empty()) << "nm could not read " << QXLV_LIBRARY;
    // Equal sets mean that a missing name fails as well as an additional one.
    EXPECT_EQ(exported, std::set<std::string>(kList.begin(), kList.end()));
}

} // namespace
