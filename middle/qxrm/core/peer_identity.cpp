#include "middle/qxrm/core/peer_identity.h"

#include "middle/qxrm/core/descriptor.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace zarn::qxrm {
namespace {

struct Endpoint {
    in_addr addr{};
    uint16_t port = 0; // host order
};

// Each thread keeps its socket to the kernel's socket diagnostics, opened at first use.
int diagSocket() {
    thread_local const Descriptor nl(
        ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    return nl.get();
}

// Asks the kernel for the one socket whose own end is `peer` and whose far end is `self`.
std::optional<uint64_t> inodeByDiag(const Endpoint& peer, const Endpoint& self) {
    const int nl = diagSocket();
    if (nl < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(peer.port);
    message.request.id.idiag_dport = htons(self.port);
    std::memcpy(message.request.id.idiag_src, &peer.addr, 4);
    std::memcpy(message.request.id.idiag_dst, &self.addr, 4);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // Each request carries its own sequence number, so an answer left over from an earlier
    // request on this socket is never taken for this one's.
    thread_local uint32_t sequence = 0;
    message.header.nlmsg_seq = ++sequence;
    if (::sendto(nl, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof message))
        return std::nullopt;
    alignas(nlmsghdr) char buf[8192];
    for (;;) {
        const ssize_t n = ::recv(nl, buf, sizeof buf, 0);
        if (n <= 0)
            return std::nullopt;
        const auto* h = reinterpret_cast<const nlmsghdr*>(buf);
        if (!NLMSG_OK(h, static_cast<unsigned>(n)))
            return std::nullopt;
        if (h->nlmsg_seq != sequence)
            continue;
        // Anything else is the kernel's error answer: no such socket.
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY)
            return std::nullopt;
        const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        if (msg->idiag_inode == 0)
            return std::nullopt;
        return msg->idiag_inode;
    }
}

// The address as /proc/net/tcp prints it: the 32-bit word in host order, in hexadecimal.
std::string procAddress(const Endpoint& e, bool six) {
    char text[64];
    if (six)
        std::snprintf(text, sizeof text, "0000000000000000FFFF0000%08X:%04X", e.addr.s_addr,
                      e.port);
    else
        std::snprintf(text, sizeof text, "%08X:%04X", e.addr.s_addr, e.port);
    return text;
}

std::optional<uint64_t> inodeByProcTable(const char* table, const Endpoint& peer,
                                         const Endpoint& self, bool six) {
    std::ifstream in(table);
    const std::string local = procAddress(peer, six);
    const std::string remote = procAddress(self, six);
    std::string line;
    std::getline(in, line); // column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, skip;
        fields >> slot >> localAddress >> remoteAddress;
        if (localAddress != local || remoteAddress != remote)
            continue;
        for (int i = 0; i < 6; ++i) // state, queues, timer, retransmits, uid, timeout
            fields >> skip;
        uint64_t inode = 0;
        if (fields >> inode && inode != 0)
            return inode;
    }
    return std::nullopt;
}

// What the service remembers of a process whose sockets it found: its open descriptor
// folder, and the descriptors on which the sockets were, the latest first. A process mostly
// connects again on a descriptor it used before (the lowest free one). The folder stays tied
// to that process: once it has ended, nothing is found through it, not even in a process
// that has its id now.
struct KnownProcess {
    uint32_t pid = 0;
    std::shared_ptr<const Descriptor> folder;
    std::array<int, 16> recent{};
    size_t recentCount = 0;

    void found(int fd) {
        size_t at = static_cast<size_t>(
            std::find(recent.begin(), recent.begin() + recentCount, fd) - recent.begin());
        if (at == recentCount)
            at = recentCount < recent.size() ? recentCount++ : recentCount - 1;
        std::copy_backward(recent.begin(), recent.begin() + at, recent.begin() + at + 1);
        recent[0] = fd;
    }
};

std::mutex g_knownLock;
std::array<KnownProcess, 8> g_known; // guarded by g_knownLock
size_t g_nextKnown = 0;              // guarded by g_knownLock

std::shared_ptr<const Descriptor> openDescriptorFolder(uint32_t pid) {
    char folder[32];
    std::snprintf(folder, sizeof folder, "/proc/%u/fd", pid);
    auto dir =
        std::make_shared<const Descriptor>(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir->valid())
        return nullptr;
    return dir;
}

class SocketLink {
public:
    explicit SocketLink(uint64_t inode) {
        length_ = std::snprintf(wanted_, sizeof wanted_, "socket:[%llu]",
                                static_cast<unsigned long long>(inode));
    }
    // Whether descriptor `fd` of the folder is the socket.
    bool at(int folder, int fd) const {
        char name[16];
        char target[64];
        std::snprintf(name, sizeof name, "%d", fd);
        const ssize_t n = ::readlinkat(folder, name, target, sizeof target);
        return n == length_ && std::memcmp(target, wanted_, static_cast<size_t>(n)) == 0;
    }

private:
    char wanted_[48];
    int length_ = 0;
};

// Every descriptor of a freshly opened folder, from the highest down (a socket just
// connected is most often among the newest); the descriptor that is the socket, if any.
std::optional<int> scanFolder(const Descriptor& folder, const SocketLink& link) {
    std::vector<int> descriptors;
    alignas(dirent64) char entries[8192];
    for (;;) {
        const ssize_t n = ::getdents64(folder.get(), entries, sizeof entries);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0')
                descriptors.push_back(static_cast<int>(fd));
        }
    }
    for (auto fd = descriptors.rbegin(); fd != descriptors.rend(); ++fd)
        if (link.at(folder.get(), *fd))
            return *fd;
    return std::nullopt;
}

void remember(uint32_t pid, const std::shared_ptr<const Descriptor>& folder, int fd) {
    std::lock_guard guard(g_knownLock);
    KnownProcess* slot = nullptr;
    for (KnownProcess& k : g_known)
        if (k.pid == pid)
            slot = &k;
    if (slot == nullptr) {
        slot = &g_known[g_nextKnown++ % g_known.size()];
        *slot = KnownProcess{};
        slot->pid = pid;
    }
    // The recent descriptors stay: they are only where to look first.
    slot->folder = folder;
    slot->found(fd);
}

} // namespace

std::optional<ConnectionEnds> connectionEnds(int fd) {
    ConnectionEnds ends;
    socklen_t len = sizeof ends.local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ends.local), &len) != 0 ||
        ends.local.sin_family != AF_INET)
        return std::nullopt;
    len = sizeof ends.peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ends.peer), &len) != 0 ||
        ends.peer.sin_family != AF_INET)
        return std::nullopt;
    return ends;
}

std::optional<uint64_t> peerSocketInode(const ConnectionEnds& ends) {
    const Endpoint self{ends.local.sin_addr, ntohs(ends.local.sin_port)};
    const Endpoint peer{ends.peer.sin_addr, ntohs(ends.peer.sin_port)};
    if (auto inode = inodeByDiag(peer, self))
        return inode;
    if (auto inode = inodeByProcTable("/proc/net/tcp", peer, self, false))
        return inode;
    return inodeByProcTable("/proc/net/tcp6", peer, self, true);
}

bool processHoldsSocket(uint32_t pid, uint64_t inode) {
    if (pid == 0)
        return false;
    const SocketLink link(inode);
    std::shared_ptr<const Descriptor> folder;
    std::array<int, 16> recent{};
    size_t recentCount = 0;
    {
        std::lock_guard guard(g_knownLock);
        for (const KnownProcess& k : g_known) {
            if (k.pid == pid && k.folder) {
                folder = k.folder;
                recent = k.recent;
                recentCount = k.recentCount;
            }
        }
    }
    for (size_t i = 0; folder && i < recentCount; ++i) {
        if (link.at(folder->get(), recent[i])) {
            remember(pid, folder, recent[i]);
            return true;
        }
    }
    // Not known, not on a recent descriptor, or the known folder belongs to an earlier
    // process with the same id: a fresh look at every descriptor.
    folder = openDescriptorFolder(pid);
    if (!folder)
        return false;
    const std::optional<int> fd = scanFolder(*folder, link);
    if (!fd)
        return false;
    remember(pid, folder, *fd);
    return true;
}

std::optional<uint32_t> findSocketHolder(uint64_t inode) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return std::nullopt;
    std::optional<uint32_t> holder;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        if (processHoldsSocket(static_cast<uint32_t>(pid), inode)) {
            holder = static_cast<uint32_t>(pid);
            break;
        }
    }
    ::closedir(proc);
    return holder;
}

} // namespace zarn::qxrm
