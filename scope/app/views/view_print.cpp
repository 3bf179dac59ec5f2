// A view prints as one page: a header line with the version, date and time, the plot drawn
// again at printer resolution in printer colours (5:4), its time labels and whatever tables
// the view adds. Page units are 1/100 inch with y growing upwards; the plot itself is drawn
// in a mirrored mapping so that it keeps the screen's y-down coordinates.

#include "platform/ui/core/messages.h"
#include "platform/ui/core/preview_view.h"
#include "platform/ui/gdi/print_job.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/shell/dialogs/print_logo.h"
#include "scope/app/shell/dialogs/print_trace_dlg.h"
#include "scope/app/util/format_values.h"
#include "scope/app/util/version_texts.h"
#include "scope/app/views/app_font.h"
#include "scope/app/views/print_page.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_view.h"

#include <QDateTime>
#include <QLocale>
#include <QPrinter>
#include <QRegularExpression>
#include <QWidget>

namespace {
constexpr UINT kPrintPreviewCommand = 57609;
constexpr int kGreyPrint = RGB(128, 128, 128);

// Page units with y growing downwards and (0, 0) at page point (left, top) of the y-up page,
// for the drawing code written for the screen; the y-up page mapping comes back at the end.
class MirroredPage {
public:
    MirroredPage(CDC* dc, int left, int top) : dc_(dc) {
        dc->SetMapMode(MM_ANISOTROPIC);
        dc->SetWindowExt(100, 100);
        dc->SetViewportExt(dc->GetDeviceCaps(LOGPIXELSX), dc->GetDeviceCaps(LOGPIXELSY));
        dc->SetViewportOrg(0, 0);
        dc->SetWindowOrg(-left, top);
    }
    ~MirroredPage() {
        dc_->SetMapMode(MM_LOENGLISH);
        dc_->SetWindowOrg(0, 0);
    }
    MirroredPage(const MirroredPage&) = delete;
    MirroredPage& operator=(const MirroredPage&) = delete;

private:
    CDC* dc_;
};
} // namespace

namespace vtprint {

void CreatePageFont(CFont& font, int weight, bool italic, bool strikeOut) {
    font.CreateFont(-kFontHeight, 0, 0, 0, weight, italic ? 1 : 0, 0, strikeOut ? 1 : 0, 0, 0, 0, 0,
                    0, VTAppFontFamily());
}

void FitPlot(int* width, int* height) {
    int& w = *width;
    int& h = *height;
    if (h <= 0 || w <= 0) {
        w = std::max(w, 0);
        h = std::max(h, 0);
        return;
    }
    if (static_cast<double>(w) / h < 1.25) {
        const int fitted = static_cast<int>(w / 1.25);
        if (fitted < h)
            h = fitted;
        else
            w = static_cast<int>(1.25 * h);
    } else {
        const int fitted = static_cast<int>(1.25 * h);
        if (fitted < w)
            w = fitted;
        else
            h = static_cast<int>(w / 1.25);
    }
}

std::string HeaderText(const QDateTime& now) {
    const QLocale locale;
    std::string text = GetFileVersionText(false);
    text += std::string(13, ' ');
    text += locale.toString(now.date(), QLocale::LongFormat).toStdString();
    text += "  ";
    // Hours and minutes in the locale's order and separators; some locales' short format
    // carries the seconds, which the header leaves out.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds("[:.,]?\\s*s{1,2}(\\.z+)?");
    format.remove(seconds);
    text += locale.toString(now.time(), format.trimmed()).toStdString();
    return text;
}

} // namespace vtprint

BOOL VTView::OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe) {
    if (id == kPrintPreviewCommand && code == CN_COMMAND) {
        if (!probe)
            OnPrintPreview();
        return TRUE;
    }
    return CView::OnCmdMsg(id, code, ui, probe);
}

BOOL VTView::OnPreparePrinting(CPrintInfo* info) {
    info->SetMaxPage(1);
    const BOOL ok = DoPreparePrinting(info);
    info->m_nNumPreviewPages = 1;
    return ok;
}

void VTView::OnBeginPrinting(CDC* dc, CPrintInfo*) {
    if (VTViewDocument* doc = ViewDocument()) {
        const zarn::sync::WaitResult r = doc->PrintMutex().lock();
        printLockHeld_ = r.status == zarn::sync::WaitStatus::Signaled ||
                         r.status == zarn::sync::WaitStatus::Abandoned;
        if (printLockHeld_)
            ++doc->PrintJobs();
    }
    const bool colour =
        dc != nullptr && (dc->GetDeviceCaps(PLANES) > 1 || dc->GetDeviceCaps(NUMCOLORS) > 2);
    printColorMode_ = colour ? 2 : 1;
}

void VTView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
    if (dc != nullptr)
        dc->SetMapMode(MM_LOENGLISH);
    CView::OnPrepareDC(dc, info);
}

void VTView::OnEndPrinting(CDC*, CPrintInfo*) {
    if (m_hWnd != nullptr) {
        CRect client;
        GetClientRect(&client);
        ResizePlot(client.Height(), client.Width(), nullptr);
    }
    VTViewDocument* doc = ViewDocument();
    if (doc != nullptr && printLockHeld_) {
        --doc->PrintJobs();
        doc->PrintMutex().release();
    }
    printLockHeld_ = false;
}

void VTView::OnPrint(CDC* dc, CPrintInfo* info) {
    printing_ = 1;
    const bool colour = printColorMode_ == 2;
    const COLORREF headerColour = colour ? RGB(255, 0, 0) : RGB(0, 0, 0);
    CRect& rect = info->m_rectDraw;

    // Page header: version, date and time over a rule, the word mark at the right.
    {
        CFont font;
        vtprint::CreatePageFont(font, FW_BOLD, false, false);
        CFont* oldFont = dc->SelectObject(&font);
        CPen pen(PS_SOLID, 2, headerColour);
        CPen* oldPen = dc->SelectObject(&pen);
        const COLORREF oldText = dc->SetTextColor(headerColour);
        const UINT oldAlign = dc->SetTextAlign(TA_LEFT | TA_TOP);
        const int textHeight = dc->GetTextExtent("Xg", 2).cy;
        const int pageWidth = rect.Width();
        dc->MoveTo(rect.left, rect.top - 50 - textHeight);
        dc->LineTo(rect.left + pageWidth, rect.top - 50 - textHeight);
        dc->TextOut(rect.left, rect.top - 50, vtprint::HeaderText(QDateTime::currentDateTime()));
        // The word mark is drawn top down: in the mirrored mapping its box is y 26..60.
        {
            MirroredPage mirrored(dc, rect.left, rect.top);
            velotrace::shell::DrawPrintHatch(dc, headerColour,
                                             RECT{pageWidth - 150, 26, pageWidth - 11, 60});
        }
        dc->SetTextAlign(oldAlign);
        dc->SetTextColor(oldText);
        dc->SelectObject(oldPen);
        dc->SelectObject(oldFont);
        rect.top -= 75 + textHeight;
    }
    if (info->m_nCurPage == 2) {
        printing_ = 0;
        return;
    }

    bool cursorTable = false;
    const int rows = PrintTableRows(&cursorTable);
    int width = rect.Width() - 30;
    int height = std::abs(rect.Height()) - 56 - 20 * rows - (cursorTable ? 30 : 0);
    vtprint::FitPlot(&width, &height);

    CDC memory;
    CBitmap bitmap;
    if (width <= 0 || height <= 0 || !memory.CreateCompatibleDC(dc) ||
        !bitmap.CreateCompatibleBitmap(dc, width, height)) {
        printing_ = 0;
        return;
    }

    // Printer colours; the screen's come back at the end.
    SetBackgroundColor(RGB(255, 255, 255), false);
    const COLORREF lineColour = colour ? kGreyPrint : RGB(0, 0, 0);
    previousGridColor_ = gridColor_;
    previousXAxisColor_ = xAxisColor_;
    previousYAxisColor_ = yAxisColor_;
    gridColor_ = xAxisColor_ = yAxisColor_ = lineColour;
    SetPrintColors(!colour);

    // The plot in y-down page units, its top left 30 units right of the page's left edge.
    {
        MirroredPage mirrored(dc, rect.left + 30, rect.top);
        const int level = dc->SaveDC();
        dc->IntersectClipRect(0, 0, width + 1, height + 1);
        ResizePlot(height, width, dc);
        OnDraw(dc);
        dc->RestoreDC(level);
    }
    // From here on (0, 0) is the drawing rectangle's left edge at its moved top.
    dc->SetWindowOrg(-rect.left, -rect.top);

    // Time labels under the plot.
    {
        CFont font;
        vtprint::CreatePageFont(font, FW_BOLD, false, false);
        CFont* oldFont = dc->SelectObject(&font);
        const UINT oldAlign = dc->SetTextAlign(TA_CENTER | TA_TOP);
        const COLORREF oldText = dc->SetTextColor(lineColour);
        const int columns = static_cast<int>(horizontalDivisions_);
        double start = 0, length = 0;
        PrintTimeWindow(&start, &length);
        for (int i = 0; i <= columns && columns > 0; ++i) {
            const double t = start + i * length / columns;
            dc->TextOut(30 + i * width / columns, -height - 6, FormatAutoPrecision(t, "s"));
        }
        dc->SetTextColor(oldText);
        PrintTables(dc, width, height);
        dc->SetTextAlign(oldAlign);
        dc->SelectObject(oldFont);
    }
    dc->SetWindowOrg(0, 0);

    memory.DeleteDC();
    RestoreScreenColors();
    printing_ = 0;
    backgroundColor_ = previousBackgroundColor_;
    gridColor_ = previousGridColor_;
    xAxisColor_ = previousXAxisColor_;
    yAxisColor_ = previousYAxisColor_;
}

std::unique_ptr<CPreviewView> VTView::CreatePreviewView() {
    return std::make_unique<velotrace::shell::VTPreviewView>();
}

void VTView::OnPrintPreview() {
    VTViewDocument* doc = ViewDocument();
    if (doc != nullptr)
        ++doc->PreviewCounter();
    VTLeftBarLink* bar = VTGetViewLinks().leftBar;
    if (bar->IsShown(this)) {
        leftBarHiddenForPreview_ = true;
        bar->Show(this, false);
    }
    CPrintInfo info;
    info.m_bPreview = TRUE;
    std::unique_ptr<CPreviewView> preview;
    if (OnPreparePrinting(&info))
        preview = CreatePreviewView();
    if (!preview) {
        if (doc != nullptr)
            --doc->PreviewCounter();
        if (leftBarHiddenForPreview_) {
            leftBarHiddenForPreview_ = false;
            bar->Show(this, true);
        }
        zarn::ui::messageBox(nullptr, "Command failed.", "Velotrace", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    QPrinter fallback(QPrinter::HighResolution);
    QPrinter* printer = info.printer != nullptr ? info.printer : &fallback;
    HWND self = m_hWnd;
    preview->Show(this, info, *printer, widget() ? widget()->window() : nullptr);
    if (IsWindow(self))
        OnEndPrintPreview(nullptr, &info);
}

void VTView::OnEndPrintPreview(CDC* dc, CPrintInfo* info) {
    CView::OnEndPrintPreview(dc, info);
    if (leftBarHiddenForPreview_) {
        leftBarHiddenForPreview_ = false;
        VTGetViewLinks().leftBar->Show(this, true);
    }
    if (VTViewDocument* doc = ViewDocument())
        --doc->PreviewCounter();
}
