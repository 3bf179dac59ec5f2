/*
 * Hosts a dialog template as a child page filling a view, and runs the edit commands on whichever
 * line edit of that page has the focus. The page sends its commands and notifications to the view
 * that owns it, so handlers registered on the view serve the form's controls. Commands and their
 * enabling both start from the focused edit, which is looked up afresh each time and never stored.
 * A right click therefore has to move the focus before the menu is brought up to date.
 */
#include "util/zarnviewer/form_view_with_edit.h"

#include "platform/ui/core/menu.h"
#include "util/zarnviewer/zarnviewer_ids.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>

using namespace zarn::zarnviewer;

// The dialog behind the form. It keeps a plain pointer to the view, which owns it through form_,
// so the view must outlive it.
class CFormView_WithEdit::FormPage : public CDialog {
public:
    explicit FormPage(CFormView_WithEdit* owner) : owner_(owner) {}
    BOOL OnCommand(WPARAM w, LPARAM l) override {
        // The view gets the first chance, and the dialog's own handling runs if the view answers
        // FALSE. The qualified call goes straight to CWnd's version and passes by the view's
        // override.
        return owner_->CWnd::OnCommand(w, l) || CDialog::OnCommand(w, l);
    }
    BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* result) override {
        // Unlike commands, notifications have no fallback to the dialog: the view's answer is
        // final.
        return owner_->CWnd::OnNotify(w, l, result);
    }
    // A form has no OK or Cancel: Enter and Esc leave it open.
    void OnOK() override {}
    void OnCancel() override {}

private:
    CFormView_WithEdit* owner_;
};

CFormView_WithEdit::CFormView_WithEdit(UINT formId) : formId_(formId) {
    onCommand(ID_EDIT_COPY, &CFormView_WithEdit::OnEditCopy);
    onCommand(ID_EDIT_CUT, &CFormView_WithEdit::OnEditCut);
    onCommand(ID_EDIT_PASTE, &CFormView_WithEdit::OnEditPaste);
    onCommand(ID_EDIT_UNDO, &CFormView_WithEdit::OnEditUndo);
    onCommand(ID_EDIT_REDO, &CFormView_WithEdit::OnEditRedo);
    onUpdateCommandUI(ID_EDIT_COPY, &CFormView_WithEdit::OnUpdateEditCopyCut);
    onUpdateCommandUI(ID_EDIT_CUT, &CFormView_WithEdit::OnUpdateEditCopyCut);
    onUpdateCommandUI(ID_EDIT_PASTE, &CFormView_WithEdit::OnUpdateEditPaste);
    onUpdateCommandUI(ID_EDIT_UNDO, &CFormView_WithEdit::OnUpdateEditUndo);
    onUpdateCommandUI(ID_EDIT_REDO, &CFormView_WithEdit::OnUpdateEditRedo);
}

CFormView_WithEdit::~CFormView_WithEdit() = default;

// The base view must exist first, since it provides the client widget that receives the page. A
// failure at either creation step answers FALSE.
BOOL CFormView_WithEdit::CreateView(CFrameWnd* frame, UINT id) {
    if (!CView::CreateView(frame, id))
        return FALSE;
    form_ = std::make_unique<FormPage>(this);
    if (!form_->Create(formId_, this))
        return FALSE;
    if (QWidget* page = form_->widget()) {
        // A widget can have one layout, so an existing one is reused. The new layout belongs to
        // the client widget, which deletes it.
        if (clientWidget()->layout() == nullptr)
            new QVBoxLayout(clientWidget());
        clientWidget()->layout()->setContentsMargins(0, 0, 0, 0);
        clientWidget()->layout()->addWidget(page);
        // The form covers the view in the colours of the application's look.
        page->setAutoFillBackground(true);
        page->show();
        // The edits open the program's edit menu on a right click.
        for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
            edit->setContextMenuPolicy(Qt::CustomContextMenu);
            // The edit is also the connection's context object, so the connection ends when the
            // edit is destroyed and the captured pointer is not used after that.
            QObject::connect(edit, &QWidget::customContextMenuRequested, edit,
                             [this, edit](const QPoint& at) { showEditMenu(edit, at); });
        }
    }
    return TRUE;
}

BOOL CFormView_WithEdit::OnCommand(WPARAM w, LPARAM l) {
    return CView::OnCommand(w, l);
}

BOOL CFormView_WithEdit::OnNotify(WPARAM w, LPARAM l, LRESULT* result) {
    return CView::OnNotify(w, l, result);
}

void CFormView_WithEdit::showEditMenu(QLineEdit* edit, const QPoint& at) {
    // Focus goes first because the update handlers and the commands find their edit through
    // focusedEdit(). Without this, the menu would act on the edit focused before the click.
    edit->setFocus(Qt::MouseFocusReason);
    CMenu menu;
    if (!menu.LoadMenu(IDR_POPUP_EDIT))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    CFrameWnd* frame = GetParentFrame();
    if (popup == nullptr || frame == nullptr)
        return;
    // Each item is updated through the frame before the menu opens, so its state fits the edit
    // just clicked.
    for (QAction* item : popup->commandActions()) {
        CCmdUI ui;
        ui.m_nID = item->data().toUInt();
        ui.action = item;
        ui.DoUpdate(frame, TRUE);
    }
    const QPoint global = edit->mapToGlobal(at);
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, global.x(), global.y(), frame);
}

// The edit of the form that holds the keyboard focus.
QLineEdit* CFormView_WithEdit::focusedEdit() const {
    // The cast gives null when nothing, or something other than a line edit, has the focus. The
    // ancestor test then turns away line edits outside this form, such as one in a docked pane.
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (edit == nullptr || form_ == nullptr || form_->widget() == nullptr ||
        !form_->widget()->isAncestorOf(edit))
        return nullptr;
    return edit;
}

// This and the four commands below do nothing when no edit of the form has the focus.
void CFormView_WithEdit::OnEditCopy() {
    if (QLineEdit* e = focusedEdit())
        e->copy();
}
void CFormView_WithEdit::OnEditCut() {
    if (QLineEdit* e = focusedEdit())
        e->cut();
}
void CFormView_WithEdit::OnEditPaste() {
    if (QLineEdit* e = focusedEdit())
        e->paste();
}
void CFormView_WithEdit::OnEditUndo() {
    if (QLineEdit* e = focusedEdit())
        e->undo();
}
void CFormView_WithEdit::OnEditRedo() {
    if (QLineEdit* e = focusedEdit())
        e->redo();
}

void CFormView_WithEdit::OnUpdateEditCopyCut(CCmdUI* ui) {
    QLineEdit* e = focusedEdit();
    ui->Enable(e != nullptr && e->hasSelectedText());
}
// The clipboard may give no data object at all, so that is tested before asking for text.
void CFormView_WithEdit::OnUpdateEditPaste(CCmdUI* ui) {
    QLineEdit* e = focusedEdit();
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    ui->Enable(e != nullptr && !e->isReadOnly() && clip != nullptr && clip->hasText());
}
void CFormView_WithEdit::OnUpdateEditUndo(CCmdUI* ui) {
    QLineEdit* e = focusedEdit();
    ui->Enable(e != nullptr && e->isUndoAvailable());
}
void CFormView_WithEdit::OnUpdateEditRedo(CCmdUI* ui) {
    QLineEdit* e = focusedEdit();
    ui->Enable(e != nullptr && e->isRedoAvailable());
}
