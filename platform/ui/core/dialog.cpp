/*
 * Builds dialogs from templates, runs them modally or modelessly, and serves the item calls of the
 * Win32 dialog API. createFromTemplate makes the host widget and arranges the controls in Qt
 * layouts by their order, not by coordinates; DoModal and the Create overloads then send
 * WM_INITDIALOG before showing anything. Commands end in EndDialog, which records the result and
 * hides the dialog, and the modal loop watches for that. A dialog procedure, when set, takes the
 * place of the virtual handlers. The flat functions at the end turn a handle into its window and
 * forward to the members.
 */
#include "platform/ui/core/dialog.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/core/detail.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

using namespace zarn::ui;
using namespace zarn::ui::detail;

namespace {

// BS_PUSHBUTTON and BS_DEFPUSHBUTTON are the two lowest button types, so one comparison covers
// both and leaves out check boxes, radio buttons and group boxes.
bool isPushButton(const ControlTemplate& t) {
    return QString::fromStdString(t.kind).compare(kButtonClass, Qt::CaseInsensitive) == 0 &&
           (t.style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON;
}

bool isLabel(const ControlTemplate& t) {
    return QString::fromStdString(t.kind).compare(kStaticClass, Qt::CaseInsensitive) == 0;
}

bool isKind(const ControlTemplate& t, const char* kind) {
    return QString::fromStdString(t.kind).compare(kind, Qt::CaseInsensitive) == 0;
}

bool takesLabel(const ControlTemplate& t) {
    for (const char* k :
         {kEditClass, kComboBoxClass, kUpDownClass, kIpAddressClass, kProgressClass}) {
        if (QString::fromStdString(t.kind).compare(k, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isGroupBox(const ControlTemplate& t) {
    return QString::fromStdString(t.kind).compare(kButtonClass, Qt::CaseInsensitive) == 0 &&
           (t.style & BS_TYPEMASK) == BS_GROUPBOX;
}

// The buttons that end the dialog belong to no group.
bool closesDialog(const ControlTemplate& t) {
    return isPushButton(t) && (t.id == IDOK || t.id == IDCANCEL);
}

// A static text that names the value after it ("Version:").
bool isCaption(const ControlTemplate& t) {
    return isLabel(t) && QString::fromStdString(t.text).trimmed().endsWith(':');
}

bool isRadio(const ControlTemplate& t) {
    DWORD kind = t.style & BS_TYPEMASK;
    return QString::fromStdString(t.kind).compare(kButtonClass, Qt::CaseInsensitive) == 0 &&
           (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON);
}

} // namespace

CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parentWnd_(parent) {}
// The pointer may carry a numeric id instead of a string, as MAKEINTRESOURCE makes it, so it must
// be tested before it is read as text.
CDialog::CDialog(const char* templateName, CWnd* parent) : parentWnd_(parent) {
    if (IS_INTRESOURCE(templateName))
        templateId_ = UINT(reinterpret_cast<uintptr_t>(templateName));
    else
        templateName_ = templateName;
}

CDialog::~CDialog() {
    setOwnsObject(false); // being deleted already
    if (m_hWnd != nullptr)
        DestroyWindow();
}

// A name wins over an id, so code that switches to an id has to clear the name, as Create does.
const DialogTemplate* CDialog::findTemplate() const {
    return FindDialogTemplate(module_, templateName_.empty() ? MAKEINTRESOURCE(templateId_)
                                                             : templateName_.c_str());
}

// Makes one pass over the controls. `layout` is where the next control goes, `row` is a horizontal
// row still open for more, and `pendingLabel` is a label waiting for its field. Template order
// therefore decides both the look and which label names which field.
BOOL CDialog::createFromTemplate(const DialogTemplate& tmpl, CWnd* parent) {
    bool child = (tmpl.style & WS_CHILD) != 0;
    QWidget* qtParent = parent != nullptr ? parent->clientWidget() : nullptr;
    auto* dialog = new DialogWidget(this, qtParent);
    // A QDialog is a top-level window by default, even with a parent; plain widget flags embed it
    // in the parent instead.
    if (child)
        dialog->setWindowFlags(Qt::Widget);
    dialog->setWindowTitle(QString::fromStdString(tmpl.caption));
    dialog->setAccessibleName(QString::fromStdString(tmpl.caption));
    attachWidget(dialog, dialog, "#32770", tmpl.style, 0);
    // Controls go into the dialog's column, or into the frame of the group box before them.
    auto* column = new QVBoxLayout(dialog);
    QVBoxLayout* layout = column;
    QHBoxLayout* row = nullptr;
    QLabel* pendingLabel = nullptr;
    QButtonGroup* radios = nullptr;
    QWidget* lastEdit = nullptr;
    QBoxLayout* lastEditLayout = nullptr;
    for (size_t i = 0; i < tmpl.controls.size(); ++i) {
        const ControlTemplate& t = tmpl.controls[i];
        const ControlTemplate* next =
            i + 1 < tmpl.controls.size() ? &tmpl.controls[i + 1] : nullptr;
        std::unique_ptr<CControl> control = createControl(t, this, dialog);
        QWidget* w = control->widget();
        if (isRadio(t)) {
            // A group starts at the first radio button or at one with WS_GROUP. Any control that
            // is neither a radio nor a push button ends it: radio, radio, edit, radio gives two
            // groups, so the last button does not clear the first two.
            if (radios == nullptr || (t.style & WS_GROUP)) {
                radios = new QButtonGroup(dialog);
                radios->setExclusive(true);
            }
            radios->addButton(static_cast<QRadioButton*>(w));
        } else if (!isPushButton(t)) {
            radios = nullptr;
        }
        // Controls after a group box go inside it until another group box or an OK or Cancel
        // button comes. Boxes are added to the dialog's column, so they never nest.
        if (isGroupBox(t)) {
            column->addWidget(w);
            layout = new QVBoxLayout(w);
            row = nullptr;
            pendingLabel = nullptr;
            controls_.push_back(std::move(control));
            continue;
        }
        // OK and Cancel leave the group box and go back to the dialog's column, where the controls
        // after them stay too.
        if (closesDialog(t) && layout != column) {
            layout = column;
            row = nullptr;
        }
        // An up-down right after an edit is its buddy and sits at the edit's right.
        if (isKind(t, kUpDownClass) && lastEdit != nullptr && i > 0 &&
            isKind(tmpl.controls[i - 1], kEditClass) && pendingLabel == nullptr) {
            // An edit with a label already sits in a horizontal row, so the up-down just joins
            // that row.
            if (auto* beside = qobject_cast<QHBoxLayout*>(lastEditLayout)) {
                beside->addWidget(w);
            } else if (auto* stack = qobject_cast<QVBoxLayout*>(lastEditLayout);
                       stack != nullptr && stack->indexOf(lastEdit) >= 0) {
                // An edit without a label stands alone in a vertical layout. It is taken out and
                // put back with the up-down as a pair at the same index: an edit at index 2 gives
                // a pair at index 2, and the controls around it keep their order.
                const int at = stack->indexOf(lastEdit);
                stack->removeWidget(lastEdit);
                auto* pair = new QHBoxLayout;
                pair->addWidget(lastEdit, 1);
                pair->addWidget(w);
                stack->insertLayout(at, pair);
            } else {
                layout->addWidget(w);
            }
            lastEdit = nullptr;
            row = nullptr;
            controls_.push_back(std::move(control));
            continue;
        }
        lastEdit = isKind(t, kEditClass) ? w : nullptr;
        // Must be worked out before the branches below reset `pendingLabel` and `row`: a pending
        // label means this control is about to join the label's row.
        lastEditLayout = pendingLabel != nullptr ? static_cast<QBoxLayout*>(row) : layout;
        // A label and the field after it share a row; the field is named by the label. A
        // caption shares its row with the value shown after it.
        if (isLabel(t) && next != nullptr &&
            (takesLabel(*next) || (isCaption(t) && isLabel(*next)))) {
            row = new QHBoxLayout;
            layout->addLayout(row);
            row->addWidget(w);
            pendingLabel = qobject_cast<QLabel*>(w);
        } else if (pendingLabel != nullptr) {
            row->addWidget(w, 1);
            // The buddy lets the label's mnemonic move the focus to the field. The accessible name
            // drops the mnemonic mark, so "&Host:" is announced as "Host:". A value that is itself
            // a label gets neither.
            if (!isLabel(t)) {
                pendingLabel->setBuddy(w);
                w->setAccessibleName(pendingLabel->text().remove('&'));
            }
            pendingLabel = nullptr;
            row = nullptr;
        } else if (isPushButton(t)) {
            // Push buttons that follow one another share a row, so OK and Cancel stand side by
            // side.
            if (row == nullptr) {
                row = new QHBoxLayout;
                layout->addLayout(row);
            }
            row->addWidget(w);
        } else {
            row = nullptr;
            layout->addWidget(w);
        }
        // Only push buttons and a label still waiting for its field may leave a row open; after
        // anything else the next button starts a new one.
        if (!isPushButton(t) && pendingLabel == nullptr)
            row = nullptr;
        controls_.push_back(std::move(control));
    }
    // The template size is a minimum: a width of 200 with a layout that needs 260 gives 260, so no
    // control is cut off.
    if (tmpl.width > 0 || tmpl.height > 0)
        dialog->resize(std::max(tmpl.width, dialog->sizeHint().width()),
                       std::max(tmpl.height, dialog->sizeHint().height()));
    else
        dialog->resize(dialog->sizeHint());
    return TRUE;
}

// Answers -1 when the template is not found or the window cannot be made; otherwise the value
// given to EndDialog.
intptr_t CDialog::DoModal() {
    const DialogTemplate* tmpl = findTemplate();
    if (tmpl == nullptr)
        return -1;
    CWnd* parent = parentWnd_ != nullptr ? parentWnd_ : AfxGetMainWnd();
    // Works on a copy, because the template found is shared and const; without WS_CHILD the dialog
    // becomes a window of its own.
    DialogTemplate popup = *tmpl;
    popup.style &= ~WS_CHILD;
    if (!createFromTemplate(popup, parent))
        return -1;
    modal_ = true;
    ended_ = false;
    // Handlers may destroy the window while the dialog runs, so the handle is kept here and tested
    // with IsWindow instead of relying on the member.
    HWND self = m_hWnd;
    LRESULT focusDefault = WindowProc(WM_INITDIALOG, 0, initParam_);
    (void)focusDefault;
    // If WM_INITDIALOG already ended the dialog, it is never shown and the loop does not run.
    if (IsWindow(self) && !ended_) {
        // Qt applies a change of modality only when a window is next shown, so this has to come
        // before show().
        widget()->setWindowModality(Qt::ApplicationModal);
        widget()->show();
        RunModalLoopUntil([this, self] { return ended_ || !IsWindow(self); });
    }
    // Read before DestroyWindow, so that nothing running while the window goes can change the
    // answer.
    int result = result_;
    modal_ = false;
    if (IsWindow(self))
        DestroyWindow();
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    templateId_ = templateId;
    // findTemplate prefers a name, so one left from the constructor would hide the new id.
    templateName_.clear();
    parentWnd_ = parent;
    const DialogTemplate* tmpl = findTemplate();
    if (tmpl == nullptr || !createFromTemplate(*tmpl, parent))
        return FALSE;
    HWND self = m_hWnd;
    WindowProc(WM_INITDIALOG, 0, initParam_);
    // WM_INITDIALOG may have destroyed the window; nothing may touch it after that.
    if (!IsWindow(self))
        return FALSE;
    if (tmpl->style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CDialog::Create(const char* templateName, CWnd* parent) {
    if (IS_INTRESOURCE(templateName))
        return Create(UINT(reinterpret_cast<uintptr_t>(templateName)), parent);
    templateName_ = templateName;
    templateId_ = 0;
    parentWnd_ = parent;
    const DialogTemplate* tmpl = findTemplate();
    if (tmpl == nullptr || !createFromTemplate(*tmpl, parent))
        return FALSE;
    HWND self = m_hWnd;
    WindowProc(WM_INITDIALOG, 0, initParam_);
    if (IsWindow(self) && (tmpl->style & WS_VISIBLE))
        ShowWindow(SW_SHOW);
    return IsWindow(self);
}

// Only hides the widget; the window stays alive. DoModal destroys it once its loop sees `ended_`,
// and the flat EndDialog destroys a modeless one. A modeless dialog ended through this member
// alone stays hidden but alive.
void CDialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    if (widget() != nullptr)
        widget()->hide();
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}
void CDialog::OnOK() {
    EndDialog(IDOK);
}
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}
void CDialog::OnClose() {
    if (dialogProc_ != nullptr) {
        Default();
        return;
    }
    // Closing takes the same path as the Cancel button, so OnCommand and then OnCancel decide
    // whether the dialog ends.
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
}

LRESULT CDialog::callDialogProc(UINT msg, WPARAM w, LPARAM l, bool& handled) {
    intptr_t r = dialogProc_(m_hWnd, msg, w, l);
    handled = r != 0;
    return r;
}

LRESULT CDialog::DefWindowProc(UINT msg, WPARAM w, LPARAM l) {
    // The procedure is asked first, but WM_NCDESTROY bypasses it and goes straight to the base
    // class.
    if (dialogProc_ != nullptr && msg != WM_NCDESTROY) {
        bool handled = false;
        LRESULT r = callDialogProc(msg, w, l, handled);
        // For WM_INITDIALOG even a zero answer is final, so OnInitDialog does not run for a dialog
        // with a procedure.
        if (handled || msg == WM_INITDIALOG)
            return r;
        // A close the procedure did not handle comes back to it as an IDCANCEL command.
        if (msg == WM_CLOSE) {
            SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return 0;
        }
        if (msg == WM_COMMAND)
            return 0;
    }
    if (msg == WM_INITDIALOG)
        return OnInitDialog();
    return CWnd::DefWindowProc(msg, w, l);
}

BOOL CDialog::OnCommand(WPARAM w, LPARAM l) {
    if (dialogProc_ != nullptr)
        return FALSE; // the procedure sees it through DefWindowProc
    UINT id = LOWORD(w);
    // The base class goes first, so a command it handles for IDOK or IDCANCEL replaces OnOK or
    // OnCancel.
    if (CWnd::OnCommand(w, l))
        return TRUE;
    // A zero `l` means the command came without a control, as OnClose sends it. With a control,
    // only a click counts; its other notifications do not end the dialog.
    if (id == IDOK && (l == 0 || HIWORD(w) == BN_CLICKED)) {
        OnOK();
        return TRUE;
    }
    if (id == IDCANCEL && (l == 0 || HIWORD(w) == BN_CLICKED)) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (control != nullptr && control->widget() != nullptr)
        control->widget()->setFocus(Qt::TabFocusReason);
}

void CDialog::NextDlgCtrl() const {
    if (QWidget* focus = widget() ? widget()->focusWidget() : nullptr)
        focus->nextInFocusChain()->setFocus(Qt::TabFocusReason);
}

// Dialog items on any window --------------------------------------------------------------

void CWnd::SetDlgItemText(int id, const char* text) {
    if (CWnd* c = GetDlgItem(id))
        c->SendMessage(WM_SETTEXT, 0, LPARAM(text));
}

// For a missing control the buffer still becomes an empty string, provided it has room for the
// terminator.
int CWnd::GetDlgItemText(int id, char* buffer, int size) const {
    CWnd* c = GetDlgItem(id);
    if (c == nullptr) {
        if (buffer != nullptr && size > 0)
            *buffer = 0;
        return 0;
    }
    return int(c->SendMessage(WM_GETTEXT, WPARAM(size), LPARAM(buffer)));
}

std::string CWnd::GetDlgItemText(int id) const {
    CWnd* c = GetDlgItem(id);
    if (c == nullptr)
        return {};
    auto length = size_t(c->SendMessage(WM_GETTEXTLENGTH));
    // WM_GETTEXT counts the terminator in the size, hence the extra byte: "Host" has length 4 and
    // needs a buffer of 5. The resize below cuts the string back to the text itself.
    std::string text(length + 1, '\0');
    c->SendMessage(WM_GETTEXT, WPARAM(text.size()), LPARAM(text.data()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) {
    // The same bits read two ways: 0xFFFFFFFF gives "-1" when signed and "4294967295" when not.
    std::string text = isSigned ? std::to_string(int(value)) : std::to_string(value);
    SetDlgItemText(id, text.c_str());
}

// The whole text must be one decimal number, with spaces allowed around it: " 42 " gives 42, while
// "42x" and an empty text give 0 with `translated` FALSE. Since 0 is also a valid value, callers
// that care must pass `translated`.
UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
    std::string text = GetDlgItemText(id);
    const char* begin = text.c_str();
    while (*begin == ' ')
        ++begin;
    char* end = nullptr;
    long long v =
        isSigned ? std::strtoll(begin, &end, 10) : (long long)std::strtoull(begin, &end, 10);
    bool ok = end != begin && end != nullptr;
    while (ok && *end == ' ')
        ++end;
    // strtoull accepts a minus sign and wraps the value around, so "-18446744073709551615" would
    // read as 1; the sign is therefore refused by itself.
    ok = ok && *end == 0 && !(!isSigned && *begin == '-');
    // Parsing in 64 bits makes values beyond 32 bits visible here, so "2147483648" fails as signed
    // but passes as unsigned.
    if (ok && isSigned)
        ok = v >= INT32_MIN && v <= INT32_MAX;
    if (ok && !isSigned)
        ok = v >= 0 && v <= UINT32_MAX;
    if (translated != nullptr)
        *translated = ok ? TRUE : FALSE;
    // A negative value comes back as its unsigned bits, -5 as 4294967291; a cast to int restores
    // it.
    return ok ? UINT(v) : 0;
}

void CWnd::CheckDlgButton(int id, UINT check) {
    if (CWnd* c = GetDlgItem(id))
        c->SendMessage(BM_SETCHECK, check);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
    CWnd* c = GetDlgItem(id);
    return c == nullptr ? 0 : UINT(c->SendMessage(BM_GETCHECK));
}

// The range includes both ends, and ids without a control are skipped. With 10, 12 and 11, the
// buttons 10 and 12 are cleared and 11 is checked.
void CWnd::CheckRadioButton(int first, int last, int check) {
    for (int id = first; id <= last; ++id)
        CheckDlgButton(id, id == check ? BST_CHECKED : BST_UNCHECKED);
}

LRESULT CWnd::SendDlgItemMessage(int id, UINT msg, WPARAM w, LPARAM l) {
    CWnd* c = GetDlgItem(id);
    return c == nullptr ? 0 : c->SendMessage(msg, w, l);
}

// Flat functions -------------------------------------------------------------------------------

namespace {

// Gives null also for a live window that is not a dialog, so callers need only one test.
CDialog* dialogOf(HWND hwnd) {
    return dynamic_cast<CDialog*>(CWnd::FromHandle(hwnd));
}

} // namespace

intptr_t DialogBoxParam(HINSTANCE module, const char* name, HWND parent, DLGPROC proc,
                        LPARAM param) {
    // The dialog can live on the stack because DoModal returns only after the window is gone.
    CDialog dialog(name, CWnd::FromHandle(parent));
    dialog.setResourceModule(module);
    dialog.setDialogProcedure(proc, param);
    return dialog.DoModal();
}

HWND CreateDialogParam(HINSTANCE module, const char* name, HWND parent, DLGPROC proc,
                       LPARAM param) {
    auto* dialog = new CDialog(name, CWnd::FromHandle(parent));
    // The caller gets only a handle, so the object has to go away with its window.
    dialog->setOwnsObject(true);
    dialog->setResourceModule(module);
    dialog->setDialogProcedure(proc, param);
    if (!dialog->Create(name, CWnd::FromHandle(parent))) {
        if (dialog->m_hWnd == nullptr)
            delete dialog;
        return nullptr;
    }
    return dialog->m_hWnd;
}

BOOL EndDialog(HWND hwnd, intptr_t result) {
    CDialog* d = dialogOf(hwnd);
    if (d == nullptr)
        return FALSE;
    d->EndDialog(int(result));
    // A modal dialog is left for DoModal to destroy, since its loop is still running. A modeless
    // one may delete its object along with the window, so `d` must not be used after this.
    if (!d->isModal())
        d->DestroyWindow();
    return TRUE;
}

// Looks up the window as `w_` and returns `fallback` for a handle that has none. `expr` may be
// several statements and has to return by itself, or the function would run off its end; a comma
// outside parentheses would split it into two macro arguments.
#define ZARN_WITH_DIALOG(hwnd, fallback, expr)                                                     \
    do {                                                                                           \
        CWnd* w_ = CWnd::FromHandle(hwnd);                                                         \
        if (w_ == nullptr)                                                                         \
            return fallback;                                                                       \
        expr;                                                                                      \
    } while (0)

BOOL SetDlgItemText(HWND h, int id, const char* t) {
    // The set itself reports nothing, so the answer comes from whether the item exists.
    ZARN_WITH_DIALOG(h, FALSE, w_->SetDlgItemText(id, t); return w_->GetDlgItem(id) != nullptr);
}
UINT GetDlgItemText(HWND h, int id, char* b, int n) {
    ZARN_WITH_DIALOG(h, 0, return UINT(w_->GetDlgItemText(id, b, n)));
}
BOOL SetDlgItemInt(HWND h, int id, UINT v, BOOL s) {
    ZARN_WITH_DIALOG(h, FALSE, w_->SetDlgItemInt(id, v, s); return TRUE);
}
UINT GetDlgItemInt(HWND h, int id, BOOL* ok, BOOL s) {
    ZARN_WITH_DIALOG(h, 0, return w_->GetDlgItemInt(id, ok, s));
}
BOOL CheckDlgButton(HWND h, int id, UINT c) {
    ZARN_WITH_DIALOG(h, FALSE, w_->CheckDlgButton(id, c); return TRUE);
}
UINT IsDlgButtonChecked(HWND h, int id) {
    ZARN_WITH_DIALOG(h, 0, return w_->IsDlgButtonChecked(id));
}
BOOL CheckRadioButton(HWND h, int f, int l, int c) {
    ZARN_WITH_DIALOG(h, FALSE, w_->CheckRadioButton(f, l, c); return TRUE);
}
LRESULT SendDlgItemMessage(HWND h, int id, UINT m, WPARAM w, LPARAM l) {
    ZARN_WITH_DIALOG(h, 0, return w_->SendDlgItemMessage(id, m, w, l));
}
