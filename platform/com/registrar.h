#pragma once
// Writes and removes the registry keys of a class, its application id and its type library
// under HKEY_CLASSES_ROOT, from a description of the class.

#include "platform/com/guid.h"

#include <optional>
#include <string>
#include <vector>

namespace zarn::com {

struct ClassRegistration {
    CLSID clsid{};
    std::string friendlyName;             // default value of the class and ProgID keys
    std::string progId;                   // versioned, "Lib.Class.1"; empty for none
    std::string versionIndependentProgId; // "Lib.Class"; empty for none
    std::string threadingModel = "Apartment";
    std::optional<GUID> typeLib;
    std::optional<GUID> appId;          // written as the class key's named value "AppID"
    bool programmable = false;          // empty "Programmable" subkey
    bool control = false;               // empty "Control" subkey
    bool insertable = false;            // empty "Insertable" subkey
    std::optional<int> toolboxBitmap;   // "ToolboxBitmap32" = "<module path>, <id>"
    std::optional<uint32_t> miscStatus; // "MiscStatus" = "0" with subkey "1" = the flags
    std::string version;                // "Version" subkey, e.g. "1.0"; empty for none
};

struct AppIdRegistration {
    GUID appId{};
    std::string name;           // default value of AppID\{guid}
    std::string moduleFileName; // AppID\<file name> with the value "AppID"; empty for none
};

struct TypeLibInterface {
    IID iid{};
    std::string name;
    bool dispatchOnly = false;
};

struct TypeLibRegistration {
    GUID libid{};
    uint16_t major = 1;
    uint16_t minor = 0;
    LCID lcid = 0;
    std::string helpString;
    std::string helpDir;
    std::vector<TypeLibInterface> interfaces; // written under Interface\{iid}
};

// Each returns S_OK or the registry failure as an HRESULT. Registration deletes the class key
// first, so a second registration leaves exactly the same keys. The roots "CLSID", "AppID",
// "TypeLib" and "Interface" are never removed.
HRESULT registerClass(const ClassRegistration& cls, const std::string& modulePath);
HRESULT unregisterClass(const ClassRegistration& cls);
HRESULT registerAppId(const AppIdRegistration& app);
HRESULT unregisterAppId(const AppIdRegistration& app);
HRESULT registerTypeLibrary(const TypeLibRegistration& lib, const std::string& modulePath);
HRESULT unregisterTypeLibrary(const TypeLibRegistration& lib);

// "{...}" of the class's versioned, else version-independent, ProgID; nullopt when none is
// registered.
std::optional<CLSID> classOfProgId(const std::string& progId);

} // namespace zarn::com

constexpr DWORD USERCLASSTYPE_FULL = 1;
constexpr DWORD USERCLASSTYPE_SHORT = 2;
constexpr DWORD USERCLASSTYPE_APPNAME = 3;

extern "C" {
// The status bits a registered class gives for `aspect`: "MiscStatus\<aspect>", else the
// "MiscStatus" value, else 0. REGDB_E_CLASSNOTREG for a class that is not registered.
HRESULT OleRegGetMiscStatus(REFCLSID clsid, DWORD aspect, DWORD* status);
// The class's name: the full form is the class key's value; the short and application forms
// come from "AuxUserType\<form>" and fall back to the full form. Freed with CoTaskMemFree.
HRESULT OleRegGetUserType(REFCLSID clsid, DWORD form, LPOLESTR* type);
}
