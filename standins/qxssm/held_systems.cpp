#include "standins/qxssm/held_systems.h"

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrmdll/qxrmdll.h"

#include <new>
#include <unistd.h>

namespace qxssm {
namespace {

using namespace qxdrv;

// States of a system in the resource manager's table that mean "locked by a process".
constexpr uint8_t kLockedByProcess = 1;
constexpr uint8_t kLockedBy64BitProcess = 2;

} // namespace

HeldSystems& HeldSystems::instance() {
    // Never destroyed: at process exit the dispatcher and the board libraries may be gone
    // before this library, so sessions are not ended then. The resource manager takes the
    // locks of an ended process back.
    alignas(HeldSystems) static unsigned char storage[sizeof(HeldSystems)];
    static HeldSystems* const held = ::new (storage) HeldSystems;
    return *held;
}

int32_t HeldSystems::acquire(uint32_t* handle, uint32_t boardType, uint32_t channelCount,
                             uint32_t sampleBits, int16_t systemIndex) {
    if (handle == nullptr)
        return kErrMissingPointer;
    uint32_t lent = 0;
    const int32_t status = QxRmGetSystem(boardType, channelCount, sampleBits, &lent, systemIndex);
    if (status < 0)
        return status;
    auto session = std::make_shared<SystemSession>(lent);
    if (const int32_t opened = session->open(); opened < 0) {
        session.reset();
        QxRmFreeSystem(lent);
        return opened;
    }
    {
        std::lock_guard guard(mutex_);
        sessions_[lent] = std::move(session);
    }
    *handle = lent;
    return status;
}

int32_t HeldSystems::release(uint32_t handle) {
    std::shared_ptr<SystemSession> session;
    {
        std::lock_guard guard(mutex_);
        const auto found = sessions_.find(handle);
        if (found != sessions_.end()) {
            session = std::move(found->second);
            sessions_.erase(found);
        }
    }
    if (!session) {
        int32_t status = kErrUnknownHandle;
        session = adopt(handle, status);
        if (!session)
            return status;
    }
    // Calls still running on other threads keep the session alive; it ends with the last.
    session.reset();
    return QxRmFreeSystem(handle);
}

std::shared_ptr<SystemSession> HeldSystems::find(uint32_t handle, int32_t& status) {
    {
        std::lock_guard guard(mutex_);
        const auto found = sessions_.find(handle);
        if (found != sessions_.end())
            return found->second;
    }
    std::shared_ptr<SystemSession> session = adopt(handle, status);
    if (!session)
        return nullptr;
    std::lock_guard guard(mutex_);
    // Another thread may have taken it in meanwhile; keep the first.
    return sessions_.emplace(handle, std::move(session)).first->second;
}

std::shared_ptr<SystemSession> HeldSystems::adopt(uint32_t handle, int32_t& status) {
    const int32_t valid = QxRmIsSystemHandleValid(handle);
    if (valid < 0) {
        status = valid; // -5, -6, or why the resource manager could not be asked
        return nullptr;
    }
    // "Valid" also accepts a free system; only a lock of this very process counts.
    QXSYSTEMSTATE state{};
    state.Size = sizeof(QXSYSTEMSTATE);
    const int32_t read = QxRmGetSystemStateByHandle(handle, &state);
    const bool ours = read >= 0 &&
                      (state.State == kLockedByProcess || state.State == kLockedBy64BitProcess) &&
                      state.OwnerProcessId == static_cast<uint32_t>(::getpid());
    if (!ours) {
        status = kErrUnknownHandle;
        return nullptr;
    }
    auto session = std::make_shared<SystemSession>(handle);
    if (const int32_t opened = session->open(); opened < 0) {
        status = opened;
        return nullptr;
    }
    return session;
}

} // namespace qxssm
