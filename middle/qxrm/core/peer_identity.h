#pragma once
// Who is at the other end of a loopback connection: the peer's socket is found by the
// connection's address pair (socket diagnostics of the kernel, else /proc/net/tcp and
// tcp6), and its holder by the socket's inode among the processes' open descriptors.

#include <cstdint>
#include <optional>

namespace zarn::qxrm {

// The inode of the peer's socket of a connected loopback TCP socket.
std::optional<uint64_t> peerSocketInode(int connectedFd);
// True when the process holds a descriptor of the socket.
bool processHoldsSocket(uint32_t pid, uint64_t inode);
// The first process that holds the socket, by scanning every process.
std::optional<uint32_t> findSocketHolder(uint64_t inode);

} // namespace zarn::qxrm
