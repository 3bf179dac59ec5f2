// Capabilities of a system, by category: tables of (text, value) pairs, bit masks as named
// modes, single values and support tests.

#include "sdk/pyzarn/methods.h"
#include "sdk/pyzarn/py_support.h"
#include "standins/qxssm/qxssm.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace pyzarn {

using namespace qxdrv;

namespace {

constexpr uint32_t kCapsFilterCutoffs = 0xA0000;
constexpr uint32_t kCapsTriggerSources = 0x90000;
constexpr uint32_t kCapsAuxIo = 0xF0000;

// A capability answered as a table: the byte count first, then the table.
struct Table {
    // Owns the buffer; entries built from it copy what they need. Null when the size query or the
    // allocation failed.
    std::unique_ptr<unsigned char[]> bytes;
    uint32_t size = 0;
    int32_t status = kSuccess;
};

// Asks twice: a null buffer obtains the byte count, then a buffer of that size is filled. Callers
// must check status before using the bytes. The lambdas given to withoutLock here and below work
// on plain C++ data and touch no Python objects.
Table readTable(uint32_t handle, uint32_t capsId) {
    Table table;
    uint32_t size = 0;
    table.status = withoutLock([&] { return QxGetSystemCaps(handle, capsId, nullptr, &size); });
    if (table.status < 0)
        return table;
    table.bytes = scratch(size);
    if (!table.bytes) {
        table.status = kErrOutOfMemory;
        return table;
    }
    // Goes in as the capacity and comes back as the count the API reports.
    uint32_t filled = size;
    table.status =
        withoutLock([&] { return QxGetSystemCaps(handle, capsId, table.bytes.get(), &filled); });
    // The smaller count wins. If 264 bytes were allocated and the second call reports 396, size
    // stays 264 and no reader runs past the buffer.
    table.size = std::min(size, filled);
    return table;
}

template <typename Value> Value valueAt(const unsigned char* bytes, size_t offset) {
    Value value{};
    // Copied instead of cast, because the offset need not be aligned for Value. The caller must
    // make sure the bytes at the offset exist.
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// One list item per `stride` bytes of the table, built by `item`.
template <typename Item> PyObject* listOf(const Table& table, size_t stride, Item&& item) {
    // Whole entries only: 300 bytes at a stride of 132 give two items, and the last 36 bytes are
    // ignored.
    const size_t count = table.size / stride;
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
    if (list == nullptr)
        return nullptr;
    for (size_t i = 0; i < count; ++i) {
        PyObject* entry = item(table.bytes.get() + i * stride);
        if (entry == nullptr) {
            // Releasing the list also releases the items already stored. Slots not yet filled are
            // null, which the list's cleanup accepts.
            Py_DECREF(list);
            return nullptr;
        }
        // Takes over the reference to entry, so no release follows.
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), entry);
    }
    return list;
}

PyObject* textAndValue(const unsigned char* entry, size_t textAt, size_t textWidth,
                       size_t valueAt32) {
    PyObject* text = ansiText(reinterpret_cast<const char*>(entry + textAt), textWidth);
    if (text == nullptr)
        return nullptr;
    // The N format hands the reference of text to the tuple, so it is not released here. valueAt32
    // is the byte offset of the value, not the value.
    return Py_BuildValue("(NI)", text, valueAt<uint32_t>(entry, valueAt32));
}

PyObject* sampleRates(const Table& t) {
    return listOf(t, sizeof(QXSAMPLERATEENTRY), [](const unsigned char* entry) -> PyObject* {
        PyObject* text =
            ansiText(reinterpret_cast<const char*>(entry + offsetof(QXSAMPLERATEENTRY, Text)),
                     sizeof(QXSAMPLERATEENTRY::Text));
        if (text == nullptr)
            return nullptr;
        // The rate is a 64-bit value at the start of the entry. The L format reads a long long,
        // hence the cast.
        return Py_BuildValue("(NL)", text, static_cast<long long>(valueAt<int64_t>(entry, 0)));
    });
}

PyObject* triggerSources(const Table& t) {
    return listOf(t, sizeof(int32_t), [](const unsigned char* entry) -> PyObject* {
        // -1 is the external input; a system of several boards lists one per board as -n.
        const int32_t source = valueAt<int32_t>(entry, 0);
        if (source < 0)
            return Py_BuildValue("(si)", "External", source);
        if (source == 0)
            return Py_BuildValue("(si)", "Disable", source);
        // Positive numbers name a channel: 3 becomes ("Channel 3", 3). The signed number is kept
        // in each pair, so the external inputs of several boards remain distinguishable.
        PyObject* name = PyUnicode_FromFormat("Channel %d", source);
        if (name == nullptr)
            return nullptr;
        return Py_BuildValue("(Ni)", name, source);
    });
}

struct NamedBit {
    const char* name;
    uint32_t bit;
};

// The named bits that are set, in the order given; `none` when no bit is set.
PyObject* namedBits(uint32_t mask, std::span<const NamedBit> bits, int32_t none) {
    PyObject* list = PyList_New(0);
    if (list == nullptr)
        return nullptr;
    for (const NamedBit& b : bits) {
        // Works through the table, not the mask, so a set bit without a name in the table is left
        // out of the result.
        if ((mask & b.bit) == 0)
            continue;
        PyObject* item = Py_BuildValue("(sI)", b.name, b.bit);
        if (item == nullptr || PyList_Append(list, item) < 0) {
            // PyList_Append takes its own reference, unlike PyList_SET_ITEM, so item is released
            // on both paths. The X form allows for a tuple that could not be built.
            Py_XDECREF(item);
            Py_DECREF(list);
            return nullptr;
        }
        Py_DECREF(item);
    }
    if (PyList_GET_SIZE(list) == 0) {
        Py_DECREF(list);
        // The caller gets a status chosen per category instead of an empty list.
        return statusResult(none);
    }
    return list;
}

template <typename Value> int32_t readValue(uint32_t handle, uint32_t capsId, Value& value) {
    // Cleared first, so if the API writes fewer bytes than the type holds, the rest reads as zero.
    value = Value{};
    uint32_t size = sizeof value;
    return withoutLock([&] { return QxGetSystemCaps(handle, capsId, &value, &size); });
}

PyObject* auxIo(uint32_t handle, uint32_t capsId) {
    std::array<int32_t, 7> record{};
    uint32_t size = sizeof record;
    // The first word carries the record's size into the call, 7 * 4 = 28 bytes. Words 2 to 6 hold
    // the five values returned; word 1 is not passed on.
    record[0] = static_cast<int32_t>(size);
    if (const int32_t status =
            withoutLock([&] { return QxGetSystemCaps(handle, capsId, record.data(), &size); });
        status < 0)
        return statusResult(status);
    return Py_BuildValue("[(si),(si),(si),(si),(si)]", "ClockOut", record[2], "TriggerOut",
                         record[3], "TrigOut_In", record[4], "AuxInput", record[5], "AuxOutput",
                         record[6]);
}

bool isOneOf(uint32_t category, std::initializer_list<uint32_t> categories) {
    return std::find(categories.begin(), categories.end(), category) != categories.end();
}

} // namespace

// Sorts the capability by category and picks the matching call form and Python result: a list of
// pairs, a number, or a status. Failed API calls come back through statusResult, while bad
// arguments raise the exception set by PyArg_ParseTuple.
PyObject* GetSystemCaps(PyObject*, PyObject* args) {
    unsigned int handle = 0, capsId = 0;
    if (!PyArg_ParseTuple(args, "II", &handle, &capsId))
        return nullptr;
    // The category only selects the branch. The API receives capsId whole, including the bits
    // outside the mask.
    const uint32_t category = capsId & kCapsCategoryMask;

    // Both categories answer a bit mask, read once here and then named from different tables.
    if (category == QX_CAPS_ACQ_MODES || category == QX_CAPS_CHANNEL_FLAGS) {
        uint32_t mask = 0;
        if (const int32_t status = readValue(handle, capsId, mask); status < 0)
            return statusResult(status);
        static constexpr NamedBit kModes[] = {{"Octal", kModeOctal},
                                              {"Quad", kModeQuad},
                                              {"Dual", kModeDual},
                                              {"Single", kModeSingle}};
        static constexpr NamedBit kFlags[] = {{"Direct ADC", kCouplingDirectAdc},
                                              {"Differential Input", kCouplingDifferential}};
        // An empty mask is reported differently: kErrRefused for the modes, kErrNotSupported for
        // the flags.
        if (category == QX_CAPS_ACQ_MODES)
            return namedBits(mask, kModes, kErrRefused);
        return namedBits(mask, kFlags, kErrNotSupported);
    }
    if (isOneOf(category, {0x70000, 0x80000, 0xB0000, 0x150000, 0x200000, 0x410000, 0x430000,
                           0x460000, 0x4A0000, 0x4B0000, 0x4C0000})) {
        uint32_t value = 0;
        if (const int32_t status = readValue(handle, capsId, value); status < 0)
            return statusResult(status);
        return PyLong_FromUnsignedLong(value);
    }
    // These values are 64 bits wide, so they need their own read; the size passed to the API
    // follows from the type.
    if (isOneOf(category, {0x420000, 0x440000})) {
        int64_t value = 0;
        if (const int32_t status = readValue(handle, capsId, value); status < 0)
            return statusResult(status);
        return PyLong_FromLongLong(value);
    }
    // Support tests have no value to fetch. Buffer and size are both null, and the status is the
    // answer, on success as well as failure.
    if (isOneOf(category,
                {0xC0000, 0xD0000, 0xE0000, 0x160000, 0x400000, 0x450000, 0x480000, 0x490000}))
        return statusResult(
            withoutLock([&] { return QxGetSystemCaps(handle, capsId, nullptr, nullptr); }));
    if (category == kCapsAuxIo)
        return auxIo(handle, capsId);

    const bool valueTable =
        isOneOf(category, {QX_CAPS_INPUT_RANGES, QX_CAPS_IMPEDANCES, QX_CAPS_COUPLINGS});
    const bool namedTable = isOneOf(category, {0x100000, 0x110000, 0x120000, 0x130000, 0x140000});
    // Anything not recognised by now is turned away before the API is called, since the code below
    // would not know how to lay out its table.
    if (!valueTable && !namedTable && category != QX_CAPS_SAMPLE_RATES &&
        category != kCapsTriggerSources && category != kCapsFilterCutoffs)
        return statusResult(kErrMissingByteCount);

    const Table table = readTable(handle, capsId);
    if (table.status < 0)
        return statusResult(table.status);
    if (category == QX_CAPS_SAMPLE_RATES)
        return sampleRates(table);
    if (category == kCapsTriggerSources)
        return triggerSources(table);
    if (category == kCapsFilterCutoffs) {
        // Two words; a shorter answer is not read past its end.
        if (table.size < 2 * sizeof(uint32_t))
            return statusResult(kErrBufferTooSmall);
        // Both words come from the table checked just above: the low cutoff at byte 0, the high
        // one at byte 4.
        return Py_BuildValue("[(sI),(sI)]", "Low Cutoff", valueAt<uint32_t>(table.bytes.get(), 0),
                             "High Cutoff", valueAt<uint32_t>(table.bytes.get(), 4));
    }
    // Here the value comes first in the entry and the text follows, the reverse of the named
    // tables below. Both orders go through textAndValue, which takes the offsets as arguments.
    if (valueTable)
        return listOf(table, sizeof(QXCAPSVALUEENTRY), [](const unsigned char* entry) {
            return textAndValue(entry, offsetof(QXCAPSVALUEENTRY, Text),
                                sizeof(QXCAPSVALUEENTRY::Text), 0);
        });
    // Named tables: a 128-byte text and a u32 value per entry.
    return listOf(table, 132,
                  [](const unsigned char* entry) { return textAndValue(entry, 0, 128, 128); });
}

} // namespace pyzarn
