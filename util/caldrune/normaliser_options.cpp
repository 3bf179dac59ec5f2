/*
 * Splits a command line into options and their values and answers lookups on the result. Parse
 * empties the map and walks the arguments once, with IsSwitch deciding where each option begins;
 * the lookups read that map, so they find nothing before Parse has run.
 */
#include "util/caldrune/normaliser.h"

#include <cctype>

namespace zarn::caldrune {

// A dash followed by a digit is a value, so a negative number such as -20 can follow an option; a
// lone dash is a value too.
bool NormaliserOptions::IsSwitch(const std::string& text) {
    return text.size() > 1 && text[0] == '-' && !std::isdigit(static_cast<unsigned char>(text[1]));
}

int NormaliserOptions::Parse(int argc, const char* const* argv) {
    options_.clear();
    std::string current;
    bool haveCurrent = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (IsSwitch(argument)) {
            current = argument;
            haveCurrent = true;
            std::vector<std::string> values;
            if (i + 1 < argc && !IsSwitch(argv[i + 1]))
                values.emplace_back(argv[++i]);
            // An empty first argument leaves the option present without that value: Has answers
            // true, and index 0 stays empty unless later arguments fill it.
            if (!values.empty() && values[0].empty())
                values.clear();
            options_.emplace(current, std::move(values));
        } else if (haveCurrent) {
            auto found = options_.find(current);
            if (found != options_.end())
                found->second.push_back(argument);
        }
    }
    return static_cast<int>(options_.size());
}

bool NormaliserOptions::Has(const std::string& name) const {
    return options_.count(name) != 0;
}

std::optional<std::string> NormaliserOptions::GetValue(const std::string& name,
                                                       size_t index) const {
    auto found = options_.find(name);
    if (found == options_.end() || index >= found->second.size())
        return std::nullopt;
    return found->second[index];
}

std::string NormaliserOptions::GetValueOr(const std::string& name, size_t index,
                                          const std::string& fallback) const {
    return GetValue(name, index).value_or(fallback);
}

} // namespace zarn::caldrune
