/*
 * Answers the three state queries from a list in memory that a test replaces as a whole. One mutex
 * guards the list, so a query sees either the old set or the new one, and each answer is a copy of
 * the stored state.
 */
#include "manager/qxoptionsinfo/tests/rm_states_fake.h"

#include <mutex>
#include <vector>

namespace {

std::mutex lock;
std::vector<QXSYSTEMSTATE> systems;

constexpr int32_t kIndexOutOfRange = -21;

} // namespace

extern "C" {

void QxRmStatesFakeSet(const QXSYSTEMSTATE* states, uint32_t count) {
    std::lock_guard guard(lock);
    systems.assign(states, states + count);
}

int32_t QxRmGetNumberOfSystems() {
    std::lock_guard guard(lock);
    return int32_t(systems.size());
}

int32_t QxRmGetSystemStateByIndex(int16_t index, QXSYSTEMSTATE* state) {
    std::lock_guard guard(lock);
    // Indexes start at 1, so index 1 reads element 0; index 0 and negative ones are refused before
    // the conversion to size_t.
    if (index < 1 || size_t(index) > systems.size())
        return kIndexOutOfRange;
    *state = systems[size_t(index - 1)];
    return 1;
}

int32_t QxRmGetSystemStateByHandle(uint32_t handle, QXSYSTEMSTATE* state) {
    std::lock_guard guard(lock);
    for (const QXSYSTEMSTATE& s : systems) {
        if (s.LookupHandle == handle) {
            *state = s;
            return 1;
        }
    }
    return kIndexOutOfRange;
}

} // extern "C"
