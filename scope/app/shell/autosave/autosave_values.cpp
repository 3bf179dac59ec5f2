/*
 * Holds the arithmetic behind the autosave page and the access to a system's "AutoSave" group. The
 * number functions keep no state and bring out-of-range input into range where a limit applies.
 * The group functions accept a null system or group and answer null.
 */
#include "scope/app/shell/autosave/autosave_values.h"

#include "scope/app/model/channel.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/system_document.h"

#include <algorithm>
#include <climits>

namespace velotrace::shell {

std::string FormatByteCount(int64_t count) {
    const bool negative = count < 0;
    // Adding 1 before negating keeps the lowest int64_t value from overflowing.
    const uint64_t magnitude = negative ? uint64_t(-(count + 1)) + 1 : uint64_t(count);
    const std::string digits = std::to_string(magnitude);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: 410240 gets one at i = 3,
        // giving "410,240".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return (negative ? "-" : "") + grouped + " bytes";
}

// Parts of a second are dropped: 3,725,900 ms gives 1 h 2 min 5 s, which converts back to
// 3,725,000 ms.
PauseTime PauseFromMilliseconds(int64_t ms) {
    if (ms < 0)
        ms = 0;
    if (ms >= 24ll * 3600 * 1000)
        return {23, 59, 59};
    PauseTime t;
    t.hours = int(ms / 3600000);
    t.minutes = int((ms / 1000 % 3600) / 60);
    t.seconds = int(ms / 1000 % 60);
    return t;
}

int32_t PauseToMilliseconds(const PauseTime& t) {
    return (t.hours * 60 + t.minutes) * 60000 + t.seconds * 1000;
}

// A null channel yields the default size, whose zero length leaves just the header to count.
AutoSaveChannelSize SizeOf(VTChannel* channel) {
    AutoSaveChannelSize size;
    if (channel == nullptr)
        return size;
    size.records = channel->GetRecordCount();
    size.sampleBits = channel->SampleBits();
    size.recordLength = channel->GetStartAddress() + channel->GetDataLength();
    return size;
}

int64_t AutoSaveRequiredBytes(const std::vector<AutoSaveChannelSize>& channels,
                              int32_t acquisitions) {
    int64_t total = 0;
    // Bits round up to whole bytes, so 12 bits take 2. Three acquisitions of one 16-bit record of
    // 8,000 samples need 3 x (16,000 + 512) = 49,536 bytes. Widening to 64 bits comes before
    // multiplying, so large runs don't overflow 32 bits.
    for (const AutoSaveChannelSize& c : channels)
        total += int64_t(acquisitions) *
                 (int64_t(c.records) * int64_t((c.sampleBits + 7) / 8) * c.recordLength + 512);
    return total;
}

int32_t ClampAcquisitions(int64_t typed, bool longFileNames) {
    const int64_t most = longFileNames ? INT32_MAX : kAutoSaveRecordLimit;
    // Clamped while still 64 bits wide, so a huge typed number becomes the limit instead of
    // wrapping in the cast.
    return int32_t(std::clamp<int64_t>(typed, 0, most));
}

VTCompositeSettingValue* DeclareAutoSaveSetup(VTCompositeSettingValue* group) {
    if (group == nullptr)
        return nullptr;
    new VTStringSettingValue(group, "Path", "");
    new VTStringSettingValue(group, "Prefix", "");
    new VTIntSettingValue(group, "InterSampleDelay");
    new VTUIntSettingValue(group, "Records");
    new VTStringSettingValue(group, "Channels", "");
    return group;
}

VTCompositeSettingValue* AutoSaveSetupOf(const VTSystem* system) {
    return system != nullptr ? system->AutoSaveSetup() : nullptr;
}

// Takes ownership of the group; with a null system it is destroyed on return.
VTCompositeSettingValue* KeepAutoSaveSetup(VTSystem* system,
                                           std::unique_ptr<VTCompositeSettingValue> group) {
    return system != nullptr ? system->SetAutoSaveSetup(std::move(group)) : nullptr;
}

void ForgetAutoSaveSetup(VTSystem* system) {
    KeepAutoSaveSetup(system, nullptr);
}

} // namespace velotrace::shell
