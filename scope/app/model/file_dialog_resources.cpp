#include "scope/app/model/file_dialog_resources.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"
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

} // namespace

void VTRegisterFileDialogs() {
    static const bool registered = [] {
        auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
        r.addDialog(IDD_RESTORE_CFG_ERROR, restoreErrorTemplate());
        return true;
    }();
    (void)registered;
}
