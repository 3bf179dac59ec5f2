// The sub-channel and averaging pages over a real system: the boundary defaults and count
// ranges, the averaging limits by source and method, and the channels both create.

#include "scope/app/dialogs/new/average_page.h"
#include "scope/app/dialogs/new/sub_channel_page.h"
#include "scope/app/dialogs/new/tests/new_dialog_fixture.h"
#include "scope/app/model/avg_info.h"

namespace {
using namespace vtnew::test;

class SubPageTest : public NewDialogTest {
protected:
    // With 0x10 as the only kind flag the channel host builds just this page, and the page mask
    // 0x01 gives the dialog its channel tab. The page belongs to the host, so the reference is
    // good only while dialog_ lives.
    VTDialogNewSubChannel& subPage() {
        VTDialogNew& d = open(0x10, 0x01);
        return *dynamic_cast<VTDialogNewSubChannel*>(d.ChannelHost()->Page(kNewSubChannel));
    }
    VTDialogNewAvgChannel& avgPage() {
        VTDialogNew& d = open(0x40, 0x01);
        return *dynamic_cast<VTDialogNewAvgChannel*>(d.ChannelHost()->Page(kNewAverage));
    }
    // Puts the condition in the fixed order Ref, Cond, Count, Offset, so one comparison covers the
    // whole boundary and a failure prints all four values.
    static std::vector<int32_t> fields(const VTSubChannelCondition& c) {
        return {c.Ref, c.Cond, c.Count, c.Offset};
    }
    // Sent to the outer dialog, not to the page: its OnOK passes the command to the active host,
    // the host to the selected page, and then the dialog ends.
    void ok() { dialog_->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }
};

TEST_F(SubPageTest, BoundariesStartAtTheTriggerAndCountsFollowTheReference) {
    addFileChannel(1, 1000, [](LONGLONG i) { return int32_t(i % 100); });
    VTDialogNewSubChannel& page = subPage();
    using B = VTDialogNewSubChannel;
    // Both boundaries start with Ref 2, no search (Cond 0) and a count of 1. Only the offset
    // differs, 0 against 100, so the default window is not empty.
    EXPECT_EQ(fields(page.Condition(B::kStart)), (std::vector<int32_t>{2, 0, 1, 0}));
    EXPECT_EQ(fields(page.Condition(B::kEnd)), (std::vector<int32_t>{2, 0, 1, 100}));
    // The count means something only while a search is on, so its edit stays disabled until the
    // search button is clicked below.
    EXPECT_FALSE(item<CWnd>(page, IDC_SUB_START_COUNT)->IsWindowEnabled());

    // "Trigger": stepping down from 1 skips 0.
    ASSERT_TRUE(item<CButton>(page, IDC_SUB_START_SEARCH)->userClick());
    EXPECT_EQ(page.Condition(B::kStart).Cond, 4);
    EXPECT_TRUE(item<CWnd>(page, IDC_SUB_START_COUNT)->IsWindowEnabled());
    page.StepCount(B::kStart, -1);
    EXPECT_EQ(page.Condition(B::kStart).Count, -1);
    page.StepCount(B::kStart, +1);
    EXPECT_EQ(page.Condition(B::kStart).Count, 1);

    // "Src. End" takes negative counts only.
    ASSERT_TRUE(item<CComboBox>(page, IDC_SUB_START_REF)->userSelect(2));
    // The list index and the stored value differ by one: entry 2 is stored as Ref 3.
    EXPECT_EQ(page.Condition(B::kStart).Ref, 3);
    // The count was 1 from the step above; changing the reference alone moves it into the new
    // range.
    EXPECT_EQ(page.Condition(B::kStart).Count, -1);
    // Under the trigger reference this step went from -1 to 1. Here the positive side is closed,
    // so the count stays where it is.
    page.StepCount(B::kStart, +1);
    EXPECT_EQ(page.Condition(B::kStart).Count, -1);
    item<CEdit>(page, IDC_SUB_START_COUNT)->userSetText("5");
    // Typed text is checked when the edit loses the focus. The handler is called directly because
    // the case moves no real focus, and the 5 falls back to -1, the nearest allowed count.
    page.OnCountKillFocus(B::kStart);
    EXPECT_EQ(page.Condition(B::kStart).Count, -1);
    // "Src. Start" positive only; an unsearched boundary's count becomes 0.
    ASSERT_TRUE(item<CComboBox>(page, IDC_SUB_START_REF)->userSelect(0));
    // The start boundary still has its search on, so the count goes from -1 to the smallest
    // positive value.
    EXPECT_EQ(page.Condition(B::kStart).Count, 1);
    ASSERT_TRUE(item<CButton>(page, IDC_SUB_END_SEARCH)->userClick());
    // The peak choice replaces the condition set by the search button, giving 7. Switching the
    // search off afterwards must clear it to 0 and not go back to the earlier condition.
    ASSERT_TRUE(item<CButton>(page, IDC_SUB_END_PEAK)->userClick());
    EXPECT_EQ(page.Condition(B::kEnd).Cond, 7);
    ASSERT_TRUE(item<CButton>(page, IDC_SUB_END_SEARCH)->userClick());
    EXPECT_EQ(page.Condition(B::kEnd).Cond, 0);
    ASSERT_TRUE(item<CComboBox>(page, IDC_SUB_END_REF)->userSelect(0));
    EXPECT_EQ(page.Condition(B::kEnd).Count, 0);
}

TEST_F(SubPageTest, OkCreatesTheSubChannelOfTheSource) {
    addFileChannel(1, 1000, [](LONGLONG i) { return int32_t(i % 100); });
    VTDialogNewSubChannel& page = subPage();
    ASSERT_TRUE(choose(page, IDC_SUB_SOURCE, "Ch 01"));
    ok();
    // The file channel and the new one. The new channel takes the next number after the source,
    // hence "Ch 02" below.
    ASSERT_EQ(system_->GetChannelCount(), 2u);
    EXPECT_EQ(system_->GetChannelAt(1)->Type, kChannelSub);
    EXPECT_EQ(system_->GetChannelAt(1)->GetName(), "Ch 02");
    EXPECT_FALSE(dialog_->widget()->isVisible());
}

TEST_F(SubPageTest, AveragingLimitsFollowTheSourceAndTheMethod) {
    // The written files have 12-bit samples: 2^19 acquisitions, the application's 32768 first.
    addFileChannel(1, 1000, [](LONGLONG i) { return int32_t(i % 100); });
    VTDialogNewAvgChannel& page = avgPage();
    ASSERT_TRUE(choose(page, IDC_AVG_SOURCE, "Ch 01"));
    EXPECT_TRUE(item<CButton>(page, IDC_AVG_RUNNING)->GetCheck());
    // Running averages have a much lower count limit than the other methods: 256 here, 32768 once
    // running is switched off.
    EXPECT_EQ(page.CurrentLimits().Count, 256);
    EXPECT_EQ(page.CurrentLimits().Depth, 1000) << "not beyond the source's data";
    ASSERT_TRUE(item<CButton>(page, IDC_AVG_RUNNING)->userClick()); // off
    EXPECT_EQ(page.CurrentLimits().Count, 32768);
    EXPECT_EQ(page.GetDlgItemText(IDC_AVG_COUNT_MAX), "Max: 32768");
    // Co-add: running off and disabled, intermediate results offered.
    ASSERT_TRUE(item<CButton>(page, IDC_AVG_COADD)->userClick());
    EXPECT_FALSE(item<CWnd>(page, IDC_AVG_RUNNING)->IsWindowEnabled());
    EXPECT_TRUE(item<CWnd>(page, IDC_AVG_INTERMEDIATE)->IsWindowEnabled());
    EXPECT_EQ(page.GetDlgItemText(IDC_AVG_MULREC), "CoAdd MulRec");
    // A count beyond the limit is clamped.
    item<CEdit>(page, IDC_AVG_COUNT)->userSetText("99999");
    // Applies the limits to the text just typed: 99999 exceeds 32768, so the edit itself is
    // rewritten with the limit.
    page.UpdateLimits();
    EXPECT_EQ(page.GetDlgItemText(IDC_AVG_COUNT), "32768");

    // A count within the limit, to show that OK stores it unchanged in the record.
    item<CEdit>(page, IDC_AVG_COUNT)->userSetText("8");
    ok();
    ASSERT_EQ(system_->GetChannelCount(), 2u);
    VTChannel* average = system_->GetChannelAt(1);
    EXPECT_EQ(average->Type, kChannelAverage);
    EXPECT_EQ(page.Record().AverageMethod, 1);
    EXPECT_EQ(page.Record().NumAcq, 8u);
    // A source with a single record leaves the record number at its zero-based first value.
    EXPECT_EQ(page.Record().RecNum, 0u);
}

TEST_F(SubPageTest, AMultiRecordSourceLimitsByItsRecordsAndGivesTheShownRecord) {
    // The records differ in level, so they cannot be mistaken for one another: r = 0 gives 0 to 6,
    // r = 1 gives 10 to 16 and r = 2 gives 20 to 26.
    const std::string path = writeSignal(
        "multi.sig", 3, 500, 0, [](LONG r, LONGLONG i) { return int32_t(r * 10 + i % 7); });
    VTPartialLoad whole;
    auto* source = new VTChannel(system_, path, &whole);
    source->SetNumber(1);
    ASSERT_TRUE(system_->AddChannel(source, VTSystem::kNoView));
    // The limits below are derived from this count, so the case stops here if the file was not
    // read as three records.
    ASSERT_EQ(source->GetRecordCount(), 3);
    VTDialogNewAvgChannel& page = avgPage();
    ASSERT_TRUE(choose(page, IDC_AVG_SOURCE, "Ch 01"));
    // Running with several records: the record controls are shown and clamp to 1..3.
    EXPECT_FALSE(item<CWnd>(page, IDC_AVG_RECORD)->widget()->isHidden());
    EXPECT_EQ(page.GetDlgItemText(IDC_AVG_RECORD_MAX), "Max: 3");
    item<CEdit>(page, IDC_AVG_RECORD)->userSetText("7");
    page.UpdateLimits();
    EXPECT_EQ(page.GetDlgItemText(IDC_AVG_RECORD), "3");
    // Running off: MulRec offered; checked, the count may not exceed the records.
    ASSERT_TRUE(item<CButton>(page, IDC_AVG_RUNNING)->userClick());
    EXPECT_TRUE(item<CWnd>(page, IDC_AVG_RECORD)->widget()->isHidden());
    ASSERT_TRUE(item<CWnd>(page, IDC_AVG_MULREC)->IsWindowEnabled());
    ASSERT_TRUE(item<CButton>(page, IDC_AVG_MULREC)->userClick());
    // Each acquisition now comes from one record of the source, so its three records cap the count
    // far below the usual limit.
    EXPECT_EQ(page.CurrentLimits().Count, 3);
    EXPECT_FALSE(item<CWnd>(page, IDC_AVG_RUNNING)->IsWindowEnabled());
    // MulRec keeps the running button disabled, so it has to be cleared before running can be
    // switched on again.
    ASSERT_TRUE(item<CButton>(page, IDC_AVG_MULREC)->userClick());
    ASSERT_TRUE(item<CButton>(page, IDC_AVG_RUNNING)->userClick()); // on again
    item<CEdit>(page, IDC_AVG_RECORD)->userSetText("2");
    ok();
    ASSERT_EQ(system_->GetChannelCount(), 2u);
    EXPECT_TRUE(page.Record().Running);
    EXPECT_EQ(page.Record().RecNum, 1u) << "record 2 as shown, zero-based";
    EXPECT_EQ(system_->GetChannelAt(1)->Type, kChannelAverage);
}

} // namespace
