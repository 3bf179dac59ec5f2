#pragma once
// Property pages: the interfaces between a page and the frame that shows it, and the stock
// colour, font and picture pages, which edit those properties of the objects they are given.

#include "platform/com/ole/control.h"

struct MSG;

inline constexpr CLSID CLSID_StockFontPage =
    zarn::com::guid("{7EBDAAE0-8120-11CF-899F-00AA00688B10}");
inline constexpr CLSID CLSID_StockColorPage =
    zarn::com::guid("{7EBDAAE1-8120-11CF-899F-00AA00688B10}");
inline constexpr CLSID CLSID_StockPicturePage =
    zarn::com::guid("{7EBDAAE2-8120-11CF-899F-00AA00688B10}");

struct PROPPAGEINFO {
    ULONG cb = sizeof(PROPPAGEINFO);
    LPOLESTR pszTitle = nullptr; // freed with CoTaskMemFree
    SIZE size{0, 0};
    LPOLESTR pszDocString = nullptr;
    LPOLESTR pszHelpFile = nullptr;
    DWORD dwHelpContext = 0;
};

constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;

ZARN_INTERFACE(IPropertyPageSite, IUnknown, "B196B28C-BAB4-101A-B69C-00AA00341D07")
struct IPropertyPageSite : IUnknown {
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
    virtual HRESULT GetLocaleID(LCID* locale) = 0;
    virtual HRESULT GetPageContainer(IUnknown** container) = 0;
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};

ZARN_INTERFACE(IPropertyPage, IUnknown, "B196B28D-BAB4-101A-B69C-00AA00341D07")
struct IPropertyPage : IUnknown {
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    // `parent` is a window of the window layer, or null for a page of its own.
    virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT Show(UINT command) = 0;
    virtual HRESULT Move(const RECT* rect) = 0;
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Help(LPCOLESTR helpDir) = 0;
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};

// Shows a modal frame with one tab per page, each page sited in it and given `objects`: OK
// applies the changed pages and closes, Apply applies them and stays, Cancel closes. The
// caption reads "<caption> Properties". Fails, showing nothing, when a page can't be made or
// refuses the objects.
extern "C" HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption,
                                          ULONG objectCount, IUnknown** objects, ULONG pageCount,
                                          const CLSID* pages, LCID locale, DWORD reserved,
                                          void* reserved2);

namespace zarn::ole {
HRESULT createStockColorPage(IUnknown* outer, REFIID iid, void** out);
HRESULT createStockFontPage(IUnknown* outer, REFIID iid, void** out);
HRESULT createStockPicturePage(IUnknown* outer, REFIID iid, void** out);
} // namespace zarn::ole
