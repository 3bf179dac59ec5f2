/*
 * Fills a "Send To" menu from the .desktop files in the user's data folder and starts the chosen
 * program on a file. The entries become a doubly linked chain numbered from 0, and an item's
 * number is both its menu position and its offset from ID_SEND_TO_FIRST. BuildSendToMenu creates
 * the chain or reuses the caller's, VTSendTo looks a number up in it, and DeleteChain frees it.
 * The chain belongs to the caller.
 */
#include "scope/app/model/send_to.h"

#include "platform/ui/core/menu.h"
#include "platform/ui/core/wnd.h"
#include "platform/ui/prompts/prompts.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

struct DesktopEntry {
    std::string name, exec, path;
};

// The [Desktop Entry] group's Name, Exec and Path; false when the file is not an entry
// that runs something.
bool readEntry(const std::filesystem::path& file, DesktopEntry& entry) {
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        // A file with CR LF line ends would otherwise fail the exact group test below and carry
        // the CR into its values.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Other groups may have Name and Exec keys of their own, which must not replace those
            // of the main entry.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup)
            continue;
        // Split at the first '=', so a value may contain more of them. Keys must match exactly,
        // which passes over translated ones such as "Name[de]"; of repeated keys the last one
        // counts.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Name")
            entry.name = value;
        else if (key == "Exec")
            entry.exec = value;
        else if (key == "Path")
            entry.path = value;
    }
    return !entry.exec.empty();
}

// Exec's words as the desktop-entry rules quote them.
std::vector<std::string> words(const std::string& exec) {
    std::vector<std::string> out;
    std::string word;
    // `any` records that a quote was seen, so an empty quoted argument still counts as a word
    // while repeated spaces add none.
    bool quoted = false, any = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == '\\' && quoted && i + 1 < exec.size()) {
            word += exec[++i];
        } else if (c == ' ' && !quoted) {
            if (any || !word.empty())
                out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    if (any || !word.empty())
        out.push_back(word);
    return out;
}

} // namespace

VTSendToItem::VTSendToItem(std::string target, std::string name, std::string folder, int number,
                           VTSendToItem* previous)
    : Target(std::move(target)), DisplayName(std::move(name)), WorkingFolder(std::move(folder)),
      Number(number), Previous(previous) {
    // Overwrites the previous item's Next, so a new item may only be added after the last one.
    if (previous != nullptr)
        previous->Next = this;
}

// Walks forward and then back, so it can start from any item, provided the numbers rise along the
// chain. Running off either end, or meeting a gap, gives null.
VTSendToItem* VTSendToItem::Find(int number) {
    VTSendToItem* item = this;
    while (item != nullptr && number > item->Number)
        item = item->Next;
    while (item != nullptr && number < item->Number)
        item = item->Previous;
    return item != nullptr && item->Number == number ? item : nullptr;
}

// `out` is left untouched when there is no such number; the two lookups below do the same.
bool VTSendToItem::FindTarget(int number, std::string& out) {
    VTSendToItem* item = Find(number);
    if (item != nullptr)
        out = item->Target;
    return item != nullptr;
}

bool VTSendToItem::FindWorkingDirectory(int number, std::string& out) {
    VTSendToItem* item = Find(number);
    if (item != nullptr)
        out = item->WorkingFolder;
    return item != nullptr;
}

bool VTSendToItem::FindDisplayName(int number, std::string& out) {
    VTSendToItem* item = Find(number);
    if (item != nullptr)
        out = item->DisplayName;
    return item != nullptr;
}

void VTSendToItem::DeleteChain(VTSendToItem* item) {
    if (item == nullptr)
        return;
    // Rewinds first, so any item of the chain may be passed. Afterwards each pointer into the
    // chain is dead, and a chain pointer the caller keeps must be set to null before the next
    // BuildSendToMenu.
    while (item->Previous != nullptr)
        item = item->Previous;
    while (item != nullptr) {
        VTSendToItem* next = item->Next;
        delete item;
        item = next;
    }
}

std::filesystem::path VTSendToFolder() {
    // An empty XDG_DATA_HOME counts as unset and falls through to the folder below HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::filesystem::path(data) / "zarn" / "SendTo";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".local" / "share" / "zarn" / "SendTo";
}

bool BuildSendToMenu(CMenu& menu, VTSendToItem** chain) {
    menu.DeleteMenu(0, MF_BYPOSITION);
    // An existing chain is shown again without reading the folder, so new .desktop files appear
    // only after the chain is freed and its pointer cleared.
    if (*chain != nullptr) {
        for (int n = 0;; ++n) {
            VTSendToItem* item = (*chain)->Find(n);
            if (item == nullptr)
                break;
            menu.InsertMenu(UINT(n), MF_BYPOSITION | MF_STRING, ID_SEND_TO_FIRST + UINT(n),
                            item->DisplayName.c_str());
        }
        return true;
    }
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    for (const auto& e : std::filesystem::directory_iterator(VTSendToFolder(), ec)) {
        if (e.path().extension() == ".desktop")
            entries.push_back(e.path());
    }
    // A missing folder sets `ec` instead of throwing and ends here, with `*chain` still null.
    if (ec || entries.empty())
        return false;
    // Directory order is unspecified; sorting gives the entries a repeatable numbering.
    std::sort(entries.begin(), entries.end());
    VTSendToItem* last = nullptr;
    for (size_t i = 0;
         i < entries.size() && (last == nullptr || last->Number + 1 < kMaxSendToItems); ++i) {
        DesktopEntry entry;
        if (!readEntry(entries[i], entry)) {
            if (i == 0)
                break; // a first entry that cannot be read ends the search
            continue;
        }
        // Counted from the last item made, not from `i`, so a skipped file leaves no gap. The menu
        // loop above stops at the first missing number and relies on this.
        const int number = last == nullptr ? 0 : last->Number + 1;
        const std::string name = entry.name.empty() ? entries[i].stem().string() : entry.name;
        // The chain is kept by its last item, which is enough for Find() and DeleteChain().
        last = new VTSendToItem(entry.exec, name, entry.path, number, last);
        menu.InsertMenu(UINT(number), MF_BYPOSITION | MF_STRING, ID_SEND_TO_FIRST + UINT(number),
                        name.c_str());
    }
    *chain = last;
    return true;
}

// Turns the item's Exec line into a program and its arguments. "viewer -n %f" runs viewer with -n
// and the file; plain "viewer" gets the file added at the end.
bool VTSendTo(VTSendToItem* chain, int number, const std::string& file, CWnd* owner) {
    VTSendToItem* item = chain != nullptr ? chain->Find(number) : nullptr;
    if (item == nullptr)
        return false;
    std::vector<std::string> argv = words(item->Target);
    // An Exec of nothing but spaces passes readEntry() yet yields no words, and argv[0] is needed
    // below.
    if (argv.empty())
        return false;
    bool placed = false;
    QStringList arguments;
    for (size_t i = 1; i < argv.size(); ++i) {
        std::string& w = argv[i];
        if (w == "%f" || w == "%F" || w == "%u" || w == "%U") {
            // Added as one list entry, so spaces in the path need no quoting here.
            arguments << QString::fromStdString(file);
            placed = true;
        } else if (w.size() == 2 && w[0] == '%') {
            continue; // other field codes have no value here
        } else {
            arguments << QString::fromStdString(w);
        }
    }
    if (!placed)
        arguments << QString::fromStdString(file);
    return zarn::ui::shellExecute(owner != nullptr ? owner->widget() : nullptr,
                                  QString::fromStdString(argv[0]), arguments,
                                  QString::fromStdString(item->WorkingFolder));
}
