#pragma once
// The split-file save of a system: the dialog over the system's live card channels, each
// chosen channel saved through its stage's split save.

#include "scope/app/model/split_file_save.h"

#include <string>
#include <vector>

class VTSystem;

// The channels the dialog offers (the system's available channels of its card: hardware and
// zoom channels), with their capture's records, record length and sample size.
std::vector<VTSplitSaveChannel> VTSplitSaveChannels(VTSystem& system);

// Runs the dialog on `system`; `defaultFolder` is the application's default save folder.
void VTSplitSaveCommand(VTSystem& system, const std::string& defaultFolder);
