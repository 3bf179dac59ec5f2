// Per-process DMA buffers: physically contiguous common buffers, each mapped into the
// process that asked for it and owned by that process. Only the owner frees one by its
// address; a process's buffers also go at its last close of the board.
#include "boards/kernelspace/common/fdo_data.h"

namespace qxk {

namespace {

constexpr ULONG kPoolTag = 0x4E52415A; // "ZARN"
constexpr LONG kNoBuffer = -48;
constexpr LONG kAllocationFailed = -57;

// One record per buffer, linked into board->buffers under bufferLock. Fields stay null until their
// step of AllocateBuffer succeeds, which lets Release undo a half-built record.
struct DmaBuffer {
    LIST_ENTRY links;
    WDFCOMMONBUFFER common;
    PMDL mdl;
    ULONGLONG logical;
    PVOID kernel;
    PVOID user; // in the owner's address map
    ULONG size;
    PEPROCESS owner;
};

// Unmapping reaches the current process only: callers run in the owner's context.
void Release(FDO_DATA* board, DmaBuffer* buffer) {
    // The order matters: the user mapping is described by the MDL, and the MDL describes the
    // common buffer's pages, so they go in that sequence and the record last.
    if (buffer->user != nullptr)
        MmUnmapLockedPages(buffer->user, buffer->mdl);
    if (buffer->mdl != nullptr)
        IoFreeMdl(buffer->mdl);
    if (buffer->common != nullptr)
        WdfObjectDelete(buffer->common);
    ExFreePoolWithTag(buffer, kPoolTag);
    (void)board;
}

} // namespace

// Answers with out[0] = 1 and the user address in out[1], or with -57 and 0. The failure is
// written first, so every early return already carries it.
void AllocateBuffer(FDO_DATA* board, ULONG size, ULONG out[2]) {
    out[0] = static_cast<ULONG>(kAllocationFailed);
    out[1] = 0;
    if (board->dmaEnabler == nullptr || size == 0)
        return;
    auto* buffer =
        static_cast<DmaBuffer*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(DmaBuffer), kPoolTag));
    if (buffer == nullptr)
        return;
    *buffer = {};
    buffer->size = size;
    // The owner is the process this runs in, the same one the mapping below is made for.
    buffer->owner = IoGetCurrentProcess();
    if (!NT_SUCCESS(WdfCommonBufferCreate(board->dmaEnabler, size, WDF_NO_OBJECT_ATTRIBUTES,
                                          &buffer->common))) {
        // Keeps Release from deleting an object that was never created.
        buffer->common = nullptr;
        Release(board, buffer);
        return;
    }
    buffer->kernel = WdfCommonBufferGetAlignedVirtualAddress(buffer->common);
    buffer->logical =
        static_cast<ULONGLONG>(WdfCommonBufferGetAlignedLogicalAddress(buffer->common).QuadPart);
    buffer->mdl = IoAllocateMdl(buffer->kernel, size, FALSE, FALSE, nullptr);
    if (buffer->mdl == nullptr) {
        Release(board, buffer);
        return;
    }
    MmBuildMdlForNonPagedPool(buffer->mdl);
    buffer->user = MmMapLockedPagesSpecifyCache(buffer->mdl, UserMode, MmNonCached, nullptr, FALSE,
                                                NormalPagePriority);
    if (buffer->user == nullptr) {
        Release(board, buffer);
        return;
    }
    KIRQL irql;
    KeAcquireSpinLock(&board->bufferLock, &irql);
    // Linked only once complete, so a walk of the list never meets a buffer without its mapping or
    // logical address.
    InsertTailList(&board->buffers, &buffer->links);
    ++board->bufferCount;
    KeReleaseSpinLock(&board->bufferLock, irql);
    out[0] = 1;
    out[1] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(buffer->user));
}

// The address must be exactly the one AllocateBuffer gave; an address inside the buffer, or
// another process's buffer, yields -48.
LONG FreeBuffer(FDO_DATA* board, ULONG userAddress) {
    PEPROCESS process = IoGetCurrentProcess();
    DmaBuffer* found = nullptr;
    KIRQL irql;
    KeAcquireSpinLock(&board->bufferLock, &irql);
    for (LIST_ENTRY* at = board->buffers.Flink; at != &board->buffers; at = at->Flink) {
        auto* buffer = CONTAINING_RECORD(at, DmaBuffer, links);
        if (buffer->owner == process &&
            static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(buffer->user)) == userAddress) {
            found = buffer;
            RemoveEntryList(at);
            --board->bufferCount;
            break;
        }
    }
    KeReleaseSpinLock(&board->bufferLock, irql);
    if (found == nullptr)
        return kNoBuffer;
    // Done after the spin lock is dropped, because unmapping user pages is not allowed at the
    // raised IRQL. The record is already unlinked, so no one else can find it.
    Release(board, found);
    return 1;
}

// Translates a range in the calling process's buffer to its logical address. Returns 1 on success,
// -18 if the range starts in a buffer but runs past its end, and -48 if no buffer of this process
// contains the start; *logical is written only on success.
LONG FindBufferRange(FDO_DATA* board, ULONG address, ULONG size, ULONGLONG* logical) {
    PEPROCESS process = IoGetCurrentProcess();
    LONG status = kNoBuffer;
    KIRQL irql;
    KeAcquireSpinLock(&board->bufferLock, &irql);
    for (LIST_ENTRY* at = board->buffers.Flink; at != &board->buffers; at = at->Flink) {
        auto* buffer = CONTAINING_RECORD(at, DmaBuffer, links);
        const auto start = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(buffer->user));
        // The test against start comes before the subtraction, which would otherwise wrap for
        // lower addresses.
        if (buffer->owner != process || address < start || address - start >= buffer->size)
            continue;
        // Summed in 64 bits so that a large size cannot wrap round and pass. For a buffer at
        // 0x10000 of 0x2000 bytes, address 0x10800 with size 0x1000 ends at 0x11800 and fits,
        // giving logical + 0x800; size 0x1900 ends at 0x12100 and gives -18.
        const uint64_t end = uint64_t{address} + size;
        if (end > uint64_t{start} + buffer->size) {
            status = -18;
            break;
        }
        *logical = buffer->logical + (address - start);
        status = 1;
        break;
    }
    KeReleaseSpinLock(&board->bufferLock, irql);
    return status;
}

// Frees one process's buffers, or every buffer on the board when process is null, as the context
// clean-up asks.
void FreeBuffersOf(FDO_DATA* board, PEPROCESS process) {
    if (board->buffers.Flink == nullptr)
        return; // the list was never set up
    // Matching records move to this private list under the lock and are released after it, since
    // releasing cannot be done at the raised IRQL.
    LIST_ENTRY taken;
    InitializeListHead(&taken);
    KIRQL irql;
    KeAcquireSpinLock(&board->bufferLock, &irql);
    for (LIST_ENTRY* at = board->buffers.Flink; at != &board->buffers;) {
        // Fetched before the record moves, because InsertTailList overwrites its links.
        LIST_ENTRY* next = at->Flink;
        auto* buffer = CONTAINING_RECORD(at, DmaBuffer, links);
        if (process == nullptr || buffer->owner == process) {
            RemoveEntryList(at);
            --board->bufferCount;
            InsertTailList(&taken, at);
        }
        at = next;
    }
    KeReleaseSpinLock(&board->bufferLock, irql);
    while (!IsListEmpty(&taken)) {
        LIST_ENTRY* at = taken.Flink;
        RemoveEntryList(at);
        auto* buffer = CONTAINING_RECORD(at, DmaBuffer, links);
        // Another process's mapping cannot be reached from here; its map goes with it.
        if (buffer->owner != IoGetCurrentProcess())
            buffer->user = nullptr;
        Release(board, buffer);
    }
}

} // namespace qxk
