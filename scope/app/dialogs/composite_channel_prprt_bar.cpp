/*
 * Runs the small bar with an input page and a display page for all channels together. Both pages
 * are created once and live as long as the bar; RemoveInputPage and EnsurePage only take their
 * tabs out or put them back. Each selection change hides the old page, then places, shows and
 * refreshes the new one. The index of a page picked in the strip goes to the owning channels bar,
 * and SelectPage reads it back from there.
 */
#include "scope/app/dialogs/composite_channel_prprt_bar.h"

#include "scope/app/dialogs/channel_prprt_bar.h"
#include "scope/app/dialogs/channels_prprt_bar.h"
#include "scope/app/dialogs/composite_display_page.h"
#include "scope/app/dialogs/composite_parameters_page.h"
#include "scope/app/dialogs/dialog_ids.h"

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

VTCompositeChannelPrprtBar::VTCompositeChannelPrprtBar(VTChannelsPrprtBar* owner) : owner_(owner) {}

VTCompositeChannelPrprtBar::~VTCompositeChannelPrprtBar() {
    DestroyWindow();
}

BOOL VTCompositeChannelPrprtBar::Create(CWnd* tabs) {
    return CreateEx(0, "VTCompositeChannelPrprtBar", "", WS_CHILD, RECT{1, 1, 256, 112}, tabs, 0);
}

// Any failure returns -1, which makes the creation of the window fail.
int VTCompositeChannelPrprtBar::OnCreate(CREATESTRUCT* cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    setBackgroundColor(kButtonFace);
    if (!tabs_.CreateStrip(this, IDC_CHANNEL_PAGE_TABS, false))
        return -1;
    input_ = std::make_unique<VTCompositeChannelParametersPrprtDlg>(&tabs_, owner_);
    if (!input_->Create(&tabs_, nullptr))
        return -1;
    display_ = std::make_unique<VTCompositeChannelDisplayPrprtDlg>(&tabs_);
    if (!display_->Create(&tabs_))
        return -1;
    tabs_.InsertPropertyPage(0, IDS_TAB_INPUT, input_.get());
    tabs_.InsertPropertyPage(1, IDS_TAB_TRACE, display_.get());
    // The bar is sized once for the larger of both pages in each direction, so switching needs no
    // resize: 240 x 90 and 230 x 100 give 240 x 100.
    int width = 0, height = 0;
    for (CDialog* page :
         {static_cast<CDialog*>(input_.get()), static_cast<CDialog*>(display_.get())}) {
        const CSize s = windowSize(*page);
        width = std::max(width, int(s.cx));
        height = std::max(height, int(s.cy));
        page->ShowWindow(SW_HIDE);
    }
    tabs_.Select(1);
    VTSizeBarToPages(*this, tabs_, width, height);
    // Not the user's choice, so the owner's remembered index is left alone.
    OnSelChange(false);
    return 0;
}

// The pages are children of the strip and go before it; their objects remain until the bar is
// deleted.
void VTCompositeChannelPrprtBar::OnDestroy() {
    if (input_ != nullptr)
        input_->DestroyWindow();
    if (display_ != nullptr)
        display_->DestroyWindow();
    tabs_.DestroyWindow();
    CWnd::OnDestroy();
}

// Passes the focus on, since the channels bar focuses this window when its tab is selected.
void VTCompositeChannelPrprtBar::OnSetFocus(CWnd*) {
    if (CWnd* page = tabs_.PageAt(tabs_.CurrentOrFirst()))
        page->SetFocus();
}

BOOL VTCompositeChannelPrprtBar::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header != nullptr && header->hwndFrom == tabs_.m_hWnd) {
        if (header->code == TCN_SELCHANGING)
            OnSelChanging();
        else if (header->code == TCN_SELCHANGE)
            OnSelChange(true);
        *result = 0;
        return TRUE;
    }
    return CWnd::OnNotify(wParam, lParam, result);
}

void VTCompositeChannelPrprtBar::OnSelChanging() {
    VTHideCurrentPage(tabs_);
}

// Only a notification from the strip passes true for remember; calls from code must not overwrite
// the page the user picked. The page is moved but keeps its size.
void VTCompositeChannelPrprtBar::OnSelChange(bool remember) {
    CWnd* page = tabs_.PageAt(tabs_.CurrentOrFirst());
    if (page == nullptr)
        return;
    const CSize s = windowSize(*page);
    page->MoveWindow(2, tabs_.ItemHeight() + 5, int(s.cx), int(s.cy));
    page->ShowWindow(SW_SHOW);
    RefreshCurrentPage();
    page->SetFocus();
    if (remember && owner_ != nullptr)
        owner_->SetLastPageIndex(tabs_.CurrentOrFirst());
}

void VTCompositeChannelPrprtBar::RemoveInputPage() {
    const int index = tabs_.IndexOf(input_.get());
    if (index >= 0) {
        // Hidden before its tab goes, because OnSelChanging can no longer reach it afterwards.
        input_->ShowWindow(SW_HIDE);
        tabs_.RemovePage(index);
    }
    OnSelChanging();
    OnSelChange(false);
}

// 0 stands for the input page, put in front, and 1 for the display page, put at the end. With an
// empty strip a request for 1 is dropped, so ask for 0 first. The current page is shown again even
// when nothing was inserted.
void VTCompositeChannelPrprtBar::EnsurePage(int which) {
    if (tabs_.GetItemCount() < which)
        return;
    if (which == 0 && tabs_.IndexOf(input_.get()) < 0)
        tabs_.InsertPropertyPage(0, IDS_TAB_INPUT, input_.get());
    else if (which == 1 && tabs_.IndexOf(display_.get()) < 0)
        tabs_.InsertPropertyPage(tabs_.GetItemCount(), IDS_TAB_TRACE, display_.get());
    OnSelChanging();
    OnSelChange(false);
}

void VTCompositeChannelPrprtBar::RefreshCurrentPage() {
    if (CWnd* page = tabs_.PageAt(tabs_.CurrentOrFirst()))
        page->SendMessage(VTWM_COMPOSITE_REFRESH, 1, 0);
}

// The index may come from a bar with more pages. With the input tab removed one tab is left, so a
// remembered 1 fails the range test and the selection stays.
void VTCompositeChannelPrprtBar::SelectPage() {
    const int index = owner_ != nullptr ? owner_->LastPageIndex() : 0;
    if (index >= 0 && index < tabs_.GetItemCount() && index != tabs_.GetCurSel()) {
        OnSelChanging();
        tabs_.Select(index);
        OnSelChange(false);
    }
}

// Only the display page is told of the view; the input page got the owner when it was created.
void VTCompositeChannelPrprtBar::SetView(CView* view) {
    if (display_ != nullptr)
        display_->SetView(view);
}

} // namespace velotrace::dialogs
