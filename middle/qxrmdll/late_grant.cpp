#include "middle/qxrmdll/late_grant.h"

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrmdll/client_exchange.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace zarn::qxrm::client {
namespace {

using Clock = DeadlineSocket::Clock;

// How often a watch looks whether the library is unloading.
constexpr std::chrono::milliseconds kStopLook{50};
// "Free" attempts for a grant given back, each within the usual limits.
constexpr int kGiveBackAttempts = 3;

// The handle that the reply granted to the caller, if any.
std::optional<uint32_t> grantedHandle(const Request& request, const Reply& reply) {
    switch (request.command) {
    case Command::GetSystem:
        if (reply.status >= 0 && reply.handle != 0)
            return reply.handle;
        return std::nullopt;
    case Command::Lock:
        if (reply.status == qxdrv::kSuccess)
            return request.handle;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

void giveBack(uint32_t handle, const std::atomic<bool>& stopping) {
    for (int attempt = 0; attempt < kGiveBackAttempts && !stopping; ++attempt) {
        if (exchange(Request{.command = Command::Free, .handle = handle}).answered)
            return;
    }
}

void watch(DeadlineSocket connection, const Request& request, std::vector<uint8_t> buffer,
           const std::atomic<bool>& stopping) {
    const auto end = Clock::now() + std::chrono::milliseconds(kLateGrantWatchMs);
    std::optional<size_t> length;
    while (!stopping) {
        length = connection.framedReceive(buffer, std::min(end, Clock::now() + kStopLook));
        if (length || !connection.timedOut() || Clock::now() >= end)
            break;
    }
    if (!length)
        return; // the connection closes with the socket object
    connection.closeAfterReply();
    const auto reply = decodeReply(request.command, std::span(buffer).first(*length));
    if (!reply)
        return;
    if (const auto handle = grantedHandle(request, *reply))
        giveBack(*handle, stopping);
}

// The running watches. Its end (the library unloads or the process exits) stops and joins
// them, so no watch runs on in code that is going away.
class Watches {
public:
    ~Watches() { stop(); }

    void start(DeadlineSocket connection, const Request& request, std::vector<uint8_t> buffer) {
        std::lock_guard guard(mutex_);
        reapEnded();
        if (stopping_)
            return;
        Watch& added = watches_.emplace_back();
        try {
            added.thread = std::thread(
                [this, &added](DeadlineSocket c, Request q, std::vector<uint8_t> b) {
                    watch(std::move(c), q, std::move(b), stopping_);
                    added.ended = true;
                },
                std::move(connection), request, std::move(buffer));
        } catch (const std::system_error&) {
            // No thread to be had: the connection closes here, and the service grants
            // nothing to a request whose connection has closed.
            watches_.pop_back();
        }
    }

private:
    struct Watch {
        std::thread thread;
        std::atomic<bool> ended{false};
    };

    void reapEnded() {
        for (auto it = watches_.begin(); it != watches_.end();) {
            if (it->ended) {
                it->thread.join();
                it = watches_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void stop() {
        std::list<Watch> all;
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
            all.swap(watches_);
        }
        for (Watch& w : all)
            if (w.thread.joinable())
                w.thread.join();
    }

    std::mutex mutex_;
    std::list<Watch> watches_; // guarded by mutex_
    std::atomic<bool> stopping_{false};
};

Watches& watches() {
    static Watches running;
    return running;
}

} // namespace

bool grantsSystem(Command command) {
    return command == Command::GetSystem || command == Command::Lock;
}

void watchForLateGrant(DeadlineSocket connection, const Request& request,
                       std::vector<uint8_t> replyBuffer) {
    watches().start(std::move(connection), request, std::move(replyBuffer));
}

} // namespace zarn::qxrm::client
