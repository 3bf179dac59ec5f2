// The acquisition systems over the recording fake of the acquisition API: what the count
// answers, locking every system or the one of a card index, unique names, a card that cannot
// be built, and freeing at exit.
#include "platform/com/runtime.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/shell/acquisition_systems.h"
#include "scope/app/shell/command_line_info.h"
#include "scope/app/shell/shell_strings.h"
#include "scope/app/shell/tests/fake_systems.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Each test drives VTAcquisitionSystems with the acquisition API underneath replaced by the
// recording fake. A test adds its fake systems first and enumerates afterwards, then checks both
// the resulting cards and the calls the fake recorded.
class Systems : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        std::string why;
        // The classes go in after freshCaseState, which leaves the registry empty; in the other
        // order the import would be wiped and creating the buffer class would fail.
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        QxSsmFakeReset();
        ASSERT_TRUE(VTBindAcquisitionApi(&QxSsmEntryByOrdinal));
    }
    void TearDown() override {
        QxSsmFakeReset();
        CoUninitialize();
    }
    static void addSystem(uint32_t handle, const char* name) {
        vtshell::test::addFakeSystem(handle, name);
    }
    // Both the operation name and the handle must match. Calls made before a system has a handle,
    // such as QxGetSystem, are recorded under handle 0, so tests count those with
    // calls("QxGetSystem", 0).
    static int calls(const char* operation, uint32_t handle) {
        int n = 0;
        for (const QxSsmFakeCall& c : qxSsmFakeCalls())
            n += std::strcmp(c.Operation, operation) == 0 && c.Handle == handle;
        return n;
    }
    VTCommandLineInfo commandLine_;
    VTHeadlessCaptureUi ui_;
};

} // namespace

TEST_F(Systems, EverySystemGetsACardAndAUniqueName) {
    addSystem(0x40001, "QxFendra");
    addSystem(0x40002, "QxFendra");
    addSystem(0x40003, "QxFendra");
    VTAcquisitionSystems systems(&ui_);
    std::string error;
    ASSERT_TRUE(systems.InitAcquisition(commandLine_, error)) << error;
    ASSERT_EQ(systems.CardCount(), 3u);
    EXPECT_EQ(systems.Card(0)->GetName(), "QxFendra-1");
    EXPECT_EQ(systems.Card(1)->GetName(), "QxFendra-2");
    EXPECT_EQ(systems.Card(2)->GetName(), "QxFendra-3");
    // 128 << 20 is 134,217,728, the size start-up settles on here when the command line asks for
    // nothing else.
    EXPECT_EQ(systems.BufferSize(), 128 << 20);

    // Each new document takes the next card; none is left after the last.
    EXPECT_EQ(systems.GetNextCard(), systems.Card(0));
    EXPECT_EQ(systems.GetNextCard(), systems.Card(1));
    EXPECT_EQ(systems.GetNextCard(), systems.Card(2));
    EXPECT_EQ(systems.GetNextCard(), nullptr);
    EXPECT_EQ(systems.IndexOf(systems.Card(1)), 1);
    EXPECT_EQ(systems.OnCaptureDone(7), 0); // beyond the cards: ignored
    EXPECT_EQ(systems.GetSystemStartDelay(), 0u);

    systems.FreeSystems();
    EXPECT_EQ(systems.CardCount(), 0u);
    // The fake keeps its record after the cards are gone, so a missing or doubled free shows up as
    // a count other than 1.
    for (uint32_t handle : {0x40001u, 0x40002u, 0x40003u})
        EXPECT_EQ(calls("QxFreeSystem", handle), 1) << handle;
}

// The names are changed in place, and a name that occurs once gets no suffix. In the fourth row
// the two X entries first become X-1 and X-2; the new X-2 then equals the middle entry, so that
// pair is numbered in turn to X-2-1 and X-2-2.
TEST_F(Systems, NamesTable) {
    struct Row {
        std::vector<std::string> in, out;
    } rows[] = {
        {{"X", "X", "X"}, {"X-1", "X-2", "X-3"}},
        {{"X", "Y", "X"}, {"X-1", "Y", "X-2"}},
        {{"A", "B"}, {"A", "B"}},
        {{"X", "X-2", "X"}, {"X-1", "X-2-1", "X-2-2"}}, // an earlier pass's names count
        {{}, {}},
    };
    for (Row& r : rows) {
        VTAcquisitionSystems::MakeNamesUnique(r.in);
        EXPECT_EQ(r.in, r.out);
    }
}

TEST_F(Systems, ACardIndexOpensOnlyThatSystem) {
    addSystem(0x40001, "QxFendra");
    addSystem(0x40002, "QxUlmo");
    addSystem(0x40003, "QxBrenth");
    // The switch is written without a leading dash or slash, since the framework strips that
    // before it calls ParseParam.
    const char* arguments[] = {"cardindex:2"};
    commandLine_.ParseParam(arguments[0], TRUE, TRUE);
    VTAcquisitionSystems systems(&ui_);
    std::string error;
    ASSERT_TRUE(systems.EnumerateSystems(commandLine_, error)) << error;
    ASSERT_EQ(systems.CardCount(), 1u);
    int gets = 0;
    for (const QxSsmFakeCall& c : qxSsmFakeCalls())
        if (std::strcmp(c.Operation, "QxGetSystem") == 0) {
            ++gets;
            EXPECT_EQ(c.Args[3], 2); // the acquisition API's index
        }
    EXPECT_EQ(gets, 1);
}

// QxInitialize gives the answer under test here; a negative one ends the enumeration, and three of
// them have a message of their own.
TEST_F(Systems, WhatTheCountAnswers) {
    const std::pair<int32_t, std::string> rows[] = {
        {-3, kVTNoResourceManager}, {-8, kVTNoSystem}, {-9, kVTDriverMemoryError}};
    for (const auto& [status, text] : rows) {
        QxSsmFakeSetAnswer("QxInitialize", 0, status);
        VTAcquisitionSystems systems(&ui_);
        std::string error;
        EXPECT_FALSE(systems.EnumerateSystems(commandLine_, error));
        EXPECT_EQ(error, text) << status;
    }
    // Another status: the acquisition API's own text for it.
    QxSsmFakeSetAnswer("QxInitialize", 0, -6);
    VTAcquisitionSystems systems(&ui_);
    std::string error;
    EXPECT_FALSE(systems.EnumerateSystems(commandLine_, error));
    EXPECT_EQ(error, VTApiErrorText(-6));
    // rfind from position 0 gives 0 only if the text begins with "Error ", so this demands text
    // that starts otherwise.
    EXPECT_NE(error.rfind("Error ", 0), 0u);
}

TEST_F(Systems, AllSystemsHeldElsewhere) {
    addSystem(0x40001, "QxFendra");
    addSystem(0x40002, "QxFendra");
    // Every QxGetSystem now answers -21, so both systems are found but neither can be locked; that
    // gets a different message from having no system at all.
    QxSsmFakeSetAnswer("QxGetSystem", 0, -21);
    VTAcquisitionSystems systems(&ui_);
    std::string error;
    EXPECT_FALSE(systems.EnumerateSystems(commandLine_, error));
    EXPECT_EQ(error, kVTAllSystemsInUse);
    EXPECT_EQ(calls("QxGetSystem", 0), 2); // each tried once
}

TEST_F(Systems, ACardThatCannotBeBuiltFreesItsHandleAndEndsTheCount) {
    addSystem(0x40001, "QxFendra");
    addSystem(0x40002, "QxUlmo");
    addSystem(0x40003, "QxBrenth");
    VTAcquisitionSystems systems(&ui_);
    int built = 0;
    // Copied before MakeCard is replaced, otherwise the wrapper would have no way to build a
    // genuine card. The wrapper holds references to built and realMaker, so it may run only while
    // this test's locals live.
    const auto realMaker = systems.MakeCard;
    systems.MakeCard = [&](uint32_t handle, const VTCaptureSettings& settings) {
        if (++built == 2)
            throw 0; // the second system is not usable
        return realMaker(handle, settings);
    };
    std::string error;
    // One usable card is enough for success, yet the error text is filled too: a caller must not
    // take a non-empty error for failure.
    EXPECT_TRUE(systems.EnumerateSystems(commandLine_, error));
    EXPECT_EQ(error, "This program requires Quadralynx Driver version 4.50 or higher.");
    ASSERT_EQ(systems.CardCount(), 1u);
    EXPECT_EQ(systems.Card(0)->GetName(), "QxFendra");
    EXPECT_EQ(calls("QxFreeSystem", 0x40002), 1); // freed at once
    EXPECT_EQ(calls("QxGetSystem", 0), 2);        // the third was not asked for
}

TEST_F(Systems, TheBufferClassMustBeCreatable) {
    addSystem(0x40001, "QxFendra");
    zarn::test::freshCaseState(); // an empty registry: no classes
    VTAcquisitionSystems systems(&ui_);
    std::string error;
    EXPECT_FALSE(systems.InitAcquisition(commandLine_, error));
    EXPECT_EQ(error, kVTComponentsMissing);
    EXPECT_EQ(systems.CardCount(), 0u);
}

TEST_F(Systems, TheDriverAccessLockIsSharedByName) {
    VTAcquisitionSystems first(&ui_), second(&ui_);
    // The short wait keeps the expected refusal from holding the test up for the normal timeout.
    second.DriverTimeoutMs = 50;
    ASSERT_TRUE(first.LockDriverAccess());
    bool other = true;
    // A second thread is used because a lock such as a named mutex lets its owning thread in
    // again, which would hide the refusal. The join makes sure the result is written before it is
    // checked.
    std::thread([&] { other = second.LockDriverAccess(); }).join();
    EXPECT_FALSE(other); // held by the first, across the name
    first.UnlockDriverAccess();
    std::thread([&] {
        other = second.LockDriverAccess();
        if (other)
            second.UnlockDriverAccess();
    }).join();
    EXPECT_TRUE(other);
}

// What the start-up settles after the cards are built reaches their capture controls: the
// buffer size of a later sizing, the pause counted over the systems in continuous capture,
// each card's position and the command line's card options.
TEST_F(Systems, LaterSizingAndContinuousSystemsReachTheCaptureControls) {
    addSystem(0x40001, "QxFendra");
    addSystem(0x40002, "QxFendra");
    addSystem(0x40003, "QxFendra");
    VTCommandLineInfo commandLine;
    commandLine.ParseOption("dept");
    ASSERT_TRUE(commandLine.Dept);
    VTAcquisitionSystems systems(&ui_);
    std::string error;
    ASSERT_TRUE(systems.InitAcquisition(commandLine, error)) << error;
    ASSERT_EQ(systems.CardCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        IDirectVelotraceControl& control = systems.Card(i)->Control().Direct();
        EXPECT_EQ(systems.Card(i)->GetCardNumber(), int16_t(i));
        EXPECT_EQ(control.Options().CardIndex, uint32_t(i)) << "capture-done names its card";
        EXPECT_FALSE(control.Options().EnablePreTrigger) << "dept";
        EXPECT_EQ(control.BufferSize(), systems.BufferSize());
    }

    const int64_t before = systems.BufferSize();
    // Takes whichever limit differs from the current size, so a change is certain as long as the
    // two limits differ.
    systems.SetBufferSize(before == systems.Sizing.Minimum ? systems.Sizing.Maximum
                                                           : systems.Sizing.Minimum);
    ASSERT_NE(systems.BufferSize(), before);
    for (size_t i = 0; i < 3; ++i) {
        IDirectVelotraceControl& control = systems.Card(i)->Control().Direct();
        EXPECT_EQ(control.BufferSize(), systems.BufferSize()) << i;
        EXPECT_NE(control.Request() & kVTRequestPush, 0u) << "re-applied";
    }

    // The pause each control asks before a start follows the systems started since.
    const VTCaptureSettings& seen = systems.Card(0)->Control().Direct().Settings();
    // seen is a reference into the first card's settings, so the later checks read the current
    // pause without fetching it again.
    EXPECT_EQ(seen.MultiSystemStartDelayMs(), 0u);
    systems.Card(0)->Control().Direct().SetContinuous(true);
    systems.Card(1)->Control().Direct().SetContinuous(true);
    // Two running systems give 80 and three give 150, so the pause is not a fixed step per system.
    EXPECT_EQ(seen.MultiSystemStartDelayMs(), 80u);
    systems.Card(2)->Control().Direct().SetContinuous(true);
    EXPECT_EQ(seen.MultiSystemStartDelayMs(), 150u);
    for (size_t i = 0; i < 3; ++i)
        systems.Card(i)->Control().Direct().SetContinuous(false);
    systems.FreeSystems();
}
