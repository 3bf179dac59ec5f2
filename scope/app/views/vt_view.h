#pragma once
// The base of the time-domain displays: an off-screen bitmap of the plot area with its
// graticule (background, dotted grid, tick-marked border and centre cross), a persistence
// mode in which traces accumulate, the double-buffered paint under the document's drawing
// mutex, and the fixed order of drawing steps that derived displays fill in.

#include "platform/ui/core/docview.h"
#include "platform/ui/gdi/dc.h"
#include "scope/app/views/view_scroll.h"

#include <cstdint>
#include <memory>
#include <string>

class VTGraphicCursor;
class VTViewDocument;

class VTView : public CView {
public:
    VTView();
    ~VTView() override;

    // ---- Drawing steps that derived displays fill in, in this order
    virtual void DrawBackground(CDC* dc);
    virtual void DrawGrid(CDC* dc);
    virtual void DrawTicks(CDC* dc, int x1, int y1, int x2, int y2);
    virtual void ZoomOut(int /*commandId*/) {}
    virtual void ZoomIn(int /*commandId*/) {}
    virtual void DrawTraces(CDC* /*dc*/) {}
    virtual void DrawCursors(CDC* /*dc*/) {}
    virtual void OnPlotResized() {}
    virtual void DrawLeftMargin(CDC*, int, int, int, int) {}
    virtual void DrawBottomMargin(CDC*, int, int, int, int) {}
    virtual void Print() { OnFilePrint(); }
    virtual double GetMarkerTime() { return 0.0; }

    void OnDraw(CDC* dc) override;
    void OnInitialUpdate() override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;
    int OnCreate(CREATESTRUCT* cs) override;

    // ---- Colours and graticule
    void SetBackgroundColor(COLORREF c, bool redraw);
    void SetGridColor(COLORREF c, bool redraw);
    void SetXAxisColor(COLORREF c, bool redraw);
    void SetYAxisColor(COLORREF c, bool redraw);
    void SetGridVisible(int on);
    void SetXAxisVisible(int on);
    void SetYAxisVisible(int on);
    COLORREF GetBackgroundColor() const { return backgroundColor_; }
    COLORREF GetGridColor() const { return gridColor_; }
    COLORREF GetXAxisColor() const { return xAxisColor_; }
    COLORREF GetYAxisColor() const { return yAxisColor_; }
    COLORREF GetPreviousBackgroundColor() const { return previousBackgroundColor_; }
    int GetGridVisible() const { return gridVisible_; }
    int GetXAxisVisible() const { return xAxisVisible_; }
    int GetYAxisVisible() const { return yAxisVisible_; }
    unsigned GetVerticalDivisions() const { return verticalDivisions_; }
    unsigned GetHorizontalDivisions() const { return horizontalDivisions_; }
    int GetPlotWidth() const { return plotWidth_; }
    int GetPlotHeight() const { return plotHeight_; }
    int GetPersistence() const { return persistence_; }
    void SetPersistence(int ms) { persistence_ = ms; }
    void RequestErase() { eraseRequested_ = 1; }
    // Opens the colour dialog for the background (1), grid (2), X axis (3) or Y axis (4).
    void ChooseColor(int which);
    void ResizePlot(int clientHeight, int clientWidth, CDC* dc);
    void SetTitle(const std::string& title) { title_ = title; }
    // "F&ull Screen" (32937): the main frame toggles its full-screen mode; entering it
    // maximises this view's child frame.
    void OnFullScreen();
    const std::string& GetTitle() const { return title_; }
    virtual VTGraphicCursor* GetCursor(int /*index*/) { return nullptr; }
    int tabIndex = 0;

    // The plot bitmap as the last background and persistent traces left it.
    const QImage* PlotImage() const { return plotBitmap_.image(); }
    // The view's own scroll bars (SB_HORZ, SB_VERT).
    BOOL SetScrollInfo(int bar, const VTScrollInfo* info, BOOL redraw = TRUE);
    BOOL GetScrollInfo(int bar, VTScrollInfo* info) const;
    VTViewScrollBars& ScrollBars() { return scrollBars_; }

    // The document as the views see it; null without one.
    VTViewDocument* ViewDocument() const;

    // ---- Printing: one page with a header, the plot at printer resolution and its tables
    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe = false) override;
    BOOL OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrepareDC(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    void OnEndPrintPreview(CDC* dc, CPrintInfo* info) override;
    std::unique_ptr<CPreviewView> CreatePreviewView() override;
    void OnPrintPreview();
    bool IsPrinting() const { return printing_ != 0; }
    int GetPrintColorMode() const { return printColorMode_; }

protected:
    int printing_ = 0;
    int printColorMode_ = 1;
    int marginLeft_ = 0, marginRight_ = 0, marginTop_ = 0, marginBottom_ = 0;
    std::string title_;
    unsigned verticalDivisions_ = 8;
    unsigned horizontalDivisions_ = 10;
    CBitmap plotBitmap_;
    int plotWidth_ = 0, plotHeight_ = 0;
    int gridVisible_ = 1;
    COLORREF gridColor_ = RGB(160, 160, 160), previousGridColor_ = RGB(160, 160, 160);
    int xAxisVisible_ = 1;
    COLORREF xAxisColor_ = RGB(160, 160, 160), previousXAxisColor_ = RGB(160, 160, 160);
    int yAxisVisible_ = 1;
    COLORREF yAxisColor_ = RGB(160, 160, 160), previousYAxisColor_ = RGB(160, 160, 160);
    COLORREF backgroundColor_ = RGB(0, 0, 70), previousBackgroundColor_ = RGB(0, 0, 70);
    int eraseRequested_ = 0;
    uint32_t lastBackgroundTick_ = 0;
    int persistence_ = 0;

    // Called after a background colour change with redraw (the display refreshes its bars
    // and its channels' colours).
    virtual void OnBackgroundColorApplied() {}
    // What a display adds to the printed page: its table rows under the plot, the printer
    // colours of its traces and the tables themselves (page units, y growing upwards).
    virtual int PrintTableRows(bool* /*cursorTable*/) { return 0; }
    virtual void SetPrintColors(bool /*monochrome*/) {}
    virtual void RestoreScreenColors() {}
    virtual void PrintTables(CDC* /*dc*/, int /*plotWidth*/, int /*plotHeight*/) {}
    // The time window under the printed plot (start and length in seconds).
    virtual void PrintTimeWindow(double* start, double* length) { *start = *length = 0; }

private:
    void ComposeAndCopy(CDC* target, CDC* plotDc);
    CBitmap copyBitmap_;
    VTViewScrollBars scrollBars_;
    bool printLockHeld_ = false;
    bool leftBarHiddenForPreview_ = false;
};
