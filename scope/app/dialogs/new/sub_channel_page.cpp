/*
 * Lets the user define the start and end of a window in a source channel and creates the
 * sub-channel from them. Both boundaries run through the same code: a Boundary value picks the
 * control ids from ids() and the settings from conditions_. Handlers update conditions_ first and
 * then refresh the edits from it. Cond is 0 while no event is searched for, otherwise an event
 * code, and Ref limits which counts are allowed. OnOK reads the edits once more, builds the
 * channel and closes the host unless the outcome is NoData.
 */
#include "scope/app/dialogs/new/sub_channel_page.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/controls.h"
#include "scope/app/dialogs/new/new_channel_end.h"
#include "scope/app/dialogs/new/new_dialog_ids.h"
#include "scope/app/dialogs/new/new_dialog_services.h"
#include "scope/app/model/system_document.h"

#include <QLineEdit>
#include <algorithm>
#include <climits>
#include <string>

namespace {

// Parallel to Ids::events: entry i is the code for button i, so rise is 4, fall 5, edge 6, peak 7
// and trough 8. Reordering one list means reordering the other.
constexpr int32_t kEventCodes[5] = {4, 5, 6, 7, 8};

// std::stol throws on empty or non-numeric text, and the caller's fallback, here the stored value,
// is then kept.
int32_t editInt(CWnd& page, UINT id, int32_t fallback) {
    try {
        return int32_t(std::stol(page.GetDlgItemText(int(id))));
    } catch (const std::exception&) {
        return fallback;
    }
}

} // namespace

const VTDialogNewSubChannel::Ids& VTDialogNewSubChannel::ids(Boundary b) {
    static const Ids start{IDC_SUB_START_SEARCH,
                           IDC_SUB_START_REF,
                           IDC_SUB_START_COUNT,
                           IDC_SUB_START_OFFSET,
                           {IDC_SUB_START_RISE, IDC_SUB_START_FALL, IDC_SUB_START_EDGE,
                            IDC_SUB_START_PEAK, IDC_SUB_START_TROUGH}};
    static const Ids end{IDC_SUB_END_SEARCH,
                         IDC_SUB_END_REF,
                         IDC_SUB_END_COUNT,
                         IDC_SUB_END_OFFSET,
                         {IDC_SUB_END_RISE, IDC_SUB_END_FALL, IDC_SUB_END_EDGE, IDC_SUB_END_PEAK,
                          IDC_SUB_END_TROUGH}};
    return b == kStart ? start : end;
}

VTDialogNewSubChannel::VTDialogNewSubChannel(CWnd* host) : VTNewKindPage(IDD_VT_NEW_SUB, host) {}

BOOL VTDialogNewSubChannel::OnInitDialog() {
    CDialog::OnInitDialog();
    for (Boundary b : {kStart, kEnd}) {
        const Ids& id = ids(b);
        VTSubChannelCondition& c = conditions_[b];
        if (auto* ref = VTDialogItem<CComboBox>(*this, id.ref)) {
            for (const char* text : {"Src. Start", "Trigger", "Src. End"})
                ref->AddString(text);
            // Ref counts from 1 and the combo from 0, so Ref 2 selects "Trigger" at index 1. The
            // clamp keeps a Ref outside 1 to 3 from selecting a row that does not exist.
            ref->SetCurSel(std::clamp(c.Ref, 1, 3) - 1);
        }
        if (auto* search = VTDialogItem<CButton>(*this, id.search))
            search->SetCheck(c.Cond != 0 ? BST_CHECKED : BST_UNCHECKED);
        enableEvent(b, c.Cond != 0);
        clampCount(b);
        showCount(b);
        SetDlgItemText(int(id.offset), std::to_string(c.Offset).c_str());
        // With the search off, rise is still marked on the disabled buttons, so that checkedEvent
        // has a choice to return once the search is turned on.
        const int32_t event = c.Cond == 0 ? 4 : c.Cond;
        for (int i = 0; i < 5; ++i)
            if (auto* button = VTDialogItem<CButton>(*this, id.events[i]))
                button->SetCheck(kEventCodes[i] == event ? BST_CHECKED : BST_UNCHECKED);
        if (auto* count = VTDialogItem<CEdit>(*this, id.count))
            QObject::connect(count->edit(), &QLineEdit::editingFinished, count->edit(),
                             [this, b] { OnCountKillFocus(b); });
        if (auto* offset = VTDialogItem<CEdit>(*this, id.offset))
            QObject::connect(
                offset->edit(), &QLineEdit::editingFinished, offset->edit(), [this, b] {
                    conditions_[b].Offset = editInt(*this, ids(b).offset, conditions_[b].Offset);
                });
    }
    VTSystem* system = VTNewDialogActiveSystem();
    auto* source = VTDialogItem<CComboBox>(*this, IDC_SUB_SOURCE);
    auto* result = VTDialogItem<CComboBox>(*this, IDC_SUB_RESULT);
    if (system != nullptr && source != nullptr && result != nullptr) {
        VTComboAdapter s(*source), r(*result);
        system->FillChannelCombo(s, nullptr, false, false, true, false);
        system->FillFreeChannelNumbers(r);
    }
    return TRUE;
}

// The limits follow from the reference point: from the source start only counts of 1 and up are
// possible, from the source end only -1 and down, and from the trigger either direction. The
// trigger's range still includes 0, so callers deal with 0 themselves.
void VTDialogNewSubChannel::range(Boundary b, int32_t& low, int32_t& high) const {
    switch (conditions_[b].Ref) {
    case 1:
        low = 1;
        high = INT32_MAX;
        break;
    case 3:
        low = INT32_MIN;
        high = -1;
        break;
    default:
        low = INT32_MIN;
        high = INT32_MAX;
    }
}

void VTDialogNewSubChannel::clampCount(Boundary b) {
    int32_t low = 0, high = 0;
    range(b, low, high);
    conditions_[b].Count = std::clamp(conditions_[b].Count, low, high);
}

void VTDialogNewSubChannel::showCount(Boundary b) {
    SetDlgItemText(int(ids(b).count), std::to_string(conditions_[b].Count).c_str());
}

// Covers the count and the event buttons, which matter only while searching. The reference and
// offset stay usable either way.
void VTDialogNewSubChannel::enableEvent(Boundary b, bool on) {
    const Ids& id = ids(b);
    if (CWnd* w = GetDlgItem(int(id.count)))
        w->EnableWindow(on);
    for (UINT e : id.events)
        if (CWnd* w = GetDlgItem(int(e)))
            w->EnableWindow(on);
}

// Never returns 0, so storing its result in Cond always means that the search is on.
int32_t VTDialogNewSubChannel::checkedEvent(Boundary b) {
    const Ids& id = ids(b);
    // Peak, trough, fall, edge in this order of preference, else rise.
    for (int i : {3, 4, 1, 2})
        if (auto* button = VTDialogItem<CButton>(*this, id.events[i]);
            button != nullptr && button->GetCheck() == BST_CHECKED)
            return kEventCodes[i];
    return 4;
}

void VTDialogNewSubChannel::onSearch(Boundary b) {
    VTSubChannelCondition& c = conditions_[b];
    auto* search = VTDialogItem<CButton>(*this, ids(b).search);
    const bool on = search != nullptr && search->GetCheck() == BST_CHECKED;
    if (on) {
        // The clamp already turns a 0 into 1 for the source start and into -1 for the source end.
        // Only the trigger's range lets 0 through, and the next step makes that 1.
        clampCount(b);
        if (c.Count == 0)
            c.Count = 1;
        c.Cond = checkedEvent(b);
    } else {
        c.Cond = 0;
    }
    enableEvent(b, on);
    showCount(b);
}

void VTDialogNewSubChannel::onReference(Boundary b) {
    VTSubChannelCondition& c = conditions_[b];
    auto* ref = VTDialogItem<CComboBox>(*this, ids(b).ref);
    if (ref == nullptr || ref->GetCurSel() < 0)
        return;
    // Moving to another reference can make the count invalid. With the search on, a count of 5
    // becomes -1 when the source end is chosen; with it off, the count is reset to 0, and onSearch
    // replaces that later.
    c.Ref = ref->GetCurSel() + 1;
    if (c.Cond != 0)
        clampCount(b);
    else
        c.Count = 0;
    showCount(b);
}

void VTDialogNewSubChannel::StepCount(Boundary b, int delta) {
    VTSubChannelCondition& c = conditions_[b];
    // Starts from the text in the edit, so a typed number that is not yet committed counts. The
    // 64-bit sum lets INT32_MAX plus 1 be clamped back instead of overflowing.
    int64_t n = editInt(*this, ids(b).count, c.Count);
    n += delta > 0 ? 1 : -1;
    // A second step jumps over 0: from the trigger, -1 goes up to 1. From the source start, 1
    // stepped down reaches -1 and is clamped back to 1.
    if (n == 0)
        n += delta > 0 ? 1 : -1;
    int32_t low = 0, high = 0;
    range(b, low, high);
    c.Count = int32_t(std::clamp<int64_t>(n, low, high));
    showCount(b);
}

void VTDialogNewSubChannel::StepOffset(Boundary b, int delta) {
    VTSubChannelCondition& c = conditions_[b];
    // Only the sign of delta counts, and unlike the count an offset may be 0 or negative.
    c.Offset = editInt(*this, ids(b).offset, c.Offset) + (delta > 0 ? 1 : -1);
    SetDlgItemText(int(ids(b).offset), std::to_string(c.Offset).c_str());
}

void VTDialogNewSubChannel::OnCountKillFocus(Boundary b) {
    VTSubChannelCondition& c = conditions_[b];
    c.Count = editInt(*this, ids(b).count, c.Count);
    // Must come before the clamp: with the source end as reference, 0 becomes 1 and then -1, the
    // nearest allowed count.
    if (c.Count == 0)
        c.Count = 1;
    clampCount(b);
    showCount(b);
}

BOOL VTDialogNewSubChannel::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    for (Boundary b : {kStart, kEnd}) {
        const Ids& ids_ = ids(b);
        if (id == ids_.search && code == BN_CLICKED) {
            onSearch(b);
            return TRUE;
        }
        if (id == ids_.ref && code == CBN_SELCHANGE) {
            onReference(b);
            return TRUE;
        }
        // Event clicks are taken only while the search is on; otherwise checkedEvent would put a
        // code in Cond and switch it on. Such clicks go on to the base class.
        for (UINT e : ids_.events)
            if (id == e && code == BN_CLICKED && conditions_[b].Cond != 0) {
                conditions_[b].Cond = checkedEvent(b);
                return TRUE;
            }
    }
    return VTNewKindPage::OnCommand(wParam, lParam);
}

void VTDialogNewSubChannel::OnOK() {
    auto* source = VTDialogItem<CComboBox>(*this, IDC_SUB_SOURCE);
    auto* result = VTDialogItem<CComboBox>(*this, IDC_SUB_RESULT);
    VTSystem* system = VTNewDialogActiveSystem();
    const int s = source != nullptr ? source->GetCurSel() : -1;
    // Without an active system or a chosen source nothing is created and the dialog stays open.
    if (system == nullptr || s < 0)
        return;
    // Takes up text whose editingFinished has not fired yet.
    for (Boundary b : {kStart, kEnd}) {
        conditions_[b].Count = editInt(*this, ids(b).count, conditions_[b].Count);
        conditions_[b].Offset = editInt(*this, ids(b).offset, conditions_[b].Offset);
    }
    const int r = result != nullptr ? result->GetCurSel() : -1;
    if (r < 0) { // no free channel number left
        AfxMessageBox("Cannot load channel.");
        return;
    }
    // The item data of the source combo holds the channel pointer, and that of the result combo
    // the free channel number.
    auto* channel = new VTChannel(reinterpret_cast<VTChannel*>(source->GetItemData(s)), system,
                                  &conditions_[kStart], &conditions_[kEnd]);
    // On NoData the host stays open, so the user can change the boundaries and try again.
    if (VTFinishNewChannel(*system, channel, int32_t(result->GetItemData(r)), VTSystem::kNoView) !=
        VTNewChannelOutcome::NoData)
        CloseHost();
}
