// The module of libZarnOle.so: it serves the stock font and picture classes and the stock
// colour, font and picture pages.
#include "platform/com/ole/ole.h"
#include "platform/com/ole/property_page.h"

#include <tuple>

namespace zarn::ole {
// Builds the list of classes this module can create, each entry pairing a registration record with
// the function that makes the object. describeOle fills the list and returns it by value, and the
// macro at the end takes that result. The two creators declared here are missing from ole.h, so
// their signatures must match the definitions elsewhere in the library.
HRESULT createStdFont(IUnknown* outer, REFIID iid, void** out);
HRESULT createStdPicture(IUnknown* outer, REFIID iid, void** out);
} // namespace zarn::ole

namespace {

zarn::com::ModuleDescription describeOle() {
    zarn::com::ModuleDescription d;
    zarn::com::ClassRegistration font;
    font.clsid = CLSID_StdFont;
    font.friendlyName = "Standard Font";
    font.progId = "StdFont";
    font.threadingModel = "Both";
    d.classes.push_back({font, &zarn::ole::createStdFont});
    zarn::com::ClassRegistration picture;
    picture.clsid = CLSID_StdPicture;
    picture.friendlyName = "Standard Picture";
    picture.progId = "StdPicture";
    picture.threadingModel = "Both";
    d.classes.push_back({picture, &zarn::ole::createStdPicture});
    const std::tuple<CLSID, const char*, zarn::com::Creator> pages[] = {
        {CLSID_StockColorPage, "Color Property Page", &zarn::ole::createStockColorPage},
        {CLSID_StockFontPage, "Font Property Page", &zarn::ole::createStockFontPage},
        {CLSID_StockPicturePage, "Picture Property Page", &zarn::ole::createStockPicturePage},
    };
    // Pages get no progId, unlike the font and the picture; the property frame creates its pages
    // by CLSID.
    for (const auto& [clsid, name, create] : pages) {
        zarn::com::ClassRegistration page;
        page.clsid = clsid;
        page.friendlyName = name;
        page.threadingModel = "Both";
        d.classes.push_back({page, create});
    }
    return d;
}

} // namespace

ZARN_COM_SERVER(describeOle())
