/*
 * Gives each FFT trace a bar with one page and shows the bars of a view's visible traces as tabs
 * of the channels bar. Bars are created without a tab and owned by bars_, keyed by trace; ShowView
 * puts them into the strip. It remembers the last view and its visible traces, so that a repeated
 * call need not rebuild the tabs. A bar must leave the strip before it is freed, because the strip
 * holds a plain pointer to it.
 */
#include "scope/app/dialogs/pages/fft_pages_link.h"

#include "scope/app/dialogs/channel_prprt_bar.h"
#include "scope/app/dialogs/channels_prprt_bar.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/pages/fft_trace_page.h"
#include "scope/app/views/fft_trace.h"
#include "scope/app/views/fft_view.h"

#include <algorithm>

namespace velotrace::pages {

namespace {
constexpr COLORREF kButtonFace = RGB(240, 240, 240);
constexpr int kFftTraceImage = 20;

CSize windowSize(CWnd& w) {
    RECT r{};
    w.GetWindowRect(&r);
    return {r.right - r.left, r.bottom - r.top};
}
} // namespace

VTFftTraceBar::VTFftTraceBar() = default;

VTFftTraceBar::~VTFftTraceBar() {
    // Called here rather than left to the base destructor, so that this class's OnDestroy still
    // runs and its members still exist.
    DestroyWindow();
}

BOOL VTFftTraceBar::Create(CWnd* tabs, CAxTrace* trace) {
    // Stored first, because CreateEx runs OnCreate, which hands the trace to the page.
    trace_ = trace;
    return CreateEx(0, "VTChannelPrprtBar", "", WS_CHILD, RECT{1, 1, 256, 112}, tabs, 0);
}

// Each -1 makes the window creation fail, so Create returns false and CreateChannelBar drops the
// bar.
int VTFftTraceBar::OnCreate(CREATESTRUCT* cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    setBackgroundColor(kButtonFace);
    if (!tabs_.CreateStrip(this, velotrace::dialogs::IDC_CHANNEL_PAGE_TABS, false))
        return -1;
    page_ = std::make_unique<VTFFTTracePrprtDlg>(&tabs_);
    if (!page_->Create(trace_, &tabs_))
        return -1;
    tabs_.InsertPropertyPage(0, velotrace::dialogs::IDS_TAB_TRACE, page_.get());
    page_->ShowWindow(SW_HIDE);
    const CSize s = windowSize(*page_);
    tabs_.Select(0);
    velotrace::dialogs::VTSizeBarToPages(*this, tabs_, int(s.cx), int(s.cy));
    velotrace::dialogs::VTShowCurrentPage(tabs_);
    return 0;
}

void VTFftTraceBar::OnDestroy() {
    // The page is a child of the strip and goes first. It can be null when OnCreate failed before
    // making it.
    if (page_ != nullptr)
        page_->DestroyWindow();
    tabs_.DestroyWindow();
    CWnd::OnDestroy();
}

VTFftPagesLink::~VTFftPagesLink() {
    for (auto& [trace, bar] : bars_) {
        // A bar has a tab only while its trace is among those shown, so the index may be -1.
        const int index = bar_.Tabs().IndexOf(bar.get());
        if (index >= 0)
            bar_.Tabs().RemovePage(index);
    }
    bars_.clear();
}

VTFftTraceBar* VTFftPagesLink::BarOf(const CAxTrace* trace) const {
    auto it = bars_.find(trace);
    return it != bars_.end() ? it->second.get() : nullptr;
}

void* VTFftPagesLink::CreateChannelBar(CAxTrace* trace) {
    // A trace that already has a bar gets null, not the existing bar.
    if (trace == nullptr || BarOf(trace) != nullptr || bar_.Tabs().GetItemCount() < 0)
        return nullptr;
    auto bar = std::make_unique<VTFftTraceBar>();
    if (!bar->Create(&bar_.Tabs(), trace))
        return nullptr;
    VTFftTraceBar* raw = bar.get();
    bars_[trace] = std::move(bar);
    // The caller gets a plain pointer; the map keeps ownership until RemoveChannelBar or the
    // destructor.
    return raw;
}

void VTFftPagesLink::RemoveChannelBar(CAxTrace* trace) {
    auto it = bars_.find(trace);
    if (it == bars_.end())
        return;
    velotrace::dialogs::VTBarTabCtrl& tabs = bar_.Tabs();
    const int index = tabs.IndexOf(it->second.get());
    if (index >= 0) {
        tabs.RemovePage(index);
        bar_.OnSelChanging();
        // The removed tab may have been the selected one, so the first remaining tab is selected
        // before the bar is told of the change.
        if (tabs.GetItemCount() > 0)
            tabs.Select(0);
        bar_.OnSelChange();
    }
    // Dropping the trace keeps the remembered list equal to the tabs left, so the next ShowView
    // can still skip the rebuild, and no pointer to a removed trace stays behind.
    lastShown_.erase(std::remove(lastShown_.begin(), lastShown_.end(), trace), lastShown_.end());
    bars_.erase(it);
}

void VTFftPagesLink::ShowView(VTAxView* view, int flag) {
    if (view == nullptr)
        return;
    std::vector<const CAxTrace*> visible;
    for (CAxTrace* t : view->Traces())
        if (t->IsVisible())
            visible.push_back(t);
    // The rebuild is skipped only if no flag forces it, view and visible traces are unchanged in
    // order too, and the bar itself last showed this view; another view shown in between has
    // replaced the tabs.
    if (flag == 0 && view == lastView_ && visible == lastShown_ && bar_.LastShown() == view)
        return;
    lastView_ = view;
    lastShown_ = visible;
    bar_.ShowView(view, true); // the bar empties its tabs for a view of this kind
    velotrace::dialogs::VTBarTabCtrl& tabs = bar_.Tabs();
    int index = 0;
    for (CAxTrace* trace : view->Traces()) {
        if (!trace->IsVisible())
            continue;
        VTFftTraceBar* bar = BarOf(trace);
        if (bar != nullptr && bar->Page() != nullptr) {
            // The page is reloaded before its trace name is read for the tab title.
            bar->Page()->UpdateControls();
            if (tabs.InsertPage(index, bar->Page()->GetTraceName(), bar, kFftTraceImage) >= 0) {
                const CSize s = windowSize(*bar);
                const CSize now = windowSize(tabs);
                // The strip takes the larger of its present size and what this bar needs, so after
                // the loop it fits the largest bar.
                tabs.MoveWindow(5, 5, std::max(int(s.cx) + 5, int(now.cx)),
                                std::max(int(s.cy) + tabs.ItemHeight() + 5, int(now.cy)));
                bar->MoveWindow(2, tabs.PageTop(), int(s.cx), int(s.cy));
                bar->ShowWindow(SW_HIDE);
            }
        }
        ++index; // every visible trace counts, with or without a page
    }
    if (tabs.GetItemCount() > 0)
        tabs.Select(0);
    bar_.OnSelChange();
    velotrace::dialogs::VTFitDock(bar_);
}

void VTFftPagesLink::PostPageReset(CAxTrace* trace) {
    // The page is looked up by trace, and a trace without one is ignored.
    if (VTFFTTracePrprtDlg* page = VTFindFftTracePageOf(trace))
        page->PostPageReset();
}

void VTFftPagesLink::UpdateControls(CAxTrace* trace) {
    if (VTFFTTracePrprtDlg* page = VTFindFftTracePageOf(trace))
        page->UpdateControls();
}

} // namespace velotrace::pages
