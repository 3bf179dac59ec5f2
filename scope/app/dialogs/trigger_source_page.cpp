/*
 * Shows and edits one trigger's source, slope, level and external-input settings, writing each
 * change to the card at once. Clicks and selections arrive through OnCommand and level-bar
 * movements through WindowProc; both call card setters, and slider, level text and external
 * buttons are then read back from the card's trigger record. The source decides what is visible: a
 * channel brings slope and level, an external input whatever its capability bits allow, no source
 * neither. While advanced_ is set, these controls give way to a button that opens the
 * several-engine dialog.
 */
#include "scope/app/dialogs/trigger_source_page.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/core/track_bar.h"
#include "scope/app/dialogs/adv_trigger_dlg.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/range_combo.h"
#include "scope/app/model/card.h"
#include "scope/app/model/vt_object.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <QLabel>
#include <algorithm>

namespace velotrace::dialogs {

namespace {
// External-trigger capability bits.
constexpr int32_t kCapLevel = 0x1, kCapSlope = 0x2, kCapCoupling = 0x4, kCapRange = 0x8,
                  kCapImpedance = 0x10;
} // namespace

VTTriggerSourcePrprtDlg::VTTriggerSourcePrprtDlg(CWnd* parent)
    : VTPropertyPage(IDD_TRIGGER_SOURCE, parent) {}

// Clears the card's link only if it still names this page, so a page registered later keeps its
// place. The card is reached through trigger_, so the trigger has to outlive the page.
VTTriggerSourcePrprtDlg::~VTTriggerSourcePrprtDlg() {
    if (VTCard* card = Card(); card != nullptr && card->TriggerPage == this)
        card->TriggerPage = nullptr;
}

// The trigger is stored before the window is made because OnInitDialog fills the controls from its
// card. The card learns of the page only once the window exists; a failed creation leaves the
// card's link as it was.
BOOL VTTriggerSourcePrprtDlg::Create(VTTrigger* trigger, CWnd* parent) {
    trigger_ = trigger;
    if (!CDialog::Create(IDD_TRIGGER_SOURCE, parent))
        return FALSE;
    if (VTCard* card = Card())
        card->TriggerPage = this;
    return TRUE;
}

// Null until Create has stored a trigger, and also for a trigger without a card, so callers that
// can run that early test the result.
VTCard* VTTriggerSourcePrprtDlg::Card() const {
    return trigger_ != nullptr ? trigger_->Card : nullptr;
}

void VTTriggerSourcePrprtDlg::Show(UINT id, bool on) {
    if (CWnd* w = GetDlgItem(int(id)))
        w->ShowWindow(on ? SW_SHOW : SW_HIDE);
}

BOOL VTTriggerSourcePrprtDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (auto* label = dynamic_cast<CStatic*>(GetDlgItem(IDC_LEVEL_TEXT)); label && label->label()) {
        QFont bold = label->label()->font();
        bold.setBold(true);
        label->label()->setFont(bold);
    }
    Show(IDC_CONFIGURE, false);
    UpdateControls();
    return TRUE;
}

void VTTriggerSourcePrprtDlg::RefreshSources() {
    VTCard* card = Card();
    auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(IDC_TRIGGER_SOURCE));
    if (card == nullptr || combo == nullptr)
        return;
    VTRangeComboTarget target(*combo);
    card->FillSourceCombo(trigger_, target);
    // The advanced box appears only where several engines can be set up: at least two triggers, or
    // a board with engines per channel.
    Show(IDC_ADVANCED, card->TriggerCount() >= 2 ||
                           GetTriggerType(card->SystemHandle()) == TRIGGER_TYPE_PER_ENGINE);
}

// Both hiding calls are needed, because each one switched off hides only its own group. The box is
// checked here as well since UpdateControls comes this way without a click.
void VTTriggerSourcePrprtDlg::EnterAdvancedState() {
    Show(IDC_CONFIGURE, true);
    ShowSlopeAndLevel(false);
    ShowExternalControls(false);
    Show(IDC_TRIGGER_SOURCE, false);
    CheckDlgButton(IDC_ADVANCED, 1);
}

// Runs after the check box has changed. Only OK in the dialog keeps the advanced state; Cancel and
// unchecking the box both fall through to the reset below.
void VTTriggerSourcePrprtDlg::OnAdvanced() {
    VTCard* card = Card();
    if (IsDlgButtonChecked(IDC_ADVANCED) != 0) {
        EnterAdvancedState();
        VTAdvTrigConf dialog(card, this);
        if (dialog.DoModal() == IDOK) {
            advanced_ = true;
            return;
        }
    }
    // Back to one engine: every trigger's source reset, the visible settings applied again.
    advanced_ = false;
    CheckDlgButton(IDC_ADVANCED, 0);
    Show(IDC_CONFIGURE, false);
    card->ResetTriggerSources();
    Show(IDC_TRIGGER_SOURCE, true);
    RefreshSources();
    // Applies the combo's selection to the trigger and decides which external controls are shown;
    // the isHidden tests below depend on that, so it has to come first.
    OnSourceChange();
    card->SetTriggerCondition(trigger_, IsDlgButtonChecked(IDC_SLOPE_RISING) != 0 ? 1 : 0);
    // Qt's isHidden tells whether the control itself was hidden. It stays false when merely a
    // parent is out of sight, so the setting is applied even if the page is not on screen.
    if (!GetDlgItem(IDC_EXT_RANGE)->widget()->isHidden())
        card->SetTriggerExtRange(trigger_, IsDlgButtonChecked(IDC_EXT_RANGE) != 0 ? 2000 : 10000);
    if (!GetDlgItem(IDC_EXT_IMPEDANCE)->widget()->isHidden())
        card->SetTriggerExtImpedance(trigger_, IsDlgButtonChecked(IDC_EXT_IMPEDANCE) != 0 ? 50
                                               : IsHighZAvailable(card->SystemHandle())   ? 1000
                                                                                        : 1000000);
    if (!GetDlgItem(IDC_EXT_COUPLING)->widget()->isHidden())
        card->SetTriggerExtCoupling(trigger_, IsDlgButtonChecked(IDC_EXT_COUPLING) != 0 ? 1 : 2);
    card->SetTriggerLevel(0, trigger_);
    SetupLevelSlider();
    UpdateLevelText();
}

// The flag is set first because UpdateControls branches on it. Unlike OnAdvanced, this opens no
// dialog and leaves the trigger sources alone.
void VTTriggerSourcePrprtDlg::SetAdvanced(bool on) {
    advanced_ = on;
    UpdateControls();
}

void VTTriggerSourcePrprtDlg::UpdateControls() {
    VTCard* card = Card();
    if (card == nullptr || m_hWnd == nullptr)
        return;
    if (advanced_) {
        // The combo is about to be hidden, but this call also decides whether the advanced box is
        // visible.
        RefreshSources();
        EnterAdvancedState();
        return;
    }
    Show(IDC_CONFIGURE, false);
    Show(IDC_TRIGGER_SOURCE, true);
    CheckDlgButton(IDC_ADVANCED, 0);
    RefreshSources();
    VTChannel* channel = nullptr;
    // A channel handed back marks a channel source; without one, a negative code means an external
    // input and anything else a disabled trigger.
    const int32_t source = card->GetTriggerSource(trigger_, &channel);
    if (channel != nullptr) {
        ShowExternalControls(false);
        ShowSlopeAndLevel(true);
    } else if (source < 0) {
        // Slope and level go off before the external controls come on: an external input may use
        // the level and slope controls too, and the opposite order would hide them again.
        ShowSlopeAndLevel(false);
        ShowExternalControls(true);
    } else {
        ShowExternalControls(false);
        ShowSlopeAndLevel(false);
    }
    const QXTRIGGERCONFIG record = card->GetTriggerRecord(trigger_);
    CheckRadioButton(IDC_SLOPE_RISING, IDC_SLOPE_FALLING,
                     record.Condition == 1 ? IDC_SLOPE_RISING : IDC_SLOPE_FALLING);
    SetupLevelSlider();
    UpdateLevelText();
}

// Reads the record rather than the buttons, so after a click each button shows what the card
// holds. A checked button stands for the >1V range, DC coupling or 50 impedance.
void VTTriggerSourcePrprtDlg::ShowExternalValues() {
    const QXTRIGGERCONFIG r = Card()->GetTriggerRecord(trigger_);
    const bool highZ = IsHighZAvailable(Card()->SystemHandle());
    CheckDlgButton(IDC_EXT_RANGE, r.ExtRange != 10000 ? 1 : 0);
    SetDlgItemText(IDC_EXT_RANGE, r.ExtRange != 10000 ? ">1V" : ">5V");
    CheckDlgButton(IDC_EXT_COUPLING, r.ExtCoupling == 1 ? 1 : 0);
    SetDlgItemText(IDC_EXT_COUPLING, r.ExtCoupling == 1 ? "DC" : "AC");
    CheckDlgButton(IDC_EXT_IMPEDANCE, r.ExtImpedance == 50 ? 1 : 0);
    SetDlgItemText(IDC_EXT_IMPEDANCE, r.ExtImpedance == 50 ? "50" : highZ ? "Hi Z" : "1M");
}

void VTTriggerSourcePrprtDlg::ShowExternalControls(bool on) {
    VTCard* card = Card();
    if (!on || card == nullptr) {
        for (UINT id : {IDC_EXT_RANGE, IDC_EXT_COUPLING, IDC_EXT_IMPEDANCE})
            Show(id, false);
        return;
    }
    // Each control follows its own bit: a value of 0x5 shows the level controls and coupling, and
    // hides range, impedance and both slope buttons.
    const int32_t caps = GetExtTrigCapsEx(card->SystemHandle());
    Show(IDC_EXT_RANGE, (caps & kCapRange) != 0);
    Show(IDC_EXT_COUPLING, (caps & kCapCoupling) != 0);
    Show(IDC_EXT_IMPEDANCE, (caps & kCapImpedance) != 0);
    const bool level = (caps & kCapLevel) != 0;
    for (UINT id : {IDC_LEVEL_BAR, IDC_LEVEL_TEXT, IDC_LEVEL_ZERO})
        Show(id, level);
    // A negative level may be left over from a channel source, and a unipolar input takes none.
    // The slider and text are not refreshed here; UpdateControls and OnSourceChange do that
    // afterwards.
    if (level && IsUnipolar(card->SystemHandle()) && card->GetTriggerRecord(trigger_).Level < 0)
        card->SetTriggerLevel(0, trigger_);
    Show(IDC_SLOPE_RISING, (caps & kCapSlope) != 0);
    Show(IDC_SLOPE_FALLING, (caps & kCapSlope) != 0);
    ShowExternalValues();
}

// Switching on also hides the external buttons. Switching off leaves them alone, so callers deal
// with them through ShowExternalControls.
void VTTriggerSourcePrprtDlg::ShowSlopeAndLevel(bool on) {
    for (UINT id :
         {IDC_LEVEL_BAR, IDC_LEVEL_TEXT, IDC_LEVEL_ZERO, IDC_SLOPE_RISING, IDC_SLOPE_FALLING})
        Show(id, on);
    if (on)
        for (UINT id : {IDC_EXT_RANGE, IDC_EXT_COUPLING, IDC_EXT_IMPEDANCE})
            Show(id, false);
}

void VTTriggerSourcePrprtDlg::SetupLevelSlider() {
    auto* bar = dynamic_cast<CSliderCtrl*>(GetDlgItem(IDC_LEVEL_BAR));
    if (bar == nullptr || Card() == nullptr)
        return;
    bar->SetLineSize(1);
    bar->SetPageSize(10);
    bar->SetTicFreq(10);
    bar->SetRange(-100, 100);
    bar->SetPos(-Card()->GetTriggerRecord(trigger_).Level); // up is a positive level
}

void VTTriggerSourcePrprtDlg::UpdateLevelText() {
    VTCard* card = Card();
    if (card == nullptr || m_hWnd == nullptr)
        return;
    const int32_t level = card->GetTriggerRecord(trigger_).Level;
    levelColour_ = level < 0 ? RGB(255, 0, 0) : level == 0 ? RGB(0, 128, 0) : RGB(0, 0, 255);
    SetDlgItemText(IDC_LEVEL_TEXT, card->FormatTriggerLevel(trigger_).c_str());
    // Each colour part is padded to two hex digits, so green (0, 128, 0) becomes #008000; without
    // the padding it would shrink to #0800.
    if (auto* label = dynamic_cast<CStatic*>(GetDlgItem(IDC_LEVEL_TEXT)); label && label->label())
        label->label()->setStyleSheet(QString("QLabel { background-color: white; color: #%1%2%3; }")
                                          .arg(GetRValue(levelColour_), 2, 16, QChar('0'))
                                          .arg(GetGValue(levelColour_), 2, 16, QChar('0'))
                                          .arg(GetBValue(levelColour_), 2, 16, QChar('0')));
}

void VTTriggerSourcePrprtDlg::OnSourceChange() {
    VTCard* card = Card();
    auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(IDC_TRIGGER_SOURCE));
    if (card == nullptr || combo == nullptr || combo->GetCurSel() < 0)
        return;
    // The item data holds the source code in an unsigned, pointer-sized value; narrowing it to 32
    // bits brings negative external codes such as -1 back intact.
    const auto source = int32_t(intptr_t(combo->GetItemData(combo->GetCurSel())));
    card->SetTriggerSource(trigger_, source);
    if (source < 0) {
        ShowSlopeAndLevel(false);
        ShowExternalControls(true);
    } else if (source > 0) {
        ShowExternalControls(false);
        ShowSlopeAndLevel(true);
    } else {
        ShowExternalControls(false);
        ShowSlopeAndLevel(false);
    }
    SetupLevelSlider();
    UpdateLevelText();
}

void VTTriggerSourcePrprtDlg::OnLevelScroll(UINT code, int pos) {
    VTCard* card = Card();
    auto* bar = dynamic_cast<CSliderCtrl*>(GetDlgItem(IDC_LEVEL_BAR));
    if (card == nullptr || bar == nullptr)
        return;
    // Only the two thumb codes carry a position in the message; for the others, such as arrow keys
    // or paging, the bar itself is asked.
    int position = code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? pos : bar->GetPos();
    position = std::clamp(position, -100, 100);
    VTChannel* channel = nullptr;
    const bool external = card->GetTriggerSource(trigger_, &channel) < 0 && channel == nullptr;
    // A unipolar external input takes no negative level (the bar's lower half): the bar goes
    // back to 0, while dragging too.
    if (external && IsUnipolar(card->SystemHandle()) && position > 0) {
        position = 0;
        if (code == TB_THUMBTRACK) {
            // SetupLevelSlider places the bar from the stored level, so the 0 has to be stored
            // before it is called.
            card->SetTriggerLevel(0, trigger_);
            SetupLevelSlider();
        } else {
            bar->SetPos(0);
        }
    }
    // The bar counts downwards, so position -30 is stored as level 30.
    card->SetTriggerLevel(-position, trigger_);
    UpdateLevelText();
}

// The thumb position comes as 16 bits and needs its sign restored: 0xFF9C is -100, not 65436.
// Vertical scrolling from any other control is swallowed without effect.
LRESULT VTTriggerSourcePrprtDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_VSCROLL) {
        if (CWnd* bar = GetDlgItem(IDC_LEVEL_BAR);
            bar && reinterpret_cast<HWND>(lParam) == bar->m_hWnd)
            OnLevelScroll(LOWORD(wParam), int(short(HIWORD(wParam))));
        return 0;
    }
    return VTPropertyPage::WindowProc(msg, wParam, lParam);
}

BOOL VTTriggerSourcePrprtDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    VTCard* card = Card();
    if (card == nullptr)
        return CDialog::OnCommand(wParam, lParam);
    if (id == IDC_TRIGGER_SOURCE) {
        if (code == CBN_SELCHANGE)
            OnSourceChange();
        return TRUE;
    }
    if (code != BN_CLICKED)
        return CDialog::OnCommand(wParam, lParam);
    switch (id) {
    // Swallowed here so that Enter or Escape does not close the page as it would a dialog.
    case IDOK:
    case IDCANCEL:
        break;
    case IDC_SLOPE_RISING:
        card->SetTriggerCondition(trigger_, 1);
        break;
    case IDC_SLOPE_FALLING:
        card->SetTriggerCondition(trigger_, 0);
        break;
    case IDC_EXT_RANGE:
        card->SetTriggerExtRange(trigger_, IsDlgButtonChecked(IDC_EXT_RANGE) != 0 ? 2000 : 10000);
        ShowExternalValues();
        UpdateLevelText();
        break;
    case IDC_EXT_COUPLING:
        card->SetTriggerExtCoupling(trigger_, IsDlgButtonChecked(IDC_EXT_COUPLING) != 0 ? 1 : 2);
        ShowExternalValues();
        break;
    case IDC_EXT_IMPEDANCE: {
        const bool fifty = IsDlgButtonChecked(IDC_EXT_IMPEDANCE) != 0;
        const bool highZ = IsHighZAvailable(card->SystemHandle());
        card->SetTriggerExtImpedance(trigger_, fifty ? 50 : highZ ? 1000 : 1000000);
        ShowExternalValues();
        break;
    }
    case IDC_ADVANCED:
        OnAdvanced();
        break;
    case IDC_CONFIGURE: {
        // The dialog's result is not used: Cancel here leaves the page in its advanced state,
        // unlike Cancel in OnAdvanced.
        VTAdvTrigConf dialog(card, this);
        dialog.DoModal();
        break;
    }
    case IDC_LEVEL_ZERO:
        // The level is stored first because the slider and the text are both read back from the
        // record.
        card->SetTriggerLevel(0, trigger_);
        SetupLevelSlider();
        UpdateLevelText();
        break;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
    return TRUE;
}

} // namespace velotrace::dialogs
