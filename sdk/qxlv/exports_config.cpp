// Configuration of the pending records and queries of the committed ones.

#include "sdk/common/sdk_common.h"
#include "sdk/qxlv/QxLv.h"
#include "sdk/qxlv/lv_support.h"

using namespace qxlv;

namespace {

// Translates flat argument lists, with doubles for the 64-bit quantities, into the driver's
// acquisition, channel and trigger records and back. A Configure call reads the pending record,
// replaces the fields that differ, and sends the whole record back only if one did, so fields it
// has no argument for keep their values. A Query call checks its output pointers first, then reads
// the committed record and writes the outputs. Acquisition lengths are adjusted in both directions
// by the same helper, so the caller sees the sizes he asked for. The forms without Ex forward to
// the Ex forms with a fixed or discarded last argument.
constexpr int32_t kParamExtendedOptions = 9;
// Tested against each 32-bit half of the 64-bit option word in turn, so the mask itself has to fit
// in 32 bits.
constexpr uint32_t kImageOptionBits = 0x240;
// Covers bits 2 to 5 of the image argument; an image of 1, 2 or 3 has none of them and leaves the
// mode as the caller gave it.
constexpr uint32_t kImageArgumentBits = 0x3C;
constexpr uint32_t kTimeStampFlagA = 0x1;
constexpr uint32_t kTimeStampFlagB = 0x10;
// Sent by QxLv_ConfigureTrigger, whose argument list has no impedance.
constexpr uint32_t kDefaultExtImpedance = 1000000;

// Replaces `field` by `value` when they differ; `changed` records that one did.
template <typename Field, typename Value> void update(Field& field, Value value, bool& changed) {
    // The value is cast to the field's own type before the comparison. A signed -1 meant for an
    // unsigned 32-bit field is then compared as 0xFFFFFFFF, the form in which it would be stored,
    // and an equal value does not count as a change.
    const auto wanted = static_cast<Field>(value);
    if (field != wanted) {
        field = wanted;
        changed = true;
    }
}

// Sets or clears one bit and leaves the others alone. With word 0x5, bit 0x4 and set false, the
// word becomes 0x1 and the change is recorded; a second identical call finds the bit already clear
// and does nothing.
void updateBit(uint32_t& word, uint32_t bit, bool set, bool& changed) {
    if (((word & bit) != 0) != set) {
        word = set ? word | bit : word & ~bit;
        changed = true;
    }
}

// Boards whose single-record captures carry extra samples at the end: the depth and segment
// size the caller gives are the samples he wants, the record holds the extra ones as well.
int64_t extraLength(uint32_t h, uint32_t segmentCount, uint32_t mode) {
    QXSYSTEMINFO info{};
    // A system that cannot be read counts as one without extra samples, so the caller's lengths
    // pass through unaltered and no error is reported from here. Captures of more than one segment
    // have no extra samples on any board type.
    if (zarn::sdk::readSystemInfo(h, info) < 0 || segmentCount != 1)
        return 0;
    const uint32_t t = info.BoardType;
    // Type 5 lies in the first range and is padded; type 13 and type 0x8001 match no term and are
    // not.
    const bool padded = (t >= 1 && t <= 12) || t == 0x8000 || t == 0x8002 || t == 0x8007 ||
                        t == 0x8009 || t == 0x800B || t == 0x800C;
    if (!padded)
        return 0;
    // Bit 0 of the mode decides the amount: a mode of 1 gives 256 extra samples, a mode of 2 gives
    // 128.
    return (mode & 1) != 0 ? 256 : 128;
}

// The mode a caller's image argument asks for.
uint32_t modeWithImage(uint32_t h, uint32_t mode, int32_t image) {
    // Tested before the mask below, because -1 has all bits set and would otherwise be taken for
    // an image request.
    if (image == -1)
        return mode | qxdrv::kModeSoftwareAveraging;
    // Leaving here also spares the driver call for callers who ask for no image.
    if (image == 0 || (static_cast<uint32_t>(image) & kImageArgumentBits) == 0)
        return mode;
    uint64_t options = 0;
    // If the options cannot be read the mode goes on unchanged, so the configuration still
    // proceeds, only without an expert bit.
    if (QxGet(h, QX_GET_DRIVER_PARAM, kParamExtendedOptions, &options) < 0)
        return mode;
    // The low half is tested first and wins when both halves have a matching bit, so at most one
    // expert bit is added here.
    if ((static_cast<uint32_t>(options) & kImageOptionBits) != 0)
        return mode | qxdrv::kModeExpert1;
    // Options of 0x0000004000000000 have an empty low half and 0x40 in the high half; 0x40 is
    // within 0x240, so the second expert bit is chosen.
    if ((static_cast<uint32_t>(options >> 32) & kImageOptionBits) != 0)
        return mode | qxdrv::kModeExpert2;
    return mode;
}

// An unchanged record is not sent and the answer is kOk. Otherwise the caller gets the status of
// QxSet as it is, which may be a positive one.
int32_t storeIfChanged(uint32_t h, uint32_t id, void* record, bool changed) {
    return changed ? QxSet(h, static_cast<int32_t>(id), record) : kOk;
}

} // namespace

extern "C" {

// The order of the updates matters: the extra length depends on the segment count and the mode, so
// both must be in the record before depth and segment size are worked out.
int32_t QxLv_ConfigureAcquisition(uint32_t h, double sampleRate, int32_t externalClock,
                                  int32_t mode, int32_t segmentCount, double depth,
                                  double segmentSize, double triggerTimeout, double triggerHoldoff,
                                  double triggerDelay, int32_t image) {
    QXACQUISITIONCONFIG acq{};
    // The record is filled from the driver first, so fields without an argument go back with the
    // values they had.
    if (const int32_t read = zarn::sdk::readAcquisition(h, QX_CONFIG_PENDING, acq); read < 0)
        return read;
    bool changed = false;
    update(acq.SampleRate, toInt64(sampleRate), changed);
    update(acq.ExternalClock, externalClock, changed);
    // The image bits are merged into the mode before the comparison, so repeating a call with the
    // same image argument is not seen as a change.
    update(acq.Mode, modeWithImage(h, static_cast<uint32_t>(mode), image), changed);
    // A segment count of -1 keeps the pending count, which then also decides about the extra
    // samples below.
    if (segmentCount != -1)
        update(acq.SegmentCount, segmentCount, changed);
    // Taken from the record and not from the arguments, as the count may have been left alone and
    // the mode may have gained image bits.
    const int64_t extra = extraLength(h, acq.SegmentCount, acq.Mode);
    // On a padded board, a single record of 1024 samples with mode bit 0 set is stored as 1024 +
    // 256 = 1280.
    update(acq.Depth, toInt64(depth) + extra, changed);
    update(acq.SegmentSize, toInt64(segmentSize) + extra, changed);
    // The record holds tenths of the caller's unit: 1.5 becomes 15. Any negative timeout is
    // reduced to -1, and zero stays zero.
    const double timeout = triggerTimeout > 0 ? triggerTimeout * 10 : triggerTimeout < 0 ? -1 : 0;
    update(acq.TriggerTimeout, toInt64(timeout), changed);
    update(acq.TriggerDelay, toInt64(triggerDelay), changed);
    update(acq.TriggerHoldoff, toInt64(triggerHoldoff), changed);
    return storeIfChanged(h, qxdrv::kParamAcquisitionConfig, &acq, changed);
}

// Undoes the conversions of QxLv_ConfigureAcquisition on the committed record. When a check or the
// read fails, the call returns before any output is written.
int32_t QxLv_QueryAcquisition(uint32_t h, double* sampleRate, int32_t* externalClock, int32_t* mode,
                              int32_t* segmentCount, double* depth, double* segmentSize,
                              double* triggerTimeout, double* triggerHoldoff, double* triggerDelay,
                              int32_t* sampleResolution, int32_t* sampleOffset,
                              int32_t* sampleSize) {
    if (const int32_t checked = checkOutputs(
            {out(sampleRate), out(externalClock), out(mode), out(segmentCount), out(depth),
             out(segmentSize), out(triggerTimeout), out(triggerHoldoff), out(triggerDelay),
             out(sampleResolution), out(sampleOffset), out(sampleSize)});
        checked < 0)
        return checked;
    QXACQUISITIONCONFIG acq{};
    if (const int32_t read = zarn::sdk::readAcquisition(h, QX_CONFIG_COMMITTED, acq); read < 0)
        return read;
    // Worked out from the committed count and mode, the values that belong to the lengths being
    // corrected: a stored depth of 1280 with 256 extra samples is reported as 1024. The timeout is
    // likewise divided by 10, so 15 comes back as 1.5.
    const int64_t extra = extraLength(h, acq.SegmentCount, acq.Mode);
    *sampleRate = static_cast<double>(acq.SampleRate);
    *externalClock = static_cast<int32_t>(acq.ExternalClock);
    *mode = static_cast<int32_t>(acq.Mode);
    *segmentCount = static_cast<int32_t>(acq.SegmentCount);
    *depth = static_cast<double>(acq.Depth - extra);
    *segmentSize = static_cast<double>(acq.SegmentSize - extra);
    *triggerTimeout = acq.TriggerTimeout > 0   ? static_cast<double>(acq.TriggerTimeout) / 10
                      : acq.TriggerTimeout < 0 ? -1.0
                                               : 0.0;
    *triggerHoldoff = static_cast<double>(acq.TriggerHoldoff);
    *triggerDelay = static_cast<double>(acq.TriggerDelay);
    *sampleResolution = acq.SampleResolution;
    *sampleOffset = acq.SampleOffset;
    *sampleSize = static_cast<int32_t>(acq.SampleSize);
    return kOk;
}

// Coupling, differential and direct input share one word of the record, so they are merged bit by
// bit, while the remaining fields are replaced whole.
int32_t QxLv_ConfigureChannelEx(uint32_t h, int32_t channel, int32_t coupling, int32_t differential,
                                int32_t directAdc, int32_t inputRange, int32_t impedance,
                                int32_t dcOffset, int32_t filter) {
    QXCHANNELCONFIG ch{};
    if (const int32_t read =
            zarn::sdk::readChannel(h, QX_CONFIG_PENDING, static_cast<uint32_t>(channel), ch);
        read < 0)
        return read;
    bool changed = false;
    // Only the low two bits of the coupling argument are used. Higher bits are dropped here so
    // that they cannot disturb the flags kept in the same word.
    const uint32_t couplingBits = static_cast<uint32_t>(coupling) & 3;
    if ((ch.Coupling & 3) != couplingBits) {
        // The upper bits survive: a stored 0x12 with coupling 1 becomes 0x11.
        ch.Coupling = (ch.Coupling & ~3u) | couplingBits;
        changed = true;
    }
    // Exactly 1 turns the flag on; any other value, including other nonzero ones, turns it off.
    // The same holds for the direct input below.
    updateBit(ch.Coupling, qxdrv::kCouplingDifferential, differential == 1, changed);
    updateBit(ch.Coupling, qxdrv::kCouplingDirectAdc, directAdc == 1, changed);
    update(ch.InputRange, inputRange, changed);
    update(ch.Impedance, impedance, changed);
    update(ch.DcOffset, dcOffset, changed);
    if (ch.Filter != static_cast<uint32_t>(filter)) {
        ch.Filter = filter != 0 ? 1 : 0;
        changed = true;
    }
    return storeIfChanged(h, qxdrv::kParamChannelConfig, &ch, changed);
}

// Passes 0 as the filter, so a filter that was on in the pending record is switched off by this
// call.
int32_t QxLv_ConfigureChannel(uint32_t h, int32_t channel, int32_t coupling, int32_t differential,
                              int32_t directAdc, int32_t inputRange, int32_t impedance,
                              int32_t dcOffset) {
    return QxLv_ConfigureChannelEx(h, channel, coupling, differential, directAdc, inputRange,
                                   impedance, dcOffset, 0);
}

int32_t QxLv_QueryChannelEx(uint32_t h, int32_t channel, int32_t* coupling, int32_t* differential,
                            int32_t* directAdc, int32_t* inputRange, int32_t* impedance,
                            int32_t* dcOffset, int32_t* filter) {
    if (const int32_t checked =
            checkOutputs({out(coupling), out(differential), out(directAdc), out(inputRange),
                          out(impedance), out(dcOffset), out(filter)});
        checked < 0)
        return checked;
    QXCHANNELCONFIG ch{};
    if (const int32_t read =
            zarn::sdk::readChannel(h, QX_CONFIG_COMMITTED, static_cast<uint32_t>(channel), ch);
        read < 0)
        return read;
    *coupling = static_cast<int32_t>(ch.Coupling & 3);
    *differential = static_cast<int32_t>(ch.Coupling & qxdrv::kCouplingDifferential);
    *directAdc = static_cast<int32_t>(ch.Coupling & qxdrv::kCouplingDirectAdc);
    *inputRange = static_cast<int32_t>(ch.InputRange);
    *impedance = static_cast<int32_t>(ch.Impedance);
    *dcOffset = ch.DcOffset;
    *filter = static_cast<int32_t>(ch.Filter);
    return kOk;
}

int32_t QxLv_QueryChannel(uint32_t h, int32_t channel, int32_t* coupling, int32_t* differential,
                          int32_t* directAdc, int32_t* inputRange, int32_t* impedance,
                          int32_t* dcOffset) {
    // Receives the filter that this form does not report; the longer form demands a valid pointer
    // for every output.
    int32_t filter = 0;
    return QxLv_QueryChannelEx(h, channel, coupling, differential, directAdc, inputRange, impedance,
                               dcOffset, &filter);
}

int32_t QxLv_ConfigureTriggerEx(uint32_t h, int32_t trigger, int32_t condition, int32_t level,
                                int32_t source, int32_t extCoupling, int32_t extRange,
                                int32_t extImpedance) {
    // No argument here has a "leave as it is" value: each one replaces its field in the pending
    // record when it differs.
    QXTRIGGERCONFIG tr{};
    if (const int32_t read =
            zarn::sdk::readTrigger(h, QX_CONFIG_PENDING, static_cast<uint32_t>(trigger), tr);
        read < 0)
        return read;
    bool changed = false;
    update(tr.Condition, condition, changed);
    update(tr.Level, level, changed);
    update(tr.Source, source, changed);
    update(tr.ExtCoupling, extCoupling, changed);
    update(tr.ExtRange, extRange, changed);
    update(tr.ExtImpedance, extImpedance, changed);
    return storeIfChanged(h, qxdrv::kParamTriggerConfig, &tr, changed);
}

// Also replaces an impedance set earlier through the longer form by the default.
int32_t QxLv_ConfigureTrigger(uint32_t h, int32_t trigger, int32_t condition, int32_t level,
                              int32_t source, int32_t extCoupling, int32_t extRange) {
    return QxLv_ConfigureTriggerEx(h, trigger, condition, level, source, extCoupling, extRange,
                                   static_cast<int32_t>(kDefaultExtImpedance));
}

int32_t QxLv_QueryTriggerEx(uint32_t h, int32_t trigger, int32_t* condition, int32_t* level,
                            int32_t* source, int32_t* extCoupling, int32_t* extRange,
                            int32_t* extImpedance) {
    if (const int32_t checked = checkOutputs({out(condition), out(level), out(source),
                                              out(extCoupling), out(extRange), out(extImpedance)});
        checked < 0)
        return checked;
    QXTRIGGERCONFIG tr{};
    if (const int32_t read =
            zarn::sdk::readTrigger(h, QX_CONFIG_COMMITTED, static_cast<uint32_t>(trigger), tr);
        read < 0)
        return read;
    *condition = static_cast<int32_t>(tr.Condition);
    *level = tr.Level;
    *source = tr.Source;
    *extCoupling = static_cast<int32_t>(tr.ExtCoupling);
    *extRange = static_cast<int32_t>(tr.ExtRange);
    *extImpedance = static_cast<int32_t>(tr.ExtImpedance);
    return kOk;
}

int32_t QxLv_QueryTrigger(uint32_t h, int32_t trigger, int32_t* condition, int32_t* level,
                          int32_t* source, int32_t* extCoupling, int32_t* extRange) {
    // Gives the longer form a place for the impedance, which is then dropped.
    int32_t impedance = 0;
    return QxLv_QueryTriggerEx(h, trigger, condition, level, source, extCoupling, extRange,
                               &impedance);
}

// The time stamp settings are part of the acquisition record, so the whole pending record is read
// and sent back with this one field altered.
int32_t QxLv_ConfigureTmb(uint32_t h, uint8_t flagA, uint8_t flagB) {
    QXACQUISITIONCONFIG acq{};
    if (const int32_t read = zarn::sdk::readAcquisition(h, QX_CONFIG_PENDING, acq); read < 0)
        return read;
    bool changed = false;
    // The field is built from the two flags alone; any other bit it held is cleared.
    update(acq.TimeStampConfig,
           (flagA != 0 ? kTimeStampFlagA : 0u) | (flagB == 0 ? kTimeStampFlagB : 0u), changed);
    const int32_t stored = storeIfChanged(h, qxdrv::kParamAcquisitionConfig, &acq, changed);
    // Positive statuses of the driver are reduced to kOk here, unlike in the other Configure
    // calls.
    return stored < 0 ? stored : kOk;
}

int32_t QxLv_QueryTmbInfo(uint32_t h, uint8_t* flagA, uint8_t* flagB) {
    if (const int32_t checked = checkOutputs({out(flagA), out(flagB)}); checked < 0)
        return checked;
    QXACQUISITIONCONFIG acq{};
    if (const int32_t read = zarn::sdk::readAcquisition(h, QX_CONFIG_COMMITTED, acq); read < 0)
        return read;
    *flagA = (acq.TimeStampConfig & kTimeStampFlagA) != 0 ? 1 : 0;
    *flagB = (acq.TimeStampConfig & kTimeStampFlagB) != 0 ? 1 : 0;
    return kOk;
}

} // extern "C"
