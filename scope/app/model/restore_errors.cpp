/*
 * Decides how a restore goes on after a setting was refused, and keeps the log of its problems. A
 * restore starts with BeginReport; each problem goes through AddError, and ShowIfNeeded then opens
 * the dialog if the show flags allow it. On closing, OnDestroy hands the controls' state to
 * TakeAnswer, and ApplyChoice either raises the exception or lets the choice be returned. With the
 * dialog suppressed, the last choice is used again.
 */
#include "scope/app/model/restore_errors.h"

#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/file_dialog_resources.h"
#include "scope/app/model/file_strings.h"
#include "scope/app/model/restore_cfg_exception.h"
#include "scope/app/model/setting_values.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// showAny_ and choice_ are left alone, so silence chosen for any restore lasts as long as this
// object, together with the answer given then.
void VTRestoreCfgErrors::BeginReport() {
    log_ = "The following errors occured during restore of configuration:\n\n";
    showThis_ = true;
}

void VTRestoreCfgErrors::AddError(const std::string& message, const VTBaseSettingValue* group) {
    message_ = message;
    std::string indent;
    if (group != nullptr) {
        // A group with two ancestors is indented by six blanks; a null or top-level group by none.
        // message_ keeps the text without indent for the dialog.
        for (const VTBaseSettingValue* p = group->GetParent(); p != nullptr; p = p->GetParent())
            indent += "   ";
    }
    log_ += indent + message + "\n";
}

void VTRestoreCfgErrors::TakeAnswer(UINT checkedChoice, bool dontShow, bool anyRestore) {
    switch (checkedChoice) {
    case IDC_RESTORE_DEFAULT:
        choice_ = 2;
        break;
    case IDC_RESTORE_DEFAULT_RELATED:
        choice_ = 1;
        break;
    case IDC_RESTORE_STOP_DEFAULTS:
        choice_ = 3;
        break;
    case IDC_RESTORE_STOP_SELECT:
        choice_ = 4;
        break;
    // With no radio checked the earlier choice stays in force.
    default:
        break;
    }
    if (dontShow) {
        showThis_ = false;
        // The scope counts only together with the "do not show again" box; on its own it changes
        // nothing.
        if (anyRestore)
            showAny_ = false;
    }
}

void VTRestoreCfgErrors::ApplyChoice() const {
    if (choice_ == 3 || choice_ == 4)
        throw VTRestoreCfgException(choice_);
}

VTRestoreCfgErrorDlg::VTRestoreCfgErrorDlg() : CDialog(IDD_RESTORE_CFG_ERROR) {
    VTRegisterFileDialogs();
    onControl(BN_CLICKED, IDC_RESTORE_DONT_SHOW, &VTRestoreCfgErrorDlg::OnDontShow);
    onControl(BN_CLICKED, IDC_RESTORE_VIEW_LOG, &VTRestoreCfgErrorDlg::OnViewLog);
}

int VTRestoreCfgErrorDlg::ShowIfNeeded() {
    // Calls the base DoModal by name, because the override in this class shows nothing. If the
    // dialog is suppressed after choice 3 or 4, ApplyChoice raises again without asking.
    if (rules_.ShouldShow())
        CDialog::DoModal();
    rules_.ApplyChoice();
    return rules_.Choice();
}

BOOL VTRestoreCfgErrorDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_RESTORE_MESSAGE, rules_.Message().c_str());
    // The first radio is preset, so a dialog closed untouched answers 2, although choice_ starts
    // as 1.
    CheckRadioButton(IDC_RESTORE_DEFAULT, IDC_RESTORE_STOP_SELECT, IDC_RESTORE_DEFAULT);
    CheckRadioButton(IDC_RESTORE_THIS_RESTORE, IDC_RESTORE_ANY_RESTORE, IDC_RESTORE_THIS_RESTORE);
    // Brings the two scope radios in line with the box before the user clicks anything.
    OnDontShow();
    return TRUE;
}

void VTRestoreCfgErrorDlg::OnDontShow() {
    const BOOL on = IsDlgButtonChecked(IDC_RESTORE_DONT_SHOW) == BST_CHECKED;
    for (UINT id : {IDC_RESTORE_THIS_RESTORE, IDC_RESTORE_ANY_RESTORE})
        GetDlgItem(int(id))->EnableWindow(on);
}

void VTRestoreCfgErrorDlg::OnDestroy() {
    UINT checked = 0;
    // Relies on the four choice ids being consecutive, 1437 to 1440. The controls are read before
    // the base OnDestroy runs, while they can still be queried.
    for (UINT id = IDC_RESTORE_DEFAULT; id <= IDC_RESTORE_STOP_SELECT; ++id) {
        if (IsDlgButtonChecked(int(id)) == BST_CHECKED)
            checked = id;
    }
    rules_.TakeAnswer(checked, IsDlgButtonChecked(IDC_RESTORE_DONT_SHOW) == BST_CHECKED,
                      IsDlgButtonChecked(IDC_RESTORE_ANY_RESTORE) == BST_CHECKED);
    CDialog::OnDestroy();
}

std::filesystem::path VTPrivateFolder() {
    const uid_t uid = ::getuid();
    auto privateDir = [uid](const std::string& path) {
        struct stat st {};
        // lstat does not follow a symbolic link, so a link to a folder is refused. Mode 0700
        // passes the mask, while 0750 leaves 0050 and fails.
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
               (st.st_mode & 0077) == 0;
    };
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        if (privateDir(runtime))
            return runtime;
    }
    static std::mutex lock;
    static std::string made;
    std::lock_guard guard(lock);
    // The folder is checked again on each call; if it was removed or its mode opened up, a new one
    // is made.
    if (!made.empty() && privateDir(made))
        return made;
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "velotrace-XXXXXX").string();
    // mkdtemp replaces the X characters in pattern itself and creates the folder with mode 0700.
    if (ec || ::mkdtemp(pattern.data()) == nullptr)
        return {};
    made = pattern;
    return made;
}

std::filesystem::path VTRestoreCfgErrorDlg::WriteLog() const {
    const std::filesystem::path folder = VTPrivateFolder();
    if (folder.empty())
        return {};
    const std::filesystem::path path = folder / VTFileString(IDS_RESTORE_LOG_NAME);
    ::unlink(path.c_str());
    // O_EXCL refuses an existing name, which is why an earlier log is unlinked first.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    const std::string& log = rules_.Log();
    size_t done = 0;
    while (done < log.size()) {
        // write may take only part: if 600 of 1000 bytes went out, the next call starts at 600
        // with 400 left. An interrupted call is repeated.
        const ssize_t n = ::write(fd, log.data() + done, log.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    const bool complete = done == log.size();
    ::close(fd);
    // A log cut short is reported as an empty path, so OnViewLog does not open it.
    return complete ? path : std::filesystem::path();
}

void VTRestoreCfgErrorDlg::OnViewLog() {
    const std::filesystem::path path = WriteLog();
    if (!path.empty())
        zarn::ui::shellOpen(widget(), QString::fromStdString(path.string()));
}
