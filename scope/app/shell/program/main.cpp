// Velotrace: the scope application of the Quadralynx digitizer cards.
#include "scope/app/shell/vt_application.h"

int main(int argc, char** argv) {
    VTApplication app;
    return app.Run(argc, argv);
}

// The desktop libraries Qt loads for a display (font configuration, the session bus) keep
// caches for the life of the process; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
