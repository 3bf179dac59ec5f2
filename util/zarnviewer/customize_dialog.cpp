/*
 * Builds the template of the customise dialog and runs the dialog on it. The command table ties
 * everything together: the check box at offset i from the first id stands for entry i of the
 * table, both when the boxes are made and when they are set or read. The dialog changes no tool
 * bar itself; it collects a hidden set and a list of new bars, which its caller fetches after OK.
 */
#include "util/zarnviewer/customize_dialog.h"

#include "platform/ui/core/resources.h"
#include "util/zarnviewer/zarnviewer_ids.h"

#include <string>

namespace zarn::zarnviewer {

const std::vector<ToolCommand> kToolCommands = {{ID_FILE_OPEN, "Open"},   {ID_EDIT_CUT, "Cut"},
                                                {ID_EDIT_COPY, "Copy"},   {ID_EDIT_PASTE, "Paste"},
                                                {ID_FILE_PRINT, "Print"}, {ID_APP_ABOUT, "About"}};

void registerCustomizeDialog(HINSTANCE module) {
    using T = ControlTemplate;
    // The template must be registered before a CCustomizeDlg is shown, since the dialog finds it
    // by IDD_CUSTOMIZE.
    DialogTemplate dialog{
        "Customize", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, {}, 0, 0};
    // Both group boxes carry the id -1, as nothing looks them up.
    dialog.controls.push_back(T::groupBox(UINT(-1), "Commands"));
    for (size_t i = 0; i < kToolCommands.size(); ++i)
        dialog.controls.push_back(
            T::checkBox(IDC_CUSTOMIZE_FIRST + UINT(i), kToolCommands[i].text));
    dialog.controls.push_back(T::groupBox(UINT(-1), "Toolbars"));
    dialog.controls.push_back(T::label(IDC_USER_BAR_COUNT, ""));
    dialog.controls.push_back(T::pushButton(IDC_NEW_TOOLBAR, "New Toolbar"));
    dialog.controls.push_back(T::pushButton(IDOK, "OK", true));
    dialog.controls.push_back(T::pushButton(IDCANCEL, "Cancel"));
    zarn::ui::ResourceTable::of(module).addDialog(IDD_CUSTOMIZE, dialog);
}

} // namespace zarn::zarnviewer

using namespace zarn::zarnviewer;

CCustomizeDlg::CCustomizeDlg(std::set<UINT> hidden, int userBars, CWnd* parent)
    : CDialog(IDD_CUSTOMIZE, parent), hidden_(std::move(hidden)), userBars_(userBars) {
    onControl(BN_CLICKED, IDC_NEW_TOOLBAR, &CCustomizeDlg::OnNewToolBar);
}

BOOL CCustomizeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    for (size_t i = 0; i < kToolCommands.size(); ++i)
        CheckDlgButton(int(IDC_CUSTOMIZE_FIRST + i),
                       hidden_.count(kToolCommands[i].id) ? BST_UNCHECKED : BST_CHECKED);
    showCount();
    return TRUE;
}

// The set is rebuilt from nothing, so an id without a check box does not survive it.
void CCustomizeDlg::readChecks() {
    hidden_.clear();
    for (size_t i = 0; i < kToolCommands.size(); ++i)
        if (IsDlgButtonChecked(int(IDC_CUSTOMIZE_FIRST + i)) != BST_CHECKED)
            hidden_.insert(kToolCommands[i].id);
}

void CCustomizeDlg::showCount() {
    const int bars = userBars_ + int(newBars_.size());
    SetDlgItemText(IDC_USER_BAR_COUNT, ("User-defined toolbars: " + std::to_string(bars) + " of " +
                                        std::to_string(kMaxUserToolBars))
                                           .c_str());
    // With 8 user bars and 2 made here the count is 10, and the button goes grey.
    if (CWnd* button = GetDlgItem(IDC_NEW_TOOLBAR))
        button->EnableWindow(bars < kMaxUserToolBars);
}

void CCustomizeDlg::OnNewToolBar() {
    if (userBars_ + int(newBars_.size()) >= kMaxUserToolBars)
        return;
    // The boxes are read now because hidden_ still holds the state of the last reading, not the
    // user's latest clicks.
    readChecks();
    std::vector<UINT> commands;
    for (const ToolCommand& c : kToolCommands)
        if (!hidden_.count(c.id))
            commands.push_back(c.id);
    newBars_.push_back(std::move(commands));
    showCount();
}

void CCustomizeDlg::OnOK() {
    // The boxes must be read before the base class ends the dialog.
    readChecks();
    CDialog::OnOK();
}
