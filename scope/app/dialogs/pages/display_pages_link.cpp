/*
 * Builds the property pages of each view and keeps them in step with the tabs of the displays bar.
 * A time-domain view gets its bar from the displays bar, while the bar of an FFT view is created
 * and owned here; pages_ holds the pages of both kinds, keyed by view. Adding a view creates bar
 * and pages and then grows the strip; removing one drops the pages before the bar, as the pages
 * are windows inside that bar's tabs. The update calls look up the view's pages and do nothing
 * when there are none.
 */
#include "scope/app/dialogs/pages/display_pages_link.h"

#include "scope/app/dialogs/channel_prprt_bar.h"
#include "scope/app/dialogs/channels_prprt_bar.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/pages/display_general_page.h"
#include "scope/app/dialogs/pages/display_setting_page.h"
#include "scope/app/dialogs/pages/fft_view_page.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/vt_display.h"

#include <QTabBar>
#include <algorithm>

namespace velotrace::pages {

using velotrace::dialogs::VTDisplayPrprtBar;

namespace {
CSize windowSize(CWnd& w) {
    RECT r{};
    w.GetWindowRect(&r);
    return {r.right - r.left, r.bottom - r.top};
}
} // namespace

VTViewPages::VTViewPages() = default;
// The windows are destroyed while the page objects are still whole; the unique_ptr members free
// the objects afterwards. Pages that were not created for this kind of view are null and skipped.
VTViewPages::~VTViewPages() {
    for (CDialog* page :
         std::initializer_list<CDialog*>{general.get(), settings.get(), fftGeneral.get()})
        if (page != nullptr)
            page->DestroyWindow();
}

// On failure the pages made so far stay in `pages`, so the callers erase the whole entry, which
// destroys them.
bool VTCreateViewPages(VTDisplayPrprtBar& bar, VTViewPages& pages) {
    velotrace::dialogs::VTBarTabCtrl& tabs = bar.Tabs();
    int width = 0, height = 0;
    // Adds a page hidden and keeps the largest width and height seen, so the bar fits either page:
    // 200x150 and 180x170 give 200x170.
    auto add = [&](CDialog* page, UINT title) {
        tabs.InsertPropertyPage(tabs.GetItemCount(), title, page);
        page->ShowWindow(SW_HIDE);
        const CSize s = windowSize(*page);
        width = std::max(width, int(s.cx));
        height = std::max(height, int(s.cy));
    };
    if (auto* view = dynamic_cast<VTView*>(bar.View())) {
        pages.general = std::make_unique<VTDisplayGeneralPrprtDlg>(&tabs);
        if (!pages.general->Create(view, &tabs))
            return false;
        add(pages.general.get(), velotrace::dialogs::IDS_TAB_GENERAL);
        pages.settings = std::make_unique<VTDisplaySettingPrprtDlg>(&tabs);
        if (!pages.settings->Create(view, &tabs))
            return false;
        add(pages.settings.get(), velotrace::dialogs::IDS_TAB_SETTINGS);
    } else if (auto* fft = dynamic_cast<VTAxView*>(bar.View())) {
        pages.fftGeneral = std::make_unique<VTFFTViewGeneralPrprtDlg>(&tabs);
        if (!pages.fftGeneral->Create(fft, &tabs))
            return false;
        add(pages.fftGeneral.get(), velotrace::dialogs::IDS_TAB_GENERAL);
    } else {
        return false;
    }
    // Selection, sizing and showing come last, once the pages are in the strip and the largest
    // size is known.
    tabs.Select(0);
    velotrace::dialogs::VTSizeBarToPages(bar, tabs, width, height);
    velotrace::dialogs::VTShowCurrentPage(tabs);
    return true;
}

VTDisplaysBarPagesLink::~VTDisplaysBarPagesLink() {
    // Pages go first, then the FFT bars leave the displays bar while they still exist, and only
    // then are they freed. The bars of time-domain views are not touched here, as the displays bar
    // keeps them.
    pages_.clear();
    for (auto& [view, bar] : fftBars_)
        bar_.RemoveView(bar.get());
    fftBars_.clear();
}

VTViewPages* VTDisplaysBarPagesLink::PagesOf(const CView* view) {
    auto it = pages_.find(view);
    return it != pages_.end() ? &it->second : nullptr;
}

VTDisplayPrprtBar* VTDisplaysBarPagesLink::BarOf(const CView* view) {
    // The displays bar is asked first; it does not know the FFT views, whose bars are found in
    // fftBars_.
    if (VTDisplayPrprtBar* bar = bar_.BarOf(view))
        return bar;
    auto it = fftBars_.find(view);
    return it != fftBars_.end() ? it->second.get() : nullptr;
}

int VTDisplaysBarPagesLink::TabIndexOf(const CView* view) {
    VTDisplayPrprtBar* bar = BarOf(view);
    return bar != nullptr ? bar_.Tabs().IndexOf(bar) : -1;
}

// The displays bar's strip grows to the view bar as the view bar grew with its pages.
void VTDisplaysBarPagesLink::GrowStrip(CWnd& viewBar) {
    velotrace::dialogs::VTBarTabCtrl& strip = bar_.Tabs();
    const CSize s = windowSize(viewBar);
    const CSize now = windowSize(strip);
    // The strip grows but does not shrink: each side is the larger of the present size and the
    // view bar plus a margin of 5, with the tab height added vertically. A 200x150 bar with
    // 20-high tabs needs 205x175; a strip of 180x190 becomes 205x190.
    strip.MoveWindow(2, 2, std::max(int(s.cx) + 5, int(now.cx)),
                     std::max(int(s.cy) + strip.ItemHeight() + 5, int(now.cy)));
    velotrace::dialogs::VTFitDock(bar_);
}

void VTDisplaysBarPagesLink::AddView(VTView* view) {
    VTDisplayPrprtBar* bar = bar_.AddView(view);
    if (bar == nullptr)
        return;
    VTViewPages& pages = pages_[view];
    if (!VTCreateViewPages(*bar, pages)) {
        pages_.erase(view);
        return;
    }
    GrowStrip(*bar);
}

void VTDisplaysBarPagesLink::RemoveView(VTView* view) {
    // The pages must go while their bar still exists, as their windows are children of its tabs.
    pages_.erase(view);
    if (VTDisplayPrprtBar* bar = bar_.BarOf(view))
        bar_.RemoveView(bar);
}

void VTDisplaysBarPagesLink::UpdateChannelList(VTDisplay* display) {
    if (VTViewPages* p = PagesOf(display); p != nullptr && p->general != nullptr)
        p->general->UpdateChannelList();
}

void VTDisplaysBarPagesLink::UpdateTimeBase(VTView* view) {
    if (VTViewPages* p = PagesOf(view); p != nullptr && p->general != nullptr)
        p->general->UpdateTimeBase();
}

void VTDisplaysBarPagesLink::ReloadSettings(VTDisplay* display) {
    if (VTViewPages* p = PagesOf(display); p != nullptr && p->settings != nullptr)
        p->settings->UpdateControls();
}

void VTDisplaysBarPagesLink::RefreshPages(VTDisplay* display) {
    if (VTDisplayPrprtBar* bar = bar_.BarOf(display))
        bar->RefreshPages();
}

void VTDisplaysBarPagesLink::AddView(VTAxView* view) {
    // A second call for the same view is ignored, so a view has at most one bar and one tab.
    if (view == nullptr || fftBars_.count(view) != 0)
        return;
    auto bar = std::make_unique<VTDisplayPrprtBar>();
    velotrace::dialogs::VTBarTabCtrl& strip = bar_.Tabs();
    if (!bar->Create(view, &strip))
        return;
    VTViewPages& pages = pages_[view];
    if (!VTCreateViewPages(*bar, pages)) {
        // Erasing the entry destroys the pages before the local `bar` is freed on return; the
        // failed insertion below relies on the same order.
        pages_.erase(view);
        return;
    }
    // OnSelChanging runs before the new tab goes in and OnSelChange after the bar is placed and
    // stored, so the two calls bracket the whole change.
    bar_.OnSelChanging();
    if (strip.InsertPage(strip.GetItemCount(), view->GetName(), bar.get(), 0) < 0) {
        pages_.erase(view);
        return;
    }
    const CSize s = windowSize(*bar);
    bar->MoveWindow(2, strip.PageTop(), int(s.cx), int(s.cy));
    bar->ShowWindow(SW_HIDE);
    GrowStrip(*bar);
    // From here the map owns the bar; the strip holds a plain pointer, so the bar has to be taken
    // out of it before this entry is erased.
    fftBars_[view] = std::move(bar);
    bar_.OnSelChange();
}

void VTDisplaysBarPagesLink::RemoveView(VTAxView* view) {
    pages_.erase(view);
    auto it = fftBars_.find(view);
    if (it == fftBars_.end())
        return;
    bar_.RemoveView(it->second.get());
    fftBars_.erase(it);
}

void VTDisplaysBarPagesLink::UpdateViewTitle(VTAxView* view) {
    // The tab is looked up at each call because its index shifts as other views come and go; -1
    // means the view has no bar.
    const int index = TabIndexOf(view);
    QTabBar* strip = bar_.Tabs().tabs();
    if (index >= 0 && strip != nullptr)
        strip->setTabText(index, QString::fromStdString(view->GetName()));
}

void VTDisplaysBarPagesLink::RefreshPages(VTAxView* view) {
    if (VTViewPages* p = PagesOf(view); p != nullptr && p->fftGeneral != nullptr)
        p->fftGeneral->Refresh();
}

} // namespace velotrace::pages
