// The sub-channel stage over a square wave, its boundaries found by the waveform server's own
// point search: reference points, edges after them, offsets, swapped and missing ends.

#include "scope/app/model/sub_stage.h"
#include "scope/app/model/tests/chain_fixture.h"

#include <cmath>

namespace {
using namespace vtchain::test;
using zarn::com::ComPtr;

// 64 samples, trigger at sample 16, 1 us apart; high (800) for i mod 16 in 4 ... 11.
int32_t square(int32_t, int64_t i) {
    return i % 16 >= 4 && i % 16 < 12 ? 800 : -800;
}

class SubChannel : public ChainTest {
protected:
    void SetUp() override {
        ChainTest::SetUp();
        SourceShape shape;
        shape.length = 64;
        shape.pre = 16;
        source_ = makeSource(shape, square);
        IZarnBuffer* o = source_->BufferObject();
        ASSERT_NE(o, nullptr);
        o->put_Resolution(1000);
        o->put_Polarity(0); // natural: a positive code is a positive level
        o->put_Min(-1);
        o->put_Max(1);
        o->BufferChanged();
    }
    // Cuts with the two conditions; the stage's samples and header.
    std::vector<int32_t> cut(const VTSubChannelCondition& start, const VTSubChannelCondition& end,
                             VTBufferHeader* h) {
        start_ = start;
        end_ = end;
        stage_ = std::make_unique<VTSubBuffer>(&start_, &end_, source_.get());
        EXPECT_TRUE(requestPublished(*stage_, 1));
        return samplesOf(*stage_, h);
    }
    // The position the server's point search gives, from a range of its own.
    double serverPoint(PointType reference, int count, PointType type, enumRefType kind) {
        ComPtr<IRanges> ranges;
        ComPtr<IRange> range;
        IZarnBuffer* o = source_->BufferObject();
        double s = 0, f = 0;
        o->get_Start(&s);
        o->get_Finish(&f);
        if (FAILED(o->get_Range(99, range.out())) || !range) { // one range of its own, kept
            EXPECT_EQ(o->get_Ranges(ranges.out()), S_OK);
            EXPECT_EQ(ranges->Add(99, s, f, range.out()), S_OK);
        }
        ComPtr<IZarnPoint> ref, found;
        EXPECT_EQ(range->FindPoint(0, reference, rtNone, nullptr, ref.out()), S_OK);
        EXPECT_EQ(range->FindPoint(count, type, kind, ref.get(), found.out()), S_OK);
        double p = 0;
        found->get_Position(&p);
        return p;
    }
    std::vector<int32_t> sourceSamples(int64_t from, int64_t count) {
        std::vector<int32_t> all = samplesOf(*source_);
        return std::vector<int32_t>(all.begin() + from, all.begin() + from + count);
    }
    std::unique_ptr<IDirectVelotraceBuffer> source_;
    VTSubChannelCondition start_, end_;
    std::unique_ptr<VTSubBuffer> stage_;
};

TEST_F(SubChannel, ReferencePointsAlone) {
    VTBufferHeader h{};
    // The trigger at both ends: one sample, the one at the trigger.
    EXPECT_EQ(cut({2, 0, 0, 0}, {2, 0, 0, 0}, &h), sourceSamples(16, 1));
    // Source start to source end: the whole record.
    EXPECT_EQ(cut({1, 0, 0, 0}, {3, 0, 0, 0}, &h), samplesOf(*source_));
    // An end before the start is swapped.
    EXPECT_EQ(cut({3, 0, 0, 0}, {1, 0, 0, 0}, &h), samplesOf(*source_));
    // A start moved before the first sample is held there.
    EXPECT_EQ(cut({1, 0, 0, -5}, {2, 0, 0, 0}, &h), sourceSamples(0, 18));
    // Shifts count in samples.
    EXPECT_EQ(cut({2, 0, 0, 2}, {2, 0, 0, 6}, &h), sourceSamples(18, 5));
    EXPECT_EQ(h.PreTrigger, -2);
}

TEST_F(SubChannel, EdgesPeaksAndTroughsAfterTheReference) {
    struct Row {
        VTSubChannelCondition start, end;
        PointType startType, endType;
        enumRefType startKind, endKind;
    } rows[] = {
        {{2, 4, 1, 0}, {2, 5, 1, 0}, ptUp, ptDown, rtMiddleReference, rtMiddleReference},
        {{2, 6, 2, 0}, {2, 6, 3, 0}, ptCross, ptCross, rtMiddleReference, rtMiddleReference},
        {{1, 4, 2, 1}, {3, 0, 0, 0}, ptUp, ptEnd, rtMiddleReference, rtNone},
        {{2, 7, 1, 0}, {2, 8, 2, 0}, ptTop, ptBottom, rtNone, rtNone},
    };
    for (const Row& r : rows) {
        const PointType startRef = r.start.Ref == 1 ? ptStart : ptTrig;
        double a =
            serverPoint(startRef, r.start.Count, r.startType, r.startKind) + r.start.Offset * 1e-6;
        double b = r.end.Cond == 0 ? 48e-6 // the source's end
                                   : serverPoint(ptTrig, r.end.Count, r.endType, r.endKind);
        ASSERT_LE(a, b);
        const int64_t aPs = std::llround(a * 1e12), bPs = std::llround(b * 1e12);
        const int64_t first = aPs / 1000000 - (aPs < 0 ? 1 : 0);
        const int64_t last = (bPs + 999999) / 1000000;
        const int64_t length = std::min<int64_t>(last - first + 1, 64);
        const int64_t offset = std::min<int64_t>((aPs + 16000000) / 1000000, 64 - length);
        VTBufferHeader h{};
        const std::vector<int32_t> got = cut(r.start, r.end, &h);
        EXPECT_EQ(got, sourceSamples(offset, length))
            << "start cond " << r.start.Cond << " end cond " << r.end.Cond;
        EXPECT_EQ(h.PreTrigger, -first);
    }
    // The first rise to the first fall after the trigger holds the whole high part.
    VTBufferHeader h{};
    const std::vector<int32_t> pulse = cut({2, 4, 1, 0}, {2, 5, 1, 0}, &h);
    EXPECT_EQ(std::count(pulse.begin(), pulse.end(), 800), 8);
}

TEST_F(SubChannel, AMissingEdgeGivesNoResult) {
    VTBufferHeader h{};
    const std::vector<int32_t> none = cut({2, 4, 9, 0}, {3, 0, 0, 0}, &h); // two rises follow
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(h.RecordLength, 0);
}

TEST_F(SubChannel, ConditionsAreReadAtEveryPass) {
    VTBufferHeader h{};
    ASSERT_EQ(cut({2, 0, 0, 0}, {2, 0, 0, 3}, &h).size(), 4u);
    end_.Offset = 9; // what the page does, then the next request
    ASSERT_TRUE(eventually([&] {
        stage_->SetStale();
        stage_->RequestData(static_cast<int32_t>(stage_->FilledKeyValue() + 1), 0);
        return samplesOf(*stage_).size() == 10u;
    }));
}

} // namespace
