// Records as dictionaries: the acquisition, channel, trigger and FFT configurations. A Set
// method checks the whole dictionary first, reads the current record, changes only the keys
// given and always sends the record.

#include "sdk/pyzarn/methods.h"
#include "sdk/pyzarn/py_support.h"
#include "sdk/pyzarn/records.h"
#include "standins/qxssm/qxssm.h"

#include <cstdint>

namespace pyzarn {

using namespace qxdrv;

namespace {

// Clears the record and sets its Size before the call, since the driver is told the record's size
// through that field. The contents count only when the returned status is not negative.
int32_t readAcquisition(uint32_t handle, int32_t config, QXACQUISITIONCONFIG& record) {
    record = QXACQUISITIONCONFIG{};
    record.Size = sizeof record;
    return withoutLock([&] { return QxGet(handle, QX_GET_ACQUISITION, config, &record); });
}

// The index goes in after the reset, which would wipe it. SetChannelConfig later sends this same
// record, so the index also tells the driver which channel to change.
int32_t readChannel(uint32_t handle, uint32_t channel, int32_t config, QXCHANNELCONFIG& record) {
    record = QXCHANNELCONFIG{};
    record.Size = sizeof record;
    record.ChannelIndex = channel;
    return withoutLock([&] { return QxGet(handle, QX_GET_CHANNEL, config, &record); });
}

// Works as readChannel does, with the trigger's index naming the record to read and later to send.
int32_t readTrigger(uint32_t handle, uint32_t trigger, int32_t config, QXTRIGGERCONFIG& record) {
    record = QXTRIGGERCONFIG{};
    record.Size = sizeof record;
    record.TriggerIndex = trigger;
    return withoutLock([&] { return QxGet(handle, QX_GET_TRIGGER, config, &record); });
}

// Takes no pending or committed choice: the FFT record is a system parameter, and its id fills the
// argument where the other readers pass the configuration.
int32_t readFft(uint32_t handle, FftConfigRecord& record) {
    record = FftConfigRecord{};
    record.Size = sizeof record;
    return withoutLock(
        [&] { return QxGet(handle, QX_GET_SYSTEM_PARAM, kParamFftConfig, &record); });
}

// The record goes as an untyped pointer, so the compiler cannot check that it fits the id. Each
// caller must pair them correctly.
int32_t send(uint32_t handle, int32_t id, void* record) {
    return withoutLock([&] { return QxSet(handle, id, record); });
}

// The 64-bit segment count of a script in the record's low word and high word.
bool storeSegmentCount(PyObject* dictionary, QXACQUISITIONCONFIG& record) {
    // Without the key, both words stay as they were read from the driver.
    PyObject* value = field(dictionary, "SegmentCount");
    if (value == nullptr)
        return true;
    int64_t count = 0;
    if (!toSigned64(value, count)) {
        // Counts of 2^63 and above arrive as unsigned values.
        if (!PyErr_ExceptionMatches(PyExc_OverflowError))
            return false;
        PyErr_Clear();
        // All ones is both the error result and the valid value 2^64 - 1, so only a pending
        // exception tells them apart. The valid one becomes -1 in the cast and is then handled as
        // -1 below.
        const unsigned long long wide = PyLong_AsUnsignedLongLong(value);
        if (wide == static_cast<unsigned long long>(-1) && PyErr_Occurred())
            return false;
        count = static_cast<int64_t>(wide);
    }
    // -1 is the one count stored with a negative high word. Without this branch the last step
    // would turn the high word into 0 and leave a plain 4294967295.
    if (count == -1) {
        record.SegmentCount = UINT32_MAX;
        record.SegmentCountHigh = -1;
        return true;
    }
    // Shifted as unsigned, so no sign bits are drawn in. A count of 4294967301 gives high word 1
    // and low word 5.
    const int32_t high = static_cast<int32_t>(static_cast<uint64_t>(count) >> 32);
    record.SegmentCount = static_cast<uint32_t>(count);
    // Keeps the high word from being negative for anything but -1: a count of -2 is stored as
    // 4294967294 with high word 0.
    record.SegmentCountHigh = high < 1 ? 0 : high;
    return true;
}

// Stops at the first value that fails. The record may then be partly changed, but
// SetAcquisitionConfig returns without sending it.
bool storeAcquisition(PyObject* d, QXACQUISITIONCONFIG& r) {
    // ExtClockSampleSkip, SampleBits, SampleResolution, SampleSize and SampleOffset describe
    // the system; they are accepted and left as the system has them.
    return storeSigned64(d, "SampleRate", r.SampleRate) &&
           storeUnsigned32(d, "ExternalClock", r.ExternalClock) &&
           storeUnsigned32(d, "Mode", r.Mode) && storeSegmentCount(d, r) &&
           storeSigned64(d, "Depth", r.Depth) && storeSigned64(d, "SegmentSize", r.SegmentSize) &&
           storeSigned64(d, "TriggerTimeout", r.TriggerTimeout) &&
           storeSigned64(d, "TriggerDelay", r.TriggerDelay) &&
           storeSigned64(d, "TriggerHoldoff", r.TriggerHoldoff) &&
           storeUnsigned32(d, "TimeStampConfig", r.TimeStampConfig);
}

// Leaves ChannelIndex alone, so the channel is chosen by the method's argument and not by the
// dictionary.
bool storeChannel(PyObject* d, QXCHANNELCONFIG& r) {
    return storeUnsigned32(d, "InputRange", r.InputRange) &&
           storeUnsigned32(d, "Impedance", r.Impedance) && storeUnsigned32(d, "Filter", r.Filter) &&
           storeSigned32(d, "DcOffset", r.DcOffset) && storeUnsigned32(d, "Coupling", r.Coupling);
}

// Level and Source go through the signed store, so both may be negative; the other fields are
// unsigned.
bool storeTrigger(PyObject* d, QXTRIGGERCONFIG& r) {
    return storeUnsigned32(d, "Condition", r.Condition) && storeSigned32(d, "Level", r.Level) &&
           storeSigned32(d, "Source", r.Source) &&
           storeUnsigned32(d, "ExtCoupling", r.ExtCoupling) &&
           storeUnsigned32(d, "ExtRange", r.ExtRange) &&
           storeUnsigned32(d, "ExtImpedance", r.ExtImpedance) &&
           storeUnsigned32(d, "Relation", r.Relation);
}

bool storeFft(PyObject* d, FftConfigRecord& r) {
    // FftSize has 16 bits in the record while the helper stores 32, so it passes through a local.
    // That starts from the present size, which therefore survives when the key is missing.
    uint32_t size = r.FftSize;
    if (!storeUnsigned32(d, "FftSize", size))
        return false;
    r.FftSize = static_cast<uint16_t>(size);
    return storeSigned32(d, "Enable", r.Enable) && storeSigned32(d, "Average", r.Average) &&
           storeSigned32(d, "RealOnly", r.RealOnly) && storeSigned32(d, "Windowing", r.Windowing) &&
           storeSigned32(d, "IFft", r.IFft) && storeSigned32(d, "FftMr", r.FftMr);
}

// The 64-bit count the record's two words stand for.
unsigned long long segmentCountOf(const QXACQUISITIONCONFIG& r) {
    // Taken as unsigned first, so that a high word of -1 compares as all ones and no sign bits
    // spread into the 64-bit result.
    const auto high = static_cast<uint32_t>(r.SegmentCountHigh);
    // The mark for endless segments reads back as 4294967295, not as -1, and the low word is not
    // looked at.
    if (high == UINT32_MAX)
        return high;
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High word 1
    // and low word 5 give 4294967301.
    if (high != 0)
        return (static_cast<unsigned long long>(high) << 32) | r.SegmentCount;
    return r.SegmentCount;
}

} // namespace

// The configuration is optional and defaults to the pending one, the same record that
// SetAcquisitionConfig starts from.
PyObject* GetAcquisitionConfig(PyObject*, PyObject* args) {
    unsigned int handle = 0;
    int config = QX_CONFIG_PENDING;
    if (!PyArg_ParseTuple(args, "I|i", &handle, &config))
        return nullptr;
    QXACQUISITIONCONFIG r;
    if (const int32_t status = readAcquisition(handle, config, r); status < 0)
        return statusResult(status);
    // Variadic arguments are not converted, so each format letter must match its argument's type
    // and place. That is why the 64-bit fields are cast to long long, and the segment count uses
    // "K", being unsigned.
    return Py_BuildValue("{s:L,s:I,s:I,s:I,s:I,s:i,s:I,s:K,s:L,s:L,s:L,s:L,s:L,s:i,s:I}",
                         "SampleRate", static_cast<long long>(r.SampleRate), "ExternalClock",
                         r.ExternalClock, "ExtClockSampleSkip", r.ExtClockSampleSkip, "Mode",
                         r.Mode, "SampleBits", r.SampleBits, "SampleResolution", r.SampleResolution,
                         "SampleSize", r.SampleSize, "SegmentCount", segmentCountOf(r), "Depth",
                         static_cast<long long>(r.Depth), "SegmentSize",
                         static_cast<long long>(r.SegmentSize), "TriggerTimeout",
                         static_cast<long long>(r.TriggerTimeout), "TriggerDelay",
                         static_cast<long long>(r.TriggerDelay), "TriggerHoldoff",
                         static_cast<long long>(r.TriggerHoldoff), "SampleOffset", r.SampleOffset,
                         "TimeStampConfig", r.TimeStampConfig);
}

// Starts from the pending record, so values set earlier but not yet committed are carried along.
// The dictionary is checked before the driver is called at all.
PyObject* SetAcquisitionConfig(PyObject*, PyObject* args) {
    unsigned int handle = 0;
    PyObject* dictionary = nullptr;
    if (!PyArg_ParseTuple(args, "IO", &handle, &dictionary))
        return nullptr;
    if (!checkRecordDictionary(dictionary, kAcquisitionKeys, "AcquisitionConfig"))
        return nullptr;
    QXACQUISITIONCONFIG r;
    if (const int32_t status = readAcquisition(handle, QX_CONFIG_PENDING, r); status < 0)
        return statusResult(status);
    // Only the local copy has changed at this point, so a bad value leaves the driver's
    // configuration as it was.
    if (!storeAcquisition(dictionary, r))
        return nullptr;
    // The same id serves for reading and for setting the record.
    return statusResult(send(handle, QX_GET_ACQUISITION, &r));
}

PyObject* GetChannelConfig(PyObject*, PyObject* args) {
    unsigned int handle = 0, channel = 0;
    int config = QX_CONFIG_PENDING;
    if (!PyArg_ParseTuple(args, "II|i", &handle, &channel, &config))
        return nullptr;
    QXCHANNELCONFIG r;
    if (const int32_t status = readChannel(handle, channel, config, r); status < 0)
        return statusResult(status);
    // Coupling is unsigned in the record but goes out as a signed "i", hence the cast.
    return Py_BuildValue("{s:I,s:I,s:I,s:i,s:i}", "InputRange", r.InputRange, "Impedance",
                         r.Impedance, "Filter", r.Filter, "DcOffset", r.DcOffset, "Coupling",
                         static_cast<int>(r.Coupling));
}

// Follows the same check, read, merge and send order as SetAcquisitionConfig, for the one channel
// named by the second argument.
PyObject* SetChannelConfig(PyObject*, PyObject* args) {
    unsigned int handle = 0, channel = 0;
    PyObject* dictionary = nullptr;
    if (!PyArg_ParseTuple(args, "IIO", &handle, &channel, &dictionary))
        return nullptr;
    if (!checkRecordDictionary(dictionary, kChannelKeys, "ChannelConfig"))
        return nullptr;
    QXCHANNELCONFIG r;
    if (const int32_t status = readChannel(handle, channel, QX_CONFIG_PENDING, r); status < 0)
        return statusResult(status);
    if (!storeChannel(dictionary, r))
        return nullptr;
    return statusResult(send(handle, QX_GET_CHANNEL, &r));
}

PyObject* GetTriggerConfig(PyObject*, PyObject* args) {
    unsigned int handle = 0, trigger = 0;
    int config = QX_CONFIG_PENDING;
    if (!PyArg_ParseTuple(args, "II|i", &handle, &trigger, &config))
        return nullptr;
    QXTRIGGERCONFIG r;
    if (const int32_t status = readTrigger(handle, trigger, config, r); status < 0)
        return statusResult(status);
    // Level and Source use "i" so that negative values keep their sign.
    return Py_BuildValue("{s:I,s:i,s:i,s:I,s:I,s:I,s:I}", "Condition", r.Condition, "Level",
                         r.Level, "Source", r.Source, "ExtCoupling", r.ExtCoupling, "ExtRange",
                         r.ExtRange, "ExtImpedance", r.ExtImpedance, "Relation", r.Relation);
}

// The trigger index must reach readTrigger, which puts it in the record; neither the dictionary
// nor storeTrigger supplies it.
PyObject* SetTriggerConfig(PyObject*, PyObject* args) {
    unsigned int handle = 0, trigger = 0;
    PyObject* dictionary = nullptr;
    if (!PyArg_ParseTuple(args, "IIO", &handle, &trigger, &dictionary))
        return nullptr;
    if (!checkRecordDictionary(dictionary, kTriggerKeys, "TriggerConfig"))
        return nullptr;
    QXTRIGGERCONFIG r;
    if (const int32_t status = readTrigger(handle, trigger, QX_CONFIG_PENDING, r); status < 0)
        return statusResult(status);
    if (!storeTrigger(dictionary, r))
        return nullptr;
    return statusResult(send(handle, QX_GET_TRIGGER, &r));
}

// Also serves the script name SetFftWindowConfig, so a change here alters both entries of the
// method table.
PyObject* SetFftConfig(PyObject*, PyObject* args) {
    unsigned int handle = 0;
    PyObject* dictionary = nullptr;
    if (!PyArg_ParseTuple(args, "IO", &handle, &dictionary))
        return nullptr;
    if (!checkRecordDictionary(dictionary, kFftKeys, "FftConfig"))
        return nullptr;
    FftConfigRecord r;
    if (const int32_t status = readFft(handle, r); status < 0)
        return statusResult(status);
    if (!storeFft(dictionary, r))
        return nullptr;
    // Here the parameter's id is the command itself, whereas readFft passes it as the argument of
    // QX_GET_SYSTEM_PARAM.
    return statusResult(send(handle, kParamFftConfig, &r));
}

PyObject* GetFftConfig(PyObject*, PyObject* args) {
    unsigned int handle = 0;
    if (!PyArg_ParseTuple(args, "I", &handle))
        return nullptr;
    FftConfigRecord r;
    if (const int32_t status = readFft(handle, r); status < 0)
        return statusResult(status);
    // FftSize is the record's one 16-bit field, hence "H"; the other values are signed 32-bit.
    return Py_BuildValue("{s:H,s:i,s:i,s:i,s:i,s:i,s:i}", "FftSize", r.FftSize, "Enable", r.Enable,
                         "Average", r.Average, "RealOnly", r.RealOnly, "Windowing", r.Windowing,
                         "IFft", r.IFft, "FftMr", r.FftMr);
}

} // namespace pyzarn
