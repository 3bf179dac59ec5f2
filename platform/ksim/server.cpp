/*
 * Accepts client processes on a Unix socket and turns their messages into calls on the Kernel. The
 * accept thread identifies the peer, decides its rights and starts a first reader; readers take
 * turns receiving and then handle messages in parallel, adding threads while all are busy.
 * Replies, completions and mapping messages share the socket under a write lock, and a completion
 * may come from another thread long after its request was read. When the last reader leaves, the
 * client's requests are cancelled and its files closed.
 */
#include "platform/ksim/server.h"

#include "platform/ksim/internal.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/physical.h"
#include "platform/ksim/protocol.h"
#include "platform/sync/detail/object_location.h"
#include "platform/system/process.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ksim {

namespace {

using wire::Type;

// Held by its readers and by the completion handlers of pending requests. The descriptor is closed
// with the last holder, so a late completion cannot write into a socket that has since got the
// same number.
struct Connection : std::enable_shared_from_this<Connection> {
    int fd = -1;
    // Set once before the first reader starts. It is tested for opening devices and for control
    // commands; the file requests need an id that just a permitted open can give.
    bool allowed = false;
    std::shared_ptr<KSIM_PROCESS> process;
    std::mutex writeLock;
    std::mutex readLock;
    std::mutex filesLock;
    std::map<uint32_t, WDFFILEOBJECT> files;
    // Counts up and is not set back on a close, so a stale id does not reach the file opened next.
    uint32_t nextFile = 1;
    // Readers counts the threads in readerLoop and busy those now handling a message. Their
    // comparison decides when another thread is needed.
    std::atomic<int> readers{0};
    std::atomic<int> busy{0};

    ~Connection() {
        if (fd >= 0)
            ::close(fd);
    }

    // A failed send is ignored on purpose: a broken connection shows up in the readers, which then
    // end it.
    void send(Type type, uint64_t tag, const void* body1 = nullptr, uint32_t size1 = 0,
              const void* body2 = nullptr, uint32_t size2 = 0) {
        std::lock_guard guard(writeLock);
        (void)wire::sendMessage(fd, type, tag, body1, size1, body2, size2);
    }
    void reply(uint64_t tag, NTSTATUS status, uint64_t information = 0,
               const std::string& data = {}) {
        wire::ReplyHead head{status, 0, information};
        send(Type::Reply, tag, &head, sizeof head, data.data(), static_cast<uint32_t>(data.size()));
    }
    // The reference is taken under filesLock. Otherwise a Close on another reader could free the
    // file between the lookup and the retain. The caller must release it.
    WDFFILEOBJECT take(uint32_t id) { // retained
        std::lock_guard guard(filesLock);
        const auto it = files.find(id);
        if (it == files.end())
            return nullptr;
        Kernel::instance().retain(it->second);
        return it->second;
    }
};

struct ServerState {
    int listener = -1;
    std::string path;
    ServerHooks hooks;
    std::thread acceptor;
    std::atomic<bool> stopping{false};
};
ServerState& serverState() {
    static ServerState* s = new ServerState; // lives for the process
    return *s;
}

// Tests the primary group from the socket's credentials first, then the supplementary groups,
// which those credentials do not carry. A process whose status cannot be read counts as not in the
// group.
bool inZarnGroup(uint32_t pid, uint32_t gid) {
    const group* zarn = ::getgrnam("zarn");
    if (zarn == nullptr)
        return false;
    if (gid == zarn->gr_gid)
        return true;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Groups:", 0) != 0)
            continue;
        // Skips the 7 characters of the label. A line with 4, 27 and 1001 after it yields these
        // three numbers, whatever blanks separate them.
        std::istringstream groups(line.substr(7));
        unsigned value;
        while (groups >> value)
            if (value == zarn->gr_gid)
                return true;
    }
    return false;
}

// These requests are answered by a Completion even when they are refused here, and then without a
// Pending before it.
void handleRequest(const std::shared_ptr<Connection>& c, const wire::Header& h, std::string& body,
                   wire::Type type) {
    const bool isRead = type == Type::Read || type == Type::ReadUser;
    wire::RequestHead head;
    // Copies the shared pointer and the tag, because the driver may complete the request after
    // this function, and even the client, has gone.
    auto completionTo = [c, tag = h.tag](Completion&& done) {
        wire::ReplyHead reply{done.status, 0, done.information};
        c->send(Type::Completion, tag, &reply, sizeof reply, done.output.data(),
                static_cast<uint32_t>(done.output.size()));
    };
    // Tested before the subtraction below, which is unsigned and would wrap for a shorter body.
    if (body.size() < sizeof head) {
        completionTo(Completion{STATUS_INVALID_PARAMETER, 0, {}});
        return;
    }
    std::memcpy(&head, body.data(), sizeof head);
    // The input length must match the body exactly: a body of 20 bytes leaves 4 after the 16-byte
    // head, so inputLength must be 4. The output length is bounded before a buffer of that size is
    // allocated.
    if (body.size() - sizeof head != head.inputLength || head.outputLength > wire::kMaxBody) {
        completionTo(Completion{STATUS_INVALID_PARAMETER, 0, {}});
        return;
    }
    WDFFILEOBJECT file = c->take(head.file);
    if (file == nullptr) {
        completionTo(Completion{STATUS_INVALID_HANDLE, 0, {}});
        return;
    }
    auto pending = [c, tag = h.tag] { c->send(Type::Pending, tag); };
    if (isRead) {
        uint32_t userAddress = 0;
        if (type == Type::ReadUser && head.inputLength == 4)
            std::memcpy(&userAddress, body.data() + sizeof head, 4);
        // Kernel::read takes address 0 as a read into a block of its own, so a ReadUser without a
        // usable address is refused here and not turned into a plain read.
        if (type == Type::ReadUser && userAddress == 0) {
            Kernel::instance().release(file);
            completionTo(Completion{STATUS_INVALID_PARAMETER, 0, {}});
            return;
        }
        Kernel::instance().read(file, head.outputLength, userAddress, completionTo, pending);
    } else {
        std::vector<unsigned char> input(body.begin() + sizeof head, body.end());
        Kernel::instance().deviceControl(file, head.code, std::move(input), head.outputLength,
                                         completionTo, pending);
    }
    // The reference has to last just until the dispatch is over. A request that pends keeps the
    // file open by its place in the outstanding set.
    Kernel::instance().release(file);
}

// Runs one text command. Status 0 means done, 1 that the argument was refused and 2 that the
// command is unknown; the text is what the client shows. For "log X on" the verb is "log" and the
// argument "X on".
std::string control(const std::string& command, int& status) {
    auto& kernel = Kernel::instance();
    const auto space = command.find(' ');
    const std::string verb = command.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : command.substr(space + 1);
    status = 0;
    if (verb == "stats")
        return kernel.stats();
    if (verb == "remove") {
        if (kernel.removeBoard(argument))
            return "removed " + argument + "\n";
        status = 1;
        return "no device is linked as " + argument + "\n";
    }
    if (verb == "power") {
        if (kernel.powerCycle(argument))
            return "power cycled " + argument + "\n";
        status = 1;
        return "no device is linked as " + argument + "\n";
    }
    if (verb == "log") {
        const auto split = argument.find(' ');
        const std::string link = argument.substr(0, split);
        const std::string what = split == std::string::npos ? "" : argument.substr(split + 1);
        std::string lines;
        // The word is tested first, so boardLog sees just the three it is meant for.
        if ((what == "on" || what == "off" || what == "take") && kernel.boardLog(link, what, lines))
            return lines;
        status = 1;
        return "no device is linked as " + link + " (or not on|off|take)\n";
    }
    if (verb == "port") {
        char* end = nullptr;
        const unsigned long port = std::strtoul(argument.c_str(), &end, 0);
        // Base 0 takes decimal, hexadecimal and octal: "0x378" gives 888 and "010" gives 8. The
        // number must use up the whole argument, so "12x" fails, and the empty argument needs its
        // own test because it also ends at the terminator.
        if (!argument.empty() && end != nullptr && *end == 0 && port <= 0xFFFF)
            return std::to_string(
                       READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<uintptr_t>(port)))) +
                   "\n";
        status = 1;
        return "no I/O port " + argument + "\n";
    }
    if (verb == "flash") {
        std::istringstream words(argument);
        std::string link, chip;
        uint64_t offset = 0, bytes = 0;
        std::string hex;
        // Offset and size are read as decimal, so "0x10" is refused. A single command returns at
        // most 16 MiB of flash, and the text is longer than the bytes it shows.
        if (words >> link >> chip >> offset >> bytes && bytes <= (16u << 20) &&
            kernel.boardFlash(link, chip, offset, bytes, hex))
            return hex;
        status = 1;
        return "no flash range " + argument + "\n";
    }
    // Without a hook for adding boards the command falls through and is reported as unknown.
    if (verb == "add" && serverState().hooks.addBoard) {
        std::string message;
        status = serverState().hooks.addBoard(argument, message);
        return message;
    }
    status = 2;
    return "unknown command: " + command + "\n";
}

// Runs on a reader thread, in parallel with other messages of the same client. The passed
// descriptor stays with readerLoop, which closes it afterwards, so a case that needs the memory
// for longer must map it.
void handle(const std::shared_ptr<Connection>& c, const wire::Header& h, std::string& body,
            int passedFd) {
    auto& kernel = Kernel::instance();
    auto& process = *c->process;
    // Gives 0 when the body is too short to hold the value.
    auto u32At = [&](size_t offset) {
        uint32_t value = 0;
        if (body.size() >= offset + 4)
            std::memcpy(&value, body.data() + offset, 4);
        return value;
    };
    switch (h.type) {
    case Type::Open: {
        if (!c->allowed) {
            c->reply(h.tag, STATUS_ACCESS_DENIED);
            return;
        }
        WDFFILEOBJECT file;
        const NTSTATUS status = kernel.open(c->process, body, &file);
        if (!NT_SUCCESS(status)) {
            c->reply(h.tag, status);
            return;
        }
        uint32_t id;
        {
            std::lock_guard guard(c->filesLock);
            id = c->nextFile++;
            // Stored before the reply goes out, so the client cannot use the id before it is known
            // here.
            c->files[id] = file;
        }
        c->reply(h.tag, STATUS_SUCCESS, id);
        return;
    }
    case Type::Close: {
        WDFFILEOBJECT file = nullptr;
        {
            std::lock_guard guard(c->filesLock);
            const auto it = c->files.find(u32At(0));
            if (it != c->files.end()) {
                file = it->second;
                // Removed before the close, so of two Close messages for one id the second gets
                // STATUS_INVALID_HANDLE. The close itself runs without filesLock, since driver
                // callbacks may take long and other files must stay usable.
                c->files.erase(it);
            }
        }
        if (file == nullptr) {
            c->reply(h.tag, STATUS_INVALID_HANDLE);
            return;
        }
        kernel.close(file);
        c->reply(h.tag, STATUS_SUCCESS);
        return;
    }
    case Type::DeviceControl:
    case Type::Read:
    case Type::ReadUser:
        handleRequest(c, h, body, h.type);
        return;
    case Type::Cancel: {
        WDFFILEOBJECT file = c->take(u32At(0));
        if (file == nullptr) {
            c->reply(h.tag, STATUS_INVALID_HANDLE);
            return;
        }
        // The cancel routines run inside this call, so the completions they cause may be sent
        // before the reply to the Cancel itself.
        kernel.cancel(file);
        kernel.release(file);
        c->reply(h.tag, STATUS_SUCCESS);
        return;
    }
    case Type::DeclareEvent: {
        // Four bytes of handle and at least one character of name. Declaring a handle again
        // replaces its name.
        if (body.size() < 5) {
            c->reply(h.tag, STATUS_INVALID_PARAMETER);
            return;
        }
        std::lock_guard guard(process.lock);
        process.events[u32At(0)] = body.substr(4);
        c->reply(h.tag, STATUS_SUCCESS);
        return;
    }
    case Type::ForgetEvent: {
        std::lock_guard guard(process.lock);
        process.events.erase(u32At(0));
        c->reply(h.tag, STATUS_SUCCESS);
        return;
    }
    case Type::Interfaces: {
        std::string list;
        for (const auto& name : kernel.interfaces(body)) {
            list += name;
            list += '\0';
        }
        // The list ends with an extra zero byte: names A and B give A, 0, B, 0, 0, five bytes in
        // all, and an empty list is a single zero byte.
        list += '\0';
        c->reply(h.tag, STATUS_SUCCESS, list.size(), list);
        return;
    }
    case Type::MapMemory: {
        wire::MemoryHead head;
        if (passedFd < 0 || body.size() != sizeof head) {
            c->reply(h.tag, STATUS_INVALID_PARAMETER);
            return;
        }
        std::memcpy(&head, body.data(), sizeof head);
        // A size of 0 is treated as a failed mapping. The mapping is shared, so both sides see
        // each other's writes, and it outlives the descriptor that readerLoop closes.
        void* kernelAddress = head.size == 0 ? MAP_FAILED
                                             : ::mmap(nullptr, head.size, PROT_READ | PROT_WRITE,
                                                      MAP_SHARED, passedFd, 0);
        // The range must lie in the 32-bit address space. 0xFFFFF000 with size 0x1000 ends exactly
        // at 4 GiB and passes; size 0x2000 is refused and the mapping undone.
        if (kernelAddress == MAP_FAILED || uint64_t{head.address} + head.size > 0x100000000ull) {
            if (kernelAddress != MAP_FAILED)
                ::munmap(kernelAddress, head.size);
            c->reply(h.tag, STATUS_INSUFFICIENT_RESOURCES);
            return;
        }
        auto region = std::make_shared<Region>();
        region->userAddress = head.address;
        region->size = head.size;
        region->kernelAddress = kernelAddress;
        // The memory a board may write by DMA: its pages get physical addresses.
        if (!assignPhysical(kernelAddress, head.size, false)) {
            c->reply(h.tag, STATUS_INSUFFICIENT_RESOURCES);
            return;
        }
        std::lock_guard guard(process.lock);
        // Keyed by the start address, which is what Kernel::read searches. Mapping the same
        // address again replaces the entry, while a read in progress keeps the old region.
        process.regions[head.address] = std::move(region);
        c->reply(h.tag, STATUS_SUCCESS);
        return;
    }
    case Type::UnmapMemory: {
        std::lock_guard guard(process.lock);
        // The start address alone selects the region; the size in the message is not looked at.
        // The region itself goes when the last read that holds it completes.
        const bool found = process.regions.erase(u32At(0)) != 0;
        c->reply(h.tag, found ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
        return;
    }
    case Type::Window: {
        wire::MemoryHead head;
        if (body.size() != sizeof head) {
            c->reply(h.tag, STATUS_INVALID_PARAMETER);
            return;
        }
        std::memcpy(&head, body.data(), sizeof head);
        std::lock_guard guard(process.lock);
        if (uint64_t{head.address} + head.size > 0x100000000ull) {
            c->reply(h.tag, STATUS_INVALID_PARAMETER);
            return;
        }
        process.windowBase = head.address;
        process.windowSize = head.size;
        // A new window starts empty: what was recorded for an earlier one is forgotten here,
        // without messages to the client.
        process.windowUsed.clear();
        process.userMappings.clear();
        // The connection owns the process and the process owns this function. A shared pointer
        // would close the circle, and the connection would not be freed.
        std::weak_ptr<Connection> weak = c;
        process.mapper = [weak](uint32_t address, uint32_t size, uint64_t offset, int fd) {
            auto connection = weak.lock();
            if (!connection)
                return false;
            wire::UserMapping m{address, size, offset};
            // Sends directly because send() passes no descriptor and drops the result, which the
            // caller needs here. A descriptor makes it a MapUser, none an UnmapUser; tag 0 is used
            // as the message answers no call.
            std::lock_guard write(connection->writeLock);
            return wire::sendMessage(connection->fd, fd >= 0 ? Type::MapUser : Type::UnmapUser, 0,
                                     &m, sizeof m, nullptr, 0, fd);
        };
        c->reply(h.tag, STATUS_SUCCESS);
        return;
    }
    case Type::Control: {
        if (!c->allowed) {
            c->reply(h.tag, STATUS_ACCESS_DENIED);
            return;
        }
        int status;
        const std::string text = control(body, status);
        c->reply(h.tag, status, 0, text);
        return;
    }
    default:
        c->reply(h.tag, STATUS_NOT_IMPLEMENTED);
        return;
    }
}

// The process ended (or closed its connection): as at its exit, every handle is closed.
void endConnection(const std::shared_ptr<Connection>& c) {
    std::map<uint32_t, WDFFILEOBJECT> files;
    {
        std::lock_guard guard(c->filesLock);
        // The files are taken out of the map under the lock and closed without it, as closing runs
        // driver callbacks.
        files.swap(c->files);
    }
    // Every thread of the process is gone, and their requests with them, before its handles
    // are cleaned up.
    for (auto& [id, file] : files)
        Kernel::instance().cancel(file);
    for (auto& [id, file] : files)
        Kernel::instance().close(file, true);
    // Cleared after the closes, because the clean-up and close callbacks run in the context of
    // this process and may still use its events and memory.
    std::lock_guard guard(c->process->lock);
    c->process->events.clear();
    c->process->regions.clear();
    c->process->mapper = nullptr;
    c->process->windowSize = 0;
    c->process->windowUsed.clear();
    c->process->userMappings.clear();
}

void readerLoop(std::shared_ptr<Connection> c);

void startReader(const std::shared_ptr<Connection>& c) {
    // Counted before the thread starts. If the new thread counted itself, the old readers could
    // leave first and end the connection under it.
    c->readers.fetch_add(1);
    std::thread(readerLoop, c).detach();
}

void readerLoop(std::shared_ptr<Connection> c) {
    for (;;) {
        wire::Header header;
        std::string body;
        int passedFd = -1;
        bool ok;
        {
            // One reader at a time receives, so header, body and descriptor of a message stay
            // together. The lock is released before handling, and a slow driver callback does not
            // keep the next message, perhaps a Cancel, from being read.
            std::lock_guard guard(c->readLock);
            ok = wire::receiveMessage(c->fd, header, body, &passedFd);
            // Starts another reader when this message leaves none free. With one reader the first
            // message makes busy 1 and a second starts; if the first is done before the next
            // message, 1 of 2 is busy and none is added. At 64 busy readers further messages wait.
            if (ok && c->busy.fetch_add(1) + 1 >= c->readers.load() && c->readers.load() < 64)
                startReader(c);
        }
        if (!ok) {
            if (passedFd >= 0)
                ::close(passedFd);
            ::shutdown(c->fd, SHUT_RDWR);
            // The shutdown makes the other readers' receives fail too, so they leave in turn. Busy
            // is not counted down here, as it was not counted up for a failed receive.
            break;
        }
        handle(c, header, body, passedFd);
        if (passedFd >= 0)
            ::close(passedFd);
        c->busy.fetch_sub(1);
    }
    // The last reader out ends the connection, so no message is being handled while the files are
    // closed.
    if (c->readers.fetch_sub(1) == 1)
        endConnection(c);
}

void acceptLoop() {
    auto& s = serverState();
    for (;;) {
        const int fd = ::accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (s.stopping.load())
                return;
            // The call was interrupted, or the client left before it was accepted. Neither says
            // anything about the listener, so the loop goes on; other errors end it.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        // The system supplies these credentials as they were when the client connected, so the
        // client does not state its own identity.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
            ::close(fd);
            continue;
        }
        const auto stat = zarn::sys::readProcStat(static_cast<uint32_t>(peer.pid));
        auto c = std::make_shared<Connection>();
        c->fd = fd;
        // The host's own user and members of the group may open devices. Others still get a
        // connection, but their opens and control commands are refused.
        c->allowed = peer.uid == ::geteuid() ||
                     inZarnGroup(static_cast<uint32_t>(peer.pid), static_cast<uint32_t>(peer.gid));
        // The start time goes along because the system reuses process ids. It is 0 when the
        // process's stat cannot be read.
        c->process = Kernel::instance().process(static_cast<uint32_t>(peer.pid),
                                                stat ? stat->startTime : 0, peer.uid);
        startReader(c);
    }
}

} // namespace

bool Server::listen(const ServerHooks& hooks, std::string& error) {
    auto& s = serverState();
    s.hooks = hooks;
    const auto location = zarn::named::detail::locateObject(wire::kSocketKind, wire::kSocketObject);
    if (!location) {
        error = "no place for the host socket";
        return false;
    }
    const int folder = zarn::named::detail::openObjectFolder(*location);
    if (folder < 0) {
        // A failure comes back as a negative error number, hence the change of sign.
        error = std::string("cannot open the object folder: ") + std::strerror(-folder);
        return false;
    }
    ::close(folder);
    s.path = location->folder + "/" + location->fileName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminator must fit as well, so a path that fills the whole field is already too long.
    if (s.path.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + s.path;
        return false;
    }
    std::memcpy(address.sun_path, s.path.c_str(), s.path.size() + 1);
    s.listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket file left by a host that died is replaced; a live host keeps its own.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A connection succeeds just if some process listens on the path, which tells a live host from
    // a leftover file.
    if (::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::close(probe);
        error = "another host serves this namespace";
        return false;
    }
    ::close(probe);
    ::unlink(s.path.c_str());
    // A socket file gets its mode at bind. The mask 0117 leaves 0660, so there is no moment in
    // which other users could connect before the chmod. The mask belongs to the whole process and
    // is put back at once.
    const mode_t old = ::umask(0117);
    const int bound = ::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(old);
    if (bound != 0 || ::chmod(s.path.c_str(), 0660) != 0 || ::listen(s.listener, 64) != 0) {
        error = "cannot listen on " + s.path + ": " + std::strerror(errno);
        return false;
    }
    s.acceptor = std::thread(acceptLoop);
    return true;
}

void Server::stop() {
    auto& s = serverState();
    // Set before the shutdown wakes the accept thread, which reads it to tell a stop from an
    // error.
    s.stopping = true;
    if (s.listener >= 0) {
        ::shutdown(s.listener, SHUT_RDWR);
        // Joined before the listener is closed, so the thread cannot call accept on a number that
        // has been given to another file. Connections already accepted are not ended here.
        if (s.acceptor.joinable())
            s.acceptor.join();
        ::close(s.listener);
        ::unlink(s.path.c_str());
        // Makes a second stop do nothing.
        s.listener = -1;
    }
}

} // namespace ksim
