#pragma once
// The strings, menus, accelerators and dialog templates of ZarnViewer.

#include "platform/ui/core/messages.h"

namespace zarn::zarnviewer {

void registerZarnViewerResources(HINSTANCE module);

} // namespace zarn::zarnviewer
