/*
 * Presents Qt widgets as window controls that are driven by messages and report to their parent
 * window. createControl picks the widget from the template's class name and connects its signals
 * to notifyCommand or notify on the wrapper, which send WM_COMMAND or WM_NOTIFY. Messages to a
 * control reach its DefWindowProc, which turns them into Qt calls and passes the rest on to
 * CControl and then CWnd. Changes made by the program in lists, combos, trees and tabs run with
 * signals blocked, while the user... methods act as a user would, so the owner is told.
 */
#include "platform/ui/core/controls.h"

#include "platform/ui/core/date_time_ctrl.h"
#include "platform/ui/core/scroll_bar.h"
#include "platform/ui/core/track_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTreeView>
#include <QTreeWidget>
#include <cstring>

namespace {

// A null pointer reads as an empty string, so a WM_SETTEXT without text clears the control.
QString fromText(const char* text) {
    return QString::fromLocal8Bit(text == nullptr ? "" : text);
}

// Accessible names leave out the mnemonic marks.
QString plainText(QString text) {
    // A doubled ampersand stands for a literal one, so it is parked as a control character while
    // the single marks are removed: "Save && E&xit" ends as "Save & Exit".
    text.replace("&&", "\x01");
    text.remove('&');
    text.replace("\x01", "&");
    return text;
}

// Without a buffer, or with no room, answers the full length in bytes. Otherwise copies at most
// size - 1 bytes, adds the terminator and answers the bytes copied without it: "Apply" into 4
// bytes gives "App" and 3. Lengths are local 8-bit bytes, not characters.
int copyText(const QString& text, char* buffer, int size) {
    QByteArray bytes = text.toLocal8Bit();
    if (buffer == nullptr || size <= 0)
        return int(bytes.size());
    int n = std::min<int>(int(bytes.size()), size - 1);
    std::memcpy(buffer, bytes.constData(), size_t(n));
    buffer[n] = 0;
    return n;
}

// Window class names compare without regard to case, so a template may spell them either way.
bool sameKind(const std::string& kind, const char* name) {
    return QString::fromStdString(kind).compare(name, Qt::CaseInsensitive) == 0;
}

// The role under which combos, list boxes, list views and trees keep the caller's item data,
// stored as quintptr. An item that never got any reads back as 0.
constexpr int kItemDataRole = Qt::UserRole + 1;

// Offers every cell to the list's drawCell first and paints it the standard way when there is no
// such callback or it answers false. The list pointer is borrowed, so the control has to live as
// long as the view can paint.
class OwnerDrawDelegate : public QStyledItemDelegate {
public:
    OwnerDrawDelegate(CListCtrl* list, QObject* parent)
        : QStyledItemDelegate(parent), list_(list) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (list_->drawCell && list_->drawCell(p, option.rect, index.row(), index.column()))
            return;
        QStyledItemDelegate::paint(p, option, index);
    }

private:
    CListCtrl* list_;
};

// What assistive technology sees of a radio button or a check box: its own role, its checked
// state, and actions that choose it as a click of the mouse does, so the owner hears of it
// (BN_CLICKED) whichever way the user chose.
class ChoiceButtonAccessible : public QAccessibleWidget {
public:
    ChoiceButtonAccessible(QAbstractButton* button, QAccessible::Role role)
        : QAccessibleWidget(button, role) {}

    QString text(QAccessible::Text kind) const override {
        QString s = QAccessibleWidget::text(kind);
        // An explicitly set accessible name wins; the caption, without its mnemonic marks, only
        // fills in for a missing one.
        if (kind == QAccessible::Name && s.isEmpty())
            s = plainText(button()->text());
        return s;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        // A partially checked box also answers true to isChecked(), so the mixed state has to be
        // added for a reader to tell the two apart.
        if (auto* box = qobject_cast<QCheckBox*>(button());
            box != nullptr && box->checkState() == Qt::PartiallyChecked)
            s.checkStateMixed = true;
        s.pressed = button()->isDown();
        return s;
    }
    // A disabled button offers no action of its own. A radio button lists press ahead of toggle,
    // and both lead to the same click in doAction.
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            if (role() == QAccessible::RadioButton)
                names << pressAction();
            names << toggleAction();
        }
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != pressAction() && name != toggleAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // A radio button that is chosen already stays chosen, as under the mouse.
        if (widget()->isEnabled())
            button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Called by Qt with a class name for objects that need an accessible interface. Null leaves the
// object to other factories, so push buttons keep Qt's own interface.
QAccessibleInterface* choiceButtonAccessible(const QString& className, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button == nullptr)
        return nullptr;
    if (className == QLatin1String("QRadioButton"))
        return new ChoiceButtonAccessible(button, QAccessible::RadioButton);
    if (className == QLatin1String("QCheckBox"))
        return new ChoiceButtonAccessible(button, QAccessible::CheckBox);
    return nullptr;
}

} // namespace

// Base -------------------------------------------------------------------------------------

QString CControl::controlText() const {
    // The widget types are tried in turn, and anything else answers its accessible name. Label,
    // button and group box texts keep their mnemonic marks, whereas the accessible name has lost
    // them. Controls whose text is a number override this.
    QWidget* w = widget();
    if (w == nullptr)
        return {};
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title();
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return line->text();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    return w->accessibleName();
}
// The base class refuses every user action. False tells the caller that the control does not take
// this kind of change; the classes that do override the method.
bool CControl::userSetText(const QString&) {
    return false;
}
bool CControl::userSetCheck(bool) {
    return false;
}
bool CControl::userSelect(int) {
    return false;
}
bool CControl::userClick() {
    return false;
}

// Sent synchronously, so the parent's handler has finished when this returns. The control id goes
// in the low word and the code in the high word: id 5 with code 3 gives 0x00030005. Without a
// parent the notification is dropped.
void CControl::notifyCommand(UINT code) {
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code),
                            reinterpret_cast<LPARAM>(m_hWnd));
}

// Fills in the sender fields of the caller's header, or of a local one when only a code is sent.
// The header lives on the stack, so the parent must not keep the pointer after it returns. The
// parent's answer is passed back, which lets TCN_SELCHANGING refuse a change; without a parent it
// is 0.
LRESULT CControl::notify(UINT code, NMHDR* header) {
    NMHDR plain;
    NMHDR* h = header != nullptr ? header : &plain;
    h->hwndFrom = m_hWnd;
    h->idFrom = uintptr_t(GetDlgCtrlID());
    h->code = code;
    CWnd* parent = GetParent();
    return parent == nullptr ? 0
                             : parent->SendMessage(WM_NOTIFY, WPARAM(GetDlgCtrlID()),
                                                   reinterpret_cast<LPARAM>(h));
}

void CControl::setAccessibleText(const QString& text) {
    if (QWidget* w = widget())
        w->setAccessibleName(plainText(text));
}

// Last stop for text messages that a derived class did not handle. Reading goes through the
// virtual controlText, so a progress bar answers its position here without handling WM_GETTEXT
// itself.
LRESULT CControl::DefWindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_SETTEXT:
        if (auto* label = qobject_cast<QLabel*>(widget()))
            label->setText(fromText(reinterpret_cast<const char*>(l)));
        setAccessibleText(fromText(reinterpret_cast<const char*>(l)));
        return TRUE;
    case WM_GETTEXT:
        return copyText(controlText(), reinterpret_cast<char*>(l), int(w));
    case WM_GETTEXTLENGTH:
        return copyText(controlText(), nullptr, 0);
    default:
        return CWnd::DefWindowProc(msg, w, l);
    }
}

// Static -------------------------------------------------------------------------------------

QLabel* CStatic::label() const {
    return qobject_cast<QLabel*>(widget());
}

// Buttons ------------------------------------------------------------------------------------

QAbstractButton* CButton::button() const {
    return qobject_cast<QAbstractButton*>(widget());
}

// Answers -1 for push buttons, group boxes and missing widgets. The partial state is tested first
// because isChecked() is true for it as well.
int CButton::checkedState() const {
    QAbstractButton* b = button();
    if (b == nullptr || !b->isCheckable())
        return -1;
    if (auto* c = qobject_cast<QCheckBox*>(b);
        c != nullptr && c->checkState() == Qt::PartiallyChecked)
        return BST_INDETERMINATE;
    return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

bool CButton::userSetCheck(bool checked) {
    QAbstractButton* b = button();
    if (b == nullptr || !b->isCheckable() || !b->isEnabled())
        return false;
    // Clicks only when the state differs, so a button already in the wanted state sends no further
    // BN_CLICKED and the call still succeeds.
    if (b->isChecked() != checked)
        b->click();
    return true;
}

bool CButton::userClick() {
    QAbstractButton* b = button();
    if (b == nullptr || !b->isEnabled())
        return false;
    // click() emits the same signal as the mouse, so the owner gets BN_CLICKED through the
    // connection made in createControl.
    b->click();
    return true;
}

LRESULT CButton::DefWindowProc(UINT msg, WPARAM w, LPARAM l) {
    QAbstractButton* b = button();
    auto* group = qobject_cast<QGroupBox*>(widget());
    switch (msg) {
    case BM_GETCHECK:
        // checkedState gives -1 for a button without a check, which callers of the message see as
        // 0, unchecked.
        return std::max(checkedState(), 0);
    case BM_SETCHECK:
        if (b != nullptr && b->isCheckable()) {
            QSignalBlocker quiet(b);
            // An exclusive group would refuse to clear its checked button.
            QButtonGroup* g = b->group();
            bool exclusive = g != nullptr && g->exclusive();
            if (exclusive && w == BST_UNCHECKED)
                g->setExclusive(false);
            // A box set to the third state stays tristate afterwards, so the user's later clicks
            // step through the partial state too, even after a plain BM_SETCHECK.
            if (auto* c = qobject_cast<QCheckBox*>(b); c != nullptr && w == BST_INDETERMINATE) {
                c->setTristate(true);
                c->setCheckState(Qt::PartiallyChecked);
            } else {
                // Any value other than BST_CHECKED clears the button, including the third state
                // sent to a radio button.
                b->setChecked(w == BST_CHECKED);
            }
            if (exclusive && w == BST_UNCHECKED)
                g->setExclusive(true);
        }
        return 0;
    case BM_CLICK:
        userClick();
        return 0;
    case WM_SETTEXT:
        if (b != nullptr)
            b->setText(fromText(reinterpret_cast<const char*>(l)));
        if (group != nullptr)
            group->setTitle(fromText(reinterpret_cast<const char*>(l)));
        // The caption set above keeps its mnemonic marks; the base class then stores the plain
        // form as the accessible name.
        return CControl::DefWindowProc(msg, w, l);
    default:
        return CControl::DefWindowProc(msg, w, l);
    }
}

// Edit ---------------------------------------------------------------------------------------

QLineEdit* CEdit::edit() const {
    return qobject_cast<QLineEdit*>(widget());
}

// Refuses where typing would have no effect. The text goes in with signals on, so a real change
// reaches the owner as EN_CHANGE.
bool CEdit::userSetText(const QString& text) {
    QLineEdit* e = edit();
    if (e == nullptr || !e->isEnabled() || e->isReadOnly())
        return false;
    e->setText(text);
    return true;
}

LRESULT CEdit::DefWindowProc(UINT msg, WPARAM w, LPARAM l) {
    QLineEdit* e = edit();
    if (e == nullptr)
        return CControl::DefWindowProc(msg, w, l);
    switch (msg) {
    case WM_SETTEXT:
        e->setText(fromText(reinterpret_cast<const char*>(l))); // gives EN_CHANGE
        return TRUE;
    case WM_GETTEXT:
        return copyText(e->text(), reinterpret_cast<char*>(l), int(w));
    case WM_GETTEXTLENGTH:
        return copyText(e->text(), nullptr, 0);
    case EM_SETREADONLY:
        e->setReadOnly(w != 0);
        return TRUE;
    case EM_LIMITTEXT:
        // Zero lifts the limit back to 32767, the default maximum of QLineEdit. A limit shorter
        // than the present text cuts that text.
        e->setMaxLength(w == 0 ? 32767 : int(w));
        return 0;
    case EM_SETSEL:
        // The message carries start and end, while Qt wants start and length: 2 and 5 become a
        // selection of 3 characters from position 2.
        e->setSelection(int(w), int(l) - int(w));
        return 0;
    default:
        return CControl::DefWindowProc(msg, w, l);
    }
}

// Combo box ------------------------------------------------------------------------------------

QComboBox* CComboBox::combo() const {
    return qobject_cast<QComboBox*>(widget());
}

std::string CComboBox::GetLBText(int index) const {
    QComboBox* c = combo();
    return c == nullptr ? std::string() : c->itemText(index).toLocal8Bit().toStdString();
}

QStringList CComboBox::items() const {
    QStringList out;
    if (QComboBox* c = combo())
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
    return out;
}

// setCurrentIndex does not emit activated, the signal that CBN_SELCHANGE hangs on, so it is
// emitted by hand. Choosing the row that is already current therefore notifies too, as picking it
// from the open list does.
bool CComboBox::userSelect(int index) {
    QComboBox* c = combo();
    if (c == nullptr || !c->isEnabled() || index < 0 || index >= c->count())
        return false;
    c->setCurrentIndex(index);
    emit c->activated(index);
    return true;
}

bool CComboBox::userSetText(const QString& text) {
    QComboBox* c = combo();
    if (c == nullptr)
        return false;
    // Text that matches a row, case included, counts as choosing that row and notifies the owner.
    // Only an editable combo takes other text, and that sends no CBN_SELCHANGE.
    int index = c->findText(text);
    if (index >= 0)
        return userSelect(index);
    if (!c->isEditable())
        return false;
    c->setEditText(text);
    return true;
}

LRESULT CComboBox::DefWindowProc(UINT msg, WPARAM w, LPARAM l) {
    QComboBox* c = combo();
    if (c == nullptr)
        return CControl::DefWindowProc(msg, w, l);
    // Held until the function returns, so no message handled below makes the combo emit a signal
    // to the owner.
    QSignalBlocker quiet(c);
    switch (msg) {
    case CB_ADDSTRING:
        c->addItem(fromText(reinterpret_cast<const char*>(l)));
        return c->count() - 1;
    case CB_INSERTSTRING: {
        // A negative index means append: in a combo of three rows, -1 becomes 3, which is also the
        // index answered.
        int at = int(intptr_t(w)) < 0 ? c->count() : int(w);
        c->insertItem(at, fromText(reinterpret_cast<const char*>(l)));
        return at;
    }
    case CB_DELETESTRING:
        if (int(w) < 0 || int(w) >= c->count())
            return CB_ERR;
        c->removeItem(int(w));
        return c->count();
    case CB_RESETCONTENT:
        c->clear();
        return 0;
    case CB_GETCOUNT:
        return c->count();
    case CB_GETCURSEL:
        return c->currentIndex();
    case CB_SETCURSEL:
        // An index of -1 is the way to clear the selection. It is answered with CB_ERR just like
        // an index past the end, so the caller cannot tell the two apart.
        if (int(intptr_t(w)) < 0 || int(w) >= c->count()) {
            c->setCurrentIndex(-1);
            return CB_ERR;
        }
        c->setCurrentIndex(int(w));
        return int(w);
    case CB_GETITEMDATA:
        if (int(w) < 0 || int(w) >= c->count())
            return CB_ERR;
        return LRESULT(c->itemData(int(w), kItemDataRole).value<quintptr>());
    case CB_SETITEMDATA:
        if (int(w) < 0 || int(w) >= c->count())
            return CB_ERR;
        c->setItemData(int(w), QVariant::fromValue(quintptr(l)), kItemDataRole);
        return 0;
    case CB_GETLBTEXT:
        if (int(w) < 0 || int(w) >= c->count())
            return CB_ERR;
        // The message brings no buffer size, so the figure here is only a ceiling. The caller's
        // buffer must hold the length from CB_GETLBTEXTLEN plus one byte for the terminator.
        return copyText(c->itemText(int(w)), reinterpret_cast<char*>(l), 1 << 20);
    case CB_GETLBTEXTLEN:
        if (int(w) < 0 || int(w) >= c->count())
            return CB_ERR;
        return copyText(c->itemText(int(w)), nullptr, 0);
    // Compares whole strings without regard to case and answers the first match. The search starts
    // at the top each time; wParam is not used as a starting row.
    case CB_FINDSTRINGEXACT: {
        QString text = fromText(reinterpret_cast<const char*>(l));
        for (int i = 0; i < c->count(); ++i) {
            if (c->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
                return i;
        }
        return CB_ERR;
    }
    case WM_SETTEXT:
        if (c->isEditable())
            c->setEditText(fromText(reinterpret_cast<const char*>(l)));
        return TRUE;
    case WM_GETTEXT:
        return copyText(c->currentText(), reinterpret_cast<char*>(l), int(w));
    default:
        return CControl::DefWindowProc(msg, w, l);
    }
}

// List box --------------------------------------------------------------------------------------

QListWidget* CListBox::list() const {
    return qobject_cast<QListWidget*>(widget());
}

// An index outside the list finds no item and gives an empty string.
std::string CListBox::GetText(int index) const {
    QListWidget* l = list();
    QListWidgetItem* item = l ? l->item(index) : nullptr;
    return item == nullptr ? std::string() : item->text().toLocal8Bit().toStdString();
}

QStringList CListBox::items() const {
    QStringList out;
    if (QListWidget* l = list())
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
    return out;
}

bool CListBox::userSelect(int index) {
    QListWidget* l = list();
    if (l == nullptr || !l->isEnabled() || index < 0 || index >= l->count())
        return false;
    l->setCurrentRow(index); // the list's own signal gives LBN_SELCHANGE
    return true;
}

// Answers one entry per row, so that positions match row numbers, with false for a row that has no
// mark. When no row has a check mark the result is empty, which tells "no marks at all" from "all
// unchecked".
std::vector<bool> CListBox::rowChecks() const {
    std::vector<bool> out;
    QListWidget* l = list();
    bool any = false;
    for (int i = 0; l != nullptr && i < l->count(); ++i) {
        any = any || (l->item(i)->flags() & Qt::ItemIsUserCheckable);
        out.push_back(l->item(i)->checkState() == Qt::Checked);
    }
    return any ? out : std::vector<bool>{};
}

bool CListBox::userSetRowCheck(int row, bool checked) {
    QListWidget* l = list();
    // A disabled list and a row out of range both end in a null item, so one test below refuses
    // either.
    QListWidgetItem* item = l != nullptr && l->isEnabled() ? l->item(row) : nullptr;
    if (item == nullptr || !(item->flags() & Qt::ItemIsUserCheckable))
        return false;
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked); // the list tells its owner
    return true;
}

LRESULT CListBox::DefWindowProc(UINT msg, WPARAM w, LPARAM l) {
    QListWidget* lw = list();
    if (lw == nullptr)
        return CControl::DefWindowProc(msg, w, l);
    // The owner's notifications are connected to this widget's signals, so selections made by
    // message stay silent, unlike those made through userSelect.
    QSignalBlocker quiet(lw);
    switch (msg) {
    case LB_ADDSTRING:
        lw->addItem(fromText(reinterpret_cast<const char*>(l)));
        return lw->count() - 1;
    case LB_INSERTSTRING: {
        int at = int(intptr_t(w)) < 0 ? lw->count() : int(w);
        lw->insertItem(at, fromText(reinterpret_cast<const char*>(l)));
        return at;
    }
    case LB_DELETESTRING:
        if (int(w) < 0 || int(w) >= lw->count())
            return LB_ERR;
        // takeItem only detaches the item and hands it over, so it has to be deleted here. The
        // answer is the number of rows left.
        delete lw->takeItem(int(w));
        return lw->count();
    case LB_RESETCONTENT:
        lw->clear();
        return 0;
    case LB_GETCOUNT:
        return lw->count();
    case LB_GETCURSEL:
        return lw->currentRow();
    case LB_SETCURSEL:
        // A row past the end becomes -1, which clears the current row: with four rows, 4 turns
        // into -1 and the answer is LB_ERR. Passing -1 clears in the same way.
        lw->setCurrentRow(int(intptr_t(w)) < lw->count() ? int(intptr_t(w)) : -1);
        return lw->currentRow() < 0 ? LB_ERR : lw->currentRow();
    case LB_GETITEMDATA:
        if (int(w) < 0 || int(w) >= lw->count())
            return LB_ERR;
        return LRESULT(lw->item(int(w))->data(kItemDataRole).value<quintptr>());
    case LB_SETITEMDATA:
        if (int(w) < 0 || int(w) >= lw->count())
            return LB_ERR;
        lw->item(int(w))->setData(kItemDataRole, QVariant::fromValue(quintptr(l)));
        return 0;
    case LB_GETTEXT:
        if (int(w) < 0 || int(w) >= lw->count())
            return LB_ERR;
        // As with the combo, the caller must provide room for the length from LB_GETTEXTLEN plus
        // the terminator.
        return copyText(lw->item(int(w))->text(), reinterpret_cast<char*>(l), 1 << 20);
    case LB_GETTEXTLEN:
        if (int(w) < 0 || int(w) >= lw->count())
            return LB_ERR;
        return copyText(lw->item(int(w))->text(), nullptr, 0);
    case LB_GETSEL:
        if (int(w) < 0 || int(w) >= lw->count())
            return LB_ERR;
        return lw->item(int(w))->isSelected() ? 1 : 0;
    case LB_SETSEL: // wParam: select or not; lParam: the row, -1 every row
        // Only lists created with LBS_MULTIPLESEL or LBS_EXTENDEDSEL have this mode. The messages
        // about sets of rows answer LB_ERR for a single-selection list.
        if (lw->selectionMode() != QAbstractItemView::ExtendedSelection)
            return LB_ERR;
        for (int i = 0; i < lw->count(); ++i)
            if (int(l) == -1 || i == int(l))
                lw->item(i)->setSelected(w != 0);
        return 0;
    case LB_GETSELCOUNT:
        if (lw->selectionMode() != QAbstractItemView::ExtendedSelection)
            return LB_ERR;
        return lw->selectedItems().size();
    case LB_GETSELITEMS: { // wParam: room; lParam: the rows, in list order
        if (lw->selectionMode() != QAbstractItemView::ExtendedSelection)
            return LB_ERR;
        auto* rows = reinterpret_cast<int*>(l);
        if (rows == nullptr)
            return LB_ERR;
        int n = 0;
        // Stops when the caller's array is full and answers how many were written: with rows 1, 3
        // and 4 selected and room for two, it stores 1 and 3 and answers 2.
        for (int i = 0; i < lw->count() && n < int(w); ++i)
            if (lw->item(i)->isSelected())
                rows[n++] = i;
        return n;
    }
    case LB_FINDSTRINGEXACT: {
        QString text = fromText(reinterpret_cast<const char*>(l));
        for (int i = 0; i < lw->count(); ++i) {
            if (lw->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
                return i;
        }
        return LB_ERR;
    }
    default:
        return CControl::DefWindowProc(msg, w, l);
    }
}

// List view ----------------------------------------------------------------------------------

QTreeView* CListCtrl::view() const {
    return qobject_cast<QTreeView*>(widget());
}
// Null when the widget is not a tree view or has no standard item model; callers treat that as a
// list that does not exist.
QStandardItemModel* CListCtrl::model() const {
    QTreeView* v = view();
    return v ? qobject_cast<QStandardItemModel*>(v->model()) : nullptr;
}

namespace {
// A cell takes its column's alignment (LVCFMT_RIGHT, LVCFMT_CENTER) as a list view's does.
void alignToColumn(QStandardItemModel* m, QStandardItem* cell, int column) {
    QStandardItem* header = m->horizontalHeaderItem(column);
    if (header != nullptr && !(header->textAlignment() & Qt::AlignLeft))
        cell->setTextAlignment((header->textAlignment() & Qt::AlignHorizontal_Mask) |
                               Qt::AlignVCenter);
}
} // namespace

int CListCtrl::InsertColumn(int column, const char* heading, int format, int width) {
    QStandardItemModel* m = model();
    if (m == nullptr)
        return -1;
    // An out-of-range position is moved to the nearest end, and the position really used is
    // returned: asking for column 9 of a list with two gives 2.
    column = std::clamp(column, 0, m->columnCount());
    // Rows that exist already get no cell in the new column. SetItemText creates one on demand,
    // and GetItemText answers an empty string until then.
    m->insertColumn(column);
    auto* header = new QStandardItem(fromText(heading));
    header->setTextAlignment(format == LVCFMT_RIGHT    ? Qt::AlignRight
                             : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                       : Qt::AlignLeft);
    m->setHorizontalHeaderItem(column, header);
    // A width of zero or less leaves the column at the view's default.
    if (width > 0)
        view()->setColumnWidth(column, width);
    return column;
}

int CListCtrl::InsertItem(int index, const char* text) {
    QStandardItemModel* m = model();
    if (m == nullptr)
        return -1;
    // A list without columns gets one, since the text would otherwise have no cell to go into.
    if (m->columnCount() == 0)
        m->setColumnCount(1);
    // A negative index inserts at the top and one past the end appends; the index returned is the
    // real one.
    index = std::clamp(index, 0, m->rowCount());
    QList<QStandardItem*> row;
    for (int c = 0; c < m->columnCount(); ++c)
        row << new QStandardItem(c == 0 ? fromText(text) : QString());
    for (int c = 0; c < row.size(); ++c) {
        row[c]->setEditable(false);
        alignToColumn(m, row[c], c);
    }
    // LVN_ITEMCHANGED is connected to the selection model, not to the view, so that is the object
    // to silence.
    QSignalBlocker quiet(view()->selectionModel());
    m->insertRow(index, row);
    return index;
}

BOOL CListCtrl::SetItemText(int item, int sub, const char* text) {
    QStandardItemModel* m = model();
    if (m == nullptr || item < 0 || item >= m->rowCount() || sub < 0 || sub >= m->columnCount())
        return FALSE;
    QStandardItem* cell = m->item(item, sub);
    // The cell is missing when its column was added after the row. A new one needs the same
    // read-only flag and alignment that InsertItem gives.
    if (cell == nullptr) {
        cell = new QStandardItem;
        cell->setEditable(false);
        alignToColumn(m, cell, sub);
        m->setItem(item, sub, cell);
    }
    cell->setText(fromText(text));
    return TRUE;
}

std::string CListCtrl::GetItemText(int item, int sub) const {
    QStandardItemModel* m = model();
    QStandardItem* cell = m ? m->item(item, sub) : nullptr;
    return cell == nullptr ? std::string() : cell->text().toLocal8Bit().toStdString();
}

BOOL CListCtrl::SetItemData(int item, uintptr_t data) {
    QStandardItemModel* m = model();
    if (m == nullptr || m->item(item, 0) == nullptr)
        return FALSE;
    // The data belongs to the row but is kept on its first cell, so it moves with the row when
    // others are inserted or deleted above it.
    m->item(item, 0)->setData(QVariant::fromValue(quintptr(data)), kItemDataRole);
    return TRUE;
}

uintptr_t CListCtrl::GetItemData(int item) const {
    QStandardItemModel* m = model();
    return m && m->item(item, 0)
               ? uintptr_t(m->item(item, 0)->data(kItemDataRole).value<quintptr>())
               : 0;
}

BOOL CListCtrl::DeleteItem(int item) {
    QStandardItemModel* m = model();
    return m != nullptr && m->removeRow(item);
}

BOOL CListCtrl::DeleteAllItems() {
    QStandardItemModel* m = model();
    if (m == nullptr)
        return FALSE;
    // Removes the rows alone; the model's clear() would take the columns and their headings too.
    m->removeRows(0, m->rowCount());
    return TRUE;
}

int CListCtrl::GetItemCount() const {
    QStandardItemModel* m = model();
    return m == nullptr ? 0 : m->rowCount();
}

// Looks strictly after start, so -1 begins at the first row. With rows 1 and 4 selected and
// LVNI_SELECTED given, -1 finds 1, 1 finds 4, and 4 finds nothing and answers -1. Without that
// flag the next row is answered whatever its state.
int CListCtrl::GetNextItem(int start, UINT flags) const {
    QTreeView* v = view();
    if (v == nullptr)
        return -1;
    for (int row = start + 1; row < GetItemCount(); ++row) {
        if (!(flags & LVNI_SELECTED) || v->selectionModel()->isRowSelected(row, QModelIndex()))
            return row;
    }
    return -1;
}

// Only the parts named in mask are touched. Selection changes by whole rows and without a
// notification, since the selection model's signals are blocked.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    QTreeView* v = view();
    if (v == nullptr || item < 0 || item >= GetItemCount())
        return FALSE;
    QSignalBlocker quiet(v->selectionModel());
    QModelIndex index = model()->index(item, 0);
    if (mask & LVIS_SELECTED)
        v->selectionModel()->select(index,
                                    ((state & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                             : QItemSelectionModel::Deselect) |
                                        QItemSelectionModel::Rows);
    // NoUpdate moves the focus without altering the selection. A request to take the focus away
    // has no effect.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        v->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    if (mask & LVIS_STATEIMAGEMASK) {
        // State image 1 is an empty check box, 2 a checked one, 0 none.
        QStandardItem* cell = model()->item(item, 0);
        // The image number sits from bit 12 up: 0x1000 gives 1, unchecked, and 0x2000 gives 2,
        // checked.
        const UINT image = (state & LVIS_STATEIMAGEMASK) >> 12;
        if (cell != nullptr) {
            cell->setCheckable(image != 0);
            if (image != 0)
                cell->setCheckState(image >= 2 ? Qt::Checked : Qt::Unchecked);
            else
                cell->setData(QVariant(), Qt::CheckStateRole);
        }
    }
    return TRUE;
}

UINT CListCtrl::GetItemState(int item, UINT mask) const {
    QTreeView* v = view();
    if (v == nullptr || item < 0 || item >= GetItemCount())
        return 0;
    UINT state = 0;
    if (v->selectionModel()->isRowSelected(item, QModelIndex()))
        state |= LVIS_SELECTED;
    if (v->selectionModel()->currentIndex().row() == item)
        state |= LVIS_FOCUSED;
    // The reverse of the shift in SetItemState: a checked row adds 0x2000, an unchecked one
    // 0x1000, and a row without a check box adds nothing.
    if (QStandardItem* cell = model()->item(item, 0); cell != nullptr && cell->isCheckable())
        state |= (cell->checkState() == Qt::Checked ? 2u : 1u) << 12;
    return state & mask;
}

void CListCtrl::SetSubItemFont(int item, int sub, bool bold, bool italic) {
    QStandardItemModel* m = model();
    QStandardItem* cell = m ? m->item(item, sub) : nullptr;
    if (cell == nullptr)
        return;
    // Starts from the view's font rather than the cell's, so each call replaces both bold and
    // italic instead of adding to an earlier setting.
    QFont f = view()->font();
    f.setBold(bold);
    f.setItalic(italic);
    cell->setFont(f);
}

// One string per row with its cells joined by tabs; a missing cell contributes an empty field, so
// the columns stay in place.
QStringList CListCtrl::items() const {
    QStringList out;
    for (int r = 0; r < GetItemCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model()->columnCount(); ++c)
            cells << QString::fromLocal8Bit(GetItemText(r, c).c_str());
        out << cells.join('\t');
    }
    return out;
}

bool CListCtrl::userSelect(int index) {
    QTreeView* v = view();
    if (v == nullptr || !v->isEnabled() || index < 0 || index >= GetItemCount())
        return false;
    // Moving to another row fires currentRowChanged, so the owner gets LVN_ITEMCHANGED before the
    // click below, the same order as with the mouse.
    v->selectionModel()->setCurrentIndex(
        model()->index(index, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The view emits clicked for the mouse only, so the click is reported by hand, for the first
    // column unless the structure's default says otherwise.
    NMLISTVIEW click;
    click.iItem = index;
    notify(NM_CLICK, &click.hdr);
    return true;
}

std::vector<bool> CListCtrl::rowChecks() const {
    std::vector<bool> out;
    QStandardItemModel* m = model();
    bool any = false;
    for (int r = 0; m != nullptr && r < m->rowCount(); ++r) {
        QStandardItem* cell = m->item(r, 0);
        any = any || (cell != nullptr && cell->isCheckable());
        out.push_back(cell != nullptr && cell->checkState() == Qt::Checked);
    }
    return any ? out : std::vector<bool>{};
}

bool CListCtrl::userSetRowCheck(int row, bool checked) {
    QStandardItemModel* m = model();
    // The check mark of a row is the one on its first cell; a disabled view or a row out of range
    // gives no cell and is refused.
    QStandardItem* cell = m != nullptr && view()->isEnabled() ? m->item(row, 0) : nullptr;
    if (cell == nullptr || !cell->isCheckable())
        return false;
    cell->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return true;
}

// Tree ------------------------------------------------------------------------------------------

QTreeWidget* CTreeCtrl::tree() const {
    return qobject_cast<QTreeWidget*>(widget());
}

// A null parent adds a top-level item, and either way the new item goes last among its siblings.
// The tree owns the item, and the returned handle is the item's own address, so it is valid only
// while the item exists.
CTreeCtrl::HTREEITEM CTreeCtrl::InsertItem(const char* text, HTREEITEM parent) {
    QTreeWidget* t = tree();
    if (t == nullptr)
        return nullptr;
    QSignalBlocker quiet(t);
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(t);
    item->setText(0, fromText(text));
    return item;
}

BOOL CTreeCtrl::DeleteAllItems() {
    if (QTreeWidget* t = tree()) {
        // Clearing drops the current item, which would otherwise send TVN_SELCHANGED. Every handle
        // given out earlier is dead after the next line.
        QSignalBlocker quiet(t);
        t->clear();
        return TRUE;
    }
    return FALSE;
}

// The current item stands for the selected one; null when the tree has none.
CTreeCtrl::HTREEITEM CTreeCtrl::GetSelectedItem() const {
    return tree() ? tree()->currentItem() : nullptr;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
    QTreeWidget* t = tree();
    if (t == nullptr)
        return FALSE;
    // Silent towards the owner, in contrast to userSelect, which leaves the signal on.
    QSignalBlocker quiet(t);
    t->setCurrentItem(item);
    return TRUE;
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const {
    return item == nullptr ? std::string() : item->text(0).toLocal8Bit().toStdString();
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, uintptr_t data) {
    if (item == nullptr)
        return FALSE;
    item->setData(0, kItemDataRole, QVariant::fromValue(quintptr(data)));
    return TRUE;
}

uintptr_t CTreeCtrl::GetItemData(HTREEITEM item) const {
    return item == nullptr ? 0 : uintptr_t(item->data(0, kItemDataRole).value<quintptr>());
}

BOOL CTreeCtrl::Expand(HTREEITEM item, bool expand) {
    if (item == nullptr)
        return FALSE;
    item->setExpanded(expand);
    return TRUE;
}

// Lists every item depth first, with children under collapsed parents included. For A with a child
// B, followed by C, this gives A, B, C, and the positions are the indexes that userSelect takes.
QStringList CTreeCtrl::items() const {
    QStringList out;
    if (QTreeWidget* t = tree()) {
        for (QTreeWidgetItemIterator it(t); *it; ++it)
            out << (*it)->text(0);
    }
    return out;
}

// Covers top-level items only, so the numbering differs from items(): for A with a child B,
// followed by C, row 1 here and in userSetRowCheck is C, not B.
std::vector<bool> CTreeCtrl::rowChecks() const {
    std::vector<bool> out;
    QTreeWidget* t = tree();
    bool any = false;
    for (int i = 0; t != nullptr && i < t->topLevelItemCount(); ++i) {
        any = any || (t->topLevelItem(i)->flags() & Qt::ItemIsUserCheckable);
        out.push_back(t->topLevelItem(i)->checkState(0) == Qt::Checked);
    }
    return any ? out : std::vector<bool>{};
}

bool CTreeCtrl::userSetRowCheck(int row, bool checked) {
    QTreeWidget* t = tree();
    QTreeWidgetItem* item = t != nullptr && t->isEnabled() ? t->topLevelItem(row) : nullptr;
    if (item == nullptr || !(item->flags() & Qt::ItemIsUserCheckable))
        return false;
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked); // the tree tells its owner
    return true;
}

bool CTreeCtrl::userSelect(int index) {
    QTreeWidget* t = tree();
    if (t == nullptr || !t->isEnabled())
        return false;
    int i = 0;
    // Walks in the same order as items(). An index that is negative or past the last item runs
    // through to the end and is refused.
    for (QTreeWidgetItemIterator it(t); *it; ++it, ++i) {
        if (i == index) {
            t->setCurrentItem(*it); // the tree's own signal gives TVN_SELCHANGED
            return true;
        }
    }
    return false;
}

// Tabs -----------------------------------------------------------------------------------------

QTabBar* CTabCtrl::tabs() const {
    return qobject_cast<QTabBar*>(widget());
}

int CTabCtrl::InsertItem(int index, const char* text) {
    QTabBar* t = tabs();
    if (t == nullptr)
        return -1;
    // Adding the first tab makes it current, which would look like a user's change to
    // onUserChange.
    QSignalBlocker quiet(t);
    int at = t->insertTab(std::clamp(index, 0, t->count()), fromText(text));
    // Inserting at or before the current tab moves its index along: with tab 0 current, an insert
    // at 0 makes it 1. shown_ has to follow, or the next change would be measured from the wrong
    // tab.
    shown_ = t->currentIndex();
    return at;
}

BOOL CTabCtrl::DeleteItem(int index) {
    QTabBar* t = tabs();
    if (t == nullptr || index < 0 || index >= t->count())
        return FALSE;
    QSignalBlocker quiet(t);
    t->removeTab(index);
    return TRUE;
}

int CTabCtrl::GetItemCount() const {
    return tabs() ? tabs()->count() : 0;
}
int CTabCtrl::GetCurSel() const {
    return tabs() ? tabs()->currentIndex() : -1;
}

// Selects without notifying and returns the previous index, or -1 for a bad one. shown_ is updated
// by hand because the blocked signal does not reach onUserChange.
int CTabCtrl::SetCurSel(int index) {
    QTabBar* t = tabs();
    if (t == nullptr || index < 0 || index >= t->count())
        return -1;
    int old = t->currentIndex();
    QSignalBlocker quiet(t);
    t->setCurrentIndex(index);
    shown_ = index;
    return old;
}

// Unlike SetCurSel, goes through userSelect, so the owner is notified and may refuse. The previous
// index is returned whether or not the change took place.
int CTabCtrl::SetCurFocus(int index) {
    int old = GetCurSel();
    userSelect(index);
    return old;
}

std::string CTabCtrl::GetItemText(int index) const {
    return tabs() ? tabs()->tabText(index).toLocal8Bit().toStdString() : std::string();
}

BOOL CTabCtrl::GetItemRect(int index, RECT* rect) const {
    QTabBar* t = tabs();
    if (t == nullptr || index < 0 || index >= t->count() || rect == nullptr)
        return FALSE;
    // QRect's right and bottom are the last pixels inside, while a RECT's are one past them, so 1
    // is added: a tab at 10 that is 50 wide has right() 59 and gives 60.
    QRect r = t->tabRect(index);
    *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return TRUE;
}

QStringList CTabCtrl::items() const {
    QStringList out;
    for (int i = 0; i < GetItemCount(); ++i)
        out << tabs()->tabText(i);
    return out;
}

bool CTabCtrl::userSelect(int index) {
    QTabBar* t = tabs();
    if (t == nullptr || !t->isEnabled() || index < 0 || index >= t->count() ||
        index == t->currentIndex())
        return false;
    // TCN_SELCHANGING sees the old selection and may refuse; TCN_SELCHANGE the new one.
    if (notify(TCN_SELCHANGING) != 0)
        return false;
    {
        // Without the blocker the change would come back through onUserChange before shown_ is up
        // to date.
        QSignalBlocker quiet(t);
        t->setCurrentIndex(index);
    }
    shown_ = index;
    notify(TCN_SELCHANGE);
    return true;
}

// Replays a change that Qt has already made. With tab 0 shown and tab 2 clicked, the bar is set
// back to 0, and userSelect(2) then asks the owner and moves. If the owner refuses, the bar simply
// stays at 0. An index equal to shown_ needs no replay.
void CTabCtrl::onUserChange(int index) {
    QTabBar* t = tabs();
    if (t == nullptr || index == shown_)
        return;
    {
        QSignalBlocker quiet(t);
        t->setCurrentIndex(shown_);
    }
    userSelect(index);
}

// Progress, up-down, IP address
// -----------------------------------------------------------------------

QProgressBar* CProgressCtrl::bar() const {
    return qobject_cast<QProgressBar*>(widget());
}
void CProgressCtrl::SetRange32(int low, int high) {
    if (bar())
        bar()->setRange(low, high);
}
// Returns the position from before the call. Qt ignores a value outside the bar's range, so the
// position then stays as it was.
int CProgressCtrl::SetPos(int pos) {
    int old = GetPos();
    if (bar())
        bar()->setValue(pos);
    return old;
}
int CProgressCtrl::GetPos() const {
    return bar() ? bar()->value() : 0;
}
QString CProgressCtrl::controlText() const {
    return QString::number(GetPos());
}

QSpinBox* CSpinButtonCtrl::spin() const {
    return qobject_cast<QSpinBox*>(widget());
}
void CSpinButtonCtrl::SetRange32(int low, int high) {
    if (QSpinBox* s = spin()) {
        QSignalBlocker quiet(s);
        // Limits given in reverse are put in order, since Qt wants the smaller first. A value
        // outside the new range is moved into it, and the blocker keeps that from reaching the
        // owner.
        s->setRange(std::min(low, high), std::max(low, high));
    }
}
int CSpinButtonCtrl::SetPos32(int pos) {
    int old = GetPos32();
    if (QSpinBox* s = spin()) {
        QSignalBlocker quiet(s);
        // Qt brings a value outside the range to the nearest limit, so GetPos32 may differ from
        // what was passed.
        s->setValue(pos);
    }
    return old;
}
int CSpinButtonCtrl::GetPos32() const {
    return spin() ? spin()->value() : 0;
}
QString CSpinButtonCtrl::controlText() const {
    return QString::number(GetPos32());
}
bool CSpinButtonCtrl::userSetText(const QString& text) {
    QSpinBox* s = spin();
    bool ok = false;
    // Text that is not a whole number is refused and leaves the value alone; a number out of range
    // is brought to the nearest limit.
    int v = text.toInt(&ok);
    if (s == nullptr || !ok || !s->isEnabled())
        return false;
    s->setValue(v); // the box's own signal gives UDN_DELTAPOS
    return true;
}

bool CSpinButtonCtrl::userSpin(bool up) {
    QSpinBox* s = spin();
    if (s == nullptr || !s->isEnabled())
        return false;
    // Steps through the box's own arrows, so its range applies and a changed value notifies the
    // owner by the box's signal.
    up ? s->stepUp() : s->stepDown();
    return true;
}

QLineEdit* CIPAddressCtrl::edit() const {
    return qobject_cast<QLineEdit*>(widget());
}
// The top byte is the first field: 0x01020304 fills the fields with 1, 2, 3 and 4.
void CIPAddressCtrl::SetAddress(DWORD a) {
    if (QLineEdit* e = edit()) {
        QSignalBlocker quiet(e);
        e->setText(QString("%1.%2.%3.%4")
                       .arg(a >> 24)
                       .arg((a >> 16) & 0xFF)
                       .arg((a >> 8) & 0xFF)
                       .arg(a & 0xFF));
    }
}
// Returns how many of the four fields are filled and builds the address from the first field down.
// Blank fields count as 0 and larger numbers as 255: "10.300..7" gives 0x0AFF0007 and returns 3.
// Without a widget both are 0.
int CIPAddressCtrl::GetAddress(DWORD& address) const {
    address = 0;
    QLineEdit* e = edit();
    if (e == nullptr)
        return 0;
    QStringList parts = e->text().split('.');
    int filled = 0;
    for (int i = 0; i < 4; ++i) {
        QString p = parts.value(i).trimmed();
        if (!p.isEmpty())
            ++filled;
        address = (address << 8) | DWORD(std::min(p.toUInt(), 255u));
    }
    return filled;
}
void CIPAddressCtrl::ClearAddress() {
    if (QLineEdit* e = edit()) {
        QSignalBlocker quiet(e);
        e->clear();
    }
}
bool CIPAddressCtrl::userSetText(const QString& text) {
    QLineEdit* e = edit();
    if (e == nullptr || !e->isEnabled())
        return false;
    e->setText(text);
    return true;
}

BOOL CToolTipCtrl::AddTool(CWnd* control, const char* text) {
    if (control == nullptr || control->widget() == nullptr)
        return FALSE;
    // Qt shows tool tips of disabled widgets too.
    control->widget()->setToolTip(active_ ? fromText(text) : QString());
    return TRUE;
}

// Creation -------------------------------------------------------------------------------------

namespace zarn::ui {

// Makes the wrapper and its widget together. The caller owns the wrapper, while a widget with a
// parent belongs to that parent. The signal handlers hold a bare pointer to the wrapper and end
// with the widget, so the wrapper must live as long as the widget can signal. A class name that
// matches none of the branches gives a static label.
std::unique_ptr<CControl> createControl(const ControlTemplate& t, CWnd*, QWidget* parent) {
    std::unique_ptr<CControl> control;
    QWidget* widget = nullptr;
    QString text = QString::fromStdString(t.text);
    const char* kind = "";
    if (sameKind(t.kind, kButtonClass)) {
        // A static's initialiser runs once, so the factory is installed with the first button and
        // not again.
        static const bool accessible = [] {
            QAccessible::installFactory(choiceButtonAccessible);
            return true;
        }();
        (void)accessible;
        auto button = std::make_unique<CButton>();
        button->kind = t.style & BS_TYPEMASK;
        switch (button->kind) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
            widget = new QCheckBox(text, parent);
            break;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            widget = new QRadioButton(text, parent);
            // Qt would treat all radio buttons under one parent as a single group, so two groups
            // in one dialog would clear each other.
            static_cast<QRadioButton*>(widget)->setAutoExclusive(false);
            break;
        case BS_GROUPBOX:
            widget = new QGroupBox(text, parent);
            break;
        default: {
            auto* push = new QPushButton(text, parent);
            push->setDefault(button->kind == BS_DEFPUSHBUTTON);
            // In a dialog Qt lets any focused push button act as the default one; here only the
            // button with the default style may answer Enter.
            push->setAutoDefault(button->kind == BS_DEFPUSHBUTTON);
            widget = push;
        }
        }
        // Taken before the unique_ptr moves into control; moving it does not move the object, so
        // the pointer in the handler stays good.
        CButton* raw = button.get();
        // A group box is no QAbstractButton and so sends no BN_CLICKED. The clicked signal comes
        // from the user or click(), not from setChecked, which keeps BM_SETCHECK silent.
        if (auto* b = qobject_cast<QAbstractButton*>(widget))
            QObject::connect(b, &QAbstractButton::clicked, b,
                             [raw] { raw->notifyCommand(BN_CLICKED); });
        control = std::move(button);
        kind = kButtonClass;
    } else if (sameKind(t.kind, kEditClass)) {
        auto edit = std::make_unique<CEdit>();
        auto* line = new QLineEdit(text, parent);
        line->setReadOnly(t.style & ES_READONLY);
        if (t.style & ES_PASSWORD)
            line->setEchoMode(QLineEdit::Password);
        CEdit* raw = edit.get();
        // textChanged also fires for text set by the program, unlike textEdited. The template's
        // text is in place before the connection, so creation itself sends nothing.
        QObject::connect(line, &QLineEdit::textChanged, line,
                         [raw] { raw->notifyCommand(EN_CHANGE); });
        widget = line;
        control = std::move(edit);
        kind = kEditClass;
    } else if (sameKind(t.kind, kComboBoxClass)) {
        auto combo = std::make_unique<CComboBox>();
        auto* box = new QComboBox(parent);
        // The low two style bits hold the combo type, so they are compared as a value; testing
        // single bits would confuse the types that share one.
        box->setEditable((t.style & 3) == CBS_DROPDOWN);
        CComboBox* raw = combo.get();
        // activated fires when the user picks a row, even the current one, and not when the
        // program changes the index.
        QObject::connect(box, &QComboBox::activated, box,
                         [raw] { raw->notifyCommand(CBN_SELCHANGE); });
        widget = box;
        control = std::move(combo);
        kind = kComboBoxClass;
    } else if (sameKind(t.kind, kListBoxClass)) {
        auto list = std::make_unique<CListBox>();
        auto* lw = new QListWidget(parent);
        CListBox* raw = list.get();
        bool notifies = t.style & LBS_NOTIFY;
        if (t.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
            // Several rows: every change of the selected set is a selection change.
            lw->setSelectionMode(QAbstractItemView::ExtendedSelection);
            // A list without LBS_NOTIFY keeps its connections, but the handlers check the flag and
            // send nothing.
            QObject::connect(lw, &QListWidget::itemSelectionChanged, lw, [raw, notifies] {
                if (notifies)
                    raw->notifyCommand(LBN_SELCHANGE);
            });
        } else {
            QObject::connect(lw, &QListWidget::currentRowChanged, lw, [raw, notifies] {
                if (notifies)
                    raw->notifyCommand(LBN_SELCHANGE);
            });
        }
        QObject::connect(lw, &QListWidget::itemDoubleClicked, lw, [raw, notifies] {
            if (notifies)
                raw->notifyCommand(LBN_DBLCLK);
        });
        widget = lw;
        control = std::move(list);
        kind = kListBoxClass;
    } else if (sameKind(t.kind, kListViewClass)) {
        auto list = std::make_unique<CListCtrl>();
        auto* view = new QTreeView(parent);
        // These settings turn a tree view into a flat report list. Uniform heights spare Qt from
        // measuring every row, which holds only as long as all rows are equally high.
        view->setRootIsDecorated(false);
        view->setItemsExpandable(false);
        view->setUniformRowHeights(true);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode((t.style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                         : QAbstractItemView::ExtendedSelection);
        // setModel also creates the selection model that is connected below, so it has to come
        // first. Giving the view another model later would leave that connection behind on the old
        // selection model.
        view->setModel(new QStandardItemModel(0, 0, view));
        CListCtrl* raw = list.get();
        if (t.style & LVS_OWNERDRAWFIXED)
            view->setItemDelegate(new OwnerDrawDelegate(raw, view));
        QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view,
                         [raw](const QModelIndex& now, const QModelIndex& before) {
                             NMLISTVIEW change;
                             // The notification is for the row that gained the focus; the one that
                             // lost it gets none. The row is -1 when no row is current any more.
                             change.iItem = now.row();
                             change.uNewState = LVIS_SELECTED | LVIS_FOCUSED;
                             change.uChanged = 8; // the item's state
                             (void)before;
                             raw->notify(LVN_ITEMCHANGED, &change.hdr);
                         });
        // A click on an item tells the owner as a click, after the selection moved to it.
        QObject::connect(view, &QTreeView::clicked, view, [raw](const QModelIndex& at) {
            NMLISTVIEW click;
            click.iItem = at.row();
            click.iSubItem = at.column();
            raw->notify(NM_CLICK, &click.hdr);
        });
        QObject::connect(view, &QTreeView::doubleClicked, view, [raw](const QModelIndex& at) {
            NMLISTVIEW click;
            click.iItem = at.row();
            click.iSubItem = at.column();
            raw->notify(NM_DBLCLK, &click.hdr);
        });
        QObject::connect(view->header(), &QHeaderView::sectionClicked, view, [raw](int column) {
            NMLISTVIEW click;
            click.iSubItem = column;
            raw->notify(LVN_COLUMNCLICK, &click.hdr);
        });
        widget = view;
        control = std::move(list);
        kind = kListViewClass;
    } else if (sameKind(t.kind, kTreeViewClass)) {
        auto tree = std::make_unique<CTreeCtrl>();
        auto* tw = new QTreeWidget(parent);
        tw->setHeaderHidden(true);
        CTreeCtrl* raw = tree.get();
        // Either item may be null: the old one at the first selection, the new one when the tree
        // is left without a current item.
        QObject::connect(tw, &QTreeWidget::currentItemChanged, tw,
                         [raw](QTreeWidgetItem* now, QTreeWidgetItem* old) {
                             NMTREEVIEWITEM change;
                             change.itemNew = now;
                             change.itemOld = old;
                             raw->notify(TVN_SELCHANGED, &change.hdr);
                         });
        widget = tw;
        control = std::move(tree);
        kind = kTreeViewClass;
    } else if (sameKind(t.kind, kTabControlClass)) {
        auto tabs = std::make_unique<CTabCtrl>();
        auto* bar = new QTabBar(parent);
        bar->setShape((t.style & TCS_BOTTOM) ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
        CTabCtrl* raw = tabs.get();
        // A click changes the tab first; it is put back so the notifications see the order.
        QObject::connect(bar, &QTabBar::currentChanged, bar,
                         [raw](int index) { raw->onUserChange(index); });
        widget = bar;
        control = std::move(tabs);
        kind = kTabControlClass;
    } else if (sameKind(t.kind, kProgressClass)) {
        auto progress = std::make_unique<CProgressCtrl>();
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        // A new QProgressBar starts below its range, at -1, so without this GetPos would not begin
        // at 0.
        bar->setValue(0);
        widget = bar;
        control = std::move(progress);
        kind = kProgressClass;
    } else if (sameKind(t.kind, kUpDownClass)) {
        auto updown = std::make_unique<CSpinButtonCtrl>();
        auto* spin = new QSpinBox(parent);
        spin->setRange(0, 100);
        CSpinButtonCtrl* raw = updown.get();
        auto last = std::make_shared<int>(0);
        QObject::connect(spin, &QSpinBox::valueChanged, spin, [raw, last](int value) {
            NMUPDOWN change;
            change.iPos = *last;
            change.iDelta = value - *last;
            *last = value;
            raw->notify(UDN_DELTAPOS, &change.hdr);
        });
        widget = spin;
        control = std::move(updown);
        kind = kUpDownClass;
    } else if (sameKind(t.kind, kIpAddressClass)) {
        auto ip = std::make_unique<CIPAddressCtrl>();
        auto* line = new QLineEdit(parent);
        // Each 0 in the mask allows a digit without demanding it, so a field may hold fewer than
        // three digits or none. GetAddress counts on that when it reports the filled fields.
        line->setInputMask("000.000.000.000;_");
        CIPAddressCtrl* raw = ip.get();
        // textEdited fires for the user's typing only, so an address set by the program does not
        // notify.
        QObject::connect(line, &QLineEdit::textEdited, line,
                         [raw] { raw->notify(IPN_FIELDCHANGED); });
        widget = line;
        control = std::move(ip);
        kind = kIpAddressClass;
    } else if (sameKind(t.kind, kDateTimePickerClass)) {
        // The picker, track bar and scroll bar helpers make wrapper and widget themselves and hand
        // the widget back through the pointer, which the common steps at the end need.
        control = createDateTimePicker(t, parent, &widget);
        kind = kDateTimePickerClass;
        text.clear(); // the template's text is the display format
    } else if (sameKind(t.kind, kTrackBarClass)) {
        control = createTrackBar(t.style, parent, &widget);
        kind = kTrackBarClass;
    } else if (sameKind(t.kind, kScrollBarClass)) {
        control = createScrollBar(t.style, parent, &widget);
        kind = kScrollBarClass;
    } else {
        auto label = std::make_unique<CStatic>();
        auto* l = new QLabel(text, parent);
        // setAlignment replaces both directions at once, so the vertical centring that a label has
        // by default is named again.
        if ((t.style & 3) == SS_CENTER)
            l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        else if ((t.style & 3) == SS_RIGHT)
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        widget = l;
        control = std::move(label);
        kind = kStaticClass;
    }
    // The wrapper has no widget until this call, and setAccessibleText reaches the widget through
    // it, so the order matters. WS_CHILD is added whether or not the template names it.
    control->attachWidget(widget, widget, kind, t.style | WS_CHILD, t.id);
    control->setAccessibleText(text);
    if (t.style & WS_DISABLED)
        widget->setEnabled(false);
    // Said outright in both cases: a child hidden explicitly stays hidden when its parent is
    // shown, while one set visible appears together with the parent.
    widget->setVisible(t.style & WS_VISIBLE);
    return control;
}

} // namespace zarn::ui
