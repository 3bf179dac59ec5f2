#pragma once
// The tab strip of a property bar: tabs whose item data is the window they show (a page or a
// smaller bar), with the selection handlers the bars run themselves.

#include "platform/ui/docking/docking.h"

#include <string>
#include <vector>

namespace velotrace::dialogs {

class VTBarTabCtrl : public SECTabCtrl {
public:
    // A child strip of `parent`, tabs at the bottom when `bottom`.
    BOOL CreateStrip(CWnd* parent, UINT id, bool bottom);
    // Inserts a tab showing `window`; its index, or -1.
    int InsertPage(int index, const std::string& text, CWnd* window, int image = -1);
    // Loads the title by string id; nothing is inserted when the string is missing.
    int InsertPropertyPage(int index, UINT titleId, CWnd* window, int image = -1);
    BOOL RemovePage(int index);
    BOOL RemoveAllPages();
    CWnd* PageAt(int index) const;
    int IndexOf(const CWnd* window) const;
    int PageImage(int index) const;
    // The current tab's index, 0 when none is selected but tabs exist, -1 without tabs.
    int CurrentOrFirst() const;
    // Height of tab item 0 (0 without tabs).
    int ItemHeight() const;
    // Where a strip's windows start: below the row of tabs (Qt draws a strip's tabs at its
    // top whichever side the style names).
    int PageTop() const { return ItemHeight() + 2; }
    // Selects `index` without notifications (the bars run their handlers themselves).
    void Select(int index) { SetCurSel(index); }

private:
    struct Page {
        CWnd* window;
        int image;
    };
    std::vector<Page> pages_;
};

} // namespace velotrace::dialogs
