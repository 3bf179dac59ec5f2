/*
 * Prepares the surroundings of a service process and reads back what it does. SetUp clears what an
 * earlier case left behind; the port, driver and socket helpers then put their settings into the
 * registry and the environment, so they must run before the child that is to see them is started.
 * Results come back over three paths: status datagrams through NotifySocket, output lines through
 * runClient and readUntil, and records through serviceEvents. The waiting helpers report a timeout
 * as a missing value or false, which leaves the verdict to the test.
 */
#include "middle/qxrm/service/tests/service_fixture.h"

#include "middle/qxrm/service/service_identity.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarn::qxrm::service::test {
namespace fs = std::filesystem;

void QxRmServiceTest::SetUp() {
    zarn::test::freshCaseState();
    // The environment belongs to the test process and outlives a case, so a variable left set
    // would reach the children of the next one.
    for (const char* name : {"ZARN_RM_PORT", "NOTIFY_SOCKET", "ZarnDir", "QXFWFAKE_LOG",
                             "QXFWFAKE_UPDATES", "QXFWFAKE_UPDATE_MS", "QXFWFAKE_SYSTEMS"})
        ::unsetenv(name);
    for (const char* scratch : {"zarn", "home", "board-calls.log", "notify.sock"})
        fs::remove_all(zarn::test::testRoot() / scratch);
}

fs::path testsDir() {
    return zarn::test::binDir().parent_path() / "tests";
}

fs::path serviceProgram() {
    return zarn::test::binDir() / "QxRm";
}

uint16_t usePrivatePort() {
    // The address leaves the port at 0, so the kernel picks a free one and getsockname tells
    // which. The socket is closed again because the service has to bind the port itself; the
    // number is found free, not reserved.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    const uint16_t port = ntohs(address.sin_port);
    ::setenv("ZARN_RM_PORT", std::to_string(port).c_str(), 1);
    return port;
}

void useDriver(const std::string& library) {
    reg::Registry::instance().setValue(reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers",
                                       reg::Value::dword(library, 1));
}

void useEmulatedSystems() {
    useDriver("QxDemo.dll");
    const fs::path zarnDir = zarn::test::testRoot() / "zarn";
    fs::create_directories(zarnDir);
    fs::copy_file(zarn::test::sourceDir() / "middle/qxrm/service/tests/data/Zarn_VS.xml",
                  zarnDir / "Zarn_VS.xml", fs::copy_options::overwrite_existing);
    ::setenv("ZarnDir", zarnDir.c_str(), 1);
}

NotifySocket::NotifySocket() : path_(zarn::test::testRoot() / "notify.sock") {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the array is copied, so the zeroed address keeps its terminator.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    ::unlink(path_.c_str());
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::setenv("NOTIFY_SOCKET", path_.c_str(), 1);
}

NotifySocket::~NotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
    ::unlink(path_.c_str());
}

std::optional<std::string> NotifySocket::next(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    // Both a timeout (0) and an error (-1) count as no message.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1)
        return std::nullopt;
    char buffer[512];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
}

// Messages that do not match are consumed and dropped, so wait for texts in the order in which
// they are sent.
bool NotifySocket::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Rounding down or a deadline that has just passed can make the rest 0 or negative, and
        // poll takes a negative timeout as "wait forever"; hence at least 1 ms.
        const auto message = next(std::max(left, std::chrono::milliseconds(1)));
        if (message && message->find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::vector<ClientResult> runClient(const std::vector<std::string>& ops) {
    zarn::test::ChildProcess client(testsDir() / "qxrm_test_client", ops);
    std::vector<ClientResult> lines;
    // Lines that do not parse are skipped, so there can be fewer results than operations; check
    // the size before indexing.
    while (auto line = client.readLine(std::chrono::seconds(20)))
        if (auto parsed = parseClientLine(*line))
            lines.push_back(*parsed);
    client.wait();
    return lines;
}

// The whole line must match. Earlier entries of `seen` are kept, so one list can collect over
// several calls, and on success the matching line is its last entry.
bool readUntil(zarn::test::ChildProcess& child, const std::string& line,
               std::vector<std::string>& seen, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto next = child.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        if (!next)
            return false;
        seen.push_back(*next);
        if (*next == line)
            return true;
    }
    return false;
}

std::vector<evlog::EventRecord> serviceEvents() {
    std::vector<evlog::EventRecord> mine;
    for (auto& record : evlog::readLog(kEventLogName))
        if (record.source == kServiceName)
            mine.push_back(std::move(record));
    // readLog delivers the newest record first; the tests index from the oldest.
    std::reverse(mine.begin(), mine.end());
    return mine;
}

} // namespace zarn::qxrm::service::test
