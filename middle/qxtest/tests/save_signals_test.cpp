// Signal files written by the test utility: the header it fills itself, the file names cut
// from the chosen path, the sizes, and what the header library reads back from them.

#include "middle/qxfs/qxfs.h"
#include "middle/qxtest/engine/engine.h"
#include "middle/qxtest/tests/recording_host.h"
#include "platform/testsupport/test_environment.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace zarn::qxtest {
namespace {

namespace fs = std::filesystem;
using test::RecordingHost;

// start() registers the fake system under this handle and cannedSamples() files its data there, so
// both must use the same value.
constexpr uint32_t kHandle = 0x6000D;

// Answers the file chooser with a preset path. An empty path plays Cancel, and the kept titles
// show which dialog the engine asked for.
class SavingHost : public RecordingHost {
public:
    std::optional<std::string> chooseSaveFile(const SaveFileRequest& request) override {
        titles.push_back(request.title);
        return path;
    }
    std::optional<std::string> path;
    std::vector<std::string> titles;
};

// Header fields lie at odd offsets such as 285, where reading through a cast pointer would be
// misaligned, hence the copy. The caller keeps offset plus the size of T inside the buffer.
template <typename T> T at(const uint8_t* header, size_t offset) {
    T v;
    std::memcpy(&v, header + offset, sizeof v);
    return v;
}

// A file that cannot be opened yields an empty vector, so callers assert the size before they
// index into the result.
std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// engine_ is null until start() has run. A case calls start(), adjusts the acquisition and the
// canned samples, and then saves.
class SaveSignals : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake keeps its systems and samples for the whole process, so it is cleared on both
        // sides of a case.
        QxSsmFakeReset();
        dir_ = zarn::test::testRoot() / "signals";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        engine_.reset();
        QxSsmFakeReset();
    }

    // A two-channel 16-bit system in dual mode, 10 records of 1000 samples after 24 before.
    void start(uint32_t boardType = 0x40) {
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        info.MaxMemory = 1 << 24;
        info.SampleBits = 14;
        info.SampleResolution = 8192;
        info.SampleSize = 2;
        info.BoardType = boardType;
        info.AddonOptions = 0x1FFFF;
        // info is zeroed and the copy stops one byte short, so the name stays terminated.
        std::strncpy(info.BoardName, "Fake", sizeof info.BoardName - 1);
        info.TriggerMachineCount = 1;
        info.ChannelCount = 2;
        info.BoardCount = 1;
        ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
        QxTestOptions options;
        engine_ = std::make_unique<QxTestEngine>(options, bindApiEntries(&QxSsmEntryByOrdinal),
                                                 DriverEntries{}, host_);
        // The system is counted, locked and then initialised; a negative lock result or a nonzero
        // init result fails the case.
        engine_->access().countSystems(0);
        ASSERT_GE(engine_->access().lockNextFree(&engine_->access().apiHandle), 0);
        ASSERT_EQ(engine_->QxTestInitSystem(), 0);
        QxTestEngine& e = *engine_;
        // Set after initialisation, so these values stand whatever it stored. The record length of
        // 1024 is 24 samples before the trigger plus 1000 after it.
        e.acquisition.Mode = 2;
        e.acquisition.SegmentCount = 10;
        e.acquisition.Depth = 1000;
        e.acquisition.TriggerHoldoff = 24;
        e.acquisition.SegmentSize = 1024;
        e.acquisition.SampleRate = 250000000;
        // A case counts only the messages of its own saves, not those of the setup.
        host_.messages.clear();
    }

    // Channel n's samples: n × 1000 + i.
    void cannedSamples(uint16_t channel, size_t count = 1100) {
        // The default of 1100 samples is more than one record of 1024 needs; a smaller count makes
        // the system deliver short records.
        std::vector<int16_t> s(count);
        for (size_t i = 0; i < count; ++i)
            s[i] = static_cast<int16_t>(channel * 1000 + i);
        // The length is passed in bytes, two per sample. Channel 2 with the default count holds
        // 2000 to 3099.
        QxSsmFakeSetSamples(kHandle, channel, s.data(), s.size() * 2);
    }

    fs::path dir_;
    SavingHost host_;
    std::unique_ptr<QxTestEngine> engine_;
};

TEST_F(SaveSignals, HeaderCarriesTheCodesOfTheConfiguration) {
    start();
    QxTestEngine& e = *engine_;
    struct Case {
        uint32_t inputRange;
        uint16_t rangeCode;
        int16_t multiplier; // written for M = -1
        uint32_t boardType;
        int16_t boardCode;
        uint32_t condition;
        int32_t source;
        int16_t conditionCode, sourceCode;
    };
    // Different inputs may share a code: board types 2 and 0x8002 both expect 130, and trigger
    // sources 1 and 7 both expect 1, while 0 gives 5 and -1 gives 4. Range 3000000 turns the
    // passed multiplier -1 into -10. Code 32774 does not fit a signed word, so the cast makes it
    // -32762, just as the field reads back. A zero range still gets a code.
    const Case cases[] = {
        {2000, 0x8880, -1, 1, 2, 1, 1, 1, 1},
        {2468, 0x8891, -1, 2, 130, 0, 2, 2, 2},
        {3000000, 0x98A8, -10, 0x8002, 130, 1, 0, 1, 5},
        {10000, 0x8A80, -1, 3, 14, 1, -1, 1, 4},
        {400, 0x8100, -1, 0x8009, int16_t(32774), 1, 7, 1, 1},
        {0, 0x8001, -1, 0x40, 4102, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputRange);
        e.channel(1)->InputRange = c.inputRange;
        e.channel(1)->Coupling = 2;
        e.channel(1)->Impedance = 50;
        e.systemInfo.BoardType = c.boardType;
        e.trigger(0)->Condition = c.condition;
        e.trigger(0)->Source = c.source;
        uint8_t h[512];
        // The filler shows up in any byte the writer leaves alone, which is what the check of the
        // last byte relies on.
        std::memset(h, 0xEE, sizeof h);
        // Channel index 1 means channel(1), set up above; then come the record length, the record
        // count and the multiplier.
        e.QxTestWriteSigHeader(h, 1, 1024, 10, -1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(h)), "VT V.3.00");
        EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 16)), "SIGNAL");
        EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 27)),
                  "Velotrace File Format gernerated by QxTest+");
        EXPECT_EQ(h[14], '\r');
        EXPECT_EQ(h[284], '\n');
        EXPECT_EQ(at<uint16_t>(h, 285), 26);
        EXPECT_EQ(at<int16_t>(h, 287), 47);
        EXPECT_EQ(at<int32_t>(h, 291), 1024);
        EXPECT_EQ(at<int16_t>(h, 295), c.conditionCode);
        EXPECT_EQ(at<int16_t>(h, 297), c.sourceCode);
        // The total over all records: 10 × 1024.
        EXPECT_EQ(at<int32_t>(h, 301), 10240);
        EXPECT_EQ(at<uint16_t>(h, 305), c.rangeCode);
        EXPECT_EQ(at<int16_t>(h, 307), 2) << "AC";
        EXPECT_EQ(at<int32_t>(h, 317), 24);
        // The index of the last sample in a record, 1024 - 1.
        EXPECT_EQ(at<int32_t>(h, 321), 1023);
        EXPECT_EQ(at<int16_t>(h, 333), c.multiplier);
        EXPECT_EQ(at<int16_t>(h, 337), c.boardCode);
        EXPECT_EQ(at<int16_t>(h, 339), 1);
        EXPECT_EQ(at<int16_t>(h, 341), 2) << "multiple records";
        EXPECT_EQ(at<int16_t>(h, 349), 14);
        EXPECT_EQ(at<int16_t>(h, 355), 16);
        EXPECT_EQ(at<int16_t>(h, 357), 16);
        // The sample period in nanoseconds: 1e9 / 250e6 = 4.
        EXPECT_FLOAT_EQ(at<float>(h, 359), 4.0f);
        EXPECT_FLOAT_EQ(at<float>(h, 363), 250e6f);
        EXPECT_EQ(at<int32_t>(h, 373), -1) << "0xFFFF sign-extended";
        EXPECT_EQ(at<int32_t>(h, 389), e.displaySampleResolution);
        EXPECT_EQ(h[511], 0) << "every other byte cleared";
    }
}

TEST_F(SaveSignals, ChannelsAreSavedUnderTheCutNameAndReadBack) {
    start();
    QxTestEngine& e = *engine_;
    // channel() counts from 0, but canned samples and file names count from 1, so channel(0) ends
    // up in run01.sig.
    e.channel(0)->InputRange = 2000;
    e.channel(1)->InputRange = 2468;
    cannedSamples(1);
    cannedSamples(2);
    // 512 + 20480 = 20992 bytes. The last sample checked below, record 9 index 1023, starts at 512
    // + 10239 × 2 = 20990 and so ends the file exactly.
    const size_t expectedSize = 512 + 10 * 1024 * 2;
    // Either spelling of the extension must be cut before the two-digit channel number is added,
    // so both passes expect the same names.
    for (const char* chosen : {"run.SIG", "run.sig"}) {
        SCOPED_TRACE(chosen);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // An older, longer file of the same name ends at the new size.
        { std::ofstream(dir_ / "run01.sig") << std::string(expectedSize + 5000, 'x'); }
        host_.path = (dir_ / chosen).string();
        e.QxTestSaveChannels();
        // The streamed text is evaluated only when the assertion fails, so messages[0] is not
        // touched while the list is empty.
        ASSERT_TRUE(host_.messages.empty()) << host_.messages[0].caption;
        EXPECT_EQ(host_.titles.back(),
                  "Save Channels (The channel index will be appended to the file name)");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"run01.sig", "run02.sig"}));
        for (uint16_t n : {1, 2}) {
            const auto bytes = fileBytes(dir_ / (std::string("run0") + char('0' + n) + ".sig"));
            ASSERT_EQ(bytes.size(), expectedSize);
            QXSIGFILEINFO info{};
            info.size = sizeof info;
            char comment[QX_SIG_COMMENT_SIZE] = {};
            char name[QX_SIG_NAME_SIZE] = {};
            std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 512);
            ASSERT_EQ(ConvertFromSigHeader(header.data(), &info, comment, name), 1);
            // The code keeps the units digit of the half range in steps of two: 2468 mV
            // reads back as 2440.
            EXPECT_EQ(info.InputRange, n == 1 ? 2000u : 2440u);
            EXPECT_EQ(info.SampleRate, 250000000);
            EXPECT_EQ(info.RecordLength, 1024);
            EXPECT_EQ(info.RecordCount, 10u);
            EXPECT_EQ(info.SampleSize, 2u);
            // Every record holds the channel's samples from its first on.
            for (size_t record : {size_t(0), size_t(9)})
                for (size_t i : {size_t(0), size_t(1023)})
                    EXPECT_EQ(at<int16_t>(bytes.data(), 512 + (record * 1024 + i) * 2),
                              int16_t(n * 1000 + i));
        }
    }

    // One channel without data: its transfer is refused and only its file goes.
    QxSsmFakeReset();
    // The reset dropped the system and both channels' samples, so start() registers it again and
    // only channel 1 gets data.
    engine_.reset();
    host_.messages.clear();
    start();
    cannedSamples(1);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A name without an extension gets one too: part becomes part01.sig.
    host_.path = (dir_ / "part").string();
    engine_->QxTestSaveChannels();
    // One message for two channels: channel 1 was saved without complaint.
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].caption, "Error save channel");
    EXPECT_TRUE(fs::exists(dir_ / "part01.sig"));
    EXPECT_FALSE(fs::exists(dir_ / "part02.sig"));
}

TEST_F(SaveSignals, ShortRecordsAveragedDataAndUnwritableFiles) {
    start();
    QxTestEngine& e = *engine_;
    // Averaged data: one record, the multiplier word carries the average count.
    e.acquisition.Mode = 1 | 0x1000;
    // In this mode 16 counts averages, not records: the header gets -16 as multiplier and a total
    // of 1024 samples, and the file holds 512 + 2048 bytes.
    e.acquisition.SegmentCount = 16;
    cannedSamples(1);
    host_.path = (dir_ / "avg").string();
    e.QxTestSaveChannels();
    ASSERT_TRUE(host_.messages.empty()) << host_.messages[0].caption;
    // Mode 1 saves a single channel, so the title is the singular one without the remark about the
    // index.
    EXPECT_EQ(host_.titles.back(), "Save Channel");
    auto bytes = fileBytes(dir_ / "avg01.sig");
    ASSERT_EQ(bytes.size(), 512u + 1024 * 2);
    EXPECT_EQ(at<int16_t>(bytes.data(), 333), -16);
    EXPECT_EQ(at<int16_t>(bytes.data(), 341), 0);
    EXPECT_EQ(at<int32_t>(bytes.data(), 301), 1024);

    // A system that delivers fewer samples than asked saves the shorter length it gives.
    e.acquisition.Mode = 1;
    e.acquisition.SegmentCount = 2;
    // 700 samples against the 1024 asked for: two records of 700 make 512 + 2800 = 3312 bytes.
    cannedSamples(1, 700);
    host_.path = (dir_ / "short").string();
    e.QxTestSaveChannels();
    ASSERT_TRUE(host_.messages.empty()) << host_.messages[0].caption;
    EXPECT_EQ(e.QxTestSavedRecordLength(2), 700u);
    bytes = fileBytes(dir_ / "short01.sig");
    EXPECT_EQ(bytes.size(), 512u + 2 * 700 * 2);

    // A folder that does not exist: the file cannot be created; Cancel writes nothing.
    host_.path = (dir_ / "missing" / "x").string();
    e.QxTestSaveChannels();
    // The list was still empty after the previous save, so this message belongs to the missing
    // folder.
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].text, "Error creating file !");
    EXPECT_EQ(host_.messages[0].caption, "Save Channel");
    // A path longer than the chooser gives is refused, not cut into another name.
    host_.messages.clear();
    host_.path = (dir_ / std::string(300, 'n')).string();
    e.QxTestSaveChannels();
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].text, "Error creating file !");
    // An empty path is the Cancel answer, which must not be reported as an error.
    host_.path.reset();
    host_.messages.clear();
    e.QxTestSaveChannels();
    EXPECT_TRUE(host_.messages.empty());
}

} // namespace
} // namespace zarn::qxtest
