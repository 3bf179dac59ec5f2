// Both conversions over real files: records to files, times, sample forms, short data, the
// batch's folders and names, and the checks that refuse a wrong file before it is written.
#include "util/fileconvert/ascii_file.h"
#include "util/fileconvert/conversions.h"
#include "util/fileconvert/sig_file.h"
#include "util/fileconvert/tests/recording_sink.h"
#include "util/fileconvert/tests/test_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace zarn::fileconvert::test {
namespace {

namespace fs = std::filesystem;

// Gives each test a current folder at the test root and a sink that records what a conversion
// reports. The sink must stay declared before the two Reporting members, which are built from it.
class FileConvertConversionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        // Relative paths in the tests resolve against the current folder, so it is set anew before
        // each one.
        fs::current_path(zarn::test::testRoot());
    }
    RecordingSink sink;
    Reporting quiet{sink, true, true};
    Reporting console{sink, false, true};
};

// Consecutive values make a sample show its own position in the file, so a wrong start or a lost
// sample appears as a wrong number.
std::vector<int32_t> ramp(int n, int from = 0) {
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(from + i);
    return v;
}

// The sample lines of an ASCII file (after its 13 header lines).
std::vector<std::string> sampleLines(const std::string& path) {
    auto lines = readLines(path);
    // The min keeps a file of fewer than 13 lines from moving the iterator past the end; it yields
    // no samples.
    return {lines.begin() + std::min<size_t>(13, lines.size()), lines.end()};
}

TEST_F(FileConvertConversionsTest, RecordsBecomeFilesNumberedToTheirCount) {
    struct Row {
        int records;
        const char* first;
        const char* last;
    };
    // The record number is as wide as the count needs, two digits for 12 and one for 9. The row
    // with 9 must stay last, because the console check after the loop reads the multi.sig it
    // leaves behind.
    for (Row r : {Row{12, "out_Record01.txt", "out_Record12.txt"},
                  Row{9, "out_Record1.txt", "out_Record9.txt"}}) {
        SigSpec s;
        s.records = r.records;
        s.depth = 4;
        writeSig(inRoot("multi.sig"), s, ramp(4 * r.records));
        auto result =
            ConvertSigToAscii(kDecimal, inRoot("multi.sig"), inRoot("out.txt"), false, quiet);
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.text, "File conversion successfully completed. \r\n" +
                                   std::to_string(r.records) + " records were created.");
        ASSERT_TRUE(fs::exists(inRoot(r.first)));
        ASSERT_TRUE(fs::exists(inRoot(r.last)));
        // With several records only the numbered files appear, not one under the plain name.
        EXPECT_FALSE(fs::exists(inRoot("out.txt")));
        auto lines = readLines(inRoot(r.last));
        EXPECT_EQ(lines.at(9), "Segment count  = \t" + std::to_string(r.records));
        EXPECT_EQ(lines.at(10), "Segment number = \t" + std::to_string(r.records));
        // With four samples a record, the twelfth starts at 4 * 11 = 44, which proves that the
        // last file holds its own record and not the first one again.
        EXPECT_EQ(sampleLines(inRoot(r.last)).front(), std::to_string(4 * (r.records - 1)));
    }
    // Not quiet on the console: the notice, no summary.
    auto result = ConvertSigToAscii(kHex, inRoot("multi.sig"), inRoot("c.txt"), false, console);
    EXPECT_EQ(result.text, "");
    // The sink has not been cleared since the test began, so a single entry also proves that the
    // quiet conversions above printed nothing.
    ASSERT_EQ(sink.out.size(), 1u);
    EXPECT_EQ(sink.out[0], "9 records were detected.\r\nContinue the conversion and creating 1 "
                           "ASCII file per record.\r\n");
    // In a window the user is asked, and No stops before any file.
    Reporting boxes{sink, false, false};
    // The answer is set before the call, since the question is asked during the conversion.
    sink.answerYes = false;
    result = ConvertSigToAscii(kHex, inRoot("multi.sig"), inRoot("d.txt"), false, boxes);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(sink.boxes.back(), "Error: The last operation was aborted.");
    EXPECT_FALSE(fs::exists(inRoot("d_Record1.txt")));
}

// Time is counted from the trigger at 100 ns a sample and does not restart with a record. Sample 0
// lies at (0 - 1) * 100 ns, and the second record opens with sample 3 at (3 - 1) * 100 ns = 200
// ns.
TEST_F(FileConvertConversionsTest, TimeRunsOnAcrossRecords) {
    SigSpec s;
    s.records = 2;
    s.depth = 3;
    s.start = 0;
    s.trigger = 1; // the record starts one sample before the trigger
    writeSig(inRoot("t.sig"), s, ramp(6));
    ASSERT_FALSE(ConvertSigToAscii(kDecimal, inRoot("t.sig"), inRoot("t.txt"), true, quiet).failed);
    EXPECT_EQ(
        sampleLines(inRoot("t_Record1.txt")),
        (std::vector<std::string>{"-0.000000100\t\t0", "0.000000000\t\t1", "0.000000100\t\t2"}));
    EXPECT_EQ(sampleLines(inRoot("t_Record2.txt")).front(), "0.000000200\t\t3");
    // The start address is given relative to the trigger: 0 - 1 = -1.
    EXPECT_EQ(readLines(inRoot("t_Record1.txt")).at(1), "Start address  = \t-1");
}

TEST_F(FileConvertConversionsTest, SampleFormsAndDegenerateRecords) {
    // Hex of -2 in a 16-bit file, and volts with the header's scale and DC offset.
    SigSpec s;
    s.depth = 2;
    s.offset = 0;
    s.resolution = 8192;
    s.dcCode = 500; // 500 mV at 2000 mV
    writeSig(inRoot("a.sig"), s, {-2, -8192});
    ConvertSigToAscii(kHex, inRoot("a.sig"), inRoot("hex.txt"), false, quiet);
    // The sample is widened to 32 bits with its sign before printing, so a 16-bit -2 shows eight
    // digits.
    EXPECT_EQ(sampleLines(inRoot("hex.txt")).front(), "0xFFFFFFFE");
    ConvertSigToAscii(kVolts, inRoot("a.sig"), inRoot("v.txt"), false, quiet);
    // Volts are (offset - sample) / resolution times half the range, plus the DC offset. For -2
    // that is 2 / 8192 * 1 V + 0.5 V = 0.500244, and for -8192 it is 1 V + 0.5 V.
    EXPECT_EQ(sampleLines(inRoot("v.txt")), (std::vector<std::string>{"0.500244", "1.500000"}));
    EXPECT_EQ(readLines(inRoot("v.txt")).at(8), "Dc offset      = \t500");

    // An 8-bit file whose offset reads 0 is written with offset 127.
    SigSpec eight;
    eight.sampleSize = 1;
    eight.bits = 8;
    eight.offset = 0;
    eight.resolution = 128;
    eight.depth = 1;
    writeSig(inRoot("e.sig"), eight, {255});
    ConvertSigToAscii(kVolts, inRoot("e.sig"), inRoot("e.txt"), false, quiet);
    EXPECT_EQ(readLines(inRoot("e.txt")).at(6), "Sample offset  = \t127");
    // With offset 127 the result is (127 - 255) / 128 = -1; the 0 in the header would have given
    // about -1.99.
    EXPECT_EQ(sampleLines(inRoot("e.txt")).front(), "-1.000000");

    // Fewer samples than one record: no record, a file with its header and no samples.
    SigSpec none;
    none.records = 2;
    none.depth = 10;
    SigHeaderBytes h = makeHeader(none);
    // The total of 5 divided by a depth of 10 gives GetRecordCount's answer 0, which must still
    // count as success.
    putI32(h.data(), sig::kTotalSamples, 5);
    writeFile(inRoot("z.sig"), std::string(h.begin(), h.end()) + std::string(10, '\0'));
    auto result = ConvertSigToAscii(kDecimal, inRoot("z.sig"), inRoot("z.txt"), false, quiet);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(readLines(inRoot("z.txt")).size(), 13u);

    // Resolution 0: decimal and hex convert, volts are refused before a file is made.
    s.resolution = 0;
    SigHeaderBytes r0 = makeHeader(s);
    // Both resolution fields have to be 0, because GetSampleResolution falls back to the 16-bit
    // one.
    putI16(r0.data(), sig::kResolution16, 0);
    writeFile(inRoot("r0.sig"), std::string(r0.begin(), r0.end()) + std::string(4, '\1'));
    EXPECT_FALSE(
        ConvertSigToAscii(kDecimal, inRoot("r0.sig"), inRoot("r0.txt"), false, quiet).failed);
    result = ConvertSigToAscii(kVolts, inRoot("r0.sig"), inRoot("r0v.txt"), false, quiet);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.text, "Conversion aborted.\r\nInvalid Sample Resolution");
    EXPECT_FALSE(fs::exists(inRoot("r0v.txt")));
}

// The header promises ten samples and the data hold seven. The conversion fails and names both
// numbers, yet the seven lines already written stay in the output, the last being 6 because the
// ramp starts at 0.
TEST_F(FileConvertConversionsTest, ShortDataStopsWithWhatWasWritten) {
    SigSpec s;
    s.depth = 10;
    writeSig(inRoot("short.sig"), s, ramp(7));
    auto result =
        ConvertSigToAscii(kDecimal, inRoot("short.sig"), inRoot("short.txt"), false, console);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.text, "Error: the signal file ends after 7 of 10 samples.");
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sampleLines(inRoot("short.txt")).size(), 7u);
    EXPECT_EQ(sampleLines(inRoot("short.txt")).back(), "6");
}

TEST_F(FileConvertConversionsTest, SignalFileErrors) {
    struct Row {
        std::string bytes;
        std::string message;
    };
    SigSpec board;
    SigHeaderBytes h = makeHeader(board);
    putI16(h.data(), sig::kRecordMode, 1);
    // Each row reaches a different check: no bytes at all, enough bytes for a header but without
    // the end-of-text mark, and a valid header whose record mode 1 makes GetRecordCount answer
    // kNeedsNormaliser.
    const Row rows[] = {{"", "Conversion aborted.\r\nThe input file cannot be empty."},
                        {std::string(600, 'x'), "File is not a valid Velotrace signal file"},
                        {std::string(h.begin(), h.end()),
                         "The file needs to be converted with Zarn Quenlith "
                         "before being use in this case."}};
    for (const Row& r : rows) {
        writeFile(inRoot("bad.sig"), r.bytes);
        // Cleared for each row so that the comparison below sees the messages of this conversion
        // alone.
        sink.errors.clear();
        auto result =
            ConvertSigToAscii(kDecimal, inRoot("bad.sig"), inRoot("bad.txt"), false, console);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.text, r.message);
        EXPECT_EQ(sink.errors, std::vector<std::string>{"Error: " + r.message + "\r\n"});
    }
    // A missing input is a file failure, shown also when quiet.
    auto result = ConvertSigToAscii(kDecimal, inRoot("none.sig"), inRoot("n.txt"), false, quiet);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.text, "");
    // Only the beginning of the message is compared, as the reason that follows it is not fixed by
    // this test. The result text stays empty because the failure goes to the sink.
    EXPECT_EQ(sink.errors.back().find(inRoot("none.sig") + " could not be opened:  "), 0u);
}

TEST_F(FileConvertConversionsTest, SingleAsciiFileTakesTheCallersValuesAndCountsWrittenSamples) {
    // The header names a length, resolution and range that all differ from the caller's values or
    // the real line count, so each expectation below shows which source won. The blank line
    // between 1 and 3 is a sample too and becomes 0.
    writeFile(inRoot("in.txt"), "---\nData length = 10\nSample res = 2048\nInput range = 4000\n"
                                "---\n1\n\n3\n");
    SigParameters p;
    p.resolution = 100;
    p.offset = 5;
    p.inputRange = 1000;
    p.triggerAddress = 2;
    p.sampleRate = 10'000'000;
    auto result = ConvertAsciiToSig(inRoot("in.txt"), inRoot("out.sig"), p, false, quiet);
    ASSERT_FALSE(result.failed) << result.text;
    EXPECT_EQ(result.text, "File conversion successfully completed\n1 file was created.\nSample "
                           "rate: 10,000,000 Hz\nTrigger Address: 2");
    CSigFile sig(inRoot("out.sig"));
    ASSERT_TRUE(sig.ReadHeader());
    EXPECT_EQ(sig.headerLong(sig::kTotalSamples), 3); // the lines there are, not the header's 10
    EXPECT_EQ(sig.GetSampleResolution(), 100);
    // Comes back through the 32-bit field, which GetSampleOffset picks because the written 16-bit
    // resolution is 1.
    EXPECT_EQ(sig.GetSampleOffset(), 5);
    EXPECT_EQ(sig.GetInputRange(), 1000);
    EXPECT_EQ(sig.headerLong(sig::kTriggerAddress), 2);
    int32_t a, b, c;
    ASSERT_TRUE(sig.ReadSample16(a) && sig.ReadSample16(b) && sig.ReadSample16(c));
    EXPECT_EQ((std::vector<int32_t>{a, b, c}), (std::vector<int32_t>{1, 0, 3}));
}

TEST_F(FileConvertConversionsTest, ValuesThatWouldMakeAWrongFileAreRefusedBeforeIt) {
    writeFile(inRoot("in.txt"), "1\n2\n");
    struct Row {
        SigParameters p;
        const char* message;
    };
    // Each row copies these accepted defaults and spoils one value, so the message can come only
    // from that value.
    SigParameters base;
    std::vector<Row> rows;
    rows.push_back({base, nullptr});
    rows.back().p.sampleSize = 3;
    rows.back().message = "Conversion aborted.\r\nInvalid Sample Size";
    rows.push_back({base, "Conversion aborted.\r\nInvalid Sample Resolution"});
    rows.back().p.resolution = 0;
    rows.push_back({base, "Conversion aborted.\r\nInvalid Input Range"});
    rows.back().p.inputRange = 0;
    rows.push_back({base, "Conversion aborted.\r\nInvalid Sample Rate"});
    rows.back().p.sampleRate = -5;
    for (const Row& r : rows) {
        auto result = ConvertAsciiToSig(inRoot("in.txt"), inRoot("o.sig"), r.p, false, quiet);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.text, r.message);
        // Checked after each row: a refusal must come before the output file is created, or a
        // wrong file would be left behind.
        EXPECT_FALSE(fs::exists(inRoot("o.sig")));
    }
}

// The text before the '*' names both the folder and the files: "data*" gives
// data/Folder.00001/data-1.sig. The number has one digit here because three files need no more.
TEST_F(FileConvertConversionsTest, BatchWritesNumberedFilesInNumberedFolders) {
    fs::create_directory(inRoot("in"));
    for (int i = 1; i <= 3; ++i)
        writeFile(inRoot("in/data" + std::to_string(i) + ".txt"),
                  "---\nSample res = 1000\n---\n" + std::to_string(i) + "\n");
    // Does not match the mask; had it been taken, the summary and the folder count below would
    // show four files.
    writeFile(inRoot("in/other.txt"), "9\n");
    SigParameters p;
    // Differs from the 1000 in the files' own headers, so the resolution read back tells which of
    // the two was used.
    p.resolution = 77;
    auto result = ConvertAsciiToSig(inRoot("in/data*.txt"), inRoot("out"), p, true, quiet);
    ASSERT_FALSE(result.failed) << result.text;
    // The summary of a batch ends with the rate and has no trigger address, unlike that of a
    // single file.
    EXPECT_EQ(result.text, "File conversion successfully completed\n3 files were created\nSample "
                           "rate: 100,000,000 Hz");
    for (int i = 1; i <= 3; ++i) {
        CSigFile sig(inRoot("out/data/Folder.00001/data-" + std::to_string(i) + ".sig"));
        ASSERT_TRUE(sig.ReadHeader()) << i;
        EXPECT_EQ(sig.GetSampleResolution(), 1000); // the file's header wins in a batch
        int32_t v = 0;
        ASSERT_TRUE(sig.ReadSample16(v));
        EXPECT_EQ(v, i);
    }
    // The empty braces stand for the end iterator, so this counts the entries of the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(inRoot("out/data/Folder.00001")), {}), 3);

    // A '%' in the prefix is a name character.
    writeFile(inRoot("in/p%d%s1.txt"), "5\n");
    result = ConvertAsciiToSig(inRoot("in/p%d%s*.txt"), inRoot("out"), p, true, quiet);
    ASSERT_FALSE(result.failed) << result.text;
    EXPECT_TRUE(fs::exists(inRoot("out/p%d%s/Folder.00001/p%d%s-1.sig")));

    // "/batch" on a plain name converts that file with the caller's values.
    result = ConvertAsciiToSig(inRoot("in/other.txt"), inRoot("single.sig"), p, true, quiet);
    ASSERT_FALSE(result.failed);
    EXPECT_NE(result.text.find("Trigger Address: 0"), std::string::npos);
    CSigFile single(inRoot("single.sig"));
    ASSERT_TRUE(single.ReadHeader());
    EXPECT_EQ(single.GetSampleResolution(), 77);
}

TEST_F(FileConvertConversionsTest, BatchOfMoreThanSixteenThousandFilesUsesASecondFolder) {
    writeFile(inRoot("one.txt"), "1\n");
    // Stands in for the folder listing and returns one name 16,001 times, so a single small input
    // file is enough to go one past the 16,000 a folder takes.
    FolderEnumerator sameFile = [](const std::string&, const std::string&) {
        return std::vector<std::string>(16'001, "one.txt");
    };
    auto result = ConvertAsciiToSig(inRoot("x*.txt"), inRoot("big"), {}, true, quiet, sameFile);
    ASSERT_FALSE(result.failed) << result.text;
    EXPECT_TRUE(fs::exists(inRoot("big/x/Folder.00001/x-00001.sig")));
    EXPECT_TRUE(fs::exists(inRoot("big/x/Folder.00001/x-16000.sig")));
    EXPECT_FALSE(fs::exists(inRoot("big/x/Folder.00001/x-16001.sig")));
    // The numbering runs on into the second folder and does not start again at 1; five digits are
    // needed for 16,001.
    EXPECT_TRUE(fs::exists(inRoot("big/x/Folder.00002/x-16001.sig")));
    EXPECT_EQ(std::distance(fs::directory_iterator(inRoot("big/x/Folder.00002")), {}), 1);
}

TEST_F(FileConvertConversionsTest, BatchStopsOnAnEmptyFileOrAMatchingFolder) {
    fs::create_directory(inRoot("in"));
    writeFile(inRoot("in/a1.txt"), "1\n");
    writeFile(inRoot("in/a2.txt"), "");
    writeFile(inRoot("in/a3.txt"), "3\n");
    std::string error;
    std::vector<std::string> found;
    // The search stops at the empty a2.txt with -1 and keeps what it found before, so a1.txt is
    // listed and a3.txt is not.
    EXPECT_EQ(FindBatchFiles(inRoot("in"), "a*.txt", error, found), -1);
    EXPECT_EQ(error, "Error: a2.txt file is empty.");
    EXPECT_EQ(found, std::vector<std::string>{inRoot("in/a1.txt")});
    auto result = ConvertAsciiToSig(inRoot("in/a*.txt"), inRoot("out"), {}, true, console);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.text, "Input/Output error(1 vs 0)");
    // The whole batch is searched before anything is created, so even the good a1.txt leaves no
    // output folder.
    EXPECT_FALSE(fs::exists(inRoot("out")));

    fs::remove(inRoot("in/a2.txt"));
    // A folder under the same name matches the mask as well and must stop the batch like a file
    // that can't be opened.
    fs::create_directory(inRoot("in/a2.txt"));
    sink.errors.clear();
    result = ConvertAsciiToSig(inRoot("in/a*.txt"), inRoot("out"), {}, true, console);
    EXPECT_TRUE(result.failed);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].find(inRoot("in/a2.txt") + " could not be opened:  "), 0u);
    EXPECT_FALSE(fs::exists(inRoot("out")));

    // No match is a count of 0, which callers can tell from the -1 of an error.
    EXPECT_EQ(FindBatchFiles(inRoot("in"), "zz*.txt", error, found), 0);
}

TEST_F(FileConvertConversionsTest, FolderPathsAreMadeFullAndCreated) {
    const std::string cur = fs::current_path().string();
    struct Row {
        const char* given;
        std::string full;
    };
    // Backslashes become slashes, outer blanks and repeated or trailing slashes go, and "." and
    // ".." are resolved. A drive prefix such as C: is dropped, a colon elsewhere falls back to the
    // current folder, and an empty text stays empty.
    const Row rows[] = {{"out/data", cur + "/out/data"},
                        {".\\out\\data\\", cur + "/out/data"},
                        {"  ./a//b/ ", cur + "/a/b"},
                        {".", cur},
                        {"../up", fs::path(cur).parent_path().string() + "/up"},
                        {"a/../b", cur + "/b"},
                        {"a:b:c", cur},
                        {"ab:c", cur},
                        {"C:\\tmp\\x", "/tmp/x"},
                        {"", ""}};
    for (const Row& r : rows)
        EXPECT_EQ(MakeFullFolderPath(r.given), r.full) << r.given;

    std::string path = "deep/er/est";
    ASSERT_TRUE(CreateOutputFolder(path));
    // The path is rewritten in place to its full form with a closing slash, so the call below also
    // proves that a full path is accepted.
    EXPECT_EQ(path, cur + "/deep/er/est/");
    EXPECT_TRUE(fs::is_directory(cur + "/deep/er/est"));
    ASSERT_TRUE(CreateOutputFolder(path)); // it exists: still fine
    // A network path is refused, and the argument is emptied so that it can't be used afterwards
    // by mistake.
    path = "\\\\server\\share\\x";
    EXPECT_FALSE(CreateOutputFolder(path));
    EXPECT_EQ(path, "");
    // A plain file stands where a parent folder is needed, so the folder can't be created.
    writeFile(inRoot("afile"), "x");
    path = "afile/sub";
    EXPECT_FALSE(CreateOutputFolder(path));
}

} // namespace
} // namespace zarn::fileconvert::test
