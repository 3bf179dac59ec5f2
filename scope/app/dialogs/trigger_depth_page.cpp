/*
 * Edits a card's pre-trigger, depth, record count and trigger time-out. Typed values wait in the
 * edits until OnOK sends them to the card, while check boxes and spin buttons act at once through
 * OnCommand and OnNotify. After a change the handlers mostly read the value back from the card, so
 * the page shows what the card holds. Values that are switched off survive on the page, in the
 * pre-trigger edit, rememberedRecords_ and rememberedTimeoutUs_, and return when switched on
 * again. The buffer size and super-resolution factor are shared by all pages.
 */
#include "scope/app/dialogs/trigger_depth_page.h"

#include "platform/ui/core/controls.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/spin_steps.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/card_acquisition.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/system_document.h"
#include "scope/app/util/format_values.h"
#include "scope/app/views/view_links.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <QBoxLayout>
#include <QLabel>
#include <QString>
#include <algorithm>
#include <cmath>

namespace velotrace::dialogs {

namespace {
// Kept at 1 or more by SetSuperResFactor, because StepDepth divides by it.
int superResFactor = 1;
constexpr int32_t kHintRecordLayout = 22; // the records of the system's channels changed
int64_t bufferSize = 128ll << 20;         // the application's per-system buffer, bytes
// The largest signed 32-bit value, so a typed time never equals 0xFFFFFFFF, which stands for no
// time-out.
constexpr int64_t kMaxTimeoutUs = 2147483647;

// The SI prefixes FormatAutoPrecision writes, as factors of a second.
double prefixFactor(const QString& unit) {
    // Case matters in this first pass, since "ms" is 1e-3 and "Ms" is 1e6. Each entry is compared
    // both as Latin-1 and as UTF-8, so the micro sign is recognised from either of its byte
    // spellings.
    static const std::pair<const char*, double> kPrefixes[] = {
        {"ps", 1e-12},   {"ns", 1e-9}, {"us", 1e-6}, {"\xC2\xB5s", 1e-6},
        {"\xB5s", 1e-6}, {"<s", 1e-6}, {"ms", 1e-3}, {"s", 1},
        {"ks", 1e3},     {"Ms", 1e6},  {"Gs", 1e9}};
    for (auto [text, factor] : kPrefixes)
        if (unit.compare(QString::fromLatin1(text), Qt::CaseSensitive) == 0 ||
            unit.compare(QString::fromUtf8(text), Qt::CaseSensitive) == 0)
            return factor;
    // Other capitalisations of the three common units still count: "US" gives 1e-6. "Ms" never
    // gets here, as the table has matched it.
    const QString lower = unit.toLower();
    if (lower == "us" || lower == "ns" || lower == "ms")
        return lower == "us" ? 1e-6 : lower == "ns" ? 1e-9 : 1e-3;
    // A missing or unknown unit counts as seconds.
    return 1;
}
} // namespace

void VTTriggerDepthPrprtDlg::SetBufferSize(int64_t bytes) {
    bufferSize = bytes;
}

bool VTTriggerDepthPrprtDlg::ExceedsContinuousBuffer(int64_t pre, int64_t post) {
    // The limit applies to the sum of both parts. With the initial 128 MiB it is 33554432, and a
    // sum of exactly that much does not exceed it.
    return pre + post > bufferSize / 4;
}

void VTTriggerDepthPrprtDlg::SetSuperResFactor(int factor) {
    superResFactor = std::max(1, factor);
}

// Returns microseconds, -1 for "Infinite" in any case, and 0 for text that does not start with a
// readable number. "2.5 ms" is split into 2.5 and "ms" and gives 2.5 * 1e-3 * 1e6 = 2500; a bare
// "10" is ten seconds, 10000000.
int64_t VTTriggerDepthPrprtDlg::TimeoutFromText(const std::string& text) {
    const QString t = QString::fromStdString(text).trimmed();
    if (t.compare("Infinite", Qt::CaseInsensitive) == 0)
        return -1;
    int end = 0;
    // Takes the longest run of characters that can occur in a number, exponent included; what
    // follows is the unit.
    while (end < t.size() && (t[end].isDigit() || t[end] == '.' || t[end] == '-' || t[end] == '+' ||
                              t[end] == 'e' || t[end] == 'E'))
        ++end;
    bool ok = false;
    const double number = t.left(end).toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return 0;
    const double us = std::round(number * prefixFactor(t.mid(end).trimmed()) * 1e6);
    // Negative times become 0, and long ones stop at the maximum: "3 ks" would be 3e9 and gives
    // 2147483647.
    return int64_t(std::clamp(us, 0.0, double(kMaxTimeoutUs)));
}

VTTriggerDepthPrprtDlg::VTTriggerDepthPrprtDlg(CWnd* parent)
    : VTPropertyPage(IDD_TRIGGER_DEPTH, parent) {}

BOOL VTTriggerDepthPrprtDlg::Create(VTCard* card, CWnd* parent) {
    // Stored before the window is created, because OnInitDialog reads the card.
    card_ = card;
    return CDialog::Create(IDD_TRIGGER_DEPTH, parent);
}

void VTTriggerDepthPrprtDlg::Enable(UINT id, bool on) {
    if (CWnd* w = GetDlgItem(int(id)))
        w->EnableWindow(on ? TRUE : FALSE);
}

void VTTriggerDepthPrprtDlg::Show(UINT id, bool on) {
    if (CWnd* w = GetDlgItem(int(id)))
        w->ShowWindow(on ? SW_SHOW : SW_HIDE);
}

void VTTriggerDepthPrprtDlg::SetInt64(UINT id, int64_t value) {
    // Marks the change as the program's own. The flag is down again on return, so a caller that
    // needs it for a later write has to raise it after this call.
    settingText_ = true;
    SetDlgItemText(int(id), std::to_string(value).c_str());
    settingText_ = false;
}

int64_t VTTriggerDepthPrprtDlg::GetInt64(UINT id) const {
    bool ok = false;
    const qlonglong v = QString::fromStdString(GetDlgItemText(int(id))).trimmed().toLongLong(&ok);
    // Empty text, or text that is not a plain whole number such as "16 M", reads as 0.
    return ok ? int64_t(v) : 0;
}

namespace {
// The box layout under `layout` that holds `w` directly.
QBoxLayout* holderOf(QLayout* layout, QWidget* w) {
    // Items that are plain widgets have no layout of their own, so the recursion below passes null
    // here.
    if (layout == nullptr)
        return nullptr;
    // A direct holder that is not a box layout, a grid for instance, gives null.
    if (layout->indexOf(w) >= 0)
        return qobject_cast<QBoxLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout* found = holderOf(layout->itemAt(i)->layout(), w))
            return found;
    return nullptr;
}

// The unit of the total ("Smpl") reads on the total's row: "Total:  16 M Smpl".
void putUnitBesideTotal(CWnd& page) {
    CWnd* total = page.GetDlgItem(IDC_TOTAL_TEXT);
    if (total == nullptr || total->widget() == nullptr || page.widget() == nullptr)
        return;
    QLabel* unit = nullptr;
    // If several labels carry this text, the last one found is moved.
    for (QLabel* label : page.widget()->findChildren<QLabel*>())
        if (label->text() == "Smpl")
            unit = label;
    auto* row = qobject_cast<QHBoxLayout*>(holderOf(page.widget()->layout(), total->widget()));
    QBoxLayout* from = unit != nullptr ? holderOf(page.widget()->layout(), unit) : nullptr;
    // Nothing moves unless both rows are found, and a unit already on the total's row stays where
    // it is.
    if (row == nullptr || from == nullptr || from == row)
        return;
    from->removeWidget(unit);
    // The total gives up its stretch and the spacer at the end takes the free width, which keeps
    // number and unit next to each other.
    row->setStretchFactor(total->widget(), 0);
    row->addWidget(unit);
    row->addStretch(1);
}
} // namespace

BOOL VTTriggerDepthPrprtDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    putUnitBesideTotal(*this);
    for (UINT spin : {IDC_PRETRIG_SPIN, IDC_POSTTRIG_SPIN, IDC_MULREC_SPIN})
        VTCenterSpin(GetDlgItem(int(spin)));
    // Without a card the page is laid out but its values stay unfilled.
    if (card_ == nullptr)
        return TRUE;
    SetDlgItemText(IDC_TOTAL_TEXT, card_->FormatMemorySize().c_str());
    // Enabled first, since UpdateControls only ever switches this group off.
    for (UINT id : {IDC_PRETRIG_SPIN, IDC_PRETRIG_EDIT, IDC_PRETRIG_CHECK})
        Enable(id, true);
    settingText_ = true;
    SetDlgItemText(IDC_TIMEOUT_EDIT, card_->FormatTriggerTimeout().c_str());
    settingText_ = false;
    UpdateControls();
    return TRUE;
}

void VTTriggerDepthPrprtDlg::UpdateControls() {
    if (card_ == nullptr || m_hWnd == nullptr)
        return;
    // Three cases: multiple recording not available, available and on, available and off. The
    // count and its spin button show only in the second.
    if (!card_->IsMultipleRecordAvailable()) {
        CheckDlgButton(IDC_MULREC_CHECK, 0);
        Enable(IDC_MULREC_CHECK, false);
        Show(IDC_MULREC_SPIN, false);
        Show(IDC_MULREC_EDIT, false);
    } else if (card_->IsMultipleRecord()) {
        CheckDlgButton(IDC_MULREC_CHECK, 1);
        // Without a pre-trigger in multiple-record mode the group waits until MulRec is off.
        if (!PreTriggerInMulRec())
            for (UINT id : {IDC_PRETRIG_CHECK, IDC_PRETRIG_EDIT, IDC_PRETRIG_SPIN})
                Enable(id, false);
        Show(IDC_MULREC_SPIN, true);
        Show(IDC_MULREC_EDIT, true);
        UpdateMulRecCount();
    } else {
        CheckDlgButton(IDC_MULREC_CHECK, 0);
        Show(IDC_MULREC_SPIN, false);
        Show(IDC_MULREC_EDIT, false);
    }
    // Set before UpdateDepthTexts, which writes the pre-trigger edit only while this box is
    // checked. A disabled box keeps its state.
    if (GetDlgItem(IDC_PRETRIG_CHECK)->IsWindowEnabled())
        CheckDlgButton(IDC_PRETRIG_CHECK, card_->GetPreTriggerSamples() != 0 ? 1 : 0);
    UpdateDepthTexts();
    // Raised only after UpdateDepthTexts, because SetInt64 inside it lowers the flag.
    settingText_ = true;
    if (card_->GetTriggerTimeout() == 0xFFFFFFFFu) {
        CheckDlgButton(IDC_TIMEOUT_CHECK, 0);
        SetDlgItemText(IDC_TIMEOUT_EDIT, card_->FormatTriggerTimeout().c_str());
        Enable(IDC_TIMEOUT_EDIT, false);
    } else {
        SetDlgItemText(IDC_TIMEOUT_EDIT, card_->FormatTriggerTimeout().c_str());
        CheckDlgButton(IDC_TIMEOUT_CHECK, 1);
        Enable(IDC_TIMEOUT_EDIT, true);
    }
    settingText_ = false;
    // The edit now shows the card's own value, so no typed time is waiting.
    timeoutPending_ = false;
}

void VTTriggerDepthPrprtDlg::UpdateDepthTexts() {
    if (card_ == nullptr)
        return;
    CWnd* pre = GetDlgItem(IDC_PRETRIG_CHECK);
    // While the pre-trigger is off the edit is left alone, so the number in it can be restored
    // later instead of being overwritten by the card's 0.
    if (pre != nullptr && pre->IsWindowEnabled() && IsDlgButtonChecked(IDC_PRETRIG_CHECK) != 0)
        SetInt64(IDC_PRETRIG_EDIT, card_->GetPreTriggerSamples());
    SetInt64(IDC_POSTTRIG_EDIT, card_->GetDepthSamples());
    SetDlgItemText(IDC_TOTAL_TEXT, card_->FormatMemorySize().c_str());
}

void VTTriggerDepthPrprtDlg::UpdateMulRecCount() {
    if (card_ == nullptr)
        return;
    // Only a count in use is remembered. With 8 records the page remembers 8; switching off sets
    // the card to 1 but keeps the 8 for the next time.
    if (IsDlgButtonChecked(IDC_MULREC_CHECK) != 0)
        rememberedRecords_ = card_->GetRecordCount();
    SetInt64(IDC_MULREC_EDIT, rememberedRecords_);
}

void VTTriggerDepthPrprtDlg::SetPreTriggerCheck(bool on) {
    CheckDlgButton(IDC_PRETRIG_CHECK, on ? 1 : 0);
    // Setting the check from code sends no click, so the handler is called directly.
    OnPreTrigger();
}

BOOL VTTriggerDepthPrprtDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDC_TIMEOUT_EDIT && code == EN_CHANGE) {
        // Only text the user typed counts as pending. It is not parsed here, since a half-typed
        // time would give a wrong value.
        if (!settingText_)
            timeoutPending_ = true;
        return TRUE;
    }
    if (code != BN_CLICKED)
        return CDialog::OnCommand(wParam, lParam);
    switch (id) {
    case IDOK:
        // Applies the values and leaves the page open; OnOK does not call the base class.
        OnOK();
        return TRUE;
    case IDCANCEL:
        return TRUE;
    case IDC_PRETRIG_CHECK:
        OnPreTrigger();
        return TRUE;
    case IDC_MULREC_CHECK:
        OnMulRec();
        return TRUE;
    case IDC_TIMEOUT_CHECK:
        OnTimeout();
        return TRUE;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
}

bool VTTriggerDepthPrprtDlg::PreTriggerInMulRec() const {
    // The answer depends on the board type and the low four bits of the card's mode.
    return card_ != nullptr &&
           GetMaxPreMulRec(card_->Control().BoardType(), card_->GetMode() & 0xF) > 0;
}

void VTTriggerDepthPrprtDlg::EnablePreTrigger(bool on) {
    if (card_ == nullptr)
        return;
    for (UINT id : {IDC_PRETRIG_SPIN, IDC_PRETRIG_EDIT, IDC_PRETRIG_CHECK})
        Enable(id, on);
    if (on) {
        // The typed pre-trigger comes back.
        const int64_t typed = GetInt64(IDC_PRETRIG_EDIT);
        // An edit holding 512 comes back checked and sends 512 to the card. With 0 the box stays
        // available but unchecked, and its edit and spin button are disabled again below.
        CheckDlgButton(IDC_PRETRIG_CHECK, typed != 0 ? 1 : 0);
        card_->SetPreTriggerSize(typed);
        SetInt64(IDC_PRETRIG_EDIT, card_->GetPreTriggerSamples());
        Enable(IDC_PRETRIG_EDIT, typed != 0);
        Enable(IDC_PRETRIG_SPIN, typed != 0);
    } else {
        // The card loses its pre-trigger, but the edit keeps its text for the branch above.
        card_->SetPreTriggerSize(0);
        CheckDlgButton(IDC_PRETRIG_CHECK, 0);
    }
}

void VTTriggerDepthPrprtDlg::OnPreTrigger() {
    if (card_ == nullptr)
        return;
    const bool on = IsDlgButtonChecked(IDC_PRETRIG_CHECK) != 0;
    if (on) {
        card_->SetPreTriggerSize(GetInt64(IDC_PRETRIG_EDIT));
        SetInt64(IDC_PRETRIG_EDIT, card_->GetPreTriggerSamples());
    } else {
        // The edit is not cleared, so checking the box again sends the same number.
        card_->SetPreTriggerSize(0);
    }
    card_->PreTriggerEnabled = on;
    Enable(IDC_PRETRIG_EDIT, on);
    Enable(IDC_PRETRIG_SPIN, on);
}

void VTTriggerDepthPrprtDlg::OnMulRec() {
    if (card_ == nullptr)
        return;
    const bool preTrigger = PreTriggerInMulRec();
    if (IsDlgButtonChecked(IDC_MULREC_CHECK) != 0) {
        // Takes the pre-trigger away before the record count is raised, so the card does not hold
        // both in a mode without pre-trigger.
        if (!preTrigger)
            EnablePreTrigger(false);
        card_->SetRecordCount(rememberedRecords_);
        Show(IDC_MULREC_SPIN, true);
        Show(IDC_MULREC_EDIT, true);
        UpdateMulRecCount();
        if (preTrigger && IsDlgButtonChecked(IDC_PRETRIG_CHECK) != 0 &&
            GetDlgItem(IDC_PRETRIG_CHECK)->IsWindowEnabled()) {
            // The pre-trigger is sent again now that the record count is set, and the edit shows
            // what the card made of it.
            card_->SetPreTriggerSize(GetInt64(IDC_PRETRIG_EDIT));
            SetInt64(IDC_PRETRIG_EDIT, card_->GetPreTriggerSamples());
        }
    } else {
        // Back to a single record first; only then does the pre-trigger return.
        card_->SetRecordCount(1);
        if (!preTrigger)
            EnablePreTrigger(true);
        Show(IDC_MULREC_SPIN, false);
        Show(IDC_MULREC_EDIT, false);
        // The views lay their records out afresh.
        if (VTSystemLink* system = card_->System())
            system->UpdateAllViews(kHintRecordLayout, nullptr);
    }
}

void VTTriggerDepthPrprtDlg::OnTimeout() {
    if (card_ == nullptr)
        return;
    settingText_ = true;
    if (IsDlgButtonChecked(IDC_TIMEOUT_CHECK) != 0) {
        Enable(IDC_TIMEOUT_EDIT, true);
        // Restores the time remembered when the time-out was last switched off.
        card_->SetTriggerTimeout(uint32_t(rememberedTimeoutUs_));
        SetDlgItemText(IDC_TIMEOUT_EDIT, card_->FormatTriggerTimeout().c_str());
    } else {
        // Remember the configured time-out, or the typed one when the user has typed one.
        if (timeoutPending_) {
            // A typed "5 ms" is remembered as 5000. "Infinite" gives -1 and leaves the earlier
            // time in place.
            const int64_t typed = TimeoutFromText(GetDlgItemText(IDC_TIMEOUT_EDIT));
            if (typed >= 0)
                rememberedTimeoutUs_ = typed;
        } else if (card_->GetTriggerTimeout() != 0xFFFFFFFFu) {
            rememberedTimeoutUs_ = card_->GetTriggerTimeout();
        }
        // Must follow the lines above, which still read the configured time from the card.
        card_->SetTriggerTimeout(0xFFFFFFFFu);
        Enable(IDC_TIMEOUT_EDIT, false);
        SetDlgItemText(IDC_TIMEOUT_EDIT, card_->FormatTriggerTimeout().c_str());
    }
    settingText_ = false;
    timeoutPending_ = false;
}

void VTTriggerDepthPrprtDlg::ApplyTriggerTimeout() {
    if (card_ == nullptr)
        return;
    const int64_t us = TimeoutFromText(GetDlgItemText(IDC_TIMEOUT_EDIT));
    // Typed "Infinite" becomes the card's value for no time-out, whatever the check box says.
    card_->SetTriggerTimeout(us < 0 ? 0xFFFFFFFFu : uint32_t(us));
}

BOOL VTTriggerDepthPrprtDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header != nullptr && header->code == UDN_DELTAPOS &&
        (header->idFrom == IDC_PRETRIG_SPIN || header->idFrom == IDC_POSTTRIG_SPIN ||
         header->idFrom == IDC_MULREC_SPIN)) {
        // This up-down counts up with its up arrow; the steps take up as -1.
        const int delta = reinterpret_cast<NMUPDOWN*>(lParam)->iDelta;
        // Only the direction counts: a larger iDelta from a held button is still a single step.
        StepDepth(UINT(header->idFrom), delta > 0 ? -1 : delta < 0 ? 1 : 0);
        // Zero lets the up-down control carry on with its own change.
        if (result != nullptr)
            *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

// A delta of -1 means up. Steps start from the card's values, not from the text in the edits, and
// the edits then show the result.
void VTTriggerDepthPrprtDlg::StepDepth(UINT spin, int delta) {
    if (card_ == nullptr)
        return;
    if (spin == IDC_MULREC_SPIN) {
        // Subtracting turns up into more: 8 - (-1) = 9 records.
        card_->SetRecordCount(int64_t(card_->GetRecordCount()) - delta);
        UpdateMulRecCount();
        return;
    }
    // A resolution of 16 with factor 4 steps by 4 samples; where the division gives 0, the step is
    // 1.
    const int64_t step = std::max<int64_t>(
        1, int64_t(card_->Control().Acquisition().GetTriggerResolution()) / superResFactor);
    // A count at its maximum stays at the maximum the new depth allows.
    IDirectVelotraceControl* control = card_->Control().Acquisition().Control();
    const int32_t records = card_->GetRecordCount();
    // Has to be read before the depth changes, because the limit may change with it. A single
    // record does not count as being at the maximum.
    const bool atMaximum = records > 1 && control != nullptr && records == control->RecordLimit();
    if (spin == IDC_POSTTRIG_SPIN) {
        const int64_t depth =
            std::max<int64_t>(0, card_->GetDepthSamples() + (delta <= 0 ? step : -step));
        card_->SetDepth(depth);
        SetInt64(IDC_POSTTRIG_EDIT, card_->GetDepthSamples());
    } else {
        const int64_t pre =
            std::max<int64_t>(0, card_->GetPreTriggerSamples() + (delta <= 0 ? step : -step));
        card_->SetPreTriggerSize(pre);
        SetInt64(IDC_PRETRIG_EDIT, card_->GetPreTriggerSamples());
    }
    // With 64 records at a limit of 64, a new limit of 32 gives 32; with 10 records, 10 is sent
    // again. Without a control the old count is sent.
    card_->SetRecordCount(atMaximum && control != nullptr ? control->RecordLimit() : records);
    UpdateMulRecCount();
    SetDlgItemText(IDC_TOTAL_TEXT, card_->FormatMemorySize().c_str());
}

void VTTriggerDepthPrprtDlg::OnOK() {
    if (card_ == nullptr)
        return;
    SetDlgItemText(IDC_TOTAL_TEXT, card_->FormatMemorySize().c_str());
    CWnd* preCheck = GetDlgItem(IDC_PRETRIG_CHECK);
    // A disabled or unchecked pre-trigger counts as 0, whatever number its edit still holds.
    const int64_t pre = preCheck != nullptr && preCheck->IsWindowEnabled() &&
                                IsDlgButtonChecked(IDC_PRETRIG_CHECK) != 0
                            ? GetInt64(IDC_PRETRIG_EDIT)
                            : 0;
    const int64_t post = GetInt64(IDC_POSTTRIG_EDIT);
    // A continuous capture does not run on into a record longer than its buffer holds.
    if (ExceedsContinuousBuffer(pre, post) && card_->Control().Direct().IsContinuous())
        if (auto* system = dynamic_cast<VTSystem*>(card_->System()))
            system->StopCapture();
    // The pre-trigger is sent only when it differs from the card's, the depth each time.
    if (pre != card_->GetPreTriggerSamples())
        card_->SetPreTriggerSize(pre);
    card_->SetDepth(post);
    // Replaces the typed numbers with those the card now holds.
    UpdateDepthTexts();
    if (GetDlgItem(IDC_TIMEOUT_CHECK)->IsWindowEnabled()) {
        if (IsDlgButtonChecked(IDC_TIMEOUT_CHECK) != 0) {
            const int64_t us = TimeoutFromText(GetDlgItemText(IDC_TIMEOUT_EDIT));
            // The cast cannot cut anything off, as the parsed time is at most 2147483647.
            card_->SetTriggerTimeout(us < 0 ? 0xFFFFFFFFu : uint32_t(us));
        } else {
            card_->SetTriggerTimeout(0xFFFFFFFFu);
        }
        settingText_ = true;
        SetDlgItemText(IDC_TIMEOUT_EDIT, card_->FormatTriggerTimeout().c_str());
        settingText_ = false;
        timeoutPending_ = false;
    }
    // The record count follows the depths, and is sent only while multiple recording is checked.
    if (IsDlgButtonChecked(IDC_MULREC_CHECK) != 0) {
        card_->SetRecordCount(GetInt64(IDC_MULREC_EDIT));
        UpdateMulRecCount();
    }
    // Comes last, so the list is filled with the new depths and record count already on the card.
    VTGetViewLinks().mainFrame->FillSuperResCombo();
}

} // namespace velotrace::dialogs
