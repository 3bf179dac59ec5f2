#pragma once
// A measurement cursor of the display control: attached to one graphic of the collection or
// to none, it stands at a horizontal value and reads the trace's value there.

#include "platform/com/dispatch_table.h"
#include "platform/com/object.h"
#include "platform/ui/gdi/dc.h"
#include "scope/stdzarn/stdzarn.h"
#include "scope/zarnview/zarnview.h"

namespace zarnview {

class CZarnViewCtrl;

class CZarnViewCursor final
    : public zarn::com::ObjectBase<zarn::com::DualImpl<IZarnViewCursor>, ISupportErrorInfo> {
public:
    CZarnViewCursor(CZarnViewCtrl* owner, int index) : owner_(owner), index_(index) {}

    // IZarnViewCursor
    HRESULT get_Position(double* value) override;
    HRESULT get_PositionString(BSTR* value) override;
    HRESULT get_Value(double* value) override;
    HRESULT get_ValueString(BSTR* value) override;
    HRESULT get_Visible(VARIANT_BOOL* value) override;
    HRESULT get_Color(DWORD* value) override;
    HRESULT get_Graphic(IZarnGraphic** value) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return iid == IID_IZarnViewCursor ? S_OK : S_FALSE;
    }

    // Operations of the control.
    void show(bool visible);
    void setPosition(double value);
    void attach(IZarnGraphic* graphic);
    void moveToPixel(int x);
    bool hit(int x) const { return visible_ && pixelX_ - 6 < x && x < pixelX_ + 6; }
    int pixelX() const { return visible_ ? pixelX_ : -1; }
    bool visible() const { return visible_; }
    double position() const { return position_; }
    IZarnGraphic* graphic() const { return graphic_.get(); }
    // The owner goes: the cursor answers what it knows and acts on nothing.
    void orphan() { owner_ = nullptr; }
    void draw(CDC& dc, int clientWidth);

protected:
    HRESULT queryOther(REFIID iid, void** out) override;

private:
    HRESULT fail(HRESULT hr, const char* text);
    void changed();
    HRESULT value(double& v);

    CZarnViewCtrl* owner_;
    zarn::com::ComPtr<IZarnGraphic> graphic_;
    double position_ = 0;
    int pixelX_ = 0;
    int pixelY_ = 0;
    int index_;
    bool visible_ = false;
};

} // namespace zarnview
