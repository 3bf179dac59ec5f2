// The pages' list controls over real file channels in a display: the channel list's rows,
// marks and images, its clicks on the mark, on the row and right of the column, marks set
// through the automation channel, and the combo boxes' item texts.

#include "platform/ui/core/resources.h"
#include "scope/app/dialogs/channels_list_ctrl.h"
#include "scope/app/dialogs/combo_boxes.h"
#include "scope/app/dialogs/tests/bars_fixture.h"
#include "scope/app/model/trace.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {
using namespace vtdialogs::test;

constexpr UINT kListDialog = 21900, kList = 1350, kCombo = 1351;

// The cases fill channels_ from a display and then act on it in two ways: with mouse events sent
// to the rows, or through list_ as the automation channel does. marks() reads the result from the
// list and visible() reads it from the display, so the two sides can be held against each other.
class ListControlsTest : public BarsTest {
protected:
    void SetUp() override {
        BarsTest::SetUp();
        zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
            .addDialog(kListDialog,
                       DialogTemplate{"Channels",
                                      WS_POPUP | WS_CAPTION,
                                      {ControlTemplate::listView(
                                           kList, LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SINGLESEL),
                                       ControlTemplate::comboBox(kCombo)},
                                      260,
                                      200});
        ASSERT_TRUE(dialog_.Create(kListDialog));
        dialog_.ShowWindow(SW_SHOW);
        list_ = dynamic_cast<CListCtrl*>(dialog_.GetDlgItem(kList));
        ASSERT_NE(list_, nullptr);
        // The column is 120 wide and the view is made 200 wide below, which leaves an empty strip
        // on the right. The click at x = 150 relies on that strip: a column wider than 150 would
        // turn it into a click on the row.
        list_->InsertColumn(0, "", LVCFMT_LEFT, 120);
        ASSERT_TRUE(channels_.Attach(list_));
        // The height of 120 matters too: the click at y = 100 has to fall inside the view but
        // below two rows.
        list_->view()->resize(200, 120);
    }
    void TearDown() override {
        dialog_.DestroyWindow();
        BarsTest::TearDown();
    }
    // One number per row from the top: 2 for a shown trace, 1 for a hidden one.
    std::vector<int> marks() const {
        std::vector<int> m;
        for (int r = 0; r < channels_.GetItemCount(); ++r)
            m.push_back(channels_.StateImage(r));
        return m;
    }
    // Read from the display's traces and not from the list, so a mark that changed without its
    // trace would be noticed.
    std::vector<bool> visible(VTDisplay& d) const {
        std::vector<bool> v;
        for (const auto& t : d.Traces())
            v.push_back(t->IsVisible());
        return v;
    }
    // A left press of the mouse at a point of the list's rows.
    void press(QPoint at) {
        // Item views take their mouse events at the viewport, so the point is in viewport
        // coordinates. A press reports the left button both as the cause and as held down.
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(at),
                      list_->view()->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        // sendEvent returns after the event has been handled, so a case can check the result at
        // once without running the event loop.
        QApplication::sendEvent(list_->view()->viewport(), &e);
        // The release follows so that the list is not left in the middle of a press when the next
        // one comes. Its held buttons are none, since Qt gives the state after the release.
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at),
                       list_->view()->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list_->view()->viewport(), &up);
    }
    // x counts from the row's left edge and y is the middle of the row: a row from 20 to 40 is hit
    // at 30.
    QPoint inRow(int row, int x) const {
        RECT r{};
        EXPECT_TRUE(channels_.GetItemRect(row, &r));
        return {int(r.left) + x, int(r.top + r.bottom) / 2};
    }

    CDialog dialog_{kListDialog};
    // Found inside dialog_, so it must not be used after TearDown has destroyed the dialog.
    CListCtrl* list_ = nullptr;
    VTChannelsListCtrl channels_;
};

TEST_F(ListControlsTest, RowsCarryTheTracesMarksAndImagesOnTheViewsBackground) {
    fileChannel(1);
    fileChannel(2);
    fileChannel(3);
    VTDisplay& d = openActive();
    // Hidden before the list is filled, so the fill has to read the state of each trace: the marks
    // come out as 2, 1, 2.
    d.HideTrace(d.Traces()[1].get());
    channels_.FillFromDisplay(&d);
    EXPECT_EQ(channels_.View(), &d);
    ASSERT_EQ(channels_.GetItemCount(), 3);
    EXPECT_EQ(marks(), (std::vector<int>{2, 1, 2}));
    // The same state as the automation channel sees it, as plain on and off.
    EXPECT_EQ(list_->rowChecks(), (std::vector<bool>{true, false, true}));
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(channels_.TraceAt(r), d.Traces()[size_t(r)].get());
        EXPECT_EQ(channels_.SmallImage(r), 1); // file channels
    }
    RECT row{};
    ASSERT_TRUE(channels_.GetItemRect(0, &row));
    EXPECT_EQ(row.bottom - row.top, VTChannelsListCtrl::kRowHeight);
    const COLORREF back = d.GetBackgroundColor();
    const QColor base = list_->view()->viewport()->palette().color(QPalette::Base);
    EXPECT_EQ(RGB(base.red(), base.green(), base.blue()), back);

    // The rows as drawn: each name in its channel's colour, on the view's background.
    const QImage shot = list_->view()->viewport()->grab().toImage();
    for (int r = 0; r < 3; ++r) {
        RECT rr{};
        channels_.GetItemRect(r, &rr);
        const COLORREF want = d.Traces()[size_t(r)]->Channel()->GetColor();
        bool found = false;
        // The search starts 34 pixels in, past the mark and the kind's image, so a coloured pixel
        // there can't be taken for the name. One pixel of exactly the channel's colour is enough,
        // as smoothed edges of letters are blends and don't match. The width of the picture bounds
        // the search because a row may reach beyond it.
        for (int y = rr.top; y < rr.bottom && !found; ++y)
            for (int x = rr.left + 34; x < std::min<int>(rr.right, shot.width()) && !found; ++x) {
                const QColor c = shot.pixelColor(x, y);
                found = RGB(c.red(), c.green(), c.blue()) == want;
            }
        EXPECT_TRUE(found) << "row " << r;
    }
}

TEST_F(ListControlsTest, ClicksOnTheMarkAndOnTheRowToggleRightOfTheColumnNothing) {
    fileChannel(1);
    fileChannel(2);
    VTDisplay& d = openActive();
    d.HideTrace(d.Traces()[1].get());
    channels_.FillFromDisplay(&d);
    // The cases run in order on one display and each starts from the state the last one left. From
    // {true, false}, two clicks on row 1 show and hide it, a click on row 0 hides that row, the
    // next shows it, and the last changes nothing. Moving or adding a case changes the states
    // expected after it.
    struct Case {
        int row, x;
        std::vector<bool> shown;
        const char* what;
    } cases[] = {
        {1, 4, {true, true}, "the mark of a hidden channel shows it"},
        {1, 4, {true, false}, "clicked again it hides"},
        {0, 60, {false, false}, "a click on the name toggles too"},
        {0, 24, {true, false}, "and on the kind's image"},
        {0, 150, {true, false}, "right of the column nothing happens"},
    };
    for (const Case& c : cases) {
        press(inRow(c.row, c.x));
        EXPECT_EQ(visible(d), c.shown) << c.what;
        // The mark of the clicked row has to agree with the trace, also after the click that does
        // nothing.
        EXPECT_EQ(channels_.StateImage(c.row), c.shown[size_t(c.row)] ? 2 : 1) << c.what;
    }
    // The document's current channel became the clicked row's.
    EXPECT_EQ(doc_.current, d.Traces()[0]->Channel());
    // Below the rows: the list's own processing, nothing toggles.
    press(QPoint(10, 100));
    EXPECT_EQ(visible(d), (std::vector<bool>{true, false}));
}

TEST_F(ListControlsTest, TheAutomationChannelsMarksAreClicks) {
    fileChannel(1);
    fileChannel(2);
    VTDisplay& d = openActive();
    channels_.FillFromDisplay(&d);
    // This call names the wanted state instead of toggling, yet it ends in the same result as a
    // click: the trace is hidden and its channel becomes current.
    ASSERT_TRUE(list_->userSetRowCheck(1, false));
    EXPECT_EQ(visible(d), (std::vector<bool>{true, false}));
    EXPECT_EQ(doc_.current, d.Traces()[1]->Channel());
    // The call still succeeds when the row is already in that state, and it must not toggle the
    // trace back.
    ASSERT_TRUE(list_->userSetRowCheck(1, false)); // already off: nothing changes
    EXPECT_EQ(visible(d), (std::vector<bool>{true, false}));
    ASSERT_TRUE(list_->userSetRowCheck(1, true));
    EXPECT_EQ(visible(d), (std::vector<bool>{true, true}));
    EXPECT_EQ(list_->rowChecks(), (std::vector<bool>{true, true}));
    // A refill from the display reads the traces again.
    d.HideTrace(d.Traces()[0].get());
    channels_.FillFromDisplay(&d);
    EXPECT_EQ(marks(), (std::vector<int>{1, 2}));
}

TEST_F(ListControlsTest, ChannelComboItemsTellTheirChannelByData) {
    VTChannel& c = fileChannel(4);
    auto* combo = dynamic_cast<CComboBox*>(dialog_.GetDlgItem(kCombo));
    ASSERT_NE(combo, nullptr);
    // An item's data is either one of the constants or the address of a channel, and ItemText
    // works out the text from that number alone.
    EXPECT_EQ(VTChannelsComboBox::ItemText(VTChannelsComboBox::kExternal), "External");
    EXPECT_EQ(VTChannelsComboBox::ItemText(VTChannelsComboBox::kDisable), "Disable");
    EXPECT_EQ(VTChannelsComboBox::ItemText(uintptr_t(&c)), c.GetName());

    VTChannelsComboBox owned;
    // Attached with true, the box takes its texts from the items' data, so the string "ignored"
    // given below is not used.
    ASSERT_TRUE(owned.Attach(combo, true));
    // The returned index is the place in order of adding. Sorting would have put "Disable" and
    // "External" by their names instead.
    EXPECT_EQ(owned.AddItem(uintptr_t(&c)), 0);
    EXPECT_EQ(owned.AddItem(VTChannelsComboBox::kDisable, "ignored"), 1);
    EXPECT_EQ(owned.AddItem(VTChannelsComboBox::kExternal), 2); // never sorted
    EXPECT_EQ(combo->items(),
              (QStringList{QString::fromStdString(c.GetName()), "Disable", "External"}));
    EXPECT_EQ(owned.GetItemText(1), "Disable");
    EXPECT_EQ(owned.FindItem(VTChannelsComboBox::kExternal), 2);
    // Data that was never added is reported as -1, not as an error.
    EXPECT_EQ(owned.FindItem(12345), -1);

    // A plain list shows its own strings.
    combo->ResetContent();
    VTChannelsComboBox plain;
    ASSERT_TRUE(plain.Attach(combo, false));
    EXPECT_EQ(plain.AddItem(uintptr_t(&c), "Ch 4"), 0);
    EXPECT_EQ(plain.GetItemText(0), "Ch 4");

    // The range list shows the model's stand-ins for the signs as the signs.
    combo->ResetContent();
    VTComboBox ranges;
    ASSERT_TRUE(ranges.Attach(combo));
    // A ">" is shown as the plus-minus sign and a "<" as the micro sign, wherever it stands in the
    // text; a text with neither is left alone. The expected strings are UTF-8, so they are read
    // with fromUtf8 below.
    const std::pair<const char*, const char*> texts[] = {
        {">1 V", "\u00b11 V"}, {"50 <V", "50 \u00b5V"}, {"2 V", "2 V"}};
    for (auto [item, shown] : texts) {
        combo->AddString(item);
        EXPECT_EQ(VTComboBox::ShownText(item), QString::fromUtf8(shown)) << item;
    }
    combo->SetCurSel(0);
    combo->combo()->resize(120, 24);
    // Only that a picture comes out is checked, not what is drawn in it.
    EXPECT_FALSE(combo->combo()->grab().toImage().isNull()); // the closed box paints
    EXPECT_EQ(combo->GetLBText(0), ">1 V");                  // the items keep their texts
}

} // namespace
