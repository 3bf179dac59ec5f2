#pragma once
// What the service's tests share: the service program of the build tree as a child
// process on a private port, the emulated systems or the firmware fake board behind it, a
// socket that receives its status reports, client processes and the event log.

#include "middle/qxrm/core/tests/client_line.h"
#include "middle/qxrm/service/event_messages.h"
#include "platform/eventlog/eventlog.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace zarn::qxrm::service::test {

using qxrm::test::ClientResult;
using qxrm::test::parseClientLine;

// Every case starts as in a test process of its own: empty registry, event log and unit
// folder, a fresh object namespace, none of the settings the cases give the service and
// its board libraries through the environment, and an empty scratch folder.
class QxRmServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
};

std::filesystem::path testsDir();
std::filesystem::path serviceProgram();

// A loopback port nobody listens on; also set as $ZARN_RM_PORT for the children.
uint16_t usePrivatePort();

// HKLM SOFTWARE\Zarn\Drivers with one library, and $ZarnDir with the two emulated systems.
void useEmulatedSystems();
void useDriver(const std::string& library);

// A datagram socket named by $NOTIFY_SOCKET, so the children run as the service.
class NotifySocket {
public:
    NotifySocket();
    ~NotifySocket();
    // The next status message, or nothing in time.
    std::optional<std::string> next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads messages until one contains `text`; false when none did in time.
    bool waitFor(const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// Runs the test client to its end; one result a line of its output.
std::vector<ClientResult> runClient(const std::vector<std::string>& ops);

// Reads the child's lines until one equals `line`; every line read is added to `seen`.
bool readUntil(zarn::test::ChildProcess& child, const std::string& line,
               std::vector<std::string>& seen,
               std::chrono::milliseconds timeout = std::chrono::seconds(15));

// The service's records of the event log, oldest first.
std::vector<evlog::EventRecord> serviceEvents();

} // namespace zarn::qxrm::service::test
