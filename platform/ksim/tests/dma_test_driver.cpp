// The DMA tests' driver: reads by DMA through the chunk engine of a PCI Express board,
// polled or completed by interrupt, with the enabler's limits set by the test; common
// buffers mapped into the caller; contiguous memory.
#include "platform/ksim/tests/dma_test_codes.h"
#include "platform/ksim/tests/test_driver_support.h"
#include "platform/ksim/wdf.h"

#include <cstring>

namespace {

using namespace ksim_test_driver;

// Byte offsets into the mapped register window. programChunks writes 1 to kBridge before it loads
// chunks and 2 to start the engine; a low nibble of 7 read back from it is what the polling loops
// take as finished.
constexpr ULONG kBridge = 0; // register BAR offsets of the chunk engine
constexpr ULONG kChunkAddress = 4;
constexpr ULONG kChunkLength = 8;
constexpr ULONG kBoard = 128; // the board window
constexpr ULONG kSnapshot = kBoard + 32;
constexpr ULONG kCount = kBoard + 36;
constexpr ULONG kMask = kBoard + 44;
constexpr ULONG kStatus = kBoard + 72;
constexpr ULONG kDmaDone = 0x800;
// A chunk's length and its last-chunk mark share one register. The longest length, 0x7F000, stays
// below bit 0x80000, so the two can be ORed without touching each other: a full last chunk is
// written as 0xFF000.
constexpr ULONG kMaxChunk = 0x7F000;
constexpr ULONG kLastChunk = 0x80000;
constexpr ULONG kPolls = 2000000;

// One common buffer with its mapping into a process. A null process marks the slot as free, and
// user is an address that means something in that process only.
struct CommonEntry {
    PEPROCESS process;
    WDFCOMMONBUFFER buffer;
    PMDL mdl;
    PVOID user;
};

// Context of one board. The spin lock guards request, transaction, executing,
// cancelledDuringExecute and log.reported; the interrupt lock guards inFlight and dmaDone. The
// interrupt lock and logLock may be taken while the spin lock is held, as happens when the DPC's
// report leads back into programDma, so the spin lock must not be taken inside either of them.
struct DeviceData {
    WDFDEVICE device;
    WDFSPINLOCK lock;
    WDFINTERRUPT interrupt;
    WDFDMAENABLER enabler;
    KsimDmaConfig config;
    UCHAR* window;
    ULONG windowLength;
    WDFDMATRANSACTION transaction; // the running read's
    WDFREQUEST request;
    ULONG inFlight; // bytes of the interrupt-completed DMA not yet reported; interrupt lock
    ULONG dmaDone;  // noted by the ISR; interrupt lock
    bool executing; // ioRead is inside WdfDmaTransactionExecute
    // Set by cancelRead when it finds executing true: the transaction is then ioRead's to delete,
    // because WdfDmaTransactionExecute is still using it.
    WDFDMATRANSACTION cancelledDuringExecute;
    KsimDmaLog log;
    KSPIN_LOCK logLock; // the transfers of the log: reads on two threads program at once
    CommonEntry common[16];
};
// The framework allocates this context with the device and zeroes it, so the handles start null
// and the common slots start free.
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DeviceData, deviceData)

DeviceData* dataOf(WDFDEVICE device) {
    return deviceData(device);
}

ULONG reg(DeviceData* d, ULONG offset) {
    return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(d->window + offset));
}
void setReg(DeviceData* d, ULONG offset, ULONG value) {
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(d->window + offset), value);
}

// Replaces the enabler with one built from the current configuration, so d->config must be set
// first. Transactions and common buffers are created from the enabler, and it must exist before
// either is asked for.
NTSTATUS createEnabler(DeviceData* d) {
    if (d->enabler != nullptr)
        WdfObjectDelete(d->enabler);
    // Cleared before the create, so that after a failure the next call does not delete the same
    // handle again.
    d->enabler = nullptr;
    WDF_DMA_ENABLER_CONFIG config;
    WDF_DMA_ENABLER_CONFIG_INIT(
        &config, d->config.profile64 ? WdfDmaProfileScatterGather64 : WdfDmaProfileScatterGather,
        d->config.maximumLength);
    NTSTATUS status =
        WdfDmaEnablerCreate(d->device, &config, WDF_NO_OBJECT_ATTRIBUTES, &d->enabler);
    if (NT_SUCCESS(status))
        WdfDmaEnablerSetMaximumScatterGatherElements(d->enabler, d->config.maximumElements);
    return status;
}

// Programs the list's chunks (at most the chunk limit) and starts the engine; the bytes.
ULONG programChunks(DeviceData* d, PSCATTER_GATHER_LIST list) {
    setReg(d, kBridge, 1);
    ULONG chunks = 0;
    ULONG bytes = 0;
    // Both loops stop at the chunk limit, so the list may be programmed only in part. The returned
    // count covers just the chunks written; the caller reports that length, and the framework
    // calls programDma again for the rest.
    for (ULONG i = 0; i < list->NumberOfElements && chunks < d->config.chunkLimit; ++i) {
        ULONG address = list->Elements[i].Address.LowPart;
        ULONG left = list->Elements[i].Length;
        while (left != 0 && chunks < d->config.chunkLimit) {
            const ULONG n = left < kMaxChunk ? left : kMaxChunk;
            ++chunks;
            // The mark goes on the chunk that ends the list or uses up the limit. One element of
            // 0x100000 bytes gives chunks of 0x7F000, 0x7F000 and 0x2000, the third written as
            // 0x82000. With a limit of 2 the second is marked instead and 0xFE000 bytes are
            // returned.
            const bool last =
                chunks == d->config.chunkLimit || (i + 1 == list->NumberOfElements && n == left);
            setReg(d, kChunkAddress, address);
            setReg(d, kChunkLength, n | (last ? kLastChunk : 0));
            address += n;
            left -= n;
            bytes += n;
        }
    }
    // The length the DPC reports is known before the engine starts: a fast engine is done,
    // and its interrupt taken, before the start write returns. A done noted earlier and not
    // yet taken by a DPC belongs to no DMA of this transfer: it is dropped here, so that the
    // DPC reports this DMA once, when its own interrupt came.
    if (d->config.interrupt) {
        WdfInterruptAcquireLock(d->interrupt);
        d->dmaDone = 0;
        d->inFlight = bytes;
        WdfInterruptReleaseLock(d->interrupt);
    }
    // A polled DMA runs with the done interrupt masked off. The mask has to be in place before the
    // start write below, since the engine may finish at once.
    setReg(d, kMask, d->config.interrupt ? kDmaDone : 0);
    setReg(d, kBridge, 2);
    return bytes;
}

// Ends the running read: lock held.
void finishRead(DeviceData* d, NTSTATUS status) {
    // The read is taken out of the context first: from here on a cancelRead waiting for the lock
    // finds no match and leaves the transaction alone.
    WDFREQUEST request = d->request;
    WDFDMATRANSACTION transaction = d->transaction;
    d->request = nullptr;
    d->transaction = nullptr;
    // Must come before the delete, which ends the use of the handle.
    const size_t bytes =
        transaction != nullptr ? WdfDmaTransactionGetBytesTransferred(transaction) : 0;
    if (transaction != nullptr)
        WdfObjectDelete(transaction);
    // STATUS_CANCELLED means that cancelRead has been or will be called and completes the request
    // itself; completing it here too would complete it twice.
    if (request != nullptr && WdfRequestUnmarkCancelable(request) != STATUS_CANCELLED)
        WdfRequestCompleteWithInformation(request, status, bytes);
}

// Summarises one list for the log. Elements at 0x1000 of 0x1000 bytes and at 0x5000 of 0x200 bytes
// give bytes 0x1200, lowest 0x1000 and highestEnd 0x5200. An empty list keeps lowest at all ones
// and highestEnd at 0.
void record(DeviceData* d, PSCATTER_GATHER_LIST list) {
    KsimDmaTransfer t{list->NumberOfElements, 0, ~0ull, 0};
    for (ULONG i = 0; i < list->NumberOfElements; ++i) {
        const auto a = static_cast<uint64_t>(list->Elements[i].Address.QuadPart);
        t.bytes += list->Elements[i].Length;
        t.lowest = a < t.lowest ? a : t.lowest;
        t.highestEnd = a + list->Elements[i].Length > t.highestEnd ? a + list->Elements[i].Length
                                                                   : t.highestEnd;
    }
    KIRQL irql;
    KeAcquireSpinLock(&d->logLock, &irql);
    // Only the first 64 lists are kept, but calls goes on counting, so a reader must limit its
    // index to 64 and not trust calls as the number of filled entries.
    if (d->log.calls < 64)
        d->log.transfers[d->log.calls] = t;
    ++d->log.calls;
    KeReleaseSpinLock(&d->logLock, irql);
}

// Called by the framework for each part of a transaction. It logs the list, then either leaves the
// completion to the DPC or waits for the engine and reports the bytes itself.
BOOLEAN programDma(WDFDMATRANSACTION transaction, WDFDEVICE device, WDFCONTEXT, WDF_DMA_DIRECTION,
                   PSCATTER_GATHER_LIST list) {
    // No lock here: the framework serialises these calls, and the DPC calls in with its lock
    // held when it reports a DMA done.
    auto* d = dataOf(device);
    record(d, list);
    ULONG bytes;
    if (d->config.dryRun) {
        bytes = 0;
        for (ULONG i = 0; i < list->NumberOfElements; ++i)
            bytes += list->Elements[i].Length;
    } else {
        bytes = programChunks(d, list);
    }
    // A dry run counts as polled even with interrupts configured: the engine is never started, so
    // no interrupt would come to report it.
    const bool polled = d->config.dryRun || !d->config.interrupt;
    // This return must stay ahead of the lock below: in interrupt mode the DPC may already hold it
    // around this call, and a spin lock cannot be taken twice.
    if (!polled)
        return TRUE; // the DPC reports it
    bool idle = d->config.dryRun != 0;
    // Polling happens without the lock, so that cancelRead can get in during the wait. That is why
    // the transaction is compared again once the lock is held.
    for (ULONG i = 0; !idle && i < kPolls; ++i)
        idle = (reg(d, kBridge) & 0xF) == 7;
    WdfSpinLockAcquire(d->lock);
    if (d->transaction != transaction) { // cancelled meanwhile
        WdfSpinLockRelease(d->lock);
        return TRUE;
    }
    // The engine did not finish within kPolls reads: the bridge gets the same write as before
    // programming, and the read ends with the bytes reported by earlier parts.
    if (!idle) {
        setReg(d, kBridge, 1);
        finishRead(d, STATUS_IO_TIMEOUT);
        WdfSpinLockRelease(d->lock);
        return TRUE;
    }
    d->log.reported += bytes;
    NTSTATUS status;
    // TRUE means the transaction is over. FALSE means that bytes remain, for example after the
    // chunk limit cut the list short, and the read stays open for the next programDma call.
    if (WdfDmaTransactionDmaCompletedWithLength(transaction, bytes, &status))
        finishRead(d, STATUS_SUCCESS);
    WdfSpinLockRelease(d->lock);
    return TRUE;
}

// Runs with the interrupt lock held by the framework, which is what lets it set dmaDone without
// taking a lock.
BOOLEAN isr(WDFINTERRUPT interrupt, ULONG) {
    auto* d = dataOf(WdfInterruptGetDevice(interrupt));
    (void)reg(d, kSnapshot);
    const ULONG count = reg(d, kCount);
    // Bit 0x80 stands for a full 64 words, otherwise the low six bits are the count: 0x80 gives
    // 64, 0x05 gives 5. With none waiting the interrupt is not claimed, so that another device on
    // the line can be asked.
    const ULONG words = (count & 0x80) != 0 ? 64 : (count & 0x3F);
    if (words == 0)
        return FALSE;
    // The same register is read once per word and the words are ORed, so a done bit counts
    // whichever word carries it.
    ULONG status = 0;
    for (ULONG i = 0; i < words; ++i)
        status |= reg(d, kStatus);
    (void)reg(d, kCount);
    if (status & kDmaDone)
        d->dmaDone = 1;
    WdfInterruptQueueDpcForIsr(interrupt);
    return TRUE;
}

void dpc(WDFINTERRUPT interrupt, WDFOBJECT) {
    auto* d = dataOf(WdfInterruptGetDevice(interrupt));
    WdfInterruptAcquireLock(interrupt);
    // The ISR queues this DPC for other status words too; without a noted done there is nothing to
    // report. Clearing inFlight along with the note keeps one DMA from being reported twice.
    const ULONG programmed = d->dmaDone != 0 ? d->inFlight : 0;
    d->dmaDone = 0;
    if (programmed != 0)
        d->inFlight = 0;
    // Released before the completion call below, because that call can run programDma for the next
    // part, and programChunks takes the interrupt lock itself.
    WdfInterruptReleaseLock(interrupt);
    if (programmed == 0)
        return;
    WdfSpinLockAcquire(d->lock);
    // Null when the read was cancelled or ended between the interrupt and this point; the bytes
    // are then dropped.
    if (d->transaction != nullptr) {
        d->log.reported += programmed;
        NTSTATUS status;
        if (WdfDmaTransactionDmaCompletedWithLength(d->transaction, programmed, &status))
            finishRead(d, STATUS_SUCCESS);
    }
    WdfSpinLockRelease(d->lock);
}

// Ends a read on request of the framework. The context may already have let go of the request, in
// which case the engine and transaction are left alone and the request is only completed.
void cancelRead(WDFREQUEST request) {
    auto* d = dataOf(WdfIoQueueGetDevice(WdfRequestGetIoQueue(request)));
    WdfSpinLockAcquire(d->lock);
    if (d->request == request) {
        setReg(d, kBridge, 1);
        if (d->executing)
            d->cancelledDuringExecute = d->transaction; // ioRead deletes it after Execute
        else
            WdfObjectDelete(d->transaction);
        d->transaction = nullptr;
        d->request = nullptr;
    }
    WdfSpinLockRelease(d->lock);
    WdfRequestComplete(request, STATUS_CANCELLED);
}

// Starts a read; one runs at a time per device, and a second is refused with
// STATUS_INVALID_DEVICE_STATE. The request is completed later by finishRead or cancelRead, often
// before WdfDmaTransactionExecute returns when polled.
void ioRead(WDFQUEUE queue, WDFREQUEST request, size_t) {
    auto* d = dataOf(WdfIoQueueGetDevice(queue));
    WDFDMATRANSACTION transaction;
    NTSTATUS status = WdfDmaTransactionCreate(d->enabler, WDF_NO_OBJECT_ATTRIBUTES, &transaction);
    if (!NT_SUCCESS(status)) {
        WdfRequestComplete(request, status);
        return;
    }
    status = WdfDmaTransactionInitializeUsingRequest(transaction, request, programDma,
                                                     WdfDmaDirectionReadFromDevice);
    WdfSpinLockAcquire(d->lock);
    const bool busy = d->request != nullptr;
    if (NT_SUCCESS(status) && !busy) {
        // Stored before the request becomes cancelable, because cancelRead can run as soon as it
        // is marked and has to find the request, the transaction and executing in place.
        d->request = request;
        d->transaction = transaction;
        d->executing = true;
        d->cancelledDuringExecute = nullptr;
    }
    WdfSpinLockRelease(d->lock);
    if (!NT_SUCCESS(status) || busy) {
        WdfObjectDelete(transaction);
        WdfRequestComplete(request, busy ? STATUS_INVALID_DEVICE_STATE : status);
        return;
    }
    WdfRequestMarkCancelable(request, cancelRead);
    status = WdfDmaTransactionExecute(transaction, nullptr);
    // The read may have finished or been cancelled during Execute, so neither the request nor the
    // transaction may be used until the context shows who still owns them.
    WdfSpinLockAcquire(d->lock);
    d->executing = false;
    if (d->cancelledDuringExecute == transaction)
        WdfObjectDelete(transaction);
    else if (!NT_SUCCESS(status) && d->transaction == transaction)
        finishRead(d, status);
    d->cancelledDuringExecute = nullptr;
    WdfSpinLockRelease(d->lock);
}

// Common buffers, one list per device, each owned by the process that asked for it.
void freeCommon(CommonEntry& e) {
    // Undone in reverse order of allocateCommon: the mapping needs the MDL, and the MDL describes
    // the buffer's pages. The caller must run in the process that owns the entry, as the unmapping
    // acts on the current address space. The emptied entry is a free slot again.
    MmUnmapLockedPages(e.user, e.mdl);
    IoFreeMdl(e.mdl);
    WdfObjectDelete(e.buffer);
    e = {};
}

// Creates a buffer and maps it into the calling process. With no free slot, or when the buffer or
// the mapping fails, the request still succeeds and the caller sees address 0.
void allocateCommon(DeviceData* d, WDFREQUEST request) {
    const auto* size = input<ULONG>(request);
    auto* out = output<KsimDmaCommon>(request);
    if (size == nullptr || out == nullptr) {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    *out = {};
    CommonEntry* slot = nullptr;
    for (auto& e : d->common)
        if (e.process == nullptr && slot == nullptr)
            slot = &e;
    WDFCOMMONBUFFER buffer = nullptr;
    if (slot != nullptr &&
        NT_SUCCESS(WdfCommonBufferCreate(d->enabler, *size, WDF_NO_OBJECT_ATTRIBUTES, &buffer))) {
        PVOID kernel = WdfCommonBufferGetAlignedVirtualAddress(buffer);
        PMDL mdl = IoAllocateMdl(kernel, *size, FALSE, FALSE, nullptr);
        MmBuildMdlForNonPagedPool(mdl);
        PVOID user = MmMapLockedPagesSpecifyCache(mdl, UserMode, MmNonCached, nullptr, FALSE,
                                                  NormalPagePriority);
        if (user != nullptr) {
            *slot = {IoGetCurrentProcess(), buffer, mdl, user};
            out->address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user));
            out->logical =
                static_cast<uint64_t>(WdfCommonBufferGetAlignedLogicalAddress(buffer).QuadPart);
        } else {
            IoFreeMdl(mdl);
            WdfObjectDelete(buffer);
        }
    }
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof *out);
}

// Looks up by process as well as address, since two processes can have different buffers mapped at
// the same user address.
CommonEntry* commonOf(DeviceData* d, uint32_t address) {
    for (auto& e : d->common)
        if (e.process == IoGetCurrentProcess() && e.process != nullptr &&
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.user)) == address)
            return &e;
    return nullptr;
}

// A polled DMA of the stream into part of a common buffer.
void fillCommon(DeviceData* d, WDFREQUEST request) {
    const auto* in = input<KsimDmaFill>(request);
    auto* out = output<ULONG>(request);
    CommonEntry* e = in != nullptr ? commonOf(d, in->address) : nullptr;
    // The sum is formed in 64 bits: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010 and is
    // refused, where 32 bits would wrap to 0x10 and pass.
    if (e == nullptr || out == nullptr ||
        uint64_t{in->offset} + in->size > WdfCommonBufferGetLength(e->buffer)) {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    // A hand-made list of one element lets programChunks serve here without a transaction. The
    // chunk limit applies as well, so the count returned can be less than the size asked for.
    SCATTER_GATHER_LIST list{};
    list.NumberOfElements = 1;
    list.Elements[0].Address.QuadPart =
        WdfCommonBufferGetAlignedLogicalAddress(e->buffer).QuadPart + in->offset;
    list.Elements[0].Length = in->size;
    WdfSpinLockAcquire(d->lock);
    // programChunks reads the setting from the context; at 0 it masks the done interrupt and
    // leaves inFlight and dmaDone alone. The test's setting is put back before the lock is
    // released.
    const ULONG interruptSetting = d->config.interrupt;
    d->config.interrupt = 0;
    *out = programChunks(d, &list);
    d->config.interrupt = interruptSetting;
    WdfSpinLockRelease(d->lock);
    for (ULONG i = 0; i < kPolls && (reg(d, kBridge) & 0xF) != 7; ++i) {
    }
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof *out);
}

// Allocates three pages below 4 GB, checks that they are physically adjacent and frees them again,
// so the reported address is for inspection only. A first page at 0x10000 must be followed by
// 0x11000 and 0x12000. A failed allocation returns a record of zeros.
void contiguous(WDFREQUEST request) {
    auto* out = output<KsimDmaContiguous>(request);
    if (out == nullptr) {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    constexpr ULONG kBytes = 3 * 4096;
    PHYSICAL_ADDRESS highest;
    highest.QuadPart = 0xFFFFFFFF;
    auto* memory = static_cast<UCHAR*>(MmAllocateContiguousMemory(kBytes, highest));
    *out = {0, 0, 0};
    if (memory != nullptr) {
        out->physical = static_cast<uint64_t>(MmGetPhysicalAddress(memory).QuadPart);
        out->bytes = kBytes;
        out->contiguous = 1;
        for (ULONG page = 1; page < 3; ++page)
            if (static_cast<uint64_t>(MmGetPhysicalAddress(memory + page * 4096).QuadPart) !=
                out->physical + page * 4096)
                out->contiguous = 0;
        MmFreeContiguousMemory(memory);
    }
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof *out);
}

void ioControl(WDFQUEUE queue, WDFREQUEST request, size_t, size_t, ULONG code) {
    auto* d = dataOf(WdfIoQueueGetDevice(queue));
    // A case that completes its request returns; break is for missing or short buffers and leads
    // to the single STATUS_INVALID_PARAMETER completion after the switch.
    switch (code) {
    case KSIMDMA_CONFIGURE: {
        const auto* config = input<KsimDmaConfig>(request);
        if (config == nullptr)
            break;
        // A new enabler takes the running read's transaction with the old one: while a read
        // is in progress (one of a process that ended may still wait for its clean-up) the
        // configuration stays as it is.
        WdfSpinLockAcquire(d->lock);
        const bool reading = d->request != nullptr || d->executing;
        WdfSpinLockRelease(d->lock);
        if (reading) {
            WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
            return;
        }
        // Stored before createEnabler, which reads the profile and limits from it. The request's
        // status is that of the new enabler.
        d->config = *config;
        WdfRequestComplete(request, createEnabler(d));
        return;
    }
    case KSIMDMA_LOG: {
        auto* out = output<KsimDmaLog>(request);
        if (out == nullptr)
            break;
        // Both locks are needed for a consistent copy and reset: reported changes under the first,
        // calls and transfers under the second. The order matches the DPC's path into record.
        WdfSpinLockAcquire(d->lock);
        KIRQL irql;
        KeAcquireSpinLock(&d->logLock, &irql);
        *out = d->log;
        d->log = {};
        KeReleaseSpinLock(&d->logLock, irql);
        WdfSpinLockRelease(d->lock);
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof *out);
        return;
    }
    case KSIMDMA_START_ADDRESS: {
        const auto* words = input<ULONG>(request);
        if (words == nullptr)
            break;
        setReg(d, kBoard + 0, *words);
        setReg(d, kBoard + 4, 0x1000000);
        setReg(d, kBoard + 8, 1);
        setReg(d, kBoard + 8, 2);
        WdfRequestComplete(request, STATUS_SUCCESS);
        return;
    }
    case KSIMDMA_COMMON_ALLOC:
        allocateCommon(d, request);
        return;
    case KSIMDMA_COMMON_FREE: {
        const auto* address = input<ULONG>(request);
        auto* out = output<LONG>(request);
        if (address == nullptr || out == nullptr)
            break;
        // The result is 1 for a freed buffer and -48 when the calling process has none at that
        // address.
        CommonEntry* e = commonOf(d, *address);
        *out = e != nullptr ? 1 : -48;
        if (e != nullptr)
            freeCommon(*e);
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof *out);
        return;
    }
    case KSIMDMA_COMMON_FILL:
        fillCommon(d, request);
        return;
    case KSIMDMA_CONTIGUOUS:
        contiguous(request);
        return;
    default:
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
}

void fileCreate(WDFDEVICE, WDFREQUEST request, WDFFILEOBJECT) {
    WdfRequestComplete(request, STATUS_SUCCESS);
}

// A process's buffers go with its handle (and so with the process).
void fileClose(WDFFILEOBJECT file) {
    auto* d = dataOf(WdfFileObjectGetDevice(file));
    for (auto& e : d->common)
        if (e.process != nullptr && e.process == IoGetCurrentProcess())
            freeCommon(e);
}

NTSTATUS prepareHardware(WDFDEVICE device, WDFCMRESLIST, WDFCMRESLIST translated) {
    auto* d = dataOf(device);
    ULONG memory = 0;
    for (ULONG i = 0; i < WdfCmResourceListGetCount(translated); ++i) {
        auto* r = WdfCmResourceListGetDescriptor(translated, i);
        // Maps the second memory resource. Other types are skipped before memory is incremented,
        // so with memory, interrupt, memory the third descriptor is taken.
        if (r->Type == CmResourceTypeMemory && memory++ == 1) {
            d->window = static_cast<UCHAR*>(
                MmMapIoSpace(r->u.Memory.Start, r->u.Memory.Length, MmNonCached));
            d->windowLength = r->u.Memory.Length;
        }
    }
    return d->window != nullptr ? STATUS_SUCCESS : STATUS_DEVICE_CONFIGURATION_ERROR;
}

NTSTATUS releaseHardware(WDFDEVICE device, WDFCMRESLIST) {
    auto* d = dataOf(device);
    // The window is null if prepareHardware never mapped it. Clearing it afterwards makes a later
    // prepareHardware fail when the resource is absent, not succeed on the old pointer.
    if (d->window != nullptr)
        MmUnmapIoSpace(d->window, d->windowLength);
    d->window = nullptr;
    return STATUS_SUCCESS;
}

ULONG gBoards = 0;

NTSTATUS deviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
    setDeviceCallbacks(init,
                       {prepareHardware, releaseHardware, nullptr, fileCreate, fileClose, nullptr});
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DeviceData);
    WDFDEVICE device;
    NTSTATUS status = WdfDeviceCreate(&init, &attributes, &device);
    if (!NT_SUCCESS(status))
        return status;
    auto* d = dataOf(device);
    d->device = device;
    // The defaults, the log lock and the spin lock come before the interrupt, enabler and queue,
    // whose callbacks and set-up use them.
    d->config = KsimDmaConfig{};
    KeInitializeSpinLock(&d->logLock);
    WDF_OBJECT_ATTRIBUTES child = ownedBy(device);
    status = WdfSpinLockCreate(&child, &d->lock);
    if (!NT_SUCCESS(status))
        return status;
    status = createInterrupt(device, isr, dpc, &d->interrupt);
    if (!NT_SUCCESS(status))
        return status;
    status = createEnabler(d);
    if (!NT_SUCCESS(status))
        return status;
    status = createDefaultQueue(device, ioRead, ioControl);
    if (!NT_SUCCESS(status))
        return status;
    // The counter gives each board its own number for the link, and it advances only once all
    // earlier steps have succeeded.
    return createBoardLink(device, "\\DosDevices\\KsimDma", gBoards++);
}

} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    return createDriver(driverObject, registryPath, deviceAdd);
}
