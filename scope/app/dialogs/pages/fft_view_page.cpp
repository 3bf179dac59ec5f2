/*
 * Turns arrow clicks into changes of an FFT view's vertical limits, horizontal centre and span,
 * and lists the view's traces with check marks. OnNotify picks out the page's own spins and passes
 * the direction to Step, which reads the current value from the view, writes the new one and
 * refills the list. The page keeps no copy of these values, so changes made elsewhere are the
 * start of the next step.
 */
#include "scope/app/dialogs/pages/fft_view_page.h"

#include "platform/ui/core/controls.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/pages/fft_page_steps.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/dialogs/spin_steps.h"
#include "scope/app/views/fft_view.h"

namespace velotrace::pages {

namespace {
// Serves both to centre the spins and to filter notifications. A new spin needs an entry here and
// a case in Step.
constexpr UINT kSpins[] = {IDC_FV_MAX_SPIN, IDC_FV_MIN_SPIN, IDC_FV_BOTH_SPIN, IDC_FV_CENTER_SPIN,
                           IDC_FV_SPAN_SPIN};
} // namespace

VTFFTViewGeneralPrprtDlg::VTFFTViewGeneralPrprtDlg(CWnd* parent)
    : VTPropertyPage(IDD_FFT_VIEW_GENERAL, parent) {
    VTPagesModule();
}

BOOL VTFFTViewGeneralPrprtDlg::Create(VTAxView* view, CWnd* parent) {
    // Stored before creation, because OnInitDialog already fills the list from it.
    view_ = view;
    return CDialog::Create(IDD_FFT_VIEW_GENERAL, parent);
}

BOOL VTFFTViewGeneralPrprtDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    for (UINT id : kSpins)
        velotrace::dialogs::VTCenterSpin(GetDlgItem(int(id)));
    // The list must be attached before Refresh, which has nothing to fill until then.
    channels_.Attach(*this, IDC_FV_CHANNELS);
    Refresh();
    return TRUE;
}

// Does nothing before the window exists. With a null view the list is emptied.
void VTFFTViewGeneralPrprtDlg::Refresh() {
    if (m_hWnd != nullptr)
        channels_.FillFromFftView(view_);
}

void VTFFTViewGeneralPrprtDlg::Step(UINT id, bool up) {
    if (view_ == nullptr)
        return;
    const double sign = up ? 1.0 : -1.0;
    switch (id) {
    case IDC_FV_MAX_SPIN: {
        // The minimum is read before the maximum is set and written back last, so it ends on its
        // own snapped value even if setting the maximum moves it.
        const double minimum = VTSnapVerticalLimit(view_->GetVerticalMinimum());
        view_->SetVerticalMaximum(VTStepVerticalLimit(view_->GetVerticalMaximum(), up));
        view_->SetVerticalMinimum(minimum);
        break;
    }
    case IDC_FV_MIN_SPIN: {
        // The same in mirror image: here the maximum is held and written last.
        const double maximum = VTSnapVerticalLimit(view_->GetVerticalMaximum());
        view_->SetVerticalMinimum(VTStepVerticalLimit(view_->GetVerticalMinimum(), up));
        view_->SetVerticalMaximum(maximum);
        break;
    }
    case IDC_FV_BOTH_SPIN: {
        // Both new limits are worked out before either is written, so each step starts from an
        // untouched value.
        const double maximum = VTStepVerticalLimit(view_->GetVerticalMaximum(), up);
        const double minimum = VTStepVerticalLimit(view_->GetVerticalMinimum(), up);
        view_->SetVerticalMaximum(maximum);
        view_->SetVerticalMinimum(minimum);
        break;
    }
    case IDC_FV_CENTER_SPIN: {
        // The step size is taken from the value before the change, for the centre here and for the
        // span below.
        const double centre = view_->GetHorizontalCenter();
        view_->SetHorizontalCenter(centre + sign * VTHorizontalStep(centre));
        break;
    }
    case IDC_FV_SPAN_SPIN: {
        const double span = view_->GetHorizontalSpan();
        view_->SetHorizontalSpan(span + sign * VTHorizontalStep(span));
        break;
    }
    // An unknown number changes nothing, so the list is not refilled either.
    default:
        return;
    }
    Refresh();
}

BOOL VTFFTViewGeneralPrprtDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    // Enter and Escape stop here, since the base class would end the dialog on them. There is
    // nothing to apply: each step has already been written to the view.
    if (id == IDOK || id == IDCANCEL)
        return TRUE;
    return CDialog::OnCommand(wParam, lParam);
}

BOOL VTFFTViewGeneralPrprtDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header != nullptr && header->code == UDN_DELTAPOS)
        for (UINT id : kSpins)
            if (header->idFrom == id) {
                const int delta = reinterpret_cast<NMUPDOWN*>(lParam)->iDelta;
                // Only the direction is used, one step per notification whatever the size of
                // delta. A delta of 0 still counts as handled.
                if (delta != 0)
                    Step(id, delta > 0);
                if (result != nullptr)
                    *result = 0;
                return TRUE;
            }
    return CDialog::OnNotify(wParam, lParam, result);
}

LRESULT VTFFTViewGeneralPrprtDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // A request to refresh from outside refills the list and goes no further.
    if (msg == velotrace::dialogs::VTWM_COMPOSITE_REFRESH) {
        Refresh();
        return 0;
    }
    return VTPropertyPage::WindowProc(msg, wParam, lParam);
}

} // namespace velotrace::pages
