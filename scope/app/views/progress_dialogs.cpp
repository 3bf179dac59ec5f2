/*
 * Runs a modeless dialog that shows the progress of an acquisition or decimation and offers to
 * abort it, and a second dialog that announces a switch into or out of Deep View Mode. Show, Hide
 * and the Async methods of the first store values under lock_ and queue the window work on the Qt
 * application's thread, in call order. state_ becomes 2 when the window is initialised and 1 when
 * it is destroyed, and Show turns 1 back into 0. Abort, Continue and Hide all end in OnDestroy and
 * finish, which reports the user's choices through OnClosed.
 */
#include "scope/app/views/progress_dialogs.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/core/resources.h"

#include <QCoreApplication>
#include <QFont>
#include <QWidget>
#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {
constexpr UINT kAbortDialogId = 400, kDecimationDialogId = 484;
// As IDOK and IDCANCEL these buttons reach OnOK and OnCancel, so the constructor binds no handlers
// for them.
constexpr UINT kAbortButton = IDOK, kContinueButton = IDCANCEL;
constexpr UINT kMessage = 1218, kCurrentAcquisition = 1004, kOperationMode = 1011;
constexpr UINT kProgressBar = 1216, kStatus = 1217, kAlwaysWait = 1138, kAlwaysAbort = 1143;
constexpr UINT kDefaultAction = 1219;
constexpr UINT kDecimationText = 1525, kDoNotShow = 1365, kHelpButton = 57670;
constexpr uint32_t kDeepMemoryZoomHelp = 0x18189;
constexpr uint32_t kHelpContext = 1;

const char* const kOperationModeTip =
    "This dialog will not appear in the future. Application will take the default action "
    "instead. This feature can be  enabled through Tools\\Preference menu.";
const char* const kCurrentAcquisitionTip =
    "This dialog will not appear for current acquisition. Application will take the default "
    "action instead.";

// The static initialiser runs once, so both dialog classes can call this from their constructors
// while the templates are registered a single time.
HINSTANCE dialogModule() {
    static const HINSTANCE module = [] {
        auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
        const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        r.addDialog(
            kAbortDialogId,
            DialogTemplate{
                "Acquisition in progress",
                style,
                {ControlTemplate::label(kMessage, "Do you want to abort current acquisition?"),
                 ControlTemplate::progress(kProgressBar),
                 ControlTemplate::label(kStatus, "Time remaining: "),
                 ControlTemplate::checkBox(kCurrentAcquisition,
                                           "Do not ask me this question for current acquisition"),
                 ControlTemplate::checkBox(kOperationMode,
                                           "Do not ask me this question for current operation "
                                           "mode"),
                 ControlTemplate::groupBox(kDefaultAction, "Default action"),
                 ControlTemplate::radioButton(kAlwaysWait, "Always wait", true),
                 ControlTemplate::radioButton(kAlwaysAbort, "Always abort"),
                 ControlTemplate::pushButton(kAbortButton, "Abort", true),
                 ControlTemplate::pushButton(kContinueButton, "Continue")},
                360,
                0});
        r.addDialog(
            kDecimationDialogId,
            DialogTemplate{"",
                           style,
                           {ControlTemplate::label(kDecimationText, ""),
                            ControlTemplate::checkBox(
                                kDoNotShow, "Do not show this dialog again during this session"),
                            ControlTemplate::pushButton(IDOK, "OK", true),
                            ControlTemplate::pushButton(kHelpButton, "Help")},
                           360,
                           0});
        return ZARN_THIS_MODULE();
    }();
    return module;
}

// A local static is constructed on first use, so a handler can be set even during static
// initialisation elsewhere. VTShowHelp does nothing while it is empty.
VTHelpHandler& helpHandler() {
    static VTHelpHandler h;
    return h;
}

// Runs `work` on the user-interface thread after what is queued there.
void queue(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is nothing to post to, so the work is dropped.
    if (app == nullptr)
        return;
    // Queued even if the caller is already on that thread, so the work does not run inside the
    // call that posts it.
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}
} // namespace

void VTSetHelpHandler(VTHelpHandler handler) {
    helpHandler() = std::move(handler);
}

void VTShowHelp(uint32_t topic, uint32_t command) {
    if (helpHandler())
        helpHandler()(topic, command);
}

// ---- VTAbortDialog

VTAbortDialog::VTAbortDialog(bool noDialog, bool alwaysAbort)
    : CDialog(kAbortDialogId), askFlags_(noDialog ? kAskOperationMode : 0),
      abortByDefault_(alwaysAbort) {
    setResourceModule(dialogModule());
    onControl(BN_CLICKED, kOperationMode, &VTAbortDialog::OnOperationModeBox);
    onControl(BN_CLICKED, kCurrentAcquisition, &VTAbortDialog::OnCurrentAcquisitionBox);
    onControl(BN_CLICKED, kAlwaysWait, &VTAbortDialog::OnAlwaysWait);
    onControl(BN_CLICKED, kAlwaysAbort, &VTAbortDialog::OnAlwaysAbort);
}

// Closing an open window here lets OnDestroy and finish run while the members they use still
// exist.
VTAbortDialog::~VTAbortDialog() {
    if (m_hWnd != nullptr)
        DestroyWindow();
}

// Times are in tenths of a second: 36000 make an hour and 600 a minute. A total of 37265 with
// nothing elapsed gives 1 h, then 1265 / 600 = 2 min, then (65 + 5) / 10 = 7 sec. Hours and
// minutes are left out when they are zero.
std::string VTAbortDialog::StatusText(int total, int elapsed) {
    char part[48];
    if (total == kPercentMode) {
        std::snprintf(part, sizeof part, "%d %%", elapsed);
        return std::string("Percent completed: ") + part;
    }
    if (total == kUnknownTotal)
        return "Time remaining: Undefined";
    // An operation that outlasts its estimate shows 0 sec. instead of a negative time.
    const int r = std::max(0, total - elapsed);
    std::string text = "Time remaining: ";
    if (r / 36000 != 0) {
        std::snprintf(part, sizeof part, "%d h ", r / 36000);
        text += part;
    }
    if ((r % 36000) / 600 != 0) {
        std::snprintf(part, sizeof part, "%d min ", (r % 36000) / 600);
        text += part;
    }
    std::snprintf(part, sizeof part, "%d sec.", ((r % 600) + 5) / 10);
    return text + part;
}

// At least 30 tenths, or three seconds, must remain: with a total of 100, an elapsed 70 qualifies
// and 71 does not. Percent mode carries no time and qualifies regardless.
bool VTAbortDialog::WorthShowing(int total, int elapsed) {
    return total == kPercentMode || total >= elapsed + 30;
}

void VTAbortDialog::Show(int total, int elapsed, std::function<void()> abort) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        total_ = total;
        elapsed_ = elapsed;
        abort_ = std::move(abort);
        // A 1 left by the previous close would make OnInitDialog close the new window at once.
        if (state_ == 1)
            state_ = 0;
    }
    // The work may run after the dialog is gone, which the expired pointer reveals. Nothing keeps
    // the dialog alive between the test and the use, so it must be destroyed on the thread that
    // runs the queue.
    const std::weak_ptr<int> guard = alive_;
    queue([this, guard] {
        // For a dialog that is already open, Show only replaces the stored values and the abort
        // callback.
        if (guard.expired() || m_hWnd != nullptr)
            return;
        Create(kAbortDialogId, nullptr);
        if (m_hWnd != nullptr)
            ShowWindow(SW_SHOW);
    });
}

void VTAbortDialog::ShowProgress(uint32_t percent, std::function<void()> abort) {
    // Once per operation: after Continue the dialog stays closed until Hide ends it.
    bool first = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Tested and set under one lock, so that only one of two simultaneous callers opens the
        // dialog. Later calls leave the first abort callback in place.
        first = !requested_;
        requested_ = true;
    }
    if (first)
        Show(kPercentMode, static_cast<int>(percent), std::move(abort));
    // Queued behind the creation that Show posts, so the first percentage finds the window already
    // made.
    SetProgressAsync(kPercentMode, static_cast<int>(percent));
}

void VTAbortDialog::SetProgressAsync(int total, int elapsed) {
    const std::weak_ptr<int> guard = alive_;
    queue([this, guard, total, elapsed] {
        if (!guard.expired())
            SetProgress(total, elapsed);
    });
}

void VTAbortDialog::UpdateTextsAsync(int elapsed) {
    const std::weak_ptr<int> guard = alive_;
    queue([this, guard, elapsed] {
        if (!guard.expired())
            UpdateTexts(elapsed);
    });
}

// Clearing requested_ lets the next operation open the dialog again. The closing is queued like
// the creation, so a Show followed at once by Hide opens and then closes the window.
void VTAbortDialog::Hide() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        requested_ = false;
    }
    const std::weak_ptr<int> guard = alive_;
    queue([this, guard] {
        if (!guard.expired() && m_hWnd != nullptr)
            DestroyWindow();
    });
}

// This and the next two accessors copy under lock_, so a worker thread can ask while the user is
// clicking.
uint8_t VTAbortDialog::AskFlags() const {
    std::lock_guard<std::mutex> hold(lock_);
    return askFlags_;
}

bool VTAbortDialog::AbortByDefault() const {
    std::lock_guard<std::mutex> hold(lock_);
    return abortByDefault_;
}

int VTAbortDialog::State() const {
    std::lock_guard<std::mutex> hold(lock_);
    return state_;
}

// total_ is stored first because UpdateTexts reads it back, and the range is set before
// UpdateTexts moves the bar within it.
bool VTAbortDialog::SetProgress(int total, int elapsed) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        total_ = total;
    }
    if (auto* bar = dynamic_cast<CProgressCtrl*>(GetDlgItem(kProgressBar))) {
        // With no known total there is nothing to measure against, so the bar rests at 0 in a
        // placeholder range and UpdateTexts leaves its position alone.
        if (total == kUnknownTotal) {
            bar->SetRange32(0, 1);
            bar->SetPos(0);
            bar->EnableWindow(FALSE);
        } else if (total == kPercentMode) {
            CWnd::SetWindowText("Decimation in progress");
            SetDlgItemText(kMessage, "Do you want to abort current decimation ?");
            bar->SetRange32(0, 100);
            bar->EnableWindow(TRUE);
        } else {
            bar->SetRange32(0, total);
            bar->EnableWindow(TRUE);
        }
    }
    return UpdateTexts(elapsed);
}

// Stores elapsed_ even when no window is up, so that OnInitDialog can start from the latest value.
// The controls are updated after lock_ is released.
bool VTAbortDialog::UpdateTexts(int elapsed) {
    int total = 0;
    bool shown = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        elapsed_ = elapsed;
        total = total_;
        shown = state_ == 2;
    }
    if (shown && m_hWnd != nullptr) {
        SetDlgItemText(kStatus, StatusText(total, elapsed).c_str());
        if (total != kUnknownTotal)
            if (auto* bar = dynamic_cast<CProgressCtrl*>(GetDlgItem(kProgressBar)))
                bar->SetPos(elapsed);
        Invalidate(FALSE);
    }
    return WorthShowing(total, elapsed);
}

BOOL VTAbortDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    int total = 0, elapsed = 0;
    uint8_t flags = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // State 1 is possible here when Show was called with the old window still open and the
        // user closed that window before the queued creation ran. The close is posted because this
        // window is still being created.
        if (state_ == 1) {
            PostMessage(WM_CLOSE);
            return TRUE;
        }
        state_ = 2;
        total = total_;
        elapsed = elapsed_;
        flags = askFlags_;
    }
    if (CWnd* message = GetDlgItem(kMessage); message != nullptr && message->widget() != nullptr) {
        QFont bold = message->widget()->font();
        bold.setBold(true);
        message->widget()->setFont(bold);
    }
    // Must precede UpdateDefaultActionControls, which reads kAlwaysAbort back when the
    // operation-mode flag is set.
    CheckDlgButton(kAlwaysWait, BST_UNCHECKED);
    CheckDlgButton(kAlwaysAbort, BST_CHECKED);
    CheckDlgButton(kCurrentAcquisition, (flags & kAskCurrentAcquisition) ? BST_CHECKED : 0);
    CheckDlgButton(kOperationMode, (flags & kAskOperationMode) ? BST_CHECKED : 0);
    if (CWnd* box = GetDlgItem(kCurrentAcquisition))
        box->EnableWindow((flags & kAskOperationMode) ? FALSE : TRUE);
    UpdateDefaultActionControls();
    SetProgress(total, elapsed);
    if (CWnd* box = GetDlgItem(kOperationMode); box != nullptr && box->widget() != nullptr)
        box->widget()->setToolTip(kOperationModeTip);
    if (CWnd* box = GetDlgItem(kCurrentAcquisition); box != nullptr && box->widget() != nullptr)
        box->widget()->setToolTip(kCurrentAcquisitionTip);
    return TRUE;
}

// Derives the default action again from the flags and buttons. It is abort only if the
// operation-mode flag is set and kAlwaysAbort is checked; with just the current-acquisition flag,
// or no flag, it returns to waiting. Either flag enables the radio buttons.
void VTAbortDialog::UpdateDefaultActionControls() {
    uint8_t flags = 0;
    bool abortDefault = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        flags = askFlags_;
        if (flags != 0) {
            if (flags & kAskOperationMode)
                abortByDefault_ = IsDlgButtonChecked(kAlwaysAbort) == BST_CHECKED;
            else
                abortByDefault_ = false;
        } else {
            abortByDefault_ = false;
        }
        abortDefault = abortByDefault_;
    }
    const BOOL enable = flags != 0 ? TRUE : FALSE;
    for (UINT id : {kAlwaysWait, kAlwaysAbort, kDefaultAction})
        if (CWnd* c = GetDlgItem(static_cast<int>(id)))
            c->EnableWindow(enable);
    // The default has just become waiting in this case, so a check left on Abort has to go.
    if (flags != 0 && !(flags & kAskOperationMode))
        CheckDlgButton(kAlwaysAbort, BST_UNCHECKED);
    CheckDlgButton(kAlwaysWait, abortDefault ? BST_UNCHECKED : BST_CHECKED);
}

void VTAbortDialog::OnOperationModeBox() {
    const bool on = IsDlgButtonChecked(kOperationMode) == BST_CHECKED;
    {
        std::lock_guard<std::mutex> hold(lock_);
        askFlags_ = on ? (askFlags_ | kAskOperationMode) : (askFlags_ & ~kAskOperationMode);
    }
    // Silencing the question for the operation mode disables the narrower choice, but its own flag
    // bit is kept.
    if (CWnd* box = GetDlgItem(kCurrentAcquisition))
        box->EnableWindow(on ? FALSE : TRUE);
    UpdateDefaultActionControls();
}

void VTAbortDialog::OnCurrentAcquisitionBox() {
    const bool on = IsDlgButtonChecked(kCurrentAcquisition) == BST_CHECKED;
    {
        std::lock_guard<std::mutex> hold(lock_);
        askFlags_ =
            on ? (askFlags_ | kAskCurrentAcquisition) : (askFlags_ & ~kAskCurrentAcquisition);
    }
    UpdateDefaultActionControls();
}

// Holds until a check box is clicked, since UpdateDefaultActionControls then works out the default
// anew.
void VTAbortDialog::OnAlwaysWait() {
    CheckDlgButton(kAlwaysAbort, BST_UNCHECKED);
    CheckDlgButton(kAlwaysWait, BST_CHECKED);
    std::lock_guard<std::mutex> hold(lock_);
    abortByDefault_ = false;
}

void VTAbortDialog::OnAlwaysAbort() {
    CheckDlgButton(kAlwaysWait, BST_UNCHECKED);
    CheckDlgButton(kAlwaysAbort, BST_CHECKED);
    std::lock_guard<std::mutex> hold(lock_);
    abortByDefault_ = true;
}

// The callback is copied and called outside lock_, because the mutex is not recursive and the
// callback may use the accessors. It runs before DestroyWindow, so the abort precedes OnClosed.
void VTAbortDialog::OnOK() {
    std::function<void()> abort;
    {
        std::lock_guard<std::mutex> hold(lock_);
        abort = abort_;
    }
    if (abort)
        abort();
    DestroyWindow();
}

// The operation goes on, and requested_ stays set, so further ShowProgress calls do not reopen the
// window.
void VTAbortDialog::OnCancel() {
    DestroyWindow();
}

void VTAbortDialog::OnDestroy() {
    CDialog::OnDestroy();
    finish();
}

// OnClosed receives only the operation-mode choice and the default action; the current-acquisition
// choice has to be read through AskFlags. It is called without lock_, so the handler can use the
// accessors.
void VTAbortDialog::finish() {
    bool noDialog = false, alwaysAbort = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        state_ = 1;
        noDialog = (askFlags_ & kAskOperationMode) != 0;
        alwaysAbort = abortByDefault_;
    }
    if (OnClosed)
        OnClosed(noDialog, alwaysAbort);
}

// ---- CDecimationInfoDlg

CDecimationInfoDlg::CDecimationInfoDlg(bool entering, int64_t totalRecordSize,
                                       int64_t maxBufferSize)
    : CDialog(kDecimationDialogId), entering_(entering), total_(totalRecordSize),
      maximum_(maxBufferSize) {
    setResourceModule(dialogModule());
    onControl(BN_CLICKED, kDoNotShow, &CDecimationInfoDlg::OnDoNotShow);
    onControl(BN_CLICKED, kHelpButton, &CDecimationInfoDlg::OnHelp);
}

// The entering flag alone picks the wording; the two sizes are printed but not compared. The
// buffer holds the longer text even with two 20-character numbers.
std::string CDecimationInfoDlg::MessageText() const {
    char text[512];
    if (entering_)
        std::snprintf(text, sizeof text,
                      "The total record size of %" PRId64
                      " samples exceeds the max DM Buffer size of %" PRId64
                      " samples.\n\nThe application will switch to Deep View Mode",
                      total_, maximum_);
    else
        std::snprintf(text, sizeof text,
                      "The total record size of %" PRId64
                      " samples is less than the max DM Buffer size of %" PRId64
                      " samples.\n\nThe application will switch to normal memory mode",
                      total_, maximum_);
    return text;
}

BOOL CDecimationInfoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CheckDlgButton(kDoNotShow, BST_UNCHECKED);
    // Each opening starts afresh, so a tick from an earlier showing does not carry over.
    showAgain_ = true;
    // One template serves both directions, so the Help button is hidden when leaving.
    if (CWnd* help = GetDlgItem(kHelpButton))
        help->ShowWindow(entering_ ? SW_SHOW : SW_HIDE);
    CWnd::SetWindowText(entering_ ? "Entering Deep View Mode" : "Leaving Deep View Mode");
    SetDlgItemText(kDecimationText, MessageText().c_str());
    return TRUE;
}

// The sense is inverted: a ticked box makes showAgain_ false, and clearing it restores true.
void CDecimationInfoDlg::OnDoNotShow() {
    showAgain_ = IsDlgButtonChecked(kDoNotShow) != BST_CHECKED;
}

void CDecimationInfoDlg::OnHelp() {
    VTShowHelp(kDeepMemoryZoomHelp, kHelpContext);
}
