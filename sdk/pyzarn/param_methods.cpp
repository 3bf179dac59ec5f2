// Single parameters of a system: modes, counts and sizes read with QxGet (selector 0) and
// set with QxSet.

#include "sdk/pyzarn/methods.h"
#include "sdk/pyzarn/py_support.h"
#include "sdk/pyzarn/records.h"
#include "standins/qxssm/qxssm.h"

#include <cstdint>

namespace pyzarn {

using namespace qxdrv;

namespace {

// The "I" format does no overflow check, so a Python -1 arrives as 4294967295. When this returns
// false the Python exception is already set, and the caller has to return nullptr without making
// an API call.
bool parseHandle(PyObject* args, unsigned int& handle) {
    return PyArg_ParseTuple(args, "I", &handle) != 0;
}

// The type of value fixes how many bytes the API may write, because QxGet receives only an
// address. It must match the width noted beside the id in records.h: int64_t for the 64-bit ids,
// uint32_t for the u32 ones. Clearing it first keeps stale stack contents out of the result.
template <typename Value> int32_t readParam(uint32_t handle, int32_t id, Value& value) {
    value = Value{};
    return withoutLock([&] { return QxGet(handle, QX_GET_SYSTEM_PARAM, id, &value); });
}

// For ids that carry no record: the id alone is the request, so the data pointer is null and the
// script passes nothing but the handle.
PyObject* setWithoutRecord(PyObject* args, int32_t id) {
    unsigned int handle = 0;
    if (!parseHandle(args, handle))
        return nullptr;
    return statusResult(withoutLock([&] { return QxSet(handle, id, nullptr); }));
}

// The "i" format raises OverflowError for a value outside the signed 32-bit range, so nothing is
// sent in that case.
PyObject* setSigned(PyObject* args, int32_t id) {
    unsigned int handle = 0;
    int value = 0;
    if (!PyArg_ParseTuple(args, "Ii", &handle, &value))
        return nullptr;
    int32_t word = value;
    return statusResult(withoutLock([&] { return QxSet(handle, id, &word); }));
}

// A negative status is returned as an ordinary int instead of being raised, so scripts have to
// test the sign of the result. Zero and positive statuses count as success and are dropped in
// favour of the value.
PyObject* get64(PyObject* args, int32_t id) {
    unsigned int handle = 0;
    if (!parseHandle(args, handle))
        return nullptr;
    int64_t value = 0;
    if (const int32_t status = readParam(handle, id, value); status < 0)
        return statusResult(status);
    return PyLong_FromLongLong(value);
}

// The u32 parameter as a signed int (modes) or an unsigned one (counts and sizes).
PyObject* get32(PyObject* args, int32_t id, bool asUnsigned) {
    unsigned int handle = 0;
    if (!parseHandle(args, handle))
        return nullptr;
    uint32_t value = 0;
    if (const int32_t status = readParam(handle, id, value); status < 0)
        return statusResult(status);
    // The same 32 bits give different numbers: 0xFFFFFFFF becomes 4294967295 when unsigned and -1
    // when signed. Sizes of 2^31 and above therefore stay positive, while a mode set through
    // setSigned reads back with its sign.
    return asUnsigned ? PyLong_FromUnsignedLong(value)
                      : PyLong_FromLong(static_cast<int32_t>(value));
}

} // namespace

PyObject* SetDataPackingMode(PyObject*, PyObject* args) {
    return setSigned(args, kParamDataPackingMode);
}

PyObject* SetStreamingCaptureMode(PyObject*, PyObject* args) {
    return setSigned(args, kParamStreamingCaptureMode);
}

// Unlike setSigned, the count is parsed with "I", so it wraps instead of raising: -1 is sent as
// 4294967295.
PyObject* SetMulRecAverageCount(PyObject*, PyObject* args) {
    unsigned int handle = 0, count = 0;
    if (!PyArg_ParseTuple(args, "II", &handle, &count))
        return nullptr;
    uint32_t word = count;
    return statusResult(
        withoutLock([&] { return QxSet(handle, kParamMulRecAverageCount, &word); }));
}

PyObject* SetIdentifyLed(PyObject*, PyObject* args) {
    return setWithoutRecord(args, kParamIdentifyLed);
}

PyObject* SetOneSampleResolution(PyObject*, PyObject* args) {
    return setWithoutRecord(args, kParamOneSampleResolution);
}

PyObject* GetExtendedBoardOptions(PyObject*, PyObject* args) {
    return get64(args, kParamExtendedBoardOptions);
}

PyObject* GetStreamTotalDataSizeInBytes(PyObject*, PyObject* args) {
    return get64(args, kParamStreamTotalBytes);
}

PyObject* GetStreamSegmentDataSizeInSamples(PyObject*, PyObject* args) {
    return get64(args, kParamStreamSegmentSamples);
}

PyObject* GetTimeStampFrequency(PyObject*, PyObject* args) {
    return get64(args, kParamTimeStampFrequency);
}

PyObject* GetDataPackingMode(PyObject*, PyObject* args) {
    return get32(args, kParamDataPackingMode, false);
}

PyObject* GetStreamingCaptureMode(PyObject*, PyObject* args) {
    return get32(args, kParamStreamingCaptureMode, false);
}

PyObject* GetSegmentTailSizeInBytes(PyObject*, PyObject* args) {
    return get32(args, kParamSegmentTailBytes, true);
}

PyObject* GetMulRecAverageCount(PyObject*, PyObject* args) {
    return get32(args, kParamMulRecAverageCount, true);
}

PyObject* GetDataFormatInfo(PyObject*, PyObject* args) {
    unsigned int handle = 0;
    if (!parseHandle(args, handle))
        return nullptr;
    DataFormatRecord r{};
    // Size has to be filled in before the call. readParam cannot be used here, since it clears the
    // record and would wipe this field.
    r.Size = sizeof r;
    if (const int32_t status = withoutLock(
            [&] { return QxGet(handle, QX_GET_SYSTEM_PARAM, kParamDataFormatInfo, &r); });
        status < 0)
        return statusResult(status);
    // The format letters follow the field types: "i" for the two signed fields keeps a negative
    // offset negative, where "I" would turn -1 into 4294967295.
    return Py_BuildValue("{s:I,s:I,s:I,s:I,s:i,s:i}", "Signed", r.Signed, "Packed", r.Packed,
                         "SampleBits", r.SampleBits, "SampleSizeBits", r.SampleSizeBits,
                         "SampleOffset", r.SampleOffset, "SampleResolution", r.SampleResolution);
}

} // namespace pyzarn
