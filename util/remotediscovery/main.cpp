// ZarnRemoteDiscovery: lists the network instruments of the local segment that speak the
// instrument core protocol, with their identification.

#include "platform/ui/core/application.h"
#include "platform/ui/core/resources.h"
#include "util/remotediscovery/discovery_dialog.h"

int main(int argc, char** argv) {
    zarn::ui::Application app(argc, argv);
    zarn::remotediscovery::registerDiscoveryResources(ZARN_THIS_MODULE());
    CZarnRemoteDiscoveryDlg dialog;
    dialog.DoModal();
    return 0;
}
