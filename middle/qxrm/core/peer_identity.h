#pragma once
// Who is at the other end of a loopback connection: the peer's socket is found by the
// connection's address pair (socket diagnostics of the kernel, else /proc/net/tcp and
// tcp6), and its holder by the socket's inode among the processes' open descriptors.

#include <cstdint>
#include <netinet/in.h>
#include <optional>

namespace zarn::qxrm {

// The two ends of a connection: this side's address and the peer's.
struct ConnectionEnds {
    sockaddr_in local{};
    sockaddr_in peer{};
};

// The ends of a connected IPv4 socket.
std::optional<ConnectionEnds> connectionEnds(int connectedFd);
// The inode of the peer's socket of a loopback TCP connection with these ends.
std::optional<uint64_t> peerSocketInode(const ConnectionEnds& ends);
// True when the process holds a descriptor of the socket.
bool processHoldsSocket(uint32_t pid, uint64_t inode);
// The first process that holds the socket, by scanning every process.
std::optional<uint32_t> findSocketHolder(uint64_t inode);

} // namespace zarn::qxrm
