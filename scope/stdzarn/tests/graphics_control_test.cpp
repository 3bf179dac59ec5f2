// The graphics collection through its class: scales over its graphics, the visibility
// filter, alignment, adding and removing, hit tests, drawing, and its control shell.
#include "platform/com/client.h"
#include "platform/com/ole/ole.h"
#include "platform/ui/gdi/dc.h"
#include "scope/stdzarn/control_interfaces.h"
#include "scope/stdzarn/tests/fixture.h"

#include <QImage>
#include <limits>

namespace stdzarn::test {
namespace {

// Tests a collection that keeps several graphics on one common window. Adding a buffer wraps it in
// a graphic, widens the window to cover the buffers and hands the result to the graphics already
// there. Scale calls then go through the collection to the graphics its visibility filter lets
// pass, and drawing and hit tests walk the same list. Indexes count from 1, so a hit test can
// answer 0 for no graphic. The limit below is what a search for the smallest or largest position
// still holds when it has met no graphic.
constexpr double kLargest = std::numeric_limits<double>::max();

// A new collection is made for each test and reached only through its COM interfaces, as a client
// would use it.
class GraphicsControlTest : public StdZarnTest {
protected:
    void SetUp() override {
        StdZarnTest::SetUp();
        zarn::ole::ensureGuiApplication();
        c_ = make<IZarnGraphics>(CLSID_ZarnGraphics);
        ASSERT_TRUE(c_);
    }
    void TearDown() override {
        // The collection is released before the base class takes down the environment it was
        // created in.
        c_ = nullptr;
        StdZarnTest::TearDown();
    }
    // A flat dtInt16 record of `size` samples over start..finish, min..max.
    ComPtr<IZarnBuffer> flat(double start, double finish, double min = -1, double max = 1,
                             int size = 1000, int16_t code = 0) {
        // The ranges are set before CreateEmpty and the samples after it, because get_Data gives
        // the address of memory that has to exist first. Code 0 lies in the middle of the default
        // range.
        ComPtr<IZarnBuffer> b = buffer();
        b->put_Start(start);
        b->put_Finish(finish);
        b->put_Min(min);
        b->put_Max(max);
        EXPECT_EQ(b->CreateEmpty(dtInt16, size), S_OK);
        LONG_PTR data = 0;
        b->get_Data(&data);
        std::fill_n(reinterpret_cast<int16_t*>(data), size, code);
        return b;
    }
    // The returned pointer is a reference of its own, so a test can keep using a graphic after it
    // has left the collection.
    ComPtr<IZarnGraphic> add(IZarnBuffer* b) {
        ComPtr<IZarnGraphic> g;
        EXPECT_EQ(c_->Add(b, g.out()), S_OK);
        return g;
    }
    // The index starts at 1. The result code is dropped, so a bad index shows up as an empty
    // pointer.
    ComPtr<IZarnGraphic> item(LONG i) {
        ComPtr<IZarnGraphic> g;
        c_->get_Item(i, g.out());
        return g;
    }
    LONG count() {
        LONG n = -1;
        c_->get_Count(&n);
        return n;
    }
    void drawInto(QImage& image) {
        CDC dc;
        dc.AttachImage(&image);
        ComPtr<IViewObject> view;
        ASSERT_EQ(c_->QueryInterface(IID_IViewObject, view.outVoid()), S_OK);
        RECTL bounds{0, 0, image.width(), image.height()};
        EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.GetSafeHdc(),
                             &bounds, nullptr, nullptr, 0),
                  S_OK);
        dc.DeleteDC();
    }
    // Lets one expression read any of the double properties. The result code is ignored, so a
    // getter that fails without writing gives 0.
    static double get(IZarnGraphic* g, HRESULT (IZarnGraphic::*member)(double*)) {
        double v = 0;
        (g->*member)(&v);
        return v;
    }
    ComPtr<IZarnGraphics> c_;
};

TEST_F(GraphicsControlTest, EmptyCollection) {
    struct Case {
        HRESULT (IZarnGraphics::*get)(double*);
        double expected;
    };
    // With no graphics the minimum stays at the largest double and the maximum at its negative,
    // and the calls still succeed. A caller must therefore check the count before using these
    // positions.
    const Case cases[] = {
        {&IZarnGraphics::get_BuffersStartPos, kLargest},
        {&IZarnGraphics::get_GraphicsStartPos, kLargest},
        {&IZarnGraphics::get_BuffersFinishPos, -kLargest},
        {&IZarnGraphics::get_GraphicsMinPos, kLargest},
        {&IZarnGraphics::get_GraphicsMaxPos, -kLargest},
    };
    for (const Case& k : cases) {
        double v = 0;
        EXPECT_EQ((c_.get()->*k.get)(&v), S_OK);
        EXPECT_EQ(v, k.expected);
    }
    // get_Start succeeds on an empty collection but leaves the output alone, so 42 survives.
    double start = 42;
    EXPECT_EQ(c_->get_Start(&start), S_OK);
    EXPECT_EQ(start, 42);
    LONG index = -1;
    EXPECT_EQ(c_->GetGraphicByPosition(0, 0, &index), S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(c_->Remove(flat(0, 1).get(), nullptr), S_OK);
    EXPECT_EQ(c_->Revise(), S_OK);
    EXPECT_EQ(count(), 0);
    // A null buffer is rejected before the list changes, as the count shows.
    EXPECT_EQ(c_->Add(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(count(), 0);
}

// The spans 0..1 and 0.5..3 join to 0..3, and -1..1 with -2..0.5 to -2..1. The second Add must
// also update the graphic added first.
TEST_F(GraphicsControlTest, AddGivesEveryGraphicTheUnionWindowAndItsRatio) {
    ComPtr<IZarnBuffer> a = flat(0, 1, -1, 1), b = flat(0.5, 3, -2, 0.5);
    ComPtr<IZarnGraphic> ga = add(a.get());
    ComPtr<IZarnGraphic> gb = add(b.get());
    for (IZarnGraphic* g : {ga.get(), gb.get()}) {
        EXPECT_EQ(get(g, &IZarnGraphic::get_Start), 0);
        EXPECT_EQ(get(g, &IZarnGraphic::get_Finish), 3);
        EXPECT_EQ(get(g, &IZarnGraphic::get_Min), -2);
        EXPECT_EQ(get(g, &IZarnGraphic::get_Max), 1);
    }
    // Ratio is the window's width over the buffer's own: 3 / 1 = 3 for the first and 3 / 2.5 = 1.2
    // for the second.
    EXPECT_DOUBLE_EQ(get(ga.get(), &IZarnGraphic::get_Ratio), 3);
    EXPECT_DOUBLE_EQ(get(gb.get(), &IZarnGraphic::get_Ratio), 1.2);
    double v = 0;
    EXPECT_EQ(c_->get_Finish(&v), S_OK);
    EXPECT_EQ(v, 3);
    ComPtr<IDispatch> parent;
    ga->get_Parent(parent.out());
    EXPECT_TRUE(parent);
    // A buffer without a time span keeps its graphic's Ratio.
    ComPtr<IZarnGraphic> gz = add(flat(2, 2).get());
    EXPECT_EQ(get(gz.get(), &IZarnGraphic::get_Ratio), 1.0);
    EXPECT_DOUBLE_EQ(get(ga.get(), &IZarnGraphic::get_Ratio), 3);
}

// With the filter on, scale members write to and read from visible graphics alone; with it off,
// all graphics take part.
TEST_F(GraphicsControlTest, TheVisibilityFilterLimitsTheScaleMembers) {
    ComPtr<IZarnGraphic> shown = add(flat(0, 1).get());
    ComPtr<IZarnGraphic> hidden = add(flat(0, 1).get());
    hidden->put_Visible(0);
    c_->put_OnlyVisibleGraphics(1);
    ASSERT_EQ(c_->put_Start(0.25), S_OK);
    EXPECT_EQ(get(shown.get(), &IZarnGraphic::get_Start), 0.25);
    EXPECT_EQ(get(hidden.get(), &IZarnGraphic::get_Start), 0);
    double v = 0;
    EXPECT_EQ(c_->get_Start(&v), S_OK);
    EXPECT_EQ(v, 0.25);
    c_->put_OnlyVisibleGraphics(0);
    // The two graphics now differ, 0.25 against 0, so there is no common start to report. The call
    // fails but still writes a value, which makes checking the result code necessary.
    EXPECT_EQ(c_->get_Start(&v), E_FAIL);
    EXPECT_EQ(v, 0.25); // the first graphic's value
    LONG flag = 0;
    c_->get_OnlyVisibleGraphics(&flag);
    EXPECT_EQ(flag, 0);
    // A Revise with nothing passing the filter keeps every Ratio and window.
    shown->put_Visible(0);
    c_->put_OnlyVisibleGraphics(1);
    // 7 is a marker that no calculation here would yield, so finding it again proves that Revise
    // left the graphic alone.
    shown->put_Ratio(7);
    EXPECT_EQ(c_->Revise(), S_OK);
    EXPECT_EQ(get(shown.get(), &IZarnGraphic::get_Ratio), 7);
    EXPECT_EQ(get(shown.get(), &IZarnGraphic::get_Start), 0.25);
}

TEST_F(GraphicsControlTest, AlignmentAndExtents) {
    ComPtr<IZarnGraphic> g = add(flat(0, 10, -1, 1).get());
    // Moves the window until the value 2 lies at position 0, its middle. The width of 10 is kept,
    // which gives 2 - 5 = -3 and 2 + 5 = 7.
    ASSERT_EQ(c_->HorizontalAlign(2.0, 0.0), S_OK);
    EXPECT_EQ(get(g.get(), &IZarnGraphic::get_Start), -3);
    EXPECT_EQ(get(g.get(), &IZarnGraphic::get_Finish), 7);
    // The same shift upright: the height of 2 is kept around 0.5, giving -0.5..1.5.
    ASSERT_EQ(c_->VerticalAlign(0.5, 0.0), S_OK);
    EXPECT_EQ(get(g.get(), &IZarnGraphic::get_Min), -0.5);
    EXPECT_EQ(get(g.get(), &IZarnGraphic::get_Max), 1.5);
    // The buffer (-1..1) lies inside the window -0.5..1.5 vertically only at its top.
    c_->put_Min(-2);
    c_->put_Max(2);
    double v = 0;
    c_->get_GraphicsMinPos(&v);
    EXPECT_EQ(v, -0.5);
    c_->get_BuffersMinPos(&v);
    // In the new window -2..2 the buffer's minimum of -1 lies at (-1 + 2) / 4 - 0.5 = -0.25, while
    // the graphic itself fills the window from edge to edge.
    EXPECT_EQ(v, -0.25);
    c_->get_GraphicsMaxPos(&v);
    EXPECT_EQ(v, 0.5);
    c_->get_BuffersStartPos(&v);
    EXPECT_EQ(v, -0.2); // buffer start 0 in the window -3..7
    // Position -0.5 keeps the start at -3, and position 0 is the middle of -3..7, so Finish
    // becomes 2.
    c_->SetHorScalePos(-0.5, 0);
    EXPECT_EQ(get(g.get(), &IZarnGraphic::get_Finish), 2);
}

// Two graphics share one buffer, so removing by buffer is ambiguous; the one added first goes and
// the rest move up by one index.
TEST_F(GraphicsControlTest, RemoveTakesTheFirstGraphicOfTheBufferOnly) {
    ComPtr<IZarnBuffer> shared = flat(0, 1);
    ComPtr<IZarnGraphic> first = add(shared.get());
    ComPtr<IZarnGraphic> second = add(shared.get());
    ComPtr<IZarnGraphic> other = add(flat(0, 5).get());
    ASSERT_EQ(c_->Remove(shared.get(), nullptr), S_OK);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(item(1).get(), second.get());
    EXPECT_EQ(item(2).get(), other.get());
    EXPECT_EQ(c_->Remove(buffer().get(), nullptr), S_OK); // no match: nothing changes
    EXPECT_EQ(count(), 2);
    // A graphic's own Delete leaves the list too.
    EXPECT_EQ(second->Delete(), S_OK);
    EXPECT_EQ(count(), 1);
}

// Clients may hold a graphic longer than its collection does, so Delete has to work after the link
// between them is gone.
TEST_F(GraphicsControlTest, ClearAllReleasesTheGraphicsAndAHeldOneDeletesHarmlessly) {
    ComPtr<IZarnGraphic> held = add(flat(0, 1).get());
    add(flat(0, 2).get());
    ASSERT_EQ(c_->ClearAll(), S_OK);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(held->Delete(), S_OK);
    // The collection itself goes while a graphic is held: its Delete finds no list.
    ComPtr<IZarnGraphic> survivor = add(flat(0, 1).get());
    // Drops the collection's last reference in this test while the graphic lives on. Its parent
    // must then read as empty, not as a stale pointer.
    c_ = nullptr;
    EXPECT_EQ(survivor->Delete(), S_OK);
    ComPtr<IDispatch> parent;
    survivor->get_Parent(parent.out());
    EXPECT_FALSE(parent);
}

// Each trace has a buffer of its own, since the colour is stored there and a shared buffer would
// give both the same one.
TEST_F(GraphicsControlTest, InvisibleGraphicsAreHitButNotDrawn) {
    ComPtr<IZarnGraphic> low = add(flat(0, 1, -1, 1, 1000, 512).get());   // -0.5 V
    ComPtr<IZarnGraphic> high = add(flat(0, 1, -1, 1, 1000, -512).get()); // +0.5 V
    low->put_Color(0x0000FF);
    high->put_Color(0x00FF00);
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    drawInto(image);
    // The collection draws without a margin: -0.5 V is at three quarters of 100 rows, row 75, and
    // +0.5 V at row 25. The colours have their bytes in image order here, so 0x0000FF appears as
    // 0xFFFF0000.
    EXPECT_EQ(image.pixel(50, 75), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(50, 25), 0xFF00FF00u);
    LONG index = 0;
    c_->GetGraphicByPosition(0, 0.25, &index); // the row of +0.5 V
    EXPECT_EQ(index, 2);
    // Hiding keeps the graphic from being painted but does not discard its point list, which is
    // why the hit test below still finds it.
    high->put_Visible(0);
    image.fill(Qt::white);
    drawInto(image);
    EXPECT_EQ(image.pixel(50, 25), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(50, 75), 0xFFFF0000u);
    c_->GetGraphicByPosition(0, 0.25, &index); // its points of the last drawing still count
    EXPECT_EQ(index, 2);
    c_->GetGraphicByPosition(0, -0.25, &index);
    EXPECT_EQ(index, 1);
    // Row 50 is 25 rows from either trace, far outside the reach of a hit.
    c_->GetGraphicByPosition(0, 0, &index);
    EXPECT_EQ(index, 0);

    // The filter is off, so the hidden graphic is selected as well.
    ASSERT_EQ(c_->SelectAll(), S_OK);
    LONG selected = 0;
    high->get_Selected(&selected);
    EXPECT_EQ(selected, 1);
    ASSERT_EQ(c_->DeselectAll(), S_OK);
    low->get_Selected(&selected);
    EXPECT_EQ(selected, 0);
}

// The collection passes its placement on to its graphics, both to those it already has and to ones
// added afterwards.
TEST_F(GraphicsControlTest, ObjectRectsReachEveryGraphic) {
    ComPtr<IZarnGraphic> g = add(flat(0, 1).get());
    ComPtr<IOleInPlaceObject> place;
    ASSERT_EQ(c_->QueryInterface(IID_IOleInPlaceObject, place.outVoid()), S_OK);
    const RECT r{0, 0, 300, 200};
    EXPECT_EQ(place->SetObjectRects(&r, &r), S_OK);
    ComPtr<IViewObjectEx> view;
    ASSERT_EQ(g->QueryInterface(IID_IViewObjectEx, view.outVoid()), S_OK);
    RECTL got{};
    view->GetRect(DVASPECT_CONTENT, &got);
    EXPECT_EQ(got.right, 300);
    EXPECT_EQ(got.bottom, 200);
    // A graphic added later gets the collection's rectangle too.
    ComPtr<IZarnGraphic> later = add(flat(0, 1).get());
    ComPtr<IViewObjectEx> laterView;
    later->QueryInterface(IID_IViewObjectEx, laterView.outVoid());
    laterView->GetRect(DVASPECT_CONTENT, &got);
    EXPECT_EQ(got.right, 300);
}

TEST_F(GraphicsControlTest, AddFromFileLoadsTheWholeFile) {
    ComPtr<IZarnBuffer> source = flat(-1e-3, 1e-3, -2, 2, 500, 100);
    // SaveAs gets the path without an ending and the file is then opened with .sig added.
    const std::string path = (zarn::test::testRoot() / "trace").string();
    ASSERT_EQ(source->SaveAs(Bstr(path).get()), S_OK);
    ComPtr<IZarnGraphic> g;
    ASSERT_EQ(c_->AddFromFile(Bstr(path + ".sig").get(), g.out()), S_OK);
    ComPtr<IZarnBuffer> loaded;
    g->get_Buffer(loaded.out());
    ASSERT_TRUE(loaded);
    LONGLONG size = 0;
    loaded->get_Size(&size);
    EXPECT_EQ(size, 500);
    EXPECT_DOUBLE_EQ(get(g.get(), &IZarnGraphic::get_Start), -1e-3);
    // A negative result code is a failure. The count stays at 1, so a file that cannot be read
    // leaves no empty graphic behind.
    EXPECT_LT(c_->AddFromFile(Bstr(path + ".missing.sig").get(), nullptr), 0);
    EXPECT_EQ(count(), 1);
}

// Checks the collection as a control: its connection points, class information, hit answers, sizes
// and the interfaces a container asks for.
TEST_F(GraphicsControlTest, ControlShellAndItsEventsConnectionPoint) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(c_->QueryInterface(IID_IConnectionPointContainer, container.outVoid()), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IZarnBuffer, point.out()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(DIID__IZarnGraphicsEvents, point.out()), S_OK);
    ComPtr<IConnectionPoint> notify;
    // The collection offers property notifications, which a single graphic refuses.
    EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, notify.out()), S_OK);
    // A sink without the events interface cannot connect.
    DWORD cookie = 77;
    // The buffer object lacks the events interface, so it is turned away and the cookie is reset
    // to 0, leaving nothing to pass to Unadvise.
    EXPECT_EQ(point->Advise(buffer().get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    // A sink advised hears nothing when graphics come and go.
    int calls = 0;
    ComPtr<IDispatch> sink;
    ASSERT_EQ(zarn::com::createDispatchSink(
                  DIID__IZarnGraphicsEvents,
                  [&calls](DISPID, const std::vector<Variant>&) { ++calls; }, sink.out()),
              S_OK);
    // The sink refers to the local counter, so it is disconnected again before the test ends.
    ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);
    ComPtr<IZarnBuffer> b = flat(0, 1);
    add(b.get());
    c_->Remove(b.get(), nullptr);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);

    ComPtr<IProvideClassInfo2> info;
    ASSERT_EQ(c_->QueryInterface(IID_IProvideClassInfo2, info.outVoid()), S_OK);
    GUID source{};
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, DIID__IZarnGraphicsEvents);
    // A kind of GUID the object does not know is an error, not a silent default.
    EXPECT_EQ(info->GetGUID(7, &source), E_INVALIDARG);

    ComPtr<IViewObjectEx> view;
    ASSERT_EQ(c_->QueryInterface(IID_IViewObjectEx, view.outVoid()), S_OK);
    ComPtr<IOleInPlaceObject> place;
    c_->QueryInterface(IID_IOleInPlaceObject, place.outVoid());
    const RECT r{10, 10, 110, 60};
    place->SetObjectRects(&r, &r);
    DWORD hit = 9;
    // Hit answers come from the rectangle set above, 10..110 by 10..60: x = 20 is inside it and x
    // = 5 lies left of it.
    EXPECT_EQ(view->QueryHitPoint(DVASPECT_CONTENT, &r, POINT{20, 20}, 0, &hit), S_OK);
    EXPECT_EQ(hit, HITRESULT_HIT);
    EXPECT_EQ(view->QueryHitPoint(DVASPECT_CONTENT, &r, POINT{5, 20}, 0, &hit), S_OK);
    EXPECT_EQ(hit, HITRESULT_OUTSIDE);
    EXPECT_EQ(view->QueryHitPoint(4, &r, POINT{20, 20}, 0, &hit), E_FAIL);
    // The two rectangles share just the corner 100..110 by 50..60, and such a partial overlap
    // already counts as a hit.
    const RECT overlap{100, 50, 200, 200};
    EXPECT_EQ(view->QueryHitRect(DVASPECT_CONTENT, &r, &overlap, 0, &hit), S_OK);
    EXPECT_EQ(hit, HITRESULT_HIT);
    DWORD status = 0;
    view->GetViewStatus(&status);
    EXPECT_EQ(status, 3u);
    ComPtr<IOleObject> object;
    c_->QueryInterface(IID_IOleObject, object.outVoid());
    DWORD misc = 0;
    EXPECT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
    EXPECT_EQ(misc, 131473u);
    SIZEL extent{};
    object->GetExtent(DVASPECT_CONTENT, &extent);
    EXPECT_EQ(extent.cx, 5080);
    EXPECT_EQ(extent.cy, 5080);
    HWND window = nullptr;
    // The control has no window of its own, so there is no handle to give.
    EXPECT_EQ(place->GetWindow(&window), E_FAIL);
    ComPtr<IOleControl> control;
    c_->QueryInterface(IID_IOleControl, control.outVoid());
    // Freezing is paired with unfreezing, as a container does around a batch of changes.
    EXPECT_EQ(control->FreezeEvents(TRUE), S_OK);
    EXPECT_EQ(control->FreezeEvents(FALSE), S_OK);
    for (const IID& iid : {IID_IQuickActivate, IID_IPersistStorage, IID_IPersistStreamInit,
                           IID_IDataObject, IID_IOleInPlaceActiveObject,
                           IID_IOleInPlaceObjectWindowless, IID_ISpecifyPropertyPages}) {
        ComPtr<IUnknown> i;
        EXPECT_EQ(c_->QueryInterface(iid, i.outVoid()), S_OK);
    }
}

} // namespace
} // namespace stdzarn::test
