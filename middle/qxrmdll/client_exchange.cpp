#include "middle/qxrmdll/client_exchange.h"

#include "middle/qxrmdll/deadline_socket.h"
#include "middle/qxrmdll/late_grant.h"

#include <atomic>
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zarn::qxrm::client {
namespace {

std::atomic<SocketLibrary> g_socketLibrary{SocketLibrary::NotStarted};

// Connecting without a started socket library fails like the platform's "not initialised".
constexpr int kNotInitialised = -1;

std::chrono::milliseconds replyLimit(Command command) {
    const bool enumerates = command == Command::Init || command == Command::ReSet;
    return std::chrono::milliseconds(enumerates ? kEnumerationReplyLimitMs : kReplyLimitMs);
}

} // namespace

bool startSocketLibrary() {
    SocketLibrary expected = SocketLibrary::NotStarted;
    if (!g_socketLibrary.compare_exchange_strong(expected, SocketLibrary::Started))
        return true; // attempted once per process; later calls go on as after that attempt
    // The socket layer is usable when a TCP socket can be created.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        g_socketLibrary = SocketLibrary::Failed;
        return false;
    }
    ::close(probe);
    return true;
}

SocketLibrary socketLibraryState() {
    return g_socketLibrary.load();
}

ExchangeResult exchange(const Request& request, bool failFastWhenNotStarted) {
    using Clock = DeadlineSocket::Clock;
    const auto connectDeadline = Clock::now() + std::chrono::milliseconds(kRetryLimitMs);
    const std::vector<uint8_t> payload = encodeRequest(request);
    const size_t replyBytes = commandSpec(request.command).replyBytes;
    const uint16_t port = servicePort();

    ExchangeResult result;
    for (;;) {
        DeadlineSocket socket;
        int error = 0;
        const bool connected = socketLibraryState() == SocketLibrary::Started
                                   ? socket.connectLoopback(port, connectDeadline, &error)
                                   : (error = kNotInitialised, false);
        if (connected && socket.framedSend(payload, connectDeadline)) {
            std::vector<uint8_t> buffer(replyBytes);
            const auto length =
                socket.framedReceive(buffer, Clock::now() + replyLimit(request.command));
            if (!length) {
                // No complete reply: closed early or too late. A reply that is late may
                // still grant a system, which is then given back.
                if (socket.timedOut() && grantsSystem(request.command))
                    watchForLateGrant(std::move(socket), request, std::move(buffer));
                return result;
            }
            socket.closeAfterReply();
            const auto reply = decodeReply(request.command, std::span(buffer).first(*length));
            if (reply) {
                result.answered = true;
                result.reply = *reply;
            }
            return result;
        }
        socket.close();
        if (!connected && error == kNotInitialised && failFastWhenNotStarted)
            return result;
        if (Clock::now() >= connectDeadline)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
    }
}

} // namespace zarn::qxrm::client
