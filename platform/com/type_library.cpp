/*
 * Makes a library's interfaces, classes and enumerations readable through ITypeLib and ITypeInfo,
 * and finds a library by its id. A TypeLibrary enters itself into a shared map when constructed
 * and leaves it when destroyed. LoadRegTypeLib first needs a registered path, then consults that
 * map, and loads the file at the path only if the map has no entry. Class and enumeration objects
 * are created on first request, cached in the TypeLibrary and handed out with an added reference.
 * They refer to the library's own data, so it has to outlive them.
 */
#include "platform/com/type_library.h"

#include "platform/com/object.h"
#include "platform/registry/registry.h"

#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace zarn::com {

namespace {

// Guards the map below, which the constructor, the destructor and find all use.
std::mutex librariesMutex;
// A local static, so the map exists as soon as the first TypeLibrary registers, even if that is a
// global constructed before this file's own globals. The mutex needs no such care because
// std::mutex is constant-initialized.
std::map<GUID, const TypeLibrary*>& libraries() {
    static std::map<GUID, const TypeLibrary*> map;
    return map;
}

// A class's entry in the library: which interfaces it has, which is its default and which
// are its event sources.
class CoClassTypeInfo final : public ObjectBase<ITypeInfo> {
public:
    CoClassTypeInfo(const CoClassInfo& cls, ITypeLib* lib) : class_(cls), lib_(lib) {}
    HRESULT GetTypeAttr(TYPEATTR** attr) override {
        if (!attr)
            return E_INVALIDARG;
        auto* a = new (std::nothrow) TYPEATTR{};
        if (!a)
            return E_OUTOFMEMORY;
        a->guid = class_.clsid;
        a->typekind = TKIND_COCLASS;
        // Interfaces and event sources are counted together; GetRefTypeOfImplType and
        // GetImplTypeFlags accept indices below this number.
        a->cImplTypes = static_cast<WORD>(class_.interfaces.size());
        a->wTypeFlags = TYPEFLAG_FCANCREATE | (class_.control ? TYPEFLAG_FCONTROL : 0) |
                        (class_.appObject ? TYPEFLAG_FAPPOBJECT : 0);
        a->wMajorVerNum = 1;
        *attr = a;
        return S_OK;
    }
    HRESULT GetTypeComp(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetFuncDesc(UINT, FUNCDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetVarDesc(UINT, VARDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetNames(MEMBERID, BSTR*, UINT, UINT* count) override {
        if (count)
            *count = 0;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // The handle is simply the index, which GetRefTypeInfo uses to look up the same entry. It
    // therefore means something only to the object that gave it out.
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
        if (!ref)
            return E_INVALIDARG;
        if (index >= class_.interfaces.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *ref = index;
        return S_OK;
    }
    HRESULT GetImplTypeFlags(UINT index, INT* flags) override {
        if (!flags)
            return E_INVALIDARG;
        if (index >= class_.interfaces.size())
            return TYPE_E_ELEMENTNOTFOUND;
        // The two flags are independent: a default event source carries both, a plain extra
        // interface neither.
        const CoClassInterface& i = class_.interfaces[index];
        *flags =
            (i.isDefault ? IMPLTYPEFLAG_FDEFAULT : 0) | (i.isSource ? IMPLTYPEFLAG_FSOURCE : 0);
        return S_OK;
    }
    HRESULT GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* context,
                             BSTR* file) override {
        if (id != DISPID_UNKNOWN)
            return TYPE_E_ELEMENTNOTFOUND;
        if (name)
            *name = Bstr(class_.name).detach();
        if (doc)
            *doc = class_.help.empty() ? nullptr : Bstr(class_.help).detach();
        if (context)
            *context = 0;
        if (file)
            *file = nullptr;
        return S_OK;
    }
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // An entry may lack a table. Its index still gets a handle and flags, but asking for its type
    // information ends in TYPE_E_ELEMENTNOTFOUND. Otherwise the reference added here belongs to
    // the caller, as the table returns its pointer uncounted.
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        if (ref >= class_.interfaces.size() || !class_.interfaces[ref].table)
            return TYPE_E_ELEMENTNOTFOUND;
        *info = class_.interfaces[ref].table->typeInfo();
        (*info)->AddRef();
        return S_OK;
    }
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void**) override { return E_NOTIMPL; }
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetMops(MEMBERID, BSTR* mops) override {
        if (mops)
            *mops = nullptr;
        return S_OK;
    }
    // The library is returned with a reference of its own, which the caller releases, although
    // this object holds none.
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override {
        if (!lib)
            return E_INVALIDARG;
        *lib = lib_;
        lib_->AddRef();
        if (index)
            *index = 0;
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
    void ReleaseFuncDesc(FUNCDESC*) override {}
    void ReleaseVarDesc(VARDESC*) override {}

private:
    // Refers to an element of the TypeLibrary's class list, so that list must not be reallocated
    // while this object exists.
    const CoClassInfo& class_;
    ITypeLib* lib_; // not counted: the library outlives its entries
};

// An enumeration of the library: its named values are constants, member ids 0x40000000 + i.
class EnumTypeInfo final : public ObjectBase<ITypeInfo> {
public:
    static constexpr MEMBERID kFirstId = 0x40000000;
    EnumTypeInfo(const EnumInfo& e, ITypeLib* lib) : enum_(e), lib_(lib) {}
    HRESULT GetTypeAttr(TYPEATTR** attr) override {
        if (!attr)
            return E_INVALIDARG;
        auto* a = new (std::nothrow) TYPEATTR{};
        if (!a)
            return E_OUTOFMEMORY;
        a->guid = enum_.guid;
        a->typekind = TKIND_ENUM;
        a->cVars = static_cast<WORD>(enum_.values.size());
        a->cbSizeInstance = 4;
        a->wMajorVerNum = 1;
        *attr = a;
        return S_OK;
    }
    HRESULT GetTypeComp(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetFuncDesc(UINT, FUNCDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }
    // The descriptor and its value are two allocations, and ReleaseVarDesc frees both. The caller
    // must return the descriptor there rather than delete it.
    HRESULT GetVarDesc(UINT index, VARDESC** desc) override {
        if (!desc)
            return E_INVALIDARG;
        *desc = nullptr;
        if (index >= enum_.values.size())
            return TYPE_E_ELEMENTNOTFOUND;
        auto* d = new (std::nothrow) VARDESC{};
        auto* v = new (std::nothrow) VARIANT{};
        // Either allocation may have failed alone. Deleting the null one does nothing, so both
        // cases share this path.
        if (!d || !v) {
            delete d;
            delete v;
            return E_OUTOFMEMORY;
        }
        v->vt = VT_I4;
        v->lVal = enum_.values[index].second;
        // The same numbering is undone in GetNames and GetDocumentation: the third constant, index
        // 2, has id 0x40000002.
        d->memid = kFirstId + static_cast<MEMBERID>(index);
        d->lpvarValue = v;
        d->elemdescVar.tdesc.vt = VT_I4;
        d->varkind = VAR_CONST;
        *desc = d;
        return S_OK;
    }
    // A constant has one name and no parameters, so at most one string is written. With no room
    // for it the call still succeeds and reports a count of 0.
    HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override {
        if (count)
            *count = 0;
        const auto index = static_cast<size_t>(id - kFirstId);
        if (id < kFirstId || index >= enum_.values.size())
            return TYPE_E_ELEMENTNOTFOUND;
        if (names && maxNames > 0) {
            names[0] = Bstr(enum_.values[index].first).detach();
            if (count)
                *count = 1;
        }
        return S_OK;
    }
    HRESULT GetRefTypeOfImplType(UINT, HREFTYPE*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetImplTypeFlags(UINT, INT*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        if (!names || !ids || count == 0)
            return E_INVALIDARG;
        // The null test comes first because a string view cannot be built from a null pointer. The
        // temporary Bstr lives until the whole condition has been evaluated, long enough for the
        // view on it. The comparison is exact, so case matters.
        for (size_t i = 0; i < enum_.values.size(); ++i)
            if (Bstr(enum_.values[i].first).get() &&
                std::u16string_view(names[0]) ==
                    std::u16string_view(Bstr(enum_.values[i].first).get())) {
                ids[0] = kFirstId + static_cast<MEMBERID>(i);
                return S_OK;
            }
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* context,
                             BSTR* file) override {
        std::string text;
        if (id == DISPID_UNKNOWN) {
            text = enum_.name;
        } else {
            const auto index = static_cast<size_t>(id - kFirstId);
            if (id < kFirstId || index >= enum_.values.size())
                return TYPE_E_ELEMENTNOTFOUND;
            text = enum_.values[index].first;
        }
        if (name)
            *name = Bstr(text).detach();
        // Only the enumeration itself can have a help text; for a constant the result is null.
        if (doc)
            *doc =
                id == DISPID_UNKNOWN && !enum_.help.empty() ? Bstr(enum_.help).detach() : nullptr;
        if (context)
            *context = 0;
        if (file)
            *file = nullptr;
        return S_OK;
    }
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void**) override { return E_NOTIMPL; }
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetMops(MEMBERID, BSTR* mops) override {
        if (mops)
            *mops = nullptr;
        return S_OK;
    }
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override {
        if (!lib)
            return E_INVALIDARG;
        *lib = lib_;
        lib_->AddRef();
        if (index)
            *index = 0;
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
    void ReleaseFuncDesc(FUNCDESC*) override {}
    // The value has to go before the descriptor, which holds the only pointer to it.
    void ReleaseVarDesc(VARDESC* desc) override {
        if (desc)
            delete desc->lpvarValue;
        delete desc;
    }

private:
    const EnumInfo& enum_;
    ITypeLib* lib_; // not counted: the library outlives its entries
};

// Presents the library's three lists as one numbered sequence: interfaces first, then classes,
// then enumerations. GetTypeInfoCount, GetTypeInfo and GetTypeInfoType must agree on this order,
// since callers use one index with all of them.
class LibraryObject final : public ObjectBase<ITypeLib> {
public:
    explicit LibraryObject(const TypeLibrary& lib) : lib_(lib) {}
    UINT GetTypeInfoCount() override {
        return static_cast<UINT>(lib_.interfaces().size() + lib_.classes().size() +
                                 lib_.enums().size());
    }
    // With 2 interfaces, 3 classes and 1 enumeration, index 1 is the second interface, index 4 the
    // third class (4 - 2 = 2), index 5 the enumeration (5 - 2 - 3 = 0), and index 6 is not found.
    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        const size_t n = lib_.interfaces().size();
        if (index < n) {
            *info = lib_.interfaces()[index]->typeInfo();
            (*info)->AddRef();
            return S_OK;
        }
        // The subtraction cannot wrap, because indices below n have already returned. Unlike
        // typeInfo(), classInfo and enumInfo add the caller's reference themselves, so there is no
        // AddRef here.
        if (index - n < lib_.classes().size())
            return lib_.classInfo(lib_.classes()[index - n].clsid, info);
        if (index - n - lib_.classes().size() < lib_.enums().size())
            return lib_.enumInfo(index - n - lib_.classes().size(), info);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // Answers from the lists alone, without creating the type object as GetTypeInfo would.
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind)
            return E_INVALIDARG;
        const size_t n = lib_.interfaces().size();
        if (index < n) {
            *kind = lib_.interfaces()[index]->kind() == InterfaceKind::Custom ? TKIND_INTERFACE
                                                                              : TKIND_DISPATCH;
            return S_OK;
        }
        if (index - n < lib_.classes().size()) {
            *kind = TKIND_COCLASS;
            return S_OK;
        }
        if (index - n - lib_.classes().size() < lib_.enums().size()) {
            *kind = TKIND_ENUM;
            return S_OK;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // Searches interfaces, then classes, then enumerations; the first match wins.
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        for (const InterfaceTable* t : lib_.interfaces()) {
            if (t->iid() == guid) {
                *info = t->typeInfo();
                (*info)->AddRef();
                return S_OK;
            }
        }
        // A failure here usually just means that the id is not a class, so the search goes on with
        // the enumerations instead of returning it.
        HRESULT hr = lib_.classInfo(guid, info);
        if (SUCCEEDED(hr))
            return hr;
        // An enumeration whose guid was left at zero is skipped, so it can be reached by index but
        // not by id.
        for (size_t i = 0; i < lib_.enums().size(); ++i)
            if (lib_.enums()[i].guid != GUID{} && lib_.enums()[i].guid == guid)
                return lib_.enumInfo(i, info);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // The caller gives the result back through ReleaseTLibAttr.
    HRESULT GetLibAttr(TLIBATTR** attr) override {
        if (!attr)
            return E_INVALIDARG;
        *attr =
            new (std::nothrow) TLIBATTR{lib_.registration().libid, lib_.registration().lcid,
                                        lib_.registration().major, lib_.registration().minor, 0};
        return *attr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetTypeComp(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* context,
                             BSTR* file) override {
        // Index -1 stands for the library itself. Other values are passed to the entry with that
        // index; a further negative one such as -2 turns into a huge unsigned number and is not
        // found.
        if (index != -1) {
            ComPtr<ITypeInfo> info;
            HRESULT hr = GetTypeInfo(static_cast<UINT>(index), info.out());
            return SUCCEEDED(hr) ? info->GetDocumentation(DISPID_UNKNOWN, name, doc, context, file)
                                 : hr;
        }
        if (name)
            *name = Bstr(lib_.name()).detach();
        if (doc)
            *doc = Bstr(lib_.registration().helpString).detach();
        if (context)
            *context = 0;
        if (file)
            *file = nullptr;
        return S_OK;
    }
    HRESULT IsName(LPOLESTR, ULONG, BOOL*) override { return E_NOTIMPL; }
    HRESULT FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override {
        return E_NOTIMPL;
    }
    void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

private:
    const TypeLibrary& lib_;
};

// Looks up the file registered for a library version, first under the requested locale and then
// under locale 0. Returns an empty string if neither has a text value, which the caller takes as
// not registered.
std::string registeredPath(REFGUID libid, WORD major, WORD minor, LCID lcid) {
    char version[32];
    // Version and locale are written in hexadecimal without leading zeros: version 1.10 becomes
    // "1.a" and locale 1033 becomes "409".
    std::snprintf(version, sizeof version, "%x.%x", major, minor);
    const std::string base = "TypeLib\\" + guidToString(libid) + "\\" + version + "\\";
    char locale[16];
    std::snprintf(locale, sizeof locale, "%x", lcid);
    for (const std::string& lc : {std::string(locale), std::string("0")}) {
        auto v = zarn::reg::Registry::instance().getValue(zarn::reg::Hive::ClassesRoot,
                                                          base + lc + "\\win64", "");
        // A missing value and one that is not a string are treated alike: the next locale is
        // tried.
        if (auto s = v ? v->asString() : std::nullopt)
            return *s;
    }
    return {};
}

} // namespace

// The two cache vectors get one null slot per class and per enumeration. They are sized from the
// members, not from the moved-from parameters, so classes_ and enums_ must be declared before
// their caches in the class.
TypeLibrary::TypeLibrary(TypeLibRegistration registration, std::string name,
                         std::vector<const InterfaceTable*> interfaces,
                         std::vector<CoClassInfo> classes, std::vector<EnumInfo> enums)
    : registration_(std::move(registration)), name_(std::move(name)),
      interfaces_(std::move(interfaces)), classes_(std::move(classes)),
      classInfos_(classes_.size(), nullptr), enums_(std::move(enums)),
      enumInfos_(enums_.size(), nullptr) {
    std::lock_guard guard(librariesMutex);
    // A later library with the same id replaces the earlier entry.
    libraries()[registration_.libid] = this;
}

TypeLibrary::~TypeLibrary() {
    {
        std::lock_guard guard(librariesMutex);
        auto found = libraries().find(registration_.libid);
        // Another library with the same id may have taken over the entry since; it must stay
        // findable, so only an entry that still points here is removed.
        if (found != libraries().end() && found->second == this)
            libraries().erase(found);
    }
    // Drops the references the caches hold; slots that were not requested are still null. The
    // library object goes last because the class and enumeration objects hold uncounted pointers
    // to it.
    for (ITypeInfo* info : classInfos_)
        if (info)
            info->Release();
    for (ITypeInfo* info : enumInfos_)
        if (info)
            info->Release();
    if (typeLib_)
        typeLib_->Release();
}

// The lock covers only the lookup. The returned pointer is not counted and is valid only while
// that library exists.
const TypeLibrary* TypeLibrary::find(REFGUID libid) {
    std::lock_guard guard(librariesMutex);
    auto found = libraries().find(libid);
    return found == libraries().end() ? nullptr : found->second;
}

// Creates the library object on first use and keeps it. The pointer is returned without an added
// reference, so LoadRegTypeLib adds one before handing it out.
ITypeLib* TypeLibrary::typeLib() const {
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    if (!typeLib_)
        LibraryObject::create<LibraryObject>(nullptr, IID_ITypeLib,
                                             reinterpret_cast<void**>(&typeLib_), *this);
    return typeLib_;
}

// Finds a class by id and returns its cached type object, creating it the first time. The slot
// keeps its own reference until the destructor, and each caller receives another to release.
HRESULT TypeLibrary::classInfo(REFCLSID clsid, ITypeInfo** info) const {
    if (!info)
        return E_POINTER;
    *info = nullptr;
    // Fetched before the lock below is taken, so this mutex and the one inside typeLib() are not
    // held together.
    ITypeLib* lib = typeLib();
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    for (size_t i = 0; i < classes_.size(); ++i) {
        if (classes_[i].clsid != clsid)
            continue;
        if (!classInfos_[i]) {
            HRESULT hr = CoClassTypeInfo::create<CoClassTypeInfo>(
                nullptr, IID_ITypeInfo, reinterpret_cast<void**>(&classInfos_[i]), classes_[i],
                lib);
            if (FAILED(hr))
                return hr;
        }
        *info = classInfos_[i];
        (*info)->AddRef();
        return S_OK;
    }
    // GetTypeInfoOfGuid relies on an unknown id failing here to move on to the enumerations.
    return TYPE_E_ELEMENTNOTFOUND;
}

// Works by index rather than by id, because an enumeration may have no guid of its own. Caching
// and reference counting follow classInfo.
HRESULT TypeLibrary::enumInfo(size_t index, ITypeInfo** info) const {
    if (!info)
        return E_POINTER;
    *info = nullptr;
    if (index >= enums_.size())
        return TYPE_E_ELEMENTNOTFOUND;
    ITypeLib* lib = typeLib();
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    if (!enumInfos_[index]) {
        HRESULT hr = EnumTypeInfo::create<EnumTypeInfo>(
            nullptr, IID_ITypeInfo, reinterpret_cast<void**>(&enumInfos_[index]), enums_[index],
            lib);
        if (FAILED(hr))
            return hr;
    }
    *info = enumInfos_[index];
    (*info)->AddRef();
    return S_OK;
}

// Picks the event interface of a class in two passes: the source marked as default, else the first
// source that has a table. With sources A and B where only B is the default, B is chosen despite
// its later place. The output is written only on success.
HRESULT TypeLibrary::defaultSource(REFCLSID clsid, IID& iid) const {
    for (const CoClassInfo& c : classes_) {
        if (c.clsid != clsid)
            continue;
        for (const CoClassInterface& i : c.interfaces)
            if (i.isSource && i.isDefault && i.table) {
                iid = i.table->iid();
                return S_OK;
            }
        for (const CoClassInterface& i : c.interfaces)
            if (i.isSource && i.table) {
                iid = i.table->iid();
                return S_OK;
            }
    }
    // Reached for an unknown class as well as for one without a usable event source; the caller
    // cannot tell the two apart.
    return E_FAIL;
}

} // namespace zarn::com

// Version and locale serve only to find the registered path; the map of libraries is keyed by the
// id alone.
extern "C" HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                  ITypeLib** lib) {
    using zarn::com::TypeLibrary;
    if (!lib)
        return E_POINTER;
    *lib = nullptr;
    // Registration is required even for a library that is already in memory, so this check comes
    // before the map is consulted.
    const std::string path = zarn::com::registeredPath(libid, major, minor, lcid);
    if (path.empty())
        return TYPE_E_LIBNOTREGISTERED;
    const TypeLibrary* found = TypeLibrary::find(libid);
    struct stat st {};
    // Only an absolute path to an existing regular file is loaded. A bare name would make dlopen
    // search its library directories instead.
    if (!found && !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        // Loading the server makes its library known; it stays loaded, as servers do.
        ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Loading runs the file's static constructors, and a TypeLibrary among them enters itself
        // into the map, hence the second lookup. If the load fails or the file brings no such
        // library, the map still has no entry and the call reports TYPE_E_LIBNOTREGISTERED.
        found = TypeLibrary::find(libid);
    }
    if (!found)
        return TYPE_E_LIBNOTREGISTERED;
    *lib = found->typeLib();
    (*lib)->AddRef();
    return S_OK;
}
