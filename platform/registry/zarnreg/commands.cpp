/*
 * Carries out one parsed command against a Registry and returns the exit code of the program.
 * runCommand answers help and import first, then parses the key that the other verbs share and
 * hands over to one function per verb. Those functions check their input and the key before they
 * ask the user anything, and change the registry last. Results and questions go to console.out,
 * errors to console.err with exit code 1, while an operation the user cancels still returns 0.
 */
#include "platform/registry/zarnreg/commands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace zarn::zarnreg {

namespace {

using reg::Hive;
using reg::Registry;
using reg::Result;
using reg::Value;
using reg::ValueType;

constexpr const char* kSuccess = "The operation completed successfully.";
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";

struct TypeName {
    const char* name;
    ValueType type;
};
// Read in both directions: typeName looks up the name for a type, and add looks up the type for a
// name given with /t.
constexpr TypeName kTypes[] = {
    {"REG_SZ", ValueType::String},
    {"REG_EXPAND_SZ", ValueType::ExpandString},
    {"REG_BINARY", ValueType::Binary},
    {"REG_DWORD", ValueType::Dword},
    {"REG_MULTI_SZ", ValueType::MultiString},
    {"REG_QWORD", ValueType::Qword},
    {"REG_NONE", ValueType::None},
};

std::string upper(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string typeName(ValueType type) {
    for (const auto& t : kTypes) {
        if (t.type == type)
            return t.name;
    }
    // Stored data may carry a type outside the table; it is shown by its number instead of failing
    // the query.
    return "REG_TYPE_" + std::to_string(static_cast<uint32_t>(type));
}

std::string hexBytes(const std::vector<uint8_t>& data) {
    std::string text;
    // Room for two digits and the terminating zero that snprintf writes.
    char digits[4];
    for (const uint8_t b : data) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

std::string hexNumber(uint64_t n) {
    // The longest result is "0x" with 16 digits and a terminating zero, 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(n));
    return text;
}

// A number whose data has the wrong size leaves the switch by `break` and is shown as plain hex
// bytes, so a malformed value remains visible.
std::string displayData(const Value& v) {
    switch (v.type) {
    case ValueType::String:
    case ValueType::ExpandString:
        // Dereferencing is fine here because asString gives nullopt only for types other than
        // these two.
        return *v.asString();
    case ValueType::Dword:
        if (const auto n = v.asDword())
            return hexNumber(*n);
        break;
    case ValueType::Qword:
        if (const auto n = v.asQword())
            return hexNumber(*n);
        break;
    case ValueType::MultiString: {
        std::string text;
        // Kept in a local on purpose: before C++23, looping over the dereferenced temporary
        // directly would read a destroyed vector.
        const std::vector<std::string> items = *v.asMultiString();
        for (const auto& item : items)
            text += (text.empty() ? "" : "\\0") + item;
        return text;
    }
    default:
        break;
    }
    return hexBytes(v.data);
}

void printValue(std::ostream& out, const Value& v) {
    out << "    " << (v.name.empty() ? "(Default)" : v.name) << "    " << typeName(v.type) << "    "
        << displayData(v) << "\n";
}

// Returns the exit code so that callers can report and leave in a single statement.
int fail(Console& console, const std::string& message) {
    console.err << message << "\n";
    return 1;
}

int failWith(Console& console, Result result) {
    switch (result) {
    case Result::NotFound:
        return fail(console, kNotFound);
    case Result::AccessDenied:
        return fail(console, "ERROR: Access is denied.");
    case Result::InvalidData:
        return fail(console, "ERROR: The registry hive file is damaged; nothing was changed.");
    default:
        return fail(console, "ERROR: The operation failed (" +
                                 std::to_string(static_cast<int32_t>(result)) + ").");
    }
}

int succeed(Console& console) {
    console.out << kSuccess << "\n";
    return 0;
}

// Asks again until the answer is a clear yes or no, in any case. The end of input counts as no, so
// a run without a terminal neither loops forever nor changes anything.
bool confirm(Console& console, const std::string& question) {
    std::string answer;
    for (;;) {
        // Flushed so that the question is visible before getline waits for the answer.
        console.out << question << " (Yes/No)? " << std::flush;
        if (!std::getline(console.in, answer))
            return false;
        answer = upper(answer);
        if (answer == "Y" || answer == "YES")
            return true;
        if (answer == "N" || answer == "NO")
            return false;
    }
}

int canceled(Console& console) {
    console.out << "The operation was canceled by the user.\n";
    return 0;
}

// A checked key: `path` is relative to the hive and empty for a root key, while `display` starts
// with the hive's name from Registry::hiveName, so HKCU\Software is shown as
// HKEY_CURRENT_USER\Software.
struct KeyName {
    Hive hive;
    std::string path; // without leading or trailing backslashes
    std::string display;
};

bool storable(const std::string& name) {
    // The length 3 is needed, as a plain literal would end at its zero and the search would miss
    // that character.
    return name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

std::optional<KeyName> parseKey(const std::string& text) {
    auto parsed = Registry::parseKeyName(text);
    if (!parsed)
        return std::nullopt;
    std::string path = parsed->second;
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    if (!storable(path) || path.find("\\\\") != std::string::npos ||
        (!path.empty() && path.front() == '\\'))
        return std::nullopt;
    std::string display = Registry::hiveName(parsed->first);
    if (!path.empty())
        display += "\\" + path;
    return KeyName{parsed->first, path, display};
}

// Whether the key can be read: NotFound for a missing key, InvalidData for a damaged hive.
Result probe(Registry& registry, const KeyName& key) {
    // The names are thrown away; only the result of reading them matters.
    std::vector<std::string> subkeys;
    return registry.subkeys(key.hive, key.path, subkeys);
}

std::string childPath(const std::string& parent, const std::string& child) {
    // Below a root key the parent is empty, and joining would give a path with a leading
    // backslash.
    return parent.empty() ? child : parent + "\\" + child;
}

// Prints the key's block and, with /s, every key below it; `matches` counts keys with /v hits.
Result queryTree(Registry& registry, const KeyName& key, const Arguments& args, Console& console,
                 size_t& matches) {
    std::vector<Value> values;
    if (const Result r = registry.values(key.hive, key.path, values); r != Result::Success)
        return r;
    if (args.valueName) {
        // Names are compared without regard to case, like the lookup by getValue in a plain /v
        // query.
        std::erase_if(values,
                      [&](const Value& v) { return upper(v.name) != upper(*args.valueName); });
    }
    // Without /v a key is always shown, even when empty; in a search only keys with a hit appear.
    if (!args.valueName || !values.empty()) {
        console.out << key.display << "\n";
        for (const auto& v : values)
            printValue(console.out, v);
        // An empty key without /s gets no blank line, so the names of its subkeys follow directly.
        if (!values.empty() || args.recursive)
            console.out << "\n";
        // Adds at most one per key, and also runs without /v, where query does not look at the
        // count.
        matches += values.empty() ? 0 : 1;
    }
    std::vector<std::string> subkeys;
    if (const Result r = registry.subkeys(key.hive, key.path, subkeys); r != Result::Success)
        return r;
    for (const auto& name : subkeys) {
        const KeyName child{key.hive, childPath(key.path, name), key.display + "\\" + name};
        // Without /s the children are only named, and not even that in a search.
        if (!args.recursive) {
            if (!args.valueName)
                console.out << child.display << "\n";
            continue;
        }
        // The first failure ends the whole walk and is passed up; what was printed before it stays
        // printed.
        if (const Result r = queryTree(registry, child, args, console, matches);
            r != Result::Success)
            return r;
    }
    return Result::Success;
}

int query(Registry& registry, const KeyName& key, const Arguments& args, Console& console) {
    // Comes first because getValue can only say that there is no value; the probe tells a missing
    // key from a damaged hive, and nothing has been printed yet.
    if (const Result r = probe(registry, key); r != Result::Success)
        return failWith(console, r);
    if (args.valueName && !args.recursive) {
        const auto value = registry.getValue(key.hive, key.path, *args.valueName);
        if (!value)
            return fail(console, kNotFound);
        console.out << "\n" << key.display << "\n";
        printValue(console.out, *value);
        console.out << "\n";
        return 0;
    }
    console.out << "\n";
    size_t matches = 0;
    if (const Result r = queryTree(registry, key, args, console, matches); r != Result::Success)
        return failWith(console, r);
    if (args.valueName) {
        // Reached only with both /v and /s, as /v alone has returned above. With no hits the
        // summary is still printed, followed by the error and exit code 1.
        console.out << "End of search: " << matches << " match(es) found.\n";
        if (matches == 0)
            return fail(console, kNotFound);
    }
    return 0;
}

template <typename T> bool parseNumber(const std::string& text, T& out) {
    // More than two characters are required, so a bare "0x" is read as decimal, stops at the x and
    // is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    if (first == last)
        return false;
    const auto [end, ec] = std::from_chars(first, last, out, hex ? 16 : 10);
    // All of the text must be used: "12abc" stops at the a. from_chars also refuses "-1" for an
    // unsigned type and reports 0x100000000 as out of range for 32 bits.
    return ec == std::errc() && end == last;
}

// The value that "/t TYPE /d DATA" describes; nullopt with `error` set when DATA does not fit.
std::optional<Value> makeValue(const std::string& name, ValueType type, const std::string& data,
                               std::string& error) {
    // A `break` in any case leads to the general message at the end; cases with a message of their
    // own return directly.
    switch (type) {
    case ValueType::String:
    case ValueType::ExpandString:
        return Value::string(name, data, type);
    case ValueType::Dword: {
        uint32_t n = 0;
        // Empty data, as when /d is left out, gives the number 0 instead of an error.
        if (!data.empty() && !parseNumber(data, n))
            break;
        return Value::dword(name, n);
    }
    case ValueType::Qword: {
        uint64_t n = 0;
        if (!data.empty() && !parseNumber(data, n))
            break;
        return Value::qword(name, n);
    }
    case ValueType::MultiString: {
        std::vector<std::string> items;
        // For one\0two words the separator is at 3, so "one" is taken and the next item starts at
        // 5. A separator at the very end adds no item, because `start` then equals the size and
        // the loop ends.
        for (size_t start = 0; start < data.size();) {
            const size_t sep = data.find("\\0", start);
            items.push_back(
                data.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
            start = sep == std::string::npos ? data.size() : sep + 2;
        }
        for (const auto& item : items) {
            // An empty item would be stored as the zero that ends the list, and the items after it
            // would be lost when reading.
            if (item.empty()) {
                error = "ERROR: REG_MULTI_SZ data cannot hold an empty item.";
                return std::nullopt;
            }
        }
        return Value::multiString(name, items);
    }
    case ValueType::Binary:
    case ValueType::None: {
        std::vector<uint8_t> bytes;
        // Each byte takes two digits, and the loop below relies on an even length to stay inside
        // the text.
        if (data.size() % 2 != 0)
            break;
        for (size_t i = 0; i < data.size(); i += 2) {
            uint8_t b = 0;
            const auto [end, ec] = std::from_chars(data.data() + i, data.data() + i + 2, b, 16);
            // Checking `end` catches a pair such as "1g", where from_chars succeeds after a single
            // digit.
            if (ec != std::errc() || end != data.data() + i + 2) {
                error = "ERROR: Invalid hex data for " + typeName(type) + ": \"" + data + "\".";
                return std::nullopt;
            }
            bytes.push_back(b);
        }
        Value v = Value::binary(name, std::move(bytes));
        // binary() always sets the type Binary, so None has to be put back here.
        v.type = type;
        return v;
    }
    }
    error = "ERROR: Invalid data for " + typeName(type) + ": \"" + data + "\".";
    return std::nullopt;
}

int add(Registry& registry, const KeyName& key, const Arguments& args, Console& console) {
    // With none of /v, /ve, /t and /d the command is about the key alone; any one of them makes it
    // set a value.
    if (!args.valueName && !args.type && !args.data) {
        const Result r = registry.createKey(key.hive, key.path);
        return r == Result::Success ? succeed(console) : failWith(console, r);
    }
    ValueType type = ValueType::String;
    if (args.type) {
        const std::string wanted = upper(*args.type);
        const auto* found = std::find_if(std::begin(kTypes), std::end(kTypes),
                                         [&](const TypeName& t) { return wanted == t.name; });
        if (found == std::end(kTypes))
            return fail(console, "ERROR: Invalid type \"" + *args.type + "\".");
        type = found->type;
    }
    // With /t or /d but no name, the default value is meant, the same as with /ve.
    const std::string name = args.valueName.value_or(std::string());
    if (!storable(name))
        return fail(console, "ERROR: A value name cannot hold a line break or a zero.");
    std::string error;
    // Built before the question below, so that bad data is refused without first asking to
    // overwrite.
    const auto value = makeValue(name, type, args.data.value_or(std::string()), error);
    if (!value)
        return fail(console, error);
    // The order matters: /f skips both the lookup and the question, and a new value is set without
    // asking.
    if (!args.force && registry.getValue(key.hive, key.path, name) &&
        !confirm(console, "Value " + (name.empty() ? std::string("(Default)") : name) +
                              " exists, overwrite"))
        return canceled(console);
    const Result r = registry.setValue(key.hive, key.path, *value);
    return r == Result::Success ? succeed(console) : failWith(console, r);
}

int remove(Registry& registry, const KeyName& key, const Arguments& args, Console& console) {
    if (args.valueName) {
        const std::string& name = *args.valueName;
        // Checked before the question so that nobody is asked to confirm deleting a value that is
        // not there.
        if (!registry.getValue(key.hive, key.path, name))
            return fail(console, kNotFound);
        if (!args.force &&
            !confirm(console, "Delete the registry value " + (name.empty() ? "(Default)" : name)))
            return canceled(console);
        const Result r = registry.deleteValue(key.hive, key.path, name);
        return r == Result::Success ? succeed(console) : failWith(console, r);
    }
    // An empty path is the whole hive, which is refused even with /f.
    if (key.path.empty())
        return fail(console, "ERROR: A root key cannot be deleted.");
    // As with values, a missing key or damaged hive is reported before the user is asked.
    if (const Result r = probe(registry, key); r != Result::Success)
        return failWith(console, r);
    if (!args.force && !confirm(console, "Permanently delete the registry key " + key.display))
        return canceled(console);
    const Result r = registry.deleteKey(key.hive, key.path);
    return r == Result::Success ? succeed(console) : failWith(console, r);
}

int exportTo(Registry& registry, const KeyName& key, const Arguments& args, Console& console) {
    if (const Result r = probe(registry, key); r != Result::Success)
        return failWith(console, r);
    std::error_code ec;
    // The overload with `ec` does not throw. If the file cannot be examined, it gives false, no
    // question is asked and the export itself decides.
    if (!args.force && std::filesystem::exists(args.file, ec) &&
        !confirm(console, "File " + args.file + " already exists. Overwrite"))
        return canceled(console);
    const Result r = registry.exportKey(key.hive, key.path, args.file);
    // The key was readable just above, so a denial at this point is reported against the output
    // file by name.
    if (r == Result::AccessDenied)
        return fail(console, "ERROR: Cannot write the file " + args.file + ".");
    return r == Result::Success ? succeed(console) : failWith(console, r);
}

int importFrom(Registry& registry, const Arguments& args, Console& console) {
    std::string why;
    const Result r = registry.importFile(args.file, why);
    // Uses the reason that importFile puts into `why` instead of failWith, whose messages speak of
    // keys and hives rather than of the file.
    if (r != Result::Success)
        return fail(console, "ERROR: Cannot import " + args.file + ": " + why + ".");
    return succeed(console);
}

} // namespace

int runCommand(Registry& registry, const Arguments& args, Console& console) {
    if (args.verb == Verb::Help) {
        console.out << kUsage;
        return 0;
    }
    // Like help, import has no KEY, so both must be handled before parseKey would refuse the empty
    // text.
    if (args.verb == Verb::Import)
        return importFrom(registry, args, console);
    const auto key = parseKey(args.key);
    if (!key)
        return fail(console, "ERROR: Invalid key name \"" + args.key +
                                 "\" (it must start with HKLM, HKCU or HKCR, with no empty name).");
    switch (args.verb) {
    case Verb::Query:
        return query(registry, *key, args, console);
    case Verb::Add:
        return add(registry, *key, args, console);
    case Verb::Delete:
        return remove(registry, *key, args, console);
    case Verb::Export:
        return exportTo(registry, *key, args, console);
    // Help and Import have returned above, so none of the declared verbs gets here.
    default:
        return 1;
    }
}

} // namespace zarn::zarnreg
