#pragma once
// The channel list of the autosave dialog: one item per channel with a check box (state 1
// unchecked, 2 checked); a click on the box toggles it and tells the dialog
// (kMsgAutoSaveChecks). Items are never selected.

#include "platform/ui/core/controls.h"

#include <string>
#include <vector>

class VTChannel;
class VTSystem;

namespace velotrace::shell {

class VTAutoSaveTreeCtrl {
public:
    // Makes tree control `id` of `dialog` this list.
    BOOL Attach(CWnd* dialog, UINT id);
    CTreeCtrl* tree() const { return tree_; }
    void AddChannel(const std::string& name);
    int ItemCount() const;
    std::string ItemText(int item) const;
    bool IsChecked(int item) const;
    void Check(int item);
    void Uncheck(int item);
    int CheckedCount() const { return checked_; }
    // Unchecks all, then checks the first item named by each name of the comma-separated
    // list (empty names skipped, names not trimmed); the number of names matched.
    int CheckChannelsByList(const std::string& names);
    // The channels of `system` named by the checked items, from the lowest item up.
    std::vector<VTChannel*> GetCheckedChannels(const VTSystem* system) const;
    // As a click on the item's box: toggles and tells the dialog.
    void ClickCheckBox(int item);

private:
    void setState(int item, bool checked);
    CWnd* dialog_ = nullptr;
    CTreeCtrl* tree_ = nullptr;
    int checked_ = 0;
    bool quiet_ = false;
};

} // namespace velotrace::shell
