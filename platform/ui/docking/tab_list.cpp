// The kit's list with callback columns, typed row values and check boxes, the kit tree's
// check boxes and values, and the tab window.
#include "platform/ui/docking/docking.h"

#include <QAbstractItemView>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

namespace {
// Asks the list's owner for the text of a callback column each time a cell is painted.
class ListCallbackDelegate : public QStyledItemDelegate {
public:
    // The view given as parent deletes the delegate. The list is borrowed, so it has to be alive
    // whenever the view measures or paints a cell.
    ListCallbackDelegate(SECListCtrl* list, QObject* parent)
        : QStyledItemDelegate(parent), list_(list) {}

protected:
    // The base call fills the option from the model, so the owner's text has to be set after it.
    // Qt runs this for size hints as well as painting, so the callback can be asked without a cell
    // being drawn.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() > 0 && list_->GetItemTextCallback)
            option->text =
                QString::fromLocal8Bit(list_->shownText(index.row(), index.column()).c_str());
    }

private:
    SECListCtrl* list_;
};

// The value kept with a row or an entry lives in its first cell, so it goes with it.
constexpr int kValueRole = Qt::UserRole + 41;
using SharedValue = std::shared_ptr<std::any>;

// Null when the cell holds no value. The answer is borrowed: it ends when the cell is deleted or
// given another value, so a caller must copy what it wants to keep.
const std::any* valueIn(const QVariant& data) {
    // The cell keeps its own copy of the pointer: the value lives as long as the cell.
    return data.canConvert<SharedValue>() ? data.value<SharedValue>().get() : nullptr;
}
} // namespace

// Tree: check boxes and values -------------------------------------------------------------

BOOL SECTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
    if (item == nullptr)
        return FALSE;
    if (mask & TVIS_STATEIMAGEMASK) {
        // The image number sits above the low 12 bits: number 2 arrives as 0x2000 and shifts back
        // to 2. 0 takes the check box away, 1 is unchecked, 2 or more is checked.
        const UINT image = (state & TVIS_STATEIMAGEMASK) >> 12;
        // An invalid variant clears the role, so no box is drawn; Qt::Unchecked would leave an
        // empty box instead.
        if (image == 0)
            item->setData(0, Qt::CheckStateRole, QVariant());
        else
            item->setCheckState(0, image >= 2 ? Qt::Checked : Qt::Unchecked);
    }
    return TRUE;
}

// Packs the check box back into state bits: checked gives 2 << 12, unchecked 1 << 12. An entry
// without a box gives 0, which keeps it distinct from an unchecked one.
UINT SECTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
    if (item == nullptr || !item->data(0, Qt::CheckStateRole).isValid())
        return 0;
    return (UINT(item->checkState(0) == Qt::Checked ? 2 : 1) << 12) & mask;
}

// Copies of the QVariant share one std::any through the pointer instead of copying its contents.
// Setting a value again puts a new object in the cell.
void SECTreeCtrl::SetItemValue(HTREEITEM item, std::any value) {
    if (item != nullptr)
        item->setData(0, kValueRole,
                      QVariant::fromValue(std::make_shared<std::any>(std::move(value))));
}

const std::any* SECTreeCtrl::GetItemValue(HTREEITEM item) const {
    return item == nullptr ? nullptr : valueIn(item->data(0, kValueRole));
}

// List ---------------------------------------------------------------------------------------

SECListCtrl::~SECListCtrl() = default;

BOOL SECListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (parent == nullptr || parent->clientWidget() == nullptr)
        return FALSE;
    auto* view = new QTreeView(parent->clientWidget());
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    // With equal heights the view need not measure each row through the delegate, which would ask
    // the owner's callback for rows far out of sight.
    view->setUniformRowHeights(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                   : QAbstractItemView::ExtendedSelection);
    // The view is the model's parent, so both go together. The model starts without columns;
    // setColumns supplies them.
    view->setModel(new QStandardItemModel(0, 0, view));
    view->setItemDelegate(new ListCallbackDelegate(this, view));
    CRect r(rect);
    if (!r.IsRectEmpty())
        view->setGeometry(r.left, r.top, r.Width(), r.Height());
    // WS_CHILD is added whatever the caller passed. Visibility follows WS_VISIBLE and is set last,
    // once the view is attached.
    attachWidget(view, view, kListViewClass, style | WS_CHILD, id);
    view->setVisible((style & WS_VISIBLE) != 0);
    return TRUE;
}

void SECListCtrl::setColumns(const std::vector<std::pair<std::string, int>>& columns) {
    for (size_t i = 0; i < columns.size(); ++i)
        InsertColumn(int(i), columns[i].first.c_str(), LVCFMT_LEFT, columns[i].second);
}

// Column 0 comes from the model even when a callback is set; the later columns come from the
// owner. Painting and items() both go through here, so they show the same text.
std::string SECListCtrl::shownText(int row, int column) {
    if (column == 0 || !GetItemTextCallback)
        return GetItemText(row, column);
    // The owner is told a size of at least 1, and the buffer has one byte more. The last byte it
    // was told of is then zeroed, so a size of 8 leaves at most 7 characters even if the owner
    // wrote no end.
    const int size = std::max(1, requestBufferSize);
    std::vector<char> buffer(size_t(size) + 1, '\0');
    ++callbackCount;
    GetItemTextCallback(row, column, buffer.data(), size);
    buffer[size_t(size) - 1] = '\0';
    return buffer.data();
}

void SECListCtrl::SetItemValue(int row, std::any value) {
    QStandardItemModel* m = model();
    // A row that has no first cell is passed over, and the value is dropped.
    if (QStandardItem* cell = m != nullptr ? m->item(row, 0) : nullptr)
        cell->setData(QVariant::fromValue(std::make_shared<std::any>(std::move(value))),
                      kValueRole);
}

const std::any* SECListCtrl::GetItemValue(int row) const {
    QStandardItemModel* m = model();
    QStandardItem* cell = m != nullptr ? m->item(row, 0) : nullptr;
    return cell == nullptr ? nullptr : valueIn(cell->data(kValueRole));
}

QStringList SECListCtrl::items() const {
    QStringList out;
    // shownText counts its callback calls and so is not const. Reading the items asks the owner
    // for each callback cell, including rows that were never painted.
    auto* self = const_cast<SECListCtrl*>(this);
    const int columns = model() != nullptr ? model()->columnCount() : 0;
    for (int r = 0; r < GetItemCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << QString::fromLocal8Bit(self->shownText(r, c).c_str());
        out << cells.join('\t');
    }
    return out;
}

// Tab window --------------------------------------------------------------------------------

SECTabWnd::~SECTabWnd() {
    // The connection's context is the tab widget, but its lambda uses this object. Without the
    // disconnect, a widget that outlives the object would call into a destroyed one.
    QObject::disconnect(changed_);
}

BOOL SECTabWnd::Create(CWnd* parent, DWORD style, UINT id, const RECT& rect) {
    if (parent == nullptr || parent->clientWidget() == nullptr)
        return FALSE;
    auto* tabs = new QTabWidget(parent->clientWidget());
    // Qt also emits currentChanged when the first page added becomes current, so the parent can
    // hear TCN_SELCHANGE without a user's choice.
    changed_ = QObject::connect(tabs, &QTabWidget::currentChanged, tabs,
                                [this](int) { notify(TCN_SELCHANGE); });
    CRect r(rect);
    if (!r.IsRectEmpty())
        tabs->setGeometry(r.left, r.top, r.Width(), r.Height());
    attachWidget(tabs, tabs, "SECTabWnd", style | WS_CHILD, id);
    tabs->setVisible((style & WS_VISIBLE) != 0);
    return TRUE;
}

QTabWidget* SECTabWnd::tabWidget() const {
    return qobject_cast<QTabWidget*>(widget());
}

int SECTabWnd::AddTab(CWnd* wnd, const char* label) {
    QTabWidget* tabs = tabWidget();
    if (tabs == nullptr || wnd == nullptr || wnd->widget() == nullptr)
        return -1;
    // Recorded before addTab, because adding the first page emits currentChanged and a handler may
    // ask GetActiveTab for this window. The window is borrowed, not owned.
    windows_.push_back(wnd);
    const int index = tabs->addTab(wnd->widget(), QString::fromLocal8Bit(label ? label : ""));
    wnd->widget()->show();
    return index;
}

BOOL SECTabWnd::RemoveTab(int index) {
    QTabWidget* tabs = tabWidget();
    if (tabs == nullptr || index < 0 || index >= tabs->count())
        return FALSE;
    // The page is fetched first, since after removeTab the index means another tab or none.
    // removeTab does not delete the page, so the comparison below still has a live widget.
    QWidget* page = tabs->widget(index);
    tabs->removeTab(index);
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [page](CWnd* w) { return w->widget() == page; }),
                   windows_.end());
    return TRUE;
}

BOOL SECTabWnd::ActivateTab(int index) {
    QTabWidget* tabs = tabWidget();
    if (tabs == nullptr || index < 0 || index >= tabs->count())
        return FALSE;
    // Only the tab widget's own signals are held back; its inner tab bar still tells it to switch
    // the page.
    QSignalBlocker quiet(tabs); // chosen by the program: no notification
    tabs->setCurrentIndex(index);
    return TRUE;
}

BOOL SECTabWnd::ActivateTab(CWnd* wnd) {
    QTabWidget* tabs = tabWidget();
    // indexOf gives -1 for a window that is not in a tab, and the overload taking an index refuses
    // that.
    return tabs != nullptr && wnd != nullptr && ActivateTab(tabs->indexOf(wnd->widget()));
}

int SECTabWnd::GetActiveTabIndex() const {
    QTabWidget* tabs = tabWidget();
    return tabs == nullptr ? -1 : tabs->currentIndex();
}

BOOL SECTabWnd::GetActiveTab(CWnd*& wnd) const {
    wnd = GetTabWnd(GetActiveTabIndex());
    return wnd != nullptr;
}

int SECTabWnd::GetTabCount() const {
    QTabWidget* tabs = tabWidget();
    return tabs == nullptr ? 0 : tabs->count();
}

// Looks the window up by its widget, because windows_ keeps the order of adding and its positions
// need not match the tab indexes.
CWnd* SECTabWnd::GetTabWnd(int index) const {
    QTabWidget* tabs = tabWidget();
    QWidget* page = tabs != nullptr && index >= 0 ? tabs->widget(index) : nullptr;
    for (CWnd* w : windows_)
        if (page != nullptr && w->widget() == page)
            return w;
    return nullptr;
}

QStringList SECTabWnd::items() const {
    QStringList out;
    if (QTabWidget* tabs = tabWidget())
        for (int i = 0; i < tabs->count(); ++i)
            out << tabs->tabText(i);
    return out;
}

// Choosing the tab that is already current answers true but notifies nobody, as Qt emits
// currentChanged only on a change.
bool SECTabWnd::userSelect(int index) {
    QTabWidget* tabs = tabWidget();
    if (tabs == nullptr || !tabs->isEnabled() || index < 0 || index >= tabs->count())
        return false;
    tabs->setCurrentIndex(index); // tells the parent
    return true;
}
