// A caller told -20 never ends up holding a system, when the reply is late because the
// service is busy: an enumeration waits for boards that do not answer (the kernel host is held
// still) with the service's table taken, while "GetSystem" waits for the table. What is granted
// then is given back by the client library; a client that has closed its connection by then
// is granted nothing.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "middle/qxrmdll/qxrmdll.h"
#include "middle/qxrmproto/protocol.h"
#include "middle/qxrmproto/sync_socket.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zarn::qxrm {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The kernel host this test started: the child process named zarnksim.
std::optional<pid_t> kernelHost() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        int parent = 0;
        char state = 0;
        std::istringstream rest(line.substr(close + 2));
        rest >> state >> parent;
        if (parent == ::getpid() && line.substr(open + 1, close - open - 1) == "zarnksim")
            return static_cast<pid_t>(std::stoi(line.substr(0, open)));
    }
    return std::nullopt;
}

class LateGrantWhileBusy : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(systems_.start());
        count_ = QxRmInitialize();
        ASSERT_GT(count_, 0);
        host_ = kernelHost();
        ASSERT_TRUE(host_);
    }
    void TearDown() override {
        if (host_)
            ::kill(*host_, SIGCONT);
    }

    // Holds the boards still and starts an enumeration, which then waits for them with the
    // service's table taken.
    void stallEnumeration() {
        ASSERT_TRUE(test::stopProcess(*host_));
        enumeration_ = std::async(std::launch::async, [] { return QxRmReInitialize(0); });
        // Time for the enumeration to reach the service and take its table before the case's
        // own request, with room for a loaded machine: the boards stay still until released.
        std::this_thread::sleep_for(milliseconds(2000));
    }
    // Lets the boards go on; the enumeration ends, and then the requests that waited for the
    // table are served.
    void releaseEnumeration() {
        ASSERT_TRUE(enumeration_.valid());
        EXPECT_EQ(enumeration_.wait_for(milliseconds(0)), std::future_status::timeout)
            << "the enumeration was over before the boards went on";
        ::kill(*host_, SIGCONT);
        EXPECT_EQ(enumeration_.get(), count_);
    }

    int heldByThisProcess() {
        int held = 0;
        for (int16_t index = 1; index <= count_; ++index) {
            QXSYSTEMSTATE state{};
            if (QxRmGetSystemStateByIndex(index, &state) == 1 && state.State != 0 &&
                state.OwnerProcessId == static_cast<uint32_t>(::getpid()))
                ++held;
        }
        return held;
    }
    // Every system free and none held by this process, within `patience`.
    bool allFreeWithin(milliseconds patience) {
        const auto end = Clock::now() + patience;
        do {
            if (QxRmGetAvailableSystems() == count_ && heldByThisProcess() == 0)
                return true;
            std::this_thread::sleep_for(milliseconds(50));
        } while (Clock::now() < end);
        return false;
    }

    test::SimulatedSystemsUnderTest systems_;
    int32_t count_ = 0;
    std::optional<pid_t> host_;
    std::future<int32_t> enumeration_;
};

TEST_F(LateGrantWhileBusy, GetSystemWaitingForTheTableIsGivenBack) {
    stallEnumeration();
    uint32_t handle = 0;
    const auto start = Clock::now();
    EXPECT_EQ(QxRmGetSystem(0, 0, 0, &handle, 0), qxdrv::kErrRmTimeout);
    EXPECT_GE(Clock::now() - start, milliseconds(3000));
    releaseEnumeration();
    EXPECT_TRUE(allFreeWithin(milliseconds(5000)));
}

TEST_F(LateGrantWhileBusy, LockWaitingForTheTableIsGivenBack) {
    uint32_t handle = 0;
    ASSERT_EQ(QxRmGetSystem(0, 0, 0, &handle, 0), 1);
    ASSERT_EQ(QxRmFreeSystem(handle), 1);
    stallEnumeration();
    EXPECT_EQ(QxRmLockSystem(handle), qxdrv::kErrRmTimeout);
    releaseEnumeration();
    EXPECT_TRUE(allFreeWithin(milliseconds(5000)));
}

// A client of the protocol that gives up and closes its connection while its request waits
// for the table.
TEST_F(LateGrantWhileBusy, RequestOfAClosedConnectionIsNotGranted) {
    stallEnumeration();
    {
        CWizSyncSocket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(std::atoi(std::getenv("ZARN_RM_PORT"))));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(
            ::connect(client.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const Request request{.command = Command::GetSystem,
                              .processId = static_cast<uint32_t>(::getpid())};
        ASSERT_TRUE(client.framedSend(encodeRequest(request)));
        // The service reads the request, finds that it comes from the process it names, and
        // waits for its table.
        std::this_thread::sleep_for(milliseconds(500));
    }
    releaseEnumeration();
    // Served right after the enumeration; a grant would show by then.
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(QxRmGetAvailableSystems(), count_);
    EXPECT_EQ(heldByThisProcess(), 0);
}

} // namespace
} // namespace zarn::qxrm
