#pragma once
// The registry store: hives of keys with typed values, kept as REGEDIT4 text files, one per
// hive, shared safely by several processes (every change is made under a file lock and
// written to a temporary file that is renamed over the old one).
//
// Keys and value names are case-insensitive and case-preserving. Values enumerate in the
// order they were created. HKCR is HKLM\SOFTWARE\Classes.
//
// Folder: $ZARN_REGISTRY holds both hive files when set; otherwise HKLM lives in
// /var/lib/zarn/registry and HKCU in $XDG_CONFIG_HOME/zarn (~/.config/zarn).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::reg {

enum class Hive { LocalMachine, CurrentUser, ClassesRoot };

// Numbered as the REG_* types are, so stored type numbers keep their meaning.
enum class ValueType : uint32_t {
    None = 0,
    String = 1,       // REG_SZ
    ExpandString = 2, // REG_EXPAND_SZ
    Binary = 3,       // REG_BINARY
    Dword = 4,        // REG_DWORD
    MultiString = 7,  // REG_MULTI_SZ
    Qword = 11,       // REG_QWORD
};

// Results numbered as the Win32 error codes callers compare against.
enum class Result : int32_t {
    Success = 0,
    NotFound = 2,     // ERROR_FILE_NOT_FOUND: key or value missing
    AccessDenied = 5, // the hive file cannot be read or written
    InvalidData = 13, // a stored file or a given value cannot be understood
    MoreData = 234,   // ERROR_MORE_DATA: a caller's buffer is too small
};

// A value as Windows stores it: strings are UTF-8 bytes with their terminating zero,
// a multi-string is zero-separated strings ended by an empty one, numbers little-endian.
struct Value {
    std::string name;
    ValueType type = ValueType::None;
    std::vector<uint8_t> data;

    static Value string(std::string name, std::string_view text,
                        ValueType type = ValueType::String);
    static Value dword(std::string name, uint32_t v);
    static Value qword(std::string name, uint64_t v);
    static Value multiString(std::string name, const std::vector<std::string>& items);
    static Value binary(std::string name, std::vector<uint8_t> bytes);

    // Typed readings; nullopt when the type does not fit.
    std::optional<std::string> asString() const; // String and ExpandString
    std::optional<uint32_t> asDword() const;
    std::optional<uint64_t> asQword() const;
    std::optional<std::vector<std::string>> asMultiString() const;
};

// A key path below a hive uses backslashes: "SOFTWARE\\Zarn\\Drivers". Leading and trailing
// backslashes are ignored; an empty path is the hive's root.
class Registry {
public:
    // The store of this process, found from the environment at first use.
    static Registry& instance();

    // A store whose hive files all live in `folder` (tests, tools).
    explicit Registry(std::filesystem::path folder);
    Registry(std::filesystem::path machineFolder, std::filesystem::path userFolder);

    bool keyExists(Hive hive, std::string_view path) const;
    Result createKey(Hive hive, std::string_view path); // parents too; existing is success
    Result deleteKey(Hive hive, std::string_view path); // with every subkey

    std::optional<Value> getValue(Hive hive, std::string_view path, std::string_view name) const;
    Result setValue(Hive hive, std::string_view path, const Value& value); // creates the key
    Result deleteValue(Hive hive, std::string_view path, std::string_view name);

    // Values in creation order; subkey names in creation order. NotFound when the key is missing.
    Result values(Hive hive, std::string_view path, std::vector<Value>& out) const;
    Result subkeys(Hive hive, std::string_view path, std::vector<std::string>& out) const;

    // REGEDIT4 text: import merges a file's keys and values (a "[-KEY]" line deletes a key,
    // "name"=- a value); export writes a key and everything below it.
    Result importFile(const std::filesystem::path& file);
    // The same, and on failure a short text saying why (with the line of a malformed file).
    Result importFile(const std::filesystem::path& file, std::string& errorText);
    Result exportKey(Hive hive, std::string_view path, const std::filesystem::path& file) const;

    // Full key names as .reg files write them: "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zarn".
    // Also accepts HKLM, HKCU, HKCR and HKEY_CLASSES_ROOT forms.
    static std::optional<std::pair<Hive, std::string>> parseKeyName(std::string_view fullName);
    static std::string hiveName(Hive hive);

    std::filesystem::path hiveFile(Hive hive) const;

private:
    std::filesystem::path machineFolder_;
    std::filesystem::path userFolder_;
};

} // namespace zarn::reg
