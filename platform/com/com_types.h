/*
 * Defines the vocabulary that servers and clients share: fixed-width type names, status codes,
 * dispatch ids, variant tags and activation flags. A status is one signed 32-bit number whose top
 * bit marks failure, which is why the success tests only look at the sign. Most other groups are
 * bit flags or tags that callers combine and mask. The values are part of the binary contract
 * between separately built components, so changing one breaks those already compiled.
 */
#pragma once
// The base types of the component model: status codes, identities, strings and the
// automation value. Names and numbers are the ones component code is written against, so
// servers and clients read as they would elsewhere; `LONG` is 32-bit, as the interfaces want.

#include <cstddef>
#include <cstdint>

using HRESULT = int32_t;
using SCODE = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using BYTE = uint8_t;
using CHAR = char;
using INT = int32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using DISPID = int32_t;
using MEMBERID = int32_t;
using LCID = uint32_t;
using VARTYPE = uint16_t;
using DATE = double;
using OLE_COLOR = uint32_t;
using OLE_HANDLE = uint32_t;
using OLE_XPOS_PIXELS = int32_t;
using OLE_YPOS_PIXELS = int32_t;

// A distinct type, so that member tables tell a truth value from a 16-bit integer.
enum VARIANT_BOOL : int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };

// A currency amount scaled by 10000: 12.5 is stored as 125000.
struct CY {
    int64_t int64;
};

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Any non-negative code passes, S_FALSE included, so this is not the same as comparing with S_OK.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
// Code 5 becomes 0x80070005, which is E_ACCESSDENIED, and 0 stays S_OK. Only the low 16 bits
// survive, so pass a plain system code and not a finished HRESULT.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t code) {
    return code == 0 ? 0 : static_cast<HRESULT>((code & 0xFFFF) | 0x80070000u);
}
// The parts are not masked, so each must fit its field. Severity 1, facility 4 and code 0x154 give
// 0x80040154, REGDB_E_CLASSNOTREG.
constexpr HRESULT MAKE_HRESULT(uint32_t severity, uint32_t facility, uint32_t code) {
    return static_cast<HRESULT>((severity << 31) | (facility << 16) | code);
}

// Appends the unsigned suffix and casts, which turns codes with the top bit set into negative
// numbers. It is undefined again after the table.
#define ZARN_HR(x) static_cast<HRESULT>(x##u)
constexpr HRESULT S_OK = 0;
// A success code, often used for "done, but with nothing to report" or "no".
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = ZARN_HR(0x80004001);
constexpr HRESULT E_NOINTERFACE = ZARN_HR(0x80004002);
constexpr HRESULT E_POINTER = ZARN_HR(0x80004003);
constexpr HRESULT E_ABORT = ZARN_HR(0x80004004);
constexpr HRESULT E_FAIL = ZARN_HR(0x80004005);
constexpr HRESULT E_UNEXPECTED = ZARN_HR(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = ZARN_HR(0x80070005);
constexpr HRESULT E_HANDLE = ZARN_HR(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = ZARN_HR(0x8007000E);
constexpr HRESULT E_INVALIDARG = ZARN_HR(0x80070057);
// The same value as HRESULT_FROM_WIN32(126).
constexpr HRESULT HRESULT_MOD_NOT_FOUND = ZARN_HR(0x8007007E);
constexpr HRESULT CLASS_E_NOAGGREGATION = ZARN_HR(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = ZARN_HR(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = ZARN_HR(0x80040154);
constexpr HRESULT REGDB_E_WRITEREGDB = ZARN_HR(0x80040151);
constexpr HRESULT REGDB_E_READREGDB = ZARN_HR(0x80040150);
constexpr HRESULT CO_E_NOTINITIALIZED = ZARN_HR(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = ZARN_HR(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = ZARN_HR(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = ZARN_HR(0x800401F9);
constexpr HRESULT RPC_E_CHANGED_MODE = ZARN_HR(0x80010106);
constexpr HRESULT CONNECT_E_NOCONNECTION = ZARN_HR(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = ZARN_HR(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = ZARN_HR(0x80040202);
// Facility 4 codes have meaning only for the interface that returns them. This one equals
// CONNECT_E_NOCONNECTION and the next equals CONNECT_E_ADVISELIMIT, so a switch cannot list both
// names of a pair.
constexpr HRESULT SELFREG_E_TYPELIB = ZARN_HR(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = ZARN_HR(0x80040201);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = ZARN_HR(0x80040003);
constexpr HRESULT OLE_E_NOCONNECTION = ZARN_HR(0x80040004);
constexpr HRESULT DV_E_FORMATETC = ZARN_HR(0x80040064);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = ZARN_HR(0x8002802B);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = ZARN_HR(0x8002801D);
constexpr HRESULT STG_E_INVALIDFUNCTION = ZARN_HR(0x80030001);
constexpr HRESULT STG_E_FILENOTFOUND = ZARN_HR(0x80030002);
constexpr HRESULT STG_E_INVALIDPOINTER = ZARN_HR(0x80030009);
constexpr HRESULT STG_E_FILEALREADYEXISTS = ZARN_HR(0x80030050);
constexpr HRESULT STG_E_READFAULT = ZARN_HR(0x8003001E);
constexpr HRESULT STG_E_INVALIDPARAMETER = ZARN_HR(0x80030057);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = ZARN_HR(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = ZARN_HR(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = ZARN_HR(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = ZARN_HR(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = ZARN_HR(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = ZARN_HR(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = ZARN_HR(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = ZARN_HR(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = ZARN_HR(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = ZARN_HR(0x8002000B);
constexpr HRESULT DISP_E_UNKNOWNLCID = ZARN_HR(0x8002000C);
constexpr HRESULT DISP_E_ARRAYISLOCKED = ZARN_HR(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = ZARN_HR(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = ZARN_HR(0x8002000F);
#undef ZARN_HR

// Dispatch ids and flags.
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
// Labels the new value among the named arguments of a property put; it is not a member's id.
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;
constexpr DISPID DISPID_EVALUATE = -5;
// Each flag is its own bit so that a call can offer a choice: method or property get is 1 | 2 = 3.
constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

// Variant types.
enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    // Used together with VT_BYREF or VT_ARRAY, since a variant does not directly contain another.
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_USERDEFINED = 29,
    // A modifier added to an element type: an array of VT_I4 is 0x2003.
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    // Strips the modifiers, so 0x2003 & 0x0FFF gives 3, VT_I4 again.
    VT_TYPEMASK = 0x0FFF,
};

// Coercion flags of VariantChangeType.
constexpr uint16_t VARIANT_NOVALUEPROP = 0x1;
constexpr uint16_t VARIANT_ALPHABOOL = 0x2;

// Class-context flags.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_INPROC = 0x3;
// Combines the three contexts above with bit 0x10, which has no constant of its own here;
// CLSCTX_SERVER is the same set without the handler bit.
constexpr DWORD CLSCTX_ALL = 0x17;
constexpr DWORD CLSCTX_SERVER = 0x15;

// Apartment models of CoInitializeEx.
constexpr DWORD COINIT_MULTITHREADED = 0x0;
// The multithreaded model is 0 and cannot be tested as a bit; check for the absence of this one
// instead.
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;
