// Configuration: merging given fields into the committed records, commits and queries.

#include "sdk/common/sdk_common.h"
#include "sdk/qxml/commands.h"

#include <optional>

namespace qxml {

namespace {

using namespace qxdrv;

// Input 3 as the one structure of commands that take a 1x1 structure.
const mxArray* singleStructure(const Call& call) {
    // Raises unless there is exactly one element, so an empty structure array is refused too, and
    // callers may read element 0 without a further check.
    const mxArray* s = call.input(3);
    if (s == nullptr || !mxIsStruct(s))
        raise("Second parameter is not a structure");
    if (mxGetNumberOfElements(s) != 1)
        raise("Second parameter cannot be an array of structures");
    return s;
}

// Replaces `field` by the converted value when the structure gives one that differs.
template <typename T>
void merge(const mxArray* s, size_t index, const char* name, T& field, bool& changed) {
    // A field that is missing leaves the record as it was, which lets callers give only what they
    // want to change.
    const std::optional<double> value = numericField(s, index, name);
    if (!value)
        return;
    // Compared after conversion to the record's own type, so a double 1000 against a stored
    // integer 1000 is no change. `changed` is only ever set, never cleared, so one flag can pass
    // through a whole row of merges.
    const T converted = saturate<T>(*value);
    if (converted != field) {
        field = converted;
        changed = true;
    }
}

void mergeFlag(const mxArray* s, size_t index, const char* name, uint32_t& field, bool& changed) {
    const std::optional<double> value = numericField(s, index, name);
    if (!value)
        return;
    // Any value other than 0 counts as 1, so giving 5 over a stored 1 changes nothing.
    const uint32_t converted = *value != 0 ? 1 : 0;
    if (converted != field) {
        field = converted;
        changed = true;
    }
}

// A single bit of a word: set when the value is 1, cleared otherwise.
void mergeBit(const mxArray* s, size_t index, const char* name, uint32_t bit, uint32_t& word,
              bool& changed) {
    const std::optional<double> value = numericField(s, index, name);
    if (!value)
        return;
    // Stricter than mergeFlag: only exactly 1 sets the bit, so 2 clears it. The other bits of the
    // word survive: word 5 with bit 4 and a given 0 becomes 1.
    const bool set = *value == 1;
    if (set == ((word & bit) != 0))
        return;
    word = set ? (word | bit) : (word & ~bit);
    changed = true;
}

// An index input (channel or trigger): any real numeric scalar, default 1.
uint32_t indexInput(const Call& call, const char* error) {
    const mxArray* index = call.input(3);
    // Leaving the input out is allowed and means the first channel or trigger; a value that is
    // present but not a real scalar raises the caller's error text.
    if (index == nullptr)
        return 1;
    if (!isRealScalar(index))
        raise(error);
    return saturate<uint32_t>(mxGetScalar(index));
}

} // namespace

// Reads the committed record, merges the given fields and hands the whole record to the driver. As
// the base is the committed state, fields that an earlier call set but nobody has committed yet
// are not part of it. Nothing takes effect before commit.
void configureAcquisition(Call& call) {
    call.requireExactly(3);
    const mxArray* s = singleStructure(call);
    const uint32_t handle = call.handle();
    QXACQUISITIONCONFIG acq;
    const int32_t status = zarn::sdk::readAcquisition(handle, QX_CONFIG_COMMITTED, acq);
    if (status < 0) {
        call.setStatus(status);
        return;
    }
    bool changed = false;
    merge(s, 0, "SampleRate", acq.SampleRate, changed);
    merge(s, 0, "ExtClock", acq.ExternalClock, changed);
    merge(s, 0, "Mode", acq.Mode, changed);
    merge(s, 0, "SegmentCount", acq.SegmentCount, changed);
    merge(s, 0, "Depth", acq.Depth, changed);
    merge(s, 0, "SegmentSize", acq.SegmentSize, changed);
    if (const std::optional<double> timeout = numericField(s, 0, "TriggerTimeout")) {
        // Given in microseconds; the record counts 100 ns. Any negative time-out is "none".
        int64_t units = saturate<int64_t>(*timeout);
        // The sign is settled before scaling, so -7 becomes -1 and not -70, while 250 microseconds
        // become 2500 units. The product is formed as a double because a large time-out times 10
        // could overflow 64 bits.
        units = units < 0 ? -1 : saturate<int64_t>(static_cast<double>(units) * 10);
        if (units != acq.TriggerTimeout) {
            acq.TriggerTimeout = units;
            changed = true;
        }
    }
    merge(s, 0, "TriggerDelay", acq.TriggerDelay, changed);
    merge(s, 0, "TriggerHoldoff", acq.TriggerHoldoff, changed);
    merge(s, 0, "TimeStampConfig", acq.TimeStampConfig, changed);
    // With nothing changed the driver is not called and the command answers 1, its success status.
    call.setStatus(changed ? QxSet(handle, kParamAcquisitionConfig, &acq) : 1);
}

// Takes an array of structures, one per channel, and handles them in order, each with its own
// read, merge and set. The first failure ends the loop and becomes the status; elements before it
// have already been handed to the driver. An empty array answers 1.
void configureChannel(Call& call) {
    call.requireExactly(3);
    const mxArray* s = call.input(3);
    if (!mxIsStruct(s))
        raise("Second parameter is not a structure");
    const uint32_t handle = call.handle();
    int32_t status = 1;
    for (size_t i = 0; i < mxGetNumberOfElements(s); ++i) {
        // The one field that is required, since without it there is no record to merge into.
        const std::optional<double> channel = numericField(s, i, "Channel");
        if (!channel)
            raise("Channel field not found in structure");
        QXCHANNELCONFIG record;
        status = zarn::sdk::readChannel(handle, QX_CONFIG_COMMITTED, saturate<uint32_t>(*channel),
                                        record);
        if (status < 0)
            break;
        bool changed = false;
        if (const std::optional<double> coupling = numericField(s, i, "Coupling")) {
            const uint32_t value = saturate<uint32_t>(*coupling);
            // The coupling proper sits in the low two bits of a word that also holds the flags
            // merged below. Only those two are compared and replaced: word 5 with a given 2
            // becomes (5 & ~3) | 2 = 6.
            if (value != (record.Coupling & 3)) {
                record.Coupling = (record.Coupling & ~3u) | value;
                changed = true;
            }
        }
        // Both flags go into the same word as the coupling, so neither may assign it as a whole.
        mergeBit(s, i, "DiffInput", kCouplingDifferential, record.Coupling, changed);
        mergeBit(s, i, "DirectAdc", kCouplingDirectAdc, record.Coupling, changed);
        merge(s, i, "InputRange", record.InputRange, changed);
        merge(s, i, "Impedance", record.Impedance, changed);
        merge(s, i, "DcOffset", record.DcOffset, changed);
        mergeFlag(s, i, "Filter", record.Filter, changed);
        status = changed ? QxSet(handle, kParamChannelConfig, &record) : 1;
        if (status < 0)
            break;
    }
    call.setStatus(status);
}

// Works through the array as configureChannel does: one trigger per element, stopping at the first
// failure, with earlier elements already set.
void configureTrigger(Call& call) {
    call.requireExactly(3);
    const mxArray* s = call.input(3);
    if (!mxIsStruct(s))
        raise("Second parameter is not a structure");
    const uint32_t handle = call.handle();
    int32_t status = 1;
    for (size_t i = 0; i < mxGetNumberOfElements(s); ++i) {
        const std::optional<double> trigger = numericField(s, i, "Trigger");
        if (!trigger)
            raise("Trigger field not found in structure");
        QXTRIGGERCONFIG record;
        status = zarn::sdk::readTrigger(handle, QX_CONFIG_COMMITTED, saturate<uint32_t>(*trigger),
                                        record);
        if (status < 0)
            break;
        // The external input's defaults; they reach the driver only with another change.
        record.ExtCoupling = 1;
        // Assigned after the read, which would overwrite them, and before the merges, so that a
        // field the caller gives wins over the default.
        record.ExtRange = 2000;
        record.ExtImpedance = 1000000;
        bool changed = false;
        // The caller's Slope is the record's Condition; queryTrigger maps it back the same way.
        merge(s, i, "Slope", record.Condition, changed);
        merge(s, i, "Level", record.Level, changed);
        merge(s, i, "Source", record.Source, changed);
        merge(s, i, "ExtCoupling", record.ExtCoupling, changed);
        merge(s, i, "ExtRange", record.ExtRange, changed);
        merge(s, i, "ExtImpedance", record.ExtImpedance, changed);
        status = changed ? QxSet(handle, kParamTriggerConfig, &record) : 1;
        if (status < 0)
            break;
    }
    call.setStatus(status);
}

// Options are optional: only the first cell is looked at, and only if it holds a single structure.
// Anything else is passed over without an error and leaves the defaults, no coercion and commit on
// change.
void commit(Call& call) {
    bool coerce = false, onChange = true;
    const mxArray* options = call.input(3);
    if (options != nullptr && mxIsCell(options) && mxGetNumberOfElements(options) > 0) {
        const mxArray* s = mxGetCell(options, 0);
        if (s != nullptr && mxIsStruct(s) && mxGetNumberOfElements(s) == 1) {
            coerce = numericField(s, 0, "Coerce").value_or(0) != 0;
            // A structure without OnChange still means on change; the caller must give 0 to commit
            // regardless.
            onChange = numericField(s, 0, "OnChange").value_or(1) != 0;
        }
    }
    const uint32_t handle = call.handle();
    // With OnChange off the comparison is skipped altogether. With it on and no difference found,
    // the command answers 1 without troubling the driver.
    if (onChange && !zarn::sdk::pendingDiffersLenient(handle)) {
        call.setStatus(1);
        return;
    }
    call.setStatus(QxDo(handle, coerce ? kActionCommitCoerce : kActionCommit));
}

// The status goes out first. After a failure the second output is a plain 0 in place of the
// structure, so callers must look at the status before they use fields.
void queryAcquisition(Call& call) {
    QXACQUISITIONCONFIG acq;
    const int32_t status = zarn::sdk::readAcquisition(call.handle(), QX_CONFIG_COMMITTED, acq);
    call.setStatus(status);
    if (status < 0) {
        call.setOutput(2, mxCreateDoubleScalar(0));
        return;
    }
    // Field names match those configureAcquisition reads, so a result can be edited and passed
    // back. SampleBits, SampleResolution, SampleSize and SampleOffset are for reading only; the
    // configure command ignores them.
    StructOut out(1, {"SampleRate", "ExtClock", "Mode", "SampleBits", "SampleResolution",
                      "SampleSize", "SegmentCount", "Depth", "SegmentSize", "TriggerTimeout",
                      "TriggerDelay", "TriggerHoldoff", "SampleOffset", "TimeStampConfig"});
    out.set(0, "SampleRate", static_cast<double>(acq.SampleRate));
    out.set(0, "ExtClock", acq.ExternalClock);
    out.set(0, "Mode", acq.Mode);
    out.set(0, "SampleBits", acq.SampleBits);
    out.set(0, "SampleResolution", acq.SampleResolution);
    out.set(0, "SampleSize", acq.SampleSize);
    out.set(0, "SegmentCount", acq.SegmentCount);
    // A double holds whole numbers exactly up to 2^53; larger values would be rounded.
    out.set(0, "Depth", static_cast<double>(acq.Depth));
    out.set(0, "SegmentSize", static_cast<double>(acq.SegmentSize));
    // Microseconds, as the configure command takes them; -1 waits for ever.
    out.set(0, "TriggerTimeout",
            acq.TriggerTimeout < 0 ? -1.0 : static_cast<double>(acq.TriggerTimeout) / 10);
    out.set(0, "TriggerDelay", static_cast<double>(acq.TriggerDelay));
    out.set(0, "TriggerHoldoff", static_cast<double>(acq.TriggerHoldoff));
    out.set(0, "SampleOffset", acq.SampleOffset);
    out.set(0, "TimeStampConfig", acq.TimeStampConfig);
    call.setOutput(2, out.release());
}

// The channel input is checked before the driver is asked, so a bad index raises an error instead
// of answering a status.
void queryChannel(Call& call) {
    const uint32_t channel = indexInput(call, "Invalid channel index");
    QXCHANNELCONFIG record;
    const int32_t status =
        zarn::sdk::readChannel(call.handle(), QX_CONFIG_COMMITTED, channel, record);
    call.setStatus(status);
    if (status < 0) {
        call.setOutput(2, mxCreateDoubleScalar(0));
        return;
    }
    StructOut out(1, {"Channel", "Coupling", "DiffInput", "InputRange", "Impedance", "DcOffset",
                      "DirectAdc", "Filter"});
    out.set(0, "Channel", record.ChannelIndex);
    // Takes the packed word apart again, the reverse of configureChannel: the low two bits are the
    // coupling, and the two flags become fields of 0 or 1. Word 6 gives a Coupling of 2.
    out.set(0, "Coupling", record.Coupling & 3);
    out.set(0, "DiffInput", (record.Coupling & kCouplingDifferential) != 0 ? 1 : 0);
    out.set(0, "InputRange", record.InputRange);
    out.set(0, "Impedance", record.Impedance);
    out.set(0, "DcOffset", record.DcOffset);
    out.set(0, "DirectAdc", (record.Coupling & kCouplingDirectAdc) != 0 ? 1 : 0);
    out.set(0, "Filter", record.Filter);
    call.setOutput(2, out.release());
}

// Follows queryChannel: index 1 by default, and a 0 instead of the structure when the read fails.
void queryTrigger(Call& call) {
    const uint32_t trigger = indexInput(call, "Invalid trigger index");
    QXTRIGGERCONFIG record;
    const int32_t status =
        zarn::sdk::readTrigger(call.handle(), QX_CONFIG_COMMITTED, trigger, record);
    call.setStatus(status);
    if (status < 0) {
        call.setOutput(2, mxCreateDoubleScalar(0));
        return;
    }
    StructOut out(
        1, {"Trigger", "Slope", "Level", "Source", "ExtCoupling", "ExtRange", "ExtImpedance"});
    out.set(0, "Trigger", record.TriggerIndex);
    out.set(0, "Slope", record.Condition);
    out.set(0, "Level", record.Level);
    out.set(0, "Source", record.Source);
    // These are the external input's values as read from the committed record, not the defaults
    // that configureTrigger starts from.
    out.set(0, "ExtCoupling", record.ExtCoupling);
    out.set(0, "ExtRange", record.ExtRange);
    out.set(0, "ExtImpedance", record.ExtImpedance);
    call.setOutput(2, out.release());
}

} // namespace qxml
