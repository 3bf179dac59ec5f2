#pragma once
// The dispatcher's per-process state: its mapping of the shared section and the board
// libraries it loaded. Attach runs when the library is loaded into a process, detach when it
// is unloaded (or the process ends).

#include "middle/qxdisp/disp_section.h"
#include "middle/qxdisp/loaded_drivers.h"
#include "middle/qxshared/shared_section.h"

#include <string_view>
#include <vector>

namespace qxdisp {

class Dispatcher {
public:
    static Dispatcher& instance();

    void attach();
    void detach();

    // Null when the section could not be created or mapped; the exports then find no
    // drivers and no systems.
    DispSharedMemory* section() const { return section_.as<DispSharedMemory>(); }
    const std::vector<LoadedDriver>& drivers() const { return drivers_; }

    // The loaded library whose file name equals `name` (case-sensitive), or null.
    const LoadedDriver* driverNamed(std::string_view name) const;

    // Stores a forwarded call's status for every process to see.
    void storeLastStatus(int32_t status) const;

private:
    qxshared::SharedSection section_;
    std::vector<LoadedDriver> drivers_;
};

} // namespace qxdisp
