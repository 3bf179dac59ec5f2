/*
 * Turns the visible traces of a view into tabs. CreateChannelBar makes a channel's bar, and the
 * caller hangs it on the channel's PropertyBar, where ShowView finds it again at each rebuild; the
 * bar of the front tab belongs to this class. Pages are hidden and shown by hand: OnSelChanging
 * hides the current one, the strip's selection moves, then OnSelChange places and shows the new
 * one, and code that selects a tab itself keeps that order. The page index in lastPageIndex_ is
 * shared by the bars, and the view link at the end forwards the views' calls.
 */
#include "scope/app/dialogs/channels_prprt_bar.h"

#include "platform/ui/core/resources.h"
#include "scope/app/dialogs/channel_display_page.h"
#include "scope/app/dialogs/channel_prprt_bar.h"
#include "scope/app/dialogs/composite_channel_prprt_bar.h"
#include "scope/app/dialogs/composite_display_page.h"
#include "scope/app/dialogs/composite_parameters_page.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/dialog_resources.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/vt_display.h"

#include <QMainWindow>
#include <algorithm>

namespace velotrace::dialogs {

namespace {
constexpr COLORREF kButtonFace = RGB(240, 240, 240);
constexpr int kAllImage = 6;
// One setting for the whole process, not per bar; OnSelChange reads it at each tab change.
bool smartTab = true;

CSize windowSize(CWnd& w) {
    RECT r{};
    w.GetWindowRect(&r);
    return {r.right - r.left, r.bottom - r.top};
}

// The addresses serve only as identities to compare and are not dereferenced later. A null view,
// or one that is not a VTDisplay, gives an empty list.
std::vector<const void*> visibleTraces(CView* view) {
    std::vector<const void*> traces;
    if (auto* display = dynamic_cast<VTDisplay*>(view))
        for (const auto& t : display->Traces())
            if (t->IsVisible())
                traces.push_back(t.get());
    return traces;
}
} // namespace

void VTChannelsPrprtBar::SetSmartTab(bool on) {
    smartTab = on;
}
bool VTChannelsPrprtBar::SmartTab() {
    return smartTab;
}

VTChannelsPrprtBar::VTChannelsPrprtBar() {
    VTDialogsModule();
}

VTChannelsPrprtBar::~VTChannelsPrprtBar() {
    DestroyWindow();
}

BOOL VTChannelsPrprtBar::Create(CFrameWnd* parent) {
    return SECControlBar::Create(parent, "Channel Properties",
                                 WS_CHILD | WS_VISIBLE | CBRS_ALIGN_ANY, 0, 0xE820);
}

int VTChannelsPrprtBar::OnCreate(CREATESTRUCT* cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    setBackgroundColor(kButtonFace);
    return tabs_.CreateStrip(this, IDC_CHANNELS_TABS, true) ? 0 : -1;
}

void VTChannelsPrprtBar::OnDestroy() {
    // The child windows go before the bar's own teardown; composite_ still holds its object until
    // the destructor.
    if (composite_ != nullptr)
        composite_->DestroyWindow();
    tabs_.DestroyWindow();
    SECControlBar::OnDestroy();
}

CSize VTChannelsPrprtBar::CalcFixedLayout(BOOL, BOOL) {
    // Leaves 6 pixels beyond the strip each way: a strip of 300 x 150 asks for 306 x 156. Before
    // the strip exists the answer is 6 x 6.
    const CSize s = tabs_.m_hWnd != nullptr ? windowSize(tabs_) : CSize(0, 0);
    return {s.cx + 6, s.cy + 6};
}

CSize VTChannelsPrprtBar::CalcDynamicLayout(int, DWORD) {
    return CalcFixedLayout(FALSE, FALSE);
}

VTChannelPrprtBar* VTChannelsPrprtBar::CreateChannelBar(VTChannel* channel) {
    if (tabs_.GetItemCount() < 0)
        return nullptr;
    // The composite bar is made along with the first channel bar, so until then composite_ is null
    // and its users test for that. It is stored only once its window exists, so a failed attempt
    // is repeated at the next call.
    if (composite_ == nullptr) {
        auto composite = std::make_unique<VTCompositeChannelPrprtBar>(this);
        if (!composite->Create(&tabs_))
            return nullptr;
        composite_ = std::move(composite);
    }
    auto bar = std::make_unique<VTChannelPrprtBar>(this);
    if (!bar->Create(&tabs_, channel))
        return nullptr;
    // From here nothing in this class deletes the bar until RemoveChannelBar is given it.
    return bar.release();
}

bool VTChannelsPrprtBar::VisibleTracesChanged(CView* view) const {
    // The comparison is by order as well as content, so the same traces in another order count as
    // a change.
    return view != lastShown_ || visibleTraces(view) != shownTraces_;
}

// A floating or undocked bar, or one whose frame is not a QMainWindow, is left as it is. Only the
// width is set; the height stays with the dock layout.
void VTFitDock(SECControlBar& bar) {
    auto* main =
        qobject_cast<QMainWindow*>(bar.frame() != nullptr ? bar.frame()->widget() : nullptr);
    if (main == nullptr || bar.dock() == nullptr || bar.IsFloating())
        return;
    const CSize s = bar.CalcFixedLayout(FALSE, FALSE);
    main->resizeDocks({bar.dock()}, {int(s.cx)}, Qt::Horizontal);
    if (auto* frame = dynamic_cast<SECMDIFrameWnd*>(bar.frame()))
        frame->RecalcLayout();
}

// The strip only gets larger, so it holds the largest bar placed so far. With a bar of 250 x 110,
// tabs 20 high and a strip of 200 x 100, the strip becomes 255 x 135.
void VTChannelsPrprtBar::Grow(CWnd& bar, int x, int y) {
    const CSize s = windowSize(bar);
    const CSize now = windowSize(tabs_);
    const int width = std::max(int(s.cx) + 5, int(now.cx));
    const int height = std::max(int(s.cy) + tabs_.ItemHeight() + 5, int(now.cy));
    tabs_.MoveWindow(x, y, width, height);
}

void VTChannelsPrprtBar::ShowView(CView* view, bool force) {
    // Taken before the strip is emptied, so that the same bar can be selected again after the
    // rebuild.
    const int previousIndex = tabs_.GetCurSel();
    CWnd* previous = tabs_.PageAt(previousIndex);
    if (view == nullptr || (view == lastShown_ && !force))
        return;
    lastShown_ = view;
    // Hides the page while the strip can still find it; once removed, it would stay visible under
    // the new tabs.
    OnSelChanging();
    if (!tabs_.RemoveAllPages())
        return;
    ++rebuilds_;
    // Records every visible trace, even one whose channel has no bar and so gets no tab. Otherwise
    // VisibleTracesChanged would report a difference at every call.
    shownTraces_ = visibleTraces(view);

    auto* display = dynamic_cast<VTDisplay*>(view);
    if (display == nullptr || display->Traces().empty())
        return;
    // Counts the tabs really inserted, so a skipped trace or a failed insertion leaves no gap in
    // the positions.
    int index = 0;
    int select = 0;
    bool anyHardware = false;
    for (const auto& trace : display->Traces()) {
        if (!trace->IsVisible())
            continue;
        VTChannel* channel = trace->Channel();
        auto* bar = dynamic_cast<VTChannelPrprtBar*>(channel->PropertyBar);
        if (bar == nullptr)
            continue;
        anyHardware = anyHardware || channel->Card() != nullptr;
        bar->RefreshPagesForView(view);
        if (tabs_.InsertPage(index, channel->GetName(), bar, channel->ImageIndex) < 0)
            continue;
        Grow(*bar, 2, 2);
        const CSize s = windowSize(*bar);
        bar->MoveWindow(2, tabs_.PageTop(), int(s.cx), int(s.cy));
        bar->ShowWindow(SW_HIDE);
        // The front tab is inserted last and moves the others up by one: a bar put at 1 here ends
        // at 2. When the earlier page is not among the new tabs, select stays 0, the front tab.
        if (bar == previous)
            select = index + 1;
        ++index;
    }
    if (index > 0 && composite_ != nullptr) {
        // A selection change inside the composite bar can write lastPageIndex_ through
        // SetLastPageIndex. Restoring it keeps the page the user chose.
        const int remembered = lastPageIndex_;
        // The input page is offered only if at least one of the channels shown has a card.
        if (!anyHardware)
            composite_->RemoveInputPage();
        else
            composite_->EnsurePage(0);
        composite_->EnsurePage(1);
        lastPageIndex_ = remembered;
        composite_->SetView(view);
        composite_->RefreshCurrentPage();
        char all[32] = {};
        LoadString(nullptr, IDS_TAB_ALL, all, int(sizeof all));
        if (tabs_.InsertPage(0, all, composite_.get(), kAllImage) >= 0)
            Grow(*composite_, 2, 2);
        composite_->ShowWindow(SW_HIDE);
        SetCompositeView(view);
        tabs_.Select(select);
    }
    // Every page was hidden during the rebuild, so this call is what makes the selected one
    // visible.
    OnSelChange();
    // Comes last because the dock width is computed from the strip's final size.
    VTFitDock(*this);
}

void VTChannelsPrprtBar::OnSelChanging() {
    if (CWnd* bar = tabs_.PageAt(tabs_.CurrentOrFirst()))
        bar->ShowWindow(SW_HIDE);
}

void VTChannelsPrprtBar::OnSelChange() {
    CWnd* bar = tabs_.PageAt(tabs_.CurrentOrFirst());
    if (bar == nullptr)
        return;
    const CSize s = windowSize(*bar);
    bar->MoveWindow(2, tabs_.PageTop(), int(s.cx), int(s.cy));
    bar->ShowWindow(SW_SHOW);
    bar->SetFocus();
    // With the setting on, the new tab opens at the page last used on another one. A channel bar
    // is given the index; the composite bar fetches it from its owner.
    if (!smartTab)
        return;
    if (auto* channelBar = dynamic_cast<VTChannelPrprtBar*>(bar))
        channelBar->SelectPageIndex(lastPageIndex_);
    else if (bar == composite_.get())
        composite_->SelectPage();
}

BOOL VTChannelsPrprtBar::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header != nullptr && header->hwndFrom == tabs_.m_hWnd) {
        // A result of 0 lets the strip go on with the change; a nonzero one would stop it.
        if (header->code == TCN_SELCHANGING) {
            OnSelChanging();
            *result = 0;
            return TRUE;
        }
        if (header->code == TCN_SELCHANGE) {
            OnSelChange();
            *result = 0;
            return TRUE;
        }
    }
    return SECControlBar::OnNotify(wParam, lParam, result);
}

// Does nothing for a bar that has no tab or is already selected, which avoids a needless hide,
// show and change of focus.
void VTChannelsPrprtBar::SelectChannelTab(VTChannelPrprtBar* bar) {
    const int index = tabs_.IndexOf(bar);
    if (index < 0 || index == tabs_.GetCurSel())
        return;
    OnSelChanging();
    tabs_.Select(index);
    OnSelChange();
}

// Deletes the bar, so the caller's pointer is dead afterwards. A bar without a tab is left alone,
// neither detached nor deleted.
void VTChannelsPrprtBar::RemoveChannelBar(VTChannelPrprtBar* bar) {
    const int index = tabs_.IndexOf(bar);
    if (index < 0)
        return;
    tabs_.RemovePage(index);
    // The channel's pointer is cleared before the deletion, and only if it still names this bar,
    // so a newer bar is kept.
    if (VTChannel* channel = bar->Channel(); channel != nullptr && channel->PropertyBar == bar)
        channel->PropertyBar = nullptr;
    delete bar;
    // An empty record makes the next ShowView from the link rebuild the tabs if the view has any
    // visible trace.
    shownTraces_.clear();
    OnSelChanging();
    if (tabs_.GetItemCount() > 0)
        tabs_.Select(0);
    OnSelChange();
}

void VTChannelsPrprtBar::RefreshCompositePage() {
    if (composite_ != nullptr && tabs_.PageAt(tabs_.GetCurSel()) == composite_.get())
        composite_->RefreshCurrentPage();
}

void VTChannelsPrprtBar::SetCompositeView(CView* view) {
    if (composite_ != nullptr)
        composite_->SetView(view);
}

VTCompositeChannelDisplayPrprtDlg* VTChannelsPrprtBar::GetCompositeDisplayPage() const {
    return composite_ != nullptr ? composite_->DisplayPage() : nullptr;
}

void VTChannelsPrprtBar::EnableCompositeRangeCombo() {
    if (composite_ != nullptr && composite_->InputPage() != nullptr)
        if (CWnd* combo = composite_->InputPage()->GetDlgItem(IDC_RANGE_COMBO))
            combo->EnableWindow(TRUE);
}

// ---- The views' calls

void VTChannelsBarViewLink::ShowView(VTDisplay* display) {
    // A display shown again with the same visible traces causes no rebuild, so the selected tab
    // and the focus stay put.
    bar_.ShowView(display, bar_.VisibleTracesChanged(display));
}

void VTChannelsBarViewLink::SelectChannelTab(VTChannel* channel) {
    if (channel != nullptr)
        if (auto* bar = dynamic_cast<VTChannelPrprtBar*>(channel->PropertyBar))
            bar_.SelectChannelTab(bar);
}

void VTChannelsBarViewLink::ShowRecordControls(VTChannel* channel, bool show) {
    if (channel != nullptr)
        if (auto* bar = dynamic_cast<VTChannelPrprtBar*>(channel->PropertyBar))
            if (bar->DisplayPage() != nullptr)
                bar->DisplayPage()->ShowRecordControls(show);
}

void VTChannelsBarViewLink::SetRecordNumber(VTChannel* channel, int32_t n) {
    if (channel != nullptr)
        if (auto* bar = dynamic_cast<VTChannelPrprtBar*>(channel->PropertyBar))
            if (bar->DisplayPage() != nullptr)
                bar->DisplayPage()->SetRecordNumber(n);
}

void VTChannelsBarViewLink::StepCompositeScale(bool down) {
    // Sends the page the click of its own scale button, so the step runs through the page's
    // command handling.
    if (VTCompositeChannelDisplayPrprtDlg* page = bar_.GetCompositeDisplayPage())
        page->SendMessage(WM_COMMAND, MAKEWPARAM(down ? IDC_SCALE_DOWN : IDC_SCALE_UP, BN_CLICKED));
}

} // namespace velotrace::dialogs
