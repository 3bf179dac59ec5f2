// The card saves' limits, texts and failures without a board: the size rules, the names of
// the command and of split saves, and a failing transfer of the recording fake.
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/card_save.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/save_channel_command.h"
#include "scope/app/model/sig_header_writer.h"
#include "scope/app/model/split_save_param.h"
#include "scope/app/model/tests/scripted_api.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Checks the rules of the card saves that need no captured data: size limits, texts and file names
// first, then whole saves over a scripted fake. The later tests share a fixture that builds a
// control and a stage on a fake system and records the prompts instead of showing them. A failed
// save must leave no file, show one message and give the transfer lock back. The last test swaps
// the global API table for one with its own Transfer function and restores it before checking the
// result.
TEST(CardSaveLimits, TwoAndFourGigabyteBoundaries) {
    // The limits apply to samples times size plus the 512-byte header. (2^30 - 256) * 2 + 512 is
    // exactly 2^31 and still passes; (2^31 - 257) * 2 + 512 is two bytes short of 2^32 and only
    // asks. 2^31 samples of one byte are refused for their count alone, although the file would be
    // far below 4 GiB.
    struct Case {
        int64_t samples, size;
        VTSaveSize expect;
    } cases[] = {
        {(int64_t(1) << 31) - 512, 1, VTSaveSize::Fine},     // 2 GiB with the header: no question
        {(int64_t(1) << 31) - 511, 1, VTSaveSize::AskLarge}, // one byte more
        {(int64_t(1) << 30) - 256, 2, VTSaveSize::Fine},
        {(int64_t(1) << 30) - 255, 2, VTSaveSize::AskLarge},
        {(int64_t(1) << 31) - 256, 2, VTSaveSize::Refuse}, // 4 GiB with the header
        {(int64_t(1) << 31) - 257, 2, VTSaveSize::AskLarge},
        {(int64_t(1) << 31), 1, VTSaveSize::Refuse}, // beyond the 32-bit fields
        {(int64_t(1) << 30), 4, VTSaveSize::Refuse},
        {1000, 2, VTSaveSize::Fine},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTCheckSaveSize(c.samples, c.size), c.expect) << c.samples << " x " << c.size;
}

TEST(CardSaveLimits, TheRangeSaveTellsItsSize) {
    // The argument is in bytes. Even 100 bytes are told as 8 kB, while 3 << 20 gives 3 MB, so
    // megabytes are binary here.
    EXPECT_EQ(VTRangeSaveText(100), "Click 'Cancel' to abort this 8 kB file save.");
    EXPECT_EQ(VTRangeSaveText(40000), "Click 'Cancel' to abort this 40 kB file save.");
    EXPECT_EQ(VTRangeSaveText(int64_t(3) << 20), "Click 'Cancel' to abort this 3 MB file save.");
    EXPECT_EQ(VTRangeSaveText(int64_t(2) << 30), "Click 'Cancel' to abort this 2 GB file save.");
}

// The channel number goes in front of the extension with two digits. A dot in a folder name is no
// extension, so "/data.d/run" simply gets its number at the end.
TEST(CardSaveNames, FilesOfTheSaveChannelCommand) {
    EXPECT_EQ(ChannelNumberOfName("Ch 03"), 3);
    EXPECT_EQ(MakeChannelFileName("/data/run.sig", 1), "/data/run01.sig");
    EXPECT_EQ(MakeChannelFileName("/data/run.sig", ChannelNumberOfName("Ch 03")),
              "/data/run03.sig");
    EXPECT_EQ(MakeChannelFileName("/data.d/run", 12), "/data.d/run12");
    // The digits follow the number of records, not the record itself: record 1 is "01" of 12 but
    // "001" of 120, so the files of a save sort in order.
    struct Case {
        int32_t record, count;
        const char* name;
    } cases[] = {{1, 12, "rec01.sig"},
                 {12, 12, "rec12.sig"},
                 {1, 120, "rec001.sig"},
                 {120, 120, "rec120.sig"},
                 {7, 9, "rec7.sig"}};
    for (const Case& c : cases)
        EXPECT_EQ(MakeRecordFileName("rec.sig", c.record, c.count), c.name);
}

TEST(CardSaveNames, SplitFoldersFilesAndProgressTexts) {
    VTSplitFileSaveParam p;
    p.FolderPath = "./out//run_CH%02d/";
    p.FilePrefix = "AA%s%n"; // typed text is never a format
    p.FilesToCreate = 25;
    // Puts the channel number into the folder pattern: %02d becomes 03. The prefix keeps its
    // percent signs, as the file name below shows.
    p.FormatNames(3);
    const std::string cwd = fs::current_path().string();
    // The first argument chooses the name: 0 the base folder, 1 a numbered sub-folder, 2 a file.
    // The base becomes absolute, loses the doubled slash and keeps the one at its end, to which
    // the sub-folder name is appended.
    EXPECT_EQ(MakeSplitName(0, p, {}, 0), cwd + "/out/run_CH03/");
    EXPECT_EQ(MakeSplitName(1, p, cwd + "/out/run_CH03/", 2), cwd + "/out/run_CH03/Folder.00002");
    std::string progress;
    EXPECT_EQ(MakeSplitName(2, p, "/x/Folder.00001/", 7, &progress),
              "/x/Folder.00001/AA%s%n-07.sig");
    // Both numbers are as wide as the total of 25 requires. No comment was set, so the text starts
    // directly with the file.
    EXPECT_EQ(progress, "File 07 of 25");
}

namespace {

class Prompts : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        log.push_back(request.text.toStdString());
        return "OK";
    }
    std::vector<std::string> log;
};

class CardSaveFake : public ::testing::Test {
protected:
    // The fake is bound before a system is added to it, and the control before the stage that is
    // built on it. No capture runs here: the saves work from the committed configuration.
    void SetUp() override {
        zarn::test::freshCaseState();
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        prompts_ = std::make_shared<Prompts>();
        zarn::ui::setPromptHandler(prompts_);
        vtcapture::test::bindScriptedFake();
        handle_ = vtcapture::test::addLockedSystem(vtcapture::test::systemInfo(1800, 2, 1, 1));
        control_ =
            std::make_unique<IDirectVelotraceControl>(handle_, VTControlOptions{}, settings_, ui_);
        stage_ = std::make_unique<IDirectVelotraceBuffer>(control_.get(), 0, nullptr);
    }
    void TearDown() override {
        // The stage was given a plain pointer to the control, so it has to go first.
        stage_.reset();
        control_.reset();
        zarn::ui::setPromptHandler(nullptr);
        CoUninitialize();
    }
    std::shared_ptr<Prompts> prompts_;
    VTCaptureSettings settings_;
    VTHeadlessCaptureUi ui_;
    uint32_t handle_ = 0;
    std::unique_ptr<IDirectVelotraceControl> control_;
    std::unique_ptr<IDirectVelotraceBuffer> stage_;
};

} // namespace

TEST_F(CardSaveFake, AFailedTransferShowsTheApiErrorStopsContinuousAndLeavesNoFile) {
    const fs::path path = zarn::test::testRoot() / "failed.sig";
    QxSsmFakeSetAnswer("QxTransfer", handle_, -30);
    // The first round saves a range, the second a record; both must clean up in the same way. The
    // log is cleared and continuous mode switched on again in each round, because the failure of
    // the previous one changed both.
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        prompts_->log.clear();
        control_->SetContinuous(true);
        uint8_t header[512];
        VTBufferHeader copy{};
        stage_->CopyHeader(&copy);
        FillSigFileHeader(control_->Committed(), header, copy, "Ch 01", 1);
        const bool saved = kind == 0
                               ? SaveRangeFromCard(header, *stage_, 1000, 0, path.string(), nullptr)
                               : SaveRecordFromCard(header, *stage_, 1, path.string(), nullptr);
        EXPECT_FALSE(saved);
        EXPECT_FALSE(control_->IsContinuous());
        EXPECT_FALSE(fs::exists(path));
        ASSERT_EQ(prompts_->log.size(), 1u);
        EXPECT_EQ(prompts_->log[0], VTApiErrorText(-30));
        // The transfer lock was given back.
        EXPECT_TRUE(control_->LockForTransfer());
        // Releases what the check itself took, so the save of the next round can lock again.
        control_->UnlockForTransfer();
    }
}

TEST_F(CardSaveFake, AFileThatCannotBeCreatedIsReported) {
    uint8_t header[512];
    VTBufferHeader copy{};
    stage_->CopyHeader(&copy);
    FillSigFileHeader(control_->Committed(), header, copy, "Ch 01", 1);
    // The parent folder does not exist, so opening the file fails with the system error quoted in
    // the message.
    const fs::path path = zarn::test::testRoot() / "no-such-folder" / "x.sig";
    EXPECT_FALSE(SaveRecordFromCard(header, *stage_, 1, path.string(), nullptr));
    ASSERT_EQ(prompts_->log.size(), 1u);
    EXPECT_EQ(prompts_->log[0], "Failed to create the file:\nNo such file or directory");
}

TEST_F(CardSaveFake, OneFilePerRecordAndTheRefusalOfTooManyFiles) {
    const fs::path dir = zarn::test::testRoot() / "records";
    fs::create_directories(dir);
    const std::string chosen = (dir / "rec.sig").string();
    std::vector<std::string> names;
    // Stands in for the save of one record: it notes the file name and reports success, so only
    // the naming and the loop are tested.
    auto record = [&names](int32_t, const std::string& file) {
        names.push_back(fs::path(file).filename().string());
        return true;
    };
    EXPECT_TRUE(VTSaveRecordFiles(chosen, 12, false, record, nullptr, nullptr));
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names.front(), "rec01.sig");
    EXPECT_EQ(names.back(), "rec12.sig");
    names.clear();
    EXPECT_TRUE(VTSaveRecordFiles(chosen, 120, false, record, nullptr, nullptr));
    ASSERT_EQ(names.size(), 120u);
    EXPECT_EQ(names.front(), "rec001.sig");
    EXPECT_EQ(names.back(), "rec120.sig");
    names.clear();
    // Twelve records, but with this flag a single file is enough.
    EXPECT_TRUE(VTSaveRecordFiles(chosen, 12, true, record, nullptr, nullptr)); // parameters only
    EXPECT_EQ(names.size(), 1u);
    names.clear();
    bool going = true;
    EXPECT_TRUE(VTSaveRecordFiles(
        chosen, 12, false,
        [&](int32_t r, const std::string& file) {
            // Records are counted from 0 here, so r = 2 is the third file. It is still finished
            // before the flag is looked at, which leaves three names, and the cancel does not make
            // the call return false.
            going = r < 2; // the user cancels during the third file
            return record(r, file);
        },
        nullptr, &going));
    EXPECT_EQ(names.size(), 3u);
    EXPECT_TRUE(prompts_->log.empty());

    // The folder holds its two listing entries: 64999 records do not fit in 65000.
    names.clear();
    // 64999 + 2 = 65001 is over the limit. The refusal comes before the first file, so the
    // callback is never reached.
    EXPECT_FALSE(VTSaveRecordFiles(chosen, 64999, false, record, nullptr, nullptr));
    EXPECT_TRUE(names.empty());
    ASSERT_EQ(prompts_->log.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // message begins.
    EXPECT_EQ(prompts_->log[0].rfind("The selected destination does not have enough space", 0), 0u);
}

namespace {

// A card whose memory of `memory` samples per channel holds sample i at address i (value
// i + 1000) and whose last capture ended after wrapping: it reports the data as starting 300
// samples before the memory's end and ending 700 samples into it.
struct CircularCard {
    // Static, because Transfer has no argument through which it could reach an object. The test
    // sets the memory size and empties the list of reads before use.
    static inline VTAcquisitionApi original;
    static inline int64_t memory = 0;
    static inline std::vector<std::pair<int64_t, int64_t>> reads;
    static int32_t Transfer(uint32_t, QXTRANSFERREQUEST* request, QXTRANSFERRESULT* result) {
        if (request->Buffer == nullptr) { // the query of what the card holds
            result->ActualStart = memory - 300;
            // Negative once the data wraps: with a memory of 10000 it starts at 9700 with length
            // -9000, which ends at 700. The card then really holds 300 + 700 = 1000 samples.
            result->ActualLength = 700 - (memory - 300);
            return 0;
        }
        reads.emplace_back(request->StartAddress, request->Length);
        auto* out = static_cast<int16_t*>(request->Buffer);
        // The modulo lets a single read run over the end of the memory and continue at address 0.
        for (int64_t i = 0; i < request->Length; ++i)
            out[i] = int16_t((request->StartAddress + i) % memory + 1000);
        result->ActualStart = request->StartAddress;
        result->ActualLength = request->Length;
        return 0;
    }
};

} // namespace

TEST_F(CardSaveFake, ARangeThatWrapsTheCircularMemoryIsSavedInOrder) {
    CircularCard::original = VTAcq();
    CircularCard::memory = int64_t(control_->Committed().GetMemoryPerChannel());
    CircularCard::reads.clear();
    ASSERT_GT(CircularCard::memory, 1000);
    VTAcquisitionApi table = CircularCard::original;
    table.Transfer = &CircularCard::Transfer;
    VTReplaceAcquisitionApi(table);
    const int64_t chunkBefore = VTSaveChunkSamples();
    VTSaveChunkSamples() = 128;

    uint8_t header[512];
    VTBufferHeader copy{};
    stage_->CopyHeader(&copy);
    FillSigFileHeader(control_->Committed(), header, copy, "Ch 01", 1);
    const fs::path path = zarn::test::testRoot() / "wrapped.sig";
    // Asks for 5000 samples from -300, more than the 1000 the card reports, so the save has to cut
    // the length to what is there.
    const bool saved = VTSaveRangeFromControl(header, *control_, 1, 5000, -300, path.string());
    // The chunk size and the API table are put back before the assertion: a failed one leaves the
    // test at once, and later tests would run with these values.
    VTSaveChunkSamples() = chunkBefore;
    VTReplaceAcquisitionApi(CircularCard::original);
    ASSERT_TRUE(saved) << (prompts_->log.empty() ? "" : prompts_->log[0]);

    // The 1000 samples from 300 before the memory's end, across the end, in chunks of 128.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // The header and 1000 samples of two bytes.
    ASSERT_EQ(bytes.size(), 512u + 2000u);
    const auto* samples = reinterpret_cast<const int16_t*>(bytes.data() + 512);
    for (int64_t i = 0; i < 1000; ++i)
        ASSERT_EQ(samples[i],
                  int16_t((CircularCard::memory - 300 + i) % CircularCard::memory + 1000))
            << i;
    // 1000 samples in chunks of 128 are seven full reads and one of 104. Splitting at the end of
    // the memory would have taken nine, so one read crosses it.
    ASSERT_EQ(CircularCard::reads.size(), 8u);
    EXPECT_EQ(CircularCard::reads[0].first, CircularCard::memory - 300);
    // The fourth read begins 3 * 128 = 384 samples after the start. That is 84 past the end of the
    // memory, so the address must have been brought back to 84.
    EXPECT_EQ(CircularCard::reads[3].first,
              CircularCard::memory - 300 + 384 - CircularCard::memory);
}
