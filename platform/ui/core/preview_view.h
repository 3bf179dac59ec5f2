#pragma once
// The print preview of a view: the view's pages in a preview window, with a tool bar made
// from a dialog template whose buttons send their commands to the preview view: Print
// (AFX_ID_PREVIEW_PRINT), Zoom In, Zoom Out, Close, and any button a subclass adds (handled
// through its command table, enabled through its update handlers). A view chooses the
// preview class by overriding CView::CreatePreviewView.

#include "platform/ui/core/dialog.h"
#include "platform/ui/gdi/print_job.h"

#include <memory>

class CView;
class QPrintPreviewWidget;

constexpr UINT AFX_ID_PREVIEW_CLOSE = 0xE300;   // 58112
constexpr UINT AFX_ID_PREVIEW_PRINT = 0xE304;   // 58116
constexpr UINT AFX_ID_PREVIEW_ZOOMIN = 0xE305;  // 58117
constexpr UINT AFX_ID_PREVIEW_ZOOMOUT = 0xE306; // 58118
// The tool bar the plain preview uses: the four buttons above.
constexpr UINT AFX_IDD_PREVIEW_TOOLBAR = 0x7802;

class CPreviewView : public CWnd {
public:
    explicit CPreviewView(UINT toolBarId = AFX_IDD_PREVIEW_TOOLBAR, HINSTANCE module = nullptr);
    ~CPreviewView() override;

    // Shows the pages of `view` over `parent` until the preview is closed. With `modal`
    // false it returns once shown (Close ends it).
    BOOL Show(CView* view, CPrintInfo& info, QPrinter& printer, QWidget* parent, bool modal = true);
    CView* previewedView() const { return view_; }
    QPrintPreviewWidget* previewWidget() const { return preview_; }
    CDialog* toolBar() const { return toolBar_.get(); }
    bool isOpen() const { return m_hWnd != nullptr; }

    // Renders the pages again and shows them at once.
    void RedrawPreview();
    // Enables each tool-bar button by its update handler (a button with a command handler
    // of its own and no update handler is enabled).
    void UpdateToolBar();

    void OnPreviewPrint();
    void OnZoomIn();
    void OnZoomOut();
    void OnPreviewClose();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnClose() override { OnPreviewClose(); }

private:
    UINT toolBarId_;
    HINSTANCE module_;
    CView* view_ = nullptr;
    QPrintPreviewWidget* preview_ = nullptr;
    std::unique_ptr<CDialog> toolBar_;
    bool printAfterClose_ = false;
};
