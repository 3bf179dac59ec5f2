/*
 * Runs the request dispatcher on a thread of its own between start() and stop(); a joinable
 * runThread_ is what marks the server as started, so either call can be repeated.
 */
#include "middle/qxrm/core/rm_server.h"

namespace zarn::qxrm {

QxRmServer::QxRmServer(WorkerOptions options)
    : worker_(std::make_unique<CWorker>(std::move(options))),
      dispatcher_(std::make_unique<CWizThreadDispatcher>(*worker_, kServerThreads)) {}

QxRmServer::~QxRmServer() {
    stop();
}

bool QxRmServer::start() {
    if (runThread_.joinable())
        return true;
    runThread_ = std::thread([this] { dispatcher_->run(); });
    sync::waitOne(dispatcher_->startedEvent(), sync::kInfinite);
    if (!dispatcher_->error().empty()) {
        // Joining leaves runThread_ unjoinable, so a later stop() returns at once.
        runThread_.join();
        return false;
    }
    return true;
}

void QxRmServer::stop() {
    if (!runThread_.joinable())
        return;
    dispatcher_->shutdownEvent().set();
    runThread_.join();
}

} // namespace zarn::qxrm
