#pragma once
// The sections the service keeps mapped while it runs, so that the dispatcher's table and
// the board libraries' shared state outlive every client process: the dispatcher's
// section, one section per board library listed under HKLM SOFTWARE\Zarn\Drivers, and
// "GlobalCriticalSection-64-32".

#include "middle/qxrm/service/event_messages.h"
#include "middle/qxshared/shared_section.h"

#include <string>
#include <vector>

namespace zarn::qxrm::service {

inline constexpr size_t kDispatcherSectionBytes = 6220;
inline constexpr size_t kDriverSectionBytes = 26424;
inline constexpr size_t kRemoteFciSectionBytes = 1404;
inline constexpr size_t kCriticalSectionBytes = 8;

// The section base name of a board library's registry value name: the lower-cased text
// before the first dot followed by "-shared"; empty for a name without a dot.
std::string driverSectionBaseName(const std::string& valueName);

class ServiceSections {
public:
    explicit ServiceSections(EventWriter& log) : log_(log) {}

    // False (and logged) when the dispatcher's section cannot be created or mapped.
    bool openDispatcherSection();
    // False (and logged) when the driver list cannot be read or is empty; a single section
    // that fails is logged and left out.
    bool openDriverSections();
    void closeAll();

    // Object names of the board libraries' sections now mapped, in registry order.
    std::vector<std::string> driverSectionNames() const;

private:
    // Logs the failure of `section` with the two texts of a missing section and a missing view.
    void logFailure(const qxshared::SharedSection& section, const std::string& createText,
                    const std::string& mapText);

    EventWriter& log_;
    qxshared::SharedSection dispatcher_;
    std::vector<qxshared::SharedSection> drivers_;
    qxshared::SharedSection criticalSection_;
};

} // namespace zarn::qxrm::service
