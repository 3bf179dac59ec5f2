#pragma once
// The core and its request server as the service runs them: the worker with its core, a
// dispatcher with six threads, and the dispatcher's run on a thread of its own.

#include "middle/qxrm/core/request_server.h"
#include "middle/qxrm/core/worker.h"

#include <memory>
#include <string>
#include <thread>

namespace zarn::qxrm {

inline constexpr size_t kServerThreads = 6;

class QxRmServer {
public:
    explicit QxRmServer(WorkerOptions options);
    ~QxRmServer(); // stops

    // Starts serving; false when the listener could not be opened (error() says why).
    bool start();
    // Sets the shutdown event and waits for the run thread to end (about 2 s).
    void stop();

    QxRmCore& core() { return worker_->core(); }
    uint16_t port() const { return worker_->port(); }
    const std::string& error() const { return dispatcher_->error(); }

private:
    std::unique_ptr<CWorker> worker_;
    std::unique_ptr<CWizThreadDispatcher> dispatcher_;
    std::thread runThread_;
};

} // namespace zarn::qxrm
