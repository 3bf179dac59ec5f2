#pragma once
// "Channel Properties": the docking bar whose tabs are the visible traces of the active view,
// each showing that channel's small bar, with the " All " tab in front.

#include "platform/ui/docking/docking.h"
#include "scope/app/dialogs/bar_tab_ctrl.h"
#include "scope/app/views/view_links.h"

#include <memory>
#include <vector>

class CView;
class VTChannel;

namespace velotrace::dialogs {

class VTChannelPrprtBar;
class VTCompositeChannelPrprtBar;
class VTCompositeChannelDisplayPrprtDlg;

class VTChannelsPrprtBar : public SECControlBar {
public:
    VTChannelsPrprtBar();
    ~VTChannelsPrprtBar() override;

    BOOL Create(CFrameWnd* parent);
    // A new bar for `channel`, not yet a tab; null on failure. The caller stores it in the
    // channel, which owns it.
    VTChannelPrprtBar* CreateChannelBar(VTChannel* channel);
    // Rebuilds the tabs for `view` (nothing when it is the view last shown, unless forced).
    void ShowView(CView* view, bool force);
    void SelectChannelTab(VTChannelPrprtBar* bar);
    void RemoveChannelBar(VTChannelPrprtBar* bar);
    void RefreshCompositePage();
    void SetCompositeView(CView* view);
    VTCompositeChannelDisplayPrprtDlg* GetCompositeDisplayPage() const;
    void EnableCompositeRangeCombo();
    void SetLastPageIndex(int index) { lastPageIndex_ = index; }
    int LastPageIndex() const { return lastPageIndex_; }

    // Whether the "SmartTab" setting is on (the shell keeps it).
    static void SetSmartTab(bool on);
    static bool SmartTab();

    VTBarTabCtrl& Tabs() { return tabs_; }
    VTCompositeChannelPrprtBar* CompositeBar() const { return composite_.get(); }
    CView* LastShown() const { return lastShown_; }
    // Whether the visible traces of `view` differ from those the tabs were last built for.
    bool VisibleTracesChanged(CView* view) const;
    // How many times the tabs were rebuilt (a rebuild hides and deletes every tab).
    int RebuildCount() const { return rebuilds_; }

    CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
    CSize CalcDynamicLayout(int length, DWORD mode) override;
    void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}

    // The selection handlers of the strip (also run by the entry points).
    void OnSelChanging();
    void OnSelChange();

protected:
    int OnCreate(CREATESTRUCT* cs) override;
    void OnDestroy() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void Grow(CWnd& bar, int x, int y);

    VTBarTabCtrl tabs_;
    std::unique_ptr<VTCompositeChannelPrprtBar> composite_;
    CView* lastShown_ = nullptr;
    int lastPageIndex_ = 0;
    int rebuilds_ = 0;
    std::vector<const void*> shownTraces_; // the visible traces of the last rebuild
};

// Widens a docked bar's dock to what the bar's layout asks for.
void VTFitDock(SECControlBar& bar);

// The views' calls to the channels bar.
class VTChannelsBarViewLink : public VTChannelsBarLink {
public:
    explicit VTChannelsBarViewLink(VTChannelsPrprtBar& bar) : bar_(bar) {}
    void ShowView(VTDisplay* display) override;
    void SelectChannelTab(VTChannel* channel) override;
    void RefreshCompositePage() override { bar_.RefreshCompositePage(); }
    void ShowRecordControls(VTChannel* channel, bool show) override;
    void SetRecordNumber(VTChannel* channel, int32_t n) override;
    void StepCompositeScale(bool down) override;

private:
    VTChannelsPrprtBar& bar_;
};

} // namespace velotrace::dialogs
