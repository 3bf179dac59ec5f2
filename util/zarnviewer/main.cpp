// ZarnViewer: browses a raw streaming data file through the scope-display control in the
// format the user picks.

#include "util/zarnviewer/main_app.h"

int main(int argc, char** argv) {
    CMainApp app;
    return app.Run(argc, argv);
}
