// The record player over a multi-record channel: the sequence of shown records once and in a
// loop, a run command during continuous play, the single steps and closing during play.

#include "scope/app/views/decimated_display.h"
#include "scope/app/views/tests/display_fixture.h"

#include <chrono>
#include <thread>

namespace {
using namespace vtviews::test;
using Clock = std::chrono::steady_clock;

// Notes the record shown (from 1) each time the display tells the bars a record was stepped.
class StepLog : public VTChannelsBarLink {
public:
    // GetRecord counts from 0, so a step to index 1 is noted as 2. Calls that come while trace is
    // still null, as during the opening of the display, leave no entry.
    void RefreshCompositePage() override {
        if (trace != nullptr)
            records.push_back(trace->GetRecord() + 1);
    }
    VTTrace* trace = nullptr;
    std::vector<int> records;
};

class PlayerTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        VTGetViewSettings().PlayBackDelay = 20;
        VTGetViewLinks().channelsBar = &log_;
    }
    // The view settings are shared beyond this fixture, so the defaults are put back; otherwise a
    // delay set by one test would stay in force for code run after it.
    void TearDown() override {
        DisplayTest::TearDown();
        VTGetViewSettings() = VTViewSettings{};
    }
    // Each sample holds its record's index. The log gets its trace after open() has returned, so
    // it begins with the first step made afterwards.
    VTDisplay& openRecords(int records) {
        addChannel(1, records, 100, 10, [](LONG r, LONGLONG) { return static_cast<int32_t>(r); });
        VTDisplay& d = open();
        log_.trace = d.Traces()[0].get();
        return d;
    }
    // Runs the user-interface thread until `done` or a generous time-out.
    template <class F> bool pumpUntil(F done) {
        const auto end = Clock::now() + std::chrono::seconds(10);
        // The condition is tested before the deadline and before any pumping, so one that already
        // holds returns true without a message being handled.
        while (!done()) {
            if (Clock::now() > end)
                return false;
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    StepLog log_;
};

// Index 3 is the last of four records. Playing once does not wrap round, so the thread ends with
// no step noted.
TEST_F(PlayerTest, PlayOnceAtTheLastRecordStepsNothing) {
    VTDisplay& d = openRecords(4);
    d.Traces()[0]->SetRecord(3);
    d.SendMessage(WM_COMMAND, vtcmd::kRunPlayer, 0);
    EXPECT_EQ(d.GetPlayMode(), 1);
    ASSERT_TRUE(pumpUntil([&] { return !d.IsPlayerRunning(); }));
    // The wait may end without pumping after the thread has stopped, so one more round handles
    // waiting messages before the mode is read.
    pump();
    EXPECT_EQ(d.GetPlayMode(), 0);
    EXPECT_TRUE(log_.records.empty());
    EXPECT_EQ(d.Traces()[0]->GetRecord(), 3);
}

// The record shown at the start is not noted, only the steps: four records give three entries.
TEST_F(PlayerTest, PlayOnceRunsToTheLastRecord) {
    VTDisplay& d = openRecords(4);
    d.OnRunRecordPlayer();
    ASSERT_TRUE(pumpUntil([&] { return !d.IsPlayerRunning(); }));
    EXPECT_EQ(log_.records, std::vector<int>({2, 3, 4}));
    EXPECT_EQ(d.GetPlayMode(), 0);
}

TEST_F(PlayerTest, ContinuousPlayCyclesThroughTheRecords) {
    VTDisplay& d = openRecords(3);
    d.SendMessage(WM_COMMAND, vtcmd::kContinuousPlay, 0);
    ASSERT_TRUE(pumpUntil([&] { return log_.records.size() >= 7; }));
    d.SendMessage(WM_COMMAND, vtcmd::kPausePlayer, 0);
    ASSERT_TRUE(pumpUntil([&] { return !d.IsPlayerRunning(); }));
    // More steps may arrive before the pause takes effect, so only the first seven are compared.
    // Starting from record 1, they wrap round twice.
    const std::vector<int> first(log_.records.begin(), log_.records.begin() + 7);
    EXPECT_EQ(first, std::vector<int>({2, 3, 1, 2, 3, 1, 2}));
}

// The run command must change the mode of the thread already playing: its id stays the same, and
// play ends at index 2, the last of three, instead of going round again.
TEST_F(PlayerTest, RunDuringContinuousPlaySwitchesWithoutASecondThread) {
    VTDisplay& d = openRecords(3);
    d.OnContinuousPlay();
    ASSERT_TRUE(pumpUntil([&] { return log_.records.size() >= 4; })); // wrapped once
    const std::thread::id player = d.PlayerThreadId();
    d.SendMessage(WM_COMMAND, vtcmd::kRunPlayer, 0);
    EXPECT_EQ(d.GetPlayMode(), 1);
    EXPECT_EQ(d.PlayerThreadId(), player);
    ASSERT_TRUE(pumpUntil([&] { return !d.IsPlayerRunning(); }));
    EXPECT_EQ(d.Traces()[0]->GetRecord(), 2) << "played once to the last record";
    EXPECT_EQ(d.PlayerThreadId(), player) << "still the one thread, now ended";
}

TEST_F(PlayerTest, SingleStepsAndAlign) {
    VTDisplay& d = openRecords(3);
    VTTrace* t = d.Traces()[0].get();
    struct Step {
        UINT command;
        int record;
    };
    // Both ends hold: next at index 2 stays at 2, previous at 0 stays at 0. Those two steps change
    // nothing and still reach the log, which makes six entries.
    const Step steps[] = {{vtcmd::kNextRecord, 1},   {vtcmd::kNextRecord, 2},
                          {vtcmd::kNextRecord, 2},   {vtcmd::kPreviousRecord, 1},
                          {vtcmd::kAlignRecords, 0}, {vtcmd::kPreviousRecord, 0}};
    for (const Step& s : steps) {
        d.SendMessage(WM_COMMAND, s.command, 0);
        EXPECT_EQ(t->GetRecord(), s.record) << "command " << s.command;
    }
    EXPECT_EQ(log_.records.size(), 6u) << "each step tells the bars";
    EXPECT_TRUE(d.HasRecordChannels());
}

TEST_F(PlayerTest, ASingleRecordChannelHasNothingToPlay) {
    VTDisplay& d = openRecords(1);
    EXPECT_FALSE(d.HasRecordChannels());
    d.OnContinuousPlay();
    ASSERT_TRUE(pumpUntil([&] { return !d.IsPlayerRunning(); }));
    EXPECT_EQ(d.GetPlayMode(), 0);
    EXPECT_TRUE(log_.records.empty());
}

// The close falls into a pause of 5000, and the limit is half of that, so a DestroyWindow that sat
// the pause out would fail.
TEST_F(PlayerTest, ClosingDuringPlayDoesNotWaitOutThePause) {
    VTGetViewSettings().PlayBackDelay = 5000;
    VTDisplay& d = openRecords(3);
    d.OnContinuousPlay();
    ASSERT_TRUE(pumpUntil([&] { return !log_.records.empty(); }));
    const auto start = Clock::now();
    d.DestroyWindow();
    display_ = nullptr;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
}

// The run commands are off in a decimated display, which may still pause; in a plain display
// they follow the channels' records.
TEST_F(PlayerTest, TheRunCommandsAreOffInADecimatedDisplay) {
    addChannel(1, 3, 100, 10, [](LONG r, LONGLONG) { return static_cast<int32_t>(r); });
    auto enabled = [](VTDisplay& d, UINT id) {
        CCmdUI ui;
        ui.m_nID = id;
        EXPECT_TRUE(d.OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui)) << id;
        return ui.enabled;
    };
    VTDisplay& plain = open();
    EXPECT_TRUE(enabled(plain, vtcmd::kRunPlayer));
    EXPECT_TRUE(enabled(plain, vtcmd::kContinuousPlay));
    EXPECT_TRUE(enabled(plain, vtcmd::kPausePlayer));
    plain.DestroyWindow();
    display_ = nullptr;

    VTDecDisplay* dec = openView(new VTDecDisplay, doc_, 500, 400);
    display_ = dec;
    dec->OnInitialUpdate();
    // With records present, the disabled run commands below come from the kind of display and not
    // from a channel with nothing to play.
    ASSERT_TRUE(dec->HasRecordChannels());
    EXPECT_FALSE(enabled(*dec, vtcmd::kRunPlayer));
    EXPECT_FALSE(enabled(*dec, vtcmd::kContinuousPlay));
    EXPECT_TRUE(enabled(*dec, vtcmd::kPausePlayer));
}

} // namespace
