/*
 * Links the table in module.cpp to the functions behind it and holds the key lists that the Set
 * methods check dictionaries against. Each function has the shape Python expects of a METH_VARARGS
 * entry: the module, unused, then the argument tuple, with a new reference returned, or null with
 * an exception set. A script changes records with the Set functions, applies them with Commit,
 * then starts a capture and transfers its data. The streaming type must be readied while the
 * module loads, before any script can call in.
 */
#pragma once
// The module's functions, one group a file: systems, records, captures and transfers,
// streaming and capabilities. Each takes positional arguments only.

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <array>
#include <string_view>

namespace pyzarn {

// The keys of the record dictionaries, in the order the Get methods build them.
inline constexpr std::array<std::string_view, 15> kAcquisitionKeys = {
    "SampleRate",       "ExternalClock", "ExtClockSampleSkip", "Mode",         "SampleBits",
    "SampleResolution", "SampleSize",    "SegmentCount",       "Depth",        "SegmentSize",
    "TriggerTimeout",   "TriggerDelay",  "TriggerHoldoff",     "SampleOffset", "TimeStampConfig"};
// A key added here must also be added to storeChannel and GetChannelConfig, since nothing ties the
// three together at compile time. There is no key for the channel index, which is an argument of
// its own.
inline constexpr std::array<std::string_view, 5> kChannelKeys = {"InputRange", "Impedance",
                                                                 "Filter", "DcOffset", "Coupling"};
// Must stay in step with storeTrigger and GetTriggerConfig in the same way.
inline constexpr std::array<std::string_view, 7> kTriggerKeys = {
    "Condition", "Level", "Source", "ExtCoupling", "ExtRange", "ExtImpedance", "Relation"};
// Both names under which SetFftConfig is registered accept this one set of keys.
inline constexpr std::array<std::string_view, 7> kFftKeys = {
    "FftSize", "Enable", "Average", "RealOnly", "Windowing", "IFft", "FftMr"};

// Systems and texts.
PyObject* Initialize(PyObject*, PyObject* args);
PyObject* GetSystem(PyObject*, PyObject* args);
PyObject* FreeSystem(PyObject*, PyObject* args);
PyObject* GetSystemInfo(PyObject*, PyObject* args);
PyObject* GetBoardsInfo(PyObject*, PyObject* args);
PyObject* GetStatus(PyObject*, PyObject* args);
PyObject* GetErrorString(PyObject*, PyObject* args);

// Records.
PyObject* GetAcquisitionConfig(PyObject*, PyObject* args);
PyObject* SetAcquisitionConfig(PyObject*, PyObject* args);
PyObject* GetChannelConfig(PyObject*, PyObject* args);
PyObject* SetChannelConfig(PyObject*, PyObject* args);
PyObject* GetTriggerConfig(PyObject*, PyObject* args);
PyObject* SetTriggerConfig(PyObject*, PyObject* args);
PyObject* SetFftConfig(PyObject*, PyObject* args);
PyObject* GetFftConfig(PyObject*, PyObject* args);

// Single parameters.
PyObject* SetDataPackingMode(PyObject*, PyObject* args);
PyObject* SetStreamingCaptureMode(PyObject*, PyObject* args);
PyObject* SetMulRecAverageCount(PyObject*, PyObject* args);
PyObject* SetIdentifyLed(PyObject*, PyObject* args);
PyObject* SetOneSampleResolution(PyObject*, PyObject* args);
PyObject* GetExtendedBoardOptions(PyObject*, PyObject* args);
PyObject* GetStreamTotalDataSizeInBytes(PyObject*, PyObject* args);
PyObject* GetStreamSegmentDataSizeInSamples(PyObject*, PyObject* args);
PyObject* GetTimeStampFrequency(PyObject*, PyObject* args);
PyObject* GetDataPackingMode(PyObject*, PyObject* args);
PyObject* GetStreamingCaptureMode(PyObject*, PyObject* args);
PyObject* GetDataFormatInfo(PyObject*, PyObject* args);
PyObject* GetSegmentTailSizeInBytes(PyObject*, PyObject* args);
PyObject* GetMulRecAverageCount(PyObject*, PyObject* args);

// Captures and transfers.
PyObject* Commit(PyObject*, PyObject* args);
PyObject* StartCapture(PyObject*, PyObject* args);
PyObject* ForceCapture(PyObject*, PyObject* args);
PyObject* AbortCapture(PyObject*, PyObject* args);
PyObject* TransferData(PyObject*, PyObject* args);
PyObject* GetTriggeredInfo(PyObject*, PyObject* args);
PyObject* ConvertToSigHeader(PyObject*, PyObject* args);

// Streaming.
PyObject* GetStreamingBuffer(PyObject*, PyObject* args);
PyObject* FreeStreamingBuffer(PyObject*, PyObject* args);
PyObject* TransferStreamingData(PyObject*, PyObject* args);
PyObject* GetStreamingTransferStatus(PyObject*, PyObject* args);
// Readies the type of the objects that keep streaming buffers alive; false on failure.
bool readyStreamingBufferType();

// Capabilities.
PyObject* GetSystemCaps(PyObject*, PyObject* args);

} // namespace pyzarn
