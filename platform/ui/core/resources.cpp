/*
 * Keeps resources in one table per module and finds them by walking the modules in a fixed order.
 * Registration goes through ResourceTable::of, and the Load functions go through search, which
 * takes the first module that has the key. Accelerators and icons are copied into process-wide
 * lists, and their handles are the addresses of those copies. One non-recursive mutex guards the
 * shared state, so no function may hold it while calling search, ResourceSearchOrder or
 * ResourceTable::of.
 */
#include "platform/ui/core/resources.h"

#include "platform/ui/core/detail.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/keys.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace zarn::ui {
namespace {

struct Tables {
    std::mutex mutex;
    std::map<HINSTANCE, std::unique_ptr<ResourceTable>> tables;
    // Modules in order of their first use, since the map itself sorts by handle value.
    std::vector<HINSTANCE> order;
    HINSTANCE current = nullptr;
    HINSTANCE instance = nullptr;
    // Accelerator tables and icons handed out as handles; they live as long as the process.
    std::vector<std::unique_ptr<std::vector<ACCEL>>> accelerators;
    std::vector<std::unique_ptr<QIcon>> icons;
};

Tables& tables() {
    // Built on first call, because static initialisers in other source files register resources
    // before main and may run before this file's own.
    static Tables t;
    return t;
}

template <class Find>
auto search(HINSTANCE module, Find find) -> decltype(find(std::declval<const ResourceTable&>())) {
    // The order is a copy and its lock is already released, which matters because
    // ResourceTable::of locks the same mutex on each turn.
    for (HINSTANCE m : ResourceSearchOrder(module)) {
        if (auto found = find(ResourceTable::of(m)))
            return found;
    }
    return nullptr;
}

} // namespace

ResourceKey::ResourceKey(const char* name) {
    // Values below 0x10000 are numbers carried in a pointer and must not be read as text. A null
    // name therefore becomes number 0.
    if (IS_INTRESOURCE(name)) {
        id_ = UINT(reinterpret_cast<uintptr_t>(name));
        return;
    }
    name_ = name;
    for (char& c : name_)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // "#123" names the number 123, as resource compilers read it.
    if (name_.size() > 1 && name_[0] == '#' &&
        std::all_of(name_.begin() + 1, name_.end(), ::isdigit)) {
        // "#123" gives id 123 and an empty name, so it equals the key made from the number. "#12a"
        // fails the digit test and stays a name.
        id_ = UINT(std::stoul(name_.substr(1)));
        name_.clear();
    }
}

ResourceTable& ResourceTable::of(HINSTANCE module) {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    // The first request for a module creates its empty table and appends it to the search order,
    // whether the request is to register or to look up.
    auto& slot = t.tables[module];
    if (!slot) {
        slot = std::make_unique<ResourceTable>();
        t.order.push_back(module);
    }
    return *slot;
}

void ResourceTable::addDialog(ResourceKey key, const DialogTemplate& dialog) {
    // Replaces any template under the same key and frees the old one, so a pointer from an earlier
    // lookup must not be kept across this call.
    dialogs_[key] = std::make_shared<DialogTemplate>(dialog);
}

const std::string* ResourceTable::string(UINT id) const {
    auto it = strings_.find(id);
    // Null means not registered and sends the search to the next module; a registered empty text
    // still counts as found.
    return it == strings_.end() ? nullptr : &it->second;
}
const MenuTemplate* ResourceTable::menu(const ResourceKey& key) const {
    auto it = menus_.find(key);
    return it == menus_.end() ? nullptr : &it->second;
}
const std::vector<ACCEL>* ResourceTable::accelerators(const ResourceKey& key) const {
    auto it = accelerators_.find(key);
    return it == accelerators_.end() ? nullptr : &it->second;
}
const DialogTemplate* ResourceTable::dialog(const ResourceKey& key) const {
    auto it = dialogs_.find(key);
    return it == dialogs_.end() ? nullptr : it->second.get();
}
const QIcon* ResourceTable::icon(const ResourceKey& key) const {
    auto it = icons_.find(key);
    return it == icons_.end() ? nullptr : &it->second;
}

HINSTANCE ModuleOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0)
        return nullptr;
    // The load address is the same for every address in a library, so all its source files get one
    // handle from their own markers.
    return static_cast<HINSTANCE>(info.dli_fbase);
}

// Each module appears once. With A, B and C registered in that order, first B and current C, the
// result is B, C, A.
std::vector<HINSTANCE> ResourceSearchOrder(HINSTANCE first) {
    Tables& t = tables();
    std::vector<HINSTANCE> out;
    {
        std::lock_guard lock(t.mutex);
        if (first != nullptr)
            out.push_back(first);
        if (t.current != nullptr && t.current != first)
            out.push_back(t.current);
        for (HINSTANCE m : t.order) {
            if (std::find(out.begin(), out.end(), m) == out.end())
                out.push_back(m);
        }
    }
    return out;
}

namespace detail {

UINT acceleratorCommand(HACCEL table, int qtKey, Qt::KeyboardModifiers mods) {
    auto* entries = reinterpret_cast<const std::vector<ACCEL>*>(table);
    if (entries == nullptr)
        return 0;
    UINT vk = virtualKeyFromQt(qtKey);
    // Collects the held modifiers in the form the entries use, so one comparison checks them all.
    BYTE want = 0;
    if (mods & Qt::ShiftModifier)
        want |= FSHIFT;
    if (mods & Qt::ControlModifier)
        want |= FCONTROL;
    if (mods & Qt::AltModifier)
        want |= FALT;
    for (const ACCEL& a : *entries) {
        if (a.fVirt & FVIRTKEY) {
            // Modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S. The
            // mask drops FVIRTKEY, which is never part of want.
            if (vk != 0 && a.key == vk && (a.fVirt & (FSHIFT | FCONTROL | FALT)) == want)
                return a.cmd;
        } else if (want == 0 && qtKey < 0x80 && a.key == WORD(qtKey)) {
            return a.cmd;
        }
    }
    return 0;
}

} // namespace detail
} // namespace zarn::ui

using namespace zarn::ui;

HINSTANCE AfxGetInstanceHandle() {
    std::lock_guard lock(tables().mutex);
    if (tables().instance != nullptr)
        return tables().instance;
    return tables().order.empty() ? nullptr : tables().order.front();
}

void AfxSetInstanceHandle(HINSTANCE module) {
    std::lock_guard lock(tables().mutex);
    tables().instance = module;
}

HINSTANCE AfxGetResourceHandle() {
    std::lock_guard lock(tables().mutex);
    return tables().current;
}

void AfxSetResourceHandle(HINSTANCE module) {
    std::lock_guard lock(tables().mutex);
    tables().current = module;
}

std::string LoadStringResource(UINT id, HINSTANCE module) {
    const std::string* s = search(module, [id](const ResourceTable& t) { return t.string(id); });
    // A missing string and an empty one both come back empty.
    return s == nullptr ? std::string() : *s;
}

int LoadString(HINSTANCE module, UINT id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    std::string s = LoadStringResource(id, module);
    // One byte is kept for the terminator: "Hello" into a buffer of 4 stores "Hel" and returns 3.
    int n = std::min<int>(int(s.size()), size - 1);
    std::memcpy(buffer, s.data(), size_t(n));
    buffer[n] = 0;
    return n;
}

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
    // Copies the entries, so the caller's array may go away. A negative count gives an empty
    // table.
    auto table = std::make_unique<std::vector<ACCEL>>(entries, entries + std::max(count, 0));
    // The handle is the vector's address, which acceleratorCommand casts back; moving the
    // unique_ptr below does not change it.
    HACCEL h = reinterpret_cast<HACCEL>(table.get());
    std::lock_guard lock(tables().mutex);
    tables().accelerators.push_back(std::move(table));
    return h;
}

HACCEL LoadAccelerators(HINSTANCE module, const char* name) {
    ResourceKey key(name);
    const auto* t = search(module, [&](const ResourceTable& r) { return r.accelerators(key); });
    // The handle refers to a copy, so registering the table again later leaves it unchanged.
    return t == nullptr ? nullptr : CreateAcceleratorTable(t->data(), int(t->size()));
}

HICON LoadIcon(HINSTANCE module, const char* name) {
    ResourceKey key(name);
    const QIcon* icon = search(module, [&](const ResourceTable& r) { return r.icon(key); });
    if (icon == nullptr)
        return nullptr;
    auto copy = std::make_unique<QIcon>(*icon);
    HICON h = reinterpret_cast<HICON>(copy.get());
    // Locked only now, because the search above takes the same mutex.
    std::lock_guard lock(tables().mutex);
    tables().icons.push_back(std::move(copy));
    return h;
}

const QIcon* IconFromHandle(HICON icon) {
    std::lock_guard lock(tables().mutex);
    // Compares addresses instead of casting the handle, so an unknown or null one gives null and
    // is never dereferenced.
    for (const auto& i : tables().icons) {
        if (reinterpret_cast<HICON>(i.get()) == icon)
            return i.get();
    }
    return nullptr;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE module, const char* name) {
    ResourceKey key(name);
    // Returns the table's own template, not a copy.
    return search(module, [&](const ResourceTable& r) { return r.dialog(key); });
}
