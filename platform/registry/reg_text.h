#pragma once
// The REGEDIT4 text form: reading a .reg file into a list of edits, and writing keys back.
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Zarn]
//   @="default value"
//   "Text"="C:\\Path with \"quotes\""
//   "Count"=dword:0000012c
//   "Bytes"=hex:01,02,ff
//   "Big"=hex(b):2c,01,00,00,00,00,00,00
//
// The reader also takes the "Windows Registry Editor Version 5.00" header, "[-KEY]" (delete
// a key), "name"=- (delete a value), blank lines, ";" comments, CRLF line ends and hex data
// folded over several lines with a trailing backslash. Text is kept as UTF-8 bytes.

#include "platform/registry/key_tree.h"
#include "platform/registry/registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace zarn::reg::detail {

struct Edit {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    Hive hive = Hive::LocalMachine;
    KeyPath path;
    Value value; // SetValue: the value; DeleteValue: only its name
};

// Reads a whole file's text. On failure returns false and says which line is wrong and why.
bool parseRegText(std::string_view text, std::vector<Edit>& edits, std::string& error);

inline constexpr std::string_view kRegHeader = "REGEDIT4\n";

// Appends "[fullName]" with the key's values, then every subkey below it, in creation order.
// With writeEmpty false a key without values gets no section of its own (for a hive's root).
void appendKeyText(std::string& out, const std::string& fullName, const Key& key,
                   bool writeEmpty = true);

} // namespace zarn::reg::detail
