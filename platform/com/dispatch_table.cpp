/*
 * Serves late-bound calls from member tables. makeMember() merges the parameter names a table
 * gives with the types taken from the C++ signature; InterfaceTable then maps names to ids and
 * runs Invoke from that description. invoke() works in stages: choose the member, match the
 * caller's arguments to parameters, convert them into slots, call the thunk, and hand the outputs
 * back. Tables also enter themselves in a process-wide map by interface id, guarded by one mutex;
 * a table's own members are fixed once its constructor ends, so lookups among them take no lock.
 */
#include "platform/com/dispatch_table.h"

#include "platform/com/runtime.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace zarn::com {

namespace detail {

Member makeMember(DISPID id, std::string name, MemberKind kind, std::vector<Param> params,
                  std::vector<VARTYPE> types, Thunk call, bool lastOutIsResult) {
    Member m;
    m.dispid = id;
    m.name = std::move(name);
    m.kind = kind;
    m.call = call;
    // The C++ signature sets the parameter count, and missing names are made up. A get with the
    // single type VT_BSTR | VT_BYREF and no names yields arg1, which the end of this function
    // turns into result with FOUT | FRETVAL.
    for (size_t i = 0; i < types.size(); ++i) {
        const bool isValue =
            (kind == MemberKind::Put || kind == MemberKind::PutRef) && i + 1 == types.size();
        Param p = i < params.size()
                      ? std::move(params[i])
                      : Param(isValue ? std::string("value") : "arg" + std::to_string(i + 1));
        // A type set by typed() wins over the C++ one but takes on the signature's by-reference
        // bit: VT_DATE on a double* parameter becomes VT_DATE | VT_BYREF.
        if (p.type == VT_EMPTY)
            p.type = types[i];
        else if (types[i] & VT_BYREF)
            p.type |= VT_BYREF;
        p.flags |= (p.type & VT_BYREF) ? PARAMFLAG_FOUT : PARAMFLAG_FIN;
        // In-out variants are passed by reference but carry a value in as well.
        if (p.type == (VT_BYREF | VT_VARIANT) && !(lastOutIsResult && i + 1 == types.size()))
            p.flags |= PARAMFLAG_FIN;
        m.params.push_back(std::move(p));
    }
    if (lastOutIsResult && !m.params.empty() && (m.params.back().type & VT_BYREF) &&
        kind != MemberKind::Put && kind != MemberKind::PutRef) {
        // Assigned rather than added, so FIN or FOPT set earlier does not stay on the result.
        m.params.back().flags = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
        if (m.params.back().name.rfind("arg", 0) == 0)
            m.params.back().name = "result";
    }
    return m;
}

} // namespace detail

// Leaves call null, so invoke() answers DISP_E_MEMBERNOTFOUND for it, and marks no parameter
// FRETVAL, so they all stay visible.
Member event(DISPID id, std::string name, std::vector<std::pair<std::string, VARTYPE>> params) {
    Member m;
    m.dispid = id;
    m.name = std::move(name);
    m.kind = MemberKind::Method;
    for (auto& [n, vt] : params) {
        Param p(n);
        p.type = vt;
        p.flags = (vt & VT_BYREF) ? PARAMFLAG_FIN | PARAMFLAG_FOUT : PARAMFLAG_FIN;
        m.params.push_back(std::move(p));
    }
    return m;
}

namespace {

std::mutex tablesMutex;
// A function-local map exists before the first table registers, whatever order static objects are
// built in, and outlives static tables because its construction finishes inside theirs.
std::map<IID, const InterfaceTable*>& tables() {
    static std::map<IID, const InterfaceTable*> map;
    return map;
}

bool sameName(const std::string& a, LPOLESTR b) {
    std::string other = toUtf8(std::u16string_view(b));
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Automation callers mark an omitted argument with VT_ERROR and DISP_E_PARAMNOTFOUND, possibly
// behind references. A null variant is not missing.
bool isMissing(const VARIANT* v) {
    while (v && v->vt == (VT_BYREF | VT_VARIANT))
        v = v->pvarVal;
    return v && v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND;
}

// Storage of one parameter for the duration of a call.
struct Slot {
    Variant value;                // in value, or storage an out parameter is written to
    VARIANT* writeBack = nullptr; // the caller's VT_BYREF|VT_VARIANT to fill afterwards
    void* direct = nullptr;       // the caller's own typed storage, passed straight through
};

// With an EXCEPINFO to fill, the member's code moves into scode and the caller gets
// DISP_E_EXCEPTION; without one the code itself is returned. The strings then belong to the
// caller.
HRESULT fillException(HRESULT hr, EXCEPINFO* exception) {
    if (!exception)
        return hr;
    *exception = EXCEPINFO{};
    exception->scode = hr;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        info->GetSource(&exception->bstrSource);
        info->GetDescription(&exception->bstrDescription);
        info->GetHelpFile(&exception->bstrHelpFile);
        info->GetHelpContext(&exception->dwHelpContext);
        info->Release();
    }
    return DISP_E_EXCEPTION;
}

} // namespace

InterfaceTable::InterfaceTable(const IID& iid, std::string name, std::vector<Member> members,
                               InterfaceKind kind, const InterfaceTable* base, std::string help)
    : iid_(iid), name_(std::move(name)), kind_(kind), help_(std::move(help)) {
    // The base's members are copied, so the base must be built already but need not outlive this
    // table. They come first, and lookups take the first match, so a base member wins over a later
    // one of the same name, or of the same dispid and kind.
    if (base)
        members_ = base->members_;
    for (auto& m : members)
        members_.push_back(std::move(m));
    std::lock_guard guard(tablesMutex);
    tables()[iid_] = this;
}

InterfaceTable::~InterfaceTable() {
    {
        std::lock_guard guard(tablesMutex);
        auto found = tables().find(iid_);
        // A newer table for the same id may have taken the place; that entry has to stay.
        if (found != tables().end() && found->second == this)
            tables().erase(found);
    }
    if (typeInfo_)
        typeInfo_->Release();
}

const InterfaceTable* InterfaceTable::find(const IID& iid) {
    std::lock_guard guard(tablesMutex);
    auto found = tables().find(iid);
    return found == tables().end() ? nullptr : found->second;
}

const Member* InterfaceTable::find(DISPID id, MemberKind kind) const {
    for (const Member& m : members_)
        if (m.dispid == id && m.kind == kind)
            return &m;
    return nullptr;
}

bool InterfaceTable::hasDispid(DISPID id) const {
    return std::any_of(members_.begin(), members_.end(),
                       [id](const Member& m) { return m.dispid == id; });
}

// names[0] is the member and the rest are its parameters, answered by position: {"Add", "b"} for
// Add(a, b) with dispid 2 gives {2, 1}. These positions are what invoke() expects as named
// argument ids. An unknown parameter leaves DISPID_UNKNOWN in its place while the others are still
// resolved.
HRESULT InterfaceTable::idsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (!names[0])
        return E_INVALIDARG;
    const Member* found = nullptr;
    for (const Member& m : members_) {
        if (sameName(m.name, names[0])) {
            found = &m;
            break;
        }
    }
    if (!found)
        return DISP_E_UNKNOWNNAME;
    ids[0] = found->dispid;
    HRESULT hr = S_OK;
    // Parameter names are looked up among every member of that dispid (get and put differ).
    for (UINT i = 1; i < count; ++i) {
        for (const Member& m : members_) {
            if (m.dispid != found->dispid)
                continue;
            for (size_t p = 0; p < m.visibleCount(); ++p)
                if (names[i] && sameName(m.params[p].name, names[i]))
                    ids[i] = static_cast<DISPID>(p);
            if (ids[i] != DISPID_UNKNOWN)
                break;
        }
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT InterfaceTable::invoke(void* object, DISPID id, WORD flags, DISPPARAMS* dp, VARIANT* result,
                               EXCEPINFO* exception, UINT* argError) const {
    if (!dp || (dp->cArgs && !dp->rgvarg) || dp->cNamedArgs > dp->cArgs ||
        (dp->cNamedArgs && !dp->rgdispidNamedArgs))
        return E_INVALIDARG;
    if (!hasDispid(id))
        return DISP_E_MEMBERNOTFOUND;

    // Which member the flags ask for; a get and a method stand in for each other as a
    // late-bound caller cannot tell them apart.
    const Member* m = nullptr;
    if (flags & DISPATCH_PROPERTYPUTREF)
        m = find(id, MemberKind::PutRef);
    if (!m && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)))
        m = find(id, MemberKind::Put);
    // An object value may reach a property that has only a by-reference put.
    if (!m && (flags & DISPATCH_PROPERTYPUT)) {
        const VARIANT* value = dp->cArgs ? &dp->rgvarg[0] : nullptr;
        if (value && (value->vt == VT_DISPATCH || value->vt == VT_UNKNOWN))
            m = find(id, MemberKind::PutRef);
    }
    if (!m && (flags & DISPATCH_PROPERTYGET))
        m = find(id, MemberKind::Get);
    if (!m && (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        m = find(id, MemberKind::Method);
    if (!m && (flags & DISPATCH_METHOD))
        m = find(id, MemberKind::Get);
    if (!m || !m->call)
        return DISP_E_MEMBERNOTFOUND;

    const bool isPut = m->kind == MemberKind::Put || m->kind == MemberKind::PutRef;
    const size_t visible = m->visibleCount();
    // rgvarg holds the named arguments first, then the positional ones last to first; -1 marks a
    // parameter not given.
    std::vector<int> source(m->params.size(), -1); // index into rgvarg
    UINT named = dp->cNamedArgs;
    UINT firstNamed = 0;
    if (isPut) {
        if (visible == 0 || dp->cArgs == 0)
            return DISP_E_PARAMNOTOPTIONAL;
        // The value put is the named DISPID_PROPERTYPUT argument, or the last one given.
        if (named && dp->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT)
            firstNamed = 1;
        source[visible - 1] = 0;
    }
    const UINT positional = dp->cArgs - named;
    const size_t positionalSlots = isPut ? visible - 1 : visible;
    const UINT positionalGiven = isPut && firstNamed == 0 ? positional - 1 : positional;
    if (positionalGiven > positionalSlots)
        return DISP_E_BADPARAMCOUNT;
    // For a call f(a, b, c) without names cArgs is 3 and source becomes {2, 1, 0}. For an indexed
    // put with the value tagged, cArgs is 2, source[1] is already 0 and the index takes 1.
    for (UINT i = 0; i < positionalGiven; ++i)
        source[i] = static_cast<int>(dp->cArgs - 1 - i);
    for (UINT j = firstNamed; j < named; ++j) {
        DISPID p = dp->rgdispidNamedArgs[j];
        // The value of a put is outside positionalSlots, so a name cannot reach it; nor may a name
        // repeat a parameter already filled.
        if (p < 0 || static_cast<size_t>(p) >= positionalSlots || source[p] >= 0) {
            if (argError)
                *argError = j;
            return DISP_E_PARAMNOTFOUND;
        }
        source[p] = static_cast<int>(j);
    }

    // The slots own the converted values, while args only borrows them and may point into them.
    // Both vectors get their full size here, since growing would move the storage behind those
    // pointers.
    std::vector<Slot> slots(m->params.size());
    std::vector<VARIANT> args(m->params.size());
    for (size_t i = 0; i < m->params.size(); ++i) {
        const Param& p = m->params[i];
        const VARTYPE base = p.type & ~VT_BYREF;
        const bool out = p.type & VT_BYREF;
        Slot& slot = slots[i];
        VARIANT* given = source[i] >= 0 ? &dp->rgvarg[source[i]] : nullptr;
        // An explicit missing marker counts as not given, so the default or optional handling
        // below applies.
        if (given && !out && isMissing(given))
            given = nullptr;
        auto fail = [&](HRESULT hr) {
            if (argError && source[i] >= 0)
                *argError = static_cast<UINT>(source[i]);
            return hr;
        };
        if (!out) {
            if (given) {
                HRESULT hr = S_OK;
                if (base == VT_VARIANT) {
                    hr = VariantCopyInd(&slot.value, given);
                } else if (base & VT_ARRAY) {
                    // An array parameter takes an array of any element type; the member
                    // reads the type from the array.
                    hr = VariantCopyInd(&slot.value, given);
                    if (SUCCEEDED(hr) && !(slot.value.vt & VT_ARRAY))
                        hr = DISP_E_TYPEMISMATCH;
                } else {
                    hr = VariantChangeType(&slot.value, given, 0, base);
                }
                if (FAILED(hr))
                    return fail(hr);
            } else if (p.flags & PARAMFLAG_FHASDEFAULT) {
                HRESULT hr = base == VT_VARIANT
                                 ? VariantCopy(&slot.value, &p.defaultValue)
                                 : VariantChangeType(&slot.value, &p.defaultValue, 0, base);
                if (FAILED(hr))
                    return hr;
            } else if (p.flags & PARAMFLAG_FOPT) {
                if (base == VT_VARIANT)
                    slot.value = Variant::missing();
                else
                    slot.value.vt = base; // zero of the type
            } else {
                return DISP_E_PARAMNOTOPTIONAL;
            }
            args[i] = slot.value;
            if (base == VT_DECIMAL)
                args[i].vt = VT_DECIMAL;
            continue;
        }
        // Out and in-out parameters, and the result.
        VARIANT& arg = args[i];
        VariantInit(&arg);
        arg.vt = p.type;
        // The same type on both sides lets the member write straight into the caller's storage,
        // with nothing to copy back.
        if (given && given->vt == p.type && given->byref) {
            slot.direct = given->byref;
            arg.byref = given->byref;
            continue;
        }
        if (given && given->vt == (VT_BYREF | VT_VARIANT) && given->pvarVal) {
            slot.writeBack = given->pvarVal;
            if (base != VT_VARIANT && (p.flags & PARAMFLAG_FIN) && given->pvarVal->vt != VT_EMPTY) {
                HRESULT hr = VariantChangeType(&slot.value, given->pvarVal, 0, base);
                if (FAILED(hr))
                    return fail(hr);
            }
        } else if (given) {
            return fail(DISP_E_TYPEMISMATCH);
        } else if (static_cast<int>(i) != m->retvalIndex() && !(p.flags & PARAMFLAG_FOPT)) {
            return DISP_E_PARAMNOTOPTIONAL;
        }
        if (base == VT_VARIANT) {
            if (slot.writeBack && (p.flags & PARAMFLAG_FIN))
                VariantCopyInd(&slot.value, slot.writeBack);
            arg.pvarVal = &slot.value;
        } else {
            // The member writes the bare value only, so the tag is set beforehand. The simple
            // types share one address in the union; a DECIMAL starts at the front of the variant
            // and needs its own.
            if (slot.value.vt == VT_EMPTY)
                slot.value.vt = base;
            arg.byref = (base == VT_DECIMAL) ? static_cast<void*>(&decimalOf(slot.value))
                                             : static_cast<void*>(&slot.value.llVal);
        }
    }

    // Clears an error object left by an earlier call, which fillException() would otherwise report
    // as this one's.
    SetErrorInfo(0, nullptr);
    HRESULT hr = m->call(object, args.data());
    // Returning here leaves result and the writeBack targets untouched.
    if (FAILED(hr)) {
        // Whatever an out parameter received before the failure is released with the slots.
        return fillException(hr, exception);
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = slots[i];
        const VARTYPE base = m->params[i].type & ~VT_BYREF;
        if (!(m->params[i].type & VT_BYREF) || slot.direct)
            continue;
        // A DECIMAL covers the bytes of vt as well, so the member may have overwritten the tag
        // while storing its value.
        if (base == VT_DECIMAL)
            slot.value.vt = VT_DECIMAL;
        if ((base & VT_ARRAY) && slot.value.parray)
            slot.value.vt = VT_ARRAY | slot.value.parray->vt; // the array tells its type
        if (static_cast<int>(i) == m->retvalIndex() && !slot.writeBack) {
            if (result) {
                // Cleared before it is overwritten, so the caller must pass an initialized
                // variant. detach() moves ownership out of the slot; with no result pointer the
                // value is released with the slot.
                VariantClear(result);
                *result = slot.value.detach();
            }
            continue;
        }
        if (slot.writeBack) {
            VariantClear(slot.writeBack);
            *slot.writeBack = slot.value.detach();
        }
    }
    // A member without a result leaves the caller an empty variant.
    if (result && m->retvalIndex() < 0)
        VariantClear(result);
    return hr;
}

} // namespace zarn::com
