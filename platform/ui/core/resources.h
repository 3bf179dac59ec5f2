#pragma once
// Resources kept per library: each module (the program or a shared library, named by its
// module handle) has its own table of string, menu, accelerator, dialog and icon resources,
// so libraries may reuse ids. A lookup asks the given module first, then the current
// resource module, then every module in the order it registered resources.
//
//     static const bool registered = [] {
//         auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
//         r.addString(1, "Error registering window class");
//         return true;
//     }();

#include "platform/ui/core/messages.h"

#include <QIcon>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

struct DialogTemplate; // dialog.h

// A resource named by a number or by a text (texts compare without case).
inline const char* MAKEINTRESOURCE(UINT id) {
    return reinterpret_cast<const char*>(uintptr_t(id));
}
inline bool IS_INTRESOURCE(const char* name) {
    return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

struct MenuItemTemplate {
    std::string text;
    UINT id = 0;
    UINT flags = 0; // MF_CHECKED, MF_GRAYED, MF_SEPARATOR
    std::vector<MenuItemTemplate> popup;

    static MenuItemTemplate item(std::string text, UINT id, UINT flags = 0) {
        return {std::move(text), id, flags, {}};
    }
    static MenuItemTemplate separator() { return {"", 0, MF_SEPARATOR, {}}; }
    static MenuItemTemplate submenu(std::string text, std::vector<MenuItemTemplate> items) {
        return {std::move(text), 0, MF_POPUP, std::move(items)};
    }
};
using MenuTemplate = std::vector<MenuItemTemplate>;

struct ACCEL {
    BYTE fVirt = 0; // FVIRTKEY, FSHIFT, FCONTROL, FALT
    WORD key = 0;   // a virtual key with FVIRTKEY, else a character
    WORD cmd = 0;
};

namespace zarn::ui {

class ResourceKey {
public:
    ResourceKey(const char* name);
    ResourceKey(UINT id) : id_(id) {}
    bool operator<(const ResourceKey& o) const {
        return std::tie(id_, name_) < std::tie(o.id_, o.name_);
    }

private:
    UINT id_ = 0;
    std::string name_; // lower case
};

class ResourceTable {
public:
    static ResourceTable& of(HINSTANCE module);

    void addString(UINT id, std::string text) { strings_[id] = std::move(text); }
    void addMenu(ResourceKey key, MenuTemplate menu) { menus_[key] = std::move(menu); }
    void addAccelerators(ResourceKey key, std::vector<ACCEL> table) {
        accelerators_[key] = std::move(table);
    }
    void addDialog(ResourceKey key, const DialogTemplate& dialog);
    void addIcon(ResourceKey key, QIcon icon) { icons_[key] = std::move(icon); }

    const std::string* string(UINT id) const;
    const MenuTemplate* menu(const ResourceKey& key) const;
    const std::vector<ACCEL>* accelerators(const ResourceKey& key) const;
    const DialogTemplate* dialog(const ResourceKey& key) const;
    const QIcon* icon(const ResourceKey& key) const;

private:
    std::map<UINT, std::string> strings_;
    std::map<ResourceKey, MenuTemplate> menus_;
    std::map<ResourceKey, std::vector<ACCEL>> accelerators_;
    std::map<ResourceKey, std::shared_ptr<DialogTemplate>> dialogs_;
    std::map<ResourceKey, QIcon> icons_;
};

// The module that holds `address` (its load address), as a handle.
HINSTANCE ModuleOf(const void* address);

// Modules in the order resources were first registered for them; `first` leads when given.
std::vector<HINSTANCE> ResourceSearchOrder(HINSTANCE first);

} // namespace zarn::ui

// The module handle of the library or program this expression is compiled into.
#define ZARN_THIS_MODULE() ::zarn::ui::ModuleOf(&zarn_this_module_marker)
[[maybe_unused]] static char zarn_this_module_marker = 0;

// The resource module that lookups without a module ask first (the program by default).
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
// The program's module: set by the application object, else the first module with resources.
HINSTANCE AfxGetInstanceHandle();
void AfxSetInstanceHandle(HINSTANCE module);

int LoadString(HINSTANCE module, UINT id, char* buffer, int size);
std::string LoadStringResource(UINT id, HINSTANCE module = nullptr);
HACCEL LoadAccelerators(HINSTANCE module, const char* name);
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
HICON LoadIcon(HINSTANCE module, const char* name);
const QIcon* IconFromHandle(HICON icon);
const DialogTemplate* FindDialogTemplate(HINSTANCE module, const char* name);
