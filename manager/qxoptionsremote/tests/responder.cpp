/*
 * Runs the test instrument as a child process for the lifetime of one object, and offers a port at
 * which nothing answers. The constructor waits for the child's line with its two ports, so
 * discovery aimed afterwards finds it listening. The child appends to a log file, which is read
 * afresh on each request.
 */
#include "manager/qxoptionsremote/tests/responder.h"

#include "platform/testsupport/test_environment.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Responder::Responder(std::vector<std::string> options) {
    static std::atomic<int> serial{0};
    // The serial keeps the logs of one process apart: responder1.log, responder2.log.
    logPath_ =
        (zarn::test::testRoot() / ("responder" + std::to_string(++serial) + ".log")).string();
    options.push_back("--log");
    options.push_back(logPath_);
    child_ = std::make_unique<zarn::test::ChildProcess>(ZARN_RESPONDER_PATH, options);
    const auto line = child_->readLine();
    unsigned udp = 0, tcp = 0;
    if (!line || std::sscanf(line->c_str(), "ready udp=%u tcp=%u", &udp, &tcp) != 2)
        ADD_FAILURE() << "the responder did not start: " << line.value_or("(nothing)");
    udp_ = uint16_t(udp);
    tcp_ = uint16_t(tcp);
}

Responder::~Responder() {
    // The child serves without end, so it is killed, then waited for so that no zombie remains.
    child_->kill(SIGKILL);
    child_->wait();
}

std::string Responder::target() const {
    return "127.0.0.1:" + std::to_string(udp_);
}

void Responder::aimDiscovery() const {
    setenv("ZARN_DISCOVERY_TARGET", target().c_str(), 1);
}

std::vector<std::string> Responder::log() const {
    std::vector<std::string> lines;
    std::ifstream in(logPath_);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

SilentPort::SilentPort() {
    // Port 0 lets the kernel choose; getsockname then tells which port it was.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
}

SilentPort::~SilentPort() {
    ::close(fd_);
}

std::string SilentPort::target() const {
    return "127.0.0.1:" + std::to_string(port_);
}
