// The pages' view of the systems where the pages differ: what an unreadable state does to the
// in-use check, and the two ways of walking the acquisition API's systems to lend one.
#include "manager/firmware/page_systems.h"
#include "manager/testsupport/firmware_page_fake.h"

#include <gtest/gtest.h>
#include <vector>

using namespace zarn::firmware;

namespace {

// Tests how the firmware pages find systems in use and how they borrow one system by its handle.
// The in-use test loads preset states into the page fake and asks the client under both
// read-failure policies. The lending test passes scripted functions instead, which record each
// index asked and each handle freed in globals that are refilled or cleared for every case.
constexpr const char* kFakeClient = "QxFirmwarePageTestFake.dll";

void addSystem(uint8_t state) {
    QXSYSTEMSTATE record = presetState();
    record.State = state;
    FwPageFakeAddState(&record);
}

TEST(PageSystemsTest, AnyInUseStopsOrSkipsAtAnUnreadableState) {
    struct Case {
        const char* name;
        std::vector<uint8_t> states;
        int32_t failedIndex; // 0: none
        bool endsWalk;
        bool skipsSystem;
    };
    // States 1 and 2 count as in use, 4 does not. With {0, 1} and the first state unreadable,
    // EndsWalk stops there and answers false, while SkipsSystem goes on and finds the lock. In the
    // last case the lock is found before the failure, so both answer true.
    const Case cases[] = {
        {"all free", {0, 0}, 0, false, false},
        {"locked by a 64-bit program", {0, 2}, 0, true, true},
        {"remote use is no lock", {4}, 0, false, false},
        {"locked behind an unreadable state", {0, 1}, 1, false, true},
        {"locked before an unreadable state", {1, 0}, 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FwPageFakeReset();
        for (uint8_t state : c.states)
            addSystem(state);
        // Indexes count from 1 in the order the states were added, which leaves 0 free to mean no
        // failure.
        if (c.failedIndex != 0)
            FwPageFakeFailStateByIndex(c.failedIndex, -21);
        SystemsClient client;
        // bind answers false on success; going on unbound would make the answers below
        // meaningless.
        ASSERT_FALSE(client.bind(kFakeClient, nullptr));
        EXPECT_EQ(client.anyInUse(StateReadFailure::EndsWalk), c.endsWalk);
        EXPECT_EQ(client.anyInUse(StateReadFailure::SkipsSystem), c.skipsSystem);
    }
}

// The acquisition API's systems by index: what QxGetSystem answers and lends.
struct Lend {
    // 1 means more systems follow, 0 marks the last one, and a negative value refuses the index.
    int32_t status;
    uint32_t handle;
};
std::vector<Lend> gScript;
std::vector<uint32_t> gFreed;
std::vector<int16_t> gAsked;

int32_t scriptedGetSystem(uint32_t* handle, uint32_t, uint32_t, uint32_t, int16_t index) {
    // Recorded before the range check, so a walk that asks one index too many shows up in the
    // comparison.
    gAsked.push_back(index);
    if (index < 1 || size_t(index) > gScript.size())
        return -1;
    *handle = gScript[size_t(index - 1)].handle;
    return gScript[size_t(index - 1)].status;
}
int32_t scriptedFreeSystem(uint32_t handle) {
    gFreed.push_back(handle);
    return 0;
}

TEST(PageSystemsTest, LendSystemFreesEveryOtherSystemOnBothWalks) {
    struct Case {
        const char* name;
        std::vector<Lend> script;
        SystemWalk walk;
        LentSystem expected;
        std::vector<int16_t> asked;
        std::vector<uint32_t> freed;
    };
    // The system found is left out of the freed list, since the caller now holds it; a refused
    // index is not freed either. A counted walk passes over a refusal and reports 0, while the
    // walk to the last system ends there and hands back the -5.
    const Case cases[] = {
        {"counted: a refused index is passed over",
         {{1, 0x11}, {-5, 0}, {0, 0x33}},
         SystemWalk::counted(3),
         {true, 0x33, 0},
         {1, 2, 3},
         {0x11}},
        {"counted: no further than the count",
         {{1, 0x11}, {1, 0x22}, {0, 0x33}},
         SystemWalk::counted(2),
         {false, 0, 0},
         {1, 2},
         {0x11, 0x22}},
        {"counted: a refused count asks nothing",
         {{0, 0x33}},
         SystemWalk::counted(-20),
         {false, 0, 0},
         {},
         {}},
        {"to the last: a refusal ends the walk",
         {{1, 0x11}, {-5, 0}, {0, 0x33}},
         SystemWalk::toLastSystem(),
         {false, 0, -5},
         {1, 2},
         {0x11}},
        {"to the last: the last system ends the walk",
         {{1, 0x11}, {0, 0x22}, {0, 0x33}},
         SystemWalk::toLastSystem(),
         {false, 0, 0},
         {1, 2},
         {0x11, 0x22}},
        {"to the last: found while more follow",
         {{1, 0x11}, {1, 0x33}, {0, 0x44}},
         SystemWalk::toLastSystem(),
         {true, 0x33, 0},
         {1, 2},
         {0x11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gScript = c.script;
        // The plain function pointers carry no context, so the records live in globals and must be
        // emptied, or the calls of one case would count in the next.
        gFreed.clear();
        gAsked.clear();
        const LentSystem lent = lendSystem(scriptedGetSystem, scriptedFreeSystem, 0x33, c.walk);
        EXPECT_EQ(lent.found, c.expected.found);
        EXPECT_EQ(lent.handle, c.expected.handle);
        EXPECT_EQ(lent.refusal, c.expected.refusal);
        EXPECT_EQ(gAsked, c.asked);
        EXPECT_EQ(gFreed, c.freed);
    }
}

} // namespace
