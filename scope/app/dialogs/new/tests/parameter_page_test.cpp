// The measurement page over a real waveform object's range: the notices for a display or
// system item, the reference levels as the range holds them, and Cancel undoing the check
// marks the user changed.

#include "platform/com/variant.h"
#include "scope/app/dialogs/new/new_kind_page.h"
#include "scope/app/dialogs/new/parameter_page.h"
#include "scope/app/dialogs/new/tests/new_dialog_fixture.h"
#include "scope/stdzarn/measure_interfaces.h"

#include <QListWidget>
#include <QTreeWidget>

namespace {
using namespace vtnew::test;
using zarn::com::ComPtr;

// Tests the measurement page against a range registered under this cookie on a real channel's
// waveform object. The tree filler offers that range as a trace below a system and a display, and
// a case selects one of the three and works the page's controls. Edits are written to the range
// while the dialog is open, so the cases read the range again to see them. Cancel, or OK on
// another tab, has to put the check marks back.
constexpr int32_t kCookie = 7;

class ParameterPageTest : public NewDialogTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it opens the system that the channel is added to.
        NewDialogTest::SetUp();
        channel_ = addFileChannel(1, 1000, [](LONGLONG i) { return int32_t(i % 100) * 10; });
        IZarnBuffer* object = channel_->GetBufferObject();
        ASSERT_NE(object, nullptr);
        ComPtr<IRanges> ranges;
        ASSERT_EQ(object->get_Ranges(ranges.out()), S_OK);
        ComPtr<IRange> added;
        ASSERT_EQ(ranges->Add(kCookie, 0, 1e-3, added.out()), S_OK);
        // The order of these calls fixes the tree indexes that select uses: 0 system, 1 display, 2
        // trace.
        VTSetParameterTreeFiller([this](VTParameterTree& tree) {
            auto system = tree.AddSystem("System 1");
            auto display = tree.AddDisplay(system, "Display 1");
            tree.AddTrace(display, "Ch 01", channel_->GetBufferObject(), kCookie);
        });
    }
    void TearDown() override {
        // The filler captures this case, so it is removed before the base tears the fixture down.
        VTSetParameterTreeFiller(nullptr);
        NewDialogTest::TearDown();
    }
    ComPtr<IRange> range() {
        ComPtr<IRange> r;
        EXPECT_EQ(channel_->GetBufferObject()->get_Range(kCookie, r.out()), S_OK);
        return r;
    }
    // Reads the marks from the range and not from the list box, so it shows what has really been
    // stored.
    std::vector<LONG> checks() {
        ComPtr<IZarnParameters> all;
        range()->get_Parameters(all.out());
        LONG count = 0;
        all->get_Count(&count);
        std::vector<LONG> out;
        // The collection counts from 1 and the result from 0, so parameter 1 ends up at index 0.
        for (LONG i = 1; i <= count; ++i) {
            ComPtr<IZarnParameter> p;
            all->get_Item(zarn::com::Variant::i4(i), p.out());
            LONG c = 0;
            p->get_Checked(&c);
            out.push_back(c);
        }
        return out;
    }
    // Opens the parameter tab and selects tree item `index` (0 system, 1 display, 2 trace).
    VTDialogNewParameter1& select(int index, uint32_t mask = 0x04) {
        VTDialogNew& d = open(0x01, mask);
        VTDialogNewParameter* host = d.ParameterHost();
        EXPECT_TRUE(host->Tree()->userSelect(index));
        return *host->Page();
    }
    QListWidget* list(VTDialogNewParameter1& page) {
        return item<CListBox>(page, IDC_PAR_LIST)->list();
    }
    VTChannel* channel_ = nullptr;
};

TEST_F(ParameterPageTest, ADisplayOrSystemItemShowsTheNoticesAndATraceItsParameters) {
    for (int index : {0, 1}) {
        VTDialogNewParameter1& page = select(index);
        EXPECT_TRUE(page.ShowsNotices()) << index;
        EXPECT_TRUE(list(page)->isHidden());
        EXPECT_EQ(list(page)->count(), 0);
        dialog_.reset();
    }
    VTDialogNewParameter1& page = select(2);
    EXPECT_FALSE(page.ShowsNotices());
    const std::vector<LONG> now = checks();
    // Other cases toggle rows up to index 3, so at least four parameters are needed.
    ASSERT_GT(now.size(), 3u);
    ASSERT_EQ(list(page)->count(), int(now.size()));
    for (int i = 0; i < list(page)->count(); ++i)
        EXPECT_EQ(list(page)->item(i)->checkState() == Qt::Checked, now[size_t(i)] != 0) << i;
    EXPECT_FALSE(list(page)->item(0)->text().isEmpty());
}

TEST_F(ParameterPageTest, LevelsReachTheRangeAsFractionsAndAnOutOfRangeValueIsUndone) {
    VTDialogNewParameter1& page = select(2);
    double high = 0;
    range()->get_Reference(rtHighReference, &high);
    // The range holds fractions and the page shows whole percents: a reference of 0.9 would read
    // "90".
    EXPECT_EQ(page.GetDlgItemText(IDC_PAR_HIGH), std::to_string(std::lround(high * 100)));
    item<CEdit>(page, IDC_PAR_HIGH)->userSetText("150");
    page.OnLevelKillFocus(IDC_PAR_HIGH);
    // A level of 150 percent is refused when the focus leaves, and the edit shows the earlier
    // value again.
    EXPECT_EQ(page.GetDlgItemText(IDC_PAR_HIGH), std::to_string(std::lround(high * 100)));
    double after = 0;
    range()->get_Reference(rtHighReference, &after);
    // The comparison uses the rounded percent, since the edit cannot hold anything finer.
    EXPECT_DOUBLE_EQ(after, std::lround(high * 100) / 100.0);

    item<CEdit>(page, IDC_PAR_LOW)->userSetText("20");
    page.OnLevelKillFocus(IDC_PAR_LOW);
    page.StepLevel(IDC_PAR_MIDDLE, +1);
    double low = 0, middle = 0;
    range()->get_Reference(rtLowReference, &low);
    range()->get_Reference(rtMiddleReference, &middle);
    EXPECT_DOUBLE_EQ(low, 0.2);
    // The middle level's starting value is not fixed here, so the test only asks that the text and
    // the range agree after the step.
    EXPECT_EQ(page.GetDlgItemText(IDC_PAR_MIDDLE), std::to_string(std::lround(middle * 100)));

    ASSERT_TRUE(item<CComboBox>(page, IDC_PAR_METHOD)->userSelect(1));
    // Preset to a different method, so a read that stores nothing cannot pass for the histogram.
    CalculateRefMethod method = crmMinMax;
    range()->get_CalculateReferencesMethod(&method);
    EXPECT_EQ(method, crmHistogram);
}

TEST_F(ParameterPageTest, CancelRestoresToggledRowsAndKeepsSelectAll) {
    const std::vector<LONG> before = checks();
    VTDialogNewParameter1& page = select(2);
    auto* box = item<CListBox>(page, IDC_PAR_LIST);
    ASSERT_EQ(box->rowChecks().size(), before.size());
    for (int row : {0, 2, 3})
        ASSERT_TRUE(box->userSetRowCheck(row, !box->rowChecks()[size_t(row)]));
    // The toggles are in the range before any button is pressed, so Cancel has to restore the
    // marks and cannot merely discard them.
    EXPECT_NE(checks(), before);
    dialog_->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(checks(), before);
    EXPECT_FALSE(dialog_->widget()->isVisible());
    dialog_.reset();

    VTDialogNewParameter1& again = select(2);
    // Select All is the exception to the undo: after Cancel, all parameters are still checked.
    ASSERT_TRUE(item<CButton>(again, IDC_PAR_SELECT_ALL)->userClick());
    dialog_->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    for (LONG c : checks())
        EXPECT_NE(c, 0);
}

TEST_F(ParameterPageTest, OkOnAChannelTabUndoesTheParameterTabsChecksOkOnItKeepsThem) {
    // Gives the math page a source of its own; with the waveform channel and the result this makes
    // the 3 channels expected below.
    addFileChannel(2, 100, [](LONGLONG i) { return int32_t(i); });
    const std::vector<LONG> before = checks();
    VTDialogNewParameter1& page = select(2, 0x1F);
    list(page)->item(1)->setCheckState(
        list(page)->item(1)->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    const std::vector<LONG> changed = checks();
    ASSERT_NE(changed, before);
    // The math page on the "Channel" tab closes the dialog through Cancel.
    dialog_->ShowTab(0);
    auto* math = dialog_->ChannelHost()->Page(kNewMath);
    ASSERT_TRUE(choose(*math, IDC_MATH_OPERAND1, "Ch 02"));
    dialog_->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(system_->GetChannelCount(), 3u);
    EXPECT_EQ(checks(), before);
    dialog_.reset();

    VTDialogNewParameter1& kept = select(2, 0x1F);
    // Starts from the restored marks and toggles the same row again, so the result must equal the
    // earlier changed state.
    list(kept)->item(1)->setCheckState(
        list(kept)->item(1)->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    // Tab 1 is the parameter tab under this mask; OK given there keeps the marks.
    dialog_->ShowTab(1);
    dialog_->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(checks(), changed);
}

} // namespace
