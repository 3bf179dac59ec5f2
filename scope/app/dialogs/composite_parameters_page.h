#pragma once
// The " All " tab's "QX Input" page: the input page's controls acting on every visible
// hardware trace of the display. A box shows its third state and a toggle "--" when the
// channels differ; changes go through each channel's own input page, so the single-channel
// rules apply to each.

#include "scope/app/dialogs/channel_parameters_page.h"

#include <map>
#include <vector>

class CView;
class VTDisplay;

namespace velotrace::dialogs {

class VTChannelsPrprtBar;

class VTCompositeChannelParametersPrprtDlg : public VTChannelParametersPrprtDlg {
public:
    VTCompositeChannelParametersPrprtDlg(CWnd* parent, VTChannelsPrprtBar* bar);

    // The composite page reloads on its refresh message and on focus, not on this call.
    void Refresh() override {}
    void OnRangeChange() override;
    void OnDiffInput() override;
    void OnFilter() override;
    void OnDirectAdc() override;
    void OnCouplingClicked() override;
    void OnImpedanceClicked() override;
    void OnInvert() override;
    void OnOffsetCheck() override;
    LRESULT StepOffset(int delta) override;

    virtual void RefreshDiffInput();
    virtual void RefreshFilter();
    virtual void RefreshImpedance();
    virtual void RefreshCoupling();
    virtual void RefreshRange();
    virtual void RefreshInvert();
    virtual void RefreshOffset();
    virtual void RefreshDirectAdc();

    // The capability pass and every refresh operation.
    void Reload();

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    VTDisplay* Display() const;
    // The input pages of the visible hardware traces, in trace order.
    std::vector<VTChannelParametersPrprtDlg*> Pages() const;
    bool AnyZoom() const;
    void RefreshBox(UINT id, bool zoomDisables);
    // Sets the same box on every card channel's page and runs its handler.
    void ApplyBox(UINT id, void (VTChannelParametersPrprtDlg::*handler)());
    void EnterDirectAdcState();
    void WriteOffsetPercent(float percent);

    bool anyOffset_ = false;
    std::map<UINT, UINT> shownState_; // the state each three-state box was last given
};

} // namespace velotrace::dialogs
