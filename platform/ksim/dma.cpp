// DMA enablers, transactions with their scatter/gather lists over the simulated physical
// pages, and common buffers.
#include "platform/ksim/internal.h"
#include "platform/ksim/physical.h"

#include <algorithm>

using namespace ksim;

namespace {

// Splits a driver's DMA into transfers that fit its enabler, hands the driver's program callback a
// scatter/gather list for each, and supplies common buffers. A transaction is initialised,
// executed, completed transfer by transfer and released, in that order. Execute builds the first
// list, a completion that leaves bytes to move stages the next transfer, and runPrograms turns
// staged transfers into callbacks. The transaction's lock guards this state but is dropped around
// the callback; inProgram marks the one thread that may call the driver, while others just stage
// work for it.
constexpr size_t kDefaultElements = 0x10000;

bool is64(const WDFDMAENABLER__* enabler) {
    return enabler->profile == WdfDmaProfileScatterGather64 ||
           enabler->profile == WdfDmaProfileScatterGather64Duplex;
}

size_t fragmentLength(const WDFDMAENABLER__* enabler) {
    // Any transfer of this length fits the element limit, however its pages lie: one element
    // a page, and one more for a start inside a page.
    const size_t elements = std::max<size_t>(enabler->maximumElements, 2);
    // With the default 0x10000 elements the second bound is 0xFFFF pages, and the smaller of the
    // two bounds wins.
    return std::min(enabler->maximumLength, (elements - 1) * kPageSize);
}

// A header takes the room of less than one element, so one spent slot before the first
// holds it.
static_assert(offsetof(SCATTER_GATHER_LIST, Elements) <= sizeof(SCATTER_GATHER_ELEMENT));

// Finds the header's place by stepping back from the first live element, so firstElement must be
// at least 1. With no live element it falls back to emptyList, which buildTransfer sizes before it
// calls here.
SCATTER_GATHER_LIST* listOf(WDFDMATRANSACTION__* t) {
    if (t->firstElement >= t->elements.size())
        return reinterpret_cast<SCATTER_GATHER_LIST*>(t->emptyList.data());
    auto* first = reinterpret_cast<unsigned char*>(t->elements.data() + t->firstElement);
    return reinterpret_cast<SCATTER_GATHER_LIST*>(first - offsetof(SCATTER_GATHER_LIST, Elements));
}

// Leaves firstElement equal to the vector's size, which is how the rest of the code recognises a
// list without live elements. The byte count in elementsBytes is left to the caller.
void clearElements(WDFDMATRANSACTION__* t) {
    t->elements.assign(1, SCATTER_GATHER_ELEMENT{}); // the spent slot
    t->firstElement = 1;
}

// Where the device puts, in place of a page it cannot reach, the bytes at offset `done` of
// the transfer: the bounce block mirrors the transfer's page layout.
unsigned char* bounceFor(WDFDMATRANSACTION__* t, size_t done) {
    // With pages of 0x1000 bytes and a transfer that starts at 0x200 in its page, the second page
    // begins at done = 0xE00 and lands at 0x200 + 0xE00 = 0x1000, again the start of a page. The
    // result depends on `transferred`, so it holds until that count moves on.
    const size_t firstOffset = reinterpret_cast<uintptr_t>(t->buffer + t->transferred) % kPageSize;
    return static_cast<unsigned char*>(t->bounce) + firstOffset + done;
}

// Builds the list of the next transfer; the transaction's lock is held. False when a page of
// it has no physical address or no bounce memory can be had. What the last list described
// beyond the bytes moved is kept, so that a transaction moved in many short DMAs costs one
// walk over its pages.
bool buildTransfer(WDFDMATRANSACTION__* t) {
    const size_t offset = t->transferred;
    const size_t length = std::min(t->length - offset, fragmentLength(t->enabler));
    const bool wide = is64(t->enabler);
    auto& elements = t->elements;
    // A list with bounced pieces is never reused, because their places in the bounce block are
    // counted from the old transfer's start. Otherwise the new offset must lie within the bytes
    // the old list covers, or just at their end.
    const bool reuse = t->bounced.empty() && t->firstElement < elements.size() &&
                       offset >= t->elementsStart && offset <= t->elementsStart + t->elementsBytes;
    if (reuse) {
        size_t drop = offset - t->elementsStart;
        t->elementsBytes -= drop;
        size_t first = t->firstElement;
        // Skips the elements the device has used up. With elements of 4096 bytes each and 10000
        // bytes moved, two are dropped, 1808 bytes remain to drop, and the third is trimmed below
        // to start 1808 bytes later with 2288 bytes left.
        while (first < elements.size() && drop >= elements[first].Length) {
            drop -= elements[first].Length;
            ++first;
        }
        if (first == elements.size()) {
            clearElements(t);
        } else {
            t->firstElement = first;
            if (drop != 0) {
                elements[first].Address.QuadPart += static_cast<LONGLONG>(drop);
                elements[first].Length -= static_cast<ULONG>(drop);
            }
        }
    } else {
        clearElements(t);
        t->elementsBytes = 0;
        t->bounced.clear();
    }
    t->elementsStart = offset;
    // Bytes the kept elements already describe are not walked again; the loop appends just the
    // tail that the transfer gained at its end.
    size_t done = std::min(t->elementsBytes, length);
    while (done < length) {
        unsigned char* at = t->buffer + offset + done;
        // Physical addresses are looked up page by page, since neighbouring virtual pages need not
        // be neighbours in physical memory. The first piece may start inside a page and the last
        // may end inside one.
        const size_t inPage = kPageSize - reinterpret_cast<uintptr_t>(at) % kPageSize;
        const size_t n = std::min(inPage, length - done);
        uint64_t physical = physicalOf(at);
        if (physical == 0) {
            // Dropping the partly built list also keeps a later call from reusing it.
            clearElements(t);
            return false;
        }
        if (!wide && physical + n > k4GiB) {
            // The page lies beyond what 32-bit addresses reach: the device writes low memory
            // in its place and the framework copies it over when the transfer is done.
            if (t->bounce == nullptr || t->bounceSize < length + kPageSize) {
                freeShared(t->bounce);
                t->bounceSize = length + kPageSize;
                t->bounce = allocateSharedPages(t->bounceSize, true);
                if (t->bounce == nullptr) {
                    t->bounceSize = 0;
                    clearElements(t);
                    return false;
                }
            }
            physical = physicalOf(bounceFor(t, done));
            // Pieces are recorded in rising order of offset, which copyBounced relies on to stop
            // early.
            t->bounced.emplace_back(done, n);
        }
        done += n;
        // The test keeps the merge away from the spent slot, which is no element of the list.
        // Pieces that follow each other physically become one element: 0x5000 with 0x1000 bytes
        // followed by a piece at 0x6000 gives 0x5000 with 0x2000 bytes.
        if (elements.size() > t->firstElement) {
            auto& last = elements.back();
            if (static_cast<uint64_t>(last.Address.QuadPart) + last.Length == physical) {
                last.Length += static_cast<ULONG>(n);
                continue;
            }
        }
        SCATTER_GATHER_ELEMENT element{};
        element.Address.QuadPart = static_cast<LONGLONG>(physical);
        element.Length = static_cast<ULONG>(n);
        elements.push_back(element);
    }
    t->elementsBytes = length;
    if (t->emptyList.empty())
        t->emptyList.assign(sizeof(SCATTER_GATHER_LIST), 0);
    // The header is written last, once the vector has stopped growing, because push_back may move
    // the storage it lives in.
    auto* list = listOf(t);
    list->NumberOfElements = static_cast<ULONG>(elements.size() - t->firstElement);
    list->Reserved = 0;
    t->currentLength = length;
    return true;
}

// Calls EvtProgramDma for staged transfers until none is left; the caller has set inProgram.
void runPrograms(WDFDMATRANSACTION__* t) {
    for (;;) {
        bool stop = false;
        bool remove = false;
        {
            std::lock_guard guard(t->lock);
            // inProgram is cleared under the same lock that finds nothing staged. A completion
            // that arrives afterwards therefore sees it clear and becomes the runner itself, so no
            // staged transfer is lost between the two.
            if (t->deletePending || t->complete || !t->staged) {
                t->inProgram = false;
                stop = true;
                remove = t->deletePending;
            } else {
                t->staged = false;
                // A transfer that cannot be mapped ends the transaction: `complete` makes the next
                // completion call return TRUE, and `transferred` keeps the count reached so far.
                if (!buildTransfer(t)) {
                    t->inProgram = false;
                    t->complete = true;
                    return;
                }
            }
        }
        if (stop) {
            // The deletion waits until the guard is gone, since the lock is a member of the object
            // being freed. Callers must not touch the transaction after this function returns.
            if (remove)
                deleteObject(t);
            return;
        }
        WDFDEVICE device = t->enabler->device;
        const BOOLEAN programmed = t->program(t, device, t->context, t->direction, listOf(t));
        // A refusal discards anything staged during the callback, so the next pass finds no work,
        // clears inProgram and leaves.
        if (!programmed) {
            std::lock_guard guard(t->lock);
            t->staged = false;
        }
    }
}

// Copies what the device wrote to bounce memory for the first `bytes` of the transfer.
void copyBounced(WDFDMATRANSACTION__* t, size_t bytes) {
    for (const auto& [done, n] : t->bounced) {
        if (done >= bytes)
            break;
        // A short transfer can end inside a piece: with a piece at offset 4096 of 4096 bytes and
        // 5000 bytes moved, 904 bytes are copied.
        const size_t take = std::min(n, bytes - done);
        std::memcpy(t->buffer + t->transferred + done, bounceFor(t, done), take);
    }
}

} // namespace

// The bounce block outlives single transfers and later initialisations, being replaced just when a
// larger one is needed, so its last release belongs here.
WDFDMATRANSACTION__::~WDFDMATRANSACTION__() {
    freeShared(bounce);
}

WDFCOMMONBUFFER__::~WDFCOMMONBUFFER__() {
    freeShared(memory);
}

NTSTATUS WdfDmaEnablerCreate(WDFDEVICE device, PWDF_DMA_ENABLER_CONFIG config,
                             PWDF_OBJECT_ATTRIBUTES attributes, WDFDMAENABLER* enabler) {
    // The output is cleared before the checks, so a caller that ignores the status finds null
    // rather than an old handle.
    if (enabler != nullptr)
        *enabler = nullptr;
    if (device == nullptr || config == nullptr || enabler == nullptr ||
        config->MaximumLength == 0 ||
        (config->Profile != WdfDmaProfileScatterGather &&
         config->Profile != WdfDmaProfileScatterGather64 &&
         config->Profile != WdfDmaProfileScatterGatherDuplex &&
         config->Profile != WdfDmaProfileScatterGather64Duplex))
        return STATUS_INVALID_PARAMETER;
    auto* created = new WDFDMAENABLER__;
    created->device = device;
    created->profile = config->Profile;
    created->maximumLength = config->MaximumLength;
    created->maximumElements = kDefaultElements;
    // The device is the default parent, which ties the enabler's lifetime to it when the
    // attributes name no other.
    created->initialise(attributes, device);
    *enabler = created;
    return STATUS_SUCCESS;
}

size_t WdfDmaEnablerGetMaximumLength(WDFDMAENABLER enabler) {
    return enabler->maximumLength;
}
size_t WdfDmaEnablerGetFragmentLength(WDFDMAENABLER enabler, WDF_DMA_DIRECTION) {
    return fragmentLength(enabler);
}
size_t WdfDmaEnablerGetMaximumScatterGatherElements(WDFDMAENABLER enabler) {
    return enabler->maximumElements;
}
void WdfDmaEnablerSetMaximumScatterGatherElements(WDFDMAENABLER enabler, size_t maximumElements) {
    // Takes effect from the next list built, as fragmentLength reads the limit each time.
    enabler->maximumElements = std::max<size_t>(maximumElements, 1);
}

NTSTATUS WdfDmaTransactionCreate(WDFDMAENABLER enabler, PWDF_OBJECT_ATTRIBUTES attributes,
                                 WDFDMATRANSACTION* transaction) {
    if (transaction != nullptr)
        *transaction = nullptr;
    if (enabler == nullptr || transaction == nullptr)
        return STATUS_INVALID_PARAMETER;
    auto* created = new WDFDMATRANSACTION__;
    created->enabler = enabler;
    created->initialise(attributes, enabler);
    *transaction = created;
    return STATUS_SUCCESS;
}

NTSTATUS WdfDmaTransactionInitialize(WDFDMATRANSACTION t, PFN_WDF_PROGRAM_DMA program,
                                     WDF_DMA_DIRECTION direction, PMDL mdl, PVOID virtualAddress,
                                     size_t length) {
    if (t == nullptr || program == nullptr || mdl == nullptr || length == 0)
        return STATUS_INVALID_PARAMETER;
    auto* start = static_cast<unsigned char*>(virtualAddress);
    auto* mdlStart = static_cast<unsigned char*>(mdl->address);
    // The range must lie inside the described memory; ending exactly at its end is allowed.
    if (start < mdlStart || start + length > mdlStart + mdl->bytes)
        return STATUS_INVALID_PARAMETER;
    std::lock_guard guard(t->lock);
    // `executing` stays set after the last transfer, so a transaction must be released before it
    // can be initialised again.
    if (t->executing)
        return STATUS_INVALID_DEVICE_REQUEST;
    // A length above the enabler's maximum is accepted, because the transaction is cut into
    // several transfers. What is refused is a fragment length of zero, with which it could never
    // advance.
    if (length > t->enabler->maximumLength && fragmentLength(t->enabler) == 0)
        return STATUS_WDF_TOO_FRAGMENTED;
    t->program = program;
    t->direction = direction;
    t->buffer = start;
    t->length = length;
    t->transferred = 0;
    t->currentLength = 0;
    // The old elements hold physical addresses of the previous buffer; emptying the list stops
    // buildTransfer from reusing them for this one.
    clearElements(t);
    t->elementsBytes = 0;
    t->bounced.clear();
    t->complete = false;
    t->staged = false;
    t->initialised = true;
    return STATUS_SUCCESS;
}

NTSTATUS WdfDmaTransactionInitializeUsingRequest(WDFDMATRANSACTION t, WDFREQUEST request,
                                                 PFN_WDF_PROGRAM_DMA program,
                                                 WDF_DMA_DIRECTION direction) {
    if (t == nullptr || request == nullptr)
        return STATUS_INVALID_PARAMETER;
    PMDL mdl = nullptr;
    NTSTATUS status = WdfRequestRetrieveOutputWdmMdl(request, &mdl);
    if (!NT_SUCCESS(status))
        return status;
    if (request->kind != RequestKind::Read)
        return STATUS_INVALID_DEVICE_REQUEST;
    // The transaction covers the request's whole output buffer. The request is remembered only
    // after success, so a refused call leaves the earlier one in place.
    status = WdfDmaTransactionInitialize(t, program, direction, mdl, mdl->address, mdl->bytes);
    if (NT_SUCCESS(status))
        t->request = request;
    return status;
}

NTSTATUS WdfDmaTransactionExecute(WDFDMATRANSACTION t, WDFCONTEXT context) {
    {
        std::lock_guard guard(t->lock);
        if (!t->initialised || t->executing)
            return STATUS_INVALID_DEVICE_REQUEST;
        // The first list is built here, so that a buffer that cannot be mapped fails the call.
        if (!buildTransfer(t))
            return STATUS_INSUFFICIENT_RESOURCES;
        // Set only once the list exists, so a failed call leaves the transaction free to be
        // executed or initialised again. inProgram is set before the driver is called, so a
        // completion from inside the callback or from another thread merely stages.
        t->executing = true;
        t->context = context;
        t->inProgram = true;
        t->staged = false;
    }
    WDFDEVICE device = t->enabler->device;
    if (!t->program(t, device, context, t->direction, listOf(t))) {
        std::lock_guard guard(t->lock);
        t->staged = false;
    }
    runPrograms(t);
    return STATUS_SUCCESS;
}

BOOLEAN WdfDmaTransactionDmaCompletedWithLength(WDFDMATRANSACTION t, size_t transferredLength,
                                                NTSTATUS* status) {
    {
        std::lock_guard guard(t->lock);
        // The device cannot be credited with more than the current transfer holds. Zeroing
        // currentLength below makes a repeated completion count nothing.
        const size_t moved = std::min(transferredLength, t->currentLength);
        copyBounced(t, moved);
        t->transferred += moved;
        t->currentLength = 0;
        if (status != nullptr)
            *status = STATUS_SUCCESS;
        // With 10000 bytes in transfers of at most 4096, the completions of 4096 and 4096 return
        // FALSE with STATUS_PENDING, and the one of 1808 returns TRUE. If the first moved just
        // 1000 bytes, the next transfer would start at 1000.
        if (t->transferred >= t->length || t->complete) {
            t->complete = true;
            return TRUE;
        }
        if (status != nullptr)
            *status = STATUS_PENDING;
        t->staged = true;
        if (t->inProgram)
            return FALSE; // the running EvtProgramDma's caller programs it next
        // No callback is running, so this thread takes over as the runner and may call the driver
        // before it returns.
        t->inProgram = true;
    }
    runPrograms(t);
    return FALSE;
}

BOOLEAN WdfDmaTransactionDmaCompleted(WDFDMATRANSACTION t, NTSTATUS* status) {
    size_t length;
    {
        std::lock_guard guard(t->lock);
        // The lock is dropped before the call below, which takes it again; a std::mutex must not
        // be locked twice by one thread.
        length = t->currentLength;
    }
    return WdfDmaTransactionDmaCompletedWithLength(t, length, status);
}

BOOLEAN WdfDmaTransactionDmaCompletedFinal(WDFDMATRANSACTION t, size_t finalTransferredLength,
                                           NTSTATUS* status) {
    std::lock_guard guard(t->lock);
    const size_t moved = std::min(finalTransferredLength, t->currentLength);
    copyBounced(t, moved);
    t->transferred += moved;
    t->currentLength = 0;
    // Ends the transaction even when bytes remain. A runner in its loop sees `complete` and stops,
    // and WdfDmaTransactionGetBytesTransferred tells how far it got.
    t->complete = true;
    t->staged = false;
    if (status != nullptr)
        *status = STATUS_SUCCESS;
    return TRUE;
}

NTSTATUS WdfDmaTransactionRelease(WDFDMATRANSACTION t) {
    std::lock_guard guard(t->lock);
    // Execute now fails until the transaction is initialised again. The transferred count is left
    // alone and can still be read.
    t->initialised = false;
    t->executing = false;
    t->staged = false;
    t->request = nullptr;
    return STATUS_SUCCESS;
}

WDFREQUEST WdfDmaTransactionGetRequest(WDFDMATRANSACTION t) {
    return t->request;
}
size_t WdfDmaTransactionGetBytesTransferred(WDFDMATRANSACTION t) {
    std::lock_guard guard(t->lock);
    return t->transferred;
}
size_t WdfDmaTransactionGetCurrentDmaTransferLength(WDFDMATRANSACTION t) {
    std::lock_guard guard(t->lock);
    return t->currentLength;
}
WDFDEVICE WdfDmaTransactionGetDevice(WDFDMATRANSACTION t) {
    return t->enabler->device;
}

NTSTATUS WdfCommonBufferCreate(WDFDMAENABLER enabler, size_t length,
                               PWDF_OBJECT_ATTRIBUTES attributes, WDFCOMMONBUFFER* commonBuffer) {
    if (commonBuffer != nullptr)
        *commonBuffer = nullptr;
    if (enabler == nullptr || commonBuffer == nullptr || length == 0)
        return STATUS_INVALID_PARAMETER;
    // One contiguous run lets the single logical address recorded below stand for the whole
    // buffer, so a device can reach any byte by adding its offset.
    void* memory = allocateSharedPages(length, true);
    if (memory == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* created = new WDFCOMMONBUFFER__;
    created->memory = memory;
    created->length = length;
    created->logical = physicalOf(memory);
    created->initialise(attributes, enabler);
    *commonBuffer = created;
    return STATUS_SUCCESS;
}

PVOID WdfCommonBufferGetAlignedVirtualAddress(WDFCOMMONBUFFER commonBuffer) {
    return commonBuffer->memory;
}
PHYSICAL_ADDRESS WdfCommonBufferGetAlignedLogicalAddress(WDFCOMMONBUFFER commonBuffer) {
    PHYSICAL_ADDRESS logical;
    logical.QuadPart = static_cast<LONGLONG>(commonBuffer->logical);
    return logical;
}
size_t WdfCommonBufferGetLength(WDFCOMMONBUFFER commonBuffer) {
    return commonBuffer->length;
}
