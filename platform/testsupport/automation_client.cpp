#include "platform/testsupport/automation_client.h"

#include <chrono>
#include <cstdio>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zarn::test {

std::string askAutomation(const std::string& socketPath, const std::string& request) {
    // Until the program listens: retried often, so that a case goes on as soon as it does.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < giveUp) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // A program that stops answering (a hang, an endless pump) fails the request instead
        // of holding the test until the test driver's time-out.
        timeval limit{120, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::string line = request + "\n";
        std::string answer;
        if (::write(fd, line.data(), line.size()) == ssize_t(line.size())) {
            char c = 0;
            while (::read(fd, &c, 1) == 1 && c != '\n')
                answer.push_back(c);
        }
        ::close(fd);
        return answer;
    }
    return {};
}

} // namespace zarn::test
