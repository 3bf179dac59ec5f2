/*
 * Converts between Python objects and the fixed-width integers and Windows-1252 texts that records
 * hold, and checks the dictionaries scripts pass in. The store functions look up one key and hand
 * its value to the matching converter; they do not notice unknown keys, which
 * checkRecordDictionary catches. Failure is reported as false or null with a Python exception set,
 * so a caller should return null at once. Everything here touches Python objects and needs the
 * interpreter lock held.
 */
#include "sdk/pyzarn/py_support.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace pyzarn {

PyObject* ansiText(const char* field, size_t width) {
    // A text that fills the whole field has no NUL, so the search stops at width.
    const size_t length = strnlen(field, width);
    return PyUnicode_Decode(field, static_cast<Py_ssize_t>(length), "cp1252", "replace");
}

bool ansiBytes(PyObject* text, std::string& out) {
    PyObject* bytes = PyUnicode_AsEncodedString(text, "cp1252", "strict");
    if (bytes == nullptr)
        return false;
    out.assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    return true;
}

bool toUnsigned32(PyObject* value, uint32_t& out) {
    const unsigned long wide = PyLong_AsUnsignedLongMask(value);
    // The converter's error value is also a legal result, as for a Python -1, so only
    // PyErr_Occurred tells them apart.
    if (wide == static_cast<unsigned long>(-1) && PyErr_Occurred())
        return false;
    // Keeps the low 32 bits where long is wider: 2^32 + 5 is stored as 5.
    out = static_cast<uint32_t>(wide);
    return true;
}

bool toSigned32(PyObject* value, int32_t& out) {
    const long wide = PyLong_AsLong(value);
    if (wide == -1 && PyErr_Occurred())
        return false;
    if (wide < INT32_MIN || wide > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "signed integer is out of 32-bit range");
        return false;
    }
    out = static_cast<int32_t>(wide);
    return true;
}

bool toSigned64(PyObject* value, int64_t& out) {
    const long long wide = PyLong_AsLongLong(value);
    if (wide == -1 && PyErr_Occurred())
        return false;
    out = wide;
    return true;
}

bool checkRecordDictionary(PyObject* dictionary, std::span<const std::string_view> allowed,
                           const char* record) {
    if (!PyDict_Check(dictionary)) {
        PyErr_SetString(PyExc_TypeError, "Expecting a dictionary");
        return false;
    }
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dictionary, &position, &key, &value)) {
        Py_ssize_t length = 0;
        const char* text = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &length) : nullptr;
        if (text == nullptr) {
            // A key with lone surrogates fails the UTF-8 conversion with its own exception; it is
            // dropped so that both cases report the same TypeError.
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "All fields in %s must be strings", record);
            return false;
        }
        const std::string_view name(text, static_cast<size_t>(length));
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            PyErr_Format(PyExc_TypeError, "%U is not a valid field in %s", key, record);
            return false;
        }
    }
    return true;
}

bool storeUnsigned32(PyObject* dictionary, const char* key, uint32_t& out) {
    PyObject* value = field(dictionary, key);
    // An absent key counts as success and leaves out untouched, so the caller's earlier value acts
    // as the default.
    return value == nullptr || toUnsigned32(value, out);
}

bool storeSigned32(PyObject* dictionary, const char* key, int32_t& out) {
    PyObject* value = field(dictionary, key);
    return value == nullptr || toSigned32(value, out);
}

bool storeSigned64(PyObject* dictionary, const char* key, int64_t& out) {
    PyObject* value = field(dictionary, key);
    return value == nullptr || toSigned64(value, out);
}

} // namespace pyzarn
