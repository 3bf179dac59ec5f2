/*
 * Declares the structures and interfaces through which data moves between a data object, its
 * advise holder and the sinks. A FORMATETC says what is wanted, a STGMEDIUM carries the answer,
 * and the holder hands both to IAdviseSink::OnDataChange. The holder then passes the medium to
 * ReleaseStgMedium, so a sink must not free it.
 */
#pragma once
// Data transfer descriptions and a data-advise holder: an object that offers data keeps one to
// tell advised sinks when its data changes.

#include "platform/com/com_ptr.h"

using CLIPFORMAT = uint16_t;
struct DVTARGETDEVICE;

struct FORMATETC {
    CLIPFORMAT cfFormat = 0;
    DVTARGETDEVICE* ptd = nullptr;
    DWORD dwAspect = 1; // DVASPECT_CONTENT
    LONG lindex = -1;
    DWORD tymed = 0;
};

constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD TYMED_ISTREAM = 4;
constexpr DWORD TYMED_ISTORAGE = 8;
// Bit flags that can be combined: ADVF_PRIMEFIRST | ADVF_ONLYONCE is 6 and asks for one notice,
// sent at once if Advise is given a data object.
constexpr DWORD ADVF_NODATA = 1;
constexpr DWORD ADVF_ONLYONCE = 4;
constexpr DWORD ADVF_PRIMEFIRST = 2;
constexpr DWORD DATADIR_GET = 1;

// tymed tells which union member is valid, and pUnkForRelease, when set, who frees it. The union
// has no initializer, so a medium declared without one holds an indeterminate pointer until a
// member is set.
struct STGMEDIUM {
    DWORD tymed = TYMED_NULL;
    union {
        void* hGlobal;
        IStream* pstm;
        IStorage* pstg;
    };
    IUnknown* pUnkForRelease = nullptr;
};
extern "C" void ReleaseStgMedium(STGMEDIUM* medium);

struct IEnumFORMATETC;
struct IEnumSTATDATA;

ZARN_INTERFACE(IAdviseSink, IUnknown, "0000010F-0000-0000-C000-000000000046")
struct IAdviseSink : IUnknown {
    // Sinks return nothing, so they cannot report a failure to the sender.
    virtual void OnDataChange(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual void OnViewChange(DWORD aspect, LONG index) = 0;
    virtual void OnRename(IUnknown* moniker) = 0;
    virtual void OnSave() = 0;
    virtual void OnClose() = 0;
};

ZARN_INTERFACE(IDataObject, IUnknown, "0000010E-0000-0000-C000-000000000046")
struct IDataObject : IUnknown {
    // The order of these virtuals fixes the vtable slots, so inserting or moving one breaks
    // callers already built against the interface.
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink,
                            DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** advises) = 0;
};

ZARN_INTERFACE(IDataAdviseHolder, IUnknown, "00000110-0000-0000-C000-000000000046")
struct IDataAdviseHolder : IUnknown {
    virtual HRESULT Advise(IDataObject* data, FORMATETC* format, DWORD flags, IAdviseSink* sink,
                           DWORD* connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA** advises) = 0;
    // Tells every sink whose format the data object offers; ADVF_ONLYONCE sinks go after.
    virtual HRESULT SendOnDataChange(IDataObject* data, DWORD reserved, DWORD flags) = 0;
};

extern "C" HRESULT CreateDataAdviseHolder(IDataAdviseHolder** holder);
