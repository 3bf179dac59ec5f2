// The single-value rules of the external clock, the external trigger input and the channel
// features.

#include "scope/qxzarnex/api_binding.h"
#include "scope/qxzarnex/board_types.h"
#include "scope/qxzarnex/qxzarnex.h"
#include "standins/qxssm/qxssm.h"

#include <cstring>
#include <vector>

using namespace qxzarnex;

namespace {

constexpr uint32_t kCapsExtTriggerRanges = 0x20000;
constexpr uint32_t kCapsChannelRanges = 0x20001;
constexpr uint32_t kCapsExtTriggerImpedances = 0x30000;
constexpr uint32_t kCapsExtTriggerCouplings = 0x40000;
constexpr uint32_t kCapsChannelWord = 0x60001;
constexpr uint32_t kCapsChannelFilters = 0xA0001;
constexpr uint32_t kCapsChannelOffset = 0xC0001;
constexpr uint32_t kCapsExternalClock = 0xD0000;
constexpr uint32_t kCapsUnipolar = 0x160000;
constexpr uint32_t kCapsMinExtRate = 0x420000;
constexpr uint32_t kCapsMaxExtRate = 0x440000;

// Tested in a range entry's Flags; the equal bit 0x8 in IsDirectAdcAvailable belongs to the
// channel word instead.
constexpr uint32_t kRangeDirectAdc = 0x8;

struct Window {
    int64_t minimum;
    int64_t maximum;
};
constexpr Window kDefaultWindow{1, 40'000'000};

// Moves *rate into [minimum, maximum]; true when it had to.
bool clampInto(int64_t* rate, Window window) {
    if (*rate < window.minimum) {
        *rate = window.minimum;
        return true;
    }
    if (*rate > window.maximum) {
        *rate = window.maximum;
        return true;
    }
    return false;
}

// The highest external clock of a group-64 board, by its low four type bits.
int64_t extClkMaxRate(uint32_t type) {
    static constexpr int64_t kRates[10] = {10'000'000,  20'000'000, 25'000'000, 40'000'000,
                                           50'000'000,  65'000'000, 80'000'000, 100'000'000,
                                           105'000'000, 125'000'000};
    // Type 64 has index 0 and gets 10 MHz, type 73 has index 9 and gets 125 MHz; indexes 10 to 15
    // lie past the table and fall back to 10 MHz.
    const uint32_t index = type & 0xF;
    return index < 10 ? kRates[index] : 10'000'000;
}

// Picks the window by family first, then by single type. Types without a case, such as 12 and
// 0x8000, get the default 1 Hz to 40 MHz. modeFlags matters for type 15 alone.
Window windowOfType(uint32_t type, uint32_t modeFlags) {
    if (isGroup64(type))
        return {2'000'000, extClkMaxRate(type)};
    if (isGroup32(type))
        return {10'000, 130'000'000};
    if (isGroup256(type))
        return {200'000'000, 1'000'000'000};
    switch (type) {
    case 1:
        return {100'000'000, 500'000'000};
    case 2:
    case 0x8002:
        return {10'000'000, 1'000'000'000};
    case 3:
        return {10'000'000, 100'000'000};
    case 4:
        return {10'000'000, 50'000'000};
    case 5:
        return {1000, 20'000'000};
    case 6:
        return {1000, 10'000'000};
    case 7:
    case 8:
    case 0x8007:
        return {1000, 125'000'000};
    case 9:
    case 10:
    case 0x8009:
        return {2000, 20'000'000};
    case 11:
    case 0x800B:
        return {500'000, 100'000'000};
    case 13:
    case 16:
        return {40'000'000, 200'000'000};
    case 14:
        return {30'000'000, 105'000'000};
    case 15:
        // Bit 0x2 halves the upper limit, so 300 MHz is kept without it and cut to 210 MHz with
        // it.
        return {40'000'000, (modeFlags & 0x2) != 0 ? 210'000'000 : 420'000'000};
    default:
        return kDefaultWindow;
    }
}

// A list capability into a two-entry buffer; a failed query is an empty list.
struct TwoEntries {
    // Two entries are all the buffer holds; capsInto never reports more than its size, so count is
    // at most 2 and has() stays inside the array.
    QXCAPSVALUEENTRY entries[2]{};
    uint32_t count = 0;

    TwoEntries(uint32_t system, uint32_t capsId) {
        uint32_t written = 0;
        if (capsInto(system, capsId, entries, sizeof entries, written) >= 0)
            count = written / sizeof(QXCAPSVALUEENTRY);
    }
    bool has(uint32_t value) const {
        for (uint32_t i = 0; i < count; ++i)
            if (entries[i].Value == value)
                return true;
        return false;
    }
};

} // namespace

extern "C" {

// Follows the lower limits of windowOfType for the types listed, but answers 1 MHz for the rest:
// type 3 gives 1 MHz here while its window starts at 10 MHz.
int64_t GetMinExtRate(uint32_t type) {
    if (isGroup64(type))
        return 2'000'000;
    if (isGroup32(type))
        return 10'000;
    switch (type) {
    case 1:
        return 100'000'000;
    case 2:
    case 0x8002:
        return 10'000'000;
    case 5:
    case 6:
    case 7:
    case 8:
    case 0x8007:
        return 1000;
    case 9:
    case 10:
    case 0x8009:
        return 2000;
    case 11:
    case 0x800B:
        return 500'000;
    case 14:
        return 30'000'000;
    case 15:
        return 40'000'000;
    default:
        return 1'000'000;
    }
}

// A failed read of the system information and a failed capability query both answer 1 MHz, so the
// caller cannot tell them from a real minimum of that size.
int64_t GetMinExtRateEx(uint32_t system) {
    QXSYSTEMINFO info;
    if (readInfo(system, info) < 0)
        return 1'000'000;
    if (isLegacy(info.BoardType)) {
        // The by-type rule gives the same minimum for every legacy family (3, 4, 12, 0x8000
        // and 0x800C fall to 1 000 000 there as here).
        return GetMinExtRate(info.BoardType);
    }
    int64_t minimum = 0;
    return capsInt64(system, kCapsMinExtRate, minimum) ? minimum : 1'000'000;
}

// clampInto answers true for a change, so the result is turned round here: type 5 with 500 Hz is
// raised to 1000 and answers 0. A null rate counts as unchanged and answers 1.
int32_t CheckExtRateLimit(uint32_t type, uint32_t modeFlags, int64_t* rate) {
    if (rate == nullptr)
        return 1;
    return clampInto(rate, windowOfType(type, modeFlags)) ? 0 : 1;
}

int32_t CheckExtRateLimitEx(uint32_t system, int64_t* rate) {
    if (rate == nullptr)
        return 1;
    QXSYSTEMINFO info;
    if (readInfo(system, info) < 0) {
        clampInto(rate, kDefaultWindow);
        return 0;
    }
    // Legacy families use their fixed windows; 12, 0x8000 and 0x800C have the default one.
    if (isLegacy(info.BoardType))
        return CheckExtRateLimit(info.BoardType, 0, rate);
    // The minimum is applied before the maximum, so the maximum wins if the two ever cross. Where
    // a query fails, the default window stands in with both its ends. The clamp is on the left of
    // || so that it runs even when changed is already true.
    bool changed = false;
    int64_t limit = 0;
    if (capsInt64(system, kCapsMinExtRate, limit)) {
        if (*rate < limit) {
            *rate = limit;
            changed = true;
        }
    } else {
        changed = clampInto(rate, kDefaultWindow) || changed;
    }
    if (capsInt64(system, kCapsMaxExtRate, limit)) {
        if (*rate > limit) {
            *rate = limit;
            changed = true;
        }
    } else {
        changed = clampInto(rate, kDefaultWindow) || changed;
    }
    return changed ? 0 : 1;
}

// Starts from 1000 to 1000 and overrides by type. Type 1 is the only one with a real span, 1000 to
// 8000; the others get low equal to high. Either output pointer may be null.
void GetSkipLimits(uint32_t type, uint32_t addonOptions, uint32_t mode, uint32_t* minimum,
                   uint32_t* maximum) {
    uint32_t low = 1000, high = 1000;
    if (type == 1) {
        high = 8000;
    } else if (isOneOf(type, {2, 0x8002})) {
        if ((mode & 0x1) != 0)
            low = high = 500;
    } else if (isOneOf(type, {3, 4})) {
        if ((mode & 0x2) != 0 || (addonOptions & 0x20000) != 0)
            low = high = 2000;
    } else if (isOneOf(type, {9, 0x8009})) {
        low = high = 2000;
    } else if (type == 10) {
        low = high = 8000;
    } else if (isGroup256(type)) {
        if ((mode & 0x1) != 0 && type == 256)
            low = high = 500;
    }
    if (minimum != nullptr)
        *minimum = low;
    if (maximum != nullptr)
        *maximum = high;
}

bool IsExtClkAvailable(uint32_t type, uint32_t addonOptions) {
    if (isLegacy(type))
        return (addonOptions & 0x800) != 0;
    return type != 512;
}

bool IsExtClkAvailableEx(uint32_t system) {
    QXSYSTEMINFO info;
    if (readInfo(system, info) < 0)
        return false;
    if (isLegacy(info.BoardType) && (info.AddonOptions & 0x800) != 0)
        return true;
    return capsSupported(system, kCapsExternalClock);
}

int32_t GetExtTrigCaps(uint32_t type) {
    if (isOneOf(type, {11, 0x800B}))
        return 2;
    if (isGroup256(type))
        return 31;
    return 15;
}

int32_t GetExtTrigCapsEx(uint32_t system) {
    QXSYSTEMINFO info;
    if (readInfo(system, info) < 0)
        return 3;
    if (info.BoardType == 4097)
        return 0x8000;
    if (isLegacy(info.BoardType))
        return isOneOf(info.BoardType, {11, 0x800B}) ? 2 : 15;
    // Starts with level and slope, then adds a bit for each pair the API lists. Couplings 1 and 2,
    // ranges 2000 and 10000 and impedances 50 and 1000000 give 0x3 | 0x4 | 0x8 | 0x10 = 0x1F; with
    // impedance 50 alone the result is 0xF.
    int32_t bits = 3;
    const TwoEntries couplings(system, kCapsExtTriggerCouplings);
    if (couplings.has(1) && couplings.has(2))
        bits |= 0x4;
    const TwoEntries ranges(system, kCapsExtTriggerRanges);
    if (ranges.has(2000) && ranges.has(10'000))
        bits |= 0x8;
    const TwoEntries impedances(system, kCapsExtTriggerImpedances);
    if (impedances.has(50) && (impedances.has(1'000'000) || impedances.has(1000)))
        bits |= 0x10;
    return bits;
}

// Looks for 1000 alone; a list with 50 and 1000000 sets bit 0x10 in GetExtTrigCapsEx but answers
// false here.
bool IsHighZAvailable(uint32_t system) {
    return TwoEntries(system, kCapsExtTriggerImpedances).has(1000);
}

bool IsChannelOffsetAvailable(uint32_t system, float* minimum, float* maximum) {
    const bool available = capsSupported(system, kCapsChannelOffset);
    if (minimum != nullptr)
        *minimum = available ? -100.0f : 0.0f;
    if (maximum != nullptr)
        *maximum = available ? 100.0f : 0.0f;
    return available;
}

int32_t IsChannelFilterAvailable(uint32_t system) {
    uint8_t table[40]{};
    uint32_t written = 0;
    if (capsInto(system, kCapsChannelFilters, table, sizeof table, written) < 0)
        return 0;
    // An answer of exactly 8 bytes counts as no filter, like an empty one; a longer list is cut to
    // 40 bytes and still answers 1.
    return written != 0 && written != 8 ? 1 : 0;
}

int32_t IsDirectAdcAvailable(uint32_t system) {
    uint32_t word = 0;
    return capsWord(system, kCapsChannelWord, word) && (word & 0x8) != 0 ? 1 : 0;
}

uint32_t GetDirectAdcRange(uint32_t system, char* text) {
    if (IsDirectAdcAvailable(system) == 0)
        return 0;
    uint32_t bytes = 0;
    // A size below one entry means there is no range to look at, and the test also keeps the
    // vector from being empty.
    if (capsSize(system, kCapsChannelRanges, bytes) < 0 || bytes < sizeof(QXCAPSVALUEENTRY))
        return 0;
    std::vector<QXCAPSVALUEENTRY> list(bytes / sizeof(QXCAPSVALUEENTRY));
    uint32_t written = 0;
    if (capsInto(system, kCapsChannelRanges, list.data(),
                 static_cast<uint32_t>(list.size() * sizeof(QXCAPSVALUEENTRY)), written) < 0)
        return 0;
    // Without a break the last flagged entry wins. found points into list, so its text and value
    // must be used before list goes away.
    const QXCAPSVALUEENTRY* found = nullptr;
    for (uint32_t i = 0; i < written / sizeof(QXCAPSVALUEENTRY); ++i)
        if ((list[i].Flags & kRangeDirectAdc) != 0)
            found = &list[i];
    if (found == nullptr)
        return 0;
    if (text != nullptr) {
        // The copy stops one short of the field, so a text filling it whole is still terminated.
        // The caller's buffer needs room for length plus one.
        const size_t length = strnlen(found->Text, sizeof found->Text - 1);
        std::memcpy(text, found->Text, length);
        text[length] = '\0';
    }
    return found->Value;
}

bool IsUnipolar(uint32_t system) {
    return capsSupported(system, kCapsUnipolar);
}

} // extern "C"
