// The system table's commands through the client library against a server of the test's own.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrm/core/tests/core_fixture.h"
#include "middle/qxrmdll/qxrmdll.h"
#include "platform/system/process.h"

#include <algorithm>
#include <cstring>

namespace zarn::qxrm::test {
namespace {

using QxRmCoreCommands = CoreFixture;

TEST_F(QxRmCoreCommands, InitCountsAndLendsSystemsInOrder) {
    startServer();
    ASSERT_EQ(QxRmInitialize(), 2);
    EXPECT_EQ(QxRmGetNumberOfSystems(), 2);
    EXPECT_EQ(QxRmGetAvailableSystems(), 2);
    EXPECT_EQ(logged(),
              std::vector<std::string>{std::to_string(kEventSystemsFound) + " 2 systems found."});

    // `third` starts with a value no system has, to show that a refused request leaves the
    // caller's handle as it was.
    uint32_t first = 0, second = 0, third = 0x77;
    EXPECT_EQ(QxRmGetSystem(0, 0, 0, &first, 0), 1);
    // The low part is the position plus 11: position 0 gives 0xB, position 1 gives 0xC.
    EXPECT_EQ(first, 0x6000Bu);
    EXPECT_EQ(QxRmGetSystem(0, 0, 0, &second, 0), 1);
    EXPECT_EQ(second, 0x6000Cu);
    EXPECT_EQ(QxRmGetSystem(0, 0, 0, &third, 0), qxdrv::kErrNoFreeSystem);
    EXPECT_EQ(third, 0x77u);
    EXPECT_EQ(QxRmGetAvailableSystems(), 0);

    EXPECT_EQ(QxRmIsSystemHandleValid(first), 1);               // the owner
    EXPECT_EQ(QxRmLockSystem(first), qxdrv::kErrLockedByOther); // even for the owner
    EXPECT_EQ(QxRmFreeSystem(first), 1);
    EXPECT_EQ(QxRmFreeSystem(first), 0); // already free
    EXPECT_EQ(QxRmLockSystem(first), 1);
    // The low part equals that of `first` and only the high part differs, so this shows that the
    // whole handle has to match.
    EXPECT_EQ(QxRmFreeSystem(0x2000B), qxdrv::kErrUnknownHandle);
    EXPECT_EQ(QxRmLockSystem(0x2000B), qxdrv::kErrUnknownHandle);
    // Both locks belong to this process, which still runs, so the refresh must keep them; the two
    // calls of "Free" below answer 1 only for systems still locked.
    EXPECT_EQ(QxRmRefreshAllSystemHandles(), 1);
    EXPECT_EQ(QxRmFreeSystem(first), 1);
    EXPECT_EQ(QxRmFreeSystem(second), 1);
}

TEST_F(QxRmCoreCommands, GetSystemMatchesEveryCriterion) {
    startServer({.systems = "0x801:2:8,0x802:4:12,0x802:2:12"});
    ASSERT_EQ(QxRmInitialize(), 3);
    struct Case {
        uint32_t type, channels, bits;
        int16_t index;
        int32_t status;
        uint32_t handle;
    };
    // A criterion of 0 matches anything. The cases depend on their order, because no lock is freed
    // in between. The first takes position 1. The second wants 2 channels and 12 bits: position 0
    // has 8 bits and position 1 is taken, so position 2 is lent as 0x6000D. The third then takes
    // position 0.
    const Case cases[] = {
        {0x802, 0, 0, 0, 1, 0x6000C},
        {0, 2, 12, 0, 1, 0x6000D},
        {0x801, 0, 8, 0, 1, 0x6000B},
        {0x803, 0, 0, 0, qxdrv::kErrNoFreeSystem, 0}, // nothing of that type
        {0, 0, 0, 2, qxdrv::kErrNoFreeSystem, 0},     // index 2 is taken, others don't count
    };
    for (const Case& c : cases) {
        uint32_t handle = 0;
        EXPECT_EQ(QxRmGetSystem(c.type, c.channels, c.bits, &handle, c.index), c.status)
            << std::hex << c.type << " " << c.channels << " " << c.bits << " " << c.index;
        // The refused cases expect 0, the value the handle had before the call.
        EXPECT_EQ(handle, c.handle);
    }
}

TEST_F(QxRmCoreCommands, StateAndInfoDescribeTheSystem) {
    startServer();
    ASSERT_EQ(QxRmInitialize(), 2);
    uint32_t handle = 0;
    // Asking for type 0x802 locks the second system and leaves the first free, so one table shows
    // both states below.
    ASSERT_EQ(QxRmGetSystem(0x802, 0, 0, &handle, 0), 1);

    QXSYSTEMINFO info{};
    EXPECT_EQ(QxRmGetSystemInfo(handle, &info), 1);
    EXPECT_EQ(info.BoardType, 0x802u);
    EXPECT_STREQ(info.BoardName, "Fake 2");

    QXSYSTEMSTATE byHandle{}, byIndex{};
    ASSERT_EQ(QxRmGetSystemStateByHandle(handle, &byHandle), 1);
    ASSERT_EQ(QxRmGetSystemStateByIndex(2, &byIndex), 1);
    // Indexes count from 1, so index 2 and the handle of position 1 must describe the same record.
    for (const QXSYSTEMSTATE* s : {&byHandle, &byIndex}) {
        EXPECT_EQ(s->Size, 1288u);
        EXPECT_STREQ(s->BoardName, "Fake 2");
        EXPECT_EQ(s->ChannelCount, 4u);
        EXPECT_EQ(s->SampleBits, 12u);
        EXPECT_EQ(s->MaxMemory, 0x2000000);
        EXPECT_EQ(s->LookupHandle, 0x6000Cu);
        EXPECT_STREQ(s->SerialNumber[0], "F00123402-1");
        EXPECT_EQ(s->SerialNumber[1][0], 0);
        EXPECT_EQ(s->State, kStateLocked);
        // The client library runs inside the test, so the test's own process is the owner.
        EXPECT_EQ(s->OwnerProcessId, static_cast<uint32_t>(::getpid()));
        EXPECT_EQ(std::string(s->OwnerText), sys::currentExecutablePath().string());
        EXPECT_EQ(s->BaseBoardVersion, 0x101u);
        EXPECT_EQ(s->AddonBoardVersion, 0x102u);
        EXPECT_EQ(s->BoardParam77[0][0], 1);
        EXPECT_EQ(s->FirmwareImageCount, 1u);
        EXPECT_EQ(s->ImageSignatureValid[0], 1);
        // The state holds the seconds since the lock was granted, not the stored tick, so a fresh
        // lock must show a small number.
        EXPECT_LT(s->LockSeconds, 5u);
    }
    QXSYSTEMSTATE free{};
    ASSERT_EQ(QxRmGetSystemStateByIndex(1, &free), 1);
    EXPECT_EQ(free.State, kStateFree);
    EXPECT_EQ(free.OwnerProcessId, 0u);
    EXPECT_EQ(free.OwnerText[0], 0);

    QXSYSTEMSTATE none{};
    // With two systems only the indexes 1 and 2 exist; the values on either side and a negative
    // one are refused.
    EXPECT_EQ(QxRmGetSystemStateByIndex(0, &none), qxdrv::kErrNoFreeSystem);
    EXPECT_EQ(QxRmGetSystemStateByIndex(3, &none), qxdrv::kErrNoFreeSystem);
    EXPECT_EQ(QxRmGetSystemStateByIndex(-1, &none), qxdrv::kErrNoFreeSystem);
    // 0xE is 11 + 3, the handle of a fourth system, which this table does not have.
    EXPECT_EQ(QxRmGetSystemStateByHandle(0x6000E, &none), qxdrv::kErrUnknownHandle);
    EXPECT_EQ(QxRmGetSystemInfo(0x6000E, &info), qxdrv::kErrUnknownHandle);
}

TEST_F(QxRmCoreCommands, EnumerationWhileLockedKeepsTheTableAndItsHandles) {
    startServer();
    ASSERT_EQ(QxRmInitialize(), 2);
    // Taken after the first "Init", which asks the dispatcher to count itself; only later calls
    // may change the number.
    const int counted = countCalls();
    uint32_t handle = 0;
    ASSERT_EQ(QxRmGetSystem(0, 0, 0, &handle, 0), 1);
    EXPECT_EQ(QxRmInitialize(), 2);
    EXPECT_EQ(QxRmReInitialize(0), 2);
    EXPECT_EQ(countCalls(), counted); // the dispatcher was not asked to count again
    EXPECT_EQ(QxRmIsSystemHandleValid(handle), 1);
    ASSERT_EQ(QxRmFreeSystem(handle), 1);
    // No lock is left now, so this enumeration goes to the dispatcher again and the number of
    // calls has to rise.
    EXPECT_EQ(QxRmInitialize(), 2);
    EXPECT_GT(countCalls(), counted);
}

TEST_F(QxRmCoreCommands, SystemThatCannotBeOpenedIsNeverLentTwice) {
    // Position 0 cannot be opened: one system is kept, the enumeration repeats once, and the
    // table must not hold the kept system twice.
    startServer({.failOpen = 0});
    EXPECT_EQ(QxRmInitialize(), 1);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(QxRmGetSystem(0, 0, 0, &a, 0), 1);
    // The handle follows the dispatcher's position 1 (11 + 1 = 0xC), although this is the only
    // system kept.
    EXPECT_EQ(a, 0x6000Cu);
    EXPECT_EQ(QxRmGetSystem(0, 0, 0, &b, 0), qxdrv::kErrNoFreeSystem);
    EXPECT_EQ(QxRmGetAvailableSystems(), 0);
    // With a lock held, an enumeration keeps the locked record where it is.
    EXPECT_EQ(QxRmInitialize(), 1);
    EXPECT_EQ(QxRmGetSystem(0, 0, 0, &b, 0), qxdrv::kErrNoFreeSystem);
    EXPECT_EQ(QxRmIsSystemHandleValid(a), 1);
}

TEST_F(QxRmCoreCommands, MoreThanSixteenSystemsFillTheTableAndNothingMore) {
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += (i ? "," : "") + std::string("0x804:1:16");
    startServer({.systems = many});
    EXPECT_EQ(QxRmInitialize(), 16);
    EXPECT_EQ(QxRmGetNumberOfSystems(), 16);
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t handle = 0;
        ASSERT_EQ(QxRmGetSystem(0, 0, 0, &handle, 0), 1);
        // The handles run from 0x6000B for position 0 through 0x60010 for position 5 (5 + 11 = 16)
        // to 0x6001A for position 15.
        EXPECT_EQ(handle, (i + 11) | 0x60000u);
    }
    // All 16 records are locked by now, and the four systems beyond them have no record that could
    // be lent.
    uint32_t handle = 0;
    EXPECT_EQ(QxRmGetSystem(0, 0, 0, &handle, 0), qxdrv::kErrNoFreeSystem);
}

// Each round enumerates three times and expects a single message. With 20 systems the message
// gives the dispatcher's 20, while "Init" answers the 16 that fit into the table.
TEST_F(QxRmCoreCommands, SystemsFoundIsLoggedOncePerChangeOfTheCount) {
    for (const int systems : {2, 16, 20}) {
        std::string list;
        for (int i = 0; i < systems; ++i)
            list += (i ? "," : "") + std::string("0x804:1:16");
        startServer({.systems = list});
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(QxRmInitialize(), std::min(systems, 16)) << systems;
        EXPECT_EQ(logged(), std::vector<std::string>{std::to_string(kEventSystemsFound) + " " +
                                                     std::to_string(systems) + " systems found."})
            << systems;
        // A new server starts with no logged count, so it logs again even for a familiar number.
        // The old server and its message go first, so that the next round's list holds one entry.
        server_.reset();
        log_.clear();
    }
}

TEST_F(QxRmCoreCommands, NoDispatcherAnswersNoSystemAndSaysWhy) {
    startServer({.dispatcher = "QxNoSuchDispatcher.dll"});
    EXPECT_EQ(QxRmInitialize(), qxdrv::kErrNoSystemFound);
    const auto log = logged();
    // Asserted rather than expected, because back() on an empty vector is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("QxNoSuchDispatcher.dll"), std::string::npos) << log.back();
}

TEST(QxRmLookupHandles, FollowThePositionAndTheDriverHandleKind) {
    struct Case {
        size_t position;
        int32_t driver;
        uint32_t lookup;
    };
    // The low part is the position plus 11, up to 0x1A for the last position, 15. The high part
    // depends on the driver handle: 0x123401 gives 0x6, while 0x1235FF gives 0x2 just as 0x51
    // does, and the two handles with a high first byte, as remote systems have, give 0xA.
    const Case cases[] = {{0, 0x51, 0x2000B},
                          {1, 0x123401, 0x6000C},
                          {2, static_cast<int32_t>(0x0A000001), 0xA000D},
                          {15, 0x1235FF, 0x2001A},
                          {0, static_cast<int32_t>(0xC0A80001), 0xA000B}};
    for (const Case& c : cases)
        EXPECT_EQ(lookupHandleFor(c.position, c.driver), c.lookup) << c.position << " " << c.driver;
}

} // namespace
} // namespace zarn::qxrm::test
