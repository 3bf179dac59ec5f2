// Client processes killed while they hold what a process can hold on a board: the board-state
// mapping, a registered event, a DMA buffer and a transfer into it that is still running.
// The host and the board must come back to where they were.
#include "boards/kernelspace/tests/driver_client.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

using namespace qxk::test;
using ksim::test::Child;
using ksim::test::HostProcess;

namespace {

constexpr const char* kLink = "QxBrenthWDF00";

std::map<std::string, long> hostStats() {
    const auto run =
        ksim::test::runWithNamespace(zarn::test::binDir() / "zarnksim", {"ctl", "stats"});
    std::map<std::string, long> values;
    std::istringstream lines(run.output);
    std::string name;
    long value;
    while (lines >> name >> value)
        values[name] = value;
    return values;
}

std::filesystem::path client() {
    return zarn::test::binDir() / "../tests/qxk_board_client";
}

TEST(BoardProcessDeath, KilledHoldersLeaveTheHostAndTheBoardAsTheyWere) {
    // 64 KiB at 1 MB/s: a transfer runs for about 64 ms, so most clients die during one.
    HostProcess host("QxFendraWdf pcie 0x1234 dma-rate=1\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    std::mt19937 random(100);
    int ready = 0;
    auto round = [&](int processes) {
        for (int i = 0; i < processes; ++i) {
            Child child(client(), {"transfer", kLink});
            // Half die once they hold everything, the others at a random point on the way.
            if (i % 2 == 0) {
                const std::string line = child.readLine(10000);
                EXPECT_EQ(line, "ready");
                ready += line == "ready";
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
            }
            child.kill();
        }
    };
    const char* kept[] = {"processes",      "regions",          "user-mappings",
                          "physical-pages", "host-descriptors", "host-shared-mappings"};
    round(4); // the host's threads and caches settle first
    std::map<std::string, long> baseline;
    for (int i = 0; i < 100 && baseline.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        baseline = hostStats();
    }
    ASSERT_GT(baseline["host-descriptors"], 0);
    ready = 0;
    round(100);
    EXPECT_EQ(ready, 50);
    std::map<std::string, long> after;
    bool settled = false;
    for (int i = 0; i < 500 && !settled; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = hostStats();
        settled = true;
        for (const char* name : kept)
            settled = settled && after[name] <= baseline[name];
    }
    for (const char* name : kept)
        EXPECT_LE(after[name], baseline[name]) << name;

    // The board's ten process entries are free: ten new processes each get one.
    std::vector<std::unique_ptr<Child>> holders;
    for (int i = 0; i < 10; ++i) {
        holders.push_back(
            std::make_unique<Child>(client(), std::vector<std::string>{"hold", kLink}));
        const std::string line = holders.back()->readLine(5000);
        EXPECT_EQ(line.rfind("held 0x", 0), 0u) << line;
        EXPECT_NE(line.substr(5, 10), "0x00000000") << line; // mapped: it has an entry
        EXPECT_EQ(line.substr(line.size() - 2), " 1") << line;
    }
    holders.clear();

    // And the next process's transfer is accepted and runs.
    Device device(kLink);
    const Answer buffer = device.control(0x833, {4096}, 8);
    ASSERT_EQ(buffer.field(0), 1u);
    const Answer transfer = device.control(0x835, {buffer.field(1), 4096, 0, 0, 0}, 20);
    EXPECT_EQ(transfer.status, kSuccess);
    EXPECT_EQ(transfer.field(0), 1u);
    EXPECT_EQ(device.control(0x834, {buffer.field(1)}, 4).field(0), 1u);
}

} // namespace
