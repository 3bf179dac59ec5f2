/*
 * Checks the event log from end to end: records written by this and by other processes, message
 * texts, refused names, links, file modes and the syslog copy. In-process tests write through
 * EventSource, read back with readLog, which returns the newest record first, and format with
 * messageText. The process tests start a writer program that lies beside the test binary, and the
 * syslog tests receive on a socket of their own. Environment variables steer where files and
 * datagrams go, and they hold for the whole process.
 */
#include "platform/eventlog/eventlog.h"
#include "platform/eventlog/message_table.h"
#include "platform/eventlog/tests/log_case.h"
#include "platform/registry/registry.h"
#include "platform/system/clock.h"
#include "platform/system/process.h"
#include "platform/testsupport/test_environment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn, so a writer process sees the same ZARN_EVENTLOG and works on the same
// files as the test.
extern char** environ;

namespace zarn::evlog {
namespace {
namespace fs = std::filesystem;

// Three names for one fixture, so that each group can be picked by itself with a test filter.
class EventLogProcesses : public LogCase {};
class EventLog : public LogCase {};
class EventLogSyslog : public LogCase {};

fs::path eventLogFolder() {
    // The variable must be set by now, because a path cannot be made from a null pointer.
    return std::getenv("ZARN_EVENTLOG");
}

// Starts the writer program with the given arguments; returns its pid.
pid_t startWriter(const std::vector<std::string>& args) {
    // Found beside the running binary, so the working directory does not matter.
    const fs::path program = sys::currentExecutablePath().parent_path() / "zarn_eventlog_writer";
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers refer into the strings of `all`, which must not grow or change from here until
    // the spawn.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so anything but 0 is a failure.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Gives the exit code, or the negated signal number when the process was killed, such as -9 for
// SIGKILL. A failed wait gives -1, so only 0 means success.
int waitExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST_F(EventLogProcesses, TwoSourcesReadNewestFirstWithTheirTexts) {
    // The arguments are log, source, number of reports, event id and message text. The expected
    // rows below rely on each report carrying its running number as %1 and the source as %2.
    const pid_t demo =
        startWriter({"System", "QxDemo", "2", "0x40000064", "Emulated system %1 started by %2.%n"});
    ASSERT_GT(demo, 0);
    // Waiting for the first writer before starting the second fixes the order: its reports get
    // numbers 1 and 2, and the other source gets 3.
    ASSERT_EQ(waitExit(demo), 0);
    const pid_t manager =
        startWriter({"System", "ZarnResourceManager", "1", "7", "Lent %1%% (%2, %3)"});
    ASSERT_GT(manager, 0);
    ASSERT_EQ(waitExit(manager), 0);

    const auto records = readLog("System");
    ASSERT_EQ(records.size(), 3u);
    struct Expected {
        uint32_t number;
        const char* source;
        uint32_t eventId;
        const char* text;
    };
    // The texts cover the placeholders: "%1%%" gives "1%", %3 has no insert and leaves nothing,
    // and %n becomes a line break.
    const Expected expected[] = {
        {3, "ZarnResourceManager", 7, "Lent 1% (ZarnResourceManager, )"},
        {2, "QxDemo", 0x40000064, "Emulated system 2 started by QxDemo.\n"},
        {1, "QxDemo", 0x40000064, "Emulated system 1 started by QxDemo.\n"},
    };
    for (size_t i = 0; i < records.size(); ++i) {
        const EventRecord& r = records[i];
        EXPECT_EQ(r.recordNumber, expected[i].number) << "row " << i;
        EXPECT_EQ(r.log, "System") << "row " << i;
        EXPECT_EQ(r.source, expected[i].source) << "row " << i;
        EXPECT_EQ(r.eventId, expected[i].eventId) << "row " << i;
        EXPECT_EQ(r.type, EventType::Information) << "row " << i;
        EXPECT_EQ(messageText(r), std::optional<std::string>(expected[i].text)) << "row " << i;
    }
    // Each log has its own file, so reports to System leave Application empty.
    EXPECT_TRUE(readLog("Application").empty());
}

TEST_F(EventLogProcesses, ConcurrentAppendsLoseNothing) {
    constexpr int kPerWriter = 200;
    const pid_t first = startWriter({"Application", "WriterA", std::to_string(kPerWriter), "1"});
    // Started without waiting for the first, so both processes append to the same file at once and
    // only the file lock keeps their numbers apart.
    const pid_t second = startWriter({"Application", "WriterB", std::to_string(kPerWriter), "2"});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(waitExit(first), 0);
    EXPECT_EQ(waitExit(second), 0);

    const auto records = readLog("Application");
    ASSERT_EQ(records.size(), 2u * kPerWriter);
    // Numbers run without gap from newest to oldest; each writer's records keep their order.
    std::map<std::string, int> lastSeen{{"WriterA", kPerWriter + 1}, {"WriterB", kPerWriter + 1}};
    for (size_t i = 0; i < records.size(); ++i) {
        const EventRecord& r = records[i];
        // With 400 records, index 0 must hold number 400 and index 399 number 1; a lost or doubled
        // number would break the sequence.
        ASSERT_EQ(r.recordNumber, records.size() - i);
        ASSERT_EQ(r.inserts.size(), 2u);
        ASSERT_EQ(r.inserts[1], r.source);
        const int n = std::stoi(r.inserts[0]);
        // Reading goes backwards in time, so a writer's counter must fall by one each time: from
        // the starting value 201 the first one seen is 200.
        ASSERT_EQ(n, lastSeen.at(r.source) - 1) << r.source << " record " << r.recordNumber;
        lastSeen[r.source] = n;
    }
    // Ending at 1 shows that the oldest report of each writer is there as well.
    EXPECT_EQ(lastSeen["WriterA"], 1);
    EXPECT_EQ(lastSeen["WriterB"], 1);
}

TEST_F(EventLog, RecordFieldsRoundTripAndClear) {
    // Both reports are made between the two inject calls, so the stored time can be compared with
    // an exact value.
    sys::Clock::inject(
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); });
    EventSource source("application", "QxTest"); // log names match in any case
    const std::vector<uint8_t> data{0x00, 0xFF, 0x10, 0x00};
    // The empty insert and the zero bytes in insert and data show that lengths, not terminators,
    // mark the ends. The explicit 3 is needed, or the string would stop after "x".
    ASSERT_TRUE(source.report(EventType::Error, 3, 0xC0000010, {"", std::string("x\0y", 3)}, data));
    ASSERT_TRUE(source.report(EventType::Warning, 0, 5));
    sys::Clock::inject({});

    auto records = readLog("APPLICATION");
    ASSERT_EQ(records.size(), 2u);
    // Index 0 is the second report, as the newest comes first; it also covers a record with
    // neither inserts nor data.
    EXPECT_EQ(records[0].type, EventType::Warning);
    EXPECT_TRUE(records[0].inserts.empty());
    EXPECT_TRUE(records[0].data.empty());
    const EventRecord& first = records[1];
    EXPECT_EQ(first.recordNumber, 1u);
    EXPECT_EQ(first.timeGenerated, 1700000000u);
    EXPECT_EQ(first.log, "Application");
    EXPECT_EQ(first.source, "QxTest");
    EXPECT_EQ(first.type, EventType::Error);
    EXPECT_EQ(first.category, 3);
    EXPECT_EQ(first.eventId, 0xC0000010u);
    EXPECT_EQ(first.inserts, (std::vector<std::string>{"", std::string("x\0y", 3)}));
    EXPECT_EQ(first.data, data);
    EXPECT_EQ(messageText(first), std::nullopt) << "the source has no table";

    ASSERT_TRUE(clearLog("Application"));
    EXPECT_TRUE(readLog("Application").empty());
    ASSERT_TRUE(source.report(EventType::Information, 0, 1));
    // Clearing leaves an empty file, so numbering starts again at 1.
    EXPECT_EQ(readLog("Application").at(0).recordNumber, 1u);
    EXPECT_TRUE(clearLog("System")) << "clearing a log that was never written";
}

TEST_F(EventLog, MessageTablesAreReplacedAndLookedUpById) {
    ASSERT_TRUE(registerSource("System", "QxDemo", {{1, "first %1"}, {2, "second"}}));
    EventSource source("System", "QxDemo");
    ASSERT_TRUE(source.report(EventType::Information, 0, 1, {"a"}));
    ASSERT_TRUE(source.report(EventType::Information, 0, 3));
    const auto records = readLog("System");
    // Index 1 is the older report, the one with id 1.
    EXPECT_EQ(messageText(records[1]), "first a");
    EXPECT_EQ(messageText(records[0]), std::nullopt) << "no entry for id 3";

    // A new table replaces the old one as a whole. The text is looked up when messageText is
    // called, so records read earlier take on the new wording and id 3 now has one.
    ASSERT_TRUE(registerSource("System", "QxDemo", {{1, "replaced %1"}, {3, "third"}}));
    EXPECT_EQ(messageText(records[1]), "replaced a");
    EXPECT_EQ(messageText(records[0]), "third");
    // Registering an empty table takes all texts away again.
    ASSERT_TRUE(registerSource("System", "QxDemo", {}));
    EXPECT_EQ(messageText(records[1]), std::nullopt);

    // A table under the other log does not format this log's records.
    ASSERT_TRUE(registerSource("Application", "QxOther", {{1, "other"}}));
    // The copy still says it belongs to System, while the table for its new source lies under
    // Application.
    EventRecord foreign = records[1];
    foreign.source = "QxOther";
    EXPECT_EQ(messageText(foreign), std::nullopt);
}

TEST_F(EventLog, ARegisteredSourceListsItsTableAsItsMessageFile) {
    const MessageTable table{{1, "first %1"}, {7, "seventh"}};
    ASSERT_TRUE(registerSource("Application", "QxDemo", table));
    // The listed value is the path of the table file, so loading that path must give back the same
    // table that was registered.
    const auto listed = reg::Registry::instance().getValue(
        reg::Hive::LocalMachine,
        "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\QxDemo", "EventMessageFile");
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->type, reg::ValueType::ExpandString);
    EXPECT_EQ(detail::loadMessageTableFile(*listed->asString()), table);
    // A missing file gives nullopt, not an empty table.
    EXPECT_EQ(detail::loadMessageTableFile(test::testRoot() / "missing.msg"), std::nullopt);
}

TEST_F(EventLog, RefusesUnknownLogsAndUnsafeSourceNames) {
    // Only System and Application are accepted. "../System" would lead out of the log folder if it
    // became part of a file name.
    EXPECT_FALSE(EventSource("Security", "QxDemo").report(EventType::Information, 0, 1));
    EXPECT_FALSE(EventSource("../System", "QxDemo").report(EventType::Information, 0, 1));
    EXPECT_FALSE(registerSource("Setup", "QxDemo", {}));
    // One case per rule of validSourceName: empty, separators, leading dot, control characters,
    // and 201 bytes where 200 is the limit. The last name has a zero byte in the middle, kept by
    // the explicit length.
    const std::string badSources[] = {"",
                                      "../x",
                                      "a/b",
                                      "a\\b",
                                      ".hidden",
                                      "..",
                                      "a\nb",
                                      std::string(201, 'x'),
                                      std::string("a\0b", 3)};
    for (const std::string& bad : badSources) {
        EXPECT_FALSE(registerSource("System", bad, {{1, "x"}})) << "source \"" << bad << "\"";
        EXPECT_FALSE(EventSource("System", bad).report(EventType::Information, 0, 1))
            << "source \"" << bad << "\"";
        // Built by hand, since report refuses to write such a source; messageText has to turn the
        // name away itself.
        EventRecord record;
        record.log = "System";
        record.source = bad;
        EXPECT_EQ(messageText(record), std::nullopt);
    }
    EXPECT_TRUE(readLog("System").empty());
    EXPECT_TRUE(readLog("../System").empty());
    // Searching for ".msg" anywhere in the name finds temporaries too, whose names go on with
    // process and thread id.
    for (const auto& entry : fs::recursive_directory_iterator(test::testRoot()))
        EXPECT_EQ(entry.path().filename().string().find(".msg"), std::string::npos) << entry.path();
}

TEST_F(EventLog, LinksAtLogAndTableNamesAreNotFollowed) {
    const fs::path elsewhere = test::testRoot() / "elsewhere";
    { std::ofstream(elsewhere) << "keep"; }
    fs::create_symlink(elsewhere, eventLogFolder() / "System.evt");
    // The link makes the exclusive create fail because the name exists, and the second open then
    // refuses to follow it.
    EXPECT_FALSE(EventSource("System", "QxDemo").report(EventType::Error, 0, 1));
    EXPECT_TRUE(readLog("System").empty());
    // Unlike a missing file, a link is not taken for a cleared log.
    EXPECT_FALSE(clearLog("System"));

    fs::create_directories(eventLogFolder() / "Application.sources");
    fs::create_symlink(elsewhere, eventLogFolder() / "Application.sources" / "QxDemo.msg");
    EventRecord record;
    record.log = "Application";
    record.source = "QxDemo";
    EXPECT_EQ(messageText(record), std::nullopt);
    // Registering replaces the link itself, never writes through it.
    EXPECT_TRUE(registerSource("Application", "QxDemo", {{0, "x"}}));
    // The record keeps its default event id, which the entry for 0 has to match.
    EXPECT_EQ(messageText(record), "x");
    // Still the four bytes of "keep", so nothing was written through either link.
    EXPECT_EQ(fs::file_size(elsewhere), 4u);
}

TEST_F(EventLog, CreatesItsFoldersAndFilesForOwnerAndGroup) {
    // Two levels are missing, so the parent has to be created along with the folder.
    const fs::path folder = test::testRoot() / "new" / "eventlog";
    ::setenv("ZARN_EVENTLOG", folder.c_str(), 1);
    // On its own this mask would narrow 0770 to 0750 and 0660 to 0640; the modes below come out
    // whole only because they are set again after creation.
    const mode_t previous = ::umask(022);
    ASSERT_TRUE(EventSource("System", "QxDemo").report(EventType::Information, 0, 1));
    ASSERT_TRUE(registerSource("System", "QxDemo", {{1, "x"}}));
    ::umask(previous);
    const auto mode = [](const fs::path& p) {
        struct stat st {};
        // lstat describes the entry itself, not the target of a link. A failed call gives 0, which
        // matches none of the expected modes.
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    EXPECT_EQ(mode(folder.parent_path()), 0770u);
    EXPECT_EQ(mode(folder), 0770u);
    EXPECT_EQ(mode(folder / "System.evt"), 0660u);
    EXPECT_EQ(mode(folder / "System.sources"), 0770u);
    EXPECT_EQ(mode(folder / "System.sources" / "QxDemo.msg"), 0660u);
    EXPECT_EQ(readLog("System").size(), 1u);
}

// A datagram socket standing in for the log daemon.
class SyslogReceiver {
public:
    SyslogReceiver() {
        path_ = test::testRoot() / "syslog.sock";
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        // Binding creates the socket at the path; from then on the variable set below sends this
        // process's reports to it, until the destructor unsets it.
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::setenv("ZARN_SYSLOG_SOCKET", path_.c_str(), 1);
    }
    ~SyslogReceiver() {
        ::unsetenv("ZARN_SYSLOG_SOCKET");
        ::close(fd_);
    }
    bool bound() const { return bound_; }
    std::string next() {
        // Larger than the 8192 bytes a mirrored message is cut to, so no datagram is shortened
        // here.
        char buffer[9000];
        // A local datagram is queued by the time report returns, so there is no need to wait. With
        // nothing queued the result is an empty string, and the test fails instead of hanging.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    fs::path path_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST_F(EventLogSyslog, MirrorsWithSourceAndPriority) {
    SyslogReceiver daemon;
    ASSERT_TRUE(daemon.bound());
    ASSERT_TRUE(registerSource("System", "QxDemo", {{9, "board %1 lost"}}));
    EventSource source("System", "QxDemo");
    struct Case {
        EventType type;
        uint32_t id;
        const char* priority;
        const char* text;
    };
    // The user facility counts 8 and the severity is added: 3 for errors, 4 for warnings, 5 for
    // notices, 6 for information. Id 4 has no entry in the table, so its line falls back to the id
    // and the inserts.
    const Case cases[] = {
        {EventType::Error, 9, "<11>", "board 3 lost"},
        {EventType::Warning, 9, "<12>", "board 3 lost"},
        {EventType::Information, 9, "<14>", "board 3 lost"},
        {EventType::AuditSuccess, 4, "<13>", "event 4: 3"},
        {EventType::AuditFailure, 4, "<12>", "event 4: 3"},
    };
    const std::string tag = " QxDemo[" + std::to_string(::getpid()) + "]: ";
    for (const Case& c : cases) {
        ASSERT_TRUE(source.report(c.type, 0, c.id, {"3"}));
        const std::string line = daemon.next();
        // Only the start and the end are compared, because the time stamp between them differs
        // from run to run.
        EXPECT_TRUE(line.starts_with(c.priority)) << line;
        EXPECT_TRUE(line.ends_with(tag + c.text)) << line;
    }
}

TEST_F(EventLogSyslog, ReportsGoOnWhenTheDaemonIsAbsentOrStuck) {
    ::setenv("ZARN_SYSLOG_SOCKET", (test::testRoot() / "nobody.sock").c_str(), 1);
    // Nothing listens at that path, so the copy cannot be delivered, yet the report itself must
    // succeed.
    EXPECT_TRUE(EventSource("System", "QxDemo").report(EventType::Error, 0, 1));
    // A daemon that never reads: its queue fills after a few hundred messages, and a blocking
    // sender would hang here.
    SyslogReceiver stuck;
    ASSERT_TRUE(stuck.bound());
    EventSource source("Application", "QxDemo");
    for (int i = 0; i < 1500; ++i)
        ASSERT_TRUE(source.report(EventType::Information, 0, 2, {std::string(100, 'x')}));
    // All 1500 records are in the log, whatever became of their copies.
    EXPECT_EQ(readLog("Application").size(), 1500u);
}

} // namespace
} // namespace zarn::evlog
