/*
 * Gives a test a server inside its own process and points the client library at it. startServer()
 * first writes the systems, the failing position and the port to the environment, then builds and
 * starts the server on that same port, so client calls belong after it. The core's messages arrive
 * through a callback in log_, which logged() copies under the same mutex.
 */
#pragma once
// A resource-manager server of the test's own, on a free loopback port, over the stand-in
// dispatcher (or the real one), reached through QxRmDLL in this process.

#include "middle/qxrm/core/rm_server.h"
#include "middle/qxrm/core/tests/client_line.h"
#include "middle/qxrmproto/sync_socket.h"
#include "platform/system/module.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zarn::qxrm::test {

using zarn::test::ChildProcess;

// Port 0 lets the system choose a port, whose number is then read back from the probe.
inline uint16_t freePort() {
    CWizSyncSocket probe;
    probe.openListening(0);
    return probe.localPort();
}

inline std::filesystem::path testsDir() {
    return zarn::test::binDir().parent_path() / "tests";
}

class CoreFixture : public ::testing::Test {
protected:
    // Each system is written as type:channels:bits. A failOpen of 0 or more is the position that
    // cannot be opened; -1 lets all open.
    struct Setup {
        std::string systems = "0x801:2:8,0x802:4:12";
        int failOpen = -1;
        uint32_t requestTimeoutMs = 30000;
        std::string dispatcher = "QxRmTestDisp.dll";
    };

    void startServer(const Setup& setup) {
        ::setenv("QXRM_FAKE_SYSTEMS", setup.systems.c_str(), 1);
        // The environment outlasts the fixture, so a position set by an earlier test has to be
        // removed explicitly.
        if (setup.failOpen >= 0)
            ::setenv("QXRM_FAKE_FAIL_OPEN", std::to_string(setup.failOpen).c_str(), 1);
        else
            ::unsetenv("QXRM_FAKE_FAIL_OPEN");
        port_ = freePort();
        ::setenv("ZARN_RM_PORT", std::to_string(port_).c_str(), 1);
        WorkerOptions options;
        options.port = port_;
        options.requestTimeoutMs = setup.requestTimeoutMs;
        options.core.dispatcherModule = setup.dispatcher;
        options.core.log = [this](uint32_t id, const std::string& text) {
            std::lock_guard guard(logLock_);
            log_.push_back(std::to_string(id) + " " + text);
        };
        server_ = std::make_unique<QxRmServer>(std::move(options));
        ASSERT_TRUE(server_->start()) << server_->error();
    }
    void startServer() { startServer(Setup{}); }

    // The log callback uses logLock_ and log_, which are declared after server_ and so destroyed
    // before it; the server therefore has to end here, while both still exist.
    void TearDown() override { server_.reset(); }

    QxRmCore& core() { return server_->core(); }

    // How often the stand-in dispatcher was asked to count.
    int countCalls() {
        if (!fake_.valid())
            fake_ = sys::Module::load("QxRmTestDisp.dll");
        auto fn = fake_.entry<int (*)()>("QxRmTestDispCountCalls");
        return fn != nullptr ? fn() : -1;
    }

    std::vector<std::string> logged() {
        std::lock_guard guard(logLock_);
        return log_;
    }

    uint16_t port_ = 0;
    std::unique_ptr<QxRmServer> server_;
    sys::Module fake_;
    std::mutex logLock_;
    std::vector<std::string> log_;
};

} // namespace zarn::qxrm::test
