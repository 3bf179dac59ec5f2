// The sub-channel and averaging pages on real sub-buffer and averaging stages over file
// channels, driven by control id as a user would.

#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/dialogs/pages/stage_pages.h"
#include "scope/app/dialogs/pages/sub_channel_page.h"
#include "scope/app/dialogs/pages/tests/pages_fixture.h"
#include "scope/app/dialogs/pages/vert_avg_page.h"
#include "scope/app/model/average_stage.h"
#include "scope/app/model/sub_condition.h"
#include "scope/app/model/tests/chain_fixture.h"

#include <gtest/gtest.h>

namespace {
using namespace vtpages::test;

// Builds channels whose data come from another channel, either cut out of it or averaged from it,
// and opens the page that belongs to such a stage. A test makes the source, derives a channel with
// sub() or averaged(), which also gives it a bar, and then calls firstPage() to put the stage's
// page in front of the bar's other tabs. Input goes through the page's controls, and the result is
// read from the channel's conditions or the stage's pending settings. Derived channels have to be
// destroyed before their sources.
class StagePagesTest : public ViewPagesTest {
protected:
    void TearDown() override {
        derived_.clear(); // before their sources
        ViewPagesTest::TearDown();
    }
    // A ramp repeating every 100 samples, from -500 to 490 in steps of 10, with each record raised
    // by its index. The record has 1000 samples, 100 of them before the trigger, so positions run
    // from -100 to 900. The limits in the averaging tests follow from these numbers.
    VTChannel& source(LONG records = 1) {
        return addChannel(1, records, 1000, 100,
                          [](LONG r, LONGLONG i) { return int32_t((i % 100) * 10 - 500 + r); });
    }
    // The first number of a condition is its reference: 1 is the source's start, 2 the trigger and
    // 3 the source's end. A condition whose other numbers are 0 has its search switched off.
    VTChannel& sub(VTChannel& from, VTSubChannelCondition start, VTSubChannelCondition end) {
        derived_.push_back(std::make_unique<VTChannel>(&from, nullptr, &start, &end));
        giveBar(*derived_.back());
        return *derived_.back();
    }
    VTChannel& averaged(VTChannel& from, const VTControlVertAvgInfo& settings) {
        // The type of the third argument chooses the stage: averaging settings here, a start
        // condition in sub().
        derived_.push_back(std::make_unique<VTChannel>(&from, nullptr, &settings));
        giveBar(*derived_.back());
        return *derived_.back();
    }
    // Page has to be the kind that fits the channel's stage, because VTAddStagePage picks the page
    // from the channel and the cast merely recovers its type. The channel needs its bar
    // beforehand.
    template <class Page> Page& firstPage(VTChannel& c) {
        CDialog* page = VTAddStagePage(barOf(c));
        EXPECT_NE(page, nullptr);
        EXPECT_EQ(barOf(c).Tabs().PageAt(0), page);
        return *dynamic_cast<Page*>(page);
    }

    // Owns the derived channels, while the file channels they read from belong to the base
    // fixture.
    std::vector<std::unique_ptr<VTChannel>> derived_;
};

TEST_F(StagePagesTest, TheSubChannelPageIsTheFirstTabOfItsBar) {
    VTChannel& s = sub(source(), {1, 0, 0, 0}, {3, 0, 0, 0});
    firstPage<VTSubChannelPrprtPage>(s);
    EXPECT_EQ(texts(barOf(s).Tabs()), (std::vector<std::string>{"SubChannel", "Trace", "Drawing"}));
    // A file channel has no first page.
    VTChannel& plain = *channels_.front();
    giveBar(plain);
    EXPECT_EQ(VTAddStagePage(barOf(plain)), nullptr);
}

TEST_F(StagePagesTest, SourceEndTakesNegativeCountsOnlyAndSearchOffShowsOne) {
    VTChannel& s = sub(source(), {1, 0, 0, 0}, {3, 0, 0, 0});
    auto& page = firstPage<VTSubChannelPrprtPage>(s);
    // The stored count is 0 while the search is off, yet the page shows 1 in a disabled edit.
    EXPECT_EQ(text(page, IDC_SC_END_COUNT), "1");
    EXPECT_FALSE(enabled(page, IDC_SC_END_COUNT));
    EXPECT_FALSE(enabled(page, IDC_SC_END_EVENT));

    ASSERT_TRUE(item(page, IDC_SC_END_SEARCH)->userSetCheck(true));
    EXPECT_EQ(s.FinishCondition()->Cond, 4); // the first event, "Rise"
    // From the source's end a search can only run backwards, so switching it on starts with -1
    // instead of 1.
    EXPECT_EQ(s.FinishCondition()->Count, -1);
    EXPECT_TRUE(enabled(page, IDC_SC_END_COUNT));
    // Counts that do not point backwards fall back to -1, so 5 and 0 end up the same.
    struct Row {
        const char* typed;
        int32_t stored;
    } rows[] = {{"5", -1},
                {"-3", -3},
                {"0", -1},
                // The point search counts backwards by negating the count: -2^31 is held above.
                {"-2147483648", INT32_MIN + 1}};
    for (const Row& r : rows) {
        enter(page, IDC_SC_END_COUNT, r.typed);
        EXPECT_EQ(s.FinishCondition()->Count, r.stored) << r.typed;
    }
    // The count spin skips 0 and stays below it.
    enter(page, IDC_SC_END_COUNT, "-2");
    spin(page, IDC_SC_END_COUNT_SPIN, true);
    EXPECT_EQ(s.FinishCondition()->Count, -1);
    spin(page, IDC_SC_END_COUNT_SPIN, true);
    EXPECT_EQ(s.FinishCondition()->Count, -1);
    // From the source start only positive counts, the spin going from 1 down to... 1.
    ASSERT_TRUE(item(page, IDC_SC_START_SEARCH)->userSetCheck(true));
    // The search starts with a count of 1, and a step down would reach 0, so it stays.
    spin(page, IDC_SC_START_COUNT_SPIN, false);
    EXPECT_EQ(s.StartCondition()->Count, 1);
    ASSERT_TRUE(item(page, IDC_SC_START_REF)->userSelect(1)); // "Trigger"
    // The trigger has samples on both sides, so both signs are allowed: the step down from 1
    // passes over 0 and gives -1.
    spin(page, IDC_SC_START_COUNT_SPIN, false);
    EXPECT_EQ(s.StartCondition()->Ref, 2);
    EXPECT_EQ(s.StartCondition()->Count, -1);

    ASSERT_TRUE(item(page, IDC_SC_END_SEARCH)->userSetCheck(false));
    EXPECT_EQ(s.FinishCondition()->Cond, 0);
    EXPECT_EQ(text(page, IDC_SC_END_COUNT), "1");
    EXPECT_FALSE(enabled(page, IDC_SC_END_COUNT));
}

TEST_F(StagePagesTest, PeakIsWrittenOnlyWhileTheEndSearchIsOn) {
    VTChannel& s = sub(source(), {2, 0, 0, 0}, {2, 0, 0, 0});
    auto& page = firstPage<VTSubChannelPrprtPage>(s);
    auto* events = dynamic_cast<CComboBox*>(page.GetDlgItem(int(IDC_SC_END_EVENT)));
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->items(), (QStringList{"Rise", "Fall", "Edge", "Peak", "Trough"}));
    // Search off: a choice reaching the page changes nothing.
    events->SetCurSel(3);
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SC_END_EVENT, CBN_SELCHANGE),
                     LPARAM(events->m_hWnd));
    EXPECT_EQ(s.FinishCondition()->Cond, 0);

    ASSERT_TRUE(item(page, IDC_SC_END_SEARCH)->userSetCheck(true));
    ASSERT_TRUE(item(page, IDC_SC_END_EVENT)->userSelect(3));
    // Stored event codes are the list index plus 4: "Rise" at 0 is 4, "Peak" at 3 is 7 and
    // "Trough" at 4 is 8.
    EXPECT_EQ(s.FinishCondition()->Cond, 7);
    ASSERT_TRUE(item(page, IDC_SC_END_EVENT)->userSelect(4));
    EXPECT_EQ(s.FinishCondition()->Cond, 8);
    EXPECT_EQ(s.StartCondition()->Cond, 0);
}

TEST_F(StagePagesTest, TheStageComputesAgainAfterAnApply) {
    VTChannel& s = sub(source(), {1, 0, 0, 0}, {3, 0, 0, 0});
    IDirectVelotraceBuffer& stage = *s.GetBuffer();
    auto size = [&] { return vtchain::test::samplesOf(stage).size(); };
    // Each poll asks for the key after the one last filled, so the request is a new one every
    // time. With start and end at the source's own ends, the full 1000 samples come out.
    ASSERT_TRUE(vtchain::test::eventually([&] {
        stage.RequestData(int32_t(stage.FilledKeyValue() + 1), 0);
        return size() == 1000u;
    }));
    auto& page = firstPage<VTSubChannelPrprtPage>(s);
    // The end 100 samples before the source's end: the consumer thread cuts again by itself.
    enter(page, IDC_SC_END_OFFSET, "-100");
    EXPECT_EQ(s.FinishCondition()->Offset, -100);
    // Nothing is requested in this wait, so a shorter result can come only from the stage noticing
    // the applied change.
    ASSERT_TRUE(vtchain::test::eventually([&] { return size() < 1000u; }));
    const size_t cut = size();
    // 1000 samples less the 100 cut from the end, with room for two samples at the edges.
    EXPECT_NEAR(double(cut), 900.0, 2.0);
    spin(page, IDC_SC_START_OFFSET_SPIN, true);
    EXPECT_EQ(s.StartCondition()->Offset, 1);
    // Moving the start one sample later is enough to make the cut shorter than before.
    EXPECT_TRUE(vtchain::test::eventually([&] { return size() < cut; }));
}

// The start of -50 lies inside the 100 samples before the trigger, so the page shows it unchanged.
// Settings not named here keep their defaults.
VTControlVertAvgInfo averaging(uint32_t count, int64_t depth) {
    VTControlVertAvgInfo a;
    a.NumAcq = count;
    a.Depth = depth;
    a.Start = -50;
    return a;
}

TEST_F(StagePagesTest, OnlyAChangedApplyRestartsTheAveraging) {
    VTChannel& a = averaged(source(), averaging(4, 500));
    auto& page = firstPage<VTVertAvgDlg>(a);
    VTAvgBuffer& stage = *page.Stage();
    EXPECT_EQ(texts(barOf(a).Tabs()).front(), "Averaging");
    EXPECT_EQ(text(page, IDC_AV_COUNT), "4");
    EXPECT_EQ(text(page, IDC_AV_DEPTH), "500");
    EXPECT_EQ(text(page, IDC_AV_START), "-50");

    // Counts requests, not finished restarts, so it can be compared right after a message without
    // waiting for the stage's thread.
    const uint64_t before = stage.ResetRequests();
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(stage.ResetRequests(), before);
    enter(page, IDC_AV_DEPTH, "600");
    EXPECT_EQ(stage.PendingSettings().Depth, 600);
    EXPECT_EQ(stage.ResetRequests(), before + 1);
    // The button asks for a restart even though no setting has changed.
    ASSERT_TRUE(item(page, IDC_AV_RESET)->userClick());
    EXPECT_EQ(stage.ResetRequests(), before + 2);
}

TEST_F(StagePagesTest, TypedValuesAreHeldToTheirLimits) {
    VTChannel& a = averaged(source(), averaging(4, 500));
    auto& page = firstPage<VTVertAvgDlg>(a);
    VTAvgBuffer& stage = *page.Stage();
    // The rows build on each other. Once the depth is held at 1000, the window fills the whole
    // record and -100 is the one start that fits, so 900 comes back as -100. With the first depth
    // of 500, a start of up to 400 would still fit.
    struct Row {
        UINT edit;
        const char* typed;
        const char* shown;
    } rows[] = {
        {IDC_AV_COUNT, "40000", "32768"},                                 // the application's limit
        {IDC_AV_COUNT, "0", "1"},         {IDC_AV_DEPTH, "5000", "1000"}, // not past the record
        {IDC_AV_START, "-500", "-100"},                                   // not before it
        {IDC_AV_START, "900", "-100"},                                    // the window stays inside
    };
    for (const Row& r : rows) {
        enter(page, r.edit, r.typed);
        EXPECT_EQ(text(page, r.edit), r.shown) << r.typed;
    }
    EXPECT_EQ(stage.PendingSettings().Depth, 1000);
    EXPECT_EQ(stage.PendingSettings().Start, -100);

    // A running average holds 256 acquisitions at most.
    ASSERT_TRUE(item(page, IDC_AV_RUNNING)->userSetCheck(true));
    enter(page, IDC_AV_COUNT, "1000");
    EXPECT_EQ(text(page, IDC_AV_COUNT), "256");
    EXPECT_EQ(stage.PendingSettings().NumAcq, 256u);
    EXPECT_TRUE(stage.PendingSettings().Running);
}

TEST_F(StagePagesTest, ASingleRecordKeepsMulRecAndTheRecordControlsAway) {
    VTChannel& a = averaged(source(1), averaging(4, 500));
    auto& page = firstPage<VTVertAvgDlg>(a);
    EXPECT_FALSE(enabled(page, IDC_AV_MULREC));
    // Switching the running average on and off has the page work out its enabled controls again.
    // Neither pass may offer multiple-record averaging or a record number when the source has one
    // record.
    ASSERT_TRUE(item(page, IDC_AV_RUNNING)->userSetCheck(true));
    EXPECT_FALSE(shown(page, IDC_AV_RECORD));
    ASSERT_TRUE(item(page, IDC_AV_RUNNING)->userSetCheck(false));
    EXPECT_FALSE(enabled(page, IDC_AV_MULREC));
    EXPECT_FALSE(shown(page, IDC_AV_RECORD));
}

TEST_F(StagePagesTest, RecordsOfAMultipleRecordSource) {
    VTChannel& a = averaged(source(4), averaging(2, 500));
    auto& page = firstPage<VTVertAvgDlg>(a);
    VTAvgBuffer& stage = *page.Stage();
    EXPECT_TRUE(enabled(page, IDC_AV_MULREC));
    // Averaging over records and the running average exclude each other, so each disables the
    // other's check box. The test has to uncheck this one before it can use the running average.
    ASSERT_TRUE(item(page, IDC_AV_MULREC)->userSetCheck(true));
    EXPECT_FALSE(enabled(page, IDC_AV_RUNNING));
    enter(page, IDC_AV_COUNT, "10");
    EXPECT_EQ(text(page, IDC_AV_COUNT), "4"); // not above the record count
    EXPECT_TRUE(stage.PendingSettings().AvgOnMulRec);
    ASSERT_TRUE(item(page, IDC_AV_MULREC)->userSetCheck(false));

    ASSERT_TRUE(item(page, IDC_AV_RUNNING)->userSetCheck(true));
    EXPECT_TRUE(shown(page, IDC_AV_RECORD));
    EXPECT_FALSE(enabled(page, IDC_AV_MULREC));
    EXPECT_FALSE(enabled(page, IDC_AV_COADD));
    // Records are numbered from 1 on the page and from 0 in the settings: 9 is held at 4, the last
    // record, and stored as 3.
    enter(page, IDC_AV_RECORD, "9");
    EXPECT_EQ(text(page, IDC_AV_RECORD), "4");
    EXPECT_EQ(stage.PendingSettings().RecNum, 3u);

    // Co-adding: "Int. results" carries the running flag.
    ASSERT_TRUE(item(page, IDC_AV_RUNNING)->userSetCheck(false));
    ASSERT_TRUE(item(page, IDC_AV_COADD)->userClick());
    EXPECT_EQ(stage.PendingSettings().AverageMethod, 1);
    EXPECT_FALSE(enabled(page, IDC_AV_RUNNING));
    ASSERT_TRUE(item(page, IDC_AV_INT_RESULTS)->userSetCheck(true));
    EXPECT_TRUE(stage.PendingSettings().Running);
    // Running is now set together with the co-adding method. Reading the settings back must show
    // it as "Int. results" and not as a running average, so the record edit stays hidden.
    page.Refresh();
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_AV_COADD), 1u);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_AV_INT_RESULTS), 1u);
    EXPECT_FALSE(shown(page, IDC_AV_RECORD));
}

} // namespace
