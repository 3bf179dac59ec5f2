// A caller told -20 never ends up holding a system. The real service, over the default
// emulated systems, is held still while a request waits for it, so that its reply comes
// after the caller's limit: the grant it then makes is given back by the client library, and
// a request whose client has closed its connection in the meantime is not granted at all.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrm/testsupport/service_under_test.h"
#include "middle/qxrmdll/qxrmdll.h"
#include "middle/qxrmproto/protocol.h"
#include "middle/qxrmproto/sync_socket.h"
#include "platform/testsupport/test_environment.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zarn::qxrm {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The caller's limit for a reply, and how long the service is held past it.
constexpr milliseconds kLimit{3000};
constexpr milliseconds kHeldPastTheLimit{1500};

class LateGrant : public testing::Test {
protected:
    void SetUp() override {
        const fs::path demo = test::sourceDir() / "boards/userspace/qxdemo/config";
        ASSERT_TRUE(test::ServiceUnderTest::configure(demo / "Zarn_VS.xml", demo / "qxdemo.reg"));
        ASSERT_TRUE(service_.start(test::ServiceProgram::debugService(test::binDir() / "QxRm")));
        systems_ = QxRmInitialize();
        ASSERT_GT(systems_, 0);
        ASSERT_EQ(QxRmGetAvailableSystems(), systems_);
    }

    // Systems that this process holds, by the service's table.
    int heldByThisProcess() {
        int held = 0;
        for (int16_t index = 1; index <= systems_; ++index) {
            QXSYSTEMSTATE state{};
            if (QxRmGetSystemStateByIndex(index, &state) == 1 && state.State != 0 &&
                state.OwnerProcessId == static_cast<uint32_t>(::getpid()))
                ++held;
        }
        return held;
    }

    // Waits until every system is free again, or `patience` has passed: the late grant is
    // given back shortly after the service answers.
    bool allFreeWithin(milliseconds patience) {
        const auto end = Clock::now() + patience;
        do {
            if (QxRmGetAvailableSystems() == systems_ && heldByThisProcess() == 0)
                return true;
            std::this_thread::sleep_for(milliseconds(50));
        } while (Clock::now() < end);
        return false;
    }

    // Runs `call` with the service held still until `kHeldPastTheLimit` after the caller's
    // limit; answers the call's status.
    int32_t withServiceHeld(const std::function<int32_t()>& call) {
        service_.suspend();
        std::thread release([this] {
            std::this_thread::sleep_for(kLimit + kHeldPastTheLimit);
            service_.resume();
        });
        const auto start = Clock::now();
        const int32_t status = call();
        took_ = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        release.join();
        return status;
    }

    test::ServiceUnderTest service_;
    int32_t systems_ = 0;
    milliseconds took_{};
};

TEST_F(LateGrant, GetSystemAnsweredLateIsGivenBack) {
    uint32_t handle = 0x1234;
    EXPECT_EQ(withServiceHeld([&] { return QxRmGetSystem(0, 0, 0, &handle, 0); }),
              qxdrv::kErrRmTimeout);
    EXPECT_EQ(handle, 0x1234u);
    EXPECT_GE(took_, kLimit);
    EXPECT_LT(took_, kLimit + kHeldPastTheLimit);
    EXPECT_TRUE(allFreeWithin(milliseconds(5000)));
    // And the service lends the first system again, to whoever asks.
    ASSERT_EQ(QxRmGetSystem(0, 0, 0, &handle, 1), 1);
    EXPECT_EQ(QxRmFreeSystem(handle), 1);
}

TEST_F(LateGrant, LockAnsweredLateIsGivenBack) {
    uint32_t handle = 0;
    ASSERT_EQ(QxRmGetSystem(0, 0, 0, &handle, 0), 1);
    ASSERT_EQ(QxRmFreeSystem(handle), 1);
    EXPECT_EQ(withServiceHeld([&] { return QxRmLockSystem(handle); }), qxdrv::kErrRmTimeout);
    EXPECT_TRUE(allFreeWithin(milliseconds(5000)));
}

// A client of the protocol that gives up and closes its connection before the service has
// read its request: the service grants nothing to it.
TEST_F(LateGrant, RequestOfAClosedConnectionIsNotGranted) {
    const uint16_t port = static_cast<uint16_t>(std::atoi(std::getenv("ZARN_RM_PORT")));
    service_.suspend();
    {
        CWizSyncSocket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(
            ::connect(client.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const Request request{.command = Command::GetSystem,
                              .processId = static_cast<uint32_t>(::getpid())};
        ASSERT_TRUE(client.framedSend(encodeRequest(request)));
    }
    service_.resume();
    // The service reads the request at once; a grant would show by then.
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(QxRmGetAvailableSystems(), systems_);
    EXPECT_EQ(heldByThisProcess(), 0);
}

} // namespace
} // namespace zarn::qxrm
