// Systems: enumeration, lending, information records and the texts of status codes.

#include "sdk/pyzarn/methods.h"
#include "sdk/pyzarn/py_support.h"
#include "standins/qxssm/qxssm.h"

#include <cstdint>
#include <cstring>

namespace pyzarn {

using namespace qxdrv;

namespace {

// Units of the UTF-16 buffer that receives an error text.
constexpr int32_t kErrorTextUnits = 255;

// Clears the record and sets its Size before the call. Callers use the other fields only when the
// returned status is not negative.
int32_t readSystemInfo(uint32_t handle, QXSYSTEMINFO& info) {
    info = QXSYSTEMINFO{};
    info.Size = sizeof info;
    return withoutLock([&] { return QxGetSystemInfo(handle, &info); });
}

PyObject* boardDictionary(const QXBOARDINFO& b) {
    PyObject* serial = ansiText(b.SerialNumber, sizeof b.SerialNumber);
    if (serial == nullptr)
        return nullptr;
    // "N" hands the reference to serial over to the dictionary, so it must not be released here
    // afterwards; "s:O" would leak it.
    return Py_BuildValue("{s:I,s:N,s:I,s:I,s:I,s:I,s:I,s:I,s:I,s:I}", "BoardType", b.BoardType,
                         "SerialNumber", serial, "BaseBoardVersion", b.BaseBoardVersion,
                         "BaseBoardFirmwareVersion", b.BaseBoardFirmwareVersion,
                         "AddonBoardVersion", b.AddonBoardVersion, "AddonBoardFirmwareVersion",
                         b.AddonBoardFirmwareVersion, "AddonFwOptions", b.AddonFwOptions,
                         "BaseBoardFwOptions", b.BaseBoardFwOptions, "AddonHwOptions",
                         b.AddonHwOptions, "BaseBoardHwOptions", b.BaseBoardHwOptions);
}

} // namespace

PyObject* Initialize(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    return statusResult(withoutLock([] { return QxInitialize(); }));
}

PyObject* GetSystem(PyObject*, PyObject* args) {
    unsigned int boardType = 0, channels = 0, sampleBits = 0;
    short index = 0;
    // "h" raises OverflowError for an index outside -32768 to 32767, while the three "I" values
    // wrap silently.
    if (!PyArg_ParseTuple(args, "IIIh", &boardType, &channels, &sampleBits, &index))
        return nullptr;
    uint32_t handle = 0;
    const int32_t status =
        withoutLock([&] { return QxGetSystem(&handle, boardType, channels, sampleBits, index); });
    if (status < 0)
        return statusResult(status);
    // Returned unsigned so that a large handle cannot be mistaken for an error: 0x80000001 gives
    // 2147483649, not a negative number.
    return PyLong_FromUnsignedLong(handle);
}

PyObject* FreeSystem(PyObject*, PyObject* args) {
    unsigned int handle = 0;
    if (!PyArg_ParseTuple(args, "I", &handle))
        return nullptr;
    return statusResult(withoutLock([&] { return QxFreeSystem(handle); }));
}

PyObject* GetSystemInfo(PyObject*, PyObject* args) {
    unsigned int handle = 0;
    if (!PyArg_ParseTuple(args, "I", &handle))
        return nullptr;
    QXSYSTEMINFO info;
    if (const int32_t status = readSystemInfo(handle, info); status < 0)
        return statusResult(status);
    PyObject* name = ansiText(info.BoardName, sizeof info.BoardName);
    if (name == nullptr)
        return nullptr;
    // "L" reads a long long from the variable arguments, hence the cast of MaxMemory. "N" passes
    // ownership of name to the dictionary.
    return Py_BuildValue("{s:L,s:I,s:i,s:I,s:i,s:I,s:N,s:I,s:I,s:I,s:I,s:I}", "MaxMemory",
                         static_cast<long long>(info.MaxMemory), "SampleBits", info.SampleBits,
                         "SampleResolution", info.SampleResolution, "SampleSize", info.SampleSize,
                         "SampleOffset", info.SampleOffset, "BoardType", info.BoardType,
                         "BoardName", name, "AddonOptions", info.AddonOptions, "BaseBoardOptions",
                         info.BaseBoardOptions, "TriggerMachineCount", info.TriggerMachineCount,
                         "ChannelCount", info.ChannelCount, "BoardCount", info.BoardCount);
}

// Works in two calls: the system information gives the board count, which sizes a buffer that is
// prepared entry by entry and then filled by QxGet. The result is a list with one dictionary per
// board, in entry order.
PyObject* GetBoardsInfo(PyObject*, PyObject* args) {
    unsigned int handle = 0;
    if (!PyArg_ParseTuple(args, "I", &handle))
        return nullptr;
    QXSYSTEMINFO info;
    if (const int32_t status = readSystemInfo(handle, info); status < 0)
        return statusResult(status);
    // 64-bit arithmetic: a board count near 2^32 must not wrap into a small buffer.
    const uint64_t bytes = qxBoardsInfoSize(info.BoardCount);
    // A size above UINT32_MAX is refused without trying to allocate, and ends in the same
    // out-of-memory status as a failed allocation.
    auto memory = bytes <= UINT32_MAX ? scratch(static_cast<size_t>(bytes)) : nullptr;
    if (!memory)
        return statusResult(kErrOutOfMemory);
    auto* boards = reinterpret_cast<QXBOARDSINFO*>(memory.get());
    boards->BoardCount = info.BoardCount;
    for (uint32_t i = 0; i < info.BoardCount; ++i) {
        QXBOARDINFO* entry = qxBoardsInfoEntry(boards, i);
        // Each entry carries its own Size and the number of the board it asks for. Board numbers
        // start at 1, so entry 0 asks for board 1.
        entry->Size = sizeof(QXBOARDINFO);
        entry->BoardIndex = i + 1;
    }
    if (const int32_t status =
            withoutLock([&] { return QxGet(handle, QX_GET_BOARDS_INFO, 0, boards); });
        status < 0)
        return statusResult(status);
    PyObject* list = PyList_New(info.BoardCount);
    if (list == nullptr)
        return nullptr;
    // Bounded by info.BoardCount, the count the buffer and list were sized with, and not by the
    // field in the buffer that was passed to the API.
    for (uint32_t i = 0; i < info.BoardCount; ++i) {
        QXBOARDINFO entry;
        std::memcpy(&entry, qxBoardsInfoEntry(boards, i), sizeof entry);
        PyObject* board = boardDictionary(entry);
        if (board == nullptr) {
            // Releasing the list also releases the dictionaries already stored; slots not yet
            // filled are null, which the list's cleanup accepts.
            Py_DECREF(list);
            return nullptr;
        }
        // Takes over the reference to board, so there is no Py_DECREF on this path.
        PyList_SET_ITEM(list, i, board);
    }
    return list;
}

// The status is itself the answer, so states and errors reach the script through the same int.
PyObject* GetStatus(PyObject*, PyObject* args) {
    unsigned int handle = 0;
    if (!PyArg_ParseTuple(args, "I", &handle))
        return nullptr;
    return statusResult(withoutLock([&] { return QxGetStatus(handle); }));
}

PyObject* GetErrorString(PyObject*, PyObject* args) {
    int code = 0;
    if (!PyArg_ParseTuple(args, "i", &code))
        return nullptr;
    // Zero-filled, so units the call leaves unwritten end the text in the scan below.
    char16_t text[kErrorTextUnits] = {};
    const int32_t status = QxGetErrorStringW(code, text, kErrorTextUnits);
    if (status < 0)
        return statusResult(status);
    size_t units = 0;
    // The limit is tested before the unit is read, so a text that fills all 255 units without a
    // terminator does not run past the array.
    while (units < kErrorTextUnits && text[units] != u'\0')
        ++units;
    int byteOrder = -1; // little-endian, as the API writes it
    // The length is in bytes: 3 units make 6. With "replace", an unpaired surrogate, such as one
    // left by a cut at the buffer's end, becomes U+FFFD instead of raising an exception.
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text),
                                 static_cast<Py_ssize_t>(units * sizeof(char16_t)), "replace",
                                 &byteOrder);
}

} // namespace pyzarn
