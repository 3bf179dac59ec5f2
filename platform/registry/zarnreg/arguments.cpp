/*
 * Turns the words of a command line into an Arguments record in one pass. The verb is looked up in
 * a table that also states how many operands it needs and which switches it takes. Each further
 * word is then either a switch, perhaps with the word after it, or an operand, and the operands
 * are counted at the end. Nothing is checked here about the key, type or data themselves; the
 * commands do that.
 */
#include "platform/registry/zarnreg/arguments.h"

#include <algorithm>
#include <cctype>

namespace zarn::zarnreg {

const char* const kUsage = R"(Usage:
  zarnreg query KEY [/v NAME | /ve] [/s]
  zarnreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
  zarnreg delete KEY [/v NAME | /ve] [/f]
  zarnreg import FILE.reg
  zarnreg export KEY FILE [/y]

  KEY     HKLM\..., HKCU\..., HKCR\... (or HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER,
          HKEY_CLASSES_ROOT)
  /v      the value of that name          /ve  the default (unnamed) value
  /s      query every key below KEY too
  /t      REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY
  /d      the data: REG_DWORD and REG_QWORD as decimal or 0x hex, REG_MULTI_SZ items
          separated by \0, REG_BINARY as hex digits
  /f      change without asking                /y  overwrite FILE without asking
)";

namespace {

// The lambda takes an unsigned char because tolower is undefined for negative values, which a
// plain char can have for bytes above 127.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

struct VerbName {
    const char* name;
    Verb verb;
    size_t operands;
    const char* switches; // the switches the verb takes
};
constexpr VerbName kVerbs[] = {
    {"query", Verb::Query, 1, "v ve s"},   {"add", Verb::Add, 1, "v ve t d f"},
    {"delete", Verb::Delete, 1, "v ve f"}, {"import", Verb::Import, 1, ""},
    {"export", Verb::Export, 2, "y"},
};

// Not a verb but the union of the switches above, used to tell a switch from a path. A new switch
// must be added here too, or it would be taken for an operand.
constexpr VerbName kAllSwitches{"", Verb::Help, 0, "v ve s t d f y"};

bool takes(const VerbName& verb, const std::string& sw) {
    if (sw.empty())
        return false;
    // The spaces around list and name keep "v" from matching inside "ve". An empty name would
    // search for two spaces, which is exactly the padded list of import.
    const std::string list = std::string(" ") + verb.switches + " ";
    return list.find(" " + sw + " ") != std::string::npos;
}

} // namespace

std::optional<Arguments> parseArguments(const std::vector<std::string>& args, std::string& error) {
    if (args.empty()) {
        error = "no command given";
        return std::nullopt;
    }
    Arguments out;
    const std::string verbName = lower(args[0]);
    // `out` still has its default verb, Help, so returning it untouched is the request for help.
    if (verbName == "/?" || verbName == "-?" || verbName == "/h" || verbName == "--help")
        return args.size() == 1 ? std::optional(out) : std::nullopt;
    const auto* verb = std::find_if(std::begin(kVerbs), std::end(kVerbs),
                                    [&](const VerbName& v) { return verbName == v.name; });
    if (verb == std::end(kVerbs)) {
        error = "unknown command \"" + args[0] + "\"";
        return std::nullopt;
    }
    out.verb = verb->verb;
    std::vector<std::string> operands;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A POSIX path such as /tmp/x.reg is an operand; only the known switch names are switches.
        const std::string sw =
            arg.size() >= 2 && arg[0] == '/' ? lower(arg.substr(1)) : std::string();
        // An unknown switch such as /x also lands among the operands, and "query KEY /x" is then
        // refused for having two of them.
        if (!takes(kAllSwitches, sw)) {
            operands.push_back(arg);
            continue;
        }
        if (!takes(*verb, sw)) {
            error = "the switch " + arg + " does not belong to " + verb->name;
            return std::nullopt;
        }
        // Works on the optional fields, where "set" differs from "empty". As /v and /ve share
        // valueName, giving both is refused like giving one twice.
        auto setOnce = [&](auto& field, auto value) {
            if (field) {
                error = "the switch " + arg + " is given twice";
                return false;
            }
            field = std::move(value);
            return true;
        };
        const bool takesOperand = sw == "v" || sw == "t" || sw == "d";
        // Must come before the `++i` below, which would otherwise read past the end of args.
        if (takesOperand && i + 1 >= args.size()) {
            error = "the switch " + arg + " needs a value";
            return std::nullopt;
        }
        bool ok = true;
        if (sw == "v" || sw == "ve") {
            // The next word is taken whatever it looks like, so a value may be named "/f". For /ve
            // the name is set but empty, which differs from no name at all.
            ok = setOnce(out.valueName, sw == "v" ? args[++i] : std::string());
        } else if (sw == "t") {
            ok = setOnce(out.type, args[++i]);
        } else if (sw == "d") {
            ok = setOnce(out.data, args[++i]);
        } else if (sw == "s") {
            out.recursive = true;
        } else {
            out.force = true; // f, y
        }
        if (!ok)
            return std::nullopt;
    }
    if (operands.size() != verb->operands) {
        error = std::string(verb->name) + " takes " +
                (verb->operands == 1 ? (out.verb == Verb::Import ? "one FILE" : "one KEY")
                                     : "a KEY and a FILE");
        return std::nullopt;
    }
    if (out.verb == Verb::Import) {
        out.file = operands[0];
    } else {
        out.key = operands[0];
        if (out.verb == Verb::Export)
            out.file = operands[1];
    }
    return out;
}

} // namespace zarn::zarnreg
