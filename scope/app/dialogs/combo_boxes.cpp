/*
 * Changes how two kinds of combo box draw and read their items. CentredItemDelegate paints the
 * open list and takes each text from a function given to it, while ClosedBoxPainter replaces the
 * painting of the closed range box. The range list converts the model's text only when drawing;
 * the channel chooser derives its text from item data, which is also the key for finding an item.
 * Attach must come before the other calls, which otherwise answer empty or -1.
 */
#include "scope/app/dialogs/combo_boxes.h"

#include "scope/app/model/channel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <functional>

namespace velotrace::dialogs {

namespace {

// Paints one item of a combo's list on its own: the background in the window colour (button
// face while the box is disabled, the highlight when selected), the text in the window-text
// colour (grey while disabled, highlight text when selected), on one line, centred both ways.
class CentredItemDelegate : public QStyledItemDelegate {
public:
    using TextOf = std::function<QString(const QModelIndex&)>;
    // The combo is the parent, so Qt deletes the delegate with the box; setItemDelegate itself
    // takes no ownership.
    CentredItemDelegate(QComboBox* combo, TextOf textOf, Qt::Alignment alignment)
        : QStyledItemDelegate(combo), combo_(combo), textOf_(std::move(textOf)),
          alignment_(alignment) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QPalette& palette = combo_->palette();
        const bool enabled = combo_->isEnabled();
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        QColor back = palette.color(QPalette::Base);
        QColor text = palette.color(QPalette::Text);
        // Tested before the selection, so a disabled box shows no highlight.
        if (!enabled) {
            back = palette.color(QPalette::Button);
            text = palette.color(QPalette::Disabled, QPalette::Text);
        } else if (selected) {
            back = palette.color(QPalette::Highlight);
            text = palette.color(QPalette::HighlightedText);
        }
        // The view uses one painter for its items, so the pen and font set here must not leak into
        // the next one.
        p->save();
        p->fillRect(option.rect, back);
        p->setPen(text);
        p->setFont(combo_->font());
        p->drawText(option.rect, int(alignment_ | Qt::AlignVCenter | Qt::TextSingleLine),
                    textOf_(index));
        p->restore();
    }
    // The base class measures the model's text, which can differ from the text drawn. The wider of
    // the two wins: a drawn text of 60 pixels asks for 68, even if the base width is 50.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int width = option.fontMetrics.horizontalAdvance(textOf_(index)) + 8;
        return {std::max(size.width(), width), size.height()};
    }

private:
    QComboBox* combo_;
    TextOf textOf_;
    // Horizontal part only: centred for the range list, left for the channel chooser. paint adds
    // the vertical centring.
    Qt::Alignment alignment_;
};

// Paints the closed box with the shown text of its current item.
class ClosedBoxPainter : public QObject {
public:
    explicit ClosedBoxPainter(QComboBox* box) : QObject(box), box_(box) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        // An editable box, and every event other than painting, takes the normal path.
        if (watched != box_ || e->type() != QEvent::Paint || box_->isEditable())
            return QObject::eventFilter(watched, e);
        QStylePainter painter(box_);
        QStyleOptionComboBox option;
        // Fills only the general fields such as rectangle, state and palette, so those particular
        // to a combo box are set by hand below.
        option.initFrom(box_);
        option.editable = false;
        option.frame = true;
        option.currentText = VTComboBox::ShownText(box_->currentText());
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        // Stops the event here; otherwise the box would paint itself over this with the
        // unconverted text.
        return true;
    }

private:
    QComboBox* box_;
};

} // namespace

// Works on its own copy, so the model keeps its signs: "<A" shows as "µA" and ">5 V" as "±5 V".
QString VTComboBox::ShownText(QString text) {
    text.replace(QChar('<'), QChar(0xB5));
    text.replace(QChar('>'), QChar(0xB1));
    return text;
}

// Call it once per box, since each call installs a further event filter.
bool VTComboBox::Attach(CComboBox* combo) {
    combo_ = combo;
    QComboBox* box = combo != nullptr ? combo->combo() : nullptr;
    if (box == nullptr)
        return false;
    box->setItemDelegate(new CentredItemDelegate(
        box,
        [](const QModelIndex& index) { return ShownText(index.data(Qt::DisplayRole).toString()); },
        Qt::AlignHCenter));
    box->installEventFilter(new ClosedBoxPainter(box));
    return true;
}

bool VTChannelsComboBox::Attach(CComboBox* combo, bool ownerDrawn) {
    combo_ = combo;
    ownerDrawn_ = ownerDrawn;
    QComboBox* box = combo != nullptr ? combo->combo() : nullptr;
    if (box == nullptr)
        return false;
    if (ownerDrawn) {
        // The function captures the CComboBox and not this object, so it is the CComboBox that
        // must stay valid while the list can be painted.
        CComboBox* owner = combo;
        box->setItemDelegate(new CentredItemDelegate(
            box,
            [owner](const QModelIndex& index) {
                return QString::fromStdString(ItemText(owner->GetItemData(index.row())));
            },
            Qt::AlignLeft));
    }
    return true;
}

// Any value other than 0 and 1 is dereferenced as a channel, so a channel's item must be gone, or
// its data changed, before the channel is deleted.
std::string VTChannelsComboBox::ItemText(uintptr_t data) {
    if (data == kExternal)
        return "External";
    if (data == kDisable)
        return "Disable";
    return reinterpret_cast<const VTChannel*>(data)->GetName();
}

// Without a combo, or with an index out of range, the text is empty.
std::string VTChannelsComboBox::GetItemText(int index) const {
    if (combo_ == nullptr || index < 0 || index >= combo_->GetCount())
        return {};
    return ownerDrawn_ ? ItemText(combo_->GetItemData(index)) : combo_->GetLBText(index);
}

// An owner-drawn list ignores the text given: kDisable with "Off" reads "Disable" there, but "Off"
// in a plain list. If the combo refuses the item, its negative index is returned and no data is
// set.
int VTChannelsComboBox::AddItem(uintptr_t data, const char* text) {
    if (combo_ == nullptr)
        return -1;
    // An owner-drawn item keeps its text in step with what it draws, so the closed box and
    // the automation channel read the same.
    const std::string shown = ownerDrawn_ || text == nullptr ? ItemText(data) : std::string(text);
    const int index = combo_->AddString(shown.c_str());
    if (index >= 0)
        combo_->SetItemData(index, data);
    return index;
}

// Answers the first match when several items carry the same data.
int VTChannelsComboBox::FindItem(uintptr_t data) const {
    for (int i = 0; combo_ != nullptr && i < combo_->GetCount(); ++i)
        if (combo_->GetItemData(i) == data)
            return i;
    return -1;
}

} // namespace velotrace::dialogs
