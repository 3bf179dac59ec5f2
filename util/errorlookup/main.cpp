// QxErrorTest: turns a status code of the acquisition API into its text, asking the API
// library when it is installed and the SDK error header otherwise.

#include "platform/system/module.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "util/errorlookup/lookup_dialog.h"

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
    zarn::ui::Application app(argc, argv);
    zarn::errorlookup::registerLookupResources(ZARN_THIS_MODULE());

    // Bound once by name; the library stays loaded until the program ends.
    zarn::sys::Module api = zarn::sys::Module::load("QxSsm.dll");
    ErrorStringCall errorString =
        api.valid() ? api.entry<ErrorStringCall>("QxGetErrorString") : nullptr;

    CErrorLookupDlg dialog(errorString);
    if (!dialog.Create(IDD_ERRORLOOKUP, nullptr)) {
        char text[64];
        std::snprintf(text, sizeof text, "Error x%x", unsigned(errno));
        zarn::ui::messageBox(nullptr, text, "CreateDialog", MB_OK | MB_ICONWARNING);
        return 1;
    }
    dialog.ShowWindow(SW_SHOW);
    return zarn::ui::RunMessageLoop();
}
