#include "middle/qxrmdll/client_exchange.h"

#include "middle/qxrmproto/sync_socket.h"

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
    using Clock = std::chrono::steady_clock;
    const auto entry = Clock::now();
    const auto expired = [&] {
        return Clock::now() - entry >= std::chrono::milliseconds(kRetryLimitMs);
    };
    const std::vector<uint8_t> payload = encodeRequest(request);
    const size_t replyBytes = commandSpec(request.command).replyBytes;
    const uint16_t port = servicePort();

    ExchangeResult result;
    for (;;) {
        CWizSyncSocket socket;
        int error = 0;
        const bool connected = socketLibraryState() == SocketLibrary::Started
                                   ? socket.connect("127.0.0.1", port, &error)
                                   : (error = kNotInitialised, false);
        if (connected && socket.framedSend(payload)) {
            std::vector<uint8_t> buffer(replyBytes);
            const auto length = socket.framedReceive(buffer);
            socket.close();
            if (!length)
                return result; // the connection closed before a complete reply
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
        if (expired())
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
    }
}

} // namespace zarn::qxrm::client
