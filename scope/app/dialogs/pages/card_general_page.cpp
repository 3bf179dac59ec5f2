/*
 * Runs a card's settings page for sampling mode, sample rate, external clock, reference clock and
 * power. The combo entries carry their meaning as item data: mode bits in one, rows of the mode's
 * rate table in the other. A change in either combo goes through UpdateExternalControls, which
 * swaps the rate list for the external-clock controls and may write the clock to the card, before
 * SetSampleRateIndex and AfterChange run. These steps share the external rate and the divider, so
 * the divider has to be taken again after a mode change.
 */
#include "scope/app/dialogs/pages/card_general_page.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/dialogs/range_combo.h"
#include "scope/app/model/capture_configuration.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/card_acquisition.h"
#include "scope/app/model/system_document.h"
#include "scope/app/util/format_values.h"
#include "scope/app/util/parse_values.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <cstdio>
#include <cstring>

namespace velotrace::pages {

namespace {
// The four mode bits plus kFlipClock, which is what the mode combo's item data can hold. Masking a
// card mode with it drops kPowerBit, which would otherwise spoil the comparison.
constexpr uint32_t kModeMask = 0x80F;
constexpr uint32_t kFlipClock = 0x800;
constexpr uint32_t kPowerBit = 0x80;

// A null entry counts as internal, so callers can pass the result of EntryOf unchecked. The
// comparison is bounded by the size of Text, so the text need not end in a null.
bool isExternalEntry(const _SampleRateEntry* e) {
    return e != nullptr && e->Rate == -1 && std::strncmp(e->Text, "ExtClk", sizeof e->Text) == 0;
}

// Replaces the first %1 only; a text without one comes back unchanged.
std::string replaceName(std::string text, const std::string& name) {
    if (const size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, name);
    return text;
}
} // namespace

// The highest of the four mode bits decides, and higher flags are ignored: 0x802 gives slot 1, the
// same as 2. A mode with none of the four bits falls into slot 0.
int VTModeSlot(uint32_t mode) {
    return (mode & 8) ? 3 : (mode & 4) ? 2 : (mode & 2) ? 1 : 0;
}

VTCardGeneralPrprtDlg::VTCardGeneralPrprtDlg() : VTPropertyPage(IDD_CARD_GENERAL, nullptr) {
    VTPagesModule();
}

VTCardGeneralPrprtDlg::~VTCardGeneralPrprtDlg() {
    ReleaseCard();
}

// The card's link is cleared only while it still points to this page, so the link of another page
// stays. A second call does nothing, which lets both OnDestroy and the destructor call it.
void VTCardGeneralPrprtDlg::ReleaseCard() {
    if (card_ != nullptr && card_->Pages == &link_)
        card_->Pages = nullptr;
    card_ = nullptr;
}

void VTCardGeneralPrprtDlg::OnDestroy() {
    // The window goes before its card may go: the card lets go of the page here, and the page
    // of the card.
    ReleaseCard();
    VTPropertyPage::OnDestroy();
}

BOOL VTCardGeneralPrprtDlg::Create(VTCard* card, CWnd* parent) {
    // Set before the window is made, because OnInitDialog fills the controls from card_ and leaves
    // them alone when it is null.
    card_ = card;
    return CDialog::Create(IDD_CARD_GENERAL, parent);
}

// The row is an index into the rate table of the given mode, not a position in the combo. A
// missing table, a negative row or a row past the end gives null.
const _SampleRateEntry* VTCardGeneralPrprtDlg::EntryOf(uint32_t mode, int32_t row) const {
    VTCardAcquisition& a = card_->Control().Acquisition();
    if (a.RateTableCount() == 0 || row < 0)
        return nullptr;
    const auto& rows = a.RateRows(a.FindRateTable(mode));
    return size_t(row) < rows.size() ? &rows[size_t(row)] : nullptr;
}

const _SampleRateEntry* VTCardGeneralPrprtDlg::CurrentEntry() const {
    return EntryOf(card_->GetMode(), card_->GetRateIndex());
}

void VTCardGeneralPrprtDlg::ShowRate(UINT id, double value, const char* unit) {
    SetDlgItemText(id, FormatAutoPrecision(value, unit).c_str());
}

BOOL VTCardGeneralPrprtDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (card_ == nullptr)
        return TRUE;
    const uint32_t system = card_->SystemHandle();
    rateEdit_.SubclassDlgItem(IDC_EXT_RATE_EDIT, this);
    rateEdit_.SetUnitsAllowed(true);
    rateEdit_.SetIntegersOnly(false);
    rateEdit_.SetApplyOnEnter(true);
    // The external rate starts at the board's minimum, so the edit shows a usable value before the
    // user enters one.
    externalRate_ = GetMinExtRateEx(system);
    ShowRate(IDC_EXT_RATE_EDIT, double(externalRate_), "Hz");

    // Slots 0 to 3 stand for the mode bits 1, 2, 4 and 8, the same mapping as VTModeSlot.
    for (int slot = 0; slot < 4; ++slot)
        remembered_[slot] = card_->GetRememberedRateIndex(1u << slot);

    auto* modes = dynamic_cast<CComboBox*>(GetDlgItem(IDC_MODE_COMBO));
    const int32_t available = GetAvailableModes(system);
    const bool flip = IsFlipClockAvailable(system) > 0;
    static const char* const kNames[] = {"Single", "Dual", "Quad", "Octal"};
    // With a flip clock each available mode is listed twice, first all with " +", then all with "
    // -". "Dual -" carries 0x802 as item data, "Dual +" carries 2. A negative answer for the
    // available modes leaves the list empty.
    for (int run = 0; run < (flip ? 2 : 1); ++run)
        for (int slot = 0; slot < 4; ++slot) {
            if (available < 0 || (available & (1 << slot)) == 0)
                continue;
            std::string text = kNames[slot];
            if (flip)
                text += run == 0 ? " +" : " -";
            const int item = modes->AddString(text.c_str());
            modes->SetItemData(item, (1u << slot) | (run == 1 ? kFlipClock : 0));
        }
    modes->SetCurSel(modes->GetCount() - 1);

    FillRates(card_->GetMode());
    // Needed before the external controls below, which show the divider and compute with it.
    TakeDivider();
    auto* rates = dynamic_cast<CComboBox*>(GetDlgItem(IDC_RATE_COMBO));
    // When the external clock is the only rate, there is no internal rate to go back to, so its
    // controls are shown at once and the check box that leaves it is disabled.
    if (rates->GetCount() == 1 &&
        isExternalEntry(EntryOf(card_->GetMode(), int32_t(rates->GetItemData(0))))) {
        UpdateExternalControls(EntryOf(card_->GetMode(), int32_t(rates->GetItemData(0))));
        GetDlgItem(IDC_EXT_CLOCK_CHECK)->EnableWindow(FALSE);
    }

    GetDlgItem(IDC_POWER_ON)->ShowWindow(SW_HIDE);
    powerShown_ = false;
    GetDlgItem(IDC_REF_CLOCK)
        ->ShowWindow(card_->Control().Acquisition().HasReferenceClock() && !card_->IsExternalClock()
                         ? SW_SHOW
                         : SW_HIDE);
    return TRUE;
}

void VTCardGeneralPrprtDlg::FillRates(uint32_t mode) {
    auto* rates = dynamic_cast<CComboBox*>(GetDlgItem(IDC_RATE_COMBO));
    velotrace::dialogs::VTRangeComboTarget target(*rates);
    card_->FillSampleRateCombo(target, mode);
}

// The divider is in thousandths: 1000 is an undivided clock, 2000 halves the rate. It depends on
// the card's current mode.
void VTCardGeneralPrprtDlg::TakeDivider() {
    // A board that answers no divider for the mode leaves its entry at 0: it counts as none,
    // so the effective rate and the clock skip stay those of an undivided clock.
    divider_ = card_->GetModeFactor();
    if (divider_ == 0)
        divider_ = 1000;
}

void VTCardGeneralPrprtDlg::UpdateControls() {
    if (card_ == nullptr || m_hWnd == nullptr)
        return;
    // The divider of the card's mode first: the external-clock state below shows it and
    // writes it as the clock skip.
    TakeDivider();
    auto* rates = dynamic_cast<CComboBox*>(GetDlgItem(IDC_RATE_COMBO));
    const QString current = QString::fromStdString(card_->FormatSampleRate());
    // The first entry that begins with the card's formatted rate is selected, ignoring case. If
    // none does, the selection stays as it was.
    for (int i = 0; i < rates->GetCount(); ++i)
        if (QString::fromStdString(rates->GetLBText(i)).startsWith(current, Qt::CaseInsensitive)) {
            rates->SetCurSel(i);
            break;
        }
    CheckDlgButton(IDC_REF_CLOCK, card_->IsReferenceClock());
    if (card_->IsExternalClock())
        UpdateExternalControls(CurrentEntry());
    auto* modes = dynamic_cast<CComboBox*>(GetDlgItem(IDC_MODE_COMBO));
    for (int i = 0; i < modes->GetCount(); ++i)
        if (modes->GetItemData(i) == (card_->GetMode() & kModeMask)) {
            modes->SetCurSel(i);
            break;
        }
    SetFocus();
}

void VTCardGeneralPrprtDlg::ShowExternal(bool external) {
    const int ext = external ? SW_SHOW : SW_HIDE;
    for (UINT id : {IDC_EXT_CLOCK_GROUP, IDC_DIVIDER_TEXT, IDC_EXT_RATE_EDIT, IDC_DIVIDER_LABEL,
                    IDC_EXT_CLOCK_CHECK, IDC_EFFECTIVE_RATE})
        GetDlgItem(int(id))->ShowWindow(ext);
    GetDlgItem(IDC_RATE_COMBO)->ShowWindow(external ? SW_HIDE : SW_SHOW);
    // The reference clock belongs to the internal rates, so it is hidden with the external clock
    // even on a board that has one.
    const bool ref = !external && card_->Control().Acquisition().HasReferenceClock();
    GetDlgItem(IDC_REF_CLOCK)->ShowWindow(ref ? SW_SHOW : SW_HIDE);
    CheckDlgButton(IDC_EXT_CLOCK_CHECK, external);
}

// Returns whether the external clock was written to the card; the callers hand this on to
// SetSampleRateIndex. An internal entry always gives false.
bool VTCardGeneralPrprtDlg::UpdateExternalControls(const _SampleRateEntry* entry) {
    const bool external = isExternalEntry(entry);
    bool changed = false;
    if (external) {
        card_->SetReferenceClock(false);
        CheckDlgButton(IDC_REF_CLOCK, FALSE);
        ShowExternal(true);
        char divider[32];
        std::snprintf(divider, sizeof divider, "%.1f", Divider());
        SetDlgItemText(IDC_DIVIDER_TEXT, divider);
        // From an internal rate to the external clock: the capture stops and the user is told
        // what the clock must be; the internal rate is kept for the way back.
        if (!isExternalEntry(CurrentEntry())) {
            if (StopCapture)
                StopCapture();
            else if (auto* system = dynamic_cast<VTSystem*>(card_->System()))
                system->StopCapture();
            MessageBox(LoadStringResource(IDS_EXT_CLOCK_WARNING, VTPagesModule()).c_str(),
                       card_->GetName().c_str(), MB_OK);
            // OnLeaveExternal looks for this row when the user switches the external clock off.
            remembered_[VTModeSlot(card_->GetMode())] = card_->GetRateIndex();
        }
        changed = ApplyExternalRate(entry);
    } else {
        ShowExternal(false);
    }
    // Runs for both kinds of entry, so choosing an internal rate also clears the flag in the
    // edited configuration.
    card_->Control().Edited().SetExternalClock(external);
    return changed;
}

bool VTCardGeneralPrprtDlg::ApplyExternalRate(const _SampleRateEntry* entry) {
    int64_t rate = externalRate_;
    // Only a rate the board had to change is shown again and reported.
    if (CheckExtRateLimitEx(card_->SystemHandle(), &rate) == 0) {
        externalRate_ = rate;
        ShowRate(IDC_EXT_RATE_EDIT, double(externalRate_), "Hz");
        MessageBox(replaceName(LoadStringResource(IDS_EXT_RATE_OUT_OF_RANGE, VTPagesModule()),
                               card_->GetName())
                       .c_str(),
                   card_->GetName().c_str(), MB_OK);
    }
    // An external clock of 100,000,000 Hz with a divider of 2000 shows 50,000,000 S/s. Computing
    // in double keeps fractions that an integer division would drop.
    ShowRate(IDC_EFFECTIVE_RATE, double(externalRate_) * 1000.0 / double(divider_), "S/s");
    const VTCaptureConfig& edited = card_->Control().Edited();
    if (entry == nullptr || externalRate_ != entry->Rate || edited.GetExtClockSkip() != divider_) {
        card_->SetExternalClock(externalRate_, divider_);
        return true;
    }
    return false;
}

// Takes the typed external rate and ignores the call while the card runs on an internal clock. The
// base class is not called, so the page stays open.
void VTCardGeneralPrprtDlg::OnOK() {
    if (card_ == nullptr || !card_->IsExternalClock())
        return;
    externalRate_ = int64_t(ParseFrequencyText(GetDlgItemText(IDC_EXT_RATE_EDIT)));
    rateEdit_.SetUnderline(false);
    ApplyExternalRate(CurrentEntry());
    // ApplyExternalRate may have corrected externalRate_, so the value written here is the checked
    // one, not the typed one.
    if (card_->SetExternalClock(externalRate_, divider_))
        ShowRate(IDC_EFFECTIVE_RATE, double(externalRate_) * 1000.0 / double(divider_), "S/s");
}

// Both hooks are optional. The depth page is applied before the channels bar is rebuilt.
void VTCardGeneralPrprtDlg::AfterChange() {
    if (ApplyDepthPage)
        ApplyDepthPage();
    if (RebuildChannelsBar)
        RebuildChannelsBar();
}

void VTCardGeneralPrprtDlg::OnRateChange() {
    auto* rates = dynamic_cast<CComboBox*>(GetDlgItem(IDC_RATE_COMBO));
    // Kept for OnLeaveExternal, which falls back on the entry just before this one. It is stored
    // even when nothing is selected, as -1.
    lastRateSel_ = rates->GetCurSel();
    if (lastRateSel_ < 0)
        return;
    const int32_t row = int32_t(rates->GetItemData(lastRateSel_));
    // Has to come before SetSampleRateIndex: it compares the new entry with the card's current one
    // to notice the step from internal to external.
    const bool changed = UpdateExternalControls(EntryOf(card_->GetMode(), row));
    card_->SetSampleRateIndex(row, changed);
    AfterChange();
}

void VTCardGeneralPrprtDlg::OnModeChange() {
    auto* rates = dynamic_cast<CComboBox*>(GetDlgItem(IDC_RATE_COMBO));
    auto* modes = dynamic_cast<CComboBox*>(GetDlgItem(IDC_MODE_COMBO));
    // The old mode's selection has to be saved before FillRates replaces the list. Only a mode
    // with exactly one of the four bits set has a place to save it.
    const uint32_t old = card_->GetMode() & 0xF;
    if (old == 1 || old == 2 || old == 4 || old == 8)
        card_->SetRememberedRateIndex(old, rates->GetCurSel());
    const int item = modes->GetCurSel();
    if (item < 0)
        return;
    const uint32_t mode = uint32_t(modes->GetItemData(item));
    FillRates(mode);
    if (rates->GetCount() == 0)
        return;
    // If filling the list selected nothing, the first rate is used. An empty list has already
    // returned above, with the card's mode unchanged.
    const int rateItem = std::max(rates->GetCurSel(), 0);
    card_->SetMode(mode, int32_t(rates->GetItemData(rateItem)));
    TakeDivider(); // the new mode's, before the external clock is applied with it
    const bool changed = UpdateExternalControls(CurrentEntry());
    card_->SetSampleRateIndex(card_->GetRateIndex(), changed);
    if (card_->IsExternalClock())
        ApplyExternalRate(CurrentEntry());
    AfterChange();
    UpdateControls();
}

// Selects an internal rate in the combo and then lets OnRateChange apply it, as if the user had
// picked it.
void VTCardGeneralPrprtDlg::OnLeaveExternal() {
    auto* rates = dynamic_cast<CComboBox*>(GetDlgItem(IDC_RATE_COMBO));
    if (card_->IsExternalClock()) {
        const int32_t wanted = remembered_[VTModeSlot(card_->GetMode())];
        int found = -1;
        // The bound leaves out the last list item, and so does the fallback when no selection is
        // recorded.
        for (int i = 0; i + 1 < rates->GetCount(); ++i)
            if (int32_t(rates->GetItemData(i)) == wanted) {
                found = i;
                break;
            }
        if (found < 0) {
            // With the last selection at 5 the fallback is 4; with none recorded and six entries
            // it is also 4. A result below 0 becomes 0.
            const int before = lastRateSel_ >= 0 ? lastRateSel_ - 1 : rates->GetCount() - 2;
            found = std::max(before, 0);
        }
        rates->SetCurSel(found);
    }
    OnRateChange();
}

void VTCardGeneralPrprtDlg::OnPower() {
    VTCaptureConfig& edited = card_->Control().Edited();
    const uint32_t mode = edited.Acquisition().Mode;
    // The new state is the opposite of the bit in the edited mode, not the state of the check box,
    // which is then set to match.
    const bool on = (mode & kPowerBit) == 0;
    edited.SetMode(on ? mode | kPowerBit : mode & ~kPowerBit);
    CheckDlgButton(IDC_POWER_ON, on);
    SetFocus();
}

void VTCardGeneralPrprtDlg::TogglePowerControl() {
    if (card_ == nullptr || m_hWnd == nullptr)
        return;
    VTCaptureConfig& edited = card_->Control().Edited();
    const bool standard = GetDefaultPowerSetting(edited.Info().BoardType);
    // Hiding the box puts the board type's standard power setting back into the edited mode, so no
    // override stays behind unseen. Showing it only sets the check mark and leaves the mode alone.
    if (powerShown_) {
        const uint32_t mode = edited.Acquisition().Mode;
        edited.SetMode(standard ? mode | kPowerBit : mode & ~kPowerBit);
        GetDlgItem(IDC_POWER_ON)->ShowWindow(SW_HIDE);
    } else {
        CheckDlgButton(IDC_POWER_ON, standard);
        GetDlgItem(IDC_POWER_ON)->ShowWindow(SW_SHOW);
    }
    powerShown_ = !powerShown_;
}

// Goes through the combo and OnModeChange, so a mode set by code takes the same steps as one
// chosen by the user. A mode that is not listed changes nothing.
void VTCardGeneralPrprtDlg::SelectMode(uint32_t mode) {
    if (card_ == nullptr || m_hWnd == nullptr)
        return;
    auto* modes = dynamic_cast<CComboBox*>(GetDlgItem(IDC_MODE_COMBO));
    for (int i = 0; i < modes->GetCount(); ++i)
        if (modes->GetItemData(i) == (mode & kModeMask)) {
            modes->SetCurSel(i);
            OnModeChange();
            return;
        }
}

// Only stores and shows the rate. The card gets it when ApplyExternalRate or OnOK next runs.
void VTCardGeneralPrprtDlg::SetExternalRate(int64_t rate) {
    externalRate_ = rate;
    if (m_hWnd != nullptr)
        ShowRate(IDC_EXT_RATE_EDIT, double(rate), "Hz");
}

BOOL VTCardGeneralPrprtDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // The handlers below use card_ without checking it, so without a card the commands go straight
    // to the base class.
    if (card_ != nullptr) {
        if (id == IDC_RATE_COMBO && code == CBN_SELCHANGE) {
            OnRateChange();
            return TRUE;
        }
        if (id == IDC_MODE_COMBO && code == CBN_SELCHANGE) {
            OnModeChange();
            return TRUE;
        }
        if (code == BN_CLICKED) {
            switch (id) {
            case IDC_EXT_CLOCK_CHECK:
                OnLeaveExternal();
                return TRUE;
            case IDC_REF_CLOCK:
                card_->SetReferenceClock(IsDlgButtonChecked(IDC_REF_CLOCK) != 0);
                SetFocus();
                return TRUE;
            case IDC_POWER_ON:
                OnPower();
                return TRUE;
            default:
                break;
            }
        }
    }
    return VTPropertyPage::OnCommand(wParam, lParam);
}

} // namespace velotrace::pages
