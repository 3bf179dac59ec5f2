// The exports of the emulated-board driver. Every entry that reaches the system manager holds
// the entry lock, made once when the library loads; the constant entries run without it.
// Nothing throws across these functions: an allocation failure answers -9.
#include "boards/userspace/qxdemo/shared_layout.h"
#include "boards/userspace/qxdemo/system_manager.h"
#include "middle/qxdrv/qxdrv.h"
#include "middle/qxshared/shared_section.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

namespace zarn::qxdemo {
namespace {

// Per-process state of the library, made when the library loads and torn down when it
// unloads; the load and the attach count are guarded by the section's spin lock.
class Library {
public:
    Library() {
        section_ = qxshared::SharedSection::openOrCreate(
            kSharedSectionName, sizeof(QxDemoShared), qxshared::SectionOptions{.forceLocal = true});
        if (!section_.valid())
            return;
        SharedSpinLock spin(Shared());
        std::atomic_ref<uint32_t>(Shared()->attachCount).fetch_add(1);
        attached_ = true;
        usable_ = true;
    }
    ~Library() {
        // The systems are process-local, so they are ended before the section's lock is
        // taken: the lock is then held for the attach count only, and a process killed while
        // it joins its acquisition threads leaves the lock free for the others.
        {
            std::scoped_lock lock(entryLock_);
            manager_.reset();
        }
        SharedSpinLock spin(Shared());
        if (attached_) {
            std::atomic_ref<uint32_t> count(Shared()->attachCount);
            if (count.load() > 0)
                count.fetch_sub(1);
        }
    }

    bool Attached() const { return attached_; }
    bool SectionValid() const { return section_.valid(); }
    QxDemoShared* Shared() const {
        return section_.valid() ? section_.as<QxDemoShared>() : nullptr;
    }
    bool Usable() const { return usable_.load(); }
    void SetUsable(bool usable) { usable_.store(usable); }
    std::mutex& EntryLock() { return entryLock_; }

    CDemoSystemManager& Manager() {
        std::scoped_lock lock(managerCreation_);
        if (!manager_)
            manager_ = std::make_unique<CDemoSystemManager>();
        return *manager_;
    }

private:
    qxshared::SharedSection section_;
    bool attached_ = false;
    std::atomic<bool> usable_{false};
    std::mutex entryLock_;
    std::mutex managerCreation_;
    std::unique_ptr<CDemoSystemManager> manager_;
};

Library& Lib() {
    static Library library;
    return library;
}
// Made as the library loads, not by the first caller.
[[maybe_unused]] const bool kLoaded = (Lib(), true);

template <typename Fn> int32_t Guarded(Fn&& fn) noexcept {
    try {
        return fn();
    } catch (...) { // allocation failures are the only exceptions raised below
        return qxdrv::kErrOutOfMemory;
    }
}

// The pattern of the system entries: 0 while unusable, -6 for a handle without a system.
template <typename Fn> int32_t WithSystem(uint32_t handle, Fn&& fn) noexcept {
    if (!Lib().Usable())
        return qxdrv::kNothingDone;
    return Guarded([&] {
        std::scoped_lock lock(Lib().EntryLock());
        CDemoSystem* system = Lib().Manager().FindSystem(handle);
        if (system == nullptr)
            return qxdrv::kErrUnknownHandle;
        return fn(*system);
    });
}

template <typename Fn> int32_t WithManager(Fn&& fn) noexcept {
    if (!Lib().Usable())
        return qxdrv::kNothingDone;
    return Guarded([&] {
        std::scoped_lock lock(Lib().EntryLock());
        return fn(Lib().Manager());
    });
}

} // namespace
} // namespace zarn::qxdemo

using zarn::qxdemo::CDemoSystem;
using zarn::qxdemo::CDemoSystemManager;
using zarn::qxdemo::Lib;

extern "C" {

int32_t ZarnModuleAttach() {
    return Lib().Attached() ? 1 : 0;
}

int32_t QxDrvGetAcquisitionSystemCount(uint32_t /*mode*/, uint16_t* count) {
    if (!Lib().SectionValid())
        return qxdrv::kErrSharedCreateFailed;
    if (count == nullptr)
        return qxdrv::kErrMissingPointer;
    return zarn::qxdemo::Guarded([&] {
        std::scoped_lock lock(Lib().EntryLock());
        const int32_t answer = Lib().Manager().CountSystems(count);
        Lib().Shared()->systemCount = *count;
        Lib().SetUsable(answer >= 0 && *count != 0);
        return qxdrv::kSuccess;
    });
}

int32_t QxDrvGetAcquisitionSystemHandles(int32_t* handles, uint32_t bufferBytes) {
    return zarn::qxdemo::WithManager([&](CDemoSystemManager& manager) {
        const std::vector<uint32_t> list = manager.GetHandles();
        const size_t room = handles != nullptr ? bufferBytes / sizeof(int32_t) : 0;
        for (size_t i = 0; i < list.size() && i < room; ++i)
            handles[i] = static_cast<int32_t>(list[i]);
        for (size_t i = 0; i < list.size() && i < zarn::qxdemo::kSharedSystemRecords; ++i)
            Lib().Shared()->systems[i].handle = list[i];
        return static_cast<int32_t>(list.size());
    });
}

int32_t QxDrvGetAcquisitionSystemInfo(uint32_t h, QXSYSTEMINFO* info) {
    return zarn::qxdemo::WithManager(
        [&](CDemoSystemManager& manager) { return manager.GetSystemInfo(h, info); });
}

int32_t QxDrvGetBoardsInfo(uint32_t h, QXBOARDSINFO* info) {
    return zarn::qxdemo::WithManager(
        [&](CDemoSystemManager& manager) { return manager.GetBoardsInfo(h, info); });
}

int32_t QxDrvGetParams(uint32_t h, uint32_t paramId, void* record) {
    return zarn::qxdemo::WithManager([&](CDemoSystemManager& manager) {
        if (paramId == qxdrv::kParamVersionInfo || paramId == qxdrv::kParamFirmwareInfo)
            return manager.GetDescriptorParams(h, paramId, record);
        CDemoSystem* system = manager.FindSystem(h);
        if (system == nullptr)
            return qxdrv::kErrUnknownHandle;
        return system->GetParams(paramId, record);
    });
}

int32_t QxDrvSetParams(uint32_t h, uint32_t paramId, void* record) {
    return zarn::qxdemo::WithSystem(
        h, [&](CDemoSystem& system) { return system.SetParams(paramId, record); });
}

int32_t QxDrvValidateParams(uint32_t h, uint32_t paramId, int32_t coerce, void* record) {
    return zarn::qxdemo::WithSystem(
        h, [&](CDemoSystem& system) { return system.ValidateParams(paramId, coerce, record); });
}

int32_t QxDrvGetAcquisitionSystemCaps(uint32_t h, uint32_t capsId, QXSYSTEMCONFIG* config,
                                      void* buffer, uint32_t* byteCount) {
    return zarn::qxdemo::WithSystem(
        h, [&](CDemoSystem& system) { return system.GetCaps(capsId, config, buffer, byteCount); });
}

int32_t QxDrvDo(uint32_t h, uint32_t action, void* argument) {
    if (action != qxdrv::kActionAbort)
        return zarn::qxdemo::WithSystem(
            h, [&](CDemoSystem& system) { return system.Do(action, argument); });
    // Abort waits for the acquisition thread without holding the entry lock, so the other
    // entries stay answerable meanwhile. Systems live until the library unloads.
    CDemoSystem* target = nullptr;
    const int32_t found = zarn::qxdemo::WithSystem(h, [&](CDemoSystem& system) {
        target = &system;
        return qxdrv::kSuccess;
    });
    if (found != qxdrv::kSuccess)
        return found;
    return target->Abort();
}

int32_t QxDrvGetAcquisitionStatus(uint32_t h, uint32_t* status) {
    return zarn::qxdemo::WithSystem(h,
                                    [&](CDemoSystem& system) { return system.GetStatus(status); });
}

int32_t QxDrvRegisterEventHandle(uint32_t h, uint32_t eventType, QXHANDLE* event) {
    return zarn::qxdemo::WithSystem(
        h, [&](CDemoSystem& system) { return system.RegisterEvent(eventType, event); });
}

int32_t QxDrvTransferData(uint32_t h, QXTRANSFERREQUEST request, QXTRANSFERRESULT* result) {
    return zarn::qxdemo::WithSystem(
        h, [&](CDemoSystem& system) { return system.TransferData(request, result); });
}

int32_t QxDrvGetAsyncTransferDataResult(uint32_t h, uint32_t /*first*/, QXTRANSFERRESULT* result,
                                        uint32_t /*second*/) {
    return zarn::qxdemo::WithSystem(
        h, [&](CDemoSystem& system) { return system.GetAsyncTransferResult(result); });
}

int32_t QxDrvAcquisitionSystemInit(uint32_t h, uint32_t /*flag*/) {
    return zarn::qxdemo::Guarded([&] {
        std::scoped_lock lock(Lib().EntryLock());
        return Lib().Manager().InitSystem(h);
    });
}

// The system stays as it is (its state and thread live until the library unloads); the
// entry lock is never closed, as another thread may be waiting for it.
int32_t QxDrvAcquisitionSystemCleanup(uint32_t h) {
    return zarn::qxdemo::WithSystem(h, [](CDemoSystem&) { return qxdrv::kSuccess; });
}

int32_t QxDrvOpenSystemForRm(uint32_t) {
    return qxdrv::kSuccess;
}
int32_t QxDrvCloseSystemForRm(uint32_t) {
    return qxdrv::kSuccess;
}
int32_t QxDrvAutoFirmwareUpdate() {
    return qxdrv::kSuccess;
}
int32_t QxDrvRegisterStreamingBuffers() {
    return qxdrv::kSuccess;
}
int32_t QxDrvReleaseStreamingBuffers() {
    return qxdrv::kSuccess;
}
int32_t QxDrvCfgAuxIo(uint32_t) {
    return qxdrv::kErrNotSupported;
}

} // extern "C"

// The exports keep the argument lists of the driver interface.
#define QXDEMO_CHECK_ENTRY(name)                                                                   \
    static_assert(std::is_same_v<decltype(name), name##Fn>, #name " has the interface's type");
QXDEMO_CHECK_ENTRY(QxDrvGetAcquisitionSystemCount)
QXDEMO_CHECK_ENTRY(QxDrvGetAcquisitionSystemHandles)
QXDEMO_CHECK_ENTRY(QxDrvGetAcquisitionSystemInfo)
QXDEMO_CHECK_ENTRY(QxDrvGetAcquisitionSystemCaps)
QXDEMO_CHECK_ENTRY(QxDrvAcquisitionSystemCleanup)
QXDEMO_CHECK_ENTRY(QxDrvAcquisitionSystemInit)
QXDEMO_CHECK_ENTRY(QxDrvGetAcquisitionStatus)
QXDEMO_CHECK_ENTRY(QxDrvGetBoardsInfo)
QXDEMO_CHECK_ENTRY(QxDrvGetParams)
QXDEMO_CHECK_ENTRY(QxDrvSetParams)
QXDEMO_CHECK_ENTRY(QxDrvValidateParams)
QXDEMO_CHECK_ENTRY(QxDrvDo)
QXDEMO_CHECK_ENTRY(QxDrvTransferData)
QXDEMO_CHECK_ENTRY(QxDrvGetAsyncTransferDataResult)
QXDEMO_CHECK_ENTRY(QxDrvRegisterEventHandle)
QXDEMO_CHECK_ENTRY(QxDrvOpenSystemForRm)
QXDEMO_CHECK_ENTRY(QxDrvCloseSystemForRm)
QXDEMO_CHECK_ENTRY(QxDrvAutoFirmwareUpdate)
QXDEMO_CHECK_ENTRY(QxDrvCfgAuxIo)
#undef QXDEMO_CHECK_ENTRY
