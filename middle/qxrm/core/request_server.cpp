#include "middle/qxrm/core/request_server.h"

#include "middle/qxrmproto/byte_io.h"
#include "middle/qxrmproto/protocol.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::qxrm {
namespace {

// Connections gathered at once. When a new one would pass the limit, the one that has
// waited longest for its request is closed: a prompt client's request arrives at once, so
// only a slow or silent one is ever pushed out.
constexpr size_t kMaxConnections = 256;
// How often the gathering thread looks for the shutdown event and for expired requests.
constexpr int kLookIntervalMs = 100;
// A listener that cannot accept for want of descriptors rests this long.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr uint64_t kListenerId = 0;

} // namespace

struct GatheredConnection {
    enum class State { Reading, Serving, Writing };
    uint64_t id = 0;
    int fd = -1;
    ConnectionEnds ends;
    State state = State::Reading;
    std::chrono::steady_clock::time_point deadline;
    // The request as it arrives: the length and then exactly that many payload bytes; the
    // next request's bytes stay with the socket until this one is served.
    std::array<uint8_t, kFrameHeaderBytes + kServiceRequestBufferBytes> input{};
    size_t received = 0;
    std::vector<uint8_t> output;
    size_t sent = 0;
};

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
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0)
        throw CWizSyncSocket::XCannotCreate("cannot create the connection poll", errno);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListenerId;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0)
        throw CWizSyncSocket::XCannotCreate("cannot poll the listening socket", errno);
    socklen_t length = sizeof listenerAddress_;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&listenerAddress_), &length);
    port_ = socket->localPort();
    listener_ = std::move(socket);
    listenerWatched_ = true;
    acceptPausedUntil_ = {};
}

void CWizRawSocketListener::closeListener() {
    gathered_.clear();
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

void CWizRawSocketListener::watch(GatheredConnection& connection, uint32_t events) {
    epoll_event event{};
    event.events = events | EPOLLONESHOT;
    event.data.u64 = connection.id;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, connection.fd, &event);
}

void CWizRawSocketListener::closeConnection(uint64_t id) {
    std::lock_guard guard(connectionsMutex_);
    const auto found = connections_.find(id);
    if (found == connections_.end())
        return;
    ::close(found->second->fd);
    connections_.erase(found);
}

void CWizRawSocketListener::acceptConnections() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const int fd = ::accept4(listener_->fd(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                acceptPausedUntil_ = Clock::now() + kAcceptPause;
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto connection = std::make_unique<GatheredConnection>();
        connection->id = nextId_++;
        connection->fd = fd;
        connection->ends = {listenerAddress_, peer};
        connection->deadline = Clock::now() + std::chrono::milliseconds(requestTimeoutMs_);
        // Registered unwatched: a client sends its request right after connecting, so it is
        // mostly here already and is read at once; only then is the socket watched.
        epoll_event event{};
        event.events = EPOLLONESHOT;
        event.data.u64 = connection->id;
        std::unique_lock guard(connectionsMutex_);
        if (connections_.size() >= kMaxConnections) {
            auto oldest = connections_.end();
            for (auto it = connections_.begin(); it != connections_.end(); ++it)
                if (it->second->state == GatheredConnection::State::Reading &&
                    (oldest == connections_.end() ||
                     it->second->deadline < oldest->second->deadline))
                    oldest = it;
            if (oldest == connections_.end()) {
                ::close(fd);
                continue;
            }
            ::close(oldest->second->fd);
            connections_.erase(oldest);
        }
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(fd);
            continue;
        }
        GatheredConnection& added = *connection;
        connections_.emplace(connection->id, std::move(connection));
        guard.unlock();
        gather(added);
    }
}

void CWizRawSocketListener::gather(GatheredConnection& c) {
    if (!readRequest(c))
        return;
    {
        std::lock_guard guard(connectionsMutex_);
        c.state = GatheredConnection::State::Serving;
    }
    gathered_.push_back(PendingRequest{&c});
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
            watch(c, EPOLLIN);
            return false;
        }
        if (n <= 0) {
            closeConnection(c.id);
            return false;
        }
        c.received += static_cast<size_t>(n);
        if (c.received == kFrameHeaderBytes) {
            const uint32_t length = readU32be(c.input, 0);
            if (length == 0 || length > kServiceRequestBufferBytes) {
                closeConnection(c.id);
                return false;
            }
            continue;
        }
        if (c.received == wanted)
            return true;
    }
}

void CWizRawSocketListener::sendAndWait(GatheredConnection& c) {
    while (c.sent < c.output.size()) {
        const ssize_t n = ::send(c.fd, c.output.data() + c.sent, c.output.size() - c.sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            std::lock_guard guard(connectionsMutex_);
            c.state = GatheredConnection::State::Writing;
            c.deadline = Clock::now() + std::chrono::milliseconds(requestTimeoutMs_);
            watch(c, EPOLLOUT);
            return;
        }
        if (n <= 0) {
            closeConnection(c.id);
            return;
        }
        c.sent += static_cast<size_t>(n);
    }
    c.output.clear();
    c.sent = 0;
    c.received = 0;
    // Watched again under the lock: from here on the gathering thread may close it.
    std::lock_guard guard(connectionsMutex_);
    c.state = GatheredConnection::State::Reading;
    c.deadline = Clock::now() + std::chrono::milliseconds(requestTimeoutMs_);
    watch(c, EPOLLIN);
}

void CWizRawSocketListener::closeExpired() {
    const auto now = Clock::now();
    std::lock_guard guard(connectionsMutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        const GatheredConnection& c = *it->second;
        if (c.state != GatheredConnection::State::Serving && c.deadline <= now) {
            ::close(c.fd);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<PendingRequest> CWizRawSocketListener::awaitRequest(sync::Event& shutdown) {
    for (;;) {
        if (!gathered_.empty()) {
            const PendingRequest request = gathered_.front();
            gathered_.pop_front();
            return request;
        }
        if (shutdown.isSet())
            return std::nullopt;
        const bool mayAccept = Clock::now() >= acceptPausedUntil_;
        if (mayAccept != listenerWatched_) {
            epoll_event event{};
            event.events = mayAccept ? static_cast<uint32_t>(EPOLLIN) : 0u;
            event.data.u64 = kListenerId;
            ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_->fd(), &event);
            listenerWatched_ = mayAccept;
        }
        std::array<epoll_event, 64> events{};
        const int n = ::epoll_wait(epoll_, events.data(), events.size(), kLookIntervalMs);
        for (int i = 0; i < n; ++i) {
            const uint64_t id = events[i].data.u64;
            if (id == kListenerId) {
                acceptConnections();
                continue;
            }
            GatheredConnection* c = nullptr;
            bool writing = false;
            {
                std::lock_guard guard(connectionsMutex_);
                const auto found = connections_.find(id);
                if (found != connections_.end() &&
                    found->second->state != GatheredConnection::State::Serving) {
                    c = found->second.get();
                    writing = c->state == GatheredConnection::State::Writing;
                }
            }
            if (c == nullptr)
                continue;
            if (writing) {
                sendAndWait(*c);
                continue;
            }
            gather(*c);
        }
        if (Clock::now() - lastExpiryLook_ >= std::chrono::milliseconds(kLookIntervalMs)) {
            closeExpired();
            lastExpiryLook_ = Clock::now();
        }
    }
}

void CWizRawSocketListener::serveRequest(const PendingRequest& request) {
    GatheredConnection& c = *request.connection;
    const auto payload = std::span<const uint8_t>(c.input).subspan(kFrameHeaderBytes,
                                                                   c.received - kFrameHeaderBytes);
    std::optional<std::vector<uint8_t>> reply = handleRequest(payload, c.ends);
    if (!reply) {
        closeConnection(c.id);
        return;
    }
    c.output = frameMessage(*reply);
    c.sent = 0;
    sendAndWait(c);
}

CWizThreadDispatcher::CWizThreadDispatcher(CWizMultiThreadedWorker& worker, size_t threadCount)
    : worker_(worker), threadCount_(threadCount) {}

CWizThreadDispatcher::~CWizThreadDispatcher() {
    shutdown_.set();
    releaseWorkers();
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
}

void CWizThreadDispatcher::releaseWorkers() {
    {
        std::lock_guard guard(queueMutex_);
        workersReleased_ = true;
    }
    queueChanged_.notify_all();
}

void CWizThreadDispatcher::workerMain() {
    for (;;) {
        PendingRequest request;
        {
            std::unique_lock guard(queueMutex_);
            queueChanged_.wait(guard, [this] { return !queue_.empty() || workersReleased_; });
            // The shutdown wins over requests that wait at the same time.
            if (workersReleased_)
                return;
            request = queue_.front();
            queue_.pop_front();
        }
        worker_.serveRequest(request);
    }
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
    for (size_t i = 0; i < threadCount_; ++i)
        threads_.emplace_back([this] { workerMain(); });
    while (const std::optional<PendingRequest> request = worker_.awaitRequest(shutdown_)) {
        {
            std::lock_guard guard(queueMutex_);
            queue_.push_back(*request);
        }
        queueChanged_.notify_one();
    }
    shutdown_.set();
    releaseWorkers();
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
    for (int i = 0; i < 10; ++i)
        ::usleep(100 * 1000);
    {
        std::lock_guard guard(queueMutex_);
        queue_.clear();
    }
    worker_.closeListener();
    return true;
}

} // namespace zarn::qxrm
