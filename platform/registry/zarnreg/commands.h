#pragma once
// The verbs of zarnreg. Each writes its results to `out`, its errors to `err`, and returns
// the exit status: 0 for success, 1 for an error.

#include "platform/registry/registry.h"
#include "platform/registry/zarnreg/arguments.h"

#include <iosfwd>

namespace zarn::zarnreg {

struct Console {
    std::ostream& out;
    std::ostream& err;
    std::istream& in; // answers to "(Yes/No)?" questions
};

int runCommand(reg::Registry& registry, const Arguments& args, Console& console);

} // namespace zarn::zarnreg
