#pragma once
// The module whose resource table holds the shell's dialog templates and texts; the first
// call registers them.

#include "platform/ui/win_types.h"

namespace velotrace::shell {

HINSTANCE ShellDialogModule();

} // namespace velotrace::shell
