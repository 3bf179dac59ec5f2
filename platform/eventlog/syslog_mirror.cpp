/*
 * Formats a report as one syslog line and sends it as a single datagram to the log daemon's local
 * socket. Each call builds its own message and opens its own socket, so concurrent reports share
 * no state here. Every failure just drops the copy, and the caller is not told.
 */
#include "platform/eventlog/syslog_mirror.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

namespace zarn::evlog::detail {

namespace {
constexpr size_t kMaxMessage = 8192;
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
} // namespace

// Facility and severity are combined in one number: LOG_USER is 8 and LOG_ERR is 3, so an error
// gives 11. A value outside the named types falls through to information.
int syslogPriority(EventType type) {
    switch (type) {
    case EventType::Error:
        return LOG_USER | LOG_ERR;
    case EventType::Warning:
    case EventType::AuditFailure:
        return LOG_USER | LOG_WARNING;
    case EventType::AuditSuccess:
        return LOG_USER | LOG_NOTICE;
    case EventType::Information:
        break;
    }
    return LOG_USER | LOG_INFO;
}

// The message is put together and sent here rather than through syslog(3): that call blocks
// while the daemon's queue is full, and its identity is one per process, which reports of
// several sources from several threads would race on.
void mirrorToSyslog(const std::string& source, EventType type, uint32_t timeGenerated,
                    const std::string& text) {
    const char* configured = std::getenv("ZARN_SYSLOG_SOCKET");
    const char* socketPath =
        configured != nullptr && configured[0] != '\0' ? configured : "/dev/log";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as the field leaves no room for the closing zero, so it is refused before the
    // copy below.
    if (std::strlen(socketPath) >= sizeof address.sun_path)
        return;
    std::strcpy(address.sun_path, socketPath);

    const time_t t = static_cast<time_t>(timeGenerated);
    tm local{};
    ::localtime_r(&t, &local);
    char stamp[32];
    // The month names come from a fixed table, so the stamp does not change with the locale. The
    // day is padded with a blank, as in "Nov  5".
    std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon % 12],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string message = "<" + std::to_string(syslogPriority(type)) + ">" + stamp + " " + source +
                          "[" + std::to_string(::getpid()) + "]: " + text;
    if (message.size() > kMaxMessage)
        message.resize(kMaxMessage);

    // The socket does not block: when the daemon's queue is full the send fails at once and the
    // message is lost.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    (void)::sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
}

} // namespace zarn::evlog::detail
