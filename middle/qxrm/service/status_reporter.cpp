/*
 * Turns service states into systemd notify messages and sends each as one datagram on a fresh
 * socket. The constructor copies the socket path once and report uses that copy, whereas
 * managerPresent reads the environment anew at each call.
 */
#include "middle/qxrm/service/status_reporter.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarn::qxrm::service {
namespace {

const char* notifySocket() {
    const char* path = std::getenv("NOTIFY_SOCKET");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

const char* messageFor(ServiceState state) {
    switch (state) {
    // Lines are separate assignments. READY=1 goes out with Running alone, as systemd holds back
    // units ordered after this one until it arrives.
    case ServiceState::StartPending:
        return "STATUS=Starting";
    case ServiceState::Running:
        return "READY=1\nSTATUS=Running";
    case ServiceState::StopPending:
        return "STOPPING=1\nSTATUS=Stopping";
    case ServiceState::Stopped:
        return "STATUS=Stopped";
    }
    return "";
}

} // namespace

StatusReporter::StatusReporter(bool consoleMode) : consoleMode_(consoleMode) {
    if (const char* path = notifySocket())
        socketPath_ = path;
}

bool StatusReporter::managerPresent() {
    return notifySocket() != nullptr;
}

bool StatusReporter::report(ServiceState state) {
    if (consoleMode_)
        return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero and be absolute or abstract ("@name").
    if (socketPath_.empty() || socketPath_.size() >= sizeof address.sun_path ||
        (socketPath_[0] != '/' && socketPath_[0] != '@'))
        return false;
    std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
    // The length counts the name exactly, because in an abstract name trailing zeros would be part
    // of the name.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath_.size());
    if (socketPath_[0] == '@')
        address.sun_path[0] = '\0'; // abstract socket name
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const char* message = messageFor(state);
    const ssize_t sent = ::sendto(fd, message, std::strlen(message), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    return sent == static_cast<ssize_t>(std::strlen(message));
}

} // namespace zarn::qxrm::service
