// The server's module: its classes, their registration under the application id, and the
// four entry points of the library.
#include "platform/com/module.h"
#include "util/plenvarui/chan_src_buffer.h"
#include "util/plenvarui/chan_src_file.h"

using namespace zarn::com;
using namespace plenvarui;

namespace {

ClassRegistration sourceRegistration(REFCLSID clsid, const char* friendly, const char* progId) {
    ClassRegistration r;
    r.clsid = clsid;
    r.friendlyName = friendly;
    r.versionIndependentProgId = progId;
    r.progId = std::string(progId) + ".1";
    r.threadingModel = "apartment";
    r.typeLib = LIBID_PlenvarUI;
    r.appId = APPID_PlenvarUI;
    r.programmable = true;
    return r;
}

ModuleDescription describeServer() {
    ModuleDescription d;
    d.classes.push_back({sourceRegistration(CLSID_ChanSrcSimpleFile, "CChanSrcSimpleFile Object",
                                            "PlenvarUI.CChanSrcSimpleFile"),
                         creatorOf<CChanSrcSimpleFile>()});
    d.classes.push_back({sourceRegistration(CLSID_ChanSrcSimple, "CChanSrcSimple Object",
                                            "PlenvarUI.SimpleChannelSrc"),
                         creatorOf<CChanSrcSimple>()});
    d.appId = AppIdRegistration{APPID_PlenvarUI, "PlenvarUI", "PlenvarUI.DLL"};
    return d;
}

} // namespace

ZARN_COM_SERVER(describeServer())
