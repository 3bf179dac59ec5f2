#pragma once
// Controls addressed by id: each is the standard Qt widget for its kind, named for
// assistive technology by its text (or by the label before it), answering the control
// messages (WM_SETTEXT, BM_SETCHECK, CB_ADDSTRING, LB_GETCURSEL, PBM_SETPOS ...) and telling
// its parent what the user did (BN_CLICKED, EN_CHANGE, CBN_SELCHANGE, LBN_SELCHANGE through
// WM_COMMAND; LVN_ITEMCHANGED, NM_CLICK, NM_DBLCLK, TCN_SELCHANGING, TCN_SELCHANGE,
// TVN_SELCHANGED, UDN_DELTAPOS through WM_NOTIFY). Changes made by messages notify only
// where the original controls do (a text set on an edit gives EN_CHANGE; a selection or a
// check set by message gives nothing).

#include "platform/ui/core/dialog.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QSpinBox;
class QStandardItemModel;
class QTabBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

// What every control offers to the automation channel.
class CControl : public CWnd {
public:
    virtual QString controlText() const;
    virtual int checkedState() const { return -1; } // -1: not a check or radio button
    virtual QStringList items() const { return {}; }
    virtual int selectedIndex() const { return -1; }
    // As a user would: typing a text, clicking a box, choosing an item, pressing a button.
    virtual bool userSetText(const QString& text);
    virtual bool userSetCheck(bool checked);
    virtual bool userSelect(int index);
    virtual bool userClick();
    // One press of an up-down's arrow (up or down).
    virtual bool userSpin(bool up) {
        (void)up;
        return false;
    }
    // Rows with check marks (a check list box, a list view with check boxes): one mark per
    // row, empty when the rows have none; a row's mark set as a user's click on it sets it.
    virtual std::vector<bool> rowChecks() const { return {}; }
    virtual bool userSetRowCheck(int row, bool checked) {
        (void)row;
        (void)checked;
        return false;
    }
    void notifyCommand(UINT code);
    LRESULT notify(UINT code, NMHDR* header = nullptr);
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void setAccessibleText(const QString& text);
};

class CStatic : public CControl {
public:
    QLabel* label() const;
};

class CButton : public CControl {
public:
    QAbstractButton* button() const;
    int GetCheck() const { return int(const_cast<CButton*>(this)->SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, WPARAM(check)); }
    int checkedState() const override;
    bool userSetCheck(bool checked) override;
    bool userClick() override;
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    DWORD kind = BS_PUSHBUTTON;
};

class CEdit : public CControl {
public:
    QLineEdit* edit() const;
    void SetReadOnly(BOOL on = TRUE) { SendMessage(EM_SETREADONLY, WPARAM(on)); }
    void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
    bool userSetText(const QString& text) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

class CComboBox : public CControl {
public:
    QComboBox* combo() const;
    int AddString(const char* text) { return int(SendMessage(CB_ADDSTRING, 0, LPARAM(text))); }
    int InsertString(int index, const char* text) {
        return int(SendMessage(CB_INSERTSTRING, WPARAM(index), LPARAM(text)));
    }
    int DeleteString(int index) { return int(SendMessage(CB_DELETESTRING, WPARAM(index))); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return int(const_cast<CComboBox*>(this)->SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return int(const_cast<CComboBox*>(this)->SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int index) { return int(SendMessage(CB_SETCURSEL, WPARAM(index))); }
    uintptr_t GetItemData(int index) const {
        return uintptr_t(const_cast<CComboBox*>(this)->SendMessage(CB_GETITEMDATA, WPARAM(index)));
    }
    int SetItemData(int index, uintptr_t data) {
        return int(SendMessage(CB_SETITEMDATA, WPARAM(index), LPARAM(data)));
    }
    std::string GetLBText(int index) const;
    int FindStringExact(int start, const char* text) const {
        return int(const_cast<CComboBox*>(this)->SendMessage(CB_FINDSTRINGEXACT, WPARAM(start),
                                                             LPARAM(text)));
    }
    QStringList items() const override;
    int selectedIndex() const override { return GetCurSel(); }
    bool userSelect(int index) override;
    bool userSetText(const QString& text) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

class CListBox : public CControl {
public:
    QListWidget* list() const;
    int AddString(const char* text) { return int(SendMessage(LB_ADDSTRING, 0, LPARAM(text))); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return int(const_cast<CListBox*>(this)->SendMessage(LB_GETCOUNT)); }
    int GetCurSel() const { return int(const_cast<CListBox*>(this)->SendMessage(LB_GETCURSEL)); }
    int SetCurSel(int index) { return int(SendMessage(LB_SETCURSEL, WPARAM(index))); }
    // Lists of several selected rows (LBS_EXTENDEDSEL, LBS_MULTIPLESEL).
    int GetSelCount() const {
        return int(const_cast<CListBox*>(this)->SendMessage(LB_GETSELCOUNT));
    }
    int GetSelItems(int room, int* rows) const {
        return int(
            const_cast<CListBox*>(this)->SendMessage(LB_GETSELITEMS, WPARAM(room), LPARAM(rows)));
    }
    int SetSel(int index, BOOL select = TRUE) {
        return int(SendMessage(LB_SETSEL, WPARAM(select), LPARAM(index)));
    }
    uintptr_t GetItemData(int index) const {
        return uintptr_t(const_cast<CListBox*>(this)->SendMessage(LB_GETITEMDATA, WPARAM(index)));
    }
    int SetItemData(int index, uintptr_t data) {
        return int(SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(data)));
    }
    std::string GetText(int index) const;
    QStringList items() const override;
    int selectedIndex() const override { return GetCurSel(); }
    bool userSelect(int index) override;
    std::vector<bool> rowChecks() const override;
    bool userSetRowCheck(int row, bool checked) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// A report-style list view: a tree view without branches on an item model, with column
// headers; sub-items may be bold or italic, and an owner-drawn list paints its cells itself.
class CListCtrl : public CControl {
public:
    QTreeView* view() const;
    QStandardItemModel* model() const;
    int InsertColumn(int column, const char* heading, int format = LVCFMT_LEFT, int width = -1);
    int InsertItem(int index, const char* text);
    BOOL SetItemText(int item, int subItem, const char* text);
    std::string GetItemText(int item, int subItem) const;
    BOOL SetItemData(int item, uintptr_t data);
    uintptr_t GetItemData(int item) const;
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetNextItem(int start, UINT flags) const;
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    void SetSubItemFont(int item, int subItem, bool bold, bool italic);
    // Paints a cell of an owner-drawn list (LVS_OWNERDRAWFIXED); answers false to let the
    // list paint it.
    std::function<bool(class QPainter*, const QRect&, int item, int subItem)> drawCell;
    QStringList items() const override;
    int selectedIndex() const override { return GetNextItem(-1, LVNI_SELECTED); }
    bool userSelect(int index) override;
    std::vector<bool> rowChecks() const override;
    bool userSetRowCheck(int row, bool checked) override;
};

class CTreeCtrl : public CControl {
public:
    using HTREEITEM = QTreeWidgetItem*;
    QTreeWidget* tree() const;
    HTREEITEM InsertItem(const char* text, HTREEITEM parent = nullptr);
    BOOL DeleteAllItems();
    HTREEITEM GetSelectedItem() const;
    BOOL SelectItem(HTREEITEM item);
    std::string GetItemText(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, uintptr_t data);
    uintptr_t GetItemData(HTREEITEM item) const;
    BOOL Expand(HTREEITEM item, bool expand = true);
    QStringList items() const override;
    bool userSelect(int index) override;
    // The marks of the top-level items with check boxes.
    std::vector<bool> rowChecks() const override;
    bool userSetRowCheck(int row, bool checked) override;
};

class CTabCtrl : public CControl {
public:
    QTabBar* tabs() const;
    int InsertItem(int index, const char* text);
    BOOL DeleteItem(int index);
    int GetItemCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    int SetCurFocus(int index); // as a user's choice: with the notifications
    std::string GetItemText(int index) const;
    BOOL GetItemRect(int index, RECT* rect) const;
    int GetRowCount() const { return GetItemCount() > 0 ? 1 : 0; }
    QStringList items() const override;
    int selectedIndex() const override { return GetCurSel(); }
    bool userSelect(int index) override;
    // A click already moved the bar to `index`: put it back, then choose it as a user.
    void onUserChange(int index);

private:
    int shown_ = -1; // the selection the notifications have seen
};

class CProgressCtrl : public CControl {
public:
    QProgressBar* bar() const;
    void SetRange32(int low, int high);
    int SetPos(int pos);
    int GetPos() const;
    QString controlText() const override;
};

class CSpinButtonCtrl : public CControl {
public:
    QSpinBox* spin() const;
    void SetRange32(int low, int high);
    int SetPos32(int pos);
    int GetPos32() const;
    QString controlText() const override;
    bool userSetText(const QString& text) override;
    bool userSpin(bool up) override;
};

class CIPAddressCtrl : public CControl {
public:
    QLineEdit* edit() const;
    void SetAddress(DWORD address);
    int GetAddress(DWORD& address) const; // answers the number of non-blank fields
    void ClearAddress();
    bool userSetText(const QString& text) override;
};

// Tool tips by control; shown also while the control is disabled.
class CToolTipCtrl {
public:
    BOOL Create(CWnd* parent) {
        parent_ = parent;
        return parent != nullptr;
    }
    BOOL AddTool(CWnd* control, const char* text);
    void UpdateTipText(const char* text, CWnd* control) { AddTool(control, text); }
    void Activate(BOOL on) { active_ = on != FALSE; }

private:
    CWnd* parent_ = nullptr;
    bool active_ = true;
};

namespace zarn::ui {
// Makes the control of `tmpl` as a child of `dialog`'s widget `parent`.
std::unique_ptr<CControl> createControl(const ControlTemplate& tmpl, CWnd* dialog, QWidget* parent);
} // namespace zarn::ui
