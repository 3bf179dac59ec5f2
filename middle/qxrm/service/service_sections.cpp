/*
 * Opens the shared-memory sections and holds them as members until closeAll. The dispatcher's
 * section has a fixed name, while the board libraries' names are derived from registry value names
 * by driverSectionBaseName. Failed opens pass through logFailure, which picks one of two texts;
 * the caller then decides what the failure means: openDispatcherSection returns false,
 * openDriverSections carries on with the next section.
 */
#include "middle/qxrm/service/service_sections.h"

#include "platform/registry/registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace zarn::qxrm::service {
namespace {

constexpr std::string_view kDriversKey = "SOFTWARE\\Zarn\\Drivers";
constexpr size_t kValueNameLimit = 260;

std::string lowerCase(std::string text) {
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string driverSectionBaseName(const std::string& valueName) {
    // The first dot counts, not the last: "QxAbc.so.2" gives "qxabc-shared".
    const std::string lower = lowerCase(valueName);
    const size_t dot = lower.find('.');
    if (dot == std::string::npos)
        return {};
    return lower.substr(0, dot) + "-shared";
}

void ServiceSections::logFailure(const qxshared::SharedSection& section,
                                 const std::string& createText, const std::string& mapText) {
    // A section that exists but cannot be mapped into this process.
    const bool noView = section.error() == ENOMEM;
    log_.write(kMsgSharedMemory, noView ? mapText : createText);
}

bool ServiceSections::openDispatcherSection() {
    dispatcher_ = qxshared::SharedSection::openOrCreate(
        "QxDisp_Shared_Memory", kDispatcherSectionBytes, {.consultDebugList = true});
    if (dispatcher_.valid())
        return true;
    logFailure(dispatcher_, "Could not create shared memory with QxDisp.",
               "Could not map shared memory with QxDisp.");
    return false;
}

bool ServiceSections::openDriverSections() {
    std::vector<reg::Value> values;
    if (reg::Registry::instance().values(reg::Hive::LocalMachine, kDriversKey, values) !=
        reg::Result::Success) {
        log_.write(kMsgError, "Could not open Zarn drivers registry key.", ENOENT);
        return false;
    }
    if (values.empty()) {
        log_.write(kMsgError, "No Zarn drivers in the registry.", ENOENT);
        return false;
    }
    for (const reg::Value& value : values) {
        // Values that are not Dword are passed over, and so are names of 260 characters or more;
        // 259 still passes.
        if (value.type != reg::ValueType::Dword || value.name.size() >= kValueNameLimit)
            continue;
        const std::string base = driverSectionBaseName(value.name);
        if (base.empty())
            continue;
        auto section = qxshared::SharedSection::openOrCreate(base, kDriverSectionBytes);
        if (!section.valid()) {
            logFailure(section, "Could not create shared memory with " + value.name + ".",
                       "Could not map shared memory with " + value.name + ".");
            continue;
        }
        drivers_.push_back(std::move(section));
        // This one base name, from a value such as "QxDevRemote.dll", brings a second section,
        // stored right after its own. If the second fails, the first stays mapped.
        if (base != "qxdevremote-shared")
            continue;
        auto remote =
            qxshared::SharedSection::openOrCreate("qxfci-shared-remote", kRemoteFciSectionBytes);
        if (remote.valid())
            drivers_.push_back(std::move(remote));
        else
            logFailure(remote, "Could not create shared memory for QxFCI.",
                       "Could not map shared memory for QxFCI.");
    }
    const std::string criticalName = "GlobalCriticalSection-64-32";
    criticalSection_ = qxshared::SharedSection::openOrCreate(criticalName, kCriticalSectionBytes,
                                                             {.noBuildPrefix = true});
    // A failure here does not change the result. True means that the driver list was read and had
    // values, not that any section is mapped.
    if (!criticalSection_.valid())
        logFailure(criticalSection_, "Could not create shared memory with " + criticalName + ".",
                   "Could not map shared memory with " + criticalName + ".");
    return true;
}

void ServiceSections::closeAll() {
    // The names from driverSectionNames come from this vector, so the list is empty after closing.
    drivers_.clear();
    criticalSection_.close();
    dispatcher_.close();
}

std::vector<std::string> ServiceSections::driverSectionNames() const {
    // The extra remote section is in the list too, so there can be more names than registry
    // values.
    std::vector<std::string> names;
    for (const auto& section : drivers_)
        names.push_back(section.objectName());
    return names;
}

} // namespace zarn::qxrm::service
