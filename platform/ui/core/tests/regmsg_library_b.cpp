// A second library that registers window messages, as a page library does.
#include "platform/ui/core/cmd_target.h"

extern "C" unsigned zarnTestRegisterInLibraryB(const char* name) {
    return RegisterWindowMessage(name);
}
