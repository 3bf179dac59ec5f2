// Channels over numbered sets of signal files in temporary folders: counting, paging record
// by record, the probes of a tree set, a math channel following the files, the setups.

#include "scope/app/model/channel_setup.h"
#include "scope/app/model/math_stage.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/multi_file_channel.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/setup_configuration.h"
#include "scope/app/model/tests/chain_fixture.h"
#include "scope/app/model/text_codec.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace {
using namespace vtchain::test;
using zarn::com::ComPtr;
namespace fs = std::filesystem;

// Sample i of record r of file f.
int32_t code(int f, int32_t r, int64_t i) {
    return 1000 * f + 100 * r + static_cast<int32_t>(i);
}

class Systems : public VTSetupSystem, public VTSystemLink {
public:
    VTSystemLink* Link() override { return this; }
    VTCard* Card() override { return nullptr; }
    VTChannel* FindChannel(const std::string&) override { return nullptr; }
    VTChannel* GetChannelAt(int32_t) override { return nullptr; }
    bool AddChannel(VTChannel* channel, bool) override {
        added.emplace_back(channel);
        return true;
    }
    void UpdateAllViews(int32_t, VTObject*) override {}
    void CountVisibleTrace(bool) override {}
    bool IsDisplayNumberUsed(int32_t) const override { return false; }
    std::vector<std::unique_ptr<VTChannel>> added;
};

// A stage that copies its source and runs `afterRead` (once) right after it has read it.
class CopyingStage : public VTProducerConsumer {
public:
    explicit CopyingStage(IDirectVelotraceBuffer* source) {
        AddProducer(source);
        StartConsumer();
    }
    ~CopyingStage() override { EndConsumer(); }
    bool Consume() override {
        copy = samplesOf(*GetSourceStage());
        if (afterRead)
            std::exchange(afterRead, nullptr)();
        return true;
    }
    bool AfterConsume() override {
        MarkPublished();
        return true;
    }
    std::vector<int32_t> copy;
    std::function<void()> afterRead;
};

class MultiFile : public ChainTest {
protected:
    void SetUp() override {
        ChainTest::SetUp();
        dir_ = fs::temp_directory_path() /
               ("vtchain-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        systems_.added.clear();
        fs::remove_all(dir_);
        ChainTest::TearDown();
    }
    // File `f` of `records` records of 8 samples, 1 us apart.
    std::string write(const fs::path& path, int f, int32_t records = 1) {
        fs::create_directories(path.parent_path());
        ComPtr<IZarnBuffer> b;
        EXPECT_EQ(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IZarnBuffer), b.outVoid()),
                  S_OK);
        b->put_Records(records);
        EXPECT_EQ(b->CreateEmpty(dtInt16, 8), S_OK);
        LONG_PTR base = 0;
        b->get_BaseData(&base);
        auto* samples = reinterpret_cast<int16_t*>(base);
        for (int32_t r = 0; r < records; ++r)
            for (int64_t i = 0; i < 8; ++i)
                samples[r * 8 + i] = static_cast<int16_t>(code(f, r, i));
        b->put_Start(0);
        b->put_Finish(8e-6);
        b->put_Min(-1);
        b->put_Max(1);
        b->put_Resolution(20000);
        b->put_SampleBits(16);
        EXPECT_TRUE(SUCCEEDED(b->SaveAs(zarn::com::Bstr(path.string()).get()))) << path;
        return path.string();
    }
    std::string flatName(int f) {
        char name[32];
        std::snprintf(name, sizeof name, "AS%04d.sig", f);
        return name;
    }
    // A flat set of `files` files of `records` records each.
    std::unique_ptr<VTChannel83DosFlat> flat(int files, int32_t records) {
        for (int f = 0; f < files; ++f)
            write(dir_ / flatName(f), f, records);
        return std::make_unique<VTChannel83DosFlat>(&systems_, (dir_ / flatName(0)).string(),
                                                    "AS*.sig", dir_.string());
    }
    // Three numbered folders of two files each, numbered 1 ... 6 across them.
    std::string tree(int folders = 3) {
        for (int folder = 1; folder <= folders; ++folder)
            for (int k = 0; k < 2; ++k) {
                const int number = 2 * (folder - 1) + k + 1;
                char path[64];
                std::snprintf(path, sizeof path, "Save.%05d/Run_ch1-%04d.sig", folder, number);
                write(dir_ / path, number - 1);
            }
        return (dir_ / "Save.00001").string();
    }
    int32_t sampleOf(VTChannel& c, int32_t record, int64_t position) {
        int32_t v = -1;
        EXPECT_EQ(c.GetSample(record, position, &v), S_OK) << record << " " << position;
        return v;
    }
    fs::path dir_;
    Systems systems_;
};

TEST_F(MultiFile, AFlatSetCountsFromZeroUpToItsFirstGap) {
    for (int f : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11})
        write(dir_ / flatName(f), f);
    VTChannel83DosFlat c(&systems_, (dir_ / flatName(0)).string(), "AS*.sig", dir_.string());
    EXPECT_EQ(c.FileCount(), 10);
    EXPECT_EQ(c.Type, kChannelAutoSavePlayback);
    EXPECT_EQ(c.MakeFileName(7, false), "AS0007.sig");
    EXPECT_EQ(c.MakeFileName(7, true), (dir_ / "AS0007.sig").string());
    fs::remove(dir_ / flatName(0));
    EXPECT_EQ(c.CountFiles((dir_ / "AS*.sig").string()), 0); // a set starting at 0001
    // Without a "*" the mask names no file of a set.
    VTChannel83DosFlat plain(&systems_, (dir_ / flatName(1)).string(), "AS0001.sig", dir_.string());
    EXPECT_EQ(plain.MakeFileName(1, false), "");
    EXPECT_EQ(plain.GetRecordCountVirtual(), 1);
}

TEST_F(MultiFile, RecordsOfTheSetArePagedFileByFile) {
    auto c = flat(5, 2);
    ASSERT_EQ(c->RecordsPerFile(), 2);
    EXPECT_EQ(c->GetRecordCountVirtual(), 10);
    // Record 7 is record 1 of the fourth file.
    EXPECT_EQ(sampleOf(*c, 7, 3), code(3, 1, 3));
    EXPECT_EQ(c->GetFileName(), (dir_ / flatName(3)).string());
    EXPECT_EQ(c->CurrentRecord(), 7);
    EXPECT_EQ(sampleOf(*c, 6, 0), code(3, 0, 0)); // the same file: no load
    // All records in sequence: the record follows from the position.
    EXPECT_EQ(sampleOf(*c, -1, 2 * 8 + 5), code(1, 0, 5));
    int32_t low = 0, high = 0;
    ASSERT_EQ(c->GetMinMax(9, 0, 7, &low, &high), S_OK);
    EXPECT_EQ(low, code(4, 1, 0));
    EXPECT_EQ(high, code(4, 1, 7));
    c->SelectRecord(2, 0);
    EXPECT_EQ(c->CurrentRecord(), 2);
    EXPECT_EQ(c->GetFileName(), (dir_ / flatName(1)).string());
    // A file that cannot be loaded leaves the previous one; the selection still moves.
    fs::remove(dir_ / flatName(2));
    c->SelectRecord(4, 0);
    EXPECT_EQ(c->CurrentRecord(), 4);
    EXPECT_EQ(c->GetFileName(), (dir_ / flatName(1)).string());
}

TEST_F(MultiFile, AMathChannelFollowsEveryFileChange) {
    auto c = flat(4, 1);
    VTMathBuffer doubled(1, c->GetBuffer(), c->GetBuffer());
    // File 0 is computed in the first wake. The next file then comes under the key the file
    // stage was asked for in that wake: new data under a key already consumed.
    ASSERT_TRUE(firstWakeOver(doubled));
    for (int32_t record : {2, 0, 3, 1}) {
        c->SelectRecord(record, 0);
        ASSERT_TRUE(requestPublished(doubled, 10 + record));
        const std::vector<int32_t> out = samplesOf(doubled);
        ASSERT_EQ(out.size(), 8u);
        for (int64_t i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], code(record, 0, i)) << "record " << record; // same codes, 2x range
    }
}

TEST_F(MultiFile, AFileChangeWhileAStageComputesIsComputedAtTheNextRequest) {
    auto c = flat(2, 1);
    CopyingStage stage(c->GetBuffer());
    ASSERT_TRUE(firstWakeOver(stage));
    const std::vector<int32_t> file0 = samplesOf(*c->GetBuffer());
    ASSERT_EQ(stage.copy, file0);
    // The next computation reads file 0; file 1 is loaded right after that read.
    stage.afterRead = [&] { c->SelectRecord(1, 0); };
    stage.SetStale();
    ASSERT_TRUE(requestPublished(stage, 5));
    EXPECT_EQ(stage.copy, file0);
    ASSERT_EQ(c->GetFileName(), (dir_ / flatName(1)).string());
    ASSERT_TRUE(requestPublished(stage, 6));
    EXPECT_EQ(stage.copy, samplesOf(*c->GetBuffer()));
    EXPECT_NE(stage.copy, file0);
}

TEST_F(MultiFile, ATreeSetIsReadWithOneProbePerFileAndTwoAtAFolderChange) {
    const std::string base = tree();
    VTChannelLongNameTree c(&systems_, base, (dir_ / "Save.00001/Run_ch1-0001.sig").string());
    EXPECT_EQ(c.FolderCount(), 3);
    EXPECT_EQ(c.FileCount(), 6); // the largest number in the last folder
    EXPECT_EQ(c.Type, kChannelMultiFile);
    std::vector<int64_t> probes;
    for (int32_t k = 0; k < 6; ++k) {
        const int64_t before = c.Probes();
        EXPECT_EQ(sampleOf(c, k, 4), code(k, 0, 4)) << k;
        probes.push_back(c.Probes() - before);
    }
    EXPECT_EQ(probes, (std::vector<int64_t>{0, 1, 2, 1, 2, 1}));
    EXPECT_EQ(c.LastFolder(), 3);
    // Folders numbered 1 to 3; without number 2 only the first counts.
    fs::remove_all(dir_ / "Save.00002");
    EXPECT_EQ(c.CountFiles(base), 2);
    EXPECT_EQ(c.FolderCount(), 1);
}

TEST_F(MultiFile, SetupsSaveTheFileOfRecordOneAndRestoreWithTheirCodes) {
    const std::string file = (dir_ / "setup.ini").string();
    struct Case {
        int32_t records;
        int savedFile;
    } cases[] = {{1, 1}, {2, 0}};
    for (const Case& k : cases) {
        auto c = flat(5, k.records);
        c->SetNumber(3);
        {
            VTSetupConfiguration config(file, "Application");
            auto* sys = new VTCompositeSettingValue(config.GetRoot(), "System 00");
            c->SaveSetup(sys, 0);
            ASSERT_TRUE(config.Save(file));
        }
        EXPECT_EQ(c->CurrentRecord(), 0); // the previous record is selected again
        VTSetupConfiguration config(file, "Application");
        auto* sys = new VTCompositeSettingValue(config.GetRoot(), "System 00");
        VTChannel::DeclareSetup(sys, 0);
        ASSERT_TRUE(config.Load(file));
        auto* group = dynamic_cast<VTCompositeSettingValue*>(sys->GetItem("Channel 00"));
        std::string initial;
        group->GetItem("InitialName")->GetString(initial);
        EXPECT_EQ(initial, (dir_ / flatName(k.savedFile)).string()) << k.records;
        VTChannel* built = nullptr;
        EXPECT_EQ(VTChannel83DosFlat::RestoreSetup(group, systems_, &built), kRestoreDone);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->GetRecordCount(), 5 * k.records);
        EXPECT_EQ(built->GetDisplayNumber(), 3);
        for (int f = 0; f < 5; ++f)
            fs::remove(dir_ / flatName(f));
    }
    // A stored setup without a mask, and one with an empty folder.
    auto restoreText = [&](const std::string& body, bool treeKind) {
        std::ofstream(file, std::ios::trunc)
            << "[Zarn Applied]\r\n[Application\\System 00\\Channel 00]\r\n"
            << body;
        VTSetupConfiguration config(file, "Application");
        auto* sys = new VTCompositeSettingValue(config.GetRoot(), "System 00");
        VTChannel::DeclareSetup(sys, 0);
        EXPECT_TRUE(config.Load(file));
        auto* group = dynamic_cast<VTCompositeSettingValue*>(sys->GetItem("Channel 00"));
        VTChannel* built = nullptr;
        return treeKind ? VTChannelLongNameTree::RestoreSetup(group, systems_, &built)
                        : VTChannel83DosFlat::RestoreSetup(group, systems_, &built);
    };
    EXPECT_EQ(restoreText("Type=6\r\nInitialName=a.sig\r\nAsPath=x\r\n", false),
              kRestoreKeyMissing);
    // A setup file's empty value is no loaded value either.
    EXPECT_EQ(restoreText("Type=6\r\nInitialName=a.sig\r\nMask=AS*.sig\r\nAsPath=\r\n", false),
              kRestoreKeyMissing);
    EXPECT_EQ(restoreText("Type=8\r\nSeperator=.\r\n", true), kRestoreKeyMissing);
    EXPECT_EQ(restoreText("Type=8\r\nSplitPath=\r\nSeperator=.\r\n", true), kRestoreKeyMissing);
    // A folder that holds no set fails.
    EXPECT_EQ(
        restoreText("Type=8\r\nSplitPath=" + (dir_ / "None.00001").string() + "\r\nSeperator=.\r\n",
                    true),
        kRestoreFailed);
    // A folder set: saved and restored.
    const std::string base = tree();
    const std::string stored = "Type=8\r\nName=4\r\nSplitPath=" + base + "\r\nSeperator=.\r\n";
    EXPECT_EQ(restoreText(stored, true), kRestoreDone);
    ASSERT_FALSE(systems_.added.empty());
    EXPECT_EQ(systems_.added.back()->GetRecordCount(), 6);
    // A set without files fails.
    fs::remove_all(dir_ / "Save.00001");
    fs::remove_all(dir_ / "Save.00002");
    fs::remove_all(dir_ / "Save.00003");
    EXPECT_EQ(restoreText(stored, true), kRestoreFailed);
}

} // namespace
