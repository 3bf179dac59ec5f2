/*
 * Runs the kit's frames, bars, tabs, trees, lists and property sheets as live Qt widgets and
 * checks what a user or a parent window would notice. The tests build a window, act on it through
 * messages, direct calls or the automation's userSelect, let pending messages run, and then read
 * back state or pixels of a grabbed picture. Small subclasses record the commands, notifications
 * and Apply calls that reach them. Menus and modal sheets hold up their caller, so a timer set
 * beforehand does the work while they are open.
 */
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/property_sheet.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/system_services.h"
#include "platform/ui/core/tests/ui_test_support.h"
#include "platform/ui/docking/docking.h"
#include "platform/ui/gdi/dc.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QStyleOptionDockWidget>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using zarn::ui::test::app;

namespace {

// Records each command and then passes it on, so a test can look at it while the frame still does
// its normal handling.
class TestFrame : public SECMDIFrameWnd {
public:
    std::vector<std::pair<UINT, UINT>> commands; // (id, code)
    BOOL OnCommand(WPARAM w, LPARAM l) override {
        // The low word is the command or control id and the high word the notification code, which
        // tells a combo's CBN_SELCHANGE from its other messages.
        commands.emplace_back(LOWORD(w), HIWORD(w));
        return SECMDIFrameWnd::OnCommand(w, l);
    }
};

class SizedBar : public SECControlBar {
public:
    // A fixed answer keeps the bars' wanted size independent of the docking side and of any
    // content.
    CSize CalcFixedLayout(BOOL, BOOL) override { return {120, 90}; }
};

// A shown frame with three bars docked in one row on the left. The bars are members, so they are
// still alive when the destructor's body destroys the frame's window.
struct Frame {
    TestFrame* frame = new TestFrame;
    SizedBar a, b, c;
    Frame() {
        app();
        EXPECT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW));
        frame->EnableDocking(CBRS_ALIGN_ANY);
        // Each bar is created before it is docked, and its title doubles as the name that findBar
        // looks for.
        for (auto [bar, title] :
             {std::pair<SizedBar*, const char*>{&a, "Alpha"}, {&b, "Beta"}, {&c, "Gamma"}}) {
            EXPECT_TRUE(bar->Create(frame, title, WS_VISIBLE | CBRS_ALIGN_LEFT));
            bar->EnableDocking(CBRS_ALIGN_ANY);
        }
        // Docked out of order: the positions decide the order in the row.
        frame->DockControlBarEx(&c, AFX_IDW_DOCKBAR_LEFT, 0, 2, 1.0f, 150);
        frame->DockControlBarEx(&a, AFX_IDW_DOCKBAR_LEFT, 0, 0, 1.0f, 150);
        frame->DockControlBarEx(&b, AFX_IDW_DOCKBAR_LEFT, 0, 1, 1.0f, 150);
        frame->ShowWindow(SW_SHOW);
        // The size is set and the messages are run before a test starts, so that the dock
        // positions it compares are settled.
        frame->widget()->resize(900, 700);
        zarn::ui::ProcessPendingMessages();
    }
    ~Frame() { frame->DestroyWindow(); }
};

// Runs `open`, which opens a context menu; answers the menu's item texts ("" for a
// separator) and chooses the item `choice` in it (closes it when there is none).
QStringList contextMenu(const std::function<void()>& open, const QString& choice) {
    QStringList items;
    QTimer poll;
    // Counts the polls that found no menu. At 20 ms each, 500 of them give up after about 10
    // seconds, and the answer is then an empty list.
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr && ++tries < 500)
            return;
        poll.stop();
        if (menu == nullptr)
            return;
        // The texts are gathered before the key is sent, because the key closes the menu and its
        // actions may be gone afterwards.
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            items << a->text();
            if (!a->isSeparator() && a->text() == choice)
                chosen = a;
        }
        // Return triggers the menu's active action, so the chosen one has to be made active first.
        if (chosen != nullptr)
            menu->setActiveAction(chosen);
        QKeyEvent key(QEvent::KeyPress, chosen ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &key);
    });
    // Started before open(), which does not come back while the menu is up; the timer fires inside
    // the menu's own event loop. If open() returns without a menu, the timer ends with this
    // function.
    poll.start(20);
    open();
    return items;
}

// The position is relative to the dock's parent, so it compares only bars docked in the same
// frame.
int topOf(SECControlBar& bar) {
    return bar.dock()->geometry().top();
}

TEST(DockingFrame, BarsDockInPositionOrderFloatHideAndComeBack) {
    Frame f;
    EXPECT_EQ(f.frame->barArea(&f.a), "left");
    EXPECT_LT(topOf(f.a), topOf(f.b));
    EXPECT_LT(topOf(f.b), topOf(f.c));

    f.frame->FloatControlBar(&f.b, {50, 50});
    EXPECT_TRUE(f.b.IsFloating());
    // A floating bar belongs to no dock area, which is reported as an empty name.
    EXPECT_EQ(f.frame->barArea(&f.b), "");

    // The dock's close box hides the bar; the frame shows it again where it was.
    f.a.dock()->close();
    zarn::ui::ProcessPendingMessages();
    EXPECT_FALSE(f.a.IsVisible());
    // Closing only hides the bar: its window handle survives, and that is what allows it to be
    // shown again.
    EXPECT_NE(f.a.m_hWnd, nullptr);
    f.frame->ShowControlBar(&f.a, TRUE, FALSE);
    EXPECT_TRUE(f.a.IsVisible());
    EXPECT_EQ(f.frame->barArea(&f.a), "left");

    EXPECT_TRUE(f.frame->dockByName(&f.c, "right"));
    EXPECT_EQ(f.frame->barArea(&f.c), "right");
    // An unknown area name is refused with FALSE rather than mapped to some default side.
    EXPECT_FALSE(f.frame->dockByName(&f.c, "middle"));
    EXPECT_EQ(f.frame->findBar("Gamma"), &f.c);
}

// A bar with its own caption and its own context-menu item (command 501).
class CaptionBar : public SECControlBar {
public:
    // Paints its own colour or falls back on the kit's caption, so one bar can show both cases.
    void DrawCaption(CDC* dc, const CRect& rect) override {
        if (own)
            dc->FillSolidRect(&rect, RGB(0, 160, 0));
        else
            SECControlBar::DrawCaption(dc, rect);
    }
    // The menu already holds the kit's items when this is called, so the separator and the new
    // item land after "Hide".
    void OnExtendContextMenu(CMenu* menu) override {
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, 501, "Own item");
    }
    BOOL OnCommand(WPARAM w, LPARAM l) override {
        commands.push_back(LOWORD(w));
        return SECControlBar::OnCommand(w, l);
    }
    // Read at each painting, so a test can change it between two grabs.
    bool own = true;
    std::vector<UINT> commands;
};

TEST(DockingFrame, ABarPaintsItsCaptionAndExtendsTheKitsMenu) {
    Frame f;
    CaptionBar bar;
    ASSERT_TRUE(bar.Create(f.frame, "Delta", WS_VISIBLE | CBRS_ALIGN_LEFT));
    bar.EnableDocking(CBRS_ALIGN_ANY);
    f.frame->DockControlBarEx(&bar, AFX_IDW_DOCKBAR_RIGHT, 0, 0, 1.0f, 150);
    zarn::ui::ProcessPendingMessages();
    // The title area is the bar's painting: green for this bar, the button face for the kit.
    auto titleColour = [&] {
        // Each call grabs the dock anew and so sees the current value of `own`. The sample is
        // taken at half the width and 3 pixels down, inside the caption.
        QDockWidget* dock = bar.dock();
        QImage shot = dock->grab().toImage();
        return QColor(shot.pixel(shot.width() / 2, 3));
    };
    EXPECT_EQ(titleColour(), QColor(0, 160, 0));
    bar.own = false;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(titleColour(), QColor(GetRValue(face), GetGValue(face), GetBValue(face)));

    // The kit's "Hide" with the bar's item after it; a chosen item reaches the bar.
    auto rightClick = [&](const QString& choice) {
        // Sends the message a right click would cause. The call returns once the menu has been
        // answered by the timer in contextMenu.
        return contextMenu([&] { bar.SendMessage(WM_CONTEXTMENU, WPARAM(bar.m_hWnd), 0); }, choice);
    };
    // The empty string in the middle is the separator, which has no text.
    EXPECT_EQ(rightClick("Own item"), (QStringList{"Hide", "", "Own item"}));
    // Lets a command that was posted rather than sent arrive before the list is compared.
    zarn::ui::ProcessPendingMessages();
    EXPECT_EQ(bar.commands, std::vector<UINT>{501});
    rightClick("Hide");
    EXPECT_FALSE(bar.IsVisible());
    // Showing the bar after "Hide" must bring it back to the right side, where it was docked, and
    // not to the left that its style names.
    f.frame->ShowControlBar(&bar, TRUE, FALSE);
    EXPECT_EQ(f.frame->barArea(&bar), "right");
}

TEST(DockingFrame, LayoutRoundTripAndCorruptValuesIgnored) {
    QByteArray saved;
    {
        // The inner scope destroys the first frame before the second is made, so the saved bytes
        // alone carry the layout over.
        Frame f;
        f.frame->dockByName(&f.b, "bottom");
        zarn::ui::ProcessPendingMessages();
        saved = f.frame->SaveBarLayout();
    }
    Frame g;
    // The new frame starts with Beta on the left; finding it at the bottom later can therefore
    // come only from the loaded layout.
    EXPECT_EQ(g.frame->barArea(&g.b), "left");
    EXPECT_FALSE(g.frame->LoadBarLayout(QByteArray("garbage")));
    // Half of a real layout begins correctly but lacks its end. It must be refused as a whole,
    // with Beta still on the left afterwards.
    QByteArray cut = saved.left(saved.size() / 2);
    EXPECT_FALSE(g.frame->LoadBarLayout(cut));
    EXPECT_EQ(g.frame->barArea(&g.b), "left");
    EXPECT_TRUE(g.frame->LoadBarLayout(saved));
    EXPECT_EQ(g.frame->barArea(&g.b), "bottom");

    // A layout of other bars is refused.
    g.c.dock()->setObjectName("bar:Other");
    EXPECT_FALSE(g.frame->LoadBarLayout(saved));
}

TEST(DockingToolBar, ButtonsSeparatorsAndComboSelectionReachTheFrame) {
    Frame f;
    SECToolBarManager manager(f.frame);
    manager.EnableCoolLook(TRUE, 0x300);
    // Turns button 202 into a drop-down list with control id 5010 and a width of 70, as the checks
    // below confirm.
    manager.SetButtonMap({{202, 5010, CBS_DROPDOWNLIST, 70, 800}});
    // The 0 between 201 and 202 stands for a separator and keeps its place in buttonIds().
    manager.DefineDefaultToolBar(AFX_IDW_TOOLBAR_ID, "MAINFRAME", {201, 0, 202, 203});
    ASSERT_TRUE(manager.LoadToolBarResource());
    ASSERT_EQ(manager.toolBars().size(), 1u);
    SECCustomToolBar& bar = *manager.toolBars()[0];
    EXPECT_EQ(bar.buttonIds(), (std::vector<UINT>{201, 0, 202, 203}));
    EXPECT_EQ(f.frame->findBar("MAINFRAME"), &bar);
    auto* combo = dynamic_cast<CComboBox*>(bar.mappedControl(5010));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->widget()->width(), 70);
    combo->AddString("8 bits");
    combo->AddString("9 bits");
    // Building the bar may already have sent commands; clearing them leaves just those that follow
    // the selection.
    f.frame->commands.clear();
    EXPECT_TRUE(combo->userSelect(1));
    zarn::ui::ProcessPendingMessages();
    bool seen = false;
    // Searches for the pair instead of comparing the whole list, since a selection may bring other
    // notifications with it.
    for (auto [id, code] : f.frame->commands)
        seen = seen || (id == 5010 && code == CBN_SELCHANGE);
    EXPECT_TRUE(seen);
}

// Fills a tab with red when it is selected and blue otherwise, so one pixel of a grabbed picture
// tells the state that DrawItem was given.
class PaintedTabs : public SECTabCtrl {
public:
    void DrawItem(DRAWITEMSTRUCT* item) override {
        bool selected = (item->itemState & ODS_SELECTED) != 0;
        COLORREF c = selected ? RGB(200, 0, 0) : RGB(0, 0, 200);
        item->hDC->FillSolidRect(&item->rcItem, c);
        states.push_back(item->itemState);
    }
    std::vector<UINT> states;
};

TEST(DockingTabs, OwnerDrawnTabsPaintTheirSelectedState) {
    app();
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, "Static", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 100),
                                nullptr, 0));
    PaintedTabs tabs;
    // TCS_OWNERDRAWFIXED is what hands the painting to DrawItem.
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE | TCS_OWNERDRAWFIXED | TCS_BOTTOM,
                            CRect(0, 0, 200, 20), &parent, 5009));
    tabs.SetItemSize({70, 18});
    // The last two arguments are the image and the data: "Two" gets image 2 and data 22, which are
    // read back below.
    tabs.InsertTab(0, "One", 0, 11);
    tabs.InsertTab(1, "Two", 2, 22);
    EXPECT_EQ(tabs.GetItemData(1), 22u);
    EXPECT_EQ(tabs.GetItemImage(1), 2);
    QImage shot = tabs.widget()->grab().toImage();
    RECT r0, r1;
    tabs.GetItemRect(0, &r0);
    tabs.GetItemRect(1, &r1);
    EXPECT_EQ(r0.right - r0.left, 70);
    // No tab was selected by the test, so red here also shows that the first tab inserted becomes
    // the selected one. Sampling 5 pixels in avoids the edges.
    EXPECT_EQ(QColor(shot.pixel(r0.left + 5, r0.top + 5)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(r1.left + 5, r1.top + 5)), QColor(0, 0, 200));
    // A deleted tab takes its image and data with it: the next tab keeps its own.
    tabs.InsertTab(2, "Three", 4, 33);
    // Deleting "Two" moves "Three" from index 2 to 1, and its image 4 and data 33 have to move
    // along. Index 2 is then past the end: its data reads as 0 and deleting it fails.
    ASSERT_TRUE(tabs.DeleteItem(1));
    EXPECT_EQ(tabs.GetItemCount(), 2);
    EXPECT_EQ(tabs.GetItemData(1), 33u);
    EXPECT_EQ(tabs.GetItemImage(1), 4);
    EXPECT_EQ(tabs.GetItemData(2), 0u);
    EXPECT_FALSE(tabs.DeleteItem(2));
    parent.DestroyWindow();
}

TEST(DockingTree, CallbackTextsAreAskedOnlyForPaintedRows) {
    app();
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, "Static", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200),
                                nullptr, 0));
    SECTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), &parent, 33020));
    tree.setColumns({{"Name", 180}, {"Value", 70}});
    std::vector<std::string> asked;
    tree.requestBufferSize = 8;
    // Notes the row's name on each request, so the test can tell which rows were asked for and in
    // what order.
    tree.GetItemTextCallback = [&](CTreeCtrl::HTREEITEM item, int, char* buffer, int size) {
        asked.push_back(item->text(0).toStdString());
        std::string v = "value-of-" + item->text(0).toStdString();
        snprintf(buffer, size_t(size), "%s", v.c_str());
    };
    for (int i = 0; i < 200; ++i)
        tree.InsertItem(("row" + std::to_string(i)).c_str());
    parent.ShowWindow(SW_SHOW);
    // Grabbing paints the widget at once, so the requests have been made by the time the checks
    // run.
    QImage shot = tree.widget()->grab().toImage();
    (void)shot;
    EXPECT_FALSE(asked.empty());
    // The limit is loose on purpose of font and style differences: the window is 200 pixels high,
    // far too low for 60 rows of text.
    EXPECT_LT(asked.size(), 60u); // a screenful, not all 200 rows
    for (const std::string& r : asked)
        EXPECT_NE(r, "row199");
    // The buffer bounds the text: 7 characters and the end.
    QTreeWidgetItem* first = tree.tree()->topLevelItem(0);
    QStyleOptionViewItem option;
    option.initFrom(tree.tree());
    // Measuring a cell asks for its text too, so "row0" becomes the last name recorded although
    // nothing is painted here.
    tree.tree()->itemDelegate()->sizeHint(option, tree.tree()->model()->index(0, 1));
    EXPECT_EQ(asked.back(), "row0");
    // Depth counts from 1, the value of a top-level entry.
    EXPECT_EQ(tree.depth(first), 1);
    parent.DestroyWindow();
}

// A tree whose menu has one item (command 601) while `offer` holds.
class MenuTree : public SECTreeCtrl {
public:
    void BuildContextMenu(CMenu* menu) override {
        if (offer)
            menu->AppendMenu(MF_STRING, 601, "Tree item");
    }
    bool offer = true;
};

// Stands in as the tree's parent and records the ids of the commands that reach it before handling
// them as usual.
class CommandHost : public CWnd {
public:
    BOOL OnCommand(WPARAM w, LPARAM l) override {
        commands.push_back(LOWORD(w));
        return CWnd::OnCommand(w, l);
    }
    std::vector<UINT> commands;
};

TEST(DockingTree, TheContextMenuHasTheTreesItemsAndTellsTheParent) {
    app();
    CommandHost parent;
    ASSERT_TRUE(parent.CreateEx(0, "Static", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200),
                                nullptr, 0));
    MenuTree tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), &parent, 33020));
    tree.InsertItem("row");
    parent.ShowWindow(SW_SHOW);
    auto rightClick = [&] {
        return contextMenu([&] { tree.SendMessage(WM_CONTEXTMENU, WPARAM(tree.m_hWnd), 0); },
                           "Tree item");
    };
    EXPECT_EQ(rightClick(), QStringList{"Tree item"});
    zarn::ui::ProcessPendingMessages();
    EXPECT_EQ(parent.commands, std::vector<UINT>{601});
    // Without items no menu opens.
    tree.offer = false;
    // An opened menu would hold up the SendMessage below, and this timer would fire inside its
    // loop and find it. If no menu opens, it fires while the pending messages run.
    QTimer::singleShot(0, [] { EXPECT_EQ(QApplication::activePopupWidget(), nullptr); });
    tree.SendMessage(WM_CONTEXTMENU, WPARAM(tree.m_hWnd), 0);
    zarn::ui::ProcessPendingMessages();
    parent.DestroyWindow();
}

} // namespace

namespace {
// A page that takes its values on Apply unless told to refuse.
class ApplyPage : public CPropertyPage {
public:
    explicit ApplyPage(UINT id) : CPropertyPage(id) {}
    BOOL OnApply() override {
        // Counted before the answer is chosen, so a refused attempt counts as well.
        ++applied;
        return refuse ? FALSE : TRUE;
    }
    int applied = 0;
    bool refuse = false;
};
} // namespace

TEST(DockingSheet, ApplyTakesTheChangedPagesAndOkClosesOnlyWhenAllTookThem) {
    app();
    // The pages are built from dialog templates found by id, so templates 7101 and 7102 are
    // registered under this module before setResourceModule points the pages to it.
    auto& table = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
    for (UINT id : {7101u, 7102u})
        table.addDialog(id, DialogTemplate{"Page " + std::to_string(id),
                                           WS_CHILD,
                                           {ControlTemplate::pushButton(1001, "Button")},
                                           120,
                                           60});
    ApplyPage first(7101), second(7102);
    first.setResourceModule(ZARN_THIS_MODULE());
    second.setResourceModule(ZARN_THIS_MODULE());
    CPropertySheet sheet("Sheet");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    bool applyAtStart = true, applyWhenChanged = false, openAfterRefusal = false;
    int selectedAfterRefusal = -1;
    // DoModal does not return until the sheet closes, so the steps are queued first and run inside
    // its loop. They store their findings in locals that are checked afterwards.
    QTimer::singleShot(0, [&] {
        CWnd* apply = sheet.GetDlgItem(int(CPropertySheet::kApplyId));
        applyAtStart = apply->IsWindowEnabled() != FALSE;
        first.SetModified();
        applyWhenChanged = apply->IsWindowEnabled() != FALSE;
        // Apply reaches only the first page, as the second has not been changed yet.
        sheet.SendMessage(WM_COMMAND, CPropertySheet::kApplyId, 0);
        // A page that refuses keeps the sheet open on OK and is selected.
        second.SetModified();
        second.refuse = true;
        // The second page refuses, which brings its count to 1 and leaves the sheet open. The next
        // OK, after `refuse` is cleared, takes the page and ends DoModal.
        sheet.SendMessage(WM_COMMAND, IDOK, 0);
        openAfterRefusal = IsWindow(sheet.m_hWnd);
        selectedAfterRefusal = sheet.GetActiveIndex();
        second.refuse = false;
        sheet.SendMessage(WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_FALSE(applyAtStart);
    EXPECT_TRUE(applyWhenChanged);
    EXPECT_EQ(first.applied, 1); // once on Apply, not again on OK: it was no longer changed
    // One refused attempt and one accepted, both on OK.
    EXPECT_EQ(second.applied, 2);
    EXPECT_TRUE(openAfterRefusal);
    // The second page was added last, so it has index 1.
    EXPECT_EQ(selectedAfterRefusal, 1);
    EXPECT_FALSE(first.IsModified());
    EXPECT_FALSE(second.IsModified());
}

TEST(DockingList, CallbackColumnsRowValuesAndCheckBoxes) {
    app();
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, "Static", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200),
                                nullptr, 0));
    SECListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), &parent, 1242));
    list.setColumns({{"Name", 150}, {"Value", 100}});
    std::vector<int> asked;
    // Leaves room for 7 characters and the end, which cuts "value-of-0" to "value-o".
    list.requestBufferSize = 8;
    list.GetItemTextCallback = [&](int row, int, char* buffer, int size) {
        asked.push_back(row);
        snprintf(buffer, size_t(size), "value-of-%d", row);
    };
    for (int i = 0; i < 200; ++i)
        list.InsertItem(i, ("row" + std::to_string(i)).c_str());
    parent.ShowWindow(SW_SHOW);
    (void)list.widget()->grab();
    EXPECT_FALSE(asked.empty());
    EXPECT_LT(*std::max_element(asked.begin(), asked.end()), 60); // a screenful was asked
    // The automation's rows carry the owner's texts, cut to the buffer.
    EXPECT_EQ(list.items().front(), "row0\tvalue-o");

    // A value stays with its row when a row before it comes or goes.
    list.SetItemValue(1, std::string("one"));
    // The new row 0 pushes the value from row 1 to row 2, while row 1 is now the former row 0,
    // which never had one. Deleting row 2 then takes the value away with it.
    list.InsertItem(0, "new");
    ASSERT_NE(list.GetItemValue(2), nullptr);
    EXPECT_EQ(std::any_cast<std::string>(*list.GetItemValue(2)), "one");
    EXPECT_EQ(list.GetItemValue(1), nullptr);
    list.DeleteItem(2);
    EXPECT_EQ(list.GetItemValue(2), nullptr);

    // State images 1 and 2 are check boxes, as the user sees and sets them.
    EXPECT_TRUE(list.rowChecks().empty());
    list.SetItemState(3, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    list.SetItemState(4, INDEXTOSTATEIMAGEMASK(1), LVIS_STATEIMAGEMASK);
    EXPECT_TRUE(list.rowChecks()[3]);
    EXPECT_FALSE(list.rowChecks()[4]);
    EXPECT_EQ(list.GetItemState(4, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    // A user's click changes the same state that GetItemState reads: image 1 becomes image 2.
    EXPECT_TRUE(list.userSetRowCheck(4, true));
    EXPECT_EQ(list.GetItemState(4, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    // Image 0 removes the box altogether. A user cannot tick a box that is not there, so
    // userSetRowCheck then refuses.
    list.SetItemState(3, 0, LVIS_STATEIMAGEMASK);
    EXPECT_EQ(list.GetItemState(3, LVIS_STATEIMAGEMASK), 0u);
    EXPECT_FALSE(list.userSetRowCheck(3, true));

    // The kit's tree has the same check boxes and values.
    SECTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &parent, 1243));
    CTreeCtrl::HTREEITEM entry = tree.InsertItem("entry");
    // An entry starts without a check box, and its 0 differs from the image 1 of an unchecked box.
    EXPECT_EQ(tree.GetItemState(entry, TVIS_STATEIMAGEMASK), 0u);
    tree.SetItemState(entry, INDEXTOSTATEIMAGEMASK(2), TVIS_STATEIMAGEMASK);
    EXPECT_EQ(entry->checkState(0), Qt::Checked);
    EXPECT_EQ(tree.GetItemState(entry, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    tree.SetItemValue(entry, 42);
    // any_cast needs the exact type that was stored: the literal 42 went in as an int, and asking
    // for another type would throw.
    EXPECT_EQ(std::any_cast<int>(*tree.GetItemValue(entry)), 42);
    parent.DestroyWindow();
}

namespace {
// Records the code of each notification, read from the NMHDR that the message's second parameter
// points to, and then passes it on.
class NotifyHost : public CWnd {
public:
    BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* result) override {
        codes.push_back(reinterpret_cast<NMHDR*>(l)->code);
        return CWnd::OnNotify(w, l, result);
    }
    std::vector<UINT> codes;
};
} // namespace

TEST(DockingTabWindow, TabsHoldTheirWindowsAndAUsersChoiceTellsTheParent) {
    app();
    NotifyHost parent;
    ASSERT_TRUE(parent.CreateEx(0, "Static", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200),
                                nullptr, 0));
    SEC3DTabWnd tabs;
    ASSERT_TRUE(tabs.Create(&parent, WS_CHILD | WS_VISIBLE, 5100, CRect(0, 0, 300, 200)));
    CWnd one, two;
    // The pages are created under the parent window; AddTab then moves their widgets into the tab
    // widget.
    for (CWnd* page : {&one, &two})
        ASSERT_TRUE(page->CreateEx(0, "Static", "page", WS_CHILD | WS_VISIBLE,
                                   CRect(0, 0, 100, 100), &parent, 0));
    EXPECT_EQ(tabs.AddTab(&one, "One Channel"), 0);
    EXPECT_EQ(tabs.AddTab(&two, "Two"), 1);
    parent.ShowWindow(SW_SHOW);
    // Adding the first page made it current and may already have notified the parent, so those
    // codes are dropped.
    parent.codes.clear();
    // Chosen by the program: the window shows, the parent hears nothing.
    EXPECT_TRUE(tabs.ActivateTab(&two));
    CWnd* active = nullptr;
    EXPECT_TRUE(tabs.GetActiveTab(active));
    EXPECT_EQ(active, &two);
    EXPECT_TRUE(two.widget()->isVisible());
    EXPECT_FALSE(one.widget()->isVisible());
    EXPECT_TRUE(parent.codes.empty());
    // Chosen as a user would (automation): the parent is told.
    EXPECT_EQ(tabs.items(), (QStringList{"One Channel", "Two"}));
    // The second tab is current at this point, so choosing index 0 is a real change and gives
    // exactly one notification.
    EXPECT_TRUE(tabs.userSelect(0));
    EXPECT_EQ(tabs.GetActiveTabIndex(), 0);
    EXPECT_EQ(parent.codes, std::vector<UINT>{TCN_SELCHANGE});
    EXPECT_FALSE(tabs.ActivateTab(5));
    EXPECT_TRUE(tabs.RemoveTab(0));
    // With the first tab gone, "Two" moves down to index 0 and must still lead to its own window.
    EXPECT_EQ(tabs.GetTabWnd(0), &two);
    parent.DestroyWindow();
}
