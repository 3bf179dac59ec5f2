#pragma once
// The interfaces of the test server, for clients that call it through its vtable.

#include "platform/com/com.h"

inline constexpr CLSID CLSID_TestValues = zarn::com::guid("{6A1D2C10-3B4E-4F50-9A61-7B8C9D0E1F20}");
inline constexpr CLSID CLSID_TestDispOnly =
    zarn::com::guid("{6A1D2C11-3B4E-4F50-9A61-7B8C9D0E1F20}");
inline constexpr CLSID CLSID_TestHidden = zarn::com::guid("{6A1D2C1F-3B4E-4F50-9A61-7B8C9D0E1F20}");
inline constexpr GUID LIBID_TestServer = zarn::com::guid("{6A1D2C00-3B4E-4F50-9A61-7B8C9D0E1F20}");
inline constexpr GUID APPID_TestServer = zarn::com::guid("{6A1D2C01-3B4E-4F50-9A61-7B8C9D0E1F20}");

ZARN_INTERFACE(ITestValues, IDispatch, "{6A1D2C20-3B4E-4F50-9A61-7B8C9D0E1F20}")
struct ITestValues : IDispatch {
    // One property per automation type, each kept as given.
    virtual HRESULT get_I1(char* v) = 0;
    virtual HRESULT put_I1(char v) = 0;
    virtual HRESULT get_UI1(unsigned char* v) = 0;
    virtual HRESULT put_UI1(unsigned char v) = 0;
    virtual HRESULT get_I2(short* v) = 0;
    virtual HRESULT put_I2(short v) = 0;
    virtual HRESULT get_UI2(unsigned short* v) = 0;
    virtual HRESULT put_UI2(unsigned short v) = 0;
    virtual HRESULT get_I4(LONG* v) = 0;
    virtual HRESULT put_I4(LONG v) = 0;
    virtual HRESULT get_UI4(ULONG* v) = 0;
    virtual HRESULT put_UI4(ULONG v) = 0;
    virtual HRESULT get_I8(LONGLONG* v) = 0;
    virtual HRESULT put_I8(LONGLONG v) = 0;
    virtual HRESULT get_UI8(ULONGLONG* v) = 0;
    virtual HRESULT put_UI8(ULONGLONG v) = 0;
    virtual HRESULT get_R4(float* v) = 0;
    virtual HRESULT put_R4(float v) = 0;
    virtual HRESULT get_R8(double* v) = 0;
    virtual HRESULT put_R8(double v) = 0;
    virtual HRESULT get_Cy(CY* v) = 0;
    virtual HRESULT put_Cy(CY v) = 0;
    virtual HRESULT get_Date(DATE* v) = 0;
    virtual HRESULT put_Date(DATE v) = 0;
    virtual HRESULT get_Text(BSTR* v) = 0;
    virtual HRESULT put_Text(BSTR v) = 0;
    virtual HRESULT get_Flag(VARIANT_BOOL* v) = 0;
    virtual HRESULT put_Flag(VARIANT_BOOL v) = 0;
    virtual HRESULT get_Any(VARIANT* v) = 0;
    virtual HRESULT put_Any(VARIANT v) = 0;
    virtual HRESULT get_Object(IDispatch** v) = 0;
    virtual HRESULT putref_Object(IDispatch* v) = 0;
    virtual HRESULT get_Unknown(IUnknown** v) = 0;
    virtual HRESULT putref_Unknown(IUnknown* v) = 0;
    virtual HRESULT get_Decimal(DECIMAL* v) = 0;
    virtual HRESULT put_Decimal(DECIMAL v) = 0;
    // Members with arguments.
    virtual HRESULT Sum3(LONG a, LONG b, LONG c, LONG* result) = 0;
    virtual HRESULT Optional(LONG a, LONG b, VARIANT c, BSTR* result) = 0;
    virtual HRESULT Divide(LONG a, LONG b, LONG* quotient, LONG* remainder, VARIANT_BOOL* ok) = 0;
    virtual HRESULT Fail(BSTR text) = 0;
    virtual HRESULT Swap(VARIANT* a, VARIANT* b) = 0;
    // A collection of values.
    virtual HRESULT get_Item(LONG index, VARIANT* item) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
    virtual HRESULT Add(VARIANT item) = 0;
    // Arrays.
    virtual HRESULT Ramp(LONG count, SAFEARRAY** values) = 0;
    virtual HRESULT Total(SAFEARRAY* values, double* total) = 0;
    // Events: Tick(n, text) for n = 1..count, on this thread or on a worker thread.
    virtual HRESULT Fire(LONG count, VARIANT_BOOL fromThread) = 0;
    virtual HRESULT get_Address(LONG_PTR* address) = 0; // of four doubles 0.5, 1.5, 2.5, 3.5
};

ZARN_DISPINTERFACE(DTestValuesEvents, "{6A1D2C21-3B4E-4F50-9A61-7B8C9D0E1F20}")
ZARN_DISPINTERFACE(DTestDispOnly, "{6A1D2C22-3B4E-4F50-9A61-7B8C9D0E1F20}")

namespace test_server {
constexpr DISPID DISPID_Tick = 1;
constexpr uint32_t kStreamVersion = 0x0100;
} // namespace test_server

// Two controls with one interface: "ZarnComTest.Gauge" has its own window, "ZarnComTest.Lamp"
// is drawn by its site. Both fill their area with BackColor and draw a bar of ForeColor over
// Value percent of the width.
inline constexpr CLSID CLSID_TestGauge = zarn::com::guid("{6A1D2C12-3B4E-4F50-9A61-7B8C9D0E1F20}");
inline constexpr CLSID CLSID_TestLamp = zarn::com::guid("{6A1D2C13-3B4E-4F50-9A61-7B8C9D0E1F20}");

ZARN_INTERFACE(ITestMeter, IDispatch, "{6A1D2C23-3B4E-4F50-9A61-7B8C9D0E1F20}")
struct ITestMeter : IDispatch {
    virtual HRESULT get_BackColor(ULONG* colour) = 0;
    virtual HRESULT put_BackColor(ULONG colour) = 0;
    virtual HRESULT get_ForeColor(ULONG* colour) = 0;
    virtual HRESULT put_ForeColor(ULONG colour) = 0;
    virtual HRESULT get_Value(LONG* value) = 0; // 0..100
    virtual HRESULT put_Value(LONG value) = 0;  // fires Changed(value)
    virtual HRESULT get_Caption(BSTR* caption) = 0;
    virtual HRESULT put_Caption(BSTR caption) = 0;
    virtual HRESULT Pulse() = 0;                    // fires Changed(Value)
    virtual HRESULT get_Font(IDispatch** font) = 0; // a font object
    virtual HRESULT putref_Font(IDispatch* font) = 0;
    virtual HRESULT get_Picture(IDispatch** picture) = 0; // a picture object, empty at first
    virtual HRESULT putref_Picture(IDispatch* picture) = 0;
};
ZARN_DISPINTERFACE(DTestMeterEvents, "{6A1D2C24-3B4E-4F50-9A61-7B8C9D0E1F20}")

namespace zarn::com {
class TypeLibrary;
struct ClassEntry;
} // namespace zarn::com

namespace test_server {
constexpr DISPID DISPID_Changed = 1;
constexpr uint32_t kMeterStreamVersion = 0x0100;
const zarn::com::TypeLibrary& typeLibrary();
zarn::com::ClassEntry gaugeClass();
zarn::com::ClassEntry lampClass();
} // namespace test_server
