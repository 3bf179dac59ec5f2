// The server module: its fifteen classes, their registration, the type library and the
// entry points.
#include "scope/stdzarn/buffer.h"
#include "scope/stdzarn/classes.h"
#include "scope/stdzarn/cycles.h"
#include "scope/stdzarn/global.h"
#include "scope/stdzarn/graphics_control.h"
#include "scope/stdzarn/measurements.h"
#include "scope/stdzarn/points.h"
#include "scope/stdzarn/ranges.h"

using namespace zarn::com;
using namespace stdzarn;

ZARN_DISPINTERFACE(IZarnGraphicsEventsSource, "{565DB2E2-5E0E-11D2-81DD-006097053D74}")

template <> const InterfaceTable& zarn::com::dispatchTable<IZarnGraphicsEventsSource>() {
    // Built on the first call, so the namespace-scope typeLibrary below can reach it through
    // allInterfaces while static objects are still being constructed. DispatchOnly also sets the
    // flag that typeLibRegistration stores for this interface.
    static const InterfaceTable table(IID_IZarnGraphicsEventsSource, "_IZarnGraphicsEvents",
                                      {event(1, "OnAddGraphic"), event(2, "OnRemoveGraphic")},
                                      InterfaceKind::DispatchOnly);
    return table;
}

namespace {

// One row per class that can be registered and created. coClasses and describeServer both read
// these rows, so the type library and the registry entries of a class cannot drift apart.
struct ClassInfo {
    CLSID clsid;
    // Appears as the coclass name in the type library and after "StdZarn." in the ProgIDs, so
    // changing it changes the names clients look up.
    const char* name;     // coclass and ProgID stem
    const char* help;     // help string of the coclass
    const char* friendly; // registry description
    Creator create;
    const InterfaceTable* table;
};

// Holds the rows in a function-local static because coClasses needs them during the construction
// of typeLibrary. The returned reference stays valid until static objects are destroyed.
const std::vector<ClassInfo>& classTable() {
    static const std::vector<ClassInfo> classes = {
        {CLSID_ZarnBuffer, "ZarnBuffer", "ZarnBuffer Class", "ZarnBuffer Class",
         creatorOf<CZarnBuffer>(), &dispatchTable<IZarnBuffer>()},
        {CLSID_ZarnGraphic, "ZarnGraphic", "ZarnGraphic Class", "ZarnGraphic Class",
         creatorOf<CZarnGraphic>(), &dispatchTable<IZarnGraphic>()},
        {CLSID_Cycle, "Cycle", "Cycle Class", "Cycle Class", creatorOf<CCycle>(),
         &dispatchTable<ICycle>()},
        {CLSID_Cycles, "Cycles", "Cycles Class", "Cycles Class", creatorOf<CCycles>(),
         &dispatchTable<ICycles>()},
        {CLSID_Range, "Range", "Range Class", "Range Class", creatorOf<CRange>(),
         &dispatchTable<IRange>()},
        {CLSID_Ranges, "Ranges", "Ranges Class", "Ranges Class", creatorOf<RangesCollection>(),
         &dispatchTable<IRanges>()},
        {CLSID_ZarnBuffers, "ZarnBuffers", "ZarnBuffers Class", "ZarnBuffers Class",
         creatorOf<CZarnBuffers>(), &dispatchTable<IZarnBuffers>()},
        {CLSID_ZarnGraphics, "ZarnGraphics", "ZarnGraphics Class", "ZarnGraphics Class",
         creatorOf<CZarnGraphics>(), &dispatchTable<IZarnGraphics>()},
        {CLSID_ZarnParameter, "ZarnParameter", "ZarnParameter Class", "ZarnParameter Class",
         creatorOf<CZarnParameter>(), &dispatchTable<IZarnParameter>()},
        {CLSID_ZarnParameters, "ZarnParameters", "ZarnParameters Class", "ZarnParameters Class",
         creatorOf<CZarnParameters>(), &dispatchTable<IZarnParameters>()},
        {CLSID_Record, "Record", "Record Class", "Record Class", creatorOf<CRecord>(),
         &dispatchTable<IRecord>()},
        {CLSID_Records, "Records", "Records Class", "Records Class", creatorOf<CRecords>(),
         &dispatchTable<IRecords>()},
        {CLSID_ZarnPoint, "ZarnPoint", "Point Class", "ZarnPoint Class", creatorOf<CZarnPoint>(),
         &dispatchTable<IZarnPoint>()},
        {CLSID_ZarnPoints, "ZarnPoints", "Points Class", "ZarnPoints Class",
         creatorOf<CZarnPoints>(), &dispatchTable<IZarnPoints>()},
        {CLSID_Global, "Global", "Global Class", "Global Class", creatorOf<CGlobal>(),
         &dispatchTable<IGlobal>()},
    };
    return classes;
}

// Feeds both the type library and its registration, so an interface added to the server has to be
// added here to appear in either.
std::vector<const InterfaceTable*> allInterfaces() {
    return {&dispatchTable<IZarnComBasic>(),
            &dispatchTable<IZarnComCollectionItem>(),
            &dispatchTable<IZarnComCollection>(),
            &dispatchTable<IZarnBuffer>(),
            &dispatchTable<IZarnGraphic>(),
            &dispatchTable<IRanges>(),
            &dispatchTable<IRange>(),
            &dispatchTable<ICycles>(),
            &dispatchTable<ICycle>(),
            &dispatchTable<IZarnPoint>(),
            &dispatchTable<IZarnPoints>(),
            &dispatchTable<IZarnParameter>(),
            &dispatchTable<IZarnParameters>(),
            &dispatchTable<IZarnBuffers>(),
            &dispatchTable<IZarnGraphics>(),
            &dispatchTable<IRecord>(),
            &dispatchTable<IRecords>(),
            &dispatchTable<IGlobal>(),
            &dispatchTable<IZarnRenders>(),
            &dispatchTable<IZarnRender>(),
            &dispatchTable<IZarnGraphicsEventsSource>()};
}

// Derives the interface entries from allInterfaces instead of a second list. It runs twice, once
// for typeLibrary and once for describeServer, and both results carry the same library id and
// version numbers.
TypeLibRegistration typeLibRegistration() {
    TypeLibRegistration r{LIBID_StdZarn, 1, 0, 0, "StdZarn 1.0 Type Library", "", {}};
    for (const InterfaceTable* t : allInterfaces())
        r.interfaces.push_back({t->iid(), t->name(), t->kind() == InterfaceKind::DispatchOnly});
    return r;
}

// Turns each table row into a coclass with its interface as the first entry. ZarnRenders is
// appended by hand: it is described in the type library but has no row, hence no creator and no
// registry entry.
std::vector<CoClassInfo> coClasses() {
    std::vector<CoClassInfo> out;
    for (const ClassInfo& c : classTable()) {
        CoClassInfo info{c.clsid, c.name, c.help, {{c.table, true, false}}};
        // ZarnGraphics is the one class with a second interface, its events, whose last flag is
        // set where the main interface has it clear. It is also the one marked as a control, here
        // and again in describeServer, so the two places must agree.
        if (c.clsid == CLSID_ZarnGraphics) {
            info.interfaces.push_back({&dispatchTable<IZarnGraphicsEventsSource>(), true, true});
            info.control = true;
        }
        info.appObject = c.clsid == CLSID_Global;
        out.push_back(std::move(info));
    }
    out.push_back({CLSID_ZarnRenders,
                   "ZarnRenders",
                   "ZarnRenders Class",
                   {{&dispatchTable<IZarnRenders>(), true, false}}});
    return out;
}

// Constructed during static initialization, after which it is constant. Static objects of other
// source files must not rely on it in their constructors, since the order between source files is
// not fixed.
const TypeLibrary typeLibrary(typeLibRegistration(), "StdZarn", allInterfaces(), coClasses());

// Joins the registry data of every table row with its creator and adds the type library
// registration.
ModuleDescription describeServer() {
    ModuleDescription d;
    for (const ClassInfo& c : classTable()) {
        ClassRegistration r;
        r.clsid = c.clsid;
        r.friendlyName = c.friendly;
        // The row "Cycle" yields StdZarn.Cycle as the version-independent ProgID and
        // StdZarn.Cycle.1 as the versioned one.
        r.versionIndependentProgId = std::string("StdZarn.") + c.name;
        r.progId = r.versionIndependentProgId + ".1";
        r.typeLib = LIBID_StdZarn;
        r.programmable = true;
        // These extra registry values belong to the control alone; the other classes keep the
        // defaults of ClassRegistration.
        if (c.clsid == CLSID_ZarnGraphics) {
            r.control = true;
            r.insertable = true;
            r.toolboxBitmap = 101;
            r.miscStatus = 131473;
            r.version = "1.0";
        }
        d.classes.push_back({r, c.create});
    }
    d.typeLib = typeLibRegistration();
    d.unregisterTypeLib = false; // the type library stays registered
    return d;
}

} // namespace

// Hands out a reference to the single library object, which the caller must not delete.
const TypeLibrary& stdzarn::serverTypeLibrary() {
    return typeLibrary;
}

ZARN_COM_SERVER(describeServer())
