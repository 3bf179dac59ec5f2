#pragma once
// Owns one GDI object (pen, brush, font, bitmap) and deletes it when replaced or destroyed.

#include "platform/ui/gdi/gdi_objects.h"

namespace plenvarui {

class CAutoGdiObject {
public:
    CAutoGdiObject() = default;
    explicit CAutoGdiObject(HGDIOBJ object) : object_(object) {}
    ~CAutoGdiObject() { reset(); }
    CAutoGdiObject(const CAutoGdiObject&) = delete;
    CAutoGdiObject& operator=(const CAutoGdiObject&) = delete;

    void reset(HGDIOBJ object = nullptr) {
        if (object_ && object_ != object)
            DeleteObject(object_);
        object_ = object;
    }
    HGDIOBJ get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    HGDIOBJ object_ = nullptr;
};

} // namespace plenvarui
