/*
 * Edits the two conditions that bound a sub-channel. A command or spin notification finds its
 * Boundary by control identifier, and the handler updates the chosen codes, the count range or the
 * edit text there. The handlers then end in OnOK, which reads both boundaries, writes them to the
 * channel's conditions under the stage's exclusive lock and asks for a new pass. OnOK closes with
 * Reload, so the controls show what the channel really holds, also when the lock could not be
 * taken.
 */
#include "scope/app/dialogs/pages/sub_channel_page.h"

#include "platform/ui/core/controls.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/dialogs/spin_steps.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/sub_condition.h"

#include <algorithm>
#include <charconv>
#include <string>

using zarn::sync::kInfinite;

namespace velotrace::pages {

namespace {
// The position is the meaning: entry i stands for event code i + kFirstEvent, so Rise is 4 and
// Trough 8, while code 0 means no search. A new entry also needs the limits 4 in ReloadBoundary
// and 5 in OnEvent raised.
constexpr const char* kEvents[] = {"Rise", "Fall", "Edge", "Peak", "Trough"};
// Entries 0, 1 and 2 stand for reference codes 1, 2 and 3.
constexpr const char* kReferences[] = {"Src Start", "Trigger", "Src End"};
constexpr int32_t kFirstEvent = 4;
// The lowest count: the source's point search counts backwards by negating it, which -2^31
// would overflow.
constexpr int32_t kLowestCount = INT32_MIN + 1;

// Gives null when the control is absent or is not a combo box, which is why the callers test the
// result.
CComboBox* combo(CWnd* page, UINT id) {
    return dynamic_cast<CComboBox*>(page->GetDlgItem(int(id)));
}

// A typed whole number held to 32 bits; anything else reads as 0.
int32_t parse(const std::string& text) {
    const char* first = text.c_str();
    // from_chars does not skip leading blanks itself.
    while (*first == ' ')
        ++first;
    // Read in 64 bits so that a number too large for 32 is clamped instead of lost: 3000000000
    // becomes 2147483647.
    int64_t value = 0;
    // Reads as far as the digits go, so "12abc" gives 12. A leading plus sign is not accepted, so
    // "+5" gives 0.
    const auto [end, error] = std::from_chars(first, text.c_str() + text.size(), value);
    (void)end;
    // Past 64 bits no value is stored, so the sign in the text decides which limit applies.
    if (error == std::errc::result_out_of_range)
        return *first == '-' ? INT32_MIN : INT32_MAX;
    if (error != std::errc())
        return 0;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
} // namespace

VTSubChannelPrprtPage::VTSubChannelPrprtPage(CWnd* parent, VTChannel* channel)
    : VTPropertyPage(IDD_SUB_CHANNEL, parent), channel_(channel) {
    // Registers the template that Create will look up.
    VTPagesModule();
    Boundary& s = bounds_[0];
    s.search = IDC_SC_START_SEARCH;
    s.count = IDC_SC_START_COUNT;
    s.countSpin = IDC_SC_START_COUNT_SPIN;
    s.event = IDC_SC_START_EVENT;
    s.ref = IDC_SC_START_REF;
    s.offset = IDC_SC_START_OFFSET;
    s.offsetSpin = IDC_SC_START_OFFSET_SPIN;
    Boundary& e = bounds_[1];
    e.search = IDC_SC_END_SEARCH;
    e.count = IDC_SC_END_COUNT;
    e.countSpin = IDC_SC_END_COUNT_SPIN;
    e.event = IDC_SC_END_EVENT;
    e.ref = IDC_SC_END_REF;
    e.offset = IDC_SC_END_OFFSET;
    e.offsetSpin = IDC_SC_END_OFFSET_SPIN;
}

BOOL VTSubChannelPrprtPage::Create(CWnd* parent) {
    // Qualified because this class's own Create hides the base version.
    return CDialog::Create(IDD_SUB_CHANNEL, parent);
}

BOOL VTSubChannelPrprtPage::OnInitDialog() {
    CDialog::OnInitDialog();
    for (Boundary& b : bounds_) {
        if (CComboBox* events = combo(this, b.event))
            for (const char* e : kEvents)
                events->AddString(e);
        if (CComboBox* refs = combo(this, b.ref))
            for (const char* r : kReferences)
                refs->AddString(r);
        b.countEdit.SubclassDlgItem(b.count, this);
        b.offsetEdit.SubclassDlgItem(b.offset, this);
        for (velotrace::shell::VTSmartEdit* edit : {&b.countEdit, &b.offsetEdit}) {
            edit->SetIntegersOnly(true);
            edit->SetApplyOnEnter(true);
        }
        velotrace::dialogs::VTCenterSpin(GetDlgItem(int(b.countSpin)));
        velotrace::dialogs::VTCenterSpin(GetDlgItem(int(b.offsetSpin)));
    }
    // Reload selects the combo entries first, since OnReference derives the count range from the
    // selected reference. OnReference also applies, so opening the page already writes both
    // conditions once per boundary.
    Reload();
    for (Boundary& b : bounds_)
        OnReference(b);
    ClearUnderlines();
    return TRUE;
}

void VTSubChannelPrprtPage::ReloadBoundary(Boundary& b, const VTSubChannelCondition* c) {
    const VTSubChannelCondition none;
    // Without a condition the controls show the values of a default-constructed one.
    if (c == nullptr)
        c = &none;
    const bool search = c->Cond != 0;
    CheckDlgButton(b.search, search ? 1 : 0);
    // With the search off the field shows 1, whatever count is stored.
    SetDlgItemText(b.count, search ? std::to_string(c->Count).c_str() : "1");
    for (UINT id : {b.count, b.countSpin, b.event})
        if (CWnd* w = GetDlgItem(int(id)))
            w->EnableWindow(search ? TRUE : FALSE);
    // Code 6 selects entry 2, "Edge"; a code outside 4 to 8 is held to the nearest entry.
    if (CComboBox* events = combo(this, b.event))
        events->SetCurSel(search ? std::clamp(c->Cond - kFirstEvent, 0, 4) : 0);
    if (CComboBox* refs = combo(this, b.ref))
        refs->SetCurSel(c->Ref == 2 ? 1 : c->Ref == 3 ? 2 : 0);
    SetDlgItemText(b.offset, std::to_string(c->Offset).c_str());
    // Keeps the codes as stored, not as the lists display them, so an apply that touches neither
    // list writes them back unchanged.
    b.chosenEvent = c->Cond;
    b.chosenRef = c->Ref;
}

void VTSubChannelPrprtPage::Reload() {
    if (channel_ == nullptr || m_hWnd == nullptr)
        return;
    ReloadBoundary(bounds_[0], channel_->StartCondition());
    ReloadBoundary(bounds_[1], channel_->FinishCondition());
}

// Sets the reference code and the range of counts that makes sense for it. A missing combo box or
// an empty selection counts as the source start.
void VTSubChannelPrprtPage::OnReference(Boundary& b) {
    CComboBox* refs = combo(this, b.ref);
    switch (refs != nullptr ? refs->GetCurSel() : 0) {
    case 1:
        b.chosenRef = 2;
        b.low = kLowestCount;
        b.high = INT32_MAX;
        break;
    case 2: // before the end of the source only
        b.chosenRef = 3;
        b.low = kLowestCount;
        b.high = -1;
        break;
    default: // after the start of the source only
        b.chosenRef = 1;
        b.low = 1;
        b.high = INT32_MAX;
        break;
    }
    OnOK();
}

void VTSubChannelPrprtPage::OnEvent(Boundary& b) {
    CComboBox* events = combo(this, b.event);
    const int entry = events != nullptr ? events->GetCurSel() : -1;
    // With the box clear nothing is written here, so OnCommand has to set the code to 0
    // beforehand.
    if (IsDlgButtonChecked(int(b.search)) != 0)
        b.chosenEvent = entry >= 0 && entry < 5 ? entry + kFirstEvent : 0;
    OnOK();
}

int32_t VTSubChannelPrprtPage::CountOf(Boundary& b) {
    int32_t count = parse(GetDlgItemText(int(b.count)));
    // There is no 0th event, so 0 or unreadable text becomes 1. The clamp comes second and can
    // still turn it round: relative to the source end, 1 becomes -1.
    if (count == 0)
        count = 1;
    return std::clamp(count, b.low, b.high);
}

int32_t VTSubChannelPrprtPage::OffsetOf(Boundary& b) {
    return parse(GetDlgItemText(int(b.offset)));
}

void VTSubChannelPrprtPage::StepCount(Boundary& b, bool up) {
    // 64 bits keep a step up from INT32_MAX from overflowing before the clamp. Relative to the
    // source start, a step down from 1 goes to 0, then -1, and is clamped back to 1.
    int64_t count = parse(GetDlgItemText(int(b.count)));
    count += up ? 1 : -1;
    if (count == 0) // there is no 0th occurrence: from -1 up to 1, from 1 down to -1
        count = up ? 1 : -1;
    count = std::clamp<int64_t>(count, b.low, b.high);
    SetDlgItemText(b.count, std::to_string(count).c_str());
    OnOK();
}

void VTSubChannelPrprtPage::StepOffset(Boundary& b, bool up) {
    int64_t offset = int64_t(OffsetOf(b)) + (up ? 1 : -1);
    offset = std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX);
    SetDlgItemText(b.offset, std::to_string(offset).c_str());
    OnOK();
}

void VTSubChannelPrprtPage::ClearUnderlines() {
    for (Boundary& b : bounds_) {
        b.countEdit.SetUnderline(false);
        b.offsetEdit.SetUnderline(false);
    }
}

void VTSubChannelPrprtPage::OnOK() {
    if (channel_ == nullptr || m_hWnd == nullptr)
        return;
    Boundary& s = bounds_[0];
    Boundary& e = bounds_[1];
    // The texts are read before the lock is taken, which keeps the time the stage is held up
    // short.
    const int32_t startCount = CountOf(s), startOffset = OffsetOf(s);
    const int32_t endCount = CountOf(e), endOffset = OffsetOf(e);
    IDirectVelotraceBuffer* stage = channel_->GetBuffer();
    // The conditions belong to the channel; its stage reads them in its passes, under its
    // exclusive lock, so they change only under that lock.
    auto* start = const_cast<VTSubChannelCondition*>(channel_->StartCondition());
    auto* finish = const_cast<VTSubChannelCondition*>(channel_->FinishCondition());
    if (stage != nullptr && stage->Lock(kLockExclusive, kInfinite)) {
        if (start != nullptr)
            start->Set(s.chosenRef, s.chosenEvent, startCount, startOffset);
        if (finish != nullptr)
            finish->Set(e.chosenRef, e.chosenEvent, endCount, endOffset);
        // Marked and signalled while still locked, so a pass that then gets the lock finds the new
        // conditions and the stale mark together.
        stage->SetStale();
        stage->SignalRequest();
        ClearUnderlines();
        stage->Unlock(kLockExclusive);
    }
    Reload();
}

BOOL VTSubChannelPrprtPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    // Swallowed, so Escape does not reach the base class's cancel handling.
    if (id == IDCANCEL)
        return TRUE;
    for (Boundary& b : bounds_) {
        if (id == b.ref && code == CBN_SELCHANGE) {
            OnReference(b);
            return TRUE;
        }
        if (id == b.event && code == CBN_SELCHANGE) {
            OnEvent(b);
            return TRUE;
        }
        if (id == b.search && code == BN_CLICKED) {
            if (IsDlgButtonChecked(int(b.search)) == 0)
                b.chosenEvent = 0;
            OnEvent(b);
            return TRUE;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL VTSubChannelPrprtPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // The code is tested before the cast, because just this notification carries an NMUPDOWN.
    if (header != nullptr && header->code == UDN_DELTAPOS) {
        const int delta = reinterpret_cast<NMUPDOWN*>(lParam)->iDelta;
        for (Boundary& b : bounds_)
            if (header->idFrom == b.countSpin || header->idFrom == b.offsetSpin) {
                // The sign alone counts: an accelerated delta of 5 still moves by one.
                if (delta != 0)
                    header->idFrom == b.countSpin ? StepCount(b, delta > 0)
                                                  : StepOffset(b, delta > 0);
                // In Win32 a zero result lets the up-down control go on with its own position
                // change.
                if (result != nullptr)
                    *result = 0;
                return TRUE;
            }
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

} // namespace velotrace::pages
