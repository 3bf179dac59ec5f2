#pragma once
// The systems this process holds: each lent by the resource manager through QxGetSystem and
// kept until QxFreeSystem. A handle the process does not hold is answered as the resource
// manager says: -5 when another process holds it, else -6.

#include "standins/qxssm/system_session.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace qxssm {

class HeldSystems {
public:
    static HeldSystems& instance();

    // Locks a system through the resource manager and sets it up; the status of the lock.
    int32_t acquire(uint32_t* handle, uint32_t boardType, uint32_t channelCount,
                    uint32_t sampleBits, int16_t systemIndex);
    int32_t release(uint32_t handle);

    // The session of a held system, or null with the status to answer. A system that the
    // resource manager lent to this process by another road is taken in here.
    std::shared_ptr<SystemSession> find(uint32_t handle, int32_t& status);

private:
    HeldSystems() = default;
    std::shared_ptr<SystemSession> adopt(uint32_t handle, int32_t& status);

    std::mutex mutex_;
    std::map<uint32_t, std::shared_ptr<SystemSession>> sessions_;
};

} // namespace qxssm
