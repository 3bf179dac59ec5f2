#pragma once
// The client's side of one loopback exchange with the service, where every step ends by a
// deadline: connecting, sending the request and receiving the reply never wait past the
// time the caller gives, whatever the peer does (a full listen backlog, a connection that
// is accepted but never answered, a reply that trickles in).

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace zarn::qxrm::client {

class DeadlineSocket {
public:
    using Clock = std::chrono::steady_clock;

    DeadlineSocket() = default;
    DeadlineSocket(const DeadlineSocket&) = delete;
    DeadlineSocket& operator=(const DeadlineSocket&) = delete;
    // A move takes the connection with the reply received so far.
    DeadlineSocket(DeadlineSocket&& other) noexcept;
    DeadlineSocket& operator=(DeadlineSocket&& other) noexcept;
    ~DeadlineSocket() { close(); }

    // Connects to 127.0.0.1 at `port`. False when the connection is refused or fails
    // (`error` gets the errno) or has not completed by `deadline` (ETIMEDOUT).
    bool connectLoopback(uint16_t port, Clock::time_point deadline, int* error);

    // The big-endian length and the payload, all sent by `deadline`.
    bool framedSend(std::span<const uint8_t> payload, Clock::time_point deadline);
    // A framed message received whole by `deadline`: nullopt when the length is 0 or larger
    // than `buffer`, the peer closes, or the deadline passes first. Data shorter than the
    // buffer is zero-terminated. When the deadline passed (timedOut()), a later call with the
    // same buffer goes on where this one stopped.
    std::optional<size_t> framedReceive(std::span<uint8_t> buffer, Clock::time_point deadline);
    // The last receive ended because its deadline passed, with the connection still open.
    bool timedOut() const { return timedOut_; }
    int fd() const { return fd_; }

    // Shuts the sending direction down and closes.
    void close();
    // Closes once a complete reply has been received, without lingering state.
    void closeAfterReply();

private:
    bool sendAll(std::span<const uint8_t> bytes, Clock::time_point deadline);
    // Receives into `out` from `*got` on, counting what arrives in `*got`.
    bool receiveAll(std::span<uint8_t> out, size_t* got, Clock::time_point deadline);

    int fd_ = -1;
    // The reply as far as it has arrived: its length field, then payload bytes.
    uint8_t header_[4]{};
    size_t headerGot_ = 0;
    size_t payloadGot_ = 0;
    bool timedOut_ = false;
};

} // namespace zarn::qxrm::client
