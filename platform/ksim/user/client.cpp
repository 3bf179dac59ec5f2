/*
 * Carries requests from the exported calls to the host over a Unix socket and matches the replies
 * to them. A sender registers an Operation under a fresh tag, writes the message and waits on the
 * operation; a detached reader thread per connection finds it by the tag, fills it in and wakes
 * the waiter. The connection is made on first need and again after a loss, when events and shared
 * memory are announced anew. The client's lock guards the tables and each operation has its own;
 * code holding an operation's lock may take the client's, so the reverse order would risk a
 * deadlock.
 */
#include "platform/ksim/user/client.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace ksim::user {

namespace {

// Given to operations whose connection ended before their reply. Client::call turns this status
// into a false return.
constexpr int32_t kStatusDeviceNotConnected = static_cast<int32_t>(0xC000009D);
constexpr int32_t kStatusInfoLengthMismatch = static_cast<int32_t>(0xC0000004);

constexpr uint32_t kWindowSize = 256u << 20; // room for common buffers of transfers
constexpr uint64_t kMaxPooledBounce = 256u << 20;

bool isError(int32_t status) {
    return (static_cast<uint32_t>(status) >> 30) == 3;
}

// Copies a completion's output and fills the OVERLAPPED; the operation's lock is held.
void finish(Operation& op) {
    if (op.bounce != 0) {
        if (op.output != nullptr && !isError(op.head.status)) {
            // The reported count is capped by the caller's capacity, so a larger one cannot
            // overrun the output.
            const size_t bytes = std::min<uint64_t>(op.head.information, op.outputCapacity);
            std::memcpy(op.output, reinterpret_cast<const void*>(uintptr_t{op.bounce}), bytes);
        }
        // Handed back after the copy, since another read may take the buffer at once and overwrite
        // it.
        Client::instance().returnBounce(op.bounce, op.bounceSize);
        op.bounce = 0;
    } else if (op.output != nullptr && !isError(op.head.status)) {
        const size_t bytes = std::min<size_t>(op.data.size(), op.outputCapacity);
        std::memcpy(op.output, op.data.data(), bytes);
    }
    // Results are stored before done and the event are set, so a thread woken by either finds them
    // in place.
    if (op.overlapped != nullptr) {
        op.overlapped->Internal = static_cast<uint32_t>(op.head.status);
        op.overlapped->InternalHigh = op.head.information;
    }
    op.done = true;
    if (op.event)
        op.event->set();
}

} // namespace

Client& Client::instance() {
    static Client* client = new Client; // lives for the process: its reader thread uses it
    return *client;
}

bool Client::connected() {
    std::lock_guard guard(lock_);
    return fd_ >= 0;
}

// Runs with lock_ held by send, so two threads cannot both open a connection.
bool Client::ensureConnected() {
    if (fd_ >= 0)
        return true;
    const std::string path = wire::socketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero as well, so one that fills sun_path exactly is
    // refused.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // Descriptor numbers are reused by the system, so this count is what tells an old connection's
    // operations from those of a new one.
    ++connection_;
    std::thread(&Client::readLoop, this, fd, connection_).detach();
    return true;
}

// Block mappings the host places in this process's window.
void applyMapping(const wire::Header& header, const std::string& body, int passedFd) {
    wire::UserMapping m;
    if (body.size() != sizeof m)
        return;
    std::memcpy(&m, body.data(), sizeof m);
    void* at = reinterpret_cast<void*>(uintptr_t{m.address});
    // MAP_FIXED replaces the reserved pages at that address. The mapping outlives the descriptor,
    // which the reader closes right afterwards.
    if (header.type == wire::Type::MapUser && passedFd >= 0) {
        ::mmap(at, m.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, passedFd,
               static_cast<off_t>(m.offset));
        return;
    }
    // Puts an inaccessible reservation back instead of unmapping, so an unrelated mmap cannot
    // settle inside the window.
    if (header.type == wire::Type::UnmapUser)
        ::mmap(at, m.size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1,
               0);
}

// How long a connection's reader waits before it handles the end of its connection: 0, or
// what $ZARN_KSIM_LATE_END_MS says, so that tests can show a reader that runs late.
unsigned lateEndMilliseconds() {
    static const unsigned ms = [] {
        const char* text = std::getenv("ZARN_KSIM_LATE_END_MS");
        return text != nullptr ? unsigned(std::strtoul(text, nullptr, 10)) : 0u;
    }();
    return ms;
}

void Client::readLoop(int fd, uint64_t connection) {
    for (;;) {
        wire::Header header;
        std::string body;
        int passedFd = -1;
        if (!wire::receiveMessage(fd, header, body, &passedFd))
            break;
        // Handled here in stream order, so a block is mapped before a completion that was sent
        // after it is delivered.
        if (header.type == wire::Type::MapUser || header.type == wire::Type::UnmapUser) {
            applyMapping(header, body, passedFd);
            if (passedFd >= 0)
                ::close(passedFd);
            continue;
        }
        if (passedFd >= 0)
            ::close(passedFd);
        std::shared_ptr<Operation> op;
        {
            std::lock_guard guard(lock_);
            // A reply whose tag is gone, such as that of a request given up after a failed send,
            // is dropped.
            const auto it = operations_.find(header.tag);
            if (it == operations_.end())
                continue;
            op = it->second;
            // After Pending the entry stays, because the final reply comes later under the same
            // tag.
            if (header.type != wire::Type::Pending)
                operations_.erase(it);
        }
        std::lock_guard guard(op->lock);
        if (header.type == wire::Type::Pending) {
            op->pending = true;
        } else {
            // A body too short for the reply head becomes an error status, so the waiter is still
            // released.
            if (body.size() >= sizeof op->head) {
                std::memcpy(&op->head, body.data(), sizeof op->head);
                op->data = body.substr(sizeof op->head);
            } else {
                op->head.status = kStatusInfoLengthMismatch;
            }
            finish(*op);
        }
        op->changed.notify_all();
    }
    if (const unsigned ms = lateEndMilliseconds(); ms != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // The host is gone: whatever still runs over this connection fails. A call may already
    // have found the connection dead and made a new one: its requests and the mappings of
    // the new host stay.
    std::map<uint64_t, std::shared_ptr<Operation>> orphans;
    {
        std::lock_guard guard(lock_);
        for (auto it = operations_.begin(); it != operations_.end();) {
            // Collected under the client's lock but finished after it is released, because finish
            // takes that lock itself to return a bounce buffer.
            if (it->second->connection == connection) {
                orphans.insert(*it);
                it = operations_.erase(it);
            } else {
                ++it;
            }
        }
        // This descriptor is still open here, so a newer connection cannot have the same number
        // and is left untouched.
        if (fd_ == fd)
            fd_ = -1;
        // The host's mappings went with the connection, unless a newer one has mapped anew.
        if (windowSize_ != 0 && connection_ == connection)
            ::mmap(reinterpret_cast<void*>(uintptr_t{windowBase_}), windowSize_, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    }
    ::close(fd);
    for (auto& [tag, op] : orphans) {
        std::lock_guard guard(op->lock);
        // Finishing them as failed releases the waiting threads, signals their events and returns
        // their bounce buffers.
        op->head = {kStatusDeviceNotConnected, 0, 0};
        op->data.clear();
        finish(*op);
        op->changed.notify_all();
    }
}

bool Client::send(wire::Type type, const std::string& body, const std::shared_ptr<Operation>& op,
                  int passFd) {
    uint64_t tag;
    int fd;
    bool fresh = false;
    {
        std::lock_guard guard(lock_);
        const bool was = fd_ >= 0;
        if (!ensureConnected())
            return false;
        fresh = !was;
        tag = nextTag_++;
        op->connection = connection_;
        // Registered before the message goes out, because the reply can arrive before sendMessage
        // returns.
        operations_[tag] = op;
        fd = fd_;
    }
    // Tells a new host about the window, the events and the memory ahead of this request. The
    // calls made in there come back to send, but find the connection open and so do not announce
    // again.
    if (fresh)
        announce();
    bool sent;
    {
        // Keeps messages of different threads from mixing on the socket. It is separate from
        // lock_, so the reader can go on matching replies while a write blocks.
        std::lock_guard guard(writeLock_);
        sent = wire::sendMessage(fd, type, tag, body.data(), static_cast<uint32_t>(body.size()),
                                 nullptr, 0, passFd);
    }
    if (!sent) {
        forget(tag);
        // The host went away under this connection: the next call connects anew (the reader
        // thread ends on the shut-down socket and closes it).
        std::lock_guard guard(lock_);
        // Another thread may have replaced the connection already; then the new one must stay.
        if (fd_ == fd) {
            ::shutdown(fd, SHUT_RDWR);
            fd_ = -1;
        }
    }
    return sent;
}

std::shared_ptr<Operation> Client::start(wire::Type type, const std::string& body,
                                         const std::shared_ptr<Operation>& op) {
    if (!send(type, body, op, -1))
        return nullptr;
    std::unique_lock guard(op->lock);
    // Pending is enough here: the caller learns that the host holds the request and decides itself
    // whether to wait for the end.
    op->changed.wait(guard, [&] { return op->pending || op->done; });
    return op;
}

void Client::forget(uint64_t tag) {
    std::lock_guard guard(lock_);
    operations_.erase(tag);
}

// Sends and waits for the final reply; a Pending one does not end the wait. True means that the
// host replied, not that it agreed, so callers check head.status as well. If the send fails, head
// is left as it was.
bool Client::call(wire::Type type, const std::string& body, wire::ReplyHead& head,
                  std::string* data, int passFd) {
    auto op = std::make_shared<Operation>();
    if (!send(type, body, op, passFd))
        return false;
    std::unique_lock guard(op->lock);
    op->changed.wait(guard, [&] { return op->done; });
    head = op->head;
    if (data != nullptr)
        *data = op->data;
    return head.status != kStatusDeviceNotConnected;
}

void Client::announce() {
    std::vector<std::pair<uint32_t, std::string>> events;
    std::vector<std::pair<uint32_t, MemoryEntry>> memory;
    {
        std::lock_guard guard(lock_);
        // Copied under the lock and sent after it is released, because call takes the same lock.
        // The handle values follow the rule of addHandle.
        for (size_t i = 0; i < handles_.size(); ++i)
            if (handles_[i] && handles_[i]->kind == HandleEntry::Kind::Event)
                events.emplace_back(static_cast<uint32_t>((i + 1) * 4), handles_[i]->eventName);
        memory.assign(memory_.begin(), memory_.end());
    }
    wire::ReplyHead head;
    wire::MemoryHead w{};
    {
        std::lock_guard guard(lock_);
        // Reserved once and kept across reconnections, so a new host gets the same addresses.
        // PROT_NONE claims address space without usable memory; if the mmap fails, the size stays
        // 0 and the next connection tries again.
        if (windowSize_ == 0) {
            void* window = ::mmap(nullptr, kWindowSize, PROT_NONE,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT, -1, 0);
            if (window != MAP_FAILED) {
                windowBase_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
                windowSize_ = kWindowSize;
            }
        }
        w = {windowBase_, windowSize_};
    }
    if (w.size != 0) {
        (void)call(wire::Type::Window, std::string(reinterpret_cast<const char*>(&w), sizeof w),
                   head);
    }
    for (const auto& [value, name] : events) {
        std::string body(reinterpret_cast<const char*>(&value), 4);
        (void)call(wire::Type::DeclareEvent, body + name, head);
    }
    for (const auto& [address, entry] : memory) {
        wire::MemoryHead m{address, entry.size};
        (void)call(wire::Type::MapMemory, std::string(reinterpret_cast<const char*>(&m), sizeof m),
                   head, nullptr, entry.fd);
    }
}

KSIM_HANDLE Client::addHandle(std::shared_ptr<HandleEntry> entry) {
    std::lock_guard guard(lock_);
    // Slot i has the value (i + 1) * 4: slot 0 is 4 and slot 2 is 12, so 0 is no handle. The
    // lowest free slot is taken first, so a closed handle's value can come back for another
    // object.
    for (size_t i = 0; i < handles_.size(); ++i) {
        if (!handles_[i]) {
            handles_[i] = std::move(entry);
            return static_cast<KSIM_HANDLE>((i + 1) * 4);
        }
    }
    handles_.push_back(std::move(entry));
    return static_cast<KSIM_HANDLE>(handles_.size() * 4);
}

std::shared_ptr<HandleEntry> Client::handle(KSIM_HANDLE value) {
    std::lock_guard guard(lock_);
    // With three slots, 12 finds the last one, while 6 and 16 are refused. A closed slot yields
    // null as well.
    if (value == 0 || value % 4 != 0 || value / 4 > handles_.size())
        return nullptr;
    return handles_[value / 4 - 1];
}

std::shared_ptr<HandleEntry> Client::removeHandle(KSIM_HANDLE value) {
    std::lock_guard guard(lock_);
    if (value == 0 || value % 4 != 0 || value / 4 > handles_.size())
        return nullptr;
    // The move leaves the slot empty for reuse, and a second close of the same value gets null.
    return std::move(handles_[value / 4 - 1]);
}

void Client::addMemory(uint32_t address, MemoryEntry entry) {
    std::lock_guard guard(lock_);
    memory_[address] = entry;
}

bool Client::removeMemory(uint32_t address, MemoryEntry& entry) {
    std::lock_guard guard(lock_);
    const auto it = memory_.find(address);
    if (it == memory_.end())
        return false;
    entry = it->second;
    memory_.erase(it);
    return true;
}

bool Client::isShared(uintptr_t address, uint32_t bytes) {
    std::lock_guard guard(lock_);
    // Finds the first block above the address; the one before it is the sole candidate. For a
    // block at 0x10000 of size 0x2000, 0x1000 bytes at 0x11000 just fit and one more does not. A
    // range across two adjacent blocks counts as not shared.
    auto it = memory_.upper_bound(static_cast<uint32_t>(std::min<uintptr_t>(address, UINT32_MAX)));
    if (address > UINT32_MAX || it == memory_.begin())
        return false;
    --it;
    return address >= it->first && address + bytes <= uint64_t{it->first} + it->second.size;
}

uint32_t Client::takeBounce(uint32_t bytes, uint32_t& size) {
    {
        std::lock_guard guard(lock_);
        // The smallest pooled buffer that is large enough.
        const auto it = freeBounces_.lower_bound(bytes);
        if (it != freeBounces_.end()) {
            size = it->first;
            const uint32_t address = it->second;
            freeBounces_.erase(it);
            return address;
        }
    }
    // Doubles from 64 KiB, so 100000 bytes get 131072 and sizes repeat often enough to be reused.
    // Beyond 1 GiB the result is 0, which KsimReadFile takes as no bounce buffer.
    size = 64u << 10;
    while (size < bytes && size < (1u << 30))
        size *= 2;
    if (size < bytes)
        return 0;
    // Called without the lock, which KsimVirtualAlloc needs to record the block.
    return KsimVirtualAlloc(size);
}

void Client::returnBounce(uint32_t address, uint32_t size) {
    {
        std::lock_guard guard(lock_);
        // A few are kept for the next reads (their pages are already present on both
        // sides); the rest go back.
        uint64_t pooled = size;
        for (const auto& [bytes, at] : freeBounces_)
            pooled += bytes;
        // Keeps at most four buffers and 256 MiB, this one included: with 192 MiB pooled in three,
        // one of 64 MiB is kept and one of 128 MiB is freed.
        if (freeBounces_.size() < 4 && pooled <= kMaxPooledBounce) {
            freeBounces_.emplace(size, address);
            return;
        }
    }
    KsimVirtualFree(address);
}

void Client::track(KSIM_OVERLAPPED* overlapped, std::shared_ptr<Operation> operation) {
    std::lock_guard guard(lock_);
    // Reusing an OVERLAPPED replaces its earlier operation here.
    overlapped_[overlapped] = std::move(operation);
}

std::shared_ptr<Operation> Client::tracked(KSIM_OVERLAPPED* overlapped, bool remove) {
    std::lock_guard guard(lock_);
    const auto it = overlapped_.find(overlapped);
    if (it == overlapped_.end())
        return nullptr;
    // The returned reference keeps the operation alive after its entry is erased.
    auto op = it->second;
    if (remove)
        overlapped_.erase(it);
    return op;
}

} // namespace ksim::user
