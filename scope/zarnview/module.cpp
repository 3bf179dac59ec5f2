// The server module: the member tables of the control, its events and its cursors, the type
// library, the two registered classes and the four entry points.
#include "scope/zarnview/module.h"

#include "platform/com/module.h"
#include "scope/zarnview/zarnview_ctrl.h"
#include "scope/zarnview/zarnview_cursor.h"

using namespace zarn::com;
using zarnview::CZarnViewCtrl;

// Describes the server to COM and exposes it through the exported functions at the end. Each
// dispatchTable specialization builds its member table on first call and returns the same object
// afterwards. Those tables feed the type library object and, through typeLibRegistration, the data
// written at registration. describeServer joins that data with the two creatable classes into the
// ServerModule that all four entry points reach through currentModule. An id or name changed in a
// table therefore changes what clients see at run time as well as what the type library says.
template <> const InterfaceTable& zarn::com::dispatchTable<_DZarnView>() {
    using C = CZarnViewCtrl;
    // The number in each row is the dispatch id that clients bind to, so existing ids must keep
    // their meaning. A property's get and put share one id, as GridColor does with 1. The negative
    // ids are the standard OLE ones for ReadyState and AboutBox.
    static const InterfaceTable table(
        IID__DZarnView, "_DZarnView",
        {
            get<&C::getGridColor>(1, "GridColor"),
            put<&C::putGridColor>(1, "GridColor"),
            get<&C::getNumVertDiv>(2, "NumVertDiv"),
            put<&C::putNumVertDiv>(2, "NumVertDiv"),
            get<&C::getNumHorDiv>(3, "NumHorDiv"),
            put<&C::putNumHorDiv>(3, "NumHorDiv"),
            get<&C::getBackColorProp>(4, "BackColor"),
            put<&C::putBackColorProp>(4, "BackColor"),
            get<&C::getGridVisible>(5, "GridVisible"),
            put<&C::putGridVisible>(5, "GridVisible"),
            get<&C::getGraphicsProp>(6, "Graphics"),
            put<&C::putGraphicsProp>(6, "Graphics"),
            get<&C::getStart>(7, "Start"),
            put<&C::putStart>(7, "Start"),
            get<&C::getFinish>(8, "Finish"),
            put<&C::putFinish>(8, "Finish"),
            get<&C::getHorStep>(9, "HorStep"),
            put<&C::putHorStep>(9, "HorStep"),
            get<&C::getVertStep>(10, "VertStep"),
            put<&C::putVertStep>(10, "VertStep"),
            get<&C::getMouseMode>(11, "MouseMode"),
            put<&C::putMouseMode>(11, "MouseMode"),
            method<&C::SetVertPosition>(12, "SetVertPosition", {"VertPos"}),
            method<&C::SetHorPosition>(13, "SetHorPosition", {"HorPos"}),
            method<&C::SetPersistenceTime>(14, "SetPersistenceTime", {"lPersistenceTime"}),
            method<&C::AddGraphicFromFile>(15, "AddGraphicFromFile", {"FileName", "result"}),
            method<&C::EnableCursor>(16, "EnableCursor",
                                     {"nIndex", "bEnable", optional("pIGraphic")}),
            method<&C::IsCursorEnabled>(17, "IsCursorEnabled", {"sIndex", "result"}),
            method<&C::EnableTrackMode>(18, "EnableTrackMode", {"bEnable"}),
            method<&C::IsTrackModeEnabled>(19, "IsTrackModeEnabled", {"result"}),
            method<&C::GetCursor>(20, "GetCursor", {"sIndex", "ppCursor"}, false),
            method<&C::DetachCursorForRemovedChannel>(21, "DetachCursorForRemovedChannel",
                                                      {"pIZarnBuffer"}),
            method<&C::SetPrinting>(22, "SetPrinting", {"bVal"}),
            get<&C::getReadyState>(-525, "ReadyState"),
            method<&C::AboutBox>(-552, "AboutBox"),
        },
        InterfaceKind::DispatchOnly, nullptr, "Dispatch interface for ZarnView Control");
    return table;
}

template <> const InterfaceTable& zarn::com::dispatchTable<_DZarnViewEvents>() {
    // Sinks receive events by id, so these numbers and the argument order are part of the contract
    // with clients. The id -609 is the standard one for ReadyStateChange.
    static const InterfaceTable table(
        IID__DZarnViewEvents, "_DZarnViewEvents",
        {
            event(1, "HorizontalLabelUpdate", {{"Label", VT_DISPATCH}}),
            event(2, "VerticalLabelUpdate", {{"Label", VT_DISPATCH}}),
            event(3, "CursorPositionChanged", {{"nIndex", VT_I4}, {"pICursor", VT_DISPATCH}}),
            event(-609, "ReadyStateChange", {{"ReadyState", VT_I4}}),
        },
        InterfaceKind::DispatchOnly, nullptr, "Event interface for ZarnView Control");
    return table;
}

namespace {
// Shared by both cursor tables below, so the two interfaces cannot drift apart in ids or names.
// All seven rows are getters, so a client can read a cursor through them but not change it.
std::vector<Member> cursorMembers() {
    using I = IZarnViewCursor;
    return {
        get<&I::get_Position>(1, "Position"), get<&I::get_PositionString>(2, "PositionString"),
        get<&I::get_Value>(3, "Value"),       get<&I::get_ValueString>(4, "ValueString"),
        get<&I::get_Visible>(5, "Visible"),   get<&I::get_Color>(6, "Color"),
        get<&I::get_Graphic>(7, "Graphic"),
    };
}
} // namespace

template <> const InterfaceTable& zarn::com::dispatchTable<IZarnViewCursor>() {
    // Dual: clients can call through the vtable or by dispatch id, whereas the table for
    // DZarnViewCursor, with the same members, offers dispatch only.
    static const InterfaceTable table(IID_IZarnViewCursor, "IZarnViewCursor", cursorMembers(),
                                      InterfaceKind::Dual, nullptr, "IZarnViewCursor Interface");
    return table;
}

template <> const InterfaceTable& zarn::com::dispatchTable<DZarnViewCursor>() {
    static const InterfaceTable table(IID_DZarnViewCursor, "DZarnViewCursor", cursorMembers(),
                                      InterfaceKind::DispatchOnly);
    return table;
}

namespace {

constexpr uint32_t kMiscStatus = 0x000A0191;

// The one list of interfaces for both the type library object and its registration; a new
// interface must be added here to appear in either.
std::vector<const InterfaceTable*> interfaces() {
    return {&dispatchTable<_DZarnView>(), &dispatchTable<_DZarnViewEvents>(),
            &dispatchTable<DZarnViewCursor>(), &dispatchTable<IZarnViewCursor>()};
}

// Called for the type library object and again for the module description, so both carry the same
// id and version.
TypeLibRegistration typeLibRegistration() {
    TypeLibRegistration r{LIBID_ZARNVIEWLib, 1, 0, 0, "ZarnView ActiveX Control module", "", {}};
    for (const InterfaceTable* t : interfaces())
        r.interfaces.push_back({t->iid(), t->name(), t->kind() == InterfaceKind::DispatchOnly});
    return r;
}

// These classes describe the type library and are not the list of what can be created. The cursor
// class appears here but has no entry in describeServer, while the property page has an entry
// there and none here.
std::vector<CoClassInfo> coClasses() {
    // Of the two flags in an interface row, the second is set only for the event table, which the
    // control calls rather than implements.
    CoClassInfo control{CLSID_ZarnView,
                        "ZarnView",
                        "ZarnView Control",
                        {{&dispatchTable<_DZarnView>(), true, false},
                         {&dispatchTable<_DZarnViewEvents>(), true, true}},
                        true};
    CoClassInfo cursor{CLSID_ZarnViewCursor,
                       "ZarnViewCursor",
                       "ZarnViewCursor Class",
                       {{&dispatchTable<DZarnViewCursor>(), true, false},
                        {&dispatchTable<IZarnViewCursor>(), false, false}}};
    return {control, cursor};
}

// Publishes the mouse modes by name for clients of the MouseMode property. The values are taken
// from the constants themselves, so they follow a change there.
std::vector<EnumInfo> enums() {
    return {
        {GUID{},
         "enumMouseMode",
         "",
         {{"ModeNormal", ModeNormal}, {"ModeZoom", ModeZoom}, {"ModeDragScreen", ModeDragScreen}}}};
}

// Initialised while the module loads. Its arguments build the function-local tables first, so
// these are also destroyed after it and its pointers to them stay valid.
const TypeLibrary typeLibrary(typeLibRegistration(), "ZARNVIEWLib", interfaces(), coClasses(),
                              enums());

// The class id must match the one in coClasses, and the type library id the one in
// typeLibRegistration, since clients go from one to the other.
ClassRegistration controlRegistration() {
    ClassRegistration r;
    r.clsid = CLSID_ZarnView;
    r.friendlyName = "ZarnView Control";
    r.progId = kZarnViewProgId;
    r.typeLib = LIBID_ZARNVIEWLib;
    r.control = true;
    r.insertable = true;
    r.toolboxBitmap = 1;
    r.miscStatus = kMiscStatus;
    r.version = "1.0";
    return r;
}

// Sets just the class id and two names; the remaining fields, such as the control flag and the
// type library id, keep their defaults.
ClassRegistration pageRegistration() {
    ClassRegistration r;
    r.clsid = CLSID_ZarnViewPropPage;
    r.friendlyName = "ZarnView Property Page";
    r.progId = kZarnViewPageProgId;
    return r;
}

// Pairs each registration with the function that creates its object. The order matters:
// registering and unregistering walk this list from the front, so the control comes before the
// page.
ModuleDescription describeServer() {
    ModuleDescription d;
    d.classes.push_back({controlRegistration(), creatorOf<CZarnViewCtrl>()});
    d.classes.push_back({pageRegistration(), &zarnview::createPropertyPage});
    d.typeLib = typeLibRegistration();
    return d;
}

} // namespace

// Gives code outside this file the single type library object. It is a namespace-scope object, so
// it should not be used from static initialisers elsewhere, which may run earlier.
const TypeLibrary& zarnview::viewTypeLibrary() {
    return typeLibrary;
}

zarn::com::ServerModule& zarn::com::currentModule() {
    // A function-local static, so the description is put together once, on the first call,
    // whichever entry point makes it.
    static zarn::com::ServerModule module{describeServer()};
    return module;
}

// Registration stops at the first failing step with that step's code; what earlier steps
// wrote stays. The type library is registered before and after the classes.
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    ServerModule& m = currentModule();
    // The module's own path goes into the type library and class registrations alike, so moving
    // the library means registering it again.
    const std::string file = m.path();
    if (FAILED(registerTypeLibrary(*m.description().typeLib, file)))
        return SELFREG_E_TYPELIB;
    for (const ClassEntry& c : m.description().classes)
        if (FAILED(registerClass(c.registration, file)))
            return SELFREG_E_CLASS;
    // Unlike the first call, this one passes its own result on and does not turn a failure into
    // SELFREG_E_TYPELIB.
    return registerTypeLibrary(*m.description().typeLib, file);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    ServerModule& m = currentModule();
    // The type library goes first and a failure here leaves both classes registered. Likewise, if
    // the control cannot be removed, the page is not tried.
    if (FAILED(unregisterTypeLibrary(*m.description().typeLib)))
        return SELFREG_E_TYPELIB;
    for (const ClassEntry& c : m.description().classes)
        if (FAILED(unregisterClass(c.registration)))
            return SELFREG_E_CLASS;
    return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT
DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    // Class objects come from the same module object that DllCanUnloadNow asks, so both entry
    // points work on one state.
    return currentModule().getClassObject(clsid, iid, out);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // By COM's rules S_OK lets the host unload the library and S_FALSE keeps it loaded.
    return currentModule().canUnloadNow();
}
