// Driver entry and device-add: one device per board, with its index, interface, per-board
// objects and default queue; power callbacks and the context clean-up.
#include "boards/kernelspace/common/fdo_data.h"

#include <cstring>

namespace qxk {

namespace {

// Set once by StartDriver. traits() dereferences it unchecked, so nothing may call that earlier.
const DriverTraits* gTraits = nullptr;
constexpr ULONG kPoolTag = 0x4E52415A; // "ZARN"

// On each power-up the board's initialised byte, where the driver has one, goes back to 0, and the
// table is marked as changed.
NTSTATUS D0Entry(WDFDEVICE device, WDF_POWER_DEVICE_STATE) {
    FDO_DATA* board = fdoData(device);
    if (traits().initialisedOffset != kNoField)
        board->block[traits().initialisedOffset] = 0;
    boardTable().changed.store(1);
    return STATUS_SUCCESS;
}

NTSTATUS D0Exit(WDFDEVICE, WDF_POWER_DEVICE_STATE) {
    return STATUS_SUCCESS;
}

// Reports success without touching the board; the two callbacks after it do nothing.
NTSTATUS ArmWakeFromS0(WDFDEVICE) {
    return STATUS_SUCCESS;
}
void DisarmWakeFromS0(WDFDEVICE) {}
void WakeFromS0Triggered(WDFDEVICE) {}

// Writes reach nothing on the board: they complete at once with their own length.
void IoWrite(WDFQUEUE, WDFREQUEST request, size_t length) {
    WDFMEMORY memory;
    const NTSTATUS status = WdfRequestRetrieveInputMemory(request, &memory);
    WdfRequestCompleteWithInformation(request, status, length);
}

// Runs whenever the device object goes away, including after a DeviceAdd that failed halfway. Some
// members may therefore never have been set up, which is why the pointers are tested before they
// are freed.
void ContextCleanup(WDFOBJECT device) {
    FDO_DATA* board = fdoData(device);
    if (board->blockMdl != nullptr)
        IoFreeMdl(board->blockMdl);
    board->blockMdl = nullptr;
    if (board->block != nullptr)
        ExFreePoolWithTag(board->block, kPoolTag);
    board->block = nullptr;
    DropAllEvents(board);
    // Null takes the buffers of every process, not just the current one.
    FreeBuffersOf(board, nullptr);
    if (board->descriptorPage != nullptr)
        MmFreeContiguousMemory(board->descriptorPage);
    board->descriptorPage = nullptr;
    ReleaseBoardIndex(board);
    LeaveBoardTable(board);
}

constexpr SIZE_T kDescriptorPageBytes = 8192;
// With 4 KB per element, the 0x20000 elements below cover exactly this length.
constexpr size_t kDmaMaximumLength = 0x20000000;
constexpr size_t kDmaMaximumElements = 0x20000;

// Builds what a board needs before it can serve requests. A failure returns at once without
// undoing anything: ContextCleanup frees the memory, and the framework deletes its own objects
// together with the device.
NTSTATUS CreateBoardObjects(FDO_DATA* board) {
    // Whole pages, which a mapping into a process covers: they hold the block and nothing
    // else, zero beyond its end.
    const SIZE_T blockPages = ROUND_TO_PAGES(traits().blockSize);
    board->block = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPoolNx, blockPages, kPoolTag));
    if (board->block == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(board->block, 0, blockPages);
    // The MDL describes only blockSize bytes, although the allocation is rounded up: with 4 KB
    // pages, a block of 5000 bytes sits in 8192.
    board->blockMdl = IoAllocateMdl(board->block, traits().blockSize, FALSE, FALSE, nullptr);
    if (board->blockMdl == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    MmBuildMdlForNonPagedPool(board->blockMdl);
    WDF_OBJECT_ATTRIBUTES child;
    WDF_OBJECT_ATTRIBUTES_INIT(&child);
    // Makes the device the parent of the spin lock and the timer, so they are deleted with it.
    child.ParentObject = board->device;
    NTSTATUS status = WdfSpinLockCreate(&child, &board->lock);
    if (!NT_SUCCESS(status))
        return status;
    ExInitializeFastMutex(&board->fastMutex);
    // A synchronization event resets itself when a wait is satisfied, so one signal releases one
    // waiter.
    KeInitializeEvent(&board->transferDone, SynchronizationEvent, FALSE);
    // The list, the mutex and the locks are set up before the generations part ways, because both
    // use them. FreeBuffersOf recognises a board that failed before this point by its null list
    // head.
    InitializeListHead(&board->buffers);
    KeInitializeSpinLock(&board->bufferLock);
    KeInitializeSpinLock(&board->commandLock);
    if (traits().generation != Generation::A)
        return CreateGenerationBObjects(board, &child);

    WDF_TIMER_CONFIG timer;
    WDF_TIMER_CONFIG_INIT(&timer, WatchdogTimer);
    // No period makes it a one-shot timer, which has to be started again for each use. Automatic
    // serialisation must stay off: the framework refuses it for a timer callback at DISPATCH_LEVEL
    // under a device with passive execution level.
    timer.Period = 0;
    timer.AutomaticSerialization = FALSE;
    if (!NT_SUCCESS(WdfTimerCreate(&timer, &child, &board->watchdog)))
        board->watchdog = nullptr; // the board works without a watchdog

    PHYSICAL_ADDRESS highest;
    // Keeps the descriptor memory below 4 GB, so its physical address fits in 32 bits.
    highest.QuadPart = 0xFFFFFFFF;
    board->descriptorPage = MmAllocateContiguousMemory(kDescriptorPageBytes, highest);
    if (board->descriptorPage == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    board->descriptorPhysical = MmGetPhysicalAddress(board->descriptorPage);

    WDF_INTERRUPT_CONFIG interrupt;
    WDF_INTERRUPT_CONFIG_INIT(&interrupt, InterruptService, InterruptDeferred);
    // The framework does not serialise the deferred call with the device's other callbacks, so
    // state shared with them needs the board's own locks.
    interrupt.AutomaticSerialization = FALSE;
    status =
        WdfInterruptCreate(board->device, &interrupt, WDF_NO_OBJECT_ATTRIBUTES, &board->interrupt);
    if (!NT_SUCCESS(status))
        return status;

    // Asks for transfer buffers aligned to 4 bytes.
    WdfDeviceSetAlignmentRequirement(board->device, FILE_LONG_ALIGNMENT);
    WDF_DMA_ENABLER_CONFIG dma;
    // This profile is limited to 32-bit addresses, so the common buffers made from the enabler
    // have logical addresses below 4 GB.
    WDF_DMA_ENABLER_CONFIG_INIT(&dma, WdfDmaProfileScatterGather, kDmaMaximumLength);
    status = WdfDmaEnablerCreate(board->device, &dma, WDF_NO_OBJECT_ATTRIBUTES, &board->dmaEnabler);
    if (!NT_SUCCESS(status))
        return status;
    board->dmaFragmentLength =
        WdfDmaEnablerGetFragmentLength(board->dmaEnabler, WdfDmaDirectionReadFromDevice);
    WdfDmaEnablerSetMaximumScatterGatherElements(board->dmaEnabler, kDmaMaximumElements);
    return STATUS_SUCCESS;
}

// Everything set on init has to come before WdfDeviceCreate, which takes init over. After that,
// returning a failure is enough: the framework deletes the device, and ContextCleanup gives back
// the index and the memory.
NTSTATUS DeviceAdd(WDFDRIVER driver, PWDFDEVICE_INIT init) {
    WDF_PNPPOWER_EVENT_CALLBACKS pnp;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
    pnp.EvtDeviceD0Entry = D0Entry;
    pnp.EvtDeviceD0Exit = D0Exit;
    pnp.EvtDevicePrepareHardware = PrepareHardware;
    pnp.EvtDeviceReleaseHardware = ReleaseHardware;
    if (traits().generation == Generation::B)
        pnp.EvtDeviceSelfManagedIoInit = GenerationBSelfManagedIoInit;
    WdfDeviceInitSetPnpPowerEventCallbacks(init, &pnp);
    WDF_POWER_POLICY_EVENT_CALLBACKS policy;
    WDF_POWER_POLICY_EVENT_CALLBACKS_INIT(&policy);
    policy.EvtDeviceArmWakeFromS0 = ArmWakeFromS0;
    policy.EvtDeviceDisarmWakeFromS0 = DisarmWakeFromS0;
    policy.EvtDeviceWakeFromS0Triggered = WakeFromS0Triggered;
    WdfDeviceInitSetPowerPolicyEventCallbacks(init, &policy);
    WdfDeviceInitSetIoType(init, WdfDeviceIoDirect);
    WDF_FILEOBJECT_CONFIG file;
    WDF_FILEOBJECT_CONFIG_INIT(&file, FileCreate, FileClose, FileCleanup);
    WdfDeviceInitSetFileObjectConfig(init, &file, WDF_NO_OBJECT_ATTRIBUTES);

    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, FDO_DATA);
    attributes.EvtCleanupCallback = ContextCleanup;
    // Keeps the queue and file callbacks at passive level, where they may take the fast mutex and
    // wait.
    attributes.ExecutionLevel = WdfExecutionLevelPassive;
    attributes.SynchronizationScope = WdfSynchronizationScopeDevice;
    WDFDEVICE device;
    NTSTATUS status = WdfDeviceCreate(&init, &attributes, &device);
    if (!NT_SUCCESS(status))
        return status;

    FDO_DATA* board = fdoData(device);
    // A new board is a system of its own, its own head and master, until it is linked to others.
    board->head = board;
    board->master = board;
    board->driver = driver;
    board->physicalDevice = WdfDeviceWdmGetPhysicalDevice(device);
    board->device = device;
    // Every index taken means the board table is full too: the board is refused here
    // rather than left without an index or a slot.
    if (!TakeBoardIndex(board))
        return STATUS_INSUFFICIENT_RESOURCES;

    status = WdfDeviceCreateDeviceInterface(device, &kQxDeviceInterface, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    // The objects exist before the queue does, so no request can reach a handler without them.
    status = CreateBoardObjects(board);
    if (!NT_SUCCESS(status))
        return status;

    WDF_IO_QUEUE_CONFIG queue;
    // The default queue receives every request type, and parallel dispatch hands out a new request
    // while earlier ones, such as a pending transfer, are still open.
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queue, WdfIoQueueDispatchParallel);
    queue.EvtIoWrite = IoWrite;
    queue.EvtIoRead = IoRead;
    queue.EvtIoDeviceControl = IoDeviceControl;
    return WdfIoQueueCreate(device, &queue, WDF_NO_OBJECT_ATTRIBUTES, nullptr);
}

} // namespace

const DriverTraits& traits() {
    return *gTraits;
}

NTSTATUS StartDriver(const DriverTraits& driverTraits, PDRIVER_OBJECT driverObject,
                     PUNICODE_STRING registryPath) {
    // Stored before the driver object is created, because DeviceAdd and the callbacks read it
    // through traits(). Only the address is kept, so the caller's traits must live as long as the
    // driver.
    gTraits = &driverTraits;
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, DeviceAdd);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, nullptr);
}

} // namespace qxk
