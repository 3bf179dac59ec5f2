#pragma once
// The kernel-mode driver framework and the kernel calls that the board drivers are written
// against, under their own names. A driver is a shared object that exports DriverEntry; the
// host process (zarnksim) loads it and plays the kernel: its devices sit on simulated boards,
// user-mode processes reach them through the host's socket.

#include <cstddef>
#include <cstdint>

// ---- Basic types ---------------------------------------------------------------------------
using NTSTATUS = int32_t;
using UCHAR = uint8_t;
using USHORT = uint16_t;
using ULONG = uint32_t;
using LONG = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using ULONG_PTR = uintptr_t;
using SIZE_T = size_t;
using BOOLEAN = uint8_t;
using CHAR = char;
using WCHAR = char16_t;
using PVOID = void*;
using PCWSTR = const WCHAR*;
using PUCHAR = UCHAR*;
using PUSHORT = USHORT*;
using PULONG = ULONG*;
using KIRQL = UCHAR;
using KPRIORITY = LONG;
using HANDLE = void*;
using ACCESS_MASK = ULONG;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

union LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
using PHYSICAL_ADDRESS = LARGE_INTEGER;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

struct UNICODE_STRING {
    USHORT Length;        // bytes, without the terminator
    USHORT MaximumLength; // bytes
    WCHAR* Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

struct LIST_ENTRY {
    LIST_ENTRY* Flink;
    LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;

#define NT_SUCCESS(status) (static_cast<NTSTATUS>(status) >= 0)

// ---- Status values -------------------------------------------------------------------------
inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
inline constexpr NTSTATUS STATUS_PENDING = 0x00000103;
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = static_cast<NTSTATUS>(0xC000000E);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023);
inline constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = static_cast<NTSTATUS>(0xC0000024);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009A);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BB);
inline constexpr NTSTATUS STATUS_CANCELLED = static_cast<NTSTATUS>(0xC0000120);
inline constexpr NTSTATUS STATUS_DEVICE_CONFIGURATION_ERROR = static_cast<NTSTATUS>(0xC0000182);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = static_cast<NTSTATUS>(0xC0000184);
inline constexpr NTSTATUS STATUS_IO_TIMEOUT = static_cast<NTSTATUS>(0xC00000B5);
inline constexpr NTSTATUS STATUS_WDF_TOO_FRAGMENTED = static_cast<NTSTATUS>(0xC020020A);

// ---- Interrupt request levels --------------------------------------------------------------
inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;
inline constexpr KIRQL DEVICE_LEVEL = 5; // the level the interrupt service routines run at

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql);
void KeLowerIrql(KIRQL newIrql);

// ---- Strings and lists ---------------------------------------------------------------------
void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
// Fills `destination` (MaximumLength bytes of Buffer) with the ASCII text `source`.
NTSTATUS RtlUnicodeStringFromAscii(PUNICODE_STRING destination, const char* source);
void DbgPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
#define KdPrint(args) DbgPrint args

inline void RtlZeroMemory(void* destination, SIZE_T bytes) {
    __builtin_memset(destination, 0, bytes);
}
inline void RtlCopyMemory(void* destination, const void* source, SIZE_T bytes) {
    __builtin_memcpy(destination, source, bytes);
}

inline void InitializeListHead(PLIST_ENTRY head) {
    head->Flink = head->Blink = head;
}
inline BOOLEAN IsListEmpty(const LIST_ENTRY* head) {
    return head->Flink == head;
}
inline void InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry) {
    entry->Flink = head;
    entry->Blink = head->Blink;
    head->Blink->Flink = entry;
    head->Blink = entry;
}
inline BOOLEAN RemoveEntryList(PLIST_ENTRY entry) {
    entry->Blink->Flink = entry->Flink;
    entry->Flink->Blink = entry->Blink;
    return entry->Flink == entry->Blink;
}
#define CONTAINING_RECORD(address, type, field)                                                    \
    (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))

// ---- Kernel synchronisation ----------------------------------------------------------------
struct KSPIN_LOCK {
    alignas(8) unsigned char opaque[8];
};
using PKSPIN_LOCK = KSPIN_LOCK*;
void KeInitializeSpinLock(PKSPIN_LOCK lock);
void KeAcquireSpinLock(PKSPIN_LOCK lock, KIRQL* oldIrql);
void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql);
PLIST_ENTRY ExInterlockedInsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry, PKSPIN_LOCK lock);
PLIST_ENTRY ExInterlockedRemoveHeadList(PLIST_ENTRY head, PKSPIN_LOCK lock);

struct FAST_MUTEX {
    alignas(8) unsigned char opaque[64];
};
using PFAST_MUTEX = FAST_MUTEX*;
void ExInitializeFastMutex(PFAST_MUTEX mutex);
void ExAcquireFastMutex(PFAST_MUTEX mutex);
void ExReleaseFastMutex(PFAST_MUTEX mutex);

enum EVENT_TYPE { NotificationEvent, SynchronizationEvent };
enum KWAIT_REASON { Executive };
enum KPROCESSOR_MODE : UCHAR { KernelMode, UserMode };
// A kernel event. A user event referenced by ObReferenceObjectByHandle is a KEVENT too.
struct KEVENT {
    alignas(8) unsigned char opaque[128];
};
using PKEVENT = KEVENT*;
void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state);
LONG KeSetEvent(PKEVENT event, KPRIORITY increment, BOOLEAN wait);
void KeClearEvent(PKEVENT event);
LONG KeResetEvent(PKEVENT event);
LONG KeReadStateEvent(PKEVENT event);
// Timeout in units of 100 ns: negative relative, null waits for ever. STATUS_SUCCESS or
// STATUS_TIMEOUT. A wait that can block at DISPATCH_LEVEL or above stops the kernel.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, PLARGE_INTEGER timeout);
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval);
// Ticks of KeQueryTimeIncrement() units of 100 ns since the kernel started.
void KeQueryTickCount(PLARGE_INTEGER tickCount);
ULONG KeQueryTimeIncrement();
void KeStallExecutionProcessor(ULONG microseconds);

// ---- Objects and processes -----------------------------------------------------------------
struct KSIM_OBJECT_TYPE;
using POBJECT_TYPE = KSIM_OBJECT_TYPE*;
extern POBJECT_TYPE* ExEventObjectType;
struct KSIM_PROCESS;
using PEPROCESS = KSIM_PROCESS*;
inline constexpr ACCESS_MASK EVENT_MODIFY_STATE = 0x0002;
inline constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;

// The process on whose behalf the current callback runs (null in the ISR, DPC and timers).
PEPROCESS IoGetCurrentProcess();
HANDLE PsGetProcessId(PEPROCESS process);
// `handle` is a user handle of the calling process. Only an event handle of that process
// gives an object (a referenced KEVENT); anything else is STATUS_OBJECT_TYPE_MISMATCH or
// STATUS_INVALID_HANDLE.
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type,
                                   KPROCESSOR_MODE mode, PVOID* object, PVOID handleInformation);
// Whether the process on whose behalf the current request runs holds a Linux capability in
// its effective set (CAP_SYS_RAWIO guards raw port and configuration-space access there).
inline constexpr ULONG KSIM_CAP_SYS_RAWIO = 17;
BOOLEAN KsimCallerHasCapability(ULONG capability);
void ObReferenceObject(PVOID object);
void ObDereferenceObject(PVOID object);

// ---- Memory --------------------------------------------------------------------------------
enum POOL_TYPE { NonPagedPool, PagedPool, NonPagedPoolNx = 512 };
enum MEMORY_CACHING_TYPE { MmNonCached, MmCached, MmWriteCombined };
enum MM_PAGE_PRIORITY { LowPagePriority, NormalPagePriority = 16, HighPagePriority = 32 };
inline constexpr SIZE_T PAGE_SIZE = 0x1000;
constexpr SIZE_T ROUND_TO_PAGES(SIZE_T bytes) {
    return (bytes + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
}
// A block of a page or more starts on a page of its own and shares no page with other memory.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
void ExFreePoolWithTag(PVOID memory, ULONG tag);
void ExFreePool(PVOID memory);
PVOID MmAllocateContiguousMemory(SIZE_T bytes, PHYSICAL_ADDRESS highestAcceptable);
void MmFreeContiguousMemory(PVOID memory);
// The simulated physical address of kernel memory: contiguous memory and common buffers,
// and the pages of user buffers a request describes. 0 for memory without physical pages.
PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID address);
// Maps a board's memory resource; only the register calls below may touch the result.
PVOID MmMapIoSpace(PHYSICAL_ADDRESS start, SIZE_T bytes, MEMORY_CACHING_TYPE cache);
void MmUnmapIoSpace(PVOID address, SIZE_T bytes);

// A memory descriptor list over kernel memory.
struct MDL;
using PMDL = MDL*;
struct IRP;
using PIRP = IRP*;
PMDL IoAllocateMdl(PVOID address, ULONG bytes, BOOLEAN secondary, BOOLEAN chargeQuota, PIRP irp);
void IoFreeMdl(PMDL mdl);
void MmBuildMdlForNonPagedPool(PMDL mdl);
PVOID MmGetMdlVirtualAddress(PMDL mdl);
ULONG MmGetMdlByteCount(PMDL mdl);
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY priority);
// UserMode maps the MDL's pages into the calling process below 4 GB and answers the user
// address (as a pointer value that only means something in that process); KernelMode
// answers the kernel address.
PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE cache,
                                   PVOID requestedAddress, ULONG bugCheckOnFailure, ULONG priority);
void MmUnmapLockedPages(PVOID address, PMDL mdl);

// A 32-bit user address of the calling process, probed for `bytes` (read, or write when
// `forWrite`) and resolved to where the kernel can reach it; null when the probe fails. The
// region stays held until the current request completes, so the caller freeing its memory
// meanwhile never faults the kernel.
PVOID KsimProbeUserAddress(ULONG userAddress, SIZE_T bytes, BOOLEAN forWrite);

// ---- Register access -----------------------------------------------------------------------
UCHAR READ_REGISTER_UCHAR(volatile UCHAR* address);
USHORT READ_REGISTER_USHORT(volatile USHORT* address);
ULONG READ_REGISTER_ULONG(volatile ULONG* address);
void WRITE_REGISTER_UCHAR(volatile UCHAR* address, UCHAR value);
void WRITE_REGISTER_USHORT(volatile USHORT* address, USHORT value);
void WRITE_REGISTER_ULONG(volatile ULONG* address, ULONG value);
void READ_REGISTER_BUFFER_ULONG(volatile ULONG* address, PULONG buffer, ULONG count);
// The host's 64 KiB I/O port space; no simulated board decodes it. `zarnksim ctl port N`
// shows a port's byte.
void WRITE_PORT_UCHAR(PUCHAR port, UCHAR value);
UCHAR READ_PORT_UCHAR(PUCHAR port);

// ---- Resources -----------------------------------------------------------------------------
inline constexpr UCHAR CmResourceTypeNull = 0;
inline constexpr UCHAR CmResourceTypePort = 1;
inline constexpr UCHAR CmResourceTypeInterrupt = 2;
inline constexpr UCHAR CmResourceTypeMemory = 3;
struct CM_PARTIAL_RESOURCE_DESCRIPTOR {
    UCHAR Type;
    UCHAR ShareDisposition;
    USHORT Flags;
    union {
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Memory;
        struct {
            ULONG Level;
            ULONG Vector;
            ULONG_PTR Affinity;
        } Interrupt;
    } u;
};
using PCM_PARTIAL_RESOURCE_DESCRIPTOR = CM_PARTIAL_RESOURCE_DESCRIPTOR*;

// ---- PCI configuration through the bus interface --------------------------------------------
inline constexpr ULONG PCI_WHICHSPACE_CONFIG = 0;
using PINTERFACE_REFERENCE = void (*)(PVOID context);
using PINTERFACE_DEREFERENCE = void (*)(PVOID context);
using PGET_SET_DEVICE_DATA = ULONG (*)(PVOID context, ULONG dataType, PVOID buffer, ULONG offset,
                                       ULONG length);
struct INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
};
using PINTERFACE = INTERFACE*;
struct BUS_INTERFACE_STANDARD {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
    PVOID TranslateBusAddress; // not offered
    PVOID GetDmaAdapter;       // not offered
    PGET_SET_DEVICE_DATA SetBusData;
    PGET_SET_DEVICE_DATA GetBusData;
};
extern const GUID GUID_BUS_INTERFACE_STANDARD;

// ---- Device-control codes ------------------------------------------------------------------
inline constexpr ULONG METHOD_BUFFERED = 0;
inline constexpr ULONG METHOD_IN_DIRECT = 1;
inline constexpr ULONG METHOD_OUT_DIRECT = 2;
inline constexpr ULONG METHOD_NEITHER = 3;
inline constexpr ULONG FILE_ANY_ACCESS = 0;
inline constexpr ULONG FILE_DEVICE_UNKNOWN = 0x22;
constexpr ULONG CTL_CODE(ULONG deviceType, ULONG function, ULONG method, ULONG access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
inline constexpr ULONG FILE_LONG_ALIGNMENT = 3;

// ---- Framework objects ---------------------------------------------------------------------
struct WDFDRIVER__;
struct WDFDEVICE__;
struct WDFQUEUE__;
struct WDFREQUEST__;
struct WDFFILEOBJECT__;
struct WDFSPINLOCK__;
struct WDFTIMER__;
struct WDFINTERRUPT__;
struct WDFMEMORY__;
struct WDFCMRESLIST__;
struct WDFDEVICE_INIT;
using WDFOBJECT = void*;
using WDFDRIVER = WDFDRIVER__*;
using WDFDEVICE = WDFDEVICE__*;
using WDFQUEUE = WDFQUEUE__*;
using WDFREQUEST = WDFREQUEST__*;
using WDFFILEOBJECT = WDFFILEOBJECT__*;
using WDFSPINLOCK = WDFSPINLOCK__*;
using WDFTIMER = WDFTIMER__*;
using WDFINTERRUPT = WDFINTERRUPT__*;
using WDFMEMORY = WDFMEMORY__*;
using WDFCMRESLIST = WDFCMRESLIST__*;
using PWDFDEVICE_INIT = WDFDEVICE_INIT*;
struct DRIVER_OBJECT;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
struct DEVICE_OBJECT;
using PDEVICE_OBJECT = DEVICE_OBJECT*;

#define WDF_NO_OBJECT_ATTRIBUTES nullptr
#define WDF_NO_HANDLE nullptr

struct WDF_OBJECT_CONTEXT_TYPE_INFO {
    ULONG Size;
    const char* ContextName;
    size_t ContextSize;
};
using PCWDF_OBJECT_CONTEXT_TYPE_INFO = const WDF_OBJECT_CONTEXT_TYPE_INFO*;
using PFN_WDF_OBJECT_CONTEXT_CLEANUP = void (*)(WDFOBJECT object);
using PFN_WDF_OBJECT_CONTEXT_DESTROY = void (*)(WDFOBJECT object);
enum WDF_EXECUTION_LEVEL {
    WdfExecutionLevelInvalid,
    WdfExecutionLevelInheritFromParent,
    WdfExecutionLevelPassive,
    WdfExecutionLevelDispatch
};
enum WDF_SYNCHRONIZATION_SCOPE {
    WdfSynchronizationScopeInvalid,
    WdfSynchronizationScopeInheritFromParent,
    WdfSynchronizationScopeDevice,
    WdfSynchronizationScopeQueue,
    WdfSynchronizationScopeNone
};
struct WDF_OBJECT_ATTRIBUTES {
    ULONG Size;
    PFN_WDF_OBJECT_CONTEXT_CLEANUP EvtCleanupCallback;
    PFN_WDF_OBJECT_CONTEXT_DESTROY EvtDestroyCallback;
    WDF_EXECUTION_LEVEL ExecutionLevel;
    WDF_SYNCHRONIZATION_SCOPE SynchronizationScope;
    WDFOBJECT ParentObject;
    size_t ContextSizeOverride;
    PCWDF_OBJECT_CONTEXT_TYPE_INFO ContextTypeInfo;
};
using PWDF_OBJECT_ATTRIBUTES = WDF_OBJECT_ATTRIBUTES*;
inline void WDF_OBJECT_ATTRIBUTES_INIT(PWDF_OBJECT_ATTRIBUTES attributes) {
    *attributes = {};
    attributes->Size = sizeof(WDF_OBJECT_ATTRIBUTES);
    attributes->ExecutionLevel = WdfExecutionLevelInheritFromParent;
    attributes->SynchronizationScope = WdfSynchronizationScopeInheritFromParent;
}
PVOID WdfObjectGetTypedContextWorker(WDFOBJECT handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO typeInfo);
#define WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(type, accessor)                                         \
    inline const WDF_OBJECT_CONTEXT_TYPE_INFO WDF_##type##_TYPE_INFO = {                           \
        sizeof(WDF_OBJECT_CONTEXT_TYPE_INFO), #type, sizeof(type)};                                \
    inline type* accessor(WDFOBJECT handle) {                                                      \
        return static_cast<type*>(                                                                 \
            WdfObjectGetTypedContextWorker(handle, &WDF_##type##_TYPE_INFO));                      \
    }
#define WDF_DECLARE_CONTEXT_TYPE(type) WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(type, WdfObjectGet_##type)
#define WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(attributes, type)                                  \
    (WDF_OBJECT_ATTRIBUTES_INIT(attributes),                                                       \
     (attributes)->ContextTypeInfo = &WDF_##type##_TYPE_INFO)
void WdfObjectDelete(WDFOBJECT object);
void WdfObjectReference(WDFOBJECT object);
void WdfObjectDereference(WDFOBJECT object);

// ---- Driver --------------------------------------------------------------------------------
using PFN_WDF_DRIVER_DEVICE_ADD = NTSTATUS (*)(WDFDRIVER driver, PWDFDEVICE_INIT init);
using PFN_WDF_DRIVER_UNLOAD = void (*)(WDFDRIVER driver);
struct WDF_DRIVER_CONFIG {
    ULONG Size;
    PFN_WDF_DRIVER_DEVICE_ADD EvtDriverDeviceAdd;
    PFN_WDF_DRIVER_UNLOAD EvtDriverUnload;
    ULONG DriverInitFlags;
    ULONG DriverPoolTag;
};
using PWDF_DRIVER_CONFIG = WDF_DRIVER_CONFIG*;
inline void WDF_DRIVER_CONFIG_INIT(PWDF_DRIVER_CONFIG config, PFN_WDF_DRIVER_DEVICE_ADD add) {
    *config = {};
    config->Size = sizeof(WDF_DRIVER_CONFIG);
    config->EvtDriverDeviceAdd = add;
}
NTSTATUS WdfDriverCreate(PDRIVER_OBJECT driverObject, PCUNICODE_STRING registryPath,
                         PWDF_OBJECT_ATTRIBUTES attributes, PWDF_DRIVER_CONFIG config,
                         WDFDRIVER* driver);
WDFDRIVER WdfGetDriver();
// The driver's parameters key, "SYSTEM\CurrentControlSet\Services\<Name>\Parameters" of HKLM.
struct WDFKEY__;
using WDFKEY = WDFKEY__*;
inline constexpr ACCESS_MASK KEY_READ = 0x20019;
NTSTATUS WdfDriverOpenParametersRegistryKey(WDFDRIVER driver, ACCESS_MASK access,
                                            PWDF_OBJECT_ATTRIBUTES attributes, WDFKEY* key);
NTSTATUS WdfRegistryQueryULong(WDFKEY key, PCUNICODE_STRING valueName, PULONG value);
void WdfRegistryClose(WDFKEY key);
// What the loader calls; a driver defines it with this exact signature.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

// ---- Device --------------------------------------------------------------------------------
enum WDF_POWER_DEVICE_STATE {
    WdfPowerDeviceInvalid,
    WdfPowerDeviceD0,
    WdfPowerDeviceD1,
    WdfPowerDeviceD2,
    WdfPowerDeviceD3,
    WdfPowerDeviceD3Final,
};
using PFN_WDF_DEVICE_D0_ENTRY = NTSTATUS (*)(WDFDEVICE device, WDF_POWER_DEVICE_STATE previous);
using PFN_WDF_DEVICE_D0_EXIT = NTSTATUS (*)(WDFDEVICE device, WDF_POWER_DEVICE_STATE target);
using PFN_WDF_DEVICE_PREPARE_HARDWARE = NTSTATUS (*)(WDFDEVICE device, WDFCMRESLIST raw,
                                                     WDFCMRESLIST translated);
using PFN_WDF_DEVICE_RELEASE_HARDWARE = NTSTATUS (*)(WDFDEVICE device, WDFCMRESLIST translated);
using PFN_WDF_DEVICE_SELF_MANAGED_IO_INIT = NTSTATUS (*)(WDFDEVICE device);
struct WDF_PNPPOWER_EVENT_CALLBACKS {
    ULONG Size;
    PFN_WDF_DEVICE_D0_ENTRY EvtDeviceD0Entry;
    PFN_WDF_DEVICE_D0_EXIT EvtDeviceD0Exit;
    PFN_WDF_DEVICE_PREPARE_HARDWARE EvtDevicePrepareHardware;
    PFN_WDF_DEVICE_RELEASE_HARDWARE EvtDeviceReleaseHardware;
    PFN_WDF_DEVICE_SELF_MANAGED_IO_INIT EvtDeviceSelfManagedIoInit;
};
using PWDF_PNPPOWER_EVENT_CALLBACKS = WDF_PNPPOWER_EVENT_CALLBACKS*;
inline void WDF_PNPPOWER_EVENT_CALLBACKS_INIT(PWDF_PNPPOWER_EVENT_CALLBACKS callbacks) {
    *callbacks = {};
    callbacks->Size = sizeof(WDF_PNPPOWER_EVENT_CALLBACKS);
}
using PFN_WDF_DEVICE_ARM_WAKE_FROM_S0 = NTSTATUS (*)(WDFDEVICE device);
using PFN_WDF_DEVICE_DISARM_WAKE_FROM_S0 = void (*)(WDFDEVICE device);
using PFN_WDF_DEVICE_WAKE_FROM_S0_TRIGGERED = void (*)(WDFDEVICE device);
struct WDF_POWER_POLICY_EVENT_CALLBACKS {
    ULONG Size;
    PFN_WDF_DEVICE_ARM_WAKE_FROM_S0 EvtDeviceArmWakeFromS0;
    PFN_WDF_DEVICE_DISARM_WAKE_FROM_S0 EvtDeviceDisarmWakeFromS0;
    PFN_WDF_DEVICE_WAKE_FROM_S0_TRIGGERED EvtDeviceWakeFromS0Triggered;
};
using PWDF_POWER_POLICY_EVENT_CALLBACKS = WDF_POWER_POLICY_EVENT_CALLBACKS*;
inline void WDF_POWER_POLICY_EVENT_CALLBACKS_INIT(PWDF_POWER_POLICY_EVENT_CALLBACKS callbacks) {
    *callbacks = {};
    callbacks->Size = sizeof(WDF_POWER_POLICY_EVENT_CALLBACKS);
}
enum WDF_DEVICE_IO_TYPE {
    WdfDeviceIoUndefined,
    WdfDeviceIoNeither,
    WdfDeviceIoBuffered,
    WdfDeviceIoDirect
};
using PFN_WDF_DEVICE_FILE_CREATE = void (*)(WDFDEVICE device, WDFREQUEST request,
                                            WDFFILEOBJECT fileObject);
using PFN_WDF_FILE_CLOSE = void (*)(WDFFILEOBJECT fileObject);
using PFN_WDF_FILE_CLEANUP = void (*)(WDFFILEOBJECT fileObject);
enum WDF_TRI_STATE { WdfFalse, WdfTrue, WdfUseDefault };
enum WDF_FILEOBJECT_CLASS {
    WdfFileObjectInvalid,
    WdfFileObjectNotRequired,
    WdfFileObjectWdfCanUseFsContext,
    WdfFileObjectWdfCanUseFsContext2,
    WdfFileObjectWdfCannotUseFsContexts,
};
struct WDF_FILEOBJECT_CONFIG {
    ULONG Size;
    PFN_WDF_DEVICE_FILE_CREATE EvtDeviceFileCreate;
    PFN_WDF_FILE_CLOSE EvtFileClose;
    PFN_WDF_FILE_CLEANUP EvtFileCleanup;
    WDF_TRI_STATE AutoForwardCleanupClose;
    WDF_FILEOBJECT_CLASS FileObjectClass;
};
using PWDF_FILEOBJECT_CONFIG = WDF_FILEOBJECT_CONFIG*;
inline void WDF_FILEOBJECT_CONFIG_INIT(PWDF_FILEOBJECT_CONFIG config,
                                       PFN_WDF_DEVICE_FILE_CREATE create, PFN_WDF_FILE_CLOSE close,
                                       PFN_WDF_FILE_CLEANUP cleanup) {
    *config = {};
    config->Size = sizeof(WDF_FILEOBJECT_CONFIG);
    config->EvtDeviceFileCreate = create;
    config->EvtFileClose = close;
    config->EvtFileCleanup = cleanup;
    config->AutoForwardCleanupClose = WdfUseDefault;
    config->FileObjectClass = WdfFileObjectWdfCannotUseFsContexts;
}
void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT init,
                                            PWDF_PNPPOWER_EVENT_CALLBACKS callbacks);
void WdfDeviceInitSetPowerPolicyEventCallbacks(PWDFDEVICE_INIT init,
                                               PWDF_POWER_POLICY_EVENT_CALLBACKS callbacks);
void WdfDeviceInitSetIoType(PWDFDEVICE_INIT init, WDF_DEVICE_IO_TYPE ioType);
void WdfDeviceInitSetFileObjectConfig(PWDFDEVICE_INIT init, PWDF_FILEOBJECT_CONFIG config,
                                      PWDF_OBJECT_ATTRIBUTES attributes);
NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* init, PWDF_OBJECT_ATTRIBUTES attributes,
                         WDFDEVICE* device);
NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE device, const GUID* interfaceClass,
                                        PCUNICODE_STRING referenceString);
NTSTATUS WdfDeviceCreateSymbolicLink(WDFDEVICE device, PCUNICODE_STRING linkName);
void WdfDeviceSetAlignmentRequirement(WDFDEVICE device, ULONG alignment);
WDFDRIVER WdfDeviceGetDriver(WDFDEVICE device);
PDEVICE_OBJECT WdfDeviceWdmGetPhysicalDevice(WDFDEVICE device);
PDEVICE_OBJECT WdfDeviceWdmGetDeviceObject(WDFDEVICE device);
WDFQUEUE WdfDeviceGetDefaultQueue(WDFDEVICE device);
// The bus interface of the board under the device (GUID_BUS_INTERFACE_STANDARD).
NTSTATUS WdfFdoQueryForInterface(WDFDEVICE device, const GUID* interfaceType, PINTERFACE iface,
                                 USHORT size, USHORT version, PVOID interfaceSpecificData);
ULONG WdfCmResourceListGetCount(WDFCMRESLIST list);
PCM_PARTIAL_RESOURCE_DESCRIPTOR WdfCmResourceListGetDescriptor(WDFCMRESLIST list, ULONG index);

// ---- Queues and requests -------------------------------------------------------------------
enum WDF_IO_QUEUE_DISPATCH_TYPE {
    WdfIoQueueDispatchInvalid,
    WdfIoQueueDispatchSequential,
    WdfIoQueueDispatchParallel,
    WdfIoQueueDispatchManual,
};
using PFN_WDF_IO_QUEUE_IO_READ = void (*)(WDFQUEUE queue, WDFREQUEST request, size_t length);
using PFN_WDF_IO_QUEUE_IO_WRITE = void (*)(WDFQUEUE queue, WDFREQUEST request, size_t length);
using PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL = void (*)(WDFQUEUE queue, WDFREQUEST request,
                                                    size_t outputLength, size_t inputLength,
                                                    ULONG ioControlCode);
struct WDF_IO_QUEUE_CONFIG {
    ULONG Size;
    WDF_IO_QUEUE_DISPATCH_TYPE DispatchType;
    WDF_TRI_STATE PowerManaged;
    BOOLEAN AllowZeroLengthRequests;
    BOOLEAN DefaultQueue;
    PFN_WDF_IO_QUEUE_IO_READ EvtIoRead;
    PFN_WDF_IO_QUEUE_IO_WRITE EvtIoWrite;
    PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL EvtIoDeviceControl;
    ULONG NumberOfPresentedRequests; // parallel queues; 0 or -1: no limit
};
using PWDF_IO_QUEUE_CONFIG = WDF_IO_QUEUE_CONFIG*;
inline void WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(PWDF_IO_QUEUE_CONFIG config,
                                                   WDF_IO_QUEUE_DISPATCH_TYPE dispatch) {
    *config = {};
    config->Size = sizeof(WDF_IO_QUEUE_CONFIG);
    config->DispatchType = dispatch;
    config->PowerManaged = WdfUseDefault;
    config->DefaultQueue = TRUE;
    config->NumberOfPresentedRequests = 0xFFFFFFFFu;
}
NTSTATUS WdfIoQueueCreate(WDFDEVICE device, PWDF_IO_QUEUE_CONFIG config,
                          PWDF_OBJECT_ATTRIBUTES attributes, WDFQUEUE* queue);
WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE queue);

using PFN_WDF_REQUEST_CANCEL = void (*)(WDFREQUEST request);
void WdfRequestComplete(WDFREQUEST request, NTSTATUS status);
void WdfRequestCompleteWithInformation(WDFREQUEST request, NTSTATUS status, ULONG_PTR information);
void WdfRequestSetInformation(WDFREQUEST request, ULONG_PTR information);
ULONG_PTR WdfRequestGetInformation(WDFREQUEST request);
NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST request, size_t minimumLength, PVOID* buffer,
                                       size_t* length);
NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST request, size_t minimumLength, PVOID* buffer,
                                        size_t* length);
NTSTATUS WdfRequestRetrieveInputMemory(WDFREQUEST request, WDFMEMORY* memory);
NTSTATUS WdfRequestRetrieveOutputMemory(WDFREQUEST request, WDFMEMORY* memory);
NTSTATUS WdfRequestRetrieveOutputWdmMdl(WDFREQUEST request, PMDL* mdl);
PVOID WdfMemoryGetBuffer(WDFMEMORY memory, size_t* length);
// Marks the request cancelable. When it was cancelled already the routine runs at once.
void WdfRequestMarkCancelable(WDFREQUEST request, PFN_WDF_REQUEST_CANCEL cancel);
// As above, but a request cancelled already answers STATUS_CANCELLED and stays unmarked.
NTSTATUS WdfRequestMarkCancelableEx(WDFREQUEST request, PFN_WDF_REQUEST_CANCEL cancel);
// STATUS_CANCELLED when the cancel routine runs or has run: the request is then its.
NTSTATUS WdfRequestUnmarkCancelable(WDFREQUEST request);
BOOLEAN WdfRequestIsCanceled(WDFREQUEST request);
WDFFILEOBJECT WdfRequestGetFileObject(WDFREQUEST request);
WDFQUEUE WdfRequestGetIoQueue(WDFREQUEST request);
WDFDEVICE WdfFileObjectGetDevice(WDFFILEOBJECT fileObject);

// ---- Framework spin locks and timers -------------------------------------------------------
NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES attributes, WDFSPINLOCK* lock);
void WdfSpinLockAcquire(WDFSPINLOCK lock);
void WdfSpinLockRelease(WDFSPINLOCK lock);

using PFN_WDF_TIMER = void (*)(WDFTIMER timer);
struct WDF_TIMER_CONFIG {
    ULONG Size;
    PFN_WDF_TIMER EvtTimerFunc;
    ULONG Period; // ms; 0: once
    BOOLEAN AutomaticSerialization;
    ULONG TolerableDelay;
};
using PWDF_TIMER_CONFIG = WDF_TIMER_CONFIG*;
inline void WDF_TIMER_CONFIG_INIT(PWDF_TIMER_CONFIG config, PFN_WDF_TIMER function) {
    *config = {};
    config->Size = sizeof(WDF_TIMER_CONFIG);
    config->EvtTimerFunc = function;
    config->AutomaticSerialization = TRUE;
}
NTSTATUS WdfTimerCreate(PWDF_TIMER_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes,
                        WDFTIMER* timer);
// dueTime in 100 ns units, negative relative. TRUE when the timer was already queued.
BOOLEAN WdfTimerStart(WDFTIMER timer, LONGLONG dueTime);
// TRUE when the timer was queued; with `wait` also waits for a running callback.
BOOLEAN WdfTimerStop(WDFTIMER timer, BOOLEAN wait);
WDFOBJECT WdfTimerGetParentObject(WDFTIMER timer);
constexpr LONGLONG WDF_REL_TIMEOUT_IN_MS(ULONGLONG ms) {
    return -static_cast<LONGLONG>(ms) * 10000;
}

// ---- Interrupts ----------------------------------------------------------------------------
using PFN_WDF_INTERRUPT_ISR = BOOLEAN (*)(WDFINTERRUPT interrupt, ULONG messageId);
using PFN_WDF_INTERRUPT_DPC = void (*)(WDFINTERRUPT interrupt, WDFOBJECT associated);
using PFN_WDF_INTERRUPT_SYNCHRONIZE = BOOLEAN (*)(WDFINTERRUPT interrupt, WDFOBJECT context);
struct WDF_INTERRUPT_CONFIG {
    ULONG Size;
    WDFSPINLOCK SpinLock;
    WDF_TRI_STATE ShareVector;
    BOOLEAN FloatingSave;
    BOOLEAN AutomaticSerialization;
    PFN_WDF_INTERRUPT_ISR EvtInterruptIsr;
    PFN_WDF_INTERRUPT_DPC EvtInterruptDpc;
};
using PWDF_INTERRUPT_CONFIG = WDF_INTERRUPT_CONFIG*;
inline void WDF_INTERRUPT_CONFIG_INIT(PWDF_INTERRUPT_CONFIG config, PFN_WDF_INTERRUPT_ISR isr,
                                      PFN_WDF_INTERRUPT_DPC dpc) {
    *config = {};
    config->Size = sizeof(WDF_INTERRUPT_CONFIG);
    config->ShareVector = WdfUseDefault;
    config->EvtInterruptIsr = isr;
    config->EvtInterruptDpc = dpc;
}
struct WDF_INTERRUPT_INFO {
    ULONG Size;
    PHYSICAL_ADDRESS MessageAddress;
    ULONG Vector;
    ULONG Irql;
    ULONG MessageNumber;
    ULONG MessageData;
    BOOLEAN MessageSignaled;
};
using PWDF_INTERRUPT_INFO = WDF_INTERRUPT_INFO*;
inline void WDF_INTERRUPT_INFO_INIT(PWDF_INTERRUPT_INFO info) {
    *info = {};
    info->Size = sizeof(WDF_INTERRUPT_INFO);
}
NTSTATUS WdfInterruptCreate(WDFDEVICE device, PWDF_INTERRUPT_CONFIG config,
                            PWDF_OBJECT_ATTRIBUTES attributes, WDFINTERRUPT* interrupt);
BOOLEAN WdfInterruptQueueDpcForIsr(WDFINTERRUPT interrupt);
BOOLEAN WdfInterruptSynchronize(WDFINTERRUPT interrupt, PFN_WDF_INTERRUPT_SYNCHRONIZE callback,
                                WDFOBJECT context);
void WdfInterruptAcquireLock(WDFINTERRUPT interrupt);
void WdfInterruptReleaseLock(WDFINTERRUPT interrupt);
WDFDEVICE WdfInterruptGetDevice(WDFINTERRUPT interrupt);
void WdfInterruptGetInfo(WDFINTERRUPT interrupt, PWDF_INTERRUPT_INFO info);

// ---- DMA -----------------------------------------------------------------------------------
// A read request's pages are described by the scatter/gather lists of a transaction, one list
// per transfer. Each transfer is at most the enabler's fragment length, which keeps it within
// the maximum length and the element limit; the driver reports what its engine moved with
// WdfDmaTransactionDmaCompletedWithLength, and the framework programs the rest (the part of
// the transfer not moved included) by calling EvtProgramDma again.
struct WDFDMAENABLER__;
struct WDFDMATRANSACTION__;
struct WDFCOMMONBUFFER__;
using WDFDMAENABLER = WDFDMAENABLER__*;
using WDFDMATRANSACTION = WDFDMATRANSACTION__*;
using WDFCOMMONBUFFER = WDFCOMMONBUFFER__*;
using WDFCONTEXT = PVOID;

enum WDF_DMA_PROFILE {
    WdfDmaProfileInvalid,
    WdfDmaProfilePacket,          // not offered
    WdfDmaProfileScatterGather,   // 32-bit addresses
    WdfDmaProfilePacket64,        // not offered
    WdfDmaProfileScatterGather64, // 64-bit addresses
    WdfDmaProfileScatterGatherDuplex,
    WdfDmaProfileScatterGather64Duplex,
};
enum WDF_DMA_DIRECTION : BOOLEAN {
    WdfDmaDirectionReadFromDevice = FALSE,
    WdfDmaDirectionWriteToDevice = TRUE,
};
struct WDF_DMA_ENABLER_CONFIG {
    ULONG Size;
    WDF_DMA_PROFILE Profile;
    size_t MaximumLength;
};
using PWDF_DMA_ENABLER_CONFIG = WDF_DMA_ENABLER_CONFIG*;
inline void WDF_DMA_ENABLER_CONFIG_INIT(PWDF_DMA_ENABLER_CONFIG config, WDF_DMA_PROFILE profile,
                                        size_t maximumLength) {
    *config = {};
    config->Size = sizeof(WDF_DMA_ENABLER_CONFIG);
    config->Profile = profile;
    config->MaximumLength = maximumLength;
}

struct SCATTER_GATHER_ELEMENT {
    PHYSICAL_ADDRESS Address;
    ULONG Length;
    ULONG_PTR Reserved;
};
using PSCATTER_GATHER_ELEMENT = SCATTER_GATHER_ELEMENT*;
struct SCATTER_GATHER_LIST {
    ULONG NumberOfElements;
    ULONG_PTR Reserved;
    SCATTER_GATHER_ELEMENT Elements[1]; // NumberOfElements of them
};
using PSCATTER_GATHER_LIST = SCATTER_GATHER_LIST*;

NTSTATUS WdfDmaEnablerCreate(WDFDEVICE device, PWDF_DMA_ENABLER_CONFIG config,
                             PWDF_OBJECT_ATTRIBUTES attributes, WDFDMAENABLER* enabler);
size_t WdfDmaEnablerGetMaximumLength(WDFDMAENABLER enabler);
// The longest transfer the framework hands to EvtProgramDma in one call.
size_t WdfDmaEnablerGetFragmentLength(WDFDMAENABLER enabler, WDF_DMA_DIRECTION direction);
size_t WdfDmaEnablerGetMaximumScatterGatherElements(WDFDMAENABLER enabler);
void WdfDmaEnablerSetMaximumScatterGatherElements(WDFDMAENABLER enabler, size_t maximumElements);

using PFN_WDF_PROGRAM_DMA = BOOLEAN (*)(WDFDMATRANSACTION transaction, WDFDEVICE device,
                                        WDFCONTEXT context, WDF_DMA_DIRECTION direction,
                                        PSCATTER_GATHER_LIST sgList);
NTSTATUS WdfDmaTransactionCreate(WDFDMAENABLER enabler, PWDF_OBJECT_ATTRIBUTES attributes,
                                 WDFDMATRANSACTION* transaction);
// The pages of the request's MDL (the output of a read, the input of a write).
NTSTATUS WdfDmaTransactionInitializeUsingRequest(WDFDMATRANSACTION transaction, WDFREQUEST request,
                                                 PFN_WDF_PROGRAM_DMA evtProgramDmaFunction,
                                                 WDF_DMA_DIRECTION direction);
NTSTATUS WdfDmaTransactionInitialize(WDFDMATRANSACTION transaction,
                                     PFN_WDF_PROGRAM_DMA evtProgramDmaFunction,
                                     WDF_DMA_DIRECTION direction, PMDL mdl, PVOID virtualAddress,
                                     size_t length);
// Calls EvtProgramDma with the first transfer before it returns.
NTSTATUS WdfDmaTransactionExecute(WDFDMATRANSACTION transaction, WDFCONTEXT context);
// TRUE when the whole transaction is done (`status` STATUS_SUCCESS); FALSE when more is to
// move, in which case the framework has called EvtProgramDma for the next transfer (or will,
// as soon as the running EvtProgramDma returns).
BOOLEAN WdfDmaTransactionDmaCompletedWithLength(WDFDMATRANSACTION transaction,
                                                size_t transferredLength, NTSTATUS* status);
BOOLEAN WdfDmaTransactionDmaCompleted(WDFDMATRANSACTION transaction, NTSTATUS* status);
// Ends the transaction after the current transfer, whatever is left.
BOOLEAN WdfDmaTransactionDmaCompletedFinal(WDFDMATRANSACTION transaction,
                                           size_t finalTransferredLength, NTSTATUS* status);
NTSTATUS WdfDmaTransactionRelease(WDFDMATRANSACTION transaction);
WDFREQUEST WdfDmaTransactionGetRequest(WDFDMATRANSACTION transaction);
size_t WdfDmaTransactionGetBytesTransferred(WDFDMATRANSACTION transaction);
size_t WdfDmaTransactionGetCurrentDmaTransferLength(WDFDMATRANSACTION transaction);
WDFDEVICE WdfDmaTransactionGetDevice(WDFDMATRANSACTION transaction);

// Physically contiguous memory for the device, below 4 GB, zero-filled.
NTSTATUS WdfCommonBufferCreate(WDFDMAENABLER enabler, size_t length,
                               PWDF_OBJECT_ATTRIBUTES attributes, WDFCOMMONBUFFER* commonBuffer);
PVOID WdfCommonBufferGetAlignedVirtualAddress(WDFCOMMONBUFFER commonBuffer);
PHYSICAL_ADDRESS WdfCommonBufferGetAlignedLogicalAddress(WDFCOMMONBUFFER commonBuffer);
size_t WdfCommonBufferGetLength(WDFCOMMONBUFFER commonBuffer);

// ---- Bug-check -----------------------------------------------------------------------------
// Prints the bug-check line naming the broken rule and stops the kernel.
[[noreturn]] void KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4);
