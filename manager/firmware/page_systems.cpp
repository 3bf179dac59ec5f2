/*
 * Gives the firmware pages their view of the systems through two separate interfaces. A client
 * object binds three entries of a loaded module and walks the systems' states to see whether one
 * is locked. Free functions take entries of the acquisition API as pointers, ask it for option
 * names and masks, and walk its systems to keep hold of a single one. A null option entry yields
 * an empty result, while the system walk calls both its pointers unchecked.
 */
#include "manager/firmware/page_systems.h"

#include <cstring>
#include <dlfcn.h>

namespace zarn::firmware {
namespace {

constexpr uint8_t kStateLocked = 1;
constexpr uint8_t kStateLocked64 = 2;

QXOPTIONTEXT optionRequest(uint8_t part, uint8_t bit) {
    QXOPTIONTEXT option{};
    option.Size = sizeof option;
    option.Kind = part;
    option.Bit = bit;
    return option;
}

// The answer's option mask stands in the reserved bytes after the bit.
uint32_t optionMaskOf(const QXOPTIONTEXT& option) {
    // Copying bytes 8 to 11 with memcpy avoids reading them through a pointer of another type.
    uint32_t mask = 0;
    std::memcpy(&mask, reinterpret_cast<const uint8_t*>(&option) + 8, sizeof mask);
    return mask;
}

} // namespace

QXSYSTEMSTATE presetState() {
    QXSYSTEMSTATE state{};
    state.Size = sizeof state;
    return state;
}

SystemsClient::BindFailure SystemsClient::bind(const std::string& moduleName,
                                               const void* nearAddress) {
    BindFailure failure;
    module_ = zarn::sys::Module::load(moduleName, nearAddress);
    if (!module_.valid()) {
        failure.library = true;
        failure.reason = module_.error();
        return failure;
    }
    ::dlerror();
    // The dlerror() call before this drops any older error. The chain stops at the first missing
    // entry, so the text read below belongs to that lookup.
    if ((getNumberOfSystems_ = module_.entry<GetNumberOfSystemsFn>("QxRmGetNumberOfSystems")) ==
        nullptr)
        failure.missingEntry = "QxRmGetNumberOfSystems";
    else if ((getStateByIndex_ = module_.entry<GetStateByIndexFn>("QxRmGetSystemStateByIndex")) ==
             nullptr)
        failure.missingEntry = "QxRmGetSystemStateByIndex";
    else if ((getStateByHandle_ =
                  module_.entry<GetStateByHandleFn>("QxRmGetSystemStateByHandle")) == nullptr)
        failure.missingEntry = "QxRmGetSystemStateByHandle";
    if (failure.missingEntry != nullptr) {
        failure.reason = lastLookupErrorText();
        // bound() tests only the entry bound first, so a later miss would otherwise leave the
        // client looking bound.
        clearEntries();
    }
    return failure;
}

void SystemsClient::clearEntries() {
    getNumberOfSystems_ = nullptr;
    getStateByIndex_ = nullptr;
    getStateByHandle_ = nullptr;
}

void SystemsClient::unload() {
    // The pointers go first, as they lead into the module about to be released.
    clearEntries();
    module_.unload();
}

int32_t SystemsClient::stateByHandle(uint32_t handle, QXSYSTEMSTATE& state) const {
    if (getStateByHandle_ == nullptr)
        return -1;
    return getStateByHandle_(handle, &state);
}

bool SystemsClient::anyInUse(StateReadFailure onFailure) const {
    if (!bound())
        return false;
    const int32_t systems = count();
    // System indices start at 1, so a count of 0 or less runs no pass and reports nothing in use.
    for (int32_t index = 1; index <= systems; ++index) {
        QXSYSTEMSTATE state = presetState();
        if (stateByIndex(int16_t(index), state) < 0) {
            if (onFailure == StateReadFailure::EndsWalk)
                return false;
            continue;
        }
        if (state.State == kStateLocked || state.State == kStateLocked64)
            return true;
    }
    return false;
}

std::string lastLookupErrorText() {
    // dlerror() clears the error it returns, so a second call in a row gives an empty text.
    const char* why = ::dlerror();
    return why != nullptr ? why : "";
}

bool isExcludedBoardType(uint32_t type) {
    if ((type >= 1 && type <= 12) || (type >= 0x801 && type <= 0x805))
        return true;
    for (uint32_t excluded : {0x8000u, 0x8002u, 0x8007u, 0x8009u, 0x800Bu, 0x800Cu})
        if (type == excluded)
            return true;
    // Any type with bit 16 set is excluded whatever its low bits: 0x10020 matches no test above
    // but is caught here.
    return (type & 0x10000) != 0;
}

std::vector<ImageOptionText> readImageOptionTexts(QxGetOptionTextFn* getOptionText,
                                                  uint32_t boardType) {
    std::vector<ImageOptionText> texts;
    if (getOptionText == nullptr)
        return texts;
    for (uint8_t bit = 0; bit < 32; ++bit) {
        QXOPTIONTEXT option = optionRequest(1, bit);
        if (getOptionText(boardType, QX_OPTION_FIRMWARE, &option) < 0)
            continue;
        // Ends the text inside its array before strcmp and the string copy read it.
        option.Text[sizeof option.Text - 1] = '\0';
        const uint32_t mask = 1u << bit;
        // The answer must carry the bit that was asked for: for bit 2 the mask is 4, so an answer
        // mask of 0x3 drops the option.
        if (std::strcmp(option.Text, "??") == 0 || (optionMaskOf(option) & mask) == 0)
            continue;
        texts.push_back({option.Text, mask});
    }
    return texts;
}

uint32_t readHardwareOptionMask(QxGetOptionTextFn* getOptionText, uint32_t boardType,
                                uint8_t part) {
    if (getOptionText == nullptr)
        return 0;
    // One request for bit 0 is enough, since the answer's mask is taken whole.
    QXOPTIONTEXT option = optionRequest(part, 0);
    if (getOptionText(boardType, QX_OPTION_HARDWARE, &option) < 0)
        return 0;
    return optionMaskOf(option);
}

LentSystem lendSystem(QxGetSystemFn* getSystem, QxFreeSystemFn* freeSystem, uint32_t lookupHandle,
                      SystemWalk walk) {
    LentSystem lent;
    // Without a count the walk ends at the last index the API's int16 can name.
    const int32_t last = walk.untilLastAnswer ? INT16_MAX : walk.count;
    // The 32-bit index can step past 32767 to end the loop, which an int16_t could not.
    for (int32_t index = 1; index <= last; ++index) {
        uint32_t handle = 0;
        const int32_t status = getSystem(&handle, 0, 0, 0, int16_t(index));
        if (status < 0) {
            // A counted walk leaves refusal at 0 even when indices were refused.
            if (!walk.untilLastAnswer)
                continue;
            lent.refusal = status;
            return lent;
        }
        // Tested before the status, so a match on the last system still counts as found.
        if (handle == lookupHandle) {
            lent.found = true;
            lent.handle = handle;
            return lent;
        }
        // Freed before the end test, so a last system that does not match is not kept either.
        freeSystem(handle);
        if (walk.untilLastAnswer && status != 1)
            return lent;
    }
    return lent;
}

} // namespace zarn::firmware
