/*
 * Writes records through EventSource, reads the log file raw or through readLog, and harms it on
 * purpose in between. The helpers change System.evt behind the log's back, so the cases show what
 * reader and writer make of a file they did not leave that way. LogCase gives each test an empty
 * log, which the record numbers and byte offsets here rely on.
 */
#include "platform/eventlog/eventlog.h"
#include "platform/eventlog/tests/log_case.h"
#include "platform/system/clock.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace zarn::evlog {
namespace {
namespace fs = std::filesystem;

class EventLogFile : public LogCase {};

// ZARN_EVENTLOG must be set by the time of the call, since a path cannot be made from a null
// getenv result.
fs::path systemLogFile() {
    return fs::path(std::getenv("ZARN_EVENTLOG")) / "System.evt";
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller goes on.
void appendBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

// Counts from the end, 1 being the last byte. XOR with a nonzero value changes the byte whatever
// it was.
void flipByte(const fs::path& file, std::uintmax_t offsetFromEnd) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    const auto at = static_cast<std::streamoff>(fs::file_size(file) - offsetFromEnd);
    f.seekg(at);
    const char c = static_cast<char>(f.get() ^ 0x5A);
    // Reading moved the shared file position one byte on, and a stream must seek between a read
    // and a write.
    f.seekp(at);
    f.put(c);
}

// Log files outlive the programs that write them: the record layout is fixed byte for byte.
TEST_F(EventLogFile, RecordBytesOnDisk) {
    sys::Clock::inject(
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(0x01020304)); });
    ASSERT_TRUE(
        EventSource("System", "Qx").report(EventType::Error, 2, 0x0A0B0C0D, {"ab"}, {0xEE}));
    sys::Clock::inject({});
    std::ifstream in(systemLogFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string hex;
    for (unsigned char c : bytes) {
        static const char* digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    // Numbers are little-endian: the time 0x01020304 is stored as 04030201. The whole record is 49
    // bytes, 0x31, and that length stands both after the first four bytes and at the very end.
    EXPECT_EQ(hex, "5a455652"
                   "31000000"
                   "01000000"
                   "04030201"
                   "0100"
                   "0200"
                   "0d0c0b0a"
                   "0200"
                   "0100"
                   "01000000"
                   "5178"
                   "02000000"
                   "6162"
                   "ee"
                   "f2d0b067"
                   "31000000");
}

// A writer that died mid-record leaves a torn tail: readers skip it, the next writer cuts it
// off and continues after the last intact record.
TEST_F(EventLogFile, TornOrDamagedTailIsSkippedAndRepaired) {
    struct Case {
        const char* what;
        void (*damage)(const fs::path&);
    };
    const Case cases[] = {
        {"last byte missing", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 1); }},
        {"only half a header",
         [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 50); }},
        {"damaged byte in last record", [](const fs::path& f) { flipByte(f, 12); }},
        {"damaged trailer length", [](const fs::path& f) { flipByte(f, 2); }},
        {"garbage after records", [](const fs::path& f) { appendBytes(f, "ZEVR\x30garbage"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one test and so one log; clearing it makes the record numbers start at 1
        // again.
        ASSERT_TRUE(clearLog("System"));
        EventSource source("System", "QxDemo");
        ASSERT_TRUE(source.report(EventType::Information, 0, 1, {"first"}));
        const auto firstSize = fs::file_size(systemLogFile());
        ASSERT_TRUE(source.report(EventType::Information, 0, 2, {"second, a longer insert", "x"}));
        // Garbage comes after two whole records; the other damages hit the second record itself.
        const bool keepsSecond = std::string(c.what) == "garbage after records";

        c.damage(systemLogFile());
        auto records = readLog("System");
        ASSERT_EQ(records.size(), keepsSecond ? 2u : 1u);
        // readLog returns the newest record first, so back() is the oldest.
        EXPECT_EQ(records.back().inserts, std::vector<std::string>{"first"});

        ASSERT_TRUE(source.report(EventType::Warning, 0, 3, {"after"}));
        records = readLog("System");
        ASSERT_EQ(records.size(), keepsSecond ? 3u : 2u);
        EXPECT_EQ(records.front().eventId, 3u);
        // A number lost with a torn tail is given out again: with record 2 cut off, the new one
        // becomes 2.
        EXPECT_EQ(records.front().recordNumber, keepsSecond ? 3u : 2u);
        if (!keepsSecond) {
            EXPECT_GT(fs::file_size(systemLogFile()), firstSize);
        }
    }
}

TEST_F(EventLogFile, DamageInTheMiddleLosesOnlyTheDamagedRecord) {
    EventSource source("System", "QxDemo");
    ASSERT_TRUE(source.report(EventType::Information, 0, 1));
    ASSERT_TRUE(source.report(EventType::Information, 0, 2));
    ASSERT_TRUE(source.report(EventType::Information, 0, 3));
    // Without inserts a record takes 32 + 6 + 8 = 46 bytes, so offset 60 from the start lies 14
    // bytes into the second.
    flipByte(systemLogFile(), fs::file_size(systemLogFile()) - 60); // inside the second record
    auto records = readLog("System");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].eventId, 3u);
    EXPECT_EQ(records[1].eventId, 1u);
    ASSERT_TRUE(source.report(EventType::Information, 0, 4));
    records = readLog("System");
    ASSERT_EQ(records.size(), 3u);
    // Unlike a torn tail, the damaged record keeps its number: the next one is 4.
    EXPECT_EQ(records[0].recordNumber, 4u);
}

} // namespace
} // namespace zarn::evlog
