#pragma once
// The objects behind drawing handles, shared by the object and device-context code.

#include "platform/ui/gdi/gdi_objects.h"

#include <QFont>
#include <QImage>
#include <QRegion>
#include <atomic>
#include <memory>

namespace zarn::gdi {

enum class ObjectKind { Pen, Brush, Font, Bitmap, Region };

struct ObjectData {
    explicit ObjectData(ObjectKind k) : kind(k) {}
    ObjectKind kind;
    bool stock = false;
    COLORREF color = 0;
    int style = 0;   // pen or brush style
    int width = 0;   // pen width
    int hatch = 0;   // hatch style of a BS_HATCHED brush
    LOGFONT logFont; // fonts: as created
    QImage image;    // bitmaps
    QRegion region;  // regions, device pixels

    // Selections and saved DC states that refer to the object; a deleted object lives
    // until the last of them lets go.
    std::atomic<int> references{0};
    bool deleted = false;
    const void* selectedIn = nullptr;      // bitmaps: the memory DC that draws into it
    CGdiObject* owner = nullptr;           // the C++ object that owns the handle
    std::unique_ptr<CGdiObject> temporary; // FromHandle's wrapper when there is no owner
};

HGDIOBJ toHandle(ObjectData* object);
// The live object of a handle, or null.
ObjectData* fromHandle(HGDIOBJ handle);
ObjectData* fromHandle(HGDIOBJ handle, ObjectKind kind);
ObjectData* stockObject(int id);
HGDIOBJ registerObject(std::unique_ptr<ObjectData> object);

// A counted reference from a DC to a selected object.
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(ObjectData* object);
    ObjectRef(const ObjectRef& other) : ObjectRef(other.object_) {}
    ObjectRef& operator=(const ObjectRef& other);
    ~ObjectRef();
    ObjectData* get() const { return object_; }
    ObjectData* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    ObjectData* object_ = nullptr;
};

// The font a LOGFONT asks for, at device pixels per logical unit `scale`.
QFont qtFont(const LOGFONT& font, double scale);

} // namespace zarn::gdi
