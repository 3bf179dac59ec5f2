// The dialog on a real X server: shown with every tab, a math channel made with the pointer's
// click on OK, and a screenshot of what the screen showed. Offscreen these cases skip.

#include "platform/ui/core/tests/desktop_test_support.h"
#include "scope/app/dialogs/new/new_kind_page.h"
#include "scope/app/dialogs/new/tests/new_dialog_fixture.h"

#include <cstdlib>

namespace {
using namespace vtnew::test;

TEST_F(NewDialogTest, TheMathChannelIsMadeWithAClickOnOkOnAnXServer) {
    if (QString why = zarn::ui::test::whyNoXServer(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    addFileChannel(1, 200, [](LONGLONG i) { return int32_t(i % 50); });
    addFileChannel(2, 200, [](LONGLONG i) { return int32_t(i % 20); });
    VTDialogNew& d = open(0x01, 0x1F);
    d.MoveWindow(40, 40, 640, 420);
    d.ShowWindow(SW_SHOW);
    ASSERT_TRUE(zarn::ui::test::waitUntilExposed(d.widget()));
    CWnd& math = *d.ChannelHost()->Page(kNewMath);
    ASSERT_TRUE(choose(math, IDC_MATH_OPERAND1, "Ch 01"));
    ASSERT_TRUE(choose(math, IDC_MATH_OPERAND2, "Ch 02"));
    zarn::ui::RunModalLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    const QRect frame = d.widget()->frameGeometry().adjusted(-4, -4, 4, 4);
    const QImage shot = zarn::ui::test::screenPixels(frame);
    const char* dir = std::getenv("ZARN_SCREENSHOT_DIR");
    shot.save(QString::fromStdString(
        (dir != nullptr ? std::string(dir) : zarn::test::testRoot().string()) + "/new_dialog.png"));
    ASSERT_TRUE(zarn::ui::test::pointerClick(d.GetDlgItem(IDOK)->widget()));
    EXPECT_TRUE(zarn::ui::RunModalLoopUntil([&] { return system_->GetChannelCount() == 3; },
                                            std::chrono::seconds(10)));
    EXPECT_EQ(system_->GetChannelAt(2)->Type, kChannelMath);
}

} // namespace
