#pragma once
// A view that shows a form (a child dialog from a template) and gives the form's edits the
// clipboard commands: Copy and Cut with a selection, Paste into a writable edit when the
// clipboard holds text, Undo and Redo when the edit can.

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/docview.h"

#include <memory>

class QLineEdit;
class QPoint;

class CFormView_WithEdit : public CView {
public:
    explicit CFormView_WithEdit(UINT formId);
    ~CFormView_WithEdit() override;

    BOOL CreateView(CFrameWnd* frame, UINT id = AFX_IDW_PANE_FIRST) override;
    void OnDraw(CDC*) override {}
    CDialog* form() const { return form_.get(); }
    CWnd* GetDlgItem(int id) const { return form_ ? form_->GetDlgItem(id) : nullptr; }
    // The form's notifications reach the view's handlers.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    class FormPage;
    QLineEdit* focusedEdit() const;
    void showEditMenu(QLineEdit* edit, const QPoint& at);
    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();
    void OnEditUndo();
    void OnEditRedo();
    void OnUpdateEditCopyCut(CCmdUI* ui);
    void OnUpdateEditPaste(CCmdUI* ui);
    void OnUpdateEditUndo(CCmdUI* ui);
    void OnUpdateEditRedo(CCmdUI* ui);

    UINT formId_;
    std::unique_ptr<CDialog> form_;
};
