/*
 * Writes each message to standard output or standard error and flushes it at once, so the two
 * streams keep the order in which they were written.
 */
#include "util/fileconvert/app/console_sink.h"

#include <cstdio>

namespace zarn::fileconvert {

namespace {

// CR LF of the message texts become the terminal's LF.
void put(std::FILE* stream, const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", while a lone CR
        // stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    std::fputs(out.c_str(), stream);
    std::fflush(stream);
}

} // namespace

void ConsoleSink::consoleOut(const std::string& text) {
    put(stdout, text);
}

void ConsoleSink::consoleError(const std::string& text) {
    put(stderr, text);
}

void ConsoleSink::messageBox(const std::string& text, const std::string&) {
    put(stderr, text.ends_with("\n") ? text : text + "\n");
}

bool ConsoleSink::askYesNo(const std::string&, const std::string&) {
    return true;
}

} // namespace zarn::fileconvert
