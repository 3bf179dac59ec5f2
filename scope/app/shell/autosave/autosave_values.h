#pragma once
// The numbers of the autosave set-up: the byte counts it shows, the pause of the time field,
// the space a run needs, the bounds of the acquisition count, and the setting group
// "AutoSave" with its five values.

#include "platform/ui/core/messages.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VTChannel;
class VTCompositeSettingValue;
class VTSystem;

namespace velotrace::shell {

// Acquisitions one autosave run may hold without long file names.
inline constexpr int32_t kAutoSaveRecordLimit = 10000;
// A channel's autosave progress to the page (high word counter, low word state).
inline constexpr UINT kMsgAutoSaveProgress = WM_APP + 1;
// The tree's check boxes changed.
inline constexpr UINT kMsgAutoSaveChecks = WM_APP + 2;

// "410,240 bytes": grouped by three with "," whatever the locale.
std::string FormatByteCount(int64_t count);

struct PauseTime {
    int hours = 0, minutes = 0, seconds = 0;
};
// The time field shows a time of day: a pause of 24 h or more shows as 23 h 59 m 59 s.
PauseTime PauseFromMilliseconds(int64_t ms);
int32_t PauseToMilliseconds(const PauseTime& t);

// What a channel adds to a run per acquisition.
struct AutoSaveChannelSize {
    int32_t records = 1;
    uint32_t sampleBits = 16;
    int64_t recordLength = 0; // samples, start address included
};
AutoSaveChannelSize SizeOf(VTChannel* channel);
// Acquisitions x (records x bytes per sample x record length + the 512-byte header), summed.
int64_t AutoSaveRequiredBytes(const std::vector<AutoSaveChannelSize>& channels,
                              int32_t acquisitions);
// A typed count kept within 0 and the most a run may hold.
int32_t ClampAcquisitions(int64_t typed, bool longFileNames);

// Adds the five values of an autosave group, unset; answers the group.
VTCompositeSettingValue* DeclareAutoSaveSetup(VTCompositeSettingValue* group);
// The autosave group a system keeps (null until the dialog first opens for it), giving the
// system a new one, and taking it away. The system deletes its group with itself.
VTCompositeSettingValue* AutoSaveSetupOf(const VTSystem* system);
VTCompositeSettingValue* KeepAutoSaveSetup(VTSystem* system,
                                           std::unique_ptr<VTCompositeSettingValue> group);
void ForgetAutoSaveSetup(VTSystem* system);

} // namespace velotrace::shell
