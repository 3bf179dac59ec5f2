#pragma once
// The displays bar with its views' pages: each time-domain view's bar gets its "General" and
// "Settings" pages, each FFT view a bar of its own with its "General" page. The shell installs
// these links in place of the bar's plain ones (VTGetViewLinks().displaysBar and
// VTGetFftViewLinks().displaysBar), and destroys them before the displays bar.

#include "scope/app/dialogs/displays_prprt_bar.h"
#include "scope/app/views/fft_view_links.h"

#include <map>
#include <memory>

namespace velotrace::pages {

class VTDisplayGeneralPrprtDlg;
class VTDisplaySettingPrprtDlg;
class VTFFTViewGeneralPrprtDlg;

// The pages of one view's bar; they go before the bar does.
struct VTViewPages {
    VTViewPages();
    ~VTViewPages();
    std::unique_ptr<VTDisplayGeneralPrprtDlg> general;
    std::unique_ptr<VTDisplaySettingPrprtDlg> settings;
    std::unique_ptr<VTFFTViewGeneralPrprtDlg> fftGeneral;
};

// Creates the pages of `bar` for its view (the two pages of a time-domain view, the FFT
// view's page otherwise), sizes the bar to them and shows tab 0; false on failure.
bool VTCreateViewPages(velotrace::dialogs::VTDisplayPrprtBar& bar, VTViewPages& pages);

class VTDisplaysBarPagesLink : public VTDisplaysBarLink, public VTFftDisplaysBarLink {
public:
    explicit VTDisplaysBarPagesLink(velotrace::dialogs::VTDisplaysPrprtBar& bar) : bar_(bar) {}
    ~VTDisplaysBarPagesLink() override;

    // Time-domain views.
    void AddView(VTView* view) override;
    void RemoveView(VTView* view) override;
    void UpdateChannelList(VTDisplay* display) override;
    void UpdateTimeBase(VTView* view) override;
    void ReloadSettings(VTDisplay* display) override;
    void RefreshPages(VTDisplay* display) override;
    // FFT views.
    void AddView(VTAxView* view) override;
    void RemoveView(VTAxView* view) override;
    void RefreshPages(VTAxView* view) override;
    void UpdateViewTitle(VTAxView* view) override;

    VTViewPages* PagesOf(const CView* view);
    velotrace::dialogs::VTDisplayPrprtBar* BarOf(const CView* view);
    // The index of the view's tab in the displays bar (-1 without one), for views that do not
    // store it themselves (FFT views).
    int TabIndexOf(const CView* view);

private:
    void GrowStrip(CWnd& viewBar);

    velotrace::dialogs::VTDisplaysPrprtBar& bar_;
    std::map<const CView*, VTViewPages> pages_;
    // The bars of FFT views (the displays bar keeps only those of time-domain views).
    std::map<const CView*, std::unique_ptr<velotrace::dialogs::VTDisplayPrprtBar>> fftBars_;
};

} // namespace velotrace::pages
