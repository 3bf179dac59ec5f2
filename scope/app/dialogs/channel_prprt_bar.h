#pragma once
// The small bar of one channel inside the channels bar: a tab strip of the channel's pages
// (input for a hardware channel, then "Trace" and "Drawing"). The channel owns it.

#include "scope/app/dialogs/bar_tab_ctrl.h"
#include "scope/app/model/model_links.h"

#include <memory>

class CView;
class VTChannel;

namespace velotrace::dialogs {

class VTChannelParametersPrprtDlg;
class VTChannelDisplayPrprtDlg;
class VTTraceStylesPrprtDlg;
class VTChannelsPrprtBar;

class VTChannelPrprtBar : public CWnd, public VTChannelPage {
public:
    explicit VTChannelPrprtBar(VTChannelsPrprtBar* owner);
    ~VTChannelPrprtBar() override;

    // Creates the bar, child and hidden, inside `tabs` for `channel`.
    BOOL Create(CWnd* tabs, VTChannel* channel);
    // Every page against the main frame's active display, or against `view`.
    void RefreshPages();
    void RefreshPagesForView(CView* view);
    // The remembered page index (0 first page, 1 "Trace", 2 "Drawing") shown in this bar.
    void SelectPageIndex(int index);
    CWnd* GetPage(int index) const;

    VTChannel* Channel() const { return channel_; }
    VTBarTabCtrl& Tabs() { return tabs_; }
    bool HasFirstPage() const { return input_ != nullptr; }
    VTChannelParametersPrprtDlg* InputPage() const { return input_.get(); }
    VTChannelDisplayPrprtDlg* DisplayPage() const { return display_.get(); }
    VTTraceStylesPrprtDlg* StylesPage() const { return styles_.get(); }

    // The channel's calls (VTChannelPage).
    void RefreshFromActiveDisplay() override;
    void UpdatePositionText() override;
    void SetInvertCheck(bool invert) override;

protected:
    int OnCreate(CREATESTRUCT* cs) override;
    void OnDestroy() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnSelChanging();
    void OnSelChange(bool remember);

    VTChannelsPrprtBar* owner_;
    VTChannel* channel_ = nullptr;
    VTBarTabCtrl tabs_;
    std::unique_ptr<VTChannelParametersPrprtDlg> input_;
    std::unique_ptr<VTChannelDisplayPrprtDlg> display_;
    std::unique_ptr<VTTraceStylesPrprtDlg> styles_;
};

// Lays out a bar's pages: the strip (largest width + 5) x (largest height + item height + 7)
// at (2, 2), the bar 5 pixels wider and taller still.
void VTSizeBarToPages(CWnd& bar, VTBarTabCtrl& tabs, int largestWidth, int largestHeight);
// Places the page of `tabs`' current tab below the tabs, shown, with the focus.
void VTShowCurrentPage(VTBarTabCtrl& tabs);
void VTHideCurrentPage(VTBarTabCtrl& tabs);

} // namespace velotrace::dialogs
