#pragma once
// The templates and texts of the "New" dialog and its pages, registered once for the library.

#include "platform/ui/win_types.h"

HINSTANCE VTNewDialogModule();
