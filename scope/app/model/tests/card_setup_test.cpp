// The "Card" group over the recording fake: save, change and restore through real setup files
// and the case's registry; restores with their progress texts and refusals put to the user.
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card_setup.h"
#include "scope/app/model/tests/setup_fixture.h"

namespace {
using namespace vtmodel::test;

// The tests save a card, disturb it and restore it, then compare both its state and the texts the
// restore produced. The two helpers build a new configuration for each call, so values travel only
// through the file or the registry. The fixture's hooks_ records progress texts and errors and
// supplies the user's answer to a refusal. Tests that repeat their scenario with a new card drop
// the old one, reset the fake and bind the API again before the next pass.
class CardSetup : public SetupTest {
protected:
    // Saves the card under a fresh configuration on `file` ("" = the registry).
    bool save(VTCard& card, const std::string& file) {
        VTSetupConfiguration config(file, "Application");
        VTCardSetup::SaveSetup(config.GetRoot(), card);
        return config.Save(file);
    }
    void load(VTCard& card, const std::string& file) {
        VTSetupConfiguration config(file, "Application");
        // Declaring comes before Load: without it the restore finds no "Card" group and resets
        // everything, as the test of the empty setup shows.
        VTCardSetup::DeclareCardSettings(config.GetRoot());
        // A failed ASSERT leaves only this helper; the test goes on, and its later checks run
        // against a card that was not restored.
        ASSERT_TRUE(config.Load(file));
        VTCardSetup::LoadSetup(card, config.GetRoot());
    }
    size_t defaultTexts() const {
        size_t n = 0;
        for (const std::string& t : hooks_.texts)
            n += t.find("default value") != std::string::npos;
        return n;
    }
    // The texts separate number and board name with a blank; the Name key in the file is written
    // without it.
    static constexpr const char* kPrefix = "Card0 QxFendra";
};

TEST_F(CardSetup, TheCardComesBackAsSavedFromAFileAndFromTheRegistry) {
    for (const std::string& file : {setupPath("card.ini"), std::string()}) {
        SCOPED_TRACE(file.empty() ? "registry" : file);
        VTCard& card = makeCard(4, 2);
        const int64_t r = card.Control().Acquisition().GetTriggerResolution();
        ASSERT_TRUE(card.SetMode(2, 1));
        ASSERT_TRUE(card.SetSampleRateIndex(2, false));
        ASSERT_TRUE(card.SetDepth(40 * r));
        ASSERT_TRUE(card.SetPreTriggerSize(8 * r));
        ASSERT_TRUE(card.SetRecordCount(3));
        card.SetTriggerTimeout(0xFFFFFFFFu);
        // On a four-channel board mode 2 offers channels 1 and 3, so source 3 fits the mode set
        // above.
        ASSERT_TRUE(card.SetTriggerSource(card.GetTrigger(0), 3));
        ASSERT_TRUE(card.SetTriggerLevel(-35, card.GetTrigger(0)));
        ASSERT_TRUE(card.SetTriggerCondition(card.GetTrigger(0), 2));
        ASSERT_TRUE(card.SetTriggerSource(card.GetTrigger(1), -1));
        ASSERT_TRUE(card.SetTriggerLevel(20, card.GetTrigger(1)));
        card.SuperResMode = true;
        card.SuperResBits = 4;
        ASSERT_TRUE(save(card, file));
        if (!file.empty()) {
            const std::string text = fileText(file);
            EXPECT_NE(text.find("[Application\\Card]"), std::string::npos);
            EXPECT_NE(text.find("Name=Card0QxFendra"), std::string::npos);
            // The time-out is written as a signed number: 0xFFFFFFFF read as 32 bits signed is -1.
            // It must come back as 0xFFFFFFFF.
            EXPECT_NE(text.find("TriggerTimeout=-1"), std::string::npos);
            // Groups count triggers from 1, so GetTrigger(1) is stored under Trigger2.
            EXPECT_NE(text.find("[Application\\Card\\Trigger2]"), std::string::npos);
            EXPECT_EQ(text.find("ExternalRate"), std::string::npos); // no external clock
        }
        // The external range and coupling are not set by this test; their values are taken before
        // the reset to have something to compare with.
        const QXTRIGGERCONFIG saved1 = card.GetTriggerRecord(card.GetTrigger(1));

        // Everything changed, then restored.
        ASSERT_TRUE(card.SetMode(1, 0));
        ASSERT_TRUE(card.SetDepth(100 * r));
        ASSERT_TRUE(card.SetPreTriggerSize(0));
        ASSERT_TRUE(card.SetRecordCount(1));
        card.SetTriggerTimeout(5000);
        card.ResetTriggerSources();
        card.SuperResMode = false;
        // The checks below then see the texts of this restore only.
        hooks_.texts.clear();
        load(card, file);

        EXPECT_EQ(card.GetMode() & 0xF, 2u);
        EXPECT_EQ(card.GetRateIndex(), 2);
        EXPECT_EQ(card.GetDepthSamples(), 40 * r);
        EXPECT_EQ(card.GetPreTriggerSamples(), 8 * r);
        EXPECT_EQ(card.GetRecordCount(), 3);
        EXPECT_EQ(card.GetTriggerTimeout(), 0xFFFFFFFFu);
        const QXTRIGGERCONFIG t0 = card.GetTriggerRecord(card.GetTrigger(0));
        EXPECT_EQ(t0.Source, 3);
        EXPECT_EQ(t0.Level, -35);
        EXPECT_EQ(t0.Condition, 2u);
        // The trigger object holds its source apart from the configuration record, so both are
        // checked.
        EXPECT_EQ(card.GetTrigger(0)->Source, 3);
        const QXTRIGGERCONFIG t1 = card.GetTriggerRecord(card.GetTrigger(1));
        EXPECT_EQ(t1.Source, -1);
        EXPECT_EQ(t1.Level, 20);
        EXPECT_EQ(t1.ExtRange, saved1.ExtRange);
        EXPECT_EQ(t1.ExtCoupling, saved1.ExtCoupling);
        EXPECT_TRUE(card.SuperResMode);
        EXPECT_EQ(card.SuperResBits, 4);
        EXPECT_EQ(defaultTexts(), 0u);
        EXPECT_TRUE(hooks_.errors.empty());
        EXPECT_TRUE(hooks_.has(std::string(kPrefix) + ": Restoring Mode"));
        EXPECT_TRUE(hooks_.has(std::string(kPrefix) + ": Restoring TriggerImpedance"));
        // The card goes while the fake it was built on still has its state; only then is the fake
        // reset and the API bound again for the next pass.
        card_.reset();
        QxSsmFakeReset();
        VTBindAcquisitionApi(&QxSsmEntryByOrdinal);
    }
}

// Pre-trigger and depth share the channel's memory, so a restore that sets them in a fixed order
// could pass through a pair that does not fit. The four cases raise both, lower both and move them
// in opposite directions; each must end at the stored pair without an error.
TEST_F(CardSetup, RaisingAndLoweringPreTriggerAndDepthTogetherEndAtTheStoredValues) {
    VTCard& card = makeCard(2, 1);
    const int64_t r = card.Control().Acquisition().GetTriggerResolution();
    const int64_t max = card.GetMaxSamplesPerChannel();
    // Both large sizes together stay 4 * r or more below the maximum. With max = 1048576 and r =
    // 16: 1048576 / 2 / 16 = 32768, less 2, times 16 = 524256, and twice that is 1048512.
    const int64_t small = 4 * r, large = (max / 2 / r - 2) * r;
    struct Case {
        int64_t fromPre, fromDepth, toPre, toDepth;
    };
    for (const Case c : {Case{small, small, large, large}, Case{large, large, small, small},
                         Case{small, large, large, small}, Case{large, small, small, large}}) {
        SCOPED_TRACE(std::to_string(c.fromPre) + "/" + std::to_string(c.fromDepth) + " -> " +
                     std::to_string(c.toPre) + "/" + std::to_string(c.toDepth));
        // The pre-trigger is zeroed before each new depth, so no leftover from the last pair can
        // stand in its way.
        ASSERT_TRUE(card.SetPreTriggerSize(0));
        ASSERT_TRUE(card.SetDepth(c.toDepth));
        ASSERT_TRUE(card.SetPreTriggerSize(c.toPre));
        ASSERT_TRUE(save(card, setupPath("pre.ini")));
        ASSERT_TRUE(card.SetPreTriggerSize(0));
        ASSERT_TRUE(card.SetDepth(c.fromDepth));
        ASSERT_TRUE(card.SetPreTriggerSize(c.fromPre));
        load(card, setupPath("pre.ini"));
        EXPECT_EQ(card.GetPreTriggerSamples(), c.toPre);
        EXPECT_EQ(card.GetDepthSamples(), c.toDepth);
        EXPECT_TRUE(hooks_.errors.empty());
    }
}

TEST_F(CardSetup, ASetupWithoutACardGroupRestoresEveryDefault) {
    VTCard& card = makeCard(2, 1);
    // Taken before the mode is changed, as the default restored below is the start-up mode.
    const uint32_t startMode = card.GetMode();
    ASSERT_TRUE(card.SetMode(2, 2));
    card.SetTriggerTimeout(77);
    writeText(setupPath("empty.ini"), "[Application\\Other]\r\nKey=1\r\n");
    {
        VTSetupConfiguration config(setupPath("empty.ini"), "Application");
        ASSERT_TRUE(config.Load(setupPath("empty.ini")));
        VTCardSetup::LoadSetup(card, config.GetRoot()); // no "Card" group declared or found
    }
    // Without a declared group the texts begin with plain "Card"; in the second half, where it is
    // declared, they carry the card's name.
    EXPECT_EQ(hooks_.count("Card: Restoring default value for All"), 12u);
    EXPECT_EQ(card.GetMode(), startMode);
    EXPECT_EQ(card.GetRateIndex(), 0);
    EXPECT_EQ(card.GetTriggerTimeout(), 10000u);

    // A group that is declared but was not in the file: "Restoring default values." first.
    hooks_.texts.clear();
    writeText(setupPath("nocard.ini"), "[Application]\r\nSystemCount=1\r\n");
    {
        VTSetupConfiguration config(setupPath("nocard.ini"), "Application");
        VTCardSetup::DeclareCardSettings(config.GetRoot());
        // Load succeeds although the file has no "Card" group; the restore is what notices it.
        ASSERT_TRUE(config.Load(setupPath("nocard.ini")));
        VTCardSetup::LoadSetup(card, config.GetRoot());
    }
    ASSERT_FALSE(hooks_.texts.empty());
    EXPECT_EQ(hooks_.texts.front(), std::string(kPrefix) + ": Restoring default values.");
    EXPECT_EQ(hooks_.count(std::string(kPrefix) + ": Restoring default value for All"), 12u);
}

TEST_F(CardSetup, MissingKeysAreResetOneByOneAndMissingTriggerGroupsTakeTheirOwnDefaults) {
    VTCard& card = makeCard(2, 3);
    // The start-up configuration counts triggers from 1 and GetTrigger from 0, so Trigger(2) here
    // belongs to GetTrigger(1) below. It is a copy, so later changes to the card cannot alter it.
    const QXTRIGGERCONFIG start2 = *card.StartUpConfig().Trigger(2);
    // The second trigger is moved off its defaults first; otherwise the reset checked at the end
    // could not be seen.
    ASSERT_TRUE(card.SetTriggerSource(card.GetTrigger(1), 2));
    ASSERT_TRUE(card.SetTriggerLevel(55, card.GetTrigger(1)));
    card.SetTriggerTimeout(1234);
    writeText(setupPath("part.ini"), "[Application\\Card]\r\nMode=2\r\nSampleRate=1\r\n"
                                     "[Application\\Card\\Trigger1]\r\nTriggerSource=2\r\n");
    load(card, setupPath("part.ini"));
    const std::string p = std::string(kPrefix) + ": Restoring default value for ";
    // Each key absent from the file is reported exactly once. Slope and level also count once,
    // since only the first trigger has a group to miss them in; the other two triggers report as
    // whole groups.
    for (const char* key : {"ReferenceClock", "ExternalClock", "PostTriggerSize", "MulRecCount",
                            "TriggerTimeout", "PreTriggerSize", "TriggerSlope", "TriggerLevel"})
        EXPECT_EQ(hooks_.count(p + key), 1u) << key;
    EXPECT_EQ(hooks_.count(p + "Mode"), 0u);
    EXPECT_EQ(hooks_.count(p + "SampleRate"), 0u);
    EXPECT_EQ(card.GetMode() & 0xF, 2u);
    EXPECT_EQ(card.GetRateIndex(), 1);
    EXPECT_EQ(card.GetTriggerTimeout(), 10000u);
    EXPECT_EQ(card.GetTriggerRecord(card.GetTrigger(0)).Source, 2);
    // Triggers 2 and 3 are not in the setup: each is disabled with its start-up slope and level.
    EXPECT_EQ(hooks_.count(std::string(kPrefix) + ": Restoring Trigger Settings"), 2u);
    // Two missing trigger groups with three default texts each make 6.
    EXPECT_EQ(hooks_.count(p + "Trigger Settings"), 6u);
    const QXTRIGGERCONFIG t2 = card.GetTriggerRecord(card.GetTrigger(1));
    EXPECT_EQ(t2.Source, 0);
    EXPECT_EQ(t2.Level, start2.Level);
    EXPECT_EQ(t2.Condition, start2.Condition);
    EXPECT_TRUE(hooks_.errors.empty());
}

// The stored mode is altered to one the board refuses, which raises exactly one question.
// Everything after that depends on the answer given.
TEST_F(CardSetup, ARefusedModeIsPutToTheUserWhoseAnswerDecides) {
    struct Case {
        int32_t answer;
        size_t modeDefaults, allDefaults;
    };
    // Answer 2 resets the mode alone (one text), 1 gives up on the setup and resets everything
    // (twelve texts), and 0 leaves the mode as it was (no text).
    for (const Case c : {Case{2, 1, 0}, Case{1, 0, 12}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.answer);
        VTCard& card = makeCard(2, 1);
        ASSERT_TRUE(card.SetMode(2, 0));
        ASSERT_TRUE(save(card, setupPath("mode.ini")));
        std::string text = fileText(setupPath("mode.ini"));
        const size_t at = text.find("Mode=2");
        ASSERT_NE(at, std::string::npos);
        // The replacement has the same six characters, so the rest of the file stays as saved.
        text.replace(at, 6, "Mode=8"); // a mode this board does not offer
        writeText(setupPath("mode.ini"), text);
        hooks_.texts.clear();
        hooks_.errors.clear();
        hooks_.answers = {c.answer};
        load(card, setupPath("mode.ini"));
        ASSERT_EQ(hooks_.errors.size(), 1u);
        EXPECT_EQ(hooks_.errors[0].first, std::string(kPrefix) + " - could not reset Mode.");
        EXPECT_EQ(hooks_.errors[0].second, "Application\\Card");
        EXPECT_EQ(hooks_.count(std::string(kPrefix) + ": Restoring default value for Mode"),
                  c.modeDefaults);
        EXPECT_EQ(hooks_.count("Card: Restoring default value for All"), c.allDefaults);
        // The card was still in mode 2 when the load began, so 2 after answer 0 means untouched,
        // not restored; both other answers end in the start-up mode.
        EXPECT_EQ(card.GetMode() & 0xF, c.answer == 0 ? 2u : 1u); // the start-up mode is 1
        card_.reset();
        QxSsmFakeReset();
        VTBindAcquisitionApi(&QxSsmEntryByOrdinal);
    }
}

TEST_F(CardSetup, AStoredExternalClockIsIgnoredUnderTheReferenceClock) {
    VTCard& card = makeCard(2, 1, 0x403);
    setWord(0xD0000, 1); // the board takes an external clock
    ASSERT_TRUE(card.SetExternalClock(20000000, 1000));
    ASSERT_TRUE(card.SetReferenceClock(true));
    ASSERT_TRUE(save(card, setupPath("clock.ini")));
    // The external rate is written even though the reference clock is on, so it is the restore
    // that has to leave it out.
    EXPECT_NE(fileText(setupPath("clock.ini")).find("ExternalRate=20000000"), std::string::npos);
    // Switched off by hand, so that an external clock found after the load could only have come
    // from the file.
    card.Control().Edited().SetExternalClock(false);
    load(card, setupPath("clock.ini"));
    EXPECT_TRUE(card.IsReferenceClock());
    EXPECT_FALSE(card.IsExternalClock());
    // No progress text either: the setting is passed over, not tried and then undone.
    EXPECT_FALSE(hooks_.has(std::string(kPrefix) + ": Restoring ExternalClock"));

    // Without the reference clock the stored external clock is applied.
    ASSERT_TRUE(card.SetReferenceClock(false));
    ASSERT_TRUE(card.SetExternalClock(20000000, 1000));
    ASSERT_TRUE(save(card, setupPath("clock.ini")));
    // The same start as in the first half; only the stored reference clock differs, and this time
    // the external clock and its rate must return.
    card.Control().Edited().SetExternalClock(false);
    load(card, setupPath("clock.ini"));
    EXPECT_TRUE(card.IsExternalClock());
    EXPECT_EQ(card.GetExternalRate(), 20000000);
}

} // namespace
