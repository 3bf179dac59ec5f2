#pragma once
// The application looks 210 .. 218 as Qt styles and palettes.

#include "platform/ui/core/messages.h"

namespace zarn::zarnviewer {

// Sets the look of the whole application; an id outside 210 .. 218 gives the default look.
void applyApplicationLook(UINT id);

} // namespace zarn::zarnviewer
