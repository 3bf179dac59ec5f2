#pragma once
// Scripted runs (prompts logged and answered from a file, no automation channel to drive a
// window) get the signal-file dialogs as the plain file choosers of the prompt layer (the
// file dialog's template form does so), so a scripted save or load is answered as any other
// file prompt instead of waiting on a window nobody can reach.

#include <string>

// True when $ZARN_UI_PROMPT_LOG names the prompt log and $ZARN_UI_AUTOMATION is not set.
bool VTScriptedFileDialogs();

// A chosen name made whole: relative names below `folder`, `extension` appended to a name
// without one, "." and ".." resolved.
std::string VTCompleteFileName(const std::string& name, const std::string& folder,
                               const std::string& extension);
