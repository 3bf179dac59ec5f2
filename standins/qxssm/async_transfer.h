#pragma once
// The asynchronous transfers of one system: a worker thread that runs queued transfers in
// order and sets each caller's event when its transfer is done. The thread runs only while
// transfers are queued; the destructor lets it finish what is queued and joins it.

#include "middle/qxdrv/qxdrv_records.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace qxssm {

class AsyncTransfers {
public:
    explicit AsyncTransfers(uint32_t handle) : handle_(handle) {}
    ~AsyncTransfers();
    AsyncTransfers(const AsyncTransfers&) = delete;
    AsyncTransfers& operator=(const AsyncTransfers&) = delete;

    // Queues the transfer; answers its number on this system.
    int32_t queue(const QXTRANSFERREQUEST& request, QXTRANSFERRESULT* result);

private:
    struct Job {
        QXTRANSFERREQUEST request;
        QXTRANSFERRESULT* result;
    };
    void run();

    const uint32_t handle_;
    std::mutex mutex_;
    std::deque<Job> jobs_;
    bool running_ = false;
    int32_t issued_ = 0;
    std::thread worker_;
};

} // namespace qxssm
