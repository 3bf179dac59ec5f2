#pragma once
// Controls: the interfaces between a control and the site that holds it, colours as controls
// carry them, and the base a control class builds on. A control draws through a device
// context; a windowless one is drawn by its site into the site's surface, a windowed one gets
// a child widget of the site's widget on in-place activation and draws into it.

#include "platform/com/com.h"
#include "platform/com/data_advise.h"
#include "platform/com/ole/ole.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <vector>

class CDC;
class CWnd;

using OLE_COLOR = DWORD; // 0x00BBGGRR, or 0x800000NN for system colour NN

constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006Bu);
constexpr HRESULT INPLACE_E_NOTUNDOABLE = static_cast<HRESULT>(0x800401A0u);
constexpr HRESULT CTL_E_INVALIDPROPERTYVALUE = static_cast<HRESULT>(0x800A017Cu);

constexpr DISPID DISPID_BACKCOLOR = -501;
constexpr DISPID DISPID_FORECOLOR = -513;
constexpr DISPID DISPID_ENABLED = -514;
constexpr DISPID DISPID_FONT = -512;
constexpr DISPID DISPID_PICTURE = -523;
constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701;
constexpr DISPID DISPID_AMBIENT_FORECOLOR = -704;
constexpr DISPID DISPID_AMBIENT_USERMODE = -709;

constexpr LONG OLEIVERB_PRIMARY = 0;
constexpr LONG OLEIVERB_SHOW = -1;
constexpr LONG OLEIVERB_HIDE = -3;
constexpr LONG OLEIVERB_UIACTIVATE = -4;
constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
constexpr LONG OLEIVERB_PROPERTIES = -7;
constexpr DWORD OLECLOSE_NOSAVE = 1;
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;
constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
constexpr DWORD VIEWSTATUS_OPAQUE = 0x1;
constexpr DWORD VIEWSTATUS_SOLIDBKGND = 0x2;
constexpr DWORD HITRESULT_OUTSIDE = 0;
constexpr DWORD HITRESULT_HIT = 3;

struct SIZEL {
    LONG cx;
    LONG cy;
};
struct RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
struct MSG;
struct IOleContainer;
struct IMoniker;
struct IEnumOLEVERB;
struct IEnumSTATDATA;
struct LOGPALETTE;
struct DVTARGETDEVICE;
struct CONTROLINFO;
struct IOleInPlaceUIWindow;
struct IDropTarget;

ZARN_INTERFACE(IOleClientSite, IUnknown, "00000118-0000-0000-C000-000000000046")
struct IOleClientSite : IUnknown {
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
    virtual HRESULT GetContainer(IOleContainer** container) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL show) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;
};

ZARN_INTERFACE(IOleObject, IUnknown, "00000112-0000-0000-C000-000000000046")
struct IOleObject : IUnknown {
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
    virtual HRESULT SetHostNames(LPCOLESTR app, LPCOLESTR object) = 0;
    virtual HRESULT Close(DWORD saveOption) = 0;
    virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
    virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
    virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** data) = 0;
    virtual HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* site, LONG index, HWND parent,
                           const RECT* position) = 0;
    virtual HRESULT EnumVerbs(IEnumOLEVERB** verbs) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT IsUpToDate() = 0;
    virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
    virtual HRESULT GetUserType(DWORD form, LPOLESTR* type) = 0;
    virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0; // HIMETRIC
    virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
    virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA** advise) = 0;
    virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
    virtual HRESULT SetColorScheme(LOGPALETTE* palette) = 0;
};

ZARN_INTERFACE(IOleControl, IUnknown, "B196B288-BAB4-101A-B69C-00AA00341D07")
struct IOleControl : IUnknown {
    virtual HRESULT GetControlInfo(CONTROLINFO* info) = 0;
    virtual HRESULT OnMnemonic(MSG* msg) = 0;
    virtual HRESULT OnAmbientPropertyChange(DISPID id) = 0;
    virtual HRESULT FreezeEvents(BOOL freeze) = 0;
};

ZARN_INTERFACE(IViewObject, IUnknown, "0000010D-0000-0000-C000-000000000046")
struct IViewObject : IUnknown {
    virtual HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target,
                         HDC targetDc, HDC drawDc, const RECTL* bounds, const RECTL* windowBounds,
                         BOOL (*shouldContinue)(ULONG_PTR), ULONG_PTR continueArg) = 0;
    virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target,
                                HDC targetDc, LOGPALETTE** colours) = 0;
    virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) = 0;
    virtual HRESULT Unfreeze(DWORD freeze) = 0;
    virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
    virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;
};

ZARN_INTERFACE(IViewObject2, IViewObject, "00000127-0000-0000-C000-000000000046")
struct IViewObject2 : IViewObject {
    virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, SIZEL* size) = 0;
};

struct DVEXTENTINFO {
    ULONG cb = sizeof(DVEXTENTINFO);
    DWORD dwExtentMode = 0;
    SIZEL sizelProposed{0, 0};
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

ZARN_INTERFACE(IOleWindow, IUnknown, "00000114-0000-0000-C000-000000000046")
struct IOleWindow : IUnknown {
    virtual HRESULT GetWindow(HWND* window) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
};

ZARN_INTERFACE(IOleInPlaceObject, IOleWindow, "00000113-0000-0000-C000-000000000046")
struct IOleInPlaceObject : IOleWindow {
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT UIDeactivate() = 0;
    virtual HRESULT SetObjectRects(const RECT* position, const RECT* clip) = 0;
    virtual HRESULT ReactivateAndUndo() = 0;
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
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
    virtual HRESULT ResizeBorder(const RECT* border, IOleInPlaceUIWindow* window,
                                 BOOL frameWindow) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
};

// What a container hands a control in one call instead of the usual round of queries: its
// site, sinks for view changes, property changes and events, and its ambient colours.
struct QACONTAINER {
    ULONG cbSize = sizeof(QACONTAINER);
    IOleClientSite* pClientSite = nullptr;
    IAdviseSink* pAdviseSink = nullptr;
    IPropertyNotifySink* pPropertyNotifySink = nullptr;
    IUnknown* pUnkEventSink = nullptr; // connected to the control's default source
    DWORD dwAmbientFlags = 0;
    OLE_COLOR colorFore = 0x80000008;
    OLE_COLOR colorBack = 0x80000005;
    IFont* pFont = nullptr;
    IUnknown* pUndoMgr = nullptr;
    DWORD dwAppearance = 0;
    LONG lcid = 0;
    HPALETTE hpal = nullptr;
    IUnknown* pBindHost = nullptr;
    IUnknown* pOleControlSite = nullptr;
    IUnknown* pServiceProvider = nullptr;
};

// The control's answer: its status bits and the cookies of the connections it made.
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

// A counted array of GUIDs; the array is allocated with CoTaskMemAlloc and freed by the caller.
struct CAUUID {
    ULONG cElems = 0;
    GUID* pElems = nullptr;
};

ZARN_INTERFACE(ISpecifyPropertyPages, IUnknown, "B196B28B-BAB4-101A-B69C-00AA00341D07")
struct ISpecifyPropertyPages : IUnknown {
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};

// What a site of this platform offers an in-place control: the widget a windowed control's
// window becomes a child of, the control's rectangle in it, and a repaint request for a
// windowless control.
ZARN_INTERFACE(IZarnControlSite, IUnknown, "{5B0E6C30-7D41-4E52-8F63-A4B5C6D7E8F9}")
struct IZarnControlSite : IUnknown {
    virtual HRESULT GetParentWidget(QWidget** parent) = 0;
    virtual HRESULT GetControlRect(RECT* rect) = 0;
    virtual HRESULT InvalidateControl() = 0;
};

// An OLE_COLOR as a COLORREF: system colours come from the application's palette.
extern "C" HRESULT OleTranslateColor(OLE_COLOR colour, HPALETTE palette, COLORREF* out);

namespace zarn::ole {

// The implementation shared by controls. A control class derives from ObjectBase with its
// dual interface first and ControlBase second, answers the remaining control interfaces
// through queryControl, and forwards its stock property members to the ones here.
class ControlBase : public IOleObject,
                    public IOleControl,
                    public IViewObjectEx,
                    public IPersistStreamInit,
                    public IConnectionPointContainer,
                    public IProvideClassInfo2,
                    public ISpecifyPropertyPages,
                    public IOleInPlaceObjectWindowless,
                    public IOleInPlaceActiveObject,
                    public IQuickActivate,
                    public IPersistStorage,
                    public IDataObject {
public:
    using ZarnInterface = IOleObject;

    struct Description {
        CLSID clsid{};
        const zarn::com::TypeLibrary* typeLibrary = nullptr;
        const zarn::com::PropertyMap* properties = nullptr;
        bool windowed = false;
        SIZEL extent{2540, 1270}; // HIMETRIC, 96 x 48 pixels
        std::vector<CLSID> propertyPages{};
    };
    ControlBase();
    virtual ~ControlBase();

    // IOleObject
    HRESULT SetClientSite(IOleClientSite* site) override;
    HRESULT GetClientSite(IOleClientSite** site) override;
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD saveOption) override;
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* site, LONG index, HWND parent,
                   const RECT* position) override;
    HRESULT EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID* clsid) override;
    HRESULT GetUserType(DWORD form, LPOLESTR* type) override; // from the registry
    HRESULT SetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT GetExtent(DWORD aspect, SIZEL* size) override;
    // Advised sinks hear when the control is saved and when it closes.
    HRESULT Advise(IAdviseSink* sink, DWORD* connection) override;
    HRESULT Unadvise(DWORD connection) override;
    HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override; // from the registry
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleControl
    HRESULT GetControlInfo(CONTROLINFO*) override { return E_NOTIMPL; }
    HRESULT OnMnemonic(MSG*) override { return E_NOTIMPL; }
    HRESULT OnAmbientPropertyChange(DISPID id) override;
    HRESULT FreezeEvents(BOOL freeze) override;

    // IViewObject
    HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC targetDc,
                 HDC drawDc, const RECTL* bounds, const RECTL* windowBounds,
                 BOOL (*shouldContinue)(ULONG_PTR), ULONG_PTR continueArg) override;
    HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override {
        return E_NOTIMPL;
    }
    HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
    // The one view sink is told of every repaint the control asks for.
    HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;

    // IViewObject2 and IViewObjectEx: the extent and the position rectangle; a control is
    // opaque with a solid background and is hit inside its position rectangle.
    HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, SIZEL* size) override;
    HRESULT GetRect(DWORD aspect, RECTL* rect) override;
    HRESULT GetViewStatus(DWORD* status) override;
    HRESULT QueryHitPoint(DWORD aspect, const RECT* bounds, POINT location, LONG closeHint,
                          DWORD* hitResult) override;
    HRESULT QueryHitRect(DWORD aspect, const RECT* bounds, const RECT* location, LONG closeHint,
                         DWORD* hitResult) override;
    HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, HDC targetDc,
                             DVEXTENTINFO* info, SIZEL* size) override;

    // IPersistStreamInit
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;
    HRESULT InitNew() override;

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // IProvideClassInfo2
    HRESULT GetClassInfo(ITypeInfo** info) override;
    HRESULT GetGUID(DWORD kind, GUID* guid) override;

    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override;

    // IOleInPlaceObject: a windowless control has no window of its own (E_FAIL), a windowed
    // one has none before in-place activation (E_UNEXPECTED); the rectangles move a windowed
    // control's window, or repaint a windowless one.
    HRESULT GetWindow(HWND* window) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override;
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(const RECT* position, const RECT* clip) override;
    HRESULT ReactivateAndUndo() override { return INPLACE_E_NOTUNDOABLE; }
    // IOleInPlaceObjectWindowless: the site's messages are not handled here.
    HRESULT OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) override;
    HRESULT GetDropTarget(IDropTarget** target) override;

    // IOleInPlaceActiveObject: no accelerators, borders or modeless windows of its own.
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT ResizeBorder(const RECT*, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }

    // IQuickActivate: sites the control, takes the container's colours and palette, and
    // connects the container's sinks in one call.
    HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) override;
    HRESULT SetContentExtent(SIZEL* size) override;
    HRESULT GetContentExtent(SIZEL* size) override;

    // IPersistStorage: the stream form in the storage's stream "Contents".
    HRESULT InitNew(IStorage* storage) override;
    HRESULT Load(IStorage* storage) override;
    HRESULT Save(IStorage* storage, BOOL sameAsLoad) override;
    HRESULT SaveCompleted(IStorage*) override { return S_OK; }
    HRESULT HandsOffStorage() override { return S_OK; }

    // IDataObject: a control offers no data formats; data advises are kept by a data-advise
    // holder made on the first advise.
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
    HRESULT DUnadvise(DWORD connection) override;
    HRESULT EnumDAdvise(IEnumSTATDATA** advises) override;

    // Stock properties, for the control's own members to forward to.
    HRESULT getBackColor(OLE_COLOR* colour);
    HRESULT putBackColor(OLE_COLOR colour);
    HRESULT getForeColor(OLE_COLOR* colour);
    HRESULT putForeColor(OLE_COLOR colour);

    bool inPlaceActive() const { return active_; }
    QWidget* controlWindow() const { return window_.data(); }
    IOleClientSite* clientSite() const { return site_.get(); }
    // The palette the container passed at quick activation; null when none.
    HPALETTE containerPalette() const { return palette_; }
    // The rectangle the site last gave the control, in the site's pixels.
    RECT positionRect() const { return position_; }

protected:
    // Set once by the control's constructor.
    void setDescription(Description description);
    // The control's IDispatch: persistence reads and writes properties through it.
    virtual IDispatch* controlDispatch() = 0;
    // Draws the control into `bounds` of `dc`.
    virtual void draw(CDC& dc, const RECT& bounds) = 0;

    // Answers the interfaces of this base that the object's list does not name.
    HRESULT queryControl(REFIID iid, void** out);
    // Raises an event of the default source interface, unless events are frozen.
    void fireEvent(DISPID id, std::vector<zarn::com::Variant> args = {});
    // A property changed: tells the property-notify sinks, marks the control dirty, repaints.
    void propertyChanged(DISPID id);
    // Requests a repaint from the window or the site.
    void invalidate();
    // The steps of a property change one by one, for controls with their own sequence: ask
    // the property-notify sinks (S_FALSE when one refuses), tell them, mark the control
    // changed. The two notifications are silent while the container has frozen events.
    HRESULT requestEdit(DISPID id);
    void notifyChanged(DISPID id);
    void markDirty() { dirty_ = true; }
    bool eventsFrozen() const { return freezeCount_ > 0; }
    // The connection points, for firing through a sink's own slots.
    zarn::com::ConnectionPointList& connectionPoints() { return *points_; }

    // A windowed control with a window class of its own answers its window object here: at
    // in-place activation it becomes the control's window, a child of the site's widget that
    // receives its messages through the object's handlers and message map, and it is
    // destroyed at deactivation. The control owns the object and must deactivate before it
    // goes. Null, the default, gives the plain window that paints through draw().
    virtual CWnd* ownWindow() { return nullptr; }
    // The window class name of the own window.
    virtual const char* ownWindowClass() const { return "ZarnControl"; }

private:
    void takeAmbientColours();
    template <typename F> void tellObjectSinks(F&& call);
    HRESULT showProperties();
    HRESULT activateInPlace();
    void deactivate();

    Description description_;
    std::unique_ptr<zarn::com::ConnectionPointList> points_;
    zarn::com::ComPtr<IOleClientSite> site_;
    std::vector<std::pair<DWORD, zarn::com::ComPtr<IAdviseSink>>> objectSinks_;
    DWORD nextObjectSink_ = 1;
    zarn::com::ComPtr<IAdviseSink> viewSink_;
    DWORD viewAspects_ = 0;
    DWORD viewFlags_ = 0;
    zarn::com::ComPtr<IDataAdviseHolder> dataAdvise_;
    HPALETTE palette_ = nullptr;
    QPointer<QWidget> window_;
    std::unique_ptr<CWnd> windowHandle_; // gives window_ its handle on the window layer
    CWnd* ownWindow_ = nullptr;          // the control's own window object while active
    RECT position_{0, 0, 0, 0};
    SIZEL extent_;
    OLE_COLOR backColor_ = 0x80000005; // the window colour until the site says otherwise
    OLE_COLOR foreColor_ = 0x80000008;
    bool backColorSet_ = false;
    bool foreColorSet_ = false;
    bool active_ = false;
    bool dirty_ = false;
    int freezeCount_ = 0;
};

} // namespace zarn::ole
