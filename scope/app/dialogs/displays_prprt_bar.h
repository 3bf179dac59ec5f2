#pragma once
// "Display Properties": one tab per view, each showing that view's small bar of pages;
// picking a tab activates the view's window.

#include "platform/ui/docking/docking.h"
#include "scope/app/dialogs/bar_tab_ctrl.h"
#include "scope/app/views/view_links.h"

#include <map>
#include <memory>

class CView;
class VTView;

namespace velotrace::dialogs {

// The small bar of one view: a tab strip of the view's pages (they join as they are built).
class VTDisplayPrprtBar : public CWnd {
public:
    ~VTDisplayPrprtBar() override;
    BOOL Create(CView* view, CWnd* tabs);
    void RefreshPages();
    CView* View() const { return view_; }
    VTBarTabCtrl& Tabs() { return tabs_; }

protected:
    int OnCreate(CREATESTRUCT* cs) override;
    void OnDestroy() override;
    // The user's pick of a page tab shows that page in place of the one shown.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CView* view_ = nullptr;
    VTBarTabCtrl tabs_;
};

class VTDisplaysPrprtBar : public SECControlBar {
public:
    VTDisplaysPrprtBar();
    ~VTDisplaysPrprtBar() override;

    BOOL Create(CFrameWnd* parent);
    // The new view's bar (this bar keeps it until RemoveView); null for a view of another kind
    // or on failure.
    VTDisplayPrprtBar* AddView(VTView* view);
    void RemoveView(VTDisplayPrprtBar* bar);
    void UpdateViewTitle(VTView* view);
    void SelectTab(int index);
    VTDisplayPrprtBar* BarOf(const CView* view) const;
    VTBarTabCtrl& Tabs() { return tabs_; }

    CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
    CSize CalcDynamicLayout(int length, DWORD mode) override;
    void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}

    void OnSelChanging();
    void OnSelChange();

protected:
    int OnCreate(CREATESTRUCT* cs) override;
    void OnDestroy() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    VTBarTabCtrl tabs_;
    std::map<const CView*, std::unique_ptr<VTDisplayPrprtBar>> bars_;
};

// The views' calls to the displays bar.
class VTDisplaysBarViewLink : public VTDisplaysBarLink {
public:
    explicit VTDisplaysBarViewLink(VTDisplaysPrprtBar& bar) : bar_(bar) {}
    void AddView(VTView* view) override { bar_.AddView(view); }
    void RemoveView(VTView* view) override;
    void RefreshPages(VTDisplay* display) override;

private:
    VTDisplaysPrprtBar& bar_;
};

} // namespace velotrace::dialogs
