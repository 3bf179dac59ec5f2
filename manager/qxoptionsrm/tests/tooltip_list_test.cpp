// The per-cell tip list: keys that survive a deleted row, tips that follow the cell under the
// mouse, and multi-line tips no wider than 200 pixels.
#include "manager/qxoptionsrm/tests/page_fixture.h"
#include "manager/qxoptionsrm/tooltip_list_ctrl.h"

#include <QHelpEvent>
#include <QLabel>
#include <QStandardItemModel>
#include <QTreeView>

using namespace zarn::rmpage::test;

namespace {

class ToolTipListTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        app();
        registerRmSettingsResources();
        host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 600, 300), nullptr, 0);
        // The page's template holds the list; any dialog with a report list serves.
        ASSERT_TRUE(dialog.createFromTemplate(
            DialogTemplate{"Tips", WS_CHILD, {ControlTemplate::listView(IDC_SYSTEM_LIST)}, 0, 0},
            &host));
        ASSERT_TRUE(tips.SubclassDlgItem(IDC_SYSTEM_LIST, &dialog));
        for (int c = 0; c < 3; ++c)
            tips.list()->InsertColumn(c, ("C" + std::to_string(c)).c_str(), LVCFMT_LEFT, 120);
        for (int r = 0; r < 3; ++r) {
            tips.list()->InsertItem(r, ("row " + std::to_string(r)).c_str());
            for (int c = 0; c < 3; ++c)
                tips.SetItemToolTipText(r, c, "tip " + std::to_string(r * 100 + c));
        }
        dialog.MoveWindow(0, 0, 580, 280);
        host.ShowWindow(SW_SHOW);
        dialog.ShowWindow(SW_SHOW);
    }
    QPoint cellCenter(int row, int column) {
        QTreeView* view = tips.list()->view();
        return view->visualRect(tips.list()->model()->index(row, column)).center();
    }
    RecordingHost host;
    CDialog dialog;
    CToolTipListCtrl tips;
};

TEST_F(ToolTipListTest, DeletingARowRemovesOnlyItsTipsAndTheRowsBelowKeepTheirKeys) {
    ASSERT_TRUE(tips.DeleteItem(1));
    EXPECT_EQ(tips.list()->GetItemCount(), 2);
    EXPECT_EQ(tips.GetItemToolTipText(1, 0), "");
    EXPECT_EQ(tips.GetItemToolTipText(1, 2), "");
    EXPECT_EQ(tips.GetItemToolTipText(2, 1), "tip 201"); // the former row 2, under its old key
    EXPECT_EQ(tips.GetItemToolTipText(0, 2), "tip 2");
    // The list's row 1 is now the former row 2, which has no tip under key 1xx.
    EXPECT_EQ(tips.OnToolTipText(cellCenter(1, 1)), "");

    ASSERT_TRUE(tips.DeleteAllItems());
    tips.list()->InsertItem(0, "new");
    EXPECT_EQ(tips.OnToolTipText(cellCenter(0, 0)), "");
}

TEST_F(ToolTipListTest, TheTipFollowsTheCellUnderThePoint) {
    EXPECT_EQ(tips.OnToolHitTest(cellCenter(2, 1)), 201);
    EXPECT_EQ(tips.OnToolTipText(cellCenter(2, 1)), "tip 201");
    EXPECT_EQ(tips.OnToolTipText(cellCenter(0, 2)), "tip 2");
    const QPoint below = cellCenter(2, 0) + QPoint(0, 120); // empty space under the last row
    EXPECT_EQ(tips.OnToolHitTest(below), -1);
    EXPECT_EQ(tips.OnToolTipText(below), "");
}

TEST_F(ToolTipListTest, AMultiLineTipWrapsAtTwoHundredPixels) {
    tips.SetItemToolTipText(0, 1,
                            "Board 1 S/N #: a serial number long enough to need wrapping here\r\n"
                            "Board 2 S/N #: SN0101");
    QWidget* viewport = tips.list()->view()->viewport();
    const QPoint at = cellCenter(0, 1);
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &help);
    QLabel* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            shown = qobject_cast<QLabel*>(w);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().contains("Board 2 S/N #: SN0101"));
    EXPECT_TRUE(shown->text().contains('\n'));
    EXPECT_FALSE(shown->text().contains('\r'));
    EXPECT_LE(shown->width(), CToolTipListCtrl::kMaxTipWidth);
    EXPECT_GT(shown->height(), 2 * shown->fontMetrics().height()); // more than its two lines
}

} // namespace
