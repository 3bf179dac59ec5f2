// ZarnFileConverter: converts between signal files and ASCII data files, from its property
// sheet or, with /nogui, once from the command line.
#include "util/fileconvert/app/console_sink.h"
#include "util/fileconvert/app/gui_mode.h"
#include "util/fileconvert/cmd_info.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace zarn::fileconvert;
    std::vector<std::string> tokens(argv + 1, argv + argc);
    CCmdInfo info;
    info.ParseCommandLine(tokens);
    if (info.options.nogui) {
        ConsoleSink sink;
        return runConsoleMode(info, tokens, sink);
    }
    return runGuiMode(argc, argv, info);
}

// The desktop libraries Qt loads for a display keep caches for the life of the process; the
// leak checker is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
