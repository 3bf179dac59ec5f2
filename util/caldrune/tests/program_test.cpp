// Caldrune as a child process: options, exit codes and converted files checked byte by byte
// and through the suite's signal-file header reader.

#include "middle/qxfs/qxfs.h"
#include "util/caldrune/normaliser.h"
#include "util/caldrune/tests/sig_fixture.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace zarn::caldrune {
namespace {

using namespace zarn::caldrune::testing;
namespace fs = std::filesystem;

// The code stays -1 when no pipe could be made and is also -1 when a signal ended the child, so
// neither can be mistaken for an exit status, which lies in 0 to 255.
struct ChildRun {
    int code = -1;
    std::string output;
};

// Runs the program and returns once it has ended. Only standard output is captured; standard error
// still goes where the test's own does.
ChildRun runCaldrune(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv{const_cast<char*>(CALDRUNE_PATH)};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // execv returns only on failure. _exit then leaves without running the exit handlers or
        // flushing the stdio buffers copied from the test process, and 127 matches none of the
        // expected codes.
        execv(CALDRUNE_PATH, argv.data());
        _exit(127);
    }
    // The parent has to drop its write end, or read would never report the end of the output.
    close(pipeFds[1]);
    ChildRun run;
    char block[4096];
    ssize_t got;
    // The pipe is drained before the wait: a child that fills it blocks until somebody reads, and
    // waiting first would then hang both.
    while ((got = read(pipeFds[0], block, sizeof block)) > 0)
        run.output.append(block, size_t(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A file that can't be opened gives an empty vector, so a missing output shows up as a wrong size.
std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const char kUsage[] = "\nCaldrune -I File1 -O File2 [-S MemSize] \n\nRequired Parameters\n"
                      "\t-I File1 is the file source to be converted\n"
                      "\t-O File2 is the result file that will be created\n"
                      "Optional Parameters\n\t-S Memory size in Meg to used for transfer.\n"
                      "\tDefault is 10MB (10)\n\nOstrev -h\n"
                      "\tDisplay the help. All other parameters are ignored\n\n";

class CaldruneTest : public ::testing::Test {
protected:
    fs::path folder_ = fs::temp_directory_path() / ("caldrune_" + std::to_string(getpid()));
    void SetUp() override { fs::create_directories(folder_); }
    void TearDown() override { fs::remove_all(folder_); }
    std::string at(const char* name) const { return (folder_ / name).string(); }

    // Converts and checks what every normalised output shares; answers the data part.
    std::vector<uint8_t> convert(const SigFixture& file, const std::vector<uint8_t>& data,
                                 const char* memory, int32_t records, int32_t depth,
                                 int32_t trigger, const char* expectedMethod) {
        // The memory argument is in megabytes. expectedMethod pins the transfer method the program
        // reports, so a test can't pass by way of another path than the one it is meant to cover.
        file.write(at("in.sig"), data);
        ChildRun run = runCaldrune({"-I", at("in.sig"), "-O", at("out.sig"), "-S", memory});
        EXPECT_EQ(run.code, 1) << run.output;
        EXPECT_NE(run.output.find("Conversion Success!!!\n"), std::string::npos);
        EXPECT_NE(run.output.find(expectedMethod), std::string::npos) << run.output;
        auto out = readFile(at("out.sig"));
        // Samples outside the records are dropped, but the file must not end up smaller than its
        // input. The circular case keeps 600 of 1000 samples, 1200 bytes, and still needs 512 +
        // 2000 bytes.
        EXPECT_GE(out.size(), data.size() + 512);
        if (out.size() < 512)
            return {};
        const uint8_t* h = out.data();
        EXPECT_EQ(fc::getI16(h, sig::kRecordMode), 2);
        EXPECT_EQ(fc::getI16(h, sig::kOperationMode), 2);
        // The total covers all records, while the addresses below are relative to one record. For
        // 600 records of 999 samples with the trigger at 104, the total is 599400, the end 998 and
        // the post-trigger count 895.
        EXPECT_EQ(fc::getI32(h, sig::kTotalSamples), records * depth);
        EXPECT_EQ(fc::getI32(h, sig::kStartAddress), 0);
        EXPECT_EQ(fc::getI32(h, sig::kEndAddress), depth - 1);
        EXPECT_EQ(fc::getI32(h, sig::kTriggerAddress), trigger);
        EXPECT_EQ(fc::getI32(h, sig::kPostTrigger), depth - trigger);
        // The suite's header reader sees the same records.
        std::vector<uint8_t> copy(out.begin(), out.begin() + 512);
        QXSIGFILEINFO info{};
        info.size = sizeof info;
        EXPECT_EQ(ConvertFromSigHeader(copy.data(), &info, nullptr, nullptr), 1);
        EXPECT_EQ(info.RecordLength, depth);
        EXPECT_EQ(info.RecordCount, uint32_t(records));
        EXPECT_EQ(info.RecordStart, -trigger);
        return {out.begin() + 512, out.begin() + 512 + int64_t(records) * depth * 2};
    }
};

// Four inputs lead to four outcomes: the linear one needs no conversion, the lower one has its
// header refused over letter case alone, the circular one converts, and the empty one, whose start
// and end coincide, passes the header check but fails while loading.
TEST_F(CaldruneTest, OptionsAndExitCodes) {
    SigFixture linear(10000, 0, 10, 999, 1, 2);
    linear.write(at("linear.sig"), addressSamples(10000));
    SigFixture lower(1000, 700, 100, 300);
    std::snprintf(reinterpret_cast<char*>(lower.header.data()), 16, "%s", "vt v.3.00");
    lower.write(at("lower.sig"), addressSamples(1000));
    SigFixture circular(1000, 700, 100, 300);
    circular.write(at("circular.sig"), addressSamples(1000));
    SigFixture empty(1000, 500, 500, 500);
    empty.write(at("empty.sig"), addressSamples(1000));
    const std::string in = at("circular.sig");
    // The codes are what the parent sees, the low eight bits of the exit status, so -1 reads as
    // 255 and -2 as 254. A null outputMade leaves the output unchecked in the loop. Among the
    // rows, -h wins over a bad -S, and the first of two -O options is the one used.
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string shown;
        const char* outputMade;
    } cases[] = {
        {{}, 255, std::string("\nSignal File Conversion\n") + kUsage, nullptr},
        {{"-I", in, "-h", "-S", "0"},
         0,
         std::string("\nSignal File Conversion\n") + kUsage,
         nullptr},
        {{"-I", in}, 255, kUsage, nullptr},
        {{"-I", in, "-O", at("zero.sig"), "-S", "0"}, 254, "Invalid memory size : 0", nullptr},
        {{"-I", in, "-O", at("neg.sig"), "-S", "-5"}, 254, "Invalid memory size : -5", nullptr},
        {{"-I", in, "-O", at("abc.sig"), "-S", "abc"}, 254, "Invalid memory size : abc", nullptr},
        {{"-I", in, "-O", at("big.sig"), "-S", "2048"}, 254, "Invalid memory size : 2048", nullptr},
        {{"-I", in, "-O", at("huge.sig"), "-S", "99999999999999999999"},
         254,
         "Invalid memory size : 99999999999999999999",
         nullptr},
        {{"-I", at("linear.sig"), "-O", at("nothing.sig")},
         0,
         "No conversion is needed.\n",
         nullptr},
        {{"-I", at("lower.sig"), "-O", at("lower_out.sig")},
         255,
         "Error on ReadSIGHeader\n",
         nullptr},
        {{"-I", at("empty.sig"), "-O", at("empty_out.sig")},
         255,
         "Error in LoadBufferFromSigFile\n\tTime : 0 seconds\nConversion was not completed!!\n",
         "empty_out.sig"},
        {{"-I", at("missing.sig"), "-O", at("m.sig")}, 255, "opening file", nullptr},
        {{"-I", in, "-O", at("first.sig"), "-O", at("second.sig")},
         1,
         "Conversion Success!!!\n",
         "first.sig"},
    };
    for (const Case& c : cases) {
        ChildRun run = runCaldrune(c.arguments);
        std::string label = c.arguments.empty() ? "no argument" : c.arguments.back();
        EXPECT_EQ(run.code, c.code) << label << "\n" << run.output;
        EXPECT_NE(run.output.find(c.shown), std::string::npos) << label << "\n" << run.output;
        if (c.outputMade) {
            EXPECT_TRUE(fs::exists(at(c.outputMade))) << label;
        }
    }
    EXPECT_FALSE(fs::exists(at("second.sig")));
    // These runs have to stop before the output is created. The empty record is different: its
    // failure comes later, and empty_out.sig is left behind.
    for (const char* name : {"zero.sig", "nothing.sig", "lower_out.sig", "big.sig"})
        EXPECT_FALSE(fs::exists(at(name))) << name;
}

TEST_F(CaldruneTest, RefusesToWriteOverItsInput) {
    SigFixture circular(1000, 700, 100, 300);
    circular.write(at("circular.sig"), addressSamples(1000));
    fs::create_symlink(at("circular.sig"), at("link.sig"));
    const auto before = readFile(at("circular.sig"));
    // Three spellings of one file: the same path, a symbolic link and a path with an extra dot.
    // Comparing the strings would miss the last two.
    for (std::string output :
         {at("circular.sig"), at("link.sig"), (folder_ / "." / "circular.sig").string()}) {
        ChildRun run = runCaldrune({"-I", at("circular.sig"), "-O", output});
        EXPECT_EQ(run.code, 255) << output;
        EXPECT_NE(run.output.find("Unable to create file:  " + output + "\n"), std::string::npos);
        EXPECT_EQ(readFile(at("circular.sig")), before);
    }
}

// The end address is exclusive: 700 to 999 and 0 to 299 make 600 samples, and the trigger at
// address 100 is 300 + 100 = 400 samples in. At 1200 bytes the record fits the 1 MB buffer.
TEST_F(CaldruneTest, CircularRecordThatFitsTheBuffer) {
    SigFixture file(1000, 700, 100, 300);
    auto data = convert(file, addressSamples(1000), "1", 1, 600, 400, "Conversion By Record\n");
    std::vector<uint16_t> expected;
    for (int i = 0; i < 600; ++i)
        expected.push_back(uint16_t((700 + i) % 1000));
    EXPECT_EQ(asWords(data), expected);
}

TEST_F(CaldruneTest, DeepCircularRecordGoesInPieces) {
    const int32_t d = 1000000;
    // The end lies one before the start, so the record holds 999999 samples. Their 1999998 bytes
    // exceed the 1048576 of the buffer, which forces a transfer in pieces, with the wrap to
    // address 0 inside the record.
    SigFixture file(d, 300000, 100000, 299999);
    std::vector<uint8_t> samples(size_t(d) * 2);
    for (int32_t k = 0; k < d; ++k)
        fc::putI16(samples.data(), size_t(k) * 2, (k * 7 + 3) & 0xFFFF);
    // The record runs 300000 .. 999999 then 0 .. 299998; the trigger is 800000 samples in.
    auto data = convert(file, samples, "1", 1, d - 1, 800000, "Conversion By Record Buffer\n");
    auto words = asWords(data);
    ASSERT_EQ(words.size(), size_t(d - 1));
    for (int32_t i = 0; i < d - 1; ++i) {
        int32_t address = (300000 + i) % d;
        if (words[size_t(i)] != uint16_t((address * 7 + 3) & 0xFFFF)) {
            ADD_FAILURE() << "sample " << i;
            break;
        }
    }
}

TEST_F(CaldruneTest, SplitLinearRecordsLargerThanTheBuffer) {
    // Three records of 600000 samples, split between the halves (operation mode 3).
    const int32_t depth = 600000, records = 3, d = depth * records;
    // Each record takes 1200000 bytes, more than the 1048576 of the buffer.
    SigFixture file(d, 0, 250000, depth - 1, 1, 2, 3);
    std::vector<uint8_t> stored(size_t(d) * 2);
    auto value = [](int32_t k) { return (k * 13 + 5) & 0xFFFF; };
    for (int32_t k = 0; k < d; ++k) {
        size_t sampleAt = (k & 1) ? size_t(d / 2 + (k - 1) / 2) : size_t(k / 2);
        fc::putI16(stored.data(), sampleAt * 2, value(k));
    }
    auto words =
        asWords(convert(file, stored, "1", records, depth, 250000, "Conversion By Record Buffer"));
    ASSERT_EQ(words.size(), size_t(d));
    // The output is in address order, so no split index is needed: address 3, stored at 900001,
    // must come back as word 3.
    for (int32_t k = 0; k < d; ++k)
        if (words[size_t(k)] != uint16_t(value(k))) {
            ADD_FAILURE() << "sample " << k;
            break;
        }
}

TEST_F(CaldruneTest, BoardRecordsWithMarkerSamplesInSeveralBatches) {
    // Board 32774, channel mode 1, 40 ns: each marker's low bit shifts its record by one
    // sample; 600 records of 1000 (b = post-trigger + trigger offset), 524 per buffer.
    const int32_t records = 600, d = records * 1000 + 8;
    // A buffer of 1048576 bytes takes 524 records of 2000 bytes, so the last 76 of the 600 go in a
    // second batch.
    SigFixture file(d, 0, 100, 0, 1, 1, 1);
    file.set16(sig::kBoardType, 32774);
    file.set16(sig::kFlags, 8);
    file.set32(sig::kPostTrigger, 900);
    fc::putF32(file.header.data(), sig::kPeriodNs, 40.0f);
    std::vector<uint8_t> samples(size_t(d) * 2);
    for (int32_t k = 0; k < d; ++k)
        fc::putI16(samples.data(), size_t(k) * 2, (k * 3 + 1) & 0xFFFF);
    // Markers at p / 2 (operation mode 1), p = q + 4 in the geometry.
    for (int k = 0; k < records; ++k)
        fc::putI16(samples.data(), size_t(int64_t(k) * 1000 + 4) / 2 * 2, k % 2);
    // Record k starts at q = 1000 k; its trigger lies at q + (u & 1) + 4 + 100. The span
    // common to all: 104 samples before the trigger, 895 from it on.
    auto data = convert(file, samples, "1", records, 999, 104, "\t524 loaded record by buffer\n");
    auto words = asWords(data);
    // Taken after the markers were written, so a marker that falls inside a record is compared as
    // an ordinary sample.
    auto original = asWords(samples);
    // Operation mode 1 stores the samples split: even addresses in the first half.
    auto splitIndex = [&](int64_t address) {
        return size_t((address & 1) ? d / 2 + (address - 1) / 2 : address / 2);
    };
    ASSERT_EQ(words.size(), size_t(records) * 999);
    for (int k = 0; k < records; ++k) {
        // Record 0 is compared from address 0, but record 1 from 1001, as its marker is odd. The
        // last, record 599, ends at 599001 + 998 = 599999, within the 600008 samples.
        int64_t trigger = int64_t(k) * 1000 + (k % 2) + 104;
        for (int i = 0; i < 999; ++i)
            ASSERT_EQ(words[size_t(k) * 999 + size_t(i)], original[splitIndex(trigger - 104 + i)])
                << "record " << k << " sample " << i;
    }
}

TEST_F(CaldruneTest, BoardFourteenRecordsWithMarkerSamples) {
    // Channel mode 2, 1000 ns: records of b = 200 one after another; the marker sample keeps
    // the reference at the record's first address.
    SigFixture file(1000, 0, 30, 0, 1, 1, 2);
    file.set16(sig::kFlags, 8);
    file.set32(sig::kPostTrigger, 170);
    std::vector<uint8_t> samples = addressSamples(1000);
    for (int k = 0; k < 5; ++k)
        fc::putI16(samples.data(), size_t(k) * 400, 0x7FFF);
    auto words = asWords(convert(file, samples, "1", 5, 200, 30, "Conversion By Record\n"));
    // Although 0x7FFF has its low bit set, no record is shifted here, and the markers themselves
    // stay in the output.
    EXPECT_EQ(words, asWords(samples));
}

TEST_F(CaldruneTest, AFailedWriteIsReportedAsAFailure) {
    SigFixture file(1000, 700, 100, 300);
    file.write(at("in.sig"), addressSamples(1000));
    // Offset 0 hits the header and 512 the first data. The conversion is called in this process
    // because the injected failure is set here and wouldn't carry over to an executed program.
    for (int64_t failingOffset : {0, 512}) {
        SigHeaderBytes header{};
        int fd = open(at("in.sig").c_str(), O_RDONLY);
        ASSERT_TRUE(ReadSIGHeader(fd, header));
        close(fd);
        detail::injectWriteFailureAt(failingOffset);
        EXPECT_EQ(ConvertMultiRecordFile(header, 1 << 20, at("in.sig"), at("out.sig")), -1)
            << failingOffset;
        // Switched off before anything else runs, since the setting outlives the call and later
        // conversions in this process could meet it.
        detail::injectWriteFailureAt(-1);
        // The output stays, at the input's size, without a valid header.
        auto out = readFile(at("out.sig"));
        EXPECT_EQ(out.size(), 512u + 2000u);
        EXPECT_EQ(fc::getI16(out.data(), sig::kTextEnd), 0);
        fs::remove(at("out.sig"));
    }
}

// Halves go away from zero, unlike rounding to even, which would turn 2.5 into 2. A value just
// under a whole number, such as 399.9999999, has to reach 400, where truncation would lose one.
TEST(CaldruneRoundingTest, RoundHalfAwayFromZero) {
    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(-2.5), -3);
    EXPECT_EQ(RoundHalfAway(399.9999999), 400);
    EXPECT_EQ(RoundHalfAway(-0.4), 0);
}

} // namespace
} // namespace zarn::caldrune
