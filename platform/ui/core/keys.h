#pragma once
// Qt key codes to the virtual-key codes window programs test, and back.

#include "platform/ui/core/messages.h"

#include <Qt>

namespace zarn::ui {

// 0 for keys without a virtual-key code.
UINT virtualKeyFromQt(int qtKey);
int qtKeyFromVirtualKey(UINT vk);

} // namespace zarn::ui
