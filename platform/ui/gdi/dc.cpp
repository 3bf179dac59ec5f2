// Device contexts: targets, selected objects, attributes, mapping modes, clipping and
// saved states.
#include "platform/ui/gdi/dc_impl.h"

#include <QPrinter>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

using namespace zarn::gdi;

namespace {

// Guards liveDcs(). A function-local static is constructed on first use, so a context created
// during another file's static initialisation finds it ready.
std::mutex& dcMutex() {
    static std::mutex m;
    return m;
}

// Contexts that currently have a target; registerDc adds to the set, DeleteDC removes, and
// FromHandle looks handles up in it.
std::unordered_set<const CDC*>& liveDcs() {
    static std::unordered_set<const CDC*> dcs;
    return dcs;
}

// a * b / c, rounded half away from zero.
int mulDiv(int a, int b, int c) {
    // A zero divisor gives 0 instead of a division error.
    if (c == 0)
        return 0;
    // The product of two ints can exceed 32 bits, so it is formed in 64.
    const long long n = (long long)a * b;
    // Works on magnitudes with both sides doubled, which adds half the divisor without losing it
    // to integer division: 7 * 1 / 2 becomes (14 + 2) / 4 = 4, and -7 gives -4 once the sign is
    // put back.
    const long long q = (std::llabs(n) * 2 + std::llabs(c)) / (2 * std::llabs((long long)c));
    return int((n < 0) != (c < 0) ? -q : q);
}

// Logical units per inch of the fixed-scale mapping modes.
int unitsPerInch(int mode) {
    // MM_LOMETRIC counts tenths of a millimetre, and an inch is 25.4 mm, hence 254. Modes without
    // a fixed scale give 0.
    switch (mode) {
    case MM_LOMETRIC:
        return 254;
    case MM_HIMETRIC:
        return 2540;
    case MM_LOENGLISH:
        return 100;
    case MM_HIENGLISH:
        return 1000;
    case MM_TWIPS:
        return 1440;
    default:
        return 0;
    }
}

// Turns a region into the result code that the clipping calls return.
int regionKind(const QRegion& r) {
    if (r.isEmpty())
        return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

} // namespace

namespace zarn::gdi {

// Reduces the clip to plain rectangles inside the target. No clip means the whole target, whereas
// a clip that is present but empty leaves no rectangle at all.
ClipRects::ClipRects(const QRect& bounds, const std::optional<QRegion>& clip) {
    if (!clip) {
        if (!bounds.isEmpty())
            rects_.push_back(bounds);
    } else {
        for (const QRect& r : clip->intersected(bounds))
            rects_.push_back(r);
    }
    // The first rectangle and the overall bounds are kept beside the list; with no rectangles both
    // stay at their defaults.
    if (!rects_.empty())
        first_ = rects_.front();
    for (const QRect& r : rects_)
        bounds_ = bounds_.united(r);
}

} // namespace zarn::gdi

// Impl ---------------------------------------------------------------------------------------

QImage* CDC::Impl::image() const {
    // The pixels come from the attached image or from the selected bitmap, depending on the
    // target. Null means there are none to write, as with a printer.
    if (kind == TargetKind::Image)
        return attached;
    if (kind == TargetKind::Memory && s.bitmap)
        return &s.bitmap->image;
    return nullptr;
}

// Gives a painter only while a document is open, between StartDoc and EndDoc or AbortDoc.
QPainter* CDC::Impl::printerPainterForDrawing() {
    if (kind != TargetKind::Printer || !printerPainter || !printerPainter->isActive())
        return nullptr;
    QPainter* p = printerPainter.get();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setRenderHint(QPainter::TextAntialiasing, false);
    // The clip is applied on each call because clipping calls and RestoreDC change only the stored
    // state, not the painter.
    if (s.clip)
        p->setClipRegion(*s.clip);
    else
        p->setClipping(false);
    return p;
}

// Without a target the bounds are empty, so the default clip is empty too.
QRect CDC::Impl::deviceBounds() const {
    if (QImage* img = image())
        return img->rect();
    if (kind == TargetKind::Printer && printer)
        return QRect(0, 0, printer->width(), printer->height());
    return {};
}

// Cuts the rectangle to the clip before reporting it, so the listener hears of no area that
// drawing could not reach. Printers are not reported.
void CDC::Impl::changed(const QRect& deviceRect) const {
    if (!listener || kind == TargetKind::Printer)
        return;
    const QRect touched = deviceRect.intersected(clipRects().bounds());
    if (!touched.isEmpty())
        listener(touched);
}

// MM_TEXT only shifts by the origins; other modes scale as well. In MM_LOMETRIC at 96 dpi with
// both origins 0, x = 254 becomes 254 * 96 / 254 = 96.
int CDC::Impl::toDeviceX(int x) const {
    if (s.mapMode == MM_TEXT)
        return x - s.windowOrg.x() + s.viewportOrg.x();
    return mulDiv(x - s.windowOrg.x(), s.viewportExt.width(), s.windowExt.width()) +
           s.viewportOrg.x();
}

// The fixed-scale modes have a negative viewport height, so y grows upwards: 254 in MM_LOMETRIC at
// 96 dpi becomes -96.
int CDC::Impl::toDeviceY(int y) const {
    if (s.mapMode == MM_TEXT)
        return y - s.windowOrg.y() + s.viewportOrg.y();
    return mulDiv(y - s.windowOrg.y(), s.viewportExt.height(), s.windowExt.height()) +
           s.viewportOrg.y();
}

// Sorts the converted corners, since a negative extent swaps top and bottom or left and right. The
// rectangle is built from differences, so the right and bottom edges lie outside it.
QRect CDC::Impl::toDeviceRect(int left, int top, int right, int bottom) const {
    const QPoint a = toDevice(left, top);
    const QPoint b = toDevice(right, bottom);
    const int l = std::min(a.x(), b.x());
    const int r = std::max(a.x(), b.x());
    const int t = std::min(a.y(), b.y());
    const int bo = std::max(a.y(), b.y());
    return QRect(l, t, r - l, bo - t);
}

// Size of one logical unit in pixels, without direction; a zero window extent counts as scale 1.
double CDC::Impl::scaleX() const {
    return s.windowExt.width() ? std::fabs(double(s.viewportExt.width()) / s.windowExt.width())
                               : 1.0;
}

double CDC::Impl::scaleY() const {
    return s.windowExt.height() ? std::fabs(double(s.viewportExt.height()) / s.windowExt.height())
                                : 1.0;
}

// Uses the horizontal scale alone and never goes below one pixel. In MM_LOMETRIC at 96 dpi, a
// width of 5 is 1.89 and becomes 2, while a width of 1 is 0.38, rounds to 0 and is raised to 1.
int CDC::Impl::devicePenWidth() const {
    if (!s.pen || s.pen->width == 0)
        return 1;
    return std::max(1, int(std::lround(s.pen->width * scaleX())));
}

// Returns all attributes to their defaults but keeps the selected bitmap, whose reference is held
// aside while the state is overwritten. Saved states are dropped as well.
void CDC::Impl::resetState() {
    const ObjectRef bitmap = s.bitmap;
    s = DcState();
    s.bitmap = bitmap;
    s.pen = ObjectRef(stockObject(BLACK_PEN));
    s.brush = ObjectRef(stockObject(WHITE_BRUSH));
    s.font = ObjectRef(stockObject(SYSTEM_FONT));
    saved.clear();
    styleStep = 0;
}

// An isotropic mapping keeps one unit the same size both ways: the viewport extent of the
// axis with the larger scale shrinks.
void CDC::Impl::fixIsotropic() {
    if (s.mapMode != MM_ISOTROPIC || s.windowExt.width() == 0 || s.windowExt.height() == 0)
        return;
    // Dividing by the resolution compares the axes in inches, so differing horizontal and vertical
    // dpi are allowed for. At 96 dpi, a window of 100 by 100 with a viewport of 400 by 200 gives
    // 0.0417 against 0.0208, and the viewport width shrinks to 200.
    const double xs = double(s.viewportExt.width()) / s.windowExt.width() / dpiX;
    const double ys = double(s.viewportExt.height()) / s.windowExt.height() / dpiY;
    if (std::fabs(xs) > std::fabs(ys)) {
        const double w = std::fabs(ys) * s.windowExt.width() * dpiX;
        s.viewportExt.setWidth(int(std::lround(xs < 0 ? -std::fabs(w) : std::fabs(w))));
        return;
    }
    const double h = std::fabs(xs) * s.windowExt.height() * dpiY;
    s.viewportExt.setHeight(int(std::lround(ys < 0 ? -std::fabs(h) : std::fabs(h))));
}

// Keeps the rule that a bitmap is selected into at most one context at a time, tracked by its
// selectedIn pointer. Targets other than memory contexts refuse bitmaps.
bool CDC::Impl::selectBitmap(ObjectData* bitmap) {
    if (kind != TargetKind::Memory || !bitmap)
        return false;
    if (bitmap->selectedIn && bitmap->selectedIn != self)
        return false;
    // The outgoing bitmap becomes free for other contexts. Selecting the current one again skips
    // this step.
    if (s.bitmap && s.bitmap.get() != bitmap)
        s.bitmap->selectedIn = nullptr;
    bitmap->selectedIn = self;
    s.bitmap = ObjectRef(bitmap);
    return true;
}

// CDC ----------------------------------------------------------------------------------------

CDC::CDC() : d(std::make_unique<Impl>()) {
    // The back pointer is what selectBitmap writes into a bitmap to mark its owner.
    d->self = this;
}

CDC::~CDC() {
    DeleteDC();
}

// A handle is the address of the CDC itself. It is looked up in the live set before anyone uses it
// as a pointer, so a handle to a deleted context yields null.
CDC* CDC::FromHandle(HDC dc) {
    auto* candidate = reinterpret_cast<CDC*>(dc);
    std::lock_guard lock(dcMutex());
    return dc && liveDcs().count(candidate) ? candidate : nullptr;
}

// Called last when a target is attached, so FromHandle finds a context only once its state is set
// up.
static void registerDc(CDC* dc) {
    std::lock_guard lock(dcMutex());
    liveDcs().insert(dc);
    dc->m_hDC = reinterpret_cast<HDC>(dc);
}

BOOL CDC::AttachImage(QImage* target) {
    if (!target)
        return FALSE;
    // The format is checked before DeleteDC, so a refused image leaves the current target in
    // place. Just these three 32-bit formats are accepted.
    switch (target->format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        break;
    default:
        return FALSE;
    }
    DeleteDC();
    d->kind = TargetKind::Image;
    // The image is not owned and must outlive its use here.
    d->attached = target;
    d->resetState();
    registerDc(this);
    return TRUE;
}

QImage* CDC::image() const {
    return d->image();
}

BOOL CDC::CreateCompatibleDC(CDC* like) {
    int dpiX = 96, dpiY = 96;
    // The resolution is read before DeleteDC, which resets it to 96; this matters when `like` is
    // this same context.
    if (like) {
        dpiX = like->GetDeviceCaps(LOGPIXELSX);
        dpiY = like->GetDeviceCaps(LOGPIXELSY);
    }
    DeleteDC();
    // A one-pixel bitmap gives the context an image until the caller selects a real one. The
    // context owns it, and DeleteDC frees it.
    d->defaultBitmap = ::CreateCompatibleBitmap(nullptr, 1, 1);
    d->kind = TargetKind::Memory;
    d->dpiX = dpiX;
    d->dpiY = dpiY;
    d->resetState();
    // Comes after the kind is set to Memory, because selectBitmap refuses any other target.
    d->selectBitmap(fromHandle(d->defaultBitmap));
    registerDc(this);
    return TRUE;
}

// Attaches the printer without owning it. Measuring works from here on, but drawing needs
// StartDoc, which creates the painter.
BOOL CDC::AttachPrinter(QPrinter* target) {
    if (!target)
        return FALSE;
    DeleteDC();
    d->kind = TargetKind::Printer;
    d->printer = target;
    d->dpiX = target->logicalDpiX();
    d->dpiY = target->logicalDpiY();
    d->resetState();
    m_bPrinting = TRUE;
    registerDc(this);
    return TRUE;
}

QPrinter* CDC::printer() const {
    return d->printer;
}

// Detaches the target and returns the object to its empty state, so it can be attached again; the
// attaching calls all begin with it. The change listener is kept.
BOOL CDC::DeleteDC() {
    if (d->kind == TargetKind::None)
        return FALSE;
    // The painter has to finish while the printer it draws on is still attached.
    if (d->printerPainter && d->printerPainter->isActive())
        d->printerPainter->end();
    d->printerPainter.reset();
    // Must happen before the state is replaced, or the bitmap would stay marked as selected and
    // other contexts would refuse it.
    if (d->s.bitmap)
        d->s.bitmap->selectedIn = nullptr;
    d->s = DcState();
    d->saved.clear();
    // Deleted after the current and saved states, which may refer to it, have been cleared.
    if (d->defaultBitmap)
        ::DeleteObject(d->defaultBitmap);
    d->defaultBitmap = nullptr;
    d->kind = TargetKind::None;
    d->attached = nullptr;
    d->printer = nullptr;
    d->pageStarted = false;
    d->pagesStarted = 0;
    d->dpiX = d->dpiY = 96;
    m_bPrinting = FALSE;
    {
        std::lock_guard lock(dcMutex());
        liveDcs().erase(this);
    }
    m_hDC = nullptr;
    return TRUE;
}

void CDC::SetChangeListener(std::function<void(const QRect&)> listener) {
    d->listener = std::move(listener);
}

int CDC::StartDoc(const char* documentName) {
    // The painter's existence marks an open document, so a second StartDoc fails until the first
    // is ended.
    if (d->kind != TargetKind::Printer || d->printerPainter)
        return -1;
    // A name already set on the printer wins over the one passed in.
    if (documentName && d->printer->docName().isEmpty())
        d->printer->setDocName(QString::fromUtf8(documentName));
    d->printerPainter = std::make_unique<QPainter>();
    if (!d->printerPainter->begin(d->printer)) {
        // Dropping the painter after a failed begin leaves no document open, so StartDoc can be
        // tried again.
        d->printerPainter.reset();
        return -1;
    }
    d->pagesStarted = 0;
    return 1;
}

int CDC::StartPage() {
    if (!d->printerPainter || d->pageStarted)
        return -1;
    // Beginning the painter already opens the first page, so newPage() is needed from the second
    // page on.
    if (d->pagesStarted > 0 && !d->printer->newPage())
        return -1;
    ++d->pagesStarted;
    d->pageStarted = true;
    return 1;
}

// Only closes the page in the bookkeeping; the page break comes with the next StartPage, so the
// last page is not followed by a blank one.
int CDC::EndPage() {
    if (!d->printerPainter || !d->pageStarted)
        return -1;
    d->pageStarted = false;
    return 1;
}

// Closes the document even if a page is still open. The painter is dropped whether or not end()
// succeeds, so the context is ready for another StartDoc.
int CDC::EndDoc() {
    if (!d->printerPainter)
        return -1;
    const bool ok = d->printerPainter->end();
    d->printerPainter.reset();
    d->pageStarted = false;
    return ok ? 1 : -1;
}

int CDC::AbortDoc() {
    if (!d->printerPainter)
        return -1;
    d->printerPainter->end();
    d->printerPainter.reset();
    d->pageStarted = false;
    return 1;
}

// Objects --------------------------------------------------------------------------------------

HGDIOBJ CDC::SelectObject(HGDIOBJ handle) {
    // The object's own kind decides which slot it fills, so one call serves all of them. The
    // previous object is returned so that the caller can select it back; an unusable handle or a
    // context without a target gives null.
    ObjectData* object = fromHandle(handle);
    if (!object || d->kind == TargetKind::None)
        return nullptr;
    ObjectRef* slot = nullptr;
    switch (object->kind) {
    case ObjectKind::Pen:
        slot = &d->s.pen;
        break;
    case ObjectKind::Brush:
        slot = &d->s.brush;
        break;
    case ObjectKind::Font:
        slot = &d->s.font;
        break;
    case ObjectKind::Bitmap: {
        // Read before selectBitmap overwrites the slot. If the bitmap is refused, the result is
        // null and the selection stays as it was.
        HGDIOBJ previous = d->s.bitmap ? toHandle(d->s.bitmap.get()) : nullptr;
        return d->selectBitmap(object) ? previous : nullptr;
    }
    case ObjectKind::Region:
        // For a region the result is the kind of the new clip cast to a handle, not a previous
        // object.
        return reinterpret_cast<HGDIOBJ>(intptr_t(SelectClipRgn(handle)));
    }
    HGDIOBJ previous = *slot ? toHandle(slot->get()) : nullptr;
    *slot = ObjectRef(object);
    // A new pen starts its style from the beginning, as MoveTo also does.
    if (object->kind == ObjectKind::Pen)
        d->styleStep = 0;
    return previous;
}

// The typed overloads unwrap to a handle, use the general SelectObject and wrap the previous
// object again. A null argument changes nothing.
CPen* CDC::SelectObject(CPen* pen) {
    return pen ? CPen::FromHandle(SelectObject(pen->GetSafeHandle())) : nullptr;
}
CBrush* CDC::SelectObject(CBrush* brush) {
    return brush ? CBrush::FromHandle(SelectObject(brush->GetSafeHandle())) : nullptr;
}
CFont* CDC::SelectObject(CFont* font) {
    return font ? CFont::FromHandle(SelectObject(font->GetSafeHandle())) : nullptr;
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    return bitmap ? CBitmap::FromHandle(SelectObject(bitmap->GetSafeHandle())) : nullptr;
}
// Selecting a region sets the clip, so this overload returns a region kind instead of an object.
int CDC::SelectObject(CRgn* rgn) {
    return SelectClipRgn(rgn);
}

CGdiObject* CDC::SelectStockObject(int id) {
    return CGdiObject::FromHandle(SelectObject(GetStockObject(id)));
}

CPen* CDC::GetCurrentPen() const {
    return d->s.pen ? CPen::FromHandle(toHandle(d->s.pen.get())) : nullptr;
}
CBrush* CDC::GetCurrentBrush() const {
    return d->s.brush ? CBrush::FromHandle(toHandle(d->s.brush.get())) : nullptr;
}
CFont* CDC::GetCurrentFont() const {
    return d->s.font ? CFont::FromHandle(toHandle(d->s.font.get())) : nullptr;
}
CBitmap* CDC::GetCurrentBitmap() const {
    return d->s.bitmap ? CBitmap::FromHandle(toHandle(d->s.bitmap.get())) : nullptr;
}

// Attributes -----------------------------------------------------------------------------------

COLORREF CDC::SetTextColor(COLORREF color) {
    // Keeps the low 24 bits, so 0x02112233 is stored as 0x112233. The old colour is returned for
    // restoring later.
    return std::exchange(d->s.textColor, color & 0xFFFFFF);
}
COLORREF CDC::GetTextColor() const {
    return d->s.textColor;
}
COLORREF CDC::SetBkColor(COLORREF color) {
    return std::exchange(d->s.bkColor, color & 0xFFFFFF);
}
COLORREF CDC::GetBkColor() const {
    return d->s.bkColor;
}
int CDC::SetBkMode(int mode) {
    // An unknown mode returns 0 and leaves the current one in force; SetROP2 and SetPolyFillMode
    // do the same.
    if (mode != OPAQUE && mode != TRANSPARENT)
        return 0;
    return std::exchange(d->s.bkMode, mode);
}
int CDC::GetBkMode() const {
    return d->s.bkMode;
}
int CDC::SetROP2(int mode) {
    // The range test relies on the R2 codes being consecutive from R2_BLACK to R2_WHITE.
    if (mode < R2_BLACK || mode > R2_WHITE)
        return 0;
    return std::exchange(d->s.rop2, mode);
}
int CDC::GetROP2() const {
    return d->s.rop2;
}
UINT CDC::SetTextAlign(UINT align) {
    return std::exchange(d->s.textAlign, align);
}
UINT CDC::GetTextAlign() const {
    return d->s.textAlign;
}
int CDC::SetPolyFillMode(int mode) {
    if (mode != ALTERNATE && mode != WINDING)
        return 0;
    return std::exchange(d->s.polyFillMode, mode);
}
int CDC::GetPolyFillMode() const {
    return d->s.polyFillMode;
}

int CDC::GetDeviceCaps(int index) const {
    const bool isPrinter = d->kind == TargetKind::Printer && d->printer;
    // Anything that is not a printer counts as colour.
    const bool colour = !isPrinter || d->printer->colorMode() == QPrinter::Color;
    const QRect bounds = d->deviceBounds();
    switch (index) {
    case TECHNOLOGY:
        return isPrinter ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZRES:
        return bounds.width();
    case VERTRES:
        return bounds.height();
    case LOGPIXELSX:
        return d->dpiX;
    case LOGPIXELSY:
        return d->dpiY;
    case HORZSIZE:
        // Pixels to millimetres through the resolution: 1920 pixels at 96 dpi are 20 inches, or
        // 508 mm.
        return int(std::lround(bounds.width() * 25.4 / d->dpiX));
    case VERTSIZE:
        return int(std::lround(bounds.height() * 25.4 / d->dpiY));
    case PLANES:
        return 1;
    case BITSPIXEL:
        return isPrinter ? (colour ? 24 : 1) : 32;
    // Screens and bitmaps have no colour table; printers report their colour count the way
    // printer drivers do, so "more than two colours" tells a colour printer.
    case NUMCOLORS:
        return isPrinter ? (colour ? 256 : 2) : -1;
    case RASTERCAPS:
        return RC_BITBLT | RC_STRETCHBLT;
    case PHYSICALWIDTH:
        // Measures the whole sheet, whereas HORZRES uses the width from deviceBounds(). The two
        // offsets below give where the printable area starts on the sheet.
        return isPrinter ? d->printer->paperRect(QPrinter::DevicePixel).toRect().width()
                         : bounds.width();
    case PHYSICALHEIGHT:
        return isPrinter ? d->printer->paperRect(QPrinter::DevicePixel).toRect().height()
                         : bounds.height();
    case PHYSICALOFFSETX:
        return isPrinter ? int(d->printer->pageRect(QPrinter::DevicePixel).left()) : 0;
    case PHYSICALOFFSETY:
        return isPrinter ? int(d->printer->pageRect(QPrinter::DevicePixel).top()) : 0;
    default:
        return 0;
    }
}

// Mapping --------------------------------------------------------------------------------------

int CDC::SetMapMode(int mode) {
    // Rejects unknown modes with 0, which is not a mode, so callers can tell it from a previous
    // one.
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return 0;
    const int previous = d->s.mapMode;
    d->s.mapMode = mode;
    if (mode == MM_TEXT) {
        // Sets one pixel per unit, so the conversions back to logical units, which do not single
        // out MM_TEXT, also reduce to a shift.
        d->s.windowExt = QSize(1, 1);
        d->s.viewportExt = QSize(1, 1);
        return previous;
    }
    // Keeps the extents of the mode before it as a starting point until the caller sets new ones.
    if (mode == MM_ANISOTROPIC)
        return previous;
    // MM_ISOTROPIC starts out with the scale of MM_LOMETRIC.
    const int units = unitsPerInch(mode == MM_ISOTROPIC ? MM_LOMETRIC : mode);
    d->s.windowExt = QSize(units, units);
    // One inch of logical units maps to one inch of pixels. The negative height turns the y axis
    // upwards.
    d->s.viewportExt = QSize(d->dpiX, -d->dpiY);
    return previous;
}
int CDC::GetMapMode() const {
    return d->s.mapMode;
}

// The window origin is the logical point that lands on the viewport origin, in all modes: with a
// window origin of 10 and a viewport origin of 0, x = 10 maps to 0.
CPoint CDC::SetWindowOrg(int x, int y) {
    const QPoint previous = std::exchange(d->s.windowOrg, QPoint(x, y));
    return {previous.x(), previous.y()};
}
CPoint CDC::GetWindowOrg() const {
    return {d->s.windowOrg.x(), d->s.windowOrg.y()};
}
CPoint CDC::OffsetWindowOrg(int dx, int dy) {
    return SetWindowOrg(d->s.windowOrg.x() + dx, d->s.windowOrg.y() + dy);
}
CSize CDC::SetWindowExt(int cx, int cy) {
    const QSize previous = d->s.windowExt;
    // Other modes keep their fixed extents and ignore the call, though the current extent is still
    // returned. Zeros are refused because the conversions divide by the extents.
    if ((d->s.mapMode == MM_ISOTROPIC || d->s.mapMode == MM_ANISOTROPIC) && cx != 0 && cy != 0) {
        d->s.windowExt = QSize(cx, cy);
        d->fixIsotropic();
    }
    return {previous.width(), previous.height()};
}
CSize CDC::GetWindowExt() const {
    return {d->s.windowExt.width(), d->s.windowExt.height()};
}
CPoint CDC::SetViewportOrg(int x, int y) {
    const QPoint previous = std::exchange(d->s.viewportOrg, QPoint(x, y));
    return {previous.x(), previous.y()};
}
CPoint CDC::GetViewportOrg() const {
    return {d->s.viewportOrg.x(), d->s.viewportOrg.y()};
}
CPoint CDC::OffsetViewportOrg(int dx, int dy) {
    return SetViewportOrg(d->s.viewportOrg.x() + dx, d->s.viewportOrg.y() + dy);
}
// In MM_ISOTROPIC the stored extent may end up smaller than requested, so read it back with
// GetViewportExt. Set the window extent first: fixIsotropic only shrinks the viewport, and a later
// window change does not restore what was cut.
CSize CDC::SetViewportExt(int cx, int cy) {
    const QSize previous = d->s.viewportExt;
    if ((d->s.mapMode == MM_ISOTROPIC || d->s.mapMode == MM_ANISOTROPIC) && cx != 0 && cy != 0) {
        d->s.viewportExt = QSize(cx, cy);
        d->fixIsotropic();
    }
    return {previous.width(), previous.height()};
}
CSize CDC::GetViewportExt() const {
    return {d->s.viewportExt.width(), d->s.viewportExt.height()};
}

void CDC::LPtoDP(POINT* points, int count) const {
    // A null array ends the loop before the first element is touched.
    for (int i = 0; points && i < count; ++i) {
        points[i].x = d->toDeviceX(points[i].x);
        points[i].y = d->toDeviceY(points[i].y);
    }
}
void CDC::LPtoDP(RECT* rect) const {
    if (rect)
        LPtoDP(reinterpret_cast<POINT*>(rect), 2);
}
void CDC::LPtoDP(SIZE* size) const {
    if (!size)
        return;
    // A size has no position or direction, so origins are left out and extents count by magnitude:
    // a height of 254 in MM_LOMETRIC at 96 dpi gives 96, not -96.
    size->cx =
        mulDiv(size->cx, std::abs(d->s.viewportExt.width()), std::abs(d->s.windowExt.width()));
    size->cy =
        mulDiv(size->cy, std::abs(d->s.viewportExt.height()), std::abs(d->s.windowExt.height()));
}
// The inverse of LPtoDP, with the extents exchanged. Both ways round to whole units, so a round
// trip can lose detail: in MM_LOMETRIC at 96 dpi, x = 1 maps to pixel 0 and back to 0.
void CDC::DPtoLP(POINT* points, int count) const {
    const DcState& s = d->s;
    for (int i = 0; points && i < count; ++i) {
        points[i].x =
            mulDiv(points[i].x - s.viewportOrg.x(), s.windowExt.width(), s.viewportExt.width()) +
            s.windowOrg.x();
        points[i].y =
            mulDiv(points[i].y - s.viewportOrg.y(), s.windowExt.height(), s.viewportExt.height()) +
            s.windowOrg.y();
    }
}
void CDC::DPtoLP(RECT* rect) const {
    if (rect)
        DPtoLP(reinterpret_cast<POINT*>(rect), 2);
}
void CDC::DPtoLP(SIZE* size) const {
    if (!size)
        return;
    size->cx =
        mulDiv(size->cx, std::abs(d->s.windowExt.width()), std::abs(d->s.viewportExt.width()));
    size->cy =
        mulDiv(size->cy, std::abs(d->s.windowExt.height()), std::abs(d->s.viewportExt.height()));
}

// Clipping -------------------------------------------------------------------------------------

int CDC::IntersectClipRect(int left, int top, int right, int bottom) {
    // Converted on the spot, so the clip is kept in device pixels and does not move when the
    // mapping changes later.
    const QRegion r(d->toDeviceRect(left, top, right, bottom));
    // With no clip yet, the whole target is the starting area.
    d->s.clip = d->s.clip ? d->s.clip->intersected(r) : r.intersected(d->deviceBounds());
    return regionKind(*d->s.clip);
}

int CDC::ExcludeClipRect(int left, int top, int right, int bottom) {
    const QRegion r(d->toDeviceRect(left, top, right, bottom));
    // Subtracting needs a concrete region to start from, so a missing clip is replaced by the full
    // bounds.
    d->s.clip = (d->s.clip ? *d->s.clip : QRegion(d->deviceBounds())).subtracted(r);
    return regionKind(*d->s.clip);
}

int CDC::SelectClipRgn(CRgn* rgn, int mode) {
    return SelectClipRgn(rgn ? HRGN(rgn->GetSafeHandle()) : nullptr, mode);
}

int CDC::SelectClipRgn(HRGN rgn, int mode) {
    const QRegion* area = regionArea(rgn);
    if (!area) {
        // A null handle with RGN_COPY removes the clip. A null handle with another mode, or a
        // handle that yields no region, is an error and leaves the clip alone.
        if (rgn || mode != RGN_COPY)
            return ERROR;
        d->s.clip.reset();
        return SIMPLEREGION;
    }
    // The region is taken in device pixels with no mapping applied, unlike the rectangles of
    // IntersectClipRect and ExcludeClipRect.
    const QRegion current = d->s.clip ? *d->s.clip : QRegion(d->deviceBounds());
    switch (mode) {
    case RGN_COPY:
        // Stores the region by value, so later changes to the caller's region do not reach the
        // clip.
        d->s.clip = *area;
        break;
    case RGN_AND:
        d->s.clip = current.intersected(*area);
        break;
    case RGN_OR:
        d->s.clip = current.united(*area);
        break;
    case RGN_XOR:
        d->s.clip = current.xored(*area);
        break;
    case RGN_DIFF:
        d->s.clip = current.subtracted(*area);
        break;
    default:
        return ERROR;
    }
    return regionKind(*d->s.clip);
}

int CDC::GetClipBox(RECT* rect) const {
    if (!rect)
        return ERROR;
    const ClipRects clip = d->clipRects();
    // QRect's right() and bottom() name the last pixel inside, while RECT edges lie one past it,
    // hence the + 1 below.
    const QRect b = clip.bounds();
    *rect = b.isEmpty() ? RECT{} : RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    DPtoLP(rect);
    // Converting to logical units can reverse the edges. At 96 dpi in MM_LOMETRIC, a box from 0 to
    // 96 down the device gives top 0 and bottom -254, which are then swapped.
    if (rect->left > rect->right)
        std::swap(rect->left, rect->right);
    if (rect->top > rect->bottom)
        std::swap(rect->top, rect->bottom);
    if (clip.empty())
        return NULLREGION;
    return clip.rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Takes a logical point and tests its pixel against the clip within the target's bounds.
BOOL CDC::PtVisible(int x, int y) const {
    const QPoint p = d->toDevice(x, y);
    return d->clipRects().contains(p.x(), p.y());
}

// Saved states ---------------------------------------------------------------------------------

int CDC::SaveDC() {
    if (d->kind == TargetKind::None)
        return 0;
    // Copies the whole state, including references to the selected objects. The returned depth is
    // the level to pass to RestoreDC, counted from 1.
    d->saved.push_back(d->s);
    return int(d->saved.size());
}

BOOL CDC::RestoreDC(int level) {
    const int depth = int(d->saved.size());
    // Negative levels count back from the newest: with three saved states, -1 means level 3 and -2
    // means level 2. Positive levels are absolute.
    const int target = level < 0 ? depth + level + 1 : level;
    if (target < 1 || target > depth)
        return FALSE;
    ObjectData* bitmapBefore = d->s.bitmap.get();
    d->s = d->saved[target - 1];
    // Drops the restored level together with all above it, so restoring level 2 of 3 leaves one
    // saved state.
    d->saved.resize(target - 1);
    if (bitmapBefore && bitmapBefore != d->s.bitmap.get())
        bitmapBefore->selectedIn = nullptr;
    // Marks the restored bitmap as selected again, because selecting another one after SaveDC had
    // cleared its mark.
    if (d->s.bitmap)
        d->s.bitmap->selectedIn = this;
    return TRUE;
}

// Changes the position without drawing and returns the old one. It also resets styleStep, so the
// line style does not carry on from what was drawn before.
CPoint CDC::MoveTo(int x, int y) {
    const QPoint previous = std::exchange(d->s.position, QPoint(x, y));
    d->styleStep = 0;
    return {previous.x(), previous.y()};
}

CPoint CDC::GetCurrentPosition() const {
    return {d->s.position.x(), d->s.position.y()};
}
