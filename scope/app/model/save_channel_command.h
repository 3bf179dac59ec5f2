#pragma once
// The system's "Save Channel..." command: the save dialog, then one file for the channel or
// one per channel of the system, or one per record of a multi-record channel.

#include <cstdint>
#include <functional>
#include <string>

class IVTSaveProgress;
class VTChannel;
class VTSystem;

inline constexpr unsigned ID_SAVE_CHANNEL = 32927;

// Makes the stage saves of this library the channels' signal-file save.
void VTInstallSignalFileSaves();

// Saves record 0 .. records-1 to the files named after `chosen` ("rec.sig" -> "rec01.sig"
// ...), calling `saveOne` (0-based record, file name) for each; refuses with the message of
// too many files when the target folder has fewer free entries than records. Stops after a
// failed save, a cancel, or when `firstOnly`. True when every file asked for was saved.
bool VTSaveRecordFiles(const std::string& chosen, int32_t records, bool firstOnly,
                       const std::function<bool(int32_t record, const std::string& file)>& saveOne,
                       IVTSaveProgress* dialog, const bool* going);

// The command on `channel` of `system`; `defaultFolder` is the application's default save
// folder, taken when the system has no last save folder yet.
void VTSaveChannelCommand(VTSystem& system, VTChannel* channel, const std::string& defaultFolder);
