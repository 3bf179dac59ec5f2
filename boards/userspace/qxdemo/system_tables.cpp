/*
 * Derives a system's start settings and permitted modes from its rate and range tables. A mode is
 * a channel count of 1, 2, 4 or 8 that doubles as a bit, so it can be tested directly against a
 * rate's mask. SortTables has to run before DefaultSampleRate and DefaultChannelInput, which take
 * the first match as the highest.
 */
#include "boards/userspace/qxdemo/system_tables.h"

#include "middle/qxdrv/qxdrv_constants.h"

#include <algorithm>

namespace zarn::qxdemo {
namespace {

// Sets the bit of each mode that the channel count can fill: 6 channels give 7, the modes 1, 2 and
// 4. Zero channels still give 1.
uint32_t ChannelModeLimit(uint32_t channelCount) {
    if (channelCount >= 8)
        return 15;
    if (channelCount >= 4)
        return 7;
    if (channelCount >= 2)
        return 3;
    return 1;
}

} // namespace

// The sort is stable, so among equal values the earlier entry stays first and is the one picked
// later.
void SortTables(SystemTables& tables) {
    std::stable_sort(
        tables.rates.begin(), tables.rates.end(),
        [](const DemoRateEntry& a, const DemoRateEntry& b) { return a.Rate > b.Rate; });
    std::stable_sort(
        tables.ranges.begin(), tables.ranges.end(),
        [](const QXCAPSVALUEENTRY& a, const QXCAPSVALUEENTRY& b) { return a.Value > b.Value; });
}

uint32_t ModeMask(const SystemTables& tables) {
    uint32_t mask = 0;
    for (const DemoRateEntry& rate : tables.rates)
        mask |= rate.Mask;
    return mask & ChannelModeLimit(tables.info.ChannelCount);
}

uint32_t ChannelFlags(const SystemTables& tables) {
    uint32_t flags = 0;
    for (const QXCAPSVALUEENTRY& range : tables.ranges) {
        // Ranges of the external trigger input do not describe the channels, so their flags are
        // left out.
        if ((range.Flags & qxdrv::kRangeExtTrigger) == 0)
            flags |= range.Flags;
    }
    return flags;
}

uint32_t DefaultCoupling(const SystemTables& tables) {
    const uint32_t flags = ChannelFlags(tables);
    // The order of the list is the order of preference.
    for (uint32_t coupling : {qxdrv::kCouplingDc, qxdrv::kCouplingAc, qxdrv::kCouplingDifferential,
                              qxdrv::kCouplingDirectAdc}) {
        if ((flags & coupling) != 0)
            return coupling;
    }
    return qxdrv::kCouplingDc;
}

uint32_t DefaultMode(const QXSYSTEMINFO& info) {
    // Guards the division; without boards the result is mode 1.
    const uint32_t perBoard = info.BoardCount != 0 ? info.ChannelCount / info.BoardCount : 0;
    // Takes the largest mode bit contained in the channels per board: 8 channels on 2 boards give
    // 4, and 6 on one board also give 4. The cap lets 12 count as 8.
    const uint32_t allowed = std::min<uint32_t>(perBoard, 8) & ChannelModeLimit(info.ChannelCount);
    for (uint32_t mode : {8u, 4u, 2u, 1u}) {
        if ((allowed & mode) != 0)
            return mode;
    }
    return 1;
}

int64_t DefaultSampleRate(const SystemTables& tables, uint32_t mode) {
    for (const DemoRateEntry& rate : tables.rates) {
        if ((rate.Mask & mode) != 0)
            return rate.Rate;
    }
    // No rate supports the mode.
    return 0;
}

ChannelInput DefaultChannelInput(const SystemTables& tables) {
    constexpr ChannelInput kFixed{2000, 50};
    // The ranges are sorted by descending value, so the first one found is the largest.
    auto first = [&](uint32_t impedanceFlag, uint32_t value) -> const QXCAPSVALUEENTRY* {
        // A value of 0 accepts any range with the impedance flag.
        for (const QXCAPSVALUEENTRY& range : tables.ranges) {
            if ((range.Flags & qxdrv::kRangeExtTrigger) == 0 &&
                (range.Flags & impedanceFlag) != 0 && (value == 0 || range.Value == value))
                return &range;
        }
        return nullptr;
    };
    // Prefers exactly 2000 at 50 ohms, then the largest 50 ohm range, then the largest at 1
    // megohm. If none exists, the fixed pair is returned although no range lists it.
    if (first(qxdrv::kRangeAt50Ohm, kFixed.range) != nullptr)
        return kFixed;
    if (const QXCAPSVALUEENTRY* range = first(qxdrv::kRangeAt50Ohm, 0))
        return {range->Value, 50};
    if (const QXCAPSVALUEENTRY* range = first(qxdrv::kRangeAt1MOhm, 0))
        return {range->Value, 1000000};
    return kFixed;
}

} // namespace zarn::qxdemo
