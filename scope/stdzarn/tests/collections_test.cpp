// Collections: Item, ActiveItem, snapshot enumerators, the ranges of a buffer and their
// clamping, records and buffers collections, and dependants that outlive their buffer.
#include "scope/stdzarn/tests/fixture.h"

namespace stdzarn::test {
namespace {

using CollectionsTest = StdZarnTest;

// Drives the range, record and buffer collections through their COM interfaces, checking object
// identity, 1-based positions and the result codes of calls that find nothing. Two helpers serve
// the cases: one reads a count, the other walks an enumerator to its end. The earlier cases take
// the collection from a buffer, whose span limits the range ends; the later ones release that
// buffer or create the objects by class id, so there is no buffer to answer for them. Out-values
// often start at an odd number, so that the expected one must have been written by the call.
LONG countOf(IZarnComCollection* c) {
    // A get_Count that writes nothing leaves -1, which no expected count equals.
    LONG n = -1;
    EXPECT_EQ(c->get_Count(&n), S_OK);
    return n;
}

// The returned pointers are borrowed: their references are already released, so they stay valid
// only while the collection or another holder keeps the items. The enumerator itself goes back
// through keep.
std::vector<IDispatch*> enumerate(IZarnComCollection* c, ComPtr<IEnumVARIANT>& keep) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(c->get__NewEnum(unknown.out()), S_OK);
    keep = unknown.query<IEnumVARIANT>();
    std::vector<IDispatch*> items;
    VARIANT v;
    ULONG fetched = 0;
    // An exhausted enumerator answers S_FALSE and ends the loop; a failed query leaves keep null,
    // which gives an empty list.
    while (keep && keep->Next(1, &v, &fetched) == S_OK && fetched == 1) {
        EXPECT_EQ(v.vt, VT_DISPATCH);
        items.push_back(v.pdispVal);
        // Next hands over a reference with each item, and clearing the variant releases it.
        // Without this each item walked would leak.
        VariantClear(&v);
    }
    return items;
}

TEST_F(CollectionsTest, BufferRangesStartWithCookieZeroAndAddFindsOrAppends) {
    ComPtr<IZarnBuffer> b = buffer();
    b->put_Start(-1.0);
    b->put_Finish(1.0);
    ComPtr<IRanges> ranges;
    ASSERT_EQ(b->get_Ranges(ranges.out()), S_OK);
    ASSERT_EQ(countOf(ranges.get()), 1);
    ComPtr<IRange> first;
    ASSERT_EQ(ranges->get_ActiveItem(first.out()), S_OK);
    double s = 0, f = 0;
    first->get_Start(&s);
    first->get_Finish(&f);
    EXPECT_EQ(s, -1.0);
    EXPECT_EQ(f, 1.0);
    ComPtr<IZarnBuffer> owner;
    ASSERT_EQ(first->get_Buffer(owner.out()), S_OK);
    EXPECT_EQ(owner.get(), b.get());
    ComPtr<IDispatch> parent;
    first->get_Parent(parent.out());
    EXPECT_EQ(parent.query<IRanges>().get(), ranges.get());

    ComPtr<IEnumVARIANT> before;
    auto snapshot = enumerate(ranges.get(), before);
    // Add returns an equal range; both zero ends take the buffer's span; no clamping.
    ComPtr<IRange> same, whole, wide;
    // Cookie 0 with the ends -1 and 1 is what first already holds, so the same object comes back
    // and nothing is appended.
    ASSERT_EQ(ranges->Add(0, -1.0, 1.0, same.out()), S_OK);
    EXPECT_EQ(same.get(), first.get());
    ASSERT_EQ(ranges->Add(7, 0, 0, whole.out()), S_OK);
    whole->get_Start(&s);
    EXPECT_EQ(s, -1.0);
    ASSERT_EQ(ranges->Add(8, -5.0, 5.0, wide.out()), S_OK);
    wide->get_Finish(&f);
    EXPECT_EQ(f, 5.0);
    // The first range plus cookies 7 and 8; the Add with cookie 0 left the count alone.
    EXPECT_EQ(countOf(ranges.get()), 3);
    // The enumerator taken before yields the old item only.
    EXPECT_EQ(snapshot.size(), 1u);
    ComPtr<IEnumVARIANT> after;
    EXPECT_EQ(enumerate(ranges.get(), after).size(), 3u);

    ComPtr<IRange> byCookie;
    ASSERT_EQ(b->get_Range(8, byCookie.out()), S_OK);
    EXPECT_EQ(byCookie.get(), wide.get());
    // byCookie held the range of cookie 8 until here, so the null check shows that a failed lookup
    // leaves no earlier object behind.
    EXPECT_EQ(b->get_Range(99, byCookie.out()), E_FAIL);
    EXPECT_FALSE(byCookie);

    // Three ranges make 1 to 3 the valid positions; 0 and 4 lie just outside them.
    for (LONG bad : {0, -1, 4}) {
        ComPtr<IRange> item;
        EXPECT_EQ(ranges->get_Item(bad, item.out()), E_FAIL) << bad;
        EXPECT_FALSE(item);
    }
}

TEST_F(CollectionsTest, RangeEndsAreClampedToTheBufferAndOrdered) {
    ComPtr<IZarnBuffer> b = buffer();
    b->put_Finish(10.0);
    ComPtr<IRange> r;
    ASSERT_EQ(b->get_Range(0, r.out()), S_OK);
    struct Row {
        bool start;
        double value, expectStart, expectFinish;
    };
    // Starting from 0..10.
    const Row rows[] = {
        {true, -3.0, 0.0, 10.0}, {true, 4.0, 4.0, 10.0}, {false, 12.0, 4.0, 10.0},
        {false, 2.0, 2.0, 4.0},  {true, 8.0, 4.0, 8.0},  {true, 20.0, 8.0, 10.0},
    };
    // Each row acts on the ends left by the row before, so the order matters. A value is first
    // clamped to 0..10, then the ends are swapped if they cross: Finish 2 on 4..10 gives 2..4,
    // Start 8 on that gives 4..8, and Start 20 becomes 10, which passes 8 and gives 8..10.
    for (const Row& row : rows) {
        ASSERT_EQ(row.start ? r->put_Start(row.value) : r->put_Finish(row.value), S_OK);
        double s = 0, f = 0;
        r->get_Start(&s);
        r->get_Finish(&f);
        EXPECT_EQ(s, row.expectStart) << row.value;
        EXPECT_EQ(f, row.expectFinish) << row.value;
    }
    // The buffer's own Start moves the range with cookie 0.
    b->put_Start(9.0);
    double s = 0;
    r->get_Start(&s);
    EXPECT_EQ(s, 9.0);
    // References and method live in the buffer.
    ASSERT_EQ(r->put_Reference(rtHighReference, 0.8), S_OK);
    double high = 0;
    b->get_Reference(rtHighReference, &high);
    EXPECT_EQ(high, 0.8);
    EXPECT_EQ(r->get_Reference(rtNone, &high), E_FAIL);
}

TEST_F(CollectionsTest, DependantsOutlivingTheirBufferAnswerWithoutIt) {
    ComPtr<IZarnBuffer> b = buffer();
    ComPtr<IRanges> ranges;
    ComPtr<IRange> range;
    ASSERT_EQ(b->get_Ranges(ranges.out()), S_OK);
    ASSERT_EQ(b->get_Range(0, range.out()), S_OK);
    // Drops the last reference held here to the buffer. The null answers below depend on neither
    // the range nor the collection keeping the buffer alive.
    b.reset();
    ComPtr<IZarnBuffer> gone;
    EXPECT_EQ(range->get_Buffer(gone.out()), S_OK);
    EXPECT_FALSE(gone);
    EXPECT_EQ(ranges->get_Buffer(gone.out()), S_OK);
    EXPECT_FALSE(gone);
    EXPECT_EQ(range->put_Start(1.0), E_FAIL);
    double ref = 0;
    EXPECT_EQ(range->get_Reference(rtLowReference, &ref), E_FAIL);
    ComPtr<IDispatch> parent;
    // The parent is null although ranges still exists, so this answer goes away with the buffer,
    // not with the collection.
    EXPECT_EQ(range->get_Parent(parent.out()), S_OK);
    EXPECT_FALSE(parent);
    EXPECT_EQ(countOf(ranges.get()), 1);
    // A new range of the orphaned collection has no buffer either.
    ComPtr<IRange> added;
    // Zero ends have no buffer span to take here, yet Add still succeeds; only setting an end
    // afterwards fails.
    ASSERT_EQ(ranges->Add(3, 0, 0, added.out()), S_OK);
    EXPECT_EQ(added->put_Finish(2.0), E_FAIL);
}

TEST_F(CollectionsTest, RangesOfACollectionMadeByAClientHaveNoBuffer) {
    ComPtr<IRanges> ranges = make<IRanges>(CLSID_Ranges);
    ComPtr<IRange> empty;
    EXPECT_EQ(ranges->get_Item(1, empty.out()), E_FAIL);
    // Asking an empty collection for its active item succeeds with null, whereas asking for a
    // position fails.
    EXPECT_EQ(ranges->get_ActiveItem(empty.out()), S_OK);
    EXPECT_FALSE(empty);
    ComPtr<IRange> r;
    ASSERT_EQ(ranges->Add(1, 2.0, 3.0, r.out()), S_OK);
    double f = 0;
    r->get_Finish(&f);
    EXPECT_EQ(f, 3.0);
    ComPtr<IZarnBuffer> none;
    r->get_Buffer(none.out());
    EXPECT_FALSE(none);
}

TEST_F(CollectionsTest, RecordsAndBuffersCollectionsOfAClient) {
    ComPtr<IRecord> rec = make<IRecord>(CLSID_Record);
    // A record outside any collection has no index or neighbours, so those calls fail, while
    // Delete, Activate and the two flags still answer S_OK. The 5 in flag shows that the 0 was
    // written.
    LONG index = 5, flag = 5;
    EXPECT_EQ(rec->get_Index(&index), E_FAIL);
    ComPtr<IRecord> n;
    EXPECT_EQ(rec->get_Next(n.out()), E_FAIL);
    EXPECT_FALSE(n);
    EXPECT_EQ(rec->get_Previous(n.out()), E_FAIL);
    EXPECT_EQ(rec->Delete(), S_OK);
    EXPECT_EQ(rec->get_IsFirst(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(rec->get_IsLast(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(rec->Activate(), S_OK);

    ComPtr<IRecords> records = make<IRecords>(CLSID_Records);
    ComPtr<IRecord> item;
    EXPECT_EQ(records->get_Item(1, item.out()), E_FAIL);
    EXPECT_EQ(records->get_ActiveItem(item.out()), S_OK);
    EXPECT_FALSE(item);
    EXPECT_EQ(records->get_First(item.out()), S_OK);
    EXPECT_FALSE(item);
    EXPECT_EQ(records->ClearAll(), S_OK);
    EXPECT_EQ(countOf(records.get()), 0);

    ComPtr<IZarnBuffers> buffers = make<IZarnBuffers>(CLSID_ZarnBuffers);
    ComPtr<IZarnBuffer> added;
    // On a collection created by a client, Add reports success but returns no buffer, and the
    // count below stays 0.
    EXPECT_EQ(buffers->Add(dtInt16, 0, 1, -1, 1, 100, added.out()), S_OK);
    EXPECT_FALSE(added);
    EXPECT_EQ(buffers->Clear(), S_OK);
    // Removing position 1 from an empty collection is S_OK, unlike get_Item(1) on the empty
    // records above.
    EXPECT_EQ(buffers->Remove(1), S_OK);
    EXPECT_EQ(countOf(buffers.get()), 0);
}

} // namespace
} // namespace stdzarn::test
