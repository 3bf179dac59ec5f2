/*
 * Opens or creates a named shared memory section and decides which name it gets. The process
 * identity and the caller's options first settle whether the section is local to the session; that
 * choice and the build prefix then shape the object name passed to the platform. Processes share a
 * section only if they arrive at the same name, so a change to these rules separates them.
 */
#include "middle/qxshared/shared_section.h"

#include "platform/registry/registry.h"
#include "platform/system/process.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qxshared {
namespace {

constexpr std::string_view kDebugAppsKey = "SOFTWARE\\Zarn\\Debug\\DISPAPPS";
constexpr std::string_view kGlobalPrefix = "Global\\";
constexpr std::string_view kBuildPrefix = "64bit-";

// The size test must come first, because std::equal reads as many characters from b as a has.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Program names are written as on Windows ("QxTest64.exe"); ours carry no ".exe", so a
// name matches with or without it.
bool isProgram(std::string_view executable, std::string_view windowsName) {
    if (equalsNoCase(executable, windowsName))
        return true;
    constexpr std::string_view exe = ".exe";
    // The strict comparison keeps a bare ".exe" from shrinking to an empty name. Only the listed
    // name loses its extension: "QxTest64" matches "QxTest64.exe", but not the reverse.
    if (windowsName.size() > exe.size() &&
        equalsNoCase(windowsName.substr(windowsName.size() - 4), exe))
        return equalsNoCase(executable, windowsName.substr(0, windowsName.size() - 4));
    return false;
}

// The test utility runs session-local when started with -disp, /disp, -event or /event.
bool hasLocalSwitch(const std::vector<std::string>& commandLine) {
    // Element 0 is skipped as the program itself.
    for (size_t i = 1; i < commandLine.size(); ++i) {
        const std::string_view arg = commandLine[i];
        if (arg.empty() || (arg[0] != '-' && arg[0] != '/'))
            continue;
        const std::string_view rest = arg.substr(1);
        // The whole rest must match, in any case: "-DISP" counts, "--disp" and "-display" do not.
        if (equalsNoCase(rest, "disp") || equalsNoCase(rest, "event"))
            return true;
    }
    return false;
}

std::string toLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

ProcessIdentity currentProcessIdentity(bool withDebugList) {
    ProcessIdentity identity;
    identity.executableName = zarn::sys::currentExecutableName();
    identity.commandLine = zarn::sys::currentCommandLine();
    if (!withDebugList)
        return identity;
    std::vector<zarn::reg::Value> values;
    // An unreadable key leaves the list empty, so no program counts as listed.
    if (zarn::reg::Registry::instance().values(zarn::reg::Hive::LocalMachine, kDebugAppsKey,
                                               values) != zarn::reg::Result::Success)
        return identity;
    // The names of the registry values are the program names; their data is not used.
    for (const auto& value : values)
        identity.debugApps.push_back(value.name);
    return identity;
}

// The first rule that applies decides. The test utility is judged by its switches alone, so
// listing it among the debug programs has no effect.
bool isSessionLocal(const ProcessIdentity& process, const SectionOptions& options) {
    if (options.forceLocal)
        return true;
    const std::string& exe = process.executableName;
    if (isProgram(exe, "QxTest+.exe") || isProgram(exe, "QxTest64.exe"))
        return hasLocalSwitch(process.commandLine);
    if (isProgram(exe, "ZarnServer.exe"))
        return true;
    if (!options.consultDebugList)
        return false;
    return std::any_of(process.debugApps.begin(), process.debugApps.end(),
                       [&](const std::string& app) { return isProgram(exe, app); });
}

// With default naming, base name "MyData" becomes "Global\64bit-mydata"; a session-local process
// gets "64bit-mydata".
std::string sectionObjectName(std::string_view baseName, const SectionOptions& options,
                              const ProcessIdentity& process) {
    std::string name;
    if (!isSessionLocal(process, options))
        name += kGlobalPrefix;
    if (!options.noBuildPrefix)
        name += kBuildPrefix;
    // Only the base name is lowered, so callers that spell it in different case still meet in one
    // section.
    name += toLower(baseName);
    return name;
}

SharedSection SharedSection::openOrCreate(std::string_view baseName, size_t size,
                                          const SectionOptions& options,
                                          std::span<const std::byte> initialContent) {
    SharedSection result;
    // forceLocal settles the question before the list would be looked at, so the registry read is
    // spared.
    const bool needDebugList = options.consultDebugList && !options.forceLocal;
    result.objectName_ =
        sectionObjectName(baseName, options, currentProcessIdentity(needDebugList));
    // The platform hands a new section out zero-filled; the initial content is written
    // before any other process can open it.
    zarn::named::Section::Initialiser initialise;
    // The lambda refers to this call's parameters, so it must not be kept beyond createOrOpen.
    if (!initialContent.empty())
        initialise = [&](void* data) {
            // Content longer than the section is cut off; shorter content leaves the remainder
            // zero.
            std::memcpy(data, initialContent.data(), std::min(size, initialContent.size()));
        };
    result.section_ = zarn::named::Section::createOrOpen("section", result.objectName_, size,
                                                         initialise, &result.error_);
    return result;
}

} // namespace qxshared
