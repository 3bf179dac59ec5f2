// Board set-up against the real kernel host: links and indices, the board table that user
// mode lists, boards that fail to start, and the board table's limit per driver.
#include "boards/kernelspace/common/ioctl_codes.h"
#include "boards/kernelspace/tests/driver_client.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace qxk::test;
using ksim::test::HostProcess;
using ksim::test::runWithNamespace;

namespace {

qxk::QXBOARDENTRY entryAt(const Answer& answer, size_t index) {
    qxk::QXBOARDENTRY entry{};
    std::memcpy(&entry, answer.output.data() + index * sizeof entry, sizeof entry);
    return entry;
}

std::string ctl(const std::vector<std::string>& args, int expectedExit = 0) {
    std::vector<std::string> full{"ctl"};
    full.insert(full.end(), args.begin(), args.end());
    const auto run = runWithNamespace(zarn::test::binDir() / "zarnksim", full);
    EXPECT_EQ(run.exitCode, expectedExit) << run.output;
    return run.output;
}

// {count, changed} after clearing the changed flag; the flag reads 0 until a board changes.
uint32_t boardCount(const Device& device) {
    EXPECT_EQ(device.control(0x800, {}, 0).status, kSuccess);
    const Answer answer = device.control(0x800, {}, 8);
    EXPECT_EQ(answer.field(1), 0u);
    return answer.field(0);
}

TEST(BoardSetup, LinksIndicesListAndFailedBoards) {
    HostProcess host("QxMirrowWdf pci 0x1234\n"
                     "QxMirrowWdf pci 0x1235 bars=2\n" // one BAR short: not started
                     "QxMirrowWdf pci 0x1236 irq=0\n"  // no interrupt: not started
                     "QxMirrowWdf pci 0x1237 ready=never\n"
                     "QxMirrowWdf pcie 0x1238 caps=3\n"
                     "QxMirrowWdf pcie 0x1239 header=2\n"
                     "QxUlmoWdf pcie 0x2001\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    const std::string log = host.errorOutput();
    EXPECT_NE(log.find("line 2: board QxMirrowWdf failed to start: 0xC0000182"), std::string::npos)
        << log;
    EXPECT_NE(log.find("line 3: board QxMirrowWdf failed to start: 0xC0000182"), std::string::npos)
        << log;

    Device first("QxMirrowWDF00");
    ASSERT_TRUE(first.open());
    EXPECT_TRUE(Device("QxMirrowWDF01").open());
    EXPECT_TRUE(Device("QxUlmoWDF00").open());
    EXPECT_FALSE(Device("QxMirrowWDF04").open());

    char list[512] = {};
    ASSERT_GT(KsimGetDeviceInterfaces("{781EF630-72B2-11D2-B852-00C04FAD5171}", list, sizeof list),
              0u);
    std::vector<std::string> names;
    for (const char* p = list; *p != 0; p += std::strlen(p) + 1)
        names.emplace_back(p);
    // Every started board, and only those, offers the interface, and opens through it.
    ASSERT_EQ(names.size(), 5u) << list;
    for (const std::string& name : names) {
        EXPECT_NE(name.find("{781EF630-72B2-11D2-B852-00C04FAD5171}"), std::string::npos);
        EXPECT_TRUE(Device(name.substr(4)).open()) << name;
    }

    EXPECT_EQ(boardCount(first), 4u);
    const Answer listed = first.control(0x801, {}, 640);
    ASSERT_EQ(listed.status, kSuccess);
    ASSERT_EQ(listed.bytes, 4 * 64u);
    struct Expected {
        uint16_t deviceId;
        uint32_t kind;
        const char* name;
    } expected[] = {{0x1234, 1, "QxMirrowWDF00"},
                    {0x1237, 1, "QxMirrowWDF01"},
                    {0x1238, 2, "QxMirrowWDF02"}, // PCI Express behind three capabilities
                    {0x1239, 2, "QxMirrowWDF03"}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].name);
        const qxk::QXBOARDENTRY entry = entryAt(listed, i);
        EXPECT_EQ(entry.deviceId, expected[i].deviceId);
        EXPECT_EQ(entry.bridgeKind, expected[i].kind);
        EXPECT_EQ(entry.boardId, 0x400 + i);
        EXPECT_STREQ(entry.name, expected[i].name);
    }
    EXPECT_EQ(boardCount(Device("QxUlmoWDF00")), 1u); // each driver has its own table

    // Removing the first board frees index 0 for the next arrival; both set the flag.
    ctl({"remove", "QxMirrowWDF00"});
    Device second("QxMirrowWDF01");
    Answer count = second.control(0x800, {}, 8);
    EXPECT_EQ(count.field(0), 3u);
    EXPECT_EQ(count.field(1), 1u);
    EXPECT_EQ(boardCount(second), 3u);
    EXPECT_NE(ctl({"add", "QxMirrowWdf pci 0x1240"}).find("QxMirrowWDF00"), std::string::npos);
    count = second.control(0x800, {}, 8);
    EXPECT_EQ(count.field(0), 4u);
    EXPECT_EQ(count.field(1), 1u);
    const Answer relisted = second.control(0x801, {}, 64);
    EXPECT_EQ(entryAt(relisted, 0).deviceId, 0x1240);
    EXPECT_STREQ(entryAt(relisted, 0).name, "QxMirrowWDF00");

    // A power cycle enters D0 again: the flag is set, the board keeps its one slot.
    EXPECT_EQ(boardCount(second), 4u);
    ctl({"power", "QxMirrowWDF01"});
    count = second.control(0x800, {}, 8);
    EXPECT_EQ(count.field(0), 4u);
    EXPECT_EQ(count.field(1), 1u);
}

// Listing runs without a lock while other boards arrive and leave; the host, built with the
// thread checker, stops on any race between the two.
TEST(BoardSetup, ListingWhileBoardsArriveAndLeave) {
    HostProcess host("QxMirrowMaxWdf pcie 0x4001\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    std::atomic<bool> stop{false};
    std::atomic<int> listed{0};
    std::thread lister([&] {
        Device device("QxMirrowMaxWDF00");
        while (!stop.load()) {
            const Answer answer = device.control(0x801, {}, 640);
            const Answer link = device.control(0x827, {}, 10);
            if (answer.status != kSuccess || link.status != kSuccess)
                return;
            for (size_t i = 0; i < answer.bytes / 64; ++i) {
                const qxk::QXBOARDENTRY entry = entryAt(answer, i);
                if (entry.bridgeKind != 2 || entry.deviceId < 0x4001 || entry.deviceId > 0x4009)
                    return;
            }
            listed.fetch_add(1);
        }
    });
    for (int round = 0; round < 8; ++round) {
        const std::string id = "0x400" + std::to_string(2 + round % 8);
        const std::string output = ctl({"add", "QxMirrowMaxWdf pcie " + id});
        const auto name = output.find("QxMirrowMaxWDF");
        if (name == std::string::npos) {
            ADD_FAILURE() << output << host.errorOutput();
            break;
        }
        ctl({"remove", output.substr(name, 16)});
    }
    stop.store(true);
    lister.join();
    EXPECT_GT(listed.load(), 0);
    EXPECT_EQ(boardCount(Device("QxMirrowMaxWDF00")), 1u) << host.errorOutput();
}

TEST(BoardSetup, BoardBeyondTheTableIsRefused) {
    struct Case {
        const char* driver;
        const char* link;
        unsigned slots;
    } cases[] = {{"QxQuintalWdf", "QxWyvraWDF", 20}, {"QxFendraPlusWdf", "QxFendraPlusWDF", 32}};
    std::string bus;
    for (const Case& c : cases)
        for (unsigned i = 0; i < c.slots; ++i)
            bus += std::string(c.driver) + " pcie 0x" + std::to_string(3000 + i) + "\n";
    HostProcess host(bus);
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        char last[32];
        std::snprintf(last, sizeof last, "%s%02u", c.link, c.slots - 1);
        Device device(last);
        ASSERT_TRUE(device.open());
        const std::string output = ctl({"add", std::string(c.driver) + " pcie 0x9999"}, 1);
        EXPECT_NE(output.find("0xC000009A"), std::string::npos) << output;
        EXPECT_EQ(boardCount(device), c.slots);
        // The refused board left nothing behind: a freed index is taken by the next one.
        ctl({"remove", last});
        EXPECT_NE(ctl({"add", std::string(c.driver) + " pcie 0x9998"}).find(last),
                  std::string::npos);
    }
}

} // namespace
