// A small driver for the kernel's own tests: echo, requests that pend and are cancelled or
// completed later, rule breaks that must stop the kernel, user events and user memory,
// configuration space and registers of its board.
#include "platform/ksim/tests/test_driver_codes.h"
#include "platform/ksim/tests/test_driver_support.h"
#include "platform/ksim/wdf.h"

#include <cstring>

namespace {

using namespace ksim_test_driver;

// Drives one test board through framework callbacks, with DeviceData in the device's context as
// the state they share. deviceAdd builds the device and its lock, timer, interrupt and queue; from
// then on requests enter through ioRead and ioControl, and the latter either completes a request
// at once or parks it in a DeviceData field. A parked request is finished from elsewhere: a
// release request, laterTimer, dpc or a cancel routine. Whoever takes the request out of its
// field, or wins the unmark against cancellation, is the one that completes it. The file callbacks
// and d0Entry mostly keep counters, which the statistics request copies out.
const GUID KSIMTEST_INTERFACE = {
    0x5F3C0A2E, 0x7B41, 0x4C1D, {0x9E, 0x55, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};

// Lives in the device object's context, so it exists from WdfDeviceCreate until the device goes.
// The spin lock guards held, heldCount, later, laterFile, interruptWaiter and stats. The record
// seen is guarded by the interrupt's own lock instead, because isr writes it at a level where a
// spin lock of this kind can't be taken.
struct DeviceData {
    WDFDEVICE device;
    WDFSPINLOCK lock;
    WDFTIMER laterTimer;
    // Only the first heldCount entries are valid. Removal moves the last entry into the gap, so
    // the order of arrival isn't kept.
    WDFREQUEST held[16];
    ULONG heldCount;
    WDFREQUEST later; // completed by the timer, never cancelable
    // Compared as a handle value only, and meaningful only while later is not null; it isn't
    // cleared when the timer takes the request.
    WDFFILEOBJECT laterFile;
    PKEVENT userEvent;
    BUS_INTERFACE_STANDARD bus;
    PVOID window;
    ULONG windowLength;
    KsimTestStats stats;
    WDFINTERRUPT interrupt;
    WDFREQUEST interruptWaiter;
    KsimTestInterrupt seen;
    WDFREQUEST touchLater; // holds a probed user range until KSIMTEST_RELEASE
    UCHAR* touchBytes;
    ULONG touchLength;
    PMDL blockMdl;
    PVOID blockUser;
    UCHAR block[6000]; // shared with the processes that map it
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DeviceData, deviceData)

// Tells threads apart without the platform: the address of a thread-local.
uint64_t threadTag() {
    thread_local char tag;
    return reinterpret_cast<uint64_t>(&tag);
}

// Cancel routine of the pended requests. It finds the device through the request's queue, drops
// the request from held if it is still listed, and completes it outside the lock. When a release
// has already popped the entry, the loop finds nothing, yet the request is still counted and
// completed here, since the release leaves it alone after a failed unmark.
void completeHeldCancel(WDFREQUEST request) {
    auto* data = deviceData(WdfIoQueueGetDevice(WdfRequestGetIoQueue(request)));
    WdfSpinLockAcquire(data->lock);
    for (ULONG i = 0; i < data->heldCount; ++i) {
        if (data->held[i] == request) {
            // Fills the gap with the last entry: with A, B, C, D held, removing B leaves A, D, C
            // and a heldCount of 3.
            data->held[i] = data->held[--data->heldCount];
            break;
        }
    }
    ++data->stats.cancelled;
    WdfSpinLockRelease(data->lock);
    WdfRequestCompleteWithInformation(request, STATUS_CANCELLED, 0);
}

void laterTimer(WDFTIMER timer) {
    auto* data = deviceData(WdfTimerGetParentObject(timer));
    WdfSpinLockAcquire(data->lock);
    // Taking the request and clearing the field in one locked step makes this callback its sole
    // owner and lets a new KSIMTEST_LATER request be accepted from here on.
    WDFREQUEST request = data->later;
    data->later = nullptr;
    WdfSpinLockRelease(data->lock);
    if (request == nullptr)
        return;
    WdfSpinLockAcquire(data->lock);
    ++data->stats.laterCompleted;
    WdfSpinLockRelease(data->lock);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, 0);
}

// The framework calls this with the interrupt lock held, which is why seen is written without
// taking it here. The routine does no more than record its level and thread and queue dpc;
// completing a request isn't allowed at device level.
BOOLEAN isr(WDFINTERRUPT interrupt, ULONG) {
    auto* data = deviceData(WdfInterruptGetDevice(interrupt));
    ++data->seen.isrCount;
    data->seen.isrLevel = KeGetCurrentIrql();
    data->seen.isrThread = threadTag();
    WdfInterruptQueueDpcForIsr(interrupt);
    return TRUE;
}

void dpc(WDFINTERRUPT interrupt, WDFOBJECT) {
    auto* data = deviceData(WdfInterruptGetDevice(interrupt));
    // Read before the interrupt lock is taken, because that lock raises the level to the device's
    // own and dpcLevel would then report the wrong one.
    const KIRQL level = KeGetCurrentIrql();
    WdfInterruptAcquireLock(interrupt); // what the service routine wrote
    ++data->seen.dpcCount;
    data->seen.dpcLevel = level;
    data->seen.dpcThread = threadTag();
    // A copy made under the interrupt lock, so the waiter gets counts, levels and threads that
    // belong together even if isr runs again before the output is written.
    const KsimTestInterrupt seen = data->seen;
    WdfInterruptReleaseLock(interrupt);
    WdfSpinLockAcquire(data->lock);
    WDFREQUEST waiter = data->interruptWaiter;
    data->interruptWaiter = nullptr;
    WdfSpinLockRelease(data->lock);
    // With no waiter the interrupt is merely recorded. If the unmark reports STATUS_CANCELLED,
    // cancelInterruptWait owns the request and completes it, so touching it here would complete it
    // twice.
    if (waiter == nullptr || WdfRequestUnmarkCancelable(waiter) == STATUS_CANCELLED)
        return;
    auto* out = output<KsimTestInterrupt>(waiter);
    if (out != nullptr)
        *out = seen;
    WdfRequestCompleteWithInformation(waiter, STATUS_SUCCESS, out != nullptr ? sizeof *out : 0);
}

void cancelInterruptWait(WDFREQUEST request) {
    auto* data = deviceData(WdfIoQueueGetDevice(WdfRequestGetIoQueue(request)));
    WdfSpinLockAcquire(data->lock);
    // The field may already be empty, because dpc clears it before trying to unmark, or may hold a
    // newer waiter; only this request's own entry is removed.
    if (data->interruptWaiter == request)
        data->interruptWaiter = nullptr;
    WdfSpinLockRelease(data->lock);
    WdfRequestComplete(request, STATUS_CANCELLED);
}

// Adds one to the counter that the member pointer selects, under the lock, so callbacks running in
// parallel lose no increments.
void count(DeviceData* data, ULONG KsimTestStats::*field) {
    WdfSpinLockAcquire(data->lock);
    ++(data->stats.*field);
    WdfSpinLockRelease(data->lock);
}

void fileCreate(WDFDEVICE device, WDFREQUEST request, WDFFILEOBJECT) {
    auto* data = deviceData(device);
    count(data, &KsimTestStats::creates);
    WDFKEY key;
    // The parameter is read again at each open, so a changed registry value shows up without
    // reloading the driver. A missing key or value leaves the earlier number in place and doesn't
    // fail the open.
    if (NT_SUCCESS(WdfDriverOpenParametersRegistryKey(WdfDeviceGetDriver(device), KEY_READ,
                                                      WDF_NO_OBJECT_ATTRIBUTES, &key))) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, u"KsimTestValue");
        ULONG value = 0;
        if (NT_SUCCESS(WdfRegistryQueryULong(key, &name, &value))) {
            WdfSpinLockAcquire(data->lock);
            data->stats.parameter = value;
            WdfSpinLockRelease(data->lock);
        }
        WdfRegistryClose(key);
    }
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void fileCleanup(WDFFILEOBJECT file) {
    auto* data = deviceData(WdfFileObjectGetDevice(file));
    WdfSpinLockAcquire(data->lock);
    ++data->stats.cleanups;
    // Counts the entries that belong to this handle and are still listed at this moment; requests
    // of other handles are skipped, and nothing is cancelled or completed here.
    for (ULONG i = 0; i < data->heldCount; ++i)
        if (WdfRequestGetFileObject(data->held[i]) == file)
            ++data->stats.heldAtCleanup;
    WdfSpinLockRelease(data->lock);
}

void fileClose(WDFFILEOBJECT file) {
    auto* data = deviceData(WdfFileObjectGetDevice(file));
    WdfSpinLockAcquire(data->lock);
    ++data->stats.closes;
    // The null test comes first because laterFile keeps its old value after the timer has taken
    // the request.
    if (data->later != nullptr && data->laterFile == file)
        ++data->stats.closedWhileHeld;
    WdfSpinLockRelease(data->lock);
}

void ioRead(WDFQUEUE, WDFREQUEST request, size_t length) {
    PVOID buffer;
    if (!NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, length, &buffer, nullptr))) {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    // A pattern the reader can recompute: each byte is its index times 7, cut to 8 bits. Index 36
    // gives 252, and index 37 gives 259, stored as 3.
    for (size_t i = 0; i < length; ++i)
        static_cast<UCHAR*>(buffer)[i] = static_cast<UCHAR>(i * 7);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, length);
}

// Each case either completes the request and returns, parks it and returns, or breaks. A break
// leads to the single completion with STATUS_INVALID_PARAMETER after the switch, so it must not be
// used once the request has been completed or parked.
void ioControl(WDFQUEUE queue, WDFREQUEST request, size_t outLength, size_t inLength, ULONG code) {
    auto* data = deviceData(WdfIoQueueGetDevice(queue));
    switch (code) {
    case KSIMTEST_ECHO: {
        PVOID in = nullptr, out = nullptr;
        if (inLength != 0 && !NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, 1, &in, nullptr)))
            break;
        if (outLength != 0 &&
            !NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, 1, &out, nullptr)))
            break;
        // Copies the shorter of the two lengths: 10 bytes in and 4 out echo 4, and that is the
        // size reported. A length of zero on either side skips its buffer lookup and succeeds with
        // 0 bytes.
        const size_t bytes = inLength < outLength ? inLength : outLength;
        if (bytes != 0)
            std::memcpy(out, in, bytes);
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, bytes);
        return;
    }
    case KSIMTEST_PEND: {
        WdfSpinLockAcquire(data->lock);
        // The array has 16 places, so a seventeenth request is refused rather than parked. The
        // lock is released before completing.
        if (data->heldCount == 16) {
            WdfSpinLockRelease(data->lock);
            WdfRequestComplete(request, STATUS_INSUFFICIENT_RESOURCES);
            return;
        }
        data->held[data->heldCount++] = request;
        WdfSpinLockRelease(data->lock);
        WdfRequestMarkCancelable(request, completeHeldCancel);
        return;
    }
    case KSIMTEST_PEND_TOUCH: {
        const auto* range = input<KsimTestRange>(request);
        // One touch request can be parked at a time; a second one ends in STATUS_INVALID_PARAMETER
        // until a release empties the field.
        if (range == nullptr || data->touchLater != nullptr)
            break;
        auto* bytes =
            static_cast<UCHAR*>(KsimProbeUserAddress(range->address, range->length, TRUE));
        if (bytes == nullptr) {
            WdfRequestComplete(request, STATUS_ACCESS_DENIED);
            return;
        }
        // The probed pointer and the length are saved now, and the release uses these copies
        // instead of reading the range record again.
        data->touchBytes = bytes;
        data->touchLength = range->length;
        data->touchLater = request;
        return;
    }
    case KSIMTEST_RELEASE: {
        if (data->touchLater != nullptr) {
            // The caller may have freed the range meanwhile: the kernel still reaches it.
            std::memset(data->touchBytes, 0x77, data->touchLength);
            WDFREQUEST touched = data->touchLater;
            data->touchLater = nullptr;
            WdfRequestComplete(touched, STATUS_SUCCESS);
        }
        // Completes every held request with its index in its output.
        for (;;) {
            // The lock is taken afresh for each entry and dropped before the unmark and the
            // completion, as completeHeldCancel needs the same lock. Entries leave from the end,
            // so A, B, C are completed as C, B, A.
            WdfSpinLockAcquire(data->lock);
            if (data->heldCount == 0) {
                WdfSpinLockRelease(data->lock);
                break;
            }
            WDFREQUEST held = data->held[--data->heldCount];
            WdfSpinLockRelease(data->lock);
            if (WdfRequestUnmarkCancelable(held) == STATUS_CANCELLED)
                continue; // its cancel routine owns it
            // A request without room for four output bytes still succeeds, with 0 bytes reported.
            // The value written is the same for each one.
            ULONG* value = output<ULONG>(held);
            if (value != nullptr)
                *value = 0x600D;
            WdfRequestCompleteWithInformation(held, STATUS_SUCCESS, value != nullptr ? 4 : 0);
        }
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    }
    case KSIMTEST_LATER: {
        const ULONG* ms = input<ULONG>(request);
        WdfSpinLockAcquire(data->lock);
        // One timer serves one request, so a second is refused while later is set. A missing or
        // too short input takes the same path and also gets STATUS_INVALID_DEVICE_STATE.
        const bool busy = data->later != nullptr || ms == nullptr;
        if (!busy) {
            data->later = request;
            data->laterFile = WdfRequestGetFileObject(request);
        }
        WdfSpinLockRelease(data->lock);
        if (busy) {
            WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
            return;
        }
        // The input buffer is still valid here although the request is already parked, since the
        // timer that completes it starts only with this call. The macro makes a relative time in
        // units of 100 ns: 50 ms becomes -500000.
        WdfTimerStart(data->laterTimer, WDF_REL_TIMEOUT_IN_MS(*ms));
        return;
    }
    case KSIMTEST_COMPLETE_TWICE:
        WdfRequestComplete(request, STATUS_SUCCESS);
        // Deliberate rule break: a request may be completed once only, and the first call already
        // gave it up.
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    case KSIMTEST_COMPLETE_CANCELABLE:
        WdfRequestMarkCancelable(request, completeHeldCancel);
        // Deliberate rule break: the request is completed while still marked cancelable, without
        // the unmark that the release and dpc perform first.
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    case KSIMTEST_WAIT_AT_DISPATCH: {
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        LARGE_INTEGER timeout;
        // Negative means relative, in units of 100 ns, so this is 1 ms. It has to differ from
        // zero: a zero timeout only polls and is permitted at dispatch level.
        timeout.QuadPart = -10000;
        WdfSpinLockAcquire(data->lock);
        // Deliberate rule break: holding the spin lock puts the thread at dispatch level, where a
        // wait that can block is forbidden.
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
        WdfSpinLockRelease(data->lock);
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    }
    case KSIMTEST_REGISTER_EVENT: {
        const ULONG* handle = input<ULONG>(request);
        LONG* result = output<LONG>(request);
        if (handle == nullptr || result == nullptr)
            break;
        PVOID object = nullptr;
        // UserMode makes the lookup check the caller's handle for the right to set the event and
        // for being an event at all. The reference gained keeps the object alive after the process
        // closes its handle.
        const NTSTATUS status = ObReferenceObjectByHandle(
            reinterpret_cast<HANDLE>(ULONG_PTR{*handle}), EVENT_MODIFY_STATE, *ExEventObjectType,
            UserMode, &object, nullptr);
        if (NT_SUCCESS(status)) {
            // The old event is released only once the new one is in hand, so a failed lookup
            // leaves the earlier registration working.
            if (data->userEvent != nullptr)
                ObDereferenceObject(data->userEvent);
            data->userEvent = static_cast<PKEVENT>(object);
        }
        *result = status;
        // The request itself succeeds even when the lookup failed; the caller reads the lookup's
        // status from the output. Input and output of a buffered request can share memory, so the
        // handle must be read before the result is written.
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof(LONG));
        return;
    }
    case KSIMTEST_SIGNAL_EVENT:
        if (data->userEvent != nullptr)
            KeSetEvent(data->userEvent, 0, FALSE);
        WdfRequestComplete(request, data->userEvent != nullptr ? STATUS_SUCCESS
                                                               : STATUS_INVALID_DEVICE_STATE);
        return;
    case KSIMTEST_TOUCH_MEMORY: {
        const auto* range = input<KsimTestRange>(request);
        ULONG* sum = output<ULONG>(request);
        if (range == nullptr || sum == nullptr)
            break;
        auto* bytes =
            static_cast<UCHAR*>(KsimProbeUserAddress(range->address, range->length, TRUE));
        if (bytes == nullptr) {
            WdfRequestComplete(request, STATUS_ACCESS_DENIED);
            return;
        }
        ULONG total = 0;
        // Sums the old values while raising each byte by one, wrapping at 255: bytes 1, 2, 255
        // give the sum 258 and become 2, 3, 0. The sum is stored after the loop because the output
        // may overlay the range record, whose length the loop still reads.
        for (ULONG i = 0; i < range->length; ++i) {
            total += bytes[i];
            bytes[i] = static_cast<UCHAR>(bytes[i] + 1);
        }
        *sum = total;
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof(ULONG));
        return;
    }
    case KSIMTEST_HARDWARE: {
        auto* out = output<KsimTestHardware>(request);
        if (out == nullptr)
            break;
        USHORT id = 0;
        // Reads the two bytes at offset 2 of configuration space, where PCI keeps the device ID.
        // The call returns how many bytes it read, which lets the test tell a failed read from an
        // ID of zero.
        out->configBytes =
            data->bus.GetBusData(data->bus.Context, PCI_WHICHSPACE_CONFIG, &id, 2, 2);
        out->deviceId = id;
        out->windowLength = data->windowLength;
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof *out);
        return;
    }
    case KSIMTEST_WRITE_REGISTER: {
        const auto* in = input<KsimTestRegister>(request);
        auto* out = output<KsimTestRegister>(request);
        if (in == nullptr || out == nullptr || data->window == nullptr ||
            in->offset + 4 > data->windowLength)
            break;
        auto* reg =
            reinterpret_cast<volatile ULONG*>(static_cast<UCHAR*>(data->window) + in->offset);
        // Reads the register back after the write, so the caller sees what the board reports
        // rather than an echo of its own value.
        WRITE_REGISTER_ULONG(reg, in->value);
        *out = {in->offset, READ_REGISTER_ULONG(reg)};
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof *out);
        return;
    }
    case KSIMTEST_MAP_BLOCK: {
        ULONG* out = output<ULONG>(request);
        if (out == nullptr)
            break;
        // The mapping is made once and reused until it is unmapped; later requests get the same
        // user address. The marker is written through the kernel's address, so finding it at the
        // user address proves that both reach the same memory.
        if (data->blockUser == nullptr)
            data->blockUser = MmMapLockedPagesSpecifyCache(data->blockMdl, UserMode, MmNonCached,
                                                           nullptr, FALSE, NormalPagePriority);
        *reinterpret_cast<ULONG*>(data->block) = 0xB10C0001;
        *out = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(data->blockUser));
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof(ULONG));
        return;
    }
    case KSIMTEST_READ_BLOCK: {
        ULONG* out = output<ULONG>(request);
        if (out == nullptr)
            break;
        // The other direction of the shared block: bytes 8 to 11 are taken from the kernel's side,
        // clear of the marker in bytes 0 to 3.
        std::memcpy(out, data->block + 8, 4);
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof(ULONG));
        return;
    }
    case KSIMTEST_UNMAP_BLOCK:
        if (data->blockUser != nullptr)
            MmUnmapLockedPages(data->blockUser, data->blockMdl);
        // Cleared so that a repeated unmap does nothing and the next map request creates a new
        // mapping.
        data->blockUser = nullptr;
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    case KSIMTEST_WAIT_INTERRUPT: {
        WdfSpinLockAcquire(data->lock);
        // Room for one waiter; another is turned away until dpc or the cancel routine has cleared
        // the field.
        const bool busy = data->interruptWaiter != nullptr;
        if (!busy)
            data->interruptWaiter = request;
        WdfSpinLockRelease(data->lock);
        if (busy) {
            WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
            return;
        }
        WdfRequestMarkCancelable(request, cancelInterruptWait);
        return;
    }
    case KSIMTEST_STATS: {
        auto* out = output<KsimTestStats>(request);
        if (out == nullptr)
            break;
        WdfSpinLockAcquire(data->lock);
        *out = data->stats;
        // Taken from the live count under the same lock as the copy, so it agrees with the other
        // counters. The field inside stats itself isn't maintained.
        out->held = data->heldCount;
        WdfSpinLockRelease(data->lock);
        LARGE_INTEGER ticks;
        KeQueryTickCount(&ticks);
        // Keeps the low 32 bits of the tick count.
        out->tickCount = static_cast<ULONG>(ticks.QuadPart);
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof *out);
        return;
    }
    default:
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
}

// Fetches the bus interface that configuration reads go through, then maps the first memory
// resource as the register window. Further memory ranges are ignored because window is set by
// then. It uses the translated list, whose addresses are the ones MmMapIoSpace expects.
NTSTATUS prepareHardware(WDFDEVICE device, WDFCMRESLIST, WDFCMRESLIST translated) {
    auto* data = deviceData(device);
    NTSTATUS status = WdfFdoQueryForInterface(device, &GUID_BUS_INTERFACE_STANDARD,
                                              reinterpret_cast<PINTERFACE>(&data->bus),
                                              sizeof data->bus, 1, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    for (ULONG i = 0; i < WdfCmResourceListGetCount(translated); ++i) {
        auto* d = WdfCmResourceListGetDescriptor(translated, i);
        if (d->Type == CmResourceTypeMemory && data->window == nullptr) {
            data->window = MmMapIoSpace(d->u.Memory.Start, d->u.Memory.Length, MmNonCached);
            data->windowLength = d->u.Memory.Length;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS releaseHardware(WDFDEVICE device, WDFCMRESLIST) {
    auto* data = deviceData(device);
    if (data->window != nullptr)
        MmUnmapIoSpace(data->window, data->windowLength);
    // The null pointer lets a later prepareHardware map the window again and makes register
    // requests fail in the meantime.
    data->window = nullptr;
    return STATUS_SUCCESS;
}

NTSTATUS d0Entry(WDFDEVICE device, WDF_POWER_DEVICE_STATE) {
    count(deviceData(device), &KsimTestStats::d0Entries);
    return STATUS_SUCCESS;
}

// Runs when the device object goes, including after a deviceAdd that failed once the device
// existed. The framework zeroes a new context, so the null tests cover whatever was not set up
// yet. It gives back the reference taken when the event was registered.
void contextCleanup(WDFOBJECT device) {
    auto* data = deviceData(device);
    if (data->blockMdl != nullptr)
        IoFreeMdl(data->blockMdl);
    if (data->userEvent != nullptr)
        ObDereferenceObject(data->userEvent);
    data->userEvent = nullptr;
}

ULONG gBoards = 0;

// The order matters: the callbacks go into init before WdfDeviceCreate consumes it, and the lock,
// timer and interrupt exist before the queue whose handlers use them. An early return needs no
// undoing here, since the children belong to the device and contextCleanup frees the rest.
NTSTATUS deviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
    setDeviceCallbacks(
        init, {prepareHardware, releaseHardware, d0Entry, fileCreate, fileClose, fileCleanup});
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DeviceData);
    attributes.EvtCleanupCallback = contextCleanup;
    WDFDEVICE device;
    NTSTATUS status = WdfDeviceCreate(&init, &attributes, &device);
    if (!NT_SUCCESS(status))
        return status;
    auto* data = deviceData(device);
    data->device = device;
    data->blockMdl = IoAllocateMdl(data->block, sizeof data->block, FALSE, FALSE, nullptr);
    if (data->blockMdl == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The block lies in the device context, which is nonpaged memory, so its pages are described
    // without locking them. This must be done before the block can be mapped for a user.
    MmBuildMdlForNonPagedPool(data->blockMdl);
    status = WdfDeviceCreateDeviceInterface(device, &KSIMTEST_INTERFACE, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    WDF_OBJECT_ATTRIBUTES child = ownedBy(device);
    status = WdfSpinLockCreate(&child, &data->lock);
    if (!NT_SUCCESS(status))
        return status;
    WDF_TIMER_CONFIG timer;
    WDF_TIMER_CONFIG_INIT(&timer, laterTimer);
    // The framework's serialization is switched off; laterTimer guards the shared fields with the
    // spin lock itself.
    timer.AutomaticSerialization = FALSE;
    status = WdfTimerCreate(&timer, &child, &data->laterTimer);
    if (!NT_SUCCESS(status))
        return status;
    status = createInterrupt(device, isr, dpc, &data->interrupt);
    if (!NT_SUCCESS(status))
        return status;
    status = createDefaultQueue(device, ioRead, ioControl);
    if (!NT_SUCCESS(status))
        return status;
    // The counter advances only when all earlier steps succeeded, so a failed board uses up no
    // number. The first board's link ends in KsimTest0, the next in KsimTest1.
    return createBoardLink(device, "\\DosDevices\\KsimTest", gBoards++);
}

} // namespace

// Registers deviceAdd and returns the framework's status; the devices themselves are built later,
// one deviceAdd call for each.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    return createDriver(driverObject, registryPath, deviceAdd);
}
