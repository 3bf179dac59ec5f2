#pragma once
// Control interfaces the server's graphic and graphics collection answer beyond those of the
// control base: the extended view, windowless in-place object, active object, quick
// activation; and the server's own link between a buffer and the point list of its graphic.

#include "platform/com/ole/control.h"

constexpr DWORD VIEWSTATUS_OPAQUE = 1;
constexpr DWORD VIEWSTATUS_SOLIDBKGND = 2;
constexpr DWORD HITRESULT_OUTSIDE = 0;
constexpr DWORD HITRESULT_HIT = 3;

struct DVEXTENTINFO {
    ULONG cb = sizeof(DVEXTENTINFO);
    DWORD dwExtentMode = 0;
    SIZEL sizelProposed{0, 0};
};

struct IDropTarget;
struct IOleInPlaceUIWindow;
struct IPropertyNotifySink;

ZARN_INTERFACE(IViewObject2, IViewObject, "00000127-0000-0000-C000-000000000046")
struct IViewObject2 : IViewObject {
    virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, SIZEL* size) = 0;
};

ZARN_INTERFACE(IViewObjectEx, IViewObject2, "3AF24292-0C96-11CE-A0CF-00AA00600AB8")
struct IViewObjectEx : IViewObject2 {
    virtual HRESULT GetRect(DWORD aspect, RECTL* rect) = 0;
    virtual HRESULT GetViewStatus(DWORD* status) = 0;
    virtual HRESULT QueryHitPoint(DWORD aspect, const RECT* bounds, POINT location, LONG closeHint,
                                  DWORD* hitResult) = 0;
    virtual HRESULT QueryHitRect(DWORD aspect, const RECT* bounds, const RECT* location,
                                 LONG closeHint, DWORD* hitResult) = 0;
    virtual HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, HDC targetDc,
                                     DVEXTENTINFO* info, SIZEL* size) = 0;
};

ZARN_INTERFACE(IOleInPlaceObjectWindowless, IOleInPlaceObject,
               "1C2056CC-5EF4-101B-8BC8-00AA003E3B29")
struct IOleInPlaceObjectWindowless : IOleInPlaceObject {
    virtual HRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                    LRESULT* result) = 0;
    virtual HRESULT GetDropTarget(IDropTarget** target) = 0;
};

ZARN_INTERFACE(IOleInPlaceActiveObject, IOleWindow, "00000117-0000-0000-C000-000000000046")
struct IOleInPlaceActiveObject : IOleWindow {
    virtual HRESULT TranslateAccelerator(MSG* message) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
    virtual HRESULT ResizeBorder(const RECT* border, IOleInPlaceUIWindow* window,
                                 BOOL frameWindow) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
};

struct QACONTAINER {
    ULONG cbSize = sizeof(QACONTAINER);
    IOleClientSite* pClientSite = nullptr;
    IAdviseSink* pAdviseSink = nullptr;
    IPropertyNotifySink* pPropertyNotifySink = nullptr;
    IUnknown* pUnkEventSink = nullptr;
    DWORD dwAmbientFlags = 0;
    OLE_COLOR colorFore = 0;
    OLE_COLOR colorBack = 0;
    IFont* pFont = nullptr;
    IUnknown* pUndoMgr = nullptr;
    DWORD dwAppearance = 0;
    LONG lcid = 0;
    HPALETTE hpal = nullptr;
    IUnknown* pBindHost = nullptr;
    IUnknown* pOleControlSite = nullptr;
    IUnknown* pServiceProvider = nullptr;
};

struct QACONTROL {
    ULONG cbSize = sizeof(QACONTROL);
    DWORD dwMiscStatus = 0;
    DWORD dwViewStatus = 0;
    DWORD dwEventCookie = 0;
    DWORD dwPropNotifyCookie = 0;
    DWORD dwPointerActivationPolicy = 0;
};

ZARN_INTERFACE(IQuickActivate, IUnknown, "CF51ED10-62FE-11CF-BF86-00A0C9034836")
struct IQuickActivate : IUnknown {
    virtual HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) = 0;
    virtual HRESULT SetContentExtent(SIZEL* size) = 0;
    virtual HRESULT GetContentExtent(SIZEL* size) = 0;
};

// The point list of one of the server's own graphics as the buffer fills it: the list with
// its capacity in points, and what the rendering wrote. Not part of the type library.
ZARN_INTERFACE(IZarnGraphicPoints, IUnknown, "{8C2F4A61-3B7D-4E19-A5C2-6D0E91F3B7A4}")
struct IZarnGraphicPoints : IUnknown {
    virtual POINT* pointList(int64_t* capacity) = 0;
    // `points` entries were written; `pairs` when they are min/max pairs of columns.
    virtual void pointsRendered(int64_t points, bool pairs) = 0;
};
