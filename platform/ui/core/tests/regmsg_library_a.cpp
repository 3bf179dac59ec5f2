// A library of its own that registers window messages, as a page library does.
#include "platform/ui/core/cmd_target.h"

extern "C" unsigned zarnTestRegisterInLibraryA(const char* name) {
    return RegisterWindowMessage(name);
}
