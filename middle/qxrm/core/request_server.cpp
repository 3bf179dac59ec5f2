#include "middle/qxrm/core/request_server.h"

#include "middle/qxrmproto/byte_io.h"
#include "middle/qxrmproto/protocol.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::qxrm {
namespace {

// Connections open at once. When a new one would pass the limit, the one that has waited
// longest for its request is closed: a prompt client's request arrives at once, so only a
// slow or silent one is ever pushed out.
constexpr size_t kMaxConnections = 256;
// How often a worker thread looks for the end of the run and for expired requests.
constexpr int kLookIntervalMs = 100;
// A listener that cannot accept for want of descriptors rests this long.
constexpr int64_t kAcceptPauseMs = 100;
constexpr uint64_t kListenerId = 0;

// The pause between the end of the worker threads and the closing of the listener: ten
// pauses of 100 ms. $ZARN_RM_STOP_PAUSE_MS shortens it, for tests only (as $ZARN_RM_PORT
// moves the port): those that run the service as their clients' counterpart and never look
// at its stop need not wait it out at every case.
int stopPauseSteps() {
    constexpr int kSteps = 10;
    const char* text = std::getenv("ZARN_RM_STOP_PAUSE_MS");
    if (text == nullptr || *text == 0)
        return kSteps;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end != 0 || ms < 0 || ms >= kSteps * 100)
        return kSteps;
    return static_cast<int>(ms / 100);
}

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

struct GatheredConnection {
    uint64_t id = 0;
    int fd = -1;
    ConnectionEnds ends;
    // Guards `owned`, `ending` and `deadline`; taken after the listener's connection mutex.
    std::mutex stateMutex;
    bool owned = true;   // a thread works on it
    bool ending = false; // shut down, to be closed by its next owner
    std::chrono::steady_clock::time_point deadline;
    bool watched = false; // in the poll set; the owner's
    // The request as it arrives: the length and then exactly that many payload bytes; the
    // next request's bytes stay with the socket until this one is served.
    std::array<uint8_t, kFrameHeaderBytes + kServiceRequestBufferBytes> input{};
    size_t received = 0;
    std::vector<uint8_t> output;
    size_t sent = 0;
    bool waitedToSend = false;
};

bool RequestOrigin::clientWaits() const {
    // A client sends nothing more before it has its reply, unless it sends its next request
    // at once: what arrives then is data, not the end of the connection.
    for (;;) {
        uint8_t next = 0;
        const ssize_t n = ::recv(fd_, &next, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

CWizRawSocketListener::CWizRawSocketListener(uint16_t port, uint32_t requestTimeoutMs)
    : port_(port), requestTimeoutMs_(requestTimeoutMs) {}

CWizRawSocketListener::~CWizRawSocketListener() {
    closeListener();
}

void CWizRawSocketListener::openListener() {
    closeListener();
    auto socket = std::make_unique<CWizSyncSocket>();
    socket->openListening(port_);
    const int fd = socket->fd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    socklen_t length = sizeof listenerAddress_;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&listenerAddress_), &length);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0)
        throw CWizSyncSocket::XCannotCreate("cannot create the connection poll", errno);
    // One thread at a time accepts: the listener is watched again as soon as it has taken a
    // connection, so another thread may take the next one while it serves.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = kListenerId;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0)
        throw CWizSyncSocket::XCannotCreate("cannot poll the listening socket", errno);
    port_ = socket->localPort();
    listener_ = std::move(socket);
    acceptPausedUntilMs_ = 0;
}

void CWizRawSocketListener::closeListener() {
    {
        std::lock_guard guard(connectionsMutex_);
        for (auto& [id, connection] : connections_)
            ::close(connection->fd);
        connections_.clear();
    }
    if (epoll_ >= 0)
        ::close(epoll_);
    epoll_ = -1;
    listener_.reset();
}

void CWizRawSocketListener::release(GatheredConnection& c, uint32_t events, bool newDeadline) {
    const bool watched = c.watched;
    c.watched = true;
    epoll_event event{};
    event.events = events | EPOLLONESHOT;
    event.data.u64 = c.id;
    {
        // Watched again under the connection's own lock, which its next owner takes first.
        std::lock_guard guard(c.stateMutex);
        c.owned = false;
        if (newDeadline)
            c.deadline = Clock::now() + std::chrono::milliseconds(requestTimeoutMs_);
        if (::epoll_ctl(epoll_, watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &event) == 0)
            return;
        // Not watched, no other thread can take it: it is still this thread's to close.
        c.owned = true;
    }
    closeConnection(c);
}

// Ends a connection that no thread owns (its lock held): its socket is shut down, and the
// thread that takes the resulting event closes it.
void CWizRawSocketListener::endUnowned(GatheredConnection& c) {
    ::shutdown(c.fd, SHUT_RDWR);
    c.ending = true;
}

void CWizRawSocketListener::closeConnection(GatheredConnection& c) {
    std::unique_ptr<GatheredConnection> closing;
    {
        std::lock_guard guard(connectionsMutex_);
        const auto found = connections_.find(c.id);
        if (found == connections_.end())
            return;
        closing = std::move(found->second);
        connections_.erase(found);
    }
    ::close(closing->fd);
}

void CWizRawSocketListener::acceptConnections() {
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    int fd = -1;
    do {
        fd = ::accept4(listener_->fd(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                       SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
    if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
        // Watched again once the pause is over.
        acceptPausedUntilMs_ = nowMs() + kAcceptPauseMs;
        return;
    }
    watchListener();
    if (fd < 0)
        return;
    auto connection = std::make_unique<GatheredConnection>();
    connection->id = nextId_++;
    connection->fd = fd;
    connection->ends = {listenerAddress_, peer};
    connection->deadline = Clock::now() + std::chrono::milliseconds(requestTimeoutMs_);
    // Not watched yet: a client sends its request right after connecting, so it is mostly
    // here already and is read at once; the socket is watched once it waits for more.
    GatheredConnection& added = *connection;
    {
        std::lock_guard guard(connectionsMutex_);
        if (connections_.size() >= kMaxConnections) {
            GatheredConnection* oldest = nullptr;
            for (auto& [id, other] : connections_) {
                std::lock_guard state(other->stateMutex);
                if (!other->owned && !other->ending &&
                    (oldest == nullptr || other->deadline < oldest->deadline))
                    oldest = other.get();
            }
            if (oldest == nullptr) {
                ::close(fd);
                return;
            }
            std::lock_guard state(oldest->stateMutex);
            if (!oldest->owned)
                endUnowned(*oldest);
        }
        connections_.emplace(connection->id, std::move(connection));
    }
    readAndServe(added);
}

bool CWizRawSocketListener::readRequest(GatheredConnection& c) {
    for (;;) {
        size_t wanted = kFrameHeaderBytes;
        if (c.received >= kFrameHeaderBytes)
            wanted += readU32be(c.input, 0);
        const ssize_t n = ::recv(c.fd, c.input.data() + c.received, wanted - c.received, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            release(c, EPOLLIN, false); // a request has one deadline as a whole
            return false;
        }
        if (n <= 0) {
            closeConnection(c);
            return false;
        }
        c.received += static_cast<size_t>(n);
        if (c.received == kFrameHeaderBytes) {
            const uint32_t length = readU32be(c.input, 0);
            if (length == 0 || length > kServiceRequestBufferBytes) {
                closeConnection(c);
                return false;
            }
            continue;
        }
        if (c.received == wanted)
            return true;
    }
}

void CWizRawSocketListener::readAndServe(GatheredConnection& c) {
    if (readRequest(c))
        serve(c);
}

void CWizRawSocketListener::serve(GatheredConnection& c) {
    const auto payload = std::span<const uint8_t>(c.input).subspan(kFrameHeaderBytes,
                                                                   c.received - kFrameHeaderBytes);
    std::optional<std::vector<uint8_t>> reply = handleRequest(payload, RequestOrigin(c.fd, c.ends));
    if (!reply) {
        closeConnection(c);
        return;
    }
    c.output = frameMessage(*reply);
    c.sent = 0;
    sendAndWait(c);
}

void CWizRawSocketListener::sendAndWait(GatheredConnection& c) {
    while (c.sent < c.output.size()) {
        const ssize_t n = ::send(c.fd, c.output.data() + c.sent, c.output.size() - c.sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The rest of the reply has to be taken within the limit, counted from its first
            // wait.
            const bool firstWait = !c.waitedToSend;
            c.waitedToSend = true;
            release(c, EPOLLOUT, firstWait);
            return;
        }
        if (n <= 0) {
            closeConnection(c);
            return;
        }
        c.sent += static_cast<size_t>(n);
    }
    c.output.clear();
    c.sent = 0;
    c.received = 0;
    c.waitedToSend = false;
    release(c, EPOLLIN, true); // the next request's time starts now
}

void CWizRawSocketListener::closeExpired() {
    const auto now = Clock::now();
    std::lock_guard guard(connectionsMutex_);
    for (auto& [id, c] : connections_) {
        std::lock_guard state(c->stateMutex);
        if (!c->owned && !c->ending && c->deadline <= now)
            endUnowned(*c);
    }
}

void CWizRawSocketListener::watchListener() {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = kListenerId;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_->fd(), &event);
}

void CWizRawSocketListener::serveArrivals() {
    int64_t pausedUntil = acceptPausedUntilMs_.load();
    if (pausedUntil != 0 && nowMs() >= pausedUntil &&
        acceptPausedUntilMs_.compare_exchange_strong(pausedUntil, 0))
        watchListener();
    // One event at a time, so that a thread never sits on arrivals that another free thread
    // could serve.
    epoll_event event{};
    if (::epoll_wait(epoll_, &event, 1, kLookIntervalMs) == 1) {
        const uint64_t id = event.data.u64;
        if (id == kListenerId) {
            acceptConnections();
        } else {
            GatheredConnection* c = nullptr;
            {
                std::lock_guard guard(connectionsMutex_);
                const auto found = connections_.find(id);
                if (found != connections_.end()) {
                    std::lock_guard state(found->second->stateMutex);
                    if (!found->second->owned) {
                        c = found->second.get();
                        c->owned = true;
                    }
                }
            }
            if (c != nullptr) {
                if (c->sent < c->output.size())
                    sendAndWait(*c);
                else
                    readAndServe(*c);
            }
        }
    }
    const int64_t now = nowMs();
    if (now - lastExpiryLookMs_.load() >= kLookIntervalMs && expiryLook_.try_lock()) {
        lastExpiryLookMs_ = now;
        closeExpired();
        expiryLook_.unlock();
    }
}

CWizThreadDispatcher::CWizThreadDispatcher(CWizMultiThreadedWorker& worker, size_t threadCount)
    : worker_(worker), threadCount_(threadCount) {}

CWizThreadDispatcher::~CWizThreadDispatcher() {
    shutdown_.set();
    joinWorkers();
}

void CWizThreadDispatcher::joinWorkers() {
    stopping_ = true;
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
    threads_.clear();
}

bool CWizThreadDispatcher::run() {
    try {
        worker_.openListener();
    } catch (const CWizSyncSocket::XCannotCreate& e) {
        error_ = e.what();
        worker_.closeListener();
        started_.set();
        return false;
    }
    started_.set();
    stopping_ = false;
    for (size_t i = 0; i < threadCount_; ++i)
        threads_.emplace_back([this] {
            // A thread that is serving a request ends after it, once the run is over.
            while (!stopping_)
                worker_.serveArrivals();
        });
    sync::waitOne(shutdown_, sync::kInfinite);
    joinWorkers();
    for (int i = stopPauseSteps(); i > 0; --i)
        ::usleep(100 * 1000);
    worker_.closeListener();
    return true;
}

} // namespace zarn::qxrm
