#pragma once
// The per-process owner of the emulated systems: the descriptor table read from the file and
// the systems made from it. Every operation runs under the driver's entry lock.

#include "boards/userspace/qxdemo/demo_system.h"
#include "boards/userspace/qxdemo/descriptor_loader.h"
#include "middle/qxdrv/qxdrv_records.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace zarn::qxdemo {

class CDemoSystemManager {
public:
    CDemoSystemManager() = default;
    ~CDemoSystemManager(); // every system's thread is stopped and joined
    CDemoSystemManager(const CDemoSystemManager&) = delete;
    CDemoSystemManager& operator=(const CDemoSystemManager&) = delete;

    // Rebuilds the descriptor table from the file; answers the number of systems.
    uint32_t LoadDescriptors();
    // Count: loads the descriptors and reports found systems to the event log. 1.
    int32_t CountSystems(uint16_t* count);
    // The handles in ascending order.
    std::vector<uint32_t> GetHandles();

    int32_t GetSystemInfo(uint32_t handle, QXSYSTEMINFO* info);
    int32_t GetBoardsInfo(uint32_t handle, QXBOARDSINFO* info);
    // Ids 40 and 48, answered from the descriptor.
    int32_t GetDescriptorParams(uint32_t handle, uint32_t paramId, void* record);
    int32_t InitSystem(uint32_t handle);
    CDemoSystem* FindSystem(uint32_t handle);
    bool HasDescriptor(uint32_t handle) const { return descriptors_.contains(handle); }
    int32_t ReloadChannelTypes(uint32_t handle, std::vector<uint32_t>& types);

    uint32_t SystemCount() const { return systemCount_; }
    const std::filesystem::path& FilePath() const { return filePath_; }

private:
    uint32_t systemCount_ = 0;
    DescriptorTable descriptors_;
    std::map<uint32_t, std::unique_ptr<CDemoSystem>> systems_;
    std::filesystem::path filePath_;
};

} // namespace zarn::qxdemo
