#pragma once
// What the firmware pages' tests over the simulated boards do to a board themselves: bind the
// acquisition API as the manager does, lend a system, read and write board flash through the
// driver's flash parameters, read a driver parameter and power-cycle a board.

#include "platform/ksim/tests/host_process.h"
#include "platform/system/module.h"
#include "platform/testsupport/test_environment.h"
#include "standins/qxssm/qxssm.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace boardtest {

// The acquisition API, bound by name once the service serves, as the manager binds it: the
// library's dispatcher must not meet the service's sections before the service made them.
struct AcquisitionApi {
    zarn::sys::Module module;
    QxInitializeFn* initialize = nullptr;
    QxReInitializeFn* reInitialize = nullptr;
    QxGetSystemFn* getSystem = nullptr;
    QxFreeSystemFn* freeSystem = nullptr;
    QxGetFn* get = nullptr;
    QxSetFn* set = nullptr;
    QxGetOptionTextFn* getOptionText = nullptr;

    bool load() {
        // The sanitized build's leak check reads every thread's thread-local blocks when the
        // process ends, and the block of a library unloaded in between makes it fail. The
        // kernel calls' library, whose last-error words this thread sets through the API,
        // therefore stays loaded once the API has loaded it.
        static void* const pinned = ::dlopen((zarn::test::libDir() / "libZarnKsimUser.so").c_str(),
                                             RTLD_NOW | RTLD_NODELETE);
        (void)pinned;
        module = zarn::sys::Module::load("QxSsm.dll");
        initialize = module.entry<QxInitializeFn*>("QxInitialize");
        reInitialize = module.entry<QxReInitializeFn*>("QxReInitialize");
        getSystem = module.entry<QxGetSystemFn*>("QxGetSystem");
        freeSystem = module.entry<QxFreeSystemFn*>("QxFreeSystem");
        get = module.entry<QxGetFn*>("QxGet");
        set = module.entry<QxSetFn*>("QxSet");
        getOptionText = module.entry<QxGetOptionTextFn*>("QxGetOptionText");
        return initialize && reInitialize && getSystem && freeSystem && get && set && getOptionText;
    }
};
inline AcquisitionApi api;

inline constexpr int32_t kParamFlashWrite = 30; // and 29, one less, reads
inline constexpr int32_t kParamFlashLayout = 52;
inline constexpr int32_t kParamCurrentBootImage = 81;
inline constexpr uint32_t kValidMarker = 0x4E52415A; // "ZARN" in memory order

// A block of board flash moved from or into a host buffer (driver parameters 29 and 30).
#pragma pack(push, 1)
struct FlashTransfer {
    uint32_t size = 16;
    uint32_t length = 0;
    uint32_t offset = 0;
    uint8_t* buffer = nullptr;
};
#pragma pack(pop)
static_assert(offsetof(FlashTransfer, buffer) == 12);

// The board's flash as the layout parameter describes it.
struct FlashLayout {
    std::array<uint32_t, 9> words{};
    bool perSlot() const { return words[1] != 0; }
    uint32_t image(uint32_t slot) const { return words[7] + slot * words[3]; }
    uint32_t header(uint32_t slot) const {
        return perSlot() ? image(slot) + words[5] : words[7] + words[2] * words[3];
    }
    uint32_t marker(uint32_t slot) const {
        return perSlot() ? header(slot) + 4 : header(slot) + 0x80000 + 4 * slot;
    }
};

inline int32_t flashWrite(uint32_t handle, uint32_t offset, std::vector<uint8_t> bytes) {
    FlashTransfer record{16, uint32_t(bytes.size()), offset, bytes.data()};
    return api.set(handle, kParamFlashWrite, &record);
}

inline int32_t flashRead(uint32_t handle, uint32_t offset, std::vector<uint8_t>& bytes) {
    FlashTransfer record{16, uint32_t(bytes.size()), offset, bytes.data()};
    return api.get(handle, QX_GET_DRIVER_PARAM, kParamFlashWrite - 1, &record);
}

inline std::vector<uint8_t> wordsOf(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), std::data(words), bytes.size());
    return bytes;
}

// Locks the system of `boardType` for the scope.
class LentSystem {
public:
    explicit LentSystem(uint32_t boardType) {
        status_ = api.getSystem(&handle_, boardType, 0, 0, 0);
    }
    ~LentSystem() {
        if (status_ >= 0)
            api.freeSystem(handle_);
    }
    LentSystem(const LentSystem&) = delete;
    LentSystem& operator=(const LentSystem&) = delete;
    bool ok() const { return status_ >= 0; }
    uint32_t handle() const { return handle_; }

private:
    uint32_t handle_ = 0;
    int32_t status_ = -1;
};

// A driver parameter of the board of `boardType`, or -100 when it cannot be read.
inline int32_t parameter(uint32_t boardType, int32_t id) {
    LentSystem lent(boardType);
    int32_t value[4] = {-100};
    if (!lent.ok() || api.get(lent.handle(), QX_GET_DRIVER_PARAM, id, value) < 0)
        return -100;
    return value[0];
}

// The board's flash layout; all zero when it cannot be read.
inline FlashLayout flashLayout(uint32_t boardType) {
    FlashLayout layout;
    LentSystem lent(boardType);
    if (lent.ok())
        api.get(lent.handle(), QX_GET_SYSTEM_PARAM, kParamFlashLayout, layout.words.data());
    return layout;
}

// Powers the board behind `link` off and on in the kernel host; the exit code of the request.
inline int powerCycleBoard(const char* link, std::string* output = nullptr) {
    const auto run =
        ksim::test::runWithNamespace(zarn::test::binDir() / "zarnksim", {"ctl", "power", link});
    if (output != nullptr)
        *output = run.output;
    return run.exitCode;
}

} // namespace boardtest
