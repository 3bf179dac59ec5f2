#pragma once
// The "System Properties" bar: one tab per system (tabs at the bottom, the card's image and
// name), each showing the system's own bar with its card, trigger and depth pages.

#include "platform/ui/docking/docking.h"
#include "scope/app/shell/frame/tab_controls.h"

#include <memory>
#include <vector>

class VTSystem;

// The bar of one system: its pages in a tab control of their own.
class VTSystemPrprtBar : public CWnd {
public:
    ~VTSystemPrprtBar() override;
    BOOL Create(VTSystem* system, CWnd* parent);
    int OnCreate(CREATESTRUCT* cs) override;
    void OnDestroy() override;
    void UpdatePages();
    VTSystem* System() const { return system_; }
    VTPrprtTabCtrl& Tabs() { return tabs_; }
    // The pages (the card's general page, the trigger page, the depth page); null without a
    // card.
    CWnd* CardPage() const { return cardPage_.get(); }
    CWnd* TriggerPage() const { return triggerPage_.get(); }
    CWnd* DepthPage() const { return depthPage_.get(); }

private:
    void onPageChanging(NMHDR*, LRESULT* result);
    void onPageChange(NMHDR*, LRESULT* result);
    VTPrprtTabCtrl tabs_;
    VTSystem* system_ = nullptr;
    std::unique_ptr<CWnd> triggerPage_, cardPage_, depthPage_;
    int shownPage_ = -1;
};

class VTSystemsPrprtBar : public SECControlBar {
public:
    VTSystemsPrprtBar();
    ~VTSystemsPrprtBar() override;
    BOOL Create(CFrameWnd* frame);
    int OnCreate(CREATESTRUCT* cs) override;
    void OnDestroy() override;
    CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
    CSize CalcDynamicLayout(int length, DWORD mode) override;
    void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}

    VTSystemPrprtBar* AddSystem(VTSystem* system);
    void RemoveSystem(VTSystem* system);
    void SelectSystem(VTSystemPrprtBar* bar);
    VTSystemPrprtBar* BarOf(const VTSystem* system) const;
    VTMainTabCtrl& Tabs() { return tabs_; }

private:
    void onSelChanging(NMHDR*, LRESULT* result);
    void onSelChange(NMHDR*, LRESULT* result);
    VTSystemPrprtBar* barAt(int index) const;
    VTMainTabCtrl tabs_;
    std::vector<std::unique_ptr<VTSystemPrprtBar>> bars_;
};
