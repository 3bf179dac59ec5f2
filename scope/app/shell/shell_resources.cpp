/*
 * Fills the module's resource table with strings, the main menu and its accelerators, then sets
 * the instance handle to the same module. It all happens once, however often it is called.
 */
#include "scope/app/shell/shell_resources.h"

#include "platform/ui/core/resources.h"
#include "scope/app/model/system_document.h"
#include "scope/app/shell/main_frame.h"
#include "scope/app/shell/vt_application.h"

void registerShellResources() {
    // The lambda runs while the static is initialised, so only the first call registers anything,
    // and a second thread arriving meanwhile waits for it to finish.
    static const bool registered = [] {
        auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
        // The fields are split at the newlines and known by position, so their order and number
        // must stay: the filter text is fourth and its extension .sig fifth.
        r.addString(120, "Velotrace\nSystem\nSystem\nZarn signal file (*.sig)\n.sig\nSigfile\nZarn "
                         "signal file\n\n");
        r.addString(121, "Zarn");
        r.addString(57344, "Velotrace");
        using M = MenuItemTemplate;
        r.addMenu(IDR_VT_MAINFRAME,
                  {M::submenu("&File", {M::item("&New\tCtrl+N", ID_FILE_NEW),
                                        M::item("&Open...\tCtrl+O", ID_FILE_OPEN), M::separator(),
                                        M::item("S&ave Setup...\tCtrl+E", ID_VT_SAVE_SETUP),
                                        M::item("L&oad Setup...\tCtrl+L", ID_VT_LOAD_SETUP),
                                        M::separator(), M::item("E&xit", ID_APP_EXIT)}),
                   M::submenu("&Acquisition",
                              {M::item("&Continuous", ID_VT_CONTINUOUS),
                               M::item("&One Shot", ID_VT_ONE_SHOT), M::item("&Stop", ID_VT_STOP)}),
                   M::submenu("&Window", {M::item("&Tile", ID_WINDOW_TILE_VERT)}),
                   M::submenu("&Help", {M::item("&About Velotrace...", ID_APP_ABOUT)})});
        // The text after the tab in a menu label only displays a key; these entries supply it, so
        // the two must change together.
        r.addAccelerators(IDR_VT_MAINFRAME, {{FVIRTKEY | FCONTROL, 'N', WORD(ID_FILE_NEW)},
                                             {FVIRTKEY | FCONTROL, 'O', WORD(ID_FILE_OPEN)},
                                             {FVIRTKEY | FCONTROL, 'E', WORD(ID_VT_SAVE_SETUP)},
                                             {FVIRTKEY | FCONTROL, 'L', WORD(ID_VT_LOAD_SETUP)}});
        AfxSetInstanceHandle(ZARN_THIS_MODULE());
        return true;
    }();
    (void)registered;
}
