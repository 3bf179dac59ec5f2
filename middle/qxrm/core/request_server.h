#pragma once
// A small threaded TCP server: one thread accepts connections and hands each to one of N
// worker threads, which serves the requests of that connection one after the other until
// the client closes it. While every worker is busy, one accepted connection waits for a free
// worker and no further connection is accepted.

#include "middle/qxrmproto/sync_socket.h"
#include "platform/sync/waitable.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zarn::qxrm {

class CWizMultiThreadedWorker {
public:
    virtual ~CWizMultiThreadedWorker() = default;
    virtual void openListener() = 0;
    // Waits for the next connection; false when the shutdown event is set.
    virtual bool awaitConnection(sync::Event& shutdown) = 0;
    // Serves the connection accepted last; false ends the calling thread.
    virtual bool serveConnection(sync::Event& shutdown, sync::Event& taken) = 0;
    virtual void closeListener() = 0;
};

class CWizRawSocketListener : public CWizMultiThreadedWorker {
public:
    // `port` 0 takes a free port (see port()).
    CWizRawSocketListener(uint16_t port, uint32_t idleTimeoutMs);
    ~CWizRawSocketListener() override;

    void openListener() override; // throws CWizSyncSocket::XCannotCreate
    bool awaitConnection(sync::Event& shutdown) override;
    bool serveConnection(sync::Event& shutdown, sync::Event& taken) override;
    void closeListener() override;

    // The port listened on, once the listener is open.
    uint16_t port() const { return port_; }

protected:
    // Handles one request of a connection: non-zero keeps the connection, 0 closes it.
    // `guard` bounds the wait for the request (idle time-out, shutdown).
    virtual int handleRequest(CWizSyncSocket& connection, const ReceiveGuard& guard) = 0;

private:
    uint16_t port_;
    uint32_t idleTimeoutMs_;
    std::unique_ptr<CWizSyncSocket> listener_;
    int lastAccepted_ = -1; // handed from the accepting thread to one worker
};

class CWizThreadDispatcher {
public:
    CWizThreadDispatcher(CWizMultiThreadedWorker& worker, size_t threadCount);
    ~CWizThreadDispatcher();
    CWizThreadDispatcher(const CWizThreadDispatcher&) = delete;
    CWizThreadDispatcher& operator=(const CWizThreadDispatcher&) = delete;

    // Opens the listener, starts the worker threads and accepts connections until the
    // shutdown event is set; then ends the threads and closes the listener. False when the
    // listener could not be opened (error() tells why).
    bool run();
    sync::Event& shutdownEvent() { return shutdown_; }
    // Set once run() has opened the listener or failed to.
    sync::Event& startedEvent() { return started_; }
    const std::string& error() const { return error_; }

private:
    void workerMain();
    // Hands the connection accepted last to one waiting worker thread.
    void signalConnectionReady();
    // Ends the worker threads that wait for a connection.
    void releaseWaitingWorkers();

    CWizMultiThreadedWorker& worker_;
    size_t threadCount_;
    sync::Event shutdown_{true, false};
    // The connection-ready signal wakes exactly one waiting worker (an event would wake every
    // waiting worker for each connection); it is consumed by the worker that takes it.
    std::mutex readyMutex_;
    std::condition_variable readyChanged_;
    bool connectionReady_ = false; // guarded by readyMutex_
    bool workersReleased_ = false; // guarded by readyMutex_
    sync::Event connectionTaken_{false, false};
    sync::Event started_{true, false};
    std::vector<std::thread> threads_;
    std::string error_;
};

} // namespace zarn::qxrm
