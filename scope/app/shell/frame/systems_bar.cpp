/*
 * Shows the properties of the measuring systems in two levels of tabs: the outer bar has one tab
 * per system, and each system's bar has its own tabs for the card, trigger and depth pages. The
 * outer bar owns the system bars in bars_, while its tabs hold plain pointers to them as item
 * data, so the two must be changed together. Adding, removing and selecting a system call the tab
 * handlers directly, so the same code shows the right bar whether the user or the program made the
 * change. Showing a system's bar also brings its first scope display to the front.
 */
#include "scope/app/shell/frame/systems_bar.h"

#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "scope/app/dialogs/pages/card_general_page.h"
#include "scope/app/dialogs/trigger_depth_page.h"
#include "scope/app/dialogs/trigger_source_page.h"
#include "scope/app/model/card.h"
#include "scope/app/model/system_document.h"
#include "scope/app/shell/frame/frame_app.h"
#include "scope/app/shell/frame/frame_ids.h"

#include <QTabBar>
#include <QWidget>
#include <algorithm>

using namespace vtframe;

namespace {
// A page of a system until the page itself exists: an empty child window of its size.
std::unique_ptr<CWnd> makePage(CWnd* parent, UINT id, int width, int height) {
    // A null result means the window could not be made; OnCreate of the system's bar then fails.
    auto page = std::make_unique<CWnd>();
    if (!page->CreateEx(0, "Static", "", WS_CHILD, CRect(0, 0, width, height), parent, id))
        return nullptr;
    return page;
}

CRect windowRect(CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    return r;
}
} // namespace

// One system's bar -----------------------------------------------------------------------

VTSystemPrprtBar::~VTSystemPrprtBar() {
    // The card page goes first, because its ApplyDepthPage callback holds a plain pointer to the
    // depth page.
    cardPage_.reset();
    triggerPage_.reset();
    depthPage_.reset();
}

BOOL VTSystemPrprtBar::Create(VTSystem* system, CWnd* parent) {
    // Set before CreateEx, since OnCreate runs inside that call and reads the card from system_.
    system_ = system;
    return CreateEx(0, "VTSystemPrprtBar", "", WS_CHILD, CRect(0, 0, 0, 0), parent, 0);
}

// Builds the pages and sizes the bar to the largest of them. Without a card there are no pages and
// the bar is still created; with a card, a missing page makes the creation fail.
int VTSystemPrprtBar::OnCreate(CREATESTRUCT* cs) {
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    if (!tabs_.Create(WS_CHILD | WS_VISIBLE | TCS_OWNERDRAWFIXED | TCS_FOCUSNEVER, CRect(), this,
                      IDC_PAGE_TABS))
        return -1;
    tabs_.SetPadding({0, 0});
    onNotify(TCN_SELCHANGING, IDC_PAGE_TABS, &VTSystemPrprtBar::onPageChanging);
    onNotify(TCN_SELCHANGE, IDC_PAGE_TABS, &VTSystemPrprtBar::onPageChange);
    VTCard* card = system_ != nullptr ? system_->Card() : nullptr;
    int width = 0, height = 0;
    if (card != nullptr) {
        auto triggerPage = std::make_unique<velotrace::dialogs::VTTriggerSourcePrprtDlg>(this);
        // A card without a trigger, or a trigger page that cannot be created, gets an empty page
        // of 230 by 170 instead. The other two pages have no such substitute.
        if (card->FirstTrigger() != nullptr && triggerPage->Create(card->FirstTrigger(), this))
            triggerPage_ = std::move(triggerPage);
        else
            triggerPage_ = makePage(this, 210, 230, 170);
        auto depthPage = std::make_unique<velotrace::dialogs::VTTriggerDepthPrprtDlg>(this);
        if (depthPage->Create(card, this))
            depthPage_ = std::move(depthPage);
        auto cardPage = std::make_unique<velotrace::pages::VTCardGeneralPrprtDlg>();
        if (cardPage->Create(card, this)) {
            // A restore of the card's settings shows them on its page.
            card->Pages = &cardPage->Link();
            // A mode or rate change takes the depth page's typed values.
            auto* depth =
                dynamic_cast<velotrace::dialogs::VTTriggerDepthPrprtDlg*>(depthPage_.get());
            // The pointer is captured plainly and stays good because depthPage_ outlives the card
            // page. The window is checked at the time of the call, as it may be gone while the
            // object still exists.
            cardPage->ApplyDepthPage = [depth] {
                if (depth != nullptr && depth->GetSafeHwnd() != nullptr)
                    depth->OnOK();
            };
            cardPage_ = std::move(cardPage);
        }
        if (!cardPage_ || !triggerPage_ || !depthPage_)
            return -1;
        tabs_.InsertPage(card->GetName().c_str(), 0, cardPage_.get());
        tabs_.InsertPage(LoadStringResource(33004).c_str(), 1, triggerPage_.get());
        tabs_.InsertPage(LoadStringResource(33005).c_str(), 2, depthPage_.get());
        for (CWnd* page : {cardPage_.get(), triggerPage_.get(), depthPage_.get()}) {
            CRect r = windowRect(page);
            width = std::max(width, r.Width());
            height = std::max(height, r.Height());
        }
    }
    int rowHeight = tabs_.tabs()->sizeHint().height();
    // With a largest page of 230 by 170 and a tab row of 20, the tabs become 235 by 197 and the
    // bar around them 240 by 202.
    tabs_.MoveWindow(2, 2, width + 5, height + rowHeight + 7);
    tabs_.ShowWindow(SW_SHOW);
    MoveWindow(2, 2, width + 10, height + rowHeight + 12);
    LRESULT ignored = 0;
    // Called directly to place and show the first page. The handler writes through its result
    // pointer, so it needs a real variable even though the value is not used.
    onPageChange(nullptr, &ignored);
    return 0;
}

void VTSystemPrprtBar::OnDestroy() {
    tabs_.DestroyWindow();
    CWnd::OnDestroy();
}

void VTSystemPrprtBar::UpdatePages() {
    // The depth page, the trigger page, then the card page.
    if (auto* depth = dynamic_cast<velotrace::dialogs::VTTriggerDepthPrprtDlg*>(depthPage_.get()))
        depth->UpdateControls();
    if (auto* trigger =
            dynamic_cast<velotrace::dialogs::VTTriggerSourcePrprtDlg*>(triggerPage_.get()))
        trigger->UpdateControls();
    if (auto* card = dynamic_cast<velotrace::pages::VTCardGeneralPrprtDlg*>(cardPage_.get()))
        card->UpdateControls();
}

// Hides the page that is still shown; the zero result lets the tab control go on with the change.
void VTSystemPrprtBar::onPageChanging(NMHDR*, LRESULT* result) {
    if (CWnd* page = tabs_.GetPage(shownPage_))
        page->ShowWindow(SW_HIDE);
    *result = 0;
}

void VTSystemPrprtBar::onPageChange(NMHDR*, LRESULT* result) {
    // By now the tab control already reports the new tab, so the old page is found through
    // shownPage_. It is hidden here as well, for calls that did not pass through onPageChanging.
    if (CWnd* old = tabs_.GetPage(shownPage_))
        old->ShowWindow(SW_HIDE);
    shownPage_ = tabs_.GetCurSel();
    if (CWnd* page = tabs_.GetPage(shownPage_)) {
        CRect r = windowRect(page);
        int rowHeight = tabs_.tabs()->sizeHint().height();
        // The page keeps its size and is only moved below the tab row, which is at the top here.
        page->MoveWindow(2, rowHeight + 5, r.Width(), r.Height());
        page->ShowWindow(SW_SHOW);
        page->widget()->raise();
        page->SetFocus();
    }
    *result = 0;
}

// The systems bar --------------------------------------------------------------------------

VTSystemsPrprtBar::VTSystemsPrprtBar() = default;
VTSystemsPrprtBar::~VTSystemsPrprtBar() = default;

BOOL VTSystemsPrprtBar::Create(CFrameWnd* frame) {
    return SECControlBar::Create(frame, "System Properties",
                                 WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM, 0, 0);
}

int VTSystemsPrprtBar::OnCreate(CREATESTRUCT* cs) {
    if (SECControlBar::OnCreate(cs) == -1)
        return -1;
    if (!tabs_.Create(WS_CHILD | WS_VISIBLE | TCS_FOCUSNEVER | TCS_OWNERDRAWFIXED | TCS_BOTTOM,
                      CRect(), this, IDC_SYSTEM_TABS))
        return -1;
    tabs_.SetItemSize({70, 18});
    tabs_.SetImageList(vtAppImages(0));
    onNotify(TCN_SELCHANGING, IDC_SYSTEM_TABS, &VTSystemsPrprtBar::onSelChanging);
    onNotify(TCN_SELCHANGE, IDC_SYSTEM_TABS, &VTSystemsPrprtBar::onSelChange);
    setBackgroundColor(RGB(240, 240, 240));
    return 0;
}

void VTSystemsPrprtBar::OnDestroy() {
    // The bars are child windows of tabs_, so they are destroyed before it.
    bars_.clear();
    tabs_.DestroyWindow();
    SECControlBar::OnDestroy();
}

// The size follows the tab control, at least 240 wide, with 6 pixels added each way. Before the
// tabs exist 240 by 150 is assumed, which gives 246 by 156.
CSize VTSystemsPrprtBar::CalcFixedLayout(BOOL, BOOL) {
    CRect r = tabs_.m_hWnd != nullptr ? windowRect(&tabs_) : CRect(0, 0, 240, 150);
    return {std::max(r.Width(), 240) + 6, r.Height() + 6};
}

CSize VTSystemsPrprtBar::CalcDynamicLayout(int, DWORD) {
    return CalcFixedLayout(FALSE, FALSE);
}

// Returns null for an index outside the tabs, which covers a selection of -1 when there is no
// current tab. The pointer is borrowed from bars_.
VTSystemPrprtBar* VTSystemsPrprtBar::barAt(int index) const {
    if (index < 0 || index >= tabs_.GetItemCount())
        return nullptr;
    return reinterpret_cast<VTSystemPrprtBar*>(tabs_.GetItemData(index));
}

// The system must not be null, as its name and image label the tab. If the bar cannot be created,
// null is returned and no tab is added. The new tab is not selected here: the last handler call
// shows whichever tab is current.
VTSystemPrprtBar* VTSystemsPrprtBar::AddSystem(VTSystem* system) {
    auto bar = std::make_unique<VTSystemPrprtBar>();
    if (!bar->Create(system, &tabs_))
        return nullptr;
    LRESULT ignored = 0;
    onSelChanging(nullptr, &ignored);
    VTSystemPrprtBar* raw = bar.get();
    tabs_.InsertTab(tabs_.GetItemCount(), raw, system->GetCardName().c_str(),
                    system->GetImageIndex());
    bars_.push_back(std::move(bar));
    CRect b = windowRect(raw), t = windowRect(&tabs_);
    RECT item{};
    tabs_.GetItemRect(0, &item);
    // The tabs grow to fit the new bar but never shrink: a bar of 240 by 202 with a tab 18 high
    // asks for 245 by 225, and a larger present size is kept.
    int height = std::max(int(item.bottom - item.top) + b.Height() + 5, t.Height());
    int width = std::max(b.Width() + 5, t.Width());
    tabs_.MoveWindow(2, 2, width, height);
    raw->MoveWindow(2, 2, b.Width(), b.Height());
    raw->ShowWindow(SW_HIDE);
    onSelChange(nullptr, &ignored);
    // Tells the surrounding Qt layout that the wanted size may have changed.
    if (QWidget* d = widget())
        d->updateGeometry();
    return raw;
}

void VTSystemsPrprtBar::RemoveSystem(VTSystem* system) {
    // Without a tab window there are no tabs to keep in step, so only the owned bars are dropped.
    if (tabs_.m_hWnd == nullptr) {
        bars_.erase(std::remove_if(bars_.begin(), bars_.end(),
                                   [system](const auto& b) { return b->System() == system; }),
                    bars_.end());
        return;
    }
    for (int i = 0; i < tabs_.GetItemCount(); ++i) {
        VTSystemPrprtBar* bar = barAt(i);
        if (bar == nullptr || bar->System() != system)
            continue;
        // The tab goes before the bar, so no item data points to a destroyed bar. The loop ends
        // after this removal, since the later tabs have moved down by one index; the handler then
        // shows the tab that is now current.
        tabs_.DeleteItem(i);
        bars_.erase(std::remove_if(bars_.begin(), bars_.end(),
                                   [bar](const auto& b) { return b.get() == bar; }),
                    bars_.end());
        LRESULT ignored = 0;
        onSelChange(nullptr, &ignored);
        return;
    }
}

VTSystemPrprtBar* VTSystemsPrprtBar::BarOf(const VTSystem* system) const {
    for (const auto& b : bars_) {
        if (b->System() == system)
            return b.get();
    }
    return nullptr;
}

// Does nothing when the bar is already current or has no tab. Otherwise the two handlers are run
// around SetCurSel, in the order of a change made by the user.
void VTSystemsPrprtBar::SelectSystem(VTSystemPrprtBar* bar) {
    for (int i = 0; i < tabs_.GetItemCount(); ++i) {
        if (barAt(i) != bar)
            continue;
        if (i == tabs_.GetCurSel())
            return;
        LRESULT ignored = 0;
        onSelChanging(nullptr, &ignored);
        tabs_.SetCurSel(i);
        onSelChange(nullptr, &ignored);
        return;
    }
}

void VTSystemsPrprtBar::onSelChanging(NMHDR*, LRESULT* result) {
    // Hides all the bars and not just the current one, so callers need not know which is shown.
    for (const auto& b : bars_) {
        if (b->m_hWnd != nullptr && b->widget() != nullptr)
            b->ShowWindow(SW_HIDE);
    }
    *result = 0;
}

void VTSystemsPrprtBar::onSelChange(NMHDR*, LRESULT* result) {
    *result = 0;
    VTSystemPrprtBar* bar = tabs_.m_hWnd != nullptr ? barAt(tabs_.GetCurSel()) : nullptr;
    if (bar == nullptr || bar->widget() == nullptr)
        return;
    CRect r = windowRect(bar);
    // The system tabs are at the bottom, so the bar starts at the top without leaving room for a
    // tab row.
    bar->MoveWindow(2, 2, r.Width(), r.Height());
    bar->ShowWindow(SW_SHOW);
    bar->widget()->raise();
    bar->SetFocus();
    // Choosing a system activates its first scope display.
    VTSystem* system = bar->System();
    if (system == nullptr)
        return;
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    // Only the first display counts: the loop ends there even if it is already active. Views that
    // are not displays are passed over.
    for (CView* v : system->views()) {
        auto* link = dynamic_cast<VTViewLink*>(v);
        if (link == nullptr || !link->IsDisplay())
            continue;
        if (main != nullptr && main->GetActiveView() != v) {
            // Posted and not sent, so the activation comes after this handler and its caller, such
            // as AddSystem, have gone on with their work.
            if (auto* child = dynamic_cast<CMDIChildWnd*>(v->GetParentFrame()))
                main->PostMessage(WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
        }
        return;
    }
}
