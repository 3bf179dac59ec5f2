/*
 * Gives a dialog's standard list box a painter that shows which items can be chosen. Taking over
 * the list installs an item delegate, and at each paint the delegate asks its owner for the item's
 * colours, which follow from the enabled bit in the item data, the list's own enabled state and
 * the selection. The delegate keeps a reference to the owner, so the owner has to outlive the
 * painting of the list.
 */
#include "manager/qxoptionsexpert/extended_list_box.h"

#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Paints each item as the list box's owner: opaque text at the item's left + 2, top + 2,
// clipped to the item, in the colours the list box gives.
class ExtendedItemDelegate : public QStyledItemDelegate {
public:
    ExtendedItemDelegate(const CExtendedListBox& owner, QObject* parent)
        : QStyledItemDelegate(parent), owner_(owner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const ExtendedItemColours c = owner_.colours(index.row(), selected);
        // Save and restore keep this item's clip, pen and font from reaching the next one.
        painter->save();
        painter->setClipRect(option.rect);
        painter->fillRect(option.rect, c.background);
        painter->setPen(c.text);
        painter->setFont(option.font);
        const QRect text = option.rect.adjusted(2, 2, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    // Room for the text's offset of 2 above and below.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(2, 4);
    }

private:
    const CExtendedListBox& owner_;
};

} // namespace

bool CExtendedListBox::SubclassDlgItem(UINT id, CWnd* parent) {
    list_ = dynamic_cast<CListBox*>(parent != nullptr ? parent->GetDlgItem(int(id)) : nullptr);
    if (list_ == nullptr || list_->list() == nullptr) {
        list_ = nullptr;
        return false;
    }
    list_->ModifyStyle(0, LBS_HASSTRINGS | LBS_WANTKEYBOARDINPUT);
    QListWidget* view = list_->list();
    // Qt's setItemDelegate takes no ownership; the view frees the delegate because it is also its
    // parent.
    view->setItemDelegate(new ExtendedItemDelegate(*this, view));
    return true;
}

bool CExtendedListBox::IsItemEnabled(int index) const {
    // Tested before the negative case: without a list even -1 counts as enabled, with one it does
    // not.
    if (list_ == nullptr || index >= list_->GetCount())
        return true;
    if (index < 0)
        return false;
    // The other bits are left to the caller, so 0x40000000 reads as disabled.
    return (list_->GetItemData(index) & kItemEnabled) != 0;
}

ExtendedItemColours CExtendedListBox::colours(int index, bool selected) const {
    const QListWidget* view = list_ != nullptr ? list_->list() : nullptr;
    const QPalette palette = view != nullptr ? view->palette() : QPalette();
    const bool itemEnabled = IsItemEnabled(index);
    const bool listEnabled = view != nullptr && view->isEnabled();
    ExtendedItemColours c;
    c.text = listEnabled && itemEnabled ? QColor(Qt::black)
                                        : palette.color(QPalette::Disabled, QPalette::Text);
    c.background = palette.color(QPalette::Active, QPalette::Base);
    // Comes last to override the plain colours; a disabled item skips it and stays grey when
    // selected.
    if (itemEnabled && selected) {
        c.text = palette.color(QPalette::Active, QPalette::HighlightedText);
        c.background = palette.color(QPalette::Active, QPalette::Highlight);
    }
    return c;
}
