// The helpers' edge cases as tables: integer scaling, byte and count texts, typed times and
// frequencies, folders, version lines and quick looks at signal files.

#include "platform/com/com_ptr.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "scope/app/util/app_paths.h"
#include "scope/app/util/cubic_spline.h"
#include "scope/app/util/format_values.h"
#include "scope/app/util/numeric.h"
#include "scope/app/util/parse_values.h"
#include "scope/app/util/signal_file_query.h"
#include "scope/app/util/version_texts.h"
#include "scope/stdzarn/stdzarn.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>

namespace fs = std::filesystem;

// Zero and negative inputs give 0. The largest int64_t gives 2^62, since 2^63 no longer fits the
// type.
TEST(VelotraceUtilTable, PowersOfTwo) {
    EXPECT_EQ(FloorPowerOfTwo64(1), 1);
    EXPECT_EQ(FloorPowerOfTwo64(3), 2);
    EXPECT_EQ(FloorPowerOfTwo64(1025), 1024);
    EXPECT_EQ(FloorPowerOfTwo64(1024), 1024);
    EXPECT_EQ(FloorPowerOfTwo64(0), 0);
    EXPECT_EQ(FloorPowerOfTwo64(-5), 0);
    EXPECT_EQ(FloorPowerOfTwo64(std::numeric_limits<int64_t>::max()), int64_t(1) << 62);
}

TEST(VelotraceUtilTable, SizeTexts) {
    // 4096 is the last size written in plain bytes. 5000 / 1024 is 4.88 and reads "4.8 kB", so the
    // decimal is cut off, not rounded. 0x20000001 is one byte over 512 MB and already reads as
    // half a GB.
    const std::pair<int64_t, const char*> bytes[] = {{4096, "4096 Bytes"}, {4097, "4.0 kB"},
                                                     {5000, "4.8 kB"},     {0x20000001, "0.5 GB"},
                                                     {-3, "-3 Bytes"},     {0x100001, "1.0 MB"}};
    for (const auto& [size, text] : bytes)
        EXPECT_EQ(FormatByteSize(size), text) << size;
    // A unit is kept up to 512 of it and the next one starts just above: 524288 is "512 k", 524289
    // is "1 M". The number is a rounded whole one, so 3900000000 / 2^30 = 3.63 reads "4 G".
    const std::pair<uint64_t, const char*> counts[] = {{512, "512"},
                                                       {513, "1 k"},
                                                       {524288, "512 k"},
                                                       {524289, "1 M"},
                                                       {33554432, "32 M"},
                                                       {536870913, "1 G"},
                                                       {3900000000u, "4 G"},
                                                       {0xFFFFFFFFu, "4 G"},
                                                       {uint64_t(6) << 32, "24 G"},
                                                       {0, "0"}};
    for (const auto& [count, text] : counts)
        EXPECT_EQ(FormatSizeShort(count), text) << count;
    EXPECT_EQ(FormatScaledValue(15, "V"), "16.0 V");
    EXPECT_EQ(FormatScaledValue(-15, "V"), "-15.0 V");
}

TEST(VelotraceUtilTable, TypedTimesFrequenciesAndWindowNames) {
    // A unit has to match as a whole: "10 nsec" stays 10 although it begins with ns, and "4 m" is
    // not taken for milliseconds. "<s" stands for microseconds, as in the value texts.
    const std::pair<const char*, double> times[] = {
        {"10 ns", 1e-8}, {"10 nsec", 10}, {"5ms", 0.005}, {"3 us", 3e-6},
        {"3 <s", 3e-6},  {"2 s", 2},      {"7", 7},       {"4 m", 4}};
    for (const auto& [text, value] : times)
        EXPECT_DOUBLE_EQ(ParseTimeText(text), value) << text;
    // The three scaled rows differ in letter case, in the blank before the unit and in a trailing
    // blank; none of these may change the result.
    EXPECT_DOUBLE_EQ(ParseFrequencyText("2.5 MHz "), 2.5e6);
    EXPECT_DOUBLE_EQ(ParseFrequencyText("3kHz"), 3e3);
    EXPECT_DOUBLE_EQ(ParseFrequencyText("1 GHZ"), 1e9);
    EXPECT_DOUBLE_EQ(ParseFrequencyText("50 Hz"), 50);
    EXPECT_STREQ(GetFftWindowName(0), "Rectangle");
    EXPECT_STREQ(GetFftWindowName(7), "Flattop");
    // An index just outside either end gives an empty text, not a null pointer: EXPECT_STREQ tells
    // the two apart.
    EXPECT_STREQ(GetFftWindowName(8), "");
    EXPECT_STREQ(GetFftWindowName(-1), "");
}

// Points 1 and 2 share x = 10, so the middle segment has width 0, and dividing by that width would
// spoil the coefficients. It must become the constant 50, while its neighbours still meet their
// own end points: the curve arrives at 50 and goes on from 80. EvaluateCubic takes the distance
// from the segment's left point, so k[2] at 10 is x = 20.
TEST(VelotraceUtilTable, ZeroWidthSplineSegmentIsItsFirstPoint) {
    const SplinePoint points[] = {{0, 0}, {10, 50}, {10, 80}, {20, 0}};
    CubicCoefficients k[3];
    ASSERT_TRUE(ComputeCubicSpline(points, 3, k));
    EXPECT_EQ(k[1].a, 50);
    EXPECT_EQ(k[1].b, 0);
    EXPECT_EQ(k[1].c, 0);
    EXPECT_EQ(k[1].d, 0);
    EXPECT_NEAR(EvaluateCubic(k[0], 0), 0, 1e-9);
    EXPECT_NEAR(EvaluateCubic(k[2], 0), 80, 1e-9);
    EXPECT_NEAR(EvaluateCubic(k[2], 10), 0, 1e-9);
    EXPECT_NEAR(EvaluateCubic(k[0], 10), 50, 1e-9);
}

// Gives each test an empty work folder as the current directory, against which relative paths
// resolve. The current directory belongs to the whole process, so the old one is remembered before
// the switch and put back in TearDown; otherwise later tests would start in this folder.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        root_ = zarn::test::testRoot() / "folders";
        fs::create_directories(root_ / "work");
        previous_ = fs::current_path();
        fs::current_path(root_ / "work");
    }
    void TearDown() override { fs::current_path(previous_); }
    fs::path root_, previous_;
};

// CreateFullPath takes its argument by reference and rewrites it as an absolute path with forward
// slashes and one at the end. The later steps build on the folder made first, so their order
// matters.
TEST_F(FolderTest, CreatesMissingLevelsAndCountsFreeSlots) {
    std::string path = "deep\\er"; // relative, in Windows form
    ASSERT_TRUE(CreateFullPath(path));
    EXPECT_EQ(path, (root_ / "work" / "deep" / "er").string() + "/");
    // Maps drive C: onto the test root, so "C:\runs\one\" becomes runs/one below it. The checks up
    // to unsetenv are EXPECT, not ASSERT: a failure there still reaches the line that removes the
    // variable.
    setenv("ZARN_DRIVE_C", root_.c_str(), 1);
    std::string drive = "C:\\runs\\one\\";
    EXPECT_TRUE(CreateFullPath(drive));
    EXPECT_EQ(drive, (root_ / "runs" / "one").string() + "/");
    unsetenv("ZARN_DRIVE_C");
    EXPECT_TRUE(fs::is_directory(root_ / "work" / "deep" / "er"));
    std::string again = path;
    EXPECT_TRUE(CreateFullPath(again)); // an existing folder is fine
    EXPECT_EQ(again, path);
    // Blanks alone name no folder and are refused.
    std::string empty = "  ";
    EXPECT_FALSE(CreateFullPath(empty));
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next call. A plain file where the folder should be makes the call fail.
    std::ofstream(root_ / "work" / "file") << "x";
    std::string onFile = (root_ / "work" / "file").string();
    EXPECT_FALSE(CreateFullPath(onFile));

    // An empty folder already counts two below 65000, and each file takes one more. A missing
    // folder reports the full 65000.
    EXPECT_EQ(GetFreeFileSlots(path), 65000 - 2);
    std::ofstream(path + "a.sig") << "x";
    EXPECT_EQ(GetFreeFileSlots(path), 65000 - 3);
    EXPECT_EQ(GetFreeFileSlots((root_ / "missing").string()), 65000);
    EXPECT_GT(GetDiskFreeBytes(), 0);
    // A folder a save is still to create reports the disk it will be on.
    int64_t cluster = 0;
    EXPECT_GT(GetDiskFreeBytes((root_ / "missing" / "deeper").string(), &cluster), 0);
    EXPECT_GT(cluster, 0);
}

// Covers commas, points and blanks after commas as separators. 85 is raised to 86 and 43 to 44,
// each with the beta mark; a fourth number of 0 is left out and leaves a blank in its place. That
// blank, or the one closing the beta mark, meets the blank ending the short form, hence the double
// blanks in the expected texts.
TEST(VelotraceUtilTable, VersionLines) {
    struct Row {
        const char* fileVersion;
        const char* shortText;
        const char* longText;
    } rows[] = {
        {"3,84,1928,44", "Velotrace (Professional edition) ver. 3.84.44 ",
         "Velotrace (Professional edition)\nVersion 3.84.44 (Build 1928)"},
        {"3,85,1928,44", "Velotrace (Professional edition) ver. 3.86.44 (Beta)  ",
         "Velotrace (Professional edition)\nVersion 3.86.44 (Beta)  (Build 1928)"},
        {"3, 84, 1928, 43", "Velotrace (Professional edition) ver. 3.84.44 (Beta)  ",
         "Velotrace (Professional edition)\nVersion 3.84.44 (Beta)  (Build 1928)"},
        {"1.0.0.0", "Velotrace (Professional edition) ver. 1.00  ",
         "Velotrace (Professional edition)\nVersion 1.00  (Build 0)"},
        {"", "", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(FormatFileVersionText(r.fileVersion, true), r.shortText) << r.fileVersion;
        EXPECT_EQ(FormatFileVersionText(r.fileVersion, false), r.longText) << r.fileVersion;
    }
    // The platform library carries a record; a missing module has none.
    EXPECT_NE(GetDllVersion("ZarnPlatform.dll"), 0u);
    std::string text;
    EXPECT_TRUE(FormatDllVersion("ZarnPlatform.dll", text));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(GetDllVersion("NoSuchModule.dll"), 0u);
}

// Adds what the waveform object needs to the folder fixture: its classes are imported into the
// registry before COM starts, so that CoCreateInstance can find them. TearDown undoes this in
// reverse, closing COM before the base class restores the directory.
class SignalFileTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override {
        CoUninitialize();
        FolderTest::TearDown();
    }
    // 4000 samples from -1 ms to 3 ms.
    std::string write(LONG records) {
        zarn::com::ComPtr<IZarnBuffer> b;
        EXPECT_EQ(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IZarnBuffer), b.outVoid()),
                  S_OK);
        // The record count is set before CreateEmpty and the time range after it; BufferChanged
        // follows the last change and comes before the save.
        b->put_Records(records);
        EXPECT_EQ(b->CreateEmpty(dtInt16, 4000), S_OK);
        b->put_Start(-1e-3);
        b->put_Finish(3e-3);
        b->BufferChanged();
        const std::string path = (root_ / "run.sig").string();
        EXPECT_TRUE(SUCCEEDED(b->SaveAs(zarn::com::Bstr(path).get())));
        return path;
    }
};

TEST_F(SignalFileTest, PreAndPostTriggerCountsAndTheBufferLimit) {
    const std::string path = write(2);
    int64_t post = 0, pre = 0;
    int32_t records = 0;
    // 4 x 4000 x 2 = 32000 bytes is an exact fit and passes; one byte less fails.
    EXPECT_TRUE(QuerySignalFile(path, 4 * 4000 * 2, post, pre, records));
    EXPECT_EQ(pre, 1000);
    EXPECT_EQ(post, 3000);
    EXPECT_EQ(records, 2);
    EXPECT_FALSE(QuerySignalFile(path, 4 * 4000 * 2 - 1, post, pre, records));
    EXPECT_EQ(pre, 1000); // the counts are given either way
    // The variables still hold 3000, 1000 and 2 here, so the zero sum shows that a failed query
    // clears them.
    EXPECT_FALSE(QuerySignalFile((root_ / "none.sig").string(), 1 << 30, post, pre, records));
    EXPECT_EQ(post + pre + records, 0);

    std::string error;
    // Any known version will do, so the test does not depend on which tag SaveAs writes.
    EXPECT_GE(GetSignalFileVersion(path, &error), 1) << error;
    EXPECT_GE(GetSignalFileVersion("\"" + path + "\" extra", &error), 1) << error;
}

TEST_F(SignalFileTest, VersionTags) {
    // The length 14 is given because the tags contain zero bytes, at which a plain conversion from
    // a literal would stop. "VT V.9.99" has the full length but is unknown; "VT V.1" is only 6
    // bytes and fails for being short. Both give the same message.
    const std::pair<std::string, int> rows[] = {
        {std::string("VT V.1.20\0\0\0\0\0", 14), 1}, {std::string("VT V.2.65\0\0\0\0\0", 14), 2},
        {std::string("VT V.3.00\0\0\0\0\0", 14), 3}, {std::string("VT Win V 1.00\0", 14), 40},
        {std::string("VT V.9.99\0\0\0\0\0", 14), 0}, {"VT V.1", 0}};
    for (const auto& [tag, version] : rows) {
        const fs::path file = root_ / "tag.sig";
        // Opening truncates the file left by the row before, and the temporary stream closes
        // before the tag is read back.
        std::ofstream(file, std::ios::binary).write(tag.data(), std::streamsize(tag.size()));
        std::string error;
        EXPECT_EQ(GetSignalFileVersion(file.string(), &error), version) << tag;
        if (version == 0) {
            EXPECT_EQ(error, "<" + file.string() + "> is not a Velotrace signal file.");
        }
    }
    std::string error;
    EXPECT_EQ(GetSignalFileVersion((root_ / "gone.sig").string(), &error), 0);
    EXPECT_EQ(error, "Cannot open " + (root_ / "gone.sig").string() + " file.");
}
