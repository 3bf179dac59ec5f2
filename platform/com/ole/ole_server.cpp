// The module of libZarnOle.so: it serves the stock font and picture classes and the stock
// colour page.
#include "platform/com/ole/ole.h"
#include "platform/com/ole/property_page.h"

namespace zarn::ole {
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
    zarn::com::ClassRegistration colourPage;
    colourPage.clsid = CLSID_StockColorPage;
    colourPage.friendlyName = "Color Property Page";
    colourPage.threadingModel = "Both";
    d.classes.push_back({colourPage, &zarn::ole::createStockColorPage});
    return d;
}

} // namespace

ZARN_COM_SERVER(describeOle())
