// Type information served from an interface's member table.
#include "platform/com/dispatch_table.h"
#include "platform/com/object.h"

#include <memory>

namespace zarn::com {

// Answers ITypeInfo calls by reading an InterfaceTable each time. It keeps only a reference to the
// table, so the table must outlive it. Members are addressed in two ways: GetFuncDesc takes a
// position in the table, while GetNames, GetDocumentation and Invoke take a dispid.
class TableTypeInfo final : public ObjectBase<ITypeInfo> {
public:
    explicit TableTypeInfo(const InterfaceTable& table) : table_(table) {}

    // The caller owns the result until it hands it back to ReleaseTypeAttr, which deletes it.
    HRESULT GetTypeAttr(TYPEATTR** attr) override {
        if (!attr)
            return E_INVALIDARG;
        auto* a = new (std::nothrow) TYPEATTR{};
        if (!a)
            return E_OUTOFMEMORY;
        a->guid = table_.iid();
        a->memidConstructor = a->memidDestructor = DISPID_UNKNOWN;
        // Dual and dispatch-only interfaces are both reported as TKIND_DISPATCH; the type flags
        // below tell them apart.
        a->typekind = table_.kind() == InterfaceKind::Custom ? TKIND_INTERFACE : TKIND_DISPATCH;
        a->cFuncs = static_cast<WORD>(table_.members().size());
        a->cbSizeVft = static_cast<WORD>(7 * sizeof(void*));
        a->wTypeFlags = table_.kind() == InterfaceKind::Dual
                            ? TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE
                        : table_.kind() == InterfaceKind::DispatchOnly ? TYPEFLAG_FDISPATCHABLE
                                                                       : 0;
        a->wMajorVerNum = 1;
        *attr = a;
        return S_OK;
    }
    HRESULT GetTypeComp(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override {
        if (!desc)
            return E_INVALIDARG;
        *desc = nullptr;
        if (index >= table_.members().size())
            return TYPE_E_ELEMENTNOTFOUND;
        const Member& m = table_.members()[index];
        // The descriptor points into the parameter vector, so both live in one holder. The
        // unique_ptr frees it if the resize throws; ownership passes to the caller only at the
        // release below.
        auto holder = std::make_unique<FuncHolder>();
        FUNCDESC& f = holder->desc;
        f = FUNCDESC{};
        f.memid = m.dispid;
        f.funckind = FUNC_DISPATCH;
        f.invkind = static_cast<INVOKEKIND>(m.kind);
        f.oVft = -1;
        // Only the first visibleCount() parameters are listed; the result type is reported
        // separately through elemdescFunc.
        const size_t visible = m.visibleCount();
        holder->params.resize(visible);
        for (size_t i = 0; i < visible; ++i) {
            const Param& p = m.params[i];
            ELEMDESC& e = holder->params[i];
            e.tdesc.vt = p.type;
            e.paramdesc.wParamFlags = p.flags;
            // The default value is lent from the table, not copied. The cast only satisfies the
            // field's type: callers must not write through it, and ReleaseFuncDesc does not free
            // it.
            e.paramdesc.defaultValue =
                (p.flags & PARAMFLAG_FHASDEFAULT)
                    ? const_cast<VARIANT*>(static_cast<const VARIANT*>(&p.defaultValue))
                    : nullptr;
            if (p.flags & PARAMFLAG_FOPT)
                ++f.cParamsOpt;
        }
        f.cParams = static_cast<SHORT>(visible);
        // Taken after the vector has its final size; a later resize could move the elements and
        // leave this pointer dangling.
        f.lprgelemdescParam = holder->params.data();
        f.elemdescFunc.tdesc.vt = m.retvalIndex() >= 0 ? m.resultType() : VARTYPE(VT_VOID);
        *desc = &holder.release()->desc;
        return S_OK;
    }
    HRESULT GetVarDesc(UINT, VARDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }
    // Gives the member's own name first and then its parameters, cut off at maxNames: with two
    // parameters and room for two names, the caller gets the member and the first parameter. If
    // several members share a dispid, the first in the table answers.
    HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override {
        if (!names || !count)
            return E_INVALIDARG;
        *count = 0;
        for (const Member& m : table_.members()) {
            if (m.dispid != id)
                continue;
            std::vector<std::string> all{m.name};
            for (size_t i = 0; i < m.visibleCount(); ++i)
                all.push_back(m.params[i].name);
            for (size_t i = 0; i < all.size() && *count < maxNames; ++i)
                names[(*count)++] = Bstr(all[i]).detach();
            return S_OK;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetRefTypeOfImplType(UINT, HREFTYPE*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetImplTypeFlags(UINT, INT*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        return table_.idsOfNames(names, count, ids);
    }
    // A dispatch-only interface is called through the object's own IDispatch, the others through
    // the table. The void pointer is cast without adjustment, so for the former it must have been
    // an IDispatch pointer to begin with.
    HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override {
        if (!instance)
            return E_INVALIDARG;
        if (table_.kind() == InterfaceKind::DispatchOnly)
            return static_cast<IDispatch*>(instance)->Invoke(id, GUID_NULL, 0, flags, params,
                                                             result, exception, argError);
        return table_.invoke(instance, id, flags, params, result, exception, argError);
    }
    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext,
                             BSTR* helpFile) override {
        std::string n, d;
        // DISPID_UNKNOWN asks about the interface itself rather than one of its members.
        if (id == DISPID_UNKNOWN) {
            n = table_.name();
            d = table_.help();
        } else {
            const Member* found = nullptr;
            // The loop runs to the end, but the test on found keeps the first match, the same
            // member GetNames picks.
            for (const Member& m : table_.members())
                if (m.dispid == id && !found)
                    found = &m;
            if (!found)
                return TYPE_E_ELEMENTNOTFOUND;
            n = found->name;
            d = found->help;
        }
        if (name)
            *name = Bstr(n).detach();
        // A member without help text yields a null string, not an empty one.
        if (doc)
            *doc = d.empty() ? nullptr : Bstr(d).detach();
        if (helpContext)
            *helpContext = 0;
        if (helpFile)
            *helpFile = nullptr;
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
    HRESULT GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }
    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
    void ReleaseFuncDesc(FUNCDESC* desc) override {
        delete reinterpret_cast<FuncHolder*>(desc); // desc is the holder's first member
    }
    void ReleaseVarDesc(VARDESC*) override {}

private:
    // Keeps the parameter array alive for as long as the descriptor handed to the caller.
    struct FuncHolder {
        FUNCDESC desc;
        std::vector<ELEMDESC> params;
    };
    // ReleaseFuncDesc turns the descriptor's address back into the holder's, which works only
    // while desc sits at offset 0.
    static_assert(offsetof(FuncHolder, desc) == 0);
    const InterfaceTable& table_;
};

// Creates the object on first use and keeps it in the table; a failed attempt leaves the field
// null and is repeated on the next call. The pointer is returned without an added reference, so
// code that passes it on must call AddRef. The mutex is one for all tables.
ITypeInfo* InterfaceTable::typeInfo() const {
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    if (!typeInfo_) {
        ITypeInfo* info = nullptr;
        if (SUCCEEDED(TableTypeInfo::create<TableTypeInfo>(nullptr, IID_ITypeInfo,
                                                           reinterpret_cast<void**>(&info), *this)))
            typeInfo_ = info;
    }
    return typeInfo_;
}

} // namespace zarn::com
