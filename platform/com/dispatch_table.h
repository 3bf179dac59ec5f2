#pragma once
// Late binding from one member table per interface: the table names each member's dispid,
// name, kind and parameters, and holds a call thunk generated from the C++ member itself, so
// Invoke and the type information always agree with the vtable.
//
//   const InterfaceTable& table = ...{IID_IFoo, "IFoo", {
//       get<&IFoo::get_Count>(0x67, "Count"),
//       put<&IFoo::put_Name>(1, "Name"),
//       method<&IFoo::Add>(2, "Add", {"a", "b", optional("c", Variant::i4(5))}),
//   }};

#include "platform/com/interfaces.h"
#include "platform/com/variant.h"

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zarn::com {

enum class MemberKind : uint16_t {
    Method = INVOKE_FUNC,
    Get = INVOKE_PROPERTYGET,
    Put = INVOKE_PROPERTYPUT,
    PutRef = INVOKE_PROPERTYPUTREF,
};

struct Param {
    Param(const char* n) : name(n) {}
    Param(std::string n, uint16_t f = 0, Variant d = {})
        : name(std::move(n)), flags(f), defaultValue(std::move(d)) {}
    std::string name;
    uint16_t flags = 0;      // PARAMFLAG_FOPT, PARAMFLAG_FHASDEFAULT (FIN/FOUT/FRETVAL are derived)
    Variant defaultValue;    // used when FHASDEFAULT
    VARTYPE type = VT_EMPTY; // filled from the C++ parameter: base type, | VT_BYREF for out
};
inline Param optional(std::string name) {
    return Param(std::move(name), PARAMFLAG_FOPT);
}
inline Param optional(std::string name, Variant value) {
    return Param(std::move(name), PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, std::move(value));
}
// A parameter whose automation type is not the one its C++ type implies (DATE is a double).
inline Param typed(Param p, VARTYPE vt) {
    p.type = vt;
    return p;
}

// args[i] holds parameter i: for an in parameter the value already converted to its type,
// for an out parameter a VT_BYREF variant pointing at the storage the member fills.
using Thunk = HRESULT (*)(void* object, VARIANT* args);

struct Member {
    DISPID dispid = 0;
    std::string name;
    MemberKind kind = MemberKind::Method;
    std::vector<Param> params; // every C++ parameter; a result parameter carries FRETVAL
    Thunk call = nullptr;      // null for a member only described (an event)
    std::string help;
    int retvalIndex() const {
        return !params.empty() && (params.back().flags & PARAMFLAG_FRETVAL)
                   ? static_cast<int>(params.size()) - 1
                   : -1;
    }
    size_t visibleCount() const { return params.size() - (retvalIndex() >= 0 ? 1 : 0); }
    VARTYPE resultType() const {
        int r = retvalIndex();
        return r >= 0 ? static_cast<VARTYPE>(params[r].type & ~VT_BYREF) : VARTYPE(VT_EMPTY);
    }
};

// C++ parameter types and the automation types they stand for.
template <typename T> struct AutomationType { static constexpr VARTYPE vt = VT_EMPTY; };
#define ZARN_AUTOMATION_TYPE(T, V)                                                                 \
    template <> struct AutomationType<T> { static constexpr VARTYPE vt = V; };
ZARN_AUTOMATION_TYPE(char, VT_I1)
ZARN_AUTOMATION_TYPE(signed char, VT_I1)
ZARN_AUTOMATION_TYPE(unsigned char, VT_UI1)
ZARN_AUTOMATION_TYPE(short, VT_I2)
ZARN_AUTOMATION_TYPE(unsigned short, VT_UI2)
ZARN_AUTOMATION_TYPE(int, VT_I4)
ZARN_AUTOMATION_TYPE(unsigned int, VT_UI4)
ZARN_AUTOMATION_TYPE(long, VT_I8)
ZARN_AUTOMATION_TYPE(unsigned long, VT_UI8)
ZARN_AUTOMATION_TYPE(long long, VT_I8)
ZARN_AUTOMATION_TYPE(unsigned long long, VT_UI8)
ZARN_AUTOMATION_TYPE(float, VT_R4)
ZARN_AUTOMATION_TYPE(double, VT_R8)
ZARN_AUTOMATION_TYPE(VARIANT_BOOL, VT_BOOL)
ZARN_AUTOMATION_TYPE(CY, VT_CY)
ZARN_AUTOMATION_TYPE(DECIMAL, VT_DECIMAL)
ZARN_AUTOMATION_TYPE(BSTR, VT_BSTR)
ZARN_AUTOMATION_TYPE(IDispatch*, VT_DISPATCH)
ZARN_AUTOMATION_TYPE(IUnknown*, VT_UNKNOWN)
ZARN_AUTOMATION_TYPE(VARIANT, VT_VARIANT)
ZARN_AUTOMATION_TYPE(SAFEARRAY*, VT_ARRAY | VT_VARIANT)
#undef ZARN_AUTOMATION_TYPE

namespace detail {

// Interfaces derived from IDispatch or IUnknown travel as those.
template <typename T> constexpr VARTYPE baseTypeOf() {
    using P = std::remove_cv_t<T>;
    if constexpr (AutomationType<P>::vt != VT_EMPTY) {
        return AutomationType<P>::vt;
    } else if constexpr (std::is_pointer_v<P> &&
                         std::is_base_of_v<IDispatch, std::remove_pointer_t<P>>) {
        return VT_DISPATCH;
    } else if constexpr (std::is_pointer_v<P> &&
                         std::is_base_of_v<IUnknown, std::remove_pointer_t<P>>) {
        return VT_UNKNOWN;
    } else if constexpr (std::is_enum_v<P>) {
        return VT_I4; // enumerations of automation are 32-bit
    } else {
        return VT_EMPTY;
    }
}

template <typename A> constexpr VARTYPE typeOf() {
    constexpr VARTYPE direct = baseTypeOf<A>();
    if constexpr (direct != VT_EMPTY) {
        return direct;
    } else if constexpr (std::is_pointer_v<A>) {
        constexpr VARTYPE pointed = baseTypeOf<std::remove_pointer_t<A>>();
        static_assert(pointed != VT_EMPTY, "parameter type has no automation type");
        return pointed | VT_BYREF;
    } else {
        static_assert(direct != VT_EMPTY, "parameter type has no automation type");
        return VT_EMPTY;
    }
}

template <typename A> A argument(VARIANT& v) {
    if constexpr (baseTypeOf<A>() != VT_EMPTY) {
        if constexpr (std::is_same_v<A, VARIANT>) {
            return v;
        } else if constexpr (std::is_same_v<A, DECIMAL>) {
            return decimalOf(v);
        } else {
            A value;
            std::memcpy(&value, &v.llVal, sizeof value);
            return value;
        }
    } else {
        return static_cast<A>(v.byref);
    }
}

template <auto Fn> struct ThunkOf;
template <typename C, typename... A, HRESULT (C::*Fn)(A...)> struct ThunkOf<Fn> {
    using Class = C;
    static constexpr size_t arity = sizeof...(A);
    static HRESULT call(void* object, VARIANT* args) {
        return callWith(static_cast<C*>(object), args, std::index_sequence_for<A...>{});
    }
    template <size_t... N>
    static HRESULT callWith(C* object, [[maybe_unused]] VARIANT* args, std::index_sequence<N...>) {
        return (object->*Fn)(argument<A>(args[N])...);
    }
    static std::vector<VARTYPE> types() { return {typeOf<A>()...}; }
};

Member makeMember(DISPID id, std::string name, MemberKind kind, std::vector<Param> params,
                  std::vector<VARTYPE> types, Thunk call, bool lastOutIsResult);

} // namespace detail

// A property get: its last (pointer) parameter is the value.
template <auto Fn> Member get(DISPID id, std::string name, std::vector<Param> params = {}) {
    using T = detail::ThunkOf<Fn>;
    return detail::makeMember(id, std::move(name), MemberKind::Get, std::move(params), T::types(),
                              &T::call, true);
}
// A property put: its last parameter is the value put.
template <auto Fn> Member put(DISPID id, std::string name, std::vector<Param> params = {}) {
    using T = detail::ThunkOf<Fn>;
    return detail::makeMember(id, std::move(name), MemberKind::Put, std::move(params), T::types(),
                              &T::call, false);
}
template <auto Fn> Member putRef(DISPID id, std::string name, std::vector<Param> params = {}) {
    using T = detail::ThunkOf<Fn>;
    return detail::makeMember(id, std::move(name), MemberKind::PutRef, std::move(params),
                              T::types(), &T::call, false);
}
// A method; a last pointer parameter is its result unless `lastOutIsResult` is false.
template <auto Fn>
Member method(DISPID id, std::string name, std::vector<Param> params = {},
              bool lastOutIsResult = true) {
    using T = detail::ThunkOf<Fn>;
    return detail::makeMember(id, std::move(name), MemberKind::Method, std::move(params),
                              T::types(), &T::call, lastOutIsResult);
}
// A member only described: an event of a source interface. Parameters carry their types.
Member event(DISPID id, std::string name, std::vector<std::pair<std::string, VARTYPE>> params = {});

enum class InterfaceKind { Dual, DispatchOnly, Custom };

class TableTypeInfo;

class InterfaceTable {
public:
    // `base` members come first (IZarnComBasic before the interface's own members); the
    // table registers itself so a client can find it by interface id.
    InterfaceTable(const IID& iid, std::string name, std::vector<Member> members,
                   InterfaceKind kind = InterfaceKind::Dual, const InterfaceTable* base = nullptr,
                   std::string help = {});
    ~InterfaceTable();
    InterfaceTable(const InterfaceTable&) = delete;
    InterfaceTable& operator=(const InterfaceTable&) = delete;

    const IID& iid() const { return iid_; }
    const std::string& name() const { return name_; }
    const std::string& help() const { return help_; }
    InterfaceKind kind() const { return kind_; }
    const std::vector<Member>& members() const { return members_; }

    const Member* find(DISPID id, MemberKind kind) const;
    bool hasDispid(DISPID id) const;
    HRESULT idsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const;
    // Serves a dispatch call on `object`, the pointer the thunks expect.
    HRESULT invoke(void* object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) const;
    // The type information of the table, kept as long as the table.
    ITypeInfo* typeInfo() const;

    // The table registered for an interface id in this process; null when none is.
    static const InterfaceTable* find(const IID& iid);

private:
    IID iid_;
    std::string name_;
    std::vector<Member> members_;
    InterfaceKind kind_;
    std::string help_;
    mutable ITypeInfo* typeInfo_ = nullptr;
};

// The table of an interface; a server defines it once per interface it serves.
template <typename I> const InterfaceTable& dispatchTable();

// IDispatch of a dual interface `I` from its table: a dual interface is its own IDispatch.
template <typename I> class DualImpl : public I {
public:
    using ZarnInterface = I;
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        *info = dispatchTable<I>().typeInfo();
        (*info)->AddRef();
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return dispatchTable<I>().idsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override {
        return dispatchTable<I>().invoke(static_cast<I*>(this), id, flags, params, result,
                                         exception, argError);
    }
};

// IDispatch of a dispatch-only interface whose members are the object's own C++ members:
// the table's thunks take `Derived*`. `Tag` names the interface's id (DIID).
template <typename Derived, typename Tag> class DispatchOnlyImpl : public IDispatch {
public:
    using ZarnInterface = Tag;
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        *info = dispatchTable<Tag>().typeInfo();
        (*info)->AddRef();
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return dispatchTable<Tag>().idsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override {
        return dispatchTable<Tag>().invoke(static_cast<Derived*>(this), id, flags, params, result,
                                           exception, argError);
    }
};

} // namespace zarn::com

// Declares a dispatch-only interface: an empty tag type standing for its DIID, derived from
// IDispatch for the query of an object.
#define ZARN_DISPINTERFACE(Name, text)                                                             \
    ZARN_INTERFACE(Name, IDispatch, text)                                                          \
    struct Name : IDispatch {};
