// The server's module: its three classes, their registration under the application id with
// the type library, and the four entry points of the library.
#include "platform/com/module.h"
#include "util/plenvarui/chan_src_buffer.h"
#include "util/plenvarui/chan_src_file.h"
#include "util/plenvarui/event_sink.h"
#include "util/plenvarui/scope_ctrl.h"
#include "util/plenvarui/type_library.h"

using namespace zarn::com;
using namespace plenvarui;

namespace {

TypeLibRegistration typeLibRegistration() {
    return scopeTypeLibrary().registration();
}

ClassRegistration classRegistration(REFCLSID clsid, const char* friendly, const char* progId) {
    ClassRegistration r;
    r.clsid = clsid;
    r.friendlyName = friendly;
    r.versionIndependentProgId = progId;
    r.progId = std::string(progId) + ".1";
    r.threadingModel = "apartment";
    r.typeLib = LIBID_PlenvarUI;
    r.appId = APPID_PlenvarUI;
    return r;
}

// OLEMISC_RECOMPOSEONRESIZE, CANTLINKINSIDE, INSIDEOUT, ACTIVATEWHENVISIBLE, SETCLIENTSITEFIRST.
constexpr uint32_t kMiscStatus = 131473;

ModuleDescription describeServer() {
    ModuleDescription d;
    ClassRegistration control =
        classRegistration(CLSID_ScopeCtrl, "Plenvar Scope Control", "PlenvarUI.ScopeCtrl");
    control.control = true;
    control.toolboxBitmap = 1;
    control.miscStatus = kMiscStatus;
    control.version = "1.0";
    d.classes.push_back({control, creatorOf<CScopeCtrl>()});
    ClassRegistration file = classRegistration(CLSID_ChanSrcSimpleFile, "CChanSrcSimpleFile Object",
                                               "PlenvarUI.CChanSrcSimpleFile");
    file.programmable = true;
    d.classes.push_back({file, creatorOf<CChanSrcSimpleFile>()});
    ClassRegistration buffer = classRegistration(CLSID_ChanSrcSimple, "CChanSrcSimple Object",
                                                 "PlenvarUI.SimpleChannelSrc");
    buffer.programmable = true;
    d.classes.push_back({buffer, creatorOf<CChanSrcSimple>()});
    d.typeLib = typeLibRegistration();
    d.appId = AppIdRegistration{APPID_PlenvarUI, "PlenvarUI", "PlenvarUI.DLL"};
    return d;
}

// A host that meets the control's events hears them through a sink of their own interface.
const bool sinkFactoryRegistered = [] {
    registerEventSinkFactory(IID__IScopePlenvarEvents, &createScopeEventSink);
    return true;
}();

} // namespace

ZARN_COM_SERVER(describeServer())
