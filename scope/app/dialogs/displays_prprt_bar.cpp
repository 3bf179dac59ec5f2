/*
 * Keeps one tab per view, each holding a small bar with that view's own strip of pages. Views join
 * and leave through VTDisplaysBarViewLink, and the map bars_ owns their bars. The tab strip refers
 * to the same bar windows and each view's tabIndex records its place there, so map, strip and
 * indexes have to change together. A switch of tabs runs in a fixed order: OnSelChanging hides the
 * old bar, the selection moves, then OnSelChange shows the new bar and activates its view's
 * window.
 */
#include "scope/app/dialogs/displays_prprt_bar.h"

#include "platform/ui/core/docview.h"
#include "scope/app/dialogs/channel_prprt_bar.h"
#include "scope/app/dialogs/channels_prprt_bar.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/dialog_resources.h"
#include "scope/app/views/vt_display.h"
#include "scope/app/views/vt_view.h"

#include <QTabBar>
#include <algorithm>

namespace velotrace::dialogs {

namespace {
constexpr COLORREF kButtonFace = RGB(240, 240, 240);

CSize windowSize(CWnd& w) {
    RECT r{};
    w.GetWindowRect(&r);
    return {r.right - r.left, r.bottom - r.top};
}
} // namespace

// ---- One view's bar

VTDisplayPrprtBar::~VTDisplayPrprtBar() {
    // Must happen here: by the time the CWnd destructor runs, tabs_ is gone and OnDestroy no
    // longer reaches this class.
    DestroyWindow();
}

BOOL VTDisplayPrprtBar::Create(CView* view, CWnd* tabs) {
    // Set before CreateEx, which runs OnCreate before it returns. The empty rectangle is replaced
    // there by VTSizeBarToPages.
    view_ = view;
    return CreateEx(0, "VTDisplayPrprtBar", "", WS_CHILD, RECT{0, 0, 0, 0}, tabs, 0);
}

int VTDisplayPrprtBar::OnCreate(CREATESTRUCT* cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    setBackgroundColor(kButtonFace);
    // Returning -1 from OnCreate makes the creation fail, so Create returns false and AddView
    // drops the bar.
    if (!tabs_.CreateStrip(this, IDC_VIEW_PAGE_TABS, false))
        return -1;
    VTSizeBarToPages(*this, tabs_, 250, 100);
    return 0;
}

void VTDisplayPrprtBar::OnDestroy() {
    tabs_.DestroyWindow();
    CWnd::OnDestroy();
}

BOOL VTDisplayPrprtBar::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header != nullptr && header->hwndFrom == tabs_.m_hWnd &&
        (header->code == TCN_SELCHANGING || header->code == TCN_SELCHANGE)) {
        // TCN_SELCHANGING comes while the old page is still current, TCN_SELCHANGE once the new
        // one is. The zero result lets the change go ahead; a nonzero one would block it.
        if (header->code == TCN_SELCHANGING)
            VTHideCurrentPage(tabs_);
        else
            VTShowCurrentPage(tabs_);
        *result = 0;
        return TRUE;
    }
    return CWnd::OnNotify(wParam, lParam, result);
}

void VTDisplayPrprtBar::RefreshPages() {
    for (int i = 0; i < tabs_.GetItemCount(); ++i)
        if (CWnd* page = tabs_.PageAt(i))
            page->SendMessage(VTWM_COMPOSITE_REFRESH, 1, 0);
}

// ---- The displays bar

VTDisplaysPrprtBar::VTDisplaysPrprtBar() {
    // Registers the templates before a page can be added to this bar.
    VTDialogsModule();
}

VTDisplaysPrprtBar::~VTDisplaysPrprtBar() {
    DestroyWindow();
}

BOOL VTDisplaysPrprtBar::Create(CFrameWnd* parent) {
    return SECControlBar::Create(parent, "Display Properties",
                                 WS_CHILD | WS_VISIBLE | CBRS_ALIGN_ANY, 0, 0xE821);
}

int VTDisplaysPrprtBar::OnCreate(CREATESTRUCT* cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    setBackgroundColor(kButtonFace);
    if (!tabs_.CreateStrip(this, IDC_DISPLAYS_TABS, true))
        return -1;
    tabs_.SetItemSize(CSize(70, 18));
    return 0;
}

void VTDisplaysPrprtBar::OnDestroy() {
    // The bars are children of the strip, so their windows go first. The objects themselves stay
    // in bars_ until the map is destroyed.
    for (auto& [view, bar] : bars_)
        bar->DestroyWindow();
    tabs_.DestroyWindow();
    SECControlBar::OnDestroy();
}

CSize VTDisplaysPrprtBar::CalcFixedLayout(BOOL, BOOL) {
    // Before the strip exists the size counts as zero, which leaves just the 6 units of margin. A
    // strip of 255 x 123 gives 261 x 129.
    const CSize s = tabs_.m_hWnd != nullptr ? windowSize(tabs_) : CSize(0, 0);
    return {s.cx + 6, s.cy + 6};
}

CSize VTDisplaysPrprtBar::CalcDynamicLayout(int, DWORD) {
    return CalcFixedLayout(FALSE, FALSE);
}

VTDisplayPrprtBar* VTDisplaysPrprtBar::BarOf(const CView* view) const {
    auto it = bars_.find(view);
    return it != bars_.end() ? it->second.get() : nullptr;
}

// Also returns null for a view that already has a bar, so a second call adds no second tab.
VTDisplayPrprtBar* VTDisplaysPrprtBar::AddView(VTView* view) {
    if (view == nullptr || BarOf(view) != nullptr)
        return nullptr;
    auto bar = std::make_unique<VTDisplayPrprtBar>();
    if (!bar->Create(view, &tabs_))
        return nullptr;
    const int index = tabs_.GetItemCount();
    view->tabIndex = index;
    // Hides the bar now shown while the strip's current index still points to it; OnSelChange
    // below shows whichever bar is current after the insertion.
    OnSelChanging();
    if (tabs_.InsertPage(index, view->GetTitle(), bar.get(), 0) < 0)
        return nullptr;
    const CSize s = windowSize(*bar);
    const CSize now = windowSize(tabs_);
    // Here the strip only grows: a bar of 250 x 100 with tabs 18 high asks for 255 x 123, and a
    // strip already 300 wide keeps its 300.
    tabs_.MoveWindow(2, 2, std::max(int(s.cx) + 5, int(now.cx)),
                     std::max(int(s.cy) + tabs_.ItemHeight() + 5, int(now.cy)));
    bar->MoveWindow(2, tabs_.PageTop(), int(s.cx), int(s.cy));
    bar->ShowWindow(SW_HIDE);
    // Taken before the move, which leaves the local pointer null. The bar's address stays the
    // same, so the strip's reference remains valid.
    VTDisplayPrprtBar* raw = bar.get();
    bars_[view] = std::move(bar);
    OnSelChange();
    VTFitDock(*this);
    return raw;
}

void VTDisplaysPrprtBar::RemoveView(VTDisplayPrprtBar* bar) {
    const int index = tabs_.IndexOf(bar);
    if (index >= 0) {
        tabs_.RemovePage(index);
        // Later tabs have moved down by one. After removing tab 1 of four, the views at 2 and 3
        // become 1 and 2.
        for (int i = index; i < tabs_.GetItemCount(); ++i)
            if (auto* later = dynamic_cast<VTDisplayPrprtBar*>(tabs_.PageAt(i)))
                if (auto* view = dynamic_cast<VTView*>(later->View()))
                    view->tabIndex = i;
    }
    if (bar != nullptr) {
        bar->DestroyWindow();
        // Deletes the bar, so the caller's pointer is dangling from here on. The tab was removed
        // first so that the strip no longer refers to it.
        bars_.erase(bar->View());
    }
    // Measured afresh from the remaining bars, so the strip can shrink; with none left it becomes
    // 0 x 0.
    int width = 0, height = 0;
    for (int i = 0; i < tabs_.GetItemCount(); ++i)
        if (CWnd* b = tabs_.PageAt(i)) {
            const CSize s = windowSize(*b);
            width = std::max(width, int(s.cx) + 5);
            height = std::max(height, int(s.cy) + tabs_.ItemHeight() + 5);
        }
    tabs_.MoveWindow(2, 2, width, height);
    tabs_.ShowWindow(SW_SHOW);
}

void VTDisplaysPrprtBar::UpdateViewTitle(VTView* view) {
    if (view == nullptr || view->tabIndex < 0 || view->tabIndex >= tabs_.GetItemCount())
        return;
    if (QTabBar* strip = tabs_.tabs())
        strip->setTabText(view->tabIndex, QString::fromStdString(view->GetTitle()));
    VTGetViewLinks().mainFrame->RefreshInfoView();
    Invalidate(TRUE);
}

void VTDisplaysPrprtBar::SelectTab(int index) {
    // By the time OnSelChange activates the window, this index is already current, so a SelectTab
    // call made in response ends here instead of starting the switch again.
    if (index == tabs_.GetCurSel() || index < 0 || index >= tabs_.GetItemCount())
        return;
    OnSelChanging();
    tabs_.Select(index);
    OnSelChange();
}

void VTDisplaysPrprtBar::OnSelChanging() {
    if (CWnd* bar = tabs_.PageAt(tabs_.CurrentOrFirst()))
        bar->ShowWindow(SW_HIDE);
}

void VTDisplaysPrprtBar::OnSelChange() {
    auto* bar = dynamic_cast<VTDisplayPrprtBar*>(tabs_.PageAt(tabs_.CurrentOrFirst()));
    if (bar == nullptr)
        return;
    const CSize s = windowSize(*bar);
    bar->MoveWindow(1, tabs_.PageTop(), int(s.cx), int(s.cy));
    bar->ShowWindow(SW_SHOW);
    bar->SetFocus();
    // Picking a view's tab activates that view's window.
    auto* mdi = dynamic_cast<CMDIFrameWnd*>(frame());
    CView* view = bar->View();
    if (mdi == nullptr || view == nullptr)
        return;
    CMDIChildWnd* active = mdi->MDIGetActive();
    // Skips a view that is already active, and one whose parent frame is the main frame itself, as
    // that is no MDI child to activate.
    if (active == nullptr || active->GetActiveView() != view)
        if (CFrameWnd* child = view->GetParentFrame(); child != nullptr && child != mdi)
            mdi->MDIActivate(child);
}

BOOL VTDisplaysPrprtBar::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header != nullptr && header->hwndFrom == tabs_.m_hWnd) {
        if (header->code == TCN_SELCHANGING)
            OnSelChanging();
        else if (header->code == TCN_SELCHANGE)
            OnSelChange();
        *result = 0;
        // Unlike the inner bar, this one takes every notification of its strip, whatever the code.
        return TRUE;
    }
    return SECControlBar::OnNotify(wParam, lParam, result);
}

void VTDisplaysBarViewLink::RemoveView(VTView* view) {
    if (VTDisplayPrprtBar* bar = bar_.BarOf(view))
        bar_.RemoveView(bar);
}

void VTDisplaysBarViewLink::RefreshPages(VTDisplay* display) {
    // The map is keyed by CView pointers, so the display is converted to its base for the search.
    // A display without a bar is ignored.
    if (VTDisplayPrprtBar* bar = bar_.BarOf(display))
        bar->RefreshPages();
}

} // namespace velotrace::dialogs
