#pragma once
// The in-memory form of one hive: a tree of keys, each with its values and subkeys in
// creation order. Names compare without regard to ASCII case and keep the case they were
// created with.

#include "platform/registry/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::reg::detail {

bool namesEqual(std::string_view a, std::string_view b);

// A key or value name that can be stored: no zero byte and no line break, which the text
// form of the hive cannot hold.
bool isStorableName(std::string_view name);

struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<Key> subkeys;

    Key* findSubkey(std::string_view subkeyName);
    const Key* findSubkey(std::string_view subkeyName) const;
    const Value* findValue(std::string_view valueName) const;

    // Replaces the type and data of a value of that name (keeping its place and spelling)
    // or appends a new one. Returns whether anything changed.
    bool setValue(const Value& value);
    bool removeValue(std::string_view valueName);
    bool removeSubkey(std::string_view subkeyName);
};

using KeyPath = std::vector<std::string>;

// Splits "A\\B\\C" into its names; leading and trailing backslashes are ignored, an empty
// path is the root. nullopt for an empty name inside the path or a name that cannot be stored.
std::optional<KeyPath> splitPath(std::string_view path);

const Key* findKey(const Key& root, const KeyPath& path);
Key* findKey(Key& root, const KeyPath& path);
// Finds or creates the key and its parents; `created` tells whether any key was added.
Key& createKey(Key& root, const KeyPath& path, bool& created);

} // namespace zarn::reg::detail
