// Queues, requests that pend, are cancelled and complete once, and file objects with their
// create, cleanup and close.
#include "platform/ksim/internal.h"
#include "platform/ksim/kernel.h"

#include <algorithm>

using namespace ksim;

namespace ksim {
// The device this returns is kept from going by nothing but the lock, so open calls it under
// kernelLock and enters the new file in the device's list before letting go.
WDFDEVICE__* findDeviceForOpen(const std::string& path);
std::recursive_mutex& kernelLock();
} // namespace ksim

namespace {

// Completed requests stay allocated for a while, so that a second completion of one of them
// is caught and reported instead of touching freed memory.
struct Quarantine {
    std::mutex lock;
    std::deque<WDFREQUEST__*> requests;
};
Quarantine& quarantine() {
    static Quarantine* q = new Quarantine; // lives for the process
    return *q;
}
// Takes ownership of a completed request. The caller must be done with it, because later
// completions will push it out and free it.
void retire(WDFREQUEST__* request) {
    WDFREQUEST__* evicted = nullptr;
    {
        auto& q = quarantine();
        std::lock_guard guard(q.lock);
        q.requests.push_back(request);
        // The 513th request pushes out the oldest, so a request survives 512 further completions
        // before it is freed.
        if (q.requests.size() > 512) {
            evicted = q.requests.front();
            q.requests.pop_front();
        }
    }
    // Freed after the lock is released, so the request's destructor does not hold up other
    // completions. In the usual case below the limit this deletes a null pointer, which does
    // nothing.
    delete evicted;
}

void dropReference(WDFFILEOBJECT__* file) {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last holder.
    if (file->references.fetch_sub(1) == 1)
        delete file;
}

// Closes the file once its clean-up is over and no request is outstanding. It is tried from both
// ends, by cleanUp and by the completion of the last request, and whichever comes second finds the
// conditions met.
void tryClose(WDFFILEOBJECT__* file) {
    {
        std::lock_guard guard(file->lock);
        if (file->closed || !file->cleanupDone || !file->outstanding.empty())
            return;
        // Set in the same locked step as the test, so of two threads that arrive together one runs
        // the close callback and the other returns.
        file->closed = true;
    }
    WDFDEVICE__* device = file->device;
    {
        RunAt level(PASSIVE_LEVEL, file->process);
        // The create, clean-up and close callbacks of a device share this lock, so they do not
        // overlap. It is taken without file->lock, because a callback may complete requests and
        // that needs the file's lock.
        std::lock_guard serial(device->serial);
        if (device->file.EvtFileClose != nullptr)
            device->file.EvtFileClose(file);
    }
    {
        std::lock_guard guard(device->filesLock);
        // closeFilesOf waits for this list to empty, so the file leaves it after the close
        // callback has returned. The device must not be touched below this point.
        device->files.erase(file);
    }
    // Gives up the reference of the unclosed file. The handle has its own, dropped in
    // Kernel::close, so a file closed by a device removal stays valid until its handle goes.
    dropReference(file);
}

// Whether the request's callback still runs.
bool presenting(WDFDEVICE__* device, WDFREQUEST__* request) {
    std::lock_guard guard(device->ioLock);
    for (const auto& [number, running] : device->presenting)
        if (running == request)
            return true;
    return false;
}

// Cancels the file's requests; with `pendingOnly` only those the driver holds after their
// callback returned.
void cancelOutstanding(WDFFILEOBJECT__* file, bool pendingOnly = false) {
    // A cancel routine usually completes its request, and completeRequest takes both cancelLock
    // and file->lock. The routines are therefore collected here and called after both locks are
    // released.
    std::vector<std::pair<WDFREQUEST__*, PFN_WDF_REQUEST_CANCEL>> routines;
    {
        std::lock_guard guard(file->lock);
        for (auto* request : file->outstanding) {
            // This takes ioLock while file->lock is held. Code that holds ioLock must not take a
            // file's lock, or the two orders can deadlock; dispatch releases ioLock first for that
            // reason.
            if (pendingOnly && presenting(file->device, request))
                continue;
            std::lock_guard cancelGuard(request->cancelLock);
            // A request cancelled by an earlier pass is skipped, so its routine is not called
            // twice when cleanUp cancels before and after the clean-up callback.
            if (request->cancelled)
                continue;
            // The flag is set even if the driver has not marked the request cancelable. Such a
            // driver learns of it from WdfRequestIsCanceled or when it next tries to mark the
            // request.
            request->cancelled = true;
            if (request->cancelable) {
                // Clearing the mark hands the request to its cancel routine. A driver that calls
                // WdfRequestUnmarkCancelable from now on gets STATUS_CANCELLED and must leave the
                // completion to the routine.
                request->cancelable = false;
                routines.emplace_back(request, request->cancelRoutine);
            }
        }
    }
    for (auto [request, routine] : routines) {
        RunAt level(PASSIVE_LEVEL, nullptr);
        routine(request);
    }
}

// The handle's last close: the file takes no new requests, the driver's clean-up callback
// runs while the file's requests are still pending (so it may end them its own way), then
// whatever is left is cancelled, and the close follows the last request. When the process
// ends its threads' requests go with the threads, and when the device goes its requests go
// with it: then they are cancelled before the clean-up.
void cleanUp(WDFFILEOBJECT__* file, bool cancelFirst) {
    {
        std::lock_guard guard(file->lock);
        // A handle may be closed after its device was removed, or at the same time. The second
        // caller leaves here, and the driver sees one clean-up.
        if (file->cleanedUp)
            return;
        // From here on dispatch refuses new requests under the same lock, so the cancel passes
        // below cannot miss one that arrives late.
        file->cleanedUp = true;
    }
    if (cancelFirst)
        cancelOutstanding(file);
    {
        RunAt level(PASSIVE_LEVEL, file->process);
        std::lock_guard serial(file->device->serial);
        if (file->device->file.EvtFileCleanup != nullptr)
            file->device->file.EvtFileCleanup(file);
    }
    // Catches what the driver left pending in its clean-up callback. After a cancel-first pass it
    // finds just the requests not yet flagged.
    cancelOutstanding(file);
    {
        std::lock_guard guard(file->lock);
        // Set after the callback and the last cancel pass. Until then a completion that empties
        // the outstanding set does not start the close, so the close callback cannot overtake the
        // clean-up.
        file->cleanupDone = true;
    }
    tryClose(file);
}

// The request is a bare pointer. It is deleted directly if it is refused before dispatch accepts
// it, and goes through completeRequest and retire otherwise.
WDFREQUEST__* newRequest(RequestKind kind, WDFFILEOBJECT__* file) {
    auto* request = new WDFREQUEST__;
    request->kind = kind;
    request->file = file;
    request->process = file->process;
    return request;
}

// The single way out for a request that reached the driver: check its state, hand over the result,
// free its buffers, take it off its file and, if it was the last one of a cleaned-up file, arrange
// the close.
void completeRequest(WDFREQUEST__* request, NTSTATUS status) {
    {
        std::lock_guard guard(request->cancelLock);
        if (request->cancelable)
            bugCheck("REQUEST_COMPLETED_WHILE_CANCELABLE: a request completed while still marked "
                     "cancelable");
    }
    // The exchange makes the test and the mark one step, so two threads that complete the same
    // request at once are caught as well.
    if (request->completed.exchange(true))
        bugCheck("MULTIPLE_IRP_COMPLETE_REQUESTS: a request completed twice");
    // Moved out of the request, so that what the handler captured, such as the client's
    // connection, is released when this call ends and not when the request leaves the quarantine.
    auto handler = std::move(request->onComplete);
    if (handler)
        handler(*request, status);
    {
        std::lock_guard guard(request->cancelLock);
        request->heldRegions.clear();
    }
    // Freed after the handler has run, because the handler copies a read's bytes out of this
    // block.
    freeShared(request->readBlock);
    request->readBlock = nullptr;
    request->readBuffer = nullptr;
    // A create request is not in its file's outstanding set. Its handler has already woken
    // Kernel::open, which may have deleted the file by now, so the file is not touched.
    WDFFILEOBJECT__* file = request->kind == RequestKind::Create ? nullptr : request->file;
    if (file == nullptr) {
        retire(request);
        return;
    }
    bool closeNow;
    {
        std::lock_guard guard(file->lock);
        file->outstanding.erase(request);
        // Decided in the same locked step as the erase, so of several requests completing together
        // just the one that empties the set sees this as true.
        closeNow = file->cleanupDone && !file->closed && file->outstanding.empty();
        // Taken before the lock goes: from then on a close on another thread may find the
        // file without requests, close it and drop its last reference.
        if (closeNow)
            file->references.fetch_add(1);
    }
    retire(request);
    // The close runs after the completing callback has returned, at passive level, never
    // inside a driver callback that completes its file's last request.
    if (!closeNow)
        return;
    // tryClose checks its conditions again when the work runs. If another thread closed the file
    // in between, it returns at once and the extra reference is still dropped.
    queuePassiveWork([file] {
        tryClose(file);
        dropReference(file);
    });
}

// The callback of the request with this dispatch number has returned.
void presented(WDFDEVICE__* device, uint64_t number) {
    // Under the lock: a removal that sees no more callbacks may delete the device at once.
    std::lock_guard guard(device->ioLock);
    // Erased by number and not by request, since the request may have completed inside its
    // callback and must not be relied on here.
    device->presenting.erase(number);
    device->ioIdle.notify_all();
}

// Starts a read or device-control request on its queue.
void dispatch(WDFREQUEST__* request, CompletionHandler done,
              const std::function<void()>& onPending) {
    WDFFILEOBJECT__* file = request->file;
    WDFDEVICE__* device = file->device; // the device stays while its file is open
    {
        // A handle whose board was removed keeps its file, cleaned up, after the device went:
        // its requests are refused without touching the device.
        std::lock_guard guard(file->lock);
        if (file->cleanedUp) {
            delete request;
            Completion refused;
            refused.status = STATUS_INVALID_HANDLE;
            done(std::move(refused));
            return;
        }
    }
    // Stays 0 if the device is stopping, which marks the request as not counted. A counted request
    // takes a number from the incremented counter.
    uint64_t number = 0;
    {
        // stopRequests sets stopping under this lock. A request is therefore either counted before
        // the stop, and waited for, or refused.
        std::lock_guard guard(device->ioLock);
        if (!device->stopping) {
            number = ++device->dispatched;
            device->presenting.emplace(number, request);
        }
    }
    bool accepted = false;
    if (number != 0) {
        // The file is tested again because a close may have started since the first test. Test and
        // insert share one lock, so cleanUp either finds the request in the set or the request is
        // refused.
        std::lock_guard guard(file->lock);
        if (!file->cleanedUp) {
            file->outstanding.insert(request);
            accepted = true;
        }
    }
    if (accepted)
        request->queue = device->defaultQueue;
    if (!accepted) {
        // A number was taken but no callback will run for it. Without this, stopRequests would
        // wait for it for ever.
        if (number != 0)
            presented(device, number);
        delete request;
        Completion refused;
        refused.status = STATUS_INVALID_HANDLE;
        done(std::move(refused));
        return;
    }
    // Shared with the handler and kept apart from the request, because the request may be
    // completed and even freed by the time dispatch looks at the result.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    request->onComplete = [done = std::move(done), finished](WDFREQUEST__& r, NTSTATUS status) {
        Completion completion;
        completion.status = status;
        // Passed on as the driver set it; just the copied bytes are clipped to the buffer. A read
        // of 512 bytes completed with information 4096 returns 512 bytes of output and 4096 as
        // information.
        completion.information = r.information;
        if (r.kind == RequestKind::Read) {
            // A read into the caller's own pages is there already.
            if (r.readBlock != nullptr && NT_SUCCESS(status)) {
                const size_t bytes = std::min<size_t>(r.information, r.readLength);
                completion.output.assign(r.readBuffer, r.readBuffer + bytes);
            }
        } else {
            // Unlike a read, a device control returns its output bytes on a failure status too, up
            // to the information the driver set.
            const size_t bytes = std::min<size_t>(r.information, r.output.size());
            completion.output.assign(r.output.begin(), r.output.begin() + static_cast<long>(bytes));
        }
        finished->store(true);
        done(std::move(completion));
    };
    WDFQUEUE__* queue = request->queue;
    // The driver callback runs on the calling thread, at passive level and in the context of the
    // file's process, until this function returns.
    RunAt level(PASSIVE_LEVEL, file->process, request);
    const size_t out =
        request->kind == RequestKind::Read ? request->readLength : request->output.size();
    const size_t in = request->input.size();
    // Without a default queue, or without a callback for this kind, the request completes at once
    // with STATUS_INVALID_DEVICE_REQUEST. It then counts as finished and no pending notice is
    // sent.
    if (queue != nullptr && request->kind == RequestKind::DeviceControl &&
        queue->config.EvtIoDeviceControl != nullptr)
        queue->config.EvtIoDeviceControl(queue, request, out, in, request->code);
    else if (queue != nullptr && request->kind == RequestKind::Read &&
             queue->config.EvtIoRead != nullptr)
        queue->config.EvtIoRead(queue, request, out);
    else
        completeRequest(request, STATUS_INVALID_DEVICE_REQUEST);
    // The entry in presenting has kept stopRequests waiting and so the device in place. After this
    // call neither the device nor its queue may be used.
    presented(device, number);
    if (!finished->load() && onPending)
        onPending();
}

NTSTATUS retrieve(std::vector<unsigned char>& bytes, size_t minimum, PVOID* buffer,
                  size_t* length) {
    // An empty buffer is refused even when the minimum is 0, so a driver that gets STATUS_SUCCESS
    // has at least one byte.
    if (bytes.empty() || bytes.size() < minimum) {
        if (buffer != nullptr)
            *buffer = nullptr;
        if (length != nullptr)
            *length = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (buffer != nullptr)
        *buffer = bytes.data();
    if (length != nullptr)
        *length = bytes.size();
    return STATUS_SUCCESS;
}

} // namespace

namespace ksim {

// Refuses new requests, cancels what the driver holds and returns once no request callback runs.
// It must not be called from such a callback of the same device, whose own entry would keep the
// wait from ending.
void stopRequests(WDFDEVICE__* device) {
    {
        std::lock_guard guard(device->ioLock);
        device->stopping = true;
    }
    std::vector<WDFFILEOBJECT__*> files;
    {
        std::lock_guard guard(device->filesLock);
        files.assign(device->files.begin(), device->files.end());
        // Cancelling can complete a file's last request and lead to its close on another thread.
        // The extra references keep the copied pointers valid until the loops are done.
        for (auto* file : files)
            file->references.fetch_add(1);
    }
    // What pends in the driver is cancelled first: a callback may be waiting for it to end.
    for (auto* file : files)
        cancelOutstanding(file, true);
    {
        std::unique_lock guard(device->ioLock);
        device->ioIdle.wait(guard, [&] { return device->presenting.empty(); });
    }
    for (auto* file : files)
        dropReference(file);
}

// Cleans up the device's open files and waits for their closes. The handles stay with their
// processes: a later Kernel::close finds the clean-up done and just drops the handle's reference.
void closeFilesOf(WDFDEVICE__* device) {
    std::vector<WDFFILEOBJECT__*> files;
    {
        std::lock_guard guard(device->filesLock);
        files.assign(device->files.begin(), device->files.end());
        for (auto* file : files)
            file->references.fetch_add(1);
    }
    for (auto* file : files)
        cleanUp(file, true);
    // Requests the driver does not give up in time keep the device from going.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard guard(device->filesLock);
            if (device->files.empty())
                break;
        }
        // Sleeps without filesLock, which tryClose needs to take a file off the list. 500 rounds
        // of 10 ms make about 5 seconds, after which the function returns even if files remain.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto* file : files)
        dropReference(file);
}

NTSTATUS Kernel::open(const std::shared_ptr<KSIM_PROCESS>& process, const std::string& path,
                      WDFFILEOBJECT* out) {
    *out = nullptr;
    // Until it is entered in the device's list the file is known to this function alone, so an
    // unknown path can delete it directly.
    auto* file = new WDFFILEOBJECT__;
    WDFDEVICE__* device;
    {
        std::lock_guard guard(kernelLock());
        device = findDeviceForOpen(path);
        if (device == nullptr) {
            delete file;
            return STATUS_OBJECT_NAME_NOT_FOUND;
        }
        file->device = device;
        file->process = process.get();
        // The shared pointer keeps the process alive for as long as the file, which makes the bare
        // pointers in the file and its requests usable after the client has gone.
        file->processHold = process;
        std::lock_guard files(device->filesLock);
        device->files.insert(file);
    }
    NTSTATUS status = STATUS_SUCCESS;
    // A driver without a create callback accepts the open as it is.
    if (device->file.EvtDeviceFileCreate != nullptr) {
        auto* request = newRequest(RequestKind::Create, file);
        request->queue = device->defaultQueue;
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        // The handler refers to locals of this function, which is sound because the function does
        // not return before the create request has completed.
        request->onComplete = [&](WDFREQUEST__&, NTSTATUS result) {
            std::lock_guard guard(lock);
            status = result;
            finished = true;
            // Notified while the lock is held. Otherwise the waiter could see finished, return and
            // destroy the condition variable before this call reaches it.
            done.notify_all();
        };
        {
            RunAt level(PASSIVE_LEVEL, process.get(), request);
            std::lock_guard serial(device->serial);
            device->file.EvtDeviceFileCreate(device, request, file);
        }
        std::unique_lock guard(lock);
        // The driver may complete the create later from another thread. The wait comes after the
        // serial lock is released, so other files' callbacks can run meanwhile.
        done.wait(guard, [&] { return finished; });
    }
    if (!NT_SUCCESS(status)) {
        {
            std::lock_guard files(device->filesLock);
            device->files.erase(file);
        }
        // The driver refused the open, so the file gets neither clean-up nor close callback and is
        // deleted without counting references.
        delete file;
        return status;
    }
    *out = file;
    return STATUS_SUCCESS;
}

// Drops the handle's reference, so the caller must not use the file afterwards unless it retained
// it. Requests still pending keep the file until the last one completes.
void Kernel::close(WDFFILEOBJECT file, bool processEnded) {
    cleanUp(file, processEnded);
    dropReference(file);
}

void Kernel::cancel(WDFFILEOBJECT file) {
    cancelOutstanding(file);
}
void Kernel::retain(WDFFILEOBJECT file) {
    file->references.fetch_add(1);
}
void Kernel::release(WDFFILEOBJECT file) {
    dropReference(file);
}

void Kernel::deviceControl(WDFFILEOBJECT file, uint32_t code, std::vector<unsigned char> input,
                           uint32_t outputLength, CompletionHandler done,
                           const std::function<void()>& onPending) {
    auto* request = newRequest(RequestKind::DeviceControl, file);
    request->code = code;
    request->input = std::move(input);
    // Zeroed, so bytes the driver reports but did not write reach the caller as zeros.
    request->output.assign(outputLength, 0);
    dispatch(request, std::move(done), onPending);
}

void Kernel::read(WDFFILEOBJECT file, uint32_t length, uint32_t userAddress, CompletionHandler done,
                  const std::function<void()>& onPending) {
    auto* request = newRequest(RequestKind::Read, file);
    request->readLength = length;
    if (userAddress != 0 && length != 0) {
        // The caller's memory that the host maps too: the request holds it until it completes.
        std::shared_ptr<Region> region;
        {
            std::lock_guard guard(file->process->lock);
            // upper_bound gives the first region that starts above the address, and one step back
            // gives the only one that can contain it. With regions at 0x10000 and 0x20000, address
            // 0x11000 finds the second and steps back to the first.
            auto it = file->process->regions.upper_bound(userAddress);
            if (it != file->process->regions.begin()) {
                --it;
                // The whole range must lie in one region. If it starts at 0x10000 with size
                // 0x2000, a read of 0x1000 bytes at 0x11000 ends exactly at 0x12000 and fits; one
                // byte more is refused. The sums are 64-bit, so a range near 4 GiB does not wrap.
                if (userAddress >= it->second->userAddress &&
                    uint64_t{userAddress} + length <=
                        uint64_t{it->second->userAddress} + it->second->size)
                    region = it->second;
            }
        }
        if (!region) {
            delete request;
            done(Completion{STATUS_INVALID_PARAMETER, 0, {}});
            return;
        }
        request->readBuffer = static_cast<unsigned char*>(region->kernelAddress) +
                              (userAddress - region->userAddress);
        // The shared pointer keeps the mapping alive if the process unmaps the region while the
        // driver still writes to it.
        request->heldRegions.push_back(std::move(region));
    } else if (length != 0) {
        // A read without a user address gets a block of its own, whose bytes travel back in the
        // completion. A read of length 0 gets no buffer at all, and retrieveRead reports that to
        // the driver.
        request->readBlock = allocateSharedPages(length, false);
        if (request->readBlock == nullptr) {
            delete request;
            done(Completion{STATUS_INSUFFICIENT_RESOURCES, 0, {}});
            return;
        }
        request->readBuffer = static_cast<unsigned char*>(request->readBlock);
    }
    dispatch(request, std::move(done), onPending);
}

} // namespace ksim

NTSTATUS WdfIoQueueCreate(WDFDEVICE device, PWDF_IO_QUEUE_CONFIG config,
                          PWDF_OBJECT_ATTRIBUTES attributes, WDFQUEUE* queue) {
    if (config == nullptr || config->DispatchType == WdfIoQueueDispatchInvalid)
        return STATUS_INVALID_PARAMETER;
    auto* created = new WDFQUEUE__;
    created->device = device;
    created->config = *config;
    created->initialise(attributes, device);
    // A later default queue replaces an earlier one. Requests pick up the queue when they are
    // dispatched, so those already running keep the old one.
    if (config->DefaultQueue)
        device->defaultQueue = created;
    if (queue != nullptr)
        *queue = created;
    return STATUS_SUCCESS;
}

WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE queue) {
    return queue->device;
}

void WdfRequestComplete(WDFREQUEST request, NTSTATUS status) {
    completeRequest(request, status);
}

void WdfRequestCompleteWithInformation(WDFREQUEST request, NTSTATUS status, ULONG_PTR information) {
    // A second completion must not change the information of the first, so the value is stored
    // just while the request is open.
    if (!request->completed.load())
        request->information = information;
    completeRequest(request, status);
}

void WdfRequestSetInformation(WDFREQUEST request, ULONG_PTR information) {
    request->information = information;
}
ULONG_PTR WdfRequestGetInformation(WDFREQUEST request) {
    return request->information;
}

NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST request, size_t minimumLength, PVOID* buffer,
                                       size_t* length) {
    return retrieve(request->input, minimumLength, buffer, length);
}

// A read's buffer; its length 0 when the read has none.
static NTSTATUS retrieveRead(WDFREQUEST request, size_t minimum, PVOID* buffer, size_t* length) {
    // Same rule as retrieve: a read of length 0 is refused even for a minimum of 0.
    if (request->readLength == 0 || request->readLength < minimum) {
        if (buffer != nullptr)
            *buffer = nullptr;
        if (length != nullptr)
            *length = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (buffer != nullptr)
        *buffer = request->readBuffer;
    if (length != nullptr)
        *length = request->readLength;
    return STATUS_SUCCESS;
}

NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST request, size_t minimumLength, PVOID* buffer,
                                        size_t* length) {
    if (request->kind == RequestKind::Read)
        return retrieveRead(request, minimumLength, buffer, length);
    return retrieve(request->output, minimumLength, buffer, length);
}

// The memory object is a part of the request, so it needs no freeing and must not be used once the
// request is completed.
NTSTATUS WdfRequestRetrieveInputMemory(WDFREQUEST request, WDFMEMORY* memory) {
    NTSTATUS status =
        retrieve(request->input, 0, &request->inputMemory.buffer, &request->inputMemory.length);
    *memory = NT_SUCCESS(status) ? &request->inputMemory : nullptr;
    return status;
}

NTSTATUS WdfRequestRetrieveOutputMemory(WDFREQUEST request, WDFMEMORY* memory) {
    NTSTATUS status =
        request->kind == RequestKind::Read
            ? retrieveRead(request, 0, &request->outputMemory.buffer, &request->outputMemory.length)
            : retrieve(request->output, 0, &request->outputMemory.buffer,
                       &request->outputMemory.length);
    *memory = NT_SUCCESS(status) ? &request->outputMemory : nullptr;
    return status;
}

NTSTATUS WdfRequestRetrieveOutputWdmMdl(WDFREQUEST request, PMDL* mdl) {
    PVOID buffer;
    size_t length;
    NTSTATUS status = request->kind == RequestKind::Read
                          ? retrieveRead(request, 0, &buffer, &length)
                          : retrieve(request->output, 0, &buffer, &length);
    if (!NT_SUCCESS(status)) {
        *mdl = nullptr;
        return status;
    }
    request->outputMdl.address = buffer;
    // The narrowing loses nothing, as output and read lengths both start as 32-bit values.
    request->outputMdl.bytes = static_cast<uint32_t>(length);
    *mdl = &request->outputMdl;
    return STATUS_SUCCESS;
}

PVOID WdfMemoryGetBuffer(WDFMEMORY memory, size_t* length) {
    if (length != nullptr)
        *length = memory->length;
    return memory->buffer;
}

// If the cancel came first, the routine runs right here on the caller's thread. The driver must
// therefore be ready for the request to be completed before this call returns.
void WdfRequestMarkCancelable(WDFREQUEST request, PFN_WDF_REQUEST_CANCEL cancel) {
    {
        std::lock_guard guard(request->cancelLock);
        if (!request->cancelled) {
            request->cancelable = true;
            request->cancelRoutine = cancel;
            return;
        }
    }
    cancel(request);
}

// Differs from WdfRequestMarkCancelable when the cancel came first: the routine is not called, and
// the driver gets STATUS_CANCELLED and still has to complete the request itself.
NTSTATUS WdfRequestMarkCancelableEx(WDFREQUEST request, PFN_WDF_REQUEST_CANCEL cancel) {
    std::lock_guard guard(request->cancelLock);
    if (request->cancelled)
        return STATUS_CANCELLED;
    request->cancelable = true;
    request->cancelRoutine = cancel;
    return STATUS_SUCCESS;
}

NTSTATUS WdfRequestUnmarkCancelable(WDFREQUEST request) {
    std::lock_guard guard(request->cancelLock);
    // Cancelled and no longer marked means that the cancel routine has taken the request, or that
    // it was never marked before the cancel. On success the driver owns the completion again, as
    // completeRequest demands.
    if (!request->cancelable && request->cancelled)
        return STATUS_CANCELLED;
    request->cancelable = false;
    return STATUS_SUCCESS;
}

BOOLEAN WdfRequestIsCanceled(WDFREQUEST request) {
    std::lock_guard guard(request->cancelLock);
    return request->cancelled ? TRUE : FALSE;
}

WDFFILEOBJECT WdfRequestGetFileObject(WDFREQUEST request) {
    return request->file;
}
WDFQUEUE WdfRequestGetIoQueue(WDFREQUEST request) {
    return request->queue;
}
WDFDEVICE WdfFileObjectGetDevice(WDFFILEOBJECT fileObject) {
    return fileObject->device;
}
