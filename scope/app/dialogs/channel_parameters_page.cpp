#include "scope/app/dialogs/channel_parameters_page.h"

#include "platform/ui/core/controls.h"
#include "scope/app/dialogs/channels_prprt_bar.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/range_combo.h"
#include "scope/app/dialogs/spin_steps.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace velotrace::dialogs {

namespace {
std::string percentText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(value));
    return text;
}
} // namespace

VTChannelParametersPrprtDlg::VTChannelParametersPrprtDlg(CWnd* parent)
    : VTPropertyPage(IDD_CHANNEL_PARAMETERS, parent) {}

BOOL VTChannelParametersPrprtDlg::Create(CWnd* parent, VTChannel* channel) {
    channel_ = channel;
    return CDialog::Create(IDD_CHANNEL_PARAMETERS, parent);
}

void VTChannelParametersPrprtDlg::Enable(UINT id, bool on) {
    if (CWnd* w = GetDlgItem(int(id)))
        w->EnableWindow(on ? TRUE : FALSE);
}

void VTChannelParametersPrprtDlg::Show(UINT id, bool on) {
    if (CWnd* w = GetDlgItem(int(id)))
        w->ShowWindow(on ? SW_SHOW : SW_HIDE);
}

void VTChannelParametersPrprtDlg::ShowOffset(bool on) {
    for (UINT id : {IDC_OFFSET_EDIT, IDC_OFFSET_CHECK, IDC_OFFSET_SPIN})
        Show(id, on);
}

CComboBox* VTChannelParametersPrprtDlg::RangeCombo() const {
    return dynamic_cast<CComboBox*>(GetDlgItem(IDC_RANGE_COMBO));
}

void VTChannelParametersPrprtDlg::FillRanges() {
    if (CComboBox* combo = RangeCombo(); combo != nullptr && channel_ != nullptr) {
        VTRangeComboTarget target(*combo);
        channel_->FillRangeCombo(target);
    }
}

uint32_t VTChannelParametersPrprtDlg::CurrentRangeFlags() const {
    const _InputRangeEntry* entry = channel_ != nullptr ? channel_->CurrentRange() : nullptr;
    return entry != nullptr ? entry->Mask : 0;
}

void VTChannelParametersPrprtDlg::ShowCoupling(uint32_t coupling) {
    SetDlgItemText(IDC_COUPLING, coupling == 2 ? "AC" : "DC");
    CheckDlgButton(IDC_COUPLING, coupling == 2 ? 1 : 0);
}

void VTChannelParametersPrprtDlg::ShowImpedance(uint32_t ohms) {
    SetDlgItemText(IDC_IMPEDANCE, ohms == 50 ? "50 Ohm" : "1 MOhm");
    CheckDlgButton(IDC_IMPEDANCE, ohms == 50 ? 0 : 1);
}

BOOL VTChannelParametersPrprtDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    rangeCombo_.Attach(RangeCombo());
    VTCenterSpin(GetDlgItem(IDC_OFFSET_SPIN));
    Show(IDC_INVERT, false);
    if (channel_ == nullptr)
        return TRUE;
    const uint32_t flags = channel_->RangeMaskUnion();
    if ((flags & kRangeFlags50Ohm) == 0) {
        ShowImpedance(1000000);
        Enable(IDC_IMPEDANCE, false);
        Enable(IDC_IMPEDANCE_LABEL, false);
    } else if ((flags & kRangeFlags1MOhm) == 0) {
        ShowImpedance(50);
        Enable(IDC_IMPEDANCE, false);
        Enable(IDC_IMPEDANCE_LABEL, false);
    }
    if ((flags & kRangeFlagsDc) == 0) {
        ShowCoupling(2);
        Enable(IDC_COUPLING, false);
    } else if ((flags & kRangeFlagsAc) == 0) {
        ShowCoupling(1);
        Enable(IDC_COUPLING, false);
    }
    if (VTCard* card = channel_->Card()) {
        float low = 0, high = 0;
        bool available = false;
        card->GetOffsetLimits(low, high, available);
        if (available) {
            offsetLow_ = std::min(low, high);
            offsetHigh_ = std::max(low, high);
            ShowOffset(true);
            offsetPercent_ = std::clamp(offsetPercent_, offsetLow_, offsetHigh_);
            const bool on = IsDlgButtonChecked(IDC_OFFSET_CHECK) != 0;
            Enable(IDC_OFFSET_SPIN, on);
            Enable(IDC_OFFSET_EDIT, on);
        }
    }
    Refresh();
    return TRUE;
}

void VTChannelParametersPrprtDlg::Refresh() {
    ShowOffset(false);
    offsetPercent_ = 0;
    if (channel_ == nullptr || m_hWnd == nullptr)
        return;
    Enable(IDC_IMPEDANCE, true);
    Enable(IDC_IMPEDANCE_LABEL, true);
    const uint32_t couplings = channel_->GetCouplingMask();
    const bool bothCouplings = (couplings & kRangeFlagsAc) == kRangeFlagsAc &&
                               (couplings & kRangeFlagsDc) == kRangeFlagsDc;
    Enable(IDC_COUPLING, bothCouplings);
    Enable(IDC_COUPLING_LABEL, bothCouplings);
    for (UINT id : {IDC_FILTER, IDC_INVERT, IDC_RANGE_COMBO, IDC_RANGE_LABEL, IDC_OFFSET_EDIT,
                    IDC_OFFSET_CHECK, IDC_OFFSET_SPIN, IDC_DIFF_INPUT})
        Enable(id, true);

    VTCard* card = channel_->Card();
    if (card != nullptr) {
        if (channelsBar_ != nullptr)
            channelsBar_->EnableCompositeRangeCombo();
        FillRanges();
    } else {
        Enable(IDC_RANGE_COMBO, false);
    }
    SetInvertCheck(channel_->Invert() ? 1 : 0);

    const uint32_t entry = CurrentRangeFlags();
    const bool diff = (entry & kRangeFlagsDiff) != 0;
    Show(IDC_DIFF_INPUT, diff);
    if (diff)
        CheckDlgButton(IDC_DIFF_INPUT, channel_->Differential() ? 1 : 0);

    ShowOffset(card != nullptr && card->HasOffsetAdjust());
    const bool directAdc = card != nullptr && card->IsDirectAdcSelectable();
    Show(IDC_DIRECT_ADC, directAdc);
    if (directAdc)
        CheckDlgButton(IDC_DIRECT_ADC, channel_->IsDirectAdc() ? 1 : 0);

    ShowCoupling(channel_->ConfiguredCoupling());
    ShowImpedance(channel_->ConfiguredImpedance() == 50 ? 50 : 1000000);
    const bool bothImpedances = (entry & kRangeFlags1MOhm) != 0 && (entry & kRangeFlags50Ohm) != 0;
    Enable(IDC_IMPEDANCE, bothImpedances);
    Enable(IDC_IMPEDANCE_LABEL, bothImpedances);

    const bool filter = card != nullptr && IsChannelFilterAvailable(card->SystemHandle()) != 0;
    Show(IDC_FILTER, filter);
    if (filter)
        CheckDlgButton(IDC_FILTER, channel_->Filter() ? 1 : 0);

    // The offset in percent of half the input range.
    const double range = channel_->ConfiguredRange();
    double offset = channel_->GetConfiguredDcOffset();
    if (range > 0)
        offset = std::clamp(offset, -range / 2, range / 2);
    offsetPercent_ = range > 0 ? float(offset / 10 / (range / 2000)) : 0.0f;
    SetDlgItemText(IDC_OFFSET_EDIT, percentText(offsetPercent_).c_str());
    if (offset == 0) {
        Enable(IDC_OFFSET_EDIT, false);
        CheckDlgButton(IDC_OFFSET_CHECK, 0);
    } else {
        CheckDlgButton(IDC_OFFSET_CHECK, 1);
    }

    if (directAdc && channel_->IsDirectAdc()) {
        SetDlgItemText(IDC_IMPEDANCE, "50 Ohm");
        CheckDlgButton(IDC_IMPEDANCE, 0);
        SetDlgItemText(IDC_COUPLING, "AC");
        CheckDlgButton(IDC_COUPLING, 1);
        for (UINT id : {IDC_FILTER, IDC_DIFF_INPUT, IDC_INVERT}) {
            CheckDlgButton(int(id), 0);
            Enable(id, false);
        }
        char adcRange[64] = {};
        GetDirectAdcRange(card->SystemHandle(), adcRange);
        const QString wanted = QString::fromLocal8Bit(adcRange).chopped(
            std::min<qsizetype>(1, qsizetype(std::strlen(adcRange))));
        if (CComboBox* combo = RangeCombo())
            for (int i = 0; i < combo->GetCount(); ++i) {
                const QString text = QString::fromStdString(combo->GetLBText(i));
                if (text.chopped(std::min<qsizetype>(1, text.size()))
                        .compare(wanted, Qt::CaseInsensitive) == 0) {
                    combo->SetCurSel(i);
                    break;
                }
            }
        for (UINT id :
             {IDC_IMPEDANCE, IDC_IMPEDANCE_LABEL, IDC_COUPLING, IDC_COUPLING_LABEL, IDC_RANGE_COMBO,
              IDC_RANGE_LABEL, IDC_OFFSET_EDIT, IDC_OFFSET_CHECK, IDC_OFFSET_SPIN})
            Enable(id, false);
    }
    if (channel_->IsZoom())
        for (UINT id : {IDC_RANGE_COMBO, IDC_RANGE_LABEL, IDC_COUPLING, IDC_COUPLING_LABEL,
                        IDC_IMPEDANCE, IDC_IMPEDANCE_LABEL, IDC_DIFF_INPUT, IDC_INVERT, IDC_FILTER,
                        IDC_DIRECT_ADC, IDC_OFFSET_CHECK, IDC_OFFSET_EDIT, IDC_OFFSET_SPIN})
            Enable(id, false);
}

void VTChannelParametersPrprtDlg::SetInvertCheck(int flag) {
    if (flag == 1 && IsDlgButtonChecked(IDC_INVERT) == 0)
        CheckDlgButton(IDC_INVERT, 1);
    else if (flag == 0 && IsDlgButtonChecked(IDC_INVERT) != 0)
        CheckDlgButton(IDC_INVERT, 0);
}

void VTChannelParametersPrprtDlg::SetOffsetCheck(int flag) {
    if (flag == 1 && IsDlgButtonChecked(IDC_OFFSET_CHECK) == 0)
        CheckDlgButton(IDC_OFFSET_CHECK, 1);
    else if (flag == 0 && IsDlgButtonChecked(IDC_OFFSET_CHECK) != 0)
        CheckDlgButton(IDC_OFFSET_CHECK, 0);
}

BOOL VTChannelParametersPrprtDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDC_RANGE_COMBO) {
        if (code == CBN_SELCHANGE)
            OnRangeChange();
        return TRUE;
    }
    if (code != BN_CLICKED)
        return CDialog::OnCommand(wParam, lParam);
    switch (id) {
    case IDOK:
        OnOK();
        break;
    case IDCANCEL:
        break;
    case IDC_DIFF_INPUT:
        OnDiffInput();
        break;
    case IDC_FILTER:
        OnFilter();
        break;
    case IDC_DIRECT_ADC:
        OnDirectAdc();
        break;
    case IDC_COUPLING:
        OnCouplingClicked();
        break;
    case IDC_IMPEDANCE:
        OnImpedanceClicked();
        break;
    case IDC_INVERT:
        OnInvert();
        break;
    case IDC_OFFSET_CHECK:
        OnOffsetCheck();
        break;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
    return TRUE;
}

BOOL VTChannelParametersPrprtDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == IDC_OFFSET_SPIN && header->code == UDN_DELTAPOS) {
        // This up-down counts up with its up arrow; the page's step takes up as -1.
        const int delta = reinterpret_cast<NMUPDOWN*>(lParam)->iDelta;
        const LRESULT answer = StepOffset(delta > 0 ? -1 : delta < 0 ? 1 : 0);
        if (result != nullptr)
            *result = answer;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

void VTChannelParametersPrprtDlg::OnRangeChange() {
    CComboBox* combo = RangeCombo();
    if (combo == nullptr || channel_ == nullptr || combo->GetCurSel() < 0)
        return;
    channel_->SetRangeIndex(int32_t(combo->GetItemData(combo->GetCurSel())));
    Refresh();
}

void VTChannelParametersPrprtDlg::OnDiffInput() {
    if (channel_ != nullptr)
        channel_->SetDiffInput(IsDlgButtonChecked(IDC_DIFF_INPUT) != 0);
}

void VTChannelParametersPrprtDlg::OnFilter() {
    if (channel_ != nullptr)
        channel_->SetFilter(IsDlgButtonChecked(IDC_FILTER) != 0);
}

void VTChannelParametersPrprtDlg::OnDirectAdc() {
    if (channel_ == nullptr)
        return;
    channel_->SetDirectAdc(IsDlgButtonChecked(IDC_DIRECT_ADC) != 0);
    Refresh();
}

void VTChannelParametersPrprtDlg::OnCouplingClicked() {
    SetCoupling(-1);
}

void VTChannelParametersPrprtDlg::SetCoupling(int coupling) {
    if (channel_ == nullptr)
        return;
    uint32_t value = uint32_t(coupling);
    if (coupling == -1)
        value = channel_->ConfiguredCoupling() == 2 ? 1 : 2;
    channel_->SetCoupling(value);
    ShowCoupling(channel_->ConfiguredCoupling());
    FillRanges();
}

void VTChannelParametersPrprtDlg::OnImpedanceClicked() {
    SetImpedance(-1);
}

void VTChannelParametersPrprtDlg::SetImpedance(int ohms) {
    if (channel_ == nullptr)
        return;
    const uint32_t entry = CurrentRangeFlags();
    if ((entry & kRangeFlags1MOhm) == 0 || (entry & kRangeFlags50Ohm) == 0)
        return;
    uint32_t value = uint32_t(ohms);
    if (ohms == -1)
        value = channel_->ConfiguredImpedance() == 50 ? 1000000 : 50;
    channel_->SetImpedance(value);
    ShowImpedance(channel_->ConfiguredImpedance() == 50 ? 50 : 1000000);
    FillRanges();
}

void VTChannelParametersPrprtDlg::OnInvert() {
    if (channel_ != nullptr)
        channel_->SetInvert(IsDlgButtonChecked(IDC_INVERT) != 0);
}

void VTChannelParametersPrprtDlg::OnOffsetCheck() {
    if (IsDlgButtonChecked(IDC_OFFSET_CHECK) != 0) {
        Enable(IDC_OFFSET_SPIN, true);
        Enable(IDC_OFFSET_EDIT, true);
        return;
    }
    Enable(IDC_OFFSET_SPIN, false);
    SetDlgItemText(IDC_OFFSET_EDIT, "0.0");
    offsetPercent_ = 0;
    if (channel_ != nullptr)
        channel_->SetDcOffset(0);
    Enable(IDC_OFFSET_EDIT, false);
}

LRESULT VTChannelParametersPrprtDlg::StepOffset(int delta) {
    if (channel_ == nullptr)
        return 1;
    bool ok = false;
    double value = QString::fromStdString(GetDlgItemText(IDC_OFFSET_EDIT)).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        value = offsetPercent_;
    if (delta < 0)
        value += 1.0;
    else if (delta > 0)
        value -= 1.0;
    else
        value = std::round(value * 10) / 10; // halves away from zero
    offsetPercent_ = std::clamp(float(value), offsetLow_, offsetHigh_);
    SetDlgItemText(IDC_OFFSET_EDIT, percentText(offsetPercent_).c_str());
    const double range = channel_->ConfiguredRange();
    channel_->SetDcOffset(int32_t(std::lround(range * 0.5 * offsetPercent_ / 100)));
    return 1;
}

} // namespace velotrace::dialogs
