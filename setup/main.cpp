// Setup: starts the installation from its medium: the script engine's package first, then
// the product's installer package.

#include "platform/ui/core/application.h"
#include "setup/launcher.h"

int main(int argc, char** argv) {
    zarn::ui::Application app(argc, argv);
    return zarn::setup::runSetup();
}
