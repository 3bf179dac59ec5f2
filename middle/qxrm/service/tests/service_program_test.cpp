// The service program as a child process: console run, install and removal, start-up
// failures in the event log, the firmware update over the dispatcher, and the service
// under a (test) service manager used by several client processes.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrm/service/command_line.h"
#include "middle/qxrm/service/event_messages.h"
#include "middle/qxrm/service/service_sections.h"
#include "middle/qxrm/service/tests/service_fixture.h"
#include "middle/qxrm/service/usb_notification.h"
#include "platform/sync/waitable.h"

#include <csignal>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace zarn::qxrm::service::test {
namespace {
namespace fs = std::filesystem;
using zarn::test::ChildProcess;

// Whether a live process holds the section (opening it finds it rather than making it).
bool sectionHeld(const std::string& baseName, size_t size, const qxshared::SectionOptions& o) {
    // Opening creates the section when nobody has it, but the temporary object is gone when the
    // statement ends, so a check does not hold on to the section itself.
    return qxshared::SharedSection::openOrCreate(baseName, size, o).existed();
}

// A file that cannot be opened reads as empty text.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks for a part of a line, unlike readUntil, which needs the whole line.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The fixtures in these tests add nothing to the shared one; each exists to give its group of
// cases a suite name of its own.
class QxRmServiceConsole : public QxRmServiceTest {};

TEST_F(QxRmServiceConsole, StartsLendsSystemsAndStopsOnCtrlC) {
    // The driver entry, $ZarnDir and the port must be in place before the service starts, as a
    // child gets its environment at its start.
    useEmulatedSystems();
    usePrivatePort();
    ChildProcess service(serviceProgram(), {"-debug"});
    std::vector<std::string> out;
    ASSERT_TRUE(readUntil(service, "Zarn Resource Manager has started.", out));
    EXPECT_EQ(out.front(), "Debugging Zarn Resource Manager 64.");
    EXPECT_TRUE(
        sectionHeld("QxDisp_Shared_Memory", kDispatcherSectionBytes, {.consultDebugList = true}));
    EXPECT_TRUE(sectionHeld("qxdemo-shared", kDriverSectionBytes, {}));

    // One process holds system 1; another takes system 2, frees it and cannot have 1.
    ChildProcess holder(testsDir() / "qxrm_test_client", {"init", "get", "hold"});
    std::vector<std::string> held;
    ASSERT_TRUE(readUntil(holder, "hold 1 0x0 0", held));
    // Each line ends in the milliseconds the operation took.
    const auto withoutTime = [](const std::string& line) {
        return line.substr(0, line.rfind(' '));
    };
    EXPECT_EQ(withoutTime(held[0]), "init 2 0x0");
    EXPECT_EQ(withoutTime(held[1]), "get 1 0x6000B");
    // System 1 is held, so "get" lends 0x6000C. "get:1" comes after that one is freed: a system is
    // then available, and the refusal concerns system 1 alone rather than an empty pool. "avail"
    // counts the one that is left.
    const auto other = runClient({"init", "count", "get", "free:0x6000C", "get:1", "avail"});
    ASSERT_EQ(other.size(), 6u);
    EXPECT_EQ(other[1].status, 2);
    EXPECT_EQ(other[2].handle, 0x6000Cu);
    EXPECT_EQ(other[3].status, 1);
    EXPECT_EQ(other[4].status, qxdrv::kErrNoFreeSystem);
    EXPECT_EQ(other[5].status, 1);
    // The holder ends without freeing: its system is lent again.
    holder.kill(SIGKILL);
    // The holder must be gone before the next client asks for its system. SIGKILL cannot be
    // caught, so the client had no chance to free anything itself.
    holder.wait();
    const auto after = runClient({"init", "get:1"});
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].status, 1);
    EXPECT_EQ(after[1].handle, 0x6000Bu);

    service.kill(SIGINT);
    // What was printed up to the start message is dropped, so the lines checked below were all
    // read after it.
    out.clear();
    ASSERT_TRUE(readUntil(service, "Zarn Resource Manager has stopped.", out));
    EXPECT_TRUE(contains(out, "Zarn Resource Manager: 2 systems found."));
    // readUntil adds the matching line last, so the entry before it is the line printed directly
    // before "has stopped".
    EXPECT_EQ(out[out.size() - 2], "Stopping Zarn Resource Manager 64.");
    EXPECT_EQ(service.wait(), 0);
    // These checks only mean something after service.wait(): while the process lives, its sections
    // are expected to exist.
    EXPECT_FALSE(
        sectionHeld("QxDisp_Shared_Memory", kDispatcherSectionBytes, {.consultDebugList = true}));
    EXPECT_FALSE(sectionHeld("qxdemo-shared", kDriverSectionBytes, {}));
    EXPECT_FALSE(
        sectionHeld("GlobalCriticalSection-64-32", kCriticalSectionBytes, {.noBuildPrefix = true}));
    // Console runs print their messages instead of logging them.
    EXPECT_TRUE(serviceEvents().empty());
}

class QxRmServiceCommandLine : public QxRmServiceTest {};

TEST_F(QxRmServiceCommandLine, InstallRemoveAndUsage) {
    // ZARN_SYSTEMD_DIR has to be set in the test process, since a path must not be built from a
    // null pointer.
    const fs::path unit =
        fs::path(std::getenv("ZARN_SYSTEMD_DIR")) / "ZarnResourceManager64.service";
    auto result = zarn::test::runProgram(serviceProgram(), {"-install"});
    // Installing counts as a success even though the service could not be started.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "Zarn Resource Manager 64 did not start.\n"
                             "Zarn Resource Manager 64 installed.\n");
    const std::string text = readFile(unit);
    EXPECT_NE(text.find("Type=notify\n"), std::string::npos) << text;
    // The unit must name the program by its canonical path, free of links and relative parts, and
    // in quotes.
    EXPECT_NE(text.find("ExecStart=\"" + fs::canonical(serviceProgram()).string() + "\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos) << text;

    // Options are accepted with a slash and in capitals too. A second install is refused with
    // 0x11, which is 17, EEXIST, and must leave the unit file as it was.
    result = zarn::test::runProgram(serviceProgram(), {"/INSTALL"});
    EXPECT_EQ(result.output, "CreateService failed - File exists (0x11)\n");
    EXPECT_EQ(readFile(unit), text);

    result = zarn::test::runProgram(serviceProgram(), {"-Remove"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "Zarn Resource Manager 64 removed.\n");
    EXPECT_FALSE(fs::exists(unit));
    // The unit is already gone, so a second removal reports ENOENT.
    result = zarn::test::runProgram(serviceProgram(), {"-remove"});
    EXPECT_EQ(result.output, "OpenService failed - No such file or directory (0x2)\n");

    // An unknown option prints the usage; without a service manager the program then ends.
    ::unsetenv("NOTIFY_SOCKET");
    result = zarn::test::runProgram(serviceProgram(), {"-status"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, usageText());
    // rfind with position 0 tests for a prefix. The comparison above takes both sides from
    // usageText() and would accept any wording; this one pins the first line.
    EXPECT_EQ(result.output.rfind("QxRm -install          to install the service\n", 0), 0u);
    const auto records = serviceEvents();
    // The usage goes to the output alone; the only record is the failed connection to the service
    // manager.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].eventId, kMsgError);
    EXPECT_EQ(evlog::messageText(records[0]),
              "Zarn Resource Manager: StartServiceCtrlDispatcher failed.\r\n");
}

class QxRmServiceStartup : public QxRmServiceTest {};

TEST_F(QxRmServiceStartup, DriverListFailuresAreLoggedAndTheStartFails) {
    struct Case {
        const char* name;
        bool keyPresent;
        const char* text;
    };
    const Case cases[] = {
        {"no key", false, "Zarn Resource Manager: Could not open Zarn drivers registry key.\r\n"},
        {"no values", true, "Zarn Resource Manager: No Zarn drivers in the registry.\r\n"},
    };
    usePrivatePort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& registry = reg::Registry::instance();
        // The rows share one SetUp, so each removes the key the previous one may have made and
        // empties the log, which keeps the record count below exact.
        registry.deleteKey(reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers");
        if (c.keyPresent)
            registry.createKey(reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers");
        evlog::clearLog("Application");
        // The socket must exist before the service starts, because the child learns its name from
        // the environment. It is closed at the end of each row.
        NotifySocket manager;
        ChildProcess service(serviceProgram(), {});
        // Waiting first is fine for the reports: datagrams already sent stay queued in the socket
        // until they are read.
        EXPECT_EQ(service.wait(), 1);
        std::vector<std::string> reports;
        // The process has ended and nothing more will be sent, so a short timeout is enough to
        // find the end of the queue.
        while (auto message = manager.next(std::chrono::milliseconds(200)))
            reports.push_back(*message);
        EXPECT_FALSE(contains(reports, "READY=1"));
        EXPECT_TRUE(contains(reports, "STATUS=Stopped"));

        const auto records = serviceEvents();
        // One failure is logged at three levels, from the cause to the consequence: the driver
        // list, the shared memory that needs it, then the start as a whole.
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].eventId, kMsgError);
        EXPECT_EQ(evlog::messageText(records[0]), c.text);
        EXPECT_EQ(records[0].inserts.size(), 2u);
        EXPECT_EQ(records[1].eventId, kMsgSharedMemory);
        EXPECT_EQ(evlog::messageText(records[1]),
                  "Zarn RM shared memory: Error mapping driver dll\r\n");
        EXPECT_EQ(records[2].eventId, kMsgStartFailed);
        EXPECT_EQ(evlog::messageText(records[2]),
                  "Zarn Resource Manager failed to start. Error 2 No such file or directory.\r\n");
    }
}

class QxRmServiceFirmware : public QxRmServiceTest {};

TEST_F(QxRmServiceFirmware, InvalidFirmwareIsUpdatedThroughTheDispatcher) {
    struct Case {
        const char* name;
        uint32_t limit;
        const char* updates;
        int initAnswer;
        std::vector<std::string> calls; // of the board library, in order
        bool restartShown;
    };
    // In the first row each failed count is followed by an update: -63, -1, -63, 1, and the last
    // count succeeds, so the client gets 2. In the second, -412 ends the attempts after one of two
    // and no further count follows. Limit 0 leaves just the first count.
    const Case cases[] = {
        {"update on the second attempt",
         2,
         "-1,1",
         2,
         {"count -63", "update -1", "count -63", "update 1", "count 1"},
         false},
        {"restart needed", 2, "-412", qxdrv::kErrNoSystemFound, {"count -63", "update -412"}, true},
        {"no attempts", 0, "1", qxdrv::kErrNoSystemFound, {"count -63"}, false},
    };
    useDriver("QxRmFwFake.dll");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usePrivatePort();
        const fs::path calls = zarn::test::testRoot() / "board-calls.log";
        // Without a log left from the previous row, the calls read below belong to this one.
        fs::remove(calls);
        ::setenv("QXFWFAKE_LOG", calls.c_str(), 1);
        ::setenv("QXFWFAKE_UPDATES", c.updates, 1);
        ::setenv("QXFWFAKE_SYSTEMS", "2", 1);
        reg::Registry::instance().setValue(reg::Hive::LocalMachine,
                                           "SOFTWARE\\Zarn\\ResourceManager",
                                           reg::Value::dword("FirmwareUpdateCount", c.limit));
        ChildProcess service(serviceProgram(), {"-debug"});
        std::vector<std::string> out;
        ASSERT_TRUE(readUntil(service, "Zarn Resource Manager has started.", out));

        const auto init = runClient({"init"});
        ASSERT_EQ(init.size(), 1u);
        EXPECT_EQ(init[0].status, c.initAnswer);
        std::vector<std::string> logged;
        std::istringstream lines(readFile(calls));
        // Reading stops at the expected number of lines, so calls the library logs later do not
        // disturb the comparison.
        for (std::string line; std::getline(lines, line) && logged.size() < c.calls.size();)
            logged.push_back(line);
        EXPECT_EQ(logged, c.calls);

        service.kill(SIGINT);
        // `out` is not cleared here, so the checks below see everything the service printed since
        // its start.
        ASSERT_TRUE(readUntil(service, "Zarn Resource Manager has stopped.", out));
        EXPECT_EQ(service.wait(), 0);
        EXPECT_TRUE(contains(out, "Do you want to start updating the firmware ?"));
        // Nobody at the console: the question takes its default answer, update now.
        EXPECT_TRUE(contains(out, "Auto updating firmware.  "));
        EXPECT_EQ(contains(out, "Please restart the computer"), c.restartShown);
        // Only a positive answer is a number of systems; the rows that end in an error must not
        // print the line.
        EXPECT_EQ(contains(out, "Zarn Resource Manager: 2 systems found."), c.initAnswer > 0);
    }
}

TEST_F(QxRmServiceFirmware, OtherClientsAreAnsweredWhileTheUpdateRuns) {
    useDriver("QxRmFwFake.dll");
    usePrivatePort();
    ::setenv("QXFWFAKE_UPDATES", "1", 1);
    ::setenv("QXFWFAKE_UPDATE_MS", "2000", 1);
    ::setenv("QXFWFAKE_SYSTEMS", "2", 1);
    ChildProcess service(serviceProgram(), {"-debug"});
    std::vector<std::string> out;
    ASSERT_TRUE(readUntil(service, "Zarn Resource Manager has started.", out));

    // runClient blocks until its client ends, so the client that sets off the update needs a
    // thread of its own. The future's destructor waits as well: if an ASSERT leaves the test
    // early, this client is finished before the service object is destroyed.
    auto updating = std::async(std::launch::async, [] { return runClient({"init"}); });
    // The line shows that the update is under way; a second client started earlier could get in
    // before it and set off the update itself.
    ASSERT_TRUE(readUntil(service, "Please do not turn off your computer.", out));
    const auto start = std::chrono::steady_clock::now();
    const auto meanwhile = runClient({"init", "get", "avail", "count"});
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(meanwhile.size(), 4u);
    // While the update runs, init and get are refused instead of being queued, and no system is
    // available.
    EXPECT_EQ(meanwhile[0].status, qxdrv::kErrLockedByOther);
    EXPECT_EQ(meanwhile[1].status, qxdrv::kErrLockedByOther);
    EXPECT_EQ(meanwhile[2].status, 0);
    // The update is set to take 2000 ms. Clients that had to wait for it would need about that
    // long, so 1500 ms tells the two apart and leaves room for starting a process.
    EXPECT_LT(waited, std::chrono::milliseconds(1500));

    // get() returns once the first client has ended, so the clients after it find the update
    // finished.
    const auto updated = updating.get();
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].status, 2);
    const auto after = runClient({"init", "get"});
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].status, 1);

    service.kill(SIGINT);
    EXPECT_EQ(service.wait(), 0);
}

class QxRmServiceBackground : public QxRmServiceTest {};

TEST_F(QxRmServiceBackground, RunsForSeveralClientsAndStopsOnSigterm) {
    useEmulatedSystems();
    usePrivatePort();
    NotifySocket manager;
    ChildProcess service(serviceProgram(), {});
    // Ready only once start-up has finished: the start is logged by then.
    ASSERT_TRUE(manager.waitFor("READY=1"));
    auto records = serviceEvents();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().eventId, kMsgStarted);
    EXPECT_EQ(evlog::messageText(records.back()), "Zarn Resource Manager has started.\r\n");

    // Four clients compete for two systems, so some requests meet a busy pool and are repeated
    // after 5 ms. A status of 20 means that each of the 20 locks was also freed; -1 would mean
    // that 10 s had passed.
    std::vector<std::future<std::vector<ClientResult>>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(std::async(std::launch::async, [] {
            return runClient({"init", "cycle:20", "count"});
        }));
    for (auto& client : clients) {
        const auto lines = client.get();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].status, 2);
        EXPECT_EQ(lines[1].status, 20);
        // The total stays 2 whatever the other clients hold at that moment.
        EXPECT_EQ(lines[2].status, 2);
    }

    // USB notifications: only boards of the maker set the arrival event.
    sync::Event arrival = sync::Event::named("Global\\__QxUsbComEvent", true, false);
    ASSERT_TRUE(postUsbDeviceNotification(kDeviceArrival, "\\\\?\\USB#VID_1234&PID_0001#7"));
    // That an event stays unset cannot be waited for, so the service gets 300 ms to react wrongly.
    // The foreign board comes first because the event is still unset then.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(arrival.isSet());
    ASSERT_TRUE(postUsbDeviceNotification(kDeviceArrival, "\\\\?\\USB#VID_2143&PID_0010#7"));
    EXPECT_EQ(sync::waitOne(arrival, 5000).status, sync::WaitStatus::Signaled);

    service.kill(SIGTERM);
    EXPECT_EQ(service.wait(), 0);
    // The message was queued before the process ended; waitFor passes over the earlier status
    // messages on its way to it.
    EXPECT_TRUE(manager.waitFor("STOPPING=1"));
    records = serviceEvents();
    ASSERT_FALSE(records.empty());
    // The records are in time order, so the stop must be the last thing the service logged.
    EXPECT_EQ(records.back().eventId, kMsgStopped);
    EXPECT_EQ(records.back().type, static_cast<evlog::EventType>(0));
    EXPECT_TRUE(records.back().inserts.empty());
    for (const auto& record : records) {
        if (record.eventId != kMsgInformation)
            continue;
        EXPECT_EQ(evlog::messageText(record), "Zarn Resource Manager: 2 systems found.\r\n");
    }
}

class QxRmServicePieces : public QxRmServiceTest {};

TEST_F(QxRmServicePieces, DeviceEventsSectionNamesAndCommandLine) {
    const std::string vendor = "USB#VID_2143";
    struct DeviceCase {
        uint32_t type;
        const char* name;
        int expected;
    };
    // 1 is an arrival, -1 a removal and 0 an event to ignore. An event type other than these two
    // is ignored even for the right vendor, and the vendor text is compared with its case, so the
    // lower-case name does not match.
    const DeviceCase devices[] = {
        {kDeviceArrival, "\\\\?\\USB#VID_2143&PID_0001#1", 1},
        {kDeviceRemoveComplete, "\\\\?\\USB#VID_2143&PID_0001#1", -1},
        {0x8001, "\\\\?\\USB#VID_2143&PID_0001#1", 0},
        {kDeviceArrival, "\\\\?\\usb#vid_2143&pid_0001#1", 0},
        {kDeviceArrival, "\\\\?\\USB#VID_1234&PID_0001#1", 0},
    };
    for (const auto& d : devices)
        EXPECT_EQ(classifyDeviceEvent(d.type, d.name, vendor), d.expected) << d.name;

    // The name is put in lower case, cut at its first dot and given "-shared": "a.b.dll" becomes
    // "a-shared", not "a.b-shared". Without a dot the result is empty.
    EXPECT_EQ(driverSectionBaseName("QxDemo.dll"), "qxdemo-shared");
    EXPECT_EQ(driverSectionBaseName("QxDevRemote.DLL"), "qxdevremote-shared");
    EXPECT_EQ(driverSectionBaseName("a.b.dll"), "a-shared");
    EXPECT_EQ(driverSectionBaseName("QxDemo"), "");

    struct LineCase {
        std::vector<std::string> args;
        Action action;
    };
    // An option needs a leading "-" or "/" and must match as a whole word, in capitals or not;
    // further arguments do not matter. Everything else, including no argument, runs the service.
    const LineCase lines[] = {
        {{"-install"}, Action::Install},     {{"/REMOVE"}, Action::Remove},
        {{"-Debug", "x"}, Action::Debug},    {{"debug"}, Action::RunService},
        {{"-"}, Action::RunService},         {{}, Action::RunService},
        {{"-installx"}, Action::RunService},
    };
    // The name shown on a failure is guarded because one row has no arguments, and args[0] of an
    // empty list must not be read.
    for (const auto& l : lines)
        EXPECT_EQ(parseCommandLine(l.args), l.action) << (l.args.empty() ? "" : l.args[0]);
}

} // namespace
} // namespace zarn::qxrm::service::test
