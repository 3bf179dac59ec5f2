#include "middle/qxrm/core/request_server.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::qxrm {

CWizRawSocketListener::CWizRawSocketListener(uint16_t port, uint32_t idleTimeoutMs)
    : port_(port), idleTimeoutMs_(idleTimeoutMs) {}

CWizRawSocketListener::~CWizRawSocketListener() {
    closeListener();
}

void CWizRawSocketListener::openListener() {
    listener_.reset();
    auto socket = std::make_unique<CWizSyncSocket>();
    socket->openListening(port_);
    port_ = socket->localPort();
    listener_ = std::move(socket);
}

bool CWizRawSocketListener::awaitConnection(sync::Event& shutdown) {
    for (;;) {
        int accepted = -1;
        pollfd p{listener_->fd(), POLLIN, 0};
        if (::poll(&p, 1, 1000) > 0)
            accepted = ::accept4(listener_->fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (shutdown.isSet()) {
            if (accepted >= 0)
                ::close(accepted);
            return false;
        }
        if (accepted >= 0) {
            lastAccepted_ = accepted;
            return true;
        }
    }
}

bool CWizRawSocketListener::serveConnection(sync::Event& shutdown, sync::Event& taken) {
    CWizSyncSocket connection(lastAccepted_);
    lastAccepted_ = -1;
    taken.set();
    const ReceiveGuard guard{.idleTimeoutMs = idleTimeoutMs_,
                             .pollSliceMs = 200,
                             .stop = [&shutdown] { return shutdown.isSet(); }};
    for (;;) {
        if (shutdown.isSet())
            return false;
        if (handleRequest(connection, guard) == 0)
            return true;
    }
}

void CWizRawSocketListener::closeListener() {
    if (lastAccepted_ >= 0) {
        ::close(lastAccepted_);
        lastAccepted_ = -1;
    }
    listener_.reset();
}

CWizThreadDispatcher::CWizThreadDispatcher(CWizMultiThreadedWorker& worker, size_t threadCount)
    : worker_(worker), threadCount_(threadCount) {}

CWizThreadDispatcher::~CWizThreadDispatcher() {
    shutdown_.set();
    releaseWaitingWorkers();
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
}

void CWizThreadDispatcher::signalConnectionReady() {
    {
        std::lock_guard guard(readyMutex_);
        connectionReady_ = true;
    }
    readyChanged_.notify_one();
}

void CWizThreadDispatcher::releaseWaitingWorkers() {
    {
        std::lock_guard guard(readyMutex_);
        workersReleased_ = true;
    }
    readyChanged_.notify_all();
}

void CWizThreadDispatcher::workerMain() {
    for (;;) {
        {
            std::unique_lock guard(readyMutex_);
            readyChanged_.wait(guard, [this] { return connectionReady_ || workersReleased_; });
            // The shutdown wins over a connection that is ready at the same time.
            if (workersReleased_ || shutdown_.isSet())
                return;
            connectionReady_ = false;
        }
        if (!worker_.serveConnection(shutdown_, connectionTaken_))
            return;
    }
}

bool CWizThreadDispatcher::run() {
    try {
        worker_.openListener();
    } catch (const CWizSyncSocket::XCannotCreate& e) {
        error_ = e.what();
        started_.set();
        return false;
    }
    started_.set();
    for (size_t i = 0; i < threadCount_; ++i)
        threads_.emplace_back([this] { workerMain(); });
    sync::Waitable* objects[] = {&shutdown_, &connectionTaken_};
    for (;;) {
        if (!worker_.awaitConnection(shutdown_)) {
            shutdown_.set();
            break;
        }
        signalConnectionReady();
        const sync::WaitResult woke = sync::waitAny(objects, sync::kInfinite);
        if (woke.status != sync::WaitStatus::Signaled || woke.index == 0)
            break;
    }
    shutdown_.set();
    releaseWaitingWorkers();
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
    for (int i = 0; i < 10; ++i)
        ::usleep(100 * 1000);
    worker_.closeListener();
    return true;
}

} // namespace zarn::qxrm
