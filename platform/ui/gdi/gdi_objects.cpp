// Drawing objects and their handles.
#include "platform/ui/gdi/dc.h"
#include "platform/ui/gdi/gdi_object_data.h"

#include <QFontMetricsF>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace zarn::gdi {
namespace {

// Creates pens, brushes, fonts, bitmaps and regions as heap records and hands them out as handles,
// where a handle is simply the record's address. registerObject enters a record in a set of live
// objects, and fromHandle resolves a handle only while its address is in that set. One mutex
// guards the set and the decision to free a record. DeleteObject takes the record out of the set
// at once, but the memory goes only when no ObjectRef counts it any more. CGdiObject sits on top:
// at most one C++ object owns a record, and its destructor deletes what it owns.
std::mutex& objectsMutex() {
    static std::mutex m;
    return m;
}

// Read or change the set only with objectsMutex held.
std::unordered_set<ObjectData*>& liveObjects() {
    static std::unordered_set<ObjectData*> objects;
    return objects;
}

// A negative width becomes 0, and the mask keeps the three colour bytes and drops the top one.
std::unique_ptr<ObjectData> makePen(int style, int width, COLORREF color) {
    auto pen = std::make_unique<ObjectData>(ObjectKind::Pen);
    pen->style = style;
    pen->width = width < 0 ? 0 : width;
    pen->color = color & 0xFFFFFF;
    return pen;
}

std::unique_ptr<ObjectData> makeBrush(int style, COLORREF color, int hatch) {
    auto brush = std::make_unique<ObjectData>(ObjectKind::Brush);
    brush->style = style;
    brush->color = color & 0xFFFFFF;
    brush->hatch = hatch;
    return brush;
}

LOGFONT logFont(const char* face, LONG height, LONG weight, BYTE pitch) {
    LOGFONT f;
    f.lfHeight = height;
    f.lfWeight = weight;
    f.lfPitchAndFamily = pitch;
    // Copies at most LF_FACESIZE - 1 characters and leaves the last one alone; makeFont writes the
    // terminator there.
    std::strncpy(f.lfFaceName, face, LF_FACESIZE - 1);
    return f;
}

std::unique_ptr<ObjectData> makeFont(const LOGFONT& f) {
    auto font = std::make_unique<ObjectData>(ObjectKind::Font);
    font->logFont = f;
    // The record may come from a caller whose face name fills the whole array. qtFont reads the
    // name as a C string, so it must end inside the array.
    font->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    return font;
}

// Returns null for an id without a stock object, which leaves that slot of stockObject's table
// null.
std::unique_ptr<ObjectData> makeStock(int id) {
    switch (id) {
    case WHITE_BRUSH:
        return makeBrush(BS_SOLID, RGB(255, 255, 255), 0);
    case LTGRAY_BRUSH:
        return makeBrush(BS_SOLID, RGB(192, 192, 192), 0);
    case GRAY_BRUSH:
        return makeBrush(BS_SOLID, RGB(128, 128, 128), 0);
    case DKGRAY_BRUSH:
        return makeBrush(BS_SOLID, RGB(64, 64, 64), 0);
    case BLACK_BRUSH:
        return makeBrush(BS_SOLID, RGB(0, 0, 0), 0);
    case NULL_BRUSH:
        return makeBrush(BS_NULL, 0, 0);
    case WHITE_PEN:
        return makePen(PS_SOLID, 0, RGB(255, 255, 255));
    case BLACK_PEN:
        return makePen(PS_SOLID, 0, RGB(0, 0, 0));
    case NULL_PEN:
        return makePen(PS_NULL, 0, 0);
    // Fonts map to DejaVu at fixed pixel heights, so text measures the same everywhere.
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
        return makeFont(logFont("DejaVu Sans", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS));
    case ANSI_VAR_FONT:
    case DEFAULT_GUI_FONT:
        return makeFont(logFont("DejaVu Sans", -11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS));
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
        return makeFont(logFont("DejaVu Sans Mono", -12, FW_NORMAL, FIXED_PITCH | FF_MODERN));
    default:
        return nullptr;
    }
}

bool validPenStyle(int style) {
    return style >= PS_SOLID && style <= PS_INSIDEFRAME;
}

// An empty region has no rectangles, so it is tested first; otherwise it would be reported as
// complex.
int regionKind(const QRegion& r) {
    if (r.isEmpty())
        return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Both callers hold objectsMutex, which is not recursive. Deleting the record also deletes its
// temporary wrapper, whose destructor looks up its handle. Clearing the wrapper's m_hObject first
// makes that lookup return before it tries to take the mutex again.
void destroy(ObjectData* object) {
    if (object->owner)
        object->owner->m_hObject = nullptr;
    if (object->temporary)
        object->temporary->m_hObject = nullptr;
    delete object;
}

} // namespace

HGDIOBJ toHandle(ObjectData* object) {
    return reinterpret_cast<HGDIOBJ>(object);
}

ObjectData* fromHandle(HGDIOBJ handle) {
    if (!handle)
        return nullptr;
    auto* object = reinterpret_cast<ObjectData*>(handle);
    std::lock_guard lock(objectsMutex());
    // The address is looked up before anything is read through it, so a stale handle gives null
    // instead of a read of freed memory. The lock covers only the lookup: the result does not keep
    // the object alive, an ObjectRef does.
    return liveObjects().count(object) ? object : nullptr;
}

ObjectData* fromHandle(HGDIOBJ handle, ObjectKind kind) {
    ObjectData* object = fromHandle(handle);
    return object && object->kind == kind ? object : nullptr;
}

// Takes over the record; from here on it is freed through destroy. A null record gives a null
// handle, so a failed creation passes straight through.
HGDIOBJ registerObject(std::unique_ptr<ObjectData> object) {
    if (!object)
        return nullptr;
    std::lock_guard lock(objectsMutex());
    ObjectData* raw = object.release();
    liveObjects().insert(raw);
    return toHandle(raw);
}

ObjectData* stockObject(int id) {
    // Built once, on the first call, and kept for the life of the program, so an id gives the same
    // handle each time. Building takes objectsMutex through registerObject, so the caller must not
    // hold it.
    static const std::array<ObjectData*, 18> objects = [] {
        std::array<ObjectData*, 18> all{};
        for (int i = 0; i < int(all.size()); ++i) {
            std::unique_ptr<ObjectData> object = makeStock(i);
            if (!object)
                continue;
            object->stock = true;
            all[i] = reinterpret_cast<ObjectData*>(registerObject(std::move(object)));
        }
        return all;
    }();
    if (id < 0 || id >= int(objects.size()))
        return nullptr;
    return objects[id];
}

ObjectRef::ObjectRef(ObjectData* object) : object_(object) {
    if (object_)
        ++object_->references;
}

ObjectRef& ObjectRef::operator=(const ObjectRef& other) {
    if (this != &other) {
        // The copy counts the new object before the old one is let go. After the swap the copy
        // holds the old object, and its destructor drops that reference, which may free the
        // object.
        ObjectRef copy(other);
        std::swap(object_, copy.object_);
    }
    return *this;
}

ObjectRef::~ObjectRef() {
    if (!object_)
        return;
    // Dropping the count and testing the deleted flag must be one step as seen by DeleteObject,
    // which sets the flag and tests the count under the same mutex. So just one of the two frees
    // the object. An ObjectRef must therefore not be destroyed by code that already holds the
    // mutex.
    std::lock_guard lock(objectsMutex());
    if (--object_->references == 0 && object_->deleted)
        destroy(object_);
}

QFont qtFont(const LOGFONT& f, double scale) {
    // The low two bits hold the pitch and the high four the family. Either a fixed pitch or the
    // modern family selects the monospaced fallback.
    const BYTE pitch = f.lfPitchAndFamily & 3;
    const BYTE family = f.lfPitchAndFamily & 0xF0;
    QString fallback = "DejaVu Sans";
    if (pitch == FIXED_PITCH || family == FF_MODERN)
        fallback = "DejaVu Sans Mono";
    else if (family == FF_ROMAN)
        fallback = "DejaVu Serif";
    QFont font;
    const QString face = QString::fromUtf8(f.lfFaceName).trimmed();
    // The requested face comes first, and the fallback serves when it is not installed.
    font.setFamilies(face.isEmpty() ? QStringList{fallback} : QStringList{face, fallback});
    // A weight of 0 or less means normal, 400; larger values are capped at 1000, the top of Qt's
    // weight scale.
    font.setWeight(QFont::Weight(f.lfWeight <= 0 ? 400 : std::min<LONG>(f.lfWeight, 1000)));
    font.setItalic(f.lfItalic != 0);
    font.setUnderline(f.lfUnderline != 0);
    font.setStrikeOut(f.lfStrikeOut != 0);
    font.setKerning(false);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    font.setHintingPreference(QFont::PreferFullHinting);
    // A negative height is the character (em) height, a positive one the cell height.
    double height = (f.lfHeight == 0 ? 16 : f.lfHeight) * scale;
    if (height > 0) {
        // Qt sizes fonts by em height, so a cell height is converted by measuring the font at 100
        // pixels. If ascent plus descent came to 125 there, a cell of 16 would give 16 * 100 / 125
        // = 12.8. The result is stored negated, like a requested em height. Family, weight and
        // style must be set before this, since they affect the metrics.
        font.setPixelSize(100);
        QFontMetricsF metrics(font);
        const double cell = metrics.ascent() + metrics.descent();
        height = -height * 100.0 / (cell > 0 ? cell : 100.0);
    }
    // Rounds to the nearest pixel: -12.8 becomes int(13.3) = 13. Qt rejects pixel sizes of 0 or
    // less, so tiny fonts stop at 1.
    font.setPixelSize(std::max(1, int(-height + 0.5)));
    return font;
}

// The pointer leads into the object's own record, so it is good only while the object lives.
QImage* bitmapImage(HBITMAP bitmap) {
    ObjectData* object = fromHandle(bitmap, ObjectKind::Bitmap);
    return object ? &object->image : nullptr;
}

const QRegion* regionArea(HRGN rgn) {
    ObjectData* object = fromHandle(rgn, ObjectKind::Region);
    return object ? &object->region : nullptr;
}

} // namespace zarn::gdi

using namespace zarn::gdi;

HPEN CreatePen(int style, int width, COLORREF color) {
    if (!validPenStyle(style))
        return nullptr;
    return registerObject(makePen(style, width, color));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    return pen ? CreatePen(int(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor) : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return registerObject(makeBrush(BS_SOLID, color, 0));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS)
        return nullptr;
    return registerObject(makeBrush(BS_HATCHED, color, hatch));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush)
        return nullptr;
    // The hatch is read only for BS_HATCHED, where CreateHatchBrush checks its range. Styles not
    // listed give null.
    switch (brush->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(brush->lbColor);
    case BS_NULL:
        return registerObject(makeBrush(BS_NULL, 0, 0));
    case BS_HATCHED:
        return CreateHatchBrush(int(brush->lbHatch), brush->lbColor);
    default:
        return nullptr;
    }
}

HFONT CreateFontIndirect(const LOGFONT* font) {
    return font ? registerObject(makeFont(*font)) : nullptr;
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                 DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, const char* faceName) {
    LOGFONT f;
    f.lfHeight = height;
    f.lfWidth = width;
    f.lfEscapement = escapement;
    f.lfOrientation = orientation;
    f.lfWeight = weight;
    // Comparing with 0 before narrowing matters: a flag of 256 cut down to a BYTE would read as
    // off.
    f.lfItalic = BYTE(italic != 0);
    f.lfUnderline = BYTE(underline != 0);
    f.lfStrikeOut = BYTE(strikeOut != 0);
    f.lfCharSet = BYTE(charSet);
    f.lfOutPrecision = BYTE(outPrecision);
    f.lfClipPrecision = BYTE(clipPrecision);
    f.lfQuality = BYTE(quality);
    f.lfPitchAndFamily = BYTE(pitchAndFamily);
    if (faceName)
        std::strncpy(f.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&f);
}

// The device context is ignored; the bitmap has 32 bits per pixel whatever it is meant to match.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    auto bitmap = std::make_unique<ObjectData>(ObjectKind::Bitmap);
    bitmap->image = QImage(width, height, QImage::Format_RGB32);
    if (bitmap->image.isNull())
        return nullptr;
    // QImage leaves new pixels uninitialised, so they are set to opaque black.
    bitmap->image.fill(0xFF000000u);
    return registerObject(std::move(bitmap));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32))
        return nullptr;
    // Checks the size and allocates a black bitmap. A failure comes back as a null handle, for
    // which bitmapImage also gives null; without source bits the black bitmap is the result.
    HBITMAP handle = CreateCompatibleBitmap(nullptr, width, height);
    QImage* image = bitmapImage(handle);
    if (!image || !bits)
        return handle;
    const auto* bytes = static_cast<const uint8_t*>(bits);
    // Rows of a 1-bit bitmap are padded to 16 bits; set bits are white.
    const int stride = bitsPerPixel == 1 ? ((width + 15) / 16) * 2 : width * 4;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image->scanLine(y));
        const uint8_t* src = bytes + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            if (bitsPerPixel == 1) {
                // The highest bit of a byte is its leftmost pixel: x = 10 is bit 5 of byte 1.
                row[x] = (src[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
                continue;
            }
            uint32_t v;
            // The source bits need not be aligned for a 32-bit read, hence the memcpy. The top
            // byte is then forced to 0xFF to keep the pixel opaque.
            std::memcpy(&v, src + x * 4, 4);
            row[x] = v | 0xFF000000u;
        }
    }
    return handle;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto rgn = std::make_unique<ObjectData>(ObjectKind::Region);
    // Corners may come in either order. Right and bottom are exclusive here but QRect's corner is
    // inclusive, hence the - 1: 10 to 30 covers pixels 10 to 29. Equal edges give an empty region
    // that still has a valid handle.
    QRect r(QPoint(std::min(left, right), std::min(top, bottom)),
            QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
    rgn->region = QRegion(r);
    return registerObject(std::move(rgn));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
    ObjectData* d = fromHandle(dest, ObjectKind::Region);
    ObjectData* a = fromHandle(src1, ObjectKind::Region);
    ObjectData* b = fromHandle(src2, ObjectKind::Region);
    // RGN_COPY needs no second source. On a bad handle or an unknown mode the destination keeps
    // its area.
    if (!d || !a || (mode != RGN_COPY && !b))
        return ERROR;
    // Each operation builds its result before assigning it, so the destination may also be one of
    // the sources.
    switch (mode) {
    case RGN_AND:
        d->region = a->region.intersected(b->region);
        break;
    case RGN_OR:
        d->region = a->region.united(b->region);
        break;
    case RGN_XOR:
        d->region = a->region.xored(b->region);
        break;
    case RGN_DIFF:
        d->region = a->region.subtracted(b->region);
        break;
    case RGN_COPY:
        d->region = a->region;
        break;
    default:
        return ERROR;
    }
    return regionKind(d->region);
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
    ObjectData* r = fromHandle(rgn, ObjectKind::Region);
    if (!r)
        return ERROR;
    r->region.translate(dx, dy);
    return regionKind(r->region);
}

int GetRgnBox(HRGN rgn, RECT* box) {
    ObjectData* r = fromHandle(rgn, ObjectKind::Region);
    if (!r || !box)
        return ERROR;
    // The inclusive edges of QRect become exclusive again: pixels 10 to 29 are reported as 10 to
    // 30. An empty region reports a zero rectangle.
    const QRect b = r->region.boundingRect();
    *box = b.isEmpty() ? RECT{} : RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    return regionKind(r->region);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
    ObjectData* r = fromHandle(rgn, ObjectKind::Region);
    return r && r->region.contains(QPoint(x, y));
}

HGDIOBJ GetStockObject(int id) {
    return toHandle(stockObject(id));
}

BOOL DeleteObject(HGDIOBJ handle) {
    auto* object = reinterpret_cast<ObjectData*>(handle);
    // Held to the end, so the live check, the deleted flag and the count test form one step
    // against ~ObjectRef.
    std::lock_guard lock(objectsMutex());
    if (!handle || !liveObjects().count(object))
        return FALSE;
    // Deleting a stock object succeeds and changes nothing.
    if (object->stock)
        return TRUE;
    // The handle stops resolving at once, even if a device context still has the object selected;
    // that context reaches it through its ObjectRef.
    liveObjects().erase(object);
    object->deleted = true;
    // The owner forgets the handle, so it can take a new object and its destructor has nothing
    // left to delete.
    if (object->owner) {
        object->owner->m_hObject = nullptr;
        object->owner = nullptr;
    }
    // If references remain, the last ObjectRef to go frees the object instead.
    if (object->references == 0)
        destroy(object);
    return TRUE;
}

int GetObject(HGDIOBJ handle, int size, void* out) {
    ObjectData* object = fromHandle(handle);
    if (!object)
        return 0;
    // Copies all or nothing: the size needed for a null buffer, 0 for one that is too small.
    auto copy = [&](const auto& value) {
        const int needed = int(sizeof(value));
        if (!out)
            return needed;
        if (size < needed)
            return 0;
        std::memcpy(out, &value, sizeof(value));
        return needed;
    };
    switch (object->kind) {
    case ObjectKind::Pen: {
        LOGPEN pen;
        pen.lopnStyle = UINT(object->style);
        pen.lopnWidth.x = object->width;
        pen.lopnColor = object->color;
        return copy(pen);
    }
    case ObjectKind::Brush: {
        LOGBRUSH brush;
        brush.lbStyle = UINT(object->style);
        brush.lbColor = object->color;
        brush.lbHatch = uintptr_t(object->hatch);
        return copy(brush);
    }
    case ObjectKind::Font:
        return copy(object->logFont);
    case ObjectKind::Bitmap: {
        BITMAP bitmap;
        bitmap.bmWidth = object->image.width();
        bitmap.bmHeight = object->image.height();
        bitmap.bmWidthBytes = LONG(object->image.bytesPerLine());
        return copy(bitmap);
    }
    case ObjectKind::Region:
        return 0;
    }
    return 0;
}

// The C++ objects.

CGdiObject::~CGdiObject() {
    // Only the owner deletes. Stock objects, temporary wrappers and second wrappers of an owned
    // handle leave the object alone. fromHandle has released the mutex by the time DeleteObject
    // takes it.
    if (ObjectData* object = fromHandle(m_hObject); object && object->owner == this)
        ::DeleteObject(m_hObject);
}

BOOL CGdiObject::Attach(HGDIOBJ handle) {
    ObjectData* object = fromHandle(handle);
    if (!object || m_hObject)
        return FALSE;
    m_hObject = handle;
    // The first wrapper attached becomes the owner. A later one for the same handle can use it but
    // does not own it, and stock objects never get an owner.
    if (!object->stock && !object->owner)
        object->owner = this;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ handle = m_hObject;
    if (ObjectData* object = fromHandle(handle); object && object->owner == this)
        object->owner = nullptr;
    m_hObject = nullptr;
    return handle;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
    // Detaching first empties this object whether or not the deletion succeeds. Unlike the
    // destructor, this deletes the handle even if another object owns it.
    HGDIOBJ handle = Detach();
    return ::DeleteObject(handle);
}

BOOL CGdiObject::CreateStockObject(int id) {
    return adopt(GetStockObject(id));
}

// The new handle exists before the old one is deleted, so a failed creation returns FALSE and
// leaves the current object in place.
BOOL CGdiObject::adopt(HGDIOBJ handle) {
    if (!handle)
        return FALSE;
    if (m_hObject)
        DeleteObject();
    return Attach(handle);
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ handle) {
    ObjectData* object = fromHandle(handle);
    if (!object)
        return nullptr;
    if (object->owner)
        return object->owner;
    if (!object->temporary) {
        // The wrapper's class must match the kind, because FromHandle in CPen, CBrush and the
        // others casts the result down without a check.
        switch (object->kind) {
        case ObjectKind::Pen:
            object->temporary = std::make_unique<CPen>();
            break;
        case ObjectKind::Brush:
            object->temporary = std::make_unique<CBrush>();
            break;
        case ObjectKind::Font:
            object->temporary = std::make_unique<CFont>();
            break;
        case ObjectKind::Bitmap:
            object->temporary = std::make_unique<CBitmap>();
            break;
        case ObjectKind::Region:
            object->temporary = std::make_unique<CRgn>();
            break;
        }
        // Set directly instead of through Attach, which would make the wrapper the owner. The
        // record owns the wrapper, not the reverse, and later calls return the same one.
        object->temporary->m_hObject = handle;
    }
    return object->temporary.get();
}

BOOL CFont::CreatePointFont(int tenthsOfPoint, const char* faceName, CDC* dc) {
    const int dpi = dc ? dc->GetDeviceCaps(LOGPIXELSY) : 96;
    LOGFONT f;
    // A point is 1/72 inch and the size is in tenths, hence 720; adding 360 rounds to nearest. At
    // 96 dpi, 100 gives (9600 + 360) / 720 = 13. The minus sign asks for em height, not cell
    // height.
    f.lfHeight = -((tenthsOfPoint * dpi + 360) / 720);
    if (faceName)
        std::strncpy(f.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&f);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    return adopt(::CreateCompatibleBitmap(dc ? dc->GetSafeHdc() : nullptr, width, height));
}

CSize CBitmap::GetBitmapDimension() const {
    const QImage* pixels = image();
    return pixels ? CSize(pixels->width(), pixels->height()) : CSize();
}
