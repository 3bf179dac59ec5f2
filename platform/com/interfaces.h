/*
 * Defines the COM contracts through which clients, objects and containers meet. A client starts
 * from any interface and reaches the others with QueryInterface; it calls members by vtable slot
 * or, through IDispatch, by a numeric id that type information describes. Events travel the other
 * way, through sinks registered at connection points, and an object's state is kept in streams or
 * storages through the IPersist family. An interface pointer returned through an out parameter
 * carries a reference that the receiver must release.
 */
#pragma once
// The component interfaces: abstract structs without virtual destructors, their slots in the
// order clients and servers agree on.

#include "platform/com/variant.h"

struct ITypeInfo;
struct ITypeLib;
struct IStream;
struct IStorage;
struct IEnumConnections;
struct IEnumConnectionPoints;
struct IConnectionPoint;

// The void base ends the chain of Base types that ZARN_INTERFACE records. The macro has to precede
// the struct, since the template member below needs the id traits when it is instantiated.
ZARN_INTERFACE(IUnknown, void, "00000000-0000-0000-C000-000000000046")
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Takes the id from the pointer's own type, so the two cannot disagree. It is not virtual and
    // uses no vtable slot. A class that overrides the virtual form hides this overload, so call it
    // through an interface pointer.
    template <typename I> HRESULT QueryInterface(I** object) {
        return QueryInterface(__uuidof(I), reinterpret_cast<void**>(object));
    }
};

ZARN_INTERFACE(IClassFactory, IUnknown, "00000001-0000-0000-C000-000000000046")
struct IClassFactory : IUnknown {
    // A non-null outer asks for aggregation; iid must then be IID_IUnknown, because the outer
    // object needs the inner one's own IUnknown to control it.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    // Locks are counted: each call with true needs a later one with false before the server may
    // unload.
    virtual HRESULT LockServer(BOOL lock) = 0;
};

// For f(a, b, c), rgvarg[0] is c and rgvarg[2] is a. cArgs includes the named arguments, which
// come first: rgdispidNamedArgs[i] names rgvarg[i] for i below cNamedArgs. A property put passes
// its new value as an argument named DISPID_PROPERTYPUT.
struct DISPPARAMS {
    VARIANTARG* rgvarg; // arguments in reverse order
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// Filled by the callee when Invoke returns DISP_E_EXCEPTION. The caller then owns the three
// strings and frees them. wCode and scode are alternatives: one holds the error and the other is
// zero.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    // When not null, the caller runs this before reading the other fields, so that the callee can
    // put off building the strings until somebody wants them.
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

ZARN_INTERFACE(IDispatch, IUnknown, "00020400-0000-0000-C000-000000000046")
struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                  DISPID* ids) = 0;
    // result may be null when the caller wants no value. argError receives an index into rgvarg,
    // so it counts from the last argument: with three arguments, 0 means the third.
    virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
};

// Type descriptions. These are this platform's own records: only our type information
// fills them and only our clients read them.
enum TYPEKIND {
    TKIND_ENUM,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION
};
// Single bits with the values of the DISPATCH_ flags, so the flags of Invoke can be tested against
// a member's invkind with &. Flags of 3 match both a method (1) and a property get (2).
enum INVOKEKIND {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8
};
enum FUNCKIND { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
constexpr uint16_t TYPEFLAG_FAPPOBJECT = 0x1;
constexpr uint16_t TYPEFLAG_FDUAL = 0x40;
constexpr uint16_t TYPEFLAG_FDISPATCHABLE = 0x1000;
constexpr uint16_t TYPEFLAG_FCONTROL = 0x20;
constexpr uint16_t TYPEFLAG_FCANCREATE = 0x2;
// These combine as bits, except PARAMFLAG_NONE, which is zero and cannot be tested with &. A
// return value parameter is FOUT | FRETVAL, 0xA; an optional input with a default is FIN | FOPT |
// FHASDEFAULT, 0x31.
constexpr uint16_t PARAMFLAG_NONE = 0;
constexpr uint16_t PARAMFLAG_FIN = 0x1;
constexpr uint16_t PARAMFLAG_FOUT = 0x2;
constexpr uint16_t PARAMFLAG_FRETVAL = 0x8;
constexpr uint16_t PARAMFLAG_FOPT = 0x10;
constexpr uint16_t PARAMFLAG_FHASDEFAULT = 0x20;
// Flags of a coclass's interfaces. Both together, 0x3, mark the default event interface, the one
// whose events clients connect to unless they ask for another.
constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr int IMPLTYPEFLAG_FSOURCE = 0x2;
using HREFTYPE = DWORD;

// There is no nested descriptor to follow, so a single vt has to say everything: an out parameter
// of type long is VT_I4 | VT_BYREF.
struct TYPEDESC {
    VARTYPE vt; // VT_PTR | base for out parameters is written as base with VT_BYREF
};
struct PARAMDESC {
    VARIANT* defaultValue; // null when the parameter has none
    uint16_t wParamFlags;
};
struct ELEMDESC {
    TYPEDESC tdesc;
    PARAMDESC paramdesc;
};
struct FUNCDESC {
    MEMBERID memid;
    // Points to cParams entries, in declaration order, unlike the reversed rgvarg of a call.
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    SHORT cParams;
    SHORT cParamsOpt;
    // IUnknown takes three slots and IDispatch four more, so the first own member of a dual
    // interface is in slot 7, at offset 56 with 8-byte pointers.
    SHORT oVft;            // vtable offset in bytes; -1 for dispinterface-only members
    ELEMDESC elemdescFunc; // the result (VT_VOID for none, VT_HRESULT for vtable members)
    WORD wFuncFlags;
};
struct TYPEATTR {
    GUID guid;
    LCID lcid;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    // The three counts bound the indexes of GetFuncDesc, GetVarDesc and GetRefTypeOfImplType;
    // valid indexes run from 0 to count - 1.
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
};
struct TLIBATTR {
    GUID guid;
    LCID lcid;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};
enum VARKIND { VAR_PERINSTANCE, VAR_STATIC, VAR_CONST, VAR_DISPATCH };
// A data member; the named values of an enumeration are constants (VAR_CONST) whose value
// lpvarValue holds.
struct VARDESC {
    MEMBERID memid;
    LPOLESTR lpstrSchema;
    // varkind selects the member: lpvarValue is meaningful only for VAR_CONST. Reading it for
    // another kind would treat an offset as a pointer.
    union {
        ULONG oInst;
        VARIANT* lpvarValue;
    };
    ELEMDESC elemdescVar;
    WORD wVarFlags;
    VARKIND varkind;
};

// Descriptions come from the Get methods as pointers owned by the type information. Each goes back
// through the matching Release method of the same object, and not through CoTaskMemFree or delete.
ZARN_INTERFACE(ITypeInfo, IUnknown, "00020401-0000-0000-C000-000000000046")
struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
    virtual HRESULT GetTypeComp(IUnknown** comp) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
    virtual HRESULT GetVarDesc(UINT index, VARDESC** desc) = 0;
    // names[0] receives the member's name and the following entries its parameters' names; count
    // says how many of the maxNames slots were filled.
    virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) = 0;
    // The handle has a meaning only for the ITypeInfo that issued it; pass it to GetRefTypeInfo of
    // the same object to reach the described type.
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
    virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
    virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext,
                                     BSTR* helpFile) = 0;
    virtual HRESULT GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name,
                                WORD* ordinal) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
    virtual HRESULT AddressOfMember(MEMBERID id, INVOKEKIND kind, void** address) = 0;
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT GetMops(MEMBERID id, BSTR* mops) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
    virtual void ReleaseVarDesc(VARDESC* desc) = 0;
};

ZARN_INTERFACE(ITypeLib, IUnknown, "00020402-0000-0000-C000-000000000046")
struct ITypeLib : IUnknown {
    // Returns the count itself rather than an HRESULT, unlike the method of the same name in
    // IDispatch.
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
    virtual HRESULT GetTypeComp(IUnknown** comp) = 0;
    // index is signed because -1 asks for the documentation of the library itself instead of one
    // of its types.
    virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                                     BSTR* helpFile) = 0;
    virtual HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) = 0;
    // found works both ways: on entry it holds the capacity of infos and ids, on return the number
    // of matches written.
    virtual HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids,
                             USHORT* found) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;
};

ZARN_INTERFACE(IEnumVARIANT, IUnknown, "00020404-0000-0000-C000-000000000046")
struct IEnumVARIANT : IUnknown {
    // S_FALSE means fewer than count items were left. It is a success code, so a loop that tests
    // only SUCCEEDED would not stop at the end.
    virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** copy) = 0;
};

ZARN_INTERFACE(IErrorInfo, IUnknown, "1CF2B120-547D-101B-8E65-08002B2BD119")
struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* file) = 0;
    virtual HRESULT GetHelpContext(DWORD* context) = 0;
};

// The writing side of an error object: the callee fills it here, then queries it for IErrorInfo,
// through which the client reads it.
ZARN_INTERFACE(ICreateErrorInfo, IUnknown, "22F03340-547D-101B-8E65-08002B2BD119")
struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR file) = 0;
    virtual HRESULT SetHelpContext(DWORD context) = 0;
};

ZARN_INTERFACE(ISupportErrorInfo, IUnknown, "DF0B3D60-548F-101B-8E65-08002B2BD119")
struct ISupportErrorInfo : IUnknown {
    // Clients ask this before using the thread's error object. S_FALSE for the interface just
    // called means that the object may be left from an unrelated call.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};

ZARN_INTERFACE(IConnectionPointContainer, IUnknown, "B196B284-BAB4-101A-B69C-00AA00341D07")
struct IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};

ZARN_INTERFACE(IEnumConnectionPoints, IUnknown, "B196B285-BAB4-101A-B69C-00AA00341D07")
struct IEnumConnectionPoints : IUnknown {
    virtual HRESULT Next(ULONG count, IConnectionPoint** points, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;
};

ZARN_INTERFACE(IConnectionPoint, IUnknown, "B196B286-BAB4-101A-B69C-00AA00341D07")
struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    // The point queries sink for its own event interface and keeps a reference until Unadvise gets
    // the cookie. If the sink also holds the source, that call is what breaks the reference cycle.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;
};

ZARN_INTERFACE(IEnumConnections, IUnknown, "B196B287-BAB4-101A-B69C-00AA00341D07")
struct IEnumConnections : IUnknown {
    virtual HRESULT Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** copy) = 0;
};

ZARN_INTERFACE(IPropertyNotifySink, IUnknown, "9BFBBC02-EFF1-101A-84ED-00AA00341D07")
struct IPropertyNotifySink : IUnknown {
    virtual HRESULT OnChanged(DISPID id) = 0;
    // Asked before a change, where S_FALSE refuses it; OnChanged follows once the new value is in
    // place.
    virtual HRESULT OnRequestEdit(DISPID id) = 0;
};

ZARN_INTERFACE(IProvideClassInfo, IUnknown, "B196B283-BAB4-101A-B69C-00AA00341D07")
struct IProvideClassInfo : IUnknown {
    virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
};
constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;
// The second argument must name the real C++ base, because the query of an implementing object
// uses it to answer for IProvideClassInfo as well.
ZARN_INTERFACE(IProvideClassInfo2, IProvideClassInfo, "A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851")
struct IProvideClassInfo2 : IProvideClassInfo {
    virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;
};

// Streams and storages.
struct LARGE_INTEGER {
    // Signed, since Seek may move backwards; positions and sizes use the unsigned form below.
    int64_t QuadPart;
};
struct ULARGE_INTEGER {
    uint64_t QuadPart;
};
// One 64-bit count of 100-nanosecond steps since 1601, in two halves: (high << 32) | low. Join the
// halves before comparing or subtracting.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
struct STATSTG {
    // With STATFLAG_NONAME no name is returned, which spares the caller an allocation to free.
    LPOLESTR pwcsName; // freed with CoTaskMemFree
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};
constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
// The access mode is a value in the low bits, not a set of flags: STGM_READ is 0, so mask and
// compare instead of testing with &. A new stream for exclusive reading and writing takes 0x1000 |
// 0x10 | 0x2, 0x1012.
constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
constexpr DWORD STGM_CREATE = 0x1000;

ZARN_INTERFACE(ISequentialStream, IUnknown, "0C733A30-2A1C-11CE-ADE5-00AA0044773D")
struct ISequentialStream : IUnknown {
    // A read near the end can succeed with fewer bytes than asked for, so compare read with size
    // before using the buffer.
    virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;
};

ZARN_INTERFACE(IStream, ISequentialStream, "0000000C-0000-0000-C000-000000000046")
struct IStream : ISequentialStream {
    // A zero move from STREAM_SEEK_CUR reports the position without changing it.
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
    virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                           ULARGE_INTEGER* written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
    // The copy sees the same bytes but has its own seek position, starting at the current one.
    virtual HRESULT Clone(IStream** copy) = 0;
};

struct IEnumSTATSTG;
ZARN_INTERFACE(IStorage, IUnknown, "0000000B-0000-0000-C000-000000000046")
struct IStorage : IUnknown {
    virtual HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                 IStream** stream) = 0;
    virtual HRESULT OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2,
                               IStream** stream) = 0;
    virtual HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                  IStorage** storage) = 0;
    virtual HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode,
                                OLECHAR** exclude, DWORD reserved, IStorage** storage) = 0;
    virtual HRESULT CopyTo(DWORD excludeCount, const IID* exclude, OLECHAR** excludeNames,
                           IStorage* target) = 0;
    virtual HRESULT MoveElementTo(const OLECHAR* name, IStorage* target, const OLECHAR* newName,
                                  DWORD flags) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                                 IEnumSTATSTG** elements) = 0;
    virtual HRESULT DestroyElement(const OLECHAR* name) = 0;
    virtual HRESULT RenameElement(const OLECHAR* oldName, const OLECHAR* newName) = 0;
    virtual HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* created,
                                    const FILETIME* accessed, const FILETIME* modified) = 0;
    virtual HRESULT SetClass(REFCLSID clsid) = 0;
    virtual HRESULT SetStateBits(DWORD bits, DWORD mask) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
};

ZARN_INTERFACE(IPersist, IUnknown, "0000010C-0000-0000-C000-000000000046")
struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

ZARN_INTERFACE(IPersistStream, IPersist, "00000109-0000-0000-C000-000000000046")
struct IPersistStream : IPersist {
    // S_OK means changed and S_FALSE unchanged. Both are success codes, so compare with S_OK
    // instead of using SUCCEEDED.
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
};

// Repeats the IPersistStream methods but does not derive from it, so a client must query for each
// id separately. A new object gets either InitNew or Load, not both.
ZARN_INTERFACE(IPersistStreamInit, IPersist, "7FD52380-4E07-101B-AE2D-08002B2EC713")
struct IPersistStreamInit : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
    virtual HRESULT InitNew() = 0;
};

ZARN_INTERFACE(IPersistStorage, IPersist, "0000010A-0000-0000-C000-000000000046")
struct IPersistStorage : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew(IStorage* storage) = 0;
    virtual HRESULT Load(IStorage* storage) = 0;
    virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad) = 0;
    // Ends the period after Save, or after HandsOffStorage, in which the object must not write to
    // its storage. A non-null storage replaces the one held before; null means the object keeps
    // its present one.
    virtual HRESULT SaveCompleted(IStorage* storage) = 0;
    virtual HRESULT HandsOffStorage() = 0;
};
