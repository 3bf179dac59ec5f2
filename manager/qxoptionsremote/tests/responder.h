#pragma once
// The test instrument (Vxi11TestResponder) started for one test, on 127.0.0.1 only.

#include "platform/testsupport/testhelper/child_process.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Responder {
public:
    // Starts the responder with its options (see its source) and a log of what it received.
    explicit Responder(std::vector<std::string> options = {});
    ~Responder();

    uint16_t udpPort() const { return udp_; }
    uint16_t tcpPort() const { return tcp_; }
    // "127.0.0.1:<udp port>", for $ZARN_DISCOVERY_TARGET.
    std::string target() const;
    // Points discovery of this process at the responder.
    void aimDiscovery() const;
    // The lines the responder logged so far.
    std::vector<std::string> log() const;

private:
    std::string logPath_;
    std::unique_ptr<zarn::test::ChildProcess> child_;
    uint16_t udp_ = 0, tcp_ = 0;
};

// A UDP port on 127.0.0.1 that is bound but never answers, held while the object lives.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    std::string target() const;

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};
