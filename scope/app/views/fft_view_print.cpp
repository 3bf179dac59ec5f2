// The FFT view's printed page: a header line, the control's picture drawn in print colours
// into the page and a table of the traces and the visible cursors below it.

#include "platform/ui/gdi/dc.h"
#include "platform/ui/gdi/gdi_objects.h"
#include "platform/ui/gdi/print_job.h"
#include "scope/app/util/format_values.h"
#include "scope/app/util/version_texts.h"
#include "scope/app/views/fft_trace.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/fft_view_links.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>

using zarn::com::ComPtr;

namespace {

constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kPrintGrid = 0x808080;
// COLORREF keeps red in the low byte, so 0x0000FF is pure red.
constexpr COLORREF kHeaderRed = 0x0000FF;

// A negative lfHeight asks for a character height instead of a cell height. Under the mapping of
// OnPrepareDC, 12 units are 0.12 inch.
void makeFont(CFont& font, int weight) {
    LOGFONT lf{};
    lf.lfHeight = -12;
    lf.lfWeight = weight;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Arial");
    font.CreateFontIndirect(&lf);
}

// Null covers three cases alike: the control gives no cursor, the object lacks the interface, or
// the cursor is hidden. OnPrint relies on that and tests only the pointer.
ComPtr<IZarnViewCursor> visibleCursor(CAxDispatch& d, short index) {
    ComPtr<IDispatch> c = d.GetCursor(index);
    ComPtr<IZarnViewCursor> cursor;
    if (!c || FAILED(c->QueryInterface(IID_IZarnViewCursor, cursor.outVoid())))
        return {};
    VARIANT_BOOL visible = VARIANT_FALSE;
    cursor->get_Visible(&visible);
    return visible != 0 ? cursor : ComPtr<IZarnViewCursor>();
}

} // namespace

BOOL VTAxView::OnPreparePrinting(CPrintInfo* info) {
    info->SetMaxPage(1);
    const BOOL ok = DoPreparePrinting(info);
    // Set after DoPreparePrinting, so the preview stays at one page whatever that call leaves in
    // the field.
    info->m_nNumPreviewPages = 1;
    return ok;
}

void VTAxView::OnBeginPrinting(CDC* dc, CPrintInfo*) {
    // Mode 2 lets OnPrint use the red header, the grey grid and the traces' print colours; mode 1
    // prints these in black. One plane with two colours, or no DC at all, gives 1.
    printColorMode_ =
        dc != nullptr && (dc->GetDeviceCaps(PLANES) > 1 || dc->GetDeviceCaps(NUMCOLORS) > 2) ? 2
                                                                                             : 1;
    printing_ = 1;
    CAxDispatch(Control()).SetPrinting(true);
}

void VTAxView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
    CView::OnPrepareDC(dc, info);
    // The page mapping applies only between OnBeginPrinting and OnEndPrinting; other drawing keeps
    // the base class's mapping.
    if (!printing_ || dc == nullptr)
        return;
    // One logical unit is 1/100 inch, y grows upward.
    dc->SetMapMode(MM_ANISOTROPIC);
    // The extents count only once the mode is anisotropic, hence the order. At 600 dpi, 800 units
    // span 4800 pixels, so one unit is 6 pixels; the negative window extent turns the y axis
    // upward.
    dc->SetWindowExt(800, -800);
    dc->SetViewportExt(8 * dc->GetDeviceCaps(LOGPIXELSX), 8 * dc->GetDeviceCaps(LOGPIXELSY));
}

void VTAxView::OnEndPrinting(CDC*, CPrintInfo*) {
    printing_ = 0;
    CAxDispatch(Control()).SetPrinting(false);
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// Draws the header at the top of `drawing` and lowers its top edge to the rule, so the caller lays
// out the rest in what remains. Text is measured in the font the caller has selected.
void VTAxView::PrintHeader(CDC* dc, RECT& drawing) {
    const COLORREF colour = printColorMode_ == 2 ? kHeaderRed : kBlack;
    // `e` is the line pitch and `v` the header height: a text height of 15 gives e = 20 and v =
    // 50.
    const int e = dc->GetTextExtent("Channel", 7).cy + 5;
    const int v = e * 5 / 2;
    // The hatch box at the right of the header.
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, colour);
    CPen* old = dc->SelectObject(&pen);
    const int boxLeft = drawing.right - int(4.5 * v) - 10, boxRight = drawing.right - 10;
    for (int x = boxLeft; x < boxRight; x += 8) {
        dc->MoveTo(x, drawing.top);
        // Both offsets shrink by the same amount near the right edge, so the last strokes get
        // shorter but keep their 45 degree slope.
        dc->LineTo(std::min(x + v, boxRight), drawing.top - std::min(v, boxRight - x));
    }
    CPen line;
    line.CreatePen(PS_SOLID, 2, colour);
    dc->SelectObject(&line);
    const int y = drawing.top - v - 4;
    dc->MoveTo(0, y);
    dc->LineTo(drawing.right, y);
    // The original pen goes back before `pen` and `line` are destroyed, because a GDI object must
    // not be deleted while it is selected.
    dc->SelectObject(old);
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    const std::string text = GetFileVersionText(true) + std::string(13, ' ') +
                             locale.toString(now.date(), QLocale::LongFormat).toStdString() + "  " +
                             locale.toString(now.time(), QLocale::ShortFormat).toStdString();
    dc->SetTextColor(colour);
    dc->SetTextAlign(TA_LEFT);
    dc->TextOut(0, y + e + 2, text);
    drawing.top = y;
}

// Recolours the live control for paper, draws it into the page, puts the screen colours back and
// only then writes the table. The steps between changing and restoring colours must stay paired,
// since the same control also serves the screen.
void VTAxView::OnPrint(CDC* dc, CPrintInfo* info) {
    CAxDispatch d(Control());
    if (!d.Valid() || dc == nullptr || info == nullptr || info->m_nCurPage != 1)
        return;
    RECT drawing = info->m_rectDraw;

    CFont bold, normal;
    makeFont(bold, FW_BOLD);
    makeFont(normal, FW_NORMAL);
    CFont* oldFont = dc->SelectObject(&bold);
    const UINT oldAlign = dc->SetTextAlign(TA_LEFT);
    const COLORREF oldColour = dc->SetTextColor(kBlack);
    dc->SetBkMode(TRANSPARENT);
    PrintHeader(dc, drawing);

    const long back = d.GetBackColor(), grid = d.GetGridColor();
    d.SetBackColor(static_cast<long>(kWhite));
    d.SetGridColor(static_cast<long>(printColorMode_ == 2 ? kPrintGrid : kBlack));
    int n = 0;
    for (CAxTrace* t : traces_) {
        // HandOver needs the stage locked by its caller, so the shared lock spans both the
        // hand-over and the colour change. A stage that can't be locked is passed over.
        VTFFTBuffer* stage = t->GetFftBuffer();
        if (!stage->Lock(kLockShared, zarn::sync::kInfinite))
            continue;
        if (ComPtr<IZarnBuffer> b = HandOver(t)) {
            b->put_Color(printColorMode_ == 2 ? t->GetChannelPrintColor() : kBlack);
            ++n;
        }
        stage->Unlock(kLockShared);
    }

    const int e = dc->GetTextExtent("Channel", 7).cy + 5;
    const int drawingHeight = std::abs(drawing.bottom - drawing.top);
    const int drawingWidth = drawing.right - drawing.left;
    // Room for the table comes off first: one heading line plus n trace lines. With a height of
    // 1000, e = 20, two traces and one visible cursor, h is 1000 - 60 - 50 = 890.
    double h = drawingHeight - (n + 1) * e;
    ComPtr<IZarnViewCursor> cursors[2] = {visibleCursor(d, 0), visibleCursor(d, 1)};
    const int visibleCursors = int(bool(cursors[0])) + int(bool(cursors[1]));
    if (visibleCursors > 0)
        h -= 1.5 * e + visibleCursors * e;
    // Keeps the picture at 1.25 to 1 inside both limits. For h = 890 and a page width of 750, w is
    // min(1112.5, 750) = 750 and the height min(890, 600) = 600.
    const double w = std::min(1.25 * h, double(drawingWidth));
    const double imageHeight = std::min(h, w / 1.25);
    printLayout_ = {e, int(w), int(imageHeight), drawingHeight, n, visibleCursors};
    const RECT image{drawing.left, drawing.top, drawing.left + int(w),
                     drawing.top - int(imageHeight)};
    // The item may change mapping, clipping or selected objects while drawing; the saved state
    // keeps such changes away from the table.
    const int saved = dc->SaveDC();
    item_->Draw(dc, image);
    dc->RestoreDC(saved);

    // The picture is already on the page, so the channel colours can return, under the same
    // locking as before.
    for (CAxTrace* t : traces_) {
        VTFFTBuffer* stage = t->GetFftBuffer();
        if (!stage->Lock(kLockShared, zarn::sync::kInfinite))
            continue;
        if (ComPtr<IZarnBuffer> b = HandOver(t))
            b->put_Color(t->GetChannelColor());
        stage->Unlock(kLockShared);
    }
    d.SetGridColor(grid);
    d.SetBackColor(back);

    // The table.
    static constexpr int columns[] = {50, 140, 230, 300, 365, 460, 580};
    static constexpr const char* heads[] = {"Channel", "Window",           "# Points", "Min",
                                            "Max",     "Center Frequency", "Span"};
    dc->SetTextAlign(TA_CENTER);
    dc->SetTextColor(kBlack);
    int y = image.bottom - e / 2;
    for (int i = 0; i < 7; ++i)
        dc->TextOut(columns[i], y, heads[i]);
    dc->SelectObject(&normal);
    const VTFftViewSettings& s = VTGetFftViewSettings();
    // The scales belong to the view, not to a trace, so they are formatted once and repeated in
    // each row.
    const std::string mn = FormatEngineering(GetVerticalMinimum(), s.FftVPrecision, "dB");
    const std::string mx = FormatEngineering(GetVerticalMaximum(), s.FftVPrecision, "dB");
    const std::string centre = FormatEngineering(GetHorizontalCenter(), s.FftHPrecision, "Hz");
    const std::string span = FormatEngineering(GetHorizontalSpan(), s.FftHPrecision, "Hz");
    static constexpr const char* windows[] = {"Rectangle",       "Barlett", "Hann",
                                              "Welch",           "Hamming", "Exact Blackman",
                                              "Blackman-Harris", "Flattop"};
    y -= int(1.5 * e);
    for (CAxTrace* t : traces_) {
        dc->SetTextColor(printColorMode_ == 2 ? t->GetChannelPrintColor() : kBlack);
        dc->TextOut(columns[0], y, t->GetChannelName());
        dc->SetTextColor(kBlack);
        const uint32_t wt = t->GetWindowType();
        // A window type of 8 or more has no name here and leaves the cell blank instead of reading
        // past the array.
        dc->TextOut(columns[1], y, wt < 8 ? windows[wt] : "");
        dc->TextOut(columns[2], y, std::to_string(t->GetNumPoints()));
        dc->TextOut(columns[3], y, mn);
        dc->TextOut(columns[4], y, mx);
        dc->TextOut(columns[5], y, centre);
        dc->TextOut(columns[6], y, span);
        y -= e;
    }
    if (visibleCursors > 0) {
        y -= int(0.5 * e);
        dc->SelectObject(&bold);
        dc->SetTextColor(kBlack);
        static constexpr const char* cursorHeads[] = {"Cursors", "Channel", "Frequency", "dB"};
        for (int i = 0; i < 4; ++i)
            dc->TextOut(columns[i + 1], y, cursorHeads[i]);
        dc->SelectObject(&normal);
        for (int i = 0; i < 2; ++i) {
            // A hidden cursor takes no line, because y moves only after this test; the printed
            // number still follows the index, so cursor 2 alone prints as 2.
            if (!cursors[i])
                continue;
            y -= e;
            DWORD colour = 0;
            cursors[i]->get_Color(&colour);
            dc->SetTextColor(printColorMode_ == 2 ? colour : kBlack);
            dc->TextOut(columns[1], y, std::to_string(i + 1));
            ComPtr<IZarnGraphic> graphic;
            cursors[i]->get_Graphic(graphic.out());
            if (graphic) {
                BSTR name = nullptr;
                graphic->get_Name(&name);
                dc->TextOut(columns[2], y, zarn::com::toUtf8(name));
                // The string from get_Name belongs to the caller, as usual in COM, and is freed
                // once it has been converted; freeing null is harmless.
                SysFreeString(name);
            }
            double position = 0;
            cursors[i]->get_Position(&position);
            dc->TextOut(columns[3], y, FormatEngineering(position, s.FftHPrecision, "Hz"));
            double value = 0;
            // The level cell stays empty when the cursor sits on no graphic or the control can't
            // supply a value.
            if (graphic && SUCCEEDED(cursors[i]->get_Value(&value)))
                dc->TextOut(columns[4], y, FormatEngineering(value, s.FftVPrecision, "dB"));
        }
    }
    dc->SetTextAlign(oldAlign);
    dc->SetTextColor(oldColour);
    // The caller's font must be selected again before `bold` and `normal` go out of scope and
    // delete their handles.
    dc->SelectObject(oldFont);
}
