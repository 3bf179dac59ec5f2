/*
 * Builds and runs the tab strip of one channel. Creation makes the pages, sizes strip and bar to
 * the largest of them and shows the first tab. A tab change then arrives as two notifications: the
 * first hides the outgoing page while its tab is still current, the second shows the incoming one.
 * A page chosen by the user is reported to the owner in a numbering shared by channels with and
 * without an input page. Refresh calls go on to whichever pages exist.
 */
#include "scope/app/dialogs/channel_prprt_bar.h"

#include "scope/app/dialogs/channel_display_page.h"
#include "scope/app/dialogs/channel_parameters_page.h"
#include "scope/app/dialogs/channels_prprt_bar.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/trace_styles_page.h"
#include "scope/app/model/channel.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <QApplication>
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

// With pages of at most 200 x 100 and tabs 20 high, the strip becomes 205 x 127 and the bar 210 x
// 132.
void VTSizeBarToPages(CWnd& bar, VTBarTabCtrl& tabs, int largestWidth, int largestHeight) {
    const int item = tabs.ItemHeight();
    tabs.MoveWindow(2, 2, largestWidth + 5, largestHeight + item + 7);
    tabs.ShowWindow(SW_SHOW);
    bar.MoveWindow(2, 2, largestWidth + 10, largestHeight + item + 12);
}

void VTShowCurrentPage(VTBarTabCtrl& tabs) {
    CWnd* page = tabs.PageAt(tabs.CurrentOrFirst());
    if (page == nullptr || page->m_hWnd == nullptr)
        return;
    const CSize s = windowSize(*page);
    // The page keeps its own size and only moves: 5 pixels below the tab height puts it clear of
    // the tabs.
    page->MoveWindow(2, tabs.ItemHeight() + 5, int(s.cx), int(s.cy));
    page->ShowWindow(SW_SHOW);
    page->SetFocus();
}

void VTHideCurrentPage(VTBarTabCtrl& tabs) {
    CWnd* page = tabs.PageAt(tabs.CurrentOrFirst());
    if (page == nullptr || page->m_hWnd == nullptr)
        return;
    // A page that goes with the focus would pass it on along the window's focus chain, which
    // may end in a view and activate that view's window: the strip holds it meanwhile.
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && page->widget() != nullptr && page->widget()->isAncestorOf(focus))
        tabs.SetFocus();
    page->ShowWindow(SW_HIDE);
}

VTChannelPrprtBar::VTChannelPrprtBar(VTChannelsPrprtBar* owner) : owner_(owner) {}

VTChannelPrprtBar::~VTChannelPrprtBar() {
    // The channel's pointer is cleared only while it still names this bar, so a bar that has taken
    // its place stays registered.
    if (channel_ != nullptr && channel_->PropertyBar == this)
        channel_->PropertyBar = nullptr;
    // Done in this destructor, while the members are alive, so that this class's OnDestroy can
    // still reach the pages and the strip.
    DestroyWindow();
}

BOOL VTChannelPrprtBar::Create(CWnd* tabs, VTChannel* channel) {
    // Must be set before CreateEx, because OnCreate runs inside that call and picks the pages by
    // the channel.
    channel_ = channel;
    return CreateEx(0, "VTChannelPrprtBar", "", WS_CHILD, RECT{1, 1, 256, 112}, tabs, 0);
}

int VTChannelPrprtBar::OnCreate(CREATESTRUCT* cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    setBackgroundColor(kButtonFace);
    if (!tabs_.CreateStrip(this, IDC_CHANNEL_PAGE_TABS, false))
        return -1;
    // Running maxima over the added pages; the strip and the bar are sized from them at the end.
    int width = 0, height = 0;
    auto add = [&](CDialog* page, UINT title) {
        const int at = tabs_.InsertPropertyPage(tabs_.GetItemCount(), title, page);
        (void)at;
        const CSize s = windowSize(*page);
        width = std::max(width, int(s.cx));
        height = std::max(height, int(s.cy));
    };
    // A channel without a card gets no input page, so its "Trace" page sits at tab 0 instead of 1.
    if (channel_ != nullptr && channel_->Card() != nullptr) {
        input_ = std::make_unique<VTChannelParametersPrprtDlg>(&tabs_);
        input_->SetChannelsBar(owner_);
        if (!input_->Create(&tabs_, channel_))
            return -1;
        add(input_.get(), IDS_TAB_INPUT);
    }
    display_ = std::make_unique<VTChannelDisplayPrprtDlg>(&tabs_);
    if (!display_->Create(&tabs_, channel_))
        return -1;
    add(display_.get(), IDS_TAB_TRACE);
    styles_ = std::make_unique<VTTraceStylesPrprtDlg>(&tabs_);
    if (!styles_->Create(&tabs_, channel_))
        return -1;
    add(styles_.get(), IDS_TAB_DRAWING);
    // All pages start hidden; from here on only the current tab's page is shown.
    for (int i = 0; i < tabs_.GetItemCount(); ++i)
        if (CWnd* page = tabs_.PageAt(i))
            page->ShowWindow(SW_HIDE);
    tabs_.Select(0);
    VTSizeBarToPages(*this, tabs_, width, height);
    // False, because this first choice is not the user's and must not replace the page index the
    // owner remembers.
    OnSelChange(false);
    return 0;
}

// The page windows are destroyed before the strip they were created in; the page objects
// themselves live on until the bar is deleted.
void VTChannelPrprtBar::OnDestroy() {
    for (CDialog* page :
         std::initializer_list<CDialog*>{input_.get(), display_.get(), styles_.get()})
        if (page != nullptr)
            page->DestroyWindow();
    tabs_.DestroyWindow();
    CWnd::OnDestroy();
}

BOOL VTChannelPrprtBar::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header != nullptr && header->hwndFrom == tabs_.m_hWnd) {
        if (header->code == TCN_SELCHANGING) {
            // The result 0 lets the tab change go ahead.
            OnSelChanging();
            *result = 0;
            return TRUE;
        }
        if (header->code == TCN_SELCHANGE) {
            OnSelChange(true);
            *result = 0;
            return TRUE;
        }
    }
    return CWnd::OnNotify(wParam, lParam, result);
}

void VTChannelPrprtBar::OnSelChanging() {
    VTHideCurrentPage(tabs_);
}

void VTChannelPrprtBar::OnSelChange(bool remember) {
    VTShowCurrentPage(tabs_);
    if (remember && owner_ != nullptr && channel_ != nullptr) {
        const int index = tabs_.CurrentOrFirst();
        // Without an input page "Trace" is tab 0 but is remembered as 1, so the next channel opens
        // on the same kind of page.
        owner_->SetLastPageIndex(HasFirstPage() ? index : index + 1);
    }
}

// The reverse of the shift in OnSelChange: without an input page 2 becomes tab 1, and both 1 and 0
// become tab 0. An index past the last tab changes nothing.
void VTChannelPrprtBar::SelectPageIndex(int index) {
    if (!HasFirstPage())
        index = std::max(0, index - 1);
    if (index < tabs_.GetItemCount()) {
        // Hiding comes before Select, since it looks up the page through the tab that is current
        // at that moment.
        OnSelChanging();
        tabs_.Select(index);
        OnSelChange(false);
    }
}

CWnd* VTChannelPrprtBar::GetPage(int index) const {
    return tabs_.PageAt(index);
}

void VTChannelPrprtBar::RefreshPages() {
    RefreshPagesForView(VTGetViewLinks().mainFrame->ActiveDisplay());
}

void VTChannelPrprtBar::RefreshPagesForView(CView* view) {
    if (input_ != nullptr)
        input_->Refresh();
    if (display_ != nullptr)
        display_->RefreshForView(view);
    if (styles_ != nullptr)
        styles_->RefreshForView(view);
}

// Leaves the input page alone, unlike RefreshPagesForView.
void VTChannelPrprtBar::RefreshFromActiveDisplay() {
    if (display_ != nullptr)
        display_->RefreshFromActiveDisplay();
    if (styles_ != nullptr)
        styles_->RefreshFromActiveDisplay();
}

void VTChannelPrprtBar::UpdatePositionText() {
    if (display_ != nullptr)
        display_->UpdatePositionText();
}

void VTChannelPrprtBar::SetInvertCheck(bool invert) {
    if (input_ != nullptr)
        input_->SetInvertCheck(invert ? 1 : 0);
}

} // namespace velotrace::dialogs
