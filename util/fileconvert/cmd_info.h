#pragma once
// The converter's command line: options start with '/' or '-', names and values are read
// ignoring case, and the file names of "if:" and "of:" keep theirs.

#include "util/fileconvert/ascii_file.h"
#include "util/fileconvert/conversions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::fileconvert {

struct FileConverterOptions {
    bool nogui = false;
    bool batch = false;
    bool time = false;
    bool help = false;
    SigParameters sig;
    int32_t fileType = kDecimal;
    std::string inputFile;
    std::string outputFile;
};

class CCmdInfo {
public:
    explicit CCmdInfo(FileConverterOptions defaults = {}) : options(std::move(defaults)) {}
    // Parses every token of an argument vector (without the program name).
    void ParseCommandLine(const std::vector<std::string>& tokens);
    // One token: `isOption` when it began with '/' or '-' (given here without that character).
    void ParseParam(const std::string& token, bool isOption);

    FileConverterOptions options;
    // The texts of refused tokens (string 144), in order.
    std::vector<std::string> refusals;
};

// The console mode: at most one conversion, messages on the sink's console. The exit code:
// 0, or 1 when an error was reported.
int runConsoleMode(const CCmdInfo& info, const std::vector<std::string>& tokens, MessageSink& sink);

} // namespace zarn::fileconvert
