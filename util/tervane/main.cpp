// Tervane: shows the measurements a waveform-parameter file holds as a table and saves them
// as a text report beside the file.

#include "platform/ui/core/application.h"
#include "platform/ui/core/resources.h"
#include "util/tervane/tervane_dialog.h"

int main(int argc, char** argv) {
    zarn::ui::Application app(argc, argv);
    zarn::tervane::registerTervaneResources(ZARN_THIS_MODULE());
    CTervaneDlg dialog(zarn::tervane::pathFromArguments(argc, argv));
    dialog.DoModal();
    return 0;
}
