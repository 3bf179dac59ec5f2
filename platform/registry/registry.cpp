/*
 * Carries out the store's public operations with small helpers that turn a hive and a backslash
 * path into a place in a key tree. Reads go through readKey, which loads the hive's shared tree
 * and returns a pointer into it, so the caller holds the tree while copying the answer out. Single
 * changes become an Edit that modifyKey applies inside HiveFile::modify; an import hands over a
 * batch of them per hive. ClassesRoot has no file of its own: it shares the machine file, with its
 * paths translated by detail::storagePath.
 */
#include "platform/registry/registry.h"

#include "platform/registry/hive_file.h"
#include "platform/registry/key_tree.h"
#include "platform/registry/reg_text.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace zarn::reg {

namespace fs = std::filesystem;
using detail::Edit;
using detail::HiveFile;
using detail::Key;
using detail::KeyPath;

namespace {

struct RootName {
    std::string_view name;
    Hive hive;
};
constexpr std::array<RootName, 6> kRootNames{{
    {"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
    {"HKLM", Hive::LocalMachine},
    {"HKEY_CURRENT_USER", Hive::CurrentUser},
    {"HKCU", Hive::CurrentUser},
    {"HKEY_CLASSES_ROOT", Hive::ClassesRoot},
    {"HKCR", Hive::ClassesRoot},
}};

// A variable that is set but empty counts as unset. The pointer belongs to the environment, so
// callers copy it into a path at once.
const char* nonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}

// Tries the sources in turn: an absolute XDG_CONFIG_HOME, HOME, the password database, and last a
// path relative to the working directory. With XDG_CONFIG_HOME=conf and HOME=/home/u, the first is
// passed over for lacking a leading slash and the result is /home/u/.config/zarn.
fs::path userConfigFolder() {
    if (const char* xdg = nonEmptyEnv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return fs::path(xdg) / "zarn";
    if (const char* home = nonEmptyEnv("HOME"))
        return fs::path(home) / ".config" / "zarn";
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return fs::path(pw->pw_dir) / ".config" / "zarn";
    return fs::path(".config") / "zarn";
}

HiveFile fileOf(const Registry& registry, Hive hive) {
    return HiveFile(registry.hiveFile(hive), detail::storeOf(hive));
}

// The key a caller names, as a path inside its store; nullopt for a malformed path.
std::optional<KeyPath> placeOf(Hive hive, std::string_view path) {
    auto names = detail::splitPath(path);
    if (!names)
        return std::nullopt;
    // For ClassesRoot this puts SOFTWARE\Classes in front, so .qx becomes SOFTWARE\Classes\.qx in
    // the machine store.
    return detail::storagePath(hive, std::move(*names));
}

// Reads the tree of the key's hive and finds the key; nullptr when either fails.
const Key* readKey(const Registry& registry, Hive hive, std::string_view path,
                   std::shared_ptr<const Key>& tree, Result& result) {
    // The returned pointer leads into tree, so the caller must keep that shared pointer for as
    // long as it uses the key.
    const auto place = placeOf(hive, path);
    if (!place) {
        result = Result::NotFound;
        return nullptr;
    }
    result = fileOf(registry, hive).read(tree);
    if (result != Result::Success)
        return nullptr;
    const Key* key = detail::findKey(*tree, *place);
    // placeOf has already split this path successfully, so the dereference holds. The test uses
    // the caller's path rather than place, because place is not empty for the root of HKCR.
    if (key == nullptr && detail::splitPath(path)->empty()) {
        static const Key emptyRoot; // a hive's root always exists, HKCR's before its first key
        return &emptyRoot;
    }
    if (key == nullptr)
        result = Result::NotFound;
    return key;
}

Result modifyKey(const Registry& registry, Hive hive, Edit edit) {
    return fileOf(registry, hive).modify([&](Key& root, bool& changed) {
        return detail::applyEdit(root, edit, changed);
    });
}

Result readFile(const fs::path& file, std::string& text) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Result::NotFound : Result::AccessDenied;
    char buf[65536];
    Result result = Result::Success;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = Result::AccessDenied;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return result;
}

Result writeFile(const fs::path& file, std::string_view text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Result::AccessDenied;
    bool ok = true;
    while (ok && !text.empty()) {
        // One write may take just part of the text: if 60 of 100 bytes go out, the remaining 40
        // are tried next. A return of 0 ends the loop as a failure, so it cannot spin.
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            text.remove_prefix(static_cast<size_t>(n));
    }
    // Closing comes first in the expression so the descriptor is released even after a failed
    // write, and an error reported only at close still counts.
    ok = ::close(fd) == 0 && ok;
    return ok ? Result::Success : Result::AccessDenied;
}

} // namespace

Registry& Registry::instance() {
    // Built once, at the first call, so later changes to the environment have no effect on it.
    static Registry registry = [] {
        if (const char* folder = nonEmptyEnv("ZARN_REGISTRY"))
            return Registry(fs::path(folder));
        return Registry(fs::path("/var/lib/zarn/registry"), userConfigFolder());
    }();
    return registry;
}

// machineFolder_ copies the argument before userFolder_ moves from it. That relies on the members
// being declared in this order, since declaration order decides initialization order.
Registry::Registry(fs::path folder) : machineFolder_(folder), userFolder_(std::move(folder)) {}

Registry::Registry(fs::path machineFolder, fs::path userFolder)
    : machineFolder_(std::move(machineFolder)), userFolder_(std::move(userFolder)) {}

fs::path Registry::hiveFile(Hive hive) const {
    if (hive == Hive::CurrentUser)
        return userFolder_ / "HKCU.reg";
    return machineFolder_ / "HKLM.reg";
}

std::string Registry::hiveName(Hive hive) {
    switch (hive) {
    case Hive::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case Hive::CurrentUser:
        return "HKEY_CURRENT_USER";
    case Hive::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    }
    return {};
}

std::optional<std::pair<Hive, std::string>> Registry::parseKeyName(std::string_view fullName) {
    // Without a backslash sep is npos and the whole text is the root, as in HKCU. For HKCR\CLSID
    // sep is 4, giving HKCR and CLSID. What follows the first backslash is returned unchecked.
    const size_t sep = fullName.find('\\');
    const std::string_view root = fullName.substr(0, sep);
    for (const auto& candidate : kRootNames) {
        if (detail::namesEqual(root, candidate.name)) {
            const std::string_view rest =
                sep == std::string_view::npos ? std::string_view() : fullName.substr(sep + 1);
            return std::make_pair(candidate.hive, std::string(rest));
        }
    }
    return std::nullopt;
}

bool Registry::keyExists(Hive hive, std::string_view path) const {
    std::shared_ptr<const Key> tree;
    Result result{};
    // A damaged or unreadable hive answers false just like a missing key, as the result is
    // dropped.
    return readKey(*this, hive, path, tree, result) != nullptr;
}

Result Registry::createKey(Hive hive, std::string_view path) {
    auto place = placeOf(hive, path);
    if (!place)
        return Result::InvalidData;
    return modifyKey(*this, hive, Edit{Edit::Kind::CreateKey, hive, std::move(*place), {}});
}

Result Registry::deleteKey(Hive hive, std::string_view path) {
    auto names = detail::splitPath(path);
    if (!names)
        return Result::NotFound;
    // Must be tested before storagePath, which turns the empty path of HKCR into SOFTWARE\Classes
    // and would hide that a root was named.
    if (names->empty())
        return Result::AccessDenied; // a hive's root (HKCR's too) is never deleted
    auto place = detail::storagePath(hive, std::move(*names));
    return modifyKey(*this, hive, Edit{Edit::Kind::DeleteKey, hive, std::move(place), {}});
}

std::optional<Value> Registry::getValue(Hive hive, std::string_view path,
                                        std::string_view name) const {
    std::shared_ptr<const Key> tree;
    Result result{};
    const Key* key = readKey(*this, hive, path, tree, result);
    if (key == nullptr)
        return std::nullopt;
    const Value* value = key->findValue(name);
    if (value == nullptr)
        return std::nullopt;
    // A copy, so it stays valid once the tree is let go.
    return *value;
}

Result Registry::setValue(Hive hive, std::string_view path, const Value& value) {
    auto place = placeOf(hive, path);
    if (!place || !detail::isStorableName(value.name))
        return Result::InvalidData;
    return modifyKey(*this, hive, Edit{Edit::Kind::SetValue, hive, std::move(*place), value});
}

Result Registry::deleteValue(Hive hive, std::string_view path, std::string_view name) {
    auto place = placeOf(hive, path);
    if (!place)
        return Result::NotFound;
    Value target{std::string(name), ValueType::None, {}};
    return modifyKey(*this, hive,
                     Edit{Edit::Kind::DeleteValue, hive, std::move(*place), std::move(target)});
}

Result Registry::values(Hive hive, std::string_view path, std::vector<Value>& out) const {
    // Cleared first, so out is empty on failure rather than holding an earlier answer.
    out.clear();
    std::shared_ptr<const Key> tree;
    Result result{};
    if (const Key* key = readKey(*this, hive, path, tree, result))
        out = key->values;
    return result;
}

Result Registry::subkeys(Hive hive, std::string_view path, std::vector<std::string>& out) const {
    out.clear();
    std::shared_ptr<const Key> tree;
    Result result{};
    if (const Key* key = readKey(*this, hive, path, tree, result)) {
        for (const auto& sub : key->subkeys)
            out.push_back(sub.name);
    }
    return result;
}

Result Registry::importFile(const fs::path& file) {
    std::string ignored;
    return importFile(file, ignored);
}

Result Registry::importFile(const fs::path& file, std::string& errorText) {
    errorText.clear();
    std::string text;
    if (const Result r = readFile(file, text); r != Result::Success) {
        errorText = r == Result::NotFound ? "the file does not exist" : "the file cannot be read";
        return r;
    }
    std::vector<Edit> edits;
    // The whole text is parsed before a hive is touched, so an error on the last line leaves even
    // the valid lines above it unapplied.
    if (!detail::parseRegText(text, edits, errorText))
        return Result::InvalidData;
    // Each hive takes all of its edits in one change, so a reader never sees half a file.
    for (const Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        const detail::Store store = detail::storeOf(hive);
        std::vector<Edit> mine;
        for (const auto& edit : edits) {
            // HKLM and HKCR edits share the machine store and are gathered together in file order,
            // so a later line still acts on what an earlier one did.
            if (detail::storeOf(edit.hive) != store)
                continue;
            mine.push_back(edit);
            mine.back().path = detail::storagePath(edit.hive, edit.path);
        }
        if (mine.empty())
            continue;
        const Result r = fileOf(*this, hive).modify([&](Key& root, bool& changed) {
            return detail::applyEdits(root, mine, changed);
        });
        if (r != Result::Success) {
            // The imported text has already parsed by now, so InvalidData is put down to the
            // stored hive.
            errorText = r == Result::InvalidData
                            ? "the stored hive " + hiveFile(hive).string() +
                                  " is damaged and was left unchanged"
                            : "the hive " + hiveFile(hive).string() + " cannot be written";
            return r;
        }
    }
    return Result::Success;
}

Result Registry::exportKey(Hive hive, std::string_view path, const fs::path& file) const {
    std::shared_ptr<const Key> tree;
    Result result{};
    const Key* key = readKey(*this, hive, path, tree, result);
    if (key == nullptr)
        return result;
    // Spell the key as it is stored, whatever case the caller used.
    std::string fullName = hiveName(hive);
    // Starts at the hive's root in the store, which is SOFTWARE\Classes for HKCR, and goes down
    // one name at a time to collect the stored spellings: qxfile yields HKEY_CLASSES_ROOT\QxFile.
    const Key* walk = detail::findKey(*tree, detail::storagePath(hive, {}));
    const KeyPath names = *detail::splitPath(path);
    for (const auto& name : names) {
        if (walk == nullptr)
            return Result::NotFound;
        walk = walk->findSubkey(name);
        fullName += "\\" + walk->name;
    }
    std::string text(detail::kRegHeader);
    detail::appendKeyText(text, fullName, *key);
    text += '\n';
    return writeFile(file, text);
}

} // namespace zarn::reg
