// Saving from the card's memory over the real acquisition API: the resource-manager service
// runs as a child of the test over an emulated 16-bit system; each save is read back through
// the signal-file header library and the waveform server and compared sample by sample.
#include "middle/qxfs/qxfs.h"
#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/card_save.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/save_progress.h"
#include "scope/app/model/sig_header_writer.h"
#include "scope/app/model/split_save_param.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Saves captures from the card's memory to signal files, reads each file back and compares it with
// what the driver returns for the same addresses. A capture runs first, then waits for the stored
// values to settle, since the comparison reads the memory a second time. Prompts are recorded and
// answered here instead of being shown, so tests can also check that none appeared. The chunk size
// of the saves is global state that the expected data depends on: tests change it before saving,
// and the teardown puts it back.
class Prompts : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        log.push_back(request.text.toStdString());
        return request.defaultAnswer.isEmpty() ? "OK" : request.defaultAnswer;
    }
    std::vector<std::string> log;
};

// The flag stays false until the header was converted and the samples were read, so it is checked
// before the other fields.
struct SigFile {
    QXSIGFILEINFO info{};
    std::string comment, name;
    std::vector<int16_t> samples;
    bool ok = false;
};

// Takes a file apart into its 512-byte header and the 16-bit samples that follow. A file too short
// for the header, or a header that does not convert, returns early with ok still false.
SigFile readSig(const fs::path& path) {
    SigFile f;
    std::ifstream in(path, std::ios::binary);
    uint8_t header[512];
    if (!in.read(reinterpret_cast<char*>(header), 512))
        return f;
    f.info.size = sizeof f.info;
    // Zeroed beforehand, so both stay terminated strings; the name has room for eight characters
    // and the terminator.
    char comment[256] = {}, name[9] = {};
    if (ConvertFromSigHeader(header, &f.info, comment, name) != 1)
        return f;
    f.comment = comment;
    f.name = name;
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a vector.
    std::vector<char> rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    f.samples.resize(rest.size() / 2);
    std::memcpy(f.samples.data(), rest.data(), f.samples.size() * 2);
    f.ok = true;
    return f;
}

class CardSaveOverTheService : public ::testing::Test {
protected:
    // The order matters: the service must run before the acquisition API is initialised, and a
    // system must be held before a card can be built on it. The channel and the stage are then
    // taken from that card.
    void SetUp() override {
        zarn::test::freshCaseState();
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        prompts_ = std::make_shared<Prompts>();
        zarn::ui::setPromptHandler(prompts_);
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(VT_CAPTURE_TEST_DATA) / "Zarn_VS.xml",
            fs::path(VT_CAPTURE_DEMO_CONFIG) / "qxdemo.reg"));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        std::string error;
        ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
        ASSERT_EQ(VTAcq().Initialize(), 2);
        ASSERT_GE(VTAcq().GetSystem(&system_, 0, 0, 16, 0), 0);
        card_ = std::make_unique<VTCard>(system_);
        channel_ = card_->GetChannel(0);
        ASSERT_NE(channel_, nullptr);
        stage_ = channel_->GetBuffer();
        ASSERT_NE(stage_, nullptr);
        dir_ = zarn::test::testRoot() / "saves";
        fs::create_directories(dir_);
        VTSaveChunkSamples() = 1000; // many chunks, and a short last one
    }
    // GoogleTest runs this even when an assertion in SetUp failed, hence the checks for a card and
    // a system. It undoes the setup backwards: the capture thread stops before the card goes, the
    // card before its system is freed, and the service last.
    void TearDown() override {
        VTSaveChunkSamples() = 614400;
        if (card_)
            direct().StopCaptureThread();
        card_.reset();
        if (system_ != 0)
            VTAcq().FreeSystem(system_);
        service_.stop();
        zarn::ui::setPromptHandler(nullptr);
        CoUninitialize();
    }

    IDirectVelotraceControl& direct() { return card_->Control().Direct(); }

    // One capture, then the stage filled from it.
    void capture(int32_t key) {
        // The thread has to run before the single shot is asked for. The request then waits for
        // the capture with that key, and the stage holds data only once it is signaled.
        direct().StartCaptureThread();
        direct().OneShot();
        ASSERT_EQ(zarn::sync::waitOne(stage_->RequestData(key, 1), 20000).status,
                  zarn::sync::WaitStatus::Signaled);
        settle();
        ASSERT_TRUE(stage_->HasData());
    }

    // The stored values of channel 1 of `segment` from `start`, as the driver gives them.
    std::vector<int16_t> raw(uint32_t segment, int64_t start, int64_t length) {
        // The driver may begin before the address asked for, so the buffer has 4096 samples to
        // spare for what comes in front.
        std::vector<int16_t> samples(size_t(length) + 4096);
        QXTRANSFERREQUEST request{};
        QXTRANSFERRESULT result{};
        request.Channel = 1;
        request.Segment = segment;
        request.StartAddress = start;
        request.Length = length;
        request.Buffer = samples.data();
        // Not an ASSERT, which cannot be used in a function that returns a value.
        EXPECT_GE(VTAcq().Transfer(system_, &request, &result), 0);
        // Drops the samples in front of the wanted start: asked for 0 and given -16, the first 16
        // go. This relies on the actual start never lying after the requested one.
        samples.erase(samples.begin(), samples.begin() + (start - result.ActualStart));
        samples.resize(size_t(length));
        return samples;
    }
    // The emulated system plays its acquisition on a thread of its own: wait until the
    // stored values stop changing.
    void settle() {
        std::vector<int16_t> last = raw(1, 0, 256);
        // Compares the first 256 samples of record 1 with the previous read, 10 ms apart. Two
        // equal reads in a row end the wait; after 200 rounds, about two seconds, it returns all
        // the same.
        for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::vector<int16_t> next = raw(1, 0, 256);
            if (next == last)
                return;
            last = std::move(next);
        }
    }
    // The stored values as the save reads them: in chunks of the save's size. (The emulated
    // board draws each transfer's noise from the start of the transfer.)
    std::vector<int16_t> chunkedRaw(uint32_t segment, int64_t start, int64_t length) {
        std::vector<int16_t> all;
        // With chunks of 1000, a length of 2500 is read as 1000, 1000 and 500. The chunk size must
        // still be the one the save used, or the transfers start elsewhere and the noise differs.
        for (int64_t done = 0; done < length; done += VTSaveChunkSamples()) {
            const std::vector<int16_t> part =
                raw(segment, start + done, std::min(VTSaveChunkSamples(), length - done));
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
    // The whole record, including the part before the trigger, which is why the tests read this
    // many samples starting at -pre(). Both come from the committed configuration, so they are
    // valid after a capture, not after an edit alone.
    int64_t depth() { return direct().Committed().Acquisition().SegmentSize; }
    int64_t pre() { return direct().Committed().GetPreTriggerSize(); }

    std::shared_ptr<Prompts> prompts_;
    zarn::test::ServiceUnderTest service_;
    uint32_t system_ = 0;
    std::unique_ptr<VTCard> card_;
    // This pointer and stage_ are borrowed through card_ and must not be used once it is reset.
    VTChannel* channel_ = nullptr;
    IDirectVelotraceBuffer* stage_ = nullptr;
    fs::path dir_;
};

} // namespace

TEST_F(CardSaveOverTheService, OneRecordReadsBackAsTheStageHoldsIt) {
    direct().Edited().SetDepth(20000);
    capture(1);
    VTSaveChunkSamples() = 614400; // one transfer, as the stage's own
    const fs::path path = dir_ / "one.sig";
    ASSERT_TRUE(SaveUndecimated(*stage_, path.string(), false, false));
    const SigFile f = readSig(path);
    ASSERT_TRUE(f.ok);
    const int64_t n = depth();
    EXPECT_EQ(f.info.RecordLength, n);
    // Positions are relative to the trigger, so a record with samples before it starts at a
    // negative number.
    EXPECT_EQ(f.info.RecordStart, -pre());
    EXPECT_EQ(f.info.RecordCount, 1u);
    EXPECT_EQ(f.info.SampleRate, direct().Committed().Acquisition().SampleRate);
    EXPECT_EQ(f.info.SampleSize, 2u);
    EXPECT_EQ(f.info.InputRange, direct().Committed().Channel(1)->InputRange);
    EXPECT_EQ(f.name, "Ch 01");
    EXPECT_EQ(f.samples, raw(1, -pre(), n));

    // The waveform server reads the file into the samples and geometry the stage has. (The
    // stage's own samples may predate the settled memory: the emulated board plays its
    // acquisition after it reports the end.)
    IDirectVelotraceBuffer loaded(path.string(), 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
    ASSERT_TRUE(loaded.HasData());
    const VTBufferHeader& a = loaded.Header();
    const VTBufferHeader& b = stage_->Header();
    ASSERT_EQ(a.RecordLength, b.RecordLength);
    EXPECT_EQ(a.PreTrigger, b.PreTrigger);
    EXPECT_EQ(a.SamplePeriodPs, b.SamplePeriodPs);
    EXPECT_EQ(a.InputRangeMv, b.InputRangeMv);
    // The file keeps the raw values while the loaded buffer has the offset taken out: a stored 100
    // with an offset of -1 loads as 101.
    const int32_t offset = int16_t(direct().Committed().Acquisition().SampleOffset);
    for (int64_t i = 0; i < a.RecordLength; ++i)
        ASSERT_EQ(a.Data[i], int32_t(f.samples[size_t(i)]) - offset) << i;
    EXPECT_TRUE(prompts_->log.empty());
}

TEST_F(CardSaveOverTheService, DeepRecordsAreSavedInChunks) {
    direct().Edited().SetDepth(20000);
    capture(1);
    const fs::path path = dir_ / "chunks.sig";
    ASSERT_TRUE(SaveUndecimated(*stage_, path.string(), false, false));
    const SigFile f = readSig(path);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.info.RecordLength, depth());
    // Compared chunk by chunk, unlike the single transfer of the previous test, because the save
    // ran with the 1000 samples set for the fixture.
    EXPECT_EQ(f.samples, chunkedRaw(1, -pre(), depth())); // 29 chunks, the last one short
}

TEST_F(CardSaveOverTheService, AllRecordsAndTheCurrentRecordOfAMultiRecordCapture) {
    direct().Edited().SetDepth(3000);
    direct().Edited().SetSegmentCount(3);
    capture(1);
    const int64_t n = depth();
    const fs::path all = dir_ / "all.sig";
    ASSERT_TRUE(SaveUndecimated(*stage_, all.string(), false, false));
    const SigFile f = readSig(all);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.info.RecordCount, 3u);
    int64_t start = 0, end = 0;
    // All records in the file share one length, that of the window common to them, which need not
    // be the full segment.
    ASSERT_GE(direct().GetCommonWindow(1, start, end), 0);
    EXPECT_EQ(f.info.RecordLength, end - start);
    EXPECT_EQ(f.info.RecordStart, start);
    ASSERT_EQ(int64_t(f.samples.size()), 3 * (end - start));
    // The records lie back to back, so record r starts at (r - 1) times the window length: with
    // 3000 samples each, record 3 would start at 6000. Each is compared with one transfer of its
    // full length.
    for (uint32_t r = 1; r <= 3; ++r) {
        const std::vector<int16_t> expect = raw(r, start, end - start);
        EXPECT_TRUE(
            std::equal(expect.begin(), expect.end(), f.samples.begin() + (r - 1) * (end - start)))
            << "record " << r;
    }

    uint8_t header[512];
    VTBufferHeader copy{};
    stage_->CopyHeader(&copy);
    // The caller prepares the header from the committed configuration and a copy of the stage's
    // header; the saves below take it ready-made. The final 1 is the record count the file will
    // state.
    FillSigFileHeader(direct().Committed(), header, copy, "Ch 01", 1);
    const fs::path second = dir_ / "second.sig";
    ASSERT_TRUE(SaveRecordFromCard(header, *stage_, 2, second.string(), nullptr));
    const SigFile g = readSig(second);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.info.RecordCount, 1u);
    // A single record is saved over its full segment from -pre(), not over the common window used
    // above.
    EXPECT_EQ(g.info.RecordLength, n);
    EXPECT_EQ(g.samples, chunkedRaw(2, -pre(), n));
}

TEST_F(CardSaveOverTheService, ACancelDeletesThePartFileAndCapturesGoOn) {
    // Deep enough for some two hundred chunks, so the cancel comes long before the end.
    direct().Edited().SetDepth(200000);
    capture(1);
    const fs::path path = dir_ / "cancelled.sig";
    uint8_t header[512];
    VTBufferHeader copy{};
    stage_->CopyHeader(&copy);
    FillSigFileHeader(direct().Committed(), header, copy, "Ch 01", 1);
    // The user's Cancel arrives while the first chunks are written.
    class CancelAtOnce : public IVTSaveProgress {
    public:
        void SetPercent(int) override {}
        void SetText(const std::string&) override {}
        // Answers yes from the first question on. The count of 1 checked below shows that the save
        // stopped there and did not ask again.
        bool Cancelled() override { return ++asked > 0; }
        void Close() override {}
        int asked = 0;
    } progress;
    EXPECT_FALSE(SaveRangeFromCard(header, *stage_, depth(), -pre(), path.string(), &progress));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(progress.asked, 1);
    // The transfer lock was given back: the next capture runs.
    capture(2);
    // Without a progress object nothing can cancel. The header is the one filled before, yet the
    // file must state the start and length of this range, so the save has to write them itself.
    ASSERT_TRUE(SaveRangeFromCard(header, *stage_, 5000, -100, path.string(), nullptr));
    const SigFile f = readSig(path);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.info.RecordStart, -100);
    EXPECT_EQ(f.info.RecordLength, 5000);
    EXPECT_EQ(f.samples, chunkedRaw(1, -100, 5000));
}

TEST_F(CardSaveOverTheService, ASplitSaveSpreadsTwentyFiveFilesOverThreeFolders) {
    direct().Edited().SetDepth(20000);
    capture(1);
    // Smaller than a file's 1000 samples, so each file takes two transfers, of 600 and 400.
    VTSaveChunkSamples() = 600;
    VTSplitFileSaveParam p;
    // The pattern takes the channel number, so channel 1 ends up in RUN_CH01.
    p.FolderPath = (dir_ / "split" / "RUN_CH%02d").string() + "/";
    p.DirectoryPrefix = "RUN_CH%02d";
    p.FilePrefix = "AA";
    p.FilesPerFolder = 10;
    p.FileSize = 1000;
    p.FilesToCreate = 25;
    p.Comment = "Bench";
    p.IncludeSequence = true;
    ASSERT_TRUE(SaveSplitUndecimated(*stage_, p));
    const fs::path base = dir_ / "split" / "RUN_CH01";
    for (int file = 1; file <= 25; ++file) {
        SCOPED_TRACE(file);
        char folder[32], name[32], progress[32];
        // Ten files per folder: file 10 gives 9/10 + 1 = 1, file 11 gives folder 2, and file 25
        // folder 3, which holds only five.
        std::snprintf(folder, sizeof folder, "Folder.%05d", (file - 1) / 10 + 1);
        std::snprintf(name, sizeof name, "AA-%02d.sig", file);
        std::snprintf(progress, sizeof progress, "Bench, File %02d of 25", file);
        const SigFile f = readSig(base / folder / name);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.comment, progress);
        EXPECT_EQ(f.info.RecordLength, 1000);
        // The files continue each other without gap or overlap: file 3 starts 2000 samples after
        // the record's beginning.
        const int64_t start = -pre() + int64_t(file - 1) * 1000;
        EXPECT_EQ(f.info.RecordStart, start);
        EXPECT_EQ(f.samples, chunkedRaw(1, start, 1000));
    }
    EXPECT_FALSE(fs::exists(base / "Folder.00004"));
    EXPECT_TRUE(prompts_->log.empty());

    // A second split save into the same folder stops at its first sub-folder.
    EXPECT_FALSE(SaveSplitUndecimated(*stage_, p));
    // Exactly one prompt: the save gives up at once instead of asking again for each remaining
    // folder.
    ASSERT_EQ(prompts_->log.size(), 1u);
    EXPECT_EQ(prompts_->log[0], "Could not create folder. Abandoning save.");
}
