/*
 * Lets the owner of a tab control or a tree supply what Qt paints. For tabs, the paint event of
 * the tab bar calls paintTabs, which hands each tab to DrawItem on an off-screen image and then
 * copies that image to the widget; items_ runs parallel to Qt's tabs and has to be changed
 * together with them. For trees, a delegate asks GetItemTextCallback for the texts past the first
 * column. A right click becomes WM_CONTEXTMENU, and the command chosen goes on to the parent.
 */
#include "platform/ui/core/detail.h"
#include "platform/ui/docking/docking.h"
#include "platform/ui/gdi/dc.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTreeWidget>

using zarn::ui::detail::HostWidget;

// Owner-drawn tabs ------------------------------------------------------------------------

class SECTabBarWidget : public HostWidget<QTabBar> {
public:
    SECTabBarWidget(SECTabCtrl* owner, QWidget* parent)
        : HostWidget<QTabBar>(owner, parent), tabs_(owner) {}

protected:
    QSize tabSizeHint(int index) const override {
        // A fixed size counts only when both its sides are positive. Otherwise Qt's own hint is
        // shifted by the distance from the default padding of 6 and 3: a padding of 10, 5 adds 4
        // to the width and 2 to the height.
        if (tabs_->itemSize_.cx > 0 && tabs_->itemSize_.cy > 0)
            return {int(tabs_->itemSize_.cx), int(tabs_->itemSize_.cy)};
        QSize s = QTabBar::tabSizeHint(index);
        return {s.width() + int(tabs_->padding_.cx) - 6, s.height() + int(tabs_->padding_.cy) - 3};
    }
    void paintEvent(QPaintEvent* e) override {
        if (!tabs_->ownerDrawn_) {
            QTabBar::paintEvent(e);
            return;
        }
        QPainter painter(this);
        painter.translate(0, rowOffset());
        tabs_->paintTabs(painter);
    }
    // Bottom tabs sit at the bottom of the control, below the pages it holds.
    int rowOffset() const {
        // A control 100 high with tabs 20 high gives 80. A control lower than its tabs gives 0,
        // and so does an empty bar, which has no tab to measure.
        if (shape() != QTabBar::RoundedSouth || count() == 0)
            return 0;
        return std::max(0, height() - tabRect(0).height());
    }
    void mousePressEvent(QMouseEvent* e) override { QTabBar::mousePressEvent(shifted(e).get()); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        QTabBar::mouseReleaseEvent(shifted(e).get());
    }
    // Undoes the offset that paintEvent applies, so that clicks match what is drawn: with an
    // offset of 80, a press at y 90 reaches Qt as y 10. The scene and global positions stay as
    // they were.
    std::unique_ptr<QMouseEvent> shifted(QMouseEvent* e) const {
        QPointF at = e->position() - QPointF(0, rowOffset());
        return std::make_unique<QMouseEvent>(e->type(), at, e->scenePosition(), e->globalPosition(),
                                             e->button(), e->buttons(), e->modifiers());
    }

private:
    SECTabCtrl* tabs_;
};

SECTabCtrl::~SECTabCtrl() = default;

BOOL SECTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (parent == nullptr || parent->clientWidget() == nullptr)
        return FALSE;
    ownerDrawn_ = (style & TCS_OWNERDRAWFIXED) != 0;
    auto* bar = new SECTabBarWidget(this, parent->clientWidget());
    bar->setShape((style & TCS_BOTTOM) ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
    bar->setDrawBase(false);
    bar->setExpanding(false);
    if (style & TCS_FOCUSNEVER)
        bar->setFocusPolicy(Qt::NoFocus);
    // The bar is the context object, so the connection ends with it.
    QObject::connect(bar, &QTabBar::currentChanged, bar,
                     [this](int index) { onUserChange(index); });
    CRect r(rect);
    if (!r.IsRectEmpty())
        bar->setGeometry(r.left, r.top, r.Width(), r.Height());
    attachWidget(bar, bar, kTabControlClass, style | WS_CHILD, id);
    bar->setVisible((style & WS_VISIBLE) != 0);
    return TRUE;
}

int SECTabCtrl::InsertTab(int index, const char* text, int image, uintptr_t data) {
    int at = InsertItem(index, text);
    if (at < 0)
        return at;
    // The entry goes in at the index the base class answered, which moves later entries up just as
    // the tabs move. The clamp keeps the iterator valid when there are more tabs than entries.
    items_.insert(items_.begin() + std::clamp(at, 0, int(items_.size())), Item{image, data});
    return at;
}

BOOL SECTabCtrl::DeleteItem(int index) {
    if (!CTabCtrl::DeleteItem(index))
        return FALSE;
    if (index < int(items_.size()))
        items_.erase(items_.begin() + index);
    return TRUE;
}

// An index without an entry answers 0, the same as a stored 0; paintTabs passes that on as
// itemData.
uintptr_t SECTabCtrl::GetItemData(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[size_t(index)].data : 0;
}

BOOL SECTabCtrl::SetItemData(int index, uintptr_t data) {
    if (index < 0 || index >= int(items_.size()))
        return FALSE;
    items_[size_t(index)].data = data;
    return TRUE;
}

int SECTabCtrl::GetItemImage(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[size_t(index)].image : -1;
}

void SECTabCtrl::SetItemSize(CSize size) {
    itemSize_ = size;
    if (QTabBar* t = tabs())
        t->updateGeometry();
}

void SECTabCtrl::paintTabs(QPainter& painter) {
    QTabBar* bar = tabs();
    if (bar == nullptr)
        return;
    // The image covers the tab row only, not the full height of the control. It is at least 1 by
    // 1, because nothing can be painted on an empty QImage.
    QSize row(bar->width(), bar->count() > 0 ? bar->tabRect(0).height() : bar->height());
    QImage image(row.boundedTo(bar->size()).expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // Whatever DrawItem leaves unpainted shows this colour.
    image.fill(bar->palette().color(QPalette::Window));
    CDC dc;
    dc.AttachImage(&image);
    for (int i = 0; i < bar->count(); ++i) {
        QRect r = bar->tabRect(i);
        // The structure and the dc it points to live only for this paint, so DrawItem must not
        // keep either pointer.
        DRAWITEMSTRUCT item;
        item.CtlType = 101; // ODT_TAB
        item.CtlID = UINT(GetDlgCtrlID());
        item.itemID = UINT(i);
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = i == bar->currentIndex() ? ODS_SELECTED : 0;
        item.hwndItem = m_hWnd;
        item.hDC = &dc;
        // QRect's right and bottom are inclusive while a RECT's are exclusive: a tab 50 wide at 0
        // has right() 49 and needs 50 here.
        item.rcItem = CRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
        item.itemData = GetItemData(i);
        DrawItem(&item);
    }
    dc.DeleteDC();
    painter.drawImage(0, 0, image);
}

// Trees with callback columns -------------------------------------------------------------

namespace {
// Asks the owner for the text of a callback column each time a cell is painted.
class CallbackDelegate : public QStyledItemDelegate {
public:
    CallbackDelegate(SECTreeCtrl* tree, QObject* parent)
        : QStyledItemDelegate(parent), tree_(tree) {}

protected:
    // Qt also comes here to measure a cell, so the callback can run without a paint and should be
    // quick.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == 0 || !tree_->GetItemTextCallback)
            return;
        QTreeWidget* t = tree_->tree();
        QTreeWidgetItem* item = t->itemFromIndex(index.siblingAtColumn(0));
        // With the default of 260 the callback may fill 260 characters, and the last is then
        // overwritten with the end mark, leaving 259. A size of 0 or less becomes 1 and gives an
        // empty text, as does a callback that writes nothing.
        int size = std::max(1, tree_->requestBufferSize);
        std::vector<char> buffer(size_t(size) + 1, '\0');
        tree_->callbackCount++;
        tree_->GetItemTextCallback(item, index.column(), buffer.data(), size);
        buffer[size_t(size) - 1] = '\0';
        option->text = QString::fromLocal8Bit(buffer.data());
    }

private:
    SECTreeCtrl* tree_;
};
} // namespace

SECTreeCtrl::~SECTreeCtrl() = default;

BOOL SECTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (parent == nullptr || parent->clientWidget() == nullptr)
        return FALSE;
    auto* tw = new QTreeWidget(parent->clientWidget());
    // Qt then takes the height from one row instead of measuring each, which would run the text
    // callback for rows out of sight.
    tw->setUniformRowHeights(true);
    tw->setColumnCount(1);
    tw->setHeaderHidden(true);
    tw->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tw->setItemDelegate(new CallbackDelegate(this, tw));
    // This follows the current item, not the set of selected ones, so extending a selection
    // reports the entry moved to. Either item may be null, as when the first entry becomes
    // current.
    QObject::connect(tw, &QTreeWidget::currentItemChanged, tw,
                     [this](QTreeWidgetItem* now, QTreeWidgetItem* old) {
                         NMTREEVIEWITEM change;
                         change.itemNew = now;
                         change.itemOld = old;
                         notify(TVN_SELCHANGED, &change.hdr);
                     });
    tw->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(tw, &QWidget::customContextMenuRequested, tw, [this, tw](const QPoint& at) {
        // The position arrives in viewport coordinates; mapping it from the tree itself would miss
        // the header's height.
        const QPoint screen = tw->viewport()->mapToGlobal(at);
        SendMessage(WM_CONTEXTMENU, WPARAM(m_hWnd), MAKELPARAM(screen.x(), screen.y()));
    });
    CRect r(rect);
    if (!r.IsRectEmpty())
        tw->setGeometry(r.left, r.top, r.Width(), r.Height());
    attachWidget(tw, tw, kTreeViewClass, style | WS_CHILD, id);
    tw->setVisible((style & WS_VISIBLE) != 0);
    return TRUE;
}

// An empty list leaves the tree unchanged. Otherwise the header that Create hid is shown.
void SECTreeCtrl::setColumns(const std::vector<std::pair<std::string, int>>& columns) {
    QTreeWidget* t = tree();
    if (t == nullptr || columns.empty())
        return;
    t->setColumnCount(int(columns.size()));
    QStringList names;
    for (const auto& c : columns)
        names << QString::fromStdString(c.first);
    t->setHeaderLabels(names);
    t->setHeaderHidden(false);
    for (size_t i = 0; i < columns.size(); ++i)
        t->setColumnWidth(int(i), columns[i].second);
}

LRESULT SECTreeCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_CONTEXTMENU)
        return CTreeCtrl::WindowProc(msg, wParam, lParam);
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return 0;
    BuildContextMenu(&menu);
    if (menu.commandActions().empty())
        return 0;
    // The menu runs its own event loop, in which the tree may be destroyed. The handle is
    // therefore copied beforehand, and IsWindow is asked before GetParent touches the object
    // again. A result of 0 means the menu was dismissed.
    HWND self = m_hWnd;
    const UINT chosen = UINT(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                                 GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), this));
    if (chosen != 0 && IsWindow(self) && GetParent() != nullptr)
        GetParent()->SendMessage(WM_COMMAND, chosen, 0);
    return 0;
}

// Counts the steps up to the root: null gives 0, and a child of a top-level entry gives 2.
int SECTreeCtrl::depth(HTREEITEM item) const {
    int d = 0;
    for (; item != nullptr; item = item->parent())
        ++d;
    return d;
}

CTreeCtrl::HTREEITEM SECTreeCtrl::parentItem(HTREEITEM item) const {
    return item == nullptr ? nullptr : item->parent();
}

// Null stands for the root, as in the answer of parentItem for a top-level entry, so it counts the
// top-level entries.
int SECTreeCtrl::childCount(HTREEITEM item) const {
    if (item != nullptr)
        return item->childCount();
    QTreeWidget* t = tree();
    return t == nullptr ? 0 : t->topLevelItemCount();
}

// Qt's item destructor takes the entry out of the tree and deletes its children, so pointers to
// any of them are dead afterwards. Null does nothing.
void SECTreeCtrl::deleteItem(HTREEITEM item) {
    delete item;
}

// A parent comes before its children: A with child B, then C, gives A, B, C. Code that deletes
// from this list should go from the back, since deleting A first would leave B dangling.
std::vector<CTreeCtrl::HTREEITEM> SECTreeCtrl::allItems() const {
    std::vector<HTREEITEM> out;
    QTreeWidget* t = tree();
    if (t == nullptr)
        return out;
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM i) {
        out.push_back(i);
        for (int c = 0; c < i->childCount(); ++c)
            walk(i->child(c));
    };
    for (int i = 0; i < t->topLevelItemCount(); ++i)
        walk(t->topLevelItem(i));
    return out;
}
