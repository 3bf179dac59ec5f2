#pragma once
// Menus built in code or from a menu resource, changed by command id or by position, shown
// as a window's menu bar or as a context menu. Every item is a QAction; choosing one posts
// WM_COMMAND with its id to the owning window, and opening a menu sends the owner
// WM_INITMENUPOPUP first, so update handlers can enable and check its items.

#include "platform/ui/core/resources.h"

#include <QPointer>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;
    HMENU GetSafeHmenu() const { return m_hMenu; }
    static CMenu* FromHandle(HMENU menu);

    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    BOOL LoadMenu(const char* name, HINSTANCE module = nullptr);
    BOOL LoadMenu(UINT id, HINSTANCE module = nullptr) {
        return LoadMenu(MAKEINTRESOURCE(id), module);
    }
    void build(const MenuTemplate& items);
    BOOL DestroyMenu();

    BOOL AppendMenu(UINT flags, uintptr_t idOrPopup = 0, const char* text = nullptr);
    BOOL InsertMenu(UINT position, UINT flags, uintptr_t idOrPopup = 0, const char* text = nullptr);
    BOOL ModifyMenu(UINT position, UINT flags, uintptr_t idOrPopup = 0, const char* text = nullptr);
    BOOL DeleteMenu(UINT position, UINT flags); // submenus are destroyed
    BOOL RemoveMenu(UINT position, UINT flags); // submenus are kept
    UINT EnableMenuItem(UINT position, UINT flags);
    UINT CheckMenuItem(UINT position, UINT flags);
    BOOL CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags);
    UINT GetMenuState(UINT position, UINT flags) const;
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const; // 0xFFFFFFFF for a submenu
    int GetMenuString(UINT position, char* buffer, int size, UINT flags) const;
    std::string GetMenuString(UINT position, UINT flags) const;
    CMenu* GetSubMenu(int position) const;
    // Shows the menu at screen point (x, y); the chosen command goes to `owner` as
    // WM_COMMAND, or is returned with TPM_RETURNCMD.
    BOOL TrackPopupMenu(UINT flags, int x, int y, class CWnd* owner, const RECT* ignored = nullptr);

    QMenu* qmenu() const { return menu_; }
    // The action of `position` (by id or index, as `flags` says), or null.
    QAction* findAction(UINT position, UINT flags, CMenu** owner = nullptr) const;
    // Every command item, submenus included.
    std::vector<QAction*> commandActions() const;
    void addBar(QMenuBar* bar);

private:
    void syncBars();
    QAction* makeItem(UINT flags, uintptr_t idOrPopup, const char* text);
    QMenu* menu_ = nullptr;
    std::vector<CMenu*> submenus_; // owned
    std::vector<QPointer<QMenuBar>> bars_;
};

HMENU CreateMenu();
HMENU CreatePopupMenu();
HMENU LoadMenu(HINSTANCE module, const char* name);
HMENU GetMenu(HWND hwnd);
BOOL SetMenu(HWND hwnd, HMENU menu);
BOOL DrawMenuBar(HWND hwnd);
HMENU GetSubMenu(HMENU menu, int position);
BOOL AppendMenu(HMENU menu, UINT flags, uintptr_t idOrPopup, const char* text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
UINT EnableMenuItem(HMENU menu, UINT position, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT position, UINT flags);
UINT GetMenuState(HMENU menu, UINT position, UINT flags);
int GetMenuItemCount(HMENU menu);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* rect);
BOOL DestroyMenu(HMENU menu);

// The menu bar of a window's widget follows `menu` (a frame's QMainWindow menu bar).
void attachMenuBar(QWidget* window, CMenu* menu);
