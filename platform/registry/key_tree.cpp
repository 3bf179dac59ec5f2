/*
 * Searches and edits the key tree by linear scans that ignore ASCII case. Paths are split into
 * names once, then walked one level at a time from the root, either stopping at a missing name or
 * creating it. Keys are held by value in their parent's vector, so adding or removing a subkey can
 * invalidate pointers to its siblings.
 */
#include "platform/registry/key_tree.h"

#include <algorithm>

namespace zarn::reg::detail {

namespace {

char foldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns an iterator, so callers can both read and erase the match; end() means no match.
template <typename T, typename Name>
auto findByName(T& items, std::string_view wanted, Name nameOf) {
    return std::find_if(items.begin(), items.end(),
                        [&](const auto& item) { return namesEqual(nameOf(item), wanted); });
}

} // namespace

// Folds A to Z and nothing else, so bytes of non-ASCII UTF-8 characters must match exactly.
bool namesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldCase(a[i]) != foldCase(b[i]))
            return false;
    }
    return true;
}

bool isStorableName(std::string_view name) {
    // The explicit length 3 is needed because the set starts with a zero byte, which would
    // otherwise end the literal at once.
    return name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

Key* Key::findSubkey(std::string_view subkeyName) {
    auto it =
        findByName(subkeys, subkeyName, [](const Key& k) -> const std::string& { return k.name; });
    return it == subkeys.end() ? nullptr : &*it;
}

const Key* Key::findSubkey(std::string_view subkeyName) const {
    return const_cast<Key*>(this)->findSubkey(subkeyName);
}

const Value* Key::findValue(std::string_view valueName) const {
    auto it =
        findByName(values, valueName, [](const Value& v) -> const std::string& { return v.name; });
    return it == values.end() ? nullptr : &*it;
}

bool Key::setValue(const Value& value) {
    auto it =
        findByName(values, value.name, [](const Value& v) -> const std::string& { return v.name; });
    if (it == values.end()) {
        values.push_back(value);
        return true;
    }
    // An identical type and data report no change, which lets a caller skip rewriting the hive.
    if (it->type == value.type && it->data == value.data)
        return false;
    it->type = value.type;
    it->data = value.data;
    return true;
}

bool Key::removeValue(std::string_view valueName) {
    auto it =
        findByName(values, valueName, [](const Value& v) -> const std::string& { return v.name; });
    if (it == values.end())
        return false;
    values.erase(it);
    return true;
}

bool Key::removeSubkey(std::string_view subkeyName) {
    auto it =
        findByName(subkeys, subkeyName, [](const Key& k) -> const std::string& { return k.name; });
    if (it == subkeys.end())
        return false;
    subkeys.erase(it);
    return true;
}

// Turns "\A\B\" into {"A", "B"}, while "A\\B" with its doubled separator fails on the empty name
// between.
std::optional<KeyPath> splitPath(std::string_view path) {
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    KeyPath names;
    if (path.empty())
        return names;
    for (;;) {
        const size_t sep = path.find('\\');
        const std::string_view name = path.substr(0, sep);
        if (name.empty() || !isStorableName(name))
            return std::nullopt;
        names.emplace_back(name);
        if (sep == std::string_view::npos)
            return names;
        path.remove_prefix(sep + 1);
    }
}

const Key* findKey(const Key& root, const KeyPath& path) {
    const Key* key = &root;
    for (const auto& name : path) {
        key = key->findSubkey(name);
        if (key == nullptr)
            return nullptr;
    }
    return key;
}

Key* findKey(Key& root, const KeyPath& path) {
    // The cast is sound because the root passed in was not const to begin with.
    return const_cast<Key*>(findKey(static_cast<const Key&>(root), path));
}

Key& createKey(Key& root, const KeyPath& path, bool& created) {
    Key* key = &root;
    for (const auto& name : path) {
        Key* next = key->findSubkey(name);
        if (next == nullptr) {
            key->subkeys.push_back(Key{name, {}, {}});
            // Taken after push_back, since growing the vector may move its elements.
            next = &key->subkeys.back();
            created = true;
        }
        key = next;
    }
    return *key;
}

} // namespace zarn::reg::detail
