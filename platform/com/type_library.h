#pragma once
// A server's type library: its registration, the interface tables it describes and its
// classes with their interfaces. A server keeps one at namespace scope, so the library is
// known to the process as soon as the server is loaded; LoadRegTypeLib finds it through the
// registry (loading the server named there) and answers it as an ITypeLib.

#include "platform/com/dispatch_table.h"
#include "platform/com/registrar.h"

#include <string>
#include <vector>

namespace zarn::com {

struct CoClassInterface {
    const InterfaceTable* table = nullptr;
    bool isDefault = false;
    bool isSource = false; // an outgoing (event) interface
};

struct CoClassInfo {
    CLSID clsid{};
    std::string name;
    std::string help;
    std::vector<CoClassInterface> interfaces;
    bool control = false;
    bool appObject = false; // the application object of its library
};

// An enumeration of the library (TKIND_ENUM): named 32-bit values in order.
struct EnumInfo {
    GUID guid{}; // GUID_NULL for an enumeration without one
    std::string name;
    std::string help;
    std::vector<std::pair<std::string, LONG>> values;
};

class TypeLibrary {
public:
    TypeLibrary(TypeLibRegistration registration, std::string name,
                std::vector<const InterfaceTable*> interfaces, std::vector<CoClassInfo> classes,
                std::vector<EnumInfo> enums = {});
    ~TypeLibrary();
    TypeLibrary(const TypeLibrary&) = delete;
    TypeLibrary& operator=(const TypeLibrary&) = delete;

    const TypeLibRegistration& registration() const { return registration_; }
    const std::string& name() const { return name_; }
    const std::vector<const InterfaceTable*>& interfaces() const { return interfaces_; }
    const std::vector<CoClassInfo>& classes() const { return classes_; }
    const std::vector<EnumInfo>& enums() const { return enums_; }
    // Type information of the library's enumeration `index` (TKIND_ENUM).
    HRESULT enumInfo(size_t index, ITypeInfo** info) const;

    // The library as ITypeLib, kept as long as this object.
    ITypeLib* typeLib() const;
    // Type information of a class of the library (TKIND_COCLASS), for IProvideClassInfo.
    HRESULT classInfo(REFCLSID clsid, ITypeInfo** info) const;
    // The id of a class's default source interface; E_FAIL when it has none.
    HRESULT defaultSource(REFCLSID clsid, IID& iid) const;

    static const TypeLibrary* find(REFGUID libid);

private:
    TypeLibRegistration registration_;
    std::string name_;
    std::vector<const InterfaceTable*> interfaces_;
    std::vector<CoClassInfo> classes_;
    mutable ITypeLib* typeLib_ = nullptr;
    mutable std::vector<ITypeInfo*> classInfos_;
    std::vector<EnumInfo> enums_;
    mutable std::vector<ITypeInfo*> enumInfos_;
};

} // namespace zarn::com

extern "C" HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);
