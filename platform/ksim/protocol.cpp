/*
 * Sends and receives framed messages over a socket: a header carrying the type, body size and tag,
 * then the body, optionally with one file descriptor alongside. Sending gathers the header and up
 * to two body parts into one loop that copes with partial sends; receiving reads the header first,
 * checks its size and then reads exactly that much body. No lock is taken here, so callers must
 * keep messages sent on one socket from overlapping, and likewise reads.
 */
#include "platform/ksim/protocol.h"

#include "platform/sync/named.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace ksim::wire {

std::string socketPath() {
    return zarn::named::objectPath(kSocketKind, kSocketObject).string();
}

namespace {

// Uses up the caller's `parts` array as it goes. MSG_NOSIGNAL turns a closed peer into an error
// return instead of a SIGPIPE.
bool writeAll(int socket, iovec* parts, int count, int passFd) {
    bool first = true;
    while (count > 0) {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(count);
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        if (first && passFd >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
        }
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The descriptor goes with the first successful send; attaching it again after a partial
        // send would deliver it twice.
        first = false;
        size_t left = static_cast<size_t>(sent);
        // With parts of 16 and 100 bytes and 40 sent, the first part is finished and the second
        // advances by 24, leaving 76. Empty parts are skipped too.
        while (count > 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    return true;
}

bool readAll(int socket, void* buffer, size_t size, int* receivedFd) {
    auto* at = static_cast<char*>(buffer);
    while (size > 0) {
        msghdr message{};
        iovec part{at, size};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        if (receivedFd != nullptr) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
        }
        const ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed the connection, which counts as failure because bytes are
        // still due.
        if (got <= 0)
            return false;
        if (receivedFd != nullptr) {
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                    int fd;
                    std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
                    // The first descriptor is kept and passes to the caller; extra ones are closed
                    // so they don't leak.
                    if (*receivedFd >= 0)
                        ::close(fd);
                    else
                        *receivedFd = fd;
                }
            }
        }
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace

bool sendMessage(int socket, Type type, uint64_t tag, const void* body1, uint32_t size1,
                 const void* body2, uint32_t size2, int passFd) {
    Header header{type, size1 + size2, tag};
    iovec parts[3] = {{&header, sizeof header},
                      {const_cast<void*>(body1), size1},
                      {const_cast<void*>(body2), size2}};
    return writeAll(socket, parts, size2 != 0 ? 3 : (size1 != 0 ? 2 : 1), passFd);
}

bool receiveMessage(int socket, Header& header, std::string& body, int* receivedFd) {
    // Must come before the reads, since readAll takes a non-negative value as a descriptor already
    // received.
    if (receivedFd != nullptr)
        *receivedFd = -1;
    if (!readAll(socket, &header, sizeof header, receivedFd))
        return false;
    // Checked before the resize, so the peer's number cannot force a huge allocation. The body
    // stays unread, so the stream is no longer at a message boundary.
    if (header.size > kMaxBody)
        return false;
    body.resize(header.size);
    return header.size == 0 || readAll(socket, body.data(), header.size, receivedFd);
}

} // namespace ksim::wire
