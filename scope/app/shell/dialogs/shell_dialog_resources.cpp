// The templates and texts of the shell's dialogs.
#include "scope/app/shell/dialogs/shell_dialog_resources.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"
#include "scope/app/shell/dialogs/shell_dialog_ids.h"

namespace velotrace::shell {

namespace {

// The low two bits of a label's style hold its alignment. They are cleared first so that SS_CENTER
// (1) replaces the old value; OR-ed onto SS_RIGHT (2) it would give 3, which is SS_ICON.
ControlTemplate centred(UINT id, std::string text) {
    ControlTemplate t = ControlTemplate::label(id, std::move(text));
    t.style = (t.style & ~DWORD(3)) | SS_CENTER;
    return t;
}

} // namespace

// The static's initialiser runs once, on the first call, even with several threads calling; later
// calls just return the handle. Dialog constructors pass the result to setResourceModule, so the
// templates are registered before a window is created from them.
HINSTANCE ShellDialogModule() {
    static const HINSTANCE module = [] {
        auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
        // The format takes an unsigned long, so the argument passed with it must have that type.
        r.addString(IDS_MEMORY_KB, "%lu kB");
        r.addString(IDS_UNAVAILABLE, "Unavailable");
        r.addString(IDS_UNKNOWN, "Unknown");
        r.addString(IDS_SAVING_SPLIT_FILES, "Saving Undecimated Data in Split Files");
        r.addString(IDS_SAVING_SPLIT_FILES_HINT,
                    "Click 'Cancel' to abort save of remaining files.");
        r.addString(IDS_SAVING_UNDECIMATED, "Saving Undecimated Data");
        r.addString(IDS_SAVING_SPLIT_RECORD, "Saving split multiple record");

        // Several captions share the id 0xFFFF, so it cannot be used to find one of them. A text
        // that must be read or changed at run time needs an id of its own, like the empty labels
        // here.
        r.addDialog(IDD_ABOUTBOX,
                    DialogTemplate{
                        "About Velotrace",
                        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                        {centred(0xFFFF, "Velotrace"), centred(IDC_ABOUT_VERSION, ""),
                         ControlTemplate::label(IDC_ABOUT_LINK, kProductPage),
                         ControlTemplate::label(0xFFFF, "Physical memory:"),
                         ControlTemplate::label(IDC_ABOUT_MEMORY, ""),
                         ControlTemplate::label(0xFFFF, "Disk space:"),
                         ControlTemplate::label(IDC_ABOUT_DISK, ""),
                         centred(0xFFFF, "Made by Zarn for the Quadralynx digitizers."),
                         ControlTemplate::pushButton(IDC_DRIVER_INFORMATION, "Driver information"),
                         ControlTemplate::pushButton(IDC_SYSTEM_INFORMATION, "System Information"),
                         ControlTemplate::pushButton(IDOK, "OK", true)},
                        360,
                        0});
        // There is neither a caption nor a button, so the template offers the user no control to
        // dismiss the notice; the code that created it has to close it.
        r.addDialog(
            IDD_CLOSING,
            DialogTemplate{"",
                           WS_POPUP | WS_BORDER,
                           {centred(IDC_CLOSING_WAIT, "Please wait while Velotrace is closing..."),
                            centred(IDC_CLOSING_MOMENTS, "This may take a few moments ....")},
                           340,
                           0});
        // The details and the link start empty because CIEDlg supplies both, either before the
        // window exists or while it is open.
        r.addDialog(
            IDD_SYSTEM_REQUIREMENTS,
            DialogTemplate{
                "System requirements",
                WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                {ControlTemplate::label(IDC_REQUIREMENTS_TEXT,
                                        "Some of the system DLLs are not of required "
                                        "version.\nThe application will be terminated."),
                 ControlTemplate::label(IDC_REQUIREMENTS_DETAILS, ""),
                 ControlTemplate::label(0xFFFF, "The system libraries are updated by installing "
                                                "the Qt 6 libraries of Debian 12 or later."),
                 ControlTemplate::label(IDC_REQUIREMENTS_LINK, ""),
                 ControlTemplate::pushButton(IDOK, "OK", true)},
                360,
                0});
        // The percentage text and the bar are separate controls and must be updated together; "0%"
        // matches a bar that has not moved. The button uses IDCANCEL, the id through which a
        // running save is cancelled.
        ControlTemplate progress = ControlTemplate::progress(IDC_WAIT_PROGRESS);
        r.addDialog(IDD_WAIT, DialogTemplate{"",
                                             WS_POPUP | WS_CAPTION,
                                             {centred(IDC_WAIT_MESSAGE, ""), progress,
                                              centred(IDC_WAIT_PERCENT, "0%"),
                                              ControlTemplate::pushButton(IDCANCEL, "Cancel")},
                                             280,
                                             0});
        // This template has no Cancel button, unlike the wait dialog: a restore shows its steps
        // but offers no way to stop it.
        r.addDialog(IDD_RESTORE_PROGRESS,
                    DialogTemplate{"Restore Configuration Progress",
                                   WS_POPUP | WS_CAPTION,
                                   {ControlTemplate::label(IDC_RESTORE_TEXT, "")},
                                   280,
                                   0});
        // The handle is returned after the last registration, so a caller that has it can rely on
        // a complete table.
        return ZARN_THIS_MODULE();
    }();
    return module;
}

} // namespace velotrace::shell
