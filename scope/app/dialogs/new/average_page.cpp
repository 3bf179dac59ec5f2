/*
 * Lets the user set up a channel that averages or co-adds acquisitions of a source channel, and
 * creates it on OK. The button handlers keep options that exclude each other apart by clearing and
 * greying controls, then call UpdateLimits. That method is the hub: it reads the edits into the
 * members, works out the limits from the source and the ticked options, clamps, and writes the
 * values back. OnOK runs it once more before filling the averaging record from the members.
 */
#include "scope/app/dialogs/new/average_page.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/controls.h"
#include "scope/app/dialogs/new/new_channel_end.h"
#include "scope/app/dialogs/new/new_dialog_ids.h"
#include "scope/app/dialogs/new/new_dialog_services.h"
#include "scope/app/model/system_document.h"

#include <QLineEdit>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

// stoll throws on text with no leading number and on a value out of range, and both give the
// fallback. Text after the number is ignored, so "12x" reads as 12.
int64_t editInt64(CWnd& page, UINT id, int64_t fallback) {
    try {
        return std::stoll(page.GetDlgItemText(int(id)));
    } catch (const std::exception&) {
        return fallback;
    }
}

void setText(CWnd& page, UINT id, const char* format, int64_t value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    page.SetDlgItemText(int(id), text);
}

} // namespace

VTDialogNewAvgChannel::VTDialogNewAvgChannel(CWnd* host) : VTNewKindPage(IDD_VT_NEW_AVG, host) {}

// Null when the combo is missing or nothing is selected. The item data is the channel's address,
// so the channel must still exist when the result is used.
VTChannel* VTDialogNewAvgChannel::source() const {
    auto* combo =
        VTDialogItem<CComboBox>(const_cast<VTDialogNewAvgChannel&>(*this), IDC_AVG_SOURCE);
    const int i = combo != nullptr ? combo->GetCurSel() : -1;
    return i >= 0 ? reinterpret_cast<VTChannel*>(combo->GetItemData(i)) : nullptr;
}

bool VTDialogNewAvgChannel::checked(UINT id) const {
    auto* b = VTDialogItem<CButton>(const_cast<VTDialogNewAvgChannel&>(*this), id);
    return b != nullptr && b->GetCheck() == BST_CHECKED;
}

void VTDialogNewAvgChannel::check(UINT id, bool on) {
    if (auto* b = VTDialogItem<CButton>(*this, id))
        b->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
}

void VTDialogNewAvgChannel::enable(UINT id, bool on) {
    if (CWnd* w = GetDlgItem(int(id)))
        w->EnableWindow(on);
}

BOOL VTDialogNewAvgChannel::OnInitDialog() {
    CDialog::OnInitDialog();
    VTSystem* system = VTNewDialogActiveSystem();
    auto* src = VTDialogItem<CComboBox>(*this, IDC_AVG_SOURCE);
    auto* result = VTDialogItem<CComboBox>(*this, IDC_AVG_RESULT);
    if (system != nullptr && src != nullptr && result != nullptr) {
        VTComboAdapter s(*src), r(*result);
        system->FillChannelCombo(s, nullptr, false, true, true, false);
        system->FillFreeChannelNumbers(r);
    }
    // An AverageMethod of 1 opens the page in co-add mode, other values in average mode with
    // running ticked. The greying below then matches onRunning: a running average excludes both
    // co-add and multiple records.
    const bool coAdd = info_.AverageMethod == 1;
    check(IDC_AVG_AVERAGE, !coAdd);
    check(IDC_AVG_COADD, coAdd);
    check(IDC_AVG_RUNNING, !coAdd && kRunningAvailable);
    enable(IDC_AVG_RUNNING, !coAdd && kRunningAvailable);
    enable(IDC_AVG_COADD, coAdd);
    enable(IDC_AVG_MULREC, coAdd);
    check(IDC_AVG_INTERMEDIATE, false);
    enable(IDC_AVG_INTERMEDIATE, coAdd);
    // editingFinished comes on Return or loss of focus, so half-typed numbers are not clamped at
    // each keystroke.
    for (UINT id : {IDC_AVG_COUNT, IDC_AVG_START, IDC_AVG_DEPTH, IDC_AVG_RECORD})
        if (auto* edit = VTDialogItem<CEdit>(*this, id))
            QObject::connect(edit->edit(), &QLineEdit::editingFinished, edit->edit(),
                             [this] { UpdateLimits(); });
    setText(*this, IDC_AVG_DEPTH, "%" PRId64, depth_);
    setText(*this, IDC_AVG_START, "%" PRId64, start_);
    setText(*this, IDC_AVG_COUNT, "%" PRId64, count_);
    setText(*this, IDC_AVG_RECORD, "%" PRId64, record_);
    UpdateLimits();
    return TRUE;
}

void VTDialogNewAvgChannel::showRecordControls(bool on) {
    for (UINT id : {IDC_AVG_RECORD, IDC_AVG_RECORD_LABEL, IDC_AVG_RECORD_MIN, IDC_AVG_RECORD_MAX})
        if (CWnd* w = GetDlgItem(int(id)))
            w->ShowWindow(on ? SW_SHOW : SW_HIDE);
}

void VTDialogNewAvgChannel::UpdateLimits() {
    // An edit that does not parse keeps the member's former value, which is written back below.
    count_ = int32_t(editInt64(*this, IDC_AVG_COUNT, count_));
    depth_ = editInt64(*this, IDC_AVG_DEPTH, depth_);
    start_ = editInt64(*this, IDC_AVG_START, start_);
    record_ = int32_t(editInt64(*this, IDC_AVG_RECORD, record_));
    const bool average = checked(IDC_AVG_AVERAGE);
    const bool running = checked(IDC_AVG_RUNNING);
    VTChannel* s = source();
    Limits l;
    int32_t records = 1;
    if (s != nullptr) {
        records = s->GetRecordCount();
        int64_t count = kAveragingLimit;
        if (checked(IDC_AVG_MULREC))
            count = std::min<int64_t>(count, records);
        if (average && running)
            count = std::min<int64_t>(count, 256);
        // The count is held to 2^(31 - bits), so a sum of that many samples of this width fits in
        // 31 bits: 32768 for 16-bit samples, 128 for 24-bit ones. Capping bits at 31 keeps the
        // shift from going negative.
        const uint32_t bits = std::min<uint32_t>(s->SampleBits(), 31);
        count = std::min<int64_t>(count, int64_t(1) << (31 - bits));
        l.Count = int32_t(count);
        l.Depth = average && running ? 8192 : 2147483647;
        l.Depth = std::min(l.Depth, s->GetStartAddress() + s->GetDataLength());
        // With a start address of 1000, a data length of 10000 and a depth of 4096, the start may
        // run from -1000 to 5904.
        l.StartMin = std::max<int64_t>(-s->GetStartAddress(), -2147483647);
        l.StartMax = std::min<int64_t>(s->GetDataLength() - depth_, 2147483647);
    }
    limits_ = l;
    // std::clamp requires an upper bound no lower than the lower one. The inner max ensures that
    // when the count limit is 0 or a large depth pushes StartMax below StartMin.
    count_ = std::clamp(count_, 1, std::max(1, l.Count));
    start_ = std::clamp(start_, l.StartMin, std::max(l.StartMin, l.StartMax));
    setText(*this, IDC_AVG_COUNT, "%" PRId64, count_);
    setText(*this, IDC_AVG_DEPTH, "%" PRId64, depth_);
    setText(*this, IDC_AVG_START, "%" PRId64, start_);
    setText(*this, IDC_AVG_COUNT_MAX, "Max: %" PRId64, l.Count);
    setText(*this, IDC_AVG_DEPTH_MAX, "Max: %" PRId64, l.Depth);
    setText(*this, IDC_AVG_START_MIN, "Min: %" PRId64, l.StartMin);
    setText(*this, IDC_AVG_START_MAX, "Max: %" PRId64, l.StartMax);
    const bool records_ = s != nullptr && records > 1 && running;
    showRecordControls(records_);
    if (records_) {
        record_ = std::clamp(record_, 1, records);
        setText(*this, IDC_AVG_RECORD, "%" PRId64, record_);
        setText(*this, IDC_AVG_RECORD_MIN, "Min: %" PRId64, 1);
        setText(*this, IDC_AVG_RECORD_MAX, "Max: %" PRId64, records);
    }
}

// Either switch clears the intermediate option, which only co-add offers, and co-add also clears
// running. UpdateLimits comes last because the limits depend on these ticks.
void VTDialogNewAvgChannel::onAverage(bool average) {
    check(IDC_AVG_AVERAGE, average);
    check(IDC_AVG_COADD, !average);
    SetDlgItemText(IDC_AVG_MULREC, average ? "Average MulRec" : "CoAdd MulRec");
    check(IDC_AVG_INTERMEDIATE, false);
    enable(IDC_AVG_INTERMEDIATE, !average);
    enable(IDC_AVG_RUNNING, average && !checked(IDC_AVG_MULREC));
    if (!average)
        check(IDC_AVG_RUNNING, false);
    UpdateLimits();
}

// Turning running off gives multiple records back only if the source has more than one record.
void VTDialogNewAvgChannel::onRunning() {
    if (checked(IDC_AVG_RUNNING)) {
        check(IDC_AVG_MULREC, false);
        enable(IDC_AVG_MULREC, false);
        enable(IDC_AVG_COADD, false);
    } else {
        VTChannel* s = source();
        if (s != nullptr && s->GetRecordCount() > 1)
            enable(IDC_AVG_MULREC, true);
        enable(IDC_AVG_COADD, true);
    }
    UpdateLimits();
}

// Unticking multiple records frees running only in average mode, since co-add does not offer it.
void VTDialogNewAvgChannel::onMulRec() {
    if (checked(IDC_AVG_MULREC))
        enable(IDC_AVG_RUNNING, false);
    else
        enable(IDC_AVG_RUNNING, checked(IDC_AVG_AVERAGE));
    UpdateLimits();
}

BOOL VTDialogNewAvgChannel::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_AVG_AVERAGE:
            onAverage(true);
            return TRUE;
        case IDC_AVG_COADD:
            onAverage(false);
            return TRUE;
        case IDC_AVG_RUNNING:
            onRunning();
            return TRUE;
        case IDC_AVG_MULREC:
            onMulRec();
            return TRUE;
        default:
            break;
        }
    }
    if (id == IDC_AVG_SOURCE && code == CBN_SELCHANGE) {
        UpdateLimits();
        return TRUE;
    }
    return VTNewKindPage::OnCommand(wParam, lParam);
}

void VTDialogNewAvgChannel::OnOK() {
    UpdateLimits();
    VTSystem* system = VTNewDialogActiveSystem();
    VTChannel* s = source();
    if (system == nullptr || s == nullptr)
        return;
    auto* result = VTDialogItem<CComboBox>(*this, IDC_AVG_RESULT);
    const int r = result != nullptr ? result->GetCurSel() : -1;
    if (r < 0) { // no free channel number left
        AfxMessageBox("Cannot load channel.");
        return;
    }
    const bool average = checked(IDC_AVG_AVERAGE);
    info_.AverageMethod = average ? 0 : 1;
    // One field serves both methods: the running tick when averaging, the intermediate tick when
    // co-adding.
    info_.Running = average ? checked(IDC_AVG_RUNNING) : checked(IDC_AVG_INTERMEDIATE);
    info_.AvgOnMulRec = checked(IDC_AVG_MULREC);
    info_.NumAcq = uint32_t(count_);
    info_.Start = start_;
    info_.Depth = depth_;
    // The page counts records from 1 but RecNum from 0, so 3 becomes 2. The clamp is repeated
    // because UpdateLimits clamps record_ only while the record controls are shown.
    info_.RecNum = uint32_t(std::clamp(record_, 1, std::max(1, s->GetRecordCount())) - 1);
    auto* channel = new VTChannel(s, system, &info_);
    // The NoData outcome leaves the dialog open, so the user can change the settings; other
    // outcomes close it.
    if (VTFinishNewChannel(*system, channel, int32_t(result->GetItemData(r)), VTSystem::kNoView) !=
        VTNewChannelOutcome::NoData)
        CloseHost();
}
