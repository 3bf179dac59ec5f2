// The single-value rules: trigger resolution and arrangement, multiple-record limits, minimum
// depth, packed description words and the fixed board-type answers.

#include "scope/qxzarnex/api_binding.h"
#include "scope/qxzarnex/board_types.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <algorithm>

using namespace qxzarnex;

namespace {

// Ids of the values that are asked from the system, each read as a single 32-bit word.
constexpr uint32_t kCapsModes = 0x50000;
constexpr uint32_t kCapsTriggerKind = 0x70000;
constexpr uint32_t kCapsTriggerEngines = 0x80000;
constexpr uint32_t kCapsEnginesPerChannel = 0x200000;
constexpr uint32_t kCapsTriggerResolution = 0x410000;

// The resolution of the legacy families, whether asked by type or by system.
int32_t legacyTriggerRes(uint32_t type) {
    // Legacy types outside both lists get the general 64, the same value GetTriggerRes ends with
    // for them.
    if (isOneOf(type, {1, 2, 7, 8, 11, 0x8002, 0x8007, 0x800B}))
        return 128;
    if (isOneOf(type, {12, 0x800C}))
        return 100;
    return 64;
}

// The doublings of the minimum depth that the legacy families need.
uint32_t legacyDepth(uint32_t type, uint32_t d, uint32_t mode, uint32_t channels, int32_t flag) {
    // More than one channel costs depth only in mode 1; other modes ignore the channel count.
    if (mode == 1 && channels > 1)
        d *= 2;
    // Flag and type share one doubling, so a type 1 board with the flag set is still doubled once
    // here. At most the depth grows fourfold: 128 becomes 512 for type 0x8002 in mode 1 with two
    // channels.
    if (flag != 0 || isOneOf(type, {1, 2, 0x8002}))
        d *= 2;
    return d;
}

// False means that the word couldn't be read. The callers then answer 0, so an unreadable system
// looks like one without the clock.
bool hasModeWord(uint32_t system, uint32_t& word) {
    return capsWord(system, kCapsModes, word);
}

} // namespace

extern "C" {

// Uses capsInto and not capsWord because the caller gets the negative status itself. Masking to
// the low four bits keeps a good answer between 0 and 15, so it can't be mistaken for an error.
int32_t GetAvailableModes(uint32_t system) {
    uint32_t word = 0;
    uint32_t size = sizeof word;
    const int32_t status = capsInto(system, kCapsModes, &word, sizeof word, size);
    if (status < 0)
        return status;
    return static_cast<int32_t>(word & 0xF);
}

int32_t IsReferenceClockAvailable(uint32_t system) {
    uint32_t word = 0;
    return hasModeWord(system, word) && (word & 0x400) != 0 ? 1 : 0;
}

int32_t IsFlipClockAvailable(uint32_t system) {
    uint32_t word = 0;
    return hasModeWord(system, word) && (word & 0x800) != 0 ? 1 : 0;
}

bool GetDefaultPowerSetting(uint32_t type) {
    return !isOneOf(type, {1, 2, 0x8002});
}

int32_t IsDigital(uint32_t type) {
    return isOneOf(type, {11, 0x800B}) ? 1 : 0;
}

int32_t GetCardTriggerChannelSource(uint32_t type) {
    return isOneOf(type, {11, 0x800B}) ? 0 : 1;
}

int32_t IsTmbPresent(uint32_t type) {
    return isLegacy(type) ? 0 : 1;
}

// 4097 is the one type that is refused without being legacy.
bool IsHwSupportTimeout(uint32_t type) {
    return !isLegacy(type) && type != 4097;
}

int32_t IsAlwaysSquareMulRec(uint32_t type) {
    return (type & 0x2000) != 0 || type == 1536 || type == 1537 ? 1 : 0;
}

// The listed types repeat those that legacyTriggerRes treats specially. A type added there has to
// be added here too, or the answers by type and by system drift apart.
int32_t GetTriggerRes(uint32_t type) {
    if (isGroup64(type) || isGroup32(type))
        return 8;
    if (isOneOf(type, {1, 2, 7, 8, 11, 0x8002, 0x8007, 0x800B, 12, 0x800C}))
        return legacyTriggerRes(type);
    if (isGroup13(type))
        return 4;
    if (inRange(type, 256, 258))
        return 16;
    return 64;
}

// Legacy boards are answered from their type without asking for the resolution. Other boards
// report their own, and 64 stands in when either read fails.
int32_t GetTriggerResEx(uint32_t system) {
    QXSYSTEMINFO info;
    if (readInfo(system, info) < 0)
        return 64;
    if (isLegacy(info.BoardType))
        return legacyTriggerRes(info.BoardType);
    uint32_t resolution = 0;
    return capsWord(system, kCapsTriggerResolution, resolution) ? static_cast<int32_t>(resolution)
                                                                : 64;
}

int32_t GetMaxPreMulRec(uint32_t type, uint32_t mode) {
    // No mode has no pre-trigger depth (and nothing to divide by).
    if (mode == 0)
        return 0;
    // These legacy types have limits of their own, so they must be tested before the general
    // legacy answer of 0 further down.
    if (isOneOf(type, {2, 0x8002}))
        return 0x8000;
    if (isOneOf(type, {7, 0x8007}))
        return mode == 2 ? 32 : 64;
    if (type == 9)
        return 24;
    // Not divided like the ranges below: bit 2 of the mode selects the smaller of two fixed
    // depths.
    if (type == 1024 || inRange(type, 1153, 1158) || inRange(type, 1280, 1282) ||
        inRange(type, 1296, 1298))
        return (mode & 0x2) != 0 ? 0x10000 : 0x20000;
    if (isLegacy(type))
        return 0;
    // Has to come before the test of bit 0x2000, which these types carry as well. Otherwise 8224
    // in mode 1 would get 32704 instead of 32640.
    if (inRange(type, 8224, 8229) || inRange(type, 8240, 8251))
        return static_cast<int32_t>(32640u / mode);
    if ((type & 0x2000) != 0)
        return static_cast<int32_t>(32704u / mode);
    if (type == 1536 || type == 1537 || inRange(type, 1793, 1924))
        return static_cast<int32_t>(130880u / mode);
    return 0x800000;
}

// The caller's type decides first, and the system is read only for legacy types. Of those, the
// four listed depend on an option bit and the rest get 0, as does a system that can't be read.
int32_t IsPTMSupported(uint32_t system, uint32_t type) {
    if (!isLegacy(type))
        return 1;
    QXSYSTEMINFO info;
    if (readInfo(system, info) < 0)
        return 0;
    if (isOneOf(type, {2, 7, 0x8002, 0x8007}))
        return (info.AddonOptions & 0x400000) != 0 ? 1 : 0;
    return 0;
}

uint32_t GetMaxGroupNum(uint32_t type) {
    if (type == 1 || inRange(type, 3, 11) || isOneOf(type, {0x8007, 0x8009}))
        return 0xFFFFFF;
    if (isGroup13(type) || isGroup64(type) || isGroup32(type) || isGroup256(type))
        return 0x7FFFFFFF;
    if (inRange(type, 2049, 2053))
        return 256;
    return 0xFFFF;
}

// Coarser than GetMaxGroupNum: legacy types aren't told apart, so type 12 gives 0xFFFFFF here and
// 0xFFFF there. The 0xFFFF here is the cautious answer for a system that can't be read.
uint32_t GetMaxGroupNumEx(uint32_t system) {
    QXSYSTEMINFO info;
    if (readInfo(system, info) < 0)
        return 0xFFFF;
    if (isLegacy(info.BoardType))
        return 0xFFFFFF;
    if (inRange(info.BoardType, 2049, 2053))
        return 256;
    return 0x7FFFFFFF;
}

int32_t IsMultipleRecordAvailable(uint32_t system, uint32_t type) {
    if (!isLegacy(type))
        return 1;
    QXSYSTEMINFO info;
    // An assumption for when the information can't be read: types 2 and 0x8002 count as lacking
    // the option, other legacy types as having it. A successful read replaces it.
    uint32_t options = isOneOf(type, {2, 0x8002}) ? 0 : 1;
    if (readInfo(system, info) >= 0)
        options = info.AddonOptions;
    return (options & 0x1) != 0 ? 1 : 0;
}

// The two steps apply to different kinds of board. A legacy type goes through legacyDepth, while
// the listed groups just double: type 256 goes from 16 to 32 and type 17 from 64 to 128, whatever
// the mode, channels or flag.
uint32_t GetMinDepth(uint32_t type, uint32_t mode, uint32_t channels, int32_t flag) {
    uint32_t d = static_cast<uint32_t>(GetTriggerRes(type));
    if (isLegacy(type))
        d = legacyDepth(type, d, mode, channels, flag);
    if (inRange(type, 13, 17) || isGroup64(type) || isGroup32(type) || isGroup256(type))
        return 2 * d;
    return d;
}

// Unlike GetMinDepth it doesn't double for the newer groups but takes the resolution the system
// reports. If the system information can't be read, the resolution has fallen back to 64 as well
// and the result is 128.
uint32_t GetMinDepthEx(uint32_t system, uint32_t mode, uint32_t channels, int32_t flag) {
    uint32_t d = static_cast<uint32_t>(GetTriggerResEx(system));
    QXSYSTEMINFO info;
    if (readInfo(system, info) < 0)
        return 2 * d;
    if (isLegacy(info.BoardType))
        d = legacyDepth(info.BoardType, d, mode, channels, flag);
    // This doubling exists only in the version by system; GetMinDepth leaves type 1536 at 64 for
    // two channels in mode 1.
    if ((info.BoardType == 1536 || info.BoardType == 1537) && mode == 1 && channels > 1)
        d *= 2;
    return d;
}

// Anything other than 50 ohms leaves the impedance bit clear, so 1'000'000 and 0 give the same
// word.
uint32_t GetImpedCoupling(uint32_t coupling, uint32_t impedance) {
    uint32_t word = 0;
    if (impedance == 50)
        word |= 0x20000;
    // Compared as a pair of bits: coupling 3 contains bit 2 but doesn't count, while 6 does
    // because its low two bits are exactly 2.
    if ((coupling & 3) == 2)
        word |= 0x10000;
    if ((coupling & 4) != 0) // differential input
        word |= 0x40000;
    return word;
}

// Source and level are cut to 7 and 8 bits so that they can't spill into their neighbours. low is
// not cut, so callers must keep it within 16 bits. Condition 0, source 3 and level 10 give
// 0x030A0000.
uint32_t GetTrigConfig(uint32_t condition, uint32_t source, uint32_t level, uint32_t low) {
    return (condition == 1 ? 0x80000000u : 0u) | ((source & 0x7F) << 24) | ((level & 0xFF) << 16) |
           low;
}

TYPE_TRIGGER GetTriggerType(uint32_t system) {
    QXSYSTEMINFO info;
    // A count of 0 is taken as one board: nothing to divide among.
    if (readInfo(system, info) < 0 || info.BoardCount <= 1)
        return TRIGGER_TYPE_SIMPLE;
    // The starting values, 1 engine and kind 0, are what counts if capsWord leaves the words
    // untouched. The division rounds down, so 1 engine over 2 boards is 0.
    uint32_t engines = 1;
    capsWord(system, kCapsTriggerEngines, engines);
    engines /= info.BoardCount;
    uint32_t kind = 0;
    capsWord(system, kCapsTriggerKind, kind);
    if (kind == 0)
        return TRIGGER_TYPE_SIMPLE;
    // With 4 engines over 2 boards each board has 2. A TriggerMachineCount of 2 is then covered
    // and the answer is shared; at 3 the kind picks between per engine and per board.
    if (engines < info.TriggerMachineCount)
        return kind == 2 ? TRIGGER_TYPE_PER_ENGINE : TRIGGER_TYPE_PER_BOARD;
    return TRIGGER_TYPE_SHARED;
}

uint32_t GetTriggerEnginesPerChannel(uint32_t system) {
    uint32_t perChannel = 0;
    if (capsWord(system, kCapsEnginesPerChannel, perChannel))
        return perChannel;
    uint32_t engines = 1;
    capsWord(system, kCapsTriggerEngines, engines);
    // An estimate when the system doesn't report the number per channel: its total engines, but no
    // more than 2.
    return std::min<uint32_t>(engines, 2);
}

} // extern "C"
