/*
 * Shows a view's printed pages in a window of their own, under a tool bar that is itself a dialog.
 * Show builds the window, the tool bar and the preview widget in that order and, when modal, loops
 * until the window is destroyed. Button clicks travel from the tool bar to the preview view as
 * WM_COMMAND, where the command table is tried before the built-in actions. Print only sets a flag
 * and closes; the modal Show then sends the print command to the view.
 */
#include "platform/ui/core/preview_view.h"

#include "platform/ui/core/docview.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"

#include <QPrintPreviewWidget>
#include <QVBoxLayout>

namespace {

// The plain preview's tool bar.
const bool resources = [] {
    // Runs during static initialisation, so the template is in this module's table by the time
    // Show creates the tool bar.
    zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
        .addDialog(
            AFX_IDD_PREVIEW_TOOLBAR,
            DialogTemplate{"",
                           WS_CHILD | WS_VISIBLE,
                           {ControlTemplate::pushButton(AFX_ID_PREVIEW_PRINT, "&Print...", true),
                            ControlTemplate::pushButton(AFX_ID_PREVIEW_ZOOMIN, "Zoom &In"),
                            ControlTemplate::pushButton(AFX_ID_PREVIEW_ZOOMOUT, "Zoom &Out"),
                            ControlTemplate::pushButton(AFX_ID_PREVIEW_CLOSE, "&Close")},
                           0,
                           0});
    return true;
}();

// The tool bar hands every button's command to its preview.
class PreviewToolBar : public CDialog {
public:
    PreviewToolBar(UINT id, CPreviewView* owner) : CDialog(id), owner_(owner) {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // Only the id is passed on: a Zoom In click reaches the preview as wParam 0xE305 with
        // lParam 0.
        if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
            owner_->SendMessage(WM_COMMAND, MAKEWPARAM(LOWORD(wParam), 0), 0);
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }
    // Empty so that the dialog's default OK action cannot end the tool bar while the preview stays
    // open.
    void OnOK() override {}
    // Cancelling the tool bar closes the whole preview, by the same command as the Close button.
    void OnCancel() override { owner_->SendMessage(WM_COMMAND, AFX_ID_PREVIEW_CLOSE, 0); }

private:
    CPreviewView* owner_;
};

} // namespace

CPreviewView::CPreviewView(UINT toolBarId, HINSTANCE module)
    : toolBarId_(toolBarId), module_(module) {
    (void)resources;
}

CPreviewView::~CPreviewView() {
    if (m_hWnd)
        DestroyWindow();
}

BOOL CPreviewView::Show(CView* view, CPrintInfo& info, QPrinter& printer, QWidget* parent,
                        bool modal) {
    // One object shows one window at a time, so a call while it is open is refused.
    if (view == nullptr || m_hWnd)
        return FALSE;
    view_ = view;
    CWnd* owner = parent ? CWnd::FromWidget(parent) : nullptr;
    if (!CreateEx(0, nullptr, "Print Preview", WS_OVERLAPPEDWINDOW, RECT{0, 0, 800, 640}, owner, 0))
        return FALSE;
    toolBar_ = std::make_unique<PreviewToolBar>(toolBarId_, this);
    if (module_)
        toolBar_->setResourceModule(module_);
    if (!toolBar_->Create(toolBarId_, this)) {
        // Takes the half-built window down again, so a failed Show leaves nothing open.
        DestroyWindow();
        return FALSE;
    }
    preview_ = zarn::gdi::CreatePrintPreview(*view, info, printer, clientWidget());
    auto* layout = new QVBoxLayout(clientWidget());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar_->widget());
    layout->addWidget(preview_, 1);
    UpdateToolBar();
    widget()->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    ShowWindow(SW_SHOW);
    if (!modal)
        return TRUE;
    // A copy of the handle lets the loop test the window by value after it has been destroyed.
    HWND self = m_hWnd;
    zarn::ui::RunModalLoopUntil([self] { return !IsWindow(self); });
    // Printing waits until the application-modal preview is gone. The flag is read after the loop,
    // so this object must outlive its window.
    if (printAfterClose_)
        view->SendMessage(WM_COMMAND, ID_FILE_PRINT, 0);
    return TRUE;
}

void CPreviewView::RedrawPreview() {
    if (preview_) {
        preview_->updatePreview();
        preview_->repaint();
    }
}

void CPreviewView::UpdateToolBar() {
    if (!toolBar_ || !toolBar_->widget())
        return;
    const UINT builtIn[] = {AFX_ID_PREVIEW_PRINT, AFX_ID_PREVIEW_ZOOMIN, AFX_ID_PREVIEW_ZOOMOUT,
                            AFX_ID_PREVIEW_CLOSE};
    for (QWidget* child : toolBar_->widget()->findChildren<QWidget*>()) {
        CWnd* button = CWnd::FromWidget(child);
        if (button == nullptr || button == toolBar_.get())
            continue;
        const UINT id = UINT(button->GetDlgCtrlID());
        // The built-in buttons are handled by the switch in OnCommand rather than by the command
        // table, so no update handler is asked about them and they keep their state.
        if (std::find(std::begin(builtIn), std::end(builtIn), id) != std::end(builtIn))
            continue;
        CCmdUI ui;
        ui.m_nID = id;
        ui.DoUpdate(this, TRUE);
        button->EnableWindow(ui.enabled ? TRUE : FALSE);
    }
}

void CPreviewView::OnPreviewPrint() {
    printAfterClose_ = true;
    OnPreviewClose();
}

void CPreviewView::OnZoomIn() {
    if (preview_)
        preview_->zoomIn();
}

void CPreviewView::OnZoomOut() {
    if (preview_)
        preview_->zoomOut();
}

void CPreviewView::OnPreviewClose() {
    if (m_hWnd)
        DestroyWindow();
}

BOOL CPreviewView::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    // A subclass's own command first, then the built-in buttons.
    if (OnCmdMsg(id, CN_COMMAND, nullptr)) {
        // A subclass's command may change which of its buttons apply, so their states are worked
        // out again.
        UpdateToolBar();
        return TRUE;
    }
    switch (id) {
    case AFX_ID_PREVIEW_PRINT:
        OnPreviewPrint();
        return TRUE;
    case AFX_ID_PREVIEW_ZOOMIN:
        OnZoomIn();
        return TRUE;
    case AFX_ID_PREVIEW_ZOOMOUT:
        OnZoomOut();
        return TRUE;
    case AFX_ID_PREVIEW_CLOSE:
        OnPreviewClose();
        return TRUE;
    default:
        return CWnd::OnCommand(wParam, lParam);
    }
}
