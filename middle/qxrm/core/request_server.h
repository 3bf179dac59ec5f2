#pragma once
// A small threaded TCP server. One thread accepts connections and gathers their requests
// without blocking; a request takes one of N worker threads only once it has arrived whole,
// and the worker serves it and answers. A connection may send request after request, served
// one after the other, until it closes. Each request must arrive whole, and each reply be
// taken, within one limit from the moment the connection waits for it; a connection that
// misses it is closed. So no client, however slow or silent, keeps a worker from others.

#include "middle/qxrm/core/peer_identity.h"
#include "middle/qxrmproto/sync_socket.h"
#include "platform/sync/waitable.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zarn::qxrm {

struct GatheredConnection;

// A request that has arrived whole, on its connection.
struct PendingRequest {
    GatheredConnection* connection = nullptr;
};

class CWizMultiThreadedWorker {
public:
    virtual ~CWizMultiThreadedWorker() = default;
    virtual void openListener() = 0;
    // Accepts connections and gathers requests until one has arrived whole; nothing when the
    // shutdown event is set.
    virtual std::optional<PendingRequest> awaitRequest(sync::Event& shutdown) = 0;
    // Serves a request that awaitRequest() gave, on a worker thread, and answers it.
    virtual void serveRequest(const PendingRequest& request) = 0;
    // Closes the listener and every connection; no request may be in service.
    virtual void closeListener() = 0;
};

class CWizRawSocketListener : public CWizMultiThreadedWorker {
public:
    // `port` 0 takes a free port (see port()). `requestTimeoutMs` bounds each request as a
    // whole and the taking of each reply.
    CWizRawSocketListener(uint16_t port, uint32_t requestTimeoutMs);
    ~CWizRawSocketListener() override;

    void openListener() override; // throws CWizSyncSocket::XCannotCreate
    std::optional<PendingRequest> awaitRequest(sync::Event& shutdown) override;
    void serveRequest(const PendingRequest& request) override;
    void closeListener() override;

    // The port listened on, once the listener is open.
    uint16_t port() const { return port_; }

protected:
    // Handles one request's payload from the connection with these ends: the reply's
    // payload, or nothing to close the connection without a reply.
    virtual std::optional<std::vector<uint8_t>> handleRequest(std::span<const uint8_t> payload,
                                                              const ConnectionEnds& ends) = 0;

private:
    using Clock = std::chrono::steady_clock;
    void acceptConnections();
    // Reads what has arrived; true when the connection's request is now whole. Otherwise the
    // connection is watched for more, or closed.
    bool readRequest(GatheredConnection& connection);
    // Reads what has arrived and hands a whole request out.
    void gather(GatheredConnection& connection);
    // Sends what it can of the connection's reply; then waits for its next request or for
    // the reader to send the rest.
    void sendAndWait(GatheredConnection& connection);
    void watch(GatheredConnection& connection, uint32_t events);
    void closeConnection(uint64_t id);
    void closeExpired();

    uint16_t port_;
    uint32_t requestTimeoutMs_;
    std::unique_ptr<CWizSyncSocket> listener_;
    sockaddr_in listenerAddress_{};
    int epoll_ = -1;
    // The gathering thread's own.
    Clock::time_point acceptPausedUntil_{};
    bool listenerWatched_ = true;
    Clock::time_point lastExpiryLook_{};
    uint64_t nextId_ = 1;
    // Connections by id. The reading thread adds and removes them; a worker owns a connection's
    // buffers while it serves it. Guards the map and every connection's state and deadline.
    mutable std::mutex connectionsMutex_;
    std::unordered_map<uint64_t, std::unique_ptr<GatheredConnection>> connections_;
    std::deque<PendingRequest> gathered_; // whole requests not yet handed out (reading thread)
};

class CWizThreadDispatcher {
public:
    CWizThreadDispatcher(CWizMultiThreadedWorker& worker, size_t threadCount);
    ~CWizThreadDispatcher();
    CWizThreadDispatcher(const CWizThreadDispatcher&) = delete;
    CWizThreadDispatcher& operator=(const CWizThreadDispatcher&) = delete;

    // Opens the listener, starts the worker threads and hands them requests until the
    // shutdown event is set; then ends the threads and closes the listener. False when the
    // listener could not be opened (error() tells why).
    bool run();
    sync::Event& shutdownEvent() { return shutdown_; }
    // Set once run() has opened the listener or failed to.
    sync::Event& startedEvent() { return started_; }
    const std::string& error() const { return error_; }

private:
    void workerMain();
    void releaseWorkers();

    CWizMultiThreadedWorker& worker_;
    size_t threadCount_;
    sync::Event shutdown_{true, false};
    sync::Event started_{true, false};
    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<PendingRequest> queue_; // guarded by queueMutex_
    bool workersReleased_ = false;     // guarded by queueMutex_
    std::vector<std::thread> threads_;
    std::string error_;
};

} // namespace zarn::qxrm
