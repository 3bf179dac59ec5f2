// Events, property notification, persistence, aggregation, identity and hand-over between
// threads, on objects of the test server.
#include "platform/com/tests/test_fixture.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace zarn::com::test {
namespace {

using ObjectsTest = ServerTest;

// Each Fire restarts its tick count at 1, so Fire(2) followed by Fire(1) gives ticks 1, 2 and then
// 1 again. VARIANT_FALSE delivers on the calling thread and VARIANT_TRUE on another one, which the
// recorded thread ids show.
TEST_F(ObjectsTest, EventsReachSinksFromThisAndOtherThreads) {
    ComPtr<ITestValues> values = makeValues();
    std::mutex mutex;
    std::vector<std::string> got;
    std::vector<std::thread::id> threads;
    ComPtr<IDispatch> sink;
    ASSERT_EQ(createDispatchSink(
                  IID_DTestValuesEvents,
                  [&](DISPID id, const std::vector<Variant>& args) {
                      // The lock is needed because the handler runs on more than one thread and
                      // both vectors are shared.
                      std::lock_guard guard(mutex);
                      ASSERT_EQ(args.size(), 2u);
                      got.push_back(std::to_string(id) + ":" + std::to_string(args[0].lVal) + ":" +
                                    toUtf8(args[1].bstrVal));
                      threads.push_back(std::this_thread::get_id());
                  },
                  sink.out()),
              S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(advise(values.get(), IID_DTestValuesEvents, sink.get(), cookie), S_OK);
    ASSERT_EQ(values->Fire(2, VARIANT_FALSE), S_OK);
    ASSERT_EQ(values->Fire(1, VARIANT_TRUE), S_OK);
    // The vectors are read here without the lock, which is correct only if Fire has delivered its
    // events by the time it returns, even when it uses another thread.
    EXPECT_EQ(got, (std::vector<std::string>{"1:1:tick 1", "1:2:tick 2", "1:1:tick 1"}));
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    EXPECT_NE(threads[2], std::this_thread::get_id());
    ASSERT_EQ(unadvise(values.get(), IID_DTestValuesEvents, cookie), S_OK);
    // A cookie is good for one unadvise; using it again must report that no connection exists.
    EXPECT_EQ(unadvise(values.get(), IID_DTestValuesEvents, cookie), CONNECT_E_NOCONNECTION);
    values->Fire(1, VARIANT_FALSE);
    EXPECT_EQ(got.size(), 3u);
    // A sink that does not answer the event interface is refused.
    ComPtr<IDispatch> wrong;
    createDispatchSink(IID_ITestValues, {}, wrong.out());
    EXPECT_EQ(advise(values.get(), IID_DTestValuesEvents, wrong.get(), cookie),
              CONNECT_E_CANNOTCONNECT);
    // Here the sink is fine but the object offers no connection point for ITestValues, so the
    // error is about the missing point and not about the sink.
    EXPECT_EQ(advise(values.get(), IID_ITestValues, sink.get(), cookie), CONNECT_E_NOCONNECTION);
}

// A sink removes itself from inside its own event while a second thread is firing on the same
// object. The test would hang or crash if the object held a lock across the call or walked a list
// that unadvise changes.
TEST_F(ObjectsTest, SinkMayUnadviseDuringItsEventWhileAnotherThreadFires) {
    ComPtr<ITestValues> values = makeValues();
    std::atomic<int> calls{0};
    DWORD cookie = 0;
    ComPtr<IDispatch> sink;
    ComPtr<ITestValues> source = values;
    createDispatchSink(
        IID_DTestValuesEvents,
        [&](DISPID, const std::vector<Variant>&) {
            // fetch_add returns the count before the addition, so exactly one call across both
            // threads sees 0 and unadvises. The cookie is captured by reference because advise
            // fills it in only after this handler has been made.
            if (calls.fetch_add(1) == 0)
                unadvise(source.get(), IID_DTestValuesEvents, cookie);
        },
        sink.out());
    ASSERT_EQ(advise(values.get(), IID_DTestValuesEvents, sink.get(), cookie), S_OK);
    std::thread other([&] { values->Fire(50, VARIANT_TRUE); });
    values->Fire(50, VARIANT_FALSE);
    // Joining first means that neither Fire is still running when the count is read, so any later
    // growth must come from a new event.
    other.join();
    // Calls already under way when it left may finish; no new ones start after.
    int seen = calls.load();
    EXPECT_GE(seen, 1);
    values->Fire(5, VARIANT_FALSE);
    EXPECT_EQ(calls.load(), seen);
}

// Stands in for a container that watches properties: it records the DISPID of each change and lets
// the test decide, through allow, whether an edit may go ahead.
class NotifySink final : public ObjectBase<IPropertyNotifySink> {
public:
    HRESULT OnChanged(DISPID id) override {
        changed.push_back(id);
        return S_OK;
    }
    // S_FALSE is a success code, yet here it means refusal, so a caller has to compare with S_OK
    // and not use SUCCEEDED.
    HRESULT OnRequestEdit(DISPID) override { return allow ? S_OK : S_FALSE; }
    std::vector<DISPID> changed;
    bool allow = true;
};

TEST_F(ObjectsTest, PropertyNotifySinkSeesChangesAndMayRefuseThem) {
    ComPtr<ITestValues> values = makeValues();
    ComPtr<IPropertyNotifySink> sink;
    ASSERT_EQ(NotifySink::create<NotifySink>(sink), S_OK);
    // The cast is valid because create made exactly this type. The raw pointer owns nothing and
    // relies on sink to keep the object alive.
    auto* notify = static_cast<NotifySink*>(sink.get());
    DWORD cookie = 0;
    ASSERT_EQ(advise(values.get(), IID_IPropertyNotifySink, sink.get(), cookie), S_OK);
    EXPECT_EQ(values->put_I4(3), S_OK);
    // 5 is the DISPID of I4, the same number the property map at the end of this file uses for it.
    EXPECT_EQ(notify->changed, std::vector<DISPID>{5});
    notify->allow = false;
    // The sink is asked before the value is stored, so a refused put fails and I4 still reads 3
    // below.
    EXPECT_EQ(values->put_I4(4), E_ACCESSDENIED);
    LONG v = 0;
    values->get_I4(&v);
    EXPECT_EQ(v, 3);
    // Both points are listed by the container.
    ComPtr<IConnectionPointContainer> container = values.query<IConnectionPointContainer>();
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.out()), S_OK);
    // Three slots are offered although two points are expected, so that an unexpected third would
    // show up in n.
    IConnectionPoint* listed[3] = {};
    ULONG n = 0;
    points->Next(3, listed, &n);
    ASSERT_EQ(n, 2u);
    IID first{};
    listed[0]->GetConnectionInterface(&first);
    EXPECT_EQ(first, IID_DTestValuesEvents);
    // Next hands out raw pointers that each carry a reference, which the caller has to give back.
    for (ULONG i = 0; i < n; ++i)
        listed[i]->Release();
    unadvise(values.get(), IID_IPropertyNotifySink, cookie);
}

// Saves an object holding four plain properties and a nested object, loads the bytes into a fresh
// object and compares. It also checks the dirty flag at each stage: set by the puts, cleared by
// Save, and clear after Load.
TEST_F(ObjectsTest, StreamRoundTripKeepsPropertiesAndNestedObjects) {
    ComPtr<ITestValues> values = makeValues();
    values->put_I4(-12);
    Bstr text("Grüße");
    values->put_Text(text.get());
    values->put_R8(0.125);
    values->put_Flag(VARIANT_TRUE);
    ComPtr<ITestValues> inner = makeValues();
    inner->put_I4(99);
    values->putref_Object(inner.query<IDispatch>().get());
    auto persist = values.query<IPersistStreamInit>();
    ASSERT_TRUE(persist);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ComPtr<IStream> stream;
    // A null handle makes the stream allocate its own memory, and TRUE frees that memory with the
    // last release.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), S_OK);
    // TRUE asks Save to clear the dirty flag; with FALSE the next check would still find the
    // object dirty.
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    std::vector<uint8_t> bytes;
    streamBytes(stream.get(), bytes);
    ULARGE_INTEGER size{};
    persist->GetSizeMax(&size);
    // GetSizeMax may in general be an upper bound, but this object is held to the exact number of
    // bytes written.
    EXPECT_EQ(size.QuadPart, bytes.size());
    // The version starts the stream with its low byte first. The shift binds tighter than the or,
    // so bytes 2 and 1 would read as 2 + 256 = 258.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(test_server::kStreamVersion));

    ComPtr<ITestValues> copy = makeValues();
    auto copyPersist = copy.query<IPersistStreamInit>();
    copyPersist->InitNew();
    // Save left the position at the end, so without this seek Load would find nothing to read.
    stream->Seek({0}, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(copyPersist->Load(stream.get()), S_OK);
    EXPECT_EQ(copyPersist->IsDirty(), S_FALSE);
    LONG i4 = 0;
    copy->get_I4(&i4);
    EXPECT_EQ(i4, -12);
    Bstr back;
    copy->get_Text(back.out());
    EXPECT_EQ(back.utf8(), "Grüße");
    ComPtr<IDispatch> nested;
    copy->get_Object(nested.out());
    ASSERT_TRUE(nested);
    auto nestedValues = nested.query<ITestValues>();
    nestedValues->get_I4(&i4);
    EXPECT_EQ(i4, 99);
    // Loading must build a new nested object with the same contents; getting the original pointer
    // back would mean that the two copies share state.
    EXPECT_NE(nested.get(), inner.query<IDispatch>().get());
}

// Starts from one good stream and damages it in three ways: cut short, given another version, and
// given a false string length. Each Load runs on a new object, so no failure can affect the next
// case.
TEST_F(ObjectsTest, DamagedStreamsFailWithoutHarm) {
    ComPtr<ITestValues> values = makeValues();
    Bstr text("abc");
    values->put_Text(text.get());
    auto persist = values.query<IPersistStreamInit>();
    ComPtr<IStream> stream;
    createMemoryStream(stream.out());
    ASSERT_EQ(persist->Save(stream.get(), FALSE), S_OK);
    std::vector<uint8_t> good;
    streamBytes(stream.get(), good);
    // Every shorter stream fails.
    for (size_t n = 0; n < good.size(); ++n) {
        ComPtr<IStream> cut;
        createMemoryStream(cut.out(), std::vector<uint8_t>(good.begin(), good.begin() + n));
        // The length is streamed into the message so that a failure tells which cut was accepted.
        EXPECT_TRUE(FAILED(makeValues().query<IPersistStreamInit>()->Load(cut.get()))) << n;
    }
    // A newer version is refused.
    auto newer = good;
    // Setting both low bytes makes the version read as 0x0101, or 257.
    newer[0] = 0x01;
    newer[1] = 0x01;
    ComPtr<IStream> s;
    createMemoryStream(s.out(), newer);
    EXPECT_EQ(makeValues().query<IPersistStreamInit>()->Load(s.get()), E_FAIL);
    // A string longer than the stream is refused before anything is allocated.
    auto huge = good;
    const size_t textLength = 4 + 2 + 4; // version, I4 tag + value
    // textLength is 10, so these two writes hit bytes 12 and 15, the lowest and highest bytes of
    // the little-endian length behind the two-byte text tag. For a short text the length becomes
    // 0x7F0000F0, over two billion yet still positive as a signed number.
    huge[textLength + 2] = 0xF0;
    huge[textLength + 5] = 0x7F;
    createMemoryStream(s.out(), huge);
    EXPECT_EQ(makeValues().query<IPersistStreamInit>()->Load(s.get()), E_FAIL);
}

// An object that aggregates the test server's object and answers its interfaces through it.
class Outer final : public ObjectBase<IPersist> {
public:
    HRESULT GetClassID(CLSID* c) override {
        *c = CLSID_NULL;
        return S_OK;
    }
    HRESULT finalConstruct() override {
        // Aggregation requires IID_IUnknown here: it yields the inner object's own unknown, which
        // does not delegate. The inner object's other interfaces send their reference counting and
        // queries to the controlling unknown passed in.
        return CoCreateInstance(CLSID_TestValues, controllingUnknown(), CLSCTX_INPROC_SERVER,
                                IID_IUnknown, inner_.outVoid());
    }
    // AddRef followed by Release leaves the count as it was and returns it, so the test can read
    // it without a separate accessor.
    ULONG refs() {
        AddRef();
        return Release();
    }

protected:
    // Asking the inner object's own unknown is what stops a loop, since a query on one of its
    // delegating interfaces would come straight back to this object.
    HRESULT queryOther(REFIID iid, void** out) override { return inner_->QueryInterface(iid, out); }

private:
    // Must stay the non-delegating unknown. A delegating interface kept here would count as a
    // reference on the outer object itself, which could then never reach zero.
    ComPtr<IUnknown> inner_;
};

TEST_F(ObjectsTest, AggregatedObjectDelegatesToItsOuterObject) {
    ComPtr<IPersist> outer;
    ASSERT_EQ(Outer::create<Outer>(outer), S_OK);
    auto* o = static_cast<Outer*>(outer.get());
    ComPtr<ITestValues> values;
    ASSERT_EQ(outer->QueryInterface(IID_ITestValues, values.outVoid()), S_OK);
    // One reference is held by outer and one by values, although values points into the inner
    // object.
    EXPECT_EQ(o->refs(), 2u); // the outer counts the reference to the inner interface
    // The inner interface answers the outer's interfaces and the outer's identity.
    ComPtr<IPersist> back;
    ASSERT_EQ(values->QueryInterface(IID_IPersist, back.outVoid()), S_OK);
    EXPECT_EQ(back.get(), outer.get());
    // COM identity is decided by comparing IUnknown pointers, so inner and outer have to give the
    // same one.
    ComPtr<IUnknown> a = values.query<IUnknown>(), b = outer.query<IUnknown>();
    EXPECT_EQ(a.get(), b.get());
    values->put_I4(5);
    LONG v = 0;
    values->get_I4(&v);
    EXPECT_EQ(v, 5);
}

TEST_F(ObjectsTest, IdentityIsOnePointerAndTheDualInterfaceIsItsOwnDispatch) {
    ComPtr<ITestValues> values = makeValues();
    ComPtr<IUnknown> u1 = values.query<IUnknown>();
    // The second path goes through a different interface first, because identity must not depend
    // on where the query starts.
    ComPtr<IUnknown> u2 = values.query<IPersistStreamInit>().query<IUnknown>();
    EXPECT_EQ(u1.get(), u2.get());
    // A dual interface derives from IDispatch, so the object should answer with that same pointer
    // and not with a separate dispatch object.
    EXPECT_EQ(static_cast<void*>(values.query<IDispatch>().get()),
              static_cast<void*>(values.get()));
}

TEST_F(ObjectsTest, InterfacesPassToAnotherThreadAsTheSamePointer) {
    ComPtr<ITestValues> values = makeValues();
    ComPtr<IStream> carrier;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ITestValues, values.get(), carrier.out()),
              S_OK);
    // The stream's reference passes to CoGetInterfaceAndReleaseStream, which releases it, so
    // carrier must let go of it to avoid a second release.
    IStream* handed = carrier.detach();
    ITestValues* seen = nullptr;
    std::thread([&] {
        // COM is initialised per thread, so the new thread has to do this before it unmarshals
        // anything.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ComPtr<ITestValues> there;
        if (SUCCEEDED(CoGetInterfaceAndReleaseStream(handed, IID_ITestValues, there.outVoid()))) {
            // Only the address is kept, for the comparison after the join; it holds no reference.
            // A proxy would have a different address.
            seen = there.get();
            there->put_I4(8);
        }
        CoUninitialize();
    }).join();
    EXPECT_EQ(seen, values.get());
    LONG v = 0;
    values->get_I4(&v);
    EXPECT_EQ(v, 8);
}

// A data source that answers GetData with a new three-byte stream on each request. It takes no
// advise connections of its own, since the test gives those to the holder.
class CountingDataObject final : public ObjectBase<IDataObject> {
public:
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        // The test is for equality, so a request that combines the stream medium with others is
        // refused as well.
        if (format->tymed != TYMED_ISTREAM)
            return DV_E_FORMATETC;
        medium->tymed = TYMED_ISTREAM;
        // With no release object named, whoever receives the medium owns the stream and must free
        // it.
        medium->pUnkForRelease = nullptr;
        return createMemoryStream(&medium->pstm, {1, 2, 3});
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return S_OK; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT DUnadvise(DWORD) override { return OLE_E_NOCONNECTION; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

class RecordingAdviseSink final : public ObjectBase<IAdviseSink> {
public:
    void OnDataChange(FORMATETC*, STGMEDIUM* medium) override {
        std::vector<uint8_t> bytes;
        // A notification without data carries no stream, so bytes stays empty and a 0 is recorded.
        // This is how the test tells the two kinds apart.
        if (medium->tymed == TYMED_ISTREAM)
            streamBytes(medium->pstm, bytes);
        received.push_back(bytes.size());
    }
    void OnViewChange(DWORD, LONG) override {}
    void OnRename(IUnknown*) override {}
    void OnSave() override {}
    void OnClose() override {}
    std::vector<size_t> received; // bytes of each change: 0 without data
};

// Four sinks register for the same data with different flags, then two changes are sent. The
// expected lists show what each flag alters: when data comes, how often, and whether it comes at
// all.
TEST(DataAdviseTest, HolderSendsChangesAsEachSinkAsked) {
    ComPtr<IDataAdviseHolder> holder;
    ASSERT_EQ(CreateDataAdviseHolder(holder.out()), S_OK);
    ComPtr<IDataObject> data;
    ASSERT_EQ(CountingDataObject::create<CountingDataObject>(data), S_OK);
    ComPtr<IAdviseSink> plain, once, nodata, prime;
    for (auto* s : {&plain, &once, &nodata, &prime})
        RecordingAdviseSink::create<RecordingAdviseSink>(*s);
    FORMATETC format;
    format.tymed = TYMED_ISTREAM;
    DWORD c1, c2, c3, c4;
    ASSERT_EQ(holder->Advise(data.get(), &format, 0, plain.get(), &c1), S_OK);
    ASSERT_EQ(holder->Advise(data.get(), &format, ADVF_ONLYONCE, once.get(), &c2), S_OK);
    ASSERT_EQ(holder->Advise(data.get(), &format, ADVF_NODATA, nodata.get(), &c3), S_OK);
    ASSERT_EQ(holder->Advise(data.get(), &format, ADVF_PRIMEFIRST, prime.get(), &c4), S_OK);
    // The return type is deduced as a value, so each call gives a copy of the list as it stands at
    // that moment.
    auto seen = [](ComPtr<IAdviseSink>& s) {
        return static_cast<RecordingAdviseSink*>(s.get())->received;
    };
    // ADVF_PRIMEFIRST sends the current data during Advise, so this sink has its 3 bytes before
    // any change is announced.
    EXPECT_EQ(seen(prime), std::vector<size_t>{3});
    holder->SendOnDataChange(data.get(), 0, 0);
    holder->SendOnDataChange(data.get(), 0, 0);
    EXPECT_EQ(seen(plain), (std::vector<size_t>{3, 3}));
    EXPECT_EQ(seen(once), std::vector<size_t>{3});
    // Both changes arrive, but ADVF_NODATA leaves out the stream, hence two zeros.
    EXPECT_EQ(seen(nodata), (std::vector<size_t>{0, 0}));
    EXPECT_EQ(holder->Unadvise(c2), OLE_E_NOCONNECTION); // went after its one change
    EXPECT_EQ(holder->Unadvise(c1), S_OK);
    holder->SendOnDataChange(data.get(), 0, 0);
    EXPECT_EQ(seen(plain).size(), 2u);
}

// Uses no fixture, because the first call must find a thread on which COM has not been initialised
// yet.
TEST(ApartmentTest, InitialisationAnswersPerThread) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // S_FALSE still counts as a successful initialisation and needs its own CoUninitialize. The
    // refused call after it does not, which is why two calls balance three attempts below.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    HRESULT other = E_FAIL;
    std::thread([&] {
        // The apartment model belongs to the thread, so another thread may choose the model that
        // was just refused here.
        other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK);
    CoUninitialize();
    CoUninitialize();
    // S_OK and not S_FALSE proves that the two calls above brought the thread's count back to
    // zero.
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    OleUninitialize();
}

} // namespace
} // namespace zarn::com::test

ZARN_COM_MODULE()

namespace zarn::com::test {
namespace {

TEST_F(ObjectsTest, TypeLibraryFromTheRegistryDescribesClassesAndTheirEvents) {
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(LIBID_TestServer, 1, 0, 0, lib.out()), S_OK);
    EXPECT_EQ(lib->GetTypeInfoCount(), 9u); // five interfaces, four classes
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_TestServer);
    // The attributes belong to the library and go back through the matching release call; attr
    // must not be used afterwards.
    lib->ReleaseTLibAttr(attr);
    Bstr name, doc;
    // Index -1 asks for the documentation of the library itself and not of one of its types.
    lib->GetDocumentation(-1, name.out(), doc.out(), nullptr, nullptr);
    EXPECT_EQ(doc.utf8(), "ZarnComTest 1.0 Type Library");
    ComPtr<ITypeInfo> iface;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ITestValues, iface.out()), S_OK);
    ComPtr<ITestValues> values = makeValues();
    ComPtr<ITypeInfo> fromObject;
    values->GetTypeInfo(0, 0, fromObject.out());
    // The pointers are compared, not the contents: the registered library and the live object must
    // share one type description.
    EXPECT_EQ(iface.get(), fromObject.get());

    // The class names its default interface and its default event source.
    ComPtr<IProvideClassInfo2> provide = values.query<IProvideClassInfo2>();
    ASSERT_TRUE(provide);
    IID source{};
    ASSERT_EQ(provide->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, IID_DTestValuesEvents);
    ComPtr<ITypeInfo> cls;
    ASSERT_EQ(provide->GetClassInfo(cls.out()), S_OK);
    TYPEATTR* ta = nullptr;
    cls->GetTypeAttr(&ta);
    EXPECT_EQ(ta->typekind, TKIND_COCLASS);
    ASSERT_EQ(ta->cImplTypes, 2);
    cls->ReleaseTypeAttr(ta);
    INT flags = 0;
    // Index 0 is the default interface and index 1 the event source, in line with the two entries
    // counted above.
    cls->GetImplTypeFlags(1, &flags);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    HREFTYPE ref = 0;
    // The handle has meaning only within cls, so the same type info must resolve it.
    cls->GetRefTypeOfImplType(1, &ref);
    ComPtr<ITypeInfo> events;
    ASSERT_EQ(cls->GetRefTypeInfo(ref, events.out()), S_OK);
    Bstr eventName;
    events->GetDocumentation(DISPID_UNKNOWN, eventName.out(), nullptr, nullptr, nullptr);
    EXPECT_EQ(eventName.utf8(), "DTestValuesEvents");

    EXPECT_EQ(LoadRegTypeLib(LIBID_TestServer, 2, 0, 0, lib.out()), TYPE_E_LIBNOTREGISTERED);
}

} // namespace
} // namespace zarn::com::test

namespace zarn::com::test {
namespace {

TEST_F(ObjectsTest, PropertyMapInAStorageWithExtents) {
    ComPtr<ITestValues> values = makeValues();
    values->put_I4(321);
    const PropertyMap map(2, {{"_cx", 0, PersistEntry::ExtentX},
                              {"_cy", 0, PersistEntry::ExtentY},
                              {"I4", 5, PersistEntry::Tagged}});
    ComPtr<IStorage> storage;
    ASSERT_EQ(createMemoryStorage(storage.out()), S_OK);
    ASSERT_EQ(map.saveToStorage(values.query<IDispatch>().get(), 2646, 1323, storage.get()), S_OK);
    ComPtr<IStream> contents;
    ASSERT_EQ(storage->OpenStream(u"Contents", nullptr, STGM_READ, 0, contents.out()), S_OK);
    std::vector<uint8_t> bytes;
    streamBytes(contents.get(), bytes);
    // Version 2 takes four bytes, then come the extents without tags: 2646 is 0x0A56 and 1323 is
    // 0x052B, low byte first. I4 follows with the two-byte tag 3, VT_I4, and 321 as 0x0141. The
    // property names are not written.
    const std::vector<uint8_t> expected = {2,    0, 0, 0, 0x56, 0x0A, 0, 0, 0x2B,
                                           0x05, 0, 0, 3, 0,    0x41, 1, 0, 0};
    EXPECT_EQ(bytes, expected);
    ComPtr<ITestValues> copy = makeValues();
    uint32_t cx = 0, cy = 0;
    ASSERT_EQ(map.loadFromStorage(copy.query<IDispatch>().get(), storage.get(), cx, cy), S_OK);
    EXPECT_EQ(cx, 2646u);
    EXPECT_EQ(cy, 1323u);
    LONG v = 0;
    copy->get_I4(&v);
    EXPECT_EQ(v, 321);
    ComPtr<IStorage> empty;
    createMemoryStorage(empty.out());
    // A storage without a Contents stream is an error and is not treated as an object with default
    // values.
    EXPECT_EQ(map.loadFromStorage(copy.query<IDispatch>().get(), empty.get(), cx, cy),
              STG_E_FILENOTFOUND);
}

} // namespace
} // namespace zarn::com::test
