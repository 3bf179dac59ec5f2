/*
 * Gives each cell of a report list its own tip text, kept in a map by row and column apart from
 * the list's items. SubclassDlgItem has to succeed first: it finds the list and filters its
 * viewport's events, and without a list the deletions fail and hit tests miss. A tool-tip event
 * then passes from the filter through the hit test to the stored text. Deleting a row does not
 * renumber the keys, so the rows below no longer match their tips until these are set again.
 */
#include "manager/qxoptionsrm/tooltip_list_ctrl.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QStandardItemModel>
#include <QToolTip>
#include <QTreeView>

CToolTipListCtrl::~CToolTipListCtrl() = default;

bool CToolTipListCtrl::SubclassDlgItem(UINT id, CWnd* parent) {
    list_ = dynamic_cast<CListCtrl*>(parent != nullptr ? parent->GetDlgItem(int(id)) : nullptr);
    if (list_ == nullptr || list_->view() == nullptr)
        return false;
    // Help events reach the viewport, and their positions are in its coordinates, which indexAt
    // expects.
    list_->view()->viewport()->installEventFilter(this);
    return true;
}

BOOL CToolTipListCtrl::DeleteAllItems() {
    if (list_ == nullptr || !list_->DeleteAllItems())
        return FALSE;
    DeleteAllToolTips();
    return TRUE;
}

BOOL CToolTipListCtrl::DeleteItem(int row) {
    if (list_ == nullptr)
        return FALSE;
    const int columns = list_->model()->columnCount();
    // Tips are dropped only once the list has really deleted the row.
    if (!list_->DeleteItem(row))
        return FALSE;
    // The rows below keep the keys they had.
    for (int c = 0; c < columns; ++c)
        tips_.erase(key(row, c));
    return TRUE;
}

BOOL CToolTipListCtrl::SetItemToolTipText(int row, int column, const std::string& text) {
    tips_[key(row, column)] = text;
    return TRUE;
}

std::string CToolTipListCtrl::GetItemToolTipText(int row, int column) const {
    auto found = tips_.find(key(row, column));
    return found == tips_.end() ? std::string() : found->second;
}

uint16_t CToolTipListCtrl::hitTest(QPoint p, int& row, int& column) const {
    row = column = -1;
    if (list_ == nullptr)
        return 0;
    const QModelIndex at = list_->view()->indexAt(p);
    if (!at.isValid())
        return 0;
    row = at.row();
    column = at.column();
    return kHitOnItem;
}

int CToolTipListCtrl::OnToolHitTest(QPoint p) const {
    int row = 0, column = 0;
    if ((hitTest(p, row, column) & hitMask_) == 0)
        return -1;
    // Row 2, column 1 gives 201. The ids stay distinct only below 100 columns.
    return row * 100 + column;
}

std::string CToolTipListCtrl::OnToolTipText(QPoint p) const {
    int row = 0, column = 0;
    if ((hitTest(p, row, column) & hitMask_) == 0)
        return {};
    return GetItemToolTipText(row, column);
}

bool CToolTipListCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || list_ == nullptr ||
        watched != list_->view()->viewport())
        return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const std::string tip = OnToolTipText(help->pos());
    // Hides a tip left over from another cell; returning true keeps the view from handling the
    // event itself.
    if (tip.empty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    narrowTip_ = tip;
    const QString text = QString::fromLocal8Bit(tip.c_str()).replace("\r\n", "\n");
    wideTip_ = text.toStdU16String();
    // The tip follows the cell: a new cell is a new tool, so its rectangle is the cell's.
    const QRect cell = list_->view()->visualRect(list_->view()->indexAt(help->pos()));
    QToolTip::showText(help->globalPos(), text, list_->view()->viewport(), cell);
    // showText hands back no widget, so Qt's tip label is searched for by class name once it
    // exists. The width is capped before adjustSize, which then makes room for the wrapped lines.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* label = qobject_cast<QLabel*>(w);
        if (label != nullptr && w->inherits("QTipLabel")) {
            label->setWordWrap(true);
            label->setMaximumWidth(kMaxTipWidth);
            label->adjustSize();
        }
    }
    return true;
}
