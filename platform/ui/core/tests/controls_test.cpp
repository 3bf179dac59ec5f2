// Common controls by id: list views with headers, item data and bold or italic sub-items,
// owner-drawn cells, trees, IP addresses, up-down and progress bars, tool tips on disabled
// controls, and which changes notify.
#include "platform/ui/core/controls.h"
#include "platform/ui/core/tests/ui_test_support.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace zarn::ui;
using namespace zarn::ui::test;

namespace {

constexpr UINT kDialog = 21000;
constexpr UINT kEvents = 21001;
constexpr UINT kFiles = 21002;
constexpr UINT kAddress = 21003;
constexpr UINT kCount = 21004;
constexpr UINT kProgress = 21005;
constexpr UINT kTree = 21006;
constexpr UINT kList = 21007;

const bool resources = [] {
    DWORD ownerDrawn = LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDRAWFIXED;
    ResourceTable::of(ZARN_THIS_MODULE())
        .addDialog(
            kDialog,
            DialogTemplate{"Diagnostics",
                           WS_POPUP | WS_CAPTION,
                           {ControlTemplate::listView(kEvents, LVS_REPORT | LVS_SINGLESEL),
                            ControlTemplate::listView(kFiles, ownerDrawn),
                            ControlTemplate::label(0xFFFF, "Address"),
                            ControlTemplate::ipAddress(kAddress), ControlTemplate::upDown(kCount),
                            ControlTemplate::progress(kProgress), ControlTemplate::treeView(kTree),
                            ControlTemplate::listBox(kList)},
                           400,
                           500});
    return true;
}();

class Diagnostics : public CDialog {
public:
    Diagnostics() : CDialog(kDialog) {
        onNotify(LVN_ITEMCHANGED, kEvents, &Diagnostics::OnItemChanged);
        onNotify(NM_CLICK, kEvents, &Diagnostics::OnClick);
        onNotify(TVN_SELCHANGED, kTree, &Diagnostics::OnTreeChanged);
        onControl(LBN_SELCHANGE, kList, &Diagnostics::OnListChanged);
    }
    void OnItemChanged(NMHDR* h, LRESULT*) {
        changedItems.push_back(reinterpret_cast<NMLISTVIEW*>(h)->iItem);
    }
    void OnClick(NMHDR*, LRESULT*) { ++clicks; }
    void OnTreeChanged(NMHDR*, LRESULT*) { ++treeChanges; }
    void OnListChanged() { ++listChanges; }
    std::vector<int> changedItems;
    int clicks = 0;
    int treeChanges = 0;
    int listChanges = 0;
};

TEST(Controls, ListViewsKeepColumnsItemDataAndSubItemFonts) {
    app();
    Diagnostics dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    auto* events = static_cast<CListCtrl*>(dialog.GetDlgItem(kEvents));
    ASSERT_NE(events, nullptr);
    events->InsertColumn(0, "Type");
    events->InsertColumn(1, "Date");
    events->InsertColumn(2, "Source");
    for (int i = 0; i < 3; ++i) {
        int row = events->InsertItem(i, i == 1 ? "Error" : "Information");
        events->SetItemText(row, 1, "2026-12-17");
        events->SetItemText(row, 2, "QxDemo");
        events->SetItemData(row, uintptr_t(100 + i));
    }
    events->SetSubItemFont(1, 0, true, false);
    events->SetSubItemFont(1, 2, false, true);
    EXPECT_EQ(events->GetItemCount(), 3);
    EXPECT_EQ(events->GetItemText(1, 0), "Error");
    EXPECT_EQ(events->GetItemData(2), 102u);
    QStandardItemModel* model = events->model();
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(),
              "Date"); // read by assistive technology
    EXPECT_TRUE(model->item(1, 0)->font().bold());
    EXPECT_TRUE(model->item(1, 2)->font().italic());
    EXPECT_FALSE(model->item(0, 0)->font().bold());

    EXPECT_TRUE(dialog.changedItems.empty()); // items added by message do not notify
    events->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(events->GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_TRUE(dialog.changedItems.empty());
    EXPECT_TRUE(events->userSelect(0));
    EXPECT_EQ(dialog.changedItems, std::vector<int>{0});
    EXPECT_EQ(dialog.clicks, 1);
    EXPECT_EQ(events->GetNextItem(-1, LVNI_SELECTED), 0);

    // A click of the mouse moves the selection and tells the owner of the click, as a
    // click by automation does.
    dialog.ShowWindow(SW_SHOW);
    QTreeView* view = events->view();
    const QPoint at = view->visualRect(model->index(1, 0)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    EXPECT_EQ(dialog.changedItems, (std::vector<int>{0, 1}));
    EXPECT_EQ(dialog.clicks, 2);
    EXPECT_EQ(events->GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_TRUE(events->DeleteAllItems());
    EXPECT_EQ(events->GetItemCount(), 0);
    dialog.DestroyWindow();
}

TEST(Controls, OwnerDrawnListViewsPaintTheirOwnCells) {
    app();
    Diagnostics dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    auto* files = static_cast<CListCtrl*>(dialog.GetDlgItem(kFiles));
    files->InsertColumn(0, "File");
    files->InsertItem(0, "QxDemo.dll");
    std::vector<std::pair<int, int>> painted;
    files->drawCell = [&](QPainter*, const QRect&, int item, int sub) {
        painted.push_back({item, sub});
        return true;
    };
    dialog.ShowWindow(SW_SHOW);
    dialog.widget()->grab();
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.front(), std::make_pair(0, 0));
    dialog.DestroyWindow();
}

TEST(Controls, SmallControlsAnswerTheirMessages) {
    app();
    Diagnostics dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    auto* address = static_cast<CIPAddressCtrl*>(dialog.GetDlgItem(kAddress));
    address->SetAddress(0xC0A80117);
    DWORD read = 0;
    EXPECT_EQ(address->GetAddress(read), 4);
    EXPECT_EQ(read, 0xC0A80117u);
    EXPECT_EQ(address->widget()->accessibleName(), "Address");

    auto* count = static_cast<CSpinButtonCtrl*>(dialog.GetDlgItem(kCount));
    count->SetRange32(1, 16);
    EXPECT_EQ(count->SetPos32(40), 1); // kept inside the range
    EXPECT_EQ(count->GetPos32(), 16);

    auto* progress = static_cast<CProgressCtrl*>(dialog.GetDlgItem(kProgress));
    progress->SetRange32(0, 200);
    progress->SetPos(150);
    EXPECT_EQ(progress->GetPos(), 150);

    auto* tree = static_cast<CTreeCtrl*>(dialog.GetDlgItem(kTree));
    auto* root = tree->InsertItem("System 1");
    auto* card = tree->InsertItem("Card 1", root);
    tree->SetItemData(card, 7);
    tree->SelectItem(card);
    EXPECT_EQ(dialog.treeChanges, 0);
    EXPECT_EQ(tree->GetItemData(tree->GetSelectedItem()), 7u);
    EXPECT_TRUE(tree->userSelect(0));
    EXPECT_EQ(dialog.treeChanges, 1);
    EXPECT_EQ(tree->GetItemText(tree->GetSelectedItem()), "System 1");

    auto* list = static_cast<CListBox*>(dialog.GetDlgItem(kList));
    list->SetItemData(list->AddString("QxOptionsRm.dll"), 0);
    list->SetItemData(list->AddString("QxOptionsDiag.dll"), 1);
    EXPECT_EQ(list->SendMessage(LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("qxoptionsdiag.dll")), 1);
    list->SetCurSel(1);
    EXPECT_EQ(dialog.listChanges, 0);
    EXPECT_TRUE(list->userSelect(0));
    EXPECT_EQ(dialog.listChanges, 1);
    EXPECT_EQ(list->SendMessage(LB_GETITEMDATA, 5), LB_ERR);

    CToolTipCtrl tips;
    tips.Create(&dialog);
    list->EnableWindow(FALSE);
    EXPECT_TRUE(tips.AddTool(list, "Page libraries found"));
    EXPECT_EQ(list->widget()->toolTip(), "Page libraries found");
    EXPECT_FALSE(list->userSelect(1)); // a disabled control takes no user input
    dialog.DestroyWindow();
}

} // namespace
