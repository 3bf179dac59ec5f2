/*
 * Wraps Qt menus in CMenu objects that programs address by Win32-style handles, ids and positions.
 * A handle is the address of its CMenu, checked against a registry of live objects before use.
 * Items enter through makeItem, and a submenu then belongs to the menu holding it. The owner
 * window is stored as a property on the QMenus when a menu is attached to a window or tracked;
 * opening a menu and choosing an item look it up there. Menu bars hold copies of the top-level
 * action list, so changes in structure end with syncBars.
 */
#include "platform/ui/core/menu.h"

#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/wnd.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <cstring>
#include <set>

namespace {

constexpr const char* kOwnerProperty = "zarnMenuOwner"; // HWND that gets the commands
constexpr const char* kSubmenuProperty = "zarnSubmenu"; // CMenu* of a submenu's action
constexpr const char* kQuietProperty = "zarnQuiet";     // choice returned, not posted

// The live CMenu objects, entered by the constructor and erased by the destructor, so that
// FromHandle can tell a valid handle from a stale one.
std::set<CMenu*>& menus() {
    static std::set<CMenu*> m;
    return m;
}

QString menuText(const char* text) {
    return QString::fromLocal8Bit(text == nullptr ? "" : text);
}

// Null for an action that carries no submenu property, which is how the rest of the code tells
// commands and separators from submenus.
CMenu* submenuOf(QAction* a) {
    QVariant v = a->property(kSubmenuProperty);
    return v.isValid() ? reinterpret_cast<CMenu*>(v.value<quintptr>()) : nullptr;
}

// Walks from the menu up its QObject parents and takes the first owner property found. A stored
// null owner also ends the walk.
HWND ownerOf(QMenu* m) {
    for (QObject* o = m; o != nullptr; o = o->parent()) {
        QVariant v = o->property(kOwnerProperty);
        if (v.isValid())
            return reinterpret_cast<HWND>(v.value<quintptr>());
    }
    return nullptr;
}

// Submenus need their own copy of the property: their QMenus are created without a parent, so
// ownerOf could not climb from them to the menu that opened them.
void setOwner(QMenu* m, HWND owner) {
    m->setProperty(kOwnerProperty, QVariant::fromValue(quintptr(owner)));
    for (QAction* a : m->actions()) {
        if (CMenu* sub = submenuOf(a))
            setOwner(sub->qmenu(), owner);
    }
}

} // namespace

CMenu::CMenu() {
    m_hMenu = reinterpret_cast<HMENU>(this);
    menus().insert(this);
}

// DestroyMenu frees the submenus and the QMenu while this object is still registered; only then
// does its handle stop resolving.
CMenu::~CMenu() {
    DestroyMenu();
    menus().erase(this);
}

// The pointer is only compared with the registry, not dereferenced, so a null or outdated handle
// simply gives null.
CMenu* CMenu::FromHandle(HMENU menu) {
    auto* m = reinterpret_cast<CMenu*>(menu);
    return menus().count(m) != 0 ? m : nullptr;
}

BOOL CMenu::CreateMenu() {
    return CreatePopupMenu();
}

// Fails when a QMenu already exists; call DestroyMenu first to start over. Menu bars and popups
// use the same kind of object, and attachMenuBar or TrackPopupMenu decides how it is shown.
BOOL CMenu::CreatePopupMenu() {
    if (menu_ != nullptr)
        return FALSE;
    menu_ = new QMenu;
    QObject::connect(menu_, &QMenu::aboutToShow, menu_, [this] {
        // The owner is looked up on each opening, since it may be set or changed long after the
        // menu was built. The message is sent rather than posted, so the owner's updates are
        // finished before the menu appears.
        HWND owner = ownerOf(menu_);
        if (owner != nullptr)
            ::SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(m_hMenu), 0);
    });
    return TRUE;
}

// Deletes the submenus explicitly because their QMenus are not children of menu_. The plain
// actions and separators are its children and go with it. The object itself stays registered and
// can be filled again.
BOOL CMenu::DestroyMenu() {
    for (CMenu* sub : submenus_)
        delete sub;
    submenus_.clear();
    delete menu_;
    menu_ = nullptr;
    return TRUE;
}

// Appends a template's items, recursing into popups. A menu without a QMenu gets one even if the
// template is empty, because makeItem refuses a submenu that has none.
void CMenu::build(const MenuTemplate& items) {
    if (menu_ == nullptr)
        CreatePopupMenu();
    for (const MenuItemTemplate& item : items) {
        if (item.flags & MF_SEPARATOR) {
            AppendMenu(MF_SEPARATOR);
        } else if (!item.popup.empty() || (item.flags & MF_POPUP)) {
            auto* sub = new CMenu;
            // The submenu is filled before it is appended, and from then on the parent owns it.
            // Only the grayed and disabled flags carry over to the entry that opens it.
            sub->build(item.popup);
            AppendMenu(MF_POPUP | (item.flags & (MF_GRAYED | MF_DISABLED)),
                       reinterpret_cast<uintptr_t>(sub->m_hMenu), item.text.c_str());
        } else {
            AppendMenu(item.flags, item.id, item.text.c_str());
        }
    }
}

// Takes the menu from the first module in the search order that has the resource. Existing items
// are destroyed only once a template is found, so a failed load leaves the menu as it was.
BOOL CMenu::LoadMenu(const char* name, HINSTANCE module) {
    zarn::ui::ResourceKey key(name);
    for (HINSTANCE m : zarn::ui::ResourceSearchOrder(module)) {
        if (const MenuTemplate* t = zarn::ui::ResourceTable::of(m).menu(key)) {
            DestroyMenu();
            build(*t);
            return TRUE;
        }
    }
    return FALSE;
}

// Creates the action for one item but leaves placing it to the caller. For MF_POPUP, idOrPopup is
// a menu handle, otherwise a command id; null is returned when that handle names no menu with a
// QMenu.
QAction* CMenu::makeItem(UINT flags, uintptr_t idOrPopup, const char* text) {
    if (flags & MF_SEPARATOR) {
        auto* a = new QAction(menu_);
        a->setSeparator(true);
        return a;
    }
    if (flags & MF_POPUP) {
        CMenu* sub = FromHandle(reinterpret_cast<HMENU>(idOrPopup));
        if (sub == nullptr || sub->menu_ == nullptr)
            return nullptr;
        // Ownership passes here: this menu now deletes the submenu, unless RemoveMenu detaches it
        // first.
        submenus_.push_back(sub);
        sub->menu_->setTitle(menuText(text));
        QAction* a = sub->menu_->menuAction();
        a->setProperty(kSubmenuProperty, QVariant::fromValue(quintptr(sub)));
        a->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
        // A submenu added after the owner was set would otherwise have none, and its commands
        // would go nowhere.
        if (HWND owner = ownerOf(menu_))
            setOwner(sub->menu_, owner);
        return a;
    }
    auto* a = new QAction(menuText(text), menu_);
    a->setData(QVariant::fromValue(uint(idOrPopup)));
    a->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
    // Checkable is switched on first so that the initial check mark can be set; an item that
    // starts unchecked loses it again below.
    a->setCheckable(true);
    a->setChecked(flags & MF_CHECKED);
    QObject::connect(a, &QAction::triggered, a, [this, a] {
        if (menu_->property(kQuietProperty).toBool())
            return;
        // Posted, so the command handler runs from the event queue and not inside the action's
        // signal. Without an owner the choice is dropped.
        if (HWND owner = ownerOf(menu_))
            ::PostMessage(owner, WM_COMMAND, MAKEWPARAM(a->data().toUInt(), 0), 0);
    });
    // Only checked items show their mark; plain items look like ordinary entries.
    QObject::connect(a, &QAction::toggled, a, [a](bool on) { a->setCheckable(on); });
    if (!a->isChecked())
        a->setCheckable(false);
    return a;
}

BOOL CMenu::AppendMenu(UINT flags, uintptr_t idOrPopup, const char* text) {
    if (menu_ == nullptr)
        CreatePopupMenu();
    QAction* a = makeItem(flags, idOrPopup, text);
    if (a == nullptr)
        return FALSE;
    menu_->addAction(a);
    syncBars();
    return TRUE;
}

// By id, the new item goes in front of the match, in whichever submenu holds it, and an unknown id
// fails. By position only this menu counts, and an index past the end appends.
BOOL CMenu::InsertMenu(UINT position, UINT flags, uintptr_t idOrPopup, const char* text) {
    if (menu_ == nullptr)
        CreatePopupMenu();
    CMenu* holder = this;
    QAction* before = findAction(position, flags, &holder);
    if (before == nullptr && !(flags & MF_BYPOSITION))
        return FALSE;
    // The MF_BYPOSITION bit describes the search and not the new item, so it is removed here.
    QAction* a = holder->makeItem(flags & ~MF_BYPOSITION, idOrPopup, text);
    if (a == nullptr)
        return FALSE;
    holder->menu_->insertAction(before, a); // null before appends
    // The menu that received the item may be a submenu, so both it and this menu refresh their
    // bars.
    holder->syncBars();
    syncBars();
    return TRUE;
}

// Changes the item in place, so its position and any bar showing it need no update. A null text
// keeps the old label, and the id is left alone for popup and separator flags.
BOOL CMenu::ModifyMenu(UINT position, UINT flags, uintptr_t idOrPopup, const char* text) {
    QAction* a = findAction(position, flags);
    if (a == nullptr)
        return FALSE;
    if (text != nullptr)
        a->setText(menuText(text));
    if (!(flags & (MF_POPUP | MF_SEPARATOR)))
        a->setData(QVariant::fromValue(uint(idOrPopup)));
    a->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
    return TRUE;
}

// By position, looks only at this menu's own entries, with separators counted. By id, searches
// depth first in menu order and returns the first match; a submenu's own entry is not matched by
// id. The owner output is the menu directly holding the item, and for a position it is set even
// when the index is out of range.
QAction* CMenu::findAction(UINT position, UINT flags, CMenu** owner) const {
    if (menu_ == nullptr)
        return nullptr;
    const QList<QAction*> actions = menu_->actions();
    if (flags & MF_BYPOSITION) {
        if (owner != nullptr)
            *owner = const_cast<CMenu*>(this);
        return position < UINT(actions.size()) ? actions[int(position)] : nullptr;
    }
    for (QAction* a : actions) {
        if (CMenu* sub = submenuOf(a)) {
            if (QAction* found = sub->findAction(position, flags, owner))
                return found;
            continue;
        }
        if (!a->isSeparator() && a->data().isValid() && a->data().toUInt() == position) {
            if (owner != nullptr)
                *owner = const_cast<CMenu*>(this);
            return a;
        }
    }
    return nullptr;
}

// Detaches an item without destroying it. A removed submenu leaves the holder's list, so the
// holder no longer deletes it and the caller must. A plain action remains a child of the QMenu and
// is freed with it.
BOOL CMenu::RemoveMenu(UINT position, UINT flags) {
    CMenu* holder = nullptr;
    QAction* a = findAction(position, flags, &holder);
    if (a == nullptr)
        return FALSE;
    holder->menu_->removeAction(a);
    if (CMenu* sub = submenuOf(a))
        holder->submenus_.erase(
            std::remove(holder->submenus_.begin(), holder->submenus_.end(), sub),
            holder->submenus_.end());
    holder->syncBars();
    syncBars();
    return TRUE;
}

BOOL CMenu::DeleteMenu(UINT position, UINT flags) {
    CMenu* holder = nullptr;
    QAction* a = findAction(position, flags, &holder);
    if (a == nullptr)
        return FALSE;
    // Noted first because the two kinds are freed differently: a submenu's action belongs to its
    // own QMenu and dies with it, while a plain action is deleted directly.
    CMenu* sub = submenuOf(a);
    if (!RemoveMenu(position, flags))
        return FALSE;
    if (sub != nullptr)
        delete sub;
    else
        delete a;
    return TRUE;
}

// Returns the state before the change, or 0xFFFFFFFF when there is no such item.
UINT CMenu::EnableMenuItem(UINT position, UINT flags) {
    QAction* a = findAction(position, flags);
    if (a == nullptr)
        return 0xFFFFFFFFu;
    UINT previous = a->isEnabled() ? MF_ENABLED : MF_GRAYED;
    a->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
    return previous;
}

UINT CMenu::CheckMenuItem(UINT position, UINT flags) {
    QAction* a = findAction(position, flags);
    if (a == nullptr)
        return 0xFFFFFFFFu;
    UINT previous = a->isChecked() ? MF_CHECKED : MF_UNCHECKED;
    bool on = flags & MF_CHECKED;
    // Unmarked items are kept uncheckable, so this has to come before the mark is set. Clearing a
    // mark makes the item uncheckable again through the toggled handler.
    if (on)
        a->setCheckable(true);
    a->setChecked(on);
    return previous;
}

// Marks one item of an inclusive range and clears the others: with first 10, last 12 and check 11,
// items 10 and 12 lose their marks and 11 gets one.
BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags) {
    for (UINT p = first; p <= last; ++p)
        CheckMenuItem(p, (flags & MF_BYPOSITION) | (p == check ? MF_CHECKED : MF_UNCHECKED));
    return TRUE;
}

UINT CMenu::GetMenuState(UINT position, UINT flags) const {
    QAction* a = findAction(position, flags);
    if (a == nullptr)
        return 0xFFFFFFFFu;
    UINT state = 0;
    if (!a->isEnabled())
        state |= MF_GRAYED;
    if (a->isChecked())
        state |= MF_CHECKED;
    if (a->isSeparator())
        state |= MF_SEPARATOR;
    // A submenu reports its item count above the low byte: three items add 0x300.
    if (CMenu* sub = submenuOf(a))
        state |= MF_POPUP | (UINT(sub->GetMenuItemCount()) << 8);
    return state;
}

int CMenu::GetMenuItemCount() const {
    return menu_ == nullptr ? -1 : int(menu_->actions().size());
}

UINT CMenu::GetMenuItemID(int position) const {
    QAction* a = findAction(UINT(position), MF_BYPOSITION);
    if (a == nullptr || submenuOf(a) != nullptr)
        return 0xFFFFFFFFu;
    return a->isSeparator() ? 0 : a->data().toUInt();
}

std::string CMenu::GetMenuString(UINT position, UINT flags) const {
    QAction* a = findAction(position, flags);
    return a == nullptr ? std::string() : a->text().toLocal8Bit().toStdString();
}

// Without a usable buffer, returns the full length in bytes. Otherwise the text is cut to leave
// room for the terminator: "Open" with size 3 stores "Op" and returns 2.
int CMenu::GetMenuString(UINT position, char* buffer, int size, UINT flags) const {
    std::string s = GetMenuString(position, flags);
    if (buffer == nullptr || size <= 0)
        return int(s.size());
    int n = std::min<int>(int(s.size()), size - 1);
    std::memcpy(buffer, s.data(), size_t(n));
    buffer[n] = 0;
    return n;
}

CMenu* CMenu::GetSubMenu(int position) const {
    QAction* a = findAction(UINT(position), MF_BYPOSITION);
    return a == nullptr ? nullptr : submenuOf(a);
}

// Keeps menu order, with a submenu's commands standing where the submenu does.
std::vector<QAction*> CMenu::commandActions() const {
    std::vector<QAction*> out;
    if (menu_ == nullptr)
        return out;
    for (QAction* a : menu_->actions()) {
        if (CMenu* sub = submenuOf(a)) {
            auto more = sub->commandActions();
            out.insert(out.end(), more.begin(), more.end());
        } else if (!a->isSeparator()) {
            out.push_back(a);
        }
    }
    return out;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT*) {
    if (menu_ == nullptr)
        return FALSE;
    setOwner(menu_, owner ? owner->m_hWnd : nullptr);
    bool quiet = flags & TPM_RETURNCMD;
    // Set before exec, because the triggered handler runs while exec is active, and cleared
    // afterwards so that later choices are posted again.
    menu_->setProperty(kQuietProperty, quiet);
    QAction* chosen = menu_->exec(QPoint(x, y));
    menu_->setProperty(kQuietProperty, false);
    if (!quiet)
        return chosen != nullptr;
    // With TPM_RETURNCMD the result is the command id, and 0 means the menu was dismissed.
    return chosen == nullptr ? 0 : BOOL(chosen->data().toUInt());
}

void CMenu::addBar(QMenuBar* bar) {
    bars_.push_back(bar);
    syncBars();
}

// Rebuilds each bar from the top-level actions. The bars share the action objects, so enabling,
// checking or renaming shows without this. Bars already destroyed have become null pointers and
// are skipped.
void CMenu::syncBars() {
    for (auto& bar : bars_) {
        if (!bar)
            continue;
        bar->clear();
        for (QAction* a : menu_->actions())
            bar->addAction(a);
    }
}

// Does nothing unless the widget is a QMainWindow, which takes ownership of the bar it is given.
// Without a menu an empty bar replaces the old one.
void attachMenuBar(QWidget* window, CMenu* menu) {
    auto* main = qobject_cast<QMainWindow*>(window);
    if (main == nullptr)
        return;
    if (menu == nullptr || menu->qmenu() == nullptr) {
        main->setMenuBar(new QMenuBar);
        return;
    }
    CWnd* wnd = CWnd::FromWidget(window);
    setOwner(menu->qmenu(), wnd ? wnd->m_hWnd : nullptr);
    auto* bar = new QMenuBar;
    main->setMenuBar(bar);
    menu->addBar(bar);
}

// Flat functions ------------------------------------------------------------------------------

HMENU CreateMenu() {
    // The caller owns the object behind the handle until it passes it to DestroyMenu or appends it
    // to another menu as a popup.
    auto* m = new CMenu;
    m->CreateMenu();
    return m->m_hMenu;
}

HMENU CreatePopupMenu() {
    auto* m = new CMenu;
    m->CreatePopupMenu();
    return m->m_hMenu;
}

HMENU LoadMenu(HINSTANCE module, const char* name) {
    auto* m = new CMenu;
    if (!m->LoadMenu(name, module)) {
        delete m;
        return nullptr;
    }
    return m->m_hMenu;
}

HMENU GetMenu(HWND hwnd) {
    CWnd* w = CWnd::FromHandle(hwnd);
    return w && w->GetMenu() ? w->GetMenu()->m_hMenu : nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    CWnd* w = CWnd::FromHandle(hwnd);
    // An unknown menu handle reaches the window as a null menu, just like a null one.
    return w == nullptr ? FALSE : w->SetMenu(CMenu::FromHandle(menu));
}

BOOL DrawMenuBar(HWND hwnd) {
    CWnd* w = CWnd::FromHandle(hwnd);
    if (w == nullptr)
        return FALSE;
    w->DrawMenuBar();
    return TRUE;
}

// Resolves the handle and returns from the enclosing function, giving the fallback when it names
// no live menu. The expression reaches the menu as m_.
#define ZARN_WITH_MENU(h, fallback, expr)                                                          \
    do {                                                                                           \
        CMenu* m_ = CMenu::FromHandle(h);                                                          \
        if (m_ == nullptr)                                                                         \
            return fallback;                                                                       \
        return expr;                                                                               \
    } while (0)

HMENU GetSubMenu(HMENU menu, int pos) {
    ZARN_WITH_MENU(menu, nullptr, m_->GetSubMenu(pos) ? m_->GetSubMenu(pos)->m_hMenu : nullptr);
}
BOOL AppendMenu(HMENU menu, UINT flags, uintptr_t id, const char* text) {
    ZARN_WITH_MENU(menu, FALSE, m_->AppendMenu(flags, id, text));
}
BOOL DeleteMenu(HMENU menu, UINT pos, UINT flags) {
    ZARN_WITH_MENU(menu, FALSE, m_->DeleteMenu(pos, flags));
}
BOOL RemoveMenu(HMENU menu, UINT pos, UINT flags) {
    ZARN_WITH_MENU(menu, FALSE, m_->RemoveMenu(pos, flags));
}
UINT EnableMenuItem(HMENU menu, UINT pos, UINT flags) {
    ZARN_WITH_MENU(menu, 0xFFFFFFFFu, m_->EnableMenuItem(pos, flags));
}
DWORD CheckMenuItem(HMENU menu, UINT pos, UINT flags) {
    ZARN_WITH_MENU(menu, 0xFFFFFFFFu, m_->CheckMenuItem(pos, flags));
}
UINT GetMenuState(HMENU menu, UINT pos, UINT flags) {
    ZARN_WITH_MENU(menu, 0xFFFFFFFFu, m_->GetMenuState(pos, flags));
}
int GetMenuItemCount(HMENU menu) {
    ZARN_WITH_MENU(menu, -1, m_->GetMenuItemCount());
}
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT* r) {
    ZARN_WITH_MENU(menu, FALSE, m_->TrackPopupMenu(flags, x, y, CWnd::FromHandle(owner), r));
}
// Deletes the CMenu with its submenus. For a submenu still held by a parent use DeleteMenu on the
// parent, which also drops it from the parent's list.
BOOL DestroyMenu(HMENU menu) {
    CMenu* m = CMenu::FromHandle(menu);
    if (m == nullptr)
        return FALSE;
    delete m;
    return TRUE;
}
