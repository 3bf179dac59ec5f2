#include "scope/app/dialogs/bar_tab_ctrl.h"

#include "platform/ui/core/resources.h"

#include <algorithm>

namespace velotrace::dialogs {

BOOL VTBarTabCtrl::CreateStrip(CWnd* parent, UINT id, bool bottom) {
    // The tabs go on top either way: the strip's windows sit below them (see PageTop).
    (void)bottom;
    const DWORD style = WS_CHILD | WS_VISIBLE | TCS_FOCUSNEVER;
    return Create(style, RECT{0, 0, 0, 0}, parent, id);
}

int VTBarTabCtrl::InsertPage(int index, const std::string& text, CWnd* window, int image) {
    index = std::clamp(index, 0, int(pages_.size()));
    const int at = InsertItem(index, text.c_str());
    if (at < 0)
        return -1;
    pages_.insert(pages_.begin() + at, Page{window, image});
    return at;
}

int VTBarTabCtrl::InsertPropertyPage(int index, UINT titleId, CWnd* window, int image) {
    char title[128] = {};
    if (LoadString(nullptr, titleId, title, int(sizeof title)) <= 0)
        return -1;
    return InsertPage(index, title, window, image);
}

BOOL VTBarTabCtrl::RemovePage(int index) {
    if (index < 0 || index >= int(pages_.size()) || !DeleteItem(index))
        return FALSE;
    pages_.erase(pages_.begin() + index);
    return TRUE;
}

BOOL VTBarTabCtrl::RemoveAllPages() {
    while (!pages_.empty())
        if (!RemovePage(int(pages_.size()) - 1))
            return FALSE;
    return TRUE;
}

CWnd* VTBarTabCtrl::PageAt(int index) const {
    return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)].window : nullptr;
}

int VTBarTabCtrl::IndexOf(const CWnd* window) const {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].window == window)
            return int(i);
    return -1;
}

int VTBarTabCtrl::PageImage(int index) const {
    return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)].image : -1;
}

int VTBarTabCtrl::CurrentOrFirst() const {
    if (pages_.empty())
        return -1;
    const int current = GetCurSel();
    return current < 0 ? 0 : current;
}

int VTBarTabCtrl::ItemHeight() const {
    RECT r{};
    if (pages_.empty() || !GetItemRect(0, &r))
        return 0;
    return int(r.bottom - r.top);
}

} // namespace velotrace::dialogs
