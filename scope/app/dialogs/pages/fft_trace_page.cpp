/*
 * Edits the settings of one FFT trace and applies each change at once. A click, a list choice or a
 * spin arrow ends in OnOK, which writes the controls into the trace and its stage, loads them back
 * and then shows the update marker or posts a reset. A reset travels as a message carrying the
 * page's number, which a locked table turns back into a page, so one that arrives after the page
 * has gone does nothing. The average count has no edit box of its own: lastCount_ remembers it
 * while averaging is off.
 */
#include "scope/app/dialogs/pages/fft_trace_page.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/core/winapp.h"
#include "scope/app/dialogs/pages/fft_page_steps.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/dialogs/spin_steps.h"
#include "scope/app/views/fft_trace.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

namespace velotrace::pages {

namespace {
// The position in the list is the stored type, so the order here must not change.
constexpr const char* kTypes[] = {"Full Scale (dBfs)", "1 milliwatt (dBm)", "1 Volt (dBV)"};
constexpr const char* kWindows[] = {"Rect",    "Barlett",       "Hann",           "Welch",
                                    "Hamming", "ExactBlackman", "BlackmanHarris", "Flattop"};
// Types 3 and 4 pass the range checks, so a trace that holds one keeps it when other settings are
// applied.
constexpr int64_t kTypeCount = 5;   // stored types 0 to 4; the list offers the first three
constexpr int64_t kWindowCount = 8; // windows 0 to 7
// Index 5 of kWindows, ExactBlackman, stands in when a stored window or a selection is out of
// range.
constexpr int64_t kDefaultWindow = 5;

// The live pages by id: a reset posted for a page that has gone finds nothing.
struct Registry {
    std::mutex lock;
    std::map<uintptr_t, VTFFTTracePrprtDlg*> pages;
    // Numbers only count up and are not reused, so a late message cannot reach a newer page that
    // happens to sit at an old address.
    uintptr_t next = 1;
};
Registry& registry() {
    static Registry r;
    return r;
}

// Null when the control is missing or is not a combo box; callers test for both at once.
CComboBox* combo(CWnd* page, UINT id) {
    return dynamic_cast<CComboBox*>(page->GetDlgItem(int(id)));
}
} // namespace

// The lock covers the lookup only. The returned pointer stays good just as long as the page does,
// so use it on the thread that destroys pages.
VTFFTTracePrprtDlg* VTFindFftTracePage(uintptr_t id) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.pages.find(id);
    return it != r.pages.end() ? it->second : nullptr;
}

// A null trace matches nothing, although a page before Create holds a null trace itself. If two
// pages share a trace, the one with the lower id is returned.
VTFFTTracePrprtDlg* VTFindFftTracePageOf(const CAxTrace* trace) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (auto& [id, page] : r.pages)
        if (trace != nullptr && page->Trace() == trace)
            return page;
    return nullptr;
}

void VTOnFftPageReset(WPARAM id) {
    if (VTFFTTracePrprtDlg* page = VTFindFftTracePage(uintptr_t(id)))
        page->OnPageReset();
}

// The page is entered in the table before it has a window, so a lookup may return one that
// OnPageReset must turn away by its m_hWnd test.
VTFFTTracePrprtDlg::VTFFTTracePrprtDlg(CWnd* parent) : VTPropertyPage(IDD_FFT_TRACE, parent) {
    VTPagesModule();
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    id_ = r.next++;
    r.pages[id_] = this;
}

// Leaving the table first means that a reset still in the message queue finds no page instead of a
// dead pointer.
VTFFTTracePrprtDlg::~VTFFTTracePrprtDlg() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.pages.erase(id_);
}

BOOL VTFFTTracePrprtDlg::Create(CAxTrace* trace, CWnd* parent) {
    // Stored before the window is made, because OnInitDialog runs during creation and its
    // UpdateControls returns early without a trace.
    trace_ = trace;
    return CDialog::Create(IDD_FFT_TRACE, parent);
}

BOOL VTFFTTracePrprtDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (CComboBox* types = combo(this, IDC_FT_TYPE))
        for (const char* t : kTypes)
            types->AddString(t);
    if (CComboBox* windows = combo(this, IDC_FT_WINDOW))
        for (const char* w : kWindows)
            windows->AddString(w);
    for (velotrace::shell::VTSmartEdit* edit : {&points_, &offset_}) {
        edit->SubclassDlgItem(edit == &points_ ? IDC_FT_POINTS : IDC_FT_OFFSET, this);
        edit->SetIntegersOnly(true);
        edit->SetApplyOnEnter(true);
    }
    for (UINT id : {IDC_FT_POINTS_SPIN, IDC_FT_OFFSET_SPIN, IDC_FT_COUNT_SPIN})
        velotrace::dialogs::VTCenterSpin(GetDlgItem(int(id)));
    UpdateControls();
    // pending_ starts true, so OnPageReset lets this first reset through.
    PostPageReset(); // the marker starts hidden
    return TRUE;
}

// Leading blanks are skipped because from_chars does not accept them. Text after the digits is
// ignored, so " 12 pts" gives 12 and "-3" gives -3. An empty box, a leading plus sign, or a number
// too large for 64 bits gives 0.
int64_t VTFFTTracePrprtDlg::Read(UINT id) const {
    const std::string text = GetDlgItemText(int(id));
    const char* first = text.c_str();
    while (*first == ' ')
        ++first;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(first, text.c_str() + text.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

void VTFFTTracePrprtDlg::ShowValue(UINT id, int64_t value) {
    SetDlgItemText(int(id), std::to_string(value).c_str());
}

void VTFFTTracePrprtDlg::ShowLabel(bool show) {
    if (CWnd* label = GetDlgItem(int(IDC_FT_UPDATE_LABEL)))
        label->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Loads the controls from the trace and its stage, never the other way. OnOK calls it after
// writing, so the boxes show what the trace really holds.
void VTFFTTracePrprtDlg::UpdateControls() {
    if (trace_ == nullptr || m_hWnd == nullptr)
        return;
    VTFFTBuffer* stage = trace_->GetFftBuffer();
    const int64_t count = stage->GetAverageCount();
    CWnd* running = GetDlgItem(int(IDC_FT_RUNNING));
    // A count of 1 or less means that averaging is off. lastCount_ is left alone here: with 8
    // averages switched off, the stage gets 1 but lastCount_ stays 8, and checking the box again
    // restores 8.
    if (count <= 1) {
        CheckDlgButton(IDC_FT_AVERAGING, 0);
        ShowLabel(false);
        CheckDlgButton(IDC_FT_RUNNING, 0);
        if (running != nullptr)
            running->EnableWindow(FALSE);
    } else {
        CheckDlgButton(IDC_FT_AVERAGING, 1);
        ShowLabel(true);
        lastCount_ = count;
        if (running != nullptr)
            running->EnableWindow(TRUE);
        CheckDlgButton(IDC_FT_RUNNING, stage->GetRunningAverage() ? 1 : 0);
    }
    // The count is shown as the text of the averaging check box.
    ShowValue(IDC_FT_AVERAGING, count);
    lastPoints_ = trace_->GetNumPoints();
    lastOffset_ = trace_->GetOffset();
    ShowValue(IDC_FT_POINTS, lastPoints_);
    ShowValue(IDC_FT_OFFSET, lastOffset_);
    points_.SetUnderline(false);
    offset_.SetUnderline(false);
    const int64_t type = trace_->GetFftType();
    // A value outside 0 to 4 becomes 0, and the next OnOK writes that 0 to the trace.
    fftType_ = type >= 0 && type < kTypeCount ? type : 0;
    // A stored type the list does not offer shows no selection and is kept.
    if (CComboBox* types = combo(this, IDC_FT_TYPE))
        types->SetCurSel(fftType_ < types->GetCount() ? int(fftType_) : -1);
    const int64_t window = trace_->GetWindowType();
    window_ = window >= 0 && window < kWindowCount ? window : kDefaultWindow;
    if (CComboBox* windows = combo(this, IDC_FT_WINDOW))
        windows->SetCurSel(int(window_));
}

// Reads all the controls first, compares them with the trace, writes, and reloads. It does not
// call the base class, so the page stays open.
void VTFFTTracePrprtDlg::OnOK() {
    if (trace_ == nullptr || m_hWnd == nullptr)
        return;
    VTFFTBuffer* stage = trace_->GetFftBuffer();
    const int64_t points = Read(IDC_FT_POINTS);
    const int64_t offset = Read(IDC_FT_OFFSET);
    const bool averaging = IsDlgButtonChecked(IDC_FT_AVERAGING) != 0;
    const bool running = IsDlgButtonChecked(IDC_FT_RUNNING) != 0;
    // Averaging needs at least 2, since 1 means off. With lastCount_ still at -1, checking the box
    // gives 2.
    const int64_t count = averaging ? std::max<int64_t>(lastCount_, 2) : 1;
    const int64_t stageCount = stage->GetAverageCount();
    CWnd* marker = GetDlgItem(int(IDC_FT_UPDATE));
    // Worked out before the setters run, since afterwards everything would compare equal. Running
    // mode counts only with averaging on. An enabled marker also counts as a change: otherwise a
    // second Enter before the new spectrum is there would take the marker away too early.
    const bool changed = count != stageCount || averaging != (stageCount > 1) ||
                         (count > 1 && running != stage->GetRunningAverage()) ||
                         points != trace_->GetNumPoints() || offset != trace_->GetOffset() ||
                         fftType_ != int64_t(trace_->GetFftType()) ||
                         window_ != int64_t(trace_->GetWindowType()) ||
                         (marker != nullptr && marker->IsWindowEnabled());
    // The count is held in 64 bits here and in 32 bits by the stage, so it is capped before the
    // cast.
    stage->SetAverageCount(int32_t(std::min<int64_t>(count, INT32_MAX)));
    if (count > 1)
        stage->SetRunningAverage(running);
    trace_->SetFftType(uint32_t(fftType_));
    trace_->SetWindowType(uint32_t(window_));
    trace_->SetNumPoints(points);
    trace_->SetOffset(offset);
    // Must come before ShowUpdateControls: with averaging off this hides the label, which a
    // pending change then has to show again.
    UpdateControls();
    if (changed)
        ShowUpdateControls();
    else
        PostPageReset();
}

// The enabled state of the marker is more than looks: OnOK reads it as "a change is still
// waiting", and it lets the user click the marker to recompute.
void VTFFTTracePrprtDlg::ShowUpdateControls() {
    if (m_hWnd == nullptr)
        return;
    pending_ = true;
    if (CWnd* marker = GetDlgItem(int(IDC_FT_UPDATE))) {
        marker->EnableWindow(TRUE);
        marker->ShowWindow(SW_SHOW);
    }
    ShowLabel(true);
}

void VTFFTTracePrprtDlg::OnPageReset() {
    // Without a pending change the label may be showing that averaging is on, so a stray reset
    // must not hide it.
    if (m_hWnd == nullptr || !pending_)
        return;
    pending_ = false;
    if (CWnd* marker = GetDlgItem(int(IDC_FT_UPDATE))) {
        marker->EnableWindow(FALSE);
        marker->ShowWindow(SW_HIDE);
    }
    ShowLabel(false);
}

// Posted, not sent, so the reset is handled only after the current handler has returned. With no
// window at all nothing is posted.
void VTFFTTracePrprtDlg::PostPageReset() {
    CWnd* main = AfxGetMainWnd();
    CWnd* target = main != nullptr && main->m_hWnd != nullptr ? main : this;
    if (target->m_hWnd != nullptr)
        target->PostMessage(VTWM_FFT_PAGE_RESET, WPARAM(id_), 0);
}

std::string VTFFTTracePrprtDlg::GetTraceName() const {
    return trace_ != nullptr ? trace_->GetChannelName() : std::string();
}

void VTFFTTracePrprtDlg::OnAveraging() {
    if (IsDlgButtonChecked(IDC_FT_AVERAGING) != 0) {
        ShowLabel(true);
        // UpdateControls cleared this box while averaging was off. It is loaded from the stage
        // first, or the OnOK below would write the cleared state over the stage's own setting.
        CheckDlgButton(IDC_FT_RUNNING,
                       trace_ != nullptr && trace_->GetFftBuffer()->GetRunningAverage() ? 1 : 0);
    } else {
        ShowLabel(false);
    }
    OnOK();
}

// "*": the stage computes its spectrum again.
void VTFFTTracePrprtDlg::Recompute() {
    if (trace_ == nullptr)
        return;
    VTFFTBuffer* stage = trace_->GetFftBuffer();
    // Marked stale before the request is signalled, so whoever takes the request already finds the
    // mark.
    stage->SetStale();
    stage->SignalRequest();
}

BOOL VTFFTTracePrprtDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    // Swallowed so that Escape does not reach the base class, whose default closes the dialog.
    if (id == IDCANCEL)
        return TRUE;
    if ((id == IDC_FT_TYPE || id == IDC_FT_WINDOW) && code == CBN_SELCHANGE) {
        // A missing list or an empty selection gives -1, which becomes type 0 or window 5 below.
        const int sel = combo(this, id) != nullptr ? combo(this, id)->GetCurSel() : -1;
        if (id == IDC_FT_TYPE)
            fftType_ = sel >= 0 && sel < kTypeCount ? sel : 0;
        else
            window_ = sel >= 0 && sel < kWindowCount ? sel : kDefaultWindow;
        OnOK();
        return TRUE;
    }
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_FT_RUNNING:
            OnOK();
            return TRUE;
        case IDC_FT_AVERAGING:
            OnAveraging();
            return TRUE;
        case IDC_FT_UPDATE:
            Recompute();
            return TRUE;
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL VTFFTTracePrprtDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr || header->code != UDN_DELTAPOS ||
        (header->idFrom != IDC_FT_POINTS_SPIN && header->idFrom != IDC_FT_OFFSET_SPIN &&
         header->idFrom != IDC_FT_COUNT_SPIN))
        return CDialog::OnNotify(wParam, lParam, result);
    // Zero lets the spin control carry out its own change of position.
    if (result != nullptr)
        *result = 0;
    const int delta = reinterpret_cast<NMUPDOWN*>(lParam)->iDelta;
    if (delta == 0 || trace_ == nullptr)
        return TRUE;
    // Only the sign counts, so an accelerated delta of 5 is still one step.
    const bool up = delta > 0;
    switch (header->idFrom) {
    case IDC_FT_COUNT_SPIN: {
        // Until averaging has been seen on, lastCount_ is -1 and the stage's count is the start.
        // From 8, up gives 9. From 2, down gives 1, but with averaging on OnOK raises it to 2
        // again, so the arrow cannot switch averaging off. With averaging off only the remembered
        // count moves.
        const int64_t count =
            lastCount_ > 0 ? lastCount_ : int64_t(trace_->GetFftBuffer()->GetAverageCount());
        lastCount_ = std::max<int64_t>(count + (up ? 1 : -1), 1);
        break;
    }
    case IDC_FT_POINTS_SPIN:
        // An empty box reads as 0 and is raised to 1 before the step. The result goes through the
        // box's text, where OnOK picks it up.
        ShowValue(IDC_FT_POINTS, VTStepFftPoints(std::max<int64_t>(Read(IDC_FT_POINTS), 1), up));
        break;
    default: // the offset, never below the record's start
        ShowValue(IDC_FT_OFFSET, std::max<int64_t>(Read(IDC_FT_OFFSET) + (up ? 1 : -1), 0));
        break;
    }
    OnOK();
    return TRUE;
}

// Serves the case in which PostPageReset had no main window and posted to the page itself; the
// lookup by id is the same.
LRESULT VTFFTTracePrprtDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == VTWM_FFT_PAGE_RESET) {
        VTOnFftPageReset(wParam);
        return 0;
    }
    return VTPropertyPage::WindowProc(msg, wParam, lParam);
}

} // namespace velotrace::pages
