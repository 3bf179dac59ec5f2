// The members of the control through IDispatch::Invoke by dispid, without a site: defaults,
// refused values, the collection, signal files and the cursor objects; events to a sink.
#include "platform/com/runtime.h"
#include "scope/zarnview/tests/fixture.h"

#include <cmath>

namespace zarnview::test {
namespace {

// Checks what an automation client sees: each test changes the control by dispid and reads the
// state back through the same interface or through the collection and cursor objects. A refusal
// counts as correct only with its exact error code. All but the last test use a bare control from
// makeControl; the last needs a sited window, because it counts the events that painting fires.
constexpr HRESULT CTL_E_SETNOTSUPPORTED = static_cast<HRESULT>(0x800A017Fu);
// Expected when a property can be set but the value is out of its range.
constexpr HRESULT CTL_E_INVALIDPROPERTYVALUE = static_cast<HRESULT>(0x800A017Cu);

using MembersTest = ZarnViewTest;

// Builds the arguments by hand because the second one is an output: the control writes the cursor
// through a pointer to raw. As arguments go last first, args[0] is that output and args[1] the
// index. The call must return S_OK even for an index without a cursor, which gives a null result.
ComPtr<IZarnViewCursor> cursorOf(IDispatch* control, short index) {
    IDispatch* raw = nullptr;
    VARIANT args[2];
    args[0].vt = VT_BYREF | VT_DISPATCH;
    args[0].ppdispVal = &raw;
    args[1].vt = VT_I2;
    args[1].iVal = index;
    DISPPARAMS p{args, nullptr, 2, 0};
    EXPECT_EQ(
        control->Invoke(kGetCursor, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr),
        S_OK);
    // Takes over the reference the call handed out, without adding another, so it is released
    // once.
    ComPtr<IDispatch> d = ComPtr<IDispatch>::attach(raw);
    return d ? d.query<IZarnViewCursor>() : ComPtr<IZarnViewCursor>();
}

TEST_F(MembersTest, DefaultsAndTheCollection) {
    ComPtr<IDispatch> c = makeControl();
    struct Default {
        DISPID id;
        double value;
    } defaults[] = {{kGridColor, 0x0000FFFF},
                    {kNumVertDiv, 10},
                    {kNumHorDiv, 10},
                    {kBackColor, 0},
                    {kGridVisible, 1},
                    {kHorStep, 0.1},
                    {kVertStep, 0.1},
                    {kMouseMode, 0},
                    {kStart, 0},
                    {kFinish, 0},
                    {kReadyState, 4}};
    // Converting to double lets one table cover whole numbers and fractions. The comparison is
    // exact, so a step kept in single precision would not equal 0.1.
    for (const Default& d : defaults) {
        Variant v = get(c.get(), d.id), r;
        ASSERT_EQ(v.changeType(VT_R8, r), S_OK) << d.id;
        EXPECT_EQ(r.dblVal, d.value) << d.id;
    }
    Variant one = get(c.get(), kGraphics), two = get(c.get(), kGraphics);
    ASSERT_EQ(one.vt, VT_DISPATCH);
    // COM guarantees equal pointers for one object only for IUnknown, so both results are compared
    // through it. They must be the same collection, not two copies.
    ComPtr<IUnknown> a, b;
    one.pdispVal->QueryInterface(IID_IUnknown, a.outVoid());
    two.pdispVal->QueryInterface(IID_IUnknown, b.outVoid());
    EXPECT_TRUE(a && a.get() == b.get());
    ComPtr<IZarnGraphics> g = graphicsOf(c.get());
    ASSERT_TRUE(g);
    double start = 0;
    // The comma operator makes the call first, which fills start, and then compares with start's
    // new value.
    EXPECT_EQ(get(c.get(), kStart).dblVal, (g->get_BuffersStartPos(&start), start));

    // Even the control's own collection is refused, so the property is read-only whatever the
    // value.
    EXPECT_EQ(put(c.get(), kGraphics, one), CTL_E_SETNOTSUPPORTED);
    for (DISPID id : {kStart, kFinish})
        EXPECT_EQ(put(c.get(), id, Variant::r8(1)), CTL_E_SETNOTSUPPORTED) << id;
}

// The cases pin the limits: division counts of 1 and 1000 pass while 0 and 1001 fail, and a step
// of 2 passes while 0 and 2.5 fail. NaN needs its own case because every ordered comparison with
// it is false, so a test for "too small or too large" would let it through.
TEST_F(MembersTest, RefusedValuesKeepTheOldOne) {
    ComPtr<IDispatch> c = makeControl();
    struct Case {
        DISPID id;
        Variant value;
        bool accepted;
    } cases[] = {
        {kNumVertDiv, Variant::i4(0), false},  {kNumVertDiv, Variant::i4(1001), false},
        {kNumVertDiv, Variant::i4(-3), false}, {kNumVertDiv, Variant::i4(1), true},
        {kNumHorDiv, Variant::i4(1000), true}, {kNumHorDiv, Variant::i4(0), false},
        {kHorStep, Variant::r8(0), false},     {kHorStep, Variant::r8(2.5), false},
        {kHorStep, Variant::r8(-0.1), false},  {kHorStep, Variant::r8(std::nan("")), false},
        {kHorStep, Variant::r8(2), true},      {kVertStep, Variant::r8(0.05), true},
        {kVertStep, Variant::r8(3), false},
    };
    for (const Case& k : cases) {
        // Read afresh for each case, since all cases share one control and an accepted value
        // stays. The refused horizontal steps must leave 0.1 until the case with 2 replaces it.
        Variant before = get(c.get(), k.id);
        HRESULT hr = put(c.get(), k.id, k.value);
        Variant after = get(c.get(), k.id), a, v;
        after.changeType(VT_R8, a);
        if (k.accepted) {
            EXPECT_EQ(hr, S_OK) << k.id;
            Variant(k.value).changeType(VT_R8, v);
            EXPECT_EQ(a.dblVal, v.dblVal) << k.id;
        } else {
            EXPECT_EQ(hr, CTL_E_INVALIDPROPERTYVALUE) << k.id;
            Variant b;
            before.changeType(VT_R8, b);
            EXPECT_EQ(a.dblVal, b.dblVal) << k.id;
        }
    }
}

TEST_F(MembersTest, SignalFilesThroughAddGraphicFromFile) {
    ComPtr<IDispatch> c = makeControl();
    Variant result;
    const std::string missing = (zarn::test::testRoot() / "nowhere.sig").string();
    // The call itself succeeds even for a missing file; the failure comes back in the result
    // value, so both are checked.
    ASSERT_EQ(call(c.get(), kAddGraphicFromFile, {Variant::text(missing)}, &result), S_OK);
    EXPECT_NE(result.lVal, 0); // the load's failure
    ComPtr<IZarnGraphics> g = graphicsOf(c.get());
    // Starts at -1, so a get_Count that writes nothing cannot pass for an empty collection.
    LONG count = -1;
    g->get_Count(&count);
    EXPECT_EQ(count, 0);
    const std::string file = writeSignal("ramp.sig", 100, 0, 50, [](int i) { return i / 100.0; });
    ASSERT_EQ(call(c.get(), kAddGraphicFromFile, {Variant::text(file)}, &result), S_OK);
    EXPECT_EQ(result.lVal, 0);
    g->get_Count(&count);
    EXPECT_EQ(count, 1);
}

TEST_F(MembersTest, CursorsDetachedAndAttached) {
    ComPtr<IDispatch> c = makeControl();
    // Only indexes 0 and 1 have a cursor, so the values just outside on both sides are tried.
    EXPECT_FALSE(cursorOf(c.get(), 2));
    EXPECT_FALSE(cursorOf(c.get(), -1));
    Variant enabled;
    ASSERT_EQ(call(c.get(), kIsCursorEnabled, {Variant::i4(5)}, &enabled), S_OK);
    EXPECT_EQ(enabled.lVal, 0);

    ComPtr<IZarnViewCursor> cursor = cursorOf(c.get(), 0);
    ASSERT_TRUE(cursor);
    double value = 1;
    // A cursor without a graphic has no value to read. The error must also leave an error object,
    // which GetErrorInfo hands over with S_OK; with none set it would return S_FALSE.
    EXPECT_EQ(cursor->get_Value(&value), E_FAIL);
    ComPtr<IErrorInfo> info;
    EXPECT_EQ(GetErrorInfo(0, info.out()), S_OK);
    EXPECT_TRUE(info);
    Bstr text;
    EXPECT_EQ(cursor->get_ValueString(text.out()), E_FAIL);
    ComPtr<IZarnGraphic> graphic;
    // Having no graphic is a normal state, so the answer is S_FALSE with a null pointer, not an
    // error.
    EXPECT_EQ(cursor->get_Graphic(graphic.out()), S_FALSE);
    EXPECT_FALSE(graphic);
    DWORD colour = 0;
    EXPECT_EQ(cursor->get_Color(&colour), S_OK);
    // The grey of a detached cursor; once attached, it takes its graphic's colour, as the check
    // for 0xFF below shows.
    EXPECT_EQ(colour, 0x00C0C0C0u);
    EXPECT_EQ(cursor->get_Value(nullptr), E_POINTER);
    VARIANT_BOOL visible = VARIANT_TRUE;
    cursor->get_Visible(&visible);
    EXPECT_EQ(visible, 0);

    // With two graphics, of which the first is hidden: enabling without a graphic takes the
    // first visible one; track mode needs both cursors.
    ComPtr<IZarnGraphics> g = graphicsOf(c.get());
    ComPtr<IZarnBuffer> hiddenBuffer = makeBuffer(100, 0, 1, [](int) { return 0.0; });
    ComPtr<IZarnBuffer> shownBuffer = makeBuffer(
        100, 0, 1, [](int) { return 0.0; }, 0xFF);
    ComPtr<IZarnGraphic> hidden, shown;
    g->Add(hiddenBuffer.get(), hidden.out());
    g->Add(shownBuffer.get(), shown.out());
    hidden->put_Visible(0);
    ASSERT_EQ(call(c.get(), kEnableCursor, {Variant::i4(1), Variant::i4(1), Variant()}), S_OK);
    ComPtr<IZarnViewCursor> second = cursorOf(c.get(), 1);
    ComPtr<IZarnGraphic> attached;
    EXPECT_EQ(second->get_Graphic(attached.out()), S_OK);
    EXPECT_EQ(attached.get(), shown.get());
    second->get_Visible(&visible);
    EXPECT_EQ(visible, 1); // 1, not -1
    EXPECT_EQ(second->get_Color(&colour), S_OK);
    EXPECT_EQ(colour, 0xFFu);

    // Only cursor 1 is enabled here, so the call returns S_OK but the mode stays off. After cursor
    // 0 is enabled as well, the same call switches it on.
    ASSERT_EQ(call(c.get(), kEnableTrackMode, {Variant::i4(1)}), S_OK);
    Variant track;
    call(c.get(), kIsTrackModeEnabled, {}, &track);
    EXPECT_EQ(track.lVal, 0);
    ASSERT_EQ(call(c.get(), kEnableCursor, {Variant::i4(0), Variant::i4(1), Variant()}), S_OK);
    call(c.get(), kEnableTrackMode, {Variant::i4(1)});
    call(c.get(), kIsTrackModeEnabled, {}, &track);
    EXPECT_EQ(track.lVal, 1);
    call(c.get(), kEnableCursor, {Variant::i4(0), Variant::i4(0), Variant()});
    call(c.get(), kIsTrackModeEnabled, {}, &track);
    EXPECT_EQ(track.lVal, 0); // hiding a cursor ends track mode

    // The removed channel's buffer, by identity; another buffer detaches nothing.
    ASSERT_EQ(
        call(c.get(), kDetachCursorForRemovedChannel, {Variant::dispatch(hiddenBuffer.get())}),
        S_OK);
    attached.reset();
    EXPECT_EQ(second->get_Graphic(attached.out()), S_OK);
    ASSERT_EQ(call(c.get(), kDetachCursorForRemovedChannel, {Variant::dispatch(shownBuffer.get())}),
              S_OK);
    attached.reset();
    EXPECT_EQ(second->get_Graphic(attached.out()), S_FALSE);
    // An empty argument is accepted as well and is no error.
    EXPECT_EQ(call(c.get(), kDetachCursorForRemovedChannel, {Variant()}), S_OK);
}

TEST_F(MembersTest, EveryPaintTellsThePositionOfEachVisibleCursor) {
    IDispatch* c = siteControl(600, 300);
    ComPtr<IZarnGraphics> g = graphicsOf(c);
    ComPtr<IZarnBuffer> b = makeBuffer(1000, 0, 100, [](int i) { return (i % 100) / 100.0; });
    ComPtr<IZarnGraphic> graphic;
    g->Add(b.get(), graphic.out());
    call(c, kEnableCursor, {Variant::i4(0), Variant::i4(1), Variant::dispatch(graphic.get())});
    call(c, kEnableCursor, {Variant::i4(1), Variant::i4(1), Variant()});
    // Lets the first paints finish, so that their events do not count in the rounds below.
    shot();
    for (int round = 0; round < 2; ++round) {
        // Cleared in each round, so every repaint must by itself report each cursor exactly once;
        // a missing or a doubled event fails.
        cursorEvents_.clear();
        controlWindow()->Invalidate(FALSE);
        controlWindow()->UpdateWindow();
        settle();
        EXPECT_EQ(std::count(cursorEvents_.begin(), cursorEvents_.end(), 0), 1);
        EXPECT_EQ(std::count(cursorEvents_.begin(), cursorEvents_.end(), 1), 1);
    }
    // Cursor 1 stands at two thirds of the width, cursor 0 at one third; both read a value.
    ComPtr<IZarnViewCursor> first = cursorOf(c, 0), second = cursorOf(c, 1);
    // The buffer runs from 0 to 100, so the thirds lie near 33 and 67. The wide ranges allow for
    // the margins, as the plot is narrower than the control.
    double p0 = 0, p1 = 0, v = 0;
    first->get_Position(&p0);
    second->get_Position(&p1);
    EXPECT_GT(p0, 20);
    EXPECT_LT(p0, 40);
    EXPECT_GT(p1, 55);
    EXPECT_LT(p1, 75);
    EXPECT_EQ(first->get_Value(&v), S_OK);
    Bstr text;
    EXPECT_EQ(first->get_PositionString(text.out()), S_OK);
    // The space is part of the search, so a prefixed unit such as "KHz" would not match; a
    // position near 33 needs no prefix.
    EXPECT_NE(std::u16string(text.get()).find(u" Hz"), std::u16string::npos);
}

} // namespace
} // namespace zarnview::test
