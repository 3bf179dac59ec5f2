/*
 * Fills and paints owner-drawn tabs whose item data holds the pointer of the page window each tab
 * stands for. InsertTab and InsertPage store that pointer and GetPage casts it back, so the item
 * data must hold nothing else. Both DrawItem methods paint on the image behind the item's device
 * context and do nothing without one. The property tabs also pass an apply request on to the page
 * it names.
 */
#include "scope/app/shell/frame/tab_controls.h"

#include "platform/ui/core/system_services.h"
#include "platform/ui/gdi/dc.h"
#include "scope/app/shell/frame/frame_app.h"
#include "scope/app/shell/frame/frame_ids.h"

#include <QPainter>
#include <cstdio>

namespace {
QColor colour(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
QRect qrect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
} // namespace

int VTMainTabCtrl::InsertTab(int position, CWnd* page, const char* text, int image) {
    char buffer[260];
    // A null text becomes an empty one, and a long text is cut to 259 bytes plus the terminator.
    std::snprintf(buffer, sizeof buffer, "%s", text == nullptr ? "" : text);
    return SECTabCtrl::InsertTab(position, buffer, image, reinterpret_cast<uintptr_t>(page));
}

void VTMainTabCtrl::DrawItem(DRAWITEMSTRUCT* item) {
    QImage* target = item->hDC != nullptr ? item->hDC->image() : nullptr;
    if (target == nullptr)
        return;
    int index = int(item->itemID);
    std::string text = GetItemText(index).substr(0, 20);
    int image = GetItemImage(index);
    QRect r = qrect(item->rcItem);
    QPainter p(target);
    p.fillRect(r, colour(GetSysColor(COLOR_BTNFACE)));
    const std::vector<QImage>* images = GetImageList();
    if (images != nullptr && image >= 0) {
        // A selected tab takes the next image in the list: image 0 is drawn as number 1 while
        // selected. The check that follows leaves the picture out when that number is past the
        // end.
        int shown = (item->itemState & ODS_SELECTED) ? image + 1 : image;
        if (shown < int(images->size()))
            p.drawImage(r.left() + 3, r.top(), (*images)[size_t(shown)]);
    }
    const QFont* appFont = Font ? &*Font : vtAppFont();
    if (text.empty() || appFont == nullptr)
        return;
    QFont f = *appFont;
    f.setBold((item->itemAction & ODA_DRAWENTIRE) && (item->itemState & ODS_SELECTED));
    p.setFont(f);
    p.setPen(QColor(0, 0, 170));
    // The text area starts 21 pixels in, which clears a 16-pixel image drawn from 3 to 19.
    p.drawText(r.adjusted(21, 0, 0, 0), Qt::AlignHCenter | Qt::AlignVCenter,
               QString::fromLocal8Bit(text.c_str()));
}

int VTPrprtTabCtrl::InsertPage(const char* text, int position, CWnd* page) {
    return SECTabCtrl::InsertTab(position, text, -1, reinterpret_cast<uintptr_t>(page));
}

CWnd* VTPrprtTabCtrl::GetPage(int index) const {
    // An index out of range gives null, which WindowProc relies on when wParam names no tab.
    if (index < 0 || index >= GetItemCount())
        return nullptr;
    return reinterpret_cast<CWnd*>(GetItemData(index));
}

void VTPrprtTabCtrl::DrawItem(DRAWITEMSTRUCT* item) {
    QImage* target = item->hDC != nullptr ? item->hDC->image() : nullptr;
    const QFont* appFont = Font ? &*Font : vtAppFont();
    if (target == nullptr || appFont == nullptr)
        return;
    std::string text = GetItemText(int(item->itemID)).substr(0, 128);
    QPainter p(target);
    p.setFont(*appFont);
    p.setPen(colour(GetSysColor(18) /* COLOR_BTNTEXT */));
    p.drawText(qrect(item->rcItem).translated(1, 4), Qt::AlignCenter,
               QString::fromLocal8Bit(text.c_str()));
}

LRESULT VTPrprtTabCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // A page applies its values when told through its tab (IDOK to the page).
    if (msg == vtframe::WM_APPLY_PAGE) {
        if (CWnd* page = GetPage(int(wParam)))
            page->SendMessage(WM_COMMAND, IDOK, 0);
        return 0;
    }
    return SECTabCtrl::WindowProc(msg, wParam, lParam);
}
