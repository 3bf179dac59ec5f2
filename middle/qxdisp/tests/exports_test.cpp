/*
 * Checks which symbols the loaded dispatcher offers and how it treats listed drivers it cannot
 * use. The expected names come from the QXDISP_EXPORT_NAMES macro, split at its commas, and are
 * looked up in the library and compared with the interface's own table of entries.
 */
#include "middle/qxdisp/tests/dispatcher_fixture.h"
#include "middle/qxdrv/qxdrv_entries.h"

#include <gtest/gtest.h>
#include <sstream>
#include <stdlib.h>

namespace qxdisp::test {
namespace {

std::vector<std::string> exportNames() {
    std::vector<std::string> names;
    std::stringstream list(QXDISP_EXPORT_NAMES);
    for (std::string name; std::getline(list, name, ',');)
        names.push_back(name);
    return names;
}

class QxDispExports : public QxDispTest {};

TEST_F(QxDispExports, TheDispatcherExportsItsNamesAndHidesTheRest) {
    DispatcherLibrary dispatcher;
    ASSERT_TRUE(dispatcher.loaded());
    const std::vector<std::string> names = exportNames();
    EXPECT_EQ(names.size(), 37u);
    for (const std::string& name : names)
        EXPECT_NE(dispatcher.symbol(name.c_str()), nullptr) << name;
    // Bound from the board libraries but never offered to callers; internals stay inside.
    for (const char* hidden :
         {"_QxDrvGetBoardType", "_QxDrvIsMyBoardType", "_ZN6qxdisp10Dispatcher8instanceEv"})
        EXPECT_EQ(dispatcher.symbol(hidden), nullptr) << hidden;
    // Every entry of the interface but those two is exported under its own name.
    size_t exported = 0;
    // Counts from the interface side, so an entry added to kEntryNames but not to the export list
    // makes the sum fall short.
    for (std::string_view entry : qxdrv::kEntryNames)
        exported += std::count(names.begin(), names.end(), std::string(entry));
    EXPECT_EQ(exported, qxdrv::kEntryCount - 2);
}

TEST_F(QxDispExports, MissingAndRefusedLibrariesLeaveEmptySlots) {
    // The first driver has no library and the second refuses to attach, which leaves B as the one
    // that can supply systems.
    setDrivers({{"Missing.dll", 0}, {"QxFakeA.dll", 1}, {"QxFakeB.dll", 2}});
    ::setenv("QXFAKE_A_ATTACH", "0", 1);
    // The refusal has to be in the environment while the dispatcher loads; it is removed again
    // before the count.
    DispatcherLibrary dispatcher;
    ::unsetenv("QXFAKE_A_ATTACH");
    EXPECT_EQ(dispatcher.countAndBind(0, 0x2000B), 3);
    const qxshared::SharedSection section = mapDispatcherSection();
    const auto& shared = *section.as<DispSharedMemory>();
    // Unusable drivers keep their slots, so slot numbers still follow the driver list.
    EXPECT_EQ(shared.DriverCount, 3);
    EXPECT_EQ(boundedName(shared.DriverNames[0]), "Missing.dll");
    // The first system is B's first, 0x2000 + 1, though B sits in the third slot.
    EXPECT_EQ(shared.Systems[0].DriverHandle, 0x2001);
}

} // namespace
} // namespace qxdisp::test
