#include "middle/qxrmdll/deadline_socket.h"

#include "middle/qxrmproto/byte_io.h"
#include "middle/qxrmproto/protocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace zarn::qxrm::client {
namespace {

using Clock = DeadlineSocket::Clock;

// Milliseconds left until `deadline`, rounded up so a wait never ends early; 0 once past.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Waits for `events` on `fd` until `deadline`; false when it passes first or poll fails.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, millisecondsLeft(deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

DeadlineSocket::DeadlineSocket(DeadlineSocket&& other) noexcept {
    *this = std::move(other);
}

DeadlineSocket& DeadlineSocket::operator=(DeadlineSocket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        std::memcpy(header_, other.header_, sizeof header_);
        headerGot_ = std::exchange(other.headerGot_, 0);
        payloadGot_ = std::exchange(other.payloadGot_, 0);
        timedOut_ = std::exchange(other.timedOut_, false);
    }
    return *this;
}

bool DeadlineSocket::connectLoopback(uint16_t port, Clock::time_point deadline, int* error) {
    auto fail = [&](int e) {
        *error = e;
        close();
        return false;
    };
    close();
    // Non-blocking throughout: a connect to a listener whose backlog is full would otherwise
    // wait for the system's own time-out, about a minute.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0)
        return fail(errno);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EINTR)
        return fail(errno);
    if (!waitFor(fd_, POLLOUT, deadline))
        return fail(ETIMEDOUT);
    int result = 0;
    socklen_t length = sizeof result;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &result, &length) != 0)
        return fail(errno);
    if (result != 0)
        return fail(result);
    return true;
}

bool DeadlineSocket::sendAll(std::span<const uint8_t> bytes, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd_, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

bool DeadlineSocket::receiveAll(std::span<uint8_t> out, size_t* got, Clock::time_point deadline) {
    while (*got < out.size()) {
        const ssize_t n = ::recv(fd_, out.data() + *got, out.size() - *got, 0);
        if (n > 0) {
            *got += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(fd_, POLLIN, deadline))
                continue;
            timedOut_ = Clock::now() >= deadline;
        }
        return false; // closed by the peer, failed, or the deadline passed
    }
    return true;
}

bool DeadlineSocket::framedSend(std::span<const uint8_t> payload, Clock::time_point deadline) {
    return fd_ >= 0 && sendAll(frameMessage(payload), deadline);
}

std::optional<size_t> DeadlineSocket::framedReceive(std::span<uint8_t> buffer,
                                                    Clock::time_point deadline) {
    timedOut_ = false;
    if (fd_ < 0)
        return std::nullopt;
    if (!receiveAll(header_, &headerGot_, deadline))
        return std::nullopt;
    const uint32_t length = readU32be(header_, 0);
    if (length == 0 || length > buffer.size())
        return std::nullopt;
    if (!receiveAll(buffer.first(length), &payloadGot_, deadline))
        return std::nullopt;
    if (length < buffer.size())
        buffer[length] = 0;
    return length;
}

void DeadlineSocket::close() {
    headerGot_ = payloadGot_ = 0;
    timedOut_ = false;
    if (fd_ < 0)
        return;
    ::shutdown(fd_, SHUT_WR);
    ::close(fd_);
    fd_ = -1;
}

void DeadlineSocket::closeAfterReply() {
    if (fd_ < 0)
        return;
    // The whole reply is in, so nothing is lost by resetting the connection; a reset leaves
    // no TIME_WAIT entry behind, which otherwise piles up by the thousand on the client's
    // ports and makes every later connect search longer for a free one.
    const linger abortive{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd_);
    fd_ = -1;
}

} // namespace zarn::qxrm::client
