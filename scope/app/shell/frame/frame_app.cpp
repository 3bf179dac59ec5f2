/*
 * Looks the application up on every call and lends pointers into its font and image lists, or null
 * when there is none.
 */
#include "scope/app/shell/frame/frame_app.h"

#include "scope/app/shell/vt_application.h"

VTApplication* vtFrameApp() {
    return dynamic_cast<VTApplication*>(AfxGetApp());
}

const QFont* vtAppFont() {
    VTApplication* app = vtFrameApp();
    return app == nullptr ? nullptr : &app->Font;
}

const std::vector<QImage>* vtAppImages(int list) {
    VTApplication* app = vtFrameApp();
    // Only lists 0 to 3 are accepted, and an empty one counts as missing.
    if (app == nullptr || list < 0 || list > 3 || app->Images.Lists[list].Images.empty())
        return nullptr;
    return &app->Images.Lists[list].Images;
}
