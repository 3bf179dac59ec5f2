#include "platform/com/ole/ole.h"

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace zarn::ole {

void ensureGuiApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "zarnole";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static std::unique_ptr<QApplication> app = std::make_unique<QApplication>(argc, argv);
}

} // namespace zarn::ole
