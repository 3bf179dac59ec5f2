// The two file formats on their own: the ASCII data file's header and samples, the signal
// file's header, codes and upgrade rules.
#include "platform/system/clock.h"
#include "util/fileconvert/ascii_file.h"
#include "util/fileconvert/file_error.h"
#include "util/fileconvert/number_text.h"
#include "util/fileconvert/sig_file.h"
#include "util/fileconvert/tests/test_files.h"

#include <gtest/gtest.h>

namespace zarn::fileconvert::test {
namespace {

// Checks parsing, number reading and code lookup one class or function at a time, without running
// a conversion. File cases write a small text or byte image under the test root, open it with
// CAsciiFile or CSigFile, and compare the decoded header fields and samples with values worked out
// by hand. Signal headers are also built in memory, patched at fixed offsets and handed straight
// to the upgrade functions. SetUp resets the shared case state before each test, so one case does
// not build on what another left. Within a case the same path is often rewritten, and the order of
// writing and opening matters there.
class FileConvertFormatsTest : public ::testing::Test {
protected:
    void SetUp() override { zarn::test::freshCaseState(); }
};

// Runs a write and read cycle for three sample forms, each with and without a time column. The
// samples are 100 * i - 90, so -90, 10 and 110, which covers both signs. The same path serves all
// six passes, so the fourth read returning 0 also shows that a new writer replaces the old
// contents.
TEST_F(FileConvertFormatsTest, AsciiFileReadsBackWhatItWrote) {
    const std::string path = inRoot("round.txt");
    for (int type : {kVolts, kDecimal, kHex}) {
        for (bool time : {false, true}) {
            SCOPED_TRACE(std::to_string(type) + (time ? " time" : ""));
            {
                // The writer lives in its own block and is closed before the reader below opens
                // the path, so the reader sees a finished file.
                CAsciiFile out(path, type, time);
                out.SetParameters(2, -4, 8192, 4000, 250, 3, 14);
                out.WriteHeader(-5, 3, 250, 2, 1, 3);
                for (int i = 0; i < 3; ++i)
                    time ? out.WriteSampleWithTime((i - 5) * 1e-6, 100 * i - 90)
                         : out.WriteSample(100 * i - 90);
                out.Close();
            }
            CAsciiFile in(path);
            ASSERT_EQ(in.errorStringId(), 0);
            EXPECT_TRUE(in.HasCompleteHeader());
            EXPECT_EQ(in.fileType, type);
            EXPECT_EQ(in.twoColumns, time);
            EXPECT_EQ(in.startAddress, -5);
            EXPECT_EQ(in.dataLength, 3);
            EXPECT_EQ(in.sampleSize, 2);
            EXPECT_EQ(in.sampleBits, 14);
            EXPECT_EQ(in.resolution, 8192);
            EXPECT_EQ(in.offset, -4);
            EXPECT_EQ(in.inputRange, 4000);
            EXPECT_EQ(in.dcOffset, 250);
            EXPECT_EQ(in.averageCount, 3);
            EXPECT_TRUE(in.present.segmentCount && in.present.segmentNumber);
            // The rate appears only with a time column: the times step by 1e-6 s, which gives
            // 1,000,000 samples per second. Without times nothing in the file carries a rate.
            EXPECT_EQ(in.present.sampleRate, time);
            if (time) {
                EXPECT_EQ(in.sampleRate, 1'000'000);
            }
            for (int i = 0; i < 3; ++i) {
                int16_t sample = 0;
                ASSERT_EQ(in.ReadSample16(sample), 1);
                EXPECT_EQ(sample, 100 * i - 90);
            }
            int16_t past = 0;
            EXPECT_EQ(in.ReadSample16(past), 0);
        }
    }
    EXPECT_EQ(readLines(path).at(0), "----------------------");
    EXPECT_EQ(readLines(path).at(1), "Start address  = \t-5");
    EXPECT_EQ(readLines(path).at(13), "-0.000005000\t\t0xFFFFFFA6");
}

// Leading blanks and a sign are accepted, reading stops at the first character that does not fit,
// and text with no number gives 0. Decimal values beyond the type stop at its limit instead of
// wrapping.
TEST_F(FileConvertFormatsTest, NumberTextsReadAsTheCLibraryReadsThemWithoutOverflow) {
    EXPECT_EQ(parseInt32("  -42abc"), -42);
    EXPECT_EQ(parseInt32("+7"), 7);
    EXPECT_EQ(parseInt32("x1"), 0);
    EXPECT_EQ(parseInt32("2147483647"), 2147483647);
    // The smallest 32-bit value is spelled as a subtraction because 2147483648 on its own does not
    // fit an int.
    EXPECT_EQ(parseInt32("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(parseInt32("99999999999999999999"), 2147483647);
    EXPECT_EQ(parseInt32("-99999999999"), -2147483647 - 1);
    EXPECT_EQ(parseInt64("5000000000"), 5'000'000'000);
    EXPECT_EQ(parseInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parseInt64("99999999999999999999999"), INT64_MAX);
    EXPECT_EQ(parseInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parseHex32("0xffffffff"), 0xFFFFFFFFu);
    // Hex text that is too long is not clamped: the last eight digits win, so 1234abcd99 loses its
    // leading 12 and becomes 0x34abcd99.
    EXPECT_EQ(parseHex32("1234abcd99"), 0xabcd99u | 0x34000000u);
    EXPECT_EQ(parseDouble("nan"), 0);
    EXPECT_EQ(parseDouble(" 2.5e-3"), 0.0025);
    EXPECT_EQ(withThousands(999), "999");
    EXPECT_EQ(withThousands(10'000'000), "10,000,000");
}

// Values made of decimal digits alone are ambiguous, so the rows pin both sides: 1234567 and 00123
// count as hex, while 123456 and 12 do not. A wrong answer here would change how every sample of a
// file without a header is read.
TEST_F(FileConvertFormatsTest, HexDetection) {
    struct Row {
        const char* value;
        bool hex;
    };
    // The first element names Row so that the list's type can be deduced; the bare braces after it
    // give the compiler nothing to deduce from.
    for (Row r : {Row{"0x0000ABCD", true},
                  {"00123", true},
                  {"ff", true},
                  {"1234567", true},
                  {"123456", false},
                  {"-12", false},
                  {"12", false}})
        EXPECT_EQ(IsHexValue(r.value), r.hex) << r.value;
    // The file's format follows the first sample line: "1.5" is volts.
    const std::string path = inRoot("volts.txt");
    writeFile(path, "1.5\n-0.25\n");
    EXPECT_EQ(CAsciiFile(path).fileType, kVolts);
    // The second line, 10, would pass as decimal, but ff has already settled the form for the
    // whole file.
    writeFile(path, "ff\n10\n");
    EXPECT_EQ(CAsciiFile(path).fileType, kHex);
}

// Names match whatever their case, with blanks before them and with several blanks or a tab ahead
// of the equals sign. An unknown name such as Bogus is passed over without spoiling the lines
// after it.
TEST_F(FileConvertFormatsTest, HeaderNamesNeedTheBlankBeforeTheEqualsSign) {
    const std::string path = inRoot("names.txt");
    writeFile(path, "---\r\nINPUT RANGE   =   4000\r\nDc offset= 7\r\n  sample bits\t= 12\r\n"
                    "Bogus = 5\r\n---\r\n1\r\n2\r\n");
    CAsciiFile in(path);
    EXPECT_TRUE(in.present.inputRange);
    EXPECT_EQ(in.inputRange, 4000);
    EXPECT_FALSE(in.present.dcOffset); // "Dc offse" is no name
    EXPECT_TRUE(in.present.sampleBits);
    EXPECT_EQ(in.sampleBits, 12);
    EXPECT_EQ(in.dataLength, 2); // counted: no length in the header
    int16_t s = 0;
    // Counting the samples must not use them up: the first read after opening still returns the
    // first sample.
    ASSERT_EQ(in.ReadSample16(s), 1);
    EXPECT_EQ(s, 1);
}

// Header lines take effect as they are met, so swapping two of them changes the decoded codes.
// With the size of 1 known first, an offset of 0 becomes 127; with the offset first, it stays 0.
TEST_F(FileConvertFormatsTest, EightBitOffsetDependsOnTheOrderOfTheLines) {
    const std::string path = inRoot("eight.txt");
    writeFile(path, "---\nSample size = 1\nSample offset = 0\n---\n200\n");
    CAsciiFile sizeFirst(path);
    EXPECT_EQ(sizeFirst.offset, 127);
    uint8_t s = 0;
    ASSERT_EQ(sizeFirst.ReadSample8(s), 1);
    EXPECT_EQ(s, 200); // stored unchanged with offset 127
    writeFile(path, "---\nSample offset = 0\nSample size = 1\n---\n200\n");
    CAsciiFile offsetFirst(path);
    EXPECT_EQ(offsetFirst.offset, 0);
    ASSERT_EQ(offsetFirst.ReadSample8(s), 1);
    // With offset 0 the stored byte is 200 + 127 = 327, which wraps to 71.
    EXPECT_EQ(s, uint8_t(200 + 127));
}

// Volts and codes run in opposite directions here, so -50 V meets the upper limit and 50 V the
// lower one. Without the clamp such values would wrap in the narrow type and come out as plausible
// samples.
TEST_F(FileConvertFormatsTest, VoltsClampAtEachWidth) {
    const std::string path = inRoot("clamp.txt");
    // Resolution 128, offset 0, 2000 mV: 1 V is code -128.
    writeFile(path, "---\nSample res = 128\nSample offset = 0\nInput range = 2000\n---\n"
                    "-50.0\n50.0\n0.5\n");
    {
        CAsciiFile in(path);
        uint8_t b = 0;
        in.ReadSample8(b);
        // In the 8-bit form the limits are the unsigned ends, 255 and 0.
        EXPECT_EQ(b, 255);
        in.ReadSample8(b);
        EXPECT_EQ(b, 0);
    }
    {
        CAsciiFile in(path);
        // Replacing the resolution after opening works because samples are scaled when they are
        // read. Half of the 2000 mV range is 1 V, so 0.5 V becomes -0.5 * 32768 = -16384.
        in.resolution = 32768;
        int16_t w = 0;
        in.ReadSample16(w);
        EXPECT_EQ(w, 32767);
        in.ReadSample16(w);
        EXPECT_EQ(w, -32768);
        in.ReadSample16(w);
        EXPECT_EQ(w, -16384);
    }
    {
        CAsciiFile in(path);
        // This full-scale value is one more than an int32_t can hold, so it is given as a
        // floating-point number and the upper clamp really matters.
        in.resolution = 2147483648.0;
        int32_t l = 0;
        in.ReadSample32(l);
        EXPECT_EQ(l, 2147483647);
        in.ReadSample32(l);
        EXPECT_EQ(l, -2147483647 - 1);
    }
}

// Without a header the form, the columns and the rate all come from the sample lines. Content
// errors are kept in errorStringId for the caller to ask about, whereas a file that cannot be
// opened throws from the constructor, so callers have to handle both.
TEST_F(FileConvertFormatsTest, HeaderlessTwoColumnsGiveTheRateAndEmptyFilesTheirErrors) {
    const std::string path = inRoot("two.txt");
    writeFile(path, "0.000000\t\t0.5\n0.000010\t\t0.25\n0.000030\t\t-0.5\n");
    CAsciiFile in(path);
    EXPECT_TRUE(in.twoColumns);
    EXPECT_EQ(in.fileType, kVolts);
    EXPECT_TRUE(in.present.sampleRate);
    // The rate comes from the second and third times; the first two would have given 100,000.
    EXPECT_EQ(in.sampleRate, 50'000); // 1 / (30 us - 10 us)
    EXPECT_FALSE(in.HasCompleteHeader());

    // Times that are not numbers leave the rate marked as absent instead of producing a
    // meaningless one.
    writeFile(path, "nan\t\t1\nnan\t\t2\nnan\t\t3\n");
    EXPECT_FALSE(CAsciiFile(path).present.sampleRate);

    writeFile(path, "");
    EXPECT_EQ(CAsciiFile(path).errorStringId(), 141);
    // A complete header followed only by blank lines counts as having no samples, which has a
    // different error from an entirely empty file.
    writeFile(path, "---\nSample size = 2\n---\n\n  \n");
    EXPECT_EQ(CAsciiFile(path).errorStringId(), 143);
    writeFile(path, "---\nSample size = 2\n"); // a block that never closes
    EXPECT_EQ(CAsciiFile(path).errorStringId(), 143);
    try {
        CAsciiFile missing(inRoot("missing.txt"));
        FAIL();
    } catch (const FileException& e) {
        // The expected text takes its reason from systemErrorText, so the comparison follows the
        // platform's own wording.
        EXPECT_EQ(e.message(), inRoot("missing.txt") +
                                   " could not be opened:  " + systemErrorText(ENOENT) + "\n");
    }
}

// Several codes can stand for one range: both 3 and 40 read as 2000 mV, but 2000 mV is written as
// 3. A range such as 3000 mV gets the code 0x88A8, which reads back to the same value.
TEST_F(FileConvertFormatsTest, RangeAndRateCodes) {
    EXPECT_EQ(MilliVoltsToRangeCode(2000).code, 3);
    EXPECT_EQ(MilliVoltsToRangeCode(2000).multiplierCode, 0);
    EXPECT_EQ(MilliVoltsToRangeCode(3000).code, 0x88A8);
    EXPECT_EQ(RangeCodeToMilliVolts(0x88A8), 3000);
    EXPECT_EQ(RangeCodeToMilliVolts(6), 200);
    EXPECT_EQ(RangeCodeToMilliVolts(40), 2000);
    EXPECT_EQ(MilliVoltsToRangeCode(4'000'000).multiplierCode, 1);
    // The argument is a period in nanoseconds, so 100.0 means 10 MHz and 1e9 / 1.5e6 means 1.5
    // MHz.
    EXPECT_EQ(RateIndexFromPeriod(100.0), 22);
    EXPECT_EQ(RateIndexFromPeriod(1e9 / 1.5e6), 47);
    EXPECT_EQ(rateOfRow(20), 2'500'000);
    EXPECT_EQ(rateOfRow(46), 10'000'000'000);
}

// Compares the whole header with a hand-built image, so moving a field or filling a new one fails
// here. The second half goes through WriteHeader and a real file to cover the clock and a rate of
// 10 MHz.
TEST_F(FileConvertFormatsTest, WrittenHeaderMatchesItsGoldenBytes) {
    const std::string path = inRoot("golden.sig");
    SigHeaderBytes written;
    {
        CSigFile sig(path, true);
        for (int i = 0; i < 1000; ++i)
            sig.WriteSample16(i);
        sig.SetParameters(2, 8192, -4, 1'500'000, 3000, 5000, 100, 4, 14);
        // The header is built after the samples because their count, 1000, is given to the object
        // in no other way. The time is passed in, which keeps the result independent of the clock.
        written = sig.BuildHeader({2026, 12, 17, 13, 45, 31, 0, 4});
    }
    // The image starts as all zeros, so each byte not set below is also required to be zero.
    SigHeaderBytes g{};
    uint8_t* h = g.data();
    auto text = [h](size_t at, const char* t) { std::memcpy(h + at, t, std::strlen(t)); };
    text(0, "VT V.3.00");
    text(14, "\r\nCh 01");
    text(25, "\r\nFile converted by ZarnFileConverter");
    text(283, "\r\n");
    putI16(h, 285, 26);
    putI16(h, 287, 47);
    putI16(h, 289, 2);
    // 900 is what follows the trigger: 1000 samples less the trigger address of 100.
    putI32(h, 291, 900);
    putI16(h, 295, 1);
    putI16(h, 297, 1);
    putI16(h, 299, 128);
    putI32(h, 301, 1000);
    putI16(h, 305, 0x88A8);
    putI16(h, 307, 1);
    putI32(h, 309, 100);
    putI32(h, 317, 100);
    putI32(h, 321, 999);
    // Hours, minutes and seconds are packed into 16 bits with seconds halved, so 31 is stored as
    // 15. The date below counts years from 1980, so 2026 becomes 46.
    putI16(h, 325, 13 << 11 | 45 << 5 | 15);
    putI16(h, 327, 46 << 9 | 12 << 5 | 17);
    putI16(h, 329, 1);
    putI16(h, 331, 3);
    putI16(h, 333, -4);
    putI16(h, 337, 4102);
    putI16(h, 339, 1);
    putI16(h, 345, -4);
    putI16(h, 347, 1);
    putI16(h, 349, 14);
    putF32(h, 359, static_cast<float>(1e9 / 1.5e6));
    putF32(h, 363, 1.5e6f);
    putI32(h, 381, 1000);
    putI32(h, 385, -4);
    putI32(h, 389, 8192);
    putI32(h, 393, 1);
    putI16(h, 397, 1000); // 5000 mV at 3000 mV clamps
    putF32(h, 399, 1.0f);
    text(403, "V");
    EXPECT_EQ(written, g);
    EXPECT_NEAR(getF32(written.data(), 359), 666.67, 0.01);

    // 10 MHz and the platform clock's time, through the file.
    zarn::sys::Clock::inject([] { return std::chrono::system_clock::time_point{}; });
    {
        CSigFile sig(path, true);
        sig.WriteSample16(1);
        sig.SetParameters(2, 8192, 0, 10'000'000, 2000, 500, 0, 1, 16);
        sig.WriteHeader();
        sig.Close();
    }
    // The expected time is taken while the injected clock is still in place. The injection is then
    // cleared before the first ASSERT, which could otherwise leave the test early with the fixed
    // clock still set.
    auto expectedTime = zarn::sys::Clock::localNow();
    zarn::sys::Clock::inject({});
    std::string bytes = readFile(path);
    // A 512-byte header and one two-byte sample, although the sample was written before the
    // header.
    ASSERT_EQ(bytes.size(), 514u);
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(getI16(b, 287), 22);
    EXPECT_EQ(getF32(b, 359), 100.0f);
    EXPECT_EQ(getI16(b, 305), 3);
    EXPECT_EQ(getI16(b, 397), 500);
    // The injected time lies before 1980, so the year part is negative; the mask keeps the low 16
    // bits, as the stored field does.
    EXPECT_EQ(getU16(b, 327),
              ((expectedTime.year - 1980) << 9 | expectedTime.month << 5 | expectedTime.day) &
                  0xFFFF);
}

// Rate indexes from older versions are moved to their place in the current table, and the shift is
// not constant: 26 moves by 6 in 2.60, 39 by 5 in 2.75. Headers that are already 3.00 keep theirs.
TEST_F(FileConvertFormatsTest, OlderHeadersAreUpgraded) {
    EXPECT_EQ(RemapRateIndex("VT V.2.60", 26), 32);
    EXPECT_EQ(RemapRateIndex("VT V.3.00", 26), 26);
    EXPECT_EQ(RemapRateIndex("VT V.2.75", 39), 44);

    SigSpec old;
    old.version = "VT V.1.20";
    old.rangeCode = 1;
    SigHeaderBytes h = makeHeader(old);
    // The board type and sample bits are blanked so that the upgrade has to work them out from the
    // version and the other fields.
    putI16(h.data(), sig::kBoardType, 0);
    putI16(h.data(), sig::kSampleBits, 0);
    UpgradeHeader(h.data());
    EXPECT_EQ(getI16(h.data(), sig::kRangeCode), 6);
    EXPECT_EQ(getI16(h.data(), sig::kSampleBits), 12); // size code 1, older than 2.70
    // The resolution follows from the 12 bits: half of 4096 codes is 2048.
    EXPECT_EQ(getI16(h.data(), sig::kResolution16), 2048);

    struct Row {
        int32_t samples;
        int32_t board;
    };
    // Rate index and range code are the same in each row, so the sample count alone decides the
    // board. The result does not rise or fall with the count: 0x10000 and 0x1000000 both give
    // 2048, with other boards in between.
    for (Row r : {Row{0x20000, 1024},
                  {0x10000, 2048},
                  {0x400000, 512},
                  {0x3000, 2048},
                  {0x7000, 1024},
                  {0x30000, 512},
                  {0x1000000, 2048}}) {
        SigHeaderBytes b = makeHeader({});
        putI16(b.data(), sig::kBoardType, 0);
        putI16(b.data(), sig::kRateIndex, 10);
        putI16(b.data(), sig::kRangeCode, 3);
        putI32(b.data(), sig::kTotalSamples, r.samples);
        EXPECT_EQ(InferBoardType(b.data()), r.board) << r.samples;
    }

    // A lower-case version is known; a damaged end mark or an unknown version is not.
    const std::string path = inRoot("lower.sig");
    SigSpec lower;
    lower.version = "vt v.3.00";
    writeSig(path, lower, std::vector<int32_t>(10, 0));
    EXPECT_TRUE(CSigFile(path).ReadHeader());
    lower.version = "VT V.9.99";
    writeSig(path, lower, {});
    EXPECT_FALSE(CSigFile(path).ReadHeader());
    writeFile(path, std::string(300, 'x'));
    EXPECT_FALSE(CSigFile(path).ReadHeader());
}

// ReadHeader accepts a header whose addresses make no sense; GetRecordCount is where they are
// judged. A caller therefore has to check its result for the special values before using it as a
// count.
TEST_F(FileConvertFormatsTest, RecordCountRefusesANonPositiveDepth) {
    const std::string path = inRoot("depth.sig");
    SigSpec s;
    s.records = 3;
    writeSig(path, s, {});
    {
        CSigFile sig(path);
        ASSERT_TRUE(sig.ReadHeader());
        EXPECT_EQ(sig.GetRecordCount(), 3);
        EXPECT_EQ(sig.recordDepth, 10);
    }
    SigHeaderBytes h = makeHeader(s);
    // An end address of -1 leaves no room for a sample, so the depth is not positive.
    putI32(h.data(), sig::kEndAddress, -1);
    writeFile(path, std::string(h.begin(), h.end()));
    CSigFile sig(path);
    ASSERT_TRUE(sig.ReadHeader());
    EXPECT_EQ(sig.GetRecordCount(), CSigFile::kBadGeometry);
    // The bad end address is still there, yet the answer changes: the record mode is considered
    // before the depth.
    putI16(h.data(), sig::kRecordMode, 1);
    writeFile(path, std::string(h.begin(), h.end()));
    CSigFile board(path);
    ASSERT_TRUE(board.ReadHeader());
    EXPECT_EQ(board.GetRecordCount(), CSigFile::kNeedsNormaliser);
}

} // namespace
} // namespace zarn::fileconvert::test
