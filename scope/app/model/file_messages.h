#pragma once
// Message boxes of the saves, which run on the user-interface thread (commands) or on a
// stage's worker (autosave): a worker's box is shown by the user-interface thread and waited
// for.

#include "platform/ui/prompts/prompt_defs.h"

#include <string>

int VTFileMessage(const std::string& text, UINT type = MB_OK | MB_ICONWARNING);
bool VTOnUiThread();
