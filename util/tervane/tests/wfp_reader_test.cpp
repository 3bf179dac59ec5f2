// The file logic on real files written to the test folder: reading ranges, the value texts
// and the text report.
#include "platform/testsupport/test_environment.h"
#include "util/tervane/wfp_reader.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using namespace zarn::tervane;

namespace {

// A double holds every 32-bit integer exactly, signed or unsigned, so one field can serve all the
// types.
struct FixtureEntry {
    int32_t type;
    double value; // stored by type: 32 bits for types 1, 2 and 8
    const char* name;
    const char* unit;
};

void put32(std::string& at, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[offset + i] = char(v >> (8 * i));
}

// Builds one entry in the layout the reader expects: type at 0, value at 8, name at 16 and unit at
// 48. The bytes between them stay zero.
std::string entryBytes(const FixtureEntry& e) {
    std::string bytes(kEntrySize, '\0');
    put32(bytes, 0, uint32_t(e.type));
    if (e.type == 4) {
        std::memcpy(&bytes[8], &e.value, 8);
    } else if (e.type == 2) {
        const float f = float(e.value);
        std::memcpy(&bytes[8], &f, 4);
    } else {
        // The step through int64_t lets one line serve both signs: 4000000000 doesn't fit an
        // int32_t, and converting a negative double straight to unsigned is undefined. -7 ends up
        // as 0xFFFFFFF9.
        put32(bytes, 8, uint32_t(int64_t(e.value)));
    }
    // strncpy writes no NUL when the text fills the field, which is also how the reader lets a
    // full field end.
    std::strncpy(&bytes[16], e.name, 32);
    std::strncpy(&bytes[48], e.unit, 8);
    return bytes;
}

// The counts r, p and m go into the header as given and are not compared with the number of
// entries. Tests use this to announce more than the file holds.
fs::path writeWfp(const std::string& name, const char* buffer, uint32_t r, uint32_t p, uint32_t m,
                  const std::vector<FixtureEntry>& entries) {
    std::string header(kHeaderSize, '\0');
    put32(header, 0, 332);
    std::strncpy(&header[12], buffer, 32);
    put32(header, 316, r);
    put32(header, 320, p);
    put32(header, 324, m);
    const fs::path path = zarn::test::testRoot() / name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << header;
    for (const auto& e : entries)
        out << entryBytes(e);
    // The stream is closed on the way out, so the caller gets the path of a complete file.
    return path;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a fresh state and a list of the messages shown. The function from recorder()
// holds a pointer to the fixture and mustn't outlive it. Messages add up over several calls unless
// the test clears the list.
class WfpReaderTest : public ::testing::Test {
protected:
    void SetUp() override { zarn::test::freshCaseState(); }
    ShowMessage recorder() {
        return [this](const std::string& text) { shown.push_back(text); };
    }
    std::vector<std::string> shown;
};

// One record with three time-stamp events and two parameters.
fs::path threeEventFile(const std::string& name = "events.wfp") {
    // Entries run parameter by parameter within an event, then event by event: 1 record x 3 events
    // x 2 parameters = 6. Between them they use all four value types.
    return writeWfp(name, "Ch 01", 1, 2, 3,
                    {{4, 0.0125, "Amplitude", "mV"},
                     {8, -7, "NumCycles", ""},
                     {4, 1.5, "Amplitude", "V"},
                     {1, 4000000000.0, "NumCycles", "n"},
                     {2, 2.25, "Amplitude", "V"},
                     {8, 9, "NumCycles", ""}});
}

TEST_F(WfpReaderTest, TheReportOfAThreeEventRecordIsExactWithCrLfLineEnds) {
    const fs::path wfp = threeEventFile();
    ASSERT_EQ(SaveAsText(wfp.string(), 1, 1, recorder()), 0);
    const fs::path txt = zarn::test::testRoot() / "events.txt";
    const std::string d(77, '=');
    // The blank before a unit is written even when the unit is empty, hence "-7 " and "9 ". 0.0125
    // is rounded to three places as 0.013, and the record number 1 is repeated for each of the
    // three events.
    const std::string expected =
        d + "\r\n\t" + txt.string() + "\r\n\tis ASCII representation of data from\r\n\t" +
        wfp.string() + "\r\n" + d + "\r\n" +
        "Source: Ch 01\tRecords: 1\tParameters: 2\tMeasurements per record:  3\r\n" + d +
        "\r\nRecord#\tAmplitude\tNumCycles" + "\r\n1\t0.013 mV\t-7 " +
        "\r\n1\t1.500 V\t4000000000 n" + "\r\n1\t2.250 V\t9 " + "\r\n" + d + "\r\n";
    EXPECT_EQ(contents(txt), expected);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Saved in " + txt.string());
}

TEST_F(WfpReaderTest, RangesOutsideTheFileAreRefused) {
    // No entries are needed, because a refused range ends the call before any entry is read.
    const fs::path wfp = writeWfp("five.wfp", "b", 5, 1, 1, {});
    struct Case {
        uint32_t first, last;
    };
    // The cases are a start of 0, a start after the end, an end past the fifth record, and
    // 0..0xFFFFFFFF, whose length of 2^32 would become 0 in 32 bits.
    for (const Case c : {Case{0, 3}, Case{4, 3}, Case{2, 6}, Case{0, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        shown.clear();
        WfpHeader header;
        EntryBlock block;
        EXPECT_EQ(ReadWfpFile(wfp.string(), header, &block, c.first, c.last, recorder()), 1);
        EXPECT_EQ(shown, std::vector<std::string>{"Incorrect records range !"});
        shown.clear();
        EXPECT_EQ(SaveAsText(wfp.string(), c.first, c.last, recorder()), 1);
        EXPECT_EQ(shown, std::vector<std::string>{"Incorrect records range !"});
    }
    // The refusal comes before the report is opened, so no empty text file is left behind.
    EXPECT_FALSE(fs::exists(zarn::test::testRoot() / "five.txt"));
}

TEST_F(WfpReaderTest, ShortAndMissingFilesAreTold) {
    const fs::path shortFile = zarn::test::testRoot() / "short.wfp";
    // One byte fewer than the 332 of a full header. The read itself succeeds, so the message is
    // about the size and not about a system error.
    std::ofstream(shortFile, std::ios::binary) << std::string(331, '\x01');
    WfpHeader header;
    EXPECT_EQ(ReadWfpFile(shortFile.string(), header, nullptr, 1, 1, recorder()), 1);
    EXPECT_EQ(ReadWfpFile((zarn::test::testRoot() / "none.wfp").string(), header, nullptr, 1, 1,
                          recorder()),
              1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Failed to read number of bytes to match the size of WfpHeader");
    // The second half is the system's text for errno, added directly behind the prefix.
    EXPECT_EQ(shown[1], "Failed to create file:No such file or directory");
}

TEST_F(WfpReaderTest, EntriesPastTheEndOfTheFileAreUnknownWithAnEmptyUnit) {
    // Two records announced, the second missing.
    const fs::path wfp = writeWfp("cut.wfp", "b", 2, 1, 1, {{8, 3, "Count", "n"}});
    WfpHeader header;
    EntryBlock block;
    ASSERT_EQ(ReadWfpFile(wfp.string(), header, &block, 1, 2, recorder()), 0);
    EXPECT_EQ(entryValueText(block, 0) + " " + entryUnit(block, 0), "3 n");
    EXPECT_EQ(entryValueText(block, 1), "Unknown");
    EXPECT_EQ(entryUnit(block, 1), "");
    // The seek of a later range skips the earlier records.
    ASSERT_EQ(ReadWfpFile(wfp.string(), header, &block, 2, 2, recorder()), 0);
    // Indexes count from the start of the range read, so index 0 is now record 2, which was index
    // 1 in the block before.
    EXPECT_EQ(entryValueText(block, 0), "Unknown");
    EXPECT_TRUE(shown.empty());
}

TEST_F(WfpReaderTest, NoParametersGiveAReportOfRecordNumbersOnly) {
    // Zero parameters make the block empty, but the record lines don't depend on it: each holds
    // just its number, with no tab after it.
    const fs::path wfp = writeWfp("none.wfp", "b", 2, 0, 1, {});
    ASSERT_EQ(SaveAsText(wfp.string(), 1, 2, recorder()), 0);
    const std::string report = contents(zarn::test::testRoot() / "none.txt");
    EXPECT_NE(report.find(std::string(77, '=') + "\r\nRecord#\r\n1\r\n2\r\n"), std::string::npos)
        << report;
}

TEST_F(WfpReaderTest, CountsWhoseProductWraps32BitsAreRefusedNotReadShort) {
    // 65536 x 65536 parameters per record wraps to 0 in 32 bits.
    const fs::path wfp = writeWfp("huge.wfp", "b", 3, 65536, 65536, {});
    WfpHeader header;
    EntryBlock block;
    // In 64 bits the product is 2^32 entries, which is over the block limit, so the call is
    // refused even though record 1 is within the file's 3 records.
    EXPECT_EQ(ReadWfpFile(wfp.string(), header, &block, 1, 1, recorder()), 1);
    EXPECT_EQ(shown, std::vector<std::string>{"Incorrect records range !"});
    // The refusal comes before the block is sized, so the caller's block stays as it was.
    EXPECT_TRUE(block.empty());
    // The header alone still reads.
    EXPECT_EQ(ReadWfpFile(wfp.string(), header, nullptr, 1, 3, recorder()), 0);
}

TEST(TextPath, OnlyAFinalLowerCaseExtensionIsReplaced) {
    struct Case {
        const char* wfp;
        const char* txt;
    };
    // In "/d/x.wfp/a" the extension belongs to a folder, and in "/d/a.wfp.wfp" the first match
    // isn't at the end. Both names get ".txt" added whole.
    for (const Case c : {Case{"/d/a.wfp", "/d/a.txt"}, Case{"/d/a.WFP", "/d/a.WFP.txt"},
                         Case{"/d/x.wfp/a", "/d/x.wfp/a.txt"},
                         Case{"/d/a.wfp.wfp", "/d/a.wfp.wfp.txt"}, Case{"a", "a.txt"}})
        EXPECT_EQ(textPathFor(c.wfp), c.txt);
}

TEST(ValueText, EveryTypeWordHasItsFormat) {
    EntryBlock block;
    // The values sit at the edges of their types: the largest unsigned and the lowest signed
    // 32-bit number, a negative float and a double that has to be rounded. Type 3 has no format.
    for (const FixtureEntry e :
         {FixtureEntry{1, 4294967295.0, "", ""}, FixtureEntry{2, -0.5, "", ""},
          FixtureEntry{4, 1234.56789, "", ""}, FixtureEntry{8, -2147483648.0, "", ""},
          FixtureEntry{3, 1, "", ""}}) {
        const std::string bytes = entryBytes(e);
        // Entries are joined without gaps, so index i finds the i-th one.
        block.insert(block.end(), bytes.begin(), bytes.end());
    }
    const char* expected[] = {"4294967295", "-0.500", "1234.568", "-2147483648", "Unknown"};
    for (uint64_t i = 0; i < 5; ++i)
        EXPECT_EQ(entryValueText(block, i), expected[i]) << i;
}

} // namespace
