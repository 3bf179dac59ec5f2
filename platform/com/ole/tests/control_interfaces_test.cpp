// The control base's remaining interfaces on the test server's controls: quick activation
// with the container's sinks, the view extension, the window rules of windowed and windowless
// controls, persistence in a storage and the data object's advise holder.
#include "platform/com/ole/control_site.h"
#include "platform/com/tests/server/test_server.h"
#include "platform/testsupport/test_environment.h"

#include <gtest/gtest.h>

namespace zarn::ole {
namespace {

namespace fs = std::filesystem;
using namespace zarn::com;

// Calls the controls' COM interfaces in-process, where the tests can hold sinks and check result
// codes that a host would hide. Some tests create a bare control by its class and play the
// container themselves with the small sinks below; others let ControlSite create and activate it,
// as the view and window answers depend on a place in a site. The sinks just record what they
// hear, so a test acts on the control, reads the counts, disconnects, acts again and expects them
// unchanged.
class ControlInterfacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        ensureGuiApplication();
        const fs::path server =
            fs::read_symlink("/proc/self/exe").parent_path() / "libZarnComTestServer.so";
        auto r =
            zarn::test::runProgram(zarn::test::binDir() / "zarncom", {"register", server.string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        CoInitialize(nullptr);
    }
    void TearDown() override { CoUninitialize(); }

    // EXPECT is used because ASSERT can't return from a function that has a value; after a failure
    // the test goes on with the pointer it got.
    ComPtr<ITestMeter> make(const CLSID& clsid) {
        ComPtr<ITestMeter> meter;
        EXPECT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestMeter, meter.outVoid()),
            S_OK);
        return meter;
    }
    // Finds the IID from the interface type, so a caller can't pair an IID with the wrong pointer
    // type. The result holds its own reference.
    template <typename I> ComPtr<I> as(IUnknown* object) {
        ComPtr<I> out;
        EXPECT_EQ(object->QueryInterface(__uuidof(I), out.outVoid()), S_OK);
        return out;
    }
};

// The least a container can offer: a control sited here gets no moniker, no container and no new
// layout, and has to manage without.
class BareSite final : public ObjectBase<IOleClientSite> {
public:
    HRESULT SaveObject() override { return S_OK; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }
};

// Records the dispids in order, so a test can check both which property changed and how many
// notices came.
class ChangeSink final : public ObjectBase<IPropertyNotifySink> {
public:
    HRESULT OnChanged(DISPID id) override {
        changed.push_back(id);
        return S_OK;
    }
    // S_OK lets the edit go ahead; a sink that answered S_FALSE here would forbid it.
    HRESULT OnRequestEdit(DISPID) override { return S_OK; }
    std::vector<DISPID> changed;
};

class ViewSink final : public ObjectBase<IAdviseSink> {
public:
    void OnDataChange(FORMATETC*, STGMEDIUM*) override {}
    // The comparison adds 1 or 0, so repaints of other aspects aren't counted.
    void OnViewChange(DWORD aspect, LONG) override { views += aspect == DVASPECT_CONTENT; }
    void OnRename(IUnknown*) override {}
    void OnSave() override { ++saves; }
    void OnClose() override { ++closes; }
    int views = 0, saves = 0, closes = 0;
};

TEST_F(ControlInterfacesTest, QuickActivationSitesTheControlAndConnectsTheContainersSinks) {
    ComPtr<ITestMeter> lamp = make(CLSID_TestLamp);
    ComPtr<IOleClientSite> site;
    ASSERT_EQ(BareSite::create<BareSite>(site), S_OK);
    ComPtr<IPropertyNotifySink> changes;
    ASSERT_EQ(ChangeSink::create<ChangeSink>(changes), S_OK);
    ComPtr<IAdviseSink> views;
    ASSERT_EQ(ViewSink::create<ViewSink>(views), S_OK);
    std::vector<LONG> events;
    ComPtr<IDispatch> eventSink;
    ASSERT_EQ(createDispatchSink(
                  IID_DTestMeterEvents,
                  [&](DISPID id, const std::vector<Variant>& args) {
                      // Other events, or Changed with a different number of arguments, are left
                      // out, so the list holds just the reported values.
                      if (id == test_server::DISPID_Changed && args.size() == 1)
                          events.push_back(args[0].lVal);
                  },
                  eventSink.out()),
              S_OK);

    // The structure holds plain pointers; the ComPtrs above keep the site and the sinks alive
    // during the call.
    QACONTAINER container;
    container.pClientSite = site.get();
    container.pAdviseSink = views.get();
    container.pPropertyNotifySink = changes.get();
    container.pUnkEventSink = eventSink.get();
    container.colorBack = 0x00112233;
    QACONTROL control;
    auto quick = as<IQuickActivate>(lamp.get());
    ASSERT_EQ(quick->QuickActivate(&container, &control), S_OK);
    EXPECT_EQ(control.dwMiscStatus,
              OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT);
    EXPECT_EQ(control.dwViewStatus, VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND);
    // A cookie of 0 would mean that no connection was made, and there would be nothing to undo it
    // with later.
    EXPECT_NE(control.dwEventCookie, 0u);
    EXPECT_NE(control.dwPropNotifyCookie, 0u);

    ComPtr<IOleClientSite> given;
    ASSERT_EQ(as<IOleObject>(lamp.get())->GetClientSite(given.out()), S_OK);
    // Quick activation has done the work of SetClientSite, which the test never called itself.
    EXPECT_EQ(given.get(), site.get());
    ULONG back = 0;
    lamp->get_BackColor(&back);
    EXPECT_EQ(back, 0x00112233u); // the container's colour stands for the ambient one

    // Siting may already have caused repaints, so the check below compares with this count and not
    // with 0.
    const int viewsBefore = static_cast<ViewSink*>(views.get())->views;
    ASSERT_EQ(lamp->put_Value(40), S_OK);
    EXPECT_EQ(events, std::vector<LONG>{40});
    // One put gives one notice, carrying the dispid of Value, which is 1.
    EXPECT_EQ(static_cast<ChangeSink*>(changes.get())->changed, std::vector<DISPID>{1});
    EXPECT_GT(static_cast<ViewSink*>(views.get())->views, viewsBefore);

    // The cookies undo the connections.
    ASSERT_EQ(unadvise(lamp.get(), IID_DTestMeterEvents, control.dwEventCookie), S_OK);
    ASSERT_EQ(unadvise(lamp.get(), IID_IPropertyNotifySink, control.dwPropNotifyCookie), S_OK);
    ASSERT_EQ(lamp->put_Value(41), S_OK);
    // The put of 41 isn't heard: the list still holds just the 40 from before.
    EXPECT_EQ(events.size(), 1u);

    SIZEL extent{1000, 500};
    // Extents are in hundredths of a millimetre, so this is 10 mm by 5 mm; it must be read back
    // without rounding.
    ASSERT_EQ(quick->SetContentExtent(&extent), S_OK);
    SIZEL read{};
    ASSERT_EQ(quick->GetContentExtent(&read), S_OK);
    EXPECT_EQ(read.cx, 1000);
    EXPECT_EQ(read.cy, 500);
    EXPECT_EQ(quick->QuickActivate(nullptr, &control), E_POINTER);
    QACONTAINER small;
    // The size field says how much of the structure the caller has; 8 bytes can't hold the
    // members, so the call is refused.
    small.cbSize = 8;
    EXPECT_EQ(quick->QuickActivate(&small, &control), E_INVALIDARG);
    // Parts the control from the site before the test's locals go, so neither keeps hold of the
    // other.
    as<IOleObject>(lamp.get())->SetClientSite(nullptr);
}

TEST_F(ControlInterfacesTest, StatusBitsAndNamesComeFromTheRegisteredClass) {
    ComPtr<ITestMeter> lamp = make(CLSID_TestLamp);
    auto object = as<IOleObject>(lamp.get());
    DWORD status = 0;
    ASSERT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT);
    // A value that can't be the answer shows that the 0 below was really written by the call.
    status = 99;
    ASSERT_EQ(object->GetMiscStatus(2, &status), S_OK); // the class's "MiscStatus" value
    EXPECT_EQ(status, 0u);
    for (DWORD form : {USERCLASSTYPE_FULL, USERCLASSTYPE_SHORT}) {
        LPOLESTR name = nullptr;
        ASSERT_EQ(object->GetUserType(form, &name), S_OK);
        EXPECT_EQ(toUtf8(std::u16string_view(name)), "Lamp Control");
        CoTaskMemFree(name);
    }
    LPOLESTR name = nullptr;
    // 9 is neither the full nor the short form, and unknown forms are refused, not mapped to a
    // default.
    EXPECT_EQ(object->GetUserType(9, &name), E_INVALIDARG);
    // A class that was never registered gives an error of its own, unlike an aspect without an
    // entry, which falls back to the class's value.
    EXPECT_EQ(OleRegGetMiscStatus(guid("{01234567-89AB-4CDE-8F01-23456789ABCD}"), 1, &status),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ControlInterfacesTest, TheViewAnswersItsRectangleExtentStatusAndHits) {
    ControlSite site;
    site.resize(200, 100);
    // The control must be created before it can be initialised, and it is initialised before it is
    // activated, when it takes on the site's size.
    ASSERT_EQ(site.create("ZarnComTest.Lamp"), S_OK);
    ASSERT_EQ(site.initNew(), S_OK);
    ASSERT_EQ(site.activate(), S_OK);
    auto view = as<IViewObjectEx>(site.control());
    // The extended view must be the same object as the plain one, not a second view with a state
    // of its own.
    EXPECT_EQ(as<IViewObject2>(site.control()).get(), static_cast<IViewObject2*>(view.get()));
    RECTL rect{};
    ASSERT_EQ(view->GetRect(DVASPECT_CONTENT, &rect), S_OK);
    EXPECT_EQ(rect.right, 200);
    EXPECT_EQ(rect.bottom, 100);
    RECT r{10, 20, 110, 70};
    // From here the rectangle is the one the container set, and no longer the 200 by 100 of the
    // site.
    ASSERT_EQ(as<IOleInPlaceObject>(site.control())->SetObjectRects(&r, &r), S_OK);
    ASSERT_EQ(view->GetRect(2, &rect), S_OK); // any aspect
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 110);
    EXPECT_EQ(rect.bottom, 70);
    DWORD status = 0;
    ASSERT_EQ(view->GetViewStatus(&status), S_OK);
    // 3 is VIEWSTATUS_OPAQUE with VIEWSTATUS_SOLIDBKGND, the same status that quick activation
    // reports.
    EXPECT_EQ(status, 3u);

    // The left and top edges belong to the rectangle, the right and bottom ones don't: x = 109
    // hits and x = 110 is outside.
    struct Hit {
        POINT at;
        DWORD result;
    } hits[] = {{{10, 20}, HITRESULT_HIT},
                {{109, 69}, HITRESULT_HIT},
                {{110, 40}, HITRESULT_OUTSIDE},
                {{50, 19}, HITRESULT_OUTSIDE}};
    for (const Hit& h : hits) {
        DWORD result = 99;
        ASSERT_EQ(view->QueryHitPoint(DVASPECT_CONTENT, &r, h.at, 0, &result), S_OK);
        EXPECT_EQ(result, h.result) << h.at.x << "," << h.at.y;
    }
    DWORD result = 0;
    // The first overlaps in a strip 10 wide and 1 high, from (100, 20) to (110, 21). The second
    // ends at (10, 20), where the control begins, so they touch without sharing a pixel.
    RECT overlapping{100, 0, 300, 21}, apart{0, 0, 10, 20};
    ASSERT_EQ(view->QueryHitRect(DVASPECT_CONTENT, &r, &overlapping, 0, &result), S_OK);
    EXPECT_EQ(result, HITRESULT_HIT);
    ASSERT_EQ(view->QueryHitRect(DVASPECT_CONTENT, &r, &apart, 0, &result), S_OK);
    EXPECT_EQ(result, HITRESULT_OUTSIDE);
    EXPECT_EQ(view->QueryHitPoint(2, &r, POINT{10, 20}, 0, &result), E_FAIL);

    // Extents: the content aspect only, from any of the three ways of asking.
    SIZEL size{};
    ASSERT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &size), S_OK);
    // 2540 hundredths of a millimetre are one inch, so the control is one inch by half an inch.
    EXPECT_EQ(size.cx, 2540);
    EXPECT_EQ(size.cy, 1270);
    ASSERT_EQ(view->GetNaturalExtent(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, &size), S_OK);
    EXPECT_EQ(size.cx, 2540);
    EXPECT_EQ(view->GetExtent(2, -1, nullptr, &size), E_FAIL);
    EXPECT_EQ(site.control()->GetExtent(2, &size), E_FAIL);
    EXPECT_EQ(site.control()->SetExtent(2, &size), E_FAIL);

    // One view sink at a time, and it hears of repaints.
    ComPtr<IAdviseSink> sink;
    ASSERT_EQ(ViewSink::create<ViewSink>(sink), S_OK);
    ASSERT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, sink.get()), S_OK);
    ComPtr<IAdviseSink> got;
    DWORD aspects = 0;
    ASSERT_EQ(view->GetAdvise(&aspects, nullptr, got.out()), S_OK);
    EXPECT_EQ(got.get(), sink.get());
    EXPECT_EQ(aspects, DVASPECT_CONTENT);
    ComPtr<ITestMeter> lamp;
    ASSERT_EQ(site.dispatch()->QueryInterface(IID_ITestMeter, lamp.outVoid()), S_OK);
    lamp->put_Value(10);
    // Exactly one: registering the sink gives no notice of its own, and the put repaints once.
    EXPECT_EQ(static_cast<ViewSink*>(sink.get())->views, 1);
    // A null sink ends the registration; the next put must leave the count at 1.
    ASSERT_EQ(view->SetAdvise(0, 0, nullptr), S_OK);
    lamp->put_Value(20);
    EXPECT_EQ(static_cast<ViewSink*>(sink.get())->views, 1);
}

TEST_F(ControlInterfacesTest, OnlyAnActiveWindowedControlHasAWindow) {
    ControlSite gaugeSite;
    gaugeSite.resize(80, 30);
    ASSERT_EQ(gaugeSite.create("ZarnComTest.Gauge"), S_OK);
    auto gauge = as<IOleInPlaceObjectWindowless>(gaugeSite.control());
    // Starts as a non-null marker, to show that a failed GetWindow clears the caller's handle.
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(gauge->GetWindow(&window), E_UNEXPECTED); // not yet activated
    EXPECT_EQ(window, nullptr);
    ASSERT_EQ(gaugeSite.activate(), S_OK);
    ASSERT_EQ(gauge->GetWindow(&window), S_OK);
    EXPECT_NE(window, nullptr);
    EXPECT_EQ(as<IOleInPlaceActiveObject>(gaugeSite.control())->GetWindow(&window), S_OK);
    EXPECT_EQ(as<IOleInPlaceActiveObject>(gaugeSite.control())->TranslateAccelerator(nullptr),
              S_FALSE);
    LRESULT result = 1;
    // A control with a window of its own gets its messages there, so it leaves this one unhandled
    // and sets the result to 0.
    EXPECT_EQ(gauge->OnWindowMessage(0x0201, 0, 0, &result), S_FALSE);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(gauge->InPlaceDeactivate(), S_OK);
    // Deactivating takes the window away, and the answer is the same as before activation.
    EXPECT_EQ(gauge->GetWindow(&window), E_UNEXPECTED);

    ControlSite lampSite;
    ASSERT_EQ(lampSite.create("ZarnComTest.Lamp"), S_OK);
    auto lamp = as<IOleWindow>(lampSite.control());
    // E_FAIL tells a control that has no window by design from a windowed one that has none yet,
    // which answers E_UNEXPECTED.
    EXPECT_EQ(lamp->GetWindow(&window), E_FAIL);
    ASSERT_EQ(lampSite.activate(), S_OK);
    EXPECT_EQ(lamp->GetWindow(&window), E_FAIL); // windowless, also when active
}

TEST_F(ControlInterfacesTest, AStorageKeepsThePropertiesAndTheDirtyFlagFollowsInitLoadAndSave) {
    ComPtr<ITestMeter> lamp = make(CLSID_TestLamp);
    auto storage = as<IPersistStorage>(lamp.get());
    ComPtr<IStorage> store;
    ASSERT_EQ(createMemoryStorage(store.out()), S_OK);
    ASSERT_EQ(storage->InitNew(store.get()), S_OK);
    // A new control counts as changed, so a container that asks first will save it at least once.
    EXPECT_EQ(storage->IsDirty(), S_OK); // never saved
    lamp->put_Value(64);
    lamp->put_Caption(Bstr("stored").get());
    lamp->put_BackColor(0x00ABCDEF);
    SIZEL extent{3000, 700};
    as<IOleObject>(lamp.get())->SetExtent(DVASPECT_CONTENT, &extent);
    // TRUE says that this is the storage the control belongs to, and the save clears the dirty
    // flag.
    ASSERT_EQ(storage->Save(store.get(), TRUE), S_OK);
    EXPECT_EQ(storage->IsDirty(), S_FALSE);
    EXPECT_EQ(storage->SaveCompleted(store.get()), S_OK);

    // A second object starts with its own defaults, so the values it shows below must have come
    // from the storage.
    ComPtr<ITestMeter> copy = make(CLSID_TestLamp);
    auto copyStorage = as<IPersistStorage>(copy.get());
    ASSERT_EQ(copyStorage->Load(store.get()), S_OK);
    EXPECT_EQ(copyStorage->IsDirty(), S_FALSE);
    LONG value = 0;
    ULONG back = 0;
    Bstr caption;
    copy->get_Value(&value);
    copy->get_BackColor(&back);
    copy->get_Caption(caption.out());
    EXPECT_EQ(value, 64);
    EXPECT_EQ(back, 0x00ABCDEFu);
    EXPECT_EQ(caption.utf8(), "stored");
    SIZEL size{};
    as<IOleObject>(copy.get())->GetExtent(DVASPECT_CONTENT, &size);
    // The extent is stored along with the properties, although it was set through another
    // interface.
    EXPECT_EQ(size.cx, 3000);
    EXPECT_EQ(size.cy, 700);
    // The class reads the same form from either interface: the storage holds the stream.
    CLSID clsid{};
    ASSERT_EQ(copyStorage->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestLamp);

    ComPtr<IStorage> empty;
    ASSERT_EQ(createMemoryStorage(empty.out()), S_OK);
    // An empty storage has no saved data, which is an error and not a reason to start from
    // defaults.
    EXPECT_TRUE(FAILED(copyStorage->Load(empty.get())));
    copy->get_Value(&value);
    EXPECT_EQ(value, 64); // a failed load leaves the control as it was
    EXPECT_EQ(copyStorage->Load(nullptr), E_POINTER);
    EXPECT_EQ(copyStorage->Save(nullptr, TRUE), E_POINTER);

    // Sinks advised on the object hear of saves and of the close.
    ComPtr<IAdviseSink> sink;
    ASSERT_EQ(ViewSink::create<ViewSink>(sink), S_OK);
    auto* counts = static_cast<ViewSink*>(sink.get());
    auto object = as<IOleObject>(copy.get());
    DWORD cookie = 0;
    ASSERT_EQ(object->Advise(sink.get(), &cookie), S_OK);
    ASSERT_EQ(copyStorage->Save(store.get(), TRUE), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(createMemoryStream(stream.out()), S_OK);
    ASSERT_EQ(as<IPersistStreamInit>(copy.get())->Save(stream.get(), TRUE), S_OK);
    // One save went to a storage and one to a stream; both reach the sink, so the count is 2.
    EXPECT_EQ(counts->saves, 2);
    ASSERT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(counts->closes, 1);
    ASSERT_EQ(object->Unadvise(cookie), S_OK);
    // A cookie works once; using it again is reported and does no harm to other connections.
    EXPECT_EQ(object->Unadvise(cookie), OLE_E_NOCONNECTION);
    object->Close(OLECLOSE_NOSAVE);
    // The second close comes after Unadvise, so the sink doesn't hear it.
    EXPECT_EQ(counts->closes, 1);
}

TEST_F(ControlInterfacesTest, TheDataObjectKeepsAdvisesInAHolderMadeOnFirstUse) {
    ComPtr<ITestMeter> lamp = make(CLSID_TestLamp);
    auto data = as<IDataObject>(lamp.get());
    // With no holder made yet, the answer is the same as for an unknown cookie.
    EXPECT_EQ(data->DUnadvise(1), OLE_E_NOCONNECTION);
    EXPECT_EQ(data->EnumDAdvise(nullptr), E_POINTER);
    // A non-null marker again: the call must clear the pointer even though it fails.
    IEnumSTATDATA* advises = reinterpret_cast<IEnumSTATDATA*>(1);
    EXPECT_EQ(data->EnumDAdvise(&advises), E_FAIL);
    EXPECT_EQ(advises, nullptr);

    ComPtr<IAdviseSink> sink;
    ASSERT_EQ(ViewSink::create<ViewSink>(sink), S_OK);
    FORMATETC format;
    format.tymed = TYMED_HGLOBAL;
    DWORD cookie = 0;
    // ADVF_NODATA asks for notices without the data itself, and the first advise makes the holder.
    ASSERT_EQ(data->DAdvise(&format, ADVF_NODATA, sink.get(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(data->DUnadvise(cookie), S_OK);
    EXPECT_EQ(data->DUnadvise(cookie), OLE_E_NOCONNECTION);

    STGMEDIUM medium;
    medium.tymed = TYMED_HGLOBAL;
    // Any non-null address will do; it shows that GetData resets the caller's medium before it
    // fails, so nobody frees a stale handle.
    medium.hGlobal = &cookie;
    EXPECT_EQ(data->GetData(&format, &medium), DV_E_FORMATETC);
    EXPECT_EQ(medium.tymed, TYMED_NULL);
    EXPECT_EQ(medium.hGlobal, nullptr);
    // QueryGetData must agree with GetData, so that a caller who asks first gets the same refusal.
    EXPECT_EQ(data->QueryGetData(&format), DV_E_FORMATETC);
}

} // namespace
} // namespace zarn::ole
