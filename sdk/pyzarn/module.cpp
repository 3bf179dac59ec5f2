// The module PyZarn2_32: the acquisition API for Python scripts. Records become
// dictionaries with fixed keys, samples and streaming buffers NumPy arrays. Besides the key
// lists and NumPy's array interface it keeps no state.

#define PYZARN_IMPORTS_ARRAY
#include "sdk/pyzarn/methods.h"
#include "sdk/pyzarn/numpy_api.h"

namespace {

using namespace pyzarn;

// Every function takes positional arguments only; the order is that of the API's reference.
PyMethodDef kMethods[] = {
    {"Initialize", Initialize, METH_VARARGS, "Initialize a Quadralynx system."},
    {"GetSystem", GetSystem, METH_VARARGS, "Get a handle to a Quadralynx system"},
    {"FreeSystem", FreeSystem, METH_VARARGS,
     "Frees the handle associated with a Quadralynx system"},
    {"GetSystemInfo", GetSystemInfo, METH_VARARGS, "Returns information about a Quadralynx system"},
    {"GetBoardsInfo", GetBoardsInfo, METH_VARARGS,
     "Returns information about the boards in a Quadralynx system"},
    {"GetAcquisitionConfig", GetAcquisitionConfig, METH_VARARGS,
     "Returns capture parameters from a Quadralynx system"},
    {"SetAcquisitionConfig", SetAcquisitionConfig, METH_VARARGS,
     "Sets the capture parameters for a Quadralynx system"},
    {"GetChannelConfig", GetChannelConfig, METH_VARARGS,
     "Returns channel parameters from a Quadralynx system"},
    {"SetChannelConfig", SetChannelConfig, METH_VARARGS,
     "Sets the channel parameters for a Quadralynx system"},
    {"GetTriggerConfig", GetTriggerConfig, METH_VARARGS,
     "Returns trigger parameters from a Quadralynx system"},
    {"SetTriggerConfig", SetTriggerConfig, METH_VARARGS,
     "Sets the trigger parameters for a Quadralynx system"},
    {"Commit", Commit, METH_VARARGS, "Sends the capture parameters to the driver and hardware"},
    {"StartCapture", StartCapture, METH_VARARGS, "Starts a capture from a Quadralynx system"},
    {"ForceCapture", ForceCapture, METH_VARARGS, "Forces a capture in a Quadralynx system"},
    {"AbortCapture", AbortCapture, METH_VARARGS, "Aborts a capture in a Quadralynx system"},
    {"GetStatus", GetStatus, METH_VARARGS, "Returns the capture status from a Quadralynx system"},
    {"TransferData", TransferData, METH_VARARGS, "Transfers data from a Quadralynx system"},
    {"GetStreamingBuffer", GetStreamingBuffer, METH_VARARGS,
     "Returns a buffer suitable for streaming"},
    {"FreeStreamingBuffer", FreeStreamingBuffer, METH_VARARGS, "Frees a streaming buffer"},
    {"TransferStreamingData", TransferStreamingData, METH_VARARGS,
     "Transfer streaming data to a buffer"},
    {"GetStreamingTransferStatus", GetStreamingTransferStatus, METH_VARARGS,
     "Get status of streaming transfer"},
    {"ConvertToSigHeader", ConvertToSigHeader, METH_VARARGS,
     "Convert structure to a SIG file header"},
    {"GetErrorString", GetErrorString, METH_VARARGS, "Convert error code to a string"},
    {"GetSystemCaps", GetSystemCaps, METH_VARARGS, "Returns various system capabilities"},
    {"SetDataPackingMode", SetDataPackingMode, METH_VARARGS,
     "Set mode for packing streameing data"},
    {"SetStreamingCaptureMode", SetStreamingCaptureMode, METH_VARARGS,
     "Set streaming mode on or off"},
    {"SetFftConfig", SetFftConfig, METH_VARARGS, "Set various expert FFT parameters"},
    {"SetFftWindowConfig", SetFftConfig, METH_VARARGS, "Set expert FFT windowing coefficients"},
    {"SetMulRecAverageCount", SetMulRecAverageCount, METH_VARARGS,
     "Set number of averages for expert multiple record averaging"},
    {"SetIdentifyLed", SetIdentifyLed, METH_VARARGS, "Flash an identifying LED on a board"},
    {"SetOneSampleResolution", SetOneSampleResolution, METH_VARARGS,
     "Change depth resolution to one sample"},
    {"GetExtendedBoardOptions", GetExtendedBoardOptions, METH_VARARGS,
     "Return extended board options"},
    {"GetStreamTotalDataSizeInBytes", GetStreamTotalDataSizeInBytes, METH_VARARGS,
     "Return total stsreaming data size in bytes"},
    {"GetStreamSegmentDataSizeInSamples", GetStreamSegmentDataSizeInSamples, METH_VARARGS,
     "Return size of streaming segment in samples"},
    {"GetTimeStampFrequency", GetTimeStampFrequency, METH_VARARGS,
     "Return frequency of the time stamp clock"},
    {"GetDataPackingMode", GetDataPackingMode, METH_VARARGS,
     "Return type of packing for streaming data"},
    {"GetStreamingCaptureMode", GetStreamingCaptureMode, METH_VARARGS,
     "Return capture mode, memory or streaming"},
    {"GetDataFormatInfo", GetDataFormatInfo, METH_VARARGS,
     "Return format of data in streaming mode"},
    {"GetTriggeredInfo", GetTriggeredInfo, METH_VARARGS,
     "Return infomration about what triggered the capture"},
    {"GetFftConfig", GetFftConfig, METH_VARARGS, "Return fft firmware configuration"},
    {"GetSegmentTailSizeInBytes", GetSegmentTailSizeInBytes, METH_VARARGS,
     "Return size of the tail data in bytes"},
    {"GetMulRecAverageCount", GetMulRecAverageCount, METH_VARARGS,
     "Return number of averages set for mulrec averaging"},
    {nullptr, nullptr, 0, nullptr}};

// Guards against an entry lost or added by accident; a new function means raising both the number
// and the text. The 42 names stand for 41 functions, because SetFftConfig is entered twice. The
// end mark must stay last, as Python reads the table until it meets a null name.
static_assert(sizeof kMethods / sizeof kMethods[0] == 43, "42 functions and the end mark");

// The interpreter API version the module is built against, as its loader checks it.
constexpr int kApiVersion = 1013;
// Stops the build when the Python headers carry another API version, so a mismatch shows up here
// and not when a script imports the module.
static_assert(PYTHON_API_VERSION == kApiVersion);

// The size of -1 tells Python that the module works with process-wide data, here NumPy's interface
// table and the streaming buffer type, and cannot be set up separately for each sub-interpreter.
// With no slots given, loading takes a single step: the init function returns the finished module.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "PyZarn2_32", nullptr, -1, kMethods, nullptr, nullptr, nullptr, nullptr};

} // namespace

// Python finds this function by name, PyInit_ followed by the module's name, so it must change
// together with the name in kModule. NumPy's interface and the buffer type are both readied before
// the module is handed over, because its functions can be called as soon as the import succeeds.
PyMODINIT_FUNC PyInit_PyZarn2_32() {
    // The version is passed explicitly so that the interpreter can compare it with its own and
    // warn when they differ.
    PyObject* module = PyModule_Create2(&kModule, kApiVersion);
    if (module == nullptr)
        return nullptr;
    // Prints NumPy's own error and raises "numpy.core.multiarray failed to import" when the
    // array interface cannot be had (missing, another ABI, another byte order).
    if (_import_array() < 0) {
        // Must come before the next line: printing also clears the pending exception, so in the
        // other order the ImportError would be printed and lost, and the function would return
        // null with no exception set.
        PyErr_Print();
        PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
        // Drops the only reference to the new module; returning null without this would leak it.
        Py_DECREF(module);
        return nullptr;
    }
    // On failure the function returns null, so Python needs an exception to be set by then; none
    // is raised here, which leaves that to readyStreamingBufferType.
    if (!readyStreamingBufferType()) {
        Py_DECREF(module);
        return nullptr;
    }
    // The reference passes to the import machinery, so it is not released here.
    return module;
}
