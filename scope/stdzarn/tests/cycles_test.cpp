// Cycles: counts and directions on sines and squares, neighbours, points beyond a cycle's
// end, and a new collection for new samples.
#include "scope/stdzarn/tests/signal_fixture.h"

#include <cmath>

namespace stdzarn::test {
namespace {

using CyclesTest = SignalTest;

// Three periods of 100 samples of a sine of amplitude 100 V, then 20 samples more.
std::vector<int16_t> sine(double phase) {
    std::vector<int16_t> codes;
    for (int i = 0; i < 320; ++i)
        codes.push_back(
            static_cast<int16_t>(std::lround(100 * std::sin(2 * M_PI * i / 100 + phase))));
    return codes;
}

std::vector<std::pair<double, double>> spans(ICycles* cycles) {
    std::vector<std::pair<double, double>> out;
    LONG n = 0;
    cycles->get_Count(&n);
    for (LONG i = 1; i <= n; ++i) {
        ComPtr<ICycle> c;
        EXPECT_EQ(cycles->get_Item(i, c.out()), S_OK);
        double s = 0, f = 0;
        c->get_Start(&s);
        c->get_Finish(&f);
        out.emplace_back(s, f);
    }
    return out;
}

TEST_F(CyclesTest, CyclesRunBetweenCrossingsOfTheFirstDirection) {
    struct Row {
        const char* what;
        std::vector<int16_t> codes;
        double rangeStart;
        PointType direction;
        size_t count;
    };
    const Row rows[] = {
        // Rising middle crossings near 4.8, 104.8, 204.8 and 304.8.
        {"sine from just below zero", sine(-0.3), 0, ptUp, 3},
        {"sine starting at its top falls first", sine(M_PI / 2), 0, ptDown, 2},
        {"range starting after the first rise", sine(-0.3), 30, ptDown, 2},
        {"constant", std::vector<int16_t>(320, 5), 0, ptUp, 0},
    };
    for (const Row& row : rows) {
        ComPtr<IZarnBuffer> b = signal(row.codes);
        b->put_RefMethod(crmMinMax);
        ComPtr<IRange> r = rangeOf(b.get());
        r->put_Start(row.rangeStart);
        ComPtr<ICycles> cycles;
        ASSERT_EQ(r->get_Cycles(cycles.out()), S_OK) << row.what;
        auto got = spans(cycles.get());
        ASSERT_EQ(got.size(), row.count) << row.what;
        ComPtr<IZarnPoints> points;
        r->GetReferenceCrossPoints(points.out());
        for (size_t i = 0; i < got.size(); ++i) {
            if (i > 0) {
                EXPECT_EQ(got[i].first, got[i - 1].second) << row.what;
            }
            // Both ends are middle crossings of the direction.
            for (double end : {got[i].first, got[i].second}) {
                ComPtr<IZarnPoint> p;
                ASSERT_EQ(points->RFindPointByPosition(end + 1e-9, row.direction, rtMiddleReference,
                                                       p.out()),
                          S_OK);
                double at = 0;
                p->get_Position(&at);
                EXPECT_EQ(at, end) << row.what;
            }
            EXPECT_NEAR(got[i].second - got[i].first, 100, 0.1) << row.what;
        }
        ComPtr<ICycle> none;
        EXPECT_EQ(cycles->get_Item(0, none.out()), E_FAIL);
        EXPECT_EQ(cycles->get_Item(static_cast<LONG>(row.count) + 1, none.out()), E_FAIL);
        EXPECT_FALSE(none);
    }
}

TEST_F(CyclesTest, NeighboursPointsAndRebuilding) {
    ComPtr<IZarnBuffer> b = signal(sine(-0.3));
    b->put_RefMethod(crmMinMax);
    ComPtr<IRange> r = rangeOf(b.get());
    ComPtr<ICycles> cycles;
    ASSERT_EQ(r->get_Cycles(cycles.out()), S_OK);
    ComPtr<ICycle> first, second, next, previous, none;
    cycles->get_Item(1, first.out());
    cycles->get_Item(2, second.out());
    // Next is the earlier cycle, Previous the later one.
    ASSERT_EQ(second->get_Next(next.out()), S_OK);
    ASSERT_EQ(first->get_Previous(previous.out()), S_OK);
    EXPECT_EQ(next.get(), first.get());
    EXPECT_EQ(previous.get(), second.get());
    EXPECT_EQ(first->get_Next(none.out()), E_FAIL);
    EXPECT_FALSE(none);
    LONG index = 0;
    EXPECT_EQ(second->get_Index(&index), S_OK);
    EXPECT_EQ(index, 2);

    // A cycle's search is not bounded by its Finish.
    double finish = 0, top = 0, fall = 0;
    first->get_Finish(&finish);
    ComPtr<IZarnPoint> end, p;
    ASSERT_EQ(r->FindPoint(1, ptUp, rtMiddleReference, nullptr, end.out()), S_OK);
    ASSERT_EQ(r->FindPoint(2, ptUp, rtMiddleReference, nullptr, end.out()), S_OK);
    ASSERT_EQ(first->FindPoint(ptDown, rtMiddleReference, end.get(), p.out()), S_OK);
    p->get_Position(&fall);
    EXPECT_GT(fall, finish);
    ASSERT_EQ(first->FindPoint(ptTop, rtNone, nullptr, p.out()), S_OK);
    p->get_Position(&top);
    EXPECT_NEAR(top, 25 + 30 / (2 * M_PI), 1);

    // New samples: a new collection stamped with the new DataID; the old one keeps its cycles.
    LONG id = 0, built = 0;
    b->get_DataID(&id);
    cycles->get_DataID(&built);
    EXPECT_EQ(built, id);
    ComPtr<ICycles> same;
    r->get_Cycles(same.out());
    EXPECT_EQ(same.get(), cycles.get());
    b->BufferChanged();
    ComPtr<ICycles> rebuilt;
    ASSERT_EQ(r->get_Cycles(rebuilt.out()), S_OK);
    EXPECT_NE(rebuilt.get(), cycles.get());
    rebuilt->get_DataID(&built);
    EXPECT_EQ(built, id + 1);
    LONG count = 0;
    cycles->get_Count(&count);
    EXPECT_EQ(count, 3);
    // It no longer reaches the range.
    EXPECT_EQ(first->FindPoint(ptTop, rtNone, nullptr, p.out()), E_FAIL);

    // A cycle made on its own has no range.
    ComPtr<ICycle> alone = make<ICycle>(CLSID_Cycle);
    EXPECT_EQ(alone->FindPoint(ptTop, rtNone, nullptr, p.out()), E_FAIL);
}

} // namespace
} // namespace stdzarn::test
