// Streaming: buffers of the API as NumPy arrays, transfers into them and their status.
//
// The array from GetStreamingBuffer rests on a small owner object that holds the API's
// buffer. NumPy keeps the owner alive for as long as any array or view over the buffer
// exists, and the owner gives the buffer back to the API (once) when the last of them goes,
// so no array ever points at freed memory. FreeStreamingBuffer only checks that the array
// is such a buffer of that system and card.

#include "sdk/pyzarn/methods.h"
#include "sdk/pyzarn/numpy_api.h"
#include "sdk/pyzarn/py_support.h"
#include "standins/qxssm/qxssm.h"

#include <cstdint>

namespace pyzarn {

using namespace qxdrv;

namespace {

struct StreamingBuffer {
    PyObject_HEAD uint32_t handle;
    uint16_t card;
    void* data;
};

void freeStreamingBuffer(PyObject* self) {
    auto* buffer = reinterpret_cast<StreamingBuffer*>(self);
    if (buffer->data != nullptr) {
        const uint32_t handle = buffer->handle;
        const uint16_t card = buffer->card;
        void* data = buffer->data;
        buffer->data = nullptr;
        withoutLock([&] { return QxStmFreeBuffer(handle, card, data); });
    }
    Py_TYPE(self)->tp_free(self);
}

PyTypeObject streamingBufferType = [] {
    PyTypeObject type{};
    type.ob_base.ob_base.ob_refcnt = 1; // a static type, never freed
    type.tp_name = "PyZarn2_32.StreamingBuffer";
    type.tp_basicsize = sizeof(StreamingBuffer);
    type.tp_dealloc = freeStreamingBuffer;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_doc = "Holds a streaming buffer of the acquisition API while arrays use it";
    return type;
}();

// The owner under an array, through any views; null when the array rests on none.
StreamingBuffer* ownerOf(PyObject* object) {
    if (!PyArray_Check(object))
        return nullptr;
    PyObject* base = PyArray_BASE(reinterpret_cast<PyArrayObject*>(object));
    while (base != nullptr && PyArray_Check(base))
        base = PyArray_BASE(reinterpret_cast<PyArrayObject*>(base));
    if (base == nullptr || Py_TYPE(base) != &streamingBufferType)
        return nullptr;
    return reinterpret_cast<StreamingBuffer*>(base);
}

} // namespace

bool readyStreamingBufferType() {
    return PyType_Ready(&streamingBufferType) == 0;
}

PyObject* GetStreamingBuffer(PyObject*, PyObject* args) {
    unsigned int handle = 0, bytes = 0;
    unsigned short card = 0;
    if (!PyArg_ParseTuple(args, "IHI", &handle, &card, &bytes))
        return nullptr;
    void* data = nullptr;
    const int32_t status =
        withoutLock([&] { return QxStmAllocateBuffer(handle, card, bytes, &data); });
    if (status < 0)
        return statusResult(status);
    auto* owner = PyObject_New(StreamingBuffer, &streamingBufferType);
    if (owner == nullptr) {
        withoutLock([&] { return QxStmFreeBuffer(handle, card, data); });
        return nullptr;
    }
    owner->handle = handle;
    owner->card = card;
    owner->data = data;
    npy_intp size = bytes;
    PyObject* array = PyArray_SimpleNewFromData(1, &size, NPY_UINT8, data);
    if (array == nullptr) {
        Py_DECREF(owner);
        return nullptr;
    }
    // Takes the reference to the owner, also when it fails.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array),
                              reinterpret_cast<PyObject*>(owner)) < 0) {
        Py_DECREF(array);
        return nullptr;
    }
    return array;
}

PyObject* FreeStreamingBuffer(PyObject*, PyObject* args) {
    unsigned int handle = 0;
    unsigned short card = 0;
    PyObject* array = nullptr;
    if (!PyArg_ParseTuple(args, "IHO", &handle, &card, &array))
        return nullptr;
    const StreamingBuffer* owner = ownerOf(array);
    if (owner == nullptr || owner->handle != handle || owner->card != card)
        return statusResult(kErrBadPointer);
    // The buffer goes back to the API with the last array over it.
    return statusResult(kSuccess);
}

PyObject* TransferStreamingData(PyObject*, PyObject* args) {
    unsigned int handle = 0, samples = 0;
    unsigned short card = 0;
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "IHOI", &handle, &card, &object, &samples))
        return nullptr;
    if (!PyArray_Check(object))
        return statusResult(kErrBufferTooSmall);
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    if (!PyArray_IS_C_CONTIGUOUS(array) || !PyArray_ISWRITEABLE(array))
        return statusResult(kErrBufferTooSmall);
    QXACQUISITIONCONFIG acquisition{};
    acquisition.Size = sizeof acquisition;
    if (const int32_t status = withoutLock(
            [&] { return QxGet(handle, QX_GET_ACQUISITION, QX_CONFIG_PENDING, &acquisition); });
        status < 0)
        return statusResult(status);
    const uint64_t needed = uint64_t{samples} * acquisition.SampleSize;
    if (static_cast<uint64_t>(PyArray_NBYTES(array)) < needed)
        return statusResult(kErrBufferTooSmall);
    void* data = PyArray_DATA(array);
    return statusResult(
        withoutLock([&] { return QxStmTransferToBuffer(handle, card, data, samples); }));
}

PyObject* GetStreamingTransferStatus(PyObject*, PyObject* args) {
    unsigned int handle = 0, timeout = 0;
    unsigned short card = 0;
    if (!PyArg_ParseTuple(args, "IHI", &handle, &card, &timeout))
        return nullptr;
    uint32_t errorFlag = 0, actualLength = 0;
    uint8_t endOfData = 0;
    const int32_t status = withoutLock([&] {
        return QxStmGetTransferStatus(handle, card, timeout, &errorFlag, &actualLength, &endOfData);
    });
    if (status < 0)
        return statusResult(status);
    return Py_BuildValue("(IIB)", errorFlag, actualLength, endOfData);
}

} // namespace pyzarn
