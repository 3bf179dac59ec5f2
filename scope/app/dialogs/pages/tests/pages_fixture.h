#pragma once
// The page cases: the bars of an offscreen frame over real file channels, with the displays
// bar's links that give every view its pages.

#include "scope/app/dialogs/pages/display_pages_link.h"
#include "scope/app/dialogs/tests/bars_fixture.h"

#include <QSpinBox>
#include <memory>

namespace vtpages::test {

using namespace velotrace::pages;
using velotrace::dialogs::VTDisplayPrprtBar;

class ViewPagesTest : public vtdialogs::test::BarsTest {
protected:
    void SetUp() override {
        BarsTest::SetUp();
        pagesLink_ = std::make_unique<VTDisplaysBarPagesLink>(*displays_bar_);
        VTGetViewLinks().displaysBar = pagesLink_.get();
    }
    void TearDown() override {
        // The views go while the links still know them, then the pages, then the bars.
        for (VTDisplay* d : extra_)
            d->DestroyWindow();
        extra_.clear();
        if (display_ != nullptr)
            display_->DestroyWindow();
        display_ = nullptr;
        VTResetViewLinks();
        pagesLink_.reset();
        BarsTest::TearDown();
    }
    VTViewPages& pagesOf(CView& view) {
        VTViewPages* p = pagesLink_->PagesOf(&view);
        EXPECT_NE(p, nullptr);
        return *p;
    }
    static CControl* item(CWnd& page, UINT id) { return control(&page, id); }
    static std::string text(CWnd& page, UINT id) { return page.GetDlgItemText(int(id)); }
    static bool shown(CWnd& page, UINT id) {
        CWnd* w = page.GetDlgItem(int(id));
        return w != nullptr && !w->widget()->isHidden();
    }
    static bool enabled(CWnd& page, UINT id) {
        return page.GetDlgItem(int(id))->IsWindowEnabled() != FALSE;
    }
    // A typed value and Enter.
    static void enter(CWnd& page, UINT edit, const char* text) {
        ASSERT_TRUE(item(page, edit)->userSetText(text));
        page.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    // One arrow of a page's up-down, as the user's click.
    static void spin(CWnd& page, UINT id, bool up) {
        auto* s = dynamic_cast<CSpinButtonCtrl*>(page.GetDlgItem(int(id)));
        ASSERT_NE(s, nullptr);
        up ? s->spin()->stepUp() : s->spin()->stepDown();
    }

    std::unique_ptr<VTDisplaysBarPagesLink> pagesLink_;
};

} // namespace vtpages::test
