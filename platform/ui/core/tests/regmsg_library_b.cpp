// A second library that registers window messages and resources, as a page library does.
#include "platform/ui/core/cmd_target.h"
#include "platform/ui/core/resources.h"

extern "C" unsigned zarnTestRegisterInLibraryB(const char* name) {
    return RegisterWindowMessage(name);
}

extern "C" HINSTANCE zarnTestModuleB() {
    static const bool registered = [] {
        zarn::ui::ResourceTable::of(ZARN_THIS_MODULE()).addString(1000, "oMniva");
        zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
            .addString(1001, "Only in the second library");
        return true;
    }();
    (void)registered;
    return ZARN_THIS_MODULE();
}
