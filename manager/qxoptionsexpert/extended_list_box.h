#pragma once
// A list box whose items carry an enabled bit (bit 0 of the item data). It takes over a list
// box of a dialog (SubclassDlgItem) and draws its items itself: enabled items of an enabled
// list in black, the others in the grey-text colour, the selection highlighted only on an
// enabled item. The list stays the standard Qt list, so assistive technology reads its items
// as before.

#include "platform/ui/core/controls.h"

#include <QColor>

// List-box styles of an owner-drawn list that keeps its strings.
inline constexpr DWORD LBS_OWNERDRAWFIXED = 0x0010;
inline constexpr DWORD LBS_HASSTRINGS = 0x0040;
inline constexpr DWORD LBS_WANTKEYBOARDINPUT = 0x0400;

// Bit 0 of an item's data: the item can be chosen.
inline constexpr uintptr_t kItemEnabled = 0x1;

struct ExtendedItemColours {
    QColor text;
    QColor background;
};

class CExtendedListBox {
public:
    CExtendedListBox() = default;
    CExtendedListBox(const CExtendedListBox&) = delete;
    CExtendedListBox& operator=(const CExtendedListBox&) = delete;

    // Takes over the list box `id` of `parent`; false when there is none.
    bool SubclassDlgItem(UINT id, CWnd* parent);
    CListBox* list() const { return list_; }

    // An index at or beyond the item count counts as enabled.
    bool IsItemEnabled(int index) const;

    // The colours an item is drawn in, from the list's palette.
    ExtendedItemColours colours(int index, bool selected) const;

private:
    CListBox* list_ = nullptr;
};
