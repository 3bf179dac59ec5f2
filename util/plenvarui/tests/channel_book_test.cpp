// Source and channel bookkeeping over sources whose answers the case sets.
#include "source_fixture.h"
#include "util/plenvarui/channel_book.h"
#include "util/plenvarui/sample_buffer_cache.h"

namespace plenvarui::test {
namespace {

// A source without data: the book only needs its counts, type and layout flag. Cases change the
// public fields, even after the source was added, to make it answer differently.
class FakeSource final : public zarn::com::ObjectBase<IScopePlenvarChannelSource> {
public:
    uint32_t channels = 1;
    uint64_t total = 100;
    bool countFails = false;
    HRESULT GetChannelSourceName(BSTR* out) override { return copyName(out); }
    // The count is written even when the call fails, so a book that looked at the value and
    // ignored the result would wrongly accept the source.
    HRESULT GetChannelCount(uint32_t* v) override {
        *v = channels;
        return countFails ? E_FAIL : S_OK;
    }
    HRESULT GetChannelSampleType(uint32_t, VARTYPE* vt) override {
        *vt = VT_I2;
        return S_OK;
    }
    HRESULT GetTotalSampleCount(uint32_t, uint64_t* v) override {
        *v = total;
        return S_OK;
    }
    HRESULT IsSampleInterleavedData(VARIANT_BOOL* v) override {
        *v = static_cast<VARIANT_BOOL>(channels > 1);
        return S_OK;
    }
    HRESULT RefreshTotalSampleCount(uint32_t) override { return E_NOTIMPL; }
    HRESULT GetChannelData(uint32_t, uint64_t, uint32_t, VARIANT*, uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT GetSampleValue(uint32_t, uint64_t, VARIANT*) override { return E_NOTIMPL; }
    HRESULT ResizeSourceSampleCount(uint32_t) override { return E_NOTIMPL; }

private:
    static HRESULT copyName(BSTR* out) {
        *out = SysAllocString(u"fake");
        return S_OK;
    }
};

// Creation yields the interface, so the pointer is cast back to the concrete class to reach its
// settable fields.
ComPtr<FakeSource> fake(uint32_t channels, uint64_t total = 100) {
    ComPtr<IScopePlenvarChannelSource> s;
    EXPECT_EQ(FakeSource::create<FakeSource>(s), S_OK);
    auto* f = static_cast<FakeSource*>(s.get());
    f->channels = channels;
    f->total = total;
    return ComPtr<FakeSource>(f);
}

// Reads the book's own records and does not ask the source, so it shows which ids were really
// handed out or left behind.
std::vector<uint32_t> channelIds(const ChannelBook& book, uint32_t sourceId) {
    std::vector<uint32_t> ids;
    for (const auto& [id, record] : book.channels())
        if (record.sourceId == sourceId)
            ids.push_back(id);
    return ids;
}

// Steps: "+n" adds a source of n channels, "+n/m" with a reserve of m, "-s" removes source s
// the way the control does (remembering its ids, resetting when it was the only one).
void run(ChannelBook& book, const std::string& step, std::vector<ComPtr<FakeSource>>& keep,
         uint32_t* lastId) {
    if (step[0] == '+') {
        // The conversion stops at the slash: "+2/4" yields 2 here and 4 for the reserve below,
        // which stays 0 without a slash.
        uint32_t n = std::stoul(step.substr(1));
        uint32_t reserve = 0;
        if (auto slash = step.find('/'); slash != std::string::npos)
            reserve = std::stoul(step.substr(slash + 1));
        // Holding every source here keeps it alive through the scenario, whatever the book does
        // with its own reference.
        keep.push_back(fake(n));
        ASSERT_EQ(book.add(keep.back().get(), nullptr, reserve, lastId), S_OK);
    } else {
        uint32_t id = std::stoul(step.substr(1));
        uint32_t first = kNoId;
        // The first channel id has to be looked up before the removal, because the records that
        // answer the question go away with the source.
        book.firstChannelIdForSource(id, &first);
        book.rememberForReuse(id, first);
        if (book.sourceCount() == 1)
            book.reset();
        else
            book.removeSource(id);
    }
}

// One row of the id table: the steps to run and the ids that the last added source must end up
// with.
struct IdCase {
    std::vector<std::string> steps;
    uint32_t sourceId;                // of the last source added
    std::vector<uint32_t> channelIds; // of that source
};

// Names each row by its steps, so the listed test names stay the same from run to run.
void PrintTo(const IdCase& c, std::ostream* os) {
    for (const auto& step : c.steps)
        *os << step << ' ';
}

class IdScenarios : public SourceTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(IdScenarios, HandOutTheExpectedIds) {
    ChannelBook book;
    std::vector<ComPtr<FakeSource>> keep;
    uint32_t last = kNoId;
    for (const auto& step : GetParam().steps)
        run(book, step, keep, &last);
    // Only adding steps write this id, so it belongs to the last source added even if a removal
    // came after it.
    EXPECT_EQ(last, GetParam().sourceId);
    EXPECT_EQ(channelIds(book, last), GetParam().channelIds);
}

// With "+2/4" the first source uses channels 0 and 1 but holds ids up to 3, so the next one starts
// at 4. In "+2 +2 -0 +2/3" the returning source would need 0, 1 and 2, but 2 belongs to source 1,
// so it gets new ids 4 and 5 as source 2. In the last row ids 0 to 3 are spoken for when source 0
// comes back, yet the source after it starts at 5.
INSTANTIATE_TEST_SUITE_P(
    Table, IdScenarios,
    ::testing::Values(IdCase{{"+2", "+3"}, 1, {2, 3, 4}}, IdCase{{"+2/4", "+1"}, 1, {4}},
                      IdCase{{"+2", "+2", "-0", "+2"}, 0, {0, 1}},
                      IdCase{{"+2", "-0", "+3"}, 0, {0, 1, 2}},
                      // The remembered ids are taken only when all of them are free.
                      IdCase{{"+1", "+1", "-0", "+2"}, 2, {2, 3}},
                      IdCase{{"+2", "+2", "-0", "+2/3"}, 2, {4, 5}},
                      // A reused source still advances the counter past its reserve.
                      IdCase{{"+2/3", "+1", "-0", "+2/3", "+1"}, 2, {5}}));

TEST_F(SourceTest, QueriesAnswerByIdsAndRefuseNone) {
    ChannelBook book;
    // Two and three channels put ids 0 and 1 in source 0 and 2 to 4 in source 1, which makes 5 the
    // first unknown channel id.
    auto a = fake(2), b = fake(3);
    ASSERT_EQ(book.add(a.get(), nullptr, 0, nullptr), S_OK);
    ASSERT_EQ(book.add(b.get(), nullptr, 0, nullptr), S_OK);
    uint32_t v = 0;
    ASSERT_EQ(book.firstChannelIdForSource(1, &v), S_OK);
    EXPECT_EQ(v, 2u);
    ASSERT_EQ(book.sourceIdFromChannelId(4, &v), S_OK);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(book.sourceIdFromChannelId(5, &v), E_NOINTERFACE);
    // Both arguments are bad, and E_INVALIDARG shows that the id is checked before the pointer.
    EXPECT_EQ(book.sourceIdFromChannelId(kNoId, nullptr), E_INVALIDARG);
    EXPECT_EQ(book.firstChannelIdForSource(1, nullptr), E_POINTER);
    ComPtr<IScopePlenvarChannelSource> got;
    EXPECT_EQ(book.getSource(kNoId, got.out()), E_INVALIDARG);
    EXPECT_EQ(book.getSource(7, got.out()), E_NOINTERFACE);
    ASSERT_EQ(book.getSource(1, got.out()), S_OK);
    EXPECT_EQ(got.get(), static_cast<IScopePlenvarChannelSource*>(b.get()));

    auto c = fake(1);
    ASSERT_EQ(book.add(c.get(), nullptr, 0, nullptr), S_OK);
    // The nines mark slots that the book must leave alone when the caller has less room than there
    // are ids.
    uint32_t size = 0, ids[3] = {9, 9, 9};
    // A null array turns the call into a question for the number of ids.
    ASSERT_EQ(book.enumSourceIds(&size, nullptr), S_OK);
    EXPECT_EQ(size, 3u);
    size = 1;
    // With room for one of three ids the book fills that slot, answers S_FALSE and reports the
    // number written, not the number it has.
    EXPECT_EQ(book.enumSourceIds(&size, ids), S_FALSE);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], 9u);
    EXPECT_EQ(size, 1u);
    size = 3;
    EXPECT_EQ(book.enumSourceIds(&size, ids), S_OK);
    EXPECT_EQ(ids[2], 2u);
}

TEST_F(SourceTest, AddRefusesSourcesWithoutChannelsAndRecordsWhatSourcesSay) {
    ChannelBook book;
    EXPECT_EQ(book.add(nullptr, nullptr, 0, nullptr), E_POINTER);
    auto none = fake(0);
    // A source that reports success but zero channels is refused too, since it would hold a source
    // id with no channel behind it.
    EXPECT_EQ(book.add(none.get(), nullptr, 0, nullptr), E_FAIL);
    auto failing = fake(2);
    failing->countFails = true;
    EXPECT_EQ(book.add(failing.get(), nullptr, 0, nullptr), E_FAIL);
    // None of the refused sources may leave a partial record behind.
    EXPECT_EQ(book.sourceCount(), 0u);

    auto s = fake(3, 500);
    uint32_t id = kNoId;
    ASSERT_EQ(book.add(s.get(), nullptr, 0, &id), S_OK);
    EXPECT_EQ(book.maxSampleCount(), 500u);
    const auto& channels = book.channels();
    ASSERT_EQ(channels.size(), 3u);
    // Ids 0 and 1 have colours of their own, and id 2 already falls back to the white default.
    EXPECT_EQ(channels.at(0).color, 0x00FF00u);
    EXPECT_EQ(channels.at(1).color, 0xFF0000u);
    EXPECT_EQ(channels.at(2).color, 0xFFFFFFu);
    EXPECT_EQ(channels.at(2).channelIndex, 2u);
    EXPECT_TRUE(channels.at(2).interleaved);
    EXPECT_EQ(channels.at(2).sampleType, VT_I2);
}

TEST_F(SourceTest, RemovalTakesOutExactlyTheSourcesRecordsEvenWhenItGrew) {
    ChannelBook book;
    auto a = fake(2), b = fake(2);
    ASSERT_EQ(book.add(a.get(), nullptr, 0, nullptr), S_OK);
    ASSERT_EQ(book.add(b.get(), nullptr, 0, nullptr), S_OK);
    // Removing as many ids as the source now reports would erase 0 to 3 and so take channels 2 and
    // 3 from source 1. The book has to go by the source id in its records instead.
    a->channels = 4; // now reports more channels than it was given ids for
    book.removeSource(0);
    EXPECT_EQ(channelIds(book, 1), (std::vector<uint32_t>{2, 3}));
    EXPECT_TRUE(channelIds(book, 0).empty());
    EXPECT_FALSE(book.hasSource(0));
    EXPECT_EQ(book.maxSampleCount(), 100u);
}

TEST_F(SourceTest, RefreshFollowsGrowthAndColoursOutliveAReset) {
    ChannelBook book;
    EXPECT_EQ(book.refresh(kNoId), S_FALSE);
    auto a = fake(1, 10), b = fake(1, 20);
    ASSERT_EQ(book.add(a.get(), nullptr, 0, nullptr), S_OK);
    ASSERT_EQ(book.add(b.get(), nullptr, 0, nullptr), S_OK);
    EXPECT_EQ(book.refresh(5), E_INVALIDARG);
    // The book keeps the counts it was told, so the new total shows only after a refresh; the
    // largest count then moves from source 1's 20 to 50.
    a->total = 50;
    ASSERT_EQ(book.refresh(0), S_OK);
    EXPECT_EQ(book.maxSampleCount(), 50u);
    EXPECT_EQ(book.channels().at(0).totalSamples, 50u);

    bool layout = true;
    // The flag comes back true for an id that has a channel and false for one that has none,
    // though the colour is kept in both cases.
    book.setChannelColor(1, 0x123456, &layout);
    EXPECT_TRUE(layout);
    book.setChannelColor(7, 0x654321, &layout); // an id without a channel keeps it too
    EXPECT_FALSE(layout);
    ASSERT_EQ(book.setChannelHidden(1, true, 0, &layout), S_OK);
    EXPECT_TRUE(layout);
    // Hiding a channel that is already hidden changes nothing and must not ask for a new layout.
    ASSERT_EQ(book.setChannelHidden(1, true, 0, &layout), S_OK);
    EXPECT_FALSE(layout);
    // Channel 0 has 50 samples, so a page that starts at 60 shows no part of it.
    ASSERT_EQ(book.setChannelHidden(0, true, 60, &layout), S_OK);
    EXPECT_FALSE(layout); // nothing of it is on the page
    EXPECT_EQ(book.setChannelHidden(9, true, 0, &layout), E_NOINTERFACE);
    EXPECT_FALSE(book.isChannelHidden(9));

    // Sources and counts go, but colours are kept by id: even id 7, which never had a channel,
    // still has its own, while id 8 gets the default.
    book.reset();
    EXPECT_EQ(book.sourceCount(), 0u);
    EXPECT_EQ(book.maxSampleCount(), 0u);
    EXPECT_EQ(book.channelColor(1), 0x123456u);
    EXPECT_EQ(book.channelColor(7), 0x654321u);
    EXPECT_EQ(book.channelColor(8), 0xFFFFFFu);
}

TEST_F(SourceTest, SampleBuffersAreKeptPerElementSizeAndGrown) {
    SampleBufferCache cache;
    SAFEARRAY* a = nullptr;
    SAFEARRAY* b = nullptr;
    EXPECT_EQ(cache.get(VT_BSTR, 10, &a), E_NOTIMPL);
    ASSERT_EQ(cache.get(VT_I2, 10, &a), S_OK);
    // Asking for 10 elements allocates 14; the four spare ones let slightly larger requests reuse
    // the array, such as the 14 below.
    EXPECT_EQ(a->rgsabound[0].cElements, 14u);
    ASSERT_EQ(cache.get(VT_UI2, 14, &b), S_OK);
    EXPECT_EQ(a, b); // same element size, large enough
    // VT_R4 has four bytes per element against two, so it needs a buffer of its own although the
    // count would fit.
    ASSERT_EQ(cache.get(VT_R4, 14, &b), S_OK);
    EXPECT_NE(a, b);
    // One element more than the two-byte buffer holds makes it grow, again with four to spare: 15
    // + 4 = 19.
    ASSERT_EQ(cache.get(VT_I2, 15, &b), S_OK);
    EXPECT_EQ(b->rgsabound[0].cElements, 19u);
}

} // namespace
} // namespace plenvarui::test
