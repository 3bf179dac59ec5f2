// Menus from a menu resource, changed by command id and by position, with update handlers
// run when a menu opens.
#include "platform/ui/core/docview.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/tests/ui_test_support.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

using namespace zarn::ui;
using namespace zarn::ui::test;

namespace {

// Registers one menu resource before main runs, then loads it by name in two tests. The first
// edits a bare CMenu and reads every change back through its counts, strings and states. The
// second hands a CMenu to a frame window and follows a chosen item from its QAction through the
// message queue to the frame's handler, then lets a popup opening refresh its items.
constexpr UINT kMenu = 3001;

// Initializing this constant does the registering, so the resource exists before a test calls
// LoadMenu.
const bool resources = [] {
    using M = MenuItemTemplate;
    ResourceTable::of(ZARN_THIS_MODULE())
        .addMenu("QXTEST+",
                 {M::submenu("&File", {M::item("&Save Channels... (Ctrl-S)", 148), M::separator(),
                                       M::item("E&xit", 1150)}),
                  M::submenu("Co&ntrols",
                             {M::item("&Acquire\tF1", 1050), M::item("&Select System\tF10", 138)}),
                  M::submenu("D&ebug", {M::item("(Display) Connect Dots", 182, MF_CHECKED)}),
                  M::submenu("Expert", {M::item("FIR...", 153)}),
                  M::submenu("&Help", {M::item("&About QxTest+...", 1125)})});
    return true;
}();

TEST(Menus, MenuResourcesAreFoundByNameWithoutCaseAndChangedByIdOrPosition) {
    app();
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu("QxTest+"));
    EXPECT_EQ(menu.GetMenuItemCount(), 5);
    EXPECT_EQ(menu.GetMenuString(2, MF_BYPOSITION), "D&ebug");
    // Lookup by command searches inside the popups: 182 sits in the popup at position 2, not in
    // the bar itself.
    EXPECT_EQ(menu.GetMenuState(182, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(menu.GetSubMenu(0)->GetMenuItemID(2), 1150u);
    EXPECT_EQ(menu.GetSubMenu(0)->GetMenuItemID(1), 0u); // a separator

    // Grey a command by id wherever it sits, then delete a whole menu by position.
    EXPECT_EQ(menu.EnableMenuItem(138, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(menu.GetMenuState(138, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    // Later popups move down one place, so "Expert" goes from position 3 to 2.
    EXPECT_TRUE(menu.DeleteMenu(2, MF_BYPOSITION));
    EXPECT_EQ(menu.GetMenuItemCount(), 4);
    EXPECT_EQ(menu.GetMenuString(2, MF_BYPOSITION), "Expert");
    EXPECT_EQ(menu.GetMenuState(182, MF_BYCOMMAND), 0xFFFFFFFFu); // gone with its menu
    // The return value is the state before the call, hence MF_ENABLED although the call greys the
    // popup.
    EXPECT_EQ(menu.EnableMenuItem(2, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
    EXPECT_FALSE(menu.DeleteMenu(9, MF_BYPOSITION));
    EXPECT_EQ(menu.CheckMenuItem(1050, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(menu.GetMenuState(1050, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
}

TEST(Menus, ChoosingAnItemPostsItsCommandAndOpeningRunsUpdateHandlers) {
    app();
    struct Frame : CFrameWnd {
        Frame() {
            onCommand(1050, &Frame::OnAcquire);
            onUpdateCommandUI(1050, &Frame::OnUpdateAcquire);
        }
        void OnAcquire() { ++acquired; }
        void OnUpdateAcquire(CCmdUI* ui) { ui->SetCheck(1); }
        int acquired = 0;
    };
    auto* frame = new Frame;
    ASSERT_TRUE(frame->LoadFrame(kMenu));
    auto* menu = new CMenu;
    ASSERT_TRUE(menu->LoadMenu("QXTEST+"));
    frame->SetMenu(menu);
    QAction* acquire = menu->findAction(1050, MF_BYCOMMAND);
    QAction* about = menu->findAction(1125, MF_BYCOMMAND);
    ASSERT_TRUE(acquire && about);
    acquire->trigger();
    // PM_NOREMOVE leaves the command queued, so the next line can still deliver it to OnAcquire.
    ASSERT_TRUE(PeekMessage(nullptr, frame->m_hWnd, WM_COMMAND, WM_COMMAND, PM_NOREMOVE));
    ProcessPendingMessages();
    EXPECT_EQ(frame->acquired, 1);
    // Emitting the signal stands in for opening the popup; submenu 1 holds item 1050.
    emit menu->GetSubMenu(1)->qmenu()->aboutToShow();
    EXPECT_TRUE(acquire->isChecked());
    emit menu->GetSubMenu(4)->qmenu()->aboutToShow();
    EXPECT_FALSE(about->isEnabled()); // no handler anywhere
    // Copied now because the menu object must not be read once its window is destroyed.
    HMENU held = menu->m_hMenu;
    frame->DestroyWindow();
    EXPECT_EQ(CMenu::FromHandle(held), nullptr); // the menu went with its window
}

} // namespace
