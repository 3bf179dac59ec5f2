#pragma once
// The channels bar with FFT traces: each trace gets a small bar whose only page is its FFT
// trace page, and an FFT view's visible traces become the channels bar's tabs. The shell
// installs this link as VTGetFftViewLinks().channelsBar and .tracePage, and hands the main
// window's VTWM_FFT_PAGE_RESET to VTOnFftPageReset; the link goes before the channels bar.

#include "scope/app/dialogs/bar_tab_ctrl.h"
#include "scope/app/views/fft_view_links.h"

#include <map>
#include <memory>
#include <vector>

namespace velotrace::dialogs {
class VTChannelsPrprtBar;
}

namespace velotrace::pages {

class VTFFTTracePrprtDlg;

// The small bar of one FFT trace: a tab strip with the trace page titled "Trace".
class VTFftTraceBar : public CWnd {
public:
    VTFftTraceBar();
    ~VTFftTraceBar() override;
    // Creates the bar, child and hidden, inside `tabs` for `trace`.
    BOOL Create(CWnd* tabs, CAxTrace* trace);
    VTFFTTracePrprtDlg* Page() const { return page_.get(); }
    velotrace::dialogs::VTBarTabCtrl& Tabs() { return tabs_; }

protected:
    int OnCreate(CREATESTRUCT* cs) override;
    void OnDestroy() override;

private:
    CAxTrace* trace_ = nullptr;
    velotrace::dialogs::VTBarTabCtrl tabs_;
    std::unique_ptr<VTFFTTracePrprtDlg> page_;
};

class VTFftPagesLink : public VTFftChannelsBarLink, public VTFftTracePageLink {
public:
    explicit VTFftPagesLink(velotrace::dialogs::VTChannelsPrprtBar& bar) : bar_(bar) {}
    ~VTFftPagesLink() override;

    void* CreateChannelBar(CAxTrace* trace) override;
    void RemoveChannelBar(CAxTrace* trace) override;
    // Rebuilds the channels bar's tabs from the view's visible traces: one per trace, named
    // by its page, image 20. A view shown already with the same traces is left alone unless
    // `flag` asks for it.
    void ShowView(VTAxView* view, int flag) override;
    void PostPageReset(CAxTrace* trace) override;
    void UpdateControls(CAxTrace* trace) override;

    VTFftTraceBar* BarOf(const CAxTrace* trace) const;

private:
    velotrace::dialogs::VTChannelsPrprtBar& bar_;
    std::map<const CAxTrace*, std::unique_ptr<VTFftTraceBar>> bars_;
    VTAxView* lastView_ = nullptr;
    std::vector<const CAxTrace*> lastShown_;
};

} // namespace velotrace::pages
