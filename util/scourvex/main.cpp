// Scourvex: removes what earlier installations of the suite left behind (devices, INF files,
// driver files, service keys, settings, program files, SDK files, shortcuts), with a log.
//   Scourvex [/legacy [/sdk]] [/deldevice] [/sk] [/skdeldevice]

#include "platform/ui/core/application.h"
#include "platform/ui/core/resources.h"
#include "util/scourvex/progress_box.h"
#include "util/scourvex/scourvex.h"

#include <string>

int main(int argc, char** argv) {
    zarn::ui::Application app(argc, argv);
    zarn::scourvex::registerScourvexResources(ZARN_THIS_MODULE());
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    return zarn::scourvex::runScourvex(commandLine);
}
