// Captures and what comes of them: actions, sample transfers into NumPy arrays, the trigger
// source of each segment, and signal-file headers.

#include "sdk/pyzarn/methods.h"
#include "sdk/pyzarn/numpy_api.h"
#include "sdk/pyzarn/py_support.h"
#include "sdk/pyzarn/records.h"
#include "standins/qxssm/qxssm.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace pyzarn {

using namespace qxdrv;

namespace {

// Transfer modes a script may ask for.
constexpr uint32_t kTransferSamples = 0;
constexpr uint32_t kTransferTimeStamps = 2;
constexpr uint32_t kTransferSigned32 = 0x10;
constexpr uint32_t kTransferUnsigned32 = 0x30;

// Runs one driver action on the system whose handle is the only argument; Commit, StartCapture,
// ForceCapture and AbortCapture differ just in the constant they pass. Python's "I" format does no
// overflow check, so a handle wider than 32 bits is cut, not refused.
PyObject* act(PyObject* args, uint32_t action) {
    unsigned int handle = 0;
    if (!PyArg_ParseTuple(args, "I", &handle))
        return nullptr;
    // The lambda touches only plain integers. No Python object may be used inside withoutLock,
    // which holds for each driver call made through it here.
    return statusResult(withoutLock([&] { return QxDo(handle, static_cast<int32_t>(action)); }));
}

// NumPy type and byte width of one transferred element. A default-made value has type NPY_NOTYPE
// and width 0, so the type must be tested before the width is used as a divisor.
struct ElementType {
    int numpyType = NPY_NOTYPE; // NPY_NOTYPE: the mode or the sample size is not supported
    int64_t bytes = 0;
};

// The mode is compared as a whole number, not bit by bit, so 0x12 is unsupported although it holds
// the bits of both 0x10 and 2. The sample size counts only for mode 0: size 2 gives NPY_INT16,
// while size 3 gives the unsupported value.
ElementType elementFor(uint32_t mode, uint32_t sampleSize) {
    switch (mode) {
    case kTransferSamples:
        switch (sampleSize) {
        // One-byte samples are unsigned, whereas the two- and four-byte ones are signed.
        case 1:
            return {NPY_UINT8, 1};
        case 2:
            return {NPY_INT16, 2};
        case 4:
            return {NPY_INT32, 4};
        default:
            return {};
        }
    case kTransferSigned32:
        return {NPY_INT32, 4};
    case kTransferUnsigned32:
        return {NPY_UINT32, 4};
    case kTransferTimeStamps:
        return {NPY_INT64, 8};
    default:
        return {};
    }
}

// A dictionary of the signal-file description; false with an exception set.
bool fillSigInfo(PyObject* d, QXSIGFILEINFO& info) {
    // The chain stops at the first store that fails and leaves that exception set. Fields before
    // it may already be changed, which does no harm because the caller then drops the record.
    if (!storeSigned64(d, "SampleRate", info.SampleRate) ||
        !storeSigned64(d, "RecordStart", info.RecordStart) ||
        !storeSigned64(d, "RecordLength", info.RecordLength) ||
        !storeUnsigned32(d, "RecordCount", info.RecordCount) ||
        !storeUnsigned32(d, "SampleBits", info.SampleBits) ||
        !storeUnsigned32(d, "SampleSize", info.SampleSize) ||
        !storeSigned32(d, "SampleOffset", info.SampleOffset) ||
        !storeSigned32(d, "SampleRes", info.SampleRes) ||
        !storeUnsigned32(d, "Channel", info.Channel) ||
        !storeUnsigned32(d, "InputRange", info.InputRange) ||
        !storeSigned32(d, "DcOffset", info.DcOffset))
        return false;
    // The time stamp is a nested dictionary and optional: without it the fields keep the zeros the
    // caller gave them.
    PyObject* stamp = field(d, "TimeStamp");
    if (stamp == nullptr)
        return true;
    if (!PyDict_Check(stamp)) {
        PyErr_SetString(PyExc_TypeError, "Expecting a dictionary");
        return false;
    }
    // Holds a reference to the field, so the loop below writes straight into info even though it
    // sees each Part as const.
    struct Part {
        const char* key;
        uint16_t& slot;
    };
    for (const Part& part :
         {Part{"Hour", info.TimeStamp.Hour}, Part{"Minute", info.TimeStamp.Minute},
          Part{"Second", info.TimeStamp.Second},
          Part{"Point1Second", info.TimeStamp.Point1Second}}) {
        // The fields are 16 bits wide but the store helper works on 32, hence the local. It starts
        // from the present value, so a key that is not given writes the same value back.
        uint32_t value = part.slot;
        if (!storeUnsigned32(stamp, part.key, value))
            return false;
        part.slot = static_cast<uint16_t>(value);
    }
    return true;
}

} // namespace

PyObject* Commit(PyObject*, PyObject* args) {
    return act(args, kActionCommit);
}
PyObject* StartCapture(PyObject*, PyObject* args) {
    return act(args, kActionStart);
}
PyObject* ForceCapture(PyObject*, PyObject* args) {
    return act(args, kActionForce);
}
PyObject* AbortCapture(PyObject*, PyObject* args) {
    return act(args, kActionAbort);
}

// Returns a tuple of the array, the actual start and the actual length. The element type must be
// known before the length can be checked and the array made, so the acquisition record is read
// first, just for its SampleSize.
PyObject* TransferData(PyObject*, PyObject* args) {
    unsigned int handle = 0, mode = 0, segment = 0;
    unsigned short channel = 0;
    long long start = 0, length = 0;
    if (!PyArg_ParseTuple(args, "IHIILL", &handle, &channel, &mode, &segment, &start, &length))
        return nullptr;
    QXACQUISITIONCONFIG acquisition{};
    acquisition.Size = sizeof acquisition;
    if (const int32_t status = withoutLock(
            [&] { return QxGet(handle, QX_GET_ACQUISITION, QX_CONFIG_PENDING, &acquisition); });
        status < 0)
        return statusResult(status);
    const ElementType element = elementFor(mode, acquisition.SampleSize);
    if (element.numpyType == NPY_NOTYPE)
        return statusResult(kErrInvalidTransferMode);
    // Keeps length * bytes within npy_intp and makes the cast below lossless. With 8-byte elements
    // and a 64-bit npy_intp the largest length is 1152921504606846975. Zero and negative lengths
    // get the same status.
    if (length < 1 || length > NPY_MAX_INTP / element.bytes)
        return statusResult(kErrBufferTooSmall);

    // The array owns its data, from NumPy's allocator and freed with the array. It is not
    // cleared first: the driver writes it, and clearing would touch every page of a large
    // array once more (and keep NumPy from giving it huge pages). What a clipped sample
    // transfer leaves unwritten is cleared afterwards, so it reads 0.
    npy_intp elements = static_cast<npy_intp>(length);
    PyObject* array = PyArray_EMPTY(1, &elements, element.numpyType, 0);
    if (array == nullptr) {
        // NumPy's exception gives way to the driver's own status. It has to be cleared, since a
        // function must not return a value while an exception is pending.
        PyErr_Clear();
        return statusResult(kErrOutOfMemory);
    }
    QXTRANSFERREQUEST request{};
    request.Channel = channel;
    request.Mode = mode;
    request.Segment = segment;
    request.StartAddress = start;
    request.Length = length;
    // The driver writes directly into the array's memory. The reference held here keeps that
    // memory alive during the call, and no script has seen the array yet.
    request.Buffer = PyArray_DATA(reinterpret_cast<PyArrayObject*>(array));
    // Zeroed first, so a field the driver leaves unwritten comes back to the script as 0.
    QXTRANSFERRESULT result{};
    const int32_t status = withoutLock([&] { return QxTransfer(handle, &request, &result); });
    if (status < 0) {
        Py_DECREF(array);
        return statusResult(status);
    }
    // Sample transfers write ActualLength elements from the start of the buffer; a
    // time-stamp transfer leaves ActualLength unwritten, so it says nothing there.
    if (mode != kTransferTimeStamps && result.ActualLength >= 0 && result.ActualLength < length) {
        // Works in bytes: with length 1000, ActualLength 900 and 2-byte samples, 200 bytes are
        // cleared from offset 1800.
        auto* data = static_cast<char*>(request.Buffer);
        std::memset(data + result.ActualLength * element.bytes, 0,
                    static_cast<size_t>((length - result.ActualLength) * element.bytes));
    }
    // "N" gives our reference to the tuple; "O" would add one more and the array would never be
    // freed.
    return Py_BuildValue("NLL", array, static_cast<long long>(result.ActualStart),
                         static_cast<long long>(result.ActualLength));
}

// Returns a list with one integer for each segment asked for. It reads the committed record, where
// TransferData reads the pending one, because the default count is that of the configuration in
// force.
PyObject* GetTriggeredInfo(PyObject*, PyObject* args) {
    unsigned int handle = 0, startSegment = 0, count = 0;
    if (!PyArg_ParseTuple(args, "I|II", &handle, &startSegment, &count))
        return nullptr;
    QXACQUISITIONCONFIG acquisition{};
    acquisition.Size = sizeof acquisition;
    if (const int32_t status = withoutLock(
            [&] { return QxGet(handle, QX_GET_ACQUISITION, QX_CONFIG_COMMITTED, &acquisition); });
        status < 0)
        return statusResult(status);
    // Segments are numbered from 1, so an omitted or zero start means the first.
    if (startSegment == 0)
        startSegment = 1;
    if (count == 0)
        count = acquisition.SegmentCount;
    // Two bytes a segment, counted in 64 bits: the record's byte count is a u32.
    const uint64_t bytes = uint64_t{count} * sizeof(int16_t);
    // The limit must be tested before the cast to 32 bits below. A count of 2147483647 needs
    // 4294967294 bytes and passes; one more needs 4294967296 and is refused, as is the all-ones
    // count 4294967295 that stands for endless segments.
    auto memory = bytes <= UINT32_MAX ? scratch(static_cast<size_t>(bytes)) : nullptr;
    if (!memory)
        return statusResult(kErrOutOfMemory);
    TriggeredInfoRecord record{};
    record.Size = sizeof record;
    record.StartSegment = startSegment;
    record.Count = count;
    record.BufferBytes = static_cast<uint32_t>(bytes);
    record.Buffer = reinterpret_cast<int16_t*>(memory.get());
    if (const int32_t status = withoutLock(
            [&] { return QxGet(handle, QX_GET_SYSTEM_PARAM, kParamTriggeredInfo, &record); });
        status < 0)
        return statusResult(status);
    PyObject* list = PyList_New(count);
    if (list == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        int16_t source = 0;
        // Copied out instead of read through a cast pointer, so neither alignment nor the buffer's
        // element type matters.
        std::memcpy(&source, memory.get() + i * sizeof source, sizeof source);
        PyObject* value = PyLong_FromLong(source);
        if (value == nullptr) {
            // The list may be dropped half filled: slots not yet set are null, and the list's
            // release skips them.
            Py_DECREF(list);
            return nullptr;
        }
        // Takes over the reference to value, so there is no release here.
        PyList_SET_ITEM(list, i, value);
    }
    return list;
}

// Needs no system handle: the header is made from the dictionary and two optional texts alone. "U"
// accepts only str, so passing None for a text raises a TypeError.
PyObject* ConvertToSigHeader(PyObject*, PyObject* args) {
    PyObject* dictionary = nullptr;
    PyObject* commentText = nullptr;
    PyObject* nameText = nullptr;
    if (!PyArg_ParseTuple(args, "O|UU", &dictionary, &commentText, &nameText))
        return nullptr;
    if (!PyDict_Check(dictionary)) {
        PyErr_SetString(PyExc_TypeError, "Expecting a dictionary");
        return nullptr;
    }
    // These values stand wherever the dictionary has no key, so an empty dictionary still gives a
    // complete description.
    QXSIGFILEINFO info{};
    info.size = sizeof info;
    info.SampleRate = 10000000;
    info.RecordStart = 0;
    info.RecordLength = 8160;
    info.RecordCount = 1;
    info.SampleBits = 14;
    info.SampleSize = 2;
    info.SampleOffset = -4;
    info.SampleRes = -32768;
    info.Channel = 1;
    info.InputRange = 2000;
    info.DcOffset = 0;
    if (!fillSigInfo(dictionary, info))
        return nullptr;
    // The header holds its texts in the ANSI code page.
    std::string comment, name;
    // A text that is not given stays an empty string, and the driver gets a terminated string
    // instead of null.
    if ((commentText != nullptr && !ansiBytes(commentText, comment)) ||
        (nameText != nullptr && !ansiBytes(nameText, name)))
        return nullptr;

    npy_intp bytes = QX_SIG_HEADER_SIZE;
    // Cleared from the start, unlike the array in TransferData, so header bytes the driver does
    // not write read 0.
    PyObject* header = PyArray_ZEROS(1, &bytes, NPY_UINT8, 0);
    if (header == nullptr)
        return nullptr;
    void* data = PyArray_DATA(reinterpret_cast<PyArrayObject*>(header));
    const int32_t status = QxConvertToSigHeader(data, &info, comment.data(), name.data());
    if (status < 0) {
        Py_DECREF(header);
        return statusResult(status);
    }
    return header;
}

} // namespace pyzarn
