/*
 * Checks the board text parser at three levels: a single line, a text of several lines, and a file
 * on disk. Tables of input lines go through the parser, and each result is held to one of two
 * shapes: entries with no error, or an error that names the line with no entries at all. Expected
 * options start from the defaults of the bus kind and take on just what the row's keys change, so
 * a key that disturbs another field is caught too. The cases share no state.
 */
#include "platform/boardsim/boardsim.h"
#include "platform/testsupport/test_environment.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace zarn::boardsim;

namespace {

// The options member is the full expected set, not just the keys on the line, because every row is
// compared field by field in the same loop.
struct GoodLine {
    const char* line;
    const char* driver;
    BusKind kind;
    uint16_t deviceId;
    BoardOptions options;
};

BoardOptions pciDefaults() {
    return {};
}
// A pcie board has two BARs unless the line says otherwise; a pci board keeps what a
// default-constructed BoardOptions holds.
BoardOptions pcieDefaults() {
    BoardOptions o;
    o.bars = 2;
    return o;
}
// Takes the options by value and returns the altered copy, so one row's change cannot leak into
// another. The change is a plain function pointer, which means the lambdas passed in must not
// capture anything.
BoardOptions with(BoardOptions o, void (*change)(BoardOptions&)) {
    change(o);
    return o;
}

TEST(BusLine, GoodLinesGiveTheirOptions) {
    const GoodLine cases[] = {
        {"QxFendraWdf pci 0x1234", "QxFendraWdf", BusKind::Pci, 0x1234, pciDefaults()},
        {"QxUlmoWdf pcie 4660", "QxUlmoWdf", BusKind::Pcie, 4660, pcieDefaults()},
        {"  Drv\tpcie\t0XABCD   # trailing comment", "Drv", BusKind::Pcie, 0xABCD, pcieDefaults()},
        {"Drv pci 010", "Drv", BusKind::Pci, 10, pciDefaults()}, // leading zero stays decimal
        {"Drv pci 1 bars=2", "Drv", BusKind::Pci, 1,
         with(pciDefaults(), [](BoardOptions& o) { o.bars = 2; })},
        {"Drv pcie 1 bars=3", "Drv", BusKind::Pcie, 1,
         with(pcieDefaults(), [](BoardOptions& o) { o.bars = 3; })},
        {"Drv pci 1 barsize=0x1000", "Drv", BusKind::Pci, 1,
         with(pciDefaults(), [](BoardOptions& o) { o.barSize = 4096; })},
        {"Drv pci 1 irq=0", "Drv", BusKind::Pci, 1,
         with(pciDefaults(), [](BoardOptions& o) { o.irq = 0; })},
        {"Drv pci 1 ready=never", "Drv", BusKind::Pci, 1,
         with(pciDefaults(), [](BoardOptions& o) { o.neverReady = true; })},
        {"Drv pcie 1 caps=3", "Drv", BusKind::Pcie, 1,
         with(pcieDefaults(), [](BoardOptions& o) { o.capsBefore = 3; })},
        {"Drv pcie 1 header=2", "Drv", BusKind::Pcie, 1,
         with(pcieDefaults(), [](BoardOptions& o) { o.headerType = 2; })},
        {"Drv pcie 0xFFFF bars=0x2 barsize=128 irq=0x20 caps=8 header=0 ready=never", "Drv",
         BusKind::Pcie, 0xFFFF,
         with(pcieDefaults(),
              [](BoardOptions& o) {
                  // The line also gives bars=0x2 and header=0, but those equal the pcie defaults,
                  // so they are not set again here. Numbers may be hex or decimal: irq=0x20 must
                  // arrive as 32.
                  o.barSize = 128;
                  o.irq = 32;
                  o.capsBefore = 8;
                  o.neverReady = true;
              })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto result = parseBusLine(c.line, 7);
        // These two checks must stop the test on failure, because entries[0] below would otherwise
        // be read from an empty vector.
        ASSERT_TRUE(result.ok()) << result.error;
        ASSERT_EQ(result.entries.size(), 1u);
        const auto& e = result.entries[0];
        EXPECT_EQ(e.driver, c.driver);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.deviceId, c.deviceId);
        EXPECT_EQ(e.options.bars, c.options.bars);
        EXPECT_EQ(e.options.barSize, c.options.barSize);
        EXPECT_EQ(e.options.irq, c.options.irq);
        EXPECT_EQ(e.options.neverReady, c.options.neverReady);
        EXPECT_EQ(e.options.capsBefore, c.options.capsBefore);
        EXPECT_EQ(e.options.headerType, c.options.headerType);
        // The entry keeps the source line as written, including leading blanks, tabs and the
        // trailing comment, as the third row shows.
        EXPECT_EQ(e.line, c.line);
        // The second argument of parseBusLine is the number to record; the parser has no other way
        // to know where a single line came from.
        EXPECT_EQ(e.lineNumber, 7u);
    }
}

TEST(BusLine, KeysAreKeptInLineOrder) {
    // The keys are given in reverse alphabetical order, so storing them in a sorted map would fail
    // here. The line end, CR included, must not reach the last value or the stored line.
    auto result = parseBusLine("Drv pci 1 irq=0 bars=2\r\n");
    ASSERT_TRUE(result.ok()) << result.error;
    using Keys = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(result.entries[0].keys, (Keys{{"irq", "0"}, {"bars", "2"}}));
    EXPECT_EQ(result.entries[0].line, "Drv pci 1 irq=0 bars=2");
}

// A refused line must leave no entry behind, and the message must carry both the caller's line
// number and a phrase specific to the fault.
TEST(BusLine, BadLinesAreRefusedNamingTheLineAndTheFault) {
    struct Bad {
        const char* line;
        const char* expected; // part of the message
    };
    // Several rows sit just outside a limit: 0x10000 is one above the largest 16-bit id, and
    // irq=256 one above 255. Both barsize=8 and barsize=0x2000000 are powers of two, yet they are
    // refused for being out of range, with the same message as 1000.
    const Bad cases[] = {
        {"", "no board"},
        {"   # only a comment", "no board"},
        {"Drv pci", "DEVICE-ID is wanted"},
        {"Drv isa 1", "neither pci nor pcie"},
        {"Drv PCI 1", "neither pci nor pcie"},
        {"Drv pci 0x10000", "not a 16-bit number"},
        {"Drv pci -1", "not a 16-bit number"},
        {"Drv pci 12ab", "not a 16-bit number"},
        {"Drv pci 0x", "not a 16-bit number"},
        {"Drv pci 99999999999999999999999", "not a 16-bit number"},
        {"../evil pci 1", "driver name"},
        {"a/b pci 1", "driver name"},
        {"Drv pci 1 colour=red", "unknown key 'colour'"},
        {"Drv pci 1 bars", "not key=value"},
        {"Drv pci 1 =3", "not key=value"},
        {"Drv pci 1 bars=2 bars=3", "given twice"},
        {"Drv pci 1 bars=7", "bars=7"},
        {"Drv pci 1 bars=two", "bars=two"},
        {"Drv pci 1 bars=", "bars="},
        {"Drv pci 1 barsize=1000", "power of two"},
        {"Drv pci 1 barsize=8", "power of two"},
        {"Drv pci 1 barsize=0x2000000", "power of two"},
        {"Drv pci 1 irq=256", "interrupt line"},
        {"Drv pci 1 ready=now", "never"},
        {"Drv pci 1 caps=9", "capability count"},
        {"Drv pci 1 header=1", "header type"},
        {"Drv pci 1\nDrv pci 2", "one line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto result = parseBusLine(c.line, 3);
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.entries.empty());
        // The 3 is the number passed in above, not a count of lines read.
        EXPECT_NE(result.error.find("line 3"), std::string::npos) << result.error;
        EXPECT_NE(result.error.find(c.expected), std::string::npos) << result.error;
    }
}

TEST(BusText, SkipsCommentsAndBlankLinesAndNumbersTheRest) {
    auto result = parseBusText("# two boards\n"
                               "\n"
                               "QxMirrowWdf pci 0x10 # first\n"
                               "   \t\n"
                               "QxMirrowWdf pcie 0x11 caps=3\n",
                               "two.bus");
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0].lineNumber, 3u);
    EXPECT_EQ(result.entries[0].line, "QxMirrowWdf pci 0x10 # first");
    EXPECT_EQ(result.entries[1].lineNumber, 5u);
    EXPECT_EQ(result.entries[1].deviceId, 0x11);
}

TEST(BusText, OneBadLineFailsTheWholeFileNamingIt) {
    auto result = parseBusText("Drv pci 1\nDrv pci 2 speed=9\nDrv pci 3\n", "boards.bus");
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.entries.empty());
    EXPECT_NE(result.error.find("boards.bus line 2"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("speed"), std::string::npos) << result.error;
}

TEST(BusFile, ReadsAFileAndReportsAMissingOne) {
    auto path = zarn::test::testRoot() / "boards.bus";
    {
        // The stream lives in its own block so that it is flushed and closed before parseBusFile
        // opens the same path.
        std::ofstream out(path);
        out << "QxFendraWdf pcie 0x3001\r\nQxFendraWdf pci 0x3002 irq=0\r\n";
    }
    auto result = parseBusFile(path.string());
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[1].options.irq, 0u);
    EXPECT_EQ(result.entries[1].line, "QxFendraWdf pci 0x3002 irq=0");

    // A file that cannot be opened is reported through the result, with its name in the message,
    // and is thus distinct from a file that lists no boards.
    auto missing = parseBusFile((zarn::test::testRoot() / "none.bus").string());
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error.find("none.bus"), std::string::npos);
}

} // namespace
