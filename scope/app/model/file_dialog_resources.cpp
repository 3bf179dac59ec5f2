/*
 * Builds five dialog templates in code and enters them in the module's resource table under their
 * IDs. Each builder returns a value with title, window style and an ordered control list, and
 * holds no state. Three templates are captioned popups; the two for saving and opening a signal
 * are child windows without a title, made to sit inside a common dialog. VTRegisterFileDialogs
 * runs all the builders, and must do so before a dialog is looked up by its ID.
 */
#include "scope/app/model/file_dialog_resources.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"
#include "scope/app/model/partial_load.h"
#include "scope/app/model/restore_errors.h"
#include "scope/app/model/save_signal_dialog.h"
#include "scope/app/model/sig_open_dialog.h"
#include "scope/app/model/split_file_save.h"

namespace {

using T = ControlTemplate;

// Two independent choices share this dialog: how to treat the error, and for how long to stay
// silent. Each set of radio buttons begins with the button that carries the true flag, and the
// check box stands between the sets, so keep both sets unbroken when adding an option.
DialogTemplate restoreErrorTemplate() {
    // Frames and captions that no code needs to reach have the ID 0. Any control whose text or
    // state is read or set needs an ID of its own, because a lookup by a shared ID cannot tell its
    // controls apart.
    return DialogTemplate{
        "Restore Configuration Errors",
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
        {T::groupBox(0, "The following error occurred while attempting to restore configuration:"),
         T::edit(IDC_RESTORE_MESSAGE, ES_MULTILINE | ES_READONLY),
         T::groupBox(0, "How would you like to handle this error:"),
         T::radioButton(IDC_RESTORE_DEFAULT, "Restore default value for this setting.", true),
         T::radioButton(IDC_RESTORE_DEFAULT_RELATED,
                        "Restore default value for this setting and all related settings."),
         T::radioButton(IDC_RESTORE_STOP_DEFAULTS, "Stop this restore and restore all defaults."),
         T::radioButton(IDC_RESTORE_STOP_SELECT,
                        "Stop this restore and select another configuration."),
         T::checkBox(IDC_RESTORE_DONT_SHOW, "Do not show this message again during..."),
         T::radioButton(IDC_RESTORE_THIS_RESTORE, "this restore.", true),
         T::radioButton(IDC_RESTORE_ANY_RESTORE, "any restore."),
         T::pushButton(IDC_RESTORE_VIEW_LOG, "View Log"), T::pushButton(IDOK, "OK", true)},
        460,
        0};
}

// The four captions appear twice, first over the editable selection and then over the read-only
// values of the file, so only the IDs tell the two groups apart. Samples are given as start and
// end but records as first and count: first record 3 with a number of 2 means records 3 and 4.
DialogTemplate partialLoadTemplate() {
    // Each up-down control directly follows its edit field. A Win32 up-down control with the
    // auto-buddy style attaches itself to the window before it, so keep the pairs together when
    // reordering.
    return DialogTemplate{
        "Partial file load",
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
        {T::label(0, "The size of the selected file exceeds the allowed limit.\n Please select a "
                     "portion of the file to load.\nIf you press Cancel, the operation will be "
                     "aborted."),
         T::groupBox(0, "Selection"),
         T::label(0, "Start sample:"),
         T::edit(IDC_PARTIAL_START),
         T::upDown(IDC_PARTIAL_START_SPIN),
         T::label(0, "End sample:"),
         T::edit(IDC_PARTIAL_END),
         T::upDown(IDC_PARTIAL_END_SPIN),
         T::label(0, "First record:"),
         T::edit(IDC_PARTIAL_FIRST),
         T::upDown(IDC_PARTIAL_FIRST_SPIN),
         T::label(0, "Number of records:"),
         T::edit(IDC_PARTIAL_COUNT),
         T::upDown(IDC_PARTIAL_COUNT_SPIN),
         T::groupBox(0, "Original "),
         T::label(0, "Start sample:"),
         T::edit(IDC_PARTIAL_FILE_START, ES_READONLY),
         T::label(0, "End sample:"),
         T::edit(IDC_PARTIAL_FILE_END, ES_READONLY),
         T::label(0, "First record:"),
         T::edit(IDC_PARTIAL_FILE_FIRST, ES_READONLY),
         T::label(0, "Number of records:"),
         T::edit(IDC_PARTIAL_FILE_RECORDS, ES_READONLY),
         T::groupBox(0, "Currently selected size"),
         T::label(IDC_PARTIAL_SELECTED, ""),
         T::groupBox(0, "Maximum allowed size"),
         T::label(IDC_PARTIAL_LIMIT, ""),
         T::pushButton(IDOK, "OK", true),
         T::pushButton(IDCANCEL, "Cancel")},
        360,
        0};
}

// The number of files and the sample name are read-only because they are results of the other
// fields. The MulRec note and the two warnings have IDs, unlike the plain captions, so that each
// can be addressed alone.
DialogTemplate splitSaveTemplate() {
    // In Win32 the order of creation is also the tab order, so the list follows the way the dialog
    // is filled in: folder, sizes, prefixes, channel, comment, then the buttons.
    return DialogTemplate{
        "Split File Save",
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
        {T::label(0, "Save Files in Folder:"),
         T::edit(IDC_SPLIT_FOLDER),
         T::pushButton(IDC_SPLIT_BROWSE, "..."),
         T::label(0, "File Size in Samples:"),
         T::edit(IDC_SPLIT_FILE_SIZE),
         T::upDown(IDC_SPLIT_SIZE_SPIN),
         T::label(0, "Number of Files per Folder:"),
         T::edit(IDC_SPLIT_PER_FOLDER),
         T::upDown(IDC_SPLIT_FOLDER_SPIN),
         T::label(0, "Files to be Created:"),
         T::edit(IDC_SPLIT_FILES, ES_READONLY),
         T::label(0, "File Prefix:"),
         T::edit(IDC_SPLIT_FILE_PREFIX),
         T::label(0, "Directory Prefix:"),
         T::edit(IDC_SPLIT_DIR_PREFIX),
         T::label(0, "Channel:"),
         T::comboBox(IDC_SPLIT_CHANNEL),
         T::checkBox(IDC_SPLIT_APPEND_CHANNEL, "Append Channel Number to Directory Prefix"),
         T::label(IDC_SPLIT_MULREC_TEXT,
                  "This is a MulRec capture and will be saved one record per file."),
         T::groupBox(IDC_SPLIT_COMMENT_GROUP, "Comment"),
         T::checkBox(IDC_SPLIT_CUSTOM, "Custom"),
         T::edit(IDC_SPLIT_CUSTOM_TEXT),
         T::checkBox(IDC_SPLIT_SEQUENCE, "Include Sequential File Number"),
         T::checkBox(IDC_SPLIT_WITH_DIR, "Include Directory Prefix"),
         T::checkBox(IDC_SPLIT_WITH_FILE, "Include File Prefix"),
         T::label(0, "Sample:"),
         T::edit(IDC_SPLIT_SAMPLE, ES_READONLY),
         T::label(IDC_SPLIT_NO_SPACE, "There may not be enough free space to save all files on "
                                      "the selected drive."),
         T::label(IDC_SPLIT_TOO_BIG, "The record size is too big for split file save. Use "
                                     "normal save option."),
         T::pushButton(IDC_SPLIT_SAVE, "Save"),
         T::pushButton(IDCANCEL, "Cancel")},
        480,
        0};
}

// The controls the save dialog adds below the common dialog's own.
DialogTemplate saveSignalTemplate() {
    // There is no OK or Cancel here, since the surrounding common dialog brings its own buttons.
    // WS_VISIBLE is needed because a child window without it stays hidden when its parent is
    // shown.
    return DialogTemplate{"",
                          WS_CHILD | WS_VISIBLE,
                          {T::label(0, "Channel:"), T::comboBox(IDC_SAVE_CHANNEL),
                           T::comboBox(IDC_SAVE_FORMAT),
                           T::checkBox(IDC_SAVE_TIME_COLUMN, "Time Column"),
                           T::checkBox(IDC_SAVE_SPLIT_MULREC, "Split MulRec"),
                           T::label(IDC_SAVE_SPLIT_LABEL, "Split File Save"),
                           T::pushButton(IDC_SAVE_SPLIT, "Split"), T::label(0, "Comment:"),
                           T::edit(IDC_SAVE_COMMENT), T::checkBox(IDC_SAVE_WFP, "Save wfp file")},
                          460,
                          0};
}

// The open dialog's preview; the common dialog's controls stand where 1119 is.
DialogTemplate openTemplate() {
    // Unlike the save template, this one names the place of the common dialog's controls, by the
    // empty label that comes first. The comment field is read-only, as the preview only displays
    // the file.
    return DialogTemplate{
        "",
        WS_CHILD | WS_VISIBLE,
        {T::label(kFilePlacement, ""), T::checkBox(IDC_OPEN_SHOW, "Show Preview"),
         T::label(IDC_OPEN_PREVIEW, ""), T::label(IDC_OPEN_DATA, "Data:"),
         T::label(IDC_OPEN_DEPTH, "Depth:"), T::label(IDC_OPEN_RECORDS, "Records:"),
         T::label(IDC_OPEN_BYTES, "Bytes:"), T::edit(IDC_OPEN_COMMENT, ES_READONLY)},
        360,
        0};
}

} // namespace

void VTRegisterFileDialogs() {
    // The initializer of a local static runs once, even if several threads arrive together, so
    // repeated calls add nothing. Should a step throw, the static stays uninitialized and the next
    // call starts the list again.
    static const bool registered = [] {
        auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
        // The ID given here must be the one the dialog is opened with; a new dialog needs a
        // builder and a line in this list.
        r.addDialog(IDD_RESTORE_CFG_ERROR, restoreErrorTemplate());
        r.addDialog(IDD_PARTIAL_LOAD, partialLoadTemplate());
        r.addDialog(IDD_SPLIT_FILE_SAVE, splitSaveTemplate());
        r.addDialog(IDD_SAVE_SIGNAL, saveSignalTemplate());
        r.addDialog(IDD_SIG_OPEN, openTemplate());
        // The value carries no news; the static merely needs something to be initialized with.
        return true;
    }();
    (void)registered;
}
