#pragma once
// What the kernel tests' drivers share: a request's buffers read as typed records, and the
// framework set-up every one of their devices and driver objects goes through.
#include "platform/ksim/wdf.h"

namespace ksim_test_driver {

template <typename T> T* input(WDFREQUEST request) {
    PVOID buffer = nullptr;
    return NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, sizeof(T), &buffer, nullptr))
               ? static_cast<T*>(buffer)
               : nullptr;
}
template <typename T> T* output(WDFREQUEST request) {
    PVOID buffer = nullptr;
    return NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, sizeof(T), &buffer, nullptr))
               ? static_cast<T*>(buffer)
               : nullptr;
}

struct DeviceCallbacks {
    PFN_WDF_DEVICE_PREPARE_HARDWARE prepareHardware;
    PFN_WDF_DEVICE_RELEASE_HARDWARE releaseHardware;
    PFN_WDF_DEVICE_D0_ENTRY d0Entry; // may be null
    PFN_WDF_DEVICE_FILE_CREATE fileCreate;
    PFN_WDF_FILE_CLOSE fileClose;
    PFN_WDF_FILE_CLEANUP fileCleanup; // may be null
};

// The device's hardware, power and file callbacks, with direct I/O for its reads.
inline void setDeviceCallbacks(PWDFDEVICE_INIT init, const DeviceCallbacks& callbacks) {
    WDF_PNPPOWER_EVENT_CALLBACKS pnp;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
    pnp.EvtDevicePrepareHardware = callbacks.prepareHardware;
    pnp.EvtDeviceReleaseHardware = callbacks.releaseHardware;
    pnp.EvtDeviceD0Entry = callbacks.d0Entry;
    WdfDeviceInitSetPnpPowerEventCallbacks(init, &pnp);
    WdfDeviceInitSetIoType(init, WdfDeviceIoDirect);
    WDF_FILEOBJECT_CONFIG file;
    WDF_FILEOBJECT_CONFIG_INIT(&file, callbacks.fileCreate, callbacks.fileClose,
                               callbacks.fileCleanup);
    WdfDeviceInitSetFileObjectConfig(init, &file, WDF_NO_OBJECT_ATTRIBUTES);
}

// Attributes of an object that goes when `parent` goes.
inline WDF_OBJECT_ATTRIBUTES ownedBy(WDFOBJECT parent) {
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = parent;
    return attributes;
}

inline NTSTATUS createInterrupt(WDFDEVICE device, PFN_WDF_INTERRUPT_ISR isr,
                                PFN_WDF_INTERRUPT_DPC dpc, WDFINTERRUPT* interrupt) {
    WDF_INTERRUPT_CONFIG config;
    WDF_INTERRUPT_CONFIG_INIT(&config, isr, dpc);
    return WdfInterruptCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, interrupt);
}

// Reads and device controls arrive in parallel on the device's default queue.
inline NTSTATUS createDefaultQueue(WDFDEVICE device, PFN_WDF_IO_QUEUE_IO_READ read,
                                   PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL control) {
    WDF_IO_QUEUE_CONFIG queue;
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queue, WdfIoQueueDispatchParallel);
    queue.EvtIoRead = read;
    queue.EvtIoDeviceControl = control;
    return WdfIoQueueCreate(device, &queue, WDF_NO_OBJECT_ATTRIBUTES, nullptr);
}

// Links `prefix` followed by one digit, the board's number modulo 10, to the device: the
// name the test clients open.
inline NTSTATUS createBoardLink(WDFDEVICE device, const char* prefix, ULONG board) {
    char name[32] = {};
    ULONG length = 0;
    while (prefix[length] != '\0' && length + 2 < sizeof name) {
        name[length] = prefix[length];
        ++length;
    }
    name[length] = static_cast<char>('0' + board % 10);
    WCHAR wide[32];
    UNICODE_STRING link{0, sizeof wide, wide};
    RtlUnicodeStringFromAscii(&link, name);
    return WdfDeviceCreateSymbolicLink(device, &link);
}

inline NTSTATUS createDriver(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath,
                             PFN_WDF_DRIVER_DEVICE_ADD deviceAdd) {
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, deviceAdd);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, nullptr);
}

} // namespace ksim_test_driver
