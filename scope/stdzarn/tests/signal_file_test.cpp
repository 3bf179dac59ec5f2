// Signal files: fixtures written by a small header writer, loaded by the loader; upgrades of
// old versions; windows; widths, inverted codes and split banks; hostile headers.
#include "middle/qxfs/qxfs.h"
#include "platform/testsupport/test_environment.h"
#include "scope/stdzarn/signal_file.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace stdzarn {
namespace {

struct Fixture {
    QXSIGHEADER h{};
    std::vector<uint8_t> body;

    Fixture(const char* version = "VT V.3.00") {
        std::memcpy(h.VersionText, version,
                    std::min(std::strlen(version) + 1, sizeof h.VersionText));
        h.EndOfText = 26;
        h.SampleRateIndex = 22; // 10 MHz: 100 ns
        h.SampleSizeMinusOne = 1;
        h.SampleRes16 = 2048;
        h.SampleBits = 12;
        h.SampleOffset16 = 0;
        h.BoardTypeCode = 4102;
        h.RangeCode = 3; // 1 V
    }
    // Samples as 16-bit words at addresses 0..n-1.
    void words(std::vector<int16_t> v) {
        body.resize(v.size() * 2);
        std::memcpy(body.data(), v.data(), body.size());
        h.TotalSamples = static_cast<int32_t>(v.size());
    }
    void bytes(std::vector<uint8_t> v) {
        h.SampleSizeMinusOne = 0;
        body = std::move(v);
        h.TotalSamples = static_cast<int32_t>(body.size());
    }
    std::string write(const char* name) const {
        auto path = (zarn::test::testRoot() / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&h), 512);
        out.write(reinterpret_cast<const char*>(body.data()),
                  static_cast<std::streamsize>(body.size()));
        return path;
    }
};

struct Loaded {
    HRESULT hr = E_FAIL;
    BufferDescriptionFull d{};
    std::vector<int32_t> samples;
    ~Loaded() {
        SysFreeString(d.d.name);
        SysFreeString(d.d.comment);
    }
};

void load(const std::string& path, Loaded& out, LoadWindow w = {}) {
    out.hr = loadSignalFile(path, out.d, w, nullptr, 0);
    if (FAILED(out.hr))
        return;
    out.samples.assign(static_cast<size_t>(out.d.d.size * out.d.d.records), 0);
    out.hr = loadSignalFile(path, out.d, w, out.samples.data(),
                            static_cast<int64_t>(out.samples.size()) * 4);
}

class SignalFileTest : public ::testing::Test {
protected:
    void SetUp() override { zarn::test::freshCaseState(); }
};

TEST_F(SignalFileTest, SingleRecordReadsScalingTimesAndSamples) {
    Fixture f;
    f.words({10, -20, 30, -40, 50, -60, 70, -80});
    f.h.StartAddress = 0;
    f.h.TriggerAddress = 2;
    f.h.EndAddress = 7;
    f.h.DcOffsetCode = 500;
    f.h.RangeMultiplierCode = 1; // probe 10
    f.h.Coupling = 2;
    f.h.ImpedanceCodeA = 16;
    f.h.DosDate = 0x1234;
    f.h.DosTime = 0x5678;
    std::strcpy(f.h.Name, "wave");
    std::strcpy(f.h.Comment, "a comment");
    f.h.UnitFactor = 2.5f;
    std::memcpy(f.h.UnitText, "mV", 3);
    Loaded l;
    Units units;
    load(f.write("a.sig"), l);
    ASSERT_EQ(l.hr, S_OK);
    ASSERT_EQ(loadSignalFile(f.write("a.sig"), l.d, {}, nullptr, 0, &units), S_OK);
    EXPECT_EQ(l.d.d.records, 1);
    EXPECT_EQ(l.d.d.size, 8);
    EXPECT_DOUBLE_EQ(l.d.d.start, -2 * 100e-9);
    EXPECT_DOUBLE_EQ(l.d.d.finish, 6 * 100e-9);
    EXPECT_DOUBLE_EQ(l.d.d.min, -0.5);
    EXPECT_DOUBLE_EQ(l.d.d.max, 1.5);
    EXPECT_EQ(l.d.d.scale, 10);
    EXPECT_EQ(l.d.d.resolution, 2048);
    EXPECT_EQ(l.d.d.impedCoupling, 0x30001u);
    EXPECT_EQ(l.d.d.dateTime, 0x12345678u);
    EXPECT_EQ(l.d.d.type, dtInt32);
    EXPECT_EQ(zarn::com::toUtf8(l.d.d.name), "wave");
    EXPECT_EQ(zarn::com::toUtf8(l.d.d.comment), "a comment");
    EXPECT_EQ(l.samples, (std::vector<int32_t>{10, -20, 30, -40, 50, -60, 70, -80}));
    EXPECT_EQ(units.text, u"mV");
    EXPECT_EQ(units.factor, 2.5);
}

TEST_F(SignalFileTest, WrappedRecordAndTriggerWindow) {
    Fixture f;
    f.words({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Circular memory: the record runs 7, 8, 9, 0, 1, 2 with the trigger at 1.
    f.h.StartAddress = 7;
    f.h.TriggerAddress = 1;
    f.h.EndAddress = 2;
    const std::string path = f.write("wrap.sig");
    Loaded all;
    load(path, all);
    ASSERT_EQ(all.hr, S_OK);
    EXPECT_EQ(all.samples, (std::vector<int32_t>{7, 8, 9, 0, 1, 2}));
    EXPECT_DOUBLE_EQ(all.d.d.start, -((10 - 7) + 1) * 100e-9);
    // Two before and one after the trigger.
    Loaded window;
    load(path, window, {0, 2147483647, 2, 2});
    ASSERT_EQ(window.hr, S_OK);
    EXPECT_EQ(window.samples, (std::vector<int32_t>{9, 0, 1, 2}));
    // Both negative: the whole record.
    Loaded negative;
    load(path, negative, {0, 2147483647, -1, -1});
    EXPECT_EQ(negative.samples.size(), 6u);
}

TEST_F(SignalFileTest, ATriggerOutsideTheRecordLoadsWithoutWrapping) {
    struct Row {
        int32_t trigger;
        LoadWindow window;
        std::vector<int32_t> samples;
        double start;
    };
    const Row rows[] = {
        {-2, {}, {10, 11, 12, 13, 14, 15, 16, 17}, 2 * 100e-9},
        // One before to five from the trigger, cut to the record's first three samples.
        {-2, {0, 2147483647, 1, 5}, {10, 11, 12}, 2 * 100e-9},
        // A window wholly before the record keeps its nearest sample.
        {-20, {0, 2147483647, 1, 5}, {10}, 20 * 100e-9},
        {10, {}, {10, 11, 12, 13, 14, 15, 16, 17}, -10 * 100e-9},
        {10, {0, 2147483647, 4, 1}, {16, 17}, -4 * 100e-9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.trigger) + " " + std::to_string(r.window.pre));
        Fixture f;
        f.words({10, 11, 12, 13, 14, 15, 16, 17});
        f.h.EndAddress = 7;
        f.h.TriggerAddress = r.trigger;
        Loaded l;
        load(f.write("outside.sig"), l, r.window);
        ASSERT_EQ(l.hr, S_OK);
        EXPECT_EQ(l.samples, r.samples);
        EXPECT_NEAR(l.d.d.start, r.start, 1e-15);
        EXPECT_NEAR(l.d.d.finish - l.d.d.start, r.samples.size() * 100e-9, 1e-15);
    }
}

TEST_F(SignalFileTest, PlainMultipleRecordsSelectsAWindowOfRecords) {
    Fixture f;
    f.words({0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
    f.h.MultipleRecord = 2;
    f.h.StartAddress = 0;
    f.h.TriggerAddress = 1;
    f.h.EndAddress = 3;
    const std::string path = f.write("multi.sig");
    Loaded l;
    load(path, l, {0, 2147483647, 2147483647, 2147483647}); // record 0 means the first
    ASSERT_EQ(l.hr, S_OK);
    EXPECT_EQ(l.d.d.records, 3);
    EXPECT_EQ(l.d.d.size, 4);
    EXPECT_DOUBLE_EQ(l.d.d.start, -100e-9);
    EXPECT_EQ(l.samples, (std::vector<int32_t>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}));
    Loaded cut;
    load(path, cut, {2, 9, 2147483647, 2147483647}); // more records than remain
    ASSERT_EQ(cut.hr, S_OK);
    EXPECT_EQ(cut.d.d.records, 2);
    EXPECT_EQ(cut.samples, (std::vector<int32_t>{10, 11, 12, 13, 20, 21, 22, 23}));
}

TEST_F(SignalFileTest, WidthsOffsetsAndInvertedCodes) {
    struct Row {
        const char* name;
        int16_t inverted;
        std::vector<uint8_t> bytes;
        std::vector<int32_t> expected;
    };
    // Offset 127: plain code = byte - 127; inverted = -(byte + 1) - 127.
    const Row rows[] = {
        {"plain", 0, {127, 128, 0, 255}, {0, 1, -127, 128}},
        {"inverted", 1, {127, 0}, {-255, -128}},
        // Pairs from the end exchange places; the odd first sample stays unpaired.
        {"swapped", 2, {1, 2, 3, 4, 5}, {-129, -131, -130, -133, -132}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fixture f;
        f.bytes(r.bytes);
        f.h.SampleOffset16 = 127;
        f.h.SampleRes16 = 128;
        f.h.SampleBits = 8;
        f.h.Word335 = r.inverted;
        f.h.EndAddress = static_cast<int32_t>(r.bytes.size() - 1);
        Loaded l;
        load(f.write("w1.sig"), l);
        ASSERT_EQ(l.hr, S_OK);
        EXPECT_EQ(l.samples, r.expected);
    }
    // 32-bit samples with the 32-bit offset.
    Fixture f;
    const int32_t values[] = {100000, -5, 7};
    f.body.resize(sizeof values);
    std::memcpy(f.body.data(), values, sizeof values);
    f.h.SampleSizeMinusOne = 3;
    f.h.TotalSamples = 3;
    f.h.EndAddress = 2;
    f.h.SampleOffset32 = 5;
    f.h.SampleRes32 = 1 << 20;
    Loaded l;
    load(f.write("w4.sig"), l);
    ASSERT_EQ(l.hr, S_OK);
    EXPECT_EQ(l.samples, (std::vector<int32_t>{99995, -10, 2}));
    EXPECT_EQ(l.d.d.resolution, 1 << 20);
}

TEST_F(SignalFileTest, AnOffsetFarFromTheSamplesWrapsAtThirtyTwoBitsInEitherLayout) {
    // Codes less the offset wrap as the widening of whole blocks does, in the plain and in the
    // split layout alike: no header value makes the arithmetic overflow.
    for (uint16_t split : {0, 1}) {
        Fixture f;
        const int32_t values[] = {858993459, -2147483647 - 1, 2147483647, 0};
        f.body.resize(sizeof values);
        std::memcpy(f.body.data(), values, sizeof values);
        f.h.SampleSizeMinusOne = 3;
        f.h.TotalSamples = 4;
        f.h.EndAddress = split ? 2 : 3;
        f.h.Word289 = split;
        f.h.SampleOffset32 = -2004318072;
        f.h.SampleRes32 = 1 << 20;
        Loaded l;
        load(f.write(split ? "far_split.sig" : "far.sig"), l);
        ASSERT_EQ(l.hr, S_OK) << split;
        const std::vector<int32_t> plain{-1431655765, -143165576, -143165577, 2004318072};
        // The split file's banks hold addresses 0, 2 and 1, 3.
        const std::vector<int32_t> banked{-1431655765, -143165577, -143165576};
        EXPECT_EQ(l.samples, split ? banked : plain) << split;
    }
}

TEST_F(SignalFileTest, SplitBanksInterleaveAddresses) {
    Fixture f;
    // Bank 0 holds the even addresses, bank 1 the odd ones.
    f.words({0, 2, 4, 6, 1, 3, 5, 7});
    f.h.Word289 = 1;
    f.h.EndAddress = 6; // an odd count: addresses 0..6
    Loaded l;
    load(f.write("split.sig"), l);
    ASSERT_EQ(l.hr, S_OK);
    EXPECT_EQ(l.samples, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    f.h.StartAddress = 3;
    f.h.TriggerAddress = 3;
    f.h.EndAddress = 6;
    Loaded from3;
    load(f.write("split3.sig"), from3);
    ASSERT_EQ(from3.hr, S_OK);
    EXPECT_EQ(from3.samples, (std::vector<int32_t>{3, 4, 5, 6}));
}

TEST_F(SignalFileTest, OldVersionsAreUpgraded) {
    struct Row {
        const char* version;
        int16_t rate;
        int16_t range;
        double period; // ns after the upgrade
        double amplitude;
        int32_t bits;
        double resolution;
    };
    const Row rows[] = {
        // 26 -> 29 -> 30 -> 32: 100 MHz.
        {"VT V.2.60", 26, 3, 10, 1, 12, 2048},
        // No version step for the newest texts.
        {"VT Win V.1.00", 26, 3, 1e9 / 30e6, 1, 12, 2048},
        {"VT V.3.00", 26, 3, 1e9 / 30e6, 1, 12, 2048},
        // Range code 1 -> 5 -> 6 (0.1 V); rate 5 unchanged (50 Hz).
        {"VT V.1.20", 5, 1, 2e7, 0.1, 12, 2048},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.version);
        Fixture f(r.version);
        f.words({1, 2, 3, 4});
        f.h.SampleRateIndex = r.rate;
        f.h.RangeCode = r.range;
        f.h.EndAddress = 3;
        f.h.SampleRes16 = 2048;
        Loaded l;
        load(f.write("old.sig"), l);
        ASSERT_EQ(l.hr, S_OK);
        EXPECT_NEAR(l.d.d.finish - l.d.d.start, 4 * r.period * 1e-9, 4 * r.period * 1e-12);
        EXPECT_DOUBLE_EQ(l.d.d.max, r.amplitude);
        EXPECT_EQ(l.d.d.sampleBits, r.bits);
        EXPECT_EQ(l.d.d.resolution, r.resolution);
    }
    // External clock: the period at 359, else from the rate at 363, else 1000 ns.
    for (auto [period, rate, expected] :
         {std::tuple{0.f, 1e6f, 1000.0}, {0.f, 0.f, 1000.0}, {250.f, 1e6f, 250.0}}) {
        Fixture f;
        f.words({1, 2});
        f.h.EndAddress = 1;
        f.h.SampleRateIndex = 47;
        f.h.ClockPeriodNs = period;
        f.h.SampleRateHz = rate;
        Loaded l;
        load(f.write("ext.sig"), l);
        ASSERT_EQ(l.hr, S_OK);
        EXPECT_NEAR(l.d.d.finish - l.d.d.start, 2 * expected * 1e-9, 1e-15);
    }
}

// A legacy multiple-record memory whose 16-bit samples hold their own address, so that the
// loaded samples show where each record was read from.
struct LegacyFixture : Fixture {
    std::vector<int16_t> memory;

    LegacyFixture(int32_t depth, int16_t mode, uint16_t board, int32_t post) {
        memory.resize(static_cast<size_t>(depth));
        for (int32_t k = 0; k < depth; ++k)
            memory[static_cast<size_t>(k)] = static_cast<int16_t>(k);
        h.TotalSamples = depth;
        h.MultipleRecord = 1;
        h.Word289 = mode;
        h.BoardTypeCode = static_cast<int16_t>(board);
        h.PostTriggerDepth = post;
        h.EndAddress = depth - 1;
    }
    void option(uint16_t word, bool corrected) {
        auto* raw = reinterpret_cast<uint8_t*>(&h);
        std::memcpy(raw + 371, &word, 2);
        raw[373] = corrected ? 8 : 0;
    }
    std::string writeMemory(const char* name) {
        body.resize(memory.size() * 2);
        const size_t half = memory.size() / 2;
        for (size_t k = 0; k < memory.size(); ++k) {
            // Split banks: even addresses in the first half, odd ones in the second.
            const size_t slot = (h.Word289 & 1) ? (k % 2) * half + k / 2 : k;
            std::memcpy(body.data() + 2 * slot, &memory[k], 2);
        }
        return write(name);
    }
};

TEST_F(SignalFileTest, LegacyRecordsFollowTheirBoardGeometry) {
    struct Row {
        const char* name;
        uint16_t board;
        int16_t mode;
        uint16_t option;
        bool corrected;
        int16_t rate;                                   // 22: 100 ns, 32: 10 ns
        int32_t trigger;                                // T, with S = 0
        int32_t post;                                   // record length n = T + post
        std::vector<std::pair<int32_t, int16_t>> pokes; // stored corrections
        LoadWindow window;
        int32_t records;
        int64_t size;
        int64_t pre;                 // start time = -pre x P
        std::vector<int32_t> starts; // first address of each loaded record
    };
    const LoadWindow all{};
    // Depth 1000 throughout; addresses worked out from each family's pitch and offsets.
    const Row rows[] = {
        // pitch 328: 3 records at n = 200 apart, trigger 8 in.
        {"2", 2, 0, 0, false, 22, 0, 200, {}, all, 3, 200, 8, {0, 200, 400}},
        // Bit 3 of the mode at 10 ns: trigger 4 in.
        {"2 delayed", 2, 8, 0, false, 32, 0, 200, {}, all, 3, 200, 4, {0, 200, 400}},
        {"2 corrected", 2, 8, 0, true, 32, 0, 200, {}, all, 3, 200, 4, {0, 200, 400}},
        // Mode 2 below 40 ns: pitch n + 4, counted as 128 while below it: 7 records.
        {"14", 14, 2, 0, false, 32, 0, 100, {}, all, 7, 100, 0, {0, 104, 208, 312, 416, 520, 624}},
        {"14 corrected", 14, 2, 0, true, 32, 0, 100, {}, {2, 2}, 2, 100, 0, {104, 208}},
        // Pitch 228 gives 4 records; each starts at its own number.
        {"130", 130, 0, 0, false, 22, 0, 100, {}, all, 4, 100, 0, {1, 2, 3, 4}},
        // Record 1: a = (0 + 100 + 129) x 0 = 0; record 2 with v = 3: a = (3 + 101 + 129) x 1
        // = 233, t = 236, end 337; common post min(101, 102).
        {"130 corrected",
         130,
         0,
         0,
         true,
         22,
         0,
         100,
         {{1, 0}, {2, 3}},
         {1, 2},
         2,
         101,
         0,
         {0, 236}},
        // Split banks, pitch n + 16, 8 extra samples past each record.
        {"258 mode 1", 258, 1, 0, false, 22, 0, 100, {}, {7, 5}, 2, 108, 0, {696, 812}},
        {"258 mode 2", 258, 2, 0, false, 22, 0, 100, {}, {8, 5}, 2, 104, 0, {756, 864}},
        {"258 mode 3", 258, 3, 0, false, 22, 0, 100, {}, {8, 5}, 2, 102, 0, {728, 832}},
        // Mode 0: pitch n + 2 and nothing past a record's end.
        {"258 mode 0", 258, 0, 0, false, 22, 0, 100, {}, {8, 5}, 2, 100, 0, {714, 816}},
        // v = 7 and 2: triggers 8 and 6 in (a + (v & 7) / 2 + 4 + 1); posts 96 and 98.
        {"258 mode 2 corrected",
         258,
         2,
         0,
         true,
         22,
         0,
         100,
         {{0, 7}, {108, 2}},
         {1, 2},
         2,
         102,
         6,
         {2, 108}},
        {"258 mode 0 corrected", 258, 0, 0, true, 22, 0, 100, {}, {1, 2}, 2, 100, 1, {0, 102}},
        // End 8 short of the pitch.
        {"4102", 4102, 0, 0, false, 22, 0, 100, {}, {9, 5}, 2, 92, 0, {800, 900}},
        // Option 512 adds 64 to the pitch; mode 2 ends 4 short of it.
        {"4102 mode 2 wide",
         4102,
         2,
         512,
         false,
         22,
         0,
         100,
         {},
         all,
         6,
         160,
         0,
         {0, 164, 328, 492, 656, 820}},
        // Split banks, mode 1: counted at pitch 256 (3 records), trigger 4 in.
        {"4102 mode 1", 4102, 1, 0, false, 22, 0, 100, {}, all, 3, 92, 4, {0, 100, 200}},
        // Pitch 228; corrections at half the trigger address (232 is read as word 116 of
        // the file); triggers a + 64 and a + 65.
        {"4102 mode 1 wide corrected",
         4102,
         1,
         512,
         true,
         22,
         0,
         100,
         {{232, 1}},
         all,
         3,
         219,
         64,
         {0, 229, 456}},
        // (1000 - 8) / 128 = 7 records at n apart; trigger 8 in at 100 ns, 4 in at 10 ns.
        {"32774", 32774, 0, 0, false, 22, 0, 100, {}, {6, 5}, 2, 100, 8, {500, 600}},
        {"32774 fast", 32774, 0, 0, false, 32, 0, 100, {}, {1, 1}, 1, 100, 4, {0}},
        {"32774 option bit 0", 32774, 0, 1, false, 32, 0, 100, {}, {1, 1}, 1, 100, 8, {0}},
        {"32774 option 512", 32774, 0, 512, false, 32, 0, 100, {}, {1, 1}, 1, 100, 2, {0}},
        // v & 1 of record 2 moves its trigger one further: posts 92 and 91.
        {"32774 corrected", 32774, 0, 0, true, 22, 0, 100, {{108, 1}}, {1, 2}, 2, 99, 8, {0, 101}},
        // Other boards: records at n apart; the trigger 10 in from T - S.
        {"1026", 1026, 0, 0, false, 22, 10, 90, {}, {3, 2}, 2, 100, 10, {200, 300}},
        // Two before and three after the trigger: the window W = 8, L = 5.
        {"1026 window", 1026, 0, 0, false, 22, 10, 90, {}, {1, 2, 2, 3}, 2, 5, 2, {8, 108}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LegacyFixture f(1000, r.mode, r.board, r.post);
        f.h.SampleRateIndex = r.rate;
        f.h.TriggerAddress = r.trigger;
        f.option(r.option, r.corrected);
        for (auto [at, value] : r.pokes)
            f.memory[static_cast<size_t>(at)] = value;
        Loaded l;
        load(f.writeMemory("legacy.sig"), l, r.window);
        ASSERT_EQ(l.hr, S_OK);
        EXPECT_EQ(l.d.d.records, r.records);
        EXPECT_EQ(l.d.d.size, r.size);
        const double period = r.rate == 22 ? 100e-9 : 10e-9;
        EXPECT_NEAR(l.d.d.start, -static_cast<double>(r.pre) * period, 1e-15);
        ASSERT_EQ(r.starts.size(), static_cast<size_t>(r.records));
        for (size_t i = 0; i < r.starts.size(); ++i)
            for (int64_t j = 0; j < r.size; ++j)
                ASSERT_EQ(l.samples[i * static_cast<size_t>(r.size) + static_cast<size_t>(j)],
                          f.memory[static_cast<size_t>(r.starts[i] + j)])
                    << "record " << i << " sample " << j;
    }
}

TEST_F(SignalFileTest, LegacySwappedPairsOfOddRecords) {
    // Board 258, mode 0: records of 5 bytes at pitch 7, none longer than its length. Each
    // record's pairs, counted from its end, exchange places; its first byte stays unpaired.
    LegacyFixture f(30, 0, 258, 5);
    std::vector<uint8_t> bytes(30);
    for (uint8_t k = 0; k < 30; ++k)
        bytes[k] = k;
    f.bytes(bytes);
    f.h.MultipleRecord = 1;
    f.h.Word335 = 2;
    f.h.SampleOffset16 = 127;
    auto inverted = [](int b) { return -(b + 1) - 127; };
    Loaded l;
    load(f.write("swapped.sig"), l, {2, 2});
    ASSERT_EQ(l.hr, S_OK);
    EXPECT_EQ(l.d.d.records, 2);
    ASSERT_EQ(l.d.d.size, 5);
    EXPECT_EQ(l.samples, (std::vector<int32_t>{inverted(7), inverted(9), inverted(8), inverted(11),
                                               inverted(10), inverted(14), inverted(16),
                                               inverted(15), inverted(18), inverted(17)}));
}

TEST_F(SignalFileTest, HostileLegacyHeadersFailCleanly) {
    struct Row {
        const char* name;
        uint16_t board;
        int32_t trigger;
        int32_t post;
        int32_t depth;
        bool corrected;
    };
    const Row rows[] = {
        {"record length 0", 1026, 0, 0, 1000, false},
        {"negative record length", 1026, 0, -5, 1000, false},
        {"record longer than the memory", 1026, 0, 2000, 1000, false},
        {"pitch beyond 32 bits", 130, 999, 2147483647, 1000, false},
        {"memory too small for the header gap", 32774, 0, 1, 4, false},
        // A huge correction moves the second record far past the memory.
        {"correction past the memory", 130, 0, 100, 1000, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LegacyFixture f(r.depth, 0, r.board, r.post);
        f.h.TriggerAddress = r.trigger;
        f.option(0, r.corrected);
        f.memory[2] = -1; // 0xFFFF stored for record 2 of board 130
        Loaded l;
        load(f.writeMemory("bad-legacy.sig"), l, {1, 2});
        EXPECT_EQ(l.hr, E_FAIL);
        EXPECT_EQ(l.d.d.records, 0);
        EXPECT_EQ(l.d.d.size, 0);
    }
}

TEST_F(SignalFileTest, HostileHeadersFailCleanly) {
    struct Row {
        const char* name;
        void (*spoil)(Fixture&);
    };
    const Row rows[] = {
        {"mark", [](Fixture& f) { f.h.EndOfText = 27; }},
        {"version", [](Fixture& f) { std::strcpy(f.h.VersionText, "VT V.9.99"); }},
        {"depth 0", [](Fixture& f) { f.h.TotalSamples = 0; }},
        {"depth beyond the file", [](Fixture& f) { f.h.TotalSamples = 1 << 30; }},
        {"end beyond the depth", [](Fixture& f) { f.h.EndAddress = 99; }},
        {"negative start", [](Fixture& f) { f.h.StartAddress = -1; }},
        {"width 3", [](Fixture& f) { f.h.SampleSizeMinusOne = 2; }},
        {"reversed plain records",
         [](Fixture& f) {
             f.h.MultipleRecord = 2;
             f.h.StartAddress = 3;
             f.h.EndAddress = 1;
         }},
        {"legacy layout without a record length", [](Fixture& f) { f.h.MultipleRecord = 1; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fixture f;
        f.words({1, 2, 3, 4});
        f.h.EndAddress = 3;
        r.spoil(f);
        Loaded l;
        load(f.write("bad.sig"), l);
        EXPECT_EQ(l.hr, E_FAIL);
    }
    BufferDescriptionFull d{};
    EXPECT_EQ(loadSignalFile((zarn::test::testRoot() / "missing.sig").string(), d, {}, nullptr, 0),
              E_FAIL);
    std::ofstream((zarn::test::testRoot() / "short.sig").string()) << "VT V.3.00";
    EXPECT_EQ(loadSignalFile((zarn::test::testRoot() / "short.sig").string(), d, {}, nullptr, 0),
              E_FAIL);
    // A destination too small for the samples is not written past.
    Fixture f;
    f.words({1, 2, 3, 4});
    f.h.EndAddress = 3;
    int32_t small[2] = {};
    EXPECT_EQ(loadSignalFile(f.write("ok.sig"), d, {}, small, sizeof small), E_FAIL);
    SysFreeString(d.d.name);
    SysFreeString(d.d.comment);
}

// A FIFO or a folder named like a signal file is refused at once: opening a FIFO for reading
// would wait for a writer that never comes.
TEST_F(SignalFileTest, AFileThatIsNotRegularIsRefusedAtOnce) {
    const std::string fifo = (zarn::test::testRoot() / "fifo.sig").string();
    const std::string folder = (zarn::test::testRoot() / "folder.sig").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        auto loading = std::async(std::launch::async, [path] {
            BufferDescriptionFull d{};
            HRESULT hr = loadSignalFile(path, d, {}, nullptr, 0);
            SysFreeString(d.d.name);
            SysFreeString(d.d.comment);
            return hr;
        });
        if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // A writer that comes and goes releases the waiting reader.
            ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
            loading.wait();
            ADD_FAILURE() << "the load waited for a writer";
            continue;
        }
        EXPECT_EQ(loading.get(), E_FAIL);
    }
}

} // namespace
} // namespace stdzarn
