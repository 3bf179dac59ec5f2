#pragma once
// A blocking TCP socket with the exchanges of the resource-manager protocol: send all,
// receive all, framed send and receive, and the loopback listener of the service.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

namespace zarn::qxrm {

// How long a receive may wait for more bytes, and when to give up early. Without one the
// receive blocks until the bytes arrive or the peer closes.
struct ReceiveGuard {
    uint32_t idleTimeoutMs = 30000; // no byte for this long: the receive fails
    uint32_t pollSliceMs = 200;     // how often `stop` is asked
    std::function<bool()> stop;     // true: give up now
};

class CWizSyncSocket {
public:
    // A listening socket could not be created, bound or put to listen.
    class XCannotCreate : public std::runtime_error {
    public:
        XCannotCreate(const std::string& what, int error)
            : std::runtime_error(what), error_(error) {}
        int error() const { return error_; }

    private:
        int error_;
    };

    CWizSyncSocket() = default;
    explicit CWizSyncSocket(int fd) : fd_(fd) {}
    CWizSyncSocket(CWizSyncSocket&& other) noexcept : fd_(other.release()) {}
    CWizSyncSocket& operator=(CWizSyncSocket&& other) noexcept;
    CWizSyncSocket(const CWizSyncSocket&) = delete;
    CWizSyncSocket& operator=(const CWizSyncSocket&) = delete;
    ~CWizSyncSocket() { close(); }

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Connects to `host` (a dotted IPv4 address, else resolved by name to its first IPv4
    // address) at `port`; creates the socket when there is none. `error` gets the errno.
    bool connect(std::string_view host, uint16_t port, int* error = nullptr);

    // Creates a listening socket on the loopback address; throws XCannotCreate. Port 0
    // takes a free one (see localPort).
    void openListening(uint16_t port);
    // The local port of a bound socket, 0 when unknown.
    uint16_t localPort() const;

    bool sendAll(std::span<const uint8_t> bytes);
    bool receiveAll(std::span<uint8_t> out, const ReceiveGuard* guard = nullptr);

    // Sends the big-endian length and the payload in one buffer.
    bool framedSend(std::span<const uint8_t> payload);
    // Receives a framed message into `buffer`: nullopt when the length is 0, larger than the
    // buffer, or the bytes cannot be received. Zero-terminates data shorter than the buffer.
    std::optional<size_t> framedReceive(std::span<uint8_t> buffer,
                                        const ReceiveGuard* guard = nullptr);

    // Shuts the sending direction down and closes.
    void close();

private:
    int fd_ = -1;
};

} // namespace zarn::qxrm
