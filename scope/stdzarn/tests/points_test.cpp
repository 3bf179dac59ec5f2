// Points: the match rule, insertion by sorting, the finders and the cross-point search on
// small hand-analysed signals.
#include "scope/stdzarn/tests/signal_fixture.h"

namespace stdzarn::test {
namespace {

using PointsTest = SignalTest;

std::vector<double> walk(IZarnPoints* points, PointType type, enumRefType ref) {
    std::vector<double> found;
    double at = -1;
    for (;;) {
        ComPtr<IZarnPoint> p;
        if (FAILED(points->FindPointByPosition(at, type, ref, p.out()))) {
            EXPECT_FALSE(p);
            return found;
        }
        p->get_Position(&at);
        found.push_back(at);
    }
}

ComPtr<IZarnPoints> fivePoints(StdZarnTest& t) {
    auto points = [&] {
        ComPtr<IZarnPoints> p;
        EXPECT_EQ(CoCreateInstance(CLSID_ZarnPoints, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IZarnPoints), p.outVoid()),
                  S_OK);
        return p;
    }();
    (void)t;
    EXPECT_EQ(points->Add(5, 0, ptBottom, rtNone), S_OK);
    EXPECT_EQ(points->Add(1, 9, ptTop, rtNone), S_OK);
    EXPECT_EQ(points->Add(3, 5, ptUp, rtMiddleReference), S_OK);
    EXPECT_EQ(points->Add(2, 1, ptUp, rtLowReference), S_OK);
    EXPECT_EQ(points->Add(4, 9, ptDown, rtHighReference), S_OK);
    return points;
}

TEST_F(PointsTest, MatchRuleAcrossTypeMasksAndReferenceGroups) {
    ComPtr<IZarnPoints> points = fivePoints(*this);
    struct Row {
        PointType type;
        enumRefType ref;
        std::vector<double> positions;
    };
    const Row rows[] = {
        {ptCross, rtMiddleReference, {3}},
        {ptCross, rtLowHighReference, {2, 4}},
        {ptCross, rtLowMiddleHighReference, {2, 3, 4}},
        {ptUp, rtLowHighReference, {2}},
        {ptDown, rtLowMiddleHighReference, {4}},
        {ptPeak, rtNone, {1, 5}},
        {ptTop, rtNone, {1}},
        {ptUp, rtNone, {}},
        {ptPeak, rtLowHighReference, {}},
        {PointType(ptCross | ptPeak), rtNone, {1, 5}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(walk(points.get(), row.type, row.ref), row.positions)
            << row.type << "/" << row.ref;
}

TEST_F(PointsTest, InsertionFollowsTheSortingRule) {
    struct Row {
        PointSortBy sorting;
        std::vector<std::pair<double, double>> adds; // position, value
        std::vector<std::pair<double, double>> order;
    };
    const Row rows[] = {
        // Before points of equal position.
        {SortByPosition, {{3, 0}, {1, 0}, {2, 7}, {2, 8}}, {{1, 0}, {2, 8}, {2, 7}, {3, 0}}},
        // Ascending values, before equal ones.
        {SortByValueUp, {{0, 5}, {1, 1}, {2, 3}, {3, 3}}, {{1, 1}, {3, 3}, {2, 3}, {0, 5}}},
        // Descending values, after equal ones.
        {SortByValueDown, {{0, 5}, {1, 1}, {2, 3}, {3, 3}}, {{0, 5}, {2, 3}, {3, 3}, {1, 1}}},
        // No such sorting: nothing is inserted.
        {PointSortBy(7), {{0, 5}, {1, 1}}, {}},
    };
    for (const Row& row : rows) {
        ComPtr<IZarnPoints> points = make<IZarnPoints>(CLSID_ZarnPoints);
        ASSERT_EQ(points->put_DefaultSorting(row.sorting), S_OK);
        for (auto [position, value] : row.adds)
            EXPECT_EQ(points->Add(position, value, ptTop, rtNone), S_OK);
        std::vector<std::pair<double, double>> order;
        for (const PointRow& p : listOf(points.get()))
            order.emplace_back(p.position, p.value);
        EXPECT_EQ(order, row.order) << row.sorting;
    }
}

TEST_F(PointsTest, FindersCountFromTheStartPlaceOrPosition) {
    ComPtr<IZarnPoints> points = fivePoints(*this);
    auto position = [](IZarnPoint* p) {
        double x = -1;
        if (p)
            p->get_Position(&x);
        return x;
    };
    struct Row {
        LONG start, index;
        PointType type;
        double expect; // -1: not found
    };
    // FindPoint counts only points without a reference level; Start 0 counts as 1.
    const Row rows[] = {{0, 1, ptPeak, 1},  {1, 1, ptPeak, 1},  {2, 1, ptPeak, 5},
                        {1, 2, ptPeak, 5},  {1, 3, ptPeak, -1}, {1, 1, ptCross, -1},
                        {1, 0, ptPeak, -1}, {6, 1, ptPeak, -1}};
    for (const Row& row : rows) {
        ComPtr<IZarnPoint> p;
        HRESULT hr = points->FindPoint(row.start, row.index, row.type, p.out());
        EXPECT_EQ(hr, row.expect < 0 ? E_FAIL : S_OK) << row.start << "/" << row.index;
        EXPECT_EQ(position(p.get()), row.expect) << row.start << "/" << row.index;
    }
    // By position: strictly after, or strictly before searching backwards.
    ComPtr<IZarnPoint> p;
    ASSERT_EQ(points->FindPointByPosition(3, ptCross, rtLowMiddleHighReference, p.out()), S_OK);
    EXPECT_EQ(position(p.get()), 4);
    ASSERT_EQ(points->RFindPointByPosition(3, ptCross, rtLowMiddleHighReference, p.out()), S_OK);
    EXPECT_EQ(position(p.get()), 2);
    EXPECT_EQ(points->RFindPointByPosition(1, ptPeak, rtNone, p.out()), E_FAIL);
    EXPECT_FALSE(p);
    EXPECT_EQ(points->FindPointByPosition(5, ptPeak, rtNone, p.out()), E_FAIL);

    // Next points toward the front of the list, Previous toward its back.
    ComPtr<IZarnPoint> second, next, previous;
    ASSERT_EQ(points->get_Item(2, second.out()), S_OK);
    ASSERT_EQ(second->get_Next(next.out()), S_OK);
    ASSERT_EQ(second->get_Previous(previous.out()), S_OK);
    EXPECT_EQ(position(next.get()), 1);
    EXPECT_EQ(position(previous.get()), 3);
    EXPECT_EQ(next->get_Next(p.out()), E_FAIL);
    EXPECT_FALSE(p);
    LONG index = 0;
    EXPECT_EQ(previous->get_Index(&index), S_OK);
    EXPECT_EQ(index, 3);
}

TEST_F(PointsTest, CleanSquareGivesEveryCrossingExtremeAndTheirDuplicates) {
    ComPtr<IZarnBuffer> b = signal({0, 0, 0, 100, 100, 100, 0, 0, 0});
    ComPtr<IZarnPoints> points = make<IZarnPoints>(CLSID_ZarnPoints);
    points->put_DefaultSorting(SortByValueDown);
    ComPtr<IRange> r = rangeOf(b.get());
    ASSERT_EQ(points->GetCrossPoints(r.get(), 10, 50, 90, 0, 0), S_OK);
    PointSortBy sorting{};
    points->get_DefaultSorting(&sorting);
    EXPECT_EQ(sorting, SortByPosition);
    LONG id = 0, bufferId = 1;
    points->get_DataID(&id);
    b->get_DataID(&bufferId);
    EXPECT_EQ(id, bufferId);
    // Worked by hand: middle crossings at 2.5 and 5.5 (the last sample is not scanned); the
    // top is reported by the forward and the backward scan of its stretch alike.
    const std::vector<PointRow> expected = {
        {0, 0, ptBottom, rtNone},
        {2.1, 10, ptUp, rtLowReference},
        {2.5, 50, ptUp, rtMiddleReference},
        {2.9, 90, ptUp, rtHighReference},
        {3, 100, ptTop, rtNone},
        {3, 100, ptTop, rtNone},
        {5.1, 90, ptDown, rtHighReference},
        {5.5, 50, ptDown, rtMiddleReference},
        {5.9, 10, ptDown, rtLowReference},
        {6, 0, ptBottom, rtNone},
    };
    auto got = listOf(points.get());
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].position, expected[i].position, 1e-12) << i;
        EXPECT_EQ(got[i].value, expected[i].value) << i;
        EXPECT_EQ(got[i].type, expected[i].type) << i;
        EXPECT_EQ(got[i].ref, expected[i].ref) << i;
    }
}

TEST_F(PointsTest, ALastCrossingNearTheEndClosesItsStretchAtTheEnd) {
    // The only crossing is the last one, in the record's final samples: its stretch runs to
    // the end and has no following crossing to scan back from.
    ComPtr<IZarnBuffer> b = signal({0, 0, 0, 0, 0, 100, 100});
    const std::vector<PointRow> expected = {
        {0, 0, ptBottom, rtNone},
        {4.1, 10, ptUp, rtLowReference},
        {4.5, 50, ptUp, rtMiddleReference},
        {4.9, 90, ptUp, rtHighReference},
        {5, 100, ptTop, rtNone},
    };
    auto got = listOf(search(b.get(), 10, 50, 90).get());
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].position, expected[i].position, 1e-12) << i;
        EXPECT_EQ(got[i].value, expected[i].value) << i;
        EXPECT_EQ(got[i].type, expected[i].type) << i;
        EXPECT_EQ(got[i].ref, expected[i].ref) << i;
    }
}

TEST_F(PointsTest, MiddleCrossingsWithHysteresis) {
    // Levels 10, 50, 90: the hysteresis band is 46 .. 54.
    struct Row {
        const char* what;
        std::vector<int16_t> codes;
        HRESULT result;
        std::vector<std::pair<double, LONG>> middles; // position, type
    };
    const Row rows[] = {
        {"noise inside the band keeps the first crossing",
         {0, 0, 52, 48, 52, 60, 100, 100, 0},
         S_OK,
         {{1 + 50.0 / 52, ptUp}}},
        {"a candidate still pending at the end is added",
         {0, 0, 0, 52, 52, 52, 0},
         S_OK,
         {{2 + 50.0 / 52, ptUp}}},
        {"an undecided start places its crossing at the first sample",
         {50, 50, 100, 100, 0, 0, 0},
         S_OK,
         {{0, ptUp}, {3.5, ptDown}}},
        {"never crossing the middle", {0, 10, 40, 45, 40, 0}, S_FALSE, {}},
    };
    for (const Row& row : rows) {
        ComPtr<IZarnBuffer> b = signal(row.codes);
        ComPtr<IZarnPoints> points = search(b.get(), 10, 50, 90, row.result);
        std::vector<std::pair<double, LONG>> middles;
        for (const PointRow& p : listOf(points.get()))
            if (p.ref == rtMiddleReference)
                middles.emplace_back(p.position, p.type);
        ASSERT_EQ(middles.size(), row.middles.size()) << row.what;
        for (size_t i = 0; i < middles.size(); ++i) {
            EXPECT_NEAR(middles[i].first, row.middles[i].first, 1e-12) << row.what;
            EXPECT_EQ(middles[i].second, row.middles[i].second) << row.what;
        }
        if (row.result == S_FALSE) {
            LONG n = -1;
            points->get_Count(&n);
            EXPECT_EQ(n, 0);
        }
    }
}

TEST_F(PointsTest, StretchWithoutItsLevelGetsSubstitutes) {
    // The pulse never reaches the high level 90: its top stands in for the high crossings.
    ComPtr<IZarnBuffer> b = signal({0, 0, 80, 80, 0, 0, 0, 0});
    auto got = listOf(search(b.get(), 10, 50, 90).get());
    const std::vector<PointRow> highs = [&] {
        std::vector<PointRow> h;
        for (const PointRow& p : got)
            if (p.ref == rtHighReference)
                h.push_back(p);
        return h;
    }();
    ASSERT_EQ(highs.size(), 1u);
    EXPECT_EQ(highs[0], (PointRow{2, 80, ptUp, rtHighReference}));
    EXPECT_EQ(std::count(got.begin(), got.end(), PointRow{2, 80, ptTop, rtNone}), 1);
}

TEST_F(PointsTest, SearchFailures) {
    // Levels closer than 5 % of the buffer's span (256 V here).
    ComPtr<IZarnBuffer> b = signal({0, 100, 0, 100});
    search(b.get(), 10, 15, 22, E_FAIL);
    // A buffer without samples.
    ComPtr<IZarnBuffer> empty = buffer();
    search(empty.get(), 10, 50, 90, E_FAIL);
    // No range.
    ComPtr<IZarnPoints> points = make<IZarnPoints>(CLSID_ZarnPoints);
    EXPECT_EQ(points->GetCrossPoints(nullptr, 0, 1, 2, 0, 0), E_FAIL);
}

} // namespace
// A long 16-bit record is searched through its codes; the same codes in a 32-bit buffer go
// through their levels one by one. Both give the same points, at either polarity (levels that
// rise or fall with the code), with noisy edges, plateaus of equal codes and a level that
// falls exactly on a code.
TEST_F(PointsTest, LongNarrowRecordsGiveThePointsTheirLevelsGive) {
    const size_t n = 200000;
    std::vector<int16_t> codes(n);
    uint32_t noise = 12345;
    for (size_t i = 0; i < n; ++i) {
        noise = noise * 1103515245u + 12345u;
        const size_t k = i % 5000;
        int v = k < 2500 ? (k < 200 ? int(k) / 2 : 100) : (k < 2700 ? 100 - int(k - 2500) / 2 : 0);
        if (k % 97 < 60)
            v += int((noise >> 16) % 7) - 3;
        codes[i] = static_cast<int16_t>(v);
    }
    for (LONG polarity : {0, 1}) {
        SCOPED_TRACE(polarity);
        auto make = [&](dataType type) {
            ComPtr<IZarnBuffer> b = buffer();
            b->put_Start(0);
            b->put_Finish(static_cast<double>(n));
            b->put_Min(-128);
            b->put_Max(128);
            EXPECT_EQ(b->CreateEmpty(type, static_cast<LONG>(n)), S_OK);
            b->put_Resolution(128);
            b->put_Polarity(polarity);
            LONG_PTR base = 0;
            EXPECT_EQ(b->get_BaseData(&base), S_OK);
            for (size_t i = 0; i < n; ++i) {
                if (type == dtInt16)
                    reinterpret_cast<int16_t*>(base)[i] = codes[i];
                else
                    reinterpret_cast<int32_t*>(base)[i] = codes[i];
            }
            b->BufferChanged();
            return b;
        };
        ComPtr<IZarnBuffer> narrow = make(dtInt16);
        ComPtr<IZarnBuffer> wide = make(dtInt32);
        double low = 0, high = 0;
        rangeOf(narrow.get())->get_MinValue(&low);
        rangeOf(narrow.get())->get_MaxValue(&high);
        // 10 %, 50 % and 90 % of the span between the extremes; 50 % lands on a code.
        const double span = high - low;
        const double levels[] = {low + 0.1 * span, low + 0.5 * span, low + 0.9 * span};
        auto a = listOf(search(narrow.get(), levels[0], levels[1], levels[2]).get());
        auto b = listOf(search(wide.get(), levels[0], levels[1], levels[2]).get());
        ASSERT_GT(a.size(), 100u);
        EXPECT_EQ(a, b);
    }
}

} // namespace stdzarn::test
