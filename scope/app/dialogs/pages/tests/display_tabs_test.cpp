// A display's bar in the displays bar as the user switches its tabs: the picked tab's page is
// shown where the first one was and the other page is hidden.

#include "scope/app/dialogs/pages/display_general_page.h"
#include "scope/app/dialogs/pages/display_setting_page.h"
#include "scope/app/dialogs/pages/tests/pages_fixture.h"

#include <gtest/gtest.h>

namespace {
using namespace vtpages::test;

TEST_F(ViewPagesTest, TheTabTheUserPicksShowsItsPageInPlaceOfTheOther) {
    fileChannel(1);
    VTDisplay& d = openActive();
    VTDisplayPrprtBar* bar = pagesLink_->BarOf(&d);
    ASSERT_NE(bar, nullptr);
    VTViewPages& pages = pagesOf(d);
    QWidget* general = pages.general->widget();
    QWidget* settings = pages.settings->widget();
    ASSERT_FALSE(general->isHidden());
    ASSERT_TRUE(settings->isHidden());
    const QPoint place = general->pos();

    ASSERT_TRUE(bar->Tabs().userSelect(1));
    EXPECT_TRUE(general->isHidden());
    EXPECT_FALSE(settings->isHidden());
    EXPECT_EQ(settings->pos(), place);
    ASSERT_TRUE(bar->Tabs().userSelect(0));
    EXPECT_FALSE(general->isHidden());
    EXPECT_TRUE(settings->isHidden());
}

} // namespace
