/*
 * Keeps the descriptors of the emulated systems, read from a file, and the running systems made
 * from them, both looked up by handle. LoadDescriptors fills the table; GetSystemInfo calls it
 * when the table is empty, and InitSystem calls it each time. GetBoardsInfo and
 * GetDescriptorParams just search the table, so a load has to come first or they answer that the
 * handle is unknown. The query methods probe the caller's record before they read its size or
 * write to it, and report failures as driver status codes.
 */
#include "boards/userspace/qxdemo/system_manager.h"

#include "boards/userspace/qxdemo/event_log_writer.h"
#include "boards/userspace/qxdemo/info_records.h"
#include "boards/userspace/qxdemo/record_check.h"
#include "boards/userspace/xmldoc/xml_document.h"
#include "middle/qxdrv/qxdrv_constants.h"
#include "middle/qxdrv/qxdrv_status.h"

#include <cstring>

namespace zarn::qxdemo {

// The systems hold a callback into this object that uses descriptors_ and filePath_. Members are
// destroyed in reverse order, filePath_ before systems_, so the systems are removed here while
// everything they can reach still exists.
CDemoSystemManager::~CDemoSystemManager() {
    systems_.clear();
}

uint32_t CDemoSystemManager::LoadDescriptors() {
    const auto folder = ZarnDir();
    if (!folder) {
        EventLogWriter().Report(kMsgZarnDirNotFound,
                                "ZarnDir environment variable or directory not found");
        // Empties the table so that handles from an earlier load are no longer found.
        descriptors_.clear();
        systemCount_ = 0;
        return 0;
    }
    filePath_ = *folder / kSystemsFileName;
    systemCount_ =
        LoadDescriptorFile(filePath_, descriptors_, ReadRegistryOverrides(), BuildDateWord());
    return systemCount_;
}

int32_t CDemoSystemManager::CountSystems(uint16_t* count) {
    const uint32_t found = LoadDescriptors();
    *count = static_cast<uint16_t>(found);
    // Finding no system is still a success; the caller has to look at the count.
    if (found > 0)
        EventLogWriter().Report(kMsgSystemsInitialized, "Demo System(s) initialized\n");
    return qxdrv::kSuccess;
}

std::vector<uint32_t> CDemoSystemManager::GetHandles() {
    std::vector<uint32_t> handles;
    for (const auto& [handle, descriptor] : descriptors_)
        handles.push_back(handle);
    // Brings the count in line with the table, as SystemCount reports this member.
    systemCount_ = static_cast<uint32_t>(handles.size());
    return handles;
}

int32_t CDemoSystemManager::GetSystemInfo(uint32_t handle, QXSYSTEMINFO* info) {
    if (descriptors_.empty())
        LoadDescriptors();
    // The handle is checked before the pointer, so an unknown handle with a null record answers
    // kErrUnknownHandle. GetBoardsInfo checks in the opposite order.
    const auto found = descriptors_.find(handle);
    if (found == descriptors_.end())
        return qxdrv::kErrUnknownHandle;
    if (info == nullptr)
        return qxdrv::kErrMissingPointer;
    // Just the size field is probed at first, because it has to be read to know how long the
    // caller's record is.
    if (!Accessible(info, sizeof(uint32_t), Access::Write))
        return qxdrv::kErrBadPointer;
    const uint32_t size = info->Size;
    if (size == 0)
        return qxdrv::kErrWrongSize;
    // A record longer than the known one is refused, but cleared over its full stated length if
    // that is writable.
    if (size > sizeof(QXSYSTEMINFO)) {
        if (Accessible(info, size, Access::Write))
            std::memset(info, 0, size);
        return qxdrv::kErrWrongSize;
    }
    if (!Accessible(info, size, Access::Write))
        return qxdrv::kErrBadPointer;
    // A smaller size is accepted and receives that many leading bytes of the record.
    std::memcpy(info, &found->second.systemInfo, size);
    return qxdrv::kSuccess;
}

int32_t CDemoSystemManager::GetBoardsInfo(uint32_t handle, QXBOARDSINFO* info) {
    if (info == nullptr)
        return qxdrv::kErrMissingPointer;
    if (!Accessible(info, sizeof *info, Access::Write))
        return qxdrv::kErrBadPointer;
    // BoardCount is the number of entries the caller asks for: 0 or 1.
    if (info->BoardCount > 1)
        return qxdrv::kErrBoardIndexOutOfRange;
    const auto found = descriptors_.find(handle);
    if (found == descriptors_.end())
        return qxdrv::kErrUnknownHandle;
    // With no entry requested, the call has just confirmed the handle.
    if (info->BoardCount == 0)
        return qxdrv::kSuccess;
    QXBOARDINFO* board = qxBoardsInfoEntry(info, 0);
    // Covers the two leading 32-bit fields, so that Size and BoardIndex can be read even when the
    // stated size is smaller than both.
    if (!Accessible(board, 2 * sizeof(uint32_t), Access::Write))
        return qxdrv::kErrBadPointer;
    const uint32_t size = board->Size;
    // Works with the copied size, since clearing the entry also wipes its Size field.
    auto clear = [board, size] {
        if (Accessible(board, size, Access::Write))
            std::memset(board, 0, size);
    };
    if (size > sizeof(QXBOARDINFO)) {
        clear();
        return qxdrv::kErrWrongSize;
    }
    if (size == 0)
        return qxdrv::kErrWrongSize;
    if (!Accessible(board, size, Access::Write))
        return qxdrv::kErrBadPointer;
    // Board numbers start at 1, although the entry itself is at position 0.
    if (board->BoardIndex != 1) {
        clear();
        return qxdrv::kErrBoardIndexOutOfRange;
    }
    std::memcpy(board, &found->second.boardInfo, size);
    return qxdrv::kSuccess;
}

int32_t CDemoSystemManager::GetDescriptorParams(uint32_t handle, uint32_t paramId, void* record) {
    if (record == nullptr)
        return qxdrv::kErrMissingPointer;
    // Every id other than kParamVersionInfo is treated as the firmware record, so the caller has
    // to filter ids beforehand.
    const uint32_t length =
        paramId == qxdrv::kParamVersionInfo ? sizeof(QXVERSIONINFO) : sizeof(QX_FFT_FIRMWARE_INFO);
    if (!Accessible(record, length, Access::Write))
        return qxdrv::kErrBadPointer;
    uint32_t size = 0;
    // The record's first four bytes hold its size. Unlike in GetSystemInfo it has to match
    // exactly, so a shorter record is refused.
    std::memcpy(&size, record, sizeof size);
    if (size != length)
        return qxdrv::kErrWrongSize;
    const auto found = descriptors_.find(handle);
    if (found == descriptors_.end())
        return qxdrv::kErrUnknownHandle;
    if (paramId == qxdrv::kParamVersionInfo)
        std::memcpy(record, &found->second.versionInfo, length);
    else
        std::memcpy(record, &found->second.firmwareInfo, length);
    return qxdrv::kSuccess;
}

int32_t CDemoSystemManager::InitSystem(uint32_t handle) {
    // Reads the file afresh, so a handle that has vanished from it is refused even if its system
    // already exists.
    LoadDescriptors();
    const auto found = descriptors_.find(handle);
    if (found == descriptors_.end())
        return qxdrv::kErrUnknownHandle;
    auto existing = systems_.find(handle);
    if (existing == systems_.end()) {
        // The callback keeps the handle and not the iterator, because a later load rebuilds the
        // table; ReloadChannelTypes looks the descriptor up again.
        auto system = std::make_unique<CDemoSystem>(found->second, GeneratorParameterFile(),
                                                    [this, handle](std::vector<uint32_t>& types) {
                                                        return ReloadChannelTypes(handle, types);
                                                    });
        existing = systems_.emplace(handle, std::move(system)).first;
    }
    // A system set up again keeps its object and thread and starts from the defaults.
    return existing->second->InitConfiguration();
}

// Null until InitSystem has created the system. The manager keeps ownership, and the pointer stays
// valid until the manager is destroyed, since entries are not removed earlier.
CDemoSystem* CDemoSystemManager::FindSystem(uint32_t handle) {
    const auto found = systems_.find(handle);
    return found != systems_.end() ? found->second.get() : nullptr;
}

// Parses the file again and walks from the section for the descriptor's sample width to its board
// element. The lookup failures return before the descriptor or `types` is touched.
int32_t CDemoSystemManager::ReloadChannelTypes(uint32_t handle, std::vector<uint32_t>& types) {
    const auto found = descriptors_.find(handle);
    if (found == descriptors_.end())
        return qxdrv::kErrUnknownHandle;
    const CXmlDocument document(filePath_.string());
    CXmlNode* root = document.GetRoot();
    if (root == nullptr)
        return qxdrv::kErrNoSystemFound;
    if (root->GetChildCount() == 0)
        return qxdrv::kErrTooManyChannelRecords;
    const std::string sectionName = SectionNameOfWidth(found->second.systemInfo.SampleBits);
    CXmlNode* section = sectionName.empty() ? nullptr : root->FindChild(sectionName);
    if (section == nullptr)
        return qxdrv::kErrNoSystemFound;
    CXmlNode* board = section->FindChild(found->second.boardElementName);
    if (board == nullptr)
        return qxdrv::kErrNoSystemFound;
    std::vector<uint32_t> fresh;
    const int32_t count = ReadChannelTypes(*board, fresh);
    // The descriptor's list is replaced, while the caller's is appended to, so a caller that wants
    // just the new types has to pass an empty vector.
    found->second.channelTypes = fresh;
    types.insert(types.end(), fresh.begin(), fresh.end());
    return count;
}

} // namespace zarn::qxdemo
