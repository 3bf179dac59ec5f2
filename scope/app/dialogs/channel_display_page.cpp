#include "scope/app/dialogs/channel_display_page.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/eng_units_dlg.h"
#include "scope/app/dialogs/spin_steps.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/multi_file_channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <QLabel>
#include <QSpinBox>
#include <cstdio>

namespace velotrace::dialogs {

namespace {

QString cssColour(COLORREF c) {
    return QString("#%1%2%3")
        .arg(GetRValue(c), 2, 16, QChar('0'))
        .arg(GetGValue(c), 2, 16, QChar('0'))
        .arg(GetBValue(c), 2, 16, QChar('0'));
}
} // namespace

VTChannelDisplayPrprtDlg::VTChannelDisplayPrprtDlg(CWnd* parent)
    : VTPropertyPage(IDD_CHANNEL_DISPLAY, parent) {}

BOOL VTChannelDisplayPrprtDlg::Create(CWnd* parent, VTChannel* channel) {
    channel_ = channel;
    return CDialog::Create(IDD_CHANNEL_DISPLAY, parent);
}

BOOL VTChannelDisplayPrprtDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ShowRecordText("1");
    VTCenterSpin(GetDlgItem(IDC_RECORD_SPIN));
    for (UINT id : {IDC_SCALE_TEXT, IDC_POSITION_TEXT})
        if (auto* label = dynamic_cast<CStatic*>(GetDlgItem(int(id))))
            if (label->label() != nullptr) {
                QFont bold = label->label()->font();
                bold.setBold(true);
                label->label()->setFont(bold);
            }
    SetColours(VTGetViewLinks().mainFrame->ActiveDisplay());
    SetDlgItemText(IDC_SCALE_TEXT, "1V/d");
    return TRUE;
}

VTTrace* VTChannelDisplayPrprtDlg::ActiveTrace(VTDisplay** display) const {
    *display = VTGetViewLinks().mainFrame->ActiveDisplay();
    return *display != nullptr && channel_ != nullptr ? (*display)->FindTrace(channel_) : nullptr;
}

void VTChannelDisplayPrprtDlg::SetColours(VTDisplay* display) {
    if (display == nullptr || channel_ == nullptr)
        return;
    const QString css = QString("QLabel { background-color: %1; color: %2; }")
                            .arg(cssColour(display->GetBackgroundColor()))
                            .arg(cssColour(channel_->GetColor()));
    for (UINT id : {IDC_SCALE_TEXT, IDC_POSITION_TEXT})
        if (auto* label = dynamic_cast<CStatic*>(GetDlgItem(int(id))))
            if (label->label() != nullptr)
                label->label()->setStyleSheet(css);
}

void VTChannelDisplayPrprtDlg::RefreshFromActiveDisplay() {
    SetColours(VTGetViewLinks().mainFrame->ActiveDisplay());
}

void VTChannelDisplayPrprtDlg::RefreshForActiveView() {
    RefreshForView(VTGetViewLinks().mainFrame->ActiveDisplay());
}

bool VTChannelDisplayPrprtDlg::IsLongNameChannel() const {
    return dynamic_cast<const VTChannelLongNameTree*>(channel_) != nullptr;
}

void VTChannelDisplayPrprtDlg::ShowScaleAndPosition(VTTrace* trace) {
    SetDlgItemText(IDC_SCALE_TEXT, trace->FormatVerticalScale().c_str());
    SetDlgItemText(IDC_POSITION_TEXT, trace->FormatVerticalPosition().c_str());
}

void VTChannelDisplayPrprtDlg::RefreshForView(CView* view) {
    auto* display = dynamic_cast<VTDisplay*>(view);
    if (display == nullptr || m_hWnd == nullptr || channel_ == nullptr)
        return;
    SetColours(display);
    VTTrace* trace = display->FindTrace(channel_);
    if (trace == nullptr)
        return;
    ShowScaleAndPosition(trace);
    if (!recordPending_) {
        if (trace->GetRecord() == -1)
            ShowRecordText(IsLongNameChannel() ? "1" : "All");
        else
            ShowRecordText(std::to_string(trace->GetRecord() + 1));
    }
    display->UpdateVerticalScroll();
    display->Invalidate(TRUE);
}

void VTChannelDisplayPrprtDlg::UpdatePositionText() {
    VTDisplay* display = nullptr;
    if (VTTrace* trace = ActiveTrace(&display))
        SetDlgItemText(IDC_POSITION_TEXT, trace->FormatVerticalPosition().c_str());
}

void VTChannelDisplayPrprtDlg::ShowRecordText(const std::string& text) {
    settingRecord_ = true;
    SetDlgItemText(IDC_RECORD_EDIT, text.c_str());
    settingRecord_ = false;
    recordPending_ = false;
}

void VTChannelDisplayPrprtDlg::SetRecordNumber(int n) {
    ShowRecordText(n == 0 ? std::string("All") : std::to_string(n));
}

void VTChannelDisplayPrprtDlg::ShowRecordControls(bool show) {
    for (UINT id : {IDC_RECORD_LABEL, IDC_RECORD_EDIT, IDC_RECORD_SPIN})
        if (CWnd* w = GetDlgItem(int(id)))
            w->ShowWindow(show ? SW_SHOW : SW_HIDE);
    VTGetViewLinks().channelsBar->RefreshCompositePage();
}

BOOL VTChannelDisplayPrprtDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDC_RECORD_EDIT && code == EN_CHANGE) {
        if (!settingRecord_)
            recordPending_ = true;
        return TRUE;
    }
    if (code != BN_CLICKED)
        return CDialog::OnCommand(wParam, lParam);
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (id == IDCANCEL)
        return TRUE;
    if (id == IDC_UNITS_BUTTON) {
        RunUnitsDialog();
        return TRUE;
    }
    VTDisplay* display = nullptr;
    VTTrace* trace = ActiveTrace(&display);
    if (trace == nullptr)
        return CDialog::OnCommand(wParam, lParam);
    switch (id) {
    case IDC_SCALE_DOWN:
        trace->StepScaleDown();
        ShowScaleAndPosition(trace);
        break;
    case IDC_SCALE_UP:
        trace->StepScaleUp();
        ShowScaleAndPosition(trace);
        break;
    case IDC_POSITION_DOWN:
        trace->StepPositionDown();
        SetDlgItemText(IDC_POSITION_TEXT, trace->FormatVerticalPosition().c_str());
        break;
    case IDC_POSITION_UP:
        trace->StepPositionUp();
        SetDlgItemText(IDC_POSITION_TEXT, trace->FormatVerticalPosition().c_str());
        break;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
    display->Invalidate(TRUE);
    return TRUE;
}

BOOL VTChannelDisplayPrprtDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == IDC_RECORD_SPIN && header->code == UDN_DELTAPOS) {
        auto* change = reinterpret_cast<NMUPDOWN*>(lParam);
        // This up-down counts up with its up arrow; the step takes the arrow as the page's
        // up-down reports it (up = -1), then the spin goes back to rest.
        const int delta = change->iDelta > 0 ? -1 : change->iDelta < 0 ? 1 : 0;
        if (delta != 0)
            StepRecord(delta);
        if (result != nullptr)
            *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

void VTChannelDisplayPrprtDlg::StepRecord(int delta) {
    VTDisplay* display = nullptr;
    VTTrace* trace = ActiveTrace(&display);
    if (trace == nullptr)
        return;
    BOOL ok = FALSE;
    int record = int(GetDlgItemInt(IDC_RECORD_EDIT, &ok, TRUE));
    if (!ok)
        record = trace->GetRecord() + 1;
    record -= delta;
    if (record <= 0) {
        zarn::ui::beepTone(1000, 100);
        record = 1;
    }
    trace->SetRecord(record - 1);
    ShowRecordText(std::to_string(trace->GetRecord() + 1));
    VTGetViewLinks().leftBar->Repaint(display);
    display->Invalidate(TRUE);
}

void VTChannelDisplayPrprtDlg::OnOK() {
    VTDisplay* display = nullptr;
    VTTrace* trace = ActiveTrace(&display);
    if (trace == nullptr)
        return;
    ShowScaleAndPosition(trace);
    if (recordPending_)
        ApplyRecordText();
    VTGetViewLinks().leftBar->Repaint(display);
    display->Invalidate(TRUE);
}

void VTChannelDisplayPrprtDlg::ApplyRecordText() {
    VTDisplay* display = nullptr;
    VTTrace* trace = ActiveTrace(&display);
    if (trace == nullptr)
        return;
    BOOL ok = FALSE;
    int n = int(GetDlgItemInt(IDC_RECORD_EDIT, &ok, TRUE));
    recordPending_ = false;
    if (!ok || n < 0)
        n = trace->GetRecord() + 1;
    if (n == 0 && IsLongNameChannel())
        n = 1;
    trace->SetRecord(n == 0 ? -1 : n - 1);
    SetRecordNumber(trace->GetRecord() + 1);
}

void VTChannelDisplayPrprtDlg::RunUnitsDialog() {
    if (channel_ == nullptr)
        return;
    VTEngUnitsDlg dialog(channel_->GetUnitsFactor(), channel_->GetEngUnits(), this);
    if (dialog.DoModal() == IDOK) {
        channel_->SetUnitsFactor(dialog.m_Factor);
        channel_->SetEngUnits(dialog.m_Units);
    }
    VTDisplay* display = nullptr;
    if (VTTrace* trace = ActiveTrace(&display))
        SetDlgItemText(IDC_SCALE_TEXT, trace->FormatVerticalScale().c_str());
}

} // namespace velotrace::dialogs
