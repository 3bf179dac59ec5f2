// The averaging stage over a source rewritten acquisition by acquisition; expected results
// are the integer means and sums of the acquisitions as the test keeps them.

#include "scope/app/model/average_stage.h"
#include "scope/app/model/tests/chain_fixture.h"

namespace {
using namespace vtchain::test;
using namespace std::chrono_literals;

// Acquisition a of a record: sample i of record r.
int32_t sample(int a, int32_t r, int64_t i) {
    return static_cast<int32_t>(a * 100 + r * 10 + i * (a % 3 + 1) - 7);
}

class Averaging : public ChainTest {
protected:
    // The source holds acquisition 1; the stage's first pass takes it.
    void build(const SourceShape& shape, const VTControlVertAvgInfo& settings) {
        source_ = makeSource(shape, [](int32_t r, int64_t i) { return sample(1, r, i); });
        stage_ = std::make_unique<VTAvgBuffer>(source_.get(), settings);
        ASSERT_TRUE(eventually([&] { return stage_->ProducedEvent().isSet(); }));
        std::this_thread::sleep_for(400ms); // both first passes are over
        acquisitions_ = 1;
    }
    // The next acquisition; true when the stage published a result for it.
    bool acquire(const Codes& codes = {}) {
        ++acquisitions_;
        const int a = acquisitions_;
        rewrite(
            *source_, codes ? codes : [a](int32_t r, int64_t i) { return sample(a, r, i); });
        const uint64_t before = stage_->ComputedPasses();
        stage_->RequestData(acquisitions_, 0);
        EXPECT_TRUE(eventually(
            [&] { return stage_->ComputedPasses() > before && stage_->DoneEvent().isSet(); }));
        return stage_->FilledKeyValue() == keyOf(acquisitions_);
    }
    std::unique_ptr<IDirectVelotraceBuffer> source_;
    std::unique_ptr<VTAvgBuffer> stage_;
    int acquisitions_ = 0;
};

VTControlVertAvgInfo settings(int64_t depth, uint32_t count, int32_t method, bool running) {
    VTControlVertAvgInfo s;
    s.Depth = depth;
    s.Start = 0;
    s.NumAcq = count;
    s.AverageMethod = method;
    s.Running = running;
    return s;
}

// The mean (truncating) of acquisitions first ... last of record 0.
std::vector<int32_t> mean(int first, int last, int64_t length) {
    std::vector<int32_t> out(length);
    for (int64_t i = 0; i < length; ++i) {
        int64_t sum = 0;
        for (int a = first; a <= last; ++a)
            sum += sample(a, 0, i);
        out[i] = static_cast<int32_t>(sum / (last - first + 1));
    }
    return out;
}

TEST_F(Averaging, OneAcquisitionIsPublishedUnchanged) {
    SourceShape shape;
    build(shape, settings(16, 1, 0, false));
    EXPECT_EQ(samplesOf(*stage_), mean(1, 1, 16));
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(acquire());
        EXPECT_EQ(samplesOf(*stage_), mean(acquisitions_, acquisitions_, 16));
    }
}

TEST_F(Averaging, ARunningAverageMeansTheLastAcquisitions) {
    SourceShape shape;
    build(shape, settings(16, 4, 0, true));
    EXPECT_EQ(samplesOf(*stage_), mean(1, 1, 16));
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(acquire()); // published after every acquisition
        const int last = acquisitions_;
        EXPECT_EQ(samplesOf(*stage_), mean(std::max(1, last - 3), last, 16)) << "after " << last;
    }
}

TEST_F(Averaging, CoAddPublishesTheSumOfACompleteSetWithItsScale) {
    SourceShape shape;
    shape.scale = 0.5;
    build(shape, settings(16, 3, 1, false));
    EXPECT_FALSE(acquire()); // two acquisitions: nothing shown yet
    EXPECT_TRUE(acquire());
    VTBufferHeader h{};
    const std::vector<int32_t> sum = samplesOf(*stage_, &h);
    ASSERT_EQ(sum.size(), 16u);
    for (int64_t i = 0; i < 16; ++i)
        EXPECT_EQ(sum[i], sample(1, 0, i) + sample(2, 0, i) + sample(3, 0, i));
    EXPECT_DOUBLE_EQ(h.Scale, 1.5); // three times the source's
    EXPECT_FALSE(acquire());        // the fourth starts a new sum
    EXPECT_FALSE(acquire());
    EXPECT_TRUE(acquire());
    const std::vector<int32_t> next = samplesOf(*stage_);
    EXPECT_EQ(next[5], sample(4, 0, 5) + sample(5, 0, 5) + sample(6, 0, 5));
}

TEST_F(Averaging, CoAddSumsAreHeldWithinTheirRange) {
    SourceShape shape;
    build(shape, settings(4, 3, 1, false));
    const Codes large = [](int32_t, int64_t i) { return i % 2 ? -2000000000 : 2000000000; };
    ASSERT_FALSE(acquire(large));
    ASSERT_TRUE(acquire(large));
    const std::vector<int32_t> held = samplesOf(*stage_);
    // Twice 2e9 passes 32 bits: held, not wrapped.
    EXPECT_EQ(held[0], 2147483647);
    EXPECT_EQ(held[1], -2147483647);
}

TEST_F(Averaging, TheWindowIsClampedToTheSourceRecord) {
    SourceShape shape;
    shape.pre = 2;
    shape.offsetMv = 500; // window of 1 V half range around 0.5 V
    VTControlVertAvgInfo s = settings(100, 1, 0, false);
    s.Start = -10;
    build(shape, s);
    const VTControlVertAvgInfo active = stage_->ActiveSettings();
    EXPECT_EQ(active.Start, -2); // the first sample of the record
    EXPECT_EQ(active.Depth, 16); // up to the record's end
    VTBufferHeader h{};
    EXPECT_EQ(samplesOf(*stage_, &h), mean(1, 1, 16));
    EXPECT_EQ(h.PreTrigger, 2);
    double min = 0, max = 0;
    stage_->BufferObject()->get_Min(&min);
    stage_->BufferObject()->get_Max(&max);
    EXPECT_DOUBLE_EQ(min, -0.5);
    EXPECT_DOUBLE_EQ(max, 1.5);
}

TEST_F(Averaging, RecordsOfMultipleRecordSources) {
    SourceShape shape;
    shape.records = 3;
    shape.length = 8;
    // A record number past the last uses the last.
    VTControlVertAvgInfo s = settings(8, 2, 0, true);
    s.RecNum = 7;
    build(shape, s);
    EXPECT_EQ(stage_->ActiveSettings().RecNum, 2u);
    ASSERT_TRUE(acquire());
    std::vector<int32_t> out = samplesOf(*stage_);
    ASSERT_EQ(out.size(), 8u);
    for (int64_t i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], (sample(1, 2, i) + sample(2, 2, i)) / 2);

    // Averaging the records: a count above the record count takes all records.
    VTControlVertAvgInfo all = settings(8, 5, 0, false);
    all.AvgOnMulRec = true;
    stage_->SetSettings(all);
    ASSERT_TRUE(acquire());
    EXPECT_EQ(stage_->ActiveSettings().NumAcq, 3u);
    out = samplesOf(*stage_);
    for (int64_t i = 0; i < 8; ++i) {
        const int a = acquisitions_;
        EXPECT_EQ(out[i], (sample(a, 0, i) + sample(a, 1, i) + sample(a, 2, i)) / 3) << i;
    }
}

TEST_F(Averaging, TheSettingsRecordKeepsItsRules) {
    VTControlVertAvgInfo a = settings(10, 4, 0, false);
    a.RecNum = 3;
    a.count = 9;
    a.ResetCount = true;
    VTControlVertAvgInfo b;
    b = a; // the stage's assignment: no record number without Running, count cleared
    EXPECT_EQ(b.RecNum, 0u);
    EXPECT_EQ(b.count, 0);
    EXPECT_FALSE(b.ResetCount);
    EXPECT_FALSE(b != a && false);
    EXPECT_TRUE(a != b); // the left record's restart request counts
    EXPECT_FALSE(b != a);
    b.count = 4;
    EXPECT_TRUE(b.IsComplete());
    const VTControlVertAvgInfo copy(a); // the copy constructor copies every field
    EXPECT_EQ(copy.RecNum, 3u);
    EXPECT_EQ(copy.count, 9);
}

} // namespace
