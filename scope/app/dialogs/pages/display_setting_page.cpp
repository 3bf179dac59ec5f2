/*
 * Edits a view's grid, axes, colours, marker lines and persistence, writing each change to the
 * view at once. UpdateControls reads the state back, both at creation and on the composite refresh
 * message. Persistence has three states in the view: -1 is infinite, 0 is none and a positive
 * value is a time in milliseconds. The page keeps the finite time in time_ and a switched-off time
 * in remembered_, so that leaving infinite or checking the finite box again can bring a value
 * back.
 */
#include "scope/app/dialogs/pages/display_setting_page.h"

#include "platform/ui/core/controls.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/dialogs/spin_steps.h"
#include "scope/app/views/vt_display.h"

#include <cstdio>

namespace velotrace::pages {

namespace {
// One click of the spin, and also the time the finite box starts with when nothing is remembered.
constexpr uint32_t kPersistenceStepMs = 500;
} // namespace

VTDisplaySettingPrprtDlg::VTDisplaySettingPrprtDlg(CWnd* parent)
    : VTPropertyPage(IDD_DISPLAY_SETTINGS, parent) {
    VTPagesModule();
}

BOOL VTDisplaySettingPrprtDlg::Create(VTView* view, CWnd* parent) {
    // Set before the window is created, because OnInitDialog calls UpdateControls, which returns
    // at once without a view.
    view_ = view;
    return CDialog::Create(IDD_DISPLAY_SETTINGS, parent);
}

BOOL VTDisplaySettingPrprtDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    velotrace::dialogs::VTCenterSpin(GetDlgItem(int(IDC_DS_PERSISTENCE_SPIN)));
    UpdateControls();
    return TRUE;
}

void VTDisplaySettingPrprtDlg::ShowControl(UINT id, bool show) {
    if (CWnd* w = GetDlgItem(int(id)))
        w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void VTDisplaySettingPrprtDlg::UpdateControls() {
    if (view_ == nullptr || m_hWnd == nullptr)
        return;
    CheckDlgButton(IDC_DS_GRID, view_->GetGridVisible() != 0 ? 1 : 0);
    CheckDlgButton(IDC_DS_X_AXIS, view_->GetXAxisVisible() != 0 ? 1 : 0);
    CheckDlgButton(IDC_DS_Y_AXIS, view_->GetYAxisVisible() != 0 ? 1 : 0);
    auto* display = dynamic_cast<VTDisplay*>(view_);
    // Trigger and zero lines exist only on a VTDisplay, so for another view both boxes are
    // disabled and left unread.
    for (UINT id : {IDC_DS_TRIGGER_LINES, IDC_DS_ZERO_LINES})
        if (CWnd* w = GetDlgItem(int(id)))
            w->EnableWindow(display != nullptr ? TRUE : FALSE);
    if (display != nullptr) {
        CheckDlgButton(IDC_DS_TRIGGER_LINES, display->GetTriggerLines() != 0 ? 1 : 0);
        CheckDlgButton(IDC_DS_ZERO_LINES, display->GetZeroLines() != 0 ? 1 : 0);
    }
    const int persistence = view_->GetPersistence();
    if (persistence == -1) {
        CheckDlgButton(IDC_DS_INFINITE, 1);
        ShowControl(IDC_DS_PERSISTENCE_SPIN, false);
        ShowControl(IDC_DS_FINITE, false);
        // time_ is left as it was, so unchecking the infinite box returns to the last finite time
        // this page held.
        return;
    }
    CheckDlgButton(IDC_DS_INFINITE, 0);
    ShowControl(IDC_DS_FINITE, true);
    // A negative value other than -1 counts as no persistence, which also keeps it from wrapping
    // to a huge unsigned time.
    time_ = persistence > 0 ? uint32_t(persistence) : 0;
    ShowTime();
}

// Caption, check mark and spin all follow time_: 1500 shows "1.5 s" with the box checked and the
// spin visible, 0 shows "none" with the box unchecked and the spin hidden.
void VTDisplaySettingPrprtDlg::ShowTime() {
    if (time_ != 0) {
        char caption[32];
        std::snprintf(caption, sizeof caption, "%.1f s", time_ / 1000.0);
        SetDlgItemText(IDC_DS_FINITE, caption);
        CheckDlgButton(IDC_DS_FINITE, 1);
        ShowControl(IDC_DS_PERSISTENCE_SPIN, true);
    } else {
        SetDlgItemText(IDC_DS_FINITE, "none");
        CheckDlgButton(IDC_DS_FINITE, 0);
        ShowControl(IDC_DS_PERSISTENCE_SPIN, false);
    }
}

void VTDisplaySettingPrprtDlg::EraseDisplay() {
    if (auto* display = dynamic_cast<VTDisplay*>(view_))
        display->EraseDisplay();
}

void VTDisplaySettingPrprtDlg::Repaint() {
    if (view_ != nullptr && view_->m_hWnd != nullptr) {
        view_->Invalidate(TRUE);
        view_->UpdateWindow();
    }
}

// Handles the five check boxes. view_ is used unchecked because OnCommand, its caller, has already
// turned away a null view.
void VTDisplaySettingPrprtDlg::OnFlag(UINT id) {
    const int on = IsDlgButtonChecked(int(id)) != 0 ? 1 : 0;
    auto* display = dynamic_cast<VTDisplay*>(view_);
    switch (id) {
    case IDC_DS_GRID:
        view_->SetGridVisible(on);
        break;
    case IDC_DS_X_AXIS:
        view_->SetXAxisVisible(on);
        break;
    case IDC_DS_Y_AXIS:
        view_->SetYAxisVisible(on);
        break;
    case IDC_DS_TRIGGER_LINES:
    case IDC_DS_ZERO_LINES:
        if (display == nullptr)
            return;
        if (id == IDC_DS_TRIGGER_LINES)
            display->SetTriggerLines(on);
        else
            display->SetZeroLines(on);
        // The line flags belong to the display, which is asked to update its settings page before
        // the view is repainted.
        display->UpdateSettingsPage();
        break;
    default:
        return;
    }
    Repaint();
}

void VTDisplaySettingPrprtDlg::OnInfinite() {
    if (IsDlgButtonChecked(IDC_DS_INFINITE) != 0) {
        view_->SetPersistence(-1);
        ShowControl(IDC_DS_PERSISTENCE_SPIN, false);
        ShowControl(IDC_DS_FINITE, false);
        return;
    }
    // The spin returns only for a nonzero time, the same rule ShowTime keeps.
    ShowControl(IDC_DS_PERSISTENCE_SPIN, time_ != 0);
    ShowControl(IDC_DS_FINITE, true);
    view_->SetPersistence(int(time_));
    // What built up under infinite persistence is cleared, so that old traces do not stay on the
    // screen.
    EraseDisplay();
}

void VTDisplaySettingPrprtDlg::OnFinite() {
    if (IsDlgButtonChecked(IDC_DS_FINITE) != 0) {
        // With 1500 ms set, unchecking stores 1500 in remembered_ and sets time_ to 0; checking
        // again restores 1500. If nothing was remembered, the time starts at 500.
        time_ = remembered_ != 0 ? remembered_ : kPersistenceStepMs;
        view_->SetPersistence(int(time_));
        ShowTime();
        return;
    }
    remembered_ = time_;
    time_ = 0;
    view_->SetPersistence(0);
    ShowTime();
    EraseDisplay();
}

void VTDisplaySettingPrprtDlg::StepPersistence(bool longer) {
    if (longer)
        time_ += kPersistenceStepMs;
    else
        time_ = time_ <= kPersistenceStepMs ? 0 : time_ - kPersistenceStepMs;
    view_->SetPersistence(int(time_));
    // At 0 this also hides the spin, so the finite box is the way back. Stepping down does not
    // write remembered_, so the box restores the time it last switched off, or 500.
    ShowTime();
    if (time_ == 0)
        EraseDisplay();
}

BOOL VTDisplaySettingPrprtDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDOK || id == IDCANCEL)
        return TRUE;
    // Past this point there is a view and the notification is a click, which the handlers below
    // rely on.
    if (view_ == nullptr || code != BN_CLICKED)
        return CDialog::OnCommand(wParam, lParam);
    switch (id) {
    case IDC_DS_GRID:
    case IDC_DS_X_AXIS:
    case IDC_DS_Y_AXIS:
    case IDC_DS_TRIGGER_LINES:
    case IDC_DS_ZERO_LINES:
        OnFlag(id);
        return TRUE;
    case IDC_DS_BACK_COLOR:
        view_->ChooseColor(1); // the time-base label follows through the displays bar
        return TRUE;
    case IDC_DS_GRID_COLOR:
        view_->ChooseColor(2);
        return TRUE;
    case IDC_DS_X_AXIS_COLOR:
        view_->ChooseColor(3);
        return TRUE;
    case IDC_DS_Y_AXIS_COLOR:
        view_->ChooseColor(4);
        return TRUE;
    case IDC_DS_INFINITE:
        OnInfinite();
        return TRUE;
    case IDC_DS_FINITE:
        OnFinite();
        return TRUE;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
}

BOOL VTDisplaySettingPrprtDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == IDC_DS_PERSISTENCE_SPIN &&
        header->code == UDN_DELTAPOS) {
        // The up arrow makes the persistence longer, the down arrow shorter.
        const int delta = reinterpret_cast<NMUPDOWN*>(lParam)->iDelta;
        // Only the sign of the delta counts, so an accelerated spin that reports a larger delta
        // still moves by one step of 500 ms.
        if (delta != 0 && view_ != nullptr)
            StepPersistence(delta > 0);
        if (result != nullptr)
            *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

LRESULT VTDisplaySettingPrprtDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == velotrace::dialogs::VTWM_COMPOSITE_REFRESH) {
        UpdateControls();
        return 0;
    }
    return VTPropertyPage::WindowProc(msg, wParam, lParam);
}

} // namespace velotrace::pages
