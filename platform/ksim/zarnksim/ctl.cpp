/*
 * Sends one `zarnksim ctl` command to the running host and turns the reply into an exit status.
 * The arguments are checked only for a known verb and the right word count, then joined with
 * spaces and sent over a Unix stream socket that carries a single request and a single reply.
 * Status 2 means bad usage, 3 that no complete exchange took place, 1 that the host reported a
 * nonzero status, and 0 success.
 */
#include "platform/ksim/zarnksim/ctl.h"

#include "platform/ksim/protocol.h"

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ksim {

int runControl(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        std::fprintf(stderr, "usage: zarnksim ctl add \"LINE\" | remove LINK | power LINK | log "
                             "LINK on|off|take | port N | flash LINK board|addon OFFSET BYTES | "
                             "stats\n");
        return 2;
    }
    const std::string& verb = arguments[0];
    const bool needsArgument =
        verb == "add" || verb == "remove" || verb == "power" || verb == "port";
    // The count includes the verb, so `log LINK take` is three words. With a wrong count the flag
    // stays false, and since neither `log` nor `flash` is accepted by the general test below, the
    // usage text follows.
    const bool isLog = verb == "log" && arguments.size() == 3;
    const bool isFlash = verb == "flash" && arguments.size() == 5;
    if (!isLog && !isFlash &&
        (!(needsArgument || verb == "stats") || (needsArgument && arguments.size() != 2) ||
         (!needsArgument && arguments.size() != 1))) {
        std::fprintf(stderr, "usage: zarnksim ctl add \"LINE\" | remove LINK | power LINK | log "
                             "LINK on|off|take | port N | flash LINK board|addon OFFSET BYTES | "
                             "stats\n");
        return 2;
    }
    const std::string command = isFlash ? verb + " " + arguments[1] + " " + arguments[2] + " " +
                                              arguments[3] + " " + arguments[4]
                                : isLog         ? verb + " " + arguments[1] + " " + arguments[2]
                                : needsArgument ? verb + " " + arguments[1]
                                                : verb;
    const std::string path = wire::socketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused too, because the copy below also writes the
    // terminating zero.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "zarnksim: no host socket for this namespace\n");
        return 3;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "zarnksim: no host is running in this namespace\n");
        if (fd >= 0)
            ::close(fd);
        return 3;
    }
    wire::Header header;
    std::string body;
    // The chain stops at the first failed step. The size check keeps the copy and the substr below
    // within the body.
    const bool ok = wire::sendMessage(fd, wire::Type::Control, 1, command.data(),
                                      static_cast<uint32_t>(command.size())) &&
                    wire::receiveMessage(fd, header, body) &&
                    body.size() >= sizeof(wire::ReplyHead);
    ::close(fd);
    if (!ok) {
        std::fprintf(stderr, "zarnksim: the host did not answer\n");
        return 3;
    }
    wire::ReplyHead reply;
    // Copied out because the string's bytes need not be aligned for a ReplyHead.
    std::memcpy(&reply, body.data(), sizeof reply);
    const std::string text = body.substr(sizeof reply);
    std::fputs(text.c_str(), reply.status == 0 ? stdout : stderr);
    return reply.status == 0 ? 0 : 1;
}

} // namespace ksim
