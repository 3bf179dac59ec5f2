/*
 * Carries length-prefixed messages over a blocking TCP socket that owns one descriptor. Outgoing
 * payloads pass from framedSend through frameMessage to sendAll in one buffer; incoming ones are
 * read by framedReceive as two receiveAll calls, header first and then payload. An optional guard
 * makes receiveAll wait in short polls before each read, so a silent peer or a stop request can
 * end it. A failed send or receive can leave part of a message transferred, so the stream has no
 * known message boundary afterwards.
 */
#include "middle/qxrmproto/sync_socket.h"

#include "middle/qxrmproto/byte_io.h"
#include "middle/qxrmproto/protocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::qxrm {
namespace {

bool resolveIpv4(std::string_view host, in_addr& out) {
    // inet_pton and getaddrinfo need a zero-terminated string, which a string_view does not
    // promise.
    const std::string text(host);
    if (::inet_pton(AF_INET, text.c_str(), &out) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

// Waits until the socket is readable; false on time-out or when the guard says stop.
bool waitReadable(int fd, const ReceiveGuard& guard) {
    // Starts at 0 on each call, and receiveAll calls before each recv, so the limit covers the
    // silence between arrivals, not the whole message.
    uint32_t waited = 0;
    for (;;) {
        if (guard.stop && guard.stop())
            return false;
        if (waited >= guard.idleTimeoutMs)
            return false;
        // The last slice is cut to the time left: a limit of 500 with slices of 200 polls for 200,
        // 200 and 100 ms. A stop request is noticed between slices.
        const uint32_t slice = std::min(guard.pollSliceMs, guard.idleTimeoutMs - waited);
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(slice));
        // A hang-up or socket error also counts as readable; the recv that follows reports it.
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
        waited += slice;
    }
}

} // namespace

CWizSyncSocket& CWizSyncSocket::operator=(CWizSyncSocket&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far must be closed first, or overwriting fd_ would leak it.
        close();
        fd_ = other.release();
    }
    return *this;
}

bool CWizSyncSocket::connect(std::string_view host, uint16_t port, int* error) {
    auto fail = [&](int e) {
        if (error != nullptr)
            *error = e;
        return false;
    };
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Resolver failures have codes of their own rather than an errno, so the caller gets EINVAL.
    // No socket has been created at this point.
    if (!resolveIpv4(host, addr.sin_addr))
        return fail(EINVAL);
    if (fd_ < 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return fail(errno);
    }
    // Turns off Nagle's algorithm, so a small request is not held back waiting for an
    // acknowledgement.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    while (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINTR)
            return fail(errno);
    }
    return true;
}

void CWizSyncSocket::openListening(uint16_t port) {
    close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw XCannotCreate(
            "cannot create the listening socket: " + std::string(std::strerror(errno)), errno);
    // Stored before the remaining steps so that close() can release it when bind or listen fails.
    fd_ = fd;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const linger noLinger{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first because close() makes system calls that may overwrite errno.
        const int e = errno;
        close();
        throw XCannotCreate(
            "cannot bind 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(e), e);
    }
    if (::listen(fd, 5) != 0) {
        const int e = errno;
        close();
        throw XCannotCreate(
            "cannot listen on port " + std::to_string(port) + ": " + std::strerror(e), e);
    }
}

uint16_t CWizSyncSocket::localPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

// send may accept only part of the bytes, so the loop continues from the count sent. An empty span
// succeeds without a call.
bool CWizSyncSocket::sendAll(std::span<const uint8_t> bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool CWizSyncSocket::receiveAll(std::span<uint8_t> out, const ReceiveGuard* guard) {
    size_t got = 0;
    while (got < out.size()) {
        if (guard != nullptr && !waitReadable(fd_, *guard))
            return false;
        const ssize_t n = ::recv(fd_, out.data() + got, out.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means that the peer closed before the span was full.
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool CWizSyncSocket::framedSend(std::span<const uint8_t> payload) {
    return sendAll(frameMessage(payload));
}

std::optional<size_t> CWizSyncSocket::framedReceive(std::span<uint8_t> buffer,
                                                    const ReceiveGuard* guard) {
    uint8_t header[kFrameHeaderBytes];
    if (!receiveAll(header, guard))
        return std::nullopt;
    const uint32_t length = readU32be(header, 0);
    // Checked before any payload byte is read, so the announced length can never make the read
    // overrun the buffer. The rejected payload stays unread in the stream.
    if (length == 0 || length > buffer.size())
        return std::nullopt;
    if (!receiveAll(buffer.first(length), guard))
        return std::nullopt;
    // The terminator is outside the returned length, and a payload that fills the buffer exactly
    // gets none.
    if (length < buffer.size())
        buffer[length] = 0;
    return length;
}

void CWizSyncSocket::close() {
    if (fd_ < 0)
        return;
    ::shutdown(fd_, SHUT_WR);
    ::close(fd_);
    // Makes a second close(), such as the destructor's, do nothing.
    fd_ = -1;
}

} // namespace zarn::qxrm
