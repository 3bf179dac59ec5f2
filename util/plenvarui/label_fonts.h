#pragma once
// A font object's handle selected into a DC for the duration of a drawing or measurement,
// held with AddRefHfont, and the previous font selected back afterwards.

#include "platform/com/com_ptr.h"
#include "platform/com/ole/ole.h"
#include "platform/ui/gdi/dc.h"

namespace plenvarui {

class FontInUse {
public:
    FontInUse(CDC& dc, IFontDisp* font) : dc_(dc) {
        if (font && SUCCEEDED(font->QueryInterface(IID_IFont, font_.outVoid())) &&
            SUCCEEDED(font_->get_hFont(&handle_)) && handle_) {
            font_->AddRefHfont(handle_);
            old_ = dc_.SelectObject(handle_);
        }
    }
    ~FontInUse() {
        if (handle_) {
            dc_.SelectObject(old_);
            font_->ReleaseHfont(handle_);
        }
    }
    FontInUse(const FontInUse&) = delete;
    FontInUse& operator=(const FontInUse&) = delete;

private:
    CDC& dc_;
    zarn::com::ComPtr<IFont> font_;
    HFONT handle_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

} // namespace plenvarui
