// zarnreg: reads and changes the registry store from the command line.
#include "platform/registry/registry.h"
#include "platform/registry/zarnreg/arguments.h"
#include "platform/registry/zarnreg/commands.h"

#include <iostream>
#include <string>
#include <vector>

// Parses the arguments and passes them to runCommand with Registry::instance() and the standard
// streams; runCommand's result becomes the exit status, while a syntax error prints the usage text
// and returns 1 before the registry is fetched.
int main(int argc, char** argv) {
    using namespace zarn::zarnreg;
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto parsed = parseArguments(args, error);
    if (!parsed) {
        std::cerr << "ERROR: Invalid syntax: " << error << ".\n\n" << kUsage;
        return 1;
    }
    Console console{std::cout, std::cerr, std::cin};
    return runCommand(zarn::reg::Registry::instance(), *parsed, console);
}
