/*
 * Turns a listed file name into a LoadedDriver; the module is moved in only after the attach check
 * and the binding, so an early return leaves loaded() false.
 */
#include "middle/qxdisp/loaded_drivers.h"

namespace qxdisp {

LoadedDriver loadDriver(const std::string& name, const void* nearAddress) {
    LoadedDriver driver;
    driver.name = name;
    if (name.empty() || name.find_first_of("/\\") != std::string::npos)
        return driver;
    zarn::sys::Module module = zarn::sys::Module::load(name, nearAddress);
    if (!module.valid() || !module.runAttachCheck())
        return driver;
    // The symbols must be looked up before the move below empties the local module.
    driver.entries = qxdrv::bindEntries([&](const char* entry) { return module.symbol(entry); });
    driver.module = std::move(module);
    return driver;
}

} // namespace qxdisp
