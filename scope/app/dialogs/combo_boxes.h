#pragma once
// The pages' combo boxes: `VTComboBox`, the owner-drawn range list of the input pages (each
// item centred on one line, in the window colours, the selected one highlighted and all of
// them greyed while the box is disabled; the model lists the signs µ and ± of the range
// names as "<" and ">", and the box draws them as the signs again), and `VTChannelsComboBox`, a
// channel chooser whose owner-drawn items tell their channel by item data ("External" for 0,
// "Disable" for 1, else the name of the channel the data points to). Both take over a combo box a
// dialog template made; they live as long as that box.

#include "platform/ui/core/controls.h"

#include <QString>
#include <string>

class VTChannel;

namespace velotrace::dialogs {

class VTComboBox {
public:
    // Draws the items of `combo` as the range list does; false without a box.
    bool Attach(CComboBox* combo);
    CComboBox* Combo() const { return combo_; }
    // What an item of this text shows: "<" as µ and ">" as ±.
    static QString ShownText(QString text);

private:
    CComboBox* combo_ = nullptr;
};

class VTChannelsComboBox {
public:
    // Item data of the two entries that are not channels.
    static constexpr uintptr_t kExternal = 0;
    static constexpr uintptr_t kDisable = 1;
    // Owner-drawn: the items show the texts of their data; otherwise their own strings (the
    // trigger page's plain drop-down list).
    bool Attach(CComboBox* combo, bool ownerDrawn);
    CComboBox* Combo() const { return combo_; }
    // The text an owner-drawn item of this data shows.
    static std::string ItemText(uintptr_t data);
    // The text item `index` shows, as the user sees it.
    std::string GetItemText(int index) const;
    // Adds an item for `data` at the end (items are never sorted); answers its index.
    int AddItem(uintptr_t data, const char* text = nullptr);
    // The item of `data`, or -1.
    int FindItem(uintptr_t data) const;

private:
    CComboBox* combo_ = nullptr;
    bool ownerDrawn_ = false;
};

} // namespace velotrace::dialogs
