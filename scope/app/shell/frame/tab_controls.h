#pragma once
// The owner-drawn tab controls of the docking bars and the main frame's menu bar.

#include "platform/ui/docking/docking.h"

#include <QFont>
#include <optional>

// One tab per system (or view) with an image; the item data is the page window shown.
class VTMainTabCtrl : public SECTabCtrl {
public:
    int InsertTab(int position, CWnd* page, const char* text, int image);
    void DrawItem(DRAWITEMSTRUCT* item) override;
    // The font of the texts; the application's unless set (tests).
    std::optional<QFont> Font;
};

// The pages of one property bar, text only.
class VTPrprtTabCtrl : public SECTabCtrl {
public:
    int InsertPage(const char* text, int position, CWnd* page);
    CWnd* GetPage(int index) const;
    void DrawItem(DRAWITEMSTRUCT* item) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    std::optional<QFont> Font;
};

class VTMenuBar : public SECMDIMenuBar {
public:
    BOOL SetButtons() override { return SECMDIMenuBar::SetButtons(); }
};
