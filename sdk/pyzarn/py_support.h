#pragma once
// Helpers every method of the module shares: statuses as results, texts in the ANSI code
// page, dictionary values, buffers that never throw, and calls made without the interpreter
// lock.

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

namespace pyzarn {

// An API status in place of a method's normal result.
inline PyObject* statusResult(int32_t status) {
    return PyLong_FromLong(status);
}

// A text field of a record: up to its first NUL, decoded from Windows-1252 (the ANSI code
// page the drivers write). Bytes the code page leaves undefined become U+FFFD.
PyObject* ansiText(const char* field, size_t width);

// A script's text as Windows-1252 bytes for a record; false with UnicodeEncodeError set when
// the text holds a character the code page cannot carry.
bool ansiBytes(PyObject* text, std::string& out);

// Runs an API call with the interpreter lock released, so other threads of the script run
// while the call waits for the service or the board. `call` must not touch Python objects.
template <typename Call> auto withoutLock(Call&& call) {
    PyThreadState* thread = PyEval_SaveThread();
    auto result = call();
    PyEval_RestoreThread(thread);
    return result;
}

// Zero-filled scratch memory for a record of variable size; null when it cannot be had.
inline std::unique_ptr<unsigned char[]> scratch(size_t bytes) {
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[bytes]());
}

// Dictionary values as the interpreter's formats take them: "I" wraps like unsigned 32-bit,
// "i" and "L" must fit. Each returns false with the interpreter's exception set.
bool toUnsigned32(PyObject* value, uint32_t& out);
bool toSigned32(PyObject* value, int32_t& out);
bool toSigned64(PyObject* value, int64_t& out);

// Checks a record dictionary before anything is read or sent: a dictionary, whose keys are
// all texts of `allowed`. `record` names the record in the messages ("AcquisitionConfig").
bool checkRecordDictionary(PyObject* dictionary, std::span<const std::string_view> allowed,
                           const char* record);

// The value of `key` in the dictionary, or null when the key is absent (borrowed).
inline PyObject* field(PyObject* dictionary, const char* key) {
    return PyDict_GetItemString(dictionary, key);
}

// Sets `out` from the key when present; false with an exception when its value is wrong.
bool storeUnsigned32(PyObject* dictionary, const char* key, uint32_t& out);
bool storeSigned32(PyObject* dictionary, const char* key, int32_t& out);
bool storeSigned64(PyObject* dictionary, const char* key, int64_t& out);

} // namespace pyzarn
