#pragma once
// What a channel's setup restore asks of the system document it restores into, and the
// restore passes: the first pass runs over every channel group in order; a derived channel
// whose source is not there yet is postponed, and later passes run over the postponed groups
// until a pass restores nothing. Groups still postponed then fail (code 3), as two channels
// naming each other as source do.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class VTCard;
class VTChannel;
class VTCompositeSettingValue;
class VTSystemLink;

// Result codes of a channel restore.
inline constexpr int32_t kRestoreDone = 1;
inline constexpr int32_t kRestorePostponed = 2;
inline constexpr int32_t kRestoreFailed = 3;
inline constexpr int32_t kRestoreKeyMissing = 4;

class VTSetupSystem {
public:
    virtual ~VTSetupSystem() = default;
    // The system new channels belong to, and its card (null for a system without one).
    virtual VTSystemLink* Link() = 0;
    virtual VTCard* Card() = 0;
    virtual VTChannel* FindChannel(const std::string& name) = 0;
    virtual VTChannel* GetChannelAt(int32_t position) = 0; // 0-based
    // True: the system took the channel (and owns it); `zoomMark` adds it as a zoom channel.
    virtual bool AddChannel(VTChannel* channel, bool zoomMark) = 0;

    void Postpone(const std::string& label, VTCompositeSettingValue* group);
    // Whether a postponed group will build the channel of this name.
    bool HasPostponed(const std::string& channelName) const;
    // Restores every group through the passes; the result code of each group, in order.
    std::vector<int32_t> RestoreChannels(const std::vector<VTCompositeSettingValue*>& groups);

private:
    std::vector<std::pair<std::string, VTCompositeSettingValue*>> postponed_;
};

// The restore of the multi-file kinds (types 6 and 8): the multi-file channels' own unless
// another is set (null: such a group fails).
using VTMultiFileRestore = int32_t (*)(VTCompositeSettingValue* group, VTSetupSystem& system,
                                       int32_t type, VTChannel** channel);
void VTSetMultiFileRestore(VTMultiFileRestore restore);
