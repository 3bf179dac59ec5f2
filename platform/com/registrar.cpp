#include "platform/com/registrar.h"

#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace zarn::com {

namespace {

using zarn::reg::Hive;
using zarn::reg::Registry;
using zarn::reg::Result;
using zarn::reg::Value;

HRESULT toHresult(Result r) {
    return r == Result::Success ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(r));
}

// Collects the first failure of a sequence of registry writes.
class Writer {
public:
    void key(const std::string& path) {
        note(Registry::instance().createKey(Hive::ClassesRoot, path));
    }
    void text(const std::string& path, const std::string& name, const std::string& value) {
        note(Registry::instance().setValue(Hive::ClassesRoot, path, Value::string(name, value)));
    }
    void remove(const std::string& path) {
        Result r = Registry::instance().deleteKey(Hive::ClassesRoot, path);
        if (r != Result::NotFound)
            note(r);
    }
    HRESULT result() const { return result_; }

private:
    void note(Result r) {
        if (SUCCEEDED(result_))
            result_ = toHresult(r);
    }
    HRESULT result_ = S_OK;
};

std::string versionText(uint16_t major, uint16_t minor) {
    char text[16];
    std::snprintf(text, sizeof text, "%x.%x", major, minor);
    return text;
}

void writeProgId(Writer& w, const std::string& progId, const ClassRegistration& cls,
                 const std::string& curVer) {
    w.remove(progId);
    w.text(progId, "", cls.friendlyName);
    w.text(progId + "\\CLSID", "", guidToString(cls.clsid));
    if (!curVer.empty())
        w.text(progId + "\\CurVer", "", curVer);
}

} // namespace

HRESULT registerClass(const ClassRegistration& cls, const std::string& modulePath) {
    Writer w;
    if (!cls.progId.empty())
        writeProgId(w, cls.progId, cls, "");
    if (!cls.versionIndependentProgId.empty())
        writeProgId(w, cls.versionIndependentProgId, cls, cls.progId);
    const std::string key = "CLSID\\" + guidToString(cls.clsid);
    w.remove(key);
    w.text(key, "", cls.friendlyName);
    if (cls.appId)
        w.text(key, "AppID", guidToString(*cls.appId));
    if (!cls.progId.empty())
        w.text(key + "\\ProgID", "", cls.progId);
    if (!cls.versionIndependentProgId.empty())
        w.text(key + "\\VersionIndependentProgID", "", cls.versionIndependentProgId);
    if (cls.programmable)
        w.key(key + "\\Programmable");
    w.text(key + "\\InprocServer32", "", modulePath);
    w.text(key + "\\InprocServer32", "ThreadingModel", cls.threadingModel);
    if (cls.typeLib)
        w.text(key + "\\TypeLib", "", guidToString(*cls.typeLib));
    if (cls.control)
        w.key(key + "\\Control");
    if (cls.insertable)
        w.key(key + "\\Insertable");
    if (cls.toolboxBitmap)
        w.text(key + "\\ToolboxBitmap32", "",
               modulePath + ", " + std::to_string(*cls.toolboxBitmap));
    if (cls.miscStatus) {
        w.text(key + "\\MiscStatus", "", "0");
        w.text(key + "\\MiscStatus\\1", "", std::to_string(*cls.miscStatus));
    }
    if (!cls.version.empty())
        w.text(key + "\\Version", "", cls.version);
    return w.result();
}

HRESULT unregisterClass(const ClassRegistration& cls) {
    Writer w;
    if (!cls.progId.empty())
        w.remove(cls.progId);
    if (!cls.versionIndependentProgId.empty())
        w.remove(cls.versionIndependentProgId);
    w.remove("CLSID\\" + guidToString(cls.clsid));
    return w.result();
}

HRESULT registerAppId(const AppIdRegistration& app) {
    Writer w;
    const std::string key = "AppID\\" + guidToString(app.appId);
    w.text(key, "", app.name);
    if (!app.moduleFileName.empty())
        w.text("AppID\\" + app.moduleFileName, "AppID", guidToString(app.appId));
    return w.result();
}

HRESULT unregisterAppId(const AppIdRegistration& app) {
    Writer w;
    w.remove("AppID\\" + guidToString(app.appId));
    if (!app.moduleFileName.empty())
        w.remove("AppID\\" + app.moduleFileName);
    return w.result();
}

HRESULT registerTypeLibrary(const TypeLibRegistration& lib, const std::string& modulePath) {
    Writer w;
    const std::string libKey = "TypeLib\\" + guidToString(lib.libid);
    const std::string version = versionText(lib.major, lib.minor);
    const std::string key = libKey + "\\" + version;
    char lcid[16];
    std::snprintf(lcid, sizeof lcid, "%x", lib.lcid);
    w.text(key, "", lib.helpString);
    w.text(key + "\\" + lcid + "\\win64", "", modulePath);
    w.text(key + "\\FLAGS", "", "0");
    w.text(key + "\\HELPDIR", "", lib.helpDir);
    for (const TypeLibInterface& i : lib.interfaces) {
        const std::string ikey = "Interface\\" + guidToString(i.iid);
        w.text(ikey, "", i.name);
        // Automation's own marshaller stands for both kinds of interface.
        const char* proxy = i.dispatchOnly ? "{00020420-0000-0000-C000-000000000046}"
                                           : "{00020424-0000-0000-C000-000000000046}";
        w.text(ikey + "\\ProxyStubClsid32", "", proxy);
        w.text(ikey + "\\TypeLib", "", guidToString(lib.libid));
        w.text(ikey + "\\TypeLib", "Version", version);
    }
    return w.result();
}

HRESULT unregisterTypeLibrary(const TypeLibRegistration& lib) {
    Writer w;
    const std::string libKey = "TypeLib\\" + guidToString(lib.libid);
    w.remove(libKey + "\\" + versionText(lib.major, lib.minor));
    std::vector<std::string> left;
    if (Registry::instance().subkeys(Hive::ClassesRoot, libKey, left) == Result::Success &&
        left.empty())
        w.remove(libKey);
    for (const TypeLibInterface& i : lib.interfaces)
        w.remove("Interface\\" + guidToString(i.iid));
    return w.result();
}

std::optional<CLSID> classOfProgId(const std::string& progId) {
    if (progId.empty() || progId.find('\\') != std::string::npos)
        return std::nullopt;
    auto v = Registry::instance().getValue(Hive::ClassesRoot, progId + "\\CLSID", "");
    if (!v)
        return std::nullopt;
    auto text = v->asString();
    if (!text)
        return std::nullopt;
    return parseGuid(*text);
}

} // namespace zarn::com

namespace {

using zarn::reg::Hive;
using zarn::reg::Registry;

std::optional<std::string> classText(const std::string& path) {
    auto v = Registry::instance().getValue(Hive::ClassesRoot, path, "");
    return v ? v->asString() : std::nullopt;
}

} // namespace

extern "C" HRESULT OleRegGetMiscStatus(REFCLSID clsid, DWORD aspect, DWORD* status) {
    if (!status)
        return E_POINTER;
    *status = 0;
    const std::string key = "CLSID\\" + zarn::com::guidToString(clsid);
    if (!Registry::instance().keyExists(Hive::ClassesRoot, key))
        return REGDB_E_CLASSNOTREG;
    auto text = classText(key + "\\MiscStatus\\" + std::to_string(aspect));
    if (!text)
        text = classText(key + "\\MiscStatus");
    if (text) {
        uint32_t value = 0;
        auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
        if (ec == std::errc() && end == text->data() + text->size())
            *status = value;
    }
    return S_OK;
}

extern "C" HRESULT OleRegGetUserType(REFCLSID clsid, DWORD form, LPOLESTR* type) {
    if (!type)
        return E_POINTER;
    *type = nullptr;
    if (form < USERCLASSTYPE_FULL || form > USERCLASSTYPE_APPNAME)
        return E_INVALIDARG;
    const std::string key = "CLSID\\" + zarn::com::guidToString(clsid);
    if (!Registry::instance().keyExists(Hive::ClassesRoot, key))
        return REGDB_E_CLASSNOTREG;
    std::optional<std::string> text;
    if (form != USERCLASSTYPE_FULL)
        text = classText(key + "\\AuxUserType\\" + std::to_string(form));
    if (!text || text->empty())
        text = classText(key);
    if (!text || text->empty())
        return REGDB_E_READREGDB;
    std::u16string wide = zarn::com::toUtf16(*text);
    *type = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!*type)
        return E_OUTOFMEMORY;
    std::memcpy(*type, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    return S_OK;
}
