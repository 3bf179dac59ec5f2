// A channel's ASCII export and signal-file save: a real file channel and plain stages with
// time stamps, the header block, the value and time forms, the current-record form, and the
// refusal of a channel without data.
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/tests/setup_fixture.h"

namespace {
using namespace vtmodel::test;

// Saves channels as ASCII text and as signal files, then reads the results back and compares
// header lines, sample lines and single samples. A channel comes either from a signal file written
// into the setup folder or from plain(), which fills a stage by hand and attaches a channel to it.
// The text is cut into lines here, so the tests address the 13 header lines as 0 to 12 and the
// samples from 13 on. The attached channel works on a raw pointer to the fixture's stage, so the
// stage has to outlive it.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        // Text after the last CR LF is kept as a line of its own. Text that ends in CR LF gives no
        // empty last entry, which keeps counts such as 13 + 3000 exact.
        if (end == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

class ChannelExport : public SetupTest {
protected:
    void TearDown() override {
        // The channel goes before the stage it points to, and both go before the base fixture is
        // torn down.
        channel_.reset();
        stage_.reset();
        SetupTest::TearDown();
    }
    // A channel over a plain stage: `records` of `length`, `periodPs` apart, raw values(r, i).
    VTChannel& plain(int32_t records, int64_t length, int64_t pre, int64_t periodPs,
                     const std::function<int32_t(int64_t)>& values) {
        stage_ = std::make_unique<IDirectVelotraceBuffer>();
        EXPECT_TRUE(stage_->AllocateSamples(records, length, pre, periodPs));
        VTBufferHeader& h = stage_->Header();
        h.SampleBits = 12;
        h.Resolution = -1000;
        h.InputRangeMv = 2000;
        // The callback gets one flat index over all records: record r, sample s is r * length + s.
        // With length 4, record 2 therefore starts at index 8.
        for (int64_t i = 0; i < records * length; ++i)
            h.Data[i] = values(i);
        channel_ = std::make_unique<VTChannel>();
        channel_->AttachBuffer(stage_.get());
        // The refresh is paired with an Unlock of the same mode, so the channel is handed to the
        // test without the shared lock.
        EXPECT_TRUE(channel_->RefreshFromBuffer(kLockShared));
        channel_->Unlock(kLockShared);
        return *channel_;
    }
    std::unique_ptr<IDirectVelotraceBuffer> stage_;
    std::unique_ptr<VTChannel> channel_;
};

TEST_F(ChannelExport, AFileChannelWritesItsHeaderAndEveryRecord) {
    // Record r, sample i holds r * 1000 + i, so a value tells where it came from. The very first
    // sample is -1 instead, to show how a negative code is written.
    const std::string signal = writeSignal("three.sig", 3, 1000, 100, [](LONG r, LONGLONG i) {
        return i == 0 && r == 0 ? -1 : int32_t(r * 1000 + i);
    });
    VTChannel channel(nullptr, signal, nullptr);
    ASSERT_TRUE(channel.HasData());
    const std::string out = setupPath("three.asc");
    // The 0 asks for all records and the 4 for raw codes in hexadecimal; a last argument of 0
    // further down gives volts.
    ASSERT_TRUE(channel.SaveAsAscii(out, 0, 4));
    const std::string text = fileText(out);
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1); // CR LF line ends
    const std::vector<std::string> l = lines(text);
    ASSERT_EQ(l.size(), 13u + 3000u);
    // The start address is the 100 pre-trigger samples negated. With all records in one file the
    // segment number and the time stamp stay 0.
    const std::vector<std::string> head = {"----------------------",
                                           "Start address  = \t-100",
                                           "Data length    = \t1000",
                                           "Sample size    = \t2",
                                           "Sample res     = \t-1000", // natural polarity
                                           "Sample offset  = \t0",
                                           "Input range    = \t2000",
                                           "Dc offset      = \t0",
                                           "Segment count  = \t3",
                                           "Segment number = \t0",
                                           "Average count = \t1",
                                           "Time stamp     = \t0.00 microseconds",
                                           "----------------------"};
    for (size_t i = 0; i < head.size(); ++i)
        EXPECT_EQ(l[i], head[i]) << i;
    EXPECT_EQ(l[13], "0xFFFFFFFF");
    EXPECT_EQ(l[14], "0x00000001");
    EXPECT_EQ(l[13 + 1000], "0x000003E8"); // record 1, sample 0
    // The last line is record 2, sample 999: 2 * 1000 + 999 = 2999 = 0xBB7.
    EXPECT_EQ(l.back(), "0x00000BB7");

    // Volts: +-1 V over codes +-1000, natural polarity.
    ASSERT_TRUE(channel.SaveAsAscii(out, 0, 0));
    const std::vector<std::string> v = lines(fileText(out));
    // One volt is 1000 codes, so -1 gives -0.001000 and sample 500 gives +0.500000, with the plus
    // sign written out.
    EXPECT_EQ(v[13], "-0.001000");
    EXPECT_EQ(v[13 + 500], "+0.500000");
}

TEST_F(ChannelExport, TheTimeColumnAndTheCurrentRecordForm) {
    VTChannel& c = plain(5, 4, 1, 1000, [](int64_t i) { return int32_t(i); });
    VTBufferHeader& h = stage_->Header();
    // The header keeps a bare pointer into this vector, so it must stay in place and keep its size
    // while the channel reads stamps.
    std::vector<int64_t> stamps = {10, 20, 30, 40, 50};
    h.TimeStampsOn = 1;
    h.TimeStamps = stamps.data();
    stage_->BufferObject()->put_TimeStampInc(1e-6);
    stage_->BufferObject()->put_Records(5);
    c.SelectRecord(2, 0);
    ASSERT_EQ(c.GetCurrentRecord(), 2);
    // Records count from 1 here, and 0 answers like 1. Stamp 10 times an increment of 1e-6 s gives
    // 10 microseconds.
    EXPECT_DOUBLE_EQ(c.GetRecordTimeStamp(0), 10.0);
    EXPECT_DOUBLE_EQ(c.GetRecordTimeStamp(1), 10.0);
    EXPECT_DOUBLE_EQ(c.GetRecordTimeStamp(3), 30.0);

    const std::string out = setupPath("current.asc");
    // 0x8000 picks the current-record form and the low bits repeat index 2 selected above. The
    // header prints it counted from 1, as segment 3.
    ASSERT_TRUE(c.SaveAsAscii(out, 0x8000 | 2, 3));
    const std::vector<std::string> l = lines(fileText(out));
    ASSERT_EQ(l.size(), 13u + 4u);
    EXPECT_EQ(l[9], "Segment number = \t3");
    EXPECT_EQ(l[11], "Time stamp     = \t30.00 microseconds");
    // Samples are 1000 ps apart with one before the trigger, so time starts at -1 ns. Record 2
    // starts at raw value 2 * 4 = 8.
    EXPECT_EQ(l[13], "-0.000000001\t8");
    EXPECT_EQ(l[14], "0.000000000\t9");
    EXPECT_EQ(l[15], "0.000000001\t10");
    EXPECT_EQ(l[16], "0.000000002\t11");

    // The first record in the current form has no stamp.
    c.SelectRecord(0, 0);
    ASSERT_TRUE(c.SaveAsAscii(out, 0x8000, 1));
    const std::vector<std::string> first = lines(fileText(out));
    EXPECT_EQ(first[9], "Segment number = \t1");
    EXPECT_EQ(first[11], "Time stamp     = \t0.00 microseconds");
}

TEST_F(ChannelExport, AChannelWithoutDataIsRefusedWithoutAFile) {
    stage_ = std::make_unique<IDirectVelotraceBuffer>();
    channel_ = std::make_unique<VTChannel>();
    channel_->AttachBuffer(stage_.get());
    const std::string out = setupPath("none.asc");
    EXPECT_FALSE(channel_->SaveAsAscii(out, 0, 0));
    // The refusal has to come before the output is opened, or an empty file would be left behind.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(channel_->SaveToSignalFile(setupPath("none.sig"), false, false, false));
    EXPECT_FALSE(std::filesystem::exists(setupPath("none.sig")));
    ASSERT_EQ(prompts_->log.size(), 2u);
    for (const std::string& line : prompts_->log)
        EXPECT_NE(line.find("Sorry, there is no data to save."), std::string::npos) << line;
}

TEST_F(ChannelExport, ASignalFileSaveReadsBackAsAFileChannel) {
    const std::string signal =
        writeSignal("source.sig", 2, 50, 5, [](LONG r, LONGLONG i) { return int32_t(r + i); });
    VTChannel channel(nullptr, signal, nullptr);
    const std::string copy = setupPath("copy.sig");
    ASSERT_TRUE(channel.SaveToSignalFile(copy, false, false, false));
    VTChannel back(nullptr, copy, nullptr);
    ASSERT_TRUE(back.HasData());
    EXPECT_EQ(back.GetRecordCount(), 2);
    int32_t value = 0;
    // Record 1, sample 7 holds 1 + 7 = 8, while record 0 holds 7 there, so a mixed-up record would
    // show.
    ASSERT_EQ(back.GetSample(1, 7, &value), S_OK);
    EXPECT_EQ(value, 8);
    // A folder that is not there: the save fails with its message.
    EXPECT_FALSE(channel.SaveToSignalFile(setupPath("missing/copy.sig"), false, false, false));
    ASSERT_FALSE(prompts_->log.empty());
    EXPECT_NE(prompts_->log.back().find("Fail to save signal file"), std::string::npos);
}

} // namespace
