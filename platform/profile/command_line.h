#pragma once
// Win32 command lines and argument vectors: a line is split as the C runtime splits it into
// argv, and an argument vector is joined into a line that splits back to the same vector.
// Programs here start children with argument vectors; these serve texts that arrive as one
// line (a registered restart command, a launcher's command, a test's command string).

#include <string>
#include <string_view>
#include <vector>

namespace zarn::profile {

// The first word is the program: up to the next blank, or between quotes without escapes.
// Later words are separated by blanks and tabs; quotes group blanks; 2n backslashes before a
// quote give n backslashes and the quote groups, 2n+1 give n backslashes and a literal quote;
// "" inside a quoted part is a literal quote; other backslashes are literal. An empty line
// gives this program's path alone.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// Quotes an argument when it is empty or holds a blank, tab, line break or quote, escaping
// quotes and the backslashes before them.
std::string buildCommandLine(const std::vector<std::string>& arguments);

} // namespace zarn::profile
