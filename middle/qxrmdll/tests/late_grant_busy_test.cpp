// A caller told -20 never ends up holding a system, when the reply is late because the
// service is busy: an enumeration waits for a board that does not answer (the kernel host is
// held still), with the service's table taken, while "GetSystem" waits for the table.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "middle/qxrmdll/qxrmdll.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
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

int heldBy(pid_t pid, int systems) {
    int held = 0;
    for (int16_t index = 1; index <= systems; ++index) {
        QXSYSTEMSTATE state{};
        if (QxRmGetSystemStateByIndex(index, &state) == 1 && state.State != 0 &&
            state.OwnerProcessId == static_cast<uint32_t>(pid))
            ++held;
    }
    return held;
}

TEST(LateGrantWhileBusy, GetSystemWaitingForTheTableIsGivenBack) {
    test::SimulatedSystemsUnderTest systems;
    ASSERT_TRUE(systems.start());
    const int32_t count = QxRmInitialize();
    ASSERT_GT(count, 0);
    const std::optional<pid_t> host = kernelHost();
    ASSERT_TRUE(host);

    ::kill(*host, SIGSTOP);
    // The enumeration asks the boards and waits for them with the table taken.
    auto enumeration = std::async(std::launch::async, [] { return QxRmReInitialize(0); });
    std::this_thread::sleep_for(milliseconds(500));
    uint32_t handle = 0;
    const auto start = Clock::now();
    const int32_t status = QxRmGetSystem(0, 0, 0, &handle, 0);
    const auto took = Clock::now() - start;
    const bool stillEnumerating =
        enumeration.wait_for(milliseconds(0)) == std::future_status::timeout;
    ::kill(*host, SIGCONT);
    EXPECT_TRUE(stillEnumerating);
    EXPECT_EQ(status, qxdrv::kErrRmTimeout);
    EXPECT_GE(took, milliseconds(3000));
    EXPECT_EQ(enumeration.get(), count);

    // The waiting "GetSystem" is served after the enumeration; what it grants is given back.
    const auto end = Clock::now() + milliseconds(5000);
    while (Clock::now() < end &&
           (QxRmGetAvailableSystems() != count || heldBy(::getpid(), count) != 0))
        std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(QxRmGetAvailableSystems(), count);
    EXPECT_EQ(heldBy(::getpid(), count), 0);
}

} // namespace
} // namespace zarn::qxrm
