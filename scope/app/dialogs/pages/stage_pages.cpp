/*
 * Picks the page that fits a derived channel's buffer, puts it in front of the bar's other tabs
 * and resizes the bar to hold the largest page. A unique_ptr owns the page until the tab control
 * has accepted it, so the early returns before that point delete it. After that its window owns
 * it, and the returned pointer is not for the caller to delete.
 */
#include "scope/app/dialogs/pages/stage_pages.h"

#include "scope/app/dialogs/channel_prprt_bar.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/pages/sub_channel_page.h"
#include "scope/app/dialogs/pages/vert_avg_page.h"
#include "scope/app/model/average_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/sub_stage.h"

#include <algorithm>
#include <memory>

namespace velotrace::pages {

namespace {
// GetWindowRect gives screen coordinates, so the size is the difference of the edges: left 100 and
// right 350 make a width of 250.
CSize windowSize(CWnd& w) {
    RECT r{};
    w.GetWindowRect(&r);
    return {r.right - r.left, r.bottom - r.top};
}
} // namespace

CDialog* VTAddStagePage(velotrace::dialogs::VTChannelPrprtBar& bar) {
    VTChannel* channel = bar.Channel();
    // A channel that sits on a card gets no stage page.
    if (channel == nullptr || channel->Card() != nullptr)
        return nullptr;
    velotrace::dialogs::VTBarTabCtrl& tabs = bar.Tabs();
    // A second call for the same bar ends here instead of adding the page twice.
    for (int i = 0; i < tabs.GetItemCount(); ++i)
        if (dynamic_cast<VTVertAvgDlg*>(tabs.PageAt(i)) != nullptr ||
            dynamic_cast<VTSubChannelPrprtPage*>(tabs.PageAt(i)) != nullptr)
            return nullptr;
    std::unique_ptr<CDialog> page;
    UINT title = 0;
    if (dynamic_cast<VTAvgBuffer*>(channel->GetBuffer()) != nullptr) {
        auto averaging = std::make_unique<VTVertAvgDlg>(&tabs);
        if (!averaging->Create(channel, &tabs))
            return nullptr;
        page = std::move(averaging);
        title = velotrace::dialogs::IDS_TAB_AVERAGING;
    } else if (dynamic_cast<VTSubBuffer*>(channel->GetBuffer()) != nullptr) {
        auto sub = std::make_unique<VTSubChannelPrprtPage>(&tabs, channel);
        if (!sub->Create(&tabs))
            return nullptr;
        page = std::move(sub);
        title = velotrace::dialogs::IDS_TAB_SUBCHANNEL;
    } else {
        return nullptr;
    }
    // Done before the insertion at 0, which moves the existing tabs up by one.
    velotrace::dialogs::VTHideCurrentPage(tabs);
    if (tabs.InsertPropertyPage(0, title, page.get()) < 0)
        return nullptr;
    page->setOwnsObject(true); // deleted with its window, which goes with the bar
    CDialog* raw = page.release();
    int width = 0, height = 0;
    // Width and height are maximised separately: pages of 250 x 180 and 240 x 300 ask for 250 x
    // 300. Hiding every page here leaves exactly the selected one to be shown at the end.
    for (int i = 0; i < tabs.GetItemCount(); ++i)
        if (CWnd* p = tabs.PageAt(i)) {
            p->ShowWindow(SW_HIDE);
            const CSize s = windowSize(*p);
            width = std::max(width, int(s.cx));
            height = std::max(height, int(s.cy));
        }
    tabs.Select(0);
    velotrace::dialogs::VTSizeBarToPages(bar, tabs, width, height);
    velotrace::dialogs::VTShowCurrentPage(tabs);
    return raw;
}

} // namespace velotrace::pages
