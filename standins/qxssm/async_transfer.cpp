#include "standins/qxssm/async_transfer.h"

#include "middle/qxdisp/qxdisp.h"
#include "platform/sync/waitable.h"

#include <utility>

namespace qxssm {

AsyncTransfers::~AsyncTransfers() {
    std::unique_lock lock(mutex_);
    std::thread last = std::move(worker_);
    lock.unlock();
    if (last.joinable())
        last.join();
}

int32_t AsyncTransfers::queue(const QXTRANSFERREQUEST& request, QXTRANSFERRESULT* result) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(Job{request, result});
    const int32_t number = ++issued_;
    if (!running_) {
        // The previous worker has left its loop; collect it before starting the next.
        std::thread finished = std::move(worker_);
        running_ = true;
        worker_ = std::thread([this] { run(); });
        lock.unlock();
        if (finished.joinable())
            finished.join();
    }
    return number;
}

void AsyncTransfers::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty()) {
            running_ = false;
            return;
        }
        Job job = jobs_.front();
        jobs_.pop_front();
        lock.unlock();
        // The driver signals a request's event only when it refuses it; here the event tells
        // the caller that the transfer is over either way, so it is set once, by us.
        QXTRANSFERREQUEST request = job.request;
        request.Event = nullptr;
        if (QxDrvTransferData(handle_, request, job.result) < 0) {
            // A failed transfer shows as nothing transferred rather than as stale numbers.
            job.result->ActualStart = request.StartAddress;
            job.result->ActualLength = 0;
        }
        static_cast<zarn::sync::Event*>(job.request.Event)->set();
        lock.lock();
    }
}

} // namespace qxssm
