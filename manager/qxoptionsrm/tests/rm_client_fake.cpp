// A scripted resource-manager client for the page's table tests.
#include "manager/qxoptionsrm/tests/rm_client_fake.h"

#include <climits>
#include <mutex>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Each exported entry holds the one mutex for its whole body, so a test thread can script answers
// while another thread calls in.
struct FakeClient {
    std::mutex mutex;
    std::vector<QXSYSTEMSTATE> states;
    // INT32_MIN marks an unscripted count, which leaves zero and the other negative values usable
    // as answers.
    int32_t count = INT32_MIN;
    int32_t refresh = 0;
    uint32_t refreshCalls = 0;
    uint32_t stateCalls = 0;
};

FakeClient& fake() {
    static FakeClient instance;
    return instance;
}

} // namespace

// Scripted answers and both counters are reset along with the states, so a test has to set its
// count or refresh answer after this call, not before it.
FAKE_EXPORT void QxRmFakeSetStates(const QXSYSTEMSTATE* states, uint32_t count) {
    std::lock_guard guard(fake().mutex);
    fake().states.assign(states, states + count);
    fake().count = INT32_MIN;
    fake().refresh = 0;
    fake().refreshCalls = fake().stateCalls = 0;
}

FAKE_EXPORT void QxRmFakeSetCountAnswer(int32_t count) {
    std::lock_guard guard(fake().mutex);
    fake().count = count;
}

FAKE_EXPORT void QxRmFakeSetRefreshAnswer(int32_t status) {
    std::lock_guard guard(fake().mutex);
    fake().refresh = status;
}

FAKE_EXPORT uint32_t QxRmFakeRefreshCalls() {
    std::lock_guard guard(fake().mutex);
    return fake().refreshCalls;
}

FAKE_EXPORT uint32_t QxRmFakeStateCalls() {
    std::lock_guard guard(fake().mutex);
    return fake().stateCalls;
}

FAKE_EXPORT int32_t QxRmGetNumberOfSystems() {
    std::lock_guard guard(fake().mutex);
    return fake().count == INT32_MIN ? int32_t(fake().states.size()) : fake().count;
}

FAKE_EXPORT int32_t QxRmRefreshAllSystemHandles() {
    std::lock_guard guard(fake().mutex);
    ++fake().refreshCalls;
    return fake().refresh;
}

FAKE_EXPORT int32_t QxRmGetSystemStateByIndex(int16_t index, QXSYSTEMSTATE* state) {
    std::lock_guard guard(fake().mutex);
    ++fake().stateCalls;
    // Indexes start at 1: with two states, 1 and 2 answer while 0 and 3 give -21 and leave *state
    // unwritten. The call has been counted by then, so failed lookups show up in stateCalls too.
    if (index < 1 || size_t(index) > fake().states.size())
        return -21;
    *state = fake().states[size_t(index - 1)];
    return 1;
}

FAKE_EXPORT int32_t QxRmGetSystemStateByHandle(uint32_t handle, QXSYSTEMSTATE* state) {
    std::lock_guard guard(fake().mutex);
    ++fake().stateCalls;
    // With duplicate handles the first state in index order answers.
    for (const QXSYSTEMSTATE& s : fake().states)
        if (s.LookupHandle == handle) {
            *state = s;
            return 1;
        }
    return -21;
}
