/*
 * Creates the shared settings on first use and returns the same object afterwards.
 */
#include "scope/app/model/app_settings.h"

VTAppSettings& VTGetAppSettings() {
    static VTAppSettings settings;
    return settings;
}
