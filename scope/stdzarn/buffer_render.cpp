// The buffer's screen forms: the point list of a graphic, drawing into a device context and
// the picture of a window of the current record.
#include "platform/com/ole/ole.h"
#include "platform/ui/gdi/dc.h"
#include "platform/ui/gdi/gdi_objects.h"
#include "scope/stdzarn/buffer.h"
#include "scope/stdzarn/control_interfaces.h"
#include "scope/stdzarn/sample_math.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace stdzarn {
namespace {

// Turns an OLE colour into a plain RGB value. A value with the top bit set, such as 0x80000000 |
// 14, names a system colour by index and is looked up; if the lookup fails, the low 24 bits are
// taken as the colour.
COLORREF deviceColour(OLE_COLOR colour) {
    COLORREF c = 0;
    if (FAILED(OleTranslateColor(colour, nullptr, &c)))
        c = colour & 0x00FFFFFF;
    return c;
}

// A row offset computed in doubles, kept in the range of a pixel coordinate.
LONG toPixel(double v) {
    // NaN is the one value unequal to itself. It would pass through the clamp unchanged, and
    // converting it to an integer is undefined.
    if (!(v == v))
        return 0;
    // The limits are plus and minus 2 to the power 30, which leaves room in a 32-bit LONG for the
    // row offset that Draw adds.
    return static_cast<LONG>(std::clamp(v, -1073741824.0, 1073741824.0));
}

// The pixels of a one-bit bitmap: every pixel becomes black or white, whichever is nearer.
void toOneBit(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        // Each pixel is read as one 32-bit word, so the image has to use a 32-bit format.
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t p = row[x];
            const unsigned sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
            // Compares the channel sum with half of 765 in whole numbers: grey 128 gives 384 * 2 =
            // 768 and turns white, grey 127 gives 762 and turns black.
            row[x] = sum * 2 > 3 * 255 ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
}

} // namespace

// The handle is still null if no picture was ever asked for.
PictureBitmap::~PictureBitmap() {
    if (handle)
        ::DeleteObject(handle);
}

// Describes the current record for the point generator. The data pointer is set only if memory
// exists, the record size can be computed and the whole record lies inside the block; the other
// fields are filled in either case.
SampleSource CZarnBuffer::sampleSource() const {
    SampleSource s;
    int64_t perRecord = 0;
    if (samples_ && d_.d.samples &&
        recordBytes(d_.d.size, d_.d.type, d_.d.multiSampleCount, perRecord) &&
        perRecord * (currentRecord_ + 1) <= d_.d.sampleBytes)
        s.data = static_cast<const uint8_t*>(d_.d.samples) + perRecord * currentRecord_;
    s.type = d_.d.type;
    s.size = d_.d.size;
    s.start = d_.d.start;
    s.finish = d_.d.finish;
    s.min = d_.d.min;
    s.max = d_.d.max;
    s.resolution = d_.d.resolution;
    s.polarity = polarity_ != 0;
    return s;
}

HRESULT CZarnBuffer::RenderGraphic(IZarnGraphic* graphic) {
    if (!graphic)
        return E_POINTER;
    ComPtr<IViewObjectEx> view;
    if (FAILED(graphic->QueryInterface(IID_IViewObjectEx, view.outVoid())))
        return E_FAIL;
    RECTL extent{};
    if (FAILED(view->GetRect(DVASPECT_CONTENT, &extent)))
        return E_FAIL;
    // Preset so that a graphic which does not deliver a render type is drawn as min/max columns.
    renderOpCode type = rgMinMax;
    graphic->get_RenderType(&type);
    const int mode = type == rgMinMax ? generateMinMax : generateMean;
    PointWindow w;
    w.x0 = extent.left;
    w.y0 = extent.top;
    w.width = extent.right - extent.left;
    w.height = extent.bottom - extent.top;
    graphic->get_Start(&w.left);
    graphic->get_Finish(&w.right);
    graphic->get_Max(&w.top);
    graphic->get_Min(&w.bottom);

    // Only the server's own graphics hand out their list, with its capacity: an address a
    // client put into Data is never written to.
    ComPtr<IZarnGraphicPoints> points;
    POINT* list = nullptr;
    int64_t capacity = 0;
    if (SUCCEEDED(graphic->QueryInterface(IID_IZarnGraphicPoints, points.outVoid())))
        list = points->pointList(&capacity);
    GeneratedPoints made;
    if (list)
        made = generatePoints(sampleSource(), w, mode, list, capacity);
    // Min/max pairs make sense only for columns that gather several samples, so the per-sample
    // case is reported as single points, even in min/max mode.
    const bool perSample = list && made.perSample;
    graphic->put_Ratio(perSample ? 0.1 : 10.0);
    graphic->put_NumPoints(static_cast<LONG>(made.count));
    if (points)
        points->pointsRendered(made.points, mode == generateMinMax && !perSample);
    return perSample ? S_FALSE : S_OK;
}

void CZarnBuffer::drawCurve(CDC& dc, const PointWindow& window, int mode) {
    if (window.width <= 0)
        return;
    std::vector<POINT> list;
    std::vector<DWORD> counts;
    try {
        // Two entries for each pixel column, enough for a minimum and a maximum: a width of 800
        // needs 1600.
        list.resize(2 * static_cast<size_t>(window.width));
    } catch (const std::bad_alloc&) {
        // Running out of memory ends in an empty drawing, which keeps the exception from leaving
        // through the COM methods that call this.
        return;
    }
    const GeneratedPoints made =
        generatePoints(sampleSource(), window, mode, list.data(), int64_t(list.size()));
    if (made.count <= 1)
        return;
    CPen pen(PS_SOLID, 1, deviceColour(d_.d.color));
    CPen* previous = dc.SelectObject(&pen);
    const int n = static_cast<int>(made.count);
    if (made.perSample || mode != generateMinMax) {
        dc.Polyline(list.data(), n);
    } else {
        // In this mode the count is one of columns, not of points: 800 columns use 1600 list
        // entries and 800 counts of 2, each pair drawn as its own vertical stroke.
        counts.assign(static_cast<size_t>(n), 2);
        dc.PolyPolyline(list.data(), counts.data(), n);
    }
    // The pen must be out of the context before its destructor deletes it at the end of this
    // function.
    dc.SelectObject(previous);
}

HRESULT CZarnBuffer::Draw(LONG_PTR hdc, int x, int y, int width, int height) {
    CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(hdc));
    if (!dc)
        return E_INVALIDARG;
    // The margin above and below is a twentieth of the height but at least 2 pixels: 400 gives 20,
    // 30 gives 2.
    const int m = std::max(2, height / 20);
    const double top = d_.d.max, bottom = d_.d.min;
    // Without a value range or room inside the margins there is nothing to scale.
    if (top == bottom || height < 2 * m)
        return S_OK;
    if (scopeLook_) {
        RECT all{x, y, x + width, y + height};
        CBrush black(RGB(0, 0, 0));
        dc->FillRect(&all, &black);
    }
    PointWindow w{x, y + m, width, height - 2 * m, d_.d.start, d_.d.finish, top, bottom};
    drawCurve(*dc, w, generateMinMax);
    if (scopeLook_) {
        // This mix writes the inverse of pen OR screen, so over black the line appears in the
        // inverse of the pen colour.
        const int previousMix = dc->SetROP2(R2_NOTMERGEPEN);
        CPen dashed(PS_DASH, 1, d_.d.color);
        CPen* previous = dc->SelectObject(&dashed);
        // The row of level zero, measured down from the top margin. With top 5, bottom -5, height
        // 400 and margin 20 it is 5 / 10 * 360 = 180, so y + 200.
        const LONG yz = y + m + toPixel(std::trunc(top / (top - bottom) * (height - 2 * m)));
        dc->MoveTo(x, yz);
        dc->LineTo(x + width, yz);
        dc->SelectObject(previous);
        dc->SetROP2(previousMix);
    }
    return S_OK;
}

HRESULT CZarnBuffer::GetPicture(int width, int height, double left, double right, double top,
                                double bottom, renderOpCode opCode, OLE_COLOR,
                                IDispatch** picture) {
    if (!picture)
        return E_POINTER;
    *picture = nullptr;
    CDC memory;
    if (!memory.CreateCompatibleDC(nullptr))
        return E_FAIL;
    // A memory context without a reference device draws one bit per pixel; the bitmap keeps
    // the size of the first picture.
    if (!picture_.handle)
        picture_.handle = ::CreateCompatibleBitmap(memory.GetSafeHdc(), width, height);
    if (!picture_.handle)
        return E_INVALIDARG;
    HGDIOBJ previous = memory.SelectObject(picture_.handle);
    RECT all{0, 0, width, height};
    CBrush back(deviceColour(0x80000000u | 14)); // the highlighted-text system colour
    memory.FillRect(&all, &back);
    PointWindow w{0, 0, width, height, left, right, top, bottom};
    drawCurve(memory, w, opCode == rgMinMax ? generateMinMax : generateMean);
    // A bitmap can be selected into one context at a time, so it is taken out before the picture
    // object gets to use it.
    memory.SelectObject(previous);
    memory.DeleteDC();
    if (QImage* image = zarn::gdi::bitmapImage(picture_.handle))
        toOneBit(*image);
    PICTDESC desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = picture_.handle;
    // FALSE leaves the bitmap with the buffer: releasing the picture does not delete it, and the
    // next call can draw into it again.
    return OleCreatePictureIndirect(&desc, IID_IPictureDisp, FALSE,
                                    reinterpret_cast<void**>(picture));
}

} // namespace stdzarn
