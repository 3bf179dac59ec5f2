// The engineer's tools over the recording fake of the acquisition API: the performance
// test's worker loop on a thread of its own, the FIR file and hexadecimal readings, and the
// trigger calibration compared call for call with the fake's log.

#include "middle/qxtest/engine/tools.h"
#include "middle/qxtest/tests/recording_host.h"
#include "platform/testsupport/test_environment.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace zarn::qxtest {
namespace {

namespace fs = std::filesystem;
// Calls the engine's tool functions directly, with no dialog in between. ToolsFake sets up one
// system in the fake and an engine over it; runWorker then runs the performance loop on a thread
// and gathers what it would have displayed. TriggerCalibration adds rate tables, a profile file
// and a fake panel, and compares the fake's log, turned into readable lines, with the full
// expected sequence. The FIR and hexadecimal tests need no engine. The trigger calibration state
// is global, so a panel set by a test is taken out again in TearDown.
constexpr uint32_t kHandle = 0x6000B;

// The board type is a parameter because the trigger calibration depends on it: the tests calibrate
// types 13 and 15, and see type 18 left untouched.
QXSYSTEMINFO systemOf(uint32_t boardType) {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.MaxMemory = 1 << 24;
    info.SampleBits = 16;
    info.SampleResolution = 1 << 15;
    info.SampleSize = 2;
    info.BoardType = boardType;
    std::strncpy(info.BoardName, "Fake", sizeof info.BoardName - 1);
    info.TriggerMachineCount = 2;
    info.ChannelCount = 2;
    info.BoardCount = 1;
    return info;
}

// A negative firstArg, which is the default, matches calls whatever their first argument is.
// Without it the count is limited to one action, such as QxDo with 2 for the acquisitions.
size_t countOf(const char* operation, int64_t firstArg = -1) {
    size_t n = 0;
    for (const QxSsmFakeCall& c : qxSsmFakeCalls())
        if (std::strcmp(c.Operation, operation) == 0 && (firstArg < 0 || c.Args[0] == firstArg))
            ++n;
    return n;
}

// Counts how often the engine asks for a window message. The performance loop runs off the
// window's thread and must not take messages, so the tests expect 0. The counter is atomic because
// a wrong call would come from the worker.
class PumpCountingHost : public test::RecordingHost {
public:
    bool pumpOne() override {
        ++pumps;
        return true;
    }
    std::atomic<int> pumps{0};
};

class ToolsFake : public ::testing::Test {
protected:
    void SetUp() override { QxSsmFakeReset(); }
    void TearDown() override {
        // The panel is a member of the derived fixture and dies with it, while the pointer to it
        // is global, so the pointer is cleared first. The engine then goes before the fake it is
        // bound to is reset.
        triggerCal().panel = nullptr;
        engine_.reset();
        QxSsmFakeReset();
    }
    // Call this first in a test, with the log cleared afterwards: adding, locking and initialising
    // the system all happen here and would otherwise be counted. After the fake is reset it can be
    // called again within the same test.
    void start(const QXSYSTEMINFO& info) {
        ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
        const std::vector<int16_t> samples(8192 + 64, 100);
        for (uint16_t channel : {1, 2})
            QxSsmFakeSetSamples(kHandle, channel, samples.data(), samples.size() * 2);
        QxTestOptions options;
        options.useApi = true;
        engine_ = std::make_unique<QxTestEngine>(options, bindApiEntries(&QxSsmEntryByOrdinal),
                                                 DriverEntries{}, host_);
        ASSERT_EQ(engine_->access().countSystems(0), 1);
        ASSERT_GE(engine_->access().lockNextFree(&engine_->access().apiHandle), 0);
        ASSERT_EQ(engine_->QxTestInitSystem(), 0);
    }
    // Runs the loop on a worker thread as the dialog does, collecting what it shows.
    void runWorker(QxTestPerfRun& perf) {
        // Raised before the thread starts, as the loop runs under this flag and lowers it at its
        // end.
        perf.run.store(1);
        perf.display.beginProgress = [this](uint32_t count) { range = count; };
        perf.display.stepProgress = [this] { ++steps; };
        perf.display.showText = [this](const std::string& t) { texts.push_back(t); };
        perf.display.enableStart = [this] { ++enabled; };
        perf.display.message = [this](const std::string& t, const std::string& c) {
            boxes.push_back(c + ": " + t);
        };
        // The callbacks run on the worker and write plain members of the fixture. No lock is
        // needed because the test thread does nothing but wait in join and reads the members
        // afterwards.
        std::thread worker([&] { QxTestPerfLoop(*engine_, perf); });
        worker.join();
    }

    // Comes before engine_ so that it is destroyed after the engine that refers to it.
    PumpCountingHost host_;
    std::unique_ptr<QxTestEngine> engine_;
    uint32_t range = 0;
    int steps = 0, enabled = 0;
    std::vector<std::string> texts, boxes;
};

TEST_F(ToolsFake, PerformanceRunStepsTheBarAndReportsTheRate) {
    start(systemOf(0x40));
    QxTestPerfRun perf;
    perf.count = 250;
    int64_t calls = 0;
    // Two clock readings 1,234,567,890 ns apart. The time is cut to whole milliseconds, 1234, and
    // the rate is worked out from that figure: 250 / 1.234 is 202.593, where the uncut time would
    // give 202.500.
    perf.counter = [&] { return calls++ == 0 ? 1'000'000'000 : 2'234'567'890; };
    QxSsmFakeClearLog();
    runWorker(perf);
    EXPECT_EQ(range, 250u);
    // The bar moves once for each full hundred acquisitions, so the last 50 of the 250 add no
    // step.
    EXPECT_EQ(steps, 2) << "after 100 and 200";
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Test In Progress......");
    EXPECT_EQ(texts[1], "250 Acquisitions in 1234 ms. (202.593 Hz)");
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(perf.run.load(), 0) << "the worker clears the flag at the end";
    EXPECT_EQ(countOf("QxDo", 2), 250u);
    EXPECT_EQ(countOf("QxTransfer"), 250u) << "single mode: one channel";
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_EQ(host_.pumps.load(), 0) << "the worker takes no message";
}

TEST_F(ToolsFake, PerformanceRunEndingsOnTheClockAndOnAFailingStatus) {
    start(systemOf(0x40));
    {
        QxTestPerfRun perf;
        perf.count = 3;
        // A clock that stands still gives 0 ms. The rate is a floating-point division, so it
        // becomes infinity and is printed as "inf" instead of stopping the program.
        perf.counter = [] { return int64_t(5); }; // no time passes
        runWorker(perf);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "3 Acquisitions in 0 ms. (inf Hz)");
    }
    {
        texts.clear();
        QxTestPerfRun perf;
        perf.count = 3;
        int64_t calls = 0;
        // The second reading is lower than the first, so the elapsed time is negative. The loop
        // must report this in a box and leave out the result line; the one text that remains is
        // the progress text from the start.
        perf.counter = [&] { return calls++ == 0 ? int64_t(9'000'000) : int64_t(0); };
        runWorker(perf);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Error: Invalid result. Please run again the test.\n");
        EXPECT_EQ(texts.size(), 1u) << "no result line";
        EXPECT_EQ(perf.run.load(), 0);
    }
    {
        // A status the system fails to give ends the run instead of spinning on it.
        texts.clear();
        boxes.clear();
        enabled = 0;
        // Set after start(), so the system is initialised normally and the failure first meets the
        // running loop. The answer lasts, so a loop that retried would never finish and the join
        // would hang.
        QxSsmFakeSetAnswer("QxGetStatus", kHandle, -5);
        QxTestPerfRun perf;
        perf.count = 50;
        QxSsmFakeClearLog();
        runWorker(perf);
        // One start and one status request out of 50 acquisitions: the loop gives up at the first
        // failed status.
        EXPECT_EQ(countOf("QxDo", 2), 1u);
        EXPECT_EQ(countOf("QxGetStatus"), 1u);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("Performance test: ", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find("(-5)"), std::string::npos) << boxes[0];
        // The box and the text line carry the same words, apart from the caption in front.
        EXPECT_EQ(texts.back(), boxes[0].substr(std::strlen("Performance test: ")));
        // The start button has to come back on the failing path as well, or the dialog could not
        // be used for another run.
        EXPECT_EQ(enabled, 1);
        EXPECT_EQ(perf.run.load(), 0);
    }
}

TEST_F(ToolsFake, PerformanceRunOfAFourRecordCaptureTransfersEverySegmentOnTheWorker) {
    start(systemOf(0x40));
    QxTestEngine& e = *engine_;
    e.acquisition.SegmentCount = 4;
    e.acquisition.Mode = 2; // dual: two channels
    ASSERT_EQ(e.QxTestCommitConfig(), 0);
    // Changing the segment count does not by itself move the range that is transferred. This call
    // brings it in line, and the check after it makes sure that all four segments are covered.
    e.QxTestNormaliseSegmentRange();
    ASSERT_EQ(e.segmentLast, 4u);
    QxTestPerfRun perf;
    perf.count = 5;
    QxSsmFakeClearLog();
    // The commit above may have taken messages on the test's own thread, so the counter starts
    // again just before the worker.
    host_.pumps = 0;
    runWorker(perf);
    // Five acquisitions of four segments on two channels make 40 transfers.
    EXPECT_EQ(countOf("QxTransfer"), 5u * 4u * 2u);
    EXPECT_EQ(host_.pumps.load(), 0);
    EXPECT_TRUE(host_.repaints.empty() || host_.repaints.size() == 1)
        << "no repaint from the worker";
    EXPECT_EQ(texts.back().rfind("5 Acquisitions in ", 0), 0u) << texts.back();
    // The run object is local to this test, so the engine must not go on pointing at it once the
    // loop is over.
    EXPECT_EQ(e.workerRun, nullptr);
}

TEST(ToolsText, FirFileTokensAndHexadecimalReading) {
    // Option 1 and factor 8192 stand on the first line, then come twenty coefficients from -900 to
    // 1000 in steps of 100. That makes the 22 numbers the reader needs.
    std::string twentyTwo = "1\t8192\n";
    for (int k = 0; k < 20; ++k)
        twentyTwo += std::to_string(k * 100 - 900) + "\r\n"; // a trailing CR is harmless
    struct Case {
        const char* name;
        std::string text;
        int32_t answer;
        uint32_t factor;
        int16_t last;
    };
    std::string thirty = twentyTwo;
    for (int k = 0; k < 8; ++k)
        thirty += "7777\n";
    // Cuts off the last line, the 1000, and leaves 21 numbers.
    std::string twentyOne = twentyTwo.substr(0, twentyTwo.rfind("1000\r\n"));
    // Also 22 numbers, but with blanks between them. Tabs and line ends separate numbers and
    // blanks do not, so the text is refused for its layout and not for its count.
    std::string blanks = "1 8192 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24\n";
    const Case cases[] = {
        {"22 numbers", twentyTwo, 1, 8192, 1000},
        {"30 use the first 22", thirty, 1, 8192, 1000},
        {"21 numbers", twentyOne, kFirFileFailed, 0, 0},
        {"blanks do not split", blanks, kFirFileFailed, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QxTestFirRecord r;
        r.enable = 1;
        ASSERT_EQ(QxTestParseFirText(c.text, r), c.answer);
        // After a refusal the record is not looked at, so the zeros in those rows of the table are
        // fillers.
        if (c.answer != 1)
            continue;
        EXPECT_EQ(r.option, 1u);
        EXPECT_EQ(r.factor, c.factor);
        EXPECT_EQ(r.coefficients[0], -900);
        EXPECT_EQ(r.coefficients[19], c.last);
        EXPECT_EQ(r.enable, 1u) << "the file leaves the enable flag alone";
    }

    // A character that is not a hexadecimal digit is skipped and does not end the reading: "12G4"
    // gives 0x1244. With no digits left, as in "" or "G", the result is 0. Eight digits still fit
    // the 32 bits.
    const std::pair<const char*, uint32_t> hex[] = {
        {"800000", 0x800000},    {"1a2B", 0x1A2B}, {"12G4", 0x1244}, {"", 0}, {"G", 0},
        {"FFFFFFFF", 0xFFFFFFFF}};
    for (const auto& [text, value] : hex)
        EXPECT_EQ(QxTestReadHex(text), value) << text;
}

TEST(ToolsText, FirFileOpensReadOnlyAndNamesItsErrors) {
    const fs::path path = zarn::test::testRoot() / "coefficients.fir";
    {
        std::ofstream out(path);
        // Option 0, factor 512 and a first coefficient of 512, followed by nineteen zeros: 22
        // numbers again.
        out << "0\t512\n512\n";
        for (int k = 0; k < 19; ++k)
            out << "0\n";
    }
    // The file can be read but not written, so an open that also asks for write access would fail
    // for an ordinary user.
    fs::permissions(path, fs::perms::owner_read, fs::perm_options::replace);
    QxTestFirRecord r;
    std::string error;
    EXPECT_EQ(QxTestReadFirFile(path.string(), r, error), 1) << error;
    EXPECT_EQ(r.factor, 512u);
    EXPECT_EQ(r.coefficients[0], 512);
    // A file that can't be opened gives the same code as one with bad contents; the error text is
    // what tells the two apart.
    EXPECT_EQ(QxTestReadFirFile((zarn::test::testRoot() / "none").string(), r, error),
              kFirFileFailed);
    EXPECT_EQ(error, "Error open file !");
}

// The calibration dialog as the engine sees it.
class FakePanel : public TriggerCalPanel {
public:
    // The engine asks this before a capture: the panel's values are sent while it is true and held
    // back while it is false. Tests switch it through the public member.
    bool visible() const override { return shown; }
    uint8_t selectedCard() const override { return 1; }
    uint8_t selectedEngine() const override { return engine; }
    // Throws for an id that has no entry, so a request for a field other than the three set up
    // below fails the test at once instead of passing as 0.
    int32_t field(int id) const override { return fields.at(id); }
    void showField(int id, int32_t value) override { fields[id] = value; }
    void selectFirst() override { engine = 1; }
    void message(const std::string& text, const std::string& caption) override {
        boxes.push_back(caption + ": " + text);
    }
    bool shown = true;
    // Starts at 2 so that a return to the first engine through selectFirst() can be seen.
    uint8_t engine = 2;
    // Three different values, one of them negative, so a mix-up of fields or a lost sign shows in
    // the log.
    std::map<int, int32_t> fields{{kCalAddress, -3}, {kCalLevel, 2100}, {kCalGain, 17}};
    std::vector<std::string> boxes;
};

// QxSet and QxDo of the log after `from`, as readable lines.
std::vector<std::string> setsAndCommits(size_t from = 0) {
    std::vector<std::string> lines;
    const auto calls = qxSsmFakeCalls();
    // The log position is needed to fetch the record that belongs to a QxSet call, so the loop
    // counts positions.
    for (size_t i = from; i < calls.size(); ++i) {
        const QxSsmFakeCall& c = calls[i];
        char line[96];
        if (std::strcmp(c.Operation, "QxDo") == 0) {
            std::snprintf(line, sizeof line, "Do %lld", static_cast<long long>(c.Args[0]));
        } else if (std::strcmp(c.Operation, "QxSet") == 0) {
            const std::vector<uint8_t> r = qxSsmFakeCallRecord(uint32_t(i));
            const int64_t id = c.Args[0];
            if (id == 6) {
                QXACQUISITIONCONFIG a{};
                // Copies no more than the shorter of the two sizes. Fields that a short record
                // does not reach keep the zeros they were given above.
                std::memcpy(&a, r.data(), std::min(r.size(), sizeof a));
                std::snprintf(line, sizeof line, "Acq mode %u rate %lld ext %u", a.Mode,
                              static_cast<long long>(a.SampleRate), a.ExternalClock);
            } else if (id == 5) {
                QXTRIGGERCONFIG t{};
                std::memcpy(&t, r.data(), std::min(r.size(), sizeof t));
                std::snprintf(line, sizeof line, "Trig %u src %d cond %u range %u", t.TriggerIndex,
                              t.Source, t.Condition, t.ExtRange);
            } else if (id == 38) {
                // The offset is one signed byte: without the cast -3, stored as 0xFD, would be
                // printed as 253.
                std::snprintf(line, sizeof line, "Addr card %u offset %d", r.at(4),
                              int8_t(r.at(5)));
            } else {
                // The records left over share one layout: card at byte 4, engine at byte 5 and a
                // 16-bit value at byte 6. Id 39 is named Level and any other id that gets here is
                // named Gain, so a new kind of record needs a branch of its own above.
                uint16_t v = 0;
                std::memcpy(&v, r.data() + 6, 2);
                std::snprintf(line, sizeof line, "%s card %u eng %u %u",
                              id == 39 ? "Level" : "Gain", r.at(4), r.at(5), v);
            }
        } else {
            // Reads, transfers and status requests are left out, so the expected lists hold just
            // what changes the system and when it is committed.
            continue;
        }
        lines.emplace_back(line);
    }
    return lines;
}

class TriggerCalibration : public ToolsFake {
protected:
    void SetUp() override {
        ToolsFake::SetUp();
        profile_ = (zarn::test::testRoot() / "Trigger Calibration.txt").string();
    }
    void startBoard(uint32_t boardType) {
        start(systemOf(boardType));
        // Two rates for mode 1 and one for mode 2. These decide which address keys the calibration
        // looks up: Mode0_SR0, Mode0_SR1 and Mode1_SR0, the ones writeProfile supplies.
        const QXSAMPLERATEENTRY single[2] = {{100'000'000, "100 MS/s"}, {20'000'000, "20 MS/s"}};
        const QXSAMPLERATEENTRY dual[1] = {{50'000'000, "50 MS/s"}};
        QxSsmFakeSetModeCaps(kHandle, 1, 0, 0x10000, single, sizeof single, 2);
        QxSsmFakeSetModeCaps(kHandle, 2, 0, 0x10000, dual, sizeof dual, 1);
        // Mode 4 and 25 MS/s appear in neither table, and the two trigger conditions differ. The
        // calibration never sets this mode on its own, so seeing these values at the end proves
        // that they were restored.
        engine_->acquisition.Mode = 4;
        engine_->acquisition.SampleRate = 25'000'000;
        engine_->trigger(0)->Condition = 1;
        engine_->trigger(1)->Condition = 0;
    }
    // Every key of a profile for these rate tables, but `skip`.
    void writeProfile(const std::string& skip = "") {
        std::ofstream out(profile_);
        // The bases lie 100 apart and each value is base + 10 * engine + condition, so a number in
        // the log points to one key: 211 can only be ExtTriggerLevel_1V, Eng1_Cond1.
        const std::pair<const char*, int> sections[] = {
            {"TriggerLevel", 100}, {"ExtTriggerLevel_1V", 200}, {"ExtTriggerLevel_5V", 300},
            {"TriggerGain", 400},  {"ExtTriggerGain_1V", 500},  {"ExtTriggerGain_5V", 600}};
        for (const auto& [section, base] : sections) {
            out << "[" << section << "]\r\n";
            for (int e = 0; e < 2; ++e)
                for (int c = 0; c < 2; ++c) {
                    const std::string key = "Eng" + std::to_string(e) + "_Cond" + std::to_string(c);
                    // The key to leave out is given as "section/key", since the same key names
                    // occur in all six sections.
                    if (std::string(section) + "/" + key != skip)
                        out << key << "=" << base + 10 * e + c << "\r\n";
                }
        }
        // These lines end in a plain line feed and the ones above in CR and LF, so the reader has
        // to cope with both in one file. The values 1, 2, -3 and 4 to 7 are all different and can
        // be recognised as offsets in the log.
        out << "[TriggerAddress]\nMode0_SR0=1\nMode0_SR1=2\nMode1_SR0=-3\n";
        out << "[ExtClkTriggerAddress]\nMode0_PP0=4\nMode0_PP1=5\nMode1_PP0=6\nMode1_PP1=7\n";
    }
    std::string profile_;
    FakePanel panel_;
};

TEST_F(TriggerCalibration, AMissingKeyIsRefusedBeforeAnythingIsSet) {
    startBoard(15);
    triggerCal().panel = &panel_;
    // Leaves out the last key of the last gain section. The sections before it are complete, so an
    // empty log shows that the whole set is checked before the first value is sent.
    writeProfile("ExtTriggerGain_5V/Eng1_Cond1");
    QxSsmFakeClearLog();
    EXPECT_EQ(QxTestTriggerCalibration(*engine_, profile_), -1);
    EXPECT_TRUE(setsAndCommits().empty());
    ASSERT_EQ(panel_.boxes.size(), 1u);
    EXPECT_EQ(panel_.boxes[0],
              "ExtTriggerGain 5V Calibration: File has invalid data or not enough data");

    // Another board type is left alone, whatever the file.
    engine_.reset();
    QxSsmFakeReset();
    panel_.boxes.clear();
    startBoard(18);
    writeProfile();
    QxSsmFakeClearLog();
    EXPECT_EQ(QxTestTriggerCalibration(*engine_, profile_), 1);
    // Not even a read is allowed for this board type, and the return value 1 sets it apart from 0
    // for a finished calibration and -1 for a refused file.
    EXPECT_EQ(QxSsmFakeCallCount(), 0u);
    EXPECT_TRUE(panel_.boxes.empty());
}

TEST_F(TriggerCalibration, ACompleteProfileCalibratesEverySourceModeAndRateThenRestores) {
    startBoard(13);
    triggerCal().panel = &panel_;
    writeProfile();
    QxSsmFakeClearLog();
    ASSERT_EQ(QxTestTriggerCalibration(*engine_, profile_), 0)
        << ::testing::PrintToString(panel_.boxes);

    std::vector<std::string> expected = {"Acq mode 1 rate 25000000 ext 0", "Do 1",
                                         "Acq mode 2 rate 25000000 ext 0", "Do 1"};
    // Builds the lines for one external range. The engine being calibrated gets source -1 and the
    // other one source 0, and both conditions are tried before moving on. Both triggers are set
    // and committed before the level and gain, which come from the profile: for engine 2 and
    // condition 1, v is 11, so the first range expects level 211 and gain 511.
    const auto external = [&](uint32_t range, int level, int gain) {
        for (int k = 1; k <= 2; ++k)
            for (int c = 0; c < 2; ++c) {
                // The idle engine keeps the condition it was left with. Engine 1 has ended on 1 by
                // the time engine 2 is tried. Engine 2 still has its starting 0 during the first
                // range, but the 1 from that pass during the second.
                const int cond1 = k == 1 ? c : 1, cond2 = k == 2 ? c : (range == 2000 ? 0 : 1);
                expected.push_back("Trig 1 src " + std::to_string(k == 1 ? -1 : 0) + " cond " +
                                   std::to_string(cond1) + " range " + std::to_string(range));
                expected.push_back("Trig 2 src " + std::to_string(k == 2 ? -1 : 0) + " cond " +
                                   std::to_string(cond2) + " range " + std::to_string(range));
                expected.push_back("Do 1");
                const int v = 10 * (k - 1) + c;
                expected.push_back("Level card 1 eng " + std::to_string(k) + " " +
                                   std::to_string(level + v));
                expected.push_back("Gain card 1 eng " + std::to_string(k) + " " +
                                   std::to_string(gain + v));
            }
    };
    external(2000, 200, 500);
    external(10000, 300, 600);
    // The internal pass sets just the one trigger being calibrated, with source 1 for engine 1 and
    // source 0 for engine 2, the same sources that are restored at the end.
    for (int k = 1; k <= 2; ++k)
        for (int c = 0; c < 2; ++c) {
            expected.push_back("Trig " + std::to_string(k) + " src " +
                               std::to_string(k == 1 ? 1 : 0) + " cond " + std::to_string(c) +
                               " range 2000");
            expected.push_back("Do 1");
            const int v = 10 * (k - 1) + c;
            expected.push_back("Level card 1 eng " + std::to_string(k) + " " +
                               std::to_string(100 + v));
            expected.push_back("Gain card 1 eng " + std::to_string(k) + " " +
                               std::to_string(400 + v));
        }
    // The address offsets follow, by mode and rate. A change of mode is committed with the old
    // rate before the new rate is set, which is why mode 2 first appears with 20 MS/s. Then come
    // the four steps on the external clock with offsets 4 to 7, and last the saved acquisition and
    // both triggers under a single commit.
    const std::vector<std::string> tail = {"Acq mode 1 rate 25000000 ext 0",
                                           "Do 1",
                                           "Acq mode 1 rate 100000000 ext 0",
                                           "Do 1",
                                           "Addr card 1 offset 1",
                                           "Acq mode 1 rate 20000000 ext 0",
                                           "Do 1",
                                           "Addr card 1 offset 2",
                                           "Acq mode 2 rate 20000000 ext 0",
                                           "Do 1",
                                           "Acq mode 2 rate 50000000 ext 0",
                                           "Do 1",
                                           "Addr card 1 offset -3",
                                           "Acq mode 1 rate 100000000 ext 1",
                                           "Do 1",
                                           "Addr card 1 offset 4",
                                           "Acq mode 1 rate 50000000 ext 1",
                                           "Do 1",
                                           "Addr card 1 offset 5",
                                           "Acq mode 2 rate 50000000 ext 1",
                                           "Do 1",
                                           "Addr card 1 offset 6",
                                           "Acq mode 2 rate 50000000 ext 1",
                                           "Do 1",
                                           "Addr card 1 offset 7",
                                           "Acq mode 4 rate 25000000 ext 0",
                                           "Trig 1 src 1 cond 1 range 2000",
                                           "Trig 2 src 0 cond 0 range 2000",
                                           "Do 1"};
    expected.insert(expected.end(), tail.begin(), tail.end());
    // Comparing the whole list fixes the order as well as the values: a missing commit, a repeated
    // set or two swapped steps would each fail here.
    EXPECT_EQ(setsAndCommits(), expected);
    EXPECT_TRUE(panel_.boxes.empty()) << ::testing::PrintToString(panel_.boxes);

    QxTestEngine& e = *engine_;
    EXPECT_EQ(e.acquisition.Mode, 4u);
    EXPECT_EQ(e.acquisition.SampleRate, 25'000'000);
    EXPECT_EQ(e.acquisition.ExternalClock, 0u);
    EXPECT_EQ(e.trigger(0)->ExtCoupling, 2u) << "the last pass's inputs stay";
    EXPECT_EQ(panel_.engine, 1) << "the dialog goes back to its first engine";
}

TEST_F(TriggerCalibration, DialogValuesGoToTheCardBeforeACaptureOnlyWhileShown) {
    startBoard(15);
    triggerCal().panel = &panel_;
    QxSsmFakeClearLog();
    engine_->QxTestStartCapture();
    // The three values go out for the selected card and engine and are committed before the start,
    // so the capture already runs with them.
    EXPECT_EQ(setsAndCommits(),
              (std::vector<std::string>{"Addr card 1 offset -3", "Level card 1 eng 2 2100",
                                        "Gain card 1 eng 2 17", "Do 1", "Do 2"}));
    EXPECT_EQ(panel_.fields[kCalAddress], -3) << "read back from the card";

    engine_->capturing = false;
    panel_.shown = false;
    QxSsmFakeClearLog();
    engine_->QxTestStartCapture();
    // With the panel hidden there is no set and therefore no extra commit: the start is all that
    // remains.
    EXPECT_EQ(setsAndCommits(), std::vector<std::string>{"Do 2"});

    // A refused set is told, and the save of the EEPROM word reports its status.
    panel_.shown = true;
    engine_->capturing = false;
    // All three sets are refused, and each gives its own message: the first failure does not keep
    // the other two from being tried.
    QxSsmFakeSetAnswer("QxSet", kHandle, -12);
    engine_->QxTestStartCapture();
    EXPECT_EQ(host_.messages.size(), 3u);
    EXPECT_EQ(host_.messages.at(0).text, "QxSet Failed");
    // Set to a different value first, so that the last check shows the word is put back to
    // kEepromKeepAll even when the save fails.
    triggerCal().eepromWord = 0;
    EXPECT_EQ(QxTestSendEepromWord(*engine_, kEepromKeepAll), -12);
    EXPECT_EQ(panel_.boxes.back(), "Save Trigger EEPROM: Save EEPROM Failed (-12)");
    EXPECT_EQ(triggerCal().eepromWord, kEepromKeepAll);
}

} // namespace
} // namespace zarn::qxtest
