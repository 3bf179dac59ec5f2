// The per-channel record: what its assignment takes over and what it keeps.
#include "source_fixture.h"
#include "util/plenvarui/local_chan_state.h"

namespace plenvarui::test {
namespace {

TEST_F(SourceTest, AssignmentTakesReferencesAndValuesAndKeepsOwnPoints) {
    ComPtr<IChanSrcSimpleInit> init;
    ASSERT_EQ(CChanSrcSimple::create<CChanSrcSimple>(init), S_OK);
    auto source = init.query<IScopePlenvarChannelSource>();
    // Release returns the count that remains, so a matched AddRef and Release reads the current
    // count without changing it.
    auto refs = [&] {
        source->AddRef();
        return source->Release();
    };
    ULONG before = refs();
    {
        CLocalChanState fresh;
        EXPECT_EQ(fresh.sourceId, kNoId);
        EXPECT_EQ(fresh.channelIndex, kNoId);
        EXPECT_EQ(fresh.color, 0xFFFFFFu);
        EXPECT_EQ(fresh.lastColumnX, -1);
        EXPECT_FALSE(fresh.hidden());

        CLocalChanState a;
        a.source = source;
        a.sourceId = 3;
        a.channelIndex = 1;
        a.color = 0x123456;
        a.setHidden(true);
        a.totalSamples = 99;
        CLocalChanState b;
        ASSERT_TRUE(b.points.reserve(4));
        b.points.count = 2;
        b.points.entries[1].x = 7;
        // Assignment shares the source and copies the plain values, but the point buffer stays
        // with its owner: b keeps its two points although a has none.
        b = a;
        // One reference more for a and one for b.
        EXPECT_EQ(refs(), before + 2);
        EXPECT_EQ(b.sourceId, 3u);
        EXPECT_EQ(b.color, 0x123456u);
        EXPECT_TRUE(b.hidden());
        EXPECT_EQ(b.totalSamples, 99u);
        EXPECT_EQ(b.points.count, 2u);
        EXPECT_EQ(b.points.entries[1].x, 7);
        // Reserved entries that were not written carry x = -1 and an empty value.
        EXPECT_EQ(b.points.entries[0].x, -1);
        EXPECT_EQ(b.points.entries[0].value.vt, VT_EMPTY);
    }
    // Both records have been destroyed by now, and each gave back its reference.
    EXPECT_EQ(refs(), before);
}

} // namespace
} // namespace plenvarui::test
