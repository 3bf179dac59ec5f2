/*
 * Runs five steps over a caller's configuration in a fixed order: acquisition, number of enabled
 * triggers, trigger grouping, trigger records, channel records. A step stops at the first invalid
 * field with its code or, when coercing, writes a replacement into the caller's record and goes
 * on, so later checks see the replaced values. The order matters because the acquisition mode,
 * once valid, decides the memory depth, the sample rates and the trigger sources that are allowed.
 * A coercing call can still fail part way, and the fields written until then stay changed.
 */
#include "boards/userspace/qxdemo/validation.h"

#include "boards/userspace/qxdemo/record_check.h"
#include "middle/qxdrv/qxdrv_constants.h"
#include "middle/qxdrv/qxdrv_status.h"

#include <algorithm>
#include <vector>

namespace zarn::qxdemo {
namespace {

constexpr uint32_t kImpedance1MOhm = 1000000;
constexpr uint32_t kImpedance50Ohm = 50;

// One step's bookkeeping: when not coercing the first invalid field ends validation with its
// code; when coercing it is fixed and the step counts as changed.
class Step {
public:
    explicit Step(bool coerce) : coerce_(coerce) {}
    // Returns true when validation must stop with code().
    bool Invalid(int32_t code) {
        if (!coerce_) {
            code_ = code;
            return true;
        }
        changed_ = true;
        return false;
    }
    bool coerce() const { return coerce_; }
    int32_t code() const { return code_; }
    int32_t result() const { return changed_ ? qxdrv::kSuccessCoerced : qxdrv::kSuccess; }

private:
    bool coerce_;
    bool changed_ = false;
    int32_t code_ = qxdrv::kSuccess;
};

// Looks at the low four bits only: 2 passes, 0 and 3 fail. AcquisitionStep compares the whole
// value with the offered mask separately.
bool HasSingleModeBit(uint32_t mode) {
    const uint32_t low = mode & 15;
    return low == 1 || low == 2 || low == 4 || low == 8;
}

bool AnyDirectAdcChannel(const QXCHANNELTABLE* channels) {
    if (channels == nullptr)
        return false;
    // The cast is for qxChannelTableEntry, which gives out a writable record; the table is only
    // read here.
    auto* table = const_cast<QXCHANNELTABLE*>(channels);
    for (uint32_t i = 0; i < table->Count; ++i) {
        if ((qxChannelTableEntry(table, i)->Coupling & qxdrv::kCouplingDirectAdc) != 0)
            return true;
    }
    return false;
}

// Expects a non-empty list sorted from high to low. Requests beyond either end give that end;
// between two neighbours the closer one wins, the higher on a tie. With 100, 50 and 20 a request
// of 75 gives 100 (25 away from both), while 30 gives 20 (10 away against 20).
int64_t NearestMatchingRate(const std::vector<int64_t>& rates, int64_t requested) {
    for (size_t i = 0; i < rates.size(); ++i) {
        if (requested >= rates[i])
            return rates[i];
        if (i + 1 < rates.size() && requested > rates[i + 1]) {
            const int64_t high = rates[i];
            const int64_t low = rates[i + 1];
            return high - requested <= requested - low ? high : low;
        }
    }
    return rates.back();
}

int32_t AcquisitionStep(const SystemTables& tables, QXSYSTEMCONFIG& config, bool coerce) {
    QXACQUISITIONCONFIG& acq = *config.AcqConfig;
    Step step(coerce);

    const uint32_t mask = ModeMask(tables);
    const uint32_t allowed = acq.Mode & mask;
    // The second test catches bits the system does not offer although one offered mode remains.
    // When coercing, such a mode keeps its offered part: under a mask of 3, mode 6 becomes 2.
    if (!HasSingleModeBit(allowed) || allowed != acq.Mode) {
        if (step.Invalid(qxdrv::kErrInvalidMode))
            return step.code();
        if (HasSingleModeBit(allowed)) {
            acq.Mode = allowed;
        } else {
            // No single offered bit is left, so the highest offered mode is taken: mode 3 under a
            // mask of 15 becomes 8.
            const uint32_t* fallback = nullptr;
            static constexpr uint32_t kModes[] = {8, 4, 2, 1};
            for (const uint32_t& mode : kModes) {
                if ((mask & mode) != 0) {
                    fallback = &mode;
                    break;
                }
            }
            if (fallback == nullptr) // no rate offers any mode: nothing to fall back to
                return qxdrv::kErrInvalidMode;
            acq.Mode = *fallback;
        }
    }
    // The memory is shared by the active channels of the (coerced) mode.
    const int64_t maxDepth = tables.info.MaxMemory / static_cast<int64_t>(acq.Mode & 0xFFFF);

    const int64_t rate = CoercedSampleRate(tables, acq, config.Channels);
    if (rate != acq.SampleRate) {
        if (step.Invalid(qxdrv::kErrInvalidSampleRate))
            return step.code();
        acq.SampleRate = rate;
    }
    // Only the lower limit can be checked yet; the upper one depends on the segment size settled
    // below.
    if (acq.SegmentCount == 0) {
        if (step.Invalid(qxdrv::kErrInvalidSegmentCount))
            return step.code();
        acq.SegmentCount = 1;
    }
    if (acq.TriggerHoldoff < 0) {
        if (step.Invalid(qxdrv::kErrNegativeHoldoff))
            return step.code();
        acq.TriggerHoldoff = 0;
    }
    const int64_t granularity = (acq.Mode & qxdrv::kModeDual) != 0 ? 2 : 4;
    // Rounds toward zero to the granularity, 1003 to 1000. This comes before the range test, so
    // outside dual mode a size of 6 goes to 4 and is then raised to 8.
    if (acq.SegmentSize % granularity != 0) {
        if (step.Invalid(qxdrv::kErrInvalidSegmentSize))
            return step.code();
        acq.SegmentSize -= acq.SegmentSize % granularity;
    }
    if (acq.SegmentSize < 8 || acq.SegmentSize > maxDepth) {
        if (step.Invalid(qxdrv::kErrInvalidSegmentSize))
            return step.code();
        acq.SegmentSize = acq.SegmentSize < 8 ? 8 : maxDepth;
    }
    // The segments of this size that fit into one channel's share of the memory, with a cap: at a
    // maxDepth of 100000, a size of 1000 allows 100 segments and a size of 100 allows 256 instead
    // of 1000.
    const int64_t largestCount = std::min<int64_t>(maxDepth / acq.SegmentSize, kMaxSegmentCount);
    if (acq.SegmentCount > largestCount) {
        if (step.Invalid(qxdrv::kErrInvalidSegmentCount))
            return step.code();
        acq.SegmentCount = static_cast<uint32_t>(largestCount);
    }
    if (acq.Depth % granularity != 0) {
        if (step.Invalid(qxdrv::kErrInvalidDepthGranularity))
            return step.code();
        acq.Depth -= acq.Depth % granularity;
    }
    if (acq.Depth < 8 || acq.Depth > acq.SegmentSize) {
        if (step.Invalid(qxdrv::kErrInvalidDepth))
            return step.code();
        acq.Depth = acq.Depth < 8 ? 8 : acq.SegmentSize;
    }
    if (acq.TriggerDelay < 0) {
        if (step.Invalid(qxdrv::kErrNegativeDelay))
            return step.code();
        acq.TriggerDelay = 0;
    }
    // The part of a segment beyond Depth is pretrigger data, and with a trigger delay there may be
    // none: size 1024, depth 1000 and delay 16 shrink the size to 1000. A negative delay has
    // already become 0 and no longer counts as one.
    const int64_t largestPretrigger = acq.TriggerDelay != 0 ? 0 : maxDepth;
    if (acq.SegmentSize - acq.Depth > largestPretrigger) {
        if (step.Invalid(qxdrv::kErrInvalidPretrigger))
            return step.code();
        acq.SegmentSize = acq.Depth + largestPretrigger;
    }
    // This field has no replacement: a value other than 0 or 1 is refused even when coercing.
    if (acq.AcquisitionFlag != 0 && acq.AcquisitionFlag != 1)
        return qxdrv::kErrRefused;
    return step.result();
}

// A board count of 0 is taken as 1 to keep the division valid. The quotient is rounded down and
// can be 0, which callers have to handle.
uint32_t EnginesPerBoard(const SystemTables& tables) {
    const uint32_t boards = tables.info.BoardCount != 0 ? tables.info.BoardCount : 1;
    return tables.info.TriggerMachineCount / boards;
}

// More engines enabled than one board has: when coercing the first ones are kept.
int32_t TriggerCountStep(const SystemTables& tables, QXTRIGGERTABLE* triggers, bool coerce) {
    const uint32_t perBoard = EnginesPerBoard(tables);
    uint32_t enabled = 0;
    for (uint32_t i = 0; i < triggers->Count; ++i)
        enabled += qxTriggerTableEntry(triggers, i)->Source != 0 ? 1 : 0;
    if (enabled <= perBoard)
        return qxdrv::kSuccess;
    if (!coerce)
        return qxdrv::kErrTooManyEnabledTriggers;
    // Table order decides: with two engines per board and sources 1, 0, 2, 1, the first and third
    // records stay enabled and the fourth gets Source 0.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < triggers->Count; ++i) {
        QXTRIGGERCONFIG* trigger = qxTriggerTableEntry(triggers, i);
        if (trigger->Source == 0)
            continue;
        if (kept < perBoard)
            ++kept;
        else
            trigger->Source = 0;
    }
    return qxdrv::kSuccessCoerced;
}

// Takes the first enabled trigger past position 0 as the reference and compares only the next
// enabled one with it. When their groups differ that second trigger is disabled; records after it
// are not looked at.
int32_t TriggerGroupingStep(const SystemTables& tables, QXTRIGGERTABLE* triggers, bool coerce) {
    const uint32_t perBoard = EnginesPerBoard(tables);
    if (perBoard == 0) // no engine can be enabled, so there is nothing to group
        return qxdrv::kSuccess;
    // Division rounding up, which leaves position 0 alone in group 0: with two engines per board,
    // positions 0 to 4 fall into groups 0, 1, 1, 2, 2.
    auto group = [perBoard](uint32_t position) { return (position + perBoard - 1) / perBoard; };
    QXTRIGGERCONFIG* first = nullptr;
    uint32_t firstGroup = 0;
    for (uint32_t i = 0; i < triggers->Count; ++i) {
        QXTRIGGERCONFIG* trigger = qxTriggerTableEntry(triggers, i);
        if (trigger->Source == 0)
            continue;
        if (first == nullptr) {
            if (group(i) == 0)
                continue;
            first = trigger;
            firstGroup = group(i);
            continue;
        }
        if (group(i) == firstGroup)
            return qxdrv::kSuccess;
        if (!coerce)
            return qxdrv::kErrTriggerGroupsDiffer;
        trigger->Source = 0;
        return qxdrv::kSuccessCoerced;
    }
    return qxdrv::kSuccess;
}

// Source 0 (disabled) and -1 (external) fit any mode. Channel sources must lie on the stride
// between active channels: with 8 channels and mode 2 the stride is 4, which leaves 1 and 5.
bool ValidTriggerSource(const SystemTables& tables, uint32_t mode, int32_t source) {
    if (source == 0 || source == -1)
        return true;
    const uint32_t channels = tables.info.ChannelCount;
    if (source < 1 || static_cast<uint32_t>(source) > channels)
        return false;
    const uint32_t active = mode & 15;
    // A mode with more active channels than the system has gives 0, which must be turned away
    // before the remainder below divides by it.
    const uint32_t stride = active != 0 ? channels / active : 0;
    if (stride == 0)
        return false;
    return (static_cast<uint32_t>(source) - 1) % stride == 0;
}

// Expects the mode that AcquisitionStep has settled. An invalid source is replaced by 1 and so
// stays enabled, which keeps a replacement from raising the number TriggerCountStep has limited.
int32_t TriggersStep(const SystemTables& tables, const QXACQUISITIONCONFIG& acq,
                     QXTRIGGERTABLE* triggers, bool coerce) {
    Step step(coerce);
    const uint32_t engines = tables.info.TriggerMachineCount;
    if (triggers->Count > engines) {
        if (step.Invalid(qxdrv::kErrTooManyTriggerRecords))
            return step.code();
        triggers->Count = engines;
    }
    for (uint32_t i = 0; i < triggers->Count; ++i) {
        QXTRIGGERCONFIG& trigger = *qxTriggerTableEntry(triggers, i);
        if (trigger.TriggerIndex == 0 || trigger.TriggerIndex > engines) {
            if (step.Invalid(qxdrv::kErrInvalidTrigger))
                return step.code();
            trigger.TriggerIndex = 1;
        }
        if (trigger.Condition > 2) {
            if (step.Invalid(qxdrv::kErrInvalidTriggerCondition))
                return step.code();
            trigger.Condition = 1;
        }
        if (trigger.Level < -100 || trigger.Level > 100) {
            if (step.Invalid(qxdrv::kErrInvalidTriggerLevel))
                return step.code();
            trigger.Level = 0;
        }
        if (!ValidTriggerSource(tables, acq.Mode, trigger.Source)) {
            if (step.Invalid(qxdrv::kErrInvalidTriggerSource))
                return step.code();
            trigger.Source = 1;
        }
        // The two external fields are checked for source -1 alone; for other sources their
        // contents do not matter.
        if (trigger.Source != -1)
            continue;
        if (trigger.ExtCoupling != 1 && trigger.ExtCoupling != 2) {
            if (step.Invalid(qxdrv::kErrInvalidCoupling))
                return step.code();
            trigger.ExtCoupling = 1;
        }
        if (trigger.ExtRange != 2000 && trigger.ExtRange != 10000) {
            if (step.Invalid(qxdrv::kErrInvalidInputRange))
                return step.code();
            trigger.ExtRange = 2000;
        }
    }
    return step.result();
}

bool RangeOffered(const SystemTables& tables, uint32_t range, uint32_t impedanceClass) {
    for (const QXCAPSVALUEENTRY& entry : tables.ranges) {
        if ((entry.Flags & qxdrv::kRangeExtTrigger) == 0 && (entry.Flags & impedanceClass) != 0 &&
            entry.Value == range)
            return true;
    }
    return false;
}

int32_t ChannelsStep(const SystemTables& tables, QXCHANNELTABLE* channels, bool coerce) {
    Step step(coerce);
    const uint32_t count = tables.info.ChannelCount;
    if (channels->Count > count) {
        if (step.Invalid(qxdrv::kErrTooManyChannelRecords))
            return step.code();
        channels->Count = count;
    }
    const uint32_t flags = ChannelFlags(tables);
    const uint32_t fallbackCoupling = DefaultCoupling(tables);
    for (uint32_t i = 0; i < channels->Count; ++i) {
        QXCHANNELCONFIG& channel = *qxChannelTableEntry(channels, i);
        if (channel.ChannelIndex == 0 || channel.ChannelIndex > count) {
            if (step.Invalid(qxdrv::kErrInvalidChannel))
                return step.code();
            channel.ChannelIndex = 1;
        }
        // One unsupported bit replaces the whole coupling, not just that bit.
        if ((channel.Coupling & ~flags) != 0) {
            if (step.Invalid(qxdrv::kErrInvalidCoupling))
                return step.code();
            channel.Coupling = fallbackCoupling;
        }
        if (channel.Impedance != kImpedance1MOhm && channel.Impedance != kImpedance50Ohm) {
            if (step.Invalid(qxdrv::kErrInvalidImpedance))
                return step.code();
            channel.Impedance = kImpedance1MOhm;
        }
        // Taken after the impedance has been settled, because the same range may be offered at one
        // impedance and not at the other.
        const uint32_t impedanceClass =
            channel.Impedance == kImpedance1MOhm ? qxdrv::kRangeAt1MOhm : qxdrv::kRangeAt50Ohm;
        if (!RangeOffered(tables, channel.InputRange, impedanceClass)) {
            if (step.Invalid(qxdrv::kErrInvalidInputRange))
                return step.code();
            if (!tables.ranges.empty())
                channel.InputRange = tables.ranges.front().Value;
        }
        // The offset always stays inside half the range, without a code. Only a value that
        // changes is written, so a valid record may sit in read-only memory.
        const int32_t half = static_cast<int32_t>(channel.InputRange / 2);
        // Uses the range as coerced above: a range of 4000 limits an offset of 2500 to 2000.
        const int32_t limited = std::clamp(channel.DcOffset, -half, half);
        if (limited != channel.DcOffset) {
            // The write below also happens when the caller did not ask for coercing, so the record
            // is first tested for being writable.
            if (!Accessible(&channel.DcOffset, sizeof channel.DcOffset, Access::Write))
                return qxdrv::kErrBadPointer;
            channel.DcOffset = limited;
        }
    }
    return step.result();
}

} // namespace

// Picks from the rates whose Mask shares a bit with Mode, so AcquisitionStep settles the mode
// first. A table with a single rate gives that rate whatever is requested; one without rates gives
// 0.
int64_t CoercedSampleRate(const SystemTables& tables, const QXACQUISITIONCONFIG& acq,
                          const QXCHANNELTABLE* channels) {
    if (tables.rates.empty())
        return 0;
    const int64_t requested = acq.SampleRate;
    const bool external = acq.ExternalClock != 0;
    int64_t rate = 0;
    if (tables.rates.size() == 1) {
        rate = tables.rates.front().Rate;
    } else {
        // Keeps the table's order. The code below takes front() as the highest rate and back() as
        // the lowest, so the table has to be sorted downwards.
        std::vector<int64_t> matching;
        for (const DemoRateEntry& entry : tables.rates) {
            if ((entry.Mask & acq.Mode) != 0)
                matching.push_back(entry.Rate);
        }
        if (matching.empty())
            matching.push_back(tables.rates.front().Rate);
        auto clamp = [requested](int64_t low, int64_t high) {
            return requested < 0 ? low : std::clamp(requested, low, high);
        };
        const uint32_t bits = tables.info.SampleBits;
        // With an external clock these sample widths accept a whole span instead of the table's
        // rates: 12 bits in mode 1 turn 500000000 into 420000000. Other widths accept a request
        // that lies inside the matching rates as it is and round one outside to the nearer end.
        if (external && bits == 8)
            rate = clamp(10000000, 1000000000);
        else if (external && bits == 12)
            rate = acq.Mode == 1 ? clamp(40000000, 420000000) : clamp(40000000, 210000000);
        else if (external && bits == 16)
            rate = clamp(2000, 20000000);
        else if (external && requested >= matching.back() && requested <= matching.front())
            rate = requested;
        else
            rate = NearestMatchingRate(matching, requested);
    }
    // Applied last, to the rate already rounded: an external 420000000 drops to 100000000 as soon
    // as one channel has the direct ADC coupling.
    const bool directAdcLimited =
        rate == 200000000 || rate == 160000000 || (external && rate > 100000000);
    if (directAdcLimited && AnyDirectAdcChannel(channels))
        rate = 100000000;
    return rate;
}

int32_t ValidateSystemConfig(const SystemTables& tables, QXSYSTEMCONFIG& config, bool coerce) {
    bool changed = false;
    // Remembers a coercion from any step, so that a field changed early is still reported when the
    // later steps find nothing.
    auto run = [&](int32_t status) {
        changed = changed || status == qxdrv::kSuccessCoerced;
        return status;
    };
    if (const int32_t s = run(AcquisitionStep(tables, config, coerce)); s < 0)
        return s;
    if (const int32_t s = run(TriggerCountStep(tables, config.Triggers, coerce)); s < 0)
        return s;
    if (const int32_t s = run(TriggerGroupingStep(tables, config.Triggers, coerce)); s < 0)
        return s;
    if (const int32_t s = run(TriggersStep(tables, *config.AcqConfig, config.Triggers, coerce));
        s < 0)
        return s;
    if (const int32_t s = run(ChannelsStep(tables, config.Channels, coerce)); s < 0)
        return s;
    return changed ? qxdrv::kSuccessCoerced : qxdrv::kSuccess;
}

} // namespace zarn::qxdemo
