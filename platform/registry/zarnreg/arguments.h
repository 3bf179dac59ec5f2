#pragma once
// The command line of zarnreg, read in the manner of reg: a verb, its operands and
// "/x" switches in any order and any case.

#include <optional>
#include <string>
#include <vector>

namespace zarn::zarnreg {

enum class Verb { Help, Query, Add, Delete, Import, Export };

struct Arguments {
    Verb verb = Verb::Help;
    std::string key;                      // every verb but import
    std::string file;                     // import, export
    std::optional<std::string> valueName; // /v NAME, or "" for /ve
    std::optional<std::string> type;      // /t TYPE
    std::optional<std::string> data;      // /d DATA
    bool recursive = false;               // /s
    bool force = false;                   // /f, and /y for export
};

// nullopt for a command line that does not fit; `error` then says what is wrong.
std::optional<Arguments> parseArguments(const std::vector<std::string>& args, std::string& error);

extern const char* const kUsage;

} // namespace zarn::zarnreg
