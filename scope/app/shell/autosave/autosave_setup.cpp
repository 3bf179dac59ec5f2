/*
 * Builds the "AutoSave" group by handing itself to DeclareAutoSaveSetup, which adds the values.
 */
#include "scope/app/shell/autosave/autosave_setup.h"

#include "scope/app/shell/autosave/autosave_values.h"

namespace velotrace::shell {

VTAutoSaveSetup::VTAutoSaveSetup() : VTCompositeSettingValue(nullptr, "AutoSave") {
    DeclareAutoSaveSetup(this);
}

} // namespace velotrace::shell
