#pragma once
// The main frame's channels and displays bars as the views and the systems reach them: the
// views' links to the real bars and their pages, the channel bars the systems ask for, and
// the displays bar's tab of an activated view.

#include <QMetaObject>
#include <memory>

class CMDIFrameWnd;
class CView;
class VTChannel;
class VTChannelPage;
class VTChannelsBarLink;
class VTDisplaysBarLink;
class VTFftDisplaysBarLink;
class VTFftChannelsBarLink;
class VTFftTracePageLink;
class VTSystem;

namespace velotrace::dialogs {
class VTChannelsPrprtBar;
class VTChannelsBarViewLink;
class VTDisplaysPrprtBar;
} // namespace velotrace::dialogs

namespace velotrace::pages {
class VTDisplaysBarPagesLink;
class VTFftPagesLink;
} // namespace velotrace::pages

// Installs itself among the time-domain and FFT views' links on construction and puts back
// the links it replaced on destruction; it goes before the two bars do.
class VTFrameBarLinks {
public:
    VTFrameBarLinks(velotrace::dialogs::VTChannelsPrprtBar& channels,
                    velotrace::dialogs::VTDisplaysPrprtBar& displays);
    ~VTFrameBarLinks();
    VTFrameBarLinks(const VTFrameBarLinks&) = delete;
    VTFrameBarLinks& operator=(const VTFrameBarLinks&) = delete;

    // From now on tells the active view of the frame's child window that becomes active that
    // it is activated, as a click on the window, a tab of the displays or systems bar or a
    // window command makes it: the view then has the bars show it. Ends with this object or
    // once the bars' windows are gone.
    void RouteViewActivation(CMDIFrameWnd& frame);

    // The channel's bar in the channels bar, with the first page of an averaged channel or a
    // sub-channel; the channel owns it. Null on failure.
    VTChannelPage* CreateChannelBar(VTChannel* channel);
    // Takes the bar out of the channels bar and deletes it, whether or not it is a tab (the
    // caller forgets it).
    void RemoveChannelBar(VTChannelPage* page);
    // Bars for the system's channels that have none: a card's inputs join their system
    // without being added one by one.
    void GiveChannelBars(VTSystem* system);
    // Rebuilds the channels bar's tabs for the view (a channel was added to it).
    void ShowView(CView* view);
    // Selects the view's tab in the displays bar.
    void SelectViewTab(CView* view);
    // Presses a vertical-scale button of the " All " tab's display page: 1179 for the
    // frame's command 33144, 1178 for 33145. False without the page.
    bool PressCompositeScale(unsigned command);
    // The child frames' titles as their views now give them, and each view's tab in the
    // displays bar with its view's title (the framework's idle title update).
    void UpdateViewTitles(CMDIFrameWnd& frame);
    // Follows the application's "SmartTab" setting.
    void SetSmartTab(bool on);

    velotrace::pages::VTDisplaysBarPagesLink& DisplayPages() { return *displayPages_; }
    velotrace::pages::VTFftPagesLink& FftPages() { return *fftPages_; }

private:
    velotrace::dialogs::VTChannelsPrprtBar& channels_;
    velotrace::dialogs::VTDisplaysPrprtBar& displays_;
    std::unique_ptr<velotrace::dialogs::VTChannelsBarViewLink> channelsLink_;
    std::unique_ptr<velotrace::pages::VTDisplaysBarPagesLink> displayPages_;
    std::unique_ptr<velotrace::pages::VTFftPagesLink> fftPages_;
    QMetaObject::Connection activation_;
    // What was installed before.
    VTChannelsBarLink* previousChannels_ = nullptr;
    VTDisplaysBarLink* previousDisplays_ = nullptr;
    VTFftDisplaysBarLink* previousFftDisplays_ = nullptr;
    VTFftChannelsBarLink* previousFftChannels_ = nullptr;
    VTFftTracePageLink* previousTracePage_ = nullptr;
};
