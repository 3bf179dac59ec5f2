// Common controls by id: list views with headers, item data and bold or italic sub-items,
// owner-drawn cells, trees, IP addresses, up-down and progress bars, tool tips on disabled
// controls, and which changes notify.
#include "platform/ui/core/controls.h"
#include "platform/ui/core/tests/ui_test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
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
constexpr UINT kChoiceDialog = 21100;
// The radio ids must stay consecutive, because CheckRadioButton takes the first and last id of the
// group.
constexpr UINT kImage0 = 1000, kImage1 = 1001, kImage2 = 1002;
constexpr UINT kCloseOnSuccess = 1010;

// The initialiser registers both dialog templates before main runs, so they exist whichever test
// starts first. The bool only gives the lambda a variable to initialise.
const bool resources = [] {
    DWORD ownerDrawn = LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDRAWFIXED;
    // The order of the controls matters: the label before the address control supplies its
    // accessible name, which a test below checks.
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
    // The "&" in "Image &0" marks the shortcut key and must not show up in the accessible name,
    // which the test expects to be "Image 0".
    ResourceTable::of(ZARN_THIS_MODULE())
        .addDialog(kChoiceDialog,
                   DialogTemplate{"Boot Firmware",
                                  WS_POPUP | WS_CAPTION,
                                  {ControlTemplate::groupBox(0xFFFF, "Firmware to Boot"),
                                   ControlTemplate::radioButton(kImage0, "Image &0", true),
                                   ControlTemplate::radioButton(kImage1, "Image 1"),
                                   ControlTemplate::radioButton(kImage2, "Image 2"),
                                   ControlTemplate::checkBox(kCloseOnSuccess, "Close On Success"),
                                   ControlTemplate::pushButton(IDOK, "OK")},
                                  0,
                                  0});
    return true;
}();

// Records the notifications that reach the dialog. Comparing the records before and after an
// action shows whether the action notified, which separates changes by the user from changes by
// the program.
class Diagnostics : public CDialog {
public:
    Diagnostics() : CDialog(kDialog) {
        onNotify(LVN_ITEMCHANGED, kEvents, &Diagnostics::OnItemChanged);
        onNotify(NM_CLICK, kEvents, &Diagnostics::OnClick);
        onNotify(TVN_SELCHANGED, kTree, &Diagnostics::OnTreeChanged);
        onControl(LBN_SELCHANGE, kList, &Diagnostics::OnListChanged);
    }
    void OnItemChanged(NMHDR* h, LRESULT*) {
        // The cast holds because a list view sends LVN_ITEMCHANGED with an NMLISTVIEW, whose first
        // member is the NMHDR.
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
    // The cast is unchecked and relies on the template having made a list view under this id.
    auto* events = static_cast<CListCtrl*>(dialog.GetDlgItem(kEvents));
    ASSERT_NE(events, nullptr);
    events->InsertColumn(0, "Type");
    events->InsertColumn(1, "Date");
    events->InsertColumn(2, "Source");
    for (int i = 0; i < 3; ++i) {
        int row = events->InsertItem(i, i == 1 ? "Error" : "Information");
        events->SetItemText(row, 1, "2026-12-17");
        events->SetItemText(row, 2, "QxDemo");
        // The data differ from the row numbers, so the 102 read back for row 2 cannot be the row
        // index itself.
        events->SetItemData(row, uintptr_t(100 + i));
    }
    // Row, column, bold, italic: "Error" turns bold and "QxDemo" in the same row italic, while row
    // 0 keeps its plain font.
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
    // Selecting by program changes the selection but must leave changedItems empty.
    events->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(events->GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_TRUE(dialog.changedItems.empty());
    // The same selection made as a user gives one change and one click.
    EXPECT_TRUE(events->userSelect(0));
    EXPECT_EQ(dialog.changedItems, std::vector<int>{0});
    EXPECT_EQ(dialog.clicks, 1);
    EXPECT_EQ(events->GetNextItem(-1, LVNI_SELECTED), 0);

    // A click of the mouse moves the selection and tells the owner of the click, as a
    // click by automation does.
    dialog.ShowWindow(SW_SHOW);
    // The dialog is shown first so that the rows are laid out and visualRect has a real place to
    // give.
    QTreeView* view = events->view();
    const QPoint at = view->visualRect(model->index(1, 0)).center();
    // The events go to the viewport, since that is the widget of an item view that takes the
    // mouse. The held buttons are those after the event: left for the press, none for the release.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    // The record has not been cleared, so the 0 from userSelect is still in front of the 1 from
    // the mouse.
    EXPECT_EQ(dialog.changedItems, (std::vector<int>{0, 1}));
    EXPECT_EQ(dialog.clicks, 2);
    EXPECT_EQ(events->GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_TRUE(events->DeleteAllItems());
    EXPECT_EQ(events->GetItemCount(), 0);
    dialog.DestroyWindow();
}

// The alignment is given once per column, yet it has to reach the item of each cell, including
// those filled in later by SetItemText.
TEST(Controls, ListCellsTakeTheirColumnsAlignment) {
    app();
    Diagnostics dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    auto* list = static_cast<CListCtrl*>(dialog.GetDlgItem(kEvents));
    list->InsertColumn(0, "Slope", LVCFMT_CENTER, 40);
    list->InsertColumn(1, "Level", LVCFMT_RIGHT, 50);
    list->InsertColumn(2, "Source", LVCFMT_LEFT, 60);
    const int row = list->InsertItem(0, "_/~");
    list->SetItemText(row, 1, "30.0 %");
    list->SetItemText(row, 2, "Ch 01");
    QStandardItemModel* model = list->model();
    // A left column keeps the view's default (left).
    const std::pair<int, Qt::Alignment> cells[] = {
        {0, Qt::AlignHCenter}, {1, Qt::AlignRight}, {2, Qt::Alignment()}};
    // The mask drops vertical and left flags, so a cell of the left column compares equal to no
    // flag at all.
    for (auto [column, alignment] : cells)
        EXPECT_EQ(model->item(row, column)->textAlignment() & (Qt::AlignHCenter | Qt::AlignRight),
                  alignment)
            << column;
    dialog.DestroyWindow();
}

// Checks that drawCell is asked for the cells of a list view with the owner-drawn style.
TEST(Controls, OwnerDrawnListViewsPaintTheirOwnCells) {
    app();
    Diagnostics dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    auto* files = static_cast<CListCtrl*>(dialog.GetDlgItem(kFiles));
    files->InsertColumn(0, "File");
    files->InsertItem(0, "QxDemo.dll");
    std::vector<std::pair<int, int>> painted;
    // Returning true tells the list that the cell has been drawn.
    files->drawCell = [&](QPainter*, const QRect&, int item, int sub) {
        painted.push_back({item, sub});
        return true;
    };
    dialog.ShowWindow(SW_SHOW);
    // grab paints the dialog at once, so the record is filled without running the message loop.
    dialog.widget()->grab();
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.front(), std::make_pair(0, 0));
    // `painted` is declared after the dialog and so dies before it; destroying the window here
    // ends the painting while the vector still lives.
    dialog.DestroyWindow();
}

TEST(Controls, SmallControlsAnswerTheirMessages) {
    app();
    Diagnostics dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    auto* address = static_cast<CIPAddressCtrl*>(dialog.GetDlgItem(kAddress));
    // The four fields are packed into one number, the first in the highest byte. GetAddress
    // returns how many fields are filled, here 4.
    address->SetAddress(0xC0A80117);
    DWORD read = 0;
    EXPECT_EQ(address->GetAddress(read), 4);
    EXPECT_EQ(read, 0xC0A80117u);
    EXPECT_EQ(address->widget()->accessibleName(), "Address");

    auto* count = static_cast<CSpinButtonCtrl*>(dialog.GetDlgItem(kCount));
    count->SetRange32(1, 16);
    // SetPos32 returns the position before the call. That is 1, the lower limit, and the asked 40
    // is cut to 16.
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
    // Done by program, so treeChanges stays 0 although the selection moves to the card.
    tree->SelectItem(card);
    EXPECT_EQ(dialog.treeChanges, 0);
    EXPECT_EQ(tree->GetItemData(tree->GetSelectedItem()), 7u);
    // Index 0 is the root, while the card was selected before, so this is a real change and counts
    // once.
    EXPECT_TRUE(tree->userSelect(0));
    EXPECT_EQ(dialog.treeChanges, 1);
    EXPECT_EQ(tree->GetItemText(tree->GetSelectedItem()), "System 1");

    auto* list = static_cast<CListBox*>(dialog.GetDlgItem(kList));
    // AddString returns the new index, which is passed straight on to attach the item data.
    list->SetItemData(list->AddString("QxOptionsRm.dll"), 0);
    list->SetItemData(list->AddString("QxOptionsDiag.dll"), 1);
    // A start of -1 searches the whole list. The match ignores case but needs the full text, so
    // the second entry answers with index 1.
    EXPECT_EQ(list->SendMessage(LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("qxoptionsdiag.dll")), 1);
    list->SetCurSel(1);
    EXPECT_EQ(dialog.listChanges, 0);
    EXPECT_TRUE(list->userSelect(0));
    EXPECT_EQ(dialog.listChanges, 1);
    // The list has two entries, so index 5 is out of range and must give the error value.
    EXPECT_EQ(list->SendMessage(LB_GETITEMDATA, 5), LB_ERR);

    CToolTipCtrl tips;
    tips.Create(&dialog);
    // Disabled before the tip is added, to show that a tool tip can be set on a control that takes
    // no input.
    list->EnableWindow(FALSE);
    EXPECT_TRUE(tips.AddTool(list, "Page libraries found"));
    EXPECT_EQ(list->widget()->toolTip(), "Page libraries found");
    EXPECT_FALSE(list->userSelect(1)); // a disabled control takes no user input
    dialog.DestroyWindow();
}

// Keeps the ids of the clicked controls in one list, so a test can check the order across controls
// as well as missing or doubled clicks.
class Choices : public CDialog {
public:
    Choices() : CDialog(kChoiceDialog) {
        onControl(BN_CLICKED, kImage0, &Choices::OnImage0);
        onControl(BN_CLICKED, kImage1, &Choices::OnImage1);
        onControl(BN_CLICKED, kImage2, &Choices::OnImage2);
        onControl(BN_CLICKED, kCloseOnSuccess, &Choices::OnCloseOnSuccess);
    }
    void OnImage0() { clicks.push_back(kImage0); }
    void OnImage1() { clicks.push_back(kImage1); }
    void OnImage2() { clicks.push_back(kImage2); }
    void OnCloseOnSuccess() { clicks.push_back(kCloseOnSuccess); }
    std::vector<UINT> clicks;
};

// Sends both halves of a keystroke straight to the widget. The release is needed because a Qt
// button clicked with Space acts when the key comes up.
void pressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Clicks the middle of the widget without a real pointer; sendEvent returns after the widget has
// handled the event, so callers can check the result at once.
void clickWithMouse(QWidget* target) {
    const QPointF at = QRectF(target->rect()).center();
    const QPointF global = target->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Radio buttons and check boxes are what they look like to assistive technology, and choosing
// one by any route (its accessible action, the mouse, the keyboard, the automation channel)
// tells the owner as a click does.
TEST(Controls, ChoosingARadioOrCheckBoxByAnyRouteIsAClick) {
    app();
    Choices dialog;
    ASSERT_TRUE(dialog.Create(kChoiceDialog));
    dialog.ShowWindow(SW_SHOW);
    dialog.SetForegroundWindow();
    // Events queued by showing and activating the dialog are handled now, so they cannot mix with
    // the input sent below.
    ProcessPendingMessages();
    dialog.CheckRadioButton(kImage0, kImage2, kImage0); // by message: no click
    EXPECT_TRUE(dialog.clicks.empty());
    auto accessible = [&](UINT id) {
        return QAccessible::queryAccessibleInterface(dialog.GetDlgItem(int(id))->widget());
    };
    auto checked = [&](UINT id) { return dialog.IsDlgButtonChecked(int(id)) == BST_CHECKED; };

    // Taken once and used again after the click, so the later state check shows that the interface
    // reports the live state.
    QAccessibleInterface* image1 = accessible(kImage1);
    ASSERT_NE(image1, nullptr);
    EXPECT_EQ(image1->role(), QAccessible::RadioButton);
    EXPECT_EQ(accessible(kImage0)->text(QAccessible::Name), "Image 0");
    EXPECT_TRUE(image1->state().checkable);
    EXPECT_FALSE(image1->state().checked);
    QAccessibleActionInterface* choose = image1->actionInterface();
    ASSERT_NE(choose, nullptr);
    ASSERT_FALSE(choose->actionNames().isEmpty());
    // Press must come first in the list, ahead of other actions such as toggle.
    EXPECT_EQ(choose->actionNames().front(), QAccessibleActionInterface::pressAction());
    choose->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(checked(kImage1));
    EXPECT_FALSE(checked(kImage0)); // one choice of the group
    EXPECT_TRUE(image1->state().checked);
    EXPECT_EQ(dialog.clicks, std::vector<UINT>{kImage1});
    choose->doAction(QAccessibleActionInterface::toggleAction()); // chosen already: stays
    EXPECT_TRUE(checked(kImage1));
    // The second action changes no state but is still a click, so kImage1 appears twice.
    EXPECT_EQ(dialog.clicks, (std::vector<UINT>{kImage1, kImage1}));

    // Cleared so that the next check counts just the three routes that follow.
    dialog.clicks.clear();
    clickWithMouse(dialog.GetDlgItem(kImage0)->widget());
    EXPECT_TRUE(checked(kImage0));
    QWidget* focused = dialog.GetDlgItem(kImage0)->widget();
    // The arrow key moves the choice from the radio that has the focus, so Image 0 gets it first.
    focused->setFocus(Qt::TabFocusReason);
    pressKey(focused, Qt::Key_Down); // the arrow moves the choice to the next radio
    EXPECT_TRUE(checked(kImage1));
    EXPECT_TRUE(static_cast<CControl*>(dialog.GetDlgItem(kImage2))->userSetCheck(true));
    EXPECT_TRUE(checked(kImage2));
    EXPECT_FALSE(checked(kImage1));
    // One entry for each route: the mouse on Image 0, the arrow key to Image 1 and the automation
    // call on Image 2.
    EXPECT_EQ(dialog.clicks, (std::vector<UINT>{kImage0, kImage1, kImage2}));

    dialog.clicks.clear();
    QAccessibleInterface* box = accessible(kCloseOnSuccess);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    // The action checks the box and Space below clears it again; both count as clicks, so the id
    // is recorded twice.
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(checked(kCloseOnSuccess));
    EXPECT_TRUE(box->state().checked);
    pressKey(dialog.GetDlgItem(kCloseOnSuccess)->widget(), Qt::Key_Space);
    EXPECT_FALSE(checked(kCloseOnSuccess));
    EXPECT_EQ(dialog.clicks, (std::vector<UINT>{kCloseOnSuccess, kCloseOnSuccess}));

    dialog.GetDlgItem(kImage0)->EnableWindow(FALSE);
    // A disabled control offers no actions, so assistive technology cannot choose it.
    EXPECT_TRUE(accessible(kImage0)->actionInterface()->actionNames().isEmpty());
    dialog.DestroyWindow();
}

TEST(Controls, ChoosingARadioWithThePointerOnAnXServerIsAClick) {
    app();
    // Without a usable X server the test is skipped with the reason, not failed.
    if (QString why = whyNoXServer(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Choices dialog;
    ASSERT_TRUE(dialog.Create(kChoiceDialog));
    dialog.MoveWindow(120, 80, 300, 220);
    dialog.ShowWindow(SW_SHOW);
    // The pointer can hit the dialog only once its window is on the screen, so the test waits for
    // that before the first click.
    ASSERT_TRUE(waitUntilExposed(dialog.widget()));
    for (UINT id : {kImage1, kImage2}) {
        ASSERT_TRUE(pointerClick(dialog.GetDlgItem(int(id))->widget()));
        // Real pointer events come back through the server later, so the loop runs until the radio
        // is checked or five seconds have passed.
        EXPECT_TRUE(RunModalLoopUntil([&] { return dialog.IsDlgButtonChecked(int(id)) != 0; },
                                      std::chrono::seconds(5)))
            << id;
    }
    // Choosing Image 2 last must have cleared Image 1, as both belong to one group.
    EXPECT_EQ(dialog.IsDlgButtonChecked(kImage1), UINT(BST_UNCHECKED));
    EXPECT_EQ(dialog.clicks, (std::vector<UINT>{kImage1, kImage2}));
    dialog.DestroyWindow();
}

} // namespace
