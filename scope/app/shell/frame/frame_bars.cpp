/*
 * Connects the frame's channels and displays bars to the scope and FFT views. The views reach the
 * bars through two shared link tables; the constructor puts its own link objects into five slots
 * and keeps the earlier entries, and the destructor puts them back. Going the other way, a window
 * activated in the MDI area has its view told, once RouteViewActivation has been called. The
 * remaining methods carry the frame's requests to the bars: making and removing channel bars,
 * choosing tabs, pressing the composite page's scale buttons and refreshing titles.
 */
#include "scope/app/shell/frame/frame_bars.h"

#include "scope/app/dialogs/channel_prprt_bar.h"
#include "scope/app/dialogs/channels_prprt_bar.h"
#include "scope/app/dialogs/composite_display_page.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/displays_prprt_bar.h"
#include "scope/app/dialogs/pages/display_pages_link.h"
#include "scope/app/dialogs/pages/fft_pages_link.h"
#include "scope/app/dialogs/pages/stage_pages.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/system_document.h"
#include "scope/app/shell/frame/frame_ids.h"
#include "scope/app/views/child_frames.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/fft_view_links.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <QMdiArea>
#include <QMdiSubWindow>

using velotrace::dialogs::VTChannelPrprtBar;

VTFrameBarLinks::VTFrameBarLinks(velotrace::dialogs::VTChannelsPrprtBar& channels,
                                 velotrace::dialogs::VTDisplaysPrprtBar& displays)
    : channels_(channels), displays_(displays),
      channelsLink_(std::make_unique<velotrace::dialogs::VTChannelsBarViewLink>(channels)),
      displayPages_(std::make_unique<velotrace::pages::VTDisplaysBarPagesLink>(displays)),
      fftPages_(std::make_unique<velotrace::pages::VTFftPagesLink>(channels)) {
    VTViewLinks& views = VTGetViewLinks();
    VTFftViewLinks& ffts = VTGetFftViewLinks();
    // exchange installs the new link and returns the old one in a single step. Three objects fill
    // the five slots: displayPages_ serves both tables, and fftPages_ is both the FFT channels bar
    // and the trace page.
    previousChannels_ = std::exchange(views.channelsBar, channelsLink_.get());
    previousDisplays_ = std::exchange(views.displaysBar, displayPages_.get());
    previousFftDisplays_ = std::exchange(ffts.displaysBar, displayPages_.get());
    previousFftChannels_ = std::exchange(ffts.channelsBar, fftPages_.get());
    previousTracePage_ = std::exchange(ffts.tracePage, fftPages_.get());
}

VTFrameBarLinks::~VTFrameBarLinks() {
    // The activation handler captures this, so it is cut off before any member goes.
    QObject::disconnect(activation_);
    // Only what is still ours goes back: a later frame may have put its own.
    auto restore = [](auto*& slot, auto* ours, auto* previous) {
        if (slot == ours)
            slot = previous;
    };
    VTViewLinks& views = VTGetViewLinks();
    VTFftViewLinks& ffts = VTGetFftViewLinks();
    // The slots are restored before the link objects are deleted below, so none of them is left
    // pointing at a deleted object of ours.
    restore(views.channelsBar, channelsLink_.get(), previousChannels_);
    restore(views.displaysBar, displayPages_.get(), previousDisplays_);
    restore(ffts.displaysBar, displayPages_.get(), previousFftDisplays_);
    restore(ffts.channelsBar, fftPages_.get(), previousFftChannels_);
    restore(ffts.tracePage, fftPages_.get(), previousTracePage_);
    // The FFT traces' bars and the views' pages go before the bars that hold them.
    fftPages_.reset();
    displayPages_.reset();
}

void VTFrameBarLinks::RouteViewActivation(CMDIFrameWnd& frame) {
    QMdiArea* area = frame.mdiArea();
    if (area == nullptr)
        return;
    // A second call replaces the earlier connection; otherwise a view would be told twice of each
    // activation.
    QObject::disconnect(activation_);
    activation_ =
        QObject::connect(area, &QMdiArea::subWindowActivated, area, [this](QMdiSubWindow* sub) {
            // Windows that close with the frame activate each other: the bars are gone by then.
            if (channels_.m_hWnd == nullptr || displays_.m_hWnd == nullptr)
                return;
            auto* child = dynamic_cast<CMDIChildWnd*>(CWnd::FromWidget(sub));
            CView* view = child != nullptr ? child->GetActiveView() : nullptr;
            // A window still being made has no view yet; its view is told once it is active.
            if (view == nullptr || view->m_hWnd == nullptr)
                return;
            if (auto* display = dynamic_cast<VTDisplay*>(view))
                display->OnActivateView(true);
            else if (auto* fft = dynamic_cast<VTAxView*>(view))
                fft->OnActivateView(true);
        });
}

// The stage page is added before the bar is handed out, so callers get it complete. Null is
// returned when the channels bar makes none.
VTChannelPage* VTFrameBarLinks::CreateChannelBar(VTChannel* channel) {
    VTChannelPrprtBar* bar = channels_.CreateChannelBar(channel);
    if (bar != nullptr)
        velotrace::pages::VTAddStagePage(*bar);
    return bar;
}

// Deletes the page on either path, so the caller must drop its pointer afterwards.
void VTFrameBarLinks::RemoveChannelBar(VTChannelPage* page) {
    auto* bar = dynamic_cast<VTChannelPrprtBar*>(page);
    if (bar != nullptr && channels_.Tabs().IndexOf(bar) >= 0) {
        channels_.RemoveChannelBar(bar); // deletes it
        return;
    }
    // Not a tab now: the channels bar leaves it alone, and the caller forgets it.
    delete page;
}

// Channels that already have a bar are skipped, so this can be called again after channels are
// added; with bars on two of three channels, only the third gets one.
void VTFrameBarLinks::GiveChannelBars(VTSystem* system) {
    if (system == nullptr)
        return;
    for (VTChannel* channel : system->Channels())
        if (channel->PropertyBar == nullptr)
            channel->PropertyBar = CreateChannelBar(channel);
}

void VTFrameBarLinks::ShowView(CView* view) {
    if (dynamic_cast<VTDisplay*>(view) != nullptr)
        channels_.ShowView(view, true);
}

void VTFrameBarLinks::SelectViewTab(CView* view) {
    // A null view and a view without a tab both give -1, which leaves the selected tab as it is.
    const int index = view != nullptr ? displayPages_->TabIndexOf(view) : -1;
    if (index >= 0)
        displays_.SelectTab(index);
}

bool VTFrameBarLinks::PressCompositeScale(unsigned command) {
    CWnd* page = channels_.GetCompositeDisplayPage();
    if (page == nullptr || page->m_hWnd == nullptr)
        return false;
    // The names cross over: ID_VSCALE_DOWN presses IDC_SCALE_UP, and any other command presses
    // IDC_SCALE_DOWN.
    const UINT button = command == vtframe::ID_VSCALE_DOWN ? velotrace::dialogs::IDC_SCALE_UP
                                                           : velotrace::dialogs::IDC_SCALE_DOWN;
    // Sent as a button click, so the page's own handler does the work before this returns. The
    // true result means only that there was a page to send it to.
    page->SendMessage(WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    return true;
}

void VTFrameBarLinks::UpdateViewTitles(CMDIFrameWnd& frame) {
    velotrace::dialogs::VTBarTabCtrl& tabs = displays_.Tabs();
    for (CMDIChildWnd* child : frame.children()) {
        if (auto* display = dynamic_cast<VTChildFrm*>(child))
            display->OnUpdateFrameTitle();
        else if (auto* fft = dynamic_cast<VTAxChildFrm*>(child))
            fft->OnUpdateFrameTitle();
        // Windows whose active view is no VTView, or has no bar among the displays, get only their
        // frame title updated.
        auto* view = dynamic_cast<VTView*>(child->GetActiveView());
        if (view == nullptr || displays_.BarOf(view) == nullptr)
            continue;
        const int index = tabs.IndexOf(displays_.BarOf(view));
        // The tab is updated only when its text differs from the view's title, so an unchanged tab
        // is left alone.
        if (index >= 0 && tabs.GetItemText(index) != view->GetTitle())
            displays_.UpdateViewTitle(view);
    }
}

void VTFrameBarLinks::SetSmartTab(bool on) {
    // A static setting of the bar class, not a property of channels_ alone.
    velotrace::dialogs::VTChannelsPrprtBar::SetSmartTab(on);
}
