#include "scope/app/model/file_dialog_resources.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"
#include "scope/app/model/partial_load.h"
#include "scope/app/model/restore_errors.h"

namespace {

using T = ControlTemplate;

DialogTemplate restoreErrorTemplate() {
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

DialogTemplate partialLoadTemplate() {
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

} // namespace

void VTRegisterFileDialogs() {
    static const bool registered = [] {
        auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
        r.addDialog(IDD_RESTORE_CFG_ERROR, restoreErrorTemplate());
        r.addDialog(IDD_PARTIAL_LOAD, partialLoadTemplate());
        return true;
    }();
    (void)registered;
}
