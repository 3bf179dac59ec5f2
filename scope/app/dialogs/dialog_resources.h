#pragma once
// The templates and texts of the property bars' pages and dialogs, registered on first use.

#include "platform/ui/win_types.h"

namespace velotrace::dialogs {

HINSTANCE VTDialogsModule();

} // namespace velotrace::dialogs
