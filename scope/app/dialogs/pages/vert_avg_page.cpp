/*
 * Ties the averaging controls to the settings of the channel's averaging stage. Refresh fills the
 * controls from the stage's pending settings; clicks and spin arrows first adjust the controls
 * that depend on them and then go through OnOK, which clamps the four numbers and passes the whole
 * record to the stage. The numbers live in the edits alone, so limits and settings are worked out
 * from what the controls show. The stage is looked up anew for each operation, and without one
 * Refresh and OnOK do nothing.
 */
#include "scope/app/dialogs/pages/vert_avg_page.h"

#include "platform/ui/core/controls.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/dialogs/spin_steps.h"
#include "scope/app/model/average_stage.h"
#include "scope/app/model/channel.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace velotrace::pages {

namespace {
// The application's averaging limit.
constexpr int64_t kAppAveragingLimit = 32768;

struct SpinOf {
    UINT spin, edit;
};
// Used both to centre the spins and to find the edit that an arrow changes. A spin missing here
// gets neither.
constexpr SpinOf kSpins[] = {{IDC_AV_COUNT_SPIN, IDC_AV_COUNT},
                             {IDC_AV_DEPTH_SPIN, IDC_AV_DEPTH},
                             {IDC_AV_START_SPIN, IDC_AV_START},
                             {IDC_AV_RECORD_SPIN, IDC_AV_RECORD}};
} // namespace

VTVertAvgDlg::VTVertAvgDlg(CWnd* parent) : VTPropertyPage(IDD_VERT_AVG, parent) {
    VTPagesModule();
}

// The channel is stored before the window is created, because OnInitDialog calls Refresh, which
// needs it. The page keeps a plain pointer, so the channel must outlive its use here.
BOOL VTVertAvgDlg::Create(VTChannel* channel, CWnd* parent) {
    channel_ = channel;
    return CDialog::Create(IDD_VERT_AVG, parent);
}

// Null without a channel, and also when the channel's buffer is of another kind; callers have to
// test for it.
VTAvgBuffer* VTVertAvgDlg::Stage() const {
    return channel_ != nullptr ? dynamic_cast<VTAvgBuffer*>(channel_->GetBuffer()) : nullptr;
}

// The limits come from the record that is averaged: the source's.
VTChannel* VTVertAvgDlg::Source() const {
    if (channel_ == nullptr)
        return nullptr;
    // A channel without a first source is measured by its own record.
    return channel_->Source1() != nullptr ? channel_->Source1() : channel_;
}

int32_t VTVertAvgDlg::RecordCount() const {
    VTChannel* source = Source();
    // At least 1, even without a source, so callers can simply test for 2 or more.
    return source != nullptr ? std::max<int32_t>(source->GetRecordCount(), 1) : 1;
}

BOOL VTVertAvgDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    for (auto [edit, id] : {std::pair{&count_, IDC_AV_COUNT}, std::pair{&start_, IDC_AV_START},
                            std::pair{&depth_, IDC_AV_DEPTH}, std::pair{&record_, IDC_AV_RECORD}}) {
        edit->SubclassDlgItem(id, this);
        edit->SetIntegersOnly(true);
        edit->SetApplyOnEnter(true);
    }
    for (const SpinOf& s : kSpins)
        velotrace::dialogs::VTCenterSpin(GetDlgItem(int(s.spin)));
    Enable(IDC_AV_RUNNING, true); // running averages are available
    // Comes after the edits are subclassed, as it fills them and, through UpdateLimits, calls them
    // as smart edits.
    Refresh();
    return TRUE;
}

int64_t VTVertAvgDlg::Read(UINT id) {
    const std::string text = GetDlgItemText(int(id));
    const char* first = text.c_str();
    while (*first == ' ')
        ++first;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(first, text.c_str() + text.size(), value);
    (void)end;
    // A number too long for 64 bits keeps its sign and stays huge instead of turning into 0, so
    // the clamping still sees which way it went. Half the range leaves room for a step of 1.
    if (error == std::errc::result_out_of_range)
        return *first == '-' ? INT64_MIN / 2 : INT64_MAX / 2;
    // Parsing stops at the first character that is not a digit, so "12x" gives 12. Empty text
    // gives 0, and so does "+5", as from_chars takes no plus sign.
    return error == std::errc() ? value : 0;
}

void VTVertAvgDlg::Show(UINT id, int64_t value) {
    SetDlgItemText(int(id), std::to_string(value).c_str());
}

void VTVertAvgDlg::Enable(UINT id, bool on) {
    if (CWnd* w = GetDlgItem(int(id)))
        w->EnableWindow(on ? TRUE : FALSE);
}

void VTVertAvgDlg::ShowRecordControls(bool show) {
    for (UINT id : {IDC_AV_RECORD_LABEL, IDC_AV_RECORD, IDC_AV_RECORD_SPIN})
        if (CWnd* w = GetDlgItem(int(id)))
            w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Data goes from the stage to the controls only. The numbers are clamped on display at the end,
// and the stage gets the clamped ones only with the next OnOK.
void VTVertAvgDlg::Refresh() {
    VTAvgBuffer* stage = Stage();
    if (stage == nullptr || m_hWnd == nullptr)
        return;
    const VTControlVertAvgInfo info = stage->PendingSettings();
    const bool multi = RecordCount() >= 2;
    const bool average = info.AverageMethod == 0;
    CheckDlgButton(IDC_AV_MULREC, 0);
    // Averaging over records needs at least two of them and excludes a running average. With 4
    // records and co-add the box stays available even when Running is set.
    if (!multi || (info.Running && average)) {
        Enable(IDC_AV_MULREC, false);
    } else {
        Enable(IDC_AV_MULREC, true);
        CheckDlgButton(IDC_AV_MULREC, info.AvgOnMulRec ? 1 : 0);
    }
    if (!average) {
        CheckDlgButton(IDC_AV_AVERAGE, 0);
        CheckDlgButton(IDC_AV_COADD, 1);
        ShowRecordControls(false);
        if (CWnd* w = GetDlgItem(int(IDC_AV_INT_RESULTS)))
            w->ShowWindow(SW_SHOW);
        Enable(IDC_AV_INT_RESULTS, true);
        // For co-adding the running flag means that intermediate results are shown.
        CheckDlgButton(IDC_AV_INT_RESULTS, info.Running ? 1 : 0);
        CheckDlgButton(IDC_AV_RUNNING, 0);
        Enable(IDC_AV_RUNNING, false);
    } else {
        CheckDlgButton(IDC_AV_AVERAGE, 1);
        CheckDlgButton(IDC_AV_COADD, 0);
        CheckDlgButton(IDC_AV_INT_RESULTS, 0);
        Enable(IDC_AV_INT_RESULTS, false);
        CheckDlgButton(IDC_AV_RUNNING, info.Running ? 1 : 0);
        ShowRecordControls(info.Running && multi);
    }
    Show(IDC_AV_COUNT, info.NumAcq);
    Show(IDC_AV_DEPTH, info.Depth);
    Show(IDC_AV_START, info.Start);
    // The stage counts records from 0 and the page from 1, so RecNum 0 shows as 1. The addition is
    // done in 64 bits.
    Show(IDC_AV_RECORD, int64_t(info.RecNum) + 1);
    // Must come last, as the limits are computed from the boxes and numbers set above.
    UpdateLimits();
}

// The options come from the check boxes, not from the stage, so the limits follow a click that is
// not applied yet. Without a source the sample bits, start address and data length keep their
// defaults.
VTAvgLimitInputs VTVertAvgDlg::Inputs() {
    VTAvgLimitInputs in;
    in.AppLimit = kAppAveragingLimit;
    in.MulRec = IsDlgButtonChecked(IDC_AV_MULREC) != 0;
    in.Average = IsDlgButtonChecked(IDC_AV_AVERAGE) != 0;
    in.Running = IsDlgButtonChecked(IDC_AV_RUNNING) != 0;
    in.RecordCount = RecordCount();
    if (VTChannel* source = Source()) {
        in.SampleBits = int32_t(source->SampleBits());
        in.StartAddress = source->GetStartAddress();
        in.DataLength = source->GetDataLength();
    }
    return in;
}

void VTVertAvgDlg::UpdateLimits() {
    if (m_hWnd == nullptr)
        return;
    const VTAvgLimitInputs in = Inputs();
    ShowRecordControls(VTComputeAvgLimits(in).RecordControlsVisible);
    VTAvgValues v;
    v.Count = Read(IDC_AV_COUNT);
    v.Depth = Read(IDC_AV_DEPTH);
    v.Start = Read(IDC_AV_START);
    v.Record = Read(IDC_AV_RECORD);
    // All four values are read before one is written back, so they are clamped together as one
    // set.
    VTClampAvgValues(in, v);
    Show(IDC_AV_COUNT, v.Count);
    Show(IDC_AV_DEPTH, v.Depth);
    Show(IDC_AV_START, v.Start);
    Show(IDC_AV_RECORD, v.Record);
    for (velotrace::shell::VTSmartEdit* e : {&count_, &start_, &depth_, &record_})
        e->SetUnderline(false);
}

// The base class's OnOK is not called, because that would end the dialog, while this page stays
// open after applying.
void VTVertAvgDlg::OnOK() {
    VTAvgBuffer* stage = Stage();
    if (stage == nullptr || m_hWnd == nullptr)
        return;
    // Puts clamped numbers into the edits first; the reads and the narrowing to 32 bits below rely
    // on that.
    UpdateLimits();
    // Starting from the pending record keeps the settings that have no control here.
    VTControlVertAvgInfo info = stage->PendingSettings();
    const bool average = IsDlgButtonChecked(IDC_AV_AVERAGE) != 0;
    info.AverageMethod = average ? 0 : 1;
    // One flag is fed by two boxes, chosen by the method, just as Refresh splits it.
    info.Running = IsDlgButtonChecked(average ? IDC_AV_RUNNING : IDC_AV_INT_RESULTS) != 0;
    info.AvgOnMulRec = IsDlgButtonChecked(IDC_AV_MULREC) != 0;
    info.NumAcq = uint32_t(Read(IDC_AV_COUNT));
    info.Start = Read(IDC_AV_START);
    info.Depth = Read(IDC_AV_DEPTH);
    // Back to counting from 0: a shown 1 becomes 0. The lower bound keeps a 0 from wrapping to
    // 4294967295.
    info.RecNum = uint32_t(std::max<int64_t>(Read(IDC_AV_RECORD) - 1, 0));
    // Under the stage's exclusive lock: the new record, and a reset only when it differs.
    stage->SetSettings(info);
}

// Like the other click handlers, changes controls only; OnCommand applies them afterwards through
// OnOK.
void VTVertAvgDlg::OnAverage() {
    CheckDlgButton(IDC_AV_AVERAGE, 1);
    CheckDlgButton(IDC_AV_COADD, 0);
    CheckDlgButton(IDC_AV_INT_RESULTS, 0);
    Enable(IDC_AV_INT_RESULTS, false);
    Enable(IDC_AV_RUNNING, IsDlgButtonChecked(IDC_AV_MULREC) == 0);
}

void VTVertAvgDlg::OnCoAdd() {
    CheckDlgButton(IDC_AV_COADD, 1);
    CheckDlgButton(IDC_AV_AVERAGE, 0);
    // Cleared on the switch, so the OnOK that follows stores Running as false.
    CheckDlgButton(IDC_AV_INT_RESULTS, 0);
    Enable(IDC_AV_INT_RESULTS, true);
    Enable(IDC_AV_RUNNING, false);
}

// While running is checked, both averaging over records and co-add are locked; unchecking it
// releases them, the former only with two or more records.
void VTVertAvgDlg::OnRunning() {
    const bool multi = RecordCount() >= 2;
    if (IsDlgButtonChecked(IDC_AV_RUNNING) != 0) {
        ShowRecordControls(multi);
        Enable(IDC_AV_MULREC, false);
        Enable(IDC_AV_COADD, false);
    } else {
        ShowRecordControls(false);
        Enable(IDC_AV_MULREC, multi);
        if (!multi)
            CheckDlgButton(IDC_AV_MULREC, 0);
        Enable(IDC_AV_COADD, true);
    }
}

// The other half of the exclusion in OnRunning: while this box is checked, running cannot be
// chosen.
void VTVertAvgDlg::OnMulRec() {
    Enable(IDC_AV_RUNNING, IsDlgButtonChecked(IDC_AV_MULREC) == 0);
}

// Counts from the text in the edit, so a number typed but not yet applied is the base: 100 becomes
// 101. Clamping before OnOK keeps the display within limits even when there is no stage.
void VTVertAvgDlg::Step(UINT edit, bool up) {
    Show(edit, Read(edit) + (up ? 1 : -1));
    UpdateLimits();
    OnOK();
}

BOOL VTVertAvgDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    // Swallowed, so that Escape does not close the page.
    if (id == IDCANCEL)
        return TRUE;
    if (id == ID_AV_REFRESH) {
        Refresh();
        return TRUE;
    }
    if (code != BN_CLICKED)
        return CDialog::OnCommand(wParam, lParam);
    switch (id) {
    case IDC_AV_RESET:
        // Returns without OnOK: a reset must not apply numbers still being typed.
        if (VTAvgBuffer* stage = Stage())
            stage->RequestReset();
        return TRUE;
    case IDC_AV_AVERAGE:
        OnAverage();
        break;
    case IDC_AV_COADD:
        OnCoAdd();
        break;
    case IDC_AV_RUNNING:
        OnRunning();
        break;
    case IDC_AV_MULREC:
        OnMulRec();
        break;
    // No other control depends on this box, so the OnOK below is enough.
    case IDC_AV_INT_RESULTS:
        break;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
    OnOK();
    return TRUE;
}

BOOL VTVertAvgDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header != nullptr && header->code == UDN_DELTAPOS)
        for (const SpinOf& s : kSpins)
            if (header->idFrom == s.spin) {
                const int delta = reinterpret_cast<NMUPDOWN*>(lParam)->iDelta;
                // Only the direction counts: an accelerated delta of 5 still steps by 1.
                if (delta != 0)
                    Step(s.edit, delta > 0);
                if (result != nullptr)
                    *result = 0;
                return TRUE;
            }
    return CDialog::OnNotify(wParam, lParam, result);
}

} // namespace velotrace::pages
