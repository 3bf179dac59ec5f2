#pragma once
// What the firmware pages share about the systems they list: the resource-manager client
// that describes them, the board types without firmware images to choose, the names of a
// board type's image options, and the lending of one system by its lookup handle.

#include "middle/qxrmproto/system_state.h"
#include "platform/system/module.h"
#include "standins/qxssm/qxssm.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::firmware {

// A system state record with its size filled in, as the client expects it.
QXSYSTEMSTATE presetState();

// What a state-read failure does to a walk over all systems.
enum class StateReadFailure {
    EndsWalk,    // the systems after it are not asked
    SkipsSystem, // the walk goes on with the next system
};

// The resource manager's client ("QxRmDLL.dll") with its three entries bound by name.
class SystemsClient {
public:
    // What stopped a bind: nothing, the library, or the first of the entries it lacks.
    struct BindFailure {
        bool library = false;
        const char* missingEntry = nullptr; // set when the library loaded
        std::string reason;                 // the system's text for the failure
        explicit operator bool() const { return library || missingEntry != nullptr; }
    };

    // Loads `moduleName` near `nearAddress` and binds QxRmGetNumberOfSystems,
    // QxRmGetSystemStateByIndex and QxRmGetSystemStateByHandle in that order. On a missing
    // entry none stays bound and the library stays loaded until unload().
    BindFailure bind(const std::string& moduleName, const void* nearAddress);
    bool bound() const { return getNumberOfSystems_ != nullptr; }
    // Forgets the entries, keeping the library loaded; unload() also releases it.
    void clearEntries();
    void unload();

    // The client's answers; the caller asks only while bound().
    int32_t count() const { return getNumberOfSystems_(); }
    int32_t stateByIndex(int16_t index, QXSYSTEMSTATE& state) const {
        return getStateByIndex_(index, &state);
    }
    // A negative status also while unbound.
    int32_t stateByHandle(uint32_t handle, QXSYSTEMSTATE& state) const;

    // Whether any system is locked by a program, 32- or 64-bit; false while unbound.
    bool anyInUse(StateReadFailure onFailure) const;

private:
    using GetNumberOfSystemsFn = int32_t (*)();
    using GetStateByIndexFn = int32_t (*)(int16_t, QXSYSTEMSTATE*);
    using GetStateByHandleFn = int32_t (*)(uint32_t, QXSYSTEMSTATE*);

    zarn::sys::Module module_;
    GetNumberOfSystemsFn getNumberOfSystems_ = nullptr;
    GetStateByIndexFn getStateByIndex_ = nullptr;
    GetStateByHandleFn getStateByHandle_ = nullptr;
};

// The system's text for why the last library or entry lookup failed.
std::string lastLookupErrorText();

// Board types without images to choose: the old families and the emulated ones.
bool isExcludedBoardType(uint32_t boardType);

struct ImageOptionText {
    std::string text;
    uint32_t mask = 0; // the option's one bit
};

// The named image options of the base board of `boardType`, by ascending bit; the unnamed
// ("??") ones and those the answer does not confirm are left out.
std::vector<ImageOptionText> readImageOptionTexts(QxGetOptionTextFn* getOptionText,
                                                  uint32_t boardType);

// The hardware options the board type names for a board part (1 the base board, 0 the
// add-on); 0 when unknown or without the entry.
uint32_t readHardwareOptionMask(QxGetOptionTextFn* getOptionText, uint32_t boardType, uint8_t part);

// How a walk over the systems of the acquisition API looks for the one to lend.
struct SystemWalk {
    // Over the indices 1 to `count`, passing over an index the API refuses.
    static SystemWalk counted(int32_t count) { return {false, count}; }
    // Until the API's answer says the system it lent was the last (any status but 1); a
    // refusal ends the walk.
    static SystemWalk toLastSystem() { return {true, 0}; }

    bool untilLastAnswer = true;
    int32_t count = 0;
};

struct LentSystem {
    bool found = false;
    uint32_t handle = 0; // held for the caller when found; every other one is freed
    int32_t refusal = 0; // the API's negative status that ended the walk, 0 when none
};

// Takes the systems of the acquisition API in turn until the one whose handle is
// `lookupHandle` comes, freeing each other one.
LentSystem lendSystem(QxGetSystemFn* getSystem, QxFreeSystemFn* freeSystem, uint32_t lookupHandle,
                      SystemWalk walk);

} // namespace zarn::firmware
