#pragma once
// A small threaded TCP server. N worker threads share one poll set over the listening socket
// and every open connection; whichever thread is free accepts a connection or reads what a
// connection has sent, without ever waiting for more. A request is served, on the thread
// that found it whole, only once it has arrived whole. A connection may send request after
// request, served one after the other, until it closes. Each request must arrive whole, and
// each reply be taken, within one limit from the moment the connection waits for it; a
// connection that misses it is closed. So no client, however slow or silent, keeps a worker
// from others.

#include "middle/qxrm/core/peer_identity.h"
#include "middle/qxrmproto/sync_socket.h"
#include "platform/sync/waitable.h"

#include <atomic>
#include <chrono>
#include <cstdint>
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

// The connection a request came on, as the request's handler sees it.
class RequestOrigin {
public:
    RequestOrigin(int fd, const ConnectionEnds& ends) : fd_(fd), ends_(ends) {}
    const ConnectionEnds& ends() const { return ends_; }
    // Whether the client still waits for the reply: false once it has closed its side of
    // the connection (or the connection failed), when no reply can reach it any more.
    bool clientWaits() const;

private:
    int fd_;
    const ConnectionEnds& ends_;
};

class CWizMultiThreadedWorker {
public:
    virtual ~CWizMultiThreadedWorker() = default;
    virtual void openListener() = 0;
    // Called again and again by every worker thread: waits a short while for connections
    // and requests, accepts and reads what has arrived, and serves a request that is whole.
    virtual void serveArrivals() = 0;
    // Closes the listener and every connection; no worker thread may be running.
    virtual void closeListener() = 0;
};

class CWizRawSocketListener : public CWizMultiThreadedWorker {
public:
    // `port` 0 takes a free port (see port()). `requestTimeoutMs` bounds each request as a
    // whole and the taking of each reply.
    CWizRawSocketListener(uint16_t port, uint32_t requestTimeoutMs);
    ~CWizRawSocketListener() override;

    void openListener() override; // throws CWizSyncSocket::XCannotCreate
    void serveArrivals() override;
    void closeListener() override;

    // The port listened on, once the listener is open.
    uint16_t port() const { return port_; }

protected:
    // Handles one request's payload from this connection: the reply's payload, or nothing to
    // close the connection without a reply.
    virtual std::optional<std::vector<uint8_t>> handleRequest(std::span<const uint8_t> payload,
                                                              const RequestOrigin& origin) = 0;

private:
    using Clock = std::chrono::steady_clock;
    void acceptConnections();
    void watchListener();
    // Reads what has arrived and serves the request once it is whole; then the connection
    // waits for more, or is closed.
    void readAndServe(GatheredConnection& connection);
    // Reads what has arrived; true when the connection's request is now whole. Otherwise the
    // connection is watched for more, or closed.
    bool readRequest(GatheredConnection& connection);
    void serve(GatheredConnection& connection);
    // Sends what it can of the connection's reply; then the connection waits for its next
    // request or for room to send the rest.
    void sendAndWait(GatheredConnection& connection);
    // Hands the connection back to the poll set, waiting for `events`; `newDeadline` starts
    // its time limit again.
    void release(GatheredConnection& connection, uint32_t events, bool newDeadline);
    void closeConnection(GatheredConnection& connection);
    void endUnowned(GatheredConnection& connection);
    void closeExpired();

    uint16_t port_;
    uint32_t requestTimeoutMs_;
    std::unique_ptr<CWizSyncSocket> listener_;
    sockaddr_in listenerAddress_{};
    int epoll_ = -1;
    std::atomic<int64_t> acceptPausedUntilMs_{0};
    std::atomic<int64_t> lastExpiryLookMs_{0};
    std::mutex expiryLook_;
    std::atomic<uint64_t> nextId_{1};
    // Connections by id. A thread that takes a connection's event owns it (its buffers) until
    // it releases it to the poll set again or closes it; an expired connection that no
    // thread owns is shut down, and closed by the thread that takes its next event.
    std::mutex connectionsMutex_;
    std::unordered_map<uint64_t, std::unique_ptr<GatheredConnection>> connections_;
};

class CWizThreadDispatcher {
public:
    CWizThreadDispatcher(CWizMultiThreadedWorker& worker, size_t threadCount);
    ~CWizThreadDispatcher();
    CWizThreadDispatcher(const CWizThreadDispatcher&) = delete;
    CWizThreadDispatcher& operator=(const CWizThreadDispatcher&) = delete;

    // Opens the listener and runs the worker threads until the shutdown event is set; then
    // ends the threads and closes the listener. False when the listener could not be opened
    // (error() tells why).
    bool run();
    sync::Event& shutdownEvent() { return shutdown_; }
    // Set once run() has opened the listener or failed to.
    sync::Event& startedEvent() { return started_; }
    const std::string& error() const { return error_; }

private:
    void joinWorkers();

    CWizMultiThreadedWorker& worker_;
    size_t threadCount_;
    sync::Event shutdown_{true, false};
    sync::Event started_{true, false};
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
    std::string error_;
};

} // namespace zarn::qxrm
