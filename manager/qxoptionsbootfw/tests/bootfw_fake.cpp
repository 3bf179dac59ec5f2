/*
 * Plays the resource manager's client and the option-text lookup from one shared state that tests
 * script beforehand. The BootFwFake entries write that state and the QxRm and Qx entries answer
 * from it, each holding the same mutex while it does. Scripted values last until the next reset,
 * so a case that skips the reset inherits the systems, failures and names of the one before.
 */
#include "manager/qxoptionsbootfw/tests/bootfw_fake.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#define BOOTFW_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Of the acquisition API's fake, whose header declares the option-text entry this library
// answers in its own way.
extern "C" void QxSsmFakeReset();

namespace {

constexpr int32_t kIndexOutOfRange = -21;
constexpr int32_t kNotSupported = -45;

// Overlays the caller's raw record, so order and widths must stay put: 4 + 1 + 1 + 2 + 4 + 32 = 44
// bytes, which the assertion below pins.
struct OptionTextRecord {
    uint32_t Size;
    uint8_t Part;
    uint8_t Bit;
    uint8_t Reserved6[2];
    uint32_t Mask;
    char Text[32];
};
static_assert(sizeof(OptionTextRecord) == 44);

struct FakeState {
    std::mutex mutex;
    std::vector<QXSYSTEMSTATE> states;
    // Tells a scripted answer of 0 from no script at all.
    bool countSet = false;
    int32_t countAnswer = 0;
    std::map<int32_t, int32_t> failedIndexes;
    std::map<std::pair<uint32_t, uint8_t>, std::string> optionTexts;
};

FakeState& fake() {
    static FakeState state;
    return state;
}

} // namespace

BOOTFW_FAKE_EXPORT void BootFwFakeReset() {
    QxSsmFakeReset();
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    f.states.clear();
    // Clearing the flag is enough, because the old countAnswer is not read while it is false.
    f.countSet = false;
    f.failedIndexes.clear();
    f.optionTexts.clear();
}

BOOTFW_FAKE_EXPORT void BootFwFakeAddState(const QXSYSTEMSTATE* state) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    f.states.push_back(*state);
}

BOOTFW_FAKE_EXPORT QXSYSTEMSTATE* BootFwFakeState(int32_t index) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    if (index < 1 || size_t(index) > f.states.size())
        return nullptr;
    // Points into the vector, so the pointer holds only until the next added state or reset.
    return &f.states[size_t(index - 1)];
}

BOOTFW_FAKE_EXPORT void BootFwFakeSetSystemCount(int32_t answer) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    f.countSet = true;
    f.countAnswer = answer;
}

BOOTFW_FAKE_EXPORT void BootFwFakeFailStateByIndex(int32_t index, int32_t status) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    f.failedIndexes[index] = status;
}

BOOTFW_FAKE_EXPORT void BootFwFakeAddOptionText(uint32_t boardType, uint8_t bit, const char* text) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    f.optionTexts[{boardType, bit}] = text;
}

// ---- The resource manager's client

BOOTFW_FAKE_EXPORT int32_t QxRmGetNumberOfSystems() {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    return f.countSet ? f.countAnswer : int32_t(f.states.size());
}

BOOTFW_FAKE_EXPORT int32_t QxRmGetSystemStateByIndex(int16_t index, QXSYSTEMSTATE* state) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    // Looked up before the range check, so a failure can be scripted even for an index that has no
    // state; `state` is then left untouched.
    if (auto failed = f.failedIndexes.find(index); failed != f.failedIndexes.end())
        return failed->second;
    if (index < 1 || size_t(index) > f.states.size())
        return kIndexOutOfRange;
    *state = f.states[size_t(index - 1)];
    return 1;
}

BOOTFW_FAKE_EXPORT int32_t QxRmGetSystemStateByHandle(uint32_t handle, QXSYSTEMSTATE* state) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    // With duplicate handles the first one added wins.
    for (const QXSYSTEMSTATE& s : f.states)
        if (s.LookupHandle == handle) {
            *state = s;
            return 1;
        }
    return kIndexOutOfRange;
}

// ---- The option texts of the acquisition API: "??" for a bit without a name.

BOOTFW_FAKE_EXPORT int32_t QxGetOptionText(uint32_t boardType, int32_t kind, void* record) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    auto* option = static_cast<OptionTextRecord*>(record);
    // The null test comes before the size is read through the pointer.
    if (kind != 1 || option == nullptr || option->Size != sizeof(OptionTextRecord))
        return kNotSupported;
    const auto named = f.optionTexts.find({boardType, option->Bit});
    std::memset(option->Text, 0, sizeof option->Text);
    if (named == f.optionTexts.end()) {
        std::strcpy(option->Text, "??");
        option->Mask = 0;
        return 0;
    }
    // Copies at most 31 characters; the zero fill above supplies the terminator.
    std::strncpy(option->Text, named->second.c_str(), sizeof option->Text - 1);
    // Like the real library, the answer's mask holds every named option of the board part.
    option->Mask = 0;
    // With bits 2 and 5 named for this board type the mask is 0x4 | 0x20 = 0x24, whichever bit was
    // asked for.
    for (const auto& [key, text] : f.optionTexts)
        if (key.first == boardType)
            option->Mask |= 1u << key.second;
    return 0;
}
