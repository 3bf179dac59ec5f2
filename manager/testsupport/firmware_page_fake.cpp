/*
 * Answers the resource manager's and acquisition API's calls from tables that a test fills
 * beforehand. The FwPageFake functions write into one FakeState, and the QxRm and Qx functions
 * read it, all under the same mutex because pages may call from other threads. State lasts for the
 * life of the process, so a test starts with FwPageFakeReset to drop what an earlier one left.
 */
#include "manager/testsupport/firmware_page_fake.h"

#include "standins/qxssm/fake/qxssm_fake.h"
#include "standins/qxssm/qxssm.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// when the library is built with hidden symbols.
#define FWPAGE_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kIndexOutOfRange = -21;
constexpr int32_t kNotSupported = -45;
constexpr int32_t kBufferTooSmall = -26;
constexpr int32_t kImageOptions = 1;
constexpr int32_t kHardwareOptions = 2;
// The mask is written by byte position through putMask, so this has to follow the layout of
// QXOPTIONTEXT.
constexpr size_t kMaskOffset = 8; // of the option-text record

struct FakeState {
    std::mutex mutex;
    std::vector<QXSYSTEMSTATE> states;
    // Kept apart from countAnswer so that zero or a negative status can also be a scripted answer.
    bool countSet = false;
    int32_t countAnswer = 0;
    std::map<int32_t, int32_t> failedIndexes;
    // Keyed by board type, board part and bit number.
    std::map<std::tuple<uint32_t, uint8_t, uint8_t>, std::string> optionTexts;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> hardwareMasks;
    std::vector<QXBOARDFAMILYENTRY> families;
};

FakeState& fake() {
    static FakeState state;
    return state;
}

void putMask(QXOPTIONTEXT* option, uint32_t mask) {
    std::memcpy(reinterpret_cast<uint8_t*>(option) + kMaskOffset, &mask, sizeof mask);
}

} // namespace

FWPAGE_FAKE_EXPORT void FwPageFakeReset() {
    // Called before the lock is taken, so the mutex is not held during a call into the other
    // library. countAnswer needs no reset, as it is ignored while countSet is false.
    QxSsmFakeReset();
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    f.states.clear();
    f.countSet = false;
    f.failedIndexes.clear();
    f.optionTexts.clear();
    f.hardwareMasks.clear();
    f.families.clear();
}

FWPAGE_FAKE_EXPORT void FwPageFakeAddState(const QXSYSTEMSTATE* state) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    f.states.push_back(*state);
}

// The lock covers only the lookup, and the caller uses the pointer after it is released. Adding a
// state can move the vector's storage and a reset empties it, so fetch the pointer again after
// either.
FWPAGE_FAKE_EXPORT QXSYSTEMSTATE* FwPageFakeState(int32_t index) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    if (index < 1 || size_t(index) > f.states.size())
        return nullptr;
    return &f.states[size_t(index - 1)];
}

FWPAGE_FAKE_EXPORT void FwPageFakeSetSystemCount(int32_t answer) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    f.countSet = true;
    f.countAnswer = answer;
}

FWPAGE_FAKE_EXPORT void FwPageFakeFailStateByIndex(int32_t index, int32_t status) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    f.failedIndexes[index] = status;
}

// Naming the same bit again replaces its text. The bit must be below 32, because QxGetOptionText
// shifts a 32-bit one by it.
FWPAGE_FAKE_EXPORT void FwPageFakeAddOptionText(uint32_t boardType, uint8_t part, uint8_t bit,
                                                const char* text) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    f.optionTexts[{boardType, part, bit}] = text;
}

FWPAGE_FAKE_EXPORT void FwPageFakeSetHardwareMask(uint32_t boardType, uint8_t part, uint32_t mask) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    f.hardwareMasks[{boardType, part}] = mask;
}

FWPAGE_FAKE_EXPORT void FwPageFakeAddFamily(uint16_t libraryId, uint32_t imageKey,
                                            uint32_t addonKey, const char* baseName) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    QXBOARDFAMILYENTRY entry{};
    entry.BoardType = libraryId;
    entry.FirstImageId = imageKey;
    entry.SecondImageId = addonKey;
    // The entry starts zeroed and the copy leaves out the last byte, so a longer name is cut but
    // still terminated.
    std::strncpy(entry.FirmwareLibrary, baseName, sizeof entry.FirmwareLibrary - 1);
    f.families.push_back(entry);
}

// ---- The resource manager's client

FWPAGE_FAKE_EXPORT int32_t QxRmGetNumberOfSystems() {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    // A set answer does not change the states: with two states and an answer of 3, reading index 3
    // still gives kIndexOutOfRange.
    return f.countSet ? f.countAnswer : int32_t(f.states.size());
}

FWPAGE_FAKE_EXPORT int32_t QxRmGetSystemStateByIndex(int16_t index, QXSYSTEMSTATE* state) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    // Looked up before the range check, so a status can be scripted for an index without a state
    // too. The caller's record is left untouched.
    if (auto failed = f.failedIndexes.find(index); failed != f.failedIndexes.end())
        return failed->second;
    if (index < 1 || size_t(index) > f.states.size())
        return kIndexOutOfRange;
    *state = f.states[size_t(index - 1)];
    return 1;
}

// The first state with the handle wins. Statuses scripted by index do not apply here, and an
// unknown handle gives the same code as a bad index.
FWPAGE_FAKE_EXPORT int32_t QxRmGetSystemStateByHandle(uint32_t handle, QXSYSTEMSTATE* state) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    for (const QXSYSTEMSTATE& s : f.states)
        if (s.LookupHandle == handle) {
            *state = s;
            return 1;
        }
    return kIndexOutOfRange;
}

// ---- The acquisition API's option texts: "??" for a bit without a name.

FWPAGE_FAKE_EXPORT int32_t QxGetOptionText(uint32_t boardType, int32_t kind, QXOPTIONTEXT* option) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    // The caller must fill in Size before the call; a record of another size is refused before
    // anything is written to it.
    if (option == nullptr || option->Size != sizeof(QXOPTIONTEXT))
        return kNotSupported;
    // The record's Kind field carries the board part, while the kind argument chooses between
    // image and hardware options.
    const uint8_t part = option->Kind;
    std::memset(option->Text, 0, sizeof option->Text);
    if (kind == kHardwareOptions) {
        const auto mask = f.hardwareMasks.find({boardType, part});
        putMask(option, mask == f.hardwareMasks.end() ? 0 : mask->second);
        std::strcpy(option->Text, "??");
        return 0;
    }
    if (kind != kImageOptions)
        return kNotSupported;
    const auto named = f.optionTexts.find({boardType, part, option->Bit});
    // An unnamed bit is not a failure: the status is 0 and the mask is 0, even when other bits of
    // the part have names.
    if (named == f.optionTexts.end()) {
        std::strcpy(option->Text, "??");
        putMask(option, 0);
        return 0;
    }
    // Text was cleared above and its last byte is not copied over, so a cut name stays terminated.
    std::strncpy(option->Text, named->second.c_str(), sizeof option->Text - 1);
    // Like the real library, the answer's mask holds every named option of the board part.
    uint32_t mask = 0;
    // With bits 0 and 3 named for this part, the mask is 1 | 8 = 9, whichever of the two was asked
    // for.
    for (const auto& [key, text] : f.optionTexts)
        if (std::get<0>(key) == boardType && std::get<1>(key) == part)
            mask |= 1u << std::get<2>(key);
    putMask(option, mask);
    return 0;
}

// ---- The board-family table, in the acquisition API's two-call form.

FWPAGE_FAKE_EXPORT int32_t QxGetFwlQxiInfo(void* entries, QXFWLQXIINFOSIZE* sizeRecord) {
    FakeState& f = fake();
    std::lock_guard guard(f.mutex);
    if (sizeRecord == nullptr)
        return kNotSupported;
    const size_t needed = f.families.size() * sizeof(QXBOARDFAMILYENTRY);
    // First call: a null buffer asks for the size in bytes, which is rows times the entry size.
    // The caller then allocates and calls again with Size set.
    if (entries == nullptr) {
        sizeRecord->Size = uint32_t(needed);
        return 1;
    }
    if (sizeRecord->Size < needed)
        return kBufferTooSmall;
    // A buffer larger than needed is accepted and cleared over its whole Size, so the space behind
    // the last row reads as zeros.
    std::memset(entries, 0, sizeRecord->Size);
    std::memcpy(entries, f.families.data(), needed);
    return 1;
}
