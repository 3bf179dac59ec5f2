#pragma once
// What the server's two controls, the graphic and the graphics collection, add to the
// control base: the extended view (position rectangle, view status, hit tests, natural
// extent), windowless in-place and active-object members, quick activation, storage
// persistence over the property map, data advise, and drawing through an off-screen bitmap
// filled with the container's background.

#include "platform/com/data_advise.h"
#include "scope/stdzarn/control_interfaces.h"

#include <functional>

namespace stdzarn {

class StdControl : public zarn::ole::ControlBase,
                   public IViewObjectEx,
                   public IOleInPlaceObjectWindowless,
                   public IOleInPlaceActiveObject,
                   public IQuickActivate,
                   public IPersistStorage,
                   public IDataObject {
public:
    using ZarnInterface = IOleObject;
    using ControlBase::GetExtent;
    using ControlBase::InitNew;
    using ControlBase::Load;
    using ControlBase::Save;

    // IOleObject: extents of the content aspect only.
    HRESULT SetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT GetExtent(DWORD aspect, SIZEL* size) override;

    // IViewObject, IViewObject2
    HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC targetDc,
                 HDC drawDc, const RECTL* bounds, const RECTL* windowBounds,
                 BOOL (*shouldContinue)(ULONG_PTR), ULONG_PTR continueArg) override {
        return ControlBase::Draw(aspect, index, aspectInfo, target, targetDc, drawDc, bounds,
                                 windowBounds, shouldContinue, continueArg);
    }
    HRESULT GetColorSet(DWORD a, LONG i, void* info, DVTARGETDEVICE* t, HDC dc,
                        LOGPALETTE** colours) override {
        return ControlBase::GetColorSet(a, i, info, t, dc, colours);
    }
    HRESULT Freeze(DWORD a, LONG i, void* info, DWORD* freeze) override {
        return ControlBase::Freeze(a, i, info, freeze);
    }
    HRESULT Unfreeze(DWORD freeze) override { return ControlBase::Unfreeze(freeze); }
    HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, SIZEL* size) override;

    // IViewObjectEx
    HRESULT GetRect(DWORD aspect, RECTL* rect) override;
    HRESULT GetViewStatus(DWORD* status) override;
    HRESULT QueryHitPoint(DWORD aspect, const RECT* bounds, POINT location, LONG closeHint,
                          DWORD* hitResult) override;
    HRESULT QueryHitRect(DWORD aspect, const RECT* bounds, const RECT* location, LONG closeHint,
                         DWORD* hitResult) override;
    HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, HDC targetDc,
                             DVEXTENTINFO* info, SIZEL* size) override;

    // IOleWindow, IOleInPlaceObject, IOleInPlaceObjectWindowless
    HRESULT GetWindow(HWND* window) override { return ControlBase::GetWindow(window); }
    HRESULT ContextSensitiveHelp(BOOL enter) override {
        return ControlBase::ContextSensitiveHelp(enter);
    }
    HRESULT InPlaceDeactivate() override { return ControlBase::InPlaceDeactivate(); }
    HRESULT UIDeactivate() override { return ControlBase::UIDeactivate(); }
    // Keeps the position rectangle; an active control's window follows it.
    HRESULT SetObjectRects(const RECT* position, const RECT* clip) override;
    HRESULT ReactivateAndUndo() override { return ControlBase::ReactivateAndUndo(); }
    HRESULT OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }
    HRESULT GetDropTarget(IDropTarget** target) override;

    // IOleInPlaceActiveObject
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT ResizeBorder(const RECT*, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }

    // IQuickActivate
    HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) override;
    HRESULT SetContentExtent(SIZEL* size) override { return SetExtent(DVASPECT_CONTENT, size); }
    HRESULT GetContentExtent(SIZEL* size) override { return GetExtent(DVASPECT_CONTENT, size); }

    // IPersist, IPersistStorage
    HRESULT GetClassID(CLSID* clsid) override { return ControlBase::GetClassID(clsid); }
    HRESULT IsDirty() override { return ControlBase::IsDirty(); }
    HRESULT InitNew(IStorage*) override { return ControlBase::InitNew(); }
    HRESULT Load(IStorage* storage) override;
    HRESULT Save(IStorage* storage, BOOL sameAsLoad) override;
    HRESULT SaveCompleted(IStorage*) override { return S_OK; }
    HRESULT HandsOffStorage() override { return S_OK; }

    // IDataObject: no data formats; advise sinks are kept.
    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
    HRESULT DUnadvise(DWORD connection) override;
    HRESULT EnumDAdvise(IEnumSTATDATA** advises) override;

    const RECT& positionRect() const { return position_; }

protected:
    StdControl() = default;
    void setControlDescription(Description description);
    // The control's interfaces beyond its dual one, then the control base's.
    HRESULT queryStd(REFIID iid, void** out);
    // True with the container's ambient background colour while the control has a site.
    bool hasAmbientSite();
    // Draws `inner` into a bitmap of the rectangle's size, moved to (0, 0), filled with the
    // container's background colour, and copies it to the rectangle of `dc`.
    void drawBuffered(CDC& dc, const RECT& r, const std::function<void(CDC&, const RECT&)>& inner);
    void setPositionRect(const RECT& r) { position_ = r; }

private:
    const zarn::com::PropertyMap* properties_ = nullptr;
    RECT position_{};
    HPALETTE palette_ = nullptr; // the container's, from quick activation
    zarn::com::ComPtr<IDataAdviseHolder> dataAdvise_;
    zarn::com::ComPtr<IAdviseSink> viewSink_;
    DWORD viewAspects_ = 0, viewFlags_ = 0;
};

} // namespace stdzarn
