#pragma once
// What the server's two controls, the graphic and the graphics collection, add to the
// control base: content-aspect extents only, hit tests against the rectangle the caller
// gives, storage persistence straight over the property map, and drawing through an
// off-screen bitmap filled with the container's background.

#include "scope/stdzarn/control_interfaces.h"

#include <functional>

namespace stdzarn {

class StdControl : public zarn::ole::ControlBase {
public:
    using ZarnInterface = IOleObject;
    using ControlBase::GetExtent;
    using ControlBase::InitNew;
    using ControlBase::Load;
    using ControlBase::Save;

    // IOleObject: extents of the content aspect only.
    HRESULT SetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT GetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, SIZEL* size) override;

    // IViewObjectEx: the position rectangle for any aspect; hits inside `bounds` (else the
    // position rectangle) of the content aspect.
    HRESULT GetRect(DWORD aspect, RECTL* rect) override;
    HRESULT QueryHitPoint(DWORD aspect, const RECT* bounds, POINT location, LONG closeHint,
                          DWORD* hitResult) override;
    HRESULT QueryHitRect(DWORD aspect, const RECT* bounds, const RECT* location, LONG closeHint,
                         DWORD* hitResult) override;

    // Keeps the position rectangle also while inactive (a collection hands its rectangle to
    // its graphics); an active control's window follows it.
    HRESULT SetObjectRects(const RECT* position, const RECT* clip) override;

    // IPersistStorage: the property map's storage form.
    HRESULT Load(IStorage* storage) override;
    HRESULT Save(IStorage* storage, BOOL sameAsLoad) override;

    const RECT& positionRect() const { return position_; }

protected:
    StdControl() = default;
    void setControlDescription(Description description);
    // The control's interfaces beyond its dual one: the control base's.
    HRESULT queryStd(REFIID iid, void** out) { return queryControl(iid, out); }
    // True with the container's ambient background colour while the control has a site.
    bool hasAmbientSite();
    // Draws `inner` into a bitmap of the rectangle's size, moved to (0, 0), filled with the
    // container's background colour, and copies it to the rectangle of `dc`.
    void drawBuffered(CDC& dc, const RECT& r, const std::function<void(CDC&, const RECT&)>& inner);
    void setPositionRect(const RECT& r) { position_ = r; }

private:
    const zarn::com::PropertyMap* properties_ = nullptr;
    RECT position_{};
};

} // namespace stdzarn
