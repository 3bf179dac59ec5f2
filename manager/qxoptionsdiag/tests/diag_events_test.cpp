// The Diagnostics page's events: sources, periods, message texts, sorting, rows and listing.
#include "manager/qxoptionsdiag/diag_events.h"
#include "platform/registry/registry.h"
#include "platform/system/clock.h"
#include "platform/testsupport/test_environment.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace zarn::diag;
using zarn::evlog::EventRecord;
using zarn::reg::Hive;
using zarn::reg::Registry;
using zarn::reg::Value;
namespace fs = std::filesystem;

namespace {

// Each case starts from fresh state and in UTC, so the expected dates and times of day hold on any
// machine; tzset makes the C library take up the changed TZ. An injected clock is removed
// afterwards, so that it cannot reach the next case.
class DiagEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { zarn::sys::Clock::inject({}); }
};

constexpr uint32_t kNoon = 1700000000; // 2023-11-14 22:13:20 UTC

// Covers the three ways a value is treated: a DWORD gives its name without ".dll", a string value
// is passed over, and a long name is cut, here from 28 characters to the 19 of
// "QxAVeryLongDriverLi".
TEST_F(DiagEventsTest, DriverLibrariesListedAsDwordsAreSources) {
    auto& r = Registry::instance();
    r.setValue(Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers", Value::dword("QxDemo.dll", 1));
    r.setValue(Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers", Value::string("QxText.dll", "1"));
    r.setValue(Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers",
               Value::dword("QxAVeryLongDriverLibraryName.dll", 2));
    const std::vector<std::string> drivers = driverSources();
    EXPECT_EQ(drivers, (std::vector<std::string>{"QxDemo", "QxAVeryLongDriverLi"}));
    // Source names match without regard to case, for drivers ("qxdemo") as for the fixed sources.
    // "QxText" is not shown because its value above is a string.
    struct {
        const char* source;
        bool shown;
    } cases[] = {{"qxdemo", true},
                 {"ZARNRESOURCEMANAGER64", true},
                 {"ZarnResourceManager", true},
                 {"QuadralynxManager", true},
                 {"QxText", false},
                 {"SomeOtherProgram", false}};
    for (const auto& c : cases)
        EXPECT_EQ(isShownSource(c.source, drivers), c.shown) << c.source;
}

TEST_F(DiagEventsTest, EachPeriodHasItsCutoff) {
    // A fixed "now" makes each cutoff an exact number instead of one that depends on when the test
    // runs.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(kNoon));
    // 60 days since the start: past where a 32-bit tick wraps.
    const uint64_t upFor = 60ull * 86400 * 1000;
    DiagClock clock{[now] { return now; }, [upFor] { return upFor; }};
    // "Boot" is now less the time since the start: 1,700,000,000 - 5,184,000 = 1,694,816,000.
    EXPECT_EQ(cutoffFor(0, clock), kNoon - 60u * 86400);
    EXPECT_EQ(cutoffFor(1, clock), kNoon - 86400u);
    EXPECT_EQ(cutoffFor(2, clock), kNoon - 2u * 86400);
    EXPECT_EQ(cutoffFor(3, clock), kNoon - 5u * 86400);
    EXPECT_EQ(cutoffFor(4, clock), 0u);
    EXPECT_EQ(cutoffFor(-1, clock), 0u); // no selection
}

// Id 5 is in both listed files and must come from the first, id 7 only in the second, id 9 in
// neither. The list begins with a file that does not exist, which must be skipped without losing
// those after it.
TEST_F(DiagEventsTest, MessageTextsComeFromTheListedFilesInOrderElseFromTheSourcesTable) {
    // Two message files made the way the event log keeps its tables; only the second knows 7.
    ASSERT_TRUE(zarn::evlog::registerSource("Application", "DiagFirstFile", {{5, "first %1"}}));
    ASSERT_TRUE(zarn::evlog::registerSource(
        "Application", "DiagSecondFile", {{5, "second"}, {7, "line%r%nvalue %1, missing [%3]"}}));
    const fs::path logs = std::getenv("ZARN_EVENTLOG");
    fs::path first, second;
    // The tables lie somewhere below the event-log directory, so they are searched by file name
    // instead of assuming the layout.
    for (const auto& e : fs::recursive_directory_iterator(logs)) {
        if (e.path().filename() == "DiagFirstFile.msg")
            first = e.path();
        if (e.path().filename() == "DiagSecondFile.msg")
            second = e.path();
    }
    ASSERT_FALSE(first.empty());
    // Kept relative so that the registry value can start with %ZARN_EVENTLOG%, which makes the
    // lookup depend on the variable being expanded.
    const std::string relFirst = fs::relative(first, logs).string();
    const std::string relSecond = fs::relative(second, logs).string();
    auto& r = Registry::instance();
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\";
    r.setValue(Hive::LocalMachine, key + "ZarnVersionDB",
               Value::string("EventMessageFile",
                             "%ZARN_EVENTLOG%/missing.msg;%ZARN_EVENTLOG%/" + relFirst +
                                 ";%ZARN_EVENTLOG%/" + relSecond,
                             zarn::reg::ValueType::ExpandString));
    // No message-file list is set here for this source, so its text has to come from the
    // registered table.
    ASSERT_TRUE(zarn::evlog::registerSource("Application", "ZarnDiskStream", {{7, "own %1"}}));
    // 40,000 characters are more than the 32,768 an expanded text may have, so the expansion fails
    // and textOf gives its fixed error sentence.
    setenv("DIAG_HUGE", std::string(40000, 'x').c_str(), 1);
    r.setValue(Hive::LocalMachine, key + "QuadralynxManager",
               Value::string("EventMessageFile", "%DIAG_HUGE%"));

    // One object serves all the cases, so the later "ZarnVersionDB" records also go through a
    // source that was looked up before.
    MessageTexts texts;
    auto record = [](const char* source, uint32_t id, std::vector<std::string> inserts) {
        EventRecord e;
        e.log = "Application";
        e.source = source;
        e.eventId = id;
        e.inserts = std::move(inserts);
        return e;
    };
    // In the second case %r and %n become CR and LF, %1 becomes "v", and %3, which has no insert,
    // becomes nothing between its brackets. A surplus insert such as "y" is ignored, and a source
    // with neither list nor table gives an empty text.
    struct {
        EventRecord record;
        std::string text;
    } cases[] = {
        {record("ZarnVersionDB", 5, {"a"}), "first a"},
        {record("ZarnVersionDB", 7, {"v"}), "line\r\nvalue v, missing []"},
        {record("ZarnVersionDB", 9, {}), ""},
        {record("ZarnDiskStream", 7, {"x", "y"}), "own x"},
        {record("ZarnDiskStream", 8, {}), ""},
        {record("QuadralynxManager", 1, {}), "Cannot read message string."},
        {record("ZarnFieldFendras", 1, {}), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts.textOf("Application", c.record), c.text)
            << c.record.source << " " << c.record.eventId;
}

// Of seventeen inserts %16 still gives "16", while %17 gives nothing, which leaves two spaces in a
// row. "%%" becomes a plain percent sign, so the r after it is a letter and not a carriage return.
TEST_F(DiagEventsTest, AtMostSixteenInsertsAreUsed) {
    std::vector<std::string> inserts;
    for (int i = 1; i <= 17; ++i)
        inserts.push_back(std::to_string(i));
    EXPECT_EQ(formatEventMessage("%16 %17 %%r", inserts), "16  %r");
}

TEST_F(DiagEventsTest, ReadingKeepsTheShownSourcesSinceTheCutoff) {
    // Sets the time stamped on the reports that follow, until the next call.
    auto at = [](uint32_t seconds) {
        zarn::sys::Clock::inject([seconds] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
        });
    };
    zarn::evlog::EventSource rm("Application", "ZarnResourceManager64");
    zarn::evlog::EventSource other("Application", "SomeOtherProgram");
    zarn::evlog::EventSource sys("System", "ZarnDiskStream");
    // With the cutoff at kNoon - 50, report 1 is too old and report 2 comes from a source that is
    // not shown, which leaves 3 and 4.
    at(kNoon - 100);
    rm.report(zarn::evlog::EventType::Error, 0, 1);
    at(kNoon - 10);
    other.report(zarn::evlog::EventType::Error, 0, 2);
    sys.report(zarn::evlog::EventType::Warning, 0, 3);
    at(kNoon);
    rm.report(zarn::evlog::EventType::Information, 0, 4);
    MessageTexts texts;
    std::vector<DiagEventRecord> out;
    // Both calls append to one vector, so the "System" record comes first although it is older.
    // The unreadable "Security" log returns false and adds nothing.
    EXPECT_TRUE(readEvents("System", kNoon - 50, {}, texts, out));
    EXPECT_TRUE(readEvents("Application", kNoon - 50, {}, texts, out));
    EXPECT_FALSE(readEvents("Security", 0, {}, texts, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].eventId, 3u);
    EXPECT_EQ(out[1].eventId, 4u); // the record of 100 s ago is before the cutoff
    EXPECT_EQ(out[1].sourceName, "ZarnResourceManager64");
}

// The three records differ in every column, so each order expected below is the only right one.
TEST_F(DiagEventsTest, SortingByEveryColumnAndDirection) {
    // Times of day: a 10:00 yesterday, b 09:00 today, c 11:00 today.
    const uint32_t day = 1700006400; // 2023-11-15 00:00 UTC
    std::vector<DiagEventRecord> base = {
        {0x4002000Au, day - 86400 + 36000, 2, "QxDemo", ""},
        {0x00000003u, day + 32400, 1, "ZarnResourceManager64", ""},
        {0x80000001u, day + 39600, 4, "QuadralynxManager", ""},
    };
    // Types sort by number, 1, 2, 4, and not by the shown word, which would put "Information"
    // before "Warning". Time of day leaves out the date, so yesterday's 10:00 falls between
    // today's 09:00 and 11:00. The ids compare as 10, 3 and 1, their low 16 bits.
    struct {
        int column, direction;
        std::vector<uint32_t> order; // by the record's event id
    } cases[] = {
        {0, 0, {0x00000003u, 0x4002000Au, 0x80000001u}},
        {0, 1, {0x80000001u, 0x4002000Au, 0x00000003u}},
        {1, 0, {0x4002000Au, 0x00000003u, 0x80000001u}},
        {1, 1, {0x80000001u, 0x00000003u, 0x4002000Au}},
        {2, 0, {0x00000003u, 0x4002000Au, 0x80000001u}},
        {2, 1, {0x80000001u, 0x4002000Au, 0x00000003u}},
        {3, 0, {0x80000001u, 0x4002000Au, 0x00000003u}},
        {3, 1, {0x00000003u, 0x4002000Au, 0x80000001u}},
        {4, 0, {0x80000001u, 0x00000003u, 0x4002000Au}}, // by the low 16 bits
        {4, 1, {0x4002000Au, 0x00000003u, 0x80000001u}},
    };
    for (const auto& c : cases) {
        // Sorts a new copy, so that no case starts from the order the previous one left.
        std::vector<DiagEventRecord> records = base;
        sortEvents(records, c.column, c.direction);
        std::vector<uint32_t> got;
        for (const auto& r : records)
            got.push_back(r.eventId);
        EXPECT_EQ(got, c.order) << "column " << c.column << " direction " << c.direction;
    }
}

TEST_F(DiagEventsTest, RowsShowTypeDateTimeSourceAndTheLowIdBits) {
    // Only 1 and 2 have a text and image of their own; other types, 0 included, read as
    // information.
    struct {
        uint16_t type;
        const char* text;
        int image;
    } types[] = {{1, "Error", 1},       {2, "Warning", 2},      {4, "Information", 0},
                 {8, "Information", 0}, {16, "Information", 0}, {0, "Information", 0}};
    for (const auto& t : types) {
        const EventRow row = formatRow({0xC0020040u, kNoon, t.type, "QxDemo", ""}, false);
        EXPECT_EQ(row.type.toStdString(), t.text);
        EXPECT_EQ(row.image, t.image);
    }
    // The id 0xC0020040 is shown by its low 16 bits, 0x0040, which is 64.
    const EventRow row = formatRow({0xC0020040u, kNoon, 1, "QxDemo", ""}, false);
    EXPECT_EQ(row.date.toStdString(), "14/11/2023");
    EXPECT_EQ(row.time.toStdString(), "22:13:20");
    EXPECT_EQ(row.source.toStdString(), "QxDemo");
    EXPECT_EQ(row.eventId.toStdString(), "64");
    // 22:13:20 becomes 10:13:20 PM; 43,200 seconds, twelve hours, earlier it is 10:13:20 AM.
    EXPECT_EQ(formatRow({1, kNoon, 1, "QxDemo", ""}, true).time.toStdString(), "10:13:20 PM");
    EXPECT_EQ(formatRow({1, kNoon - 43200, 1, "QxDemo", ""}, true).time.toStdString(),
              "10:13:20 AM");

    // A missing value means the 24-hour clock, the string "0" the twelve-hour one. The DWORD 0
    // then takes the string's place and does not count, so the type matters as well as the number.
    EXPECT_FALSE(twelveHourClockSet());
    Registry::instance().setValue(Hive::CurrentUser, "Control Panel\\International",
                                  Value::string("iTime", "0"));
    EXPECT_TRUE(twelveHourClockSet());
    Registry::instance().setValue(Hive::CurrentUser, "Control Panel\\International",
                                  Value::dword("iTime", 0));
    EXPECT_FALSE(twelveHourClockSet());
}

} // namespace
