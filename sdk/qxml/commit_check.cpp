#include "sdk/qxml/commit_check.h"

#include "sdk/common/sdk_common.h"

namespace qxml {

bool configurationChanged(uint32_t handle) {
    // The strict comparison ends at the first failed read with its status; without the
    // system information there is no geometry to compare by, which counts the same.
    const zarn::sdk::Comparison comparison = zarn::sdk::comparePendingStrict(
        handle, [handle]() -> std::optional<zarn::sdk::SystemGeometry> {
            QXSYSTEMINFO info;
            if (zarn::sdk::readSystemInfo(handle, info) < 0)
                return std::nullopt;
            return zarn::sdk::SystemGeometry{info.ChannelCount, info.BoardCount,
                                             info.TriggerMachineCount};
        });
    return comparison.status < 0 || comparison.changed;
}

} // namespace qxml
