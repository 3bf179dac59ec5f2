// The date-time picker as a time field: the template's format, the program's and the user's
// changes, the automation's text.
#include "platform/ui/core/date_time_ctrl.h"
#include "platform/ui/core/tests/ui_test_support.h"

#include <QTimeEdit>
#include <gtest/gtest.h>

using namespace zarn::ui;
using namespace zarn::ui::test;

namespace {

// Builds a dialog with one picker from a template registered in the test itself, then changes the
// picker by two routes. SetTime is the program's route and must change the text without a
// DTN_DATETIMECHANGE reaching the page's OnNotify, while userSetText is the user's route and must
// bring exactly one. Both return false for input they refuse, and refused text leaves the last
// good text in place.
TEST(DateTimePicker, ShowsTheTemplatesFormatAndTellsOnlyTheUsersChanges) {
    app();
    constexpr UINT kDialog = 21300, kPause = 1192;
    ResourceTable::of(ZARN_THIS_MODULE())
        .addDialog(kDialog,
                   DialogTemplate{"Pause",
                                  WS_POPUP | WS_CAPTION,
                                  {ControlTemplate::label(0xFFFF, "Pause"),
                                   ControlTemplate::dateTimePicker(kPause, "HH 'h' mm 'm' s 's'")},
                                  200,
                                  80});
    struct Page : CDialog {
        Page() : CDialog(kDialog) {}
        BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* r) override {
            if (reinterpret_cast<NMHDR*>(l)->code == DTN_DATETIMECHANGE)
                ++changes;
            return CDialog::OnNotify(w, l, r);
        }
        int changes = 0;
    } page;
    ASSERT_TRUE(page.Create(kDialog));
    auto* pause = dynamic_cast<CDateTimeCtrl*>(page.GetDlgItem(kPause));
    ASSERT_NE(pause, nullptr);
    SYSTEMTIME t;
    t.wHour = 1;
    t.wMinute = 2;
    t.wSecond = 3;
    ASSERT_TRUE(pause->SetTime(t));
    // HH and mm pad to two digits and the single s does not, so 1:02:03 shows a bare 3; the quoted
    // letters are literal text.
    EXPECT_EQ(pause->controlText(), "01 h 02 m 3 s");
    EXPECT_EQ(page.changes, 0);
    SYSTEMTIME back;
    EXPECT_EQ(pause->GetTime(back), 0u);
    EXPECT_EQ(back.wHour, 1);
    EXPECT_EQ(back.wMinute, 2);
    EXPECT_EQ(back.wSecond, 3);
    EXPECT_EQ(back.wYear, 1971);
    t.wHour = 24;
    EXPECT_FALSE(pause->SetTime(t)); // not a time of day
    EXPECT_TRUE(pause->userSetText("23 h 59 m 59 s"));
    EXPECT_EQ(page.changes, 1);
    pause->GetTime(back);
    EXPECT_EQ(back.wHour, 23);
    EXPECT_FALSE(pause->userSetText("soon"));
    // The refused "soon" must not have cleared or half changed the text.
    EXPECT_EQ(pause->controlText(), "23 h 59 m 59 s");
    page.DestroyWindow();
}

} // namespace
