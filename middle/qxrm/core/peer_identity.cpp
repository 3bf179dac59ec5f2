#include "middle/qxrm/core/peer_identity.h"

#include "middle/qxrm/core/descriptor.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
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

// Asks the kernel for the one socket whose own end is `peer` and whose far end is `self`.
std::optional<uint64_t> inodeByDiag(const Endpoint& peer, const Endpoint& self) {
    const Descriptor nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!nl.valid())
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
    std::optional<uint64_t> inode;
    if (::sendto(nl.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
        alignas(nlmsghdr) char buf[8192];
        const ssize_t n = ::recv(nl.get(), buf, sizeof buf, 0);
        if (n > 0) {
            const auto* h = reinterpret_cast<const nlmsghdr*>(buf);
            if (NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
                const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                if (msg->idiag_inode != 0)
                    inode = msg->idiag_inode;
            }
        }
    }
    return inode;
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

bool endpoints(int fd, Endpoint& self, Endpoint& peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
        return false;
    self = {a.sin_addr, ntohs(a.sin_port)};
    len = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
        return false;
    peer = {a.sin_addr, ntohs(a.sin_port)};
    return true;
}

} // namespace

std::optional<uint64_t> peerSocketInode(int connectedFd) {
    Endpoint self, peer;
    if (!endpoints(connectedFd, self, peer))
        return std::nullopt;
    if (auto inode = inodeByDiag(peer, self))
        return inode;
    if (auto inode = inodeByProcTable("/proc/net/tcp", peer, self, false))
        return inode;
    return inodeByProcTable("/proc/net/tcp6", peer, self, true);
}

bool processHoldsSocket(uint32_t pid, uint64_t inode) {
    if (pid == 0)
        return false;
    char folder[32];
    std::snprintf(folder, sizeof folder, "/proc/%u/fd", pid);
    const Descriptor dir(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return false;
    char wanted[48];
    const int wantedLength = std::snprintf(wanted, sizeof wanted, "socket:[%llu]",
                                           static_cast<unsigned long long>(inode));
    // The names are read first and looked at from the highest descriptor down: a socket the
    // process has just connected is most often among its newest descriptors.
    std::vector<int> descriptors;
    alignas(dirent64) char entries[8192];
    for (;;) {
        const ssize_t n = ::getdents64(dir.get(), entries, sizeof entries);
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
    bool found = false;
    char name[16];
    char target[64];
    for (auto fd = descriptors.rbegin(); fd != descriptors.rend() && !found; ++fd) {
        std::snprintf(name, sizeof name, "%d", *fd);
        const ssize_t n = ::readlinkat(dir.get(), name, target, sizeof target);
        found = n == wantedLength && std::memcmp(target, wanted, static_cast<size_t>(n)) == 0;
    }
    return found;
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
