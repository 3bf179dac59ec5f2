/*
 * Shows the channel names as checkable rows and keeps a running count of the checked ones. A box
 * can change in two ways: a click reaches the itemChanged handler, which moves the count and
 * messages the dialog, while a change made by code goes through setState, which moves the count
 * itself and sends nothing. The quiet_ flag tells the two apart. Attach must succeed first; until
 * then the list acts as empty.
 */
#include "scope/app/shell/autosave/autosave_tree.h"

#include "scope/app/model/system_document.h"
#include "scope/app/shell/autosave/autosave_values.h"

#include <QTreeWidget>

namespace velotrace::shell {

BOOL VTAutoSaveTreeCtrl::Attach(CWnd* dialog, UINT id) {
    dialog_ = dialog;
    tree_ = dialog ? dynamic_cast<CTreeCtrl*>(dialog->GetDlgItem(int(id))) : nullptr;
    if (tree_ == nullptr)
        return FALSE;
    QTreeWidget* t = tree_->tree();
    t->setSelectionMode(QAbstractItemView::NoSelection); // selection changes are refused
    t->setRootIsDecorated(false);
    // Qt emits itemChanged for changes made by code too, so the handler returns while quiet_ is
    // set; otherwise setState would count a change twice.
    QObject::connect(t, &QTreeWidget::itemChanged, t, [this](QTreeWidgetItem* item, int) {
        if (quiet_ || tree_ == nullptr)
            return;
        // The user's click on the box: the count follows and the dialog hears of it.
        const int index = tree_->tree()->indexOfTopLevelItem(item);
        const bool now = item->checkState(0) == Qt::Checked;
        checked_ += now ? 1 : -1;
        (void)index;
        // Sent after the count has moved, so a dialog that reads CheckedCount() in reply gets the
        // new number.
        if (dialog_)
            dialog_->SendMessage(kMsgAutoSaveChecks, 0, 0);
    });
    return TRUE;
}

void VTAutoSaveTreeCtrl::AddChannel(const std::string& name) {
    if (tree_ == nullptr)
        return;
    // Setting the flags and the first check state also emits itemChanged; unmuted, each new
    // unchecked row would take one off the count.
    quiet_ = true;
    auto* item = new QTreeWidgetItem(tree_->tree(), QStringList{QString::fromStdString(name)});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    quiet_ = false;
}

int VTAutoSaveTreeCtrl::ItemCount() const {
    return tree_ ? tree_->tree()->topLevelItemCount() : 0;
}

std::string VTAutoSaveTreeCtrl::ItemText(int item) const {
    QTreeWidgetItem* i = tree_ ? tree_->tree()->topLevelItem(item) : nullptr;
    return i ? i->text(0).toStdString() : std::string();
}

bool VTAutoSaveTreeCtrl::IsChecked(int item) const {
    QTreeWidgetItem* i = tree_ ? tree_->tree()->topLevelItem(item) : nullptr;
    return i != nullptr && i->checkState(0) == Qt::Checked;
}

void VTAutoSaveTreeCtrl::setState(int item, bool checked) {
    QTreeWidgetItem* i = tree_ ? tree_->tree()->topLevelItem(item) : nullptr;
    // A row already in the wanted state must not move the count, so repeated Check or Uncheck
    // calls are harmless.
    if (i == nullptr || IsChecked(item) == checked)
        return;
    quiet_ = true;
    i->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    quiet_ = false;
    checked_ += checked ? 1 : -1;
}

void VTAutoSaveTreeCtrl::Check(int item) {
    setState(item, true);
}

void VTAutoSaveTreeCtrl::Uncheck(int item) {
    setState(item, false);
}

// Rows are set through setState, so the dialog gets no message and the caller refreshes what
// depends on the checks. A name listed twice counts twice in the result but checks one row: "A,A"
// can return 2 with CheckedCount() at 1.
int VTAutoSaveTreeCtrl::CheckChannelsByList(const std::string& names) {
    for (int i = 0; i < ItemCount(); ++i)
        Uncheck(i);
    int matched = 0;
    size_t start = 0;
    while (start <= names.size()) {
        const size_t comma = names.find(',', start);
        const std::string name =
            names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!name.empty()) {
            for (int i = 0; i < ItemCount(); ++i) {
                if (ItemText(i) == name) {
                    Check(i);
                    ++matched;
                    break;
                }
            }
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return matched;
}

// Rows are matched to channels by their text, so a checked row whose name the system doesn't know
// is left out.
std::vector<VTChannel*> VTAutoSaveTreeCtrl::GetCheckedChannels(const VTSystem* system) const {
    std::vector<VTChannel*> channels;
    if (system == nullptr)
        return channels;
    for (int i = 0; i < ItemCount(); ++i)
        if (IsChecked(i))
            if (VTChannel* c = system->GetChannelByName(ItemText(i)))
                channels.insert(channels.begin(), c); // each at the head: lowest item first
    return channels;
}

// Leaves quiet_ clear on purpose, so the handler from Attach does the counting and the messaging.
void VTAutoSaveTreeCtrl::ClickCheckBox(int item) {
    QTreeWidgetItem* i = tree_ ? tree_->tree()->topLevelItem(item) : nullptr;
    if (i != nullptr)
        i->setCheckState(0, i->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

} // namespace velotrace::shell
