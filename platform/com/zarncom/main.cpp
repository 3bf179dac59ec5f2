// zarncom: registers and unregisters servers, lists the registered classes and the members
// of a class, and calls a member from the shell.
//
//   zarncom register LIB | unregister LIB
//   zarncom classes
//   zarncom members PROGID
//   zarncom call PROGID MEMBER [ARG...]   (integers, numbers with a point or exponent, texts)

#include "platform/com/com.h"
#include "platform/com/value_text.h"
#include "platform/registry/registry.h"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

using namespace zarn::com;

namespace {

int usage() {
    std::fprintf(stderr, "usage: zarncom register LIB | unregister LIB | classes | members PROGID |"
                         " call PROGID MEMBER [ARG...]\n");
    return 2;
}

// Returns 1 so that a command can end with `return fail(...)`; main hands the value on as the exit
// code, while 2 is kept for wrong usage.
int fail(HRESULT hr, const std::string& what) {
    std::fprintf(stderr, "zarncom: %s failed: 0x%08X %s\n", what.c_str(), static_cast<uint32_t>(hr),
                 hresultName(hr).c_str());
    return 1;
}

// Loads the library into this process and calls its exported entry point, so the server itself
// does the registering. No path closes the handle: the library stays loaded until the process
// exits.
int registration(const std::string& library, bool doRegister) {
    std::error_code ec;
    // dlopen searches the system library paths for a name without a slash, so a bare "libx.so" has
    // to become an absolute path to mean the file in the current directory.
    std::filesystem::path path = std::filesystem::absolute(library, ec);
    if (ec || !std::filesystem::is_regular_file(path)) {
        std::fprintf(stderr, "zarncom: %s is not a library file\n", library.c_str());
        return 1;
    }
    // RTLD_NOW makes an unresolved symbol fail here, with a message from dlerror, instead of
    // halfway through the server's registration.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "zarncom: cannot load %s: %s\n", path.c_str(), ::dlerror());
        return 1;
    }
    const char* entry = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
    auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, entry));
    if (!fn) {
        std::fprintf(stderr, "zarncom: %s has no %s\n", path.c_str(), entry);
        return 1;
    }
    HRESULT hr = fn();
    if (FAILED(hr))
        return fail(hr, entry);
    std::printf("%s succeeded in %s\n", entry, path.c_str());
    return 0;
}

// A missing value and one that is not a string both come back as an empty string, so callers
// cannot tell these cases from stored empty text.
std::string textOf(const std::string& key, const std::string& name = "") {
    auto v = zarn::reg::Registry::instance().getValue(zarn::reg::Hive::ClassesRoot, key, name);
    auto s = v ? v->asString() : std::nullopt;
    return s ? *s : std::string();
}

int classes() {
    std::vector<std::string> ids;
    auto& registry = zarn::reg::Registry::instance();
    // A CLSID key that cannot be listed, for whatever reason, gives no output and exit code 0.
    if (registry.subkeys(zarn::reg::Hive::ClassesRoot, "CLSID", ids) != zarn::reg::Result::Success)
        return 0;
    for (const std::string& id : ids) {
        const std::string key = "CLSID\\" + id;
        std::string server = textOf(key + "\\InprocServer32");
        // Classes without InprocServer32 text are left out. A missing ProgID or class name only
        // leaves its column empty, so each printed line keeps four tab-separated fields.
        if (server.empty())
            continue;
        std::printf("%s\t%s\t%s\t%s\n", id.c_str(), textOf(key + "\\ProgID").c_str(),
                    textOf(key).c_str(), server.c_str());
    }
    return 0;
}

const char* kindName(INVOKEKIND kind) {
    switch (kind) {
    case INVOKE_PROPERTYGET:
        return "get";
    case INVOKE_PROPERTYPUT:
        return "put";
    case INVOKE_PROPERTYPUTREF:
        return "putref";
    default:
        return "method";
    }
}

// Type information is taken from a live object, so listing the members creates an instance of the
// class first.
int members(const std::string& progId) {
    DispatchDriver driver;
    HRESULT hr = DispatchDriver::create(progId, driver);
    if (FAILED(hr))
        return fail(hr, "creating " + progId);
    ComPtr<ITypeInfo> info;
    hr = driver.get()->GetTypeInfo(0, 0, info.out());
    if (FAILED(hr))
        return fail(hr, "GetTypeInfo");
    TYPEATTR* attr = nullptr;
    hr = info->GetTypeAttr(&attr);
    if (FAILED(hr))
        return fail(hr, "GetTypeAttr");
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f)))
            continue;
        // GetNames puts the member's own name in slot 0 and parameter names after it, so 64 slots
        // hold a member and 63 parameters. If it supplies nothing, count stays 0 and the line
        // falls back to "?" and "arg".
        BSTR names[64] = {};
        UINT count = 0;
        info->GetNames(f->memid, names, 64, &count);
        std::string line = std::to_string(f->memid) + "\t" + kindName(f->invkind) + "\t" +
                           (count ? toUtf8(names[0]) : std::string("?")) + "(";
        for (SHORT p = 0; p < f->cParams; ++p) {
            const ELEMDESC& e = f->lprgelemdescParam[p];
            if (p)
                line += ", ";
            if (e.paramdesc.wParamFlags & PARAMFLAG_FOPT)
                line += "[optional] ";
            if ((e.paramdesc.wParamFlags & PARAMFLAG_FOUT))
                line += "[out] ";
            // Parameter p is named by slot p + 1. With two parameters and a count of 2, the first
            // takes names[1] and the second prints as "arg".
            line += typeName(e.tdesc.vt) + " " +
                    (static_cast<UINT>(p + 1) < count ? toUtf8(names[p + 1]) : std::string("arg"));
        }
        line += ")";
        if (f->elemdescFunc.tdesc.vt != VT_VOID)
            line += " -> " + typeName(f->elemdescFunc.tdesc.vt);
        std::printf("%s\n", line.c_str());
        // The caller owns the strings from GetNames, and they can go only now that the line has
        // been built from them.
        for (UINT n = 0; n < count; ++n)
            SysFreeString(names[n]);
        info->ReleaseFuncDesc(f);
    }
    // Released after the loop because the loop condition reads attr->cFuncs.
    info->ReleaseTypeAttr(attr);
    return 0;
}

int call(const std::string& progId, const std::string& member,
         const std::vector<std::string>& args) {
    // The driver is local here and in members, so it is destroyed before main reaches
    // CoUninitialize.
    DispatchDriver driver;
    HRESULT hr = DispatchDriver::create(progId, driver);
    if (FAILED(hr))
        return fail(hr, "creating " + progId);
    std::vector<Variant> values;
    for (const std::string& a : args)
        values.push_back(valueFromArgument(a));
    Variant result;
    CallError error;
    hr = driver.call(member, values, &result, &error);
    if (FAILED(hr)) {
        std::fprintf(stderr, "zarncom: %s failed: 0x%08X %s\n", member.c_str(),
                     static_cast<uint32_t>(hr), error.text.c_str());
        return 1;
    }
    // A member that returns nothing leaves the result VT_EMPTY, and then no line is printed.
    if (result.vt != VT_EMPTY)
        std::printf("%s\n", valueText(result).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    CoInitialize(nullptr);
    int rc = 2;
    // argc counts the program name, so "call P M 1 2" has argc 6 and passes {"1", "2"}; with argc
    // 4 the argument list is empty. A known command with the wrong number of arguments ends in
    // usage.
    if ((command == "register" || command == "unregister") && argc == 3)
        rc = registration(argv[2], command == "register");
    else if (command == "classes" && argc == 2)
        rc = classes();
    else if (command == "members" && argc == 3)
        rc = members(argv[2]);
    else if (command == "call" && argc >= 4)
        rc = call(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
    else
        rc = usage();
    CoUninitialize();
    // _Exit does not run the normal stdio cleanup, so output still buffered for a pipe or file
    // would be lost without this flush.
    std::fflush(stdout);
    // Servers stay loaded; leave without running their static destructors after ours.
    std::_Exit(rc);
}
