// The exported user-mode calls.
#include "platform/ksim/ksim_user.h"
#include "platform/ksim/user/client.h"
#include "platform/system/process.h"

#include <atomic>
#include <cstring>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

using namespace ksim;
using namespace ksim::user;

namespace {

// Kept per thread, so a failure in one thread does not overwrite the code another thread is about
// to read.
thread_local uint32_t tLastError = 0;
thread_local uint32_t tLastNtStatus = 0;

// STATUS_PENDING. It stands in an OVERLAPPED's Internal field from the moment the request is
// prepared until its completion overwrites it.
constexpr uint32_t kStatusPending = 0x103;

// Turns the NTSTATUS of a reply into the Win32 code for KsimGetLastError: 0xC0000022 becomes
// access denied, for example. Statuses without a case become 31, so the exact value is to be had
// from KsimLastNtStatus alone.
uint32_t win32Error(uint32_t status) {
    switch (status) {
    case 0:
        return 0;
    case kStatusPending:
        return KSIM_ERROR_IO_PENDING;
    case 0xC000000D:
        return KSIM_ERROR_INVALID_PARAMETER;
    case 0xC0000010:
        return 1; // ERROR_INVALID_FUNCTION
    case 0xC0000023:
        return KSIM_ERROR_INSUFFICIENT_BUFFER;
    case 0xC0000022:
        return KSIM_ERROR_ACCESS_DENIED;
    case 0xC0000034:
        return KSIM_ERROR_FILE_NOT_FOUND;
    case 0xC0000008:
        return KSIM_ERROR_INVALID_HANDLE;
    case 0xC0000120:
        return KSIM_ERROR_OPERATION_ABORTED;
    case 0xC000009A:
        return 1450; // ERROR_NO_SYSTEM_RESOURCES
    case 0xC000000E:
    case 0xC000009D:
        return 1167; // ERROR_DEVICE_NOT_CONNECTED
    default:
        return 31; // ERROR_GEN_FAILURE
    }
}

// The top two bits of an NTSTATUS are its severity, and 3 is an error. 0xC000000D gives 3, while
// 0x103 gives 0 and a warning such as 0x80000005 gives 2, so both of those pass as no error.
bool isError(uint32_t status) {
    return (status >> 30) == 3;
}

// Returns 0, the FALSE of these calls, so a caller can set the error and return in one statement.
int fail(uint32_t error) {
    tLastError = error;
    return 0;
}

// Sends a read or device-control request and, unless it is overlapped, waits for it.
int request(KSIM_HANDLE handle, wire::Type type, uint32_t code, const void* in, uint32_t inSize,
            void* out, uint32_t outSize, uint32_t* bytes, KSIM_OVERLAPPED* overlapped,
            uint32_t bounce = 0, uint32_t bounceSize = 0) {
    auto entry = Client::instance().handle(handle);
    const bool badHandle = !entry || entry->kind != HandleEntry::Kind::File;
    // An overlapped handle needs an OVERLAPPED. The reverse is accepted: on a plain handle the
    // OVERLAPPED is ignored and the call waits.
    if (badHandle || (entry->overlapped && overlapped == nullptr)) {
        // KsimReadFile took the bounce buffer before calling, so a refusal here has to hand it
        // back.
        if (bounce != 0)
            Client::instance().returnBounce(bounce, bounceSize);
        return fail(badHandle ? KSIM_ERROR_INVALID_HANDLE : KSIM_ERROR_INVALID_PARAMETER);
    }
    const bool async = entry->overlapped && overlapped != nullptr;
    const uint32_t inLength = in != nullptr ? inSize : 0;
    // The message is this head followed directly by the input bytes. The output size is sent even
    // when out is null, because a read into shared memory has a length but nothing to copy here.
    wire::RequestHead head{entry->file, code, inLength, outSize};
    std::string body(reinterpret_cast<const char*>(&head), sizeof head);
    if (inLength != 0)
        body.append(static_cast<const char*>(in), inLength);
    auto op = std::make_shared<Operation>();
    op->output = out;
    // The completion copies at most this many bytes, whatever length the host reports.
    op->outputCapacity = out != nullptr ? outSize : 0;
    op->bounce = bounce;
    op->bounceSize = bounceSize;
    if (async) {
        op->overlapped = overlapped;
        // Set before the request is sent: the reader thread may complete it at any time
        // afterwards, and a later store would overwrite the final status.
        overlapped->Internal = kStatusPending;
        overlapped->InternalHigh = 0;
        // A value in hEvent that is no event handle is not an error; the operation then completes
        // without signalling. The reset also has to come before the send, or it could wipe out the
        // completion's signal.
        if (auto event = Client::instance().handle(overlapped->hEvent);
            event && event->kind == HandleEntry::Kind::Event) {
            op->event = event->event;
            op->event->reset();
        }
        // KsimGetOverlappedResult finds the operation again by the address of the OVERLAPPED,
        // which therefore has to stay put while the request runs.
        Client::instance().track(overlapped, op);
    }
    if (!Client::instance().start(type, body, op)) {
        if (bounce != 0)
            Client::instance().returnBounce(bounce, bounceSize);
        if (async)
            (void)Client::instance().tracked(overlapped, true);
        tLastNtStatus = 0xC000009D;
        return fail(1167);
    }
    // By now the host has answered with Pending or with the result, as start waits for one of the
    // two. An overlapped request that is already complete returns its result directly, like a
    // synchronous one.
    std::unique_lock guard(op->lock);
    if (!op->done && !async)
        op->changed.wait(guard, [&] { return op->done; });
    // Reached by overlapped requests alone, since the others have waited above.
    if (!op->done) {
        tLastNtStatus = kStatusPending;
        return fail(KSIM_ERROR_IO_PENDING);
    }
    // The result is already in the OVERLAPPED, so a later KsimGetOverlappedResult finds no
    // operation and reads it from there.
    if (async)
        (void)Client::instance().tracked(overlapped, true);
    const auto status = static_cast<uint32_t>(op->head.status);
    tLastNtStatus = status;
    // Stored before the status is judged, so a failed request also reports the count its reply
    // carried.
    if (bytes != nullptr)
        *bytes = static_cast<uint32_t>(op->head.information);
    if (isError(status))
        return fail(win32Error(status));
    tLastError = 0;
    return 1;
}

// Makes a name for an event the caller left unnamed, since the host is told of events by name. The
// process id separates processes, the counter separates events within one, and the random salt
// separates processes that get the same id one after the other.
std::string eventObjectName() {
    static std::atomic<uint32_t> counter{0};
    static const uint64_t salt = std::random_device{}();
    return "Global\\ksim-event-" + std::to_string(zarn::sys::currentProcessId()) + "-" +
           std::to_string(salt) + "-" + std::to_string(counter.fetch_add(1));
}

} // namespace

extern "C" {

KSIM_HANDLE KsimCreateFileA(const char* fileName, uint32_t, uint32_t, void*, uint32_t,
                            uint32_t flagsAndAttributes, KSIM_HANDLE) {
    if (fileName == nullptr) {
        fail(KSIM_ERROR_INVALID_PARAMETER);
        return KSIM_INVALID_HANDLE_VALUE;
    }
    wire::ReplyHead head;
    // A connection to a host that has gone since (a restarted host) fails once; an open is
    // then asked again over a new connection.
    if (!Client::instance().call(wire::Type::Open, fileName, head) &&
        !Client::instance().call(wire::Type::Open, fileName, head)) {
        // Reached when both attempts got no reply over a live connection; a host that cannot be
        // reached therefore looks like a missing device.
        tLastNtStatus = 0xC0000034;
        fail(KSIM_ERROR_FILE_NOT_FOUND);
        return KSIM_INVALID_HANDLE_VALUE;
    }
    tLastNtStatus = static_cast<uint32_t>(head.status);
    if (isError(static_cast<uint32_t>(head.status))) {
        fail(win32Error(static_cast<uint32_t>(head.status)));
        return KSIM_INVALID_HANDLE_VALUE;
    }
    auto entry = std::make_shared<HandleEntry>();
    entry->kind = HandleEntry::Kind::File;
    // The host's own number for the open file, sent back in later requests. The handle given to
    // the caller is a different value, made by addHandle.
    entry->file = static_cast<uint32_t>(head.information);
    entry->overlapped = (flagsAndAttributes & KSIM_FILE_FLAG_OVERLAPPED) != 0;
    tLastError = 0;
    return Client::instance().addHandle(std::move(entry));
}

int KsimDeviceIoControl(KSIM_HANDLE device, uint32_t ioControlCode, const void* inBuffer,
                        uint32_t inBufferSize, void* outBuffer, uint32_t outBufferSize,
                        uint32_t* bytesReturned, KSIM_OVERLAPPED* overlapped) {
    // Cleared first, so a call that fails early or stays pending leaves 0 here.
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    return request(device, wire::Type::DeviceControl, ioControlCode, inBuffer,
                   inBuffer != nullptr ? inBufferSize : 0, outBuffer,
                   outBuffer != nullptr ? outBufferSize : 0, bytesReturned, overlapped);
}

// Picks one of three ways to get the data: straight into the caller's buffer if that is shared
// memory, through a shared bounce buffer that is copied on completion, or inside the reply message
// if no bounce buffer can be had.
int KsimReadFile(KSIM_HANDLE file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead,
                 KSIM_OVERLAPPED* overlapped) {
    if (bytesRead != nullptr)
        *bytesRead = 0;
    // Without a buffer or a length there is no address to give the host, so this goes as a plain
    // read.
    if (buffer == nullptr || bytesToRead == 0)
        return request(file, wire::Type::Read, 0, nullptr, 0, buffer, bytesToRead, bytesRead,
                       overlapped);
    auto& client = Client::instance();
    const auto address = reinterpret_cast<uintptr_t>(buffer);
    uint32_t target = 0;
    uint32_t bounce = 0;
    uint32_t bounceSize = 0;
    // The whole range must lie in one block from KsimVirtualAlloc. Those blocks sit below 4 GiB,
    // so the cast to 32 bits loses nothing.
    if (client.isShared(address, bytesToRead)) {
        target = static_cast<uint32_t>(address); // the board writes the caller's pages
    } else {
        // The size that comes back is the buffer's real one, often larger than asked: a read of
        // 100000 bytes gets at least 131072. It has to be passed on so that returnBounce files the
        // buffer correctly.
        bounce = client.takeBounce(bytesToRead, bounceSize);
        target = bounce;
    }
    if (target == 0) // no shared memory to be had: the data comes with the completion
        return request(file, wire::Type::Read, 0, nullptr, 0, buffer, bytesToRead, bytesRead,
                       overlapped);
    // The input is the 4-byte target address. The output is null when the host writes the caller's
    // own pages, which makes the completion skip its copy.
    return request(file, wire::Type::ReadUser, 0, &target, 4, bounce != 0 ? buffer : nullptr,
                   bytesToRead, bytesRead, overlapped, bounce, bounceSize);
}

// Sends the host's file number and leaves tracked operations alone: they end when their own
// replies arrive. A refusal by the host is reported as an invalid handle too.
int KsimCancelIo(KSIM_HANDLE file) {
    auto entry = Client::instance().handle(file);
    if (!entry || entry->kind != HandleEntry::Kind::File)
        return fail(KSIM_ERROR_INVALID_HANDLE);
    wire::ReplyHead head;
    const std::string body(reinterpret_cast<const char*>(&entry->file), 4);
    if (!Client::instance().call(wire::Type::Cancel, body, head) || head.status != 0)
        return fail(KSIM_ERROR_INVALID_HANDLE);
    tLastError = 0;
    return 1;
}

int KsimCloseHandle(KSIM_HANDLE object) {
    // Taken out of the table first, so no later call can find it. Calls already under way hold
    // their own reference to the entry.
    auto entry = Client::instance().removeHandle(object);
    if (!entry)
        return fail(KSIM_ERROR_INVALID_HANDLE);
    wire::ReplyHead head;
    if (entry->kind == HandleEntry::Kind::File) {
        const std::string body(reinterpret_cast<const char*>(&entry->file), 4);
        (void)Client::instance().call(wire::Type::Close, body, head);
    } else if (Client::instance().connected()) {
        // The event is named by its handle value, the same one DeclareEvent carried. Without a
        // connection there is nobody to tell, as a new connection announces just the events still
        // in the table.
        const std::string body(reinterpret_cast<const char*>(&object), 4);
        (void)Client::instance().call(wire::Type::ForgetEvent, body, head);
    }
    tLastError = 0;
    return 1;
}

int KsimGetOverlappedResult(KSIM_HANDLE, KSIM_OVERLAPPED* overlapped, uint32_t* bytesTransferred,
                            int wait) {
    if (overlapped == nullptr)
        return fail(KSIM_ERROR_INVALID_PARAMETER);
    // No tracked operation means its result was already collected or it finished within the first
    // call; the fields of the OVERLAPPED then hold the result.
    if (auto op = Client::instance().tracked(overlapped, false)) {
        std::unique_lock guard(op->lock);
        // Without wait this is a poll: an unfinished operation gives the incomplete error and
        // stays tracked for the next try.
        if (wait)
            op->changed.wait(guard, [&] { return op->done; });
        if (!op->done)
            return fail(KSIM_ERROR_IO_INCOMPLETE);
        guard.unlock();
        (void)Client::instance().tracked(overlapped, true);
    }
    const auto status = static_cast<uint32_t>(overlapped->Internal);
    if (bytesTransferred != nullptr)
        *bytesTransferred = static_cast<uint32_t>(overlapped->InternalHigh);
    tLastNtStatus = status;
    if (status == kStatusPending)
        return fail(KSIM_ERROR_IO_INCOMPLETE);
    if (isError(status))
        return fail(win32Error(status));
    tLastError = 0;
    return 1;
}

KSIM_HANDLE KsimCreateEventA(void*, int manualReset, int initialState, const char* name) {
    // Events with equal names share one system object, so a name given by the caller is used
    // unchanged.
    const std::string objectName = name != nullptr ? std::string(name) : eventObjectName();
    auto event = std::make_shared<zarn::sync::Event>(
        zarn::sync::Event::named(objectName, manualReset != 0, initialState != 0));
    if (!event->valid()) {
        fail(KSIM_ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto entry = std::make_shared<HandleEntry>();
    entry->kind = HandleEntry::Kind::Event;
    entry->event = event;
    entry->eventName = objectName;
    // Added to the table before the connection is looked at. If another thread connects in
    // between, the event is declared twice rather than not at all.
    const KSIM_HANDLE handle = Client::instance().addHandle(std::move(entry));
    if (Client::instance().connected()) {
        wire::ReplyHead head;
        std::string body(reinterpret_cast<const char*>(&handle), 4);
        (void)Client::instance().call(wire::Type::DeclareEvent, body + objectName, head);
    }
    // An existing name still yields a usable handle; the last error is the sole sign that the
    // event was opened and not created.
    tLastError = event->existed() ? 183 : 0; // ERROR_ALREADY_EXISTS
    return handle;
}

int KsimSetEvent(KSIM_HANDLE event) {
    auto entry = Client::instance().handle(event);
    if (!entry || entry->kind != HandleEntry::Kind::Event)
        return fail(KSIM_ERROR_INVALID_HANDLE);
    return entry->event->set() ? 1 : 0;
}

int KsimResetEvent(KSIM_HANDLE event) {
    auto entry = Client::instance().handle(event);
    if (!entry || entry->kind != HandleEntry::Kind::Event)
        return fail(KSIM_ERROR_INVALID_HANDLE);
    return entry->event->reset() ? 1 : 0;
}

uint32_t KsimWaitForSingleObject(KSIM_HANDLE object, uint32_t milliseconds) {
    // This reference keeps the event alive through the wait, even if another thread closes the
    // handle meanwhile.
    auto entry = Client::instance().handle(object);
    if (!entry || entry->kind != HandleEntry::Kind::Event) {
        fail(KSIM_ERROR_INVALID_HANDLE);
        return KSIM_WAIT_FAILED;
    }
    const auto result = zarn::sync::waitOne(*entry->event, milliseconds);
    if (result.status == zarn::sync::WaitStatus::Signaled)
        return KSIM_WAIT_OBJECT_0;
    if (result.status == zarn::sync::WaitStatus::Timeout)
        return KSIM_WAIT_TIMEOUT;
    return KSIM_WAIT_FAILED;
}

uint32_t KsimGetLastError() {
    return tLastError;
}
uint32_t KsimLastNtStatus() {
    return tLastNtStatus;
}

// Allocates memory that the host can map as well: a memfd mapped shared, whose descriptor goes to
// the host. The block must lie below 4 GiB because addresses travel as 32-bit values.
uint32_t KsimVirtualAlloc(uint32_t bytes) {
    if (bytes == 0) {
        fail(KSIM_ERROR_INVALID_PARAMETER);
        return 0;
    }
    const uint32_t page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192. The sum is made in 64
    // bits, as a size close to 4 GiB would wrap to a tiny one in 32.
    const uint64_t size = (uint64_t{bytes} + page - 1) / page * page;
    if (size > 0x40000000u) {
        fail(8); // ERROR_NOT_ENOUGH_MEMORY
        return 0;
    }
    const int fd = ::memfd_create("ksim-user-memory", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (fd >= 0)
            ::close(fd);
        fail(8);
        return 0;
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_32BIT, fd, 0);
    // The end is checked too, so address plus size cannot pass the 32-bit range.
    if (mapped == MAP_FAILED || reinterpret_cast<uintptr_t>(mapped) + size > 0x100000000ull) {
        if (mapped != MAP_FAILED)
            ::munmap(mapped, size);
        ::close(fd);
        fail(8);
        return 0;
    }
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mapped));
    // Recorded before the host is told, so a connection made in between announces it. The
    // descriptor stays open in the entry, because a new host needs it to map the block again.
    Client::instance().addMemory(address, {static_cast<uint32_t>(size), fd});
    if (Client::instance().connected()) {
        wire::MemoryHead m{address, static_cast<uint32_t>(size)};
        wire::ReplyHead head;
        (void)Client::instance().call(wire::Type::MapMemory,
                                      std::string(reinterpret_cast<const char*>(&m), sizeof m),
                                      head, nullptr, fd);
    }
    tLastError = 0;
    return address;
}

int KsimVirtualFree(uint32_t address) {
    MemoryEntry entry;
    // The address must be the exact start of a block; one inside it is not found. Removal comes
    // first, so new reads stop treating the range as shared before it is unmapped.
    if (!Client::instance().removeMemory(address, entry))
        return fail(487); // ERROR_INVALID_ADDRESS
    if (Client::instance().connected()) {
        wire::MemoryHead m{address, entry.size};
        wire::ReplyHead head;
        (void)Client::instance().call(wire::Type::UnmapMemory,
                                      std::string(reinterpret_cast<const char*>(&m), sizeof m),
                                      head);
    }
    ::munmap(reinterpret_cast<void*>(uintptr_t{address}), entry.size);
    ::close(entry.fd);
    tLastError = 0;
    return 1;
}

uint32_t KsimGetDeviceInterfaces(const char* interfaceGuid, char* list, uint32_t bytes) {
    if (interfaceGuid == nullptr)
        return fail(KSIM_ERROR_INVALID_PARAMETER);
    wire::ReplyHead head;
    std::string data;
    if (!Client::instance().call(wire::Type::Interfaces, interfaceGuid, head, &data) ||
        head.status != 0)
        return fail(KSIM_ERROR_FILE_NOT_FOUND);
    // The size is returned both on success and when the buffer is too small, so callers must look
    // at the last error. With 60 bytes of data and a buffer of 40, nothing is copied and 60 comes
    // back with the insufficient-buffer error.
    const auto needed = static_cast<uint32_t>(data.size());
    if (list == nullptr || bytes < needed) {
        tLastError = KSIM_ERROR_INSUFFICIENT_BUFFER;
        return needed;
    }
    std::memcpy(list, data.data(), data.size());
    tLastError = 0;
    return needed;
}

} // extern "C"
