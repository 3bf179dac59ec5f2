#include "platform/com/ole/ole.h"

#include <QApplication>
#include <cstdlib>

namespace zarn::ole {

// The application made here is never destroyed: exit handlers run in no order Qt can rely on,
// and an application torn down after Qt's own globals crashes the exiting process.
void ensureGuiApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "zarnole";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

} // namespace zarn::ole
