/*
 * Checks for the font at every call and returns a string literal.
 */
#include "scope/app/views/app_font.h"

#include "platform/ui/core/system_services.h"

const char* VTAppFontFamily() {
    return zarn::ui::fontFamilyAvailable("VTArial") ? "VTArial" : "Sans Serif";
}
