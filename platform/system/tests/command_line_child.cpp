// Writes its own command line, as the process layer reads it, to standard output: each
// argument followed by a NUL byte.
#include "platform/system/process.h"

#include <cstdio>

int main() {
    for (const std::string& argument : zarn::sys::currentCommandLine()) {
        std::fwrite(argument.data(), 1, argument.size(), stdout);
        std::fputc('\0', stdout);
    }
    return 0;
}
