// The special transfers, streaming and the time-stamp file over the recording fake, which
// scripts what the emulated systems cannot give: canned histograms, interleaved records,
// extended transfers, time stamps and streamed segments with their end and errors.

#include "middle/qxtest/engine/engine.h"
#include "middle/qxtest/tests/recording_host.h"
#include "platform/testsupport/test_environment.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace zarn::qxtest {
namespace {

using test::RecordingHost;

// Drives a test engine against a fake system: a test scripts the fake's answers, runs an engine
// command, then checks the engine's state, the host's recorded messages and the fake's call log.
// The fake is reached through free functions and its state outlives any one engine, so the base
// fixture resets it before and after each test. Order matters: the system and its records come
// first, then the engine, then the mode and its buffers, and the log is cleared last where calls
// are counted. The streaming fixture builds on the base one and runs its tests once through the
// API entries and once through the driver entries.
constexpr uint32_t kHandle = 0x6000C;

// The resolution is half the code range: 12 bits give 1 << 11 = 2048 and 16 bits give 32768.
// Sample size is in bytes, and fields not set here stay zero.
QXSYSTEMINFO systemOf(uint32_t channels, uint32_t sampleBits, uint32_t sampleSize) {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.MaxMemory = 1 << 24;
    info.SampleBits = sampleBits;
    info.SampleResolution = 1 << (sampleBits - 1);
    info.SampleSize = sampleSize;
    info.BoardType = 0x40;
    // strncpy does not terminate a name that fills its count, so the last byte is left out and
    // keeps the zero from the initialiser.
    std::strncpy(info.BoardName, "Fake", sizeof info.BoardName - 1);
    info.TriggerMachineCount = 1;
    info.ChannelCount = channels;
    info.BoardCount = 1;
    return info;
}

// A host that can act on the engine when it is asked to take a message, and that answers
// save choosers with a chosen path.
class ActingHost : public RecordingHost {
public:
    // The count is raised before the callback runs, so onPump sees 1 on the first call. Tests use
    // it to look at the display, or to request an abort, in the middle of an engine command.
    bool pumpOne() override {
        ++pumps;
        if (onPump)
            onPump(pumps);
        return true;
    }
    // An empty savePath is the answer of a user who cancels; the request is recorded in either
    // case.
    std::optional<std::string> chooseSaveFile(const SaveFileRequest& request) override {
        saveRequests.push_back(request);
        return savePath;
    }
    int pumps = 0;
    std::function<void(int)> onPump;
    std::optional<std::string> savePath;
    std::vector<SaveFileRequest> saveRequests;
};

// Copies the matching calls in log order. Their positions in the whole log are lost, so a test
// that needs qxSsmFakeCallRecord, which takes such a position, must walk qxSsmFakeCalls itself.
std::vector<QxSsmFakeCall> callsOf(const char* operation) {
    std::vector<QxSsmFakeCall> calls;
    for (const QxSsmFakeCall& c : qxSsmFakeCalls())
        if (std::strcmp(c.Operation, operation) == 0)
            calls.push_back(c);
    return calls;
}

class SpecialTransfersFake : public ::testing::Test {
protected:
    void SetUp() override {
        QxSsmFakeReset();
        options_.useApi = true;
    }
    void TearDown() override {
        // The engine goes before the fake is reset, so that anything its destruction calls still
        // meets the system it was set up with.
        engine_.reset();
        QxSsmFakeReset();
    }

    // Brings an engine up to the state after system initialisation: one fake system added,
    // counted, locked and initialised. It returns void because gtest's ASSERT macros can only be
    // used in functions that do. Without a driver argument the engine gets default driver entries.
    void start(const QXSYSTEMINFO& info, const DriverEntries& driver = {}) {
        ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
        engine_ = std::make_unique<QxTestEngine>(options_, bindApiEntries(&QxSsmEntryByOrdinal),
                                                 driver, host_);
        ASSERT_EQ(engine_->access().countSystems(0), 1);
        ASSERT_GE(engine_->access().lockNextFree(&engine_->access().apiHandle), 0);
        ASSERT_EQ(engine_->QxTestInitSystem(), 0);
        // Drops whatever initialisation reported, so that the message counts in a test begin at
        // zero.
        host_.messages.clear();
    }

    // A new mode and depth as a commit would leave them, with buffers for it.
    void useMode(uint32_t mode, int64_t depth = 8192, int64_t holdoff = 0) {
        QxTestEngine& e = *engine_;
        e.acquisition.Mode = mode;
        e.acquisition.Depth = depth;
        e.acquisition.TriggerHoldoff = holdoff;
        // Holdoff samples precede the trigger and belong to the segment: depth 1000 with holdoff
        // 24 makes a segment of 1024.
        e.acquisition.SegmentSize = depth + holdoff;
        // The old buffers were made for the previous mode and depth, so they are released before
        // new ones are allocated from the values set above.
        e.QxTestFreeBuffers();
        ASSERT_EQ(e.QxTestAllocBuffers(), 1);
    }

    QxTestOptions options_;
    ActingHost host_;
    std::unique_ptr<QxTestEngine> engine_;
};

// Turns the view on and feeds the engine three scripted answers in turn: bins that are all zero,
// bins with counts, and a refusal. The same answer serves both channels, so whatever holds for
// channel 1 must hold for channel 2.
TEST_F(SpecialTransfersFake, HistogramViewShowsTheBinsAndReportsAllZerosOncePerChannel) {
    start(systemOf(2, 12, 2));
    QxTestEngine& e = *engine_;
    useMode(2);
    QxSsmFakeClearLog();
    e.QxTestToggleHistogramView();
    ASSERT_TRUE(e.histogramMode);
    EXPECT_EQ(e.magnification, 2);
    EXPECT_EQ(e.decimation, 1u);
    // One bin for each code a sample can take: 2 to the power of 12 is 4096.
    ASSERT_EQ(e.binsPerChannel, 4096u) << "12-bit samples";
    const auto sets = callsOf("QxSet");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].Args[0], 14);
    // The newest log entry must be the QxSet just counted. Its record is three little-endian
    // 32-bit words, 12, 1 and 1: the first equals the record's size in bytes and the second is the
    // enable flag.
    const std::vector<uint8_t> record = qxSsmFakeCallRecord(QxSsmFakeCallCount() - 1);
    EXPECT_EQ(record, (std::vector<uint8_t>{12, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));

    // All-zero bins: one report per channel, and both channels still show their bins.
    std::vector<uint32_t> zeros(4096, 0);
    // The arguments after the handle are the transfer mode, the data with its size in bytes, the
    // actual start and length, the offset word and the returned status. The size is 4096 bins of 4
    // bytes.
    QxSsmFakeSetTransferAnswer(kHandle, 256, zeros.data(), zeros.size() * 4, 0, 4096, 0, 1);
    e.QxTestTransferAfterCapture(true);
    ASSERT_EQ(host_.messages.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(host_.messages[k].caption, "All zeros histogram !!");
        EXPECT_NE(host_.messages[k].text.find("(-32767)"), std::string::npos);
        // The channels share one bin array, 4096 entries apart, and the display points straight
        // into it rather than at a copy.
        EXPECT_EQ(e.channelSlots[k].display,
                  reinterpret_cast<uint8_t*>(e.histogramBins.data() + k * 4096));
        EXPECT_EQ(e.channelSlots[k].displayLength, 4096);
        // With nothing counted the maximum is kept at 1, not 0.
        EXPECT_EQ(e.histogramMax[k], 1u);
    }

    // Counted bins: maximum and sum kept for the plot; a refusal is reported per channel and
    // stops continuous mode.
    std::vector<uint32_t> bins(4096, 0);
    bins[10] = 7;
    bins[4095] = 3;
    QxSsmFakeSetTransferAnswer(kHandle, 256, bins.data(), bins.size() * 4, 0, 4096, 0, 1);
    host_.messages.clear();
    // The bins hold 7 and 3, so the maximum is 7 and the sum 10. Index 1 is checked because it
    // shows that the second channel's results were filled in as well.
    EXPECT_EQ(e.QxTestTransferHistogram(), 1);
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_EQ(e.histogramMax[1], 7u);
    EXPECT_EQ(e.histogramSum[1], 10u);
    e.continuous = true;
    // A status of -58 without data. The second message names channel 2, so a refusal on channel 1
    // does not stop the loop over the channels.
    QxSsmFakeSetTransferAnswer(kHandle, 256, nullptr, 0, 0, 0, 0, -58);
    EXPECT_EQ(e.QxTestTransferHistogram(), -58);
    ASSERT_EQ(host_.messages.size(), 2u);
    EXPECT_EQ(host_.messages[1].caption, "Error transfer (Channel 2)");
    EXPECT_FALSE(e.continuous);

    // Switching the view off sends enable 0; the software flag follows the view only.
    e.QxTestToggleSoftwareHistogram();
    EXPECT_TRUE(e.softwareHistogram);
    e.QxTestToggleHistogramView();
    EXPECT_FALSE(e.histogramMode);
    EXPECT_FALSE(e.softwareHistogram);
    e.QxTestToggleSoftwareHistogram();
    EXPECT_FALSE(e.softwareHistogram);
}

// Uses one channel of one-byte samples, so bytes and samples are the same number and the expected
// counts can be worked out by hand.
TEST_F(SpecialTransfersFake, SoftwareHistogramCountsTheBytesFromTheRequestedStart) {
    start(systemOf(1, 8, 1));
    QxTestEngine& e = *engine_;
    useMode(1, 1000, 24);
    // The view has to come first, because the software histogram cannot be switched on without it.
    e.QxTestToggleHistogramView();
    e.QxTestToggleSoftwareHistogram();
    std::vector<uint8_t> samples(2000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint8_t>(i % 5);
    QxSsmFakeSetSamples(kHandle, 1, samples.data(), samples.size());
    // The fake clips the start -24 to 0: every byte of the 1088 delivered is counted.
    e.QxTestTransferAfterCapture(false);
    const uint32_t* bins = e.histogramBins.data();
    // 1000 of depth, 24 of holdoff and 64 extra samples make the 1088. The values repeat 0 to 4,
    // and 1088 = 5 × 217 + 3, so values 0, 1 and 2 occur 218 times and values 3 and 4 occur 217
    // times.
    EXPECT_EQ(e.histogramSum[0], 1088u);
    uint64_t sum = 0;
    for (int b = 0; b < 256; ++b)
        sum += bins[b];
    EXPECT_EQ(sum, 1088u);
    EXPECT_EQ(bins[0], 218u);
    EXPECT_EQ(bins[4], 217u);
    EXPECT_EQ(e.histogramMax[0], 218u);

    // A refused transfer leaves the bins and reports nothing.
    QxSsmFakeSetAnswer("QxTransfer", kHandle, -8);
    // Runs the count alone, without the transfer around it. The bins must not be cleared before
    // the transfer has succeeded, or the earlier 218 would be lost.
    e.QxTestSoftwareHistogram();
    EXPECT_EQ(bins[0], 218u);
    EXPECT_TRUE(host_.messages.empty());
}

// Fills the source with its own indices, so each separated sample tells where it was read from.
// Each layout runs with both the synchronous and the asynchronous transfer, and a failing transfer
// and the freeing of the buffer follow.
TEST_F(SpecialTransfersFake, InterleavedRecordsAreSeparatedPerChannel) {
    // Source sample i holds i; channel number c + 1 of the slot is the channel index c.
    struct Case {
        uint32_t mode;
        int64_t actualLength;
        uint32_t offset; // the result's word at byte 20 (non-expert source offset)
        bool expert;
        int64_t samplesPerChannel;
        std::function<int64_t(int64_t c, int64_t j)> source;
    };
    // In the expert cases a group of 8 samples is divided among the active channels, so 4 channels
    // take 2 neighbours each, 8 take one and 2 take four. With 4 channels, slot 1 is channel index
    // 2, and its sample 5 comes from 2 + 8 × 2 + 1 = 19. The samples per channel are the actual
    // length over the channel count, 8000 / 4 = 2000. The last case reads from offset 16 on.
    const Case cases[] = {
        {4 | 0x40000000, 8000, 0, true, 2000,
         [](int64_t c, int64_t j) { return c + 8 * (j / 2) + j % 2; }},
        {8 | 0x40000000, 8000, 0, true, 1000, [](int64_t c, int64_t j) { return c + 8 * j; }},
        {2 | 0x40000000, 4000, 0, true, 2000,
         [](int64_t c, int64_t j) { return c + 8 * (j / 4) + j % 4; }},
        {1, 800, 16, false, 800, [](int64_t c, int64_t j) { return 16 + c + j; }},
    };
    for (const Case& c : cases)
        for (const uint16_t type : {kTransferSynchronous, kTransferAsynchronous}) {
            SCOPED_TRACE(std::to_string(c.mode) + " type " + std::to_string(type));
            // Every combination gets a new engine on a reset fake, so no buffer, answer or log
            // entry carries over from the previous one.
            engine_.reset();
            QxSsmFakeReset();
            start(systemOf(8, 16, 2));
            QxTestEngine& e = *engine_;
            useMode(c.mode, 2048);
            // Must follow useMode, because the buffer is sized from the mode and depth: 4 channels
            // give (2048 + 64) × 4 × 2 = 16896 bytes.
            e.QxTestToggleInterleaveBuffer();
            ASSERT_TRUE(e.interleaveBuffer);
            EXPECT_EQ(e.interleaveBuffer.size(), size_t((2048 + 64) * (c.mode & 15) * 2));
            std::vector<uint16_t> source(e.interleaveBuffer.size() / 2);
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = static_cast<uint16_t>(i);
            QxSsmFakeSetTransferAnswer(kHandle, 64, source.data(), source.size() * 2, 0,
                                       c.actualLength, c.offset, 1);
            QxSsmFakeClearLog();
            e.transferType = type;
            e.QxTestTransferAfterCapture(true);
            ASSERT_TRUE(host_.messages.empty()) << host_.messages[0].caption;
            const auto transfers =
                callsOf(type == kTransferSynchronous ? "QxTransfer" : "QxTransferAS");
            ASSERT_EQ(transfers.size(), 1u);
            EXPECT_EQ(transfers[0].Args[0], 1) << "channel 1 carries the board";
            // The extra 64 samples are requested once for the whole board, not per channel: 4 ×
            // 2048 + 64 = 8256. The buffer above reserves them for each channel.
            EXPECT_EQ(transfers[0].Args[2], (c.mode & 15) * 2048 + 64);
            const uint32_t active = e.activeChannels();
            for (uint32_t k = 0; k < active; ++k) {
                // Active channels are spread evenly over the 8 of the board: with 2 active the
                // step is 4, so slot 1 holds channel index 4.
                const int64_t channelIndex = k * e.channelStep();
                const ChannelSlot& slot = e.channelSlots[k];
                EXPECT_EQ(slot.displayOffset, 0);
                EXPECT_EQ(slot.displayLength, c.samplesPerChannel);
                const auto* samples = reinterpret_cast<const uint16_t*>(slot.data);
                // Samples 0, 1 and 5 cover the first group and a later one in the expert layouts,
                // and the last sample shows that separation runs to the full length.
                for (int64_t j : {int64_t(0), int64_t(1), int64_t(5), c.samplesPerChannel - 1})
                    ASSERT_EQ(samples[j], c.source(channelIndex, j)) << "slot " << k << " j " << j;
            }
        }

    // A failed transfer is reported and not separated.
    engine_.reset();
    QxSsmFakeReset();
    start(systemOf(4, 16, 2));
    QxTestEngine& e = *engine_;
    useMode(4 | 0x40000000, 2048);
    e.QxTestToggleInterleaveBuffer();
    // A marker that separation would overwrite. The refused answer still claims 8000 samples, so
    // only the status can keep the engine from separating them.
    std::memset(e.channelSlots[0].data, 0xAB, 16);
    QxSsmFakeSetTransferAnswer(kHandle, 64, nullptr, 0, 0, 8000, 0, -8);
    e.continuous = true;
    e.QxTestTransferAfterCapture(false);
    // One transfer carries the whole board, so its failure gives one message, under channel 1,
    // although four channels are active.
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].caption, "Error transfer (Channel 1)");
    EXPECT_FALSE(e.continuous);
    EXPECT_EQ(e.channelSlots[0].data[0], 0xAB);
    // The command frees the buffer again, and a board type without the mode never has one.
    e.QxTestToggleInterleaveBuffer();
    EXPECT_FALSE(e.interleaveBuffer);
    e.systemInfo.BoardType = 0x10;
    e.QxTestToggleInterleaveBuffer();
    EXPECT_FALSE(e.interleaveBuffer);
}

// Checks the request structure sent for each channel and the segment left on display, first for
// the whole range 2 to 4 and then for the current segment 3 alone.
TEST_F(SpecialTransfersFake, ExtendedTransferAsksForTheRangeAndShowsEachSegment) {
    start(systemOf(2, 16, 2));
    QxTestEngine& e = *engine_;
    useMode(2, 1000, 24);
    e.acquisition.SegmentCount = 5;
    e.segmentFirst = 2;
    e.segmentLast = 4;
    e.QxTestToggleTransferExBuffer();
    ASSERT_TRUE(e.transferExBuffer);
    // Room in bytes for all 5 segments of one channel, 5 × 2 × 1024 = 10240, and not just for the
    // range shown. The channel pointers lie this far apart.
    const size_t perChannel = 5 * 2 * 1024;
    EXPECT_EQ(e.transferExBuffer.size(), 2 * 2 * perChannel);
    EXPECT_EQ(e.transferExPointers[1] - e.transferExPointers[0], ptrdiff_t(perChannel));
    // Three segments of 1024 two-byte samples, enough for the longer of the two requests below.
    std::vector<uint8_t> data(3 * 2 * 1024, 0x11);
    QxSsmFakeSetTransferExAnswer(kHandle, data.data(), data.size(), 0, 1);

    struct Case {
        bool oneAtATime;
        uint32_t first, count;
    };
    for (const Case c : {Case{false, 2, 3}, Case{true, 3, 1}}) {
        SCOPED_TRACE(c.oneAtATime);
        e.oneSegmentAtATime = c.oneAtATime;
        e.segmentCurrent = 3;
        QxSsmFakeClearLog();
        host_.pumps = 0;
        e.QxTestTransferAfterCapture(true);
        ASSERT_TRUE(host_.messages.empty()) << host_.messages[0].caption;
        // Walks the whole log because the index i is also what fetches the record belonging to a
        // call.
        const auto calls = qxSsmFakeCalls();
        int seen = 0;
        for (uint32_t i = 0; i < calls.size(); ++i) {
            if (std::strcmp(calls[i].Operation, "QxTransferEx") != 0)
                continue;
            QXTRANSFERREQUESTEX r{};
            const auto bytes = qxSsmFakeCallRecord(i);
            ASSERT_EQ(bytes.size(), sizeof r);
            std::memcpy(&r, bytes.data(), sizeof r);
            EXPECT_EQ(r.Channel, seen + 1);
            EXPECT_EQ(r.StartSegment, c.first);
            EXPECT_EQ(r.SegmentCount, c.count);
            // The transfer starts at the holdoff, 24 samples before the trigger, and its length of
            // 1024 covers holdoff and depth together.
            EXPECT_EQ(r.Start, -24);
            EXPECT_EQ(r.Length, 1024);
            // The byte count covers the requested segments only, 3 × 2048 = 6144 or 2048, and the
            // data goes to the start of the channel's area whichever segment comes first.
            EXPECT_EQ(r.BufferBytes, int64_t(c.count) * 2 * 1024);
            EXPECT_EQ(r.Buffer, e.transferExPointers[seen]);
            ++seen;
        }
        EXPECT_EQ(seen, 2);
        EXPECT_EQ(host_.pumps, int(c.count)) << "one step per shown segment";
        // The last segment shown, in samples, from the channel's extended buffer.
        EXPECT_EQ(e.channelSlots[1].display, e.transferExPointers[1] + (c.count - 1) * 2048);
        EXPECT_EQ(e.channelSlots[1].displayLength, 1024);
        EXPECT_EQ(e.statusText, "Ready");
    }

    // A refusal names the channel; the buffer is freed by the command again.
    QxSsmFakeSetTransferExAnswer(kHandle, nullptr, 0, 0, -45);
    e.QxTestTransferAfterCapture(false);
    ASSERT_EQ(host_.messages.size(), 2u);
    EXPECT_EQ(host_.messages[0].caption, "Error transferEx (Channel 1)");
    EXPECT_EQ(host_.messages[1].caption, "Error transferEx (Channel 2)");
    e.QxTestToggleTransferExBuffer();
    EXPECT_FALSE(e.transferExBuffer);
    EXPECT_EQ(e.transferExPointers[0], nullptr);

    // A size whose product does not fit (the 32-bit product would wrap) is no allocation.
    host_.messages.clear();
    // 2^16 segments of 2^40 samples make 2^56 samples. The low 32 bits of that are zero, so a
    // 32-bit product would look like a request for nothing.
    e.acquisition.SegmentCount = 0x10000;
    e.acquisition.SegmentSize = int64_t(1) << 40;
    e.QxTestToggleTransferExBuffer();
    EXPECT_FALSE(e.transferExBuffer);
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].text,
              "Not enough memory!!!\nReduce segment size or number of records");
    EXPECT_EQ(host_.messages[0].caption, "QxTest+");
    EXPECT_EQ(host_.messages[0].type, kBoxInformation);
}

// Saves three scripted stamps and compares the file byte for byte, then checks how long the engine
// keeps stamps it has read and how refused reads are reported.
TEST_F(SpecialTransfersFake, TimeStampFileListsStampsAndWrappedDeltas) {
    start(systemOf(1, 16, 2));
    QxTestEngine& e = *engine_;
    e.acquisition.SegmentCount = 3;
    e.acquisition.SampleRate = 100000000;
    const int64_t frequency = 1000000;
    QxSsmFakeSetRecord(kHandle, QX_GET_DRIVER_PARAM, 10, 0, &frequency, sizeof frequency);
    // The low word wraps between the first two stamps while the high word steps up, so the delta
    // must come from the full 64 bits: 0x20 = 32 ticks. At 1 MHz that is 32 microseconds, or 3200
    // samples at 100 MS/s. The next delta is 0x100 = 256 ticks, or 25600 samples.
    const int64_t stamps[] = {0x00000001FFFFFFF0, 0x0000000200000010, 0x0000000200000110};
    QxSsmFakeSetTransferAnswer(kHandle, 2, stamps, sizeof stamps, 0, 3, 0, 1);

    const auto dir = zarn::test::testRoot() / "stamps";
    std::filesystem::create_directories(dir);
    // The file starts out longer than the list, so the exact comparison below fails if saving
    // leaves any of the old content behind.
    const auto path = dir / "TimeStamp.txt";
    { std::ofstream(path) << std::string(5000, 'x'); }
    host_.savePath = path.string();
    e.QxTestSaveTimeStamps();
    ASSERT_TRUE(host_.messages.empty()) << host_.messages[0].caption;
    ASSERT_EQ(host_.saveRequests.size(), 1u);
    EXPECT_EQ(host_.saveRequests[0].defaultExt, "txt");
    EXPECT_EQ(host_.saveRequests[0].title, "Save TimeStampChannel");
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    EXPECT_EQ(text.str(), "TimeStamp Frequency = 1000000\r\n"
                          "Segment\tStart Ts (H/L)\t\tDelta(micros) -- Samples)\r\n"
                          "1\t0x00000001 0xfffffff0\t(0.000) -- 0 \r\n"
                          "2\t0x00000002 0x00000010\t(32.000) -- 3200 \r\n"
                          "3\t0x00000002 0x00000110\t(256.000) -- 25600 \r\n");
    EXPECT_TRUE(e.timeStamps.empty()) << "forgotten once written";

    // Cancel keeps the stamps read; a capture start forgets them.
    host_.savePath.reset();
    e.QxTestSaveTimeStamps();
    EXPECT_EQ(e.timeStamps.size(), 3u);
    e.QxTestStartCapture();
    EXPECT_TRUE(e.timeStamps.empty());

    // No segments: nothing read; a refused tick frequency or stamp transfer is reported.
    std::vector<int64_t> read;
    e.acquisition.SegmentCount = 0;
    EXPECT_EQ(e.QxTestGetTimeStamps(read), 0u);
    EXPECT_TRUE(host_.messages.empty());
    e.acquisition.SegmentCount = 3;
    QxSsmFakeSetTransferAnswer(kHandle, 2, nullptr, 0, 0, 0, 0, -8);
    EXPECT_EQ(e.QxTestGetTimeStamps(read), 0u);
    // The stamp transfer is still set to fail with -8. The second message carries -47 instead and
    // no third one appears, so a refused frequency is the only thing reported.
    QxSsmFakeSetAnswer("QxGet", kHandle, -47);
    EXPECT_EQ(e.QxTestGetTimeStamps(read), 0u);
    ASSERT_EQ(host_.messages.size(), 2u);
    EXPECT_EQ(host_.messages[0].caption, "Error GetTimeStamps");
    EXPECT_EQ(host_.messages[1].caption, "Error GetTimeStamps");
    EXPECT_NE(host_.messages[1].text.find("(-47)"), std::string::npos);
}

// The dispatcher's streaming entries over the fake's, for the direct path.
DriverEntries streamingDriver() {
    DriverEntries d;
    d.getParams = [](uint32_t h, uint32_t id, void* record) {
        return QxGet(h, QX_GET_SYSTEM_PARAM, static_cast<int32_t>(id), record);
    };
    d.doAction = [](uint32_t h, uint32_t action, void*) {
        return QxDo(h, static_cast<int32_t>(action));
    };
    d.stmTransferToBuffer = [](uint32_t h, uint16_t card, void* b, uint32_t samples) {
        return QxStmTransferToBuffer(h, card, b, samples);
    };
    d.stmGetTransferStatus = [](uint32_t h, uint16_t card, uint32_t timeout, uint32_t* flag,
                                uint32_t* length, uint8_t* end) {
        return QxStmGetTransferStatus(h, card, timeout, flag, length, end);
    };
    return d;
}

// The parameter selects the path: true runs through the API entries and false through the driver
// entries.
class StreamingFake : public SpecialTransfersFake, public ::testing::WithParamInterface<bool> {
protected:
    // A streaming run's system: two-byte samples, a segment tail, three buffers and, on the
    // direct path, the engine addressing the same fake system through the driver entries.
    void startStreaming() {
        options_.streaming = true;
        QXSYSTEMINFO info = systemOf(1, 16, 2);
        ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
        const uint32_t tail = 64;
        // The records have to be in place before the engine initialises, which is why start() is
        // not used here. The tail is in bytes: 64 bytes are 32 two-byte samples.
        QxSsmFakeSetRecord(kHandle, QX_GET_SYSTEM_PARAM, 201, 0, &tail, sizeof tail);
        const uint32_t images[2] = {0x2000, 0};
        QxSsmFakeSetRecord(kHandle, QX_GET_SYSTEM_PARAM, 9, 0, images, sizeof images);
        engine_ = std::make_unique<QxTestEngine>(options_, bindApiEntries(&QxSsmEntryByOrdinal),
                                                 streamingDriver(), host_);
        engine_->access().countSystems(0);
        ASSERT_GE(engine_->access().lockNextFree(&engine_->access().apiHandle), 0);
        ASSERT_EQ(engine_->QxTestInitSystem(), 0);
        ASSERT_TRUE(host_.messages.empty()) << host_.messages[0].text;
        EXPECT_EQ(engine_->extendedOptions[0], 0x2000u) << "the streaming image";
        for (void* b : engine_->streamBuffers)
            ASSERT_NE(b, nullptr);
        if (!GetParam()) {
            // The same engine state, reached through the driver interface instead.
            QxTestOptions direct = options_;
            direct.useApi = false;
            // Both are copied out first, because assigning the new engine destroys the one that
            // holds them.
            auto buffers = engine_->streamBuffers;
            auto acquisition = engine_->acquisition;
            engine_ = std::make_unique<QxTestEngine>(direct, bindApiEntries(&QxSsmEntryByOrdinal),
                                                     streamingDriver(), host_);
            engine_->access().directHandle = kHandle;
            engine_->streamBuffers = buffers;
            engine_->acquisition = acquisition;
        }
        QxTestEngine& e = *engine_;
        // One channel, with depth and holdoff adding up to 1024 samples before the tail.
        e.acquisition.Mode = 1 | 0x40000000;
        e.acquisition.Depth = 1000;
        e.acquisition.TriggerHoldoff = 24;
        e.streamingExpertMode = true;
        e.capturing = true;
        QxSsmFakeClearLog();
    }

    // The buffers in the order the run used them, as indices 0 to 2.
    std::vector<int> bufferOrder() const {
        // Matches the logged address against the engine's three buffers. A call with any other
        // address adds nothing, so the expected lists would come out too short.
        std::vector<int> order;
        for (const QxSsmFakeCall& c : callsOf("QxStmTransferToBuffer"))
            for (int i = 0; i < 3; ++i)
                if (c.Args[1] == reinterpret_cast<intptr_t>(engine_->streamBuffers[i]))
                    order.push_back(i);
        return order;
    }
};

// 1000 + 24 + 64 / 2 = 1056 samples, the length a transfer requests and the display shows.
constexpr int64_t kSegment = 1024 + 32; // (Depth + holdoff) + tail / SampleSize

// Enters through QxTestPollStatus, as a running capture does. The fake's samples count upwards
// through the stream, so the first sample on display tells which segment is shown.
TEST_P(StreamingFake, RunShowsEachSegmentUntilTheStreamEnds) {
    startStreaming();
    QxTestEngine& e = *engine_;
    // Five calls succeed and the sixth returns -803, which the engine takes as the regular end of
    // the stream and not as an error.
    QxSsmFakeScriptStream(kHandle, "QxStmTransferToBuffer", 5, -803);
    std::vector<uint16_t> firstShown;
    host_.onPump = [&](int) {
        const auto* shown = reinterpret_cast<const uint16_t*>(e.channelSlots[0].display);
        firstShown.push_back(shown[0]);
        EXPECT_EQ(shown[kSegment - 1], shown[0] + kSegment - 1) << "one whole segment";
        EXPECT_EQ(e.channelSlots[0].displayLength, kSegment);
        EXPECT_EQ(e.statusText, "Triggered...");
    };
    e.continuous = true;
    e.QxTestPollStatus();
    // Five segments, then the call that reports the end.
    EXPECT_EQ(bufferOrder(), (std::vector<int>{0, 2, 1, 2, 1, 2}));
    // Segment k starts at count k × S; the one in transfer is never the one shown.
    EXPECT_EQ(firstShown, (std::vector<uint16_t>{0, kSegment, 2 * kSegment, 3 * kSegment}));
    for (const QxSsmFakeCall& c : callsOf("QxStmTransferToBuffer"))
        EXPECT_EQ(c.Args[2], kSegment);
    for (const QxSsmFakeCall& c : callsOf("QxStmGetTransferStatus"))
        EXPECT_EQ(c.Args[1], 10000) << "time-out of the wait";
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].text, "Data Streaming is completed");
    EXPECT_EQ(host_.messages[0].caption, "");
    EXPECT_FALSE(e.continuous);
    EXPECT_FALSE(e.capturing);
    EXPECT_FALSE(e.abortRequest);
    EXPECT_EQ(e.statusText, "Ready");
    EXPECT_EQ(e.lastStatus, 0);
    EXPECT_EQ(e.lastFormat, 1u);
    EXPECT_EQ(callsOf("QxDo").back().Args[0], 4) << "the system is aborted";
    EXPECT_GT(e.lastRateMBs, 0);
}

// The first pump comes with the second transfer, so an abort at pump 3 falls into the fourth. That
// transfer is still waited for, which gives four transfers and four waits.
TEST_P(StreamingFake, AbortEndsTheRunAfterTheCurrentTransfer) {
    startStreaming();
    QxTestEngine& e = *engine_;
    host_.onPump = [&](int pumps) {
        if (pumps == 3)
            e.abortRequest = true; // "A&bort" taken from the queue while capturing
    };
    e.QxTestStreamLoop(true);
    EXPECT_EQ(bufferOrder(), (std::vector<int>{0, 2, 1, 2}));
    EXPECT_EQ(callsOf("QxStmGetTransferStatus").size(), 4u) << "the current transfer ends";
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_EQ(e.statusText, "Ready");
    EXPECT_FALSE(e.abortRequest);
    const auto actions = callsOf("QxDo");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].Args[0], 4);

    // A new run starts again with buffer 0.
    QxSsmFakeClearLog();
    // The callback aborts at exactly 3, and nothing scripts an end to this stream, so the second
    // run stops only if the count starts again at zero.
    host_.pumps = 0;
    e.QxTestStreamLoop(true);
    EXPECT_EQ(bufferOrder().front(), 0);
}

// Lets two calls of the named operation succeed and the third fail. Three transfers have then been
// started, whether it is the transfer or the wait that fails.
TEST_P(StreamingFake, StreamErrorsEndTheRunWithTheirTexts) {
    struct Case {
        const char* operation;
        int32_t status;
        const char* text; // null: the error report of the status
        const char* caption;
        // The stream's own statuses end the run but leave continuous mode on; a status reported as
        // an ordinary transfer error switches it off.
        bool continuousAfter;
    };
    const Case cases[] = {
        {"QxStmGetTransferStatus", -804, "Stream transfer timeout.", "Error", true},
        {"QxStmGetTransferStatus", -800, "Stream transfer Aborted.", "Error", true},
        {"QxStmGetTransferStatus", -801, "Stream FIFO Full. Data Error", "Error", true},
        {"QxStmGetTransferStatus", -8, nullptr, "Error transfer (Channel 1)", false},
        {"QxStmTransferToBuffer", -8, nullptr, "Error transfer (Channel 1)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.status));
        engine_.reset();
        QxSsmFakeReset();
        // startStreaming requires an empty message list and, unlike start, does not clear it.
        host_.messages.clear();
        startStreaming();
        QxTestEngine& e = *engine_;
        QxSsmFakeScriptStream(kHandle, c.operation, 2, c.status);
        e.continuous = true;
        e.QxTestStreamLoop(false);
        ASSERT_EQ(host_.messages.size(), 1u);
        if (c.text != nullptr)
            EXPECT_EQ(host_.messages[0].text, c.text);
        else
            EXPECT_NE(host_.messages[0].text.find("(-8)"), std::string::npos);
        EXPECT_EQ(host_.messages[0].caption, c.caption);
        EXPECT_EQ(e.continuous, c.continuousAfter);
        EXPECT_EQ(callsOf("QxStmTransferToBuffer").size(), 3u);
        EXPECT_EQ(callsOf("QxDo").back().Args[0], 4);
        EXPECT_EQ(e.statusText, "Ready");
    }
}

// Both refusals must come before the first transfer, yet the run still ends with the abort action
// and the status text back at Ready.
TEST_P(StreamingFake, SegmentsBeyondABufferOrMissingBuffersAreRefused) {
    startStreaming();
    QxTestEngine& e = *engine_;
    // With 24 holdoff and 32 tail samples the segment takes 2097264 bytes, just over the 2097152
    // named in the message.
    e.acquisition.Depth = 0x100000; // 2 MiB of samples plus the tail: more than a buffer
    e.QxTestStreamLoop(true);
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].caption, "Error");
    EXPECT_NE(host_.messages[0].text.find("2097152"), std::string::npos) << host_.messages[0].text;
    EXPECT_TRUE(callsOf("QxStmTransferToBuffer").empty());
    EXPECT_EQ(e.statusText, "Ready");
    EXPECT_EQ(callsOf("QxDo").back().Args[0], 4);

    host_.messages.clear();
    e.acquisition.Depth = 1000;
    // Buffer 1 would first be needed by the third transfer, but no transfer starts at all: the
    // buffers are checked before the run.
    e.streamBuffers[1] = nullptr;
    e.QxTestStreamLoop(true);
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].caption, "Error");
    EXPECT_TRUE(callsOf("QxStmTransferToBuffer").empty());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, StreamingFake, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Api" : "Direct"; });

} // namespace
} // namespace zarn::qxtest
