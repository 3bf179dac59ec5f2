// libQxFlashApiFake.so: see flash_api_fake.h.
#include "manager/firmware/tests/flash_api_fake.h"

#include "middle/qxdrv/qxdrv_image_transfer.h"
#include "platform/system/module.h"
#include "standins/qxssm/qxssm.h"

#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Answers the acquisition API's flash calls from byte arrays in memory. The control functions fill
// one shared, mutex-guarded state with flashes, scripted failures and a delay; QxGet and QxSet
// look the handle up there, log the transfer, apply the script and then move the bytes. Other
// parameters, handles without a flash and the remaining API functions are forwarded to the
// recording fake. Reset first, then add flashes and script failures, because a reset drops them
// all.
struct Flash {
    std::vector<uint8_t> bytes;
    uint32_t layout[9] = {};
    uint32_t sectorSize = 0;
    int32_t sectorStatus = 1;
    int32_t layoutStatus = 1;
    int32_t nextBoot = 0;
};

// nth is the absolute index among the calls of this kind since the last reset, not the relative
// number the test passed in.
struct Failure {
    char kind;
    uint32_t nth;
    int32_t status;
};

struct State {
    std::mutex lock;
    std::map<uint32_t, Flash> flashes;
    std::vector<FlashFakeAccess> log;
    std::vector<Failure> failures;
    // Calls per kind since the last reset. Failed and refused calls count too, so the numbers stay
    // in step with the log entries of that kind.
    std::map<char, uint32_t> counts;
    std::vector<uint32_t> corruptReads;
    uint32_t delayUs = 0;
};

State& state() {
    static State s;
    return s;
}

// The canned systems and everything but flash: the recording fake of the acquisition API.
const zarn::sys::Module& realFake() {
    // Loaded once, by the first call that has to be forwarded, and kept for the rest of the
    // process.
    static zarn::sys::Module module =
        zarn::sys::Module::load("QxSsmFake.dll", reinterpret_cast<const void*>(&FlashFakeReset));
    return module;
}
template <typename Fn> Fn* forward(const char* name) {
    return realFake().entry<Fn*>(name);
}

// Counts the call and answers a scripted failure for it, or 0.
int32_t scripted(State& s, char kind) {
    // The index is taken before the increment, so the first call of a kind after a reset is 0. The
    // caller must hold the lock.
    const uint32_t index = s.counts[kind]++;
    // The earliest matching script entry wins. A scripted status of 0 has no effect, since callers
    // take 0 for "no failure".
    for (const Failure& f : s.failures)
        if (f.kind == kind && f.nth == index)
            return f.status;
    return 0;
}

} // namespace

extern "C" {

void FlashFakeReset() {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.delayUs = 0;
    s.flashes.clear();
    s.log.clear();
    s.failures.clear();
    s.counts.clear();
    s.corruptReads.clear();
}

void FlashFakeAddFlash(uint32_t handle, uint32_t bytes, const uint32_t layout[9],
                       uint32_t sectorSize, int32_t sectorStatus) {
    State& s = state();
    std::lock_guard guard(s.lock);
    // Adding a flash to a handle again replaces its bytes, layout and sector data but keeps
    // layoutStatus and nextBoot, so a layout failure can be scripted before or after this call.
    Flash& f = s.flashes[handle];
    f.bytes.assign(bytes, 0xFF);
    std::memcpy(f.layout, layout, sizeof(f.layout));
    f.sectorSize = sectorSize;
    f.sectorStatus = sectorStatus;
}

void FlashFakeFailCall(char kind, uint32_t nth, int32_t status) {
    State& s = state();
    std::lock_guard guard(s.lock);
    // Turns the relative nth into an absolute index: after three reads, nth 0 stores 3, which the
    // fourth read meets.
    s.failures.push_back({kind, s.counts[kind] + nth, status});
}

void FlashFakeCorruptRead(uint32_t nth) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.corruptReads.push_back(s.counts['R'] + nth);
}

void FlashFakeFailLayout(uint32_t handle, int32_t status) {
    State& s = state();
    std::lock_guard guard(s.lock);
    // Only a negative status takes effect, because QxGet tests for values below 0.
    s.flashes[handle].layoutStatus = status;
}

void FlashFakeSetCallDelay(uint32_t microseconds) {
    std::lock_guard guard(state().lock);
    state().delayUs = microseconds;
}

namespace {
// Copies the delay under the lock and sleeps without it, so other threads can go on using the
// fake. The caller must have released the lock, as the mutex is not recursive.
void delayCall() {
    uint32_t us;
    {
        std::lock_guard guard(state().lock);
        us = state().delayUs;
    }
    if (us != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}
} // namespace

uint32_t FlashFakeAccessCount() {
    std::lock_guard guard(state().lock);
    return uint32_t(state().log.size());
}

int32_t FlashFakeGetAccess(uint32_t index, FlashFakeAccess* access) {
    std::lock_guard guard(state().lock);
    if (index >= state().log.size())
        return -21;
    *access = state().log[index];
    return 1;
}

int32_t FlashFakePeek(uint32_t handle, uint32_t offset, void* data, uint32_t bytes) {
    std::lock_guard guard(state().lock);
    auto it = state().flashes.find(handle);
    // The sum is made in 64 bits: offset 0xFFFFFFFF plus 2 bytes would wrap to 1 in 32 bits and
    // pass the check.
    if (it == state().flashes.end() || uint64_t(offset) + bytes > it->second.bytes.size())
        return -21;
    std::memcpy(data, it->second.bytes.data() + offset, bytes);
    return 1;
}

int32_t FlashFakePoke(uint32_t handle, uint32_t offset, const void* data, uint32_t bytes) {
    std::lock_guard guard(state().lock);
    auto it = state().flashes.find(handle);
    if (it == state().flashes.end() || uint64_t(offset) + bytes > it->second.bytes.size())
        return -21;
    std::memcpy(it->second.bytes.data() + offset, data, bytes);
    return 1;
}

int32_t FlashFakeNextBoot(uint32_t handle) {
    std::lock_guard guard(state().lock);
    return state().flashes[handle].nextBoot;
}

#ifndef FLASH_FAKE_WITHOUT_GET
int32_t QxGet(uint32_t handle, int32_t selector, int32_t id, void* record) {
    State& s = state();
    {
        // A unique_lock, because a transfer gives the lock up while it sleeps. The block ends
        // before the forwarded call, which therefore runs unlocked.
        std::unique_lock guard(s.lock);
        auto it = s.flashes.find(handle);
        if (it != s.flashes.end()) {
            Flash& f = it->second;
            if (selector == 0 && id == 52) {
                if (f.layoutStatus < 0)
                    return f.layoutStatus;
                // Copies nine words, so the caller's record must hold at least 36 bytes.
                std::memcpy(record, f.layout, sizeof(f.layout));
                return 1;
            }
            if (selector == 0 && id == 84) {
                if (f.sectorStatus < 0)
                    return f.sectorStatus;
                std::memcpy(record, &f.sectorSize, 4);
                return 1;
            }
            if (selector == 7 && id == 29) {
                guard.unlock();
                delayCall();
                guard.lock();
                auto* r = static_cast<QxImageTransferRecord*>(record);
                // Read before scripted() raises the count, so this is the current read's own index
                // for the corruptReads comparison below.
                const uint32_t index = s.counts['R'];
                // Logged ahead of the checks, so scripted failures and out-of-range reads appear
                // in the log as well.
                s.log.push_back({'R', handle, r->Length, r->Offset, r->Buffer != nullptr});
                if (int32_t failure = scripted(s, 'R'); failure != 0)
                    return failure;
                if (uint64_t(r->Offset) + r->Length > f.bytes.size())
                    return -21;
                if (r->Length != 0 && r->Buffer == nullptr)
                    return -22;
                std::memcpy(r->Buffer, f.bytes.data() + r->Offset, r->Length);
                // Inverts the byte in the caller's buffer only, 0x5A becoming 0xA5; the flash
                // image keeps the right value, so a repeated read returns it.
                for (uint32_t corrupt : s.corruptReads)
                    if (corrupt == index && r->Length != 0)
                        static_cast<uint8_t*>(r->Buffer)[0] ^= 0xFF;
                return 1;
            }
        }
    }
    return forward<QxGetFn>("QxGet")(handle, selector, id, record);
}
#endif

int32_t QxSet(uint32_t handle, int32_t id, void* record) {
    State& s = state();
    {
        std::unique_lock guard(s.lock);
        auto it = s.flashes.find(handle);
        if (it != s.flashes.end() && (id == 30 || id == 82)) {
            Flash& f = it->second;
            if (id == 82) {
                int32_t slot = 0;
                std::memcpy(&slot, record, sizeof(slot));
                // The slot travels in the Length field of the log entry. A scripted failure leaves
                // nextBoot at its old value although the attempt is logged.
                s.log.push_back({'B', handle, uint32_t(slot), 0, false});
                if (int32_t failure = scripted(s, 'B'); failure != 0)
                    return failure;
                f.nextBoot = slot;
                return 1;
            }
            guard.unlock();
            delayCall();
            guard.lock();
            auto* r = static_cast<QxImageTransferRecord*>(record);
            s.log.push_back({'W', handle, r->Length, r->Offset, r->Buffer != nullptr});
            if (int32_t failure = scripted(s, 'W'); failure != 0)
                return failure;
            if (uint64_t(r->Offset) + r->Length > f.bytes.size())
                return -21;
            if (r->Length != 0)
                std::memcpy(f.bytes.data() + r->Offset, r->Buffer, r->Length);
            return 1;
        }
    }
    return forward<QxSetFn>("QxSet")(handle, id, record);
}

int32_t QxGetErrorString(int32_t status, char* text, int32_t bytes) {
    return forward<QxGetErrorStringFn>("QxGetErrorString")(status, text, bytes);
}
int32_t QxGetSystem(uint32_t* handle, uint32_t boardType, uint32_t channels, uint32_t bits,
                    int16_t index) {
    return forward<QxGetSystemFn>("QxGetSystem")(handle, boardType, channels, bits, index);
}
int32_t QxFreeSystem(uint32_t handle) {
    return forward<QxFreeSystemFn>("QxFreeSystem")(handle);
}
int32_t QxGetSystemInfo(uint32_t handle, QXSYSTEMINFO* info) {
    return forward<QxGetSystemInfoFn>("QxGetSystemInfo")(handle, info);
}
int32_t QxReInitialize(int32_t mode) {
    return forward<QxReInitializeFn>("QxReInitialize")(mode);
}

} // extern "C"
