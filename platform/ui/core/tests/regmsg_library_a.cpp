// A library of its own that registers window messages and resources, as a page library does.
#include "platform/ui/core/cmd_target.h"
#include "platform/ui/core/resources.h"

extern "C" unsigned zarnTestRegisterInLibraryA(const char* name) {
    return RegisterWindowMessage(name);
}

extern "C" HINSTANCE zarnTestModuleA() {
    static const bool registered = [] {
        zarn::ui::ResourceTable::of(ZARN_THIS_MODULE()).addString(1000, "Boot Firmware");
        return true;
    }();
    (void)registered;
    return ZARN_THIS_MODULE();
}
