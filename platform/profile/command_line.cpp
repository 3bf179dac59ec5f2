/*
 * Converts between one command line and a vector of arguments, in both directions. Splitting takes
 * the program word by its own simple rule and then collects the later words character by
 * character, with backslashes and quotes decoded on the way. Joining applies the matching rules in
 * reverse, again treating the first argument apart from the others. The two functions share no
 * state but depend on the same quoting rules, so a change to one has to be matched in the other.
 */
#include "platform/profile/command_line.h"

#include "platform/system/process.h"

namespace zarn::profile {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> out;
    if (line.empty()) {
        out.push_back(sys::currentExecutablePath().string());
        return out;
    }
    size_t i = 0;
    std::string program;
    // For "a b" c the closing quote is at index 4, so three characters from index 1 give a b and
    // reading goes on at index 5. Without a closing quote the rest of the line is the program.
    if (line[0] == '"') {
        const size_t close = line.find('"', 1);
        program =
            std::string(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
        i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && !isBlank(line[i]))
            program.push_back(line[i++]);
    }
    out.push_back(std::move(program));

    while (true) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i >= line.size())
            return out;
        std::string word;
        bool quoted = false;
        while (i < line.size() && (quoted || !isBlank(line[i]))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                // A run of backslashes has a meaning only once the character after it is known.
                // Three before a quote give one backslash and a literal quote; two give one
                // backslash, and the quote is left for the next round, which switches quoting.
                if (i < line.size() && line[i] == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        word.push_back('"');
                        ++i;
                    }
                    continue;
                }
                word.append(slashes, '\\');
                continue;
            }
            if (line[i] == '"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    word.push_back('"');
                    i += 2;
                    continue;
                }
                // Quotes may open and close inside a word: a"b c"d is the single word ab cd.
                quoted = !quoted;
                ++i;
                continue;
            }
            word.push_back(line[i++]);
        }
        out.push_back(std::move(word));
    }
}

std::string buildCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (size_t n = 0; n < arguments.size(); ++n) {
        const std::string& arg = arguments[n];
        if (n > 0)
            line.push_back(' ');
        const bool needsQuotes = arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string::npos;
        if (!needsQuotes) {
            line += arg;
            continue;
        }
        if (n == 0) {
            // The program is read up to the closing quote, without escapes.
            line.push_back('"');
            for (const char c : arg) {
                if (c != '"')
                    line.push_back(c);
            }
            line.push_back('"');
            continue;
        }
        line.push_back('"');
        size_t slashes = 0;
        for (const char c : arg) {
            if (c == '\\') {
                // The run is held back until the next character shows whether it must be doubled.
                ++slashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote escaped.
            line.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
            slashes = 0;
            line.push_back(c);
        }
        line.append(slashes * 2, '\\'); // before the closing quote
        line.push_back('"');
    }
    return line;
}

} // namespace zarn::profile
