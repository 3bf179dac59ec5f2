#pragma once
// The " All " tab of the channels bar: the composite input and display pages that edit every
// visible trace of the active display at once.

#include "scope/app/dialogs/bar_tab_ctrl.h"

#include <memory>

class CView;

namespace velotrace::dialogs {

class VTChannelsPrprtBar;
class VTCompositeChannelParametersPrprtDlg;
class VTCompositeChannelDisplayPrprtDlg;

class VTCompositeChannelPrprtBar : public CWnd {
public:
    explicit VTCompositeChannelPrprtBar(VTChannelsPrprtBar* owner);
    ~VTCompositeChannelPrprtBar() override;

    BOOL Create(CWnd* tabs);
    void RemoveInputPage();
    // 0: the input page at index 0; 1: the display page at the end.
    void EnsurePage(int which);
    void RefreshCurrentPage();
    // Selects the channels bar's remembered page index when this bar has that many tabs.
    void SelectPage();
    void SetView(CView* view);

    VTBarTabCtrl& Tabs() { return tabs_; }
    VTCompositeChannelParametersPrprtDlg* InputPage() const { return input_.get(); }
    VTCompositeChannelDisplayPrprtDlg* DisplayPage() const { return display_.get(); }

protected:
    int OnCreate(CREATESTRUCT* cs) override;
    void OnDestroy() override;
    void OnSetFocus(CWnd* old) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnSelChanging();
    void OnSelChange(bool remember);

    VTChannelsPrprtBar* owner_;
    VTBarTabCtrl tabs_;
    std::unique_ptr<VTCompositeChannelParametersPrprtDlg> input_;
    std::unique_ptr<VTCompositeChannelDisplayPrprtDlg> display_;
};

} // namespace velotrace::dialogs
