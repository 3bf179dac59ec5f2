// A display's bar in the displays bar as the user switches its tabs: the picked tab's page is
// shown where the first one was, the other page is hidden, and the focus stays in the bar on
// the way (a focus that wandered off to a view would activate that view's window).

#include "scope/app/dialogs/pages/display_general_page.h"
#include "scope/app/dialogs/pages/display_setting_page.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/dialogs/pages/tests/pages_fixture.h"

#include <QApplication>
#include <QPointer>
#include <gtest/gtest.h>
#include <vector>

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

// The widgets that took the focus while it was installed.
struct FocusLog : QObject {
    FocusLog() { qApp->installEventFilter(this); }
    ~FocusLog() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            if (auto* w = qobject_cast<QWidget*>(watched))
                taken.emplace_back(w);
        return false;
    }
    std::vector<QPointer<QWidget>> taken;
};

TEST_F(ViewPagesTest, ThePageThatGoesWithTheFocusLeavesItInTheBar) {
    fileChannel(1);
    VTDisplay& d = openActive();
    VTDisplayPrprtBar* bar = pagesLink_->BarOf(&d);
    ASSERT_NE(bar, nullptr);
    VTViewPages& pages = pagesOf(d);
    frame_->widget()->activateWindow();
    ASSERT_TRUE(bar->Tabs().userSelect(1));
    QWidget* grid = pages.settings->GetDlgItem(int(IDC_DS_GRID))->widget();
    grid->setFocus(Qt::MouseFocusReason);
    pumpUi();
    if (QApplication::focusWidget() != grid) {
        GTEST_SKIP() << "the platform gives no window the focus";
    }

    FocusLog log;
    ASSERT_TRUE(bar->Tabs().userSelect(0));
    pumpUi();
    for (const QPointer<QWidget>& w : log.taken) {
        if (w != nullptr) {
            EXPECT_TRUE(bar->widget()->isAncestorOf(w) || w == bar->widget())
                << w->metaObject()->className();
        }
    }
    EXPECT_TRUE(pages.general->widget()->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == pages.general->widget());
}

} // namespace
