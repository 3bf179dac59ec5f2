/*
 * Swaps the property sheet's standard buttons for two of its own and answers their clicks, leaving
 * other commands to the base sheet.
 */
#include "util/fileconvert/app/file_type_sheet.h"

#include "platform/ui/core/resources.h"
#include "util/fileconvert/app/about_dlg.h"
#include "util/fileconvert/app/gui_resources.h"

#include <QWidget>

namespace zarn::fileconvert {

BOOL CFileTypeSheet::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    for (UINT id : {UINT(IDOK), UINT(IDCANCEL), kApplyId, UINT(IDHELP)}) {
        // A button the sheet doesn't have is skipped; the rest are disabled as well as hidden.
        if (CWnd* button = GetDlgItem(int(id))) {
            button->ShowWindow(SW_HIDE);
            button->EnableWindow(FALSE);
        }
    }
    AddButton(ids::kAboutButton, "&About");
    AddButton(ids::kExitButton, "E&xit");
    if (QWidget* w = widget())
        w->setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    return TRUE;
}

BOOL CFileTypeSheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case ids::kAboutButton: {
        CAboutDlg about;
        about.DoModal();
        return TRUE;
    }
    case ids::kExitButton:
        // The caller ignores DoModal's result, so this value doesn't affect the program's exit
        // code.
        EndDialog(IDOK);
        return TRUE;
    default:
        return CPropertySheet::OnCommand(wParam, lParam);
    }
}

} // namespace zarn::fileconvert
