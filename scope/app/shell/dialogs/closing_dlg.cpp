/*
 * Runs two notices built from templates in the shell's resource table. Each constructor names the
 * module holding the templates, and OnInitDialog then attaches the label and link members to their
 * controls by id before styling them. Text given to the requirements notice before its window
 * exists is kept and written at initialisation.
 */
#include "scope/app/shell/dialogs/closing_dlg.h"

#include "platform/ui/core/system_services.h"
#include "scope/app/shell/dialogs/shell_dialog_ids.h"
#include "scope/app/shell/dialogs/shell_dialog_resources.h"

namespace velotrace::shell {

namespace {
void useApplicationFont(CWnd& dialog) {
    if (zarn::ui::fontFamilyAvailable("VTArial")) {
        QFont f = dialog.widget()->font();
        f.setFamily("VTArial");
        dialog.widget()->setFont(f);
    }
}
} // namespace

CClosingDlg::CClosingDlg() : CDialog(IDD_CLOSING) {
    setResourceModule(ShellDialogModule());
}

BOOL CClosingDlg::Create(CWnd* parent) {
    if (!CDialog::Create(IDD_CLOSING, parent))
        return FALSE;
    // Qt hides a window when its flags change, so the flag is set after creation and before
    // ShowWindow.
    widget()->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CClosingDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    useApplicationFont(*this);
    // A COLORREF keeps blue in its high byte, so 0x800000 is dark blue.
    if (wait_.SubclassDlgItem(IDC_CLOSING_WAIT, this))
        wait_.SetFontSize(16).SetBold(true).SetTextColor(0x800000);
    if (moments_.SubclassDlgItem(IDC_CLOSING_MOMENTS, this))
        moments_.SetFontSize(14).SetTextColor(0x008000);
    return TRUE;
}

CIEDlg::CIEDlg() : CDialog(IDD_SYSTEM_REQUIREMENTS) {
    setResourceModule(ShellDialogModule());
}

void CIEDlg::SetUrl(const std::string& url) {
    link_.SetURL(url);
    if (link_.m_hWnd)
        link_.SetWindowText(url.c_str());
}

void CIEDlg::SetMessage(const std::string& text) {
    message_ = text;
    // Without a window only the stored copy changes; OnInitDialog writes it later.
    if (m_hWnd)
        SetDlgItemText(IDC_REQUIREMENTS_DETAILS, message_.c_str());
}

BOOL CIEDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    useApplicationFont(*this);
    if (text_.SubclassDlgItem(IDC_REQUIREMENTS_TEXT, this))
        text_.SetBold(true);
    link_.SubclassDlgItem(IDC_REQUIREMENTS_LINK, this);
    SetDlgItemText(IDC_REQUIREMENTS_DETAILS, message_.c_str());
    return TRUE;
}

} // namespace velotrace::shell
