// File stages: signal files written by the waveform object's SaveAs and by the file library's
// header writer load into a stage whose header follows the loaded buffer.
#include "middle/qxfs/qxfs.h"
#include "scope/app/model/tests/model_fixture.h"

#include <fstream>

namespace {
using namespace vtmodel::test;

// Writes small signal files with known contents, opens them as stages and compares the header and
// samples with what went in. Files come from two writers: writeSignal of the base fixture, and
// writeLibraryFile, which puts a library header in front of raw codes. The sample formulas are
// chosen so that a single value tells its record and position. Readers take the stage's lock where
// they copy the header, and a load is refused while a reader holds that lock.
class FileStage : public ModelTest {
protected:
    // A file of the file library: its 512-byte header, then 16-bit codes.
    std::string writeLibraryFile(const std::string& name, const std::vector<int16_t>& codes,
                                 int64_t start, int32_t resolution) {
        // Fields not set below stay zero. The structure also carries its own size.
        QXSIGFILEINFO info{};
        info.size = sizeof info;
        info.SampleRate = 1000000;
        info.RecordStart = start;
        info.RecordLength = static_cast<int64_t>(codes.size());
        info.RecordCount = 1;
        info.SampleBits = 12;
        // Twelve significant bits are stored in two bytes, which is why the codes are 16-bit
        // integers.
        info.SampleSize = 2;
        info.SampleOffset = 0;
        info.SampleRes = resolution;
        info.Channel = 1;
        info.InputRange = 2000;
        info.DcOffset = 0;
        std::vector<char> header(QX_SIG_HEADER_SIZE);
        // EXPECT is used because ASSERT returns without a value, which a function returning a
        // string cannot do.
        EXPECT_EQ(ConvertToSigHeader(header.data(), &info, "library file", "CH01"), 1);
        const std::string path = (dir_ / name).string();
        // Binary mode keeps the bytes as they are; a newline translation would shift the samples
        // behind the header.
        std::ofstream out(path, std::ios::binary);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        out.write(reinterpret_cast<const char*>(codes.data()),
                  static_cast<std::streamsize>(codes.size() * 2));
        // The stream closes as the function returns, so the file is complete before the caller
        // opens it.
        return path;
    }
};

TEST_F(FileStage, TheHeaderFollowsTheLoadedBuffer) {
    const std::string path = writeSignal("two.sig", 2, 200, 50, [](LONG r, LONGLONG i) {
        return static_cast<int32_t>(r * 1000 + i - 100);
    });
    IDirectVelotraceBuffer stage(path, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
    ASSERT_TRUE(stage.HasData());
    EXPECT_TRUE(stage.HasWorker());
    EXPECT_FALSE(stage.IsStale()); // the load publishes like a changed card fill
    VTBufferHeader h{};
    ASSERT_TRUE(stage.LockAndReadHeader(&h, kLockShared, 1000));
    EXPECT_EQ(h.Size, kVTBufferHeaderSize);
    EXPECT_EQ(h.RecordCount, 2);
    EXPECT_EQ(h.RecordLength, 200);
    EXPECT_EQ(h.PreTrigger, 50);
    EXPECT_EQ(h.SamplePeriodPs, 1000000);
    EXPECT_EQ(h.InputRangeMv, 2000u);
    EXPECT_EQ(h.DcOffsetMv, 0);
    EXPECT_EQ(h.SampleOffset, 0);
    // Samples are widened to four bytes in the stage although they have only 12 significant bits.
    EXPECT_EQ(h.SampleSize, 4);
    EXPECT_EQ(h.SampleBits, 12);
    EXPECT_EQ(std::abs(h.Resolution), 1000);
    ASSERT_NE(h.Data, nullptr);
    EXPECT_EQ(h.Data[0], -100);
    EXPECT_EQ(h.Data[199], 99);
    // Records lie one after the other: index 200 is the first sample of the second record, 1 *
    // 1000 + 0 - 100 = 900. Index 199 still belongs to the first, 199 - 100 = 99.
    EXPECT_EQ(h.Data[200], 900);
    // The header copy points into the stage's own samples, so the lock is kept until the last of
    // them has been read.
    stage.Unlock(kLockShared);
    // Every request is answered at once from the loaded data.
    EXPECT_EQ(zarn::sync::waitOne(stage.RequestData(7, 0), 5000).status,
              zarn::sync::WaitStatus::Signaled);
}

TEST_F(FileStage, AFileOfTheFileLibraryAndItsPolarity) {
    std::vector<int16_t> codes(100);
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<int16_t>(i * 10);
    struct Case {
        int32_t resolution;
        int32_t expected;
    };
    for (const Case c : {Case{2048, 2048}, Case{-2048, -2048}}) {
        SCOPED_TRACE(c.resolution);
        // Both passes write the same file name. The stage of the first pass is gone by then, and
        // opening the stream truncates the old file.
        const std::string path = writeLibraryFile("lib.sig", codes, -10, c.resolution);
        IDirectVelotraceBuffer stage(path, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
        ASSERT_TRUE(stage.HasData());
        // Starts at a value that is neither polarity, so a getter that leaves it alone fails the
        // check below.
        LONG polarity = -1;
        stage.BufferObject()->get_Polarity(&polarity);
        const VTBufferHeader& h = stage.Header();
        EXPECT_EQ(h.RecordLength, 100);
        // The record starts 10 samples before the trigger, so a start of -10 becomes a pre-trigger
        // count of 10.
        EXPECT_EQ(h.PreTrigger, 10);
        // At 1000000 samples per second the period is 1 microsecond, or 1000000 picoseconds.
        EXPECT_EQ(h.SamplePeriodPs, 1000000);
        EXPECT_EQ(h.InputRangeMv, 2000u);
        // Reversed polarity (0) gives a negative resolution.
        EXPECT_EQ(h.Resolution < 0, polarity == 0);
        EXPECT_EQ(polarity, c.resolution < 0 ? 0 : 1);
        EXPECT_EQ(std::abs(h.Resolution), 2048);
        ASSERT_NE(h.Data, nullptr);
        EXPECT_EQ(h.Data[5], 50);
    }
}

TEST_F(FileStage, AFileWithoutSamplesIsAnEmptyStageAndAMissingFileFails) {
    // With no codes the file consists of its header alone. It can be read, yet it yields no data
    // and no worker.
    const std::string empty = writeLibraryFile("empty.sig", {}, 0, 2048);
    IDirectVelotraceBuffer stage(empty, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
    EXPECT_FALSE(stage.HasData());
    EXPECT_FALSE(stage.HasWorker());
    EXPECT_EQ(stage.Header().RecordLength, 0);
    EXPECT_EQ(stage.Header().PreTrigger, 0);
    EXPECT_EQ(stage.Header().Data, nullptr);

    IDirectVelotraceBuffer missing((dir_ / "none.sig").string(), 0, 0x7FFFFFFF, 0x7FFFFFFF,
                                   0x7FFFFFFF);
    EXPECT_FALSE(missing.HasData());
    EXPECT_EQ(missing.Header().RecordLength, 0);
    // After a failed load the header still says one record, of length 0, so code that uses the
    // record count must look at the length too.
    EXPECT_EQ(missing.Header().RecordCount, 1);
    // A stage held by a reader refuses a load at once.
    const std::string path = writeLibraryFile("lib.sig", {1, 2, 3}, 0, 2048);
    ASSERT_TRUE(missing.Lock(kLockShared, 0));
    EXPECT_FALSE(missing.LoadFromFile(path, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF));
    missing.Unlock(kLockShared);
    // The same call succeeds once the reader has let go, which shows that the lock was the reason
    // for the refusal and that a stage can be loaded after an earlier failure.
    EXPECT_TRUE(missing.LoadFromFile(path, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF));
    EXPECT_EQ(missing.Header().RecordLength, 3);
}

} // namespace
